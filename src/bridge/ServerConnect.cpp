/*
 * Makes the client object of one HSDA, TSDA or GDA server and waits for it to connect, using the
 * wait from the ini parameters. It returns the object only when connected. Each body runs in
 * RunInLadder, which reports a failure through the FrameError text. The HSDA function rethrows
 * that text; the TSDA and GDA functions log it and return null. For HSDA and TSDA, a ConnectScope
 * subscribes an error handler that sets a flag and cancels the wait, and the wait runs in slices
 * so it sees that flag. On every way out the handler is unsubscribed, and the object is destroyed
 * unless handed over.
 */
#include "bridge/ServerConnect.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "Interfaces/Common/ZEBPYLConfig.h"
#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "bridge/BusParams.h"
#include "bridge/IniFile.h"
#include "bridge/JNILog.h"
#include "bridge/NativeFrame.h"
#include "platform/pyl/redact.h"
#include "runtime/mem_chks.h"
#include "runtime/slog.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

// The same transport value is passed to every factory call in this file.
constexpr int16_t TRANSPORT = 3;
// Longest slice of a connect wait between two looks at the error flag.
constexpr int32_t WAIT_SLICE_MS = 100;

// The initial handler subscribed for the scope; on leaving, the handler is
// removed and, unless handed over, the object destroyed.
template <typename Object, typename Handler, typename Destroy>
class ConnectScope {
public:
    // object_ refers to the caller's pointer. The handler is subscribed before any wait, so an
    // early error still sets the flag the wait checks first.
    ConnectScope(Object*& object, Destroy destroy) : object_(object), handler_(object), destroy_(destroy)
    {
        object_->SetConnErrorHandler(&handler_);
    }
    ~ConnectScope()
    {
        if (object_ == nullptr)
            return;
        // Unsubscribed before destroying, because the handler is a member and dies with the scope.
        object_->RemoveConnErrorHandler(&handler_);
        if (!handedOver_)
            destroy_(object_);
    }
    ConnectScope(const ConnectScope&) = delete;
    ConnectScope& operator=(const ConnectScope&) = delete;

    const Handler& handler() const { return handler_; }
    // Only marks the object; it stays in the caller's pointer, and the destructor then only
    // unsubscribes.
    Object* HandOver()
    {
        handedOver_ = true;
        return object_;
    }

private:
    // A reference, so the scope must not outlive the pointer variable it was given.
    Object*& object_;
    Handler handler_;
    Destroy destroy_;
    bool handedOver_ = false;
};

// The line after a failed connect wait: what was waited for, so that the log
// alone tells a wrong id, queue or broker apart (the URL without a password).
void LogWaitedFor(const char* kind, const std::string& serviceId, const std::string& servicePath)
{
    JNI_LOG_ERR("Waited for the %s service [%s] on queue [%s] at broker [%s]", kind, serviceId.c_str(),
                servicePath.c_str(), pyl::RedactUrl(ZEB::GetZEBPYLConfig()->GetProviderURL()).c_str());
}

// These adapters give both destroy functions one signature for ConnectScope. The TSDA one passes
// the pointer's address.
void DestroyHSDA(DAIS::HSDAObject*& object)
{
    DestroyHSDAObject(object);
}

void DestroyTSDA(DAIS::TSDAObject*& object)
{
    DestroyTSDAObject(&object);
}

}  // namespace

void InitialClientConnErrorHandler::HandleEvent(ZEB::ClientConnError&)
{
    JNI_LOG_ERR("%s", text_);
    // The flag is set before CancelWait, so a wait woken by the cancel already sees it.
    errorSeen_.store(true);
    object_->CancelWait();
}

int WaitForConnectionOrError(ZEB::ClientObjectBase& object, const InitialClientConnErrorHandler* handler,
                             int32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // A negative timeout counts as 0.
    const int32_t total = std::max<int32_t>(timeoutMs, 0);
    if (handler == nullptr)
        return object.WaitForConnection(static_cast<uint32_t>(total));
    // Measured against a deadline: each slice lasts a little longer than
    // asked, and summed over a minute of slices that made the wait end after
    // an attempt of the same length had failed and cancelled it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total);
    for (;;) {
        // Checked before each slice, so an error that came before the wait began ends it with -2.
        if (handler->ErrorSeen())
            return -2;
        // Rounded up so a remainder under 1 ms is not 0. E.g. 250 ms gives slices of 100, 100 and
        // 50 ms.
        const int64_t left = std::max<int64_t>(
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0);
        const int result = object.WaitForConnection(static_cast<uint32_t>(std::min<int64_t>(left, WAIT_SLICE_MS)));
        // -1 means the slice ran out. Any other result ends the wait. A nonzero result after an
        // error is reported as -2, but 0 is returned even if the flag is set.
        if (result != -1)
            return handler->ErrorSeen() && result != 0 ? -2 : result;
        // Past the deadline it returns -1, or -2 if an error came during the last slice.
        if (Clock::now() >= deadline)
            return handler->ErrorSeen() ? -2 : -1;
    }
}

void MemoryStatus(const char* when, const char* operation)
{
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Memory status -%s- : %s", when, operation);
    // The heap report follows the status line.
    chk_heap_walk();
}

DAIS::HSDAObject* initPYLHSDAZeb(const std::string& serviceId, const std::string& servicePath,
                                 const std::string& clientUser)
{
    const char* const name = "initPYLHSDAZeb";
    FunctionTrace trace(name);
    os::com_initialize_multithreaded();
    DAIS::HSDAObject* result = nullptr;
    FrameError err;
    // result is set only after the hand-over. A throw leaves it null, and err then carries the
    // text.
    const bool ok = RunInLadder(name, err, [&] {
        const ServiceInfo service = HSDAServiceInfo(serviceId, servicePath);
        const ClientInfo client = HSDAClientInfo();
        DAIS::HSDAObject* object = nullptr;
        // An empty clientUser picks the factory without a user.
        if (!clientUser.empty()) {
            JNI_LOG_FLOW("Calling GetHSDAObject with clientUser=[%s]", clientUser.c_str());
            object = GetHSDAObject(client, service, clientUser, TRANSPORT);
        } else {
            JNI_LOG_FLOW("Calling GetHSDAObject with no clientUser");
            object = GetHSDAObject(client, service, TRANSPORT);
        }
        // From here on, any throw destroys the object.
        ConnectScope<DAIS::HSDAObject, InitialHSDAClientConnErrorHandler, void (*)(DAIS::HSDAObject*&)> scope(
            object, &DestroyHSDA);
        const int32_t wait = GetInitParam(INI_HSDA_WAIT, INI_HSDA_WAIT_DEFAULT);
        const int waited = WaitForConnectionOrError(*object, &scope.handler(), wait);
        // -1 is a timeout and -2 a reported error. Other nonzero results go on to the validState
        // check.
        if (waited == -1) {
            JNI_LOG_ERR("Error:  Could not get HSDA Object. Wait( %d ms) timed out", wait);
            LogWaitedFor("HSDA", serviceId, servicePath);
            throw std::runtime_error("Can't connect to HSDA Server - Wait timed out");
        }
        if (waited == -2) {
            JNI_LOG_ERR("Error:  Could not get HSDA Object. Wait Failure");
            LogWaitedFor("HSDA", serviceId, servicePath);
            throw std::runtime_error("Can't connect to HSDA Server - Wait Failure");
        }
        if (!object->validState())
            throw std::runtime_error("Can't connect to HSDA Server - ValidState() failed");
        // Handed over last, after every check has passed.
        result = scope.HandOver();
    });
    if (ok)
        return result;
    JNI_LOG_ERR("%s", err.text);
    // HSDA rethrows the ladder's text, while TSDA and GDA return null.
    throw std::runtime_error(err.text);
}

DAIS::TSDAObject* initPYLTSDAZeb(const std::string& serviceId, const std::string& servicePath,
                                 const std::string& clientUser)
{
    const char* const name = "initPYLTSDAZeb";
    FunctionTrace trace(name);
    os::com_initialize_multithreaded();
    DAIS::TSDAObject* result = nullptr;
    FrameError err;
    const bool ok = RunInLadder(name, err, [&] {
        const ServiceInfo service = TSDAServiceInfo(serviceId, servicePath);
        const ClientInfo client = TSDAClientInfo();
        DAIS::TSDAObject* object = nullptr;
        if (!clientUser.empty()) {
            JNI_LOG_FLOW("Calling GetTSDAObject with clientUser=[%s]", clientUser.c_str());
            object = GetTSDAObject(client, service, clientUser, TRANSPORT);
        } else {
            JNI_LOG_FLOW("Calling GetTSDAObject with no clientUser");
            object = GetTSDAObjectNoUser(client, service, TRANSPORT);
        }
        ConnectScope<DAIS::TSDAObject, InitialTSDAClientConnErrorHandler, void (*)(DAIS::TSDAObject*&)> scope(
            object, &DestroyTSDA);
        const int32_t wait = GetInitParam(INI_TSDA_WAIT, INI_TSDA_WAIT_DEFAULT);
        const int waited = WaitForConnectionOrError(*object, &scope.handler(), wait);
        if (waited == -1) {
            JNI_LOG_ERR("Error:  Could not get TSDA Object. Wait( %d ms) failed", wait);
            LogWaitedFor("TSDA", serviceId, servicePath);
            throw std::runtime_error("Can't connect to TSDA Server - Wait timed out");
        }
        if (waited == -2) {
            JNI_LOG_ERR("Error:  Could not get TSDA Object. Wait Failure");
            LogWaitedFor("TSDA", serviceId, servicePath);
            throw std::runtime_error("Can't connect to TSDA Server - Wait Failure");
        }
        if (!object->validState())
            throw std::runtime_error("Can't connect to TSDA Server - ValidState() failed");
        result = scope.HandOver();
    });
    if (ok)
        return result;
    JNI_LOG_ERR("%s", err.text);
    return nullptr;
}

GDA::ExtendedGDAObject* initPYLZeb(const std::string& serviceId, const std::string& servicePath,
                                   const std::string& eventQueue, const std::string& clientName)
{
    const char* const name = "initPYLZeb";
    FunctionTrace trace(name);
    os::com_initialize_multithreaded();
    GDA::ExtendedGDAObject* result = nullptr;
    FrameError err;
    const bool ok = RunInLadder(name, err, [&] {
        const ServiceInfo service = GDAServiceInfo(serviceId, servicePath);
        const ClientInfo client = GDAClientInfo(clientName);
        // GDA gets no error handler, so its wait is a single wait for the whole timeout.
        GDA::ExtendedGDAObject* object = CreateGDAObject(client, service, eventQueue, TRANSPORT);
        // Released on every way out but the hand-over.
        struct Release {
            GDA::ExtendedGDAObject*& object;
            ~Release()
            {
                if (object != nullptr)
                    ReleaseGDAObject(object);
            }
        } release{object};
        const int32_t wait = GetInitParam(INI_GDA_WAIT, INI_GDA_WAIT_DEFAULT);
        // Any nonzero result counts as failure. The lambda returns without throwing, so the log
        // line is the only report and result stays null.
        if (WaitForConnectionOrError(*object, nullptr, wait) != 0) {
            JNI_LOG_ERR("Error:  Could not get GDA Object. Wait( %d ms) failed", wait);
            LogWaitedFor("GDA", serviceId, servicePath);
            return;
        }
        // Nulling object here leaves the Release guard nothing to release.
        result = std::exchange(object, nullptr);
    });
    // Logged only when the ladder reports a failure; result is null then.
    if (!ok)
        JNI_LOG_ERR("%s", err.text);
    return result;
}

}  // namespace HOLTAR
