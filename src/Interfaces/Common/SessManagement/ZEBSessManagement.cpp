// Session-management client.
#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <optional>
#include <utility>
#include <vector>

#include "Interfaces/Common/SessManagement/ZEBSessManagementProtocol.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "Interfaces/ZEBRegistrar/Client/ZEBRegistrarImpl.h"
#include "runtime/slog.h"

namespace ZEBSessManagement {

using TAVREL::SystemObjects::Event;
using TAVREL::SystemObjects::EventList;
using TAVREL::SystemObjects::Lock;
using ZEB::GeneralError;
using namespace ZEBSessManagementED;

namespace {

// CO_TRACE and the other per-file helpers read this name. The unnamed namespace keeps it private
// to this file.
const char* const thisFileName = __FILE__;

const char* const kBadTransport = "Bad Transport Type";
const char* const kNotOwned = "Management instance  must be set";
const char* const kAcquireCancelledText = "Session acquisition cancelled: the client is shutting down";
// How often the message thread wakes to look at its stop event.
constexpr uint32_t kMessageWaitMs = 1000;
// The timer's tick: one lease check, and any due heartbeats, per second.
constexpr int32_t kTickMs = 1000;
// Added to the session time-out for the first lease of a new session.
constexpr int64_t kFirstLeaseGraceSeconds = 60;

// Whole seconds since the epoch, from the system clock. All lease times here are in these seconds.
int64_t systemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Atomic, so SetClock on one thread and Now on another need no lock. Null means the system clock.
std::atomic<Clock> g_clock{nullptr};

// For example, 30 seconds gives 30000 ms. Zero or a negative number gives 0.
uint32_t secondsToMs(int32_t seconds)
{
    return seconds <= 0 ? 0 : static_cast<uint32_t>(seconds) * 1000u;
}

[[noreturn]] void badTransport()
{
    ZEB_COMM_ERR_LOG("%s", kBadTransport);
    throw std::runtime_error(kBadTransport);
}

// A null or empty list and a list of several services both throw ManagementError. Only a single
// match is returned.
ServiceInfo exactlyOne(const ZEBRegistrar::ServiceListPtr& list)
{
    if (!list || list->empty())
        throw ManagementError("No such service exists");
    if (list->size() > 1)
        throw ManagementError("Multiple services match search criteria, more information required");
    return list->front();
}

} // namespace

void SetClock(Clock clock)
{
    // Passing nullptr puts Now back on the system clock.
    g_clock.store(clock);
}

int64_t Now()
{
    const Clock clock = g_clock.load();
    return clock != nullptr ? clock() : systemNow();
}

// ================================================================ thread and timer

MessageThread::~MessageThread()
{
    Stop();
}

// Without an owner the thread throws instead of running. RunThread returns once the term event
// ends the message run.
uint32_t MessageThread::Run()
{
    if (m_owner == nullptr)
        throw std::runtime_error(kNotOwned);
    m_owner->RunThread(m_pTermEvent.get());
    return 0;
}

SessManagementTimer::~SessManagementTimer()
{
    Stop();
}

// Called on every tick of the timer, which the constructor sets to kTickMs.
void SessManagementTimer::OnTimer()
{
    if (m_owner == nullptr)
        throw std::runtime_error(kNotOwned);
    m_owner->RunTimer();
}

// ================================================================ locating the service

ServiceInfo LocateService(int16_t transport, const ServiceInfo& target)
{
    // With an id, only the PYL transport is accepted. A target that already names its queue is
    // returned unchanged, without a registrar search. Without an id, the search is by category
    // alone when no name is given, and by name and category otherwise. Every search must match
    // exactly one service.
    if (!target.id.IsNull()) {
        if (transport != ZEBCommManagement::TransportPYL)
            badTransport();
        ZEBRegistrar::RegistrarObject* registrar = ZEBRegistrar::GetRegistrarObject(transport);
        if (!target.servicePath.GetQueueName().empty())
            return target; // fully named: the registrar is not asked
        return exactlyOne(registrar->find_services_by_ID(target.id));
    }
    ZEBRegistrar::RegistrarObject* registrar = ZEBRegistrar::GetRegistrarObject(transport);
    if (target.name.empty())
        return exactlyOne(registrar->find_services_by_cat(target.category));
    return exactlyOne(registrar->find_services_by_name(target.name, target.category));
}

// ================================================================ construction

SessManagementObjectImpl::SessManagementObjectImpl(int16_t transport, const ServiceInfo& target)
{
    ZEB_COMM_SESS_ED_LOG("Session Management Object %p instantiated", static_cast<void*>(this));
    // The service is located before any bus object exists, so a failed lookup throws with nothing
    // to undo.
    m_service = LocateService(transport, target);
    ZEBCommManagement::Management* management = ZEBCommManagement::GetCommManagement();
    try {
        m_session = management->CreateSession(ZEBMessageED::CategoryManagement);
        ZEB_COMM_SESS_ED_LOG("Session Management Object: Created Management Session");
        if (transport != ZEBCommManagement::TransportPYL)
            badTransport();
        try {
            m_lap = management->CreateLocalAccessPoint(SAP(ZEBCommManagement::TransportPYL, ""), false, false, false);
        } catch (const std::runtime_error& e) {
            ZEB::ReportException("CreateLocalAccessPoint () failed:", e);
            throw;
        }
        m_session->AttachLocalAccessPoint(m_lap);
        ZEB_COMM_SESS_ED_LOG("Session Management Object: Created and attached LAP to Session");
        try {
            m_session->AttachRemoteAccessPoint(m_service.servicePath);
        } catch (const std::runtime_error& e) {
            ZEB::ReportException("AttachRemoteAccessPoint () failed:", e);
            throw;
        }
        ZEB_COMM_SESS_ED_LOG("Session Management Object: Attached RAP to Session");
        m_session->AddEventHandler(this);
        m_session->AddErrorHandler(this);
        m_messageThread.SetOwner(this);
        // The timer starts only after the message thread, so heartbeats begin with a reader
        // already in place.
        if (!m_messageThread.Start())
            throw std::runtime_error("Session management message thread could not be started");
        m_timer.m_interval = kTickMs;
        m_timer.SetOwner(this);
        if (!m_timer.Start())
            throw std::runtime_error("Session management timer could not be started");
    } catch (...) {
        // A failed construction leaves no session, queue or thread behind.
        TearDown();
        // TearDown checks each member for null, so it can undo a construction that stopped at any
        // step.
        throw;
    }
}

// The handlers are detached first, so no event or error reaches this object while it is being
// taken apart. Each source's Unadvise is named explicitly because both bases declare one. The
// timer is stopped before the session goes, so no heartbeat runs during the release.
void SessManagementObjectImpl::TearDown()
{
    if (m_session != nullptr) {
        m_session->ZEBCommManagement::SessionEventSource::Unadvise(this);
        m_session->ZEBCommManagement::SessionErrorSource::Unadvise(this);
    }
    m_timer.Stop();
    ZEBCommManagement::Management* management = ZEBCommManagement::GetCommManagement();
    try {
        if (m_session != nullptr) {
            management->ReleaseSession(m_session);
            ZEB_COMM_SESS_ED_LOG("Session Management Object: Management Session released");
        }
        if (m_lap != nullptr) {
            management->ReleaseLocalAccessPoint(m_lap);
            ZEB_COMM_SESS_ED_LOG("Session Management Object: LAP attached to Management Session released");
        }
    } catch (const std::exception& e) {
        // A release failure is reported, and the pointers are still cleared, so a second TearDown
        // does nothing with them.
        ZEB::ReportException("Session Management Object: releasing the management session failed", e);
    }
    m_session = nullptr;
    m_lap = nullptr;
    m_messageThread.Stop();
    m_messages.Clear();
}

SessManagementObjectImpl::~SessManagementObjectImpl()
{
    // The destructor holds m_objectMutex, so it waits for any acquire_session in progress.
    // Requests still pending after the teardown are failed with the destruction text.
    Lock lock(m_objectMutex);
    TearDown();
    m_engine.FailAll("Session Management Object being destroyed");
    ZEB_COMM_SESS_ED_LOG("Session Management Object: Session Management Object %p destroyed", static_cast<void*>(this));
}

std::unique_ptr<SessManagementObject> GetManagementObject(int16_t transport, const ServiceInfo& target)
{
    return std::make_unique<SessManagementObjectImpl>(transport, target);
}

ServiceInfo SessManagementObjectImpl::get_service_info()
{
    return m_service;
}

SAP SessManagementObjectImpl::GetReplyAddress() const
{
    return m_lap != nullptr ? m_lap->GetSAP() : SAP();
}

// ================================================================ requests

void SessManagementObjectImpl::acquire_session(int16_t category, const ClientInfo& client, SAP& servicePath,
                                               int32_t& sessionId)
{
    // An empty user means no message properties are sent.
    acquire_session(category, client, servicePath, std::string(), sessionId);
}

void SessManagementObjectImpl::acquire_session(int16_t category, const ClientInfo& client, SAP& servicePath,
                                               const std::string& user, int32_t& sessionId)
{
    // The object mutex is held for the whole request, so acquisitions run one at a time.
    Lock lock(m_objectMutex);
    // After a teardown, this returns without touching servicePath or sessionId.
    if (m_session == nullptr)
        return;
    SessMgtReq request;
    request.primitive = PrimGetSession;
    request.requestId = m_engine.NextId();
    request.category = category;
    request.client = client;
    // The client path is overwritten with this object's own reply queue, whatever the caller put
    // there.
    request.client.clientPath = m_lap->GetSAP();
    int32_t length = 0;
    std::unique_ptr<char[]> buffer = EncodeSessMgtRequest(request, length);

    ZEBCommManagement::PropertyList properties;
    if (!user.empty()) {
        const std::string replyQueue = m_lap->GetSAP().GetQueueName();
        properties = GetSessionProperties(user, request.requestId, replyQueue);
        ZEB_COMM_SESS_ED_LOG("Message Properties:");
        if (zebCommLogMask & ZEB_COMM_SESS_ED_MASK) {
            slogc(sLogCtrl, "  Name = 'QELCredentialType', Value = 'Username'");
            slogc(sLogCtrl, "  Name = 'QELCredentialValue', Value = '%s'", user.c_str());
            slogc(sLogCtrl, "  Name = 'ZEBReqID', Value = %" PRId32, request.requestId);
            slogc(sLogCtrl, "  Name = 'ZEBReplyToQueue', Value = '%s'", replyQueue.c_str());
        }
    }
    ReplyPtr reply = SendConfirmedReq(buffer.get(), length, request.requestId, properties, true);
    buffer.reset();
    // Only a get-session reply is accepted; any other primitive throws.
    if (reply->primitive != ReplyGetSession) {
        ZEB_COMM_ERR_LOG("Unexpected primitive, %d", static_cast<int>(reply->primitive));
        throw std::runtime_error("Unexpected primitive");
    }
    CheckSessMgtError(*reply);
    // A service path on another transport ends in badTransport, and the caller's outputs are left
    // unset.
    if (reply->servicePath.GetTransport() != ZEBCommManagement::TransportPYL)
        badTransport();
    servicePath = reply->servicePath;
    sessionId = reply->sessionId;
    {
        // The first lease adds a grace period. For example, a 30-second session timeout at Now
        // 1000 gives an expiry of 1090 and a last heartbeat of 1000.
        const int64_t now = Now();
        Lock sessions(m_sessionsMutex);
        SessionEntry entry;
        entry.lastHeartbeat = now;
        entry.expiry = now + ZEB::GetZEBConfig()->GetSessionTimeout() + kFirstLeaseGraceSeconds;
        m_sessions.emplace(reply->sessionId, entry); // an id already held keeps its entry
    }
    // A heartbeat goes out at once instead of waiting for the timer.
    SendHeartbeat(reply->sessionId);
}

void SessManagementObjectImpl::CancelAcquire()
{
    // The flag makes every later cancellable request fail as soon as it is pending. FailAll ends
    // the requests already waiting, and SendConfirmedReq then throws its error text as a
    // GeneralError.
    m_acquireCancelled.store(true);
    m_engine.FailAll(kAcquireCancelledText);
}

void SessManagementObjectImpl::release_session(int32_t sessionId)
{
    {
        Lock lock(m_sessionsMutex);
        auto it = m_sessions.find(sessionId);
        // An unknown id, or one the timer already marked expired, sends nothing to the service.
        if (it == m_sessions.end() || it->second.expired)
            return;
        // The entry is erased before the send, so the timer stops sending heartbeats for it even
        // if the release request fails.
        m_sessions.erase(it);
    }
    if (m_session == nullptr)
        return;
    SessMgtReq request;
    request.primitive = PrimReleaseSession;
    request.requestId = m_engine.NextId();
    request.releaseSessionId = sessionId;
    int32_t length = 0;
    std::unique_ptr<char[]> buffer = EncodeSessMgtRequest(request, length);
    // Not cancellable, so a cancelled acquisition does not stop sessions from being released.
    ReplyPtr reply = SendConfirmedReq(buffer.get(), length, request.requestId, {}, false);
    if (reply->primitive != ReplyReleaseSession) {
        ZEB_COMM_ERR_LOG("Unexpected primitive, %d", static_cast<int>(reply->primitive));
        throw std::runtime_error("Unexpected primitive");
    }
    CheckSessMgtError(*reply);
}

SessManagementObjectImpl::ReplyPtr
SessManagementObjectImpl::SendConfirmedReq(const char* buffer, int32_t length, int32_t requestId,
                                           const ZEBCommManagement::PropertyList& properties, bool cancellable)
{
    ZEB_COMM_SESS_ED_LOG("Session Management Object: Issuing confirmed primitive");
    // The ticket is registered before the send, so a reply that arrives quickly finds its request.
    const Engine::Ticket ticket = m_engine.Begin(requestId);
    // Checked once the request is pending, so that a cancel cannot slip between.
    if (cancellable && m_acquireCancelled.load())
        m_engine.FailAll(kAcquireCancelledText);
    // A runtime_error from Send counts as not sent, and becomes a GeneralError.
    const bool sent = m_engine.Send(ticket, [&] {
        try {
            return m_session->Send(length, buffer, properties);
        } catch (const std::runtime_error&) {
            return false;
        }
    });
    if (!sent)
        throw GeneralError("Message could not be sent");
    // The confirmed-request timeout comes from the configuration in seconds. For example, 20 gives
    // a wait of 20000 ms.
    switch (m_engine.Await(ticket, secondsToMs(ZEB::GetZEBConfig()->GetConfirmedRequestTimeout()))) {
    case ZEB::RequestOutcome::Replied:
        return ticket->TakeReply();
    case ZEB::RequestOutcome::Failed:
        ZEB_COMM_NERR_LOG("Session Management Object: Confirmed Request failed, reason = %s",
                      ticket->GetErrorText().c_str());
        throw GeneralError(ticket->GetErrorText());
    case ZEB::RequestOutcome::TimedOut:
        break;
    }
    ZEB_COMM_NERR_LOG("Session Management Object: Confirmed Request timed out");
    throw GeneralError("Confirmed Request Timeout");
}

void SessManagementObjectImpl::SendUnconfirmedReq(const char* buffer, int32_t length)
{
    ZEB_COMM_SESS_ED_LOG("Session Management Object: Issuing unconfirmed primitive");
    bool sent = false;
    try {
        // A session already torn down counts as a failed send.
        sent = m_session != nullptr && m_session->Send(length, buffer);
    } catch (const std::runtime_error&) {
        sent = false;
    }
    if (!sent) {
        ZEB_COMM_NERR_LOG("Session Management Object: Primitive could not be sent");
        throw GeneralError("Unconfirmed Primitive could not be sent");
    }
}

void SessManagementObjectImpl::SendHeartbeat(int32_t sessionId)
{
    ZEB_COMM_SESS_ED_LOG("Session Management Object: Issuing a heartbeat on Session ID %" PRId32, sessionId);
    try {
        SessMgtReq request;
        request.primitive = PrimHeartbeat;
        request.requestId = m_engine.NextId();
        request.heartbeatSessionId = sessionId;
        // The interval announced is the full session timeout.
        request.heartbeatInterval = ZEB::GetZEBConfig()->GetSessionTimeout();
        int32_t length = 0;
        std::unique_ptr<char[]> buffer = EncodeSessMgtRequest(request, length);
        SendUnconfirmedReq(buffer.get(), length);
    } catch (const std::runtime_error&) {
        // Logged where it failed; the next tick tries again.
    }
}

// ================================================================ receiving

void SessManagementObjectImpl::HandleEvent(ZEBCommManagement::SessionEvent& event)
{
    ZEBCommManagement::LAPMessage* message = event.GetMessage();
    if (message == nullptr)
        return;
    ZEB_COMM_SESS_ED_LOG("Session Management Object: Session Event received on Session Management Object %p",
                static_cast<void*>(this));
    // Only queued here. RunThread processes the message on the message thread, not on the
    // caller's.
    m_messages.Push(message);
}

void SessManagementObjectImpl::RunThread(Event* stopEvent)
{
    // Runs until the stop event is set, waking every kMessageWaitMs.
    m_messages.Run(stopEvent, kMessageWaitMs, "Session Management Object: processing a message failed",
                   [this](ZEBCommManagement::LAPMessage* message) { ProcessMessage(message); });
}

void SessManagementObjectImpl::ProcessMessage(ZEBCommManagement::LAPMessage* message)
{
    std::optional<SessMgtReq> heartbeat;
    // Replies go to the engine, which matches them to pending tickets. A heartbeat from the
    // service comes back in the optional instead.
    m_engine.Dispatch(ClassifySessMgtMessage(message->GetBody(), message->GetBodyLength(),
                                             message->GetReplyTo().GetQueueName(), this, heartbeat));
    if (heartbeat)
        ProcessHeartbeat(*heartbeat);
}

void SessManagementObjectImpl::ProcessHeartbeat(const SessMgtReq& heartbeat)
{
    Lock lock(m_sessionsMutex);
    auto it = m_sessions.find(heartbeat.heartbeatSessionId);
    // A heartbeat for an unknown session is ignored. A known one replaces its expiry, grace
    // included. For example, an interval of 30 at Now 1000 gives 1030.
    if (it != m_sessions.end())
        it->second.expiry = Now() + heartbeat.heartbeatInterval;
}

void SessManagementObjectImpl::HandleEvent(ZEBCommManagement::SessionErrorEvent&)
{
    ZEB_COMM_NERR_LOG("Session Management Object: Session Error Event received on Session Management Object %p",
                  static_cast<void*>(this));
    // Pending requests are failed before the error is fired, so no waiter stays blocked on a
    // session that is gone.
    m_engine.FailAll(kSessManagementLossText);
    SessManagementError event(this);
    SessManagementErrorSource::Fire(event);
}

// ================================================================ leases

void SessManagementObjectImpl::RunTimer()
{
    // Nothing is checked once the session has been torn down.
    if (m_session == nullptr)
        return;
    std::vector<int32_t> expired;
    {
        Lock lock(m_sessionsMutex);
        const int64_t now = Now();
        // With a 30-second timeout, a heartbeat is due every 10 seconds. A timeout under 3 gives
        // 0, which means a heartbeat on every tick.
        const int64_t heartbeatEvery = ZEB::GetZEBConfig()->GetSessionTimeout() / 3;
        // Entries marked expired on the previous tick are removed now. Keeping them for one tick
        // lets release_session see the mark and send nothing.
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->second.expired)
                it = m_sessions.erase(it);
            else
                ++it;
        }
        for (auto& [id, entry] : m_sessions) {
            if (now - entry.lastHeartbeat >= heartbeatEvery) {
                SendHeartbeat(id);
                entry.lastHeartbeat = now;
            }
        }
        for (auto& [id, entry] : m_sessions) {
            if (now >= entry.expiry) {
                entry.expired = true;
                expired.push_back(id);
            }
        }
    }
    // Timeouts are reported after the sessions mutex is released.
    for (int32_t id : expired)
        SessionTimedout(id);
}

void SessManagementObjectImpl::SessionTimedout(int32_t sessionId)
{
    {
        Lock lock(m_sessionsMutex);
        // Checked again under the lock, because release_session may have erased the entry since
        // the timer collected it. A released session is not reported as timed out.
        if (m_sessions.find(sessionId) == m_sessions.end())
            return;
    }
    SessTimeoutError event(this, sessionId);
    SessTimeoutErrorSource::Fire(event);
}

bool SessManagementObjectImpl::GetSessionEntry(int32_t sessionId, SessionEntry& entry)
{
    Lock lock(m_sessionsMutex);
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return false;
    // Returns a copy, taken under the lock, so the caller never holds a reference into the map.
    entry = it->second;
    return true;
}

size_t SessManagementObjectImpl::PendingCount()
{
    return m_engine.PendingCount();
}

} // namespace ZEBSessManagement
