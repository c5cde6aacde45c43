// XML log configuration: loading a file into the log control block and the
// registered tables (start and end handlers over the table-driven reader).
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

// Loads an XML log configuration file by reading it whole and running the table-driven decoder
// with start_handler and end_handler over one LoadCtx. Settings inside LogControl go into the
// shared working copy, which take_over moves into the caller's log control block when LogControl
// ends, unless reload is set. Elements inside LogMasks, or inside the chosen mask set there, are
// looked up in the mask tables, applied to their variables and, when saving, recorded as saved
// settings. Text fields start out shared between block and working copy, and origText records
// which pointers are the block's so that only texts the load allocated get freed. logcfgx_exx
// refuses nested loads, narrows the log masks, and after a failed pass runs a second tracing pass
// with secret values hidden.
static const char* const thisFileName = __FILE__;

namespace logcfgx_internal {

// ---------------------------------------------------------------- a load
constexpr int STATE_OUTSIDE = 0;
// States of a load: outside both sections, inside LogControl, inside LogMasks waiting for the
// named mask set's element, and inside the masks that apply.
constexpr int STATE_CONTROL = 2;
constexpr int STATE_TO_MASK_SET = 3;
constexpr int STATE_MASKS = 4;

constexpr int NAME_LEN = 100; // characters of a pushed name
constexpr int MAX_NAMES = 32; // names kept (the reader allows 29 open elements)
// Room for the decoder's longest element text plus its terminator.
constexpr int TEXT_SIZE = QV_DEC_MAX_TEXT + 1;

// Per-load state, handed to the decoder as its user pointer and read back from ctrl->usr in the
// handlers; logcfgx_exx calloc's it, so every field starts zero or false.
struct LoadCtx {
    log_ctrl* lc;
    const char* path;
    const char* prefix;
    int reload;
    int save;
    const char* maskSet;
    int state;
    int32_t depth; // names pushed; only the first MAX_NAMES are kept
    // names[i] is the i-th element below LogMasks or the mask set, so names[depth - 1] is the
    // current element and names[depth - 2] its parent.
    char names[MAX_NAMES][NAME_LEN + 1];
    int32_t openCount; // every open element, to check that end tags match
    char open[MAX_NAMES][NAME_LEN + 1];
    char* origText[NUM_TEXT_FIELDS]; // the block's texts, as the working copy shares them
    bool failed;                     // an allocation failed in a handler
    bool hideSecrets;                // tracing pass: secret values were taken out of the text and are not applied
};

// Set for the whole of logcfgx_exx, so a second call while one runs returns QV_USER_ERROR instead
// of sharing workCopy and the tables.
bool loading = false;

// Two null texts are equal; a null text differs from every text, including an empty one.
bool same_text(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}

void prepare_copy(LoadCtx& ctx)
{
    // The working copy starts from the block's values, or from an empty block, with time stamps,
    // smart IPC and file wipe, wrap and header forced on and the heartbeat reset to 0 before the
    // file's settings apply.
    workCopy = ctx.lc != nullptr ? *ctx.lc : log_ctrl{};
    workCopy.logCtrl |= LOG_TIME_EN | LOG_IPC_SMART;
    workCopy.fileCtrl |= FIL_CTRL_WIPE_EN | FIL_CTRL_WRAP_EN | FIL_CTRL_MSG_HDR_EN;
    workCopy.ipcHeartbeatTxPeriod = 0;
    // These are plain pointer copies of the block's texts, so later steps can tell the block's own
    // texts from ones the load allocated.
    for (int i = 0; i < NUM_TEXT_FIELDS; ++i)
        ctx.origText[i] = workCopy.*textFields[i];
}

// Frees the texts the load put into the working copy and shares the block's again.
void discard_copy_texts(LoadCtx& ctx)
{
    for (int i = 0; i < NUM_TEXT_FIELDS; ++i) {
        char*& t = workCopy.*textFields[i];
        // Only texts the load allocated are freed; afterwards every field points at the block's
        // text again, so a second call frees nothing.
        if (t != ctx.origText[i])
            std::free(t);
        t = ctx.origText[i];
    }
}

// True when var is a text field of the working copy still holding the block's text.
bool is_block_text(const LoadCtx& ctx, char* const* var, const char* value)
{
    // The field is found by comparing addresses; a variable that is not one of the working copy's
    // text fields returns false, so set_text_var frees its old text.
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
    // The old file is closed before any field is copied, so the close still sees the old name in
    // the block.
    bool switched = false;
    if ((lc->fileState & FIL_STATE_OPEN) && !same_text(workCopy.fileName, lc->fileName)) {
        // The old name is kept for the note logged after the switch; paths longer than 1023
        // characters are cut.
        strncpy_term(oldName, lc->fileName != nullptr ? lc->fileName : "", sizeof oldName - 1);
        slogfil_close(lc);
        switched = true;
    }
    // The memory destination's message header follows the file header flag.
    if (workCopy.fileCtrl & FIL_CTRL_MSG_HDR_EN)
        workCopy.memCtrl |= MEM_CTRL_HDR_EN;
    else
        workCopy.memCtrl &= ~MEM_CTRL_HDR_EN;

    // Only these scalar fields are taken from the working copy; other fields of the block keep
    // their values.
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
    // Ownership of each changed text moves from the working copy to the block, and the block's
    // replaced text is freed.
    for (int i = 0; i < NUM_TEXT_FIELDS; ++i) {
        char*& mine = workCopy.*textFields[i];
        char*& theirs = lc->*textFields[i];
        if (mine != theirs) {
            std::free(theirs);
            theirs = mine;
        }
        // Updating origText to the block's new pointers keeps the discard_copy_texts at the end of
        // parse_once from freeing texts the block now owns.
        ctx.origText[i] = theirs;
    }
    // The note is logged through the block after the switch and names the file that holds the
    // earlier messages.
    if (switched)
        slog(lc, LOGCFG_FLOW, thisFileName, __LINE__,
             "See the file '%s' for messages logged before or during Logging config", oldName);
}

// The element's text with entities decoded into buf (TEXT_SIZE bytes); false
// when it cannot be read (the reader has recorded why).
bool element_text(QV_DEC_CTRL* ctrl, char* buf)
{
    // The length the decoder reports is not used; the text in buf is terminated and at most
    // TEXT_SIZE bytes.
    int32_t size = 0;
    return qv_get_string(ctrl, buf, TEXT_SIZE, &size) == 0;
}

// Concatenates two texts with std::malloc, matching the std::free used on the block's texts; for
// example "cfg/" and "trace.log" give "cfg/trace.log". Returns null when the allocation fails.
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
    // Freeing a text the block still points at would leave the block with a dangling pointer, so
    // such a text is only replaced.
    if (old != nullptr && !is_block_text(ctx, var, old))
        std::free(old);
    *var = text;
}

// Records the variable's value in the saved setting.
void record_value(logcfg_saved* s, const logcfg_entry* e)
{
    // Flags are stored as 0 or 1 with the inversion applied: a FLAG_NOT entry whose bit is set
    // records 0.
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
            // A buffer is copied up to its first terminator within e->bit bytes; for example
            // e->bit 8 holding "abc" gives n = 3, and a buffer with no terminator copies all 8.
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
    // Kinds outside 0 to LOGCFG_KIND_HOOK are ignored and nothing is recorded.
    if (e->kind < 0 || e->kind > LOGCFG_KIND_HOOK)
        return;
    if (ctx.hideSecrets && is_secret(e))
        return; // its value is not in the text this pass reads
    if (e->kind == LOGCFG_KIND_HOOK) {
        // A hook reads the element itself through the decoder and gets the load context as its
        // user pointer; a saved setting only records the kind.
        if (e->hook != nullptr)
            e->hook(ctrl, ctrl->usr, e);
        if (saved != nullptr)
            saved->kind = e->kind;
        return;
    }
    if (e->var == nullptr)
        return;
    char disp[320];
    // The display name is "table/entry (description)", at most 319 characters; the log lines pad
    // or cut it to 50.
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
        // FLAG_NOT inverts the element: "On" clears the bit and "Off" sets it, while MASK and FLAG
        // set it for "On".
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
        // LONG entries are read with qv_get_long, the others with qv_get_int32; both store into an
        // int32_t.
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
        // A zero-sized buffer is skipped; otherwise the limit e->bit - 1 leaves room for the
        // terminator in the e->bit-byte buffer.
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
    // Recording happens after the value is applied, so after a conversion error the saved setting
    // holds the variable's unchanged value.
    if (saved != nullptr)
        record_value(saved, e);
}

// The path of the element on top of the name stack.
std::string current_path(const LoadCtx& ctx)
{
    std::string path;
    // Only the first MAX_NAMES names are joined; for example names "Net" and "Sock" give
    // "Net/Sock".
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
    // An earlier saved setting for the same path is dropped first, so a repeated element leaves
    // one record; containers get none, and elements nested beyond MAX_NAMES are not saved.
    if (ctx.save && ctx.depth > 0 && ctx.depth <= MAX_NAMES) {
        std::string path = current_path(ctx);
        drop_saved(path);
        if (!is_container(path)) {
            saved = new_saved(name, path);
            if (saved == nullptr)
                ctx.failed = true;
        }
    }
    // The parent narrows the table lookup; a top-level element, or one nested beyond MAX_NAMES, is
    // looked up without one.
    const char* parent = ctx.depth >= 2 && ctx.depth <= MAX_NAMES ? ctx.names[ctx.depth - 2] : nullptr;
    const logcfg_table* table = nullptr;
    const logcfg_entry* e = find_entry(maskTables, parent, name, &table);
    if (e != nullptr) {
        apply_entry(ctrl, ctx, table, e, saved);
    } else if (saved != nullptr) {
        char text[TEXT_SIZE];
        if (!element_text(ctrl, text)) {
            saved->kind = LOGCFG_KIND_STRING; // the reader has failed the load
        } else if (text_equals_nocase(text, "On") || text_equals_nocase(text, "Off")) {
            saved->kind = LOGCFG_KIND_BOOL;
            saved->value = text_equals_nocase(text, "On") ? 1 : 0;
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
    // Beyond MAX_NAMES open elements the reader is told the nesting is too deep and the tag is not
    // pushed.
    if (ctx.openCount >= MAX_NAMES) {
        ctrl->errCode = QV_XML_NEST_TOO_DEEP;
        return 0;
    }
    // Every tag is pushed, whatever the state, so end_handler can check that it is closed in
    // order.
    strncpy_term(ctx.open[ctx.openCount++], tag, NAME_LEN);
    if (std::strcmp(tag, "LogControl") == 0) {
        ctx.state = STATE_CONTROL;
    } else if (std::strcmp(tag, "LogMasks") == 0) {
        // With a mask set named, LogMasks only waits for that child element; entering either
        // resets the name stack.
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
            // With reload set the working copy's texts are discarded and the block keeps its
            // settings; only the mask entries applied directly stay changed.
            if (ctx.reload)
                discard_copy_texts(ctx);
            else
                take_over(ctx);
            SLOG_BIT(LogCfgLogMask, LOGCFG_FLOW_MASK, LOGCFG_FLOW, "LogCfg loading file %s, prefix %s", ctx.path,
                     ctx.prefix != nullptr ? ctx.prefix : "");
        }
        return 0;
    }
    // Inside LogControl an entry is found by its tag alone and is never saved.
    if (ctx.state == STATE_CONTROL) {
        const logcfg_table* table = nullptr;
        if (const logcfg_entry* e = find_entry(controlTables, nullptr, tag, &table))
            apply_entry(ctrl, ctx, table, e, nullptr);
        return 0;
    }
    // Elements of other mask sets arrive in STATE_TO_MASK_SET and are skipped entirely.
    if (ctx.state == STATE_MASKS || ctx.state == STATE_OUTSIDE) {
        // The end of the chosen mask set's own element returns to waiting instead of being handled
        // as a mask.
        if (ctx.state == STATE_MASKS && ctx.depth == 0 && ctx.maskSet != nullptr &&
            std::strcmp(tag, ctx.maskSet) == 0) {
            ctx.state = STATE_TO_MASK_SET;
            return 0;
        }
        mask_element_end(ctrl, ctx, tag);
        // The name is popped only after handling, so current_path still ends with this element.
        if (ctx.depth > 0)
            --ctx.depth;
    }
    return 0;
}

int end_handler(QV_DEC_CTRL* ctrl, const char* tag)
{
    auto& ctx = *static_cast<LoadCtx*>(ctrl->usr);
    // With no element open, any end tag is compared with an empty name and fails.
    const char* expected = ctx.openCount > 0 ? ctx.open[--ctx.openCount] : "";
    if (std::strcmp(expected, tag) != 0) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR, "XML malformed: found </%s>, expected </%s>", tag,
                 expected);
        ctrl->errCode = QV_XML_MALFORMED;
        return 0;
    }
    // Allocation failures from std::string in the handlers are caught here, mark the load as
    // failed and return 1 to the decoder.
    try {
        return end_handler_body(ctrl, ctx, tag);
    } catch (const std::bad_alloc&) {
        ctx.failed = true;
        return 1;
    }
}

// One pass over the file.
int32_t parse_once(LoadCtx& ctx)
{
    // Each pass restarts from a fresh working copy and empty stacks, so a retry does not see the
    // previous pass's working-copy changes.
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
        // A handler's allocation failure turns an otherwise successful parse into QV_ERR_ALLOC.
        if (rc == QV_PARSING_OK && ctx.failed)
            rc = QV_ERR_ALLOC;
    } else {
        rc = qv_parse_buffer_ex(len, text, false, 0, nullptr, &ctx, start_handler, end_handler);
        if (rc == QV_PARSING_OK && ctx.failed)
            rc = QV_ERR_ALLOC;
    }
    if (text != nullptr)
        chk_free(text, thisFileName, __LINE__);
    // Texts still in the working copy are freed here; after take_over they match origText and stay
    // with the block.
    discard_copy_texts(ctx);
    return rc;
}

} // namespace logcfgx_internal

using namespace logcfgx_internal;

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
    // During the load only error messages of the configuration and the decoder are logged;
    // QvLogMask is saved here and restored at the end, LogCfgLogMask is not.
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
        // An empty mask set name counts as none, so every LogMasks child applies.
        ctx->maskSet = maskSet != nullptr && maskSet[0] != '\0' ? maskSet : nullptr;
        rc = parse_once(*ctx);
        // The retry turns on file logging, decoder tracing and flow messages and sets hideSecrets,
        // so the trace does not show the seal keys and secret entries are not applied; its result
        // is returned.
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
            // Only a successful first pass marks the block configured and dumps the configuration.
            if (lc != nullptr)
                lc->configured = 1;
            logcfg_dump(lc, 1);
        }
        chk_free(ctx, thisFileName, __LINE__);
    }
    // The decoder mask is restored on every path, including a failed allocation of the context.
    QvLogMask = qvLogMaskCfg;
    loading = false;
    return rc;
}

int32_t logcfgx_ex(log_ctrl* lc, const char* path, const char* prefix, int reload, int save)
{
    // Loads with no mask set, so every LogMasks child applies.
    return logcfgx_exx(lc, path, prefix, reload, save, nullptr);
}
