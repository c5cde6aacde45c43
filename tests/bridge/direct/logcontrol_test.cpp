// The logging start-up and the log control called directly (each test runs
// in a process of its own under ctest, so each sees the start-up's first run).
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "Interfaces/Common/ZEBLog.h"
#include "bridge/IniFile.h"
#include "bridge/JNILog.h"
#include "bridge/LogControl.h"
#include "bridge_capture.h"

namespace {

using namespace HOLTAR;
using holtar_test::BridgeCapture;

// The banner's tail is the build time, so every check matches this prefix at the start of the line
// with rfind(..., 0) == 0 instead of comparing whole lines.
const std::string BANNER = "HOLTAR.dll (586 204 V5.0000 B 33) compiled on ";

// The error logger takes the log's line hook when it is made: made before a
// capture starts, the capture sees the start-up's lines.
class LoggingStartUp : public ::testing::Test {
protected:
    // SetUp runs before the test body, so in both fixtures the error logger exists before any
    // BridgeCapture declared in a test.
    void SetUp() override { BridgeErrorLogger(); }
};
using LogControl = LoggingStartUp;

TEST_F(LoggingStartUp, RunsOnceWithBannerIniMasksAndTraceConfiguration)
{
    std::ofstream("HOLTAR.ini") << "[init_param]\nJNI_LOG_MASK=0x13\nHSDAAG_LOG_MASK=3\nTSDAAG_LOG_MASK=0\n"
                                   "ZEBCOMM_LOG_MASK=7\nHSDA_WAIT=1500\n";
    BridgeCapture log;
    std::thread other(InitLogging);
    InitLogging();
    other.join();
    InitLogging();

    const auto main = log.of(sLogCtrl, true);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].rfind("SLOGALWAYS|" + BANNER, 0), 0u) << main[0];
    EXPECT_NE(main[0].find(" UTC"), std::string::npos);
    // "0x13" reads as 0 (the digits stop at 'x'): the built-in mask stays.
    EXPECT_EQ(JNILogMask.load(), 0x03u);
    EXPECT_EQ(HSDAagLogMask, 3u);
    EXPECT_EQ(TSDAagLogMask, 1u);
    EXPECT_EQ(zebCommLogMask, 7u);
    // The bridge lines come in this order: banner, then one line for each mask taken from the ini,
    // then the failure to load the severity configuration. With the default JNI mask 0x03 the flow
    // lines are written.
    const auto lines = log.bridge(true);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("HOLTAR FLOW|" + BANNER, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "HOLTAR FLOW|Log Mask for HSDAagLogMask is set to 00000003 (from ini file)");
    EXPECT_EQ(lines[2], "HOLTAR FLOW|Log Mask for zebCommLogMask is set to 00000007 (from ini file)");
    EXPECT_EQ(lines[3], "HOLTAR ERROR|Failure to load 'HoltarSev.cfg' error code: 1");
    EXPECT_NE(sErrLogCtrl, nullptr);  // the error logger is installed

    // GetInitParam returns the ini value when the key is present (HSDA_WAIT=1500) and the given
    // default otherwise. GDA_WAIT is absent, so it returns 60000.
    EXPECT_EQ(GetInitParam(INI_HSDA_WAIT, INI_HSDA_WAIT_DEFAULT), 1500);
    EXPECT_EQ(GetInitParam(INI_GDA_WAIT, INI_GDA_WAIT_DEFAULT), 60000);
}

TEST_F(LoggingStartUp, IniJniMaskTakesEffectBeforeItsOwnLine)
{
    // The section is spelled in upper case here and in lower case in the test above, and both are
    // read.
    std::ofstream("HOLTAR.ini") << "[INIT_PARAM]\nJNI_LOG_MASK=1\n";
    BridgeCapture log;
    InitLogging();
    // Mask 1 lacks bit 0x02, which gates the flow lines (compare selector 4 with masks 1 and 3 in
    // MaskSelectors). The banner is written while the mask is still 0x03, and the later mask line
    // is not.
    EXPECT_EQ(JNILogMask.load(), 1u);
    // The banner comes before the masks are read; with the new mask flow is
    // off, so the mask's own line is not written.
    const auto lines = log.bridge(true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("HOLTAR FLOW|" + BANNER, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "HOLTAR ERROR|Failure to load 'HoltarSev.cfg' error code: 1");
}

TEST_F(LogControl, DescriptionOfBlocksAndMasks)
{
    InitLogging();
    // The description lists the three blocks sJNILogCtrl, sLogCtrl and sErrLogCtrl, then the four
    // masks. Only the error block has a file, ZEBError.log, whose size varies, so only the prefix
    // up to the size is matched.
    const std::string info = GetLogInfo();
    EXPECT_EQ(info.rfind("<< sJNILogCtrl File name: ,sJNILogCtrl file size: 0,sJNILogCtrl fileCtrl: 00000000 >>"
                         "<< sLogCtrl File name: ,sLogCtrl file size: 0,sLogCtrl fileCtrl: 00000000 >>"
                         "<< sErrLogCtrl File name: ZEBError.log,sErrLogCtrl file size: ",
                         0),
              0u)
        << info;
    // These are the built-in masks: HSDA 1, TSDA 1, zebComm 3, JNI 3.
    EXPECT_NE(info.find(" >><< HSDAagLogMask 00000001>>  <<TSDAagLogMask 00000001>> << zebCommLogMask 00000003>> "
                        "<<JNILogMask 00000003>>"),
              std::string::npos)
        << info;
}

TEST_F(LogControl, FileNamesAndSelectors)
{
    InitLogging();
    BridgeCapture log;
    // Selectors 3 and -1 are refused with false and no line at all. Selector 0 addresses
    // sJNILogCtrl.
    EXPECT_FALSE(InitFileLog(3, "x.log", 1000, 0));
    EXPECT_FALSE(InitFileLog(-1, "x.log", 1000, 0));
    EXPECT_TRUE(log.bridge().empty());
    EXPECT_THROW(InitFileLog(0, std::string(250, 'n').c_str(), 1000, 0), std::invalid_argument);

    const std::string longest(249, 'n');
    EXPECT_TRUE(InitFileLog(0, longest.c_str(), 1000, 0x14));
    EXPECT_EQ(log.count("HOLTAR FLOW|Init Log file set for sJNILogCtrl:File name: " + longest +
                        ",file size: 1000,fileCtrl: 0x00000014"),
              1u);
    EXPECT_EQ(std::string(sJNILogCtrl->fileName), longest);
    EXPECT_EQ(sJNILogCtrl->logCtrl, 0x0Au);

    // An unopenable file: false, with the failure lines; the block keeps the
    // settings without file output.
    log.clear();
    EXPECT_FALSE(InitFileLog(0, "no-such-dir/x.log", 2000, 7));
    // On failure the block's previous settings are logged first, in plain hex (00000014), then the
    // open error, then the FAILED line with the new arguments in 0x-prefixed hex.
    EXPECT_EQ(log.bridge(true),
              (std::vector<std::string>{
                  "HOLTAR FLOW|Current sJNILogCtrl log parameters  File name: " + longest +
                      ",file size: 1000,fileCtrl: 00000014",
                  "HOLTAR ERROR|SetFileControl failed: unable to open file for input parameters FileName: "
                  "'no-such-dir/x.log', file size:2000, file Ctrl:7 ",
                  "HOLTAR ERROR|Init Log file set FAILED for sJNILogCtrl:File name: no-such-dir/x.log,file size: "
                  "2000,fileCtrl: 0x00000007",
              }));
    // The new name is stored even though the file could not be opened.
    EXPECT_EQ(std::string(sJNILogCtrl->fileName), "no-such-dir/x.log");
    // Bit 0x02 of logCtrl is the one cleared when the file can't be opened.
    EXPECT_EQ(sJNILogCtrl->logCtrl & 0x02u, 0u);
}

TEST_F(LogControl, MaskSelectors)
{
    InitLogging();
    struct Row {
        int32_t which;
        uint32_t mask;
        bool result;
        const char* line;  // under "HOLTAR FLOW", or null
    };
    // Selector meanings as exercised: 0 HSDA, 1 TSDA, 3 zebComm, 4 JNI, 5 memory-trace action,
    // while 2 and 6 are refused. A JNI mask of 1 drops the flow bit 0x02, so its own line is not
    // written. Mask 3 restores the bit and the line appears.
    const Row rows[] = {
        {0, 5, true, "Log Mask for HSDAagLogMask is set to 00000005"},
        {1, 0, true, "Log Mask for TSDAagLogMask is set to 00000000"},
        {2, 1, false, nullptr},
        {3, 1, true, "Log Mask for zebCommLogMask is set to 00000001"},
        {4, 1, true, nullptr},  // flow off: its own line is silenced
        {4, 3, true, "Log Mask for JNILogMask is set to 00000003"},
        {5, 0, true, nullptr},
        {6, 1, false, nullptr},
    };
    for (const Row& row : rows) {
        // A fresh capture per row, so each row sees only the lines of its own call.
        BridgeCapture log;
        EXPECT_EQ(SetLogMask(row.which, row.mask), row.result) << row.which;
        const auto lines = log.bridge(true);
        if (row.line != nullptr)
            EXPECT_EQ(lines, std::vector<std::string>{std::string("HOLTAR FLOW|") + row.line}) << row.which;
        else
            EXPECT_TRUE(lines.empty()) << row.which;
    }
    // The masks keep the last values set by the rows. The refused selectors 2 and 6 changed
    // nothing.
    EXPECT_EQ(HSDAagLogMask, 5u);
    EXPECT_EQ(TSDAagLogMask, 0u);
    EXPECT_EQ(zebCommLogMask, 1u);

    BridgeCapture log;
    EXPECT_TRUE(SetLogMask(5, 1));
    EXPECT_EQ(JNILogMask.load(), 0x13u);
    EXPECT_EQ(log.count("HOLTAR MEMORY TRACE|ObjectRegister::stats - active objects: "), 1u);
    EXPECT_EQ(log.count("****** SLOG HEAP ******", sLogCtrl), 1u);
    EXPECT_TRUE(SetLogMask(5, 2));
    EXPECT_EQ(log.count("HOLTAR MEMORY TRACE|ObjectRegister::dump - active objects: "), 1u);
    EXPECT_TRUE(SetLogMask(5, 0));
    EXPECT_EQ(JNILogMask.load(), 0x03u);
}

}  // namespace
