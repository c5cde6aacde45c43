// Every class, member and signature the bridge binds to resolves in the JVM
// under -Xcheck:jni (the rows of testing/jvm/bindings_*.inc).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvm.h"

namespace {

namespace jvm = holtar_test::jvm;

enum class What { Class, Method, StaticMethod, Field, StaticField };
struct Binding {
    What what;
    const char* cls;
    const char* name;
    const char* sig;
};

#define HOLTAR_JNI_CLASS(cls) {What::Class, cls, "", ""},
#define HOLTAR_JNI_METHOD(cls, name, sig) {What::Method, cls, name, sig},
#define HOLTAR_JNI_STATIC_METHOD(cls, name, sig) {What::StaticMethod, cls, name, sig},
#define HOLTAR_JNI_FIELD(cls, name, sig) {What::Field, cls, name, sig},
#define HOLTAR_JNI_STATIC_FIELD(cls, name, sig) {What::StaticField, cls, name, sig},
const Binding BINDINGS[] = {
#include "bindings_bridge.inc"
#include "bindings_classes.inc"
};
#undef HOLTAR_JNI_CLASS
#undef HOLTAR_JNI_METHOD
#undef HOLTAR_JNI_STATIC_METHOD
#undef HOLTAR_JNI_FIELD
#undef HOLTAR_JNI_STATIC_FIELD

class Bindings : public holtar_test::JvmTest {};

TEST_F(Bindings, EveryRowResolves)
{
    std::vector<std::string> missing;
    for (const Binding& b : BINDINGS) {
        const std::string row = std::string(b.cls) + " " + b.name + " " + b.sig;
        jclass cls = env_->FindClass(b.cls);
        if (cls == nullptr) {
            missing.push_back(row + ": " + jvm::take_exception(env_));
            continue;
        }
        bool found = true;
        switch (b.what) {
        case What::Class:
            break;
        case What::Method:
            found = env_->GetMethodID(cls, b.name, b.sig) != nullptr;
            break;
        case What::StaticMethod:
            found = env_->GetStaticMethodID(cls, b.name, b.sig) != nullptr;
            break;
        case What::Field:
            found = env_->GetFieldID(cls, b.name, b.sig) != nullptr;
            break;
        case What::StaticField:
            found = env_->GetStaticFieldID(cls, b.name, b.sig) != nullptr;
            break;
        }
        if (!found)
            missing.push_back(row + ": " + jvm::take_exception(env_));
        env_->DeleteLocalRef(cls);
    }
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
