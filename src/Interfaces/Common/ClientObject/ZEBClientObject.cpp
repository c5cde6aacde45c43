// The client object: its life, handlers, events out and losses (the
// connection cycle is in ZEBClientObjectCycle.cpp, the message and event
// delivery in ZEBClientObjectDelivery.cpp).
//
// Locking: the client mutex guards the pointers, the cycle and the flags and
// is held only for short sections. The cycle's decisions are made by
// ConnectionCycle under it; this file does what they say. It is never held
// across a call to the registrar, the session manager or the communication
// management, nor while this object's sinks are withdrawn from a session or a
// session-management object or those are destroyed: their threads fire into
// this object, and the sinks take the client mutex.
#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/Common/ClientObject/ZEBClientObjectShared.h"

#include <stdexcept>
#include <utility>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/ZEBRegistrar/Client/ZEBRegistrarImpl.h"
#include "runtime/glbsem.h"
#include "runtime/sev.h"
#include "runtime/slog.h"

namespace ZEB {

namespace {

const char* const thisFileName = __FILE__;

} // namespace

using namespace clientobj;

// ============================================================ threads

void ClientThread::RunOnce()
{
    ClientObject* owner = m_owner.load();
    if (owner == nullptr)
        throw std::runtime_error("Client instance must be set");
    RunBody(*owner);
}

void ClientSessThread::RunBody(ClientObject& owner)
{
    owner.RunSessThread();
}

void ClientCommThread::RunBody(ClientObject& owner)
{
    owner.RunCommThread();
}

void ClientMessageThread::RunBody(ClientObject& owner)
{
    owner.RunMessageThread();
}

void ClientEventThread::RunBody(ClientObject& owner)
{
    owner.RunEventThread();
}

void ClientEventLAPThread::RunBody(ClientObject& owner)
{
    owner.RunEventLAPThread();
}

// ============================================================ life

ClientObject::ClientObject(const ClientInfo& client, const ServiceInfo& target, int16_t transportType)
    : ClientObject(client, target, std::string(), transportType)
{
}

ClientObject::ClientObject(const ClientInfo& client, const ServiceInfo& target, const std::string& userName,
                           int16_t transportType)
    : m_transportType(transportType), m_targetService(target), m_locatedService(target), m_clientInfo(client),
      m_userName(userName)
{
    m_sessThread.ClientEventSource<ClientSessAcquired>::Advise(this);
    m_commThread.ClientEventSource<ClientCommSessAcquired>::Advise(this);
}

ClientObject::~ClientObject()
{
    // The threads end and the sinks are withdrawn first (an owner has done so
    // already), so that nothing makes new resources while they are given back.
    Shutdown();
    CancelWait();
    CloseEventQueue();
    CleanupSessResources(true);
    std::unique_ptr<SessManagementObject> object;
    {
        Lock lock(m_clientMutex);
        object = std::move(m_mgmtObject);
    }
    DestroyManagementObject(std::move(object));
    m_sessThread.ClientEventSource<ClientSessAcquired>::Unadvise(this);
    m_commThread.ClientEventSource<ClientCommSessAcquired>::Unadvise(this);
    ZEB_COMM_SESS_ED_LOG("Client Object destroyed");
}

int ClientObject::Init(ClientContainer* container)
{
    GS_ASSERT(container != nullptr);
    Lock lock(m_clientMutex);
    m_container = container;
    ZEB_COMM_SESS_ED_LOG("Attempting to instantiate Client Object");
    if (Drive(Input::Init) & ConnectionCycle::StartSessThread)
        StartSessThread();
    ZEB_COMM_SESS_ED_LOG("Client Object instantiated successfully");
    return 0;
}

ConnectionCycle::Effects ClientObject::Drive(Input input, int32_t value)
{
    const ConnectionCycle::Effects effects = m_cycle.On(input, value);
    m_sessionId.store(m_cycle.SessionId());
    m_connState.store(m_cycle.State());
    return effects;
}

void ClientObject::StartSessThread()
{
    // A start decided before Shutdown ended the threads comes to nothing.
    if (m_cycle.ShuttingDown()) {
        Drive(Input::SessThreadNotStarted);
        return;
    }
    // Reaps a previous run, which has ended, so that Start makes a new one.
    m_sessThread.Stop();
    m_sessThread.SetOwner(this);
    if (!m_sessThread.Start()) {
        Drive(Input::SessThreadNotStarted);
        ZEB_COMM_ERR_LOG("Client Object: the session thread could not be started");
    }
}

void ClientObject::Shutdown()
{
    {
        Lock lock(m_clientMutex);
        Drive(Input::Shutdown);
        // A session acquisition in progress would hold the session thread
        // until its request time-out.
        if (m_mgmtObject)
            m_mgmtObject->CancelAcquire();
    }
    // When this returns no thread of this object runs a delivery into the
    // owner, and nothing fires into this object any more: the owner can be
    // taken apart while the session is still held (the destructor gives it back).
    m_sessThread.End();
    m_commThread.End();
    m_messageThread.End();
    m_eventLapThread.End();
    m_eventThread.End();
    Session* session;
    SessManagementObject* object;
    LocalAccessPoint* eventLap;
    {
        Lock lock(m_clientMutex);
        session = m_session;
        object = m_mgmtObject.get();
        eventLap = m_eventLap;
    }
    Withdraw(session);
    Withdraw(object);
    Withdraw(eventLap);
}

void ClientObject::Withdraw(Session* session)
{
    if (session == nullptr)
        return;
    session->ZEBCommManagement::SessionEventSource::Unadvise(this);
    session->ZEBCommManagement::SessionErrorSource::Unadvise(this);
}

void ClientObject::Withdraw(SessManagementObject* object)
{
    if (object == nullptr)
        return;
    object->ZEBSessManagement::SessManagementErrorSource::Unadvise(this);
    object->ZEBSessManagement::SessTimeoutErrorSource::Unadvise(this);
}

void ClientObject::Withdraw(LocalAccessPoint* eventLap)
{
    if (eventLap == nullptr)
        return;
    eventLap->RemoveEventHandler(this);
    eventLap->RemoveErrorHandler(this);
}

bool ClientObject::IsShuttingDown()
{
    Lock lock(m_clientMutex);
    return m_cycle.ShuttingDown();
}

// ============================================================ handlers and state

void ClientObject::SetConnErrorHandler(ClientConnErrorHandler* handler)
{
    ClientEventSource<ClientConnError>::Advise(handler);
}

void ClientObject::SetConnRestoreHandler(ClientConnRestoreHandler* handler)
{
    ClientEventSource<ClientConnRestore>::Advise(handler);
    if (handler != nullptr && validState()) {
        ClientConnRestore event(this);
        handler->HandleEvent(event);
    }
}

void ClientObject::SetEventCreatedHandler(ClientEventCreatedHandler* handler)
{
    ClientEventSource<ClientEventCreated>::Advise(handler);
    if (GetEventLAP() != nullptr)
        FireClientEventCreated();
}

void ClientObject::SetEventLostHandler(ClientEventLostHandler* handler)
{
    ClientEventSource<ClientEventLost>::Advise(handler);
    if (GetEventLAP() == nullptr)
        FireClientEventLost();
}

void ClientObject::RemoveConnErrorHandler(ClientConnErrorHandler* handler)
{
    ClientEventSource<ClientConnError>::Unadvise(handler);
}

void ClientObject::RemoveConnRestoreHandler(ClientConnRestoreHandler* handler)
{
    ClientEventSource<ClientConnRestore>::Unadvise(handler);
}

void ClientObject::RemoveEventCreatedHandler(ClientEventCreatedHandler* handler)
{
    ClientEventSource<ClientEventCreated>::Unadvise(handler);
}

void ClientObject::RemoveEventLostHandler(ClientEventLostHandler* handler)
{
    ClientEventSource<ClientEventLost>::Unadvise(handler);
}

int ClientObject::WaitForConnection(uint32_t timeoutMs)
{
    const auto beforeWait = [this] {
        Lock lock(m_clientMutex);
        return m_cycle.ResultBeforeWait();
    };
    if (beforeWait() == 0)
        return 0;
    // A signal left by an earlier connection must not end this wait.
    m_connEvent.Wait(0);
    m_waiting.store(true);
    int result = beforeWait();
    if (result == ConnectionCycle::WaitNeeded) {
        const int waited = m_connEvent.Wait(timeoutMs);
        Lock lock(m_clientMutex);
        result = m_cycle.ResultAfterWait(waited);
    }
    m_waiting.store(false);
    return result;
}

void ClientObject::CancelWait()
{
    if (m_waiting.load())
        m_connEvent.Set();
}

ServiceInfo ClientObject::GetServerDescription()
{
    Lock lock(m_clientMutex);
    return m_locatedService;
}

bool ClientObject::validState()
{
    Lock lock(m_clientMutex);
    return m_cycle.Valid();
}

LocalAccessPoint* ClientObject::GetEventLAP()
{
    Lock lock(m_clientMutex);
    return m_eventLap;
}

void ClientObject::PrepareReplySAP(bool acceptType2)
{
    if (m_transportType != ZEBCommManagement::TransportPYL && !(acceptType2 && m_transportType == 2)) {
        ZEB_COMM_ERR_LOG("Bad Transport Type");
        throw std::runtime_error("Bad Transport Type");
    }
    // A temporary queue of the messaging transport. The communication thread
    // holds the mutex already; it is recursive.
    Lock lock(m_clientMutex);
    m_localSAP = SAP(ZEBCommManagement::TransportPYL, "");
}

// ============================================================ events out

ClientContainer* ClientObject::DeliveryContainer()
{
    Lock lock(m_clientMutex);
    if (m_cycle.ShuttingDown())
        return nullptr;
    if (m_container == nullptr)
        ZEB_COMM_ERR_LOG("%s", kNoContainerLog);
    return m_container;
}

template <class E>
void ClientObject::FireContainerFirst(void (ClientContainer::*hook)(), const char* failureText)
{
    ClientContainer* container = DeliveryContainer();
    if (container == nullptr)
        return;
    try {
        (container->*hook)();
        E event(this);
        ClientEventSource<E>::Fire(event);
    } catch (const std::exception& e) {
        ReportException(failureText, e);
    }
}

void ClientObject::FireClientConnError()
{
    FireContainerFirst<ClientConnError>(&ClientContainer::OnConnError,
                                        "Client Object: connection error handling failed:");
}

void ClientObject::FireClientConnRestore()
{
    // The handlers hear it even when shutting down.
    try {
        ClientConnRestore event(this);
        ClientEventSource<ClientConnRestore>::Fire(event);
    } catch (const std::exception& e) {
        ReportException("Client Object: connection restore handling failed:", e);
    }
}

void ClientObject::RunContainerRestore()
{
    // A loss reported since the restore was fired has told its ConnError; the
    // next connection runs the hook again.
    ClientContainer* container;
    {
        Lock lock(m_clientMutex);
        if (m_cycle.ShuttingDown() || !m_cycle.Valid())
            return;
        container = m_container;
    }
    if (container == nullptr) {
        ZEB_COMM_ERR_LOG("%s", kNoContainerLog);
        return;
    }
    try {
        container->OnConnRestore();
    } catch (const std::exception& e) {
        ReportException("Client Object: connection restore handling failed:", e);
    }
}

void ClientObject::FireClientEventCreated()
{
    FireContainerFirst<ClientEventCreated>(&ClientContainer::OnEventCreated,
                                           "Client Object: event queue handling failed:");
}

void ClientObject::FireClientEventLost()
{
    FireContainerFirst<ClientEventLost>(&ClientContainer::OnEventLost, "Client Object: event queue handling failed:");
}

// ============================================================ losses

void ClientObject::ConnectionLost(const Session* session, const SessManagementObject* object)
{
    ConnectionCycle::Effects effects;
    {
        Lock fire(m_fireMutex);
        {
            // Whether the reporter is current is decided in the same step as
            // the loss is applied: one loss is reported several times (by the
            // reply queue, the session manager's connection, ...), and a
            // report that waited here while a new cycle began must not touch
            // that cycle.
            Lock lock(m_clientMutex);
            const bool current = IsCurrent(session) || IsCurrent(object);
            effects = Drive(current ? Input::Loss : Input::StaleLoss);
        }
        if (effects & ConnectionCycle::FireConnError)
            FireClientConnError();
    }
    if (effects & ConnectionCycle::StartSessThread) {
        Lock lock(m_clientMutex);
        StartSessThread();
    }
}

std::string ClientObject::ServiceQueueName()
{
    Lock lock(m_clientMutex);
    return m_locatedService.servicePath.GetQueueName();
}

bool ClientObject::IsCurrent(const Session* session)
{
    return session != nullptr && (session == m_session || session == m_buildingSession);
}

bool ClientObject::IsCurrent(const SessManagementObject* object)
{
    return object != nullptr && object == m_mgmtObject.get();
}

void ClientObject::HandleEvent(ZEBCommManagement::SessionErrorEvent& event)
{
    CO_TRACE(TraceEnter, 0, "ClientObject::HandleSessionErrorEvent");
    ZEB_COMM_NERR_LOG("Client Object: Session Error Event received, remote queue = %s", ServiceQueueName().c_str());
    ConnectionLost(event.GetSender(), nullptr);
    CO_TRACE(TraceExit, 0, "ClientObject::HandleSessionErrorEvent");
}

void ClientObject::HandleEvent(ZEBSessManagement::SessManagementError& event)
{
    CO_TRACE(TraceEnter, 0, "ClientObject::HandleSessManagementErrorEvent");
    ZEB_COMM_NERR_LOG("Client Object: Session Management Error Event received, remote queue = %s",
                ServiceQueueName().c_str());
    ConnectionLost(nullptr, event.GetObject());
    CO_TRACE(TraceExit, 0, "ClientObject::HandleSessManagementErrorEvent");
}

void ClientObject::HandleEvent(ZEBSessManagement::SessTimeoutError& event)
{
    // Another session's lease is none of this object's business.
    {
        Lock lock(m_clientMutex);
        if (!m_cycle.IsOwnSession(event.GetSessionID()))
            return;
    }
    CO_TRACE(TraceEnter, 0, "ClientObject::HandleSessTimeoutErrorEvent");
    ZEB_COMM_NERR_LOG("Client Object: Session Timeout Error Event received, remote queue = %s", ServiceQueueName().c_str());
    ConnectionLost(nullptr, event.GetObject());
    CO_TRACE(TraceExit, 0, "ClientObject::HandleSessTimeoutErrorEvent");
}

} // namespace ZEB
