// Data-access converters whose JVM cannot find com/norvex/DAIS/Quality nor
// com/norvex/DAFIdentifiers/ResourceID: a failing part ends the item state
// and the states around it with one Java exception pending, the outer step's
// text, and no checked-JNI complaint.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/DAISJNIUtil.h"
#include "bridge/JNILog.h"
#include "bridge_capture.h"
#include "java_objects.h"
#include "jvm.h"

namespace dais_missing_class_test {
namespace {

using namespace HOLTAR;
namespace jvm = holtar_test::jvm;
namespace java = holtar_test::java;
using DAIS::DataAccess::IO::ItemState;

// Item-state conversions fail here because com/norvex/DAIS/Quality and
// com/norvex/DAFIdentifiers/ResourceID cannot be found; the fixture narrows the JNI log to error
// lines for each test.
class DaisMissingClass : public holtar_test::JvmTest {
protected:
    void SetUp() override
    {
        JvmTest::SetUp();
        saved_ = JNILogMask.exchange(JNI_LOG_ERR_MASK);  // error lines only: no flow dump
    }
    void TearDown() override
    {
        // The mask is global, so it is put back for the tests that run after this one in the
        // process.
        JNILogMask.store(saved_);
        JvmTest::TearDown();
    }
    uint32_t saved_ = 0;
};

// Builds an item state whose value has the given type and an int payload of 5; with SV_RESOURCE
// the value's conversion needs the missing ResourceID class.
ItemState State(int16_t type)
{
    ItemState s;
    s.value.type = type;
    s.value.v.int_value = 5;
    return s;
}

TEST_F(DaisMissingClass, PartsThatFailEndTheConversionWithTheOuterText)
{
    const std::string quality = "com/norvex/DAIS/Quality";
    const std::string resourceId = "Can't find class com/norvex/DAFIdentifiers/ResourceID";
    // The chain runs from the innermost failure outwards: each enclosing setter adds its own line,
    // and the last line is the text thrown.
    const std::vector<std::string> valueFailure{resourceId, "Failure calling SimpleValue_tagV.setResource_value",
                                                "Failure calling SimpleValue.setV",
                                                "Failure calling ItemState.setValue"};
    struct Row {
        const char* what;
        std::function<bool()> convert;
        std::vector<std::string> logged;  // the last one is thrown
    };
    // Each row: a conversion that must fail and its error lines in order, the last of which is the
    // exception's message.
    const Row rows[] = {
        {"quality: the bare class path", [&] { return getQuality(env_, DAIS::Quality{}) != nullptr; }, {quality}},
        {"item state without its quality", [&] { return getItemState(env_, State(SV_INT)) != nullptr; },
         {quality, "Failure calling ItemState.setDais_quality"}},
        {"item state whose value fails", [&] { return getItemState(env_, State(SV_RESOURCE)) != nullptr; },
         valueFailure},
        {"item states around it",
         [&] { return getItemStates(env_, {State(SV_INT), State(SV_RESOURCE)}) != nullptr; },
         {quality, "Failure calling ItemState.setDais_quality", "Failure calling ItemStates.add()"}},
        {"item identifier without ResourceID",
         [&] {
             DAIS::ItemID out;
             // A Java ItemID made without its fields; reading it into out needs the ResourceID
             // class.
             return setItemId(env_, java::make(env_, "com/norvex/DAIS/ItemID"), out);
         },
         {resourceId, "Can't set property ResourceID"}},
    };
    for (const Row& row : rows) {
        holtar_test::BridgeCapture log;
        EXPECT_FALSE(row.convert()) << row.what;
        // Only the outermost step's text reaches Java: one exception is pending, and taking it
        // leaves nothing behind.
        EXPECT_EQ(jvm::take_exception(env_), "java.lang.Exception: " + row.logged.back()) << row.what;
        EXPECT_FALSE(env_->ExceptionCheck()) << row.what;
        EXPECT_EQ(log.bridge(), row.logged) << row.what;
    }
    // The value's failure inside the states: the first state's value fails before its quality.
    holtar_test::BridgeCapture log;
    // With a resource value the first state fails at its value before its quality is tried, so no
    // Quality line appears.
    EXPECT_EQ(getItemStates(env_, {State(SV_RESOURCE)}), nullptr);
    std::vector<std::string> logged = valueFailure;
    logged.push_back("Failure calling ItemStates.add()");
    EXPECT_EQ(jvm::take_exception(env_), "java.lang.Exception: Failure calling ItemStates.add()");
    EXPECT_EQ(log.bridge(), logged);
}

}  // namespace
}  // namespace dais_missing_class_test
