// The data-access callback object called the way the group engine calls it:
// from library threads that are not attached (attached for the one call and
// local references freed), with transaction ids wider than a Java int, the
// cancel completion that reaches no Java method, and large reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/CallBackJNI.h"
#include "bridge_capture.h"
#include "java_objects.h"
#include "jvm.h"

namespace {

using namespace HOLTAR;
namespace jvm = holtar_test::jvm;
namespace java = holtar_test::java;
namespace IO = DAIS::DataAccess::IO;

const char* const DATA_RECORDER = "com/norvex/testing/RecordingCallback";
constexpr jlong CALLBACK_WAIT_MS = 20000;

std::vector<IO::ItemState> MakeStates(size_t n)
{
    std::vector<IO::ItemState> states(n);
    for (size_t i = 0; i < n; ++i) {
        states[i].value.type = SV_DOUBLE;
        states[i].value.v.double_value = 0.5 + static_cast<double>(i);
        states[i].dais_quality = {0xC0, 0};
        states[i].client_handle = 100 + i;
    }
    return states;
}

class DataCallback : public holtar_test::JvmTest {
protected:
    void SetUp() override
    {
        JvmTest::SetUp();
        ASSERT_EQ(env_->GetJavaVM(&vm_), JNI_OK);
        recorder_ = env_->NewGlobalRef(java::make(env_, DATA_RECORDER));
        ASSERT_NE(recorder_, nullptr);
        callback_ = std::make_unique<CallBackJNI>(vm_, env_->NewGlobalRef(recorder_), &group_);
    }
    void TearDown() override
    {
        callback_.reset();
        env_->DeleteGlobalRef(recorder_);
        JvmTest::TearDown();
    }
    bool await(const char* what)
    {
        const jmethodID m = java::method_of(env_, recorder_, what, "(IJ)Z");
        const jboolean r = env_->CallBooleanMethod(recorder_, m, jint{1}, CALLBACK_WAIT_MS);
        java::checked(env_);
        return r == JNI_TRUE;
    }
    jint intOf(const char* what) { return java::int_of(env_, recorder_, what); }
    // Runs f on a new thread (not attached); whether the thread was detached
    // again at its end and whether it saw itself delivering for the group.
    void onLibraryThread(const std::function<void()>& f)
    {
        std::thread([&] {
            f();
            JNIEnv* e = nullptr;
            detachedAfter_ = vm_->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_4) == JNI_EDETACHED;
        }).join();
    }

    int group_ = 0; // the group's identity
    JavaVM* vm_ = nullptr;
    jobject recorder_ = nullptr;
    std::unique_ptr<CallBackJNI> callback_;
    bool detachedAfter_ = false;
};

TEST_F(DataCallback, TransactionIdsReachJavaAsTheirLow32Bits)
{
    const struct {
        uint64_t id;
        jint java;
    } cases[] = {{(uint64_t{1} << 32) + 7, 7},
                 {0x80000001u, static_cast<jint>(0x80000001u)},
                 {0xFFFFFFFFFFFFFFFFu, -1},
                 {42, 42}};
    const std::vector<IO::ItemState> states = MakeStates(3);
    for (const auto& c : cases) {
        onLibraryThread([&] { callback_->on_data_change(c.id, true, states); });
        ASSERT_TRUE(await("awaitChanges")) << c.id;
        EXPECT_EQ(intOf("changeTransactionId"), c.java) << c.id;
        EXPECT_TRUE(detachedAfter_) << "attached for the one call";
        onLibraryThread([&] { callback_->on_read_complete(c.id, true, states, {DAIS::ItemError{}}); });
        ASSERT_TRUE(await("awaitReads"));
        EXPECT_EQ(intOf("readTransactionId"), c.java);
        onLibraryThread([&] { callback_->on_write_complete(c.id, {}); });
        ASSERT_TRUE(await("awaitWrites"));
        EXPECT_EQ(intOf("writeTransactionId"), c.java);
    }
    EXPECT_EQ(intOf("readStates"), 3);
    EXPECT_EQ(intOf("readErrors"), 1);
    EXPECT_EQ(intOf("writeErrors"), 0);
    jobject handles = java::object(env_, recorder_, "changeHandles", "()[J");
    jlong first = 0;
    env_->GetLongArrayRegion(static_cast<jlongArray>(handles), 0, 1, &first);
    EXPECT_EQ(first, 100);
    env_->DeleteLocalRef(handles);
}

TEST_F(DataCallback, CancelCompletionOnlyWritesItsFlowLine)
{
    holtar_test::BridgeCapture log;
    const uint32_t before = JNILogMask.load();
    JNILogMask.store(JNI_LOG_ERR_MASK | JNI_LOG_FLOW_MASK);
    onLibraryThread([&] { callback_->on_cancel_complete(0xFFFFFFFFu); });
    onLibraryThread([&] { callback_->on_cancel_complete((uint64_t{3} << 32) + 9); });
    JNILogMask.store(JNI_LOG_ERR_MASK);
    onLibraryThread([&] { callback_->on_cancel_complete(5); });
    JNILogMask.store(before);
    EXPECT_EQ(log.bridge(true), (std::vector<std::string>{"HOLTAR FLOW|on_cancel_complete for transaction 4294967295",
                                                          "HOLTAR FLOW|on_cancel_complete for transaction 9"}));
    EXPECT_EQ(intOf("changeCount"), 0);
}

TEST_F(DataCallback, ManyStatesOnALibraryThreadKeepNoReferences)
{
    // Several calls of a large report on one library thread: each call's
    // references are freed with its own frame (the checked JVM would report
    // an overflowing frame otherwise).
    const std::vector<IO::ItemState> states = MakeStates(2000);
    onLibraryThread([&] {
        for (int i = 0; i < 3; ++i)
            callback_->on_data_change(0, true, states);
    });
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(await("awaitChanges"));
    jobject values = java::object(env_, recorder_, "changeValues", "()[D");
    EXPECT_EQ(env_->GetArrayLength(static_cast<jdoubleArray>(values)), 2000);
    env_->DeleteLocalRef(values);
}

} // namespace
