// Historical converters in a JVM that lacks only com/norvex/DAFIdentifiers/ResourceID:
// a resource value fails to convert while every record class around it is
// there. A value list stops at the value with "Out of memory...", a time
// series keeps that text, and one exception is pending with no checked-JNI
// complaint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/JNILog.h"
#include "bridge/TSDAJNIUtil.h"
#include "bridge_capture.h"
#include "jvm.h"

namespace hda_value_failure_test {
namespace {

using namespace HOLTAR;
namespace jvm = holtar_test::jvm;

class HdaValueFailure : public holtar_test::JvmTest {
protected:
    void SetUp() override
    {
        JvmTest::SetUp();
        saved_ = JNILogMask.exchange(JNI_LOG_ERR_MASK);
    }
    void TearDown() override
    {
        JNILogMask.store(saved_);
        JvmTest::TearDown();
    }
    uint32_t saved_ = 0;
};

DAIS::HDA::Value ValueOf(int16_t type)
{
    DAIS::HDA::Value v;
    v.simple_value.type = type;
    v.simple_value.v.int_value = 3;
    return v;
}

TEST_F(HdaValueFailure, ASecondValueThatFailsEndsTheList)
{
    const std::string resourceId = "Can't find class com/norvex/DAFIdentifiers/ResourceID";
    {
        holtar_test::BridgeCapture log;
        EXPECT_EQ(getItem_values(env_, {ValueOf(SV_INT), ValueOf(SV_RESOURCE)}), nullptr);
        EXPECT_EQ(jvm::take_exception(env_), "java.lang.Exception: Out of memory...");
        const auto lines = log.bridge();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), resourceId);
        EXPECT_EQ(lines.back(), "Out of memory...");
    }
    // The value alone: null with its part's exception.
    EXPECT_EQ(getItem_value(env_, ValueOf(SV_RESOURCE)), nullptr);
    EXPECT_NE(jvm::take_exception(env_), "");
    // A time series whose second item's values fail: no partial series.
    DAIS::HDA::ValueIO::TimeSeriesItem good, bad;
    good.item_values = {ValueOf(SV_INT)};
    bad.item_values = {ValueOf(SV_INT), ValueOf(SV_RESOURCE)};
    EXPECT_EQ(getTimeSeries(env_, {good, bad}), nullptr);
    EXPECT_EQ(jvm::take_exception(env_), "java.lang.Exception: Out of memory...");
    EXPECT_FALSE(env_->ExceptionCheck());
}

}  // namespace
}  // namespace hda_value_failure_test
