// Historical converters whose JVM cannot find com/norvex/DAIS/HDA/Values (nor
// Quality): a read's conversion fails with the class look-up's text, which
// the time series around it keeps; one exception is pending and the JVM
// printed no checked-JNI complaint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/JNILog.h"
#include "bridge/TSDAJNIUtil.h"
#include "bridge_capture.h"
#include "jvm.h"

namespace hda_missing_class_test {
namespace {

using namespace HOLTAR;
namespace jvm = holtar_test::jvm;

TEST(HdaMissingClass, AReadsConversionKeepsTheClassLookupsText)
{
    JNIEnv* env = jvm::env();
    const size_t mark = jvm::output().size();
    const holtar_test::JniMaskScope errorsOnly(JNI_LOG_ERR_MASK);
    const std::string values = "Can't find class com/norvex/DAIS/HDA/Values";
    DAIS::HDA::ValueIO::TimeSeriesItem item;
    item.client_handle = 5;
    item.item_values.resize(2);
    {
        holtar_test::BridgeCapture log;
        EXPECT_EQ(getTimeSeries(env, {item}), nullptr);
        EXPECT_EQ(jvm::take_exception(env), "java.lang.Exception: " + values);
        EXPECT_EQ(log.bridge(), (std::vector<std::string>{values}));
    }
    // Without Quality, a quality to read refuses the value.
    jclass cls = env->FindClass("com/norvex/DAIS/HDA/Value");
    ASSERT_NE(cls, nullptr);
    jobject value = env->AllocObject(cls);
    DAIS::HDA::Value out;
    EXPECT_FALSE(setItem_value(env, value, out));
    EXPECT_EQ(jvm::take_exception(env), "java.lang.Exception: Can't set Quality");
    env->DeleteLocalRef(value);
    env->DeleteLocalRef(cls);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(jvm::complaints_since(mark), "");
}

}  // namespace
}  // namespace hda_missing_class_test
