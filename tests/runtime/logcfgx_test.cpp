/*
 * Tests the logging configuration loader: an XML file's LogControl section fills a log_ctrl block,
 * its LogMasks section sets registered mask tables, and every leaf setting is saved by its path
 * for later lookup. Each test writes the file with load() and checks the block, the global masks,
 * the saved settings or the captured log lines; the loader changes process-wide masks and tables,
 * so the fixture clears saved settings and restores every mask and test table around each test.
 * Further groups cover reload against full load (a full load switches the log file), failures and
 * their traced retry, the mask template and its size estimate, concurrent loads and the read and
 * replace helpers used by viewer commands. Block owns the log_ctrl and frees the texts the loader
 * allocates with malloc.
 */
#include "runtime/logcfgx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "runtime/genlists.h"
#include "runtime/gensock2.h"
#include "runtime/glbsem.h"
#include "runtime/mem_chks.h"
#include "runtime/qv_dec.h"
#include "runtime/qv_enc.h"
#include "runtime/slogfil.h"
#include "runtime/slogmem.h"
#include "slog_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_logcfgx_test {

namespace {

using holtar_test::LineCapture;
using holtar_test::read_file;
using holtar_test::write_file;

// A block owned by the test; its texts are malloc'd as the loader expects.
struct Block {
    // Zero-initialised, so texts not set by a load stay null and free(nullptr) in the destructor
    // does nothing.
    log_ctrl lc{};
    Block() { slog_start(&lc, 2000); }
    ~Block()
    {
        // The log file a load may have opened is closed before the buffers are freed.
        slogfil_close(&lc);
        slog_free_buffers(&lc);
        std::free(lc.fileName);
        std::free(lc.memFileName);
        std::free(lc.ipcAppId);
        std::free(lc.ipcCallingIp);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

// Null becomes "<null>", so a missing text fails the comparison readably instead of building a
// string from a null pointer.
std::string text_of(const char* t)
{
    return t != nullptr ? t : "<null>";
}

// "Setting ..." lines as the loader prints them.
std::string setting(const char* head, const char* display, const std::string& value)
{
    char buf[400];
    // %-50.50s pads or cuts the display name to exactly 50 characters, then two spaces and the
    // value; "KindMasks/T_INT (Int)" gets 29 spaces of padding.
    std::snprintf(buf, sizeof buf, "%s%-50.50s  %s", head, display, value.c_str());
    return buf;
}

// A table with one entry of every kind, for the value conversions.
int32_t tInt = 1;
int32_t tLong = 2;
int16_t tShort = 3;
int32_t tInt32 = 4;
uint32_t tUint = 5;
uint32_t tUlong = 6;
uint16_t tUshort = 7;
uint32_t tUint32 = 8;
char* tString = nullptr;
char tBuffer[8] = "";
double tDouble = 0;
char* tPath = nullptr;
// Target of an entry with kind 17, which the loader neither sets nor traces; it must stay 99.
int32_t tIgnored = 99;
std::string hookText;
// Stays -100 unless the hook runs.
int32_t nestedLoadResult = -100;

// Hook for T_HOOK: reads the element's text into hookText and tries a nested load while the outer
// load is still running.
void kind_hook(QV_DEC_CTRL* ctrl, void*, const logcfg_entry* entry)
{
    char buf[100];
    int32_t size = 0;
    if (qv_get_string(ctrl, buf, sizeof buf, &size) == 0)
        hookText = std::string(entry->name) + "=" + buf;
    // The outer load is using kinds.xml at this point; the test expects this nested call to be
    // refused.
    nestedLoadResult = logcfgx_ex(nullptr, "kinds.xml", nullptr, 0, 0);
}

// Each entry gives the element name, a number (the buffer size for T_BUFFER, the bit for masks),
// the target, the kind, the description shown in traces, and a hook.
const logcfg_entry kindEntries[] = {
    {"T_INT", 0, &tInt, LOGCFG_KIND_INT, 0, "Int", nullptr},
    {"T_LONG", 0, &tLong, LOGCFG_KIND_LONG, 0, "Long", nullptr},
    {"T_SHORT", 0, &tShort, LOGCFG_KIND_SHORT, 0, "Short", nullptr},
    {"T_INT32", 0, &tInt32, LOGCFG_KIND_INT32, 0, "Int32", nullptr},
    {"T_UINT", 0, &tUint, LOGCFG_KIND_UINT, 0, "Uint", nullptr},
    {"T_ULONG", 0, &tUlong, LOGCFG_KIND_ULONG, 0, "Ulong", nullptr},
    {"T_USHORT", 0, &tUshort, LOGCFG_KIND_USHORT, 0, "Ushort", nullptr},
    {"T_UINT32", 0, &tUint32, LOGCFG_KIND_UINT32, 0, "Uint32", nullptr},
    {"T_STRING", 0, &tString, LOGCFG_KIND_STRING, 0, "String", nullptr},
    {"T_BUFFER", sizeof tBuffer, tBuffer, LOGCFG_KIND_BUFFER, 0, "Buffer", nullptr},
    {"T_DOUBLE", 0, &tDouble, LOGCFG_KIND_DOUBLE, 0, "Double", nullptr},
    {"T_PATH", 0, &tPath, LOGCFG_KIND_FILE_PATH, 0, "Path", nullptr},
    {"T_HOOK", 0, nullptr, LOGCFG_KIND_HOOK, 0, "Hook", kind_hook},
    {"T_IGNORED", 0, &tIgnored, 17, 0, "Ignored", nullptr},
};
// The count, 14, must match the number of entries above.
logcfg_table kindTable = {{nullptr, nullptr}, "KindMasks", 14, kindEntries};

uint32_t testMask = 0;
// All three masks set bits of one word; the third has no description, so the template writes no
// desc attribute for it.
const logcfg_entry testEntries[] = {
    {"TEST_LOG_ERR", 0x1, &testMask, LOGCFG_KIND_MASK, 0, "Error", nullptr},
    {"TEST_LOG_NERR", 0x2, &testMask, LOGCFG_KIND_MASK, 0, "Notice & more", nullptr},
    {"TEST_LOG_FLOW", 0x4, &testMask, LOGCFG_KIND_MASK, 0, nullptr, nullptr},
};
logcfg_table testTable = {{nullptr, nullptr}, "TestLogMasks", 3, testEntries};

class LogCfgTest : public ::testing::Test {
protected:
    // Saved settings from earlier tests are cleared, and every global mask a load can change is
    // saved for TearDown.
    void SetUp() override
    {
        logcfg_free_saved();
        saved_ = {SemaphoreLogMask, SocketLogMask, MemLogMask, QvLogMask, LogCfgLogMask};
        savedListDebug_ = list_debug_sel;
        testMask = 0;
    }
    void TearDown() override
    {
        logcfg_free_saved();
        // Test tables are unregistered so they do not appear in later templates or loads.
        logcfg_remove_table(&kindTable);
        logcfg_remove_table(&testTable);
        SemaphoreLogMask = saved_[0];
        SocketLogMask = saved_[1];
        MemLogMask = saved_[2];
        QvLogMask = saved_[3];
        LogCfgLogMask = saved_[4];
        list_debug_sel = savedListDebug_;
        // The loader allocates these string targets; they are freed so the next test starts from
        // null.
        std::free(tString);
        tString = nullptr;
        std::free(tPath);
        tPath = nullptr;
    }

    // Writes the configuration file and loads it.
    int32_t load(log_ctrl* lc, const std::string& xml, const char* prefix = nullptr, int reload = 0, int save = 1,
                 const char* maskSet = nullptr, const char* path = "logcfg.xml")
    {
        write_file(path, xml);
        return logcfgx_exx(lc, path, prefix, reload, save, maskSet);
    }

    // Order matches the restores in TearDown: semaphore, socket, memory, decoder, configuration.
    std::vector<uint32_t> saved_;
    uint8_t savedListDebug_ = 0;
};

// ---------------------------------------------------------------- LogControl

TEST_F(LogCfgTest, HandWrittenLogControlSetsEveryField)
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- logging of the test application -->
<LOG_CFG>
  <LogControl>
    <LogCommon>
      <HeaderLogTime>Off</HeaderLogTime>
      <LogElapsedTime>on</LogElapsedTime>
      <HeaderCr>Off</HeaderCr>
      <HeaderFilename>OFF</HeaderFilename>
      <HeaderLogType>On</HeaderLogType>
    </LogCommon>
    <LogFileAttributes>
      <LogFileEnable>On</LogFileEnable>
      <LogFileName>app.log</LogFileName>
      <LogFileSize>2000000</LogFileSize>
      <DestroyOldFile>On</DestroyOldFile>
      <HardFlush>On</HardFlush>
      <Setbuf>On</Setbuf>
      <MsgHeader>Off</MsgHeader>
      <Wipe>Off</Wipe>
      <Wrap>Off</Wrap>
    </LogFileAttributes>
    <LogMemoryAttributes>
      <LogMemoryEnable>On</LogMemoryEnable>
      <MemoryFileDump>On</MemoryFileDump>
      <MemoryFileName>mem.log</MemoryFileName>
      <LogMemoryItems>500</LogMemoryItems>
    </LogMemoryAttributes>
    <LogIpcAttributes>
      <LogIpcAppId>Holtar &amp; Co</LogIpcAppId>
      <LogIpcSmartMode>Off</LogIpcSmartMode>
      <LogIpcEditLogCfg>On</LogIpcEditLogCfg>
      <LogIpcMaxQueCount>250</LogIpcMaxQueCount>
      <LogIpcSealMode>2</LogIpcSealMode>
      <LogIpcSealTimeWindow>30</LogIpcSealTimeWindow>
      <LogIpcLineCountLimit>-1</LogIpcLineCountLimit>
      <LogIpcHeartbeatTxPeriod>2500.5</LogIpcHeartbeatTxPeriod>
      <LogIpcListenEnable>On</LogIpcListenEnable>
      <LogIpcListenPort>55160</LogIpcListenPort>
      <LogIpcNumListenPorts>4</LogIpcNumListenPorts>
      <LogIpcMaxListenConn>3</LogIpcMaxListenConn>
      <LogIpcCallEnable>On</LogIpcCallEnable>
      <LogIpcCallingPort>6000</LogIpcCallingPort>
      <LogIpcCallingIp>127.0.0.1</LogIpcCallingIp>
      <LogIpcCallingBackoff>1500</LogIpcCallingBackoff>
    </LogIpcAttributes>
  </LogControl>
</LOG_CFG>
)";
    Block b;
    // Header bit set beforehand, to show MsgHeader Off clears it.
    b.lc.memCtrl = MEM_CTRL_HDR_EN;
    // Not read from the file, so it must survive the load.
    b.lc.wrapPos = 77;
    ASSERT_EQ(load(&b.lc, xml), QV_PARSING_OK);

    const log_ctrl& lc = b.lc;
    // HeaderLogTime Off drops LOG_TIME_EN, HeaderCr and HeaderFilename Off set their inverted
    // bits, LogIpcSmartMode Off leaves out LOG_IPC_SMART; "on", "On" and "OFF" are all read.
    EXPECT_EQ(lc.logCtrl, LOG_ELAPSEDTIME_EN | LOG_NO_HEADER_CR | LOG_NO_FILENAME | LOG_FILE_EN | LOG_MEM_EN |
                              LOG_IPC_LISTEN_EN | LOG_IPC_CALL_EN);
    // DestroyOldFile On sets FIL_CTRL_NO_APPEND; Wipe, Wrap and MsgHeader are Off, so their bits
    // are absent.
    EXPECT_EQ(lc.fileCtrl, FIL_CTRL_NO_APPEND | FIL_CTRL_HARD_FLUSH | FIL_CTRL_SETBUF_EN);
    EXPECT_EQ(lc.memCtrl, MEM_CTRL_AUTODUMP); // the header bit follows MsgHeader
    EXPECT_EQ(text_of(lc.fileName), "app.log");
    EXPECT_EQ(lc.fileSize, 2000000u);
    EXPECT_EQ(text_of(lc.memFileName), "mem.log");
    EXPECT_EQ(lc.memItems, 500);
    // The entity in the file is decoded to '&'.
    EXPECT_EQ(text_of(lc.ipcAppId), "Holtar & Co");
    EXPECT_EQ(lc.ipcEditLogCfg, 1u);
    EXPECT_EQ(lc.ipcMaxQueCount, 250u);
    EXPECT_EQ(lc.ipcSealMode, 2);
    EXPECT_EQ(lc.ipcSealTimeWindow, 30);
    EXPECT_EQ(lc.ipcLineCountLimit, -1);
    EXPECT_DOUBLE_EQ(lc.ipcHeartbeatTxPeriod, 2500.5);
    EXPECT_EQ(lc.ipcListenPort, 55160);
    EXPECT_EQ(lc.ipcNumListenPorts, 4);
    EXPECT_EQ(lc.ipcMaxListenConn, 3u);
    EXPECT_EQ(lc.ipcCallingPort, 6000);
    EXPECT_EQ(text_of(lc.ipcCallingIp), "127.0.0.1");
    EXPECT_EQ(lc.ipcCallingBackoff, 1500u);
    EXPECT_EQ(lc.wrapPos, 77); // not a configuration field
    // Set by a successful load; a failed load leaves it 0.
    EXPECT_EQ(lc.configured, 1);
}

TEST_F(LogCfgTest, EmptyLogControlTurnsOnTheDefaults)
{
    Block b;
    // File logging on beforehand; it survives the defaults an empty LogControl applies.
    b.lc.logCtrl = LOG_FILE_EN;
    b.lc.ipcHeartbeatTxPeriod = 500;
    b.lc.fileName = ::strdup("keep.log");
    char* before = b.lc.fileName;
    ASSERT_EQ(load(&b.lc, "<LOG_CFG><LogControl></LogControl></LOG_CFG>"), QV_PARSING_OK);
    // An empty section turns on timestamps and smart mode, and the heartbeat period goes back to
    // 0.
    EXPECT_EQ(b.lc.logCtrl, LOG_FILE_EN | LOG_TIME_EN | LOG_IPC_SMART);
    EXPECT_EQ(b.lc.fileCtrl, FIL_CTRL_WIPE_EN | FIL_CTRL_WRAP_EN | FIL_CTRL_MSG_HDR_EN);
    EXPECT_EQ(b.lc.memCtrl, MEM_CTRL_HDR_EN);
    EXPECT_EQ(b.lc.ipcHeartbeatTxPeriod, 0.0);
    // The pointer itself is compared: a text the file does not give is neither replaced nor freed.
    EXPECT_EQ(b.lc.fileName, before); // a text the file does not give stays the block's own

    // The same with an empty tag.
    b.lc.logCtrl = 0;
    // A self-closing LogControl applies the same defaults as an empty one.
    ASSERT_EQ(load(&b.lc, "<LOG_CFG><LogControl/></LOG_CFG>"), QV_PARSING_OK);
    EXPECT_EQ(b.lc.logCtrl, LOG_TIME_EN | LOG_IPC_SMART);
}

TEST_F(LogCfgTest, FileWithoutLogControlLeavesTheBlockUnchanged)
{
    Block b;
    b.lc.logCtrl = LOG_FILE_EN | LOG_NO_HEADER_CR;
    b.lc.fileCtrl = FIL_CTRL_HARD_FLUSH;
    b.lc.ipcHeartbeatTxPeriod = 500;
    b.lc.fileName = ::strdup("keep.log");
    // Only LogMasks is present, so the block keeps every value set above, yet the load still marks
    // it configured.
    ASSERT_EQ(load(&b.lc, "<LOG_CFG><LogMasks><X>On</X></LogMasks></LOG_CFG>"), QV_PARSING_OK);
    EXPECT_EQ(b.lc.logCtrl, LOG_FILE_EN | LOG_NO_HEADER_CR);
    EXPECT_EQ(b.lc.fileCtrl, FIL_CTRL_HARD_FLUSH);
    EXPECT_EQ(b.lc.ipcHeartbeatTxPeriod, 500.0);
    EXPECT_EQ(text_of(b.lc.fileName), "keep.log");
    EXPECT_EQ(b.lc.configured, 1);
}

TEST_F(LogCfgTest, DirectoryPrefixAppliesToRelativeFileNames)
{
    const std::string xml = "<LOG_CFG><LogControl><LogFileName>app.log</LogFileName>"
                            "<MemoryFileName>/var/tmp/mem.log</MemoryFileName>"
                            "<LogIpcAppId>app.log</LogIpcAppId></LogControl></LOG_CFG>";
    Block b;
    // The prefix goes before relative file names only.
    ASSERT_EQ(load(&b.lc, xml, "tavrel/config/"), QV_PARSING_OK);
    EXPECT_EQ(text_of(b.lc.fileName), "tavrel/config/app.log");
    EXPECT_EQ(text_of(b.lc.memFileName), "/var/tmp/mem.log"); // an absolute path stands as given
    EXPECT_EQ(text_of(b.lc.ipcAppId), "app.log");             // plain texts get no prefix

    Block plain;
    ASSERT_EQ(load(&plain.lc, xml), QV_PARSING_OK);
    EXPECT_EQ(text_of(plain.lc.fileName), "app.log");
}

TEST_F(LogCfgTest, RepeatedAndReplacedTextsAreFreed)
{
    // Leak checking (ASan) shows that every replaced text is released.
    Block b;
    b.lc.fileName = ::strdup("old.log");
    b.lc.ipcCallingIp = ::strdup("10.0.0.1");
    // Values are taken in order, so the last LogFileName across both sections wins, and each text
    // it replaces is freed.
    ASSERT_EQ(load(&b.lc, "<LOG_CFG><LogControl><LogFileName>a.log</LogFileName><LogFileName>b.log</LogFileName>"
                          "</LogControl><LogControl><LogFileName>c.log</LogFileName></LogControl></LOG_CFG>"),
              QV_PARSING_OK);
    EXPECT_EQ(text_of(b.lc.fileName), "c.log");
    // A text the file never gives is kept, even across two LogControl sections.
    EXPECT_EQ(text_of(b.lc.ipcCallingIp), "10.0.0.1");

    // Without a block the LogControl texts are read and dropped.
    ASSERT_EQ(load(nullptr, "<LOG_CFG><LogControl><LogFileName>x.log</LogFileName></LogControl></LOG_CFG>"),
              QV_PARSING_OK);
}

TEST_F(LogCfgTest, MalformedValuesKeepTheirSettingAndLoadingGoesOn)
{
    Block b;
    b.lc.fileSize = 1000;
    b.lc.ipcListenPort = 55157;
    b.lc.logCtrl = LOG_TIME_EN;
    LineCapture cap;
    // "big" is not a number, 70000 is above the largest port, 65535, and "maybe" is neither On nor
    // Off; the LogFileEnable after them still applies.
    ASSERT_EQ(load(&b.lc, "<LOG_CFG><LogControl><LogFileSize>big</LogFileSize>"
                          "<LogIpcListenPort>70000</LogIpcListenPort><HeaderLogTime>maybe</HeaderLogTime>"
                          "<LogFileEnable>On</LogFileEnable></LogControl></LOG_CFG>"),
              QV_PARSING_OK);
    EXPECT_EQ(b.lc.fileSize, 1000u);
    EXPECT_EQ(b.lc.ipcListenPort, 55157);
    EXPECT_TRUE(b.lc.logCtrl & LOG_TIME_EN);
    EXPECT_TRUE(b.lc.logCtrl & LOG_FILE_EN);
    EXPECT_TRUE(cap.has("'big'")); // the reader reports each malformed value
    EXPECT_TRUE(cap.has("'maybe'"));
}

// ---------------------------------------------------------------- reload and file switch

TEST_F(LogCfgTest, ReloadKeepsTheLogFileWhileANewLoadSwitchesIt)
{
    // Builds a file naming the log file and setting GS_LOG_FLOW, with HeaderLogTime Off.
    auto cfg = [](const char* file, const char* flow) {
        return std::string("<LOG_CFG><LogControl><LogFileEnable>On</LogFileEnable><LogFileName>") + file +
               "</LogFileName><LogFileSize>100000</LogFileSize><HeaderLogTime>Off</HeaderLogTime></"
               "LogControl><LogMasks><SemaphoreLogMasks>"
               "<GS_LOG_FLOW>" +
               flow + "</GS_LOG_FLOW></SemaphoreLogMasks></LogMasks></LOG_CFG>";
    };
    Block b;
    ASSERT_EQ(load(&b.lc, cfg("first.log", "Off")), QV_PARSING_OK);
    // Writing a line makes the block open first.log.
    slog(&b.lc, "TEST", __FILE__, __LINE__, "line one");
    ASSERT_TRUE(b.lc.fileState & FIL_STATE_OPEN);

    // Reload: masks are applied, the block's LogControl settings stay.
    ASSERT_EQ(load(&b.lc, cfg("second.log", "On"), nullptr, 1), QV_PARSING_OK);
    EXPECT_TRUE(SemaphoreLogMask & GS_LOG_FLOW_MASK);
    EXPECT_EQ(text_of(b.lc.fileName), "first.log");
    EXPECT_TRUE(b.lc.fileState & FIL_STATE_OPEN);
    slog(&b.lc, "TEST", __FILE__, __LINE__, "line two");
    // A reload never opens the file the new configuration names.
    EXPECT_FALSE(std::filesystem::exists("second.log"));

    // A load without the reload flag closes the old file; the new one says where the earlier lines are.
    ASSERT_EQ(load(&b.lc, cfg("second.log", "Off")), QV_PARSING_OK);
    EXPECT_FALSE(SemaphoreLogMask & GS_LOG_FLOW_MASK);
    EXPECT_EQ(text_of(b.lc.fileName), "second.log");
    slog(&b.lc, "TEST", __FILE__, __LINE__, "line three");
    // Closed before reading, so both files hold every line written.
    slogfil_close(&b.lc);
    const std::string first = read_file("first.log");
    const std::string second = read_file("second.log");
    EXPECT_NE(first.find("line one"), std::string::npos);
    EXPECT_NE(first.find("line two"), std::string::npos);
    EXPECT_EQ(first.find("line three"), std::string::npos);
    // The new file starts with a pointer to the old one.
    EXPECT_NE(second.find("See the file 'first.log' for messages logged before or during Logging config"),
              std::string::npos);
    EXPECT_NE(second.find("line three"), std::string::npos);
}

// Makes a block the main block while alive.
class MainBlock {
public:
    // Makes lc the block the logging calls use as sLogCtrl, swapped under the slog lock; the
    // destructor puts the earlier block back.
    explicit MainBlock(log_ctrl* lc)
    {
        SLOG_LOCK();
        prev_ = sLogCtrl;
        sLogCtrl = lc;
        SLOG_UNLOCK();
    }
    ~MainBlock()
    {
        SLOG_LOCK();
        sLogCtrl = prev_;
        SLOG_UNLOCK();
    }
    MainBlock(const MainBlock&) = delete;
    MainBlock& operator=(const MainBlock&) = delete;

private:
    log_ctrl* prev_;
};

TEST_F(LogCfgTest, TheMainBlockLogsItsOwnConfigurationIntoItsNewFile)
{
    auto cfg = [](const char* file) {
        return std::string("<LOG_CFG><LogControl><LogFileEnable>On</LogFileEnable><LogFileName>") + file +
               "</LogFileName><LogFileSize>100000</LogFileSize></LogControl><LogMasks><LOGCFG>"
               "<LOGCFG_FLOW>On</LOGCFG_FLOW><LOGCFG_CFG>On</LOGCFG_CFG></LOGCFG><SemaphoreLogMasks>"
               "<GS_LOG_FLOW>Off</GS_LOG_FLOW></SemaphoreLogMasks></LogMasks></LOG_CFG>";
    };
    Block b;
    // The block becomes the main one, so the loader's own trace and dump go into its file.
    MainBlock main(&b.lc);
    ASSERT_EQ(load(&b.lc, cfg("main.log")), QV_PARSING_OK);
    // A second full load switches from main.log to other.log.
    ASSERT_EQ(load(&b.lc, cfg("other.log")), QV_PARSING_OK);
    slogfil_close(&b.lc);
    const std::string first = read_file("main.log");
    // The first load's trace and dump went to main.log.
    EXPECT_NE(first.find(setting("Setting log mask ", "SemaphoreLogMasks/GS_LOG_FLOW (Flow)", "OFF")),
              std::string::npos);
    EXPECT_NE(first.find("    LogFileName          :'main.log'"), std::string::npos);
    EXPECT_NE(first.find("Logging configuration complete"), std::string::npos);
    const std::string second = read_file("other.log");
    EXPECT_NE(second.find("See the file 'main.log' for messages logged before or during Logging config"),
              std::string::npos);
    // What the second load logs after taking the new settings over goes to the new file.
    EXPECT_NE(second.find(setting("Setting log mask ", "SemaphoreLogMasks/GS_LOG_FLOW (Flow)", "OFF")),
              std::string::npos);
    EXPECT_NE(second.find("    LogFileName          :'other.log'"), std::string::npos);
}

// ---------------------------------------------------------------- failures

TEST_F(LogCfgTest, FailedParseTurnsFileLoggingOnAndIsRetriedWithTracing)
{
    Block b;
    b.lc.logCtrl = LOG_TIME_EN;
    const uint32_t qvBefore = QvLogMask;
    LineCapture cap;
    // The closing LOG_CFG tag is missing, so parsing fails.
    int32_t rc = load(&b.lc, "<LOG_CFG><LogControl><HeaderCr>Off</HeaderCr></LogControl>");
    EXPECT_NE(rc, QV_PARSING_OK);
    // A failed load turns file logging on.
    EXPECT_TRUE(b.lc.logCtrl & LOG_FILE_EN);
    EXPECT_EQ(b.lc.configured, 0);
    // The failed file is parsed a second time with the decoder's trace on.
    EXPECT_TRUE(cap.has("ERROR Parsing Logging Configuration File: Trying again w/debug on ... "));
    // The retry happens once, even though it fails again.
    EXPECT_EQ(cap.count("ERROR Parsing"), 1u); // one retry only
    EXPECT_TRUE(cap.has("Start element 'LOG_CFG'")) << "the retry traces the decoder";
    // The retry leaves the configuration log mask at error, notice and flow; TearDown restores it.
    EXPECT_EQ(LogCfgLogMask, LOGCFG_ERR_MASK | LOGCFG_NERR_MASK | LOGCFG_FLOW_MASK);
    EXPECT_EQ(QvLogMask, qvBefore); // the decoder's tracing ends with the load

    // A good file that does not mention file logging leaves it on.
    ASSERT_EQ(load(&b.lc, "<LOG_CFG><LogControl><HeaderCr>Off</HeaderCr></LogControl></LOG_CFG>"), QV_PARSING_OK);
    EXPECT_TRUE(b.lc.logCtrl & LOG_FILE_EN);
    EXPECT_TRUE(b.lc.logCtrl & LOG_NO_HEADER_CR);
    EXPECT_EQ(b.lc.configured, 1);
}

TEST_F(LogCfgTest, UnreadableMalformedAndOversizedFilesReturnTheirError)
{
    struct Case {
        const char* name;
        std::string content; // empty: no file at all
        int32_t rc;
    };
    // LOGCFGX_MAX_FILE_SIZE spaces plus the tags, so the file is over the size limit.
    const std::string big = "<LOG_CFG><LogMasks>" + std::string(LOGCFGX_MAX_FILE_SIZE, ' ') + "</LogMasks></LOG_CFG>";
    const Case cases[] = {
        {"missing", "", QV_FILE_NOT_FOUND},
        {"mismatched end tag", "<LOG_CFG><LogMasks><A>On</B></LogMasks></LOG_CFG>", QV_XML_MALFORMED},
        {"mismatched setting", "<LOG_CFG><LogControl><LogFileEnable>On</LogFileEnabled></LogControl></LOG_CFG>",
         QV_XML_MALFORMED},
        {"unclosed", "<LOG_CFG><LogMasks>", QV_XML_MALFORMED},
        {"text too long", "<LOG_CFG><LogMasks><A>" + std::string(3000, 'x') + "</A></LogMasks></LOG_CFG>",
         QV_USER_ERROR},
        {"oversized", big, QV_USER_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b;
        // Removes any file from an earlier case, so "missing" really has no file.
        std::filesystem::remove("bad.xml");
        if (!c.content.empty())
            write_file("bad.xml", c.content);
        LineCapture cap;
        EXPECT_EQ(logcfgx_exx(&b.lc, "bad.xml", nullptr, 0, 1, nullptr), c.rc);
        // Every failure kind turns file logging on and leaves the block unconfigured.
        EXPECT_TRUE(b.lc.logCtrl & LOG_FILE_EN);
        EXPECT_EQ(b.lc.configured, 0);
        EXPECT_TRUE(cap.has("ERROR Parsing Logging Configuration File"));
    }
    LineCapture cap;
    // A null path is reported as file not found.
    EXPECT_EQ(logcfgx_exx(nullptr, nullptr, nullptr, 0, 1, nullptr), QV_FILE_NOT_FOUND);
    write_file("bad.xml", big);
    // The size check also applies without a block and names the limit in its message.
    EXPECT_NE(logcfgx_exx(nullptr, "bad.xml", nullptr, 0, 1, nullptr), QV_PARSING_OK);
    EXPECT_TRUE(cap.has("is larger than 999999 bytes"));
}

// ---------------------------------------------------------------- masks and saved settings

TEST_F(LogCfgTest, MasksAreAppliedAndEverySettingIsSavedByPath)
{
    const std::string xml = R"(<LOG_CFG>
  <LogMasks>
    <SemaphoreLogMasks>
      <GS_LOG_FLOW>On</GS_LOG_FLOW>
      <GS_LOG_ERR>Off</GS_LOG_ERR>
    </SemaphoreLogMasks>
    <QvLogMasks><Tracing><QV_LOG_ENC>On</QV_LOG_ENC></Tracing></QvLogMasks>
    <GenListLogMasks><ListDebugSel>On</ListDebugSel></GenListLogMasks>
    <ZEB>
      <Interface><GDA>On</GDA><HSDA>off</HSDA></Interface>
      <Transport><Encoding>verbose &amp; more</Encoding></Transport>
    </ZEB>
    <APP_LOG_X>On</APP_LOG_X>
  </LogMasks>
</LOG_CFG>)";
    // Error bit set beforehand, so GS_LOG_ERR Off must clear it.
    SemaphoreLogMask = GS_LOG_ERR_MASK;
    QvLogMask = QV_LOG_ERR_MASK;
    list_debug_sel = 0;
    ASSERT_EQ(load(nullptr, xml), QV_PARSING_OK);
    EXPECT_EQ(SemaphoreLogMask, GS_LOG_FLOW_MASK);
    // Only bits named in the file change: the error bit set above stays and the encoder bit is
    // added.
    EXPECT_EQ(QvLogMask, QV_LOG_ERR_MASK | QV_LOG_ENC_MASK); // the file's value holds after the load
    EXPECT_EQ(list_debug_sel, 1);

    // Saved paths start below LogMasks and name every level down to the leaf.
    const logcfg_saved* s = logcfg_find_saved("SemaphoreLogMasks/GS_LOG_FLOW");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, LOGCFG_KIND_MASK);
    EXPECT_EQ(s->value, 1);
    EXPECT_EQ(std::string(s->name), "GS_LOG_FLOW");
    s = logcfg_find_saved("SemaphoreLogMasks/GS_LOG_ERR");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->value, 0);

    // Unknown names: "On"/"Off" as booleans, anything else as text.
    s = logcfg_find_saved("ZEB/Interface/GDA");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, LOGCFG_KIND_BOOL);
    EXPECT_EQ(s->value, 1);
    s = logcfg_lookup_saved("ZEB/Interface/HSDA");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->value, 0);
    s = logcfg_lookup_saved("ZEB/Transport/Encoding");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, LOGCFG_KIND_STRING);
    EXPECT_EQ(text_of(s->text), "verbose & more");
    // A leaf directly under LogMasks is saved under its bare name.
    EXPECT_NE(logcfg_lookup_saved("APP_LOG_X"), nullptr);

    // Containers are not settings.
    EXPECT_EQ(logcfg_find_saved("ZEB"), nullptr);
    EXPECT_EQ(logcfg_find_saved("ZEB/Interface"), nullptr);
    EXPECT_EQ(logcfg_find_saved("SemaphoreLogMasks"), nullptr);

    // Table and entry alone find an entry nested in a group; a bare name finds the element.
    s = logcfg_lookup_saved("QvLogMasks/QV_LOG_ENC");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->path), "QvLogMasks/Tracing/QV_LOG_ENC");
    EXPECT_EQ(logcfg_find_saved("QvLogMasks/QV_LOG_ENC"), nullptr);
    s = logcfg_lookup_saved("GDA");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->path), "ZEB/Interface/GDA");
    EXPECT_EQ(logcfg_lookup_saved("ZEB/Interface"), nullptr); // a container
    EXPECT_EQ(logcfg_lookup_saved("ZEB/Interface/TSDA"), nullptr);
    EXPECT_EQ(logcfg_lookup_saved(nullptr), nullptr);

    // Clearing the saved settings empties both lookups.
    logcfg_free_saved();
    EXPECT_EQ(logcfg_lookup_saved("ZEB/Interface/GDA"), nullptr);
}

TEST_F(LogCfgTest, ALaterLoadReplacesTheSettingOfTheSamePath)
{
    ASSERT_EQ(load(nullptr, "<LOG_CFG><LogMasks><ZEB><Interface><GDA>On</GDA><TSDA>On</TSDA></Interface></ZEB>"
                            "</LogMasks></LOG_CFG>"),
              QV_PARSING_OK);
    // The second load saves GDA again, replacing its value, and keeps TSDA, which it did not
    // mention.
    ASSERT_EQ(load(nullptr, "<LOG_CFG><LogMasks><ZEB><Interface><GDA>Off</GDA></Interface></ZEB></LogMasks>"
                            "</LOG_CFG>"),
              QV_PARSING_OK);
    const logcfg_saved* gda = logcfg_find_saved("ZEB/Interface/GDA");
    ASSERT_NE(gda, nullptr);
    EXPECT_EQ(gda->value, 0);
    ASSERT_NE(logcfg_find_saved("ZEB/Interface/TSDA"), nullptr);

    // A former leaf that is now a container is dropped.
    ASSERT_EQ(load(nullptr, "<LOG_CFG><LogMasks><ZEB><Interface><GDA><Detail>On</Detail></GDA></Interface></ZEB>"
                            "</LogMasks></LOG_CFG>"),
              QV_PARSING_OK);
    EXPECT_EQ(logcfg_find_saved("ZEB/Interface/GDA"), nullptr);
    EXPECT_NE(logcfg_find_saved("ZEB/Interface/GDA/Detail"), nullptr);
}

TEST_F(LogCfgTest, WithoutSavingUnknownMasksAreOnlyReported)
{
    LineCapture cap;
    // save is 0, and LOGCFG_FLOW is on so the trace line is written.
    ASSERT_EQ(load(nullptr,
                   "<LOG_CFG><LogMasks><LOGCFG><LOGCFG_FLOW>On</LOGCFG_FLOW></LOGCFG>"
                   "<Other><APP_LOG_Y>On</APP_LOG_Y><Plain>On</Plain></Other></LogMasks></LOG_CFG>",
                   nullptr, 0, 0),
              QV_PARSING_OK);
    EXPECT_EQ(logcfg_lookup_saved("Other/APP_LOG_Y"), nullptr);
    char line[100];
    // The reported name is padded to 20 characters.
    std::snprintf(line, sizeof line, "        log mask %-20s  ignored", "APP_LOG_Y");
    EXPECT_TRUE(cap.has(line));
    // Plain has no "LOG_" in its name, so it is neither saved nor reported.
    EXPECT_FALSE(cap.has("Plain")); // only names with "LOG_" are reported
}

TEST_F(LogCfgTest, MaskSetSelectsOneGroupOfMasks)
{
    const std::string xml = R"(<LOG_CFG><LogMasks>
  <Site1><SemaphoreLogMasks><GS_LOG_FLOW>On</GS_LOG_FLOW></SemaphoreLogMasks><A>On</A></Site1>
  <Site2><SemaphoreLogMasks><GS_LOG_NERR>Off</GS_LOG_NERR></SemaphoreLogMasks><X><Site2>On</Site2></X></Site2>
  <Site1><B>On</B></Site1>
</LogMasks></LOG_CFG>)";
    SemaphoreLogMask = GS_LOG_ERR_MASK | GS_LOG_NERR_MASK;
    // Only top-level groups named Site2 are read; their children are applied and saved without the
    // Site2 level.
    ASSERT_EQ(load(nullptr, xml, nullptr, 0, 1, "Site2"), QV_PARSING_OK);
    // GS_LOG_NERR Off from Site2 clears that bit; GS_LOG_FLOW On from Site1 is not applied.
    EXPECT_EQ(SemaphoreLogMask, GS_LOG_ERR_MASK);
    EXPECT_NE(logcfg_find_saved("SemaphoreLogMasks/GS_LOG_NERR"), nullptr);
    // A Site2 element nested under X is an ordinary setting, not a mask-set group.
    EXPECT_NE(logcfg_find_saved("X/Site2"), nullptr);
    EXPECT_EQ(logcfg_find_saved("A"), nullptr);
    EXPECT_EQ(logcfg_find_saved("B"), nullptr);
    // Neither Site1 group is read, so none of their settings are saved.
    EXPECT_EQ(logcfg_find_saved("SemaphoreLogMasks/GS_LOG_FLOW"), nullptr);
}

TEST_F(LogCfgTest, EveryKindOfValue)
{
    // Registers the kinds table, so its entries are converted rather than saved as unknown names.
    logcfg_add_table(&kindTable);
    const std::string xml = R"(<LOG_CFG><LogMasks><LOGCFG><LOGCFG_FLOW>On</LOGCFG_FLOW></LOGCFG><KindMasks>
  <T_INT>-12</T_INT><T_LONG>-2147483648</T_LONG><T_SHORT>-300</T_SHORT><T_INT32>42</T_INT32>
  <T_UINT>4000000000</T_UINT><T_ULONG>4294967295</T_ULONG><T_USHORT>65535</T_USHORT><T_UINT32>7</T_UINT32>
  <T_STRING>first</T_STRING><T_STRING>second &lt;2&gt;</T_STRING>
  <T_BUFFER>abcdefghijklmnop</T_BUFFER><T_DOUBLE>0.125</T_DOUBLE><T_PATH>x.dump</T_PATH>
  <T_HOOK>hooked</T_HOOK><T_IGNORED>5</T_IGNORED>
</KindMasks></LogMasks></LOG_CFG>)";
    write_file("kinds.xml", xml);
    LineCapture cap;
    // The "dir/" prefix here affects only the file-path entry.
    ASSERT_EQ(logcfgx_exx(nullptr, "kinds.xml", "dir/", 0, 1, nullptr), QV_PARSING_OK);
    EXPECT_EQ(tInt, -12);
    // The smallest 32-bit value is accepted for the long kind.
    EXPECT_EQ(tLong, INT32_MIN);
    EXPECT_EQ(tShort, -300);
    EXPECT_EQ(tInt32, 42);
    EXPECT_EQ(tUint, 4000000000u);
    EXPECT_EQ(tUlong, UINT32_MAX);
    EXPECT_EQ(tUshort, 65535);
    EXPECT_EQ(tUint32, 7u);
    // The second T_STRING replaces the first, with its entities decoded.
    EXPECT_EQ(text_of(tString), "second <2>");
    // The 8-byte buffer holds 7 characters and the terminator; the rest is cut.
    EXPECT_EQ(std::string(tBuffer), "abcdefg"); // bounded by the buffer
    EXPECT_EQ(tDouble, 0.125);
    EXPECT_EQ(text_of(tPath), "dir/x.dump");
    EXPECT_EQ(hookText, "T_HOOK=hooked");
    // The hook's nested load was refused while this load ran.
    EXPECT_EQ(nestedLoadResult, QV_USER_ERROR); // no load inside a load
    EXPECT_EQ(tIgnored, 99);

    // What the saved settings record.
    const logcfg_saved* s = logcfg_lookup_saved("KindMasks/T_INT");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, LOGCFG_KIND_INT);
    EXPECT_EQ(s->value, -12);
    s = logcfg_lookup_saved("KindMasks/T_UINT");
    ASSERT_NE(s, nullptr);
    // The saved value holds 4000000000, above the largest 32-bit signed value.
    EXPECT_EQ(s->value, 4000000000);
    s = logcfg_lookup_saved("KindMasks/T_DOUBLE");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->dvalue, 0.125);
    s = logcfg_lookup_saved("KindMasks/T_PATH");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(text_of(s->text), "dir/x.dump");
    s = logcfg_lookup_saved("KindMasks/T_BUFFER");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(text_of(s->text), "abcdefg");

    // The trace of each setting.
    EXPECT_TRUE(cap.has(setting("Setting          ", "KindMasks/T_INT (Int)", "-12")));
    EXPECT_TRUE(cap.has(setting("Setting          ", "KindMasks/T_ULONG (Ulong)", "4294967295")));
    EXPECT_TRUE(cap.has(setting("Setting          ", "KindMasks/T_STRING (String)", "'second <2>'")));
    // Doubles are traced with four decimals.
    EXPECT_TRUE(cap.has(setting("Setting          ", "KindMasks/T_DOUBLE (Double)", "0.1250")));
    EXPECT_TRUE(cap.has(setting("Setting          ", "KindMasks/T_PATH (Path)", "'dir/x.dump'")));
    EXPECT_FALSE(cap.has("T_IGNORED"));

    // Out-of-range values keep the setting.
    ASSERT_EQ(load(nullptr, "<LOG_CFG><LogMasks><KindMasks><T_USHORT>65536</T_USHORT><T_SHORT>x</T_SHORT>"
                            "<T_UINT>-1</T_UINT></KindMasks></LogMasks></LOG_CFG>"),
              QV_PARSING_OK);
    EXPECT_EQ(tUshort, 65535);
    EXPECT_EQ(tShort, -300);
    EXPECT_EQ(tUint, 4000000000u);
}

TEST_F(LogCfgTest, FlowTraceAndConfigurationDump)
{
    const std::string xml = R"(<LOG_CFG>
  <LogControl><LogFileEnable>On</LogFileEnable><LogFileName>t.log</LogFileName><LogFileSize>4096</LogFileSize>
    <LogIpcAppId>App</LogIpcAppId><LogIpcSealTimeWindow>9</LogIpcSealTimeWindow></LogControl>
  <LogMasks>
    <LOGCFG><LOGCFG_FLOW>On</LOGCFG_FLOW><LOGCFG_CFG>On</LOGCFG_CFG></LOGCFG>
    <MemAllocDbgCtrl><MemHeapCheck>Off</MemHeapCheck></MemAllocDbgCtrl>
    <SemaphoreLogMasks><GS_LOG_FLOW>On</GS_LOG_FLOW></SemaphoreLogMasks>
    <ZEB><Interface><GDA>On</GDA></Interface><Transport><Encoding>verbose</Encoding></Transport></ZEB>
  </LogMasks>
</LOG_CFG>)";
    Block b;
    LineCapture cap;
    ASSERT_EQ(load(&b.lc, xml), QV_PARSING_OK);
    // Masks from registered tables are traced as log masks with the entry's description.
    EXPECT_TRUE(cap.has(setting("Setting log mask ", "SemaphoreLogMasks/GS_LOG_FLOW (Flow)", "ON")));
    // A boolean entry without a description shows "(None)".
    EXPECT_TRUE(cap.has(setting("Setting boolean  ", "MemAllocDbgCtrl/MemHeapCheck (None)", "OFF")));
    char saving[100];
    // An unknown name with "LOG_" is saved and traced as an ignored log mask.
    std::snprintf(saving, sizeof saving, "Saving  log mask %-20s  ON  (ignored)", "GDA");
    EXPECT_TRUE(cap.has(saving));

    // The dump: first line typed, the rest continuation lines, in this order.
    const auto typed = cap.typed();
    int first = cap.index_of("Logging configuration:");
    ASSERT_GE(first, 0);
    EXPECT_EQ(typed[static_cast<size_t>(first)], "LOGCFG_CFG|Logging configuration:");
    // The dump lists LogControl as it now stands, including defaults the file did not set, then
    // the On/Off settings of LogMasks in file order, without the text setting Encoding.
    const std::vector<std::string> expected = {
        "Log Control",
        "  Log Common",
        "    Timestamps           : On",
        "    LogElapsedTime       : Off",
        "",
        "  LogFileAttributes",
        "    LogFileEnable        : On",
        "    LogFileName          :'t.log'",
        "    LogFileSize          : 4096",
        "    DestroyOldFile       : Off",
        "    HardFlush            : Off",
        "    Wipe                 : On",
        "    Wrap                 : On",
        "    Header               : On",
        "    Setbuf               : Off",
        "",
        "  LogIpcAttributes",
        "    LogIpcAppId          :'App'",
        "    LogIpcMaxQueCount    : 0",
        "    LogIpcListenEnable   : Off",
        "    LogIpcListenPort     : 0",
        "    LogIpcNumListenPorts : 0",
        "    LogIpcMaxListenConn  : 0",
        "    LogIpcCallEnable     : Off",
        "    LogIpcCallingPort    : 0",
        "    LogIpcCallingIp      : ",
        "    LogIpcCallingBackoff : 0",
        "    LogIpcSmartMode      : On",
        "    LogIpcEditLogCfg     : Off",
        "    LogIpcSealMode       : 0",
        "    LogIpcTimeWindow     : 9 secs",
        "LogMasks",
        "  LOGCFG_FLOW         \tOn",
        "  LOGCFG_CFG          \tOn",
        "  MemHeapCheck        \tOff",
        "  GS_LOG_FLOW         \tOn",
        "  GDA                 \tOn",
        "",
        "Logging configuration complete",
    };
    const auto lines = cap.lines();
    // Enough captured lines after the first, so the indexing below stays in range.
    ASSERT_GE(lines.size(), static_cast<size_t>(first) + 1 + expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[static_cast<size_t>(first) + 1 + i], expected[i]) << "line " << i;
        EXPECT_EQ(typed[static_cast<size_t>(first) + 1 + i], "|" + expected[i]) << "line " << i;
    }

    // Without LOGCFG_CFG the dump prints nothing.
    LogCfgLogMask = LOGCFG_ERR_MASK;
    cap.clear();
    logcfg_dump(&b.lc, 1);
    EXPECT_EQ(cap.size(), 0u);
}

// ---------------------------------------------------------------- mask template

TEST_F(LogCfgTest, MaskTemplateListsEachTableWithItsDefaults)
{
    // Only the test table is registered from here on.
    logcfg_clear_tables();
    logcfg_add_table(&testTable);
    logcfg_add_table(&testTable); // a second registration is ignored
    int32_t len = 0;
    char* xml = logcfgx_masks_template(&len);
    ASSERT_NE(xml, nullptr);
    // In this template the error and notice entries default to On and flow to Off; the description
    // is escaped and the flow entry has no desc attribute.
    const std::string expected = "<LogMasks>\n"
                                 "\t<TestLogMasks>\n"
                                 "\t\t<TEST_LOG_ERR desc=\"Error\">On</TEST_LOG_ERR>\n"
                                 "\t\t<TEST_LOG_NERR desc=\"Notice &amp; more\">On</TEST_LOG_NERR>\n"
                                 "\t\t<TEST_LOG_FLOW>Off</TEST_LOG_FLOW>\n"
                                 "\t</TestLogMasks>\n"
                                 "</LogMasks>\n";
    EXPECT_EQ(std::string(xml, static_cast<size_t>(len)), expected);
    chk_free(xml, __FILE__, __LINE__);
    // The estimate counts "Off" for every entry and the description unescaped.
    EXPECT_EQ(logcfg_masks_xml_size(), static_cast<int32_t>(expected.size()) + 2 - 4);

    // Into a caller's buffer: too small fails, enough succeeds.
    std::vector<char> buf(expected.size() + 1);
    int32_t size = static_cast<int32_t>(expected.size());
    EXPECT_EQ(logcfg_masks_xml(buf.data(), &size), QV_XML_BUFFER_OVER_MAX);
    size = static_cast<int32_t>(buf.size());
    ASSERT_EQ(logcfg_masks_xml(buf.data(), &size), 0);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(size)), expected);

    ASSERT_EQ(logcfg_write_masks_file("masks.xml"), 0);
    EXPECT_EQ(read_file("masks.xml"), expected);
    // An unwritable path returns 1.
    EXPECT_EQ(logcfg_write_masks_file("no/such/dir/masks.xml"), 1);

    logcfg_remove_table(&testTable);
    xml = logcfgx_masks_template(&len);
    ASSERT_NE(xml, nullptr);
    // With no tables registered, the template is just the root element.
    EXPECT_EQ(std::string(xml, static_cast<size_t>(len)), "<LogMasks>\n</LogMasks>\n");
    chk_free(xml, __FILE__, __LINE__);

    // A load registers the runtime's tables; the template leaves out LOGCFG and MemAllocDbgCtrl.
    ASSERT_EQ(load(nullptr, "<LOG_CFG/>"), QV_PARSING_OK);
    xml = logcfgx_masks_template(&len);
    ASSERT_NE(xml, nullptr);
    const std::string all(xml, static_cast<size_t>(len));
    chk_free(xml, __FILE__, __LINE__);
    for (const char* table :
         {"\t<QvLogMasks>", "\t<SemaphoreLogMasks>", "\t<SocketLogMasks>", "\t<MemLogMasks>", "\t<GenListLogMasks>"})
        EXPECT_NE(all.find(table), std::string::npos) << table;
    EXPECT_EQ(all.find("LOGCFG"), std::string::npos);
    EXPECT_EQ(all.find("MemAllocDbgCtrl"), std::string::npos);
    EXPECT_NE(all.find("\t\t<GS_LOG_FLOW desc=\"Flow\">Off</GS_LOG_FLOW>\n"), std::string::npos);
    EXPECT_NE(all.find("\t\t<SOCK_LOG_NERR desc=\"Notice\">On</SOCK_LOG_NERR>\n"), std::string::npos);
    EXPECT_NE(all.find("\t\t<ListDebugSel desc=\"None\">Off</ListDebugSel>\n"), std::string::npos);

    // The template read back as a configuration applies the defaults.
    SemaphoreLogMask = GS_LOG_FLOW_MASK;
    ASSERT_EQ(load(nullptr, "<LOG_CFG>" + all + "</LOG_CFG>"), QV_PARSING_OK);
    EXPECT_EQ(SemaphoreLogMask, GS_LOG_ERR_MASK | GS_LOG_NERR_MASK);
}

TEST_F(LogCfgTest, LoadsFromSeveralThreadsAreSerialised)
{
    // The service's reload and the viewer commands may load at the same time.
    write_file("a.xml", "<LOG_CFG><LogControl><LogIpcAppId>A</LogIpcAppId><LogFileSize>1</LogFileSize></LogControl>"
                        "<LogMasks><ZEB><Interface><GDA>On</GDA></Interface></ZEB></LogMasks></LOG_CFG>");
    write_file("b.xml", "<LOG_CFG><LogControl><LogIpcAppId>B</LogIpcAppId><LogFileSize>2</LogFileSize></LogControl>"
                        "<LogMasks><ZEB><Interface><GDA>Off</GDA></Interface></ZEB></LogMasks></LOG_CFG>");
    Block b;
    std::atomic<int> failures{0};
    // Each thread loads its file 50 times into the same block and saved settings.
    auto run = [&](const char* path) {
        for (int i = 0; i < 50; ++i)
            if (logcfgx_exx(&b.lc, path, nullptr, 0, 1, nullptr) != QV_PARSING_OK)
                ++failures;
    };
    std::thread t1(run, "a.xml");
    std::thread t2(run, "b.xml");
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    // Each load is whole: the block and the saved setting come from the same file.
    const logcfg_saved* gda = logcfg_find_saved("ZEB/Interface/GDA");
    ASSERT_NE(gda, nullptr);
    // Which file loaded last is read from the application id; file size and GDA must come from the
    // same file.
    const bool fromA = text_of(b.lc.ipcAppId) == "A";
    EXPECT_EQ(b.lc.fileSize, fromA ? 1u : 2u);
    EXPECT_EQ(gda->value, fromA ? 1 : 0);
}

// ---------------------------------------------------------------- viewer command helpers

int32_t reloadCalls = 0;
std::string reloadPath;
std::string reloadText;     // what the file it was given held
std::string reloadFileThen; // what the configuration file held meanwhile
// Reload hook that records the path it gets, that file's text and what the configuration file
// holds during the call.
int32_t counting_reload(log_ctrl*, const char* path)
{
    ++reloadCalls;
    reloadPath = path;
    reloadText = read_file(path);
    reloadFileThen = read_file("viewer.xml");
    return 0;
}

TEST_F(LogCfgTest, ViewerCommandsReadAndReplaceTheFile)
{
    const std::string first = "<LOG_CFG><LogControl><LogFileName>a.log</LogFileName></LogControl></LOG_CFG>\n";
    Block b;
    ASSERT_EQ(load(&b.lc, first, nullptr, 0, 1, nullptr, "viewer.xml"), QV_PARSING_OK);

    char* text = nullptr;
    int32_t len = 0;
    // Returns a chk-allocated copy of the file with its length and a terminating NUL.
    ASSERT_EQ(logcfgx_read_cfg_text("viewer.xml", &text, &len), 0);
    EXPECT_EQ(std::string(text, static_cast<size_t>(len)), first);
    EXPECT_EQ(text[len], '\0');
    chk_free(text, __FILE__, __LINE__);
    // A missing file returns 1 and no text.
    EXPECT_EQ(logcfgx_read_cfg_text("missing.xml", &text, &len), 1);
    EXPECT_EQ(text, nullptr);

    // Replaced and reloaded: masks apply, LogControl stays.
    const std::string second = "<LOG_CFG><LogControl><LogFileName>b.log</LogFileName></LogControl><LogMasks>"
                               "<SemaphoreLogMasks><GS_LOG_FLOW>On</GS_LOG_FLOW></SemaphoreLogMasks></LogMasks>"
                               "</LOG_CFG>";
    SemaphoreLogMask = 0;
    // A null hook uses the built-in reload: masks apply and LogControl stays as the block has it.
    ASSERT_EQ(logcfgx_replace_cfg(&b.lc, "viewer.xml", nullptr, nullptr, second.data(),
                                  static_cast<int32_t>(second.size()), nullptr),
              0);
    EXPECT_EQ(read_file("viewer.xml"), second);
    EXPECT_EQ(SemaphoreLogMask, GS_LOG_FLOW_MASK);
    EXPECT_EQ(text_of(b.lc.fileName), "a.log");

    // A broken replacement reports the load's error and leaves the file as it was.
    const std::string broken = "<LOG_CFG><LogMasks>";
    // The broken text is loaded before the file is replaced, so its error is returned and the old
    // file stays.
    EXPECT_EQ(logcfgx_replace_cfg(&b.lc, "viewer.xml", nullptr, nullptr, broken.data(),
                                  static_cast<int32_t>(broken.size()), nullptr),
              QV_XML_MALFORMED);
    EXPECT_EQ(read_file("viewer.xml"), second);

    // Nothing written whole: no reload.
    reloadCalls = 0;
    // Neither an unwritable path nor a text over the size limit is written, and the hook is never
    // called.
    EXPECT_EQ(logcfgx_replace_cfg(&b.lc, "no/such/dir/viewer.xml", nullptr, nullptr, second.data(),
                                  static_cast<int32_t>(second.size()), counting_reload),
              LOGCFGX_NOT_WRITTEN);
    EXPECT_EQ(logcfgx_replace_cfg(&b.lc, "viewer.xml", nullptr, nullptr, second.data(), LOGCFGX_MAX_FILE_SIZE + 1,
                                  counting_reload),
              LOGCFGX_NOT_WRITTEN);
    EXPECT_EQ(reloadCalls, 0);

    // The reload hook replaces the built-in reload; the new file keeps the old one's access rights.
    namespace fs = std::filesystem;
    const auto rights = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    // The file's rights are changed so the replacement must carry them over.
    fs::permissions("viewer.xml", rights);
    ASSERT_EQ(logcfgx_replace_cfg(&b.lc, "viewer.xml", nullptr, nullptr, first.data(),
                                  static_cast<int32_t>(first.size()), counting_reload),
              0);
    EXPECT_EQ(reloadCalls, 1);
    // It loaded the new text from beside the file, before the file was replaced.
    EXPECT_EQ(reloadPath.rfind("viewer.xml.", 0), 0u);
    EXPECT_EQ(reloadText, first);
    // During the reload the configuration file still held the old text.
    EXPECT_EQ(reloadFileThen, second);
    EXPECT_EQ(read_file("viewer.xml"), first);
    // The temporary file is gone after the replace.
    EXPECT_FALSE(fs::exists(reloadPath));
    EXPECT_EQ(fs::status("viewer.xml").permissions(), rights);

    // An empty file reads as an empty text.
    ASSERT_EQ(logcfgx_write_cfg_text("empty.xml", "", 0), 0);
    ASSERT_EQ(logcfgx_read_cfg_text("empty.xml", &text, &len), 0);
    EXPECT_EQ(len, 0);
    chk_free(text, __FILE__, __LINE__);
}

} // namespace

}  // namespace file_logcfgx_test
