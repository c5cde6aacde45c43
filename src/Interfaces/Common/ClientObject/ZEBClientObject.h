// The client object: the connection engine inside every data client. Given a
// client description, a target service and a transport type it connects in two
// stages on two threads of its own - the session thread locates the service
// through the registrar and acquires a session from its session manager, the
// communication thread builds a bus session with a temporary reply queue and
// a remote access point to the service path - and keeps reconnecting for as
// long as it lives. Replies arriving on the reply queue, and model-change
// events on an optional event queue, are handed to the owner (the container)
// on delivery threads of their own, so the owner's work never runs on a
// messaging listener thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Interfaces/Common/ClientObject/ZEBConnectionCycle.h"
#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"
#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBMessageQueue.h"
#include "Interfaces/Common/ZEBServiceInfo.h"
#include "zebutil/Events.h"
#include "zebutil/ReusableThread.h"
#include "zebutil/SystemObjects.h"

namespace ZEB {

using ServiceInfo = ZEBRegistrar::RegistrationServices::ServiceInfo;
using ClientInfo = ZEBRegistrar::RegistrationServices::ClientInfo;

class ClientObject;

// ---- connection events; each holds the client object that fired it.

class ClientObjectEvent {
public:
    explicit ClientObjectEvent(ClientObject* object) : m_object(object) {}
    ClientObject* GetClientObject() const { return m_object; }

private:
    ClientObject* m_object;
};

// The connection was lost, or an attempt to make it failed.
class ClientConnError : public ClientObjectEvent {
    using ClientObjectEvent::ClientObjectEvent;
};
// The connection was made, or made again.
class ClientConnRestore : public ClientObjectEvent {
    using ClientObjectEvent::ClientObjectEvent;
};
// The model-change event queue is open.
class ClientEventCreated : public ClientObjectEvent {
    using ClientObjectEvent::ClientObjectEvent;
};
// The model-change event queue failed, or is not open.
class ClientEventLost : public ClientObjectEvent {
    using ClientObjectEvent::ClientObjectEvent;
};
// Internal stage events: a session with the service was acquired; the bus
// session with its reply queue and remote access point stands.
class ClientSessAcquired : public ClientObjectEvent {
    using ClientObjectEvent::ClientObjectEvent;
};
class ClientCommSessAcquired : public ClientObjectEvent {
    using ClientObjectEvent::ClientObjectEvent;
};

using ClientMutex = TAVREL::SystemObjects::Mutex;
template <class E> using ClientEventSource = TAVREL::EventServices::EventSource<E, ClientMutex>;
template <class E> using ClientEventSink = TAVREL::EventServices::EventSink<E, ClientMutex>;

// Handler interfaces of the events a user of the object subscribes to.
class ClientConnErrorHandler : public ClientEventSink<ClientConnError> {};
class ClientConnRestoreHandler : public ClientEventSink<ClientConnRestore> {};
class ClientEventCreatedHandler : public ClientEventSink<ClientEventCreated> {};
class ClientEventLostHandler : public ClientEventSink<ClientEventLost> {};

// Connection states (GetConnState): NOT_CONNECTED ... FAILED, ZEBConnectionCycle.h.

// What the owner of a client object and the Java bridge call.
class ClientObjectBase {
public:
    virtual ~ClientObjectBase() = default;
    virtual void SetConnErrorHandler(ClientConnErrorHandler* handler) = 0;
    virtual void SetConnRestoreHandler(ClientConnRestoreHandler* handler) = 0;
    virtual void SetEventCreatedHandler(ClientEventCreatedHandler* handler) = 0;
    virtual void SetEventLostHandler(ClientEventLostHandler* handler) = 0;
    virtual void RemoveConnErrorHandler(ClientConnErrorHandler* handler) = 0;
    virtual void RemoveConnRestoreHandler(ClientConnRestoreHandler* handler) = 0;
    virtual void RemoveEventCreatedHandler(ClientEventCreatedHandler* handler) = 0;
    virtual void RemoveEventLostHandler(ClientEventLostHandler* handler) = 0;
    virtual int16_t GetConnState() = 0;
    virtual TAVREL::SystemObjects::Event* GetConnEvent() = 0;
    // 0 connected, -1 time-out, -2 failure (cancelled, or the service cannot
    // be identified).
    virtual int WaitForConnection(uint32_t timeoutMs) = 0;
    virtual void CancelWait() = 0;
    virtual ServiceInfo GetServerDescription() = 0;
    // A session with the service and a reply queue exist.
    virtual bool validState() = 0;
    virtual ZEBCommManagement::LocalAccessPoint* GetEventLAP() = 0;
};

// What the client object calls back in its owner. The owner's hooks run on the
// client object's threads and must not let an exception out (one that does is
// logged and the delivery goes on).
class ClientContainer {
public:
    ClientContainer() : m_containerMutex(true) {}
    virtual ~ClientContainer() = default;
    ClientContainer(const ClientContainer&) = delete;
    ClientContainer& operator=(const ClientContainer&) = delete;

    // One message from the reply queue, valid for the call only (message thread).
    virtual void DoProcessMessage(ZEBCommManagement::LAPMessage* message) = 0;
    // One message from the model-change event queue (event thread).
    virtual void DoProcessEventMessage(ZEBCommManagement::LAPMessage*) {}
    // Before each new reply queue, with the client mutex held: check the
    // transport type and set the reply-queue address (ClientObject::PrepareReplySAP).
    virtual void PrepareLocalSAP() = 0;
    virtual void GetTransportType(int16_t& type) = 0;
    virtual void OnConnError() = 0;
    // After the restore handlers, on the communication thread with no lock of
    // the client object held, so it may open queues and send; not called when
    // the connection was lost again first (the next restore calls it).
    virtual void OnConnRestore() = 0;
    virtual void OnEventCreated() {}
    virtual void OnEventLost() {}

    // The container's own mutex, for the owner's purposes.
    void Lock() ACQUIRE(m_containerMutex) { m_containerMutex.Lock(); }
    void Unlock() RELEASE(m_containerMutex) { m_containerMutex.Unlock(); }

private:
    TAVREL::SystemObjects::Mutex m_containerMutex;
};

// Thread classes: each runs one body of its owner, which must be set first.
// Each Start is one run of the body; the platform thread is kept between runs,
// so the cycles of a reconnecting object reuse its threads instead of making
// new ones. Stop ends a run, End (shutdown) the platform thread.
class ClientThread : public TAVREL::SystemObjects::ReusableThread {
public:
    explicit ClientThread(const char* name) { SetName(name); }
    ~ClientThread() override { End(); }
    void SetOwner(ClientObject* owner) { m_owner.store(owner); }
    // Set when the current run is to end.
    TAVREL::SystemObjects::Event* GetTermEvent() const { return GetRunEndEvent(); }

protected:
    // Runtime_error "Client instance must be set" without an owner (logged).
    void RunOnce() override;
    virtual void RunBody(ClientObject& owner) = 0;

private:
    std::atomic<ClientObject*> m_owner{nullptr};
};

class ClientSessThread : public ClientThread, public ClientEventSource<ClientSessAcquired> {
public:
    ClientSessThread() : ClientThread("SessThread") {}

protected:
    void RunBody(ClientObject& owner) override;
};

class ClientCommThread : public ClientThread, public ClientEventSource<ClientCommSessAcquired> {
public:
    ClientCommThread() : ClientThread("ClientCommSessThread") {}

protected:
    void RunBody(ClientObject& owner) override;
};

class ClientMessageThread : public ClientThread {
public:
    ClientMessageThread() : ClientThread("ClientMessageThread") {}

protected:
    void RunBody(ClientObject& owner) override;
};

class ClientEventThread : public ClientThread {
public:
    ClientEventThread() : ClientThread("ClientEventThread") {}

protected:
    void RunBody(ClientObject& owner) override;
};

class ClientEventLAPThread : public ClientThread {
public:
    ClientEventLAPThread() : ClientThread("ClientEventLAPThread") {}

protected:
    void RunBody(ClientObject& owner) override;
};

class ClientObject : public ClientObjectBase,
                     public ZEBCommManagement::SessionEventHandler,
                     public ZEBCommManagement::SessionErrorHandler,
                     public ZEBSessManagement::SessManagementErrorHandler,
                     public ZEBSessManagement::SessTimeoutErrorHandler,
                     public ZEBCommManagement::LAPEventHandler,
                     public ZEBCommManagement::LAPErrorHandler,
                     public ClientEventSink<ClientSessAcquired>,
                     public ClientEventSink<ClientCommSessAcquired>,
                     public ClientEventSource<ClientConnError>,
                     public ClientEventSource<ClientConnRestore>,
                     public ClientEventSource<ClientEventCreated>,
                     public ClientEventSource<ClientEventLost> {
public:
    // Copy the records; start nothing. The model client passes no user name.
    ClientObject(const ClientInfo& client, const ServiceInfo& target, int16_t transportType);
    ClientObject(const ClientInfo& client, const ServiceInfo& target, const std::string& userName,
                 int16_t transportType);
    // The owner calls Shutdown first. Stops every thread, releases the
    // session with the service and everything made for it.
    ~ClientObject() override;

    // Binds the container (not null) and starts the session thread; 0.
    int Init(ClientContainer* container);
    // From now on no event is fired and no container operation is called:
    // stops the object's threads (a restore already under way still reaches
    // the handlers) and withdraws its sinks from what fires into it. Call it
    // without holding the client mutex.
    void Shutdown() EXCLUDES(m_clientMutex);
    bool IsShuttingDown();

    // ClientObjectBase
    void SetConnErrorHandler(ClientConnErrorHandler* handler) override;
    // A handler added while validState holds hears a restore at once (only it).
    void SetConnRestoreHandler(ClientConnRestoreHandler* handler) override;
    // Added while the event queue is open: ClientEventCreated is fired again.
    void SetEventCreatedHandler(ClientEventCreatedHandler* handler) override;
    // Added while the event queue is not open: ClientEventLost is fired.
    void SetEventLostHandler(ClientEventLostHandler* handler) override;
    void RemoveConnErrorHandler(ClientConnErrorHandler* handler) override;
    void RemoveConnRestoreHandler(ClientConnRestoreHandler* handler) override;
    void RemoveEventCreatedHandler(ClientEventCreatedHandler* handler) override;
    void RemoveEventLostHandler(ClientEventLostHandler* handler) override;
    int16_t GetConnState() override { return m_connState.load(); }
    TAVREL::SystemObjects::Event* GetConnEvent() override { return &m_connEvent; }
    int WaitForConnection(uint32_t timeoutMs) override;
    void CancelWait() override;
    ServiceInfo GetServerDescription() override;
    bool validState() override;
    ZEBCommManagement::LocalAccessPoint* GetEventLAP() override;

    // Listens on a named model-change event queue: opens it now, or keeps
    // trying every retry interval on "ClientEventLAPThread". The open queue,
    // or null while it is not open. Takes the client mutex only briefly.
    ZEBCommManagement::LocalAccessPoint* OpenEventQueue(const std::string& queueName);
    // Stops listening and gives the queue back.
    void CloseEventQueue();

    // For the data clients' send path: the bus session and the session id.
    // Read them, and use the session, with the client mutex held.
    TAVREL::SystemObjects::Mutex& GetClientMutex() RETURN_CAPABILITY(m_clientMutex) { return m_clientMutex; }
    ZEBCommManagement::Session* GetSession() REQUIRES(m_clientMutex) { return m_session; }
    int32_t GetSessionID() const { return m_sessionId.load(); }
    // Counts the connections made (0 before the first): work done for one
    // connection can tell whether it is still the current one.
    uint32_t ConnectionNumber() const { return m_connectionNumber.load(); }
    // Runs the connection cycle again (a failed send): restarts the session
    // thread, or has the running one start a new cycle when it ends. A
    // session the new cycle gives back is lost for whatever stood on it
    // (requests, subscriptions): unless a loss report told it already, the
    // cycle fires ConnError first (from the session thread, no caller's lock held).
    void RestartSessThread();

    // Sinks; they run on the firing thread.
    void HandleEvent(ZEBCommManagement::SessionEvent& event) override;
    void HandleEvent(ZEBCommManagement::SessionErrorEvent& event) override;
    void HandleEvent(ZEBSessManagement::SessManagementError& event) override;
    void HandleEvent(ZEBSessManagement::SessTimeoutError& event) override;
    void HandleEvent(ZEBCommManagement::LAPEvent& event) override;
    void HandleEvent(ZEBCommManagement::LAPError& event) override;
    void HandleEvent(ClientSessAcquired& event) override;
    void HandleEvent(ClientCommSessAcquired& event) override;

    // Thread bodies.
    void RunSessThread();
    void RunCommThread();
    void RunMessageThread();
    void RunEventThread();
    void RunEventLAPThread();

protected:
    // For the container's PrepareLocalSAP: accepts the transport type 3, and 2
    // when acceptType2, and sets the reply-queue address to a temporary queue
    // of transport 3; any other type is logged and raised as runtime_error
    // "Bad Transport Type".
    void PrepareReplySAP(bool acceptType2);
    int16_t GetClientTransportType() const { return m_transportType; }

private:
    // One pass of the session thread's connection cycle; ends when the
    // session is acquired, the target cannot be identified or the thread stops.
    void RunSessCycle();
    // Takes the session resources out under the client mutex and gives them
    // back outside it; releases the session with the service first when
    // releaseService and one is held.
    void CleanupSessResources(bool releaseService) EXCLUDES(m_clientMutex);
    // The bus session and reply access point taken out of the object (no
    // longer current), to be given back outside the client mutex.
    struct BusSessionParts {
        ZEBCommManagement::Session* session = nullptr;
        ZEBCommManagement::LocalAccessPoint* lap = nullptr;
    };
    BusSessionParts DetachBusSession() REQUIRES(m_clientMutex);
    // Withdraws this object's sinks and destroys the session-management object.
    void DestroyManagementObject(std::unique_ptr<ZEBSessManagement::SessManagementObject> object);
    void ReleaseBusSession(ZEBCommManagement::Session* session, ZEBCommManagement::LocalAccessPoint* lap);
    // Withdraws this object's sinks (null does nothing).
    void Withdraw(ZEBCommManagement::Session* session);
    void Withdraw(ZEBSessManagement::SessManagementObject* object);
    void Withdraw(ZEBCommManagement::LocalAccessPoint* eventLap);
    // The located service's queue (for the log lines of losses).
    std::string ServiceQueueName();
    // Whether a reporting session or session-management object is still this
    // object's (the one being built counts).
    bool IsCurrent(const ZEBCommManagement::Session* session) REQUIRES(m_clientMutex);
    bool IsCurrent(const ZEBSessManagement::SessManagementObject* object) REQUIRES(m_clientMutex);
    // A loss reported by a bus session or a session-management object (one of
    // them given): when the reporter is still current, invalidates, fires
    // ClientConnError when a session was held and restarts the cycle; a
    // reporter given back meanwhile changes nothing.
    void ConnectionLost(const ZEBCommManagement::Session* session,
                        const ZEBSessManagement::SessManagementObject* object) EXCLUDES(m_clientMutex);
    // Applies one input to the cycle and publishes its state and session id
    // for the readers that take no lock.
    ConnectionCycle::Effects Drive(ConnectionCycle::Input input, int32_t value = 0) REQUIRES(m_clientMutex);
    // Starts the session thread after Init, a restart or a loss asked for it;
    // not after Shutdown.
    void StartSessThread() REQUIRES(m_clientMutex);
    ZEBCommManagement::LocalAccessPoint* OpenEventLAP();
    // Advises the sinks to the open event queue and starts the event thread.
    void StartEventDelivery(ZEBCommManagement::LocalAccessPoint* lap);
    // The container, or null when shutting down; logs when none was bound.
    ClientContainer* DeliveryContainer();
    // The container's hook, then the event to the advised handlers.
    template <class E> void FireContainerFirst(void (ClientContainer::*hook)(), const char* failureText);
    void FireClientConnError();
    // ClientConnRestore to the handlers, serialised with ClientConnError.
    void FireClientConnRestore() REQUIRES(m_fireMutex);
    // The container's restore hook, on the communication thread after the
    // restore was fired, with no lock of this object held; skipped when
    // shutting down or when the connection was lost again meanwhile.
    void RunContainerRestore() EXCLUDES(m_fireMutex, m_clientMutex);
    void FireClientEventCreated();
    void FireClientEventLost();
    // Runs a delivery loop over one queue until stopped or shutting down.
    template <class Deliver>
    void RunDelivery(ZEB::LAPMessageQueue& queue, ClientThread& thread, const char* failureText, Deliver deliver);

    // Serialises ConnError and ConnRestore to the handlers. A loss is
    // reported with the transport's connection and access-point locks held,
    // so nothing that opens an access point (the container's restore hook)
    // runs under it.
    // Lock order: the fire mutex, then the client mutex.
    TAVREL::SystemObjects::Mutex m_fireMutex ACQUIRED_BEFORE(m_clientMutex){true};
    // Guards the pointers, the cycle and the flags; see the .cpp for its rules.
    TAVREL::SystemObjects::Mutex m_clientMutex{true};

    ClientContainer* m_container GUARDED_BY(m_clientMutex) = nullptr;
    ClientSessThread m_sessThread;
    ClientCommThread m_commThread;
    // Replaced only by the session thread's cycle and the destructor.
    std::unique_ptr<ZEBSessManagement::SessManagementObject> m_mgmtObject GUARDED_BY(m_clientMutex);
    const int16_t m_transportType;
    const ServiceInfo m_targetService;
    ServiceInfo m_locatedService GUARDED_BY(m_clientMutex);
    ZEBCommManagement::SAP m_servicePath GUARDED_BY(m_clientMutex);
    const ClientInfo m_clientInfo;
    // The cycle's decisions and their state.
    ConnectionCycle m_cycle GUARDED_BY(m_clientMutex);
    // Copies of the cycle's session id and state, written with the client
    // mutex held, read without it.
    std::atomic<int32_t> m_sessionId{0};
    std::atomic<int16_t> m_connState{NOT_CONNECTED};
    // Raised with the client mutex held when a connection stands.
    std::atomic<uint32_t> m_connectionNumber{0};
    TAVREL::SystemObjects::Event m_connEvent{false, true}; // auto-reset
    std::atomic<bool> m_waiting{false};
    ZEBCommManagement::Session* m_session GUARDED_BY(m_clientMutex) = nullptr;
    // The bus session the communication thread is building; its errors count.
    ZEBCommManagement::Session* m_buildingSession GUARDED_BY(m_clientMutex) = nullptr;
    ZEBCommManagement::LocalAccessPoint* m_replyLap GUARDED_BY(m_clientMutex) = nullptr;
    ZEBCommManagement::SAP m_localSAP GUARDED_BY(m_clientMutex);
    ZEB::LAPMessageQueue m_messageQueue;
    ClientMessageThread m_messageThread;
    std::string m_eventQueueName GUARDED_BY(m_clientMutex);
    const std::string m_userName;
    ZEB::LAPMessageQueue m_eventQueue;
    ClientEventThread m_eventThread;
    ClientEventLAPThread m_eventLapThread;
    ZEBCommManagement::LocalAccessPoint* m_eventLap GUARDED_BY(m_clientMutex) = nullptr;
    bool m_eventWanted GUARDED_BY(m_clientMutex) = false;
};

} // namespace ZEB
