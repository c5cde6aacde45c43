#include "bridge/CallBackHOLTAR.h"

#include <algorithm>
#include <vector>

#include "bridge/ClassLookup.h"
#include "bridge/ConvertSteps.h"
#include "bridge/GDAEventJNIUtil.h"
#include "bridge/JNILog.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

const char* const GDA_CALLBACK_CLASS = "com/norvex/GDAEvents/Callback";
const char* const ON_EVENT_SIG = "(Lcom/norvex/GDAEvents/ResourceChangeEvent;)V";

// The GDA objects whose model-change events this thread is delivering.
thread_local std::vector<const void*> modelEventsFor;

class ModelDeliveryScope {
public:
    explicit ModelDeliveryScope(const void* server) : server_(server) { modelEventsFor.push_back(server); }
    ~ModelDeliveryScope()
    {
        auto it = std::find(modelEventsFor.rbegin(), modelEventsFor.rend(), server_);
        if (it != modelEventsFor.rend())
            modelEventsFor.erase(std::next(it).base());
    }
    ModelDeliveryScope(const ModelDeliveryScope&) = delete;
    ModelDeliveryScope& operator=(const ModelDeliveryScope&) = delete;

private:
    const void* server_;
};

} // namespace

bool DeliveringModelEvent(const void* server)
{
    return std::find(modelEventsFor.begin(), modelEventsFor.end(), server) != modelEventsFor.end();
}

CallBackHOLTAR::CallBackHOLTAR(JavaVM* vm, jobject callback, const void* server)
    : state_(vm, nullptr), callback_(callback), server_(server)
{
    QuietFrame("CallBackHOLTAR", [] {});
}

CallBackHOLTAR::~CallBackHOLTAR()
{
    QuietFrame("~CallBackHOLTAR", [&] {
        CriticalSectionGuard section(state_.Lock());
        state_.MarkDestroyed();
        ReleaseCallback("~CallBackHOLTAR");
    });
}

void CallBackHOLTAR::Retire()
{
    QuietFrame("CallBackHOLTAR::Retire", [&] {
        CriticalSectionGuard section(state_.Lock());
        state_.MarkDestroyed();
        ReleaseCallback("CallBackHOLTAR::Retire");
    });
}

void CallBackHOLTAR::ReleaseCallback(const char* name)
{
    const jobject callback = callback_.exchange(nullptr);
    if (callback == nullptr)
        return;
    JniAttachGuard attach(name);
    JNIEnv* env = GetCallbackEnv(state_, attach);
    if (env != nullptr)
        env->DeleteGlobalRef(callback);
}

void CallBackHOLTAR::on_event(const GDA::GDAEvents::ResourceChangeEvent& event)
{
    const ModelDeliveryScope delivering(server_);
    RunCallback(state_, "CallBackHOLTAR::on_event", true, [&](JNIEnv* env) {
        const jobject callback = callback_.load();
        if (callback == nullptr)
            return;
        LocalRef<jobject> javaEvent(env, nullptr);
        {
            // Converted from a copy, which goes right after.
            const GDA::GDAEvents::ResourceChangeEvent copy = event;
            javaEvent.reset(getResourceChangeEvent(env, copy));
        }
        if (!javaEvent)
            return; // the conversion logged its failure
        LocalRef<jclass> cls(env, FindJavaClass(env, GDA_CALLBACK_CLASS));
        if (env->ExceptionCheck() || !cls) {
            JNI_LOG_ERR("Failed to find class %s", GDA_CALLBACK_CLASS);
            return;
        }
        const jmethodID onEvent = env->GetMethodID(cls.get(), "on_event", ON_EVENT_SIG);
        // An object that is no Callback has no such method either: calling the
        // interface's method on it is not allowed.
        if (env->ExceptionCheck() || onEvent == nullptr || !env->IsInstanceOf(callback, cls.get())) {
            JNI_LOG_ERR("Failed to find method on_event%s", ON_EVENT_SIG);
            return;
        }
        env->CallVoidMethod(callback, onEvent, javaEvent.get());
        if (env->ExceptionCheck())
            JNI_LOG_ERR("Failure on calling method Callback.on_event%s", ON_EVENT_SIG);
    });
}

} // namespace HOLTAR
