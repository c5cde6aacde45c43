#include "bridge/CallBackJNI.h"

#include <algorithm>

#include "bridge/ClassLookup.h"
#include "bridge/ConvertSteps.h"
#include "bridge/DAISJNIUtil.h"
#include "bridge/JNILog.h"
#include "bridge/LocalFrame.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

const char* const DATA_CALLBACK_CLASS = "com/norvex/DAIS/DataAccess/IO/Callback";

// Local references a callback holds at once: the converted objects, the
// class, and what the converters hold while they build (they free their own).
constexpr jint CALLBACK_FRAME_CAPACITY = 32;

// The groups whose callbacks this thread is inside.
thread_local std::vector<const void*> t_deliveringGroups;

class GroupDeliveryScope {
public:
    explicit GroupDeliveryScope(const void* group) : group_(group) { t_deliveringGroups.push_back(group); }
    ~GroupDeliveryScope()
    {
        auto it = std::find(t_deliveringGroups.rbegin(), t_deliveringGroups.rend(), group_);
        if (it != t_deliveringGroups.rend())
            t_deliveringGroups.erase(std::next(it).base());
    }
    GroupDeliveryScope(const GroupDeliveryScope&) = delete;
    GroupDeliveryScope& operator=(const GroupDeliveryScope&) = delete;

private:
    const void* group_;
};

// The texts of one Java method.
struct MethodTexts {
    const char* callbackName; // trace, attach guard and ladder prefixes
    const char* method;
    const char* signature;
    const char* noMethod;
    const char* notInvoked;
};

const MethodTexts DATA_CHANGE{
    "CallBackJNI::on_data_change",
    "on_data_change",
    "(IZLcom/norvex/DAIS/DataAccess/IO/ItemStates;)V",
    "Failed to find method on_data_change(IZLcom/norvex/DAIS/DataAccess/IO/ItemStates;)",
    "Failed to invoke method on_data_change(...)",
};

const MethodTexts READ_COMPLETE{
    "CallBackJNI::on_read_complete",
    "on_read_complete",
    "(IZLcom/norvex/DAIS/DataAccess/IO/ItemStates;Lcom/norvex/DAIS/ItemErrors;)V",
    "Failed to find method on_read_complete(IZLcom/norvex/DAIS/DataAccess/IO/ItemStates;Lcom/norvex/DAIS/"
    "ItemErrors;)",
    "Failed to invoke method on_read_complete...)",
};

const MethodTexts WRITE_COMPLETE{
    "CallBackJNI::on_write_complete",
    "on_write_complete",
    "(ILcom/norvex/DAIS/ItemErrors;)V",
    "Failed to find method on_write_complete(ILcom/norvex/DAIS/ItemErrors;)",
    "Failed to invoke method on_write_complete(...)",
};

// One callback: the records converted by convert (null: it reported its own
// failure and nothing is called), then the class, the method and the call,
// each step checked; the first failure writes its text. Everything runs in a
// local frame of its own, so that a library thread keeps no reference.
template <typename Convert>
void CallJava(CallbackState& state, const void* group, const MethodTexts& t, Convert convert)
{
    GroupDeliveryScope delivering(group);
    RunCallback(state, t.callbackName, true, [&](JNIEnv* env) {
        const LocalFrame frame(env, CALLBACK_FRAME_CAPACITY);
        if (!frame.Pushed())
            return;
        jvalue args[4];
        if (!convert(env, args))
            return;
        const jclass cls = FindJavaClass(env, DATA_CALLBACK_CLASS);
        if (env->ExceptionCheck() || cls == nullptr) {
            JNI_LOG_ERR("Failed to find class %s", DATA_CALLBACK_CLASS);
            return;
        }
        const jmethodID method = env->GetMethodID(cls, t.method, t.signature);
        // An object that is no such callback has no such method either:
        // calling the interface's method on it is not allowed.
        if (env->ExceptionCheck() || method == nullptr || state.Target() == nullptr ||
            !env->IsInstanceOf(state.Target(), cls)) {
            JNI_LOG_ERR("%s", t.noMethod);
            return;
        }
        env->CallVoidMethodA(state.Target(), method, args);
        if (env->ExceptionCheck())
            JNI_LOG_ERR("%s", t.notInvoked);
    });
}

} // namespace

bool DeliveringForGroup(const void* group)
{
    return std::find(t_deliveringGroups.begin(), t_deliveringGroups.end(), group) != t_deliveringGroups.end();
}

std::shared_ptr<CallBackJNI> NewCallBackJNI(JavaVM* vm, jobject globalRef, const void* group)
{
    return std::make_shared<CallBackJNI>(vm, globalRef, group);
}

CallBackJNI::CallBackJNI(JavaVM* vm, jobject globalRef, const void* group) : state_(vm, globalRef), group_(group) {}

CallBackJNI::~CallBackJNI()
{
    QuietFrame("~CallBackJNI", [&] {
        // Waits for a call that is running; any later one returns at once.
        CriticalSectionGuard section(state_.Lock());
        state_.MarkDestroyed();
    });
    // The global reference goes with the state (no call can use it now).
}

void CallBackJNI::on_data_change(uint64_t transactionId, bool allGood,
                                 const std::vector<DAIS::DataAccess::IO::ItemState>& states)
{
    CallJava(state_, group_, DATA_CHANGE, [&](JNIEnv* env, jvalue* args) {
        const jobject javaStates = getItemStates(env, states);
        if (javaStates == nullptr)
            return false;
        args[0] = JInt(JavaTransactionId(transactionId));
        args[1] = JBool(allGood);
        args[2] = JObject(javaStates);
        return true;
    });
}

void CallBackJNI::on_read_complete(uint64_t transactionId, bool allGood,
                                   const std::vector<DAIS::DataAccess::IO::ItemState>& states,
                                   const std::vector<DAIS::ItemError>& errors)
{
    CallJava(state_, group_, READ_COMPLETE, [&](JNIEnv* env, jvalue* args) {
        const jobject javaStates = getItemStates(env, states);
        if (javaStates == nullptr)
            return false;
        const jobject javaErrors = getItemErrors(env, errors);
        if (javaErrors == nullptr)
            return false;
        args[0] = JInt(JavaTransactionId(transactionId));
        args[1] = JBool(allGood);
        args[2] = JObject(javaStates);
        args[3] = JObject(javaErrors);
        return true;
    });
}

void CallBackJNI::on_write_complete(uint64_t transactionId, const std::vector<DAIS::ItemError>& errors)
{
    CallJava(state_, group_, WRITE_COMPLETE, [&](JNIEnv* env, jvalue* args) {
        const jobject javaErrors = getItemErrors(env, errors);
        if (javaErrors == nullptr)
            return false;
        args[0] = JInt(JavaTransactionId(transactionId));
        args[1] = JObject(javaErrors);
        return true;
    });
}

void CallBackJNI::on_cancel_complete(uint64_t transactionId)
{
    QuietFrame("CallBackJNI::on_cancel_complete", [&] {
        JNI_LOG_FLOW("on_cancel_complete for transaction %lu",
                     static_cast<unsigned long>(static_cast<uint32_t>(transactionId)));
    });
}

} // namespace HOLTAR
