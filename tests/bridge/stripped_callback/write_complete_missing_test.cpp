// A Java side whose callback interface has no on_write_complete: data changes
// and read completions reach the Java callback, a write completion only
// writes its error line, and nothing is left pending.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bridge/CallBackJNI.h"
#include "bridge/JNILog.h"
#include "jvm.h"
#include "runtime/slog.h"

namespace {

using namespace HOLTAR;
namespace IO = DAIS::DataAccess::IO;

// The error line the bridge writes when the Java callback class lacks on_write_complete with this
// signature.
const char* const NO_METHOD = "Failed to find method on_write_complete(ILcom/norvex/DAIS/ItemErrors;)";

// Error lines of the bridge's block while alive.
class ErrorLines {
public:
    // Clears the lines left by an earlier instance and installs the hook, keeping the hook it
    // replaces; both steps run under the log guard.
    ErrorLines()
    {
        SLOG_GUARD();
        lines().clear();
        prev_ = slog_line_hook;
        slog_line_hook = &ErrorLines::hook;
    }
    // Puts back the hook found at construction; the collected lines stay readable through get().
    ~ErrorLines()
    {
        SLOG_GUARD();
        slog_line_hook = prev_;
    }
    // Copying is deleted because each copy's destructor would put the saved hook back again.
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;
    std::vector<std::string> get() const
    {
        SLOG_GUARD();
        return lines();
    }

private:
    // One vector shared by every instance and by the static hook, which has no instance to write
    // to.
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> v;
        return v;
    }
    static void hook(log_ctrl* lc, const char*, int32_t, const char* type, const char*, int, int32_t, const char* msg)
    {
        // Keeps only error-type lines from the bridge's own log control; other log controls and
        // types are ignored.
        if (lc == sJNILogCtrl && type != nullptr && std::string(type) == JNI_LOG_ERR)
            lines().push_back(msg != nullptr ? msg : "");
    }
    slog_line_hook_fun prev_;
};

class WriteCompleteMissing : public holtar_test::JvmTest {};

TEST_F(WriteCompleteMissing, OnlyWriteCompletionsFail)
{
    JavaVM* vm = nullptr;
    ASSERT_EQ(env_->GetJavaVM(&vm), JNI_OK);
    jclass cls = env_->FindClass("com/norvex/testing/RecordingCallback");
    ASSERT_NE(cls, nullptr);
    jobject recorder = env_->NewObject(cls, env_->GetMethodID(cls, "<init>", "()V"));
    ASSERT_NE(recorder, nullptr);
    int group = 0;
    ErrorLines errors;
    {
        // The callback lives in an inner scope, so it is destroyed before the counts are read.
        CallBackJNI callback(vm, env_->NewGlobalRef(recorder), &group);
        std::vector<IO::ItemState> states(2);
        states[0].client_handle = 1;
        states[1].client_handle = 2;
        // The calls run on a new thread that is joined at once, so the callback has to reach Java
        // from a thread other than the test's.
        std::thread([&] {
            callback.on_data_change(11, false, states);
            callback.on_read_complete(12, false, states, {});
            callback.on_write_complete(13, {});
            // Two write completions, so two identical error lines are expected.
            callback.on_write_complete(14, {});
        }).join();
    }
    // Returns -1 when the Java call leaves an exception, so a failed lookup cannot pass for a real
    // count.
    const auto count = [&](const char* method) {
        const jint n = env_->CallIntMethod(recorder, env_->GetMethodID(cls, method, "()I"));
        return env_->ExceptionCheck() ? -1 : n;
    };
    EXPECT_EQ(count("changeCount"), 1);
    EXPECT_EQ(count("readTransactionId"), 12);
    // No write completion reached Java, so the recorder's write transaction id keeps its 0.
    EXPECT_EQ(count("writeTransactionId"), 0);
    EXPECT_EQ(errors.get(), (std::vector<std::string>{NO_METHOD, NO_METHOD}));
    env_->DeleteLocalRef(recorder);
    env_->DeleteLocalRef(cls);
}

} // namespace
