// XML log configuration: the registered tables and the saved mask settings.
// Everything runs under the process-wide log mutex.
#include "runtime/logcfgx.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unistd.h> // close

#include "runtime/gensock2.h"
#include "runtime/glbsem.h"
#include "runtime/logcfgx_internal.h"
#include "runtime/mem_chks.h"
#include "runtime/qv_dec.h"
#include "runtime/qv_enc.h"
#include "runtime/slogfil.h"
#include "runtime/slogmem.h"
#include "runtime/str_util.h"

// Passed with __LINE__ to every chk_calloc, chk_strdup and chk_free call below, so each allocation
// and release in this file names this source file.
static const char* const thisFileName = __FILE__;

// Zero until bits are set through the four entries of logcfgEntries, which all point at this word.
uint32_t LogCfgLogMask = 0;
// These texts equal the element names in logcfgEntries; the entries there use their own literals,
// not these pointers.
const char* const LOGCFG_ERR = "LOGCFG_ERR";
const char* const LOGCFG_NERR = "LOGCFG_NERR";
const char* const LOGCFG_FLOW = "LOGCFG_FLOW";
const char* const LOGCFG_CFG = "LOGCFG_CFG";

namespace logcfgx_internal {

// ---------------------------------------------------------------- working copy and LogControl table
// The loader applies LogControl settings to this copy of the block and takes it
// over at the end of the section. Guarded by the log mutex (one load at a time).
log_ctrl workCopy{};

// The block's owned texts.
char* log_ctrl::*const textFields[] = {&log_ctrl::fileName,     &log_ctrl::memFileName, &log_ctrl::ipcAppId,
                                       &log_ctrl::ipcCallingIp, &log_ctrl::ipcBindIp,   &log_ctrl::ipcSealKeys};

// Every var points into workCopy, so applying a LogControl entry changes the working copy, never
// the caller's block directly. The Header* entries are kind FLAG_NOT: "HeaderCr On" clears
// LOG_NO_HEADER_CR, so the line break stays. LogFileName and MemoryFileName are kind 15 and get
// the load's prefix; LogIpcEditLogCfg uses bit 0x1 of its own word.
const logcfg_entry logControlEntries[] = {
    {"LogElapsedTime", LOG_ELAPSEDTIME_EN, &workCopy.logCtrl, LOGCFG_KIND_FLAG, 0, "Elapsed time stamps", nullptr},
    {"HeaderLogTime", LOG_TIME_EN, &workCopy.logCtrl, LOGCFG_KIND_FLAG, 0, "Time stamps", nullptr},
    {"HeaderCr", LOG_NO_HEADER_CR, &workCopy.logCtrl, LOGCFG_KIND_FLAG_NOT, 0, "Header line break", nullptr},
    {"HeaderFilename", LOG_NO_FILENAME, &workCopy.logCtrl, LOGCFG_KIND_FLAG_NOT, 0, "Source file in header", nullptr},
    {"HeaderLogType", LOG_NO_LOGTYPE, &workCopy.logCtrl, LOGCFG_KIND_FLAG_NOT, 0, "Log type in header", nullptr},
    {"LogFileEnable", LOG_FILE_EN, &workCopy.logCtrl, LOGCFG_KIND_FLAG, 0, "File logging", nullptr},
    {"LogFileSize", 0, &workCopy.fileSize, LOGCFG_KIND_ULONG, 0, "File size", nullptr},
    {"LogFileName", 0, &workCopy.fileName, LOGCFG_KIND_FILE_PATH, 0, "File name", nullptr},
    {"DestroyOldFile", FIL_CTRL_NO_APPEND, &workCopy.fileCtrl, LOGCFG_KIND_MASK, 0, "Start a new file", nullptr},
    {"HardFlush", FIL_CTRL_HARD_FLUSH, &workCopy.fileCtrl, LOGCFG_KIND_MASK, 0, "Close after every line", nullptr},
    {"Setbuf", FIL_CTRL_SETBUF_EN, &workCopy.fileCtrl, LOGCFG_KIND_MASK, 0, "Unbuffered file", nullptr},
    {"MsgHeader", FIL_CTRL_MSG_HDR_EN, &workCopy.fileCtrl, LOGCFG_KIND_MASK, 0, "Message headers", nullptr},
    {"Wipe", FIL_CTRL_WIPE_EN, &workCopy.fileCtrl, LOGCFG_KIND_MASK, 0, "Mark oldest data", nullptr},
    {"Wrap", FIL_CTRL_WRAP_EN, &workCopy.fileCtrl, LOGCFG_KIND_MASK, 0, "Wrap at file size", nullptr},
    {"LogIpcAppId", 0, &workCopy.ipcAppId, LOGCFG_KIND_STRING, 0, "Application identifier", nullptr},
    {"LogIpcSmartMode", LOG_IPC_SMART, &workCopy.logCtrl, LOGCFG_KIND_FLAG, 0, "Framed viewer traffic", nullptr},
    {"LogIpcEditLogCfg", 0x1, &workCopy.ipcEditLogCfg, LOGCFG_KIND_FLAG, 0, "Viewers may edit", nullptr},
    {"LogIpcMaxQueCount", 0, &workCopy.ipcMaxQueCount, LOGCFG_KIND_UINT, 0, "Viewer queue length", nullptr},
    {"LogIpcSealMode", 0, &workCopy.ipcSealMode, LOGCFG_KIND_INT, 0, "Seal mode", nullptr},
    {"LogIpcSealTimeWindow", 0, &workCopy.ipcSealTimeWindow, LOGCFG_KIND_INT, 0, "Seal time window", nullptr},
    {"LogIpcLineCountLimit", 0, &workCopy.ipcLineCountLimit, LOGCFG_KIND_INT, 0, "Dump line limit", nullptr},
    {"LogIpcHeartbeatTxPeriod", 0, &workCopy.ipcHeartbeatTxPeriod, LOGCFG_KIND_DOUBLE, 0, "Heartbeat period", nullptr},
    {"LogIpcListenEnable", LOG_IPC_LISTEN_EN, &workCopy.logCtrl, LOGCFG_KIND_FLAG, 0, "Listen for viewers", nullptr},
    {"LogIpcListenPort", 0, &workCopy.ipcListenPort, LOGCFG_KIND_USHORT, 0, "Listen port", nullptr},
    {"LogIpcNumListenPorts", 0, &workCopy.ipcNumListenPorts, LOGCFG_KIND_USHORT, 0, "Listen ports", nullptr},
    {"LogIpcMaxListenConn", 0, &workCopy.ipcMaxListenConn, LOGCFG_KIND_UINT, 0, "Viewers at once", nullptr},
    {"LogIpcCallEnable", LOG_IPC_CALL_EN, &workCopy.logCtrl, LOGCFG_KIND_FLAG, 0, "Call a viewer", nullptr},
    {"LogIpcCallingPort", 0, &workCopy.ipcCallingPort, LOGCFG_KIND_USHORT, 0, "Viewer port", nullptr},
    {"LogIpcCallingIp", 0, &workCopy.ipcCallingIp, LOGCFG_KIND_STRING, 0, "Viewer address", nullptr},
    {"LogIpcCallingBackoff", 0, &workCopy.ipcCallingBackoff, LOGCFG_KIND_ULONG, 0, "Call back-off", nullptr},
    {"LogMemoryEnable", LOG_MEM_EN, &workCopy.logCtrl, LOGCFG_KIND_FLAG, 0, "Memory logging", nullptr},
    {"MemoryFileDump", MEM_CTRL_AUTODUMP, &workCopy.memCtrl, LOGCFG_KIND_MASK, 0, "Dump when full", nullptr},
    {"LogMemoryItems", 0, &workCopy.memItems, LOGCFG_KIND_ULONG, 0, "Memory ring slots", nullptr},
    {"MemoryFileName", 0, &workCopy.memFileName, LOGCFG_KIND_FILE_PATH, 0, "Memory dump file", nullptr},
    {"LogIpcBindIp", 0, &workCopy.ipcBindIp, LOGCFG_KIND_STRING, 0, "Listen address", nullptr},
    {"LogIpcSealKeys", 0, &workCopy.ipcSealKeys, LOGCFG_KIND_STRING, 0, "Seal keys", nullptr},
};
// The static_assert pins the count at 36, so adding or removing an entry does not compile until
// the assert is changed with it.
constexpr int32_t NUM_CONTROL_ENTRIES = sizeof logControlEntries / sizeof logControlEntries[0];
static_assert(NUM_CONTROL_ENTRIES == 36);

// The table object starts unlinked; register_tables puts it on controlTables, apart from the mask
// list that logcfg_add_table manages.
logcfg_table logControlTable = {{nullptr, nullptr}, "LogControl", NUM_CONTROL_ENTRIES, logControlEntries};

// Settings whose values are secrets: never logged, never sent to a viewer.
bool is_secret(const logcfg_entry* e)
{
    // Matches by variable address, not by name: only the LogIpcSealKeys entry of logControlEntries
    // counts. An entry of that name in some mask table would not.
    return e->var == &workCopy.ipcSealKeys;
}

// ---------------------------------------------------------------- the runtime's mask tables
// The XML reader's word as the configuration sets it; the loader runs the
// reader with errors and notices only and sets this value afterwards.
uint32_t qvLogMaskCfg = QV_LOG_ERR_MASK | QV_LOG_NERR_MASK;

// All four entries write LogCfgLogMask; each sets or clears one bit.
const logcfg_entry logcfgEntries[] = {
    {"LOGCFG_ERR", LOGCFG_ERR_MASK, &LogCfgLogMask, LOGCFG_KIND_MASK, 0, "Error", nullptr},
    {"LOGCFG_NERR", LOGCFG_NERR_MASK, &LogCfgLogMask, LOGCFG_KIND_MASK, 0, "Notice", nullptr},
    {"LOGCFG_FLOW", LOGCFG_FLOW_MASK, &LogCfgLogMask, LOGCFG_KIND_MASK, 0, "Flow", nullptr},
    {"LOGCFG_CFG", LOGCFG_CFG_MASK, &LogCfgLogMask, LOGCFG_KIND_MASK, 0, "Settings", nullptr},
};
// These write qvLogMaskCfg, not the reader's live word.
const logcfg_entry qvEntries[] = {
    {"QV_LOG_DEC", QV_LOG_DEC_MASK, &qvLogMaskCfg, LOGCFG_KIND_MASK, 0, "Decode", nullptr},
    {"QV_LOG_ENC", QV_LOG_ENC_MASK, &qvLogMaskCfg, LOGCFG_KIND_MASK, 0, "Encode", nullptr},
    {"QV_LOG_FLOW", QV_LOG_FLOW_MASK, &qvLogMaskCfg, LOGCFG_KIND_MASK, 0, "Flow", nullptr},
    {"QV_LOG_DEBUG", QV_LOG_DEBUG_MASK, &qvLogMaskCfg, LOGCFG_KIND_MASK, 0, "Debug", nullptr},
    {"QV_LOG_ERR", QV_LOG_ERR_MASK, &qvLogMaskCfg, LOGCFG_KIND_MASK, 0, "Error", nullptr},
    {"QV_LOG_NERR", QV_LOG_NERR_MASK, &qvLogMaskCfg, LOGCFG_KIND_MASK, 0, "Notice", nullptr},
};
const logcfg_entry semaphoreEntries[] = {
    {"GS_LOG_FLOW", GS_LOG_FLOW_MASK, &SemaphoreLogMask, LOGCFG_KIND_MASK, 0, "Flow", nullptr},
    {"GS_LOG_ERR", GS_LOG_ERR_MASK, &SemaphoreLogMask, LOGCFG_KIND_MASK, 0, "Error", nullptr},
    {"GS_LOG_NERR", GS_LOG_NERR_MASK, &SemaphoreLogMask, LOGCFG_KIND_MASK, 0, "Notice", nullptr},
};
const logcfg_entry socketEntries[] = {
    {"SOCK_LOG_ERR", SOCK_LOG_ERR_MASK, &SocketLogMask, LOGCFG_KIND_MASK, 0, "Error", nullptr},
    {"SOCK_LOG_NERR", SOCK_LOG_NERR_MASK, &SocketLogMask, LOGCFG_KIND_MASK, 0, "Notice", nullptr},
    {"SOCK_LOG_FLOW", SOCK_LOG_FLOW_MASK, &SocketLogMask, LOGCFG_KIND_MASK, 0, "Flow", nullptr},
    {"SOCK_LOG_RX", SOCK_LOG_RX_MASK, &SocketLogMask, LOGCFG_KIND_MASK, 0, "Receive", nullptr},
    {"SOCK_LOG_TX", SOCK_LOG_TX_MASK, &SocketLogMask, LOGCFG_KIND_MASK, 0, "Transmit", nullptr},
};
const logcfg_entry memEntries[] = {
    {"MEM_LOG_ERR", MEM_LOG_ERR_MASK, &MemLogMask, LOGCFG_KIND_MASK, 0, "Error", nullptr},
    {"MEM_LOG_CALLOC", MEM_LOG_CALLOC_MASK, &MemLogMask, LOGCFG_KIND_MASK, 0, "Calloc", nullptr},
    {"MEM_LOG_MALLOC", MEM_LOG_MALLOC_MASK, &MemLogMask, LOGCFG_KIND_MASK, 0, "Malloc", nullptr},
    {"MEM_LOG_REALLOC", MEM_LOG_REALLOC_MASK, &MemLogMask, LOGCFG_KIND_MASK, 0, "Realloc", nullptr},
    {"MEM_LOG_FREE", MEM_LOG_FREE_MASK, &MemLogMask, LOGCFG_KIND_MASK, 0, "Free", nullptr},
};
// Kind BOOL stores a uint8_t. Three variables have two names each (MemCheckList and
// CheckListEnable, for example), so either spelling sets the same flag.
const logcfg_entry memAllocEntries[] = {
    {"MemFillEnable", 0, &m_fill_en, LOGCFG_KIND_BOOL, 0, "None", nullptr},
    {"MemCheckList", 0, &m_check_list_enable, LOGCFG_KIND_BOOL, 0, "None", nullptr},
    {"MemFindNode", 0, &m_find_node_enable, LOGCFG_KIND_BOOL, 0, "None", nullptr},
    {"MemNoReallocSmaller", 0, &m_no_realloc_smaller, LOGCFG_KIND_BOOL, 0, "None", nullptr},
    {"MemHeapCheck", 0, &m_heap_check_enable, LOGCFG_KIND_BOOL, 0, "None", nullptr},
    {"CheckListEnable", 0, &m_check_list_enable, LOGCFG_KIND_BOOL, 0, "None", nullptr},
    {"FindNodeEnable", 0, &m_find_node_enable, LOGCFG_KIND_BOOL, 0, "None", nullptr},
    {"NoReallocSmaller", 0, &m_no_realloc_smaller, LOGCFG_KIND_BOOL, 0, "None", nullptr},
};
const logcfg_entry genListEntries[] = {
    {"ListDebugSel", 0, &list_debug_sel, LOGCFG_KIND_BOOL, 0, "None", nullptr},
};

// The array reference deduces N at compile time: count_of(qvEntries) gives 6, and passing a
// pointer instead of an array does not compile.
template <size_t N> constexpr int32_t count_of(const logcfg_entry (&)[N])
{
    return static_cast<int32_t>(N);
}

// Each table starts unlinked and is appended to maskTables by register_tables in this order.
logcfg_table logcfgTable = {{nullptr, nullptr}, "LOGCFG", count_of(logcfgEntries), logcfgEntries};
logcfg_table qvTable = {{nullptr, nullptr}, "QvLogMasks", count_of(qvEntries), qvEntries};
logcfg_table semaphoreTable = {{nullptr, nullptr}, "SemaphoreLogMasks", count_of(semaphoreEntries), semaphoreEntries};
logcfg_table socketTable = {{nullptr, nullptr}, "SocketLogMasks", count_of(socketEntries), socketEntries};
logcfg_table memTable = {{nullptr, nullptr}, "MemLogMasks", count_of(memEntries), memEntries};
logcfg_table memAllocTable = {{nullptr, nullptr}, "MemAllocDbgCtrl", count_of(memAllocEntries), memAllocEntries};
logcfg_table genListTable = {{nullptr, nullptr}, "GenListLogMasks", count_of(genListEntries), genListEntries};

// ---------------------------------------------------------------- table lists
logcfg_table* controlTables = nullptr;
// Head of the circular mask-table list; null when the list is empty.
logcfg_table* maskTables = nullptr;

// The loops below stop on null, so they rely on this giving null after the last table rather than
// wrapping back to first.
logcfg_table* next_table(logcfg_table* first, logcfg_table* t)
{
    return static_cast<logcfg_table*>(list_get_next(first, t));
}

// Compares pointers, not names: two distinct table objects with the same name can both be
// registered.
bool on_list(logcfg_table* first, const logcfg_table* table)
{
    for (logcfg_table* t = first; t != nullptr; t = next_table(first, t))
        if (t == table)
            return true;
    return false;
}

// A null entries array finds nothing. Entries with a null name are skipped. The first exact,
// case-sensitive strcmp match wins.
const logcfg_entry* find_in_table(const logcfg_table* t, const char* name)
{
    if (t->entries == nullptr)
        return nullptr;
    for (int32_t i = 0; i < t->numEntries; ++i)
        if (t->entries[i].name != nullptr && std::strcmp(t->entries[i].name, name) == 0)
            return &t->entries[i];
    return nullptr;
}

// The entry named name: first in the table named parent (may be null), then in
// every table of the list.
const logcfg_entry* find_entry(logcfg_table* first, const char* parent, const char* name, const logcfg_table** table)
{
    // The parent only sets where the search starts. If the parent table lacks the name, the full
    // search below still runs. Example: parent "SocketLogMasks" with name "GS_LOG_FLOW" finds
    // nothing there, then finds the entry in SemaphoreLogMasks.
    if (parent != nullptr) {
        for (logcfg_table* t = first; t != nullptr; t = next_table(first, t)) {
            if (t->name != nullptr && std::strcmp(t->name, parent) == 0) {
                if (const logcfg_entry* e = find_in_table(t, name)) {
                    *table = t;
                    return e;
                }
            }
        }
    }
    // The first table in list order holding the name wins. *table is written only on success.
    for (logcfg_table* t = first; t != nullptr; t = next_table(first, t)) {
        if (const logcfg_entry* e = find_in_table(t, name)) {
            *table = t;
            return e;
        }
    }
    return nullptr;
}

// LogControl is added only while controlTables is empty. The mask tables go through
// logcfg_add_table, which skips tables already listed, so repeated loads never list a table twice.
void register_tables()
{
    if (controlTables == nullptr)
        list_add_last(&controlTables, &logControlTable);
    for (logcfg_table* t :
         {&logcfgTable, &qvTable, &semaphoreTable, &socketTable, &memTable, &memAllocTable, &genListTable})
        logcfg_add_table(t);
}

// ---------------------------------------------------------------- saved settings
logcfg_saved* savedList = nullptr;

// Index of the saved list: by path, and how many saved paths lie below each
// container path ("a/b" for a saved "a/b/c"), so that a file with many
// settings loads in linear time.
struct SavedIndex {
    // Maps each saved path to its node in savedList. new_saved, drop_saved and logcfg_free_saved
    // keep the two in step.
    std::unordered_map<std::string, logcfg_saved*> byPath;
    // Count per container path. With saved "a/b/c" and "a/b/d" it holds {"a": 2, "a/b": 2}.
    std::unordered_map<std::string, uint32_t> containers;
};

// The function-local static is built on first use.
SavedIndex& saved_index()
{
    static SavedIndex index;
    return index;
}

// Like next_table, this relies on null after the last node to end the loops.
logcfg_saved* next_saved(logcfg_saved* s)
{
    return static_cast<logcfg_saved*>(list_get_next(savedList, s));
}

// Lets free_saved_node release a node whose chk_strdup failed and left a text null.
void chk_free_text(char* text)
{
    if (text != nullptr)
        chk_free(text, thisFileName, __LINE__);
}

// Frees the texts and the node but neither unlinks it nor touches the index; callers do both
// first.
void free_saved_node(logcfg_saved* s)
{
    chk_free_text(s->name);
    chk_free_text(s->path);
    chk_free_text(s->text);
    chk_free(s, thisFileName, __LINE__);
}

// Adds (delta 1) or removes (delta -1) the containers of path.
void count_containers(const std::string& path, int delta)
{
    auto& containers = saved_index().containers;
    // Each '/' yields the prefix before it; the last component is never counted. "a/b/c" counts
    // "a" and "a/b"; a path without '/' changes nothing. Removal erases counts that reach 0, so
    // is_container turns false once no saved path lies below.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (delta > 0) {
            ++containers[prefix];
        } else {
            auto it = containers.find(prefix);
            if (it != containers.end() && --it->second == 0)
                containers.erase(it);
        }
    }
}

// An unknown path is a no-op. The node is erased from the map, uncounted and unlinked before it is
// freed, so nothing keeps a pointer to freed memory.
void drop_saved(const std::string& path)
{
    auto& byPath = saved_index().byPath;
    auto it = byPath.find(path);
    if (it == byPath.end())
        return;
    logcfg_saved* s = it->second;
    byPath.erase(it);
    count_containers(path, -1);
    list_unlink(&savedList, s);
    free_saved_node(s);
}

bool is_container(const std::string& path)
{
    return saved_index().containers.count(path) != 0;
}

// kind, value, dvalue and text stay zeroed from chk_calloc for the caller to fill.
logcfg_saved* new_saved(const char* name, const std::string& path)
{
    auto* s = static_cast<logcfg_saved*>(chk_calloc(1, sizeof(logcfg_saved), thisFileName, __LINE__));
    if (s == nullptr)
        return nullptr;
    s->name = chk_strdup(name, thisFileName, __LINE__);
    s->path = chk_strdup(path.c_str(), thisFileName, __LINE__);
    // A node whose texts could not be copied is freed before it is indexed or listed, so neither
    // structure ever sees it.
    if (s->name == nullptr || s->path == nullptr) {
        free_saved_node(s);
        return nullptr;
    }
    // The indexing here writes byPath[path] without looking at what it held.
    saved_index().byPath[path] = s;
    count_containers(path, 1);
    list_add_last(&savedList, s);
    return s;
}

} // namespace logcfgx_internal

using namespace logcfgx_internal;

// ---------------------------------------------------------------- tables
void logcfg_add_table(logcfg_table* table)
{
    // A null table is ignored. SLOG_GUARD holds the log mutex for the rest of the function.
    if (table == nullptr)
        return;
    SLOG_GUARD();
    // Adding a table that is already listed changes nothing.
    if (!on_list(maskTables, table))
        list_add_last(&maskTables, table);
}

void logcfg_remove_table(logcfg_table* table)
{
    if (table == nullptr)
        return;
    SLOG_GUARD();
    // A table not on the list is left alone.
    if (on_list(maskTables, table))
        list_unlink(&maskTables, table);
}

// list_get_first unlinks the head each time until the list is empty. The table objects are not
// freed, and controlTables is not touched.
void logcfg_clear_tables()
{
    SLOG_GUARD();
    while (maskTables != nullptr)
        list_get_first(&maskTables);
}

// ---------------------------------------------------------------- saved settings
const logcfg_saved* logcfg_find_saved(const char* path)
{
    if (path == nullptr)
        return nullptr;
    SLOG_GUARD();
    // Building the std::string key from path can throw std::bad_alloc; that case gives null.
    try {
        auto& byPath = saved_index().byPath;
        auto it = byPath.find(path);
        return it != byPath.end() ? it->second : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const logcfg_saved* logcfg_lookup_saved(const char* text)
{
    if (text == nullptr)
        return nullptr;
    SLOG_GUARD();
    // logcfg_find_saved takes the guard again inside this one.
    if (const logcfg_saved* s = logcfg_find_saved(text))
        return s;
    // "a/b/c..." read as "a/c...".
    const size_t textLen = std::strlen(text);
    for (logcfg_saved* s = savedList; s != nullptr; s = next_saved(s)) {
        const char* first = std::strchr(s->path, '/');
        const char* second = first != nullptr ? std::strchr(first + 1, '/') : nullptr;
        // Paths with fewer than two '/' have no middle component to leave out.
        if (second == nullptr)
            continue;
        // Example: text "SemaphoreLogMasks/GS_LOG_FLOW" (29 chars) and saved
        // "SemaphoreLogMasks/Set1/GS_LOG_FLOW". head is 17 for "SemaphoreLogMasks", tail is 12 for
        // "/GS_LOG_FLOW", 17 + 12 = 29, and both pieces compare equal.
        size_t head = static_cast<size_t>(first - s->path);
        size_t tail = std::strlen(second);
        // The length check comes first, so neither memcmp reads past the end of text.
        if (head + tail == textLen && std::memcmp(text, s->path, head) == 0 &&
            std::memcmp(text + head, second, tail) == 0)
            return s;
    }
    // Last resort: the first saved node, in insertion order, whose element name equals the whole
    // text.
    for (logcfg_saved* s = savedList; s != nullptr; s = next_saved(s))
        if (std::strcmp(s->name, text) == 0)
            return s;
    return nullptr;
}

// Each node is unlinked by list_get_first and then freed. The maps still hold pointers to freed
// nodes until they are cleared below, and nothing reads them in between.
void logcfg_free_saved()
{
    SLOG_GUARD();
    while (savedList != nullptr)
        free_saved_node(static_cast<logcfg_saved*>(list_get_first(&savedList)));
    saved_index().byPath.clear();
    saved_index().containers.clear();
}
