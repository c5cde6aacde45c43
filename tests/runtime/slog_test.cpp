/*
 * Exercises the logging core through its visible results: the header layout chosen by control
 * bits, wall-clock and elapsed stamps, message-buffer sizing and overrun text, the
 * once-per-process missed-lines warning, the per-line hook, sinks registered by id, XML pretty
 * printing and lines from several threads. The Slog fixture resets process-wide logging state and
 * clears the global hook, so no test sees another's missed lines or hook. Most cases write through
 * the shared FileLog helper and compare the file's whole text with an expected string in which
 * "{tid}" is first replaced by the caller's thread id. record_hook stores every hook call in
 * hookCalls, so a case can check exactly what the core passed for each line.
 */
#include "runtime/slog.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/slogipc.h"
#include "runtime/slogmem.h"
#include "slog_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_slog_test {

namespace {

using holtar_test::count_of;
using holtar_test::FileLog;

// Replaces "{tid}" with the calling thread's id as the header shows it.
std::string with_tid(std::string text)
{
    // The cast to unsigned with %08x gives "0x" and eight hex digits, the form the headers use;
    // those 10 characters and the terminator fit in 16.
    char tid[16];
    std::snprintf(tid, sizeof tid, "0x%08x", static_cast<unsigned>(GET_THREAD_ID()));
    // Each search starts again from the front, which is safe because the replacement holds no
    // "{tid}", so the loop ends once every occurrence is gone.
    for (size_t at = text.find("{tid}"); at != std::string::npos; at = text.find("{tid}"))
        text.replace(at, 5, tid);
    return text;
}

// One recorded call of slog_line_hook. The C strings are copied into std::string so the record
// stays valid after the pointers the hook received do not.
struct HookCall {
    log_ctrl* lc;
    std::string timeText;
    int32_t logType;
    std::string logTypeText; // "<null>" for a null pointer
    std::string srcFile;
    int line;
    // The message length plus one for the terminator: "x=5" arrives as 4.
    int32_t len;
    std::string msg;
};
// Global because the hook is a plain function pointer and cannot capture; SetUp empties it before
// each test.
std::vector<HookCall> hookCalls;

// Turns null into "<null>", so a check can tell a null argument from an empty one; building a
// std::string from a null pointer is undefined.
std::string or_null(const char* s)
{
    return s ? s : "<null>";
}

// Has the hook's signature, so a test can assign it to slog_line_hook directly.
void record_hook(log_ctrl* lc, const char* timeText, int32_t logType, const char* logTypeText, const char* srcFile,
                 int line, int32_t len, const char* msg)
{
    hookCalls.push_back(
        {lc, or_null(timeText), logType, or_null(logTypeText), or_null(srcFile), line, len, or_null(msg)});
}

class Slog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets the process-wide logging state, so the built-in block and the once-only
        // missed-lines warning start fresh in each test.
        slog_reset_process_state_for_tests();
        slog_line_hook = nullptr;
        hookCalls.clear();
    }
    // Clears the hook after each test as well, so a hook that reads test-local state such as
    // hookCalls or echoTarget does not outlive its test.
    void TearDown() override { slog_line_hook = nullptr; }
};

// ---------------------------------------------------------------- line layout
struct LayoutCase {
    const char* name;
    uint32_t logCtrl;
    uint32_t fileCtrl;
    // Issues the case's logging calls against the block the case opened.
    std::function<void(log_ctrl*)> write;
    std::string expected; // "{tid}" stands for the thread id
};

// Checks the layout: a typed line is a blank line, then the type, "(base name, line, thread id) "
// and, on the next line, the message indented two spaces. A continuation line is indented two
// spaces, and the control bits drop parts of this.
TEST_F(Slog, LineLayoutFollowsHeaderBits)
{
    // Turns on message headers and turns off the start banner, so the file holds nothing but the
    // lines the case writes.
    const uint32_t hdr = FIL_CTRL_MSG_HDR_EN | FIL_CTRL_NO_LOG_HDR;
    // 50 characters: "T", nine digits, then four groups of "_123456789". The header keeps only the
    // first 40.
    const std::string type50 = "T123456789_123456789_123456789_123456789_123456789";
    // A 74-character base name, which the header cuts to 64.
    const std::string name70 = std::string(70, 'n') + ".cpp";
    const std::vector<LayoutCase> cases = {
        {"typed line and continuation", LOG_FILE_EN, hdr,
         [](log_ctrl* lc) {
             // The header shows only the base name file.cpp of the path src/x/file.cpp.
             slog(lc, "ZEB_GEN_ERR", "src/x/file.cpp", 42, "value %d", 7);
             slogc(lc, "more %s", "text");
         },
         "\n\nZEB_GEN_ERR (file.cpp 42 {tid}) \n  value 7\n  more text"},
        {"no header CR", LOG_FILE_EN | LOG_NO_HEADER_CR, hdr,
         [](log_ctrl* lc) {
             slog(lc, "ZEB_GEN_ERR", "src/x/file.cpp", 42, "value %d", 7);
             slogc(lc, "more");
             // With LOG_NO_HEADER_CR each typed line takes a single newline and its message stays
             // on the header line, while the continuation is still indented.
             slog(lc, "ZEB_GEN_NERR", "file.cpp", 43, "next");
         },
         "\nZEB_GEN_ERR (file.cpp 42 {tid}) value 7\n  more\nZEB_GEN_NERR (file.cpp 43 {tid}) next"},
        {"no file name", LOG_FILE_EN | LOG_NO_FILENAME, hdr, [](log_ctrl* lc) { slog(lc, "T", "file.cpp", 1, "m"); },
         "\n\nT \n  m"},
        {"no log type", LOG_FILE_EN | LOG_NO_LOGTYPE, hdr, [](log_ctrl* lc) { slog(lc, "T", "file.cpp", 1, "m"); },
         "\n\n(file.cpp 1 {tid}) \n  m"},
        {"no message header", LOG_FILE_EN, FIL_CTRL_NO_LOG_HDR,
         [](log_ctrl* lc) {
             slog(lc, "T", "file.cpp", 1, "m");
             slogc(lc, "c");
         },
         "\nm\n  c"},
        {"numbered type", LOG_FILE_EN, hdr, [](log_ctrl* lc) { slogx(lc, 5, "file.cpp", 9, "m"); },
         "\n\nLogType: 5 (file.cpp 9 {tid}) \n  m"},
        {"slogx_if", LOG_FILE_EN, hdr,
         [](log_ctrl* lc) {
             // A zero condition writes nothing, so only the second call shows up.
             slogx_if(0, lc, 12, "file.cpp", 9, "skipped");
             slogx_if(1, lc, 12, "file.cpp", 9, "m");
         },
         "\n\nLogType: 12 (file.cpp 9 {tid}) \n  m"},
        {"slog_text", LOG_FILE_EN, hdr,
         [](log_ctrl* lc) {
             // A null text writes nothing. The "%" in the next text is written as it stands, under
             // a "LogType: 0" header with no file, line or thread id.
             slog_text(lc, nullptr);
             slog_text(lc, "100% sure");
         },
         "\n\nLogType: 0 \n  100% sure"},
        {"log type cut to 40", LOG_FILE_EN, hdr, [&](log_ctrl* lc) { slog(lc, type50.c_str(), "f.cpp", 1, "m"); },
         "\n\n" + type50.substr(0, 40) + " (f.cpp 1 {tid}) \n  m"},
        {"drive and backslashes", LOG_FILE_EN, hdr,
         [](log_ctrl* lc) { slog(lc, "T", "C:\\dev\\src\\zeb\\ZEBComm.cpp", 3, "m"); },
         "\n\nT (ZEBComm.cpp 3 {tid}) \n  m"},
        {"drive only", LOG_FILE_EN, hdr, [](log_ctrl* lc) { slog(lc, "T", "D:Comm.cpp", 3, "m"); },
         "\n\nT (Comm.cpp 3 {tid}) \n  m"},
        {"bracketed directory", LOG_FILE_EN, hdr, [](log_ctrl* lc) { slog(lc, "T", "DISK:[dev.src]Comm.cpp", 3, "m"); },
         "\n\nT (Comm.cpp 3 {tid}) \n  m"},
        {"base name cut to 64", LOG_FILE_EN, hdr,
         [&](log_ctrl* lc) { slog(lc, "T", ("/a/" + name70).c_str(), 3, "m"); },
         "\n\nT (" + name70.substr(0, 64) + " 3 {tid}) \n  m"},
        {"null format", LOG_FILE_EN, hdr, [](log_ctrl* lc) { slog(lc, "T", "f.cpp", 3, nullptr); },
         "\n\nT (f.cpp 3 {tid}) \n  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file left by the previous case so the contents start empty. The inner block
        // closes the FileLog before the next case opens the same name.
        std::remove("layout.log");
        {
            FileLog log("layout.log", c.logCtrl, c.fileCtrl);
            c.write(log.lc());
            EXPECT_EQ(log.contents(), with_tid(c.expected));
        }
    }
}

// Checks the stamp against the local clock. TZ is set to a zone away from UTC, so a stamp in UTC
// would fail the bracket check below.
TEST_F(Slog, WallClockStampIsLocalTimeWithMilliseconds)
{
    ::setenv("TZ", "EST5EDT", 1);
    ::tzset();
    // Builds the stamp in the same fixed-width form from the realtime clock; tv_nsec / 1000000
    // gives the milliseconds.
    auto stamp_now = [] {
        struct timespec ts;
        ::clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm{};
        ::localtime_r(&ts.tv_sec, &tm);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
        return std::string(buf);
    };
    FileLog log("time.log", LOG_FILE_EN | LOG_TIME_EN);
    slog_line_hook = record_hook;
    // Readings taken before and after the slog call bracket the stamp the line got.
    std::string before = stamp_now();
    slog(log.lc(), "T", "f.cpp", 1, "m");
    std::string after = stamp_now();

    std::smatch m;
    std::string text = log.contents();
    ASSERT_TRUE(std::regex_match(
        text, m, std::regex(with_tid(R"(\n\n(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) T \(f\.cpp 1 {tid}\) \n  m)"))))
        << text;
    // Comparing the strings orders times correctly because every field is zero-padded and
    // fixed-width, with the most significant field first.
    EXPECT_LE(before, m[1].str());
    EXPECT_GE(after, m[1].str());
    ASSERT_EQ(hookCalls.size(), 1u);
    // The hook receives the same stamp text that goes into the file.
    EXPECT_EQ(hookCalls[0].timeText, m[1].str());
}

// With LOG_ELAPSEDTIME_EN the stamp is seconds since the first stamped line, with six decimals, so
// the first line reads exactly 0.000000.
TEST_F(Slog, ElapsedStampStartsAtZero)
{
    FileLog log("elapsed.log", LOG_FILE_EN | LOG_TIME_EN | LOG_ELAPSEDTIME_EN);
    slog(log.lc(), "T", "f.cpp", 1, "first");
    slog(log.lc(), "T", "f.cpp", 2, "second");
    std::string text = log.contents();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(\n\n(\S+) T [^\n]*\n  first\n\n(\S+) T [^\n]*\n  second)")))
        << text;
    EXPECT_EQ(m[1].str(), "0.000000");
    EXPECT_TRUE(std::regex_match(m[2].str(), std::regex(R"(\d+\.\d{6})")));
    EXPECT_GE(std::stod(m[2].str()), 0.0);
}

// ---------------------------------------------------------------- message buffer
TEST_F(Slog, OverlongMessageIsReplacedByOverrunText)
{
    // The overrun text carries the block's max_msg_size, so each buffer size gets its own text.
    const std::string overrun200 =
        "*** LOG ERROR: LOG BUFFER OVERRUN (lc->max_msg_size=200 bytes) or _vsnprintf function error";
    const std::string overrun40 =
        "*** LOG ERROR: LOG BUFFER OVERRUN (lc->max_msg_size=40 bytes) or _vsnprintf function error";
    struct Case {
        int32_t maxMsg;
        size_t msgLen;
        std::string expected; // empty: the message itself
    } cases[] = {
        {200, 199, ""},
        {200, 200, overrun200},
        {200, 5000, overrun200},
        {40, 100, overrun40.substr(0, 39)},
    };
    slog_line_hook = record_hook;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msgLen);
        hookCalls.clear();
        log_ctrl lc{};
        // The block asks for no sink, so start succeeds with 0 and only sizes the message buffer.
        ASSERT_EQ(slog_start(&lc, c.maxMsg), 0);
        std::string msg(c.msgLen, 'x');
        slog(&lc, "T", "f.cpp", 1, "%s", msg.c_str());
        ASSERT_EQ(hookCalls.size(), 1u);
        std::string expected = c.expected.empty() ? msg : c.expected;
        EXPECT_EQ(hookCalls[0].msg, expected);
        // The length the hook gets counts the terminator of whatever text was kept, including the
        // overrun text.
        EXPECT_EQ(hookCalls[0].len, static_cast<int32_t>(expected.size() + 1));
        slog_free_buffers(&lc);
        // Freeing the buffers also nulls msgBuf, so a freed block does not keep a dangling
        // pointer.
        EXPECT_EQ(lc.msgBuf, nullptr);
    }
}

// A block that was never started gets a 5000-byte buffer on its first line, so 4999 characters
// arrive whole.
TEST_F(Slog, FirstLineWithoutBufferGetsDefaultSize)
{
    slog_line_hook = record_hook;
    log_ctrl lc{};
    slog(&lc, "T", "f.cpp", 1, "%s", std::string(4999, 'y').c_str());
    EXPECT_EQ(lc.max_msg_size, 5000);
    ASSERT_EQ(hookCalls.size(), 1u);
    EXPECT_EQ(hookCalls[0].msg.size(), 4999u);
    slog_free_buffers(&lc);
}

// ---------------------------------------------------------------- missed lines and the hook
TEST_F(Slog, MissedLinesWarnOnceBeforeFirstFileLine)
{
    // After the reset the built-in block stamps times but has no destination, so every line sent
    // to it is missed.
    ASSERT_NE(sLogCtrl, nullptr);
    EXPECT_EQ(sLogCtrl->logCtrl, LOG_TIME_EN) << "built-in block: time stamps, no destination";
    EXPECT_EQ(sErrLogCtrl, nullptr);

    // The warning line later carries the type INTERNAL_SLOG and the file and line of the first
    // missed line, with its path cut to the base name. The second missed line does not change
    // that.
    slog(sLogCtrl, "T", "C:\\src\\first.cpp", 11, "lost");
    slog(sLogCtrl, "T", "second.cpp", 22, "lost too");
    {
        FileLog log("missed.log");
        slog(log.lc(), "T", "f.cpp", 1, "one");
        slog(log.lc(), "T", "f.cpp", 2, "two");
        // The warning is written ahead of the first line that reaches a file, and then logging
        // goes on normally.
        EXPECT_EQ(log.contents(),
                  with_tid("\n\nINTERNAL_SLOG (first.cpp 11 {tid}) \n  Warning: SLOG Log messages missed"
                           "\n\nT (f.cpp 1 {tid}) \n  one\n\nT (f.cpp 2 {tid}) \n  two"));
    }
    // Once the warning has been given, further missed lines add no new warning to any file.
    slog(sLogCtrl, "T", "third.cpp", 33, "lost again");
    FileLog other("other.log");
    slog(other.lc(), "T", "f.cpp", 1, "one");
    EXPECT_EQ(other.contents(), with_tid("\n\nT (f.cpp 1 {tid}) \n  one")) << "the warning comes once per process";
}

// While a hook is set, every line goes to it, so a block without a destination misses nothing. A
// null block produces no hook call at all, which is why three calls are expected for four writes.
TEST_F(Slog, HookReceivesEveryLineAndPreventsMissing)
{
    slog_line_hook = record_hook;
    log_ctrl lc{};
    lc.logCtrl = LOG_TIME_EN;
    slog(&lc, "TYPE", "/a/b.cpp", 12, "x=%d", 5);
    slogc(&lc, "cont");
    slogx(&lc, -7, "/a/b.cpp", 13, "negative");
    slog(nullptr, "TYPE", "/a/b.cpp", 14, "null block");
    ASSERT_EQ(hookCalls.size(), 3u);
    const HookCall& h = hookCalls[0];
    EXPECT_EQ(h.lc, &lc);
    EXPECT_TRUE(std::regex_match(h.timeText, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"))) << h.timeText;
    EXPECT_EQ(h.logType, 0);
    EXPECT_EQ(h.logTypeText, "TYPE");
    EXPECT_EQ(h.srcFile, "/a/b.cpp") << "the hook gets the path as given";
    EXPECT_EQ(h.line, 12);
    EXPECT_EQ(h.len, 4);
    EXPECT_EQ(h.msg, "x=5");
    // A continuation reaches the hook with type SLOG_CONT and null type text and source file.
    EXPECT_EQ(hookCalls[1].logType, SLOG_CONT);
    EXPECT_EQ(hookCalls[1].logTypeText, "<null>");
    EXPECT_EQ(hookCalls[1].srcFile, "<null>");
    EXPECT_EQ(hookCalls[1].msg, "cont");
    EXPECT_EQ(hookCalls[2].logType, -7);
    slog_free_buffers(&lc);

    // Nothing was missed while the hook was set.
    slog_line_hook = nullptr;
    FileLog log("hook.log");
    slog(log.lc(), "T", "f.cpp", 1, "one");
    EXPECT_EQ(log.contents(), with_tid("\n\nT (f.cpp 1 {tid}) \n  one"));
}

// Global because the hook below is a capture-less lambda converted to a function pointer.
log_ctrl* echoTarget = nullptr;

// The hook calls slog on a second block from inside the hook. The check on lc keeps the echoed
// line from being echoed again, and the expected file text shows the nested call completes on the
// same thread.
TEST_F(Slog, HookMayLogAgainOnItsThread)
{
    FileLog log("echo.log");
    echoTarget = log.lc();
    slog_line_hook = [](log_ctrl* lc, const char*, int32_t, const char*, const char*, int, int32_t, const char* msg) {
        if (lc != echoTarget)
            slog(echoTarget, "ECHO", "hook.cpp", 1, "echo %s", msg);
    };
    log_ctrl source{};
    slog(&source, "T", "f.cpp", 1, "hello");
    slog_line_hook = nullptr;
    slog_free_buffers(&source);
    EXPECT_EQ(log.contents(), with_tid("\n\nECHO (hook.cpp 1 {tid}) \n  echo hello"));
}

TEST_F(Slog, EndWritesPositionFileAndStopsFileLogging)
{
    // Turns on file, memory, both IPC bits and time stamps, so the expectations can show which
    // bits slog_end clears.
    FileLog log("end.log", LOG_FILE_EN | LOG_MEM_EN | LOG_IPC_LISTEN_EN | LOG_IPC_CALL_EN | LOG_TIME_EN);
    log.lc()->wrapPos = 12345;
    // slog_end writes wrapPos as decimal text to the position file, whose name is the log name
    // with '.' turned into '_' plus ".sli". It clears the file and IPC bits and keeps memory and
    // time.
    EXPECT_EQ(slog_end(log.lc()), 0);
    EXPECT_EQ(holtar_test::read_file("end_log.sli"), "12345");
    EXPECT_EQ(log.lc()->logCtrl, LOG_MEM_EN | LOG_TIME_EN);

    // No file logging: no position file, success.
    EXPECT_EQ(slog_end(log.lc()), 0);

    // The position file cannot be created in a directory that does not exist, so slog_end returns
    // 1 and still clears LOG_FILE_EN.
    FileLog nowhere("no_such_dir/x.log");
    EXPECT_EQ(slog_end(nowhere.lc()), 1);
    EXPECT_EQ(nowhere.lc()->logCtrl & LOG_FILE_EN, 0u);
}

// A sink that records what the core asks of it, one record per sink id.
template <int Id> struct RecordingSink {
    // A function-local static inside each instantiation gives every sink id its own record.
    static std::vector<std::string>& calls()
    {
        static std::vector<std::string> c;
        return c;
    }
    static void line(log_ctrl*, int32_t logType, const char*, const char*, int, int32_t, const char* msg)
    {
        calls().push_back("line " + std::to_string(logType) + " " + msg);
    }
    static int start(log_ctrl*)
    {
        calls().push_back("start");
        // The IPC instance fails its start with 7, which shows that slog_start returns a failing
        // sink's code.
        return Id == SLOG_SINK_IPC ? 7 : 0;
    }
    static int stop(log_ctrl*)
    {
        calls().push_back("stop");
        return 0;
    }
    static int end(log_ctrl*)
    {
        calls().push_back("end");
        return 0;
    }
    static void free_buffers(log_ctrl*) { calls().push_back("free"); }
    // Members are listed in slog_sink's order (line, start, stop, end, free_buffers) so the core
    // can call back into this template.
    static constexpr slog_sink sink{line, start, stop, end, free_buffers};
};

// Puts the library's own sinks back, whatever the test left registered.
struct RestoreSinks {
    // Registers the library's own memory and IPC sinks again in the destructor, so this runs even
    // when an ASSERT leaves the test early.
    ~RestoreSinks()
    {
        slogmem_register();
        slogipc_register();
    }
};

// The memory sink gets every line except the one with type -5, and the IPC sink gets all four.
// slog_end calls stop and then end on each sink, and free_buffers reaches both.
TEST_F(Slog, LinesStartAndEndGoThroughTheRegisteredSinks)
{
    RestoreSinks restore;
    using Mem = RecordingSink<SLOG_SINK_MEM>;
    using Ipc = RecordingSink<SLOG_SINK_IPC>;
    Mem::calls().clear();
    Ipc::calls().clear();
    slog_register_sink(SLOG_SINK_MEM, &Mem::sink);
    slog_register_sink(SLOG_SINK_IPC, &Ipc::sink);

    log_ctrl lc{};
    lc.logCtrl = LOG_MEM_EN | LOG_IPC_LISTEN_EN;
    // Each sink the block asks for is started; the first failure is the result.
    EXPECT_EQ(slog_start(&lc, 100), 7);
    slog(&lc, "T", "f.cpp", 1, "normal");
    slogc(&lc, "cont");
    slogx(&lc, 5, "f.cpp", 2, "typed");
    // Negative types other than continuation go to the viewers only.
    slogx(&lc, -5, "f.cpp", 3, "viewers only");
    EXPECT_EQ(slog_end(&lc), 0);
    slog_free_buffers(&lc);
    EXPECT_EQ(Mem::calls(), (std::vector<std::string>{"start", "line 0 normal", "line -1 cont", "line 5 typed", "stop",
                                                      "end", "free"}));
    EXPECT_EQ(Ipc::calls(), (std::vector<std::string>{"start", "line 0 normal", "line -1 cont", "line 5 typed",
                                                      "line -5 viewers only", "stop", "end", "free"}));
    // After slog_end only LOG_MEM_EN is left, because LOG_IPC_LISTEN_EN was cleared.
    EXPECT_EQ(lc.logCtrl, LOG_MEM_EN);

    // Withdrawn: a block asking for it cannot start, and its lines go nowhere.
    Mem::calls().clear();
    // Registering null withdraws the sink: start then fails with 1, and neither slog nor
    // slog_sink_line (which returns false) calls the old recording sink.
    slog_register_sink(SLOG_SINK_MEM, nullptr);
    EXPECT_EQ(slog_start(&lc, 100), 1);
    slog(&lc, "T", "f.cpp", 4, "lost");
    EXPECT_EQ(slog_sink_line(SLOG_SINK_MEM, &lc, SLOG_NORMAL, "T", "f.cpp", 5, 5, "lost"), false);
    EXPECT_TRUE(Mem::calls().empty());
    slog_free_buffers(&lc);
}

// slog_start_ex stores the size, allocates the buffer and keeps the IPC settings from the
// parameter block on the log block.
TEST_F(Slog, StartExStoresHooksAndSize)
{
    slog_ipc_conn_fun connect = [](log_ctrl*, void*) {};
    slog_start_params p{};
    log_ctrl lc{};
    p.lc = &lc;
    p.maxMsgSize = 321;
    p.noAppId = 1;
    p.connectFun = connect;
    EXPECT_EQ(slog_start_ex(&p), 0);
    EXPECT_EQ(lc.max_msg_size, 321);
    EXPECT_NE(lc.msgBuf, nullptr);
    EXPECT_EQ(lc.ipcNoAppId, 1);
    EXPECT_EQ(lc.ipcConnectFun, connect);
    // A negative size is refused with 1, and it leaves the block with size 0 and no buffer.
    EXPECT_EQ(slog_set_max_msg_size(&lc, -1), 1);
    EXPECT_EQ(lc.max_msg_size, 0);
    EXPECT_EQ(lc.msgBuf, nullptr);
}

// ---------------------------------------------------------------- XML
std::string xml_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += "\n  " + l;
    return text;
}

// The printer drops \r\n and indents two spaces per nesting level. An element holding only text
// stays on one line, while comments, empty elements and the declaration each get a line. An
// element longer than the limit becomes one error line under the SLOGXML type, with the call's
// file and line.
TEST_F(Slog, XmlIsPrettyPrintedOneElementPerLine)
{
    struct Case {
        const char* name;
        std::string xml;
        std::string expected;
    } cases[] = {
        {"document",
         "<?xml version=\"1.0\"?>\r\n<a x=\"1\">\n  <b>text</b>\n  <c/>\n  <!-- note -->\n  <d><e>1</e></d>\n</a>",
         xml_lines({"<?xml version=\"1.0\"?>", "<a x=\"1\">", "  <b>text</b>", "  <c/>", "  <!-- note -->", "  <d>",
                    "    <e>1</e>", "  </d>", "</a>"})},
        {"unformatted", "<a><b><c>v</c></b><b/></a>",
         xml_lines({"<a>", "  <b>", "    <c>v</c>", "  </b>", "  <b/>", "</a>"})},
        {"text broken by a line break keeps both parts", "<a>line one\nline two</a>",
         xml_lines({"<a>line one", "line two</a>"})},
        {"element too long", "<a>" + std::string(2100, 'x') + "</a>",
         with_tid("\n\nSLOGXML (f.cpp 7 {tid}) \n  XML element exceeds maximum length")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove("xml.log");
        FileLog log("xml.log");
        slog_xml(log.lc(), SLOGXML, "f.cpp", 7, static_cast<int32_t>(c.xml.size()), c.xml.c_str());
        EXPECT_EQ(log.contents(), c.expected);
    }
}

// The length argument 8 stops the output after "<a>1</a>". The line reaches both the file and the
// hook as a continuation with type text SLOGXML, and no header line.
TEST_F(Slog, XmlStopsAtLengthAndReachesHookNotWithoutFile)
{
    slog_line_hook = record_hook;
    const std::string xml = "<a>1</a><b>2</b>";
    {
        FileLog log("xmlhook.log");
        slog_xml(log.lc(), SLOGXML, "f.cpp", 7, 8, xml.c_str());
        EXPECT_EQ(log.contents(), "\n  <a>1</a>");
        ASSERT_EQ(hookCalls.size(), 1u);
        EXPECT_EQ(hookCalls[0].logType, SLOG_CONT);
        EXPECT_EQ(hookCalls[0].logTypeText, "SLOGXML");
        EXPECT_EQ(hookCalls[0].msg, "<a>1</a>");
    }
    hookCalls.clear();
    log_ctrl noFile{};
    // This block has no LOG_FILE_EN, so slog_xml returns before anything is written, even to the
    // hook.
    slog_xml(&noFile, SLOGXML, "f.cpp", 7, static_cast<int32_t>(xml.size()), xml.c_str());
    EXPECT_TRUE(hookCalls.empty()) << "slog_xml writes only while file logging is on";
}

// 200 items total about 4400 characters, well over the 2100 that the single-element case exceeds,
// yet all of them print. The limit applies to each element, not to the document.
TEST_F(Slog, XmlSiblingsDoNotShareTheElementLimit)
{
    std::string xml = "<list>";
    std::vector<std::string> expected = {"<list>"};
    for (int i = 0; i < 200; ++i) {
        xml += "<item>value " + std::to_string(i) + "</item>";
        expected.push_back("  <item>value " + std::to_string(i) + "</item>");
    }
    xml += "</list>";
    expected.push_back("</list>");
    FileLog log("siblings.log");
    slog_xml(log.lc(), SLOGXML, "f.cpp", 7, static_cast<int32_t>(xml.size()), xml.c_str());
    EXPECT_EQ(log.contents(), xml_lines(expected));
}

// Opens levels l0 to l30, 31 in all. The first 30 opening tags print, then the 31st level ends the
// output with the nesting error line, and nothing after it is printed.
TEST_F(Slog, XmlNestedThirtyLevelsEndsWithNestingLine)
{
    std::string xml, close;
    std::vector<std::string> expected;
    for (int i = 0; i <= 30; ++i) {
        xml += "<l" + std::to_string(i) + ">";
        close = "</l" + std::to_string(i) + ">" + close;
        if (i < 30)
            expected.push_back(std::string(2 * i, ' ') + "<l" + std::to_string(i) + ">");
    }
    xml += "x" + close;
    FileLog log("nest.log");
    slog_xml(log.lc(), SLOGXML, "f.cpp", 7, static_cast<int32_t>(xml.size()), xml.c_str());
    EXPECT_EQ(log.contents(),
              xml_lines(expected) + with_tid("\n\nSLOGXML (f.cpp 7 {tid}) \n  XML nesting exceeds maximum level"));
}

// ---------------------------------------------------------------- threads
TEST_F(Slog, ConcurrentLinesStayWhole)
{
    constexpr int threads = 4;
    constexpr int lines = 300;
    FileLog log("threads.log");
    const std::string payload(120, 'p');
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int n = 0; n < lines; ++n) {
                // Each message repeats the writer's thread id and a per-thread counter. The
                // source-line argument t (0 to 3) tells the threads apart in the header.
                slog(log.lc(), "T", "f.cpp", t, "tid=0x%08x n=%d %s", static_cast<unsigned>(GET_THREAD_ID()), n,
                     payload.c_str());
            }
        });
    }
    for (auto& w : workers)
        w.join();

    // Each line: header (thread id from the header), then the message with the
    // writer's thread id; lines never mix.
    const std::regex record(R"(\n\nT \(f\.cpp (\d) (0x[0-9a-f]{8})\) \n  tid=(0x[0-9a-f]{8}) n=(\d+) (p+))");
    std::string text = log.contents();
    std::map<int, int> next;
    size_t pos = 0;
    int total = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), record), end; it != end; ++it) {
        const std::smatch& m = *it;
        // Each match must begin where the previous one ended, so any stray or interleaved bytes
        // between records fail here.
        ASSERT_EQ(static_cast<size_t>(m.position()), pos) << "garbage before record " << total;
        pos += static_cast<size_t>(m.length());
        int t = std::stoi(m[1].str());
        EXPECT_EQ(m[2].str(), m[3].str());
        EXPECT_EQ(m[5].str(), payload);
        // Each thread's counters must come out as 0, 1, 2 and so on, so one thread's lines keep
        // their order in the file.
        EXPECT_EQ(std::stoi(m[4].str()), next[t]++);
        ++total;
    }
    // Nothing may follow the last record, and every line written must have been found.
    EXPECT_EQ(pos, text.size());
    EXPECT_EQ(total, threads * lines);
}

} // namespace

}  // namespace file_slog_test
