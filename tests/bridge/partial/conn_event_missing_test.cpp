// The connection-event converter and handler in a JVM without
// com/norvex/ZEB/ClientConnError: a line on standard output, nothing logged,
// the VM's class-lookup exception the one pending; the handler clears it and
// calls nothing, noting the cleared exception under the flow bit.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bridge/ClientConnJNI.h"
#include "bridge/ConnHandlers.h"
#include "bridge_capture.h"
#include "java_objects.h"
#include "jvm.h"

namespace {

using namespace HOLTAR;
namespace jvm = holtar_test::jvm;
namespace java = holtar_test::java;

class MissingEventClass : public holtar_test::JvmTest {};

TEST_F(MissingEventClass, ConverterPrintsAndLeavesTheLookupExceptionPending)
{
    holtar_test::BridgeCapture log;
    testing::internal::CaptureStdout();
    jobject event = getClientConnError(env_, ZEB::ClientConnError(nullptr));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(printed, "Failed to find class com/norvex/ZEB/ClientConnError\n");
    EXPECT_TRUE(log.bridge().empty());
    EXPECT_EQ(jvm::take_exception(env_).rfind("java.lang.NoClassDefFoundError: com/norvex/ZEB/ClientConnError", 0),
              0u);
}

TEST_F(MissingEventClass, HandlerStopsQuietlyAndLeavesNothingPending)
{
    holtar_test::BridgeCapture log;
    JavaVM* vm = nullptr;
    ASSERT_EQ(env_->GetJavaVM(&vm), JNI_OK);
    // The steps end at the event object, before the handler object is used.
    jobject target = java::make(env_, "java/lang/Object");
    ClientConnErrorHandlerImpl handler(vm, env_->NewGlobalRef(target), nullptr);
    testing::internal::CaptureStdout();
    ZEB::ClientConnError event(nullptr);
    handler.HandleEvent(event);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to find class com/norvex/ZEB/ClientConnError\n");
    EXPECT_FALSE(env_->ExceptionCheck());
    // Only the flow line of the cleared look-up exception (the bit is on by default).
    EXPECT_EQ(log.bridge(true), std::vector<std::string>{"HOLTAR FLOW|ClientConnErrorHandlerImpl::HandleEvent: Java "
                                                         "exception cleared: java.lang.NoClassDefFoundError: "
                                                         "com/norvex/ZEB/ClientConnError"});
    env_->DeleteLocalRef(target);
}

}  // namespace
