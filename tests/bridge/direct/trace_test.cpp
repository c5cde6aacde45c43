// Entry and exit lines of the function trace and their dependence on bit 0x04.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <regex>
#include <string>

#include "bridge/FunctionTrace.h"
#include "bridge/JNILog.h"
#include "bridge_capture.h"
#include "platform/os.h"

namespace {

using HOLTAR::FunctionTrace;
using holtar_test::BridgeCapture;

// Restores JNILogMask on scope exit, so a failed assertion can't leave bit 0x04 set for another
// test in the same process.
class MaskGuard {
public:
    MaskGuard() : saved_(JNILogMask.load()) {}
    ~MaskGuard() { JNILogMask.store(saved_); }

private:
    uint32_t saved_;
};

// The thread id in lower-case hex without padding, as it appears inside "<0x...>" in trace lines.
std::string thread_hex()
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%" PRIx32, os::current_thread_id());
    return buf;
}

TEST(FunctionTrace, WritesEntryAndExitWhileTheBitStaysSet)
{
    MaskGuard mask;
    BridgeCapture log;
    // 0x07 is the default 0x03 plus bit 0x04, which enables the function trace.
    JNILogMask.store(0x07);
    { FunctionTrace trace("Java_com_norvex_DAIS_HSDAObject__1validState"); }
    const auto lines = log.bridge(true);
    ASSERT_EQ(lines.size(), 2u);
    // "%x %X %Z" in the C locale: 12/15/26 05:40:00 UTC
    const std::string when = R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d [A-Za-z+\-0-9]+\])";
    const std::string tid = "<0x" + thread_hex() + ">";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("HOLTAR FUNCTION TRACE\\|" + tid +
                                                      " -> Java_com_norvex_DAIS_HSDAObject__1validState\\(\\) " + when)))
        << lines[0];
    // The exit line also carries a duration of 0 or 1 second, plus or minus one.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("HOLTAR FUNCTION TRACE\\|" + tid +
                                                      " <- Java_com_norvex_DAIS_HSDAObject__1validState\\(\\) " + when +
                                                      " \\(dur [01]\xB1" "1 sec\\)")))
        << lines[1];
}

TEST(FunctionTrace, BitChangedDuringTheCall)
{
    MaskGuard mask;
    BridgeCapture log;
    JNILogMask.store(0x07);
    {
        FunctionTrace trace("cleared_between");
        JNILogMask.store(0x03);
    }
    ASSERT_EQ(log.bridge().size(), 1u);
    EXPECT_NE(log.bridge()[0].find(" -> cleared_between() ["), std::string::npos);

    log.clear();
    {
        FunctionTrace trace("set_between");
        JNILogMask.store(0x07);
    }
    EXPECT_TRUE(log.bridge().empty());
}

}  // namespace
