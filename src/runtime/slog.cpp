// Core logging: the slog family formats a line into its block's message buffer
// and dispatches it, under the process-wide log mutex, to the block's
// destinations and to the line hook.
#include "runtime/slog.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Log-type texts that callers pass as logTypeText; slog_build_prefix prints such a text, up to 40
// characters, in place of the numeric type, and INTERNAL_SLOG labels the missed-lines warning.
const char* const SLOGALWAYS = "SLOGALWAYS";
const char* const INTERNAL_SLOG = "INTERNAL_SLOG";
const char* const SLOGXML = "SLOGXML";

// ---------------------------------------------------------------- process-wide state
// Everything here is constant-initialised, so logging works from other static
// initialisers and destructors in any order.

// Built-in main block: time stamps on, no destination, so its lines are counted as missed.
static constexpr log_ctrl make_builtin_ctrl()
{
    // Value-initialised, so every pointer (file, message buffer, hooks) is null and every other
    // bit is clear; with no destination bit, any_sink_on is false for this block.
    log_ctrl lc{};
    lc.logCtrl = LOG_TIME_EN;
    return lc;
}
static constinit log_ctrl builtinCtrl = make_builtin_ctrl();

// Until a program installs its own block, lines sent to sLogCtrl land here and go down the
// missed-line path. sErrLogCtrl stays null, so the _BOTH macros' second call returns at the null
// check.
constinit log_ctrl* sLogCtrl = &builtinCtrl;
constinit log_ctrl* sErrLogCtrl = nullptr;
// When set, it is called under the log mutex after the sinks, with the shared time text. Its
// presence alone keeps a line from counting as missed.
constinit slog_line_hook_fun slog_line_hook = nullptr;

// Constant-initialised free (owner 0, depth 0), as gs_mutex_create leaves a
// record; never created at run time, so no first-use race and no recursion
// into logging while it is being made.
constinit GS_MUTEX slog_mutex;

// Size given to a block's message buffer the first time slog_core needs one and the block has
// none.
static constexpr int32_t DEFAULT_MAX_MSG_SIZE = 5000;
static constexpr size_t TIME_TEXT_SIZE = 30; // at most 29 characters and the terminator
static constexpr size_t MAX_BASE_NAME = 64;
static constexpr size_t MAX_LOG_TYPE_TEXT = 40;

// Written by make_time_text for each dispatched line and read through slog_time_text and the line
// hook; the next line overwrites it.
static constinit char timeText[TIME_TEXT_SIZE] = "";

// Missed-line state: 0 nothing missed, 1 a line was missed, 2 the warning was written.
static constinit int missedState = 0;
// Base name of the first missed line only, cut to 64 characters; written once, when missedState
// leaves 0.
static constinit char missedSrcFile[MAX_BASE_NAME + 1] = "";
static constinit int missedLine = 0;

// Elapsed-time base.
static constinit bool elapsedBaseUntaken = true;
// Counter value and ticks per second, both taken at the first elapsed-time line; later lines print
// seconds since that line.
static constinit int64_t elapsedBase = 0;
static constinit double elapsedFreq = 0.0;

void slog_lock(const char* srcFile, int line)
{
    // Waits without limit. The caller's file and line go to the mutex so it can record where it
    // was taken; the mutex is recursive, so a sink may log again under it.
    gs_mutex_lock(&slog_mutex, GS_INFINITE, srcFile, line);
}

void slog_unlock(const char* srcFile, int line)
{
    gs_mutex_unlock(&slog_mutex, srcFile, line);
}

// ---------------------------------------------------------------- sinks
// Registered sinks by id. Written under the log mutex; atomic because slog_end
// reads the table before it takes the mutex.
static constinit std::atomic<const slog_sink*> sinks[SLOG_SINK_COUNT] = {};

// The block's bits that turn each destination on.
static constexpr uint32_t sinkBits[SLOG_SINK_COUNT] = {LOG_FILE_EN, LOG_MEM_EN, LOG_IPC_LISTEN_EN | LOG_IPC_CALL_EN};

// Does no bounds check; every caller loops over [0, SLOG_SINK_COUNT) or has passed valid_sink_id.
// The acquire load pairs with the release store in slog_register_sink, so the record's fields are
// visible.
static const slog_sink* sink_of(int32_t id)
{
    return sinks[id].load(std::memory_order_acquire);
}

static bool valid_sink_id(slog_sink_id id)
{
    // The casts make a value outside the enum, such as -1 or 3, fail instead of indexing past the
    // table.
    return static_cast<int32_t>(id) >= 0 && static_cast<int32_t>(id) < SLOG_SINK_COUNT;
}

void slog_register_sink(slog_sink_id id, const slog_sink* sink)
{
    // A null record withdraws the sink, but a record without a line entry is refused, because
    // slog_sink_line calls line without checking it.
    if (!valid_sink_id(id) || (sink != nullptr && sink->line == nullptr))
        return;
    SLOG_GUARD();
    sinks[id].store(sink, std::memory_order_release);
}

bool slog_sink_line(slog_sink_id id, log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile,
                    int line, int32_t len, const char* msg)
{
    // The IPC id is on when either the listen or the call bit is set; file and memory each need
    // their single bit.
    if (!valid_sink_id(id) || lc == nullptr || !(lc->logCtrl & sinkBits[id]))
        return false;
    const slog_sink* sink = sink_of(id);
    if (sink == nullptr)
        return false;
    sink->line(lc, logType, logTypeText, srcFile, line, len, msg);
    return true;
}

// True when a line of the block reaches at least one registered sink.
static bool any_sink_on(const log_ctrl* lc)
{
    // A destination counts only when its bit is set and its sink is registered: LOG_FILE_EN with
    // no file sink registered still counts as no destination.
    for (int32_t id = 0; id < SLOG_SINK_COUNT; ++id) {
        if ((lc->logCtrl & sinkBits[id]) && sink_of(id) != nullptr)
            return true;
    }
    return false;
}

const char* slog_time_text()
{
    // The text lives in one shared buffer, so a caller must read it during dispatch, while the log
    // mutex is held.
    return timeText;
}

void slog_reset_process_state_for_tests()
{
    // Taken under the mutex so no line is dispatched halfway through the reset; sinks, the hook
    // and the blocks are left as they are.
    SLOG_GUARD();
    missedState = 0;
    missedSrcFile[0] = '\0';
    missedLine = 0;
    elapsedBaseUntaken = true;
    elapsedBase = 0;
    elapsedFreq = 0.0;
    timeText[0] = '\0';
}

// ---------------------------------------------------------------- helpers
const char* slog_base_name(const char* path)
{
    // Null gives an empty string, so callers can print the result directly.
    if (path == nullptr)
        return "";
    const char* base = path;
    // The last separator wins: "a/b\\c.cpp" yields "c.cpp", and a path ending in a separator
    // yields an empty string.
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == ':' || *p == '\\' || *p == ']')
            base = p + 1;
    }
    return base;
}

// Makes the time text of the current line.
static void make_time_text(const log_ctrl* lc)
{
    // Larger than timeText so that an overlong text can be detected and dropped instead of
    // silently cut short.
    char buf[128];
    if (lc->logCtrl & LOG_ELAPSEDTIME_EN) {
        int64_t now = os::perf_counter();
        // The base is taken at the first elapsed-time line, so that line prints 0.000000.
        if (elapsedBaseUntaken) {
            int64_t freq = os::perf_frequency();
            // Without a usable frequency the base stays untaken, so every later line tries again
            // instead of dividing by zero.
            if (freq <= 0) {
                std::snprintf(timeText, sizeof timeText, "%s", "Elapsed Time Not Available");
                return;
            }
            elapsedBase = now;
            elapsedFreq = static_cast<double>(freq);
            elapsedBaseUntaken = false;
        }
        // For example, 2500000 ticks since the base at a frequency of 1000000 gives "2.500000".
        std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(now - elapsedBase) / elapsedFreq);
    } else {
        std::tm tm{};
        int millis = 0;
        os::local_time(tm, millis);
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    }
    // Any text of 30 characters or more leaves the time text empty rather than cut.
    if (std::strlen(buf) < TIME_TEXT_SIZE)
        std::memcpy(timeText, buf, std::strlen(buf) + 1);
    else
        timeText[0] = '\0';
}

// Appends formatted text to a bounded buffer; the position never passes the end.
static void append(char* buf, int bufSize, int& pos, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
static void append(char* buf, int bufSize, int& pos, const char* fmt, ...)
{
    // No room is left beyond the terminator, so nothing more can be added.
    if (pos >= bufSize - 1)
        return;
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buf + pos, static_cast<size_t>(bufSize - pos), fmt, args);
    va_end(args);
    // vsnprintf returns the full length it wanted, so when it was cut the position is clamped to
    // the terminator: with bufSize 10, pos 6 and n 7, pos becomes 9.
    if (n > 0)
        pos = (n < bufSize - pos) ? pos + n : bufSize - 1;
}

int slog_build_prefix(const log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line,
                      const char* lineBreak, const char* timeText_, char* buf, int bufSize)
{
    // With no room even for a terminator the buffer is left untouched and the length is 0.
    if (buf == nullptr || bufSize <= 0)
        return 0;
    buf[0] = '\0';
    int pos = 0;
    append(buf, bufSize, pos, "%s", lineBreak);
    // The header is written only when the block's file control asks for it and the line is not a
    // continuation; a continuation gets only the line break and a two-space indent, and a headed
    // line ends with a line break and two spaces so the message starts indented.
    if ((lc->fileCtrl & FIL_CTRL_MSG_HDR_EN) && logType != SLOG_CONT) {
        if (!(lc->logCtrl & LOG_NO_HEADER_CR))
            append(buf, bufSize, pos, "%s", lineBreak);
        if (lc->logCtrl & LOG_TIME_EN)
            append(buf, bufSize, pos, "%s ", timeText_ ? timeText_ : "");
        if (!(lc->logCtrl & LOG_NO_LOGTYPE)) {
            // An empty text falls back to the number; type 0 prints "LogType: 0 ".
            if (logTypeText != nullptr && logTypeText[0] != '\0')
                append(buf, bufSize, pos, "%.*s ", static_cast<int>(MAX_LOG_TYPE_TEXT), logTypeText);
            else
                append(buf, bufSize, pos, "LogType:% 2d ", static_cast<int>(logType));
        }
        // The thread id is printed as eight hex digits after the base name and line.
        if (srcFile != nullptr && srcFile[0] != '\0' && !(lc->logCtrl & LOG_NO_FILENAME))
            append(buf, bufSize, pos, "(%.*s %d 0x%08x) ", static_cast<int>(MAX_BASE_NAME), slog_base_name(srcFile),
                   line, static_cast<unsigned>(GET_THREAD_ID()));
        if (!(lc->logCtrl & LOG_NO_HEADER_CR))
            append(buf, bufSize, pos, "%s  ", lineBreak);
    } else if (logType == SLOG_CONT) {
        append(buf, bufSize, pos, "  ");
    }
    return pos;
}

// Writes one line to the block's file; the missed-lines warning goes first,
// once per process.
static void file_line(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line,
                      int32_t len, const char* msg)
{
    // Checks the bit and the sink itself, so the missed-lines warning is consumed only when it can
    // actually be written.
    if (!(lc->logCtrl & LOG_FILE_EN) || sink_of(SLOG_SINK_FILE) == nullptr)
        return;
    // State 2 is never cleared except by the test reset, so the warning is written once per
    // process, with the location of the first missed line; its length counts the terminator, like
    // every line.
    if (missedState == 1) {
        missedState = 2;
        static const char warning[] = "Warning: SLOG Log messages missed";
        slog_sink_line(SLOG_SINK_FILE, lc, SLOG_NORMAL, INTERNAL_SLOG, missedSrcFile, missedLine,
                       static_cast<int32_t>(sizeof warning), warning);
    }
    slog_sink_line(SLOG_SINK_FILE, lc, logType, logTypeText, srcFile, line, len, msg);
}

// ---------------------------------------------------------------- buffers and start/end
int slog_set_max_msg_size(log_ctrl* lc, int32_t size)
{
    if (lc == nullptr)
        return 1;
    SLOG_GUARD();
    // The old buffer is freed first, so on failure the block is left with no buffer and size 0,
    // and the next slog_core tries the default size again.
    std::free(lc->msgBuf);
    lc->msgBuf = nullptr;
    char* buf = nullptr;
    // One byte more than size, so size 0 still gives a one-byte buffer; a negative size fails.
    if (size >= 0 && size < INT32_MAX)
        buf = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (buf == nullptr) {
        lc->max_msg_size = 0;
        return 1;
    }
    buf[0] = '\0';
    lc->msgBuf = buf;
    lc->max_msg_size = size;
    return 0;
}

void slog_free_buffers(log_ctrl* lc)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    // Every registered sink's buffers are released whatever the block's bits, then the message
    // buffer.
    for (int32_t id = 0; id < SLOG_SINK_COUNT; ++id) {
        const slog_sink* sink = sink_of(id);
        if (sink != nullptr && sink->free_buffers != nullptr)
            sink->free_buffers(lc);
    }
    std::free(lc->msgBuf);
    lc->msgBuf = nullptr;
}

int slog_start(log_ctrl* lc, int32_t maxMsgSize)
{
    // Value-initialised, so the app-id flag is 0 and all three viewer hooks are null.
    slog_start_params params{};
    params.lc = lc;
    params.maxMsgSize = maxMsgSize;
    return slog_start_ex(&params);
}

int slog_start_ex(const slog_start_params* params)
{
    if (params == nullptr || params->lc == nullptr)
        return 1;
    log_ctrl* lc = params->lc;
    SLOG_GUARD();
    // The hooks are stored before the sinks start, so a start entry already sees them.
    lc->ipcNoAppId = params->noAppId;
    lc->ipcRxFun = params->rxFun;
    lc->ipcConnectFun = params->connectFun;
    lc->ipcDisconnectFun = params->disconnectFun;
    // Its result is ignored; a block left without a buffer gets the default size on its first
    // line.
    slog_set_max_msg_size(lc, params->maxMsgSize);
    int rc = 0;
    for (int32_t id = 0; id < SLOG_SINK_COUNT; ++id) {
        if (!(lc->logCtrl & sinkBits[id]))
            continue;
        const slog_sink* sink = sink_of(id);
        // An enabled destination with no registered sink counts as failure 1; later sinks are
        // still started, but only the first non-zero result is kept.
        const int sinkRc = sink == nullptr ? 1 : sink->start != nullptr ? sink->start(lc) : 0;
        if (rc == 0)
            rc = sinkRc;
    }
    return rc;
}

int slog_end(log_ctrl* lc)
{
    // Every registered sink's stop runs, whatever the block's bits; end runs only for the enabled
    // ones.
    if (lc == nullptr)
        return 1;
    // Stopping may wait for other threads (the viewer channel's socket layer),
    // so it runs before the mutex is taken.
    for (int32_t id = 0; id < SLOG_SINK_COUNT; ++id) {
        const slog_sink* sink = sink_of(id);
        if (sink != nullptr && sink->stop != nullptr)
            sink->stop(lc);
    }
    SLOG_GUARD();
    int rc = 0;
    for (int32_t id = 0; id < SLOG_SINK_COUNT; ++id) {
        const slog_sink* sink = sink_of(id);
        if (sink != nullptr && sink->end != nullptr && (lc->logCtrl & sinkBits[id]) && sink->end(lc) != 0)
            rc = 1;
    }
    // Only the file and IPC bits are cleared; the memory bit and the rest are kept.
    lc->logCtrl &= ~(LOG_FILE_EN | LOG_IPC_LISTEN_EN | LOG_IPC_CALL_EN);
    return rc;
}

// ---------------------------------------------------------------- the core
void slog_core(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line, const char* fmt,
               va_list args)
{
    if (lc == nullptr)
        return;
    // Continuation lines have no location, so the lock is recorded against this file instead.
    SlogLock guard(srcFile != nullptr ? srcFile : __FILE__, srcFile != nullptr ? line : __LINE__);

    if (!any_sink_on(lc) && slog_line_hook == nullptr) {
        // Only the first missed line's location is kept, and the state stays 1 until a file line
        // writes the warning.
        if (missedState == 0) {
            missedState = 1;
            std::snprintf(missedSrcFile, sizeof missedSrcFile, "%s", slog_base_name(srcFile));
            missedLine = line;
        }
        return;
    }

    // A block's buffer is allocated on its first line that reaches a destination.
    if (lc->msgBuf == nullptr && slog_set_max_msg_size(lc, DEFAULT_MAX_MSG_SIZE) != 0) {
        std::fputs("\nslog: error setting max msg size", stderr);
        return;
    }

    int32_t len = 0;
    // The buffer holds max_msg_size + 1 bytes, but formatting uses only max_msg_size of them, so
    // with the default 5000 a 4999-character message fits and a 5000-character one is replaced by
    // the overrun text. The minimum of 1 keeps msgBuf[cap - 1] inside a one-byte buffer.
    const int32_t cap = lc->max_msg_size > 0 ? lc->max_msg_size : 1;
    if (fmt == nullptr) {
        // A null format gives len 0; any formatted message, even an empty one, gives at least 1,
        // because len counts the terminator.
        lc->msgBuf[0] = '\0';
    } else {
        int n = std::vsnprintf(lc->msgBuf, static_cast<size_t>(cap), fmt, args);
        lc->msgBuf[cap - 1] = '\0';
        if (n < 0 || n >= cap)
            std::snprintf(lc->msgBuf, static_cast<size_t>(cap),
                          "*** LOG ERROR: LOG BUFFER OVERRUN (lc->max_msg_size=%d bytes) or _vsnprintf function error",
                          static_cast<int>(lc->max_msg_size));
        len = static_cast<int32_t>(std::strlen(lc->msgBuf)) + 1;
    }

    // The time text is made once per line, before dispatch, so every sink and the hook see the
    // same stamp.
    if (lc->logCtrl & LOG_TIME_EN)
        make_time_text(lc);
    else
        timeText[0] = '\0';

    // Negative types other than SLOG_CONT reach only the viewer channel and the hook.
    if (logType >= 0 || logType == SLOG_CONT) {
        file_line(lc, logType, logTypeText, srcFile, line, len, lc->msgBuf);
        slog_sink_line(SLOG_SINK_MEM, lc, logType, logTypeText, srcFile, line, len, lc->msgBuf);
    }
    slog_sink_line(SLOG_SINK_IPC, lc, logType, logTypeText, srcFile, line, len, lc->msgBuf);

    if (slog_line_hook != nullptr)
        slog_line_hook(lc, timeText, logType, logTypeText, srcFile, line, len, lc->msgBuf);
}

// Each entry point checks for a null block before va_start, so nothing is formatted or locked for
// it.
void slog(log_ctrl* lc, const char* logTypeText, const char* srcFile, int line, const char* fmt, ...)
{
    if (lc == nullptr)
        return;
    va_list args;
    va_start(args, fmt);
    slog_core(lc, SLOG_NORMAL, logTypeText, srcFile, line, fmt, args);
    va_end(args);
}

// Continuation lines carry no type text or location, so the prefix gives them only the indent.
void slogc(log_ctrl* lc, const char* fmt, ...)
{
    if (lc == nullptr)
        return;
    va_list args;
    va_start(args, fmt);
    slog_core(lc, SLOG_CONT, nullptr, nullptr, 0, fmt, args);
    va_end(args);
}

void slogx(log_ctrl* lc, int32_t logType, const char* srcFile, int line, const char* fmt, ...)
{
    if (lc == nullptr)
        return;
    va_list args;
    va_start(args, fmt);
    slog_core(lc, logType, nullptr, srcFile, line, fmt, args);
    va_end(args);
}

void slogx_if(int flag, log_ctrl* lc, int32_t logType, const char* srcFile, int line, const char* fmt, ...)
{
    // With the flag clear the arguments are never formatted.
    if (flag == 0 || lc == nullptr)
        return;
    va_list args;
    va_start(args, fmt);
    slog_core(lc, logType, nullptr, srcFile, line, fmt, args);
    va_end(args);
}

void slog_text(log_ctrl* lc, const char* text)
{
    if (text != nullptr)
        slogx(lc, SLOG_NORMAL, nullptr, 0, "%s", text);
}

// ---------------------------------------------------------------- XML pretty-printing
namespace {

constexpr int XML_MAX_LEVEL = 30;
constexpr int32_t XML_MAX_ELEMENT_CHARS = 2000;
// Room for two spaces of indent per level, the longest element and some slack.
constexpr size_t XML_LINE_SIZE = 2 * XML_MAX_LEVEL + XML_MAX_ELEMENT_CHARS + 64;

// kind is the kind of the most recent tag; TAG_EMPTY_END replaces TAG_START when a tag closes with
// "/>".
enum XmlTag { TAG_NONE = 0, TAG_PI = 1, TAG_DECL = 2, TAG_START = 3, TAG_END = 4, TAG_EMPTY_END = 5 };

// Sends one pretty-printed line to the file and the line hook.
void xml_line(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line, const char* text)
{
    // Lines go to the file, together with any missed-lines warning, and to the hook, but not to
    // the memory or viewer sinks.
    int32_t len = static_cast<int32_t>(std::strlen(text)) + 1;
    file_line(lc, logType, logTypeText, srcFile, line, len, text);
    if (slog_line_hook != nullptr)
        slog_line_hook(lc, timeText, logType, logTypeText, srcFile, line, len, text);
}

bool is_control(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

} // namespace

void slog_xml(log_ctrl* lc, const char* logTypeText, const char* srcFile, int line, int32_t len, const char* xml)
{
    if (lc == nullptr || xml == nullptr)
        return;
    SLOG_GUARD();
    // Without the file bit nothing is printed, not even to the line hook.
    if (!(lc->logCtrl & LOG_FILE_EN))
        return;
    if (lc->logCtrl & LOG_TIME_EN)
        make_time_text(lc);
    else
        timeText[0] = '\0';

    int level = 0;
    // Characters counted at each level since that level's start tag.
    int32_t count[XML_MAX_LEVEL] = {};
    int kind = TAG_NONE;
    char out[XML_LINE_SIZE];
    size_t outLen = 0;

    auto flush = [&] {
        out[outLen] = '\0';
        xml_line(lc, SLOG_CONT, logTypeText, srcFile, line, out);
        outLen = 0;
    };

    for (int32_t i = 0; i < len && xml[i] != '\0'; ++i) {
        const char c = xml[i];
        // Checked before every character; on either limit the message is written and the rest of
        // the document, including text pending in the line, is not sent.
        if (level >= XML_MAX_LEVEL || count[level] >= XML_MAX_ELEMENT_CHARS) {
            xml_line(lc, SLOG_NORMAL, logTypeText, srcFile, line,
                     level >= XML_MAX_LEVEL ? "XML nesting exceeds maximum level"
                                            : "XML element exceeds maximum length");
            return;
        }
        count[level]++;

        // Leading spaces of a line are dropped, and a control character such as a newline ends the
        // current line.
        if (is_control(c) || (c == ' ' && outLen == 0)) {
            // Text broken by a control character keeps what came before it.
            if (outLen > 0)
                flush();
            continue;
        }

        if (c == '>' && i > 0 && xml[i - 1] == '/')
            kind = TAG_EMPTY_END;
        if (c == '<') {
            const char next = (i + 1 < len) ? xml[i + 1] : '\0';
            int newKind = next == '?' ? TAG_PI : next == '!' ? TAG_DECL : next == '/' ? TAG_END : TAG_START;
            // Trace for "<a><b>x</b></a>": <a> stays at level 0; <b> follows a start tag, so level
            // 1; "<b>x</b>" stays on one line; </a> follows an end tag, so level 0. In
            // "<a><b/></a>", "/>" sets TAG_EMPTY_END, so </a> also drops back to level 0.
            if (kind == TAG_START && (newKind == TAG_START || newKind == TAG_DECL))
                level++;
            else if (newKind == TAG_END && (kind == TAG_END || kind == TAG_EMPTY_END) && level > 0)
                level--;
            kind = newKind;
            // Each element counts its own characters.
            if (newKind == TAG_START && level < XML_MAX_LEVEL)
                count[level] = 0;
        }
        if (outLen == 0) {
            // Each output line starts with two spaces per nesting level.
            for (int l = 0; l < level && l < XML_MAX_LEVEL; ++l) {
                out[outLen++] = ' ';
                out[outLen++] = ' ';
            }
        }
        out[outLen++] = c;

        const char next = (i + 1 < len) ? xml[i + 1] : '\0';
        // A line ends after '>' when another tag, a space, a control character or the end follows,
        // or when the tag just closed is not a start tag; text directly after a start tag stays on
        // its line.
        if (c == '>' && (next == '<' || next == ' ' || next == '\0' || is_control(next) || kind != TAG_START))
            flush();
        else if (outLen >= XML_LINE_SIZE - 1)
            flush(); // cannot happen with the per-element limit; keeps the line buffer bounded
    }
    if (outLen > 0)
        flush();
}
