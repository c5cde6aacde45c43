// XML log configuration: the loader (start and end handlers over the
// table-driven reader), the registered tables, the saved mask settings, the
// configuration dump, the mask template and the file helpers of the viewer
// commands. Everything runs under the process-wide log mutex.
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
#include "runtime/mem_chks.h"
#include "runtime/qv_dec.h"
#include "runtime/qv_enc.h"
#include "runtime/slogfil.h"
#include "runtime/slogmem.h"
#include "runtime/str_util.h"

static const char* const thisFileName = __FILE__;

uint32_t LogCfgLogMask = 0;
const char* const LOGCFG_ERR = "LOGCFG_ERR";
const char* const LOGCFG_NERR = "LOGCFG_NERR";
const char* const LOGCFG_FLOW = "LOGCFG_FLOW";
const char* const LOGCFG_CFG = "LOGCFG_CFG";

namespace {

// ---------------------------------------------------------------- working copy and LogControl table
// The loader applies LogControl settings to this copy of the block and takes it
// over at the end of the section. Guarded by the log mutex (one load at a time).
log_ctrl workCopy{};

// The block's owned texts.
char* log_ctrl::*const textFields[] = {&log_ctrl::fileName,     &log_ctrl::memFileName, &log_ctrl::ipcAppId,
                                       &log_ctrl::ipcCallingIp, &log_ctrl::ipcBindIp,   &log_ctrl::ipcSealKeys};
constexpr int NUM_TEXT_FIELDS = 6;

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
constexpr int32_t NUM_CONTROL_ENTRIES = sizeof logControlEntries / sizeof logControlEntries[0];
static_assert(NUM_CONTROL_ENTRIES == 36);

logcfg_table logControlTable = {{nullptr, nullptr}, "LogControl", NUM_CONTROL_ENTRIES, logControlEntries};

// Settings whose values are secrets: never logged, never sent to a viewer.
bool is_secret(const logcfg_entry* e)
{
    return e->var == &workCopy.ipcSealKeys;
}

// ---------------------------------------------------------------- the runtime's mask tables
// The XML reader's word as the configuration sets it; the loader runs the
// reader with errors and notices only and sets this value afterwards.
uint32_t qvLogMaskCfg = QV_LOG_ERR_MASK | QV_LOG_NERR_MASK;

const logcfg_entry logcfgEntries[] = {
    {"LOGCFG_ERR", LOGCFG_ERR_MASK, &LogCfgLogMask, LOGCFG_KIND_MASK, 0, "Error", nullptr},
    {"LOGCFG_NERR", LOGCFG_NERR_MASK, &LogCfgLogMask, LOGCFG_KIND_MASK, 0, "Notice", nullptr},
    {"LOGCFG_FLOW", LOGCFG_FLOW_MASK, &LogCfgLogMask, LOGCFG_KIND_MASK, 0, "Flow", nullptr},
    {"LOGCFG_CFG", LOGCFG_CFG_MASK, &LogCfgLogMask, LOGCFG_KIND_MASK, 0, "Settings", nullptr},
};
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

template <size_t N> constexpr int32_t count_of(const logcfg_entry (&)[N])
{
    return static_cast<int32_t>(N);
}

logcfg_table logcfgTable = {{nullptr, nullptr}, "LOGCFG", count_of(logcfgEntries), logcfgEntries};
logcfg_table qvTable = {{nullptr, nullptr}, "QvLogMasks", count_of(qvEntries), qvEntries};
logcfg_table semaphoreTable = {{nullptr, nullptr}, "SemaphoreLogMasks", count_of(semaphoreEntries), semaphoreEntries};
logcfg_table socketTable = {{nullptr, nullptr}, "SocketLogMasks", count_of(socketEntries), socketEntries};
logcfg_table memTable = {{nullptr, nullptr}, "MemLogMasks", count_of(memEntries), memEntries};
logcfg_table memAllocTable = {{nullptr, nullptr}, "MemAllocDbgCtrl", count_of(memAllocEntries), memAllocEntries};
logcfg_table genListTable = {{nullptr, nullptr}, "GenListLogMasks", count_of(genListEntries), genListEntries};

// ---------------------------------------------------------------- table lists
logcfg_table* controlTables = nullptr;
logcfg_table* maskTables = nullptr;

logcfg_table* next_table(logcfg_table* first, logcfg_table* t)
{
    return static_cast<logcfg_table*>(list_get_next(first, t));
}

bool on_list(logcfg_table* first, const logcfg_table* table)
{
    for (logcfg_table* t = first; t != nullptr; t = next_table(first, t))
        if (t == table)
            return true;
    return false;
}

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
    for (logcfg_table* t = first; t != nullptr; t = next_table(first, t)) {
        if (const logcfg_entry* e = find_in_table(t, name)) {
            *table = t;
            return e;
        }
    }
    return nullptr;
}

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
    std::unordered_map<std::string, logcfg_saved*> byPath;
    std::unordered_map<std::string, uint32_t> containers;
};

SavedIndex& saved_index()
{
    static SavedIndex index;
    return index;
}

logcfg_saved* next_saved(logcfg_saved* s)
{
    return static_cast<logcfg_saved*>(list_get_next(savedList, s));
}

void chk_free_text(char* text)
{
    if (text != nullptr)
        chk_free(text, thisFileName, __LINE__);
}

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

logcfg_saved* new_saved(const char* name, const std::string& path)
{
    auto* s = static_cast<logcfg_saved*>(chk_calloc(1, sizeof(logcfg_saved), thisFileName, __LINE__));
    if (s == nullptr)
        return nullptr;
    s->name = chk_strdup(name, thisFileName, __LINE__);
    s->path = chk_strdup(path.c_str(), thisFileName, __LINE__);
    if (s->name == nullptr || s->path == nullptr) {
        free_saved_node(s);
        return nullptr;
    }
    saved_index().byPath[path] = s;
    count_containers(path, 1);
    list_add_last(&savedList, s);
    return s;
}

// ---------------------------------------------------------------- a load
constexpr int STATE_OUTSIDE = 0;
constexpr int STATE_CONTROL = 2;
constexpr int STATE_TO_MASK_SET = 3;
constexpr int STATE_MASKS = 4;

constexpr int NAME_LEN = 100; // characters of a pushed name
constexpr int MAX_NAMES = 32; // names kept (the reader allows 29 open elements)
constexpr int TEXT_SIZE = QV_DEC_MAX_TEXT + 1;

struct LoadCtx {
    log_ctrl* lc;
    const char* path;
    const char* prefix;
    int reload;
    int save;
    const char* maskSet;
    int state;
    int32_t depth; // names pushed; only the first MAX_NAMES are kept
    char names[MAX_NAMES][NAME_LEN + 1];
    int32_t openCount; // every open element, to check that end tags match
    char open[MAX_NAMES][NAME_LEN + 1];
    char* origText[NUM_TEXT_FIELDS]; // the block's texts, as the working copy shares them
    bool failed;                     // an allocation failed in a handler
    bool hideSecrets;                // tracing pass: secret values were taken out of the text and are not applied
};

bool loading = false;

bool equals_nocase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

bool same_text(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}

void prepare_copy(LoadCtx& ctx)
{
    workCopy = ctx.lc != nullptr ? *ctx.lc : log_ctrl{};
    workCopy.logCtrl |= LOG_TIME_EN | LOG_IPC_SMART;
    workCopy.fileCtrl |= FIL_CTRL_WIPE_EN | FIL_CTRL_WRAP_EN | FIL_CTRL_MSG_HDR_EN;
    workCopy.ipcHeartbeatTxPeriod = 0;
    for (int i = 0; i < NUM_TEXT_FIELDS; ++i)
        ctx.origText[i] = workCopy.*textFields[i];
}

// Frees the texts the load put into the working copy and shares the block's again.
void discard_copy_texts(LoadCtx& ctx)
{
    for (int i = 0; i < NUM_TEXT_FIELDS; ++i) {
        char*& t = workCopy.*textFields[i];
        if (t != ctx.origText[i])
            std::free(t);
        t = ctx.origText[i];
    }
}

// True when var is a text field of the working copy still holding the block's text.
bool is_block_text(const LoadCtx& ctx, char* const* var, const char* value)
{
    for (int i = 0; i < NUM_TEXT_FIELDS; ++i)
        if (var == &(workCopy.*textFields[i]))
            return value == ctx.origText[i];
    return false;
}

// End of LogControl without the reload flag: the block takes the working copy over.
void take_over(LoadCtx& ctx)
{
    log_ctrl* lc = ctx.lc;
    if (lc == nullptr) {
        discard_copy_texts(ctx);
        return;
    }
    // File names are case-sensitive here: any difference names another file.
    char oldName[1024] = "";
    bool switched = false;
    if ((lc->fileState & FIL_STATE_OPEN) && !same_text(workCopy.fileName, lc->fileName)) {
        strncpy_term(oldName, lc->fileName != nullptr ? lc->fileName : "", sizeof oldName - 1);
        slogfil_close(lc);
        switched = true;
    }
    if (workCopy.fileCtrl & FIL_CTRL_MSG_HDR_EN)
        workCopy.memCtrl |= MEM_CTRL_HDR_EN;
    else
        workCopy.memCtrl &= ~MEM_CTRL_HDR_EN;

    lc->logCtrl = workCopy.logCtrl;
    lc->fileCtrl = workCopy.fileCtrl;
    lc->fileSize = workCopy.fileSize;
    lc->memCtrl = workCopy.memCtrl;
    lc->memItems = workCopy.memItems;
    lc->ipcEditLogCfg = workCopy.ipcEditLogCfg;
    lc->ipcListenPort = workCopy.ipcListenPort;
    lc->ipcNumListenPorts = workCopy.ipcNumListenPorts;
    lc->ipcMaxListenConn = workCopy.ipcMaxListenConn;
    lc->ipcCallingPort = workCopy.ipcCallingPort;
    lc->ipcCallingBackoff = workCopy.ipcCallingBackoff;
    lc->ipcMaxQueCount = workCopy.ipcMaxQueCount;
    lc->ipcSealMode = workCopy.ipcSealMode;
    lc->ipcSealTimeWindow = workCopy.ipcSealTimeWindow;
    lc->ipcLineCountLimit = workCopy.ipcLineCountLimit;
    lc->ipcHeartbeatTxPeriod = workCopy.ipcHeartbeatTxPeriod;
    for (int i = 0; i < NUM_TEXT_FIELDS; ++i) {
        char*& mine = workCopy.*textFields[i];
        char*& theirs = lc->*textFields[i];
        if (mine != theirs) {
            std::free(theirs);
            theirs = mine;
        }
        ctx.origText[i] = theirs;
    }
    if (switched)
        slog(lc, LOGCFG_FLOW, thisFileName, __LINE__,
             "See the file '%s' for messages logged before or during Logging config", oldName);
}

// The element's text with entities decoded into buf (TEXT_SIZE bytes); false
// when it cannot be read (the reader has recorded why).
bool element_text(QV_DEC_CTRL* ctrl, char* buf)
{
    int32_t size = 0;
    return qv_get_string(ctrl, buf, TEXT_SIZE, &size) == 0;
}

char* malloc_text(const char* a, const char* b)
{
    size_t la = std::strlen(a);
    size_t lb = std::strlen(b);
    auto* t = static_cast<char*>(std::malloc(la + lb + 1));
    if (t != nullptr) {
        std::memcpy(t, a, la);
        std::memcpy(t + la, b, lb + 1);
    }
    return t;
}

// Stores a new malloc'd text in a text variable, freeing the old one unless it
// is still the block's own.
void set_text_var(LoadCtx& ctx, char** var, char* text)
{
    char* old = *var;
    if (old != nullptr && !is_block_text(ctx, var, old))
        std::free(old);
    *var = text;
}

// Records the variable's value in the saved setting.
void record_value(logcfg_saved* s, const logcfg_entry* e)
{
    s->kind = e->kind;
    switch (e->kind) {
    case LOGCFG_KIND_MASK:
    case LOGCFG_KIND_FLAG:
        s->value = (*static_cast<const uint32_t*>(e->var) & e->bit) != 0 ? 1 : 0;
        break;
    case LOGCFG_KIND_FLAG_NOT:
        s->value = (*static_cast<const uint32_t*>(e->var) & e->bit) != 0 ? 0 : 1;
        break;
    case LOGCFG_KIND_BOOL:
        s->value = *static_cast<const uint8_t*>(e->var) != 0 ? 1 : 0;
        break;
    case LOGCFG_KIND_INT:
    case LOGCFG_KIND_LONG:
    case LOGCFG_KIND_INT32:
        s->value = *static_cast<const int32_t*>(e->var);
        break;
    case LOGCFG_KIND_SHORT:
        s->value = *static_cast<const int16_t*>(e->var);
        break;
    case LOGCFG_KIND_UINT:
    case LOGCFG_KIND_ULONG:
    case LOGCFG_KIND_UINT32:
        s->value = *static_cast<const uint32_t*>(e->var);
        break;
    case LOGCFG_KIND_USHORT:
        s->value = *static_cast<const uint16_t*>(e->var);
        break;
    case LOGCFG_KIND_DOUBLE:
        s->dvalue = *static_cast<const double*>(e->var);
        break;
    case LOGCFG_KIND_STRING:
    case LOGCFG_KIND_FILE_PATH: {
        const char* t = *static_cast<char* const*>(e->var);
        chk_free_text(s->text);
        s->text = t != nullptr ? chk_strdup(t, thisFileName, __LINE__) : nullptr;
        break;
    }
    case LOGCFG_KIND_BUFFER: {
        chk_free_text(s->text);
        s->text = nullptr;
        if (e->bit > 0) {
            const char* buf = static_cast<const char*>(e->var);
            const void* end = std::memchr(buf, '\0', e->bit);
            size_t n = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - buf) : e->bit;
            s->text = static_cast<char*>(chk_malloc(n + 1, thisFileName, __LINE__));
            if (s->text != nullptr) {
                std::memcpy(s->text, buf, n);
                s->text[n] = '\0';
            }
        }
        break;
    }
    default:
        break;
    }
}

// Applies the element's value to an entry's variable; a value that cannot be
// read leaves the variable as it is (the reader logs why).
void apply_entry(QV_DEC_CTRL* ctrl, LoadCtx& ctx, const logcfg_table* table, const logcfg_entry* e, logcfg_saved* saved)
{
    if (e->kind < 0 || e->kind > LOGCFG_KIND_HOOK)
        return;
    if (ctx.hideSecrets && is_secret(e))
        return; // its value is not in the text this pass reads
    if (e->kind == LOGCFG_KIND_HOOK) {
        if (e->hook != nullptr)
            e->hook(ctrl, ctrl->usr, e);
        if (saved != nullptr)
            saved->kind = e->kind;
        return;
    }
    if (e->var == nullptr)
        return;
    char disp[320];
    std::snprintf(disp, sizeof disp, "%s/%s (%s)", table->name != nullptr ? table->name : "", e->name,
                  e->desc != nullptr ? e->desc : "");
    const bool flow = (LogCfgLogMask & LOGCFG_FLOW_MASK) != 0;
    char text[TEXT_SIZE];

    switch (e->kind) {
    case LOGCFG_KIND_MASK:
    case LOGCFG_KIND_FLAG:
    case LOGCFG_KIND_FLAG_NOT:
    case LOGCFG_KIND_BOOL: {
        bool on = false;
        if (qv_get_on_off(ctrl, &on, QV_CONVERSION_ERROR) != 0)
            break;
        if (e->kind == LOGCFG_KIND_BOOL) {
            *static_cast<uint8_t*>(e->var) = on ? 1 : 0;
            if (flow)
                slog(sLogCtrl, LOGCFG_FLOW, thisFileName, __LINE__, "Setting boolean  %-50.50s  %s", disp,
                     on ? "ON" : "OFF");
            break;
        }
        auto* word = static_cast<uint32_t*>(e->var);
        if (on != (e->kind == LOGCFG_KIND_FLAG_NOT))
            *word |= e->bit;
        else
            *word &= ~e->bit;
        if (flow)
            slog(sLogCtrl, LOGCFG_FLOW, thisFileName, __LINE__, "Setting log mask %-50.50s  %s", disp,
                 on ? "ON" : "OFF");
        break;
    }
    case LOGCFG_KIND_INT:
    case LOGCFG_KIND_INT32:
    case LOGCFG_KIND_LONG: {
        int32_t v = 0;
        int rc = e->kind == LOGCFG_KIND_LONG ? qv_get_long(ctrl, &v) : qv_get_int32(ctrl, &v);
        if (rc != 0)
            break;
        *static_cast<int32_t*>(e->var) = v;
        if (flow)
            slog(sLogCtrl, LOGCFG_FLOW, thisFileName, __LINE__, "Setting          %-50.50s  %" PRId32, disp, v);
        break;
    }
    case LOGCFG_KIND_SHORT: {
        int16_t v = 0;
        if (qv_get_int16(ctrl, &v) != 0)
            break;
        *static_cast<int16_t*>(e->var) = v;
        if (flow)
            slog(sLogCtrl, LOGCFG_FLOW, thisFileName, __LINE__, "Setting          %-50.50s  %d", disp,
                 static_cast<int>(v));
        break;
    }
    case LOGCFG_KIND_UINT:
    case LOGCFG_KIND_ULONG:
    case LOGCFG_KIND_UINT32: {
        uint32_t v = 0;
        int rc = e->kind == LOGCFG_KIND_ULONG ? qv_get_ulong(ctrl, &v) : qv_get_uint32(ctrl, &v);
        if (rc != 0)
            break;
        *static_cast<uint32_t*>(e->var) = v;
        if (flow)
            slog(sLogCtrl, LOGCFG_FLOW, thisFileName, __LINE__, "Setting          %-50.50s  %" PRIu32, disp, v);
        break;
    }
    case LOGCFG_KIND_USHORT: {
        uint16_t v = 0;
        if (qv_get_uint16(ctrl, &v) != 0)
            break;
        *static_cast<uint16_t*>(e->var) = v;
        if (flow)
            slog(sLogCtrl, LOGCFG_FLOW, thisFileName, __LINE__, "Setting          %-50.50s  %u", disp,
                 static_cast<unsigned>(v));
        break;
    }
    case LOGCFG_KIND_DOUBLE: {
        double v = 0;
        if (qv_get_double(ctrl, &v) != 0)
            break;
        *static_cast<double*>(e->var) = v;
        if (flow)
            slog(sLogCtrl, LOGCFG_FLOW, thisFileName, __LINE__, "Setting          %-50.50s  %.4f", disp, v);
        break;
    }
    case LOGCFG_KIND_STRING:
    case LOGCFG_KIND_FILE_PATH: {
        if (!element_text(ctrl, text))
            break;
        // A relative path names a file in the prefix directory; an absolute one stands as given.
        const char* prefix =
            e->kind == LOGCFG_KIND_FILE_PATH && ctx.prefix != nullptr && text[0] != '/' ? ctx.prefix : "";
        char* copy = malloc_text(prefix, text);
        if (copy == nullptr) {
            ctx.failed = true;
            break;
        }
        set_text_var(ctx, static_cast<char**>(e->var), copy);
        if (flow)
            slog(sLogCtrl, LOGCFG_FLOW, thisFileName, __LINE__, "Setting          %-50.50s  '%s'", disp,
                 is_secret(e) ? "(not shown)" : copy);
        break;
    }
    case LOGCFG_KIND_BUFFER: {
        if (e->bit == 0 || !element_text(ctrl, text))
            break;
        auto* buf = static_cast<char*>(e->var);
        strncpy_term(buf, text, e->bit - 1);
        if (flow)
            slog(sLogCtrl, LOGCFG_FLOW, thisFileName, __LINE__, "Setting          %-50.50s  '%s'", disp, buf);
        break;
    }
    default:
        break;
    }
    // A malformed value was logged by the reader; the setting keeps its value
    // and the load goes on.
    if (ctrl->errCode == QV_CONVERSION_ERROR)
        ctrl->errCode = QV_PARSING_OK;
    if (saved != nullptr)
        record_value(saved, e);
}

// The path of the element on top of the name stack.
std::string current_path(const LoadCtx& ctx)
{
    std::string path;
    for (int32_t i = 0; i < ctx.depth && i < MAX_NAMES; ++i) {
        if (i > 0)
            path += '/';
        path += ctx.names[i];
    }
    return path;
}

// End of an element inside LogMasks (or outside both sections).
void mask_element_end(QV_DEC_CTRL* ctrl, LoadCtx& ctx, const char* name)
{
    logcfg_saved* saved = nullptr;
    if (ctx.save && ctx.depth > 0 && ctx.depth <= MAX_NAMES) {
        std::string path = current_path(ctx);
        drop_saved(path);
        if (!is_container(path)) {
            saved = new_saved(name, path);
            if (saved == nullptr)
                ctx.failed = true;
        }
    }
    const char* parent = ctx.depth >= 2 && ctx.depth <= MAX_NAMES ? ctx.names[ctx.depth - 2] : nullptr;
    const logcfg_table* table = nullptr;
    const logcfg_entry* e = find_entry(maskTables, parent, name, &table);
    if (e != nullptr) {
        apply_entry(ctrl, ctx, table, e, saved);
    } else if (saved != nullptr) {
        char text[TEXT_SIZE];
        if (!element_text(ctrl, text)) {
            saved->kind = LOGCFG_KIND_STRING; // the reader has failed the load
        } else if (equals_nocase(text, "On") || equals_nocase(text, "Off")) {
            saved->kind = LOGCFG_KIND_BOOL;
            saved->value = equals_nocase(text, "On") ? 1 : 0;
            if (saved->value)
                SLOG_BIT(LogCfgLogMask, LOGCFG_FLOW_MASK, LOGCFG_FLOW, "Saving  log mask %-20s  ON  (ignored)", name);
            else
                SLOG_BIT(LogCfgLogMask, LOGCFG_FLOW_MASK, LOGCFG_FLOW, "Saving  log mask %-20s  OFF (ignored)", name);
        } else {
            saved->kind = LOGCFG_KIND_STRING;
            saved->text = chk_strdup(text, thisFileName, __LINE__);
        }
    } else if (std::strstr(name, "LOG_") != nullptr) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_FLOW_MASK, LOGCFG_FLOW, "        log mask %-20s  ignored", name);
    }
}

int start_handler(QV_DEC_CTRL* ctrl, const char* tag)
{
    auto& ctx = *static_cast<LoadCtx*>(ctrl->usr);
    if (ctx.openCount >= MAX_NAMES) {
        ctrl->errCode = QV_XML_NEST_TOO_DEEP;
        return 0;
    }
    strncpy_term(ctx.open[ctx.openCount++], tag, NAME_LEN);
    if (std::strcmp(tag, "LogControl") == 0) {
        ctx.state = STATE_CONTROL;
    } else if (std::strcmp(tag, "LogMasks") == 0) {
        ctx.state = ctx.maskSet != nullptr ? STATE_TO_MASK_SET : STATE_MASKS;
        ctx.depth = 0;
    } else if (ctx.state == STATE_TO_MASK_SET && std::strcmp(tag, ctx.maskSet) == 0) {
        ctx.state = STATE_MASKS;
        ctx.depth = 0;
    } else if (ctx.state == STATE_MASKS && std::strcmp(tag, "LOG_CFG") != 0) {
        if (ctx.depth < MAX_NAMES)
            strncpy_term(ctx.names[ctx.depth], tag, NAME_LEN);
        ++ctx.depth;
    }
    return 0;
}

int end_handler_body(QV_DEC_CTRL* ctrl, LoadCtx& ctx, const char* tag)
{
    if (std::strcmp(tag, "LOG_CFG") == 0)
        return 0;
    const bool control = std::strcmp(tag, "LogControl") == 0;
    if (control || std::strcmp(tag, "LogMasks") == 0) {
        ctx.state = STATE_OUTSIDE;
        if (control) {
            if (ctx.reload)
                discard_copy_texts(ctx);
            else
                take_over(ctx);
            SLOG_BIT(LogCfgLogMask, LOGCFG_FLOW_MASK, LOGCFG_FLOW, "LogCfg loading file %s, prefix %s", ctx.path,
                     ctx.prefix != nullptr ? ctx.prefix : "");
        }
        return 0;
    }
    if (ctx.state == STATE_CONTROL) {
        const logcfg_table* table = nullptr;
        if (const logcfg_entry* e = find_entry(controlTables, nullptr, tag, &table))
            apply_entry(ctrl, ctx, table, e, nullptr);
        return 0;
    }
    if (ctx.state == STATE_MASKS || ctx.state == STATE_OUTSIDE) {
        if (ctx.state == STATE_MASKS && ctx.depth == 0 && ctx.maskSet != nullptr &&
            std::strcmp(tag, ctx.maskSet) == 0) {
            ctx.state = STATE_TO_MASK_SET;
            return 0;
        }
        mask_element_end(ctrl, ctx, tag);
        if (ctx.depth > 0)
            --ctx.depth;
    }
    return 0;
}

int end_handler(QV_DEC_CTRL* ctrl, const char* tag)
{
    auto& ctx = *static_cast<LoadCtx*>(ctrl->usr);
    const char* expected = ctx.openCount > 0 ? ctx.open[--ctx.openCount] : "";
    if (std::strcmp(expected, tag) != 0) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR, "XML malformed: found </%s>, expected </%s>", tag,
                 expected);
        ctrl->errCode = QV_XML_MALFORMED;
        return 0;
    }
    try {
        return end_handler_body(ctrl, ctx, tag);
    } catch (const std::bad_alloc&) {
        ctx.failed = true;
        return 1;
    }
}

// Reads a whole file into a chk_malloc'd, terminated buffer. 0 success; 1 when
// it cannot be opened or read; 2 when it is larger than LOGCFGX_MAX_FILE_SIZE.
int read_whole(const char* path, char** text, int32_t* len)
{
    *text = nullptr;
    *len = 0;
    if (path == nullptr)
        return 1;
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr)
        return 1;
    size_t cap = 4096;
    size_t used = 0;
    auto* buf = static_cast<char*>(chk_malloc(cap + 1, thisFileName, __LINE__));
    int rc = buf != nullptr ? 0 : 1;
    while (rc == 0) {
        size_t n = std::fread(buf + used, 1, cap - used, fp);
        used += n;
        if (used > static_cast<size_t>(LOGCFGX_MAX_FILE_SIZE)) {
            rc = 2;
        } else if (used < cap) {
            if (std::ferror(fp))
                rc = 1;
            break;
        } else {
            size_t bigger = cap * 2 > static_cast<size_t>(LOGCFGX_MAX_FILE_SIZE) + 1
                                ? static_cast<size_t>(LOGCFGX_MAX_FILE_SIZE) + 1
                                : cap * 2;
            auto* grown = static_cast<char*>(chk_realloc(buf, bigger + 1, thisFileName, __LINE__));
            if (grown == nullptr) {
                rc = 1;
            } else {
                buf = grown;
                cap = bigger;
            }
        }
    }
    std::fclose(fp);
    if (rc != 0) {
        if (buf != nullptr)
            chk_free(buf, thisFileName, __LINE__);
        return rc;
    }
    buf[used] = '\0';
    *text = buf;
    *len = static_cast<int32_t>(used);
    return 0;
}

// ---------------------------------------------------------------- secrets in configuration texts
// The seal keys are the one secret of the file. Texts that leave the process
// or go into the log carry "LogIpcSealKeys" elements with their values taken out.
constexpr std::string_view SECRET_OPEN = "<LogIpcSealKeys";
constexpr std::string_view SECRET_CLOSE = "</LogIpcSealKeys";

// One "LogIpcSealKeys" element of a text: start tag [begin, valueBegin), value
// [valueBegin, valueEnd), end behind its end tag. A self-closing element has an
// empty value; one without an end tag runs to the end of the text.
struct SecretElem {
    size_t begin = 0;
    size_t valueBegin = 0;
    size_t valueEnd = 0;
    size_t end = 0;
    bool selfClosing = false;
    bool complete = false; // self-closing or with its end tag
};

bool is_xml_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_blank(std::string_view v)
{
    for (char c : v)
        if (!is_xml_space(c))
            return false;
    return true;
}

bool next_secret(std::string_view t, size_t from, SecretElem& e)
{
    for (size_t at = t.find(SECRET_OPEN, from); at != std::string_view::npos; at = t.find(SECRET_OPEN, at + 1)) {
        const size_t p = at + SECRET_OPEN.size();
        if (p < t.size() && t[p] != '>' && t[p] != '/' && !is_xml_space(t[p]))
            continue; // another element whose name begins the same
        e = SecretElem{};
        e.begin = at;
        const size_t gt = t.find('>', p);
        if (gt == std::string_view::npos) {
            e.valueBegin = e.valueEnd = e.end = t.size();
            return true;
        }
        e.valueBegin = gt + 1;
        if (t[gt - 1] == '/') {
            e.selfClosing = e.complete = true;
            e.valueEnd = e.end = gt + 1;
            return true;
        }
        const size_t close = t.find(SECRET_CLOSE, e.valueBegin);
        if (close == std::string_view::npos) {
            e.valueEnd = e.end = t.size();
            return true;
        }
        e.valueEnd = close;
        const size_t closeGt = t.find('>', close);
        e.end = closeGt != std::string_view::npos ? closeGt + 1 : t.size();
        e.complete = closeGt != std::string_view::npos;
        return true;
    }
    return false;
}

// The text with every secret value taken out.
std::string hide_secrets(std::string_view t)
{
    std::string out;
    out.reserve(t.size());
    size_t pos = 0;
    SecretElem e;
    while (next_secret(t, pos, e)) {
        out.append(t.substr(pos, e.valueBegin - pos));
        out.append(t.substr(e.valueEnd, e.end - e.valueEnd));
        pos = e.end;
    }
    out.append(t.substr(pos));
    return out;
}

// The text with every empty secret element given the value in force in the
// old text (that of its last complete element).
std::string keep_secrets(std::string_view t, std::string_view old)
{
    std::string_view keys;
    SecretElem e;
    for (size_t pos = 0; next_secret(old, pos, e); pos = e.end)
        if (e.complete)
            keys = old.substr(e.valueBegin, e.valueEnd - e.valueBegin);
    if (is_blank(keys))
        return std::string(t);
    std::string out;
    out.reserve(t.size() + keys.size());
    size_t pos = 0;
    while (next_secret(t, pos, e)) {
        if (e.selfClosing) {
            out.append(t.substr(pos, e.begin - pos));
            out.append(SECRET_OPEN).append(">").append(keys).append(SECRET_CLOSE).append(">");
        } else if (e.complete && is_blank(t.substr(e.valueBegin, e.valueEnd - e.valueBegin))) {
            out.append(t.substr(pos, e.valueBegin - pos));
            out.append(keys);
            out.append(t.substr(e.valueEnd, e.end - e.valueEnd));
        } else {
            out.append(t.substr(pos, e.end - pos));
        }
        pos = e.end;
    }
    out.append(t.substr(pos));
    return out;
}

// One pass over the file.
int32_t parse_once(LoadCtx& ctx)
{
    ctx.state = STATE_OUTSIDE;
    ctx.depth = 0;
    ctx.openCount = 0;
    ctx.failed = false;
    prepare_copy(ctx);

    char* text = nullptr;
    int32_t len = 0;
    int32_t rc;
    int rd = read_whole(ctx.path, &text, &len);
    if (rd == 2) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s' is larger than %" PRId32 " bytes", ctx.path, LOGCFGX_MAX_FILE_SIZE);
        rc = QV_USER_ERROR;
    } else if (rd != 0 || len == 0) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR, "Log configuration file '%s' can't be read (errno=%d)",
                 ctx.path != nullptr ? ctx.path : "", rd != 0 ? errno : 0);
        rc = QV_FILE_NOT_FOUND;
    } else if (ctx.hideSecrets) {
        // The decoder's tracing shows the whole text in the log.
        try {
            const std::string shown = hide_secrets(std::string_view(text, static_cast<size_t>(len)));
            rc = qv_parse_buffer_ex(static_cast<int32_t>(shown.size()), shown.data(), false, 0, nullptr, &ctx,
                                    start_handler, end_handler);
        } catch (const std::bad_alloc&) {
            rc = QV_ERR_ALLOC;
        }
        if (rc == QV_PARSING_OK && ctx.failed)
            rc = QV_ERR_ALLOC;
    } else {
        rc = qv_parse_buffer_ex(len, text, false, 0, nullptr, &ctx, start_handler, end_handler);
        if (rc == QV_PARSING_OK && ctx.failed)
            rc = QV_ERR_ALLOC;
    }
    if (text != nullptr)
        chk_free(text, thisFileName, __LINE__);
    discard_copy_texts(ctx);
    return rc;
}

const char* on_off(bool on)
{
    return on ? "On" : "Off";
}

bool in_template(const logcfg_table* t)
{
    return t->name != nullptr && std::strcmp(t->name, "LOGCFG") != 0 && std::strcmp(t->name, "MemAllocDbgCtrl") != 0;
}

bool has_desc(const logcfg_entry& e)
{
    return e.desc != nullptr && e.desc[0] != '\0';
}

void write_masks(QV_ENC_CTRL* ctrl)
{
    ctrl->indent = true;
    qv_write_element(ctrl, "LogMasks", 0, nullptr, false, false);
    for (logcfg_table* t = maskTables; t != nullptr; t = next_table(maskTables, t)) {
        if (!in_template(t))
            continue;
        qv_write_element(ctrl, t->name, 0, nullptr, false, false);
        for (int32_t i = 0; t->entries != nullptr && i < t->numEntries; ++i) {
            const logcfg_entry& e = t->entries[i];
            if (e.name == nullptr)
                continue;
            bool on = std::strstr(e.name, "_ERR") != nullptr || std::strstr(e.name, "_NERR") != nullptr;
            QV_ATTR_PAIR attr{"desc", e.desc};
            qv_wr_string_el(ctrl, e.name, on ? "On" : "Off", has_desc(e) ? 1 : 0, &attr);
        }
        qv_wr_end_element(ctrl);
    }
    qv_wr_end_element(ctrl);
}

} // namespace

// ---------------------------------------------------------------- tables
void logcfg_add_table(logcfg_table* table)
{
    if (table == nullptr)
        return;
    SLOG_GUARD();
    if (!on_list(maskTables, table))
        list_add_last(&maskTables, table);
}

void logcfg_remove_table(logcfg_table* table)
{
    if (table == nullptr)
        return;
    SLOG_GUARD();
    if (on_list(maskTables, table))
        list_unlink(&maskTables, table);
}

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
    if (const logcfg_saved* s = logcfg_find_saved(text))
        return s;
    // "a/b/c..." read as "a/c...".
    const size_t textLen = std::strlen(text);
    for (logcfg_saved* s = savedList; s != nullptr; s = next_saved(s)) {
        const char* first = std::strchr(s->path, '/');
        const char* second = first != nullptr ? std::strchr(first + 1, '/') : nullptr;
        if (second == nullptr)
            continue;
        size_t head = static_cast<size_t>(first - s->path);
        size_t tail = std::strlen(second);
        if (head + tail == textLen && std::memcmp(text, s->path, head) == 0 &&
            std::memcmp(text + head, second, tail) == 0)
            return s;
    }
    for (logcfg_saved* s = savedList; s != nullptr; s = next_saved(s))
        if (std::strcmp(s->name, text) == 0)
            return s;
    return nullptr;
}

void logcfg_free_saved()
{
    SLOG_GUARD();
    while (savedList != nullptr)
        free_saved_node(static_cast<logcfg_saved*>(list_get_first(&savedList)));
    saved_index().byPath.clear();
    saved_index().containers.clear();
}

// ---------------------------------------------------------------- loading
int32_t logcfgx_exx(log_ctrl* lc, const char* path, const char* prefix, int reload, int save, const char* maskSet)
{
    // A configuration sets up the file and memory destinations; the viewer
    // channel is registered by whoever runs it.
    slogfil_register();
    slogmem_register();
    SLOG_GUARD();
    if (loading) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR, "Log configuration '%s' not loaded: a load is in progress",
                 path != nullptr ? path : "");
        return QV_USER_ERROR;
    }
    loading = true;
    LogCfgLogMask = LOGCFG_ERR_MASK | LOGCFG_NERR_MASK;
    qvLogMaskCfg = QvLogMask;
    QvLogMask = QV_LOG_ERR_MASK | QV_LOG_NERR_MASK;
    register_tables();

    // The context is large (the name stack); keep it off the caller's stack.
    auto* ctx = static_cast<LoadCtx*>(chk_calloc(1, sizeof(LoadCtx), thisFileName, __LINE__));
    int32_t rc = QV_ERR_ALLOC;
    if (ctx != nullptr) {
        ctx->lc = lc;
        ctx->path = path;
        ctx->prefix = prefix;
        ctx->reload = reload;
        ctx->save = save;
        ctx->maskSet = maskSet != nullptr && maskSet[0] != '\0' ? maskSet : nullptr;
        rc = parse_once(*ctx);
        if (rc != QV_PARSING_OK) {
            if (lc != nullptr)
                lc->logCtrl |= LOG_FILE_EN;
            QvLogMask |= QV_LOG_DEC_MASK | QV_LOG_FLOW_MASK | QV_LOG_DEBUG_MASK;
            LogCfgLogMask |= LOGCFG_FLOW_MASK;
            SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                     "ERROR Parsing Logging Configuration File: Trying again w/debug on ... ");
            ctx->hideSecrets = true;
            rc = parse_once(*ctx);
        } else {
            if (lc != nullptr)
                lc->configured = 1;
            logcfg_dump(lc, 1);
        }
        chk_free(ctx, thisFileName, __LINE__);
    }
    QvLogMask = qvLogMaskCfg;
    loading = false;
    return rc;
}

int32_t logcfgx_ex(log_ctrl* lc, const char* path, const char* prefix, int reload, int save)
{
    return logcfgx_exx(lc, path, prefix, reload, save, nullptr);
}

// ---------------------------------------------------------------- dump
void logcfg_dump(log_ctrl* lc, int includeMasks)
{
    SLOG_GUARD();
    if (!(LogCfgLogMask & LOGCFG_CFG_MASK))
        return;
    log_ctrl* out = sLogCtrl;
    slog(out, LOGCFG_CFG, thisFileName, __LINE__, "Logging configuration:");
    if (lc != nullptr && lc->configured) {
        const uint32_t c = lc->logCtrl;
        const uint32_t f = lc->fileCtrl;
        slogc(out, "Log Control");
        slogc(out, "  Log Common");
        slogc(out, "    Timestamps           : %s", on_off(c & LOG_TIME_EN));
        slogc(out, "    LogElapsedTime       : %s", on_off(c & LOG_ELAPSEDTIME_EN));
        slogc(out, "%s", "");
        slogc(out, "  LogFileAttributes");
        slogc(out, "    LogFileEnable        : %s", on_off(c & LOG_FILE_EN));
        if (c & LOG_FILE_EN) {
            slogc(out, "    LogFileName          :'%s'", lc->fileName != nullptr ? lc->fileName : "");
            slogc(out, "    LogFileSize          : %" PRIu32, lc->fileSize);
            slogc(out, "    DestroyOldFile       : %s", on_off(f & FIL_CTRL_NO_APPEND));
            slogc(out, "    HardFlush            : %s", on_off(f & FIL_CTRL_HARD_FLUSH));
            slogc(out, "    Wipe                 : %s", on_off(f & FIL_CTRL_WIPE_EN));
            slogc(out, "    Wrap                 : %s", on_off(f & FIL_CTRL_WRAP_EN));
            slogc(out, "    Header               : %s", on_off(f & FIL_CTRL_MSG_HDR_EN));
            slogc(out, "    Setbuf               : %s", on_off(f & FIL_CTRL_SETBUF_EN));
        }
        if (c & LOG_MEM_EN) {
            slogc(out, "%s", "");
            slogc(out, "  LogMemoryAttributes");
            slogc(out, "    LogMemoryEnable      : %s", on_off(c & LOG_MEM_EN));
            slogc(out, "    MemoryFileDump       : %s", on_off(lc->memCtrl & MEM_CTRL_AUTODUMP));
            slogc(out, "    MemoryFileName       :'%s'", lc->memFileName != nullptr ? lc->memFileName : "");
            slogc(out, "    LogMemoryItems       : %" PRId32, lc->memItems);
        }
        slogc(out, "%s", "");
        slogc(out, "  LogIpcAttributes");
        slogc(out, "    LogIpcAppId          :'%s'", lc->ipcAppId != nullptr ? lc->ipcAppId : "");
        slogc(out, "    LogIpcMaxQueCount    : %" PRIu32, lc->ipcMaxQueCount);
        slogc(out, "    LogIpcListenEnable   : %s", on_off(c & LOG_IPC_LISTEN_EN));
        slogc(out, "    LogIpcListenPort     : %u", static_cast<unsigned>(lc->ipcListenPort));
        slogc(out, "    LogIpcNumListenPorts : %d", static_cast<int>(lc->ipcNumListenPorts));
        slogc(out, "    LogIpcMaxListenConn  : %" PRIu32, lc->ipcMaxListenConn);
        slogc(out, "    LogIpcCallEnable     : %s", on_off(c & LOG_IPC_CALL_EN));
        slogc(out, "    LogIpcCallingPort    : %u", static_cast<unsigned>(lc->ipcCallingPort));
        slogc(out, "    LogIpcCallingIp      : %s", lc->ipcCallingIp != nullptr ? lc->ipcCallingIp : "");
        slogc(out, "    LogIpcCallingBackoff : %" PRIu32, lc->ipcCallingBackoff);
        slogc(out, "    LogIpcSmartMode      : %s", on_off(c & LOG_IPC_SMART));
        slogc(out, "    LogIpcEditLogCfg     : %s", on_off(lc->ipcEditLogCfg & 0x1));
        slogc(out, "    LogIpcSealMode       : %" PRId32, lc->ipcSealMode);
        slogc(out, "    LogIpcTimeWindow     : %" PRId32 " secs", lc->ipcSealTimeWindow);
    }
    if (includeMasks) {
        slogc(out, "LogMasks");
        for (logcfg_saved* s = savedList; s != nullptr; s = next_saved(s)) {
            if (s->kind == LOGCFG_KIND_STRING || s->kind == LOGCFG_KIND_BUFFER || s->kind == LOGCFG_KIND_FILE_PATH)
                slogc(out, "%s", "");
            else
                slogc(out, "  %-20.20s\t%s", s->name,
                      on_off(s->kind == LOGCFG_KIND_DOUBLE ? s->dvalue != 0 : s->value != 0));
        }
    }
    slogc(out, "Logging configuration complete");
}

// ---------------------------------------------------------------- mask template
int32_t logcfg_masks_xml_size()
{
    SLOG_GUARD();
    int64_t size = 23;
    for (logcfg_table* t = maskTables; t != nullptr; t = next_table(maskTables, t)) {
        if (!in_template(t))
            continue;
        size += 2 * static_cast<int64_t>(std::strlen(t->name)) + 9;
        for (int32_t i = 0; t->entries != nullptr && i < t->numEntries; ++i) {
            const logcfg_entry& e = t->entries[i];
            if (e.name == nullptr)
                continue;
            size += 2 * static_cast<int64_t>(std::strlen(e.name)) + 11;
            if (has_desc(e))
                size += static_cast<int64_t>(std::strlen(e.desc)) + 8;
        }
    }
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

int logcfg_masks_xml(char* buf, int32_t* size)
{
    if (buf == nullptr || size == nullptr || *size <= 0)
        return QV_XML_BUFFER_OVER_MAX;
    SLOG_GUARD();
    QV_ENC_CTRL* ctrl = qv_start_encode(buf, *size);
    if (ctrl == nullptr)
        return QV_ENC_ERROR;
    write_masks(ctrl);
    int32_t len = static_cast<int32_t>(ctrl->wrPtr - ctrl->bufStart);
    int32_t rc = qv_end_encode(ctrl);
    *size = rc == 0 ? len : 0;
    return rc;
}

int logcfg_write_masks_file(const char* path)
{
    if (path == nullptr)
        return 1;
    SLOG_GUARD();
    QV_ENC_CTRL* ctrl = qv_start_encode_file(path);
    if (ctrl == nullptr)
        return 1;
    write_masks(ctrl);
    return qv_end_encode(ctrl) == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- viewer commands
int logcfgx_read_cfg_text(const char* path, char** text, int32_t* len)
{
    if (text == nullptr || len == nullptr)
        return 1;
    SLOG_GUARD();
    int rc = read_whole(path, text, len);
    if (rc == 2)
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s' is larger than %" PRId32 " bytes", path, LOGCFGX_MAX_FILE_SIZE);
    return rc == 0 ? 0 : 1;
}

int logcfgx_write_cfg_text(const char* path, const char* text, int32_t len)
{
    if (path == nullptr || len < 0 || len > LOGCFGX_MAX_FILE_SIZE || (text == nullptr && len > 0))
        return 1;
    SLOG_GUARD();
    FILE* fp = std::fopen(path, "w");
    if (fp == nullptr) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s' can't be opened for writing (errno=%d)", path, errno);
        return 1;
    }
    size_t n = len > 0 ? std::fwrite(text, 1, static_cast<size_t>(len), fp) : 0;
    bool ok = n == static_cast<size_t>(len);
    if (std::fclose(fp) != 0)
        ok = false;
    if (!ok)
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s': only %zu of %" PRId32 " bytes written", path, n, len);
    return ok ? 0 : 1;
}

int logcfgx_read_cfg_for_viewer(const char* path, char** text, int32_t* len)
{
    if (logcfgx_read_cfg_text(path, text, len) != 0)
        return 1;
    try {
        const std::string shown = hide_secrets(std::string_view(*text, static_cast<size_t>(*len)));
        // Never longer than the file's text: it fits the buffer.
        std::memcpy(*text, shown.data(), shown.size());
        (*text)[shown.size()] = '\0';
        *len = static_cast<int32_t>(shown.size());
        return 0;
    } catch (const std::bad_alloc&) {
        chk_free(*text, thisFileName, __LINE__);
        *text = nullptr;
        *len = 0;
        return 1;
    }
}

namespace {

// A file beside another (same directory, so a rename replaces the other in one
// step), created empty with a unique name; removed again unless kept.
class FileAside {
public:
    explicit FileAside(const char* beside)
    {
        std::string name = std::string(beside) + ".XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            return;
        ::close(fd);
        name_ = std::move(name);
        // The replacement keeps the access rights of the file it replaces.
        std::error_code ec;
        const auto st = std::filesystem::status(beside, ec);
        if (!ec && std::filesystem::exists(st))
            std::filesystem::permissions(name_, st.permissions(), ec);
    }
    ~FileAside()
    {
        if (!name_.empty())
            std::remove(name_.c_str());
    }
    FileAside(const FileAside&) = delete;
    FileAside& operator=(const FileAside&) = delete;

    bool made() const { return !name_.empty(); }
    const char* name() const { return name_.c_str(); }
    // Renames it over target; it is no longer removed. 0 success.
    int replace(const char* target)
    {
        if (std::rename(name_.c_str(), target) != 0)
            return 1;
        name_.clear();
        return 0;
    }

private:
    std::string name_;
};

} // namespace

int32_t logcfgx_replace_cfg(log_ctrl* lc, const char* path, const char* prefix, const char* maskSet, const char* text,
                            int32_t len, logcfgx_reload_fun reloadFun)
{
    SLOG_GUARD();
    if (path == nullptr || len < 0 || len > LOGCFGX_MAX_FILE_SIZE || (text == nullptr && len > 0))
        return LOGCFGX_NOT_WRITTEN;
    // The text is written beside the file and loaded from there; only a text
    // that loads replaces the file, so a good file is never lost to a bad one.
    std::unique_ptr<FileAside> aside;
    int written;
    try {
        aside = std::make_unique<FileAside>(path);
        // The keys of the file being replaced stay where the new text leaves them empty.
        char* old = nullptr;
        int32_t oldLen = 0;
        const std::string_view t(text != nullptr ? text : "", static_cast<size_t>(len));
        std::string kept;
        if (read_whole(path, &old, &oldLen) == 0) {
            try {
                kept = keep_secrets(t, std::string_view(old, static_cast<size_t>(oldLen)));
            } catch (...) {
                chk_free(old, thisFileName, __LINE__);
                throw;
            }
            chk_free(old, thisFileName, __LINE__);
        } else {
            kept.assign(t);
        }
        written =
            aside->made() ? logcfgx_write_cfg_text(aside->name(), kept.data(), static_cast<int32_t>(kept.size())) : 1;
    } catch (const std::bad_alloc&) {
        written = 1;
    }
    if (written != 0) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s' not replaced: the new text could not be written beside it", path);
        return LOGCFGX_NOT_WRITTEN;
    }
    const int32_t rc =
        reloadFun != nullptr ? reloadFun(lc, aside->name()) : logcfgx_exx(lc, aside->name(), prefix, 1, 1, maskSet);
    if (rc != 0) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s' kept: the new text does not load (%" PRId32 ")", path, rc);
        return rc;
    }
    if (aside->replace(path) != 0) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s' not replaced: rename failed (errno=%d)", path, errno);
        return LOGCFGX_NOT_WRITTEN;
    }
    return 0;
}

char* logcfgx_masks_template(int32_t* len)
{
    if (len == nullptr)
        return nullptr;
    *len = 0;
    SLOG_GUARD();
    int64_t size = static_cast<int64_t>(logcfg_masks_xml_size()) + 20;
    // Descriptions with characters that must be escaped need more than the estimate.
    for (int attempt = 0; attempt < 8 && size < INT32_MAX; ++attempt, size *= 2) {
        auto* buf = static_cast<char*>(chk_malloc(static_cast<size_t>(size), thisFileName, __LINE__));
        if (buf == nullptr)
            return nullptr;
        int32_t n = static_cast<int32_t>(size);
        int rc = logcfg_masks_xml(buf, &n);
        if (rc == 0) {
            *len = n;
            return buf;
        }
        chk_free(buf, thisFileName, __LINE__);
        if (rc != QV_XML_BUFFER_OVER_MAX)
            return nullptr;
    }
    return nullptr;
}
