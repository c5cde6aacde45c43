// com.norvex.common.LogControl through the System.load-ed libHOLTAR.so: the
// library's masks and log blocks are reached only through Java and the log
// files. Each test runs in a process of its own under ctest.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "jvm.h"
#include "slog_fixture.h"

namespace {

namespace jvm = holtar_test::jvm;
using holtar_test::count_of;
using holtar_test::read_file;

// Every test reaches the library only through this class's static natives.
const char* const LOG_CONTROL = "com/norvex/common/LogControl";

class LogControlJava : public holtar_test::JvmTest {
protected:
    void SetUp() override
    {
        JvmTest::SetUp();
        // The library is loaded again in each test, which runs in a process of its own.
        jvm::load_library();
    }
    bool setLogMask(int which, int mask)
    {
        return jvm::call_static_boolean(LOG_CONTROL, "_setLogMask", "(II)Z", which, mask) == JNI_TRUE;
    }
    bool initFileLog(int which, const std::string& name, jlong size, jlong fileCtrl)
    {
        // The local reference is deleted right after the call, because this fixture pushes no
        // local frame.
        jstring s = env_->NewStringUTF(name.c_str());
        const bool r = jvm::call_static_boolean(LOG_CONTROL, "_initFileLog", "(ILjava/lang/String;JJ)Z", which, s,
                                                size, fileCtrl) == JNI_TRUE;
        env_->DeleteLocalRef(s);
        return r;
    }
    std::string info()
    {
        jobject s = jvm::call_static_object(LOG_CONTROL, "_getInfo", "()Ljava/lang/String;");
        std::string text = jvm::text_of(env_, static_cast<jstring>(s));
        env_->DeleteLocalRef(s);
        return text;
    }
    // The masks' part of the description.
    static std::string masks(const char* hsda, const char* tsda, const char* comm, const char* jni)
    {
        return std::string("<< HSDAagLogMask ") + hsda + ">>  <<TSDAagLogMask " + tsda + ">> << zebCommLogMask " +
               comm + ">> <<JNILogMask " + jni + ">>";
    }
};

TEST_F(LogControlJava, FileLogWithTimeStampsAndItsDescription)
{
    // Block 0 is reported as sJNILogCtrl; rfind(..., 0) == 0 checks that the description starts
    // with this text.
    ASSERT_TRUE(initFileLog(0, "bridge.log", 1000000, 7));
    const std::string text = info();
    EXPECT_EQ(text.rfind("<< sJNILogCtrl File name: bridge.log,sJNILogCtrl file size: 1000000,sJNILogCtrl fileCtrl: "
                         "00000007 >><< sLogCtrl File name: ,sLogCtrl file size: 0,sLogCtrl fileCtrl: 00000000 >>"
                         "<< sErrLogCtrl File name: ZEBError.log,",
                         0),
              0u)
        << text;
    // Before any change the masks are 1, 1, 3 and 3.
    EXPECT_NE(text.find(" >>" + masks("00000001", "00000001", "00000003", "00000003")), std::string::npos) << text;
    const std::string log = read_file("bridge.log");
    // The success line carries the header's time stamp.
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(\d\d:\d\d:\d\d[^\n]*\n?[^\n]*Init Log file set for sJNILogCtrl:File name: bridge\.log,)"
                        R"(file size: 1000000,fileCtrl: 0x00000007)")))
        << log;
}

TEST_F(LogControlJava, MaskSelectors)
{
    ASSERT_TRUE(initFileLog(0, "bridge.log", 1000000, 7));
    ASSERT_TRUE(initFileLog(1, "main.log", 1000000, 7));
    struct Row {
        int which;
        int mask;
        bool result;
        std::string masks;
    };
    // Selectors: 0 sets HSDAagLogMask, 1 TSDAagLogMask, 3 zebCommLogMask and 4 JNILogMask
    // directly; 5 with mask 1 takes JNILogMask from 3 to 13 and with 0 back to 3; 2 and 6 return
    // false and change nothing.
    const Row rows[] = {
        {0, 5, true, masks("00000005", "00000001", "00000003", "00000003")},
        {1, 0, true, masks("00000005", "00000000", "00000003", "00000003")},
        {2, 1, false, masks("00000005", "00000000", "00000003", "00000003")},
        {3, 5, true, masks("00000005", "00000000", "00000005", "00000003")},
        {5, 1, true, masks("00000005", "00000000", "00000005", "00000013")},
        {5, 0, true, masks("00000005", "00000000", "00000005", "00000003")},
        {6, 1, false, masks("00000005", "00000000", "00000005", "00000003")},
        {4, 0, true, masks("00000005", "00000000", "00000005", "00000000")},
        {4, 1, true, masks("00000005", "00000000", "00000005", "00000001")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(setLogMask(row.which, row.mask), row.result) << row.which << "/" << row.mask;
        const std::string text = info();
        EXPECT_NE(text.find(row.masks), std::string::npos) << row.which << "/" << row.mask << ": " << text;
    }
    const std::string bridge = read_file("bridge.log");
    // Each accepted change writes its line once to bridge.log.
    EXPECT_EQ(count_of(bridge, "Log Mask for HSDAagLogMask is set to 00000005"), 1u);
    EXPECT_EQ(count_of(bridge, "Log Mask for TSDAagLogMask is set to 00000000"), 1u);
    EXPECT_EQ(count_of(bridge, "Log Mask for zebCommLogMask is set to 00000005"), 1u);
    EXPECT_EQ(count_of(bridge, "ObjectRegister::stats - active objects: 0 (0.00KB)"), 1u);
    // Mask 0 silences the bridge, this call's own line included.
    EXPECT_EQ(count_of(bridge, "Log Mask for JNILogMask is set to"), 0u);
    // main.log, log block 1, receives one heap report during these rows.
    EXPECT_EQ(count_of(read_file("main.log"), "****** SLOG HEAP ******"), 1u);
}

TEST_F(LogControlJava, RefusedFilesReportFalseWithoutAJavaException)
{
    ASSERT_TRUE(initFileLog(0, "bridge.log", 1000000, 7));
    // Selector 3 is refused, and nothing naming other.log reaches the log.
    EXPECT_FALSE(initFileLog(3, "other.log", 1000, 7));
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_FALSE(initFileLog(1, "no-such-dir/main.log", 1000, 7));
    EXPECT_FALSE(env_->ExceptionCheck());
    // 250 characters is one more than the 249-byte limit named in the error line.
    EXPECT_FALSE(initFileLog(2, std::string(250, 'e'), 1000, 7));
    EXPECT_FALSE(env_->ExceptionCheck());
    const std::string log = read_file("bridge.log");
    EXPECT_EQ(count_of(log, "SetFileControl failed: unable to open file for input parameters FileName: "
                            "'no-such-dir/main.log', file size:1000, file Ctrl:7 "),
              1u)
        << log;
    EXPECT_EQ(count_of(log, "Init Log file set FAILED for sLogCtrl:File name: no-such-dir/main.log,file size: "
                            "1000,fileCtrl: 0x00000007"),
              1u);
    EXPECT_EQ(count_of(log, "invalid_argument: Java_com_norvex_common_LogControl__1initFileLog: fileName is longer "
                            "than 249 bytes"),
              1u);
    EXPECT_EQ(count_of(log, "other.log"), 0u);
    // The refused name still appears in the description of block 1.
    EXPECT_NE(info().find("<< sLogCtrl File name: no-such-dir/main.log,"), std::string::npos);
}

TEST_F(LogControlJava, IniMaskTurnsTracingOnAtTheFirstCall)
{
    // The ini file is in place before the first call, which applies its mask.
    std::ofstream("HOLTAR.ini") << "[INIT_PARAM]\nJNI_LOG_MASK=7\n";
    ASSERT_TRUE(initFileLog(0, "bridge.log", 1000000, 7));
    EXPECT_NE(info().find("<<JNILogMask 00000007>>"), std::string::npos);
    const std::string log = read_file("bridge.log");
    // Written before the block had its file.
    EXPECT_EQ(count_of(log, "(from ini file)"), 0u);
    // The first call started with the built-in mask; the next ones are traced.
    EXPECT_EQ(count_of(log, "Java_com_norvex_common_LogControl__1initFileLog()"), 0u);
    EXPECT_EQ(count_of(log, "> -> Java_com_norvex_common_LogControl__1getInfo() ["), 1u) << log;
    EXPECT_EQ(count_of(log, "> <- Java_com_norvex_common_LogControl__1getInfo() ["), 1u);
    // The literal is split after "\xB1" because a hex escape would otherwise take the following
    // "1" as part of its value; the call took either 0 or 1 seconds.
    EXPECT_EQ(count_of(log, "(dur 0\xB1" "1 sec)") + count_of(log, "(dur 1\xB1" "1 sec)"), 1u);
}

TEST_F(LogControlJava, FirstCallsOnTwoThreadsStartLoggingOnce)
{
    std::ofstream("HOLTAR.ini") << "[INIT_PARAM]\nHSDAAG_LOG_MASK=2\n";
    bool otherResult = false;
    // A second thread attached to the JVM makes its first call, selector 1 with mask 6, at the
    // same time as the main thread's selector 3 with mask 7.
    std::thread other([&otherResult] {
        jvm::AttachedThread attached;
        otherResult = jvm::call_static_boolean(LOG_CONTROL, "_setLogMask", "(II)Z", 1, 6) == JNI_TRUE;
        EXPECT_EQ(jvm::take_exception(attached.env()), "");
    });
    EXPECT_TRUE(setLogMask(3, 7));
    other.join();
    EXPECT_TRUE(otherResult);
    // The start-up ran (the ini file's mask is in force) and each call's change holds.
    EXPECT_NE(info().find(masks("00000002", "00000006", "00000007", "00000003")), std::string::npos) << info();
}

}  // namespace
