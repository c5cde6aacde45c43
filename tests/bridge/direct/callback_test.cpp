// The callback environment and the connection-event handlers, called with the
// embedded JVM: from threads that are not attached (attached for the one
// callback), from attached threads (left attached), with Java handlers that
// are of the wrong class or throw, and from the threads of a real HSDA client
// against the simulated session manager.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "bridge/ClientConnJNI.h"
#include "bridge/ConnHandlers.h"
#include "bridge_capture.h"
#include "java_objects.h"
#include "jvm.h"
#include "platform/pyl/inproc.h"
#include "runtime/glbtimer.h"
#include "sim_bus.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"

namespace {

using namespace HOLTAR;
namespace jvm = holtar_test::jvm;
namespace java = holtar_test::java;

const char* const RECORDER = "com/norvex/testing/RecordingConnHandler";
const char* const ERROR_INVOKE = "Failed to invoke method HandleErrorEvent(...)";
constexpr jlong GENEROUS_MS = 20000;

class Callbacks : public holtar_test::JvmTest {
protected:
    void SetUp() override
    {
        JvmTest::SetUp();
        ASSERT_EQ(env_->GetJavaVM(&vm_), JNI_OK);
        recorder_ = env_->NewGlobalRef(java::make(env_, RECORDER));
        ASSERT_NE(recorder_, nullptr);
    }
    void TearDown() override
    {
        env_->DeleteGlobalRef(recorder_);
        JvmTest::TearDown();
    }
    // A new global reference (the handler takes it over).
    jobject global(jobject obj) { return env_->NewGlobalRef(obj); }
    bool await(const char* what, int n)
    {
        const jmethodID m = java::method_of(env_, recorder_, what, "(IJ)Z");
        const jboolean r = env_->CallBooleanMethod(recorder_, m, static_cast<jint>(n), GENEROUS_MS);
        java::checked(env_);
        return r == JNI_TRUE;
    }
    std::string lastThread()
    {
        jobject s = java::object(env_, recorder_, "lastThread", "()Ljava/lang/String;");
        std::string text = jvm::text_of(env_, static_cast<jstring>(s));
        env_->DeleteLocalRef(s);
        return text;
    }
    void setThrowing(bool on) { java::call(env_, recorder_, "setThrowing", "(Z)V", {jvalue{.z = on}}); }
    // GetEnv's answer on the calling thread.
    jint envState()
    {
        JNIEnv* e = nullptr;
        return vm_->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_4);
    }

    JavaVM* vm_ = nullptr;
    jobject recorder_ = nullptr;
};

TEST_F(Callbacks, EventObjectsOfBothKinds)
{
    jobject error = getClientConnError(env_, ZEB::ClientConnError(nullptr));
    jobject restore = getClientConnRestoreHandler(env_, ZEB::ClientConnRestore(nullptr));
    jclass errorClass = env_->FindClass("com/norvex/ZEB/ClientConnError");
    jclass restoreClass = env_->FindClass("com/norvex/ZEB/ClientConnRestore");
    EXPECT_TRUE(env_->IsInstanceOf(error, errorClass));
    EXPECT_TRUE(env_->IsInstanceOf(restore, restoreClass));
    for (jobject o : {error, restore, static_cast<jobject>(errorClass), static_cast<jobject>(restoreClass)})
        env_->DeleteLocalRef(o);
}

TEST_F(Callbacks, ThreadThatWasNotAttachedIsAttachedForTheCallbackOnly)
{
    ClientConnErrorHandlerImpl handler(vm_, global(recorder_), nullptr);
    jint after = JNI_OK;
    std::thread([&] {
        ZEB::ClientConnError event(nullptr);
        handler.HandleEvent(event);
        after = envState();
    }).join();
    ASSERT_TRUE(await("awaitErrors", 1));
    EXPECT_EQ(after, JNI_EDETACHED);
    EXPECT_NE(lastThread(), "main");
}

TEST_F(Callbacks, ThreadThatWasAttachedStaysAttached)
{
    ClientConnRestoreHandlerImpl handler(vm_, global(recorder_), nullptr);
    jint after = JNI_EDETACHED;
    std::string name;
    std::thread([&] {
        jvm::AttachedThread attached;
        ZEB::ClientConnRestore event(nullptr);
        handler.HandleEvent(event);
        after = envState();
        EXPECT_FALSE(attached.env()->ExceptionCheck());
    }).join();
    ASSERT_TRUE(await("awaitRestores", 1));
    EXPECT_EQ(after, JNI_OK);
}

TEST_F(Callbacks, ObjectWithoutTheHandlerMethodIsReportedAndNotCalled)
{
    holtar_test::BridgeCapture log;
    jobject plain = java::make(env_, "java/lang/Object");
    ClientConnRestoreHandlerImpl handler(vm_, global(plain), nullptr);
    env_->DeleteLocalRef(plain);
    std::thread([&] {
        ZEB::ClientConnRestore event(nullptr);
        handler.HandleEvent(event);
    }).join();
    EXPECT_EQ(log.bridge(), std::vector<std::string>{"Failed to find method ClientConnRestoreHandlerImpl:HandleEvent("
                                                     "Lcom/norvex/ZEB/ClientConnRestore;)V"});
}

TEST_F(Callbacks, ThrowingHandlerIsReportedOncePerEventAndHearsTheNext)
{
    holtar_test::BridgeCapture log;
    setThrowing(true);
    ClientConnErrorHandlerImpl handler(vm_, global(recorder_), nullptr);
    // A library thread, then a Java thread: neither keeps the exception.
    std::thread([&] {
        ZEB::ClientConnError event(nullptr);
        handler.HandleEvent(event);
    }).join();
    ZEB::ClientConnError event(nullptr);
    handler.HandleEvent(event);
    EXPECT_FALSE(env_->ExceptionCheck());
    ASSERT_TRUE(await("awaitErrors", 2));
    EXPECT_EQ(log.count(ERROR_INVOKE), 2u);
}

TEST_F(Callbacks, ClearedExceptionIsDescribedUnderTheFlowBit)
{
    setThrowing(true);
    ClientConnErrorHandlerImpl handler(vm_, global(recorder_), nullptr);
    const uint32_t mask = JNILogMask.load();
    for (const uint32_t bits : {0x03u, 0x01u}) {
        holtar_test::BridgeCapture log;
        JNILogMask.store(bits);
        ZEB::ClientConnError event(nullptr);
        handler.HandleEvent(event);
        EXPECT_FALSE(env_->ExceptionCheck());
        EXPECT_EQ(log.count("HOLTAR FLOW|ClientConnErrorHandlerImpl::HandleEvent: Java exception cleared: "
                            "java.lang.IllegalStateException: the handler refuses the event"),
                  bits == 0x03u ? 1u : 0u);
        EXPECT_EQ(log.count(ERROR_INVOKE), 1u);
    }
    JNILogMask.store(mask);
}

TEST_F(Callbacks, NoVmNoCallNoWord)
{
    holtar_test::BridgeCapture log;
    ClientConnErrorHandlerImpl handler(nullptr, nullptr, nullptr);
    ZEB::ClientConnError event(nullptr);
    handler.HandleEvent(event);
    EXPECT_TRUE(log.bridge().empty());
}

// A sink beside the Java handler: on the firing thread, after the Java
// handler, it notes whether that thread is attached.
class EnvProbe : public ZEB::ClientConnErrorHandler {
public:
    explicit EnvProbe(JavaVM* vm) : vm_(vm) {}
    void HandleEvent(ZEB::ClientConnError&) override
    {
        JNIEnv* e = nullptr;
        const jint state = vm_->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_4);
        std::lock_guard<std::mutex> lock(m_);
        states_.push_back(state);
        changed_.notify_all();
    }
    bool WaitFirst(jint& state)
    {
        std::unique_lock<std::mutex> lock(m_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(GENEROUS_MS), [&] { return !states_.empty(); }))
            return false;
        state = states_.front();
        return true;
    }

private:
    JavaVM* vm_;
    std::mutex m_;
    std::condition_variable changed_;
    std::vector<jint> states_;
};

TEST_F(Callbacks, ConnectionErrorOfARealClientReachesJavaOnItsOwnThread)
{
    const std::string broker = "callbacks";
    const std::string url = "inproc://" + broker;
    gs_timer_reset_for_tests();
    ASSERT_EQ(gs_timer_init(4, 10), 0);
    holtar_sim::UseProvider(url);
    ZEB::GetZEBConfig()->SetRetryInterval(1);
    {
        holtar_sim::SimRegistrar registrar(url);
        const auto service = holtar_sim::MakeService(1, "alpha", ZEBRegistrarED::CategoryHSDA);
        holtar_sim::SimSessionManager manager(url, service, &registrar);
        DAIS::HSDAObject* object = GetHSDAObject(holtar_sim::MakeClientInfo(), service, 3);
        ASSERT_EQ(object->WaitForConnection(GENEROUS_MS), 0);
        ClientConnErrorHandlerImpl handler(vm_, global(recorder_), object);
        EnvProbe probe(vm_);
        object->SetConnErrorHandler(&handler);
        object->SetConnErrorHandler(&probe);
        ASSERT_EQ(manager.Sessions().size(), 1u);
        // A heartbeat with no time left ends the client's lease: a connection error.
        manager.SendHeartbeat(manager.Sessions().front(), 0);
        jint state = JNI_OK;
        ASSERT_TRUE(probe.WaitFirst(state));
        EXPECT_EQ(state, JNI_EDETACHED);
        EXPECT_TRUE(await("awaitErrors", 1));
        EXPECT_NE(lastThread(), "main");
        object->RemoveConnErrorHandler(&probe);
        object->RemoveConnErrorHandler(&handler);
        DestroyHSDAObject(object);
    }
    holtar_sim::TearDownBus();
    pyl::inproc::Reset(broker);
    gs_timer_cleanup(GS_INFINITE);
    gs_timer_reset_for_tests();
}

}  // namespace
