// XML log configuration: loads a "LOG_CFG" file into a log control block and
// into the registered mask words, keeps every mask setting it read by its
// element path so that code without a registered table can ask for it later,
// prints the active configuration, writes the mask template, and offers the
// file operations that the log viewers' configuration commands use.
//
// File layout: a root "LOG_CFG" holding a section "LogControl" (settings of the
// block; nesting inside it does not matter) and a section "LogMasks" (mask
// settings; a setting is looked up first in the table named by its parent
// element, then in all tables). Every setting is an element whose text is its
// value: "On"/"Off" in any case, a decimal number, a text, or a decimal fraction.
//
// Everything here runs under the process-wide log mutex: a load, the saved
// settings and the table lists are serialised with logging itself.
//
// Texts of a block (fileName, memFileName, ipcAppId, ipcCallingIp, ipcBindIp,
// ipcSealKeys) and text variables of kinds 12 and 15 hold std::malloc'd texts
// (or null): a load that replaces one frees the old text with std::free; the
// owner frees the last.
//
// Besides the settings of the file format, LogControl takes "LogIpcBindIp"
// (the address the viewer listener binds) and "LogIpcSealKeys" (the key table
// of sealed viewer frames). The seal keys are a secret: their value is never
// logged (neither by the settings trace nor by the decoder's tracing of a
// failed load, which reads the text with the keys taken out), is not part of
// the configuration dump, and never goes to a viewer (below).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/genlists.h"
#include "runtime/slog.h"

struct QV_DEC_CTRL;

// ---------------------------------------------------------------- log mask word
// Each load forces errors and notices on.
constexpr uint32_t LOGCFG_ERR_MASK = 0x1;
constexpr uint32_t LOGCFG_NERR_MASK = 0x2;
constexpr uint32_t LOGCFG_FLOW_MASK = 0x4; // trace every setting applied
constexpr uint32_t LOGCFG_CFG_MASK = 0x8;  // print the configuration after each load
extern uint32_t LogCfgLogMask;
extern const char* const LOGCFG_ERR;
extern const char* const LOGCFG_NERR;
extern const char* const LOGCFG_FLOW;
extern const char* const LOGCFG_CFG;

// ---------------------------------------------------------------- tables
// What a value does to an entry's variable.
constexpr int32_t LOGCFG_KIND_MASK = 0;       // uint32_t mask word: "On" sets the bit
constexpr int32_t LOGCFG_KIND_FLAG = 1;       // uint32_t flag word: "On" sets the bit
constexpr int32_t LOGCFG_KIND_FLAG_NOT = 2;   // uint32_t flag word: "On" clears the bit
constexpr int32_t LOGCFG_KIND_BOOL = 3;       // uint8_t: "On" 1, "Off" 0
constexpr int32_t LOGCFG_KIND_INT = 4;        // int32_t
constexpr int32_t LOGCFG_KIND_LONG = 5;       // int32_t
constexpr int32_t LOGCFG_KIND_SHORT = 6;      // int16_t
constexpr int32_t LOGCFG_KIND_INT32 = 7;      // int32_t
constexpr int32_t LOGCFG_KIND_UINT = 8;       // uint32_t
constexpr int32_t LOGCFG_KIND_ULONG = 9;      // uint32_t
constexpr int32_t LOGCFG_KIND_USHORT = 10;    // uint16_t
constexpr int32_t LOGCFG_KIND_UINT32 = 11;    // uint32_t
constexpr int32_t LOGCFG_KIND_STRING = 12;    // char*: a new malloc'd copy of the text
constexpr int32_t LOGCFG_KIND_BUFFER = 13;    // char[bit]: at most bit - 1 characters, terminated
constexpr int32_t LOGCFG_KIND_DOUBLE = 14;    // double
constexpr int32_t LOGCFG_KIND_FILE_PATH = 15; // char*: malloc'd directory prefix + text (absolute paths as given)
constexpr int32_t LOGCFG_KIND_HOOK = 16;      // the entry's hook reads the value itself
// Other kinds are ignored.

struct logcfg_entry;

// Kind 16: called with the decoder's state (the element's end), the loader's
// own user pointer and the entry.
typedef void (*logcfg_hook_fun)(QV_DEC_CTRL* ctrl, void* usr, const logcfg_entry* entry);

struct logcfg_entry {
    const char* name;     // element name
    uint32_t bit;         // kinds 0-2: the bit; kind 13: the buffer size in bytes
    void* var;            // the variable (unused for kind 16)
    int32_t kind;         // LOGCFG_KIND_*
    uint32_t unused;      // 0
    const char* desc;     // description (may be null)
    logcfg_hook_fun hook; // kind 16 only
};

// A table of a component's settings; registered once with logcfg_add_table.
// The table object (not the entries) is linked into the list: keep it alive
// while registered.
struct logcfg_table {
    DBL_LNK link;
    const char* name;
    int32_t numEntries;
    const logcfg_entry* entries;
};

// Appends the table to the mask-table list unless it is already there.
void logcfg_add_table(logcfg_table* table);
// Removes the table from the mask-table list if it is there.
void logcfg_remove_table(logcfg_table* table);
// Empties the mask-table list (the next load registers the built-in tables again).
void logcfg_clear_tables();

// The runtime's own mask tables, registered by every load: LOGCFG, QvLogMasks,
// SemaphoreLogMasks, SocketLogMasks, MemLogMasks, MemAllocDbgCtrl and
// GenListLogMasks.

// ---------------------------------------------------------------- saved settings
// One per leaf element of LogMasks read with saving on. The list is
// process-wide and lives until logcfg_free_saved; a later load replaces the
// setting of the same path.
struct logcfg_saved {
    DBL_LNK link;
    char* name;    // element name
    char* path;    // names inside LogMasks joined by "/", e.g. "SemaphoreLogMasks/GS_LOG_FLOW"
    int32_t kind;  // the entry's kind; for unregistered names 3 ("On"/"Off") or 12 (other text)
    int64_t value; // kinds 0-3: 1 for "On", 0 for "Off"; kinds 4-11: the number
    double dvalue; // kind 14
    char* text;    // kinds 12, 13, 15: copy of the text (may be null)
};

// The saved setting with exactly this path, or null.
// The result stays valid until the next load or logcfg_free_saved; hold the log
// mutex while using it when another thread may load.
const logcfg_saved* logcfg_find_saved(const char* path);
// Lookup by "table/entry": the exact path, else a saved path of three or more
// components with its second component left out, else a saved element named
// exactly as the text; null when nothing matches. Validity as above.
const logcfg_saved* logcfg_lookup_saved(const char* text);
// Empties the saved-setting list.
void logcfg_free_saved();

// ---------------------------------------------------------------- loading
// Largest configuration file read or written, in bytes (a viewer frame body
// stays below 1000000 bytes).
constexpr int32_t LOGCFGX_MAX_FILE_SIZE = 999999;

// Loads the file. lc may be null (masks only). prefix (may be null) goes in
// front of relative paths of kind 15 (LogFileName, MemoryFileName). With
// reload non-zero the block's LogControl settings are left as they are. With
// save non-zero every setting of LogMasks is kept (see above). With maskSet
// given, only the masks inside the element of that name within LogMasks are
// read. 0 success, otherwise the decoder's error code (QV_FILE_NOT_FOUND for a
// file that cannot be read or is empty, QV_USER_ERROR for one that is larger
// than LOGCFGX_MAX_FILE_SIZE or for a load started from inside a load).
// A failed parse turns the block's file logging on and is repeated once with
// decoder tracing on, so that the reason lands in the log; that result is
// returned and the block is not marked configured.
int32_t logcfgx_exx(log_ctrl* lc, const char* path, const char* prefix, int reload, int save, const char* maskSet);
// logcfgx_exx without a mask-set element.
int32_t logcfgx_ex(log_ctrl* lc, const char* path, const char* prefix, int reload, int save);

// Prints the configuration into the main log (only while LOGCFG_CFG is set):
// the block's settings when it is configured, then with includeMasks the saved
// settings.
void logcfg_dump(log_ctrl* lc, int includeMasks);

// ---------------------------------------------------------------- mask template
// "LogMasks" holding, for every registered mask table except LOGCFG and
// MemAllocDbgCtrl, an element per table with an element per entry (attribute
// "desc", text "On" for names containing "_ERR" or "_NERR", else "Off").
// *size in: the buffer size; out: the length written (without the terminator).
// 0 success, else the encoder's error (QV_XML_BUFFER_OVER_MAX when too small).
int logcfg_masks_xml(char* buf, int32_t* size);
// Buffer size the template needs, without the 20-byte margin callers add
// (descriptions with characters that must be escaped need more).
int32_t logcfg_masks_xml_size();
// Writes the template to a file opened "w". 0 success, 1 failure.
int logcfg_write_masks_file(const char* path);

// ---------------------------------------------------------------- viewer commands
// Helpers that the configuration commands of the log viewers call.

// Reads the whole file ("r"). On success (0) *text is a chk_malloc'd copy
// terminated after *len bytes (free it with chk_free); 1 when the file cannot
// be opened or read, or is larger than LOGCFGX_MAX_FILE_SIZE (*text null, *len 0).
int logcfgx_read_cfg_text(const char* path, char** text, int32_t* len);

// "Send the log configuration file" (8): logcfgx_read_cfg_text, with the value
// of every "LogIpcSealKeys" element taken out (the element stays, empty).
int logcfgx_read_cfg_for_viewer(const char* path, char** text, int32_t* len);

// Writes len bytes to the file opened "w". 0 when all of them were written and
// the file closed cleanly, 1 otherwise (also for len above LOGCFGX_MAX_FILE_SIZE).
int logcfgx_write_cfg_text(const char* path, const char* text, int32_t len);

// Reload hook of "replace the configuration": 0 success.
typedef int32_t (*logcfgx_reload_fun)(log_ctrl* lc, const char* path);

// Result of logcfgx_replace_cfg when the text could not be written whole.
constexpr int32_t LOGCFGX_NOT_WRITTEN = -1;

// "Replace the log configuration file and reload it" (9): writes the text to a
// new file beside the configuration file and loads that file, through
// reloadFun when given (which gets the new file's path), else with
// logcfgx_exx(lc, new file, prefix, reload 1, save 1, maskSet); only when the
// load succeeds does the new file replace the configuration file (a rename,
// keeping the old file's access rights). A text that does not load leaves the
// configuration file as it was.
// A "LogIpcSealKeys" element that the text leaves empty (as command 8 sends it)
// is written with the keys of the file it replaces, so a configuration fetched,
// edited and sent back keeps its keys; a text without the element leaves the
// file without keys.
// 0 loaded and replaced; LOGCFGX_NOT_WRITTEN when not written whole (nothing
// loaded) or when the rename failed after the load; otherwise the load's error
// (the file kept).
int32_t logcfgx_replace_cfg(log_ctrl* lc, const char* path, const char* prefix, const char* maskSet, const char* text,
                            int32_t len, logcfgx_reload_fun reloadFun);

// "Send the registered log masks" (64): the mask template as a chk_malloc'd
// text (free with chk_free), terminated after *len bytes; null on failure.
char* logcfgx_masks_template(int32_t* len);
