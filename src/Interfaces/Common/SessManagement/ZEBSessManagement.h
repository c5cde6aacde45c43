// Session-management client: finds the target service through the registrar,
// opens a management session to the service's session manager, obtains
// sessions (GetSession), keeps them alive with heartbeats, notices when one
// runs out and gives sessions back (ReleaseSession). Replies are matched to
// waiting callers by request id; the object's own message thread processes
// every arriving message and a 1000 ms timer drives heartbeats and expiry.
// Trouble on the management session and session expiry are reported as events.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBMessageQueue.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestEngine.h"
#include "Interfaces/Common/ZEBServiceInfo.h"
#include "Interfaces/XML/SessManagement/ZEBSessManagementEDImpl.h"
#include "zebutil/Events.h"
#include "zebutil/SystemObjects.h"
#include "zebutil/Timer.h"

namespace ZEBSessManagement {

using ServiceInfo = ZEBRegistrar::RegistrationServices::ServiceInfo;
using ClientInfo = ZEBRegistrar::RegistrationServices::ClientInfo;
using ZEBCommManagement::SAP;

// The target service cannot be located: the registrar knows none or several.
// Final, unlike the communication management's transient ManagementError.
class ManagementError : public std::runtime_error {
public:
    explicit ManagementError(const std::string& message) : std::runtime_error(message) {}
};

// The session manager has no room for another session (error 1).
class ResourcesError : public std::runtime_error {
public:
    explicit ResourcesError(const std::string& message) : std::runtime_error(message) {}
};

// The session manager does not hold the session id (error 2).
class UnknownSessionID : public std::runtime_error {
public:
    explicit UnknownSessionID(const std::string& message) : std::runtime_error(message) {}
};

class SessManagementObject;

// The management session reported a failure.
class SessManagementError {
public:
    explicit SessManagementError(SessManagementObject* object) : m_object(object) {}
    SessManagementObject* GetObject() const { return m_object; }

private:
    SessManagementObject* m_object;
};

// A session's lease ran out.
class SessTimeoutError {
public:
    SessTimeoutError(SessManagementObject* object, int32_t sessionId) : m_object(object), m_sessionId(sessionId) {}
    SessManagementObject* GetObject() const { return m_object; }
    int32_t GetSessionID() const { return m_sessionId; }

private:
    SessManagementObject* m_object;
    int32_t m_sessionId;
};

using SessManagementErrorSource = TAVREL::EventServices::EventSource<SessManagementError, TAVREL::SystemObjects::Mutex>;
using SessTimeoutErrorSource = TAVREL::EventServices::EventSource<SessTimeoutError, TAVREL::SystemObjects::Mutex>;
class SessManagementErrorHandler
    : public TAVREL::EventServices::EventSink<SessManagementError, TAVREL::SystemObjects::Mutex> {};
class SessTimeoutErrorHandler
    : public TAVREL::EventServices::EventSink<SessTimeoutError, TAVREL::SystemObjects::Mutex> {};

class SessManagementService {
public:
    virtual ~SessManagementService() = default;
    // Obtains one session: servicePath receives where the client's data
    // traffic goes, sessionId the session. A non-empty user travels as the
    // request's credential properties. Throws on every failure.
    virtual void acquire_session(int16_t category, const ClientInfo& client, SAP& servicePath, const std::string& user,
                                 int32_t& sessionId) = 0;
    // The same without a user: no message properties are sent.
    virtual void acquire_session(int16_t category, const ClientInfo& client, SAP& servicePath, int32_t& sessionId) = 0;
    // Gives the session back; an unknown or expired id sends nothing.
    virtual void release_session(int32_t sessionId) = 0;
};

class SessManagementObject : public SessManagementService,
                             public SessManagementErrorSource,
                             public SessTimeoutErrorSource {
public:
    // The service located at construction.
    virtual ServiceInfo get_service_info() = 0;
    // The owner is shutting down: a session acquisition waiting for its reply,
    // or made from now on, fails at once rather than at the request time-out.
    virtual void CancelAcquire() = 0;
};

class SessManagementObjectImpl;

class MessageThread : public TAVREL::SystemObjects::Thread {
public:
    MessageThread() { SetName("SessMgtMessageThread"); }
    ~MessageThread() override;
    void SetOwner(SessManagementObjectImpl* owner) { m_owner = owner; }
    uint32_t Run() override;

private:
    SessManagementObjectImpl* m_owner = nullptr;
};

class SessManagementTimer : public TAVREL::SystemObjects::Timer<2> {
public:
    SessManagementTimer() { SetName("SessManagementTimer"); }
    ~SessManagementTimer() override;
    void SetOwner(SessManagementObjectImpl* owner) { m_owner = owner; }
    void OnTimer() override;

private:
    SessManagementObjectImpl* m_owner = nullptr;
};

// One session this object holds. Times are seconds since 1970.
struct SessionEntry {
    bool expired = false;
    int64_t lastHeartbeat = 0; // last Heartbeat sent
    int64_t expiry = 0;
};

class SessManagementObjectImpl : public SessManagementObject,
                                 public ZEBCommManagement::SessionEventHandler,
                                 public ZEBCommManagement::SessionErrorHandler {
public:
    using Reply = ZEBSessManagementED::SessMgtReply;
    using ReplyPtr = std::unique_ptr<Reply>;
    using Engine = ZEB::RequestEngine<Reply>;

    // Locates the service, builds the management session and starts the
    // message thread and the timer; throws what the failing step throws,
    // leaving nothing behind.
    SessManagementObjectImpl(int16_t transport, const ServiceInfo& target);
    ~SessManagementObjectImpl() override;

    void acquire_session(int16_t category, const ClientInfo& client, SAP& servicePath, const std::string& user,
                         int32_t& sessionId) override;
    void acquire_session(int16_t category, const ClientInfo& client, SAP& servicePath, int32_t& sessionId) override;
    void release_session(int32_t sessionId) override;
    ServiceInfo get_service_info() override;
    void CancelAcquire() override;

    // Management session sinks, on the reply queue's listener thread.
    void HandleEvent(ZEBCommManagement::SessionEvent& event) override;
    void HandleEvent(ZEBCommManagement::SessionErrorEvent& event) override;

    // Message thread body and timer tick.
    void RunThread(TAVREL::SystemObjects::Event* stopEvent);
    void RunTimer();

    // Inspection: the entry of a held session (false when none) and the
    // number of requests waiting for their reply.
    bool GetSessionEntry(int32_t sessionId, SessionEntry& entry);
    size_t PendingCount();
    // The reply queue's address.
    SAP GetReplyAddress() const;

private:
    // cancellable: a request that CancelAcquire ends.
    ReplyPtr SendConfirmedReq(const char* buffer, int32_t length, int32_t requestId,
                              const ZEBCommManagement::PropertyList& properties, bool cancellable);
    void SendUnconfirmedReq(const char* buffer, int32_t length);
    void SendHeartbeat(int32_t sessionId);
    void ProcessMessage(ZEBCommManagement::LAPMessage* message);
    void ProcessHeartbeat(const ZEBSessManagementED::SessMgtReq& heartbeat);
    void SessionTimedout(int32_t sessionId);
    // Withdraws the sinks, stops timer and thread, releases session and reply queue.
    void TearDown();

    ServiceInfo m_service;
    ZEBCommManagement::Session* m_session = nullptr; // set at construction, cleared by the teardown
    ZEBCommManagement::LocalAccessPoint* m_lap = nullptr;
    TAVREL::SystemObjects::Mutex m_objectMutex;
    ZEB::LAPMessageQueue m_messages;
    MessageThread m_messageThread;
    // The request ids and the table of pending requests.
    Engine m_engine;
    std::atomic<bool> m_acquireCancelled{false};
    SessManagementTimer m_timer;
    TAVREL::SystemObjects::Mutex m_sessionsMutex;
    std::map<int32_t, SessionEntry> m_sessions GUARDED_BY(m_sessionsMutex);
};

// Makes and connects a session-management object for the target; the
// caller owns it. Throws what construction throws.
std::unique_ptr<SessManagementObject> GetManagementObject(int16_t transport, const ServiceInfo& target);

// Finds the target through the registrar: by id (a target with an id and a
// service path is taken as it is), else by category when it has no name,
// else by name and category. None or several matches throw ManagementError.
ServiceInfo LocateService(int16_t transport, const ServiceInfo& target);

// The clock of the session leases, seconds since 1970; tests may install
// their own (null restores the system clock).
using Clock = int64_t (*)();
void SetClock(Clock clock);
int64_t Now();

} // namespace ZEBSessManagement
