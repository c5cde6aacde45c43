// Converters whose JVM cannot find com/norvex/DAFIdentifiers/ResourceID: the
// failing look-up ends each conversion with the outer step's text, one Java
// exception pending and no checked-JNI complaint.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/JNIUtil.h"
#include "bridge_capture.h"
#include "java_objects.h"
#include "jvm.h"

namespace {

using namespace HOLTAR;
namespace jvm = holtar_test::jvm;
namespace java = holtar_test::java;

// The fixture runs in a JVM that cannot find com/norvex/DAFIdentifiers/ResourceID; each row
// expects that look-up's line to come first in its log.
class MissingClass : public holtar_test::JvmTest {};

TEST_F(MissingClass, ConversionsFailWithTheOuterStepText)
{
    const std::string lookup = "Can't find class com/norvex/DAFIdentifiers/ResourceID";
    struct Row {
        const char* what;
        std::function<bool()> convert;
        std::string thrown;
        std::vector<std::string> logged;
    };
    // Each row: a conversion that must fail, the exception then pending, and the error lines
    // logged for it in order.
    const Row rows[] = {
        {"identifier sequence from Java",
         [&] {
             // One (null) element: the sequence class loads, the element's class does not.
             jclass list = java::checked(env_, env_->FindClass("java/util/ArrayList"));
             // A nonvirtual call runs ArrayList's own add on the sequence object, whatever the
             // sequence class defines; the null element makes the sequence non-empty.
             const jmethodID add = java::checked(env_, env_->GetMethodID(list, "add", "(Ljava/lang/Object;)Z"));
             jobject seq = java::make(env_, "com/norvex/DAFIdentifiers/ResourceIDSequence");
             java::checked(env_, env_->CallNonvirtualBooleanMethod(seq, list, add, nullptr));
             ResourceIDSequence out;
             return setResourceIDSequence(env_, seq, out);
         },
         "java.lang.Exception: Can't setResource Id", {lookup, "Can't setResource Id"}},
        {"identifier sequence to Java", [&] { return getResourceIDSequence(env_, {ResourceID{}}) != nullptr; },
         "java.lang.Exception: Failure calling ResourceIDSequence.add", {lookup, "Failure calling ResourceIDSequence.add"}},
        {"identifier array value",
         [&] {
             SimpleValue v;
             // An identifier-array value with no elements still looks up the missing ResourceID
             // class, so its conversion fails at SimpleValue.setV.
             v.type = SV_SEQ_RESOURCE;
             return getSimpleValue(env_, v) != nullptr;
         },
         "java.lang.Exception: Failure calling SimpleValue.setV", {lookup, "Failure calling SimpleValue.setV"}},
    };
    // A fresh capture per row keeps each row's log apart; taking the exception leaves the next row
    // with nothing pending.
    for (const Row& row : rows) {
        holtar_test::BridgeCapture log;
        EXPECT_FALSE(row.convert()) << row.what;
        EXPECT_EQ(jvm::take_exception(env_), row.thrown) << row.what;
        EXPECT_FALSE(env_->ExceptionCheck()) << row.what;
        EXPECT_EQ(log.bridge(), row.logged) << row.what;
    }
}

}  // namespace
