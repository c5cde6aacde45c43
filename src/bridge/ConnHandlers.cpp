/*
 * Delivers a client object's connection-error and connection-restore events to a Java handler
 * object on the library thread that fires them. Both handler classes pass their own table of texts
 * and an event converter to one template. That template records the server in a per-thread list
 * for the length of the delivery and runs the callback frame. It builds the Java event, checks
 * that the target implements the handler interface, and calls its method.
 * DeliveringConnectionEvent reads that per-thread list, so code reached from the Java handler can
 * tell that it is inside such a delivery.
 */
#include "bridge/ConnHandlers.h"

#include <algorithm>
#include <vector>

#include "bridge/ClassLookup.h"
#include "bridge/ClientConnJNI.h"
#include "bridge/ConvertSteps.h"
#include "bridge/JNILog.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

// The server objects whose connection events this thread is delivering.
thread_local std::vector<const void*> deliveringFor;

// Pushes the server on construction and removes the last matching entry on destruction. Nested
// deliveries therefore unwind in order, and a vector lets one thread deliver for the same server
// more than once.
class DeliveryScope {
public:
    explicit DeliveryScope(const void* server) : server_(server) { deliveringFor.push_back(server); }
    ~DeliveryScope()
    {
        // Searching from the back finds the entry this scope pushed even when the same server
        // appears earlier. std::next(it).base() turns the reverse iterator into the forward
        // iterator of that same element.
        auto it = std::find(deliveringFor.rbegin(), deliveringFor.rend(), server_);
        if (it != deliveringFor.rend())
            deliveringFor.erase(std::next(it).base());
    }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

private:
    const void* server_;
};

// The texts of one handler kind.
struct HandlerTexts {
    const char* name;          // the callback's name
    const char* handlerClass;  // the Java interface
    const char* method;
    const char* signature;
    const char* noClass;
    const char* noMethod;
    const char* notInvoked;
};

// The error handler's texts, in the field order of HandlerTexts; RESTORE_TEXTS follows the same
// order.
const HandlerTexts ERROR_TEXTS{
    "ClientConnErrorHandlerImpl::HandleEvent",
    "com/norvex/ZEB/ClientConnErrorHandler",
    "HandleErrorEvent",
    "(Lcom/norvex/ZEB/ClientConnError;)V",
    "Failed to find class com/norvex/ZEB/ClientConnErrorHandler",
    "Failed to find method ClientConnErrorHandlerImpl:HandleErrorEvent(Lcom/norvex/ZEB/ClientConnError;)V",
    "Failed to invoke method HandleErrorEvent(...)",
};

const HandlerTexts RESTORE_TEXTS{
    "ClientConnRestoreHandlerImpl::HandleEvent",
    "com/norvex/ZEB/ClientConnRestoreHandler",
    "HandleRestoreEvent",
    "(Lcom/norvex/ZEB/ClientConnRestore;)V",
    "Failed to find class com/norvex/ZEB/ClientConnRestoreHandler",
    "Failed to find method ClientConnRestoreHandlerImpl:HandleEvent(Lcom/norvex/ZEB/ClientConnRestore;)V",
    "Failed to invoke method HandleRestoreEvent(...)",
};

// Steps 2-5 of a handler: the event object, the class, the method, the call;
// the first failure writes its text and ends the steps.
template <typename MakeEvent>
void CallJavaHandler(CallbackState& state, const void* server, const HandlerTexts& t, MakeEvent makeEvent)
{
    // The scope is entered before RunCallback, so it covers the whole callback, including the wait
    // for the object's lock.
    DeliveryScope delivering(server);
    // false: these handlers run even after the destroyed flag is set, because they never check it.
    RunCallback(state, t.name, false, [&](JNIEnv* env) {
        LocalRef<jobject> event(env, makeEvent(env));
        // A failed converter has already logged and thrown; the frame clears that exception when
        // the body returns.
        if (env->ExceptionCheck() || !event)
            return;  // the converter reported it
        LocalRef<jclass> cls(env, FindJavaClass(env, t.handlerClass));
        if (env->ExceptionCheck() || !cls) {
            JNI_LOG_ERR("%s", t.noClass);
            return;
        }
        const jmethodID method = env->GetMethodID(cls.get(), t.method, t.signature);
        // An object that is no such handler has no such method either: calling
        // the interface's method on it is not allowed.
        if (env->ExceptionCheck() || method == nullptr || state.Target() == nullptr ||
            !env->IsInstanceOf(state.Target(), cls.get())) {
            JNI_LOG_ERR("%s", t.noMethod);
            return;
        }
        // The event is passed as a local reference, which is deleted when the body ends, after the
        // Java method returns.
        env->CallVoidMethod(state.Target(), method, event.get());
        if (env->ExceptionCheck())
            JNI_LOG_ERR("%s", t.notInvoked);
    });
}

}  // namespace

// A linear search over this thread's list, which is empty on a thread that is not delivering any
// connection event.
bool DeliveringConnectionEvent(const void* server)
{
    return std::find(deliveringFor.begin(), deliveringFor.end(), server) != deliveringFor.end();
}

ClientConnErrorHandlerImpl::ClientConnErrorHandlerImpl(JavaVM* vm, jobject globalRef, const void* server)
    : state_(vm, globalRef), server_(server)
{
}

void ClientConnErrorHandlerImpl::HandleEvent(ZEB::ClientConnError& event)
{
    CallJavaHandler(state_, server_, ERROR_TEXTS, [&](JNIEnv* env) { return getClientConnError(env, event); });
}

ClientConnRestoreHandlerImpl::ClientConnRestoreHandlerImpl(JavaVM* vm, jobject globalRef, const void* server)
    : state_(vm, globalRef), server_(server)
{
}

void ClientConnRestoreHandlerImpl::HandleEvent(ZEB::ClientConnRestore& event)
{
    CallJavaHandler(state_, server_, RESTORE_TEXTS,
                    [&](JNIEnv* env) { return getClientConnRestoreHandler(env, event); });
}

}  // namespace HOLTAR
