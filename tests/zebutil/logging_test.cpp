/*
 * Exercises the logging wrappers: Logger defaults and setters, how StandardLogger and the error
 * loggers install their control blocks in the process-wide sLogCtrl and sErrLogCtrl pointers,
 * LogEvent delivery to sinks, and LogService start-up, configuration, masks, event queueing and
 * listener calls. The LoggingTest fixture snapshots the two global control pointers and
 * slog_line_hook under SLOG_LOCK in SetUp and writes them back in TearDown, so a logger a test
 * leaves installed does not reach the next test. Tests write their configuration and log files
 * relative to the working directory and read them back to check what was logged.
 */
#include "zebutil/Logging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/logcfgx.h"
#include "runtime/slogfil.h"
#include "runtime/slogipc.h"
#include "slog_fixture.h"
#include "generous_wait.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_logging_test {

using namespace TAVREL::Logger;
using TAVREL::EventServices::LogEventSink;
using TAVREL::SystemObjects::Event;

namespace {

// Puts the process-wide logging state back after each test.
class LoggingTest : public ::testing::Test {
protected:
    // The three globals are copied under SLOG_LOCK so the snapshot is taken as one consistent set;
    // logcfg_free_saved is called after the lock is released.
    void SetUp() override
    {
        SLOG_LOCK();
        main_ = sLogCtrl;
        err_ = sErrLogCtrl;
        hook_ = slog_line_hook;
        SLOG_UNLOCK();
        logcfg_free_saved();
    }
    // The loggers a test creates replace these globals (a StandardLogger sets sLogCtrl, a Logger
    // sets the line hook), so they are written back here, after logcfg_free_saved and under the
    // same lock SetUp used.
    void TearDown() override
    {
        logcfg_free_saved();
        SLOG_LOCK();
        sLogCtrl = main_;
        sErrLogCtrl = err_;
        slog_line_hook = hook_;
        SLOG_UNLOCK();
    }

private:
    // Values saved by SetUp; they stay null only until SetUp runs.
    log_ctrl* main_ = nullptr;
    log_ctrl* err_ = nullptr;
    slog_line_hook_fun hook_ = nullptr;
};

// Keeps every LogEvent it is given.
class RecordingSink : public LogEventSink {
public:
    // Owned copies of one event's fields, so a record does not depend on the event's buffers once
    // HandleEvent has returned.
    struct Seen {
        std::string timeText, logTypeText, srcFile, msg;
        int32_t line;
        int32_t length;
    };
    // The mutex lets HandleEvent and Take run on different threads without tearing m_seen.
    void HandleEvent(LogEvent& e) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // msg is built from the pointer and e.length, so it needs no terminator and a length of 0
        // gives an empty string.
        m_seen.push_back({e.timeText, e.logTypeText, e.srcFile, std::string(e.msg, static_cast<size_t>(e.length)),
                          e.line, e.length});
    }
    // Moving out leaves m_seen empty, so each Take returns only what arrived since the previous
    // one; an empty result shows that nothing was delivered.
    std::vector<Seen> Take()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return std::move(m_seen);
    }

private:
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// ---------------------------------------------------------------- Logger
TEST_F(LoggingTest, LoggerDefaultsAndSetters)
{
    // Constructing a Logger also installs LogEventHook as slog_line_hook, which the last check
    // confirms.
    Logger lg;
    EXPECT_STREQ(lg.fileName, "tavrel.log");
    EXPECT_EQ(lg.GetFileName(), "tavrel.log");
    EXPECT_EQ(lg.fileSize, 10485760u);
    EXPECT_EQ(lg.logCtrl, LOG_FILE_EN | LOG_TIME_EN);
    EXPECT_EQ(lg.fileCtrl, FIL_CTRL_MSG_HDR_EN | FIL_CTRL_WRAP_EN | FIL_CTRL_WIPE_EN);
    EXPECT_EQ(lg.ipcListenPort, 55157);
    EXPECT_EQ(lg.ipcNumListenPorts, 10);
    EXPECT_EQ(slog_line_hook, &LogEventHook);

    lg.SetFileName("other.log");
    EXPECT_STREQ(lg.fileName, "other.log");
    lg.SetFileEnable(false);
    lg.SetTimeStamp(false);
    lg.SuppressHeaderCr(true);
    // With file output and time stamps turned off, LOG_NO_HEADER_CR is the only bit left in
    // logCtrl.
    EXPECT_EQ(lg.logCtrl, LOG_NO_HEADER_CR);
    lg.SetMsgHeader(false);
    lg.SetWrap(false);
    lg.SetWipe(false);
    lg.SetStartBanner(false);
    // Turning the start banner off sets FIL_CTRL_NO_LOG_HDR instead of clearing a bit, so it is
    // the one flag left once header, wrap and wipe are off.
    EXPECT_EQ(lg.fileCtrl, FIL_CTRL_NO_LOG_HDR);
    lg.SetStartBanner(true);
    lg.SetWrap(true);
    // Turning the banner back on clears FIL_CTRL_NO_LOG_HDR, and wrap is then the only flag set.
    EXPECT_EQ(lg.fileCtrl, FIL_CTRL_WRAP_EN);
    lg.SetFileSize(4096);
    lg.SetIpcListenPort(1234);
    lg.SetIpcNumListenPorts(3);
    EXPECT_EQ(lg.fileSize, 4096u);
    EXPECT_EQ(lg.ipcListenPort, 1234);
    EXPECT_EQ(lg.ipcNumListenPorts, 3);
}

TEST_F(LoggingTest, StandardLoggerIsTheMainLogWhileItExists)
{
    {
        // For its lifetime the StandardLogger's control block is the main log, sLogCtrl.
        StandardLogger lg;
        EXPECT_EQ(sLogCtrl, lg.Ctrl());
        slog(sLogCtrl, "TEST_TYPE", "dir/logging_test.cpp", 7, "to the standard log %d", 42);
        // The file is closed before it is read so all logged text is on disk.
        slogfil_close(sLogCtrl);
        const std::string text = holtar_test::read_file("tavrel.log");
        // The header keeps only the base name of the source path ("dir/" is dropped), followed by
        // the line number and a hex value.
        EXPECT_NE(text.find("TEST_TYPE (logging_test.cpp 7 0x"), std::string::npos) << text;
        EXPECT_NE(text.find("to the standard log 42"), std::string::npos) << text;
    }
    // The main pointer is cleared when the StandardLogger goes away, and a slog on the null block
    // writes nothing to the file.
    EXPECT_EQ(sLogCtrl, nullptr);
    slog(sLogCtrl, "TEST_TYPE", __FILE__, __LINE__, "dropped"); // returns at once
    EXPECT_EQ(holtar_test::read_file("tavrel.log").find("dropped"), std::string::npos);

    // An older main logger going away leaves the newer one in place.
    auto first = std::make_unique<StandardLogger>();
    StandardLogger second;
    first.reset();
    EXPECT_EQ(sLogCtrl, second.Ctrl());
}

TEST_F(LoggingTest, ErrorLoggersAndTheBusErrorLog)
{
    {
        // A ZEBErrorLogger becomes the error log and writes to ZEBError.log.
        ZEB::ZEBErrorLogger zeb;
        EXPECT_EQ(sErrLogCtrl, zeb.Ctrl());
        EXPECT_STREQ(zeb.fileName, "ZEBError.log");
        slog(sErrLogCtrl, "ZEB_COMM_ERR", __FILE__, __LINE__, "bus error");
        slogfil_close(sErrLogCtrl);
        EXPECT_NE(holtar_test::read_file("ZEBError.log").find("bus error"), std::string::npos);

        Logger other;
        // InstallErrorLogCtrl replaces the error block with the given logger's block; a null
        // argument clears it.
        ErrorLogger::InstallErrorLogCtrl(&other);
        EXPECT_EQ(sErrLogCtrl, other.Ctrl());
        ErrorLogger::InstallErrorLogCtrl(nullptr);
        EXPECT_EQ(sErrLogCtrl, nullptr);
        ErrorLogger::InstallErrorLogCtrl(&other);
    } // the installed logger goes first: no pointer to it stays behind
    // Neither destructor puts the ZEB logger's block back, so the error pointer stays null once
    // both are gone.
    EXPECT_EQ(sErrLogCtrl, nullptr);
}

TEST_F(LoggingTest, EveryBlockButTheErrorBlockRaisesLogEvents)
{
    // The sink is fed by a separate file log's control block, not by lg's: a sink receives events
    // from blocks other than its own logger's.
    holtar_test::FileLog own("own.log");
    // This ErrorLogger takes sErrLogCtrl, so the slog to the error block below must raise no
    // event.
    ErrorLogger err;
    err.SetFileName("err.log");
    RecordingSink sink;
    Logger lg;
    lg.SetSink(&sink);

    slog(own.lc(), "OWN_TYPE", "a/b/src.cpp", 12, "value %d", 5);
    slogc(own.lc(), "continued");
    slog(sErrLogCtrl, "ERR_TYPE", __FILE__, __LINE__, "not an event");
    slogx(own.lc(), 3, nullptr, 0, "%s", "");
    auto seen = sink.Take();
    // Three events: the slog, the slogc and the slogx; the error-block line is left out.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].logTypeText, "OWN_TYPE");
    EXPECT_EQ(seen[0].srcFile, "a/b/src.cpp");
    EXPECT_EQ(seen[0].line, 12);
    EXPECT_EQ(seen[0].msg, "value 5");
    EXPECT_EQ(seen[0].length, 7); // the terminator is not counted
    // This block supplies no time text, so the field arrives empty.
    EXPECT_EQ(seen[0].timeText, "");
    // A continuation line carries no log type or source file.
    EXPECT_EQ(seen[1].logTypeText, "");
    EXPECT_EQ(seen[1].srcFile, "");
    EXPECT_EQ(seen[1].msg, "continued");
    EXPECT_EQ(seen[2].length, 0);

    // Another sink replaces the first; null unsubscribes.
    RecordingSink second;
    lg.SetSink(&second);
    slogc(own.lc(), "to the second");
    EXPECT_TRUE(sink.Take().empty());
    EXPECT_EQ(second.Take().size(), 1u);
    lg.SetSink(nullptr);
    slogc(own.lc(), "to nobody");
    EXPECT_TRUE(second.Take().empty());

    // A logger's destruction unsubscribes its sink.
    {
        // When temp is destroyed, the sink it attached is detached as well.
        Logger temp;
        temp.SetSink(&second);
    }
    slogc(own.lc(), "after the logger");
    EXPECT_TRUE(second.Take().empty());
}

// ---------------------------------------------------------------- LogService
// A configuration with a log file of its own, viewer editing on, and masks.
std::string service_cfg(const std::string& logFile, const std::string& masks = std::string())
{
    // The masks text goes verbatim inside LogMasks; the log file name, file enable, IPC editing
    // and an application id of "FromFile" are fixed for every test.
    return "<LOG_CFG><LogControl><LogFileEnable>On</LogFileEnable><LogFileName>" + logFile +
           "</LogFileName><LogIpcEditLogCfg>On</LogIpcEditLogCfg><LogIpcAppId>FromFile</LogIpcAppId></LogControl>"
           "<LogMasks>" +
           masks + "</LogMasks></LOG_CFG>";
}

// Counts configuration changes and records each written event as "time|type|file|line|msg"; both
// Events are auto-reset.
class Listener : public LogServiceListener {
public:
    void ConfigurationChanged() override
    {
        ++changes;
        changed.Set();
    }
    void WriteEvent(const char* timeText, const char* logTypeText, const char* srcFile, int32_t line,
                    const char* msg) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            written.push_back(std::string(timeText) + "|" + logTypeText + "|" + srcFile + "|" + std::to_string(line) +
                              "|" + msg);
        }
        // onWrite runs after the record is stored and outside the lock, so it may call Written
        // without deadlocking.
        if (onWrite)
            onWrite();
        wrote.Set();
    }
    std::vector<std::string> Written()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return written;
    }

    std::atomic<int> changes{0};
    Event changed{false, true};
    Event wrote{false, true};
    // Read without any lock, so it must be assigned before events can be delivered, as the tests
    // below do before queueing.
    std::function<void()> onWrite;

private:
    std::mutex m_mutex;
    std::vector<std::string> written;
};

// msg borrows text's buffer, so the event is valid only while that string is alive; length
// excludes the terminator.
LogEvent make_event(const std::string& text)
{
    LogEvent e;
    e.timeText = "t";
    e.logTypeText = "TYPE";
    e.srcFile = "src.cpp";
    e.line = 9;
    e.msg = text.c_str();
    e.length = static_cast<int32_t>(text.size());
    return e;
}

// Each failure has its own exception and message: std::invalid_argument when no file is set,
// std::runtime_error for an unreadable configuration or a log file that cannot be opened; the
// service is left not started.
TEST_F(LoggingTest, StartNeedsAReadableConfigurationAndAWritableLogFile)
{
    StandardLogger lg;
    LogService svc;
    // Before Start the service already reports the main log's control block.
    EXPECT_EQ(svc.GetLogCtrl(), lg.Ctrl());
    try {
        svc.Start();
        FAIL() << "started without a configuration file";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Log Config File not set");
    }
    svc.SetConfigFile("missing.xml");
    try {
        svc.Start();
        FAIL() << "started from a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "logcfgx_exx () failed");
    }
    // "no/such/dir" does not exist, so opening the configured log file fails.
    holtar_test::write_file("unwritable.xml", service_cfg("no/such/dir/x.log"));
    svc.SetConfigFile("unwritable.xml");
    try {
        svc.Start();
        FAIL() << "started with a log file that cannot be written";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't open log file");
    }
    EXPECT_FALSE(svc.IsStarted());
}

// SetDirectory prefixes the configured log file name; a '/' is added only when the directory ends
// in neither '/' nor ':'. For example "cfgdir" gives "cfgdir/svc.log", "C:" gives "C:svc.log", and
// an empty directory leaves "svc.log".
TEST_F(LoggingTest, DirectoryPrefixesTheConfiguredFileNames)
{
    namespace fs = std::filesystem;
    fs::create_directories("cfgdir");
    holtar_test::write_file("svc.xml", service_cfg("svc.log"));
    struct Case {
        const char* dir;
        const char* expected;
    } cases[] = {{"cfgdir", "cfgdir/svc.log"}, {"cfgdir/", "cfgdir/svc.log"}, {"C:", "C:svc.log"}, {"", "svc.log"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        StandardLogger lg;
        LogService svc;
        svc.SetConfigFile("svc.xml");
        svc.SetDirectory(c.dir);
        ASSERT_NO_THROW(svc.Start());
        // The prefixed name ends up in the main logger, which is the logger the service
        // configures.
        EXPECT_STREQ(lg.fileName, c.expected);
        EXPECT_TRUE(fs::exists(c.expected));
        svc.Stop();
    }
}

TEST_F(LoggingTest, ServiceLogsUserTextLiterallyOnceConfigured)
{
    StandardLogger lg;
    LogService svc;
    // Logging before any configuration returns 0 and writes nothing; the last check on the file
    // confirms "too early" is absent.
    EXPECT_EQ(svc.Log("%s", "too early"), 0);
    EXPECT_FALSE(svc.IsConfigured());
    holtar_test::write_file("svc.xml", service_cfg("svc.log"));
    svc.SetConfigFile("svc.xml");
    // An id given here takes the place of the "FromFile" value in the configuration.
    svc.SetAppId("GivenApp");
    svc.Start();
    ASSERT_TRUE(svc.IsStarted());
    EXPECT_TRUE(svc.IsConfigured());
    EXPECT_STREQ(lg.ipcAppId, "GivenApp");
    EXPECT_EQ(lg.ipcCmdFun, &slogipc_queue_cmd);

    // The format specifiers inside the %s argument are written literally and are not expanded a
    // second time.
    svc.Log("%s", "user text 100%s and %n %d");
    svc.LogEx("MY_TYPE", "dir/file.cpp", 33, "count %d", 3);
    svc.LogCont("%s", "cont %s");
    const std::string longText(3000, 'x');
    svc.Log("%s", longText.c_str());
    svc.CloseLogFile();
    const std::string text = holtar_test::read_file("svc.log");
    EXPECT_NE(text.find("user text 100%s and %n %d"), std::string::npos);
    // Log with no type or source writes "<Undefined>" and "<Unknown>" with line -1.
    EXPECT_NE(text.find("<Undefined> (<Unknown> -1 0x"), std::string::npos);
    EXPECT_NE(text.find("MY_TYPE (file.cpp 33 0x"), std::string::npos);
    EXPECT_NE(text.find("count 3"), std::string::npos);
    // LogCont starts a new line indented by two spaces.
    EXPECT_NE(text.find("\n  cont %s"), std::string::npos);
    // The 3000-character message is cut to 2047 characters: a run of 2047 is found, a run of 2048
    // is not.
    EXPECT_NE(text.find(std::string(2047, 'x')), std::string::npos);
    EXPECT_EQ(text.find(std::string(2048, 'x')), std::string::npos);
    EXPECT_EQ(text.find("too early"), std::string::npos);

    // SaveLogFile returns 0 and the copy holds the logged text; DeleteLogFile then returns 0 and
    // removes the file.
    EXPECT_EQ(svc.SaveLogFile("saved.log"), 0);
    EXPECT_NE(holtar_test::read_file("saved.log").find("count 3"), std::string::npos);
    EXPECT_EQ(svc.DeleteLogFile(), 0);
    EXPECT_FALSE(std::filesystem::exists("svc.log"));

    svc.Stop();
    EXPECT_FALSE(svc.IsStarted());
    // Stop clears the file, memory and both IPC enable bits of the main logger.
    EXPECT_EQ(lg.logCtrl & (LOG_FILE_EN | LOG_MEM_EN | LOG_IPC_LISTEN_EN | LOG_IPC_CALL_EN), 0u);
    svc.Stop(); // a second stop does nothing
}

// Mask values: "On", "verbose" and "3" count as on, "Off" and a missing entry as off; an entry
// asked of the parent table "ZEB" is also reported as on.
TEST_F(LoggingTest, GetLogMaskAnswersFromTheSavedSettings)
{
    StandardLogger lg;
    holtar_test::write_file("svc.xml",
                            service_cfg("svc.log", "<ZEB><Interface><GDA>On</GDA><HSDA>Off</HSDA>"
                                                   "<TSDA>verbose</TSDA><Depth>3</Depth></Interface></ZEB>"));
    LogService svc;
    svc.SetConfigFile("svc.xml");
    EXPECT_EQ(svc.Reload(), 0); // not configured yet
    svc.Start();
    struct Case {
        const char* table;
        const char* entry;
        bool on;
    } cases[] = {
        {"ZEB/Interface", "GDA", true},
        {"ZEB/Interface", "HSDA", false},
        {"ZEB/Interface", "TSDA", true},
        {"ZEB/Interface", "Depth", true},
        {"ZEB", "GDA", true},
        {"ZEB/Interface", "None", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(svc.GetLogMask(c.table, c.entry), c.on) << c.table << "/" << c.entry;

    // A reload picks up changed masks.
    holtar_test::write_file("svc.xml", service_cfg("svc.log", "<ZEB><Interface><HSDA>On</HSDA></Interface></ZEB>"));
    EXPECT_EQ(svc.Reload(), 0);
    EXPECT_TRUE(svc.GetLogMask("ZEB/Interface", "HSDA"));
    // Unparsable XML makes Reload return nonzero.
    holtar_test::write_file("svc.xml", "<LOG_CFG><Broken>");
    EXPECT_NE(svc.Reload(), 0);
    svc.Stop();
}

TEST_F(LoggingTest, QueuedEventsReachTheListenerInOrder)
{
    StandardLogger lg;
    holtar_test::write_file("svc.xml", service_cfg("svc.log"));
    LogService svc;
    Listener listener;
    svc.SetListener(&listener);
    svc.SetConfigFile("svc.xml");
    svc.Start();
    std::atomic<int> count{0};
    // Auto-reset and set only by the 20th write, so the wait below ends only once all events have
    // been delivered.
    Event all(false, true);
    listener.onWrite = [&] {
        if (++count == 20)
            all.Set();
    };
    for (int i = 0; i < 20; ++i)
        svc.QueueEvent(make_event("event " + std::to_string(i)));
    ASSERT_EQ(all.Wait(kGenerous), 0);
    const auto written = listener.Written();
    ASSERT_EQ(written.size(), 20u);
    EXPECT_EQ(written[0], "t|TYPE|src.cpp|9|event 0");
    EXPECT_EQ(written[19], "t|TYPE|src.cpp|9|event 19");
    svc.Stop();
}

TEST_F(LoggingTest, DeliveryEndsAtTheNextEventOnceTerminateIsSignalled)
{
    // DeliverPending is called directly on the test thread, so no delivery thread competes for the
    // queue.
    LogService svc; // not started: the test thread runs the delivery body
    Listener listener;
    svc.SetListener(&listener);
    // Manual-reset, so once onWrite sets it, it stays set for the delivery loop's next check.
    Event terminate(true, true);
    listener.onWrite = [&] { terminate.Set(); };
    for (int i = 0; i < 5; ++i)
        svc.QueueEvent(make_event("e" + std::to_string(i)));
    // The first write sets terminate, so delivery stops before the second event and four stay
    // queued.
    EXPECT_EQ(svc.DeliverPending(terminate), 0u);
    EXPECT_EQ(listener.Written().size(), 1u);
    EXPECT_EQ(svc.PendingEvents(), 4u);
}

TEST_F(LoggingTest, ViewerReplacingTheConfigurationIsToldToTheListener)
{
    StandardLogger lg;
    holtar_test::write_file("svc.xml", service_cfg("svc.log"));
    LogService svc;
    Listener listener;
    svc.SetListener(&listener);
    svc.SetConfigFile("svc.xml");
    svc.Start();

    // A command as the viewer channel queues it (its viewer has gone: no reply).
    const std::string replacement = service_cfg("svc.log", "<ZEB><Interface><GDA>On</GDA></Interface></ZEB>");
    auto cmd = std::make_unique<slogipc_cmd>();
    cmd->lc = lg.Ctrl();
    cmd->type = SLOGIPC_MSG_PUT_CFG;
    // len excludes the terminator, while the body buffer holds it too.
    cmd->len = static_cast<int32_t>(replacement.size());
    cmd->body = std::make_unique<char[]>(replacement.size() + 1);
    std::memcpy(cmd->body.get(), replacement.c_str(), replacement.size() + 1);
    // The test gives up its ownership of the command when it queues it.
    slogipc_queue_cmd(cmd.release());

    ASSERT_EQ(listener.changed.Wait(kGenerous), 0); // carried out by the 100 ms timer
    EXPECT_EQ(listener.changes.load(), 1);
    // The configuration file is rewritten with exactly the viewer's text, and its masks take
    // effect.
    EXPECT_EQ(holtar_test::read_file("svc.xml"), replacement);
    EXPECT_TRUE(svc.GetLogMask("ZEB/Interface", "GDA"));
    svc.Stop();
}

TEST_F(LoggingTest, DestroyingAStartedServiceStopsIt)
{
    StandardLogger lg;
    holtar_test::write_file("svc.xml", service_cfg("svc.log"));
    {
        LogService svc;
        Listener listener;
        svc.SetListener(&listener);
        svc.SetConfigFile("svc.xml");
        svc.Start();
        svc.Start(); // already started: nothing
        svc.QueueEvent(make_event("one"));
        ASSERT_EQ(listener.wrote.Wait(kGenerous), 0);
        // The listener is declared after svc and so is destroyed first; clearing it keeps svc's
        // destructor from reaching a destroyed listener.
        svc.SetListener(nullptr);
    }
    // Destroying the started service cleared the main logger's file bit, as Stop does.
    EXPECT_EQ(lg.logCtrl & LOG_FILE_EN, 0u);
}

// ---------------------------------------------------------------- process-wide helpers
class Resolver : public DafNameResolver {
public:
    std::string ClassName(const GDA::DAFIdentifiers::CResourceID*) override { return "Breaker"; }
    std::string PropertyName(const GDA::DAFIdentifiers::CResourceID*) override { return ""; }
};

TEST(LoggingHelpers, NameResolverIsSetAndRemoved)
{
    // The resolver is process-wide, so this check relies on no earlier test leaving one set.
    EXPECT_EQ(dafGetNameResolver(), nullptr);
    Resolver r;
    dafSetNameResolver(&r);
    EXPECT_EQ(dafGetNameResolver(), &r);
    EXPECT_EQ(dafGetNameResolver()->ClassName(nullptr), "Breaker");
    dafSetNameResolver(nullptr);
    EXPECT_EQ(dafGetNameResolver(), nullptr);
}

TEST(LoggingHelpers, ConfigDirectoryIsMadeUnderHomeOrTheWorkingDirectory)
{
    namespace fs = std::filesystem;
    const char* old = std::getenv("HOLTAR_HOME");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = old != nullptr ? old : "";
    const fs::path home = fs::current_path() / "home";
    fs::create_directories(home);
    ::setenv("HOLTAR_HOME", home.c_str(), 1);
    // With HOLTAR_HOME set, the directory is HOLTAR_HOME/tavrel/config, and it is created.
    EXPECT_EQ(GetConfigDirectory(), (home / "tavrel" / "config").string());
    EXPECT_TRUE(fs::is_directory(home / "tavrel" / "config"));
    ::setenv("HOLTAR_HOME", "", 1);
    // An empty or unset HOLTAR_HOME falls back to the working directory.
    EXPECT_EQ(GetConfigDirectory(), (fs::current_path() / "tavrel" / "config").string());
    ::unsetenv("HOLTAR_HOME");
    EXPECT_EQ(GetConfigDirectory(), (fs::current_path() / "tavrel" / "config").string());
    EXPECT_TRUE(fs::is_directory("tavrel/config"));
    if (old != nullptr)
        ::setenv("HOLTAR_HOME", saved.c_str(), 1);
}

} // namespace

}  // namespace file_logging_test
