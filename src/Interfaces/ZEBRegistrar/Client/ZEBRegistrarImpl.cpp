/*
 * Implements the registrar client. Each registration or lookup call builds a request record,
 * encodes it and sends it over a bus session to the registrar. Except for heartbeats, the caller
 * then blocks on a request engine until the matching reply, a failure or a time-out. Replies
 * arrive through the session's event sink and are queued; the message thread classifies each one
 * and dispatches it to the engine. A session error marks the object disconnected and starts the
 * session thread, which fails pending requests and rebuilds the session at the configured retry
 * interval. m_sessionMutex guards the session, access point and connected mark;
 * m_sessionThreadMutex guards the shutdown and rebuild flags.
 */
#include "Interfaces/ZEBRegistrar/Client/ZEBRegistrarImpl.h"

#include <cinttypes>
#include <new>
#include <utility>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "Interfaces/ZEBRegistrar/Client/ZEBRegistrarProtocol.h"
#include "runtime/slog.h"

namespace ZEBRegistrar {

using TAVREL::SystemObjects::Event;
using TAVREL::SystemObjects::EventList;
using TAVREL::SystemObjects::Lock;
using ZEB::GeneralError;
using ZEBCommManagement::NetworkError;
using ZEBCommManagement::SAP;
using namespace ZEBRegistrarED;

namespace {

const char* const thisFileName = __FILE__;

const char* const kNotConnected = "Not Connected to ZEB Registrar";
const char* const kNotSent = "Message could not be sent";
const char* const kUnsupportedTransport = "Unsupported Transport Type";
// The message thread looks at its list at least this often.
constexpr uint32_t kMessageWaitMs = 1000;
// The destructor looks this often whether requests are still pending.
constexpr uint32_t kPendingPollMs = 1000;

// Zero or negative seconds give 0 ms; for example 30 seconds gives 30000 ms.
uint32_t secondsToMs(int32_t seconds)
{
    if (seconds <= 0)
        return 0;
    return static_cast<uint32_t>(seconds) * 1000u;
}

// ---- process-wide holder
// Never destroyed: the Terminator may destroy the client during static
// destruction, after this file's statics would otherwise be gone. A client
// still alive at exit is left to the operating system: its threads may be
// using objects that static destruction has already taken away.
struct Holder {
    TAVREL::SystemObjects::Mutex lock{true};
    std::unique_ptr<RegistrarPYLImpl> object; // guarded by lock
    bool createdPYL = false;                  // guarded by lock
};

// The Holder is built by placement new in static storage, so no destructor is ever registered for
// it. The function-local static pointer is initialized once, on the first call.
Holder& holder()
{
    alignas(Holder) static unsigned char storage[sizeof(Holder)];
    static Holder* const h = ::new (static_cast<void*>(storage)) Holder();
    return *h;
}

TAVREL::SystemObjects::Mutex& holderLock()
{
    return holder().lock;
}

} // namespace

// ================================================================ threads

MessageThread::~MessageThread()
{
    Stop();
}

// The thread body is the owner's message loop, which returns only when the termination event ends
// it; without an owner the thread ends at once.
uint32_t MessageThread::Run()
{
    if (m_owner != nullptr)
        m_owner->RunMessageThread(m_pTermEvent.get());
    return 0;
}

SessionThread::~SessionThread()
{
    End();
}

void SessionThread::RunOnce()
{
    if (m_owner != nullptr)
        m_owner->RunSessionThread(GetRunEndEvent());
}

// ================================================================ construction

RegistrarImpl::RegistrarImpl()
{
    // Both threads call back into this object, so they must not outlive it; Shutdown stops them
    // before the members go.
    m_messageThread.SetOwner(this);
    m_sessionThread.SetOwner(this);
}

// The steps run in order: addresses, then the session and the connected mark under the session
// mutex, then the message thread. Any failure undoes all of them and rethrows, so the object is
// left disconnected, with no session and no queued messages.
void RegistrarImpl::Connect()
{
    try {
        GetAddresses();
        {
            Lock lock(m_sessionMutex);
            BuildSession();
            m_connected.store(true);
        }
        if (!m_messageThread.Start())
            throw std::runtime_error("Registrar message thread could not be started");
    } catch (...) {
        m_messageThread.Stop();
        {
            Lock lock(m_sessionMutex);
            m_connected.store(false);
            ReleaseSession();
        }
        DropMessages();
        throw;
    }
}

// The caller holds m_sessionMutex. Builds a local access point at the reply address and a
// registrar-category session, then attaches both access points to it.
void RegistrarImpl::BuildSession()
{
    ZEBCommManagement::Management* management = ZEBCommManagement::GetCommManagement();
    try {
        ZEB_COMM_REG_ED_LOG("Registrar Interface Object: Creating LAP");
        m_lap = management->CreateLocalAccessPoint(m_replyAddress, false, false, false);
        ZEB_COMM_REG_ED_LOG("Registrar Interface Object: Creating Session");
        m_session = management->CreateSession(ZEBMessageED::CategoryRegistrar);
        ZEB_COMM_REG_ED_LOG("Registrar Interface Object: Attaching LAP to Session");
        m_session->AttachLocalAccessPoint(m_lap);
        ZEB_COMM_REG_ED_LOG("Registrar Interface Object: Attaching RAP to Session");
        m_session->AttachRemoteAccessPoint(m_registrarAddress);
        // Sinks before the connected mark, so that no reply can arrive unseen.
        m_session->AddEventHandler(this);
        m_session->AddErrorHandler(this);
    } catch (...) {
        // A failed attempt leaves nothing behind for the next one.
        ReleaseSession();
        throw;
    }
}

void RegistrarImpl::ReleaseSession()
{
    ZEBCommManagement::Management* management = ZEBCommManagement::GetCommManagement();
    if (m_session != nullptr) {
        // The sinks are unadvised before the session is released, so that no callback reaches this
        // object through a released session.
        m_session->ZEBCommManagement::SessionEventSource::Unadvise(this);
        m_session->ZEBCommManagement::SessionErrorSource::Unadvise(this);
        management->ReleaseSession(m_session);
    }
    management->ReleaseLocalAccessPoint(m_lap);
    // Both pointers are cleared, so a repeated call finds no session to unadvise or release.
    m_session = nullptr;
    m_lap = nullptr;
}

void RegistrarImpl::DropMessages()
{
    m_messages.Clear();
}

RegistrarImpl::~RegistrarImpl()
{
    Shutdown();
}

// Runs once; later calls return at once. m_destroying stops a session error from starting the
// session thread and makes a running rebuild loop end.
void RegistrarImpl::Shutdown()
{
    {
        Lock lock(m_sessionThreadMutex);
        if (m_shutDown)
            return;
        m_shutDown = true;
        m_destroying = true;
    }
    // Callers still waiting get their reply or their time-out first.
    m_engine.WaitUntilIdle(kPendingPollMs);
    {
        // Unadvising first means no new message or error event arrives while the threads are being
        // stopped.
        Lock lock(m_sessionMutex);
        if (m_session != nullptr) {
            m_session->ZEBCommManagement::SessionEventSource::Unadvise(this);
            m_session->ZEBCommManagement::SessionErrorSource::Unadvise(this);
        }
    }
    // The message thread stops before the queue is cleared, so nothing is taken from the queue
    // while it is being emptied.
    m_messageThread.Stop();
    DropMessages();
    m_sessionThread.End();
    {
        Lock lock(m_sessionMutex);
        m_connected.store(false);
        if (m_session != nullptr)
            ZEB_COMM_REG_ED_LOG("Registrar Interface Object: Releasing Session");
        if (m_lap != nullptr)
            ZEB_COMM_REG_ED_LOG("Registrar Interface Object: Releasing LAP");
        // A failed release is reported and not thrown, because Shutdown also runs from
        // destructors.
        try {
            ReleaseSession();
        } catch (const std::exception& e) {
            ZEB::ReportException("Registrar Interface Object: releasing the session failed", e);
        }
    }
    // Any request still held by the engine at this point ends as failed with this text instead of
    // waiting for its time-out.
    m_engine.FailAll("Registrar Interface Object being destroyed");
}

RegistrarPYLImpl::RegistrarPYLImpl()
{
    Connect();
}

// Runs the shutdown from the derived destructor; the base destructor's own call then finds
// m_shutDown set and returns at once.
RegistrarPYLImpl::~RegistrarPYLImpl()
{
    // Here, while the sinks still see this object whole.
    Shutdown();
}

void RegistrarPYLImpl::GetAddresses()
{
    // The reply address is a PYL address with an empty name; the registrar's address comes from
    // the PYL configuration.
    m_replyAddress = SAP(ZEBCommManagement::TransportPYL, "");
    m_registrarAddress = ZEB::GetZEBPYLConfig()->GetRegistrarAddress();
}

size_t RegistrarImpl::PendingCount()
{
    return m_engine.PendingCount();
}

// ================================================================ requests

void RegistrarImpl::NewRequest(Request& request, int16_t primitive)
{
    // Each request gets a fresh id from the engine, which later matches the reply to its waiting
    // caller.
    request.primitive = primitive;
    request.requestId = m_engine.NextId();
}

namespace {

// A send that throws counts as not sent.
bool sendOn(ZEBCommManagement::Session* session, const char* message, int32_t length)
{
    // Both a false result and a runtime error from Send count as a failed send.
    try {
        return session->Send(length, message);
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace

// The ticket is begun and the message sent under the session mutex, so the session cannot be
// released between the connected check and the send. The wait happens outside the lock, so replies
// and a session rebuild can proceed meanwhile.
RegistrarImpl::ReplyPtr RegistrarImpl::SendConfirmedRequest(const char* message, int32_t length, int32_t requestId)
{
    Engine::Ticket ticket;
    {
        Lock lock(m_sessionMutex);
        if (!m_connected.load() || m_session == nullptr)
            throw NetworkError(kNotConnected);
        ticket = m_engine.Begin(requestId);
        ZEBCommManagement::Session* const session = m_session;
        if (!m_engine.Send(ticket, [&] { return sendOn(session, message, length); }))
            throw NetworkError(kNotSent);
    }
    // The configured time-out is in seconds; Replied hands back the reply, Failed throws the
    // engine's error text, and TimedOut throws "Request Timeout".
    switch (m_engine.Await(ticket, secondsToMs(ZEB::GetZEBConfig()->GetConfirmedRequestTimeout()))) {
    case ZEB::RequestOutcome::Replied:
        return ticket->TakeReply();
    case ZEB::RequestOutcome::Failed:
        throw GeneralError(ticket->GetErrorText());
    case ZEB::RequestOutcome::TimedOut:
        break;
    }
    throw GeneralError("Request Timeout");
}

void RegistrarImpl::SendRequest(const char* message, int32_t length)
{
    Lock lock(m_sessionMutex);
    if (!m_connected.load() || m_session == nullptr)
        throw NetworkError(kNotConnected);
    // An unconfirmed send throws GeneralError rather than NetworkError when the send fails.
    if (!sendOn(m_session, message, length))
        throw GeneralError(kNotSent);
}

RegistrarImpl::ReplyPtr RegistrarImpl::Transact(Request& request, const char* operation)
{
    ZEB_COMM_REG_ED_LOG("Registrar Interface Object: processing %s primitive", operation);
    DumpRegistrarRequest(request);
    int32_t length = 0;
    std::unique_ptr<char[]> buffer = EncodeRegistrarRequest(request, length);
    // A heartbeat is sent without a ticket and returns null; every other primitive gets a reply,
    // which the calling operations dereference at once.
    if (request.primitive == PrimHeartbeat) {
        SendRequest(buffer.get(), length);
        return nullptr;
    }
    return SendConfirmedRequest(buffer.get(), length, request.requestId);
}

namespace {

ServiceListPtr copyServices(const RegistrarImpl::Reply& reply)
{
    // The services are copied into a new shared list that the caller owns apart from the reply.
    auto list = std::make_shared<ServiceList>();
    list->reserve(reply.services.size());
    list->insert(list->end(), reply.services.begin(), reply.services.end());
    return list;
}

} // namespace

void RegistrarImpl::register_service(const RegistrationServices::ServiceInfo& service, bool permanent, int32_t mode)
{
    Request request;
    NewRequest(request, PrimRegister);
    request.registerService = service;
    request.permanent = permanent;
    request.mode = mode;
    CheckRegistrationError(*Transact(request, "register_service"));
}

void RegistrarImpl::deregister_service(const RegistrationServices::GUSID& id, const SAP& path)
{
    Request request;
    NewRequest(request, PrimDeregister);
    request.deregisterId = id;
    request.deregisterPath = path;
    CheckRegistrationError(*Transact(request, "deregister_service"));
}

void RegistrarImpl::register_client(const RegistrationServices::ServiceInfo& service,
                                    const RegistrationServices::ClientInfo& client)
{
    Request request;
    NewRequest(request, PrimRegisterClient);
    request.registerClientService = service;
    request.registerClientClient = client;
    CheckRegistrationError(*Transact(request, "register_client"));
}

void RegistrarImpl::deregister_client(const RegistrationServices::ServiceInfo& service,
                                      const RegistrationServices::ClientInfo& client)
{
    Request request;
    NewRequest(request, PrimDeregisterClient);
    request.deregisterClientService = service;
    request.deregisterClientClient = client;
    CheckRegistrationError(*Transact(request, "deregister_client"));
}

ServiceListPtr RegistrarImpl::find_services_by_cat(int16_t category)
{
    Request request;
    NewRequest(request, PrimFindCat);
    request.findCategory = category;
    ReplyPtr reply = Transact(request, "find_services_by_cat");
    CheckLookupError(*reply);
    return copyServices(*reply);
}

ServiceListPtr RegistrarImpl::find_services_by_name(const std::string& name, int16_t category)
{
    Request request;
    NewRequest(request, PrimFindName);
    request.findName = name;
    request.findNameCategory = category;
    ReplyPtr reply = Transact(request, "find_services_by_name");
    CheckLookupError(*reply);
    return copyServices(*reply);
}

ServiceListPtr RegistrarImpl::find_services_by_ID(const RegistrationServices::GUSID& id)
{
    Request request;
    NewRequest(request, PrimFindID);
    request.findId = id;
    ReplyPtr reply = Transact(request, "find_services_by_ID");
    CheckLookupError(*reply);
    return copyServices(*reply);
}

ServiceInfoPtr RegistrarImpl::find_service_by_path(const RegistrationServices::GUSID& id, const SAP& path)
{
    Request request;
    NewRequest(request, PrimFindPath);
    request.findPathId = id;
    request.findPath = path;
    ReplyPtr reply = Transact(request, "find_service_by_path");
    CheckLookupError(*reply);
    // A reply without a lookup error but with no services still counts as not found; when there
    // are several, only the first is returned.
    if (reply->services.empty())
        throw LocationServices::LookupError("Unknown Service");
    return std::make_shared<RegistrationServices::ServiceInfo>(reply->services.front());
}

void RegistrarImpl::service_heartbeat(const RegistrationServices::GUSID& id, const SAP& path)
{
    Request request;
    NewRequest(request, PrimHeartbeat);
    request.heartbeatId = id;
    request.heartbeatPath = path;
    // The heartbeat's result is null and is not checked; only a failed send throws.
    Transact(request, "service_heartbeat");
}

bool RegistrarImpl::get_service_state(const RegistrationServices::GUSID& id, const SAP& path)
{
    Request request;
    NewRequest(request, PrimGetState);
    request.stateId = id;
    request.statePath = path;
    ReplyPtr reply = Transact(request, "get_service_state");
    CheckLifecycleError(*reply);
    return reply->state;
}

// ================================================================ receiving

void RegistrarImpl::HandleEvent(ZEBCommManagement::SessionEvent& event)
{
    // Events that carry no message are ignored; queued messages are handled later on the message
    // thread.
    ZEBCommManagement::LAPMessage* message = event.GetMessage();
    if (message != nullptr)
        m_messages.Push(message);
}

void RegistrarImpl::RunMessageThread(Event* stopEvent)
{
    // Run takes messages until stopEvent is set, waking at least every kMessageWaitMs; the text is
    // what it uses when processing a message fails.
    m_messages.Run(stopEvent, kMessageWaitMs, "Registrar Interface Object: processing a message failed",
                   [this](ZEBCommManagement::LAPMessage* message) { ProcessMessage(message); });
}

void RegistrarImpl::ProcessMessage(ZEBCommManagement::LAPMessage* message)
{
    m_engine.Dispatch(ClassifyRegistrarMessage(message->GetBody(), message->GetBodyLength()));
}

// ================================================================ losing and rebuilding the session

void RegistrarImpl::HandleEvent(ZEBCommManagement::SessionErrorEvent&)
{
    // The connected mark is cleared before taking the lock, so new requests are refused at once.
    // m_rebuildWanted is set even while the session thread is running, so that thread makes one
    // more pass.
    ZEB_COMM_NERR_LOG("Registrar Interface Object: Session Error Event received");
    m_connected.store(false);
    Lock lock(m_sessionThreadMutex);
    m_rebuildWanted = true;
    if (m_destroying || m_sessionThreadActive)
        return; // the running session thread sees the request
    // A run that has just ended its body is over before the next begins.
    m_sessionThread.Stop();
    m_sessionThreadActive = true;
    if (!m_sessionThread.Start()) {
        m_sessionThreadActive = false;
        ZEB_COMM_ERR_LOG("Registrar Interface Object: session thread could not be started");
    }
}

// Each pass takes one rebuild request: it releases the session, fails every pending request and
// then retries BuildSession after each retry interval. After a success the loop looks again for a
// request made meanwhile, so an error during the rebuild is not lost.
void RegistrarImpl::RunSessionThread(Event* stopEvent)
{
    for (;;) {
        {
            Lock lock(m_sessionThreadMutex);
            if (!m_rebuildWanted || m_destroying) {
                m_sessionThreadActive = false;
                return;
            }
            m_rebuildWanted = false;
        }
        {
            Lock lock(m_sessionMutex);
            m_connected.store(false);
            ReleaseSession();
            m_engine.FailAll(kRegistrarLossText);
        }
        for (;;) {
            const int rc = stopEvent->Wait(secondsToMs(ZEB::GetZEBConfig()->GetRetryInterval()));
            // Any result other than -1 is taken as the stop event; the thread then ends and leaves
            // the object disconnected.
            if (rc != -1) {
                Lock lock(m_sessionThreadMutex);
                m_sessionThreadActive = false;
                return; // stopped: the object stays disconnected
            }
            Lock lock(m_sessionMutex);
            try {
                BuildSession();
                m_connected.store(true);
                break;
            } catch (const std::runtime_error& e) {
                // Only runtime errors are caught and retried; any other exception leaves the
                // thread.
                ZEB_COMM_NERR_LOG("Registrar Interface Object: Could not create session with ZEB Registrar");
            }
        }
    }
}

// ================================================================ process-wide object

RegistrarObject* GetRegistrarObject(int16_t transport)
{
    // Only the PYL transport is served. The object is created once under the holder lock and every
    // later call returns the same one; the destroyer is registered together with the first
    // creation.
    try {
        if (transport != ZEBCommManagement::TransportPYL) {
            ZEB_COMM_ERR_LOG("%s", kUnsupportedTransport);
            throw std::runtime_error(kUnsupportedTransport);
        }
        ZEB_COMM_REG_ED_LOG("Registrar Interface Object for PYL being instantiated");
        Lock lock(holderLock());
        if (!holder().object) {
            holder().object = std::make_unique<RegistrarPYLImpl>();
            ZEB::SetRegistrarDestroyer(&DestroyRegistrarObject);
        }
        ZEB_COMM_REG_ED_LOG("Registrar Interface Object created successfully");
        holder().createdPYL = true;
        return holder().object.get();
    } catch (const std::runtime_error& e) {
        ZEB::ReportException("Registrar Interface Object creation failed", e);
        ZEB_COMM_REG_ED_LOG("Registrar Interface Object creation failed");
        // Clearing createdPYL makes a later DestroyRegistrarObject for PYL return without doing
        // anything.
        if (transport == ZEBCommManagement::TransportPYL) {
            Lock lock(holderLock());
            holder().createdPYL = false;
        }
        throw;
    }
}

void DestroyRegistrarObject(int16_t transport)
{
    // TransportNone is accepted and ignored; any other transport except PYL throws.
    if (transport == ZEBCommManagement::TransportNone)
        return;
    if (transport != ZEBCommManagement::TransportPYL) {
        ZEB_COMM_ERR_LOG("%s", kUnsupportedTransport);
        throw std::runtime_error(kUnsupportedTransport);
    }
    std::unique_ptr<RegistrarPYLImpl> registrar;
    {
        Lock lock(holderLock());
        if (!holder().createdPYL)
            return;
        ZEB_COMM_REG_ED_LOG("Registrar Interface Object for PYL destroyed");
        // The object is moved out under the lock and destroyed after it, because its shutdown
        // waits for pending callers; a second call finds createdPYL false and returns.
        registrar = std::move(holder().object);
        holder().createdPYL = false;
    }
    // Outside the lock: the destructor waits for callers still pending.
    registrar.reset();
}

} // namespace ZEBRegistrar
