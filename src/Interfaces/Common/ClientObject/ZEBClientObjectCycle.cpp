// The client object's connection cycle: the session thread acquiring the
// service and a bus session, the communication thread acquiring the
// communication session and access points, and their release. The locking
// rules are those of ZEBClientObject.cpp.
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

// ============================================================ connection cycle

void ClientObject::RestartSessThread()
{
    // Holds the client mutex across the state decision and the thread start, so two restarts
    // cannot both see StartSessThread and both start the thread.
    Lock lock(m_clientMutex);
    // While the thread runs, it starts another cycle when this one ends.
    if (Drive(Input::Restart) & ConnectionCycle::StartSessThread)
        StartSessThread();
}

// Runs connection cycles until the state machine stops returning RunAgain. An exception from a
// cycle is reported and does not end the thread. The lock at the end of each pass lasts only for
// that pass, so the next RunSessCycle starts without holding it.
void ClientObject::RunSessThread()
{
    CO_TRACE(TraceEnter, 0, "ClientObject::RunSessThread");
    ZEB_COMM_SESS_ED_LOG("Client Object: Session Thread started");
    for (;;) {
        try {
            RunSessCycle();
        } catch (const std::exception& e) {
            ReportException("Client Object: connection cycle failed:", e);
        }
        Lock lock(m_clientMutex);
        // StoppedCycleEnd is fed instead of CycleEnd when the thread is being stopped, so the
        // state machine can refuse another cycle then.
        if (Drive(m_sessThread.IsStopping() ? Input::StoppedCycleEnd : Input::CycleEnd) & ConnectionCycle::RunAgain)
            continue;
        break;
    }
    CO_TRACE(TraceExit, 0, "ClientObject::RunSessThread");
}

// Stops the earlier cycle's communication and message threads and closes the event queue before
// taking the client mutex, because the communication thread's body takes that mutex itself.
void ClientObject::RunSessCycle()
{
    // What an earlier cycle left running or standing goes first; the
    // communication stage of an earlier cycle must not overlap this one.
    m_commThread.Stop();
    m_messageThread.Stop();
    CloseEventQueue();
    // What this cycle gives back stops being current in the same step as the
    // cycle begins: a late report of its loss (each connection of a failed
    // broker reports on its own) is stale, not a loss of the new connection.
    std::unique_ptr<SessManagementObject> previous;
    BusSessionParts given;
    {
        Lock lock(m_clientMutex);
        // CycleStart, taking the old management object and detaching the bus session happen under
        // one lock, so no other thread sees them as current after the cycle begins.
        Drive(Input::CycleStart);
        previous = std::move(m_mgmtObject);
        given = DetachBusSession();
    }
    // The old objects are destroyed only after the lock is released, so withdrawal and release
    // never run under the client mutex.
    DestroyManagementObject(std::move(previous));
    ReleaseBusSession(given.session, given.lap);

    // With no termination event, every pass after the first ends the cycle, because the wait below
    // cannot run.
    TAVREL::SystemObjects::Event* stop = m_sessThread.GetTermEvent();
    bool firstPass = true;
    for (;;) {
        bool fireError;
        {
            Lock lock(m_clientMutex);
            // The decision to fire is taken under the client mutex, but the handlers run under the
            // fire mutex alone, so they never hold the client mutex.
            fireError = (Drive(Input::PassStart) & ConnectionCycle::FireConnError) != 0;
        }
        if (fireError) {
            CO_TRACE(TraceEnter, 1, "ClientObject::RunSessThread - fire ConnError");
            Lock fire(m_fireMutex);
            FireClientConnError();
        }
        if (firstPass) {
            firstPass = false;
        } else if (stop == nullptr || stop->Wait(RetryMs()) != -1) {
            // Being stopped.
            CancelWait();
            return;
        }
        // Checked on every pass, the first included, so a stop requested before the first attempt
        // still ends the cycle.
        if (m_sessThread.IsStopping())
            return;
        ConnectionCycle::Effects effects;
        {
            Lock lock(m_clientMutex);
            effects = Drive(Input::AttemptStart);
            // The located service is reset to the target in the same locked step that decides to
            // build a new object, so readers never see a located service from an earlier object
            // paired with the new attempt.
            if (effects & ConnectionCycle::MakeManagementObject)
                m_locatedService = m_targetService;
        }
        if (effects & ConnectionCycle::EndThread)
            return;
        if (effects & ConnectionCycle::MakeManagementObject) {
            ZEB_COMM_SESS_ED_LOG("Client Object: Creating a Session Management Object");
            std::unique_ptr<SessManagementObject> created;
            Input outcome = Input::ManagementObjectMade;
            try {
                CO_TRACE(TraceCall, 0, "ClientObject::RunSessThread - GetManagementObject");
                // The catch order matters: ManagementError and LookupError map to
                // TargetUnidentifiable, so no retry follows. Any other std::exception maps to
                // ManagementObjectNotMade, and the next pass retries.
                created = ZEBSessManagement::GetManagementObject(m_transportType, m_targetService);
                CO_TRACE(TraceBack, 0, "ClientObject::RunSessThread - GetManagementObject");
            } catch (const ZEBSessManagement::ManagementError& e) {
                // The service cannot be identified: no further attempt.
                CO_TRACE(TraceException, 0, "ClientObject::RunSessThread - GetManagementObject failed");
                ReportException("GetManagementObject () failed due to Session Management API error:", e);
                outcome = Input::TargetUnidentifiable;
            } catch (const ZEBRegistrar::LocationServices::LookupError& e) {
                // The registrar does not know the name or id: no further attempt either.
                CO_TRACE(TraceException, 0, "ClientObject::RunSessThread - GetManagementObject failed");
                ReportException("GetManagementObject () failed due to Session Management API error:", e);
                outcome = Input::TargetUnidentifiable;
            } catch (const std::exception& e) {
                CO_TRACE(TraceException, 0, "ClientObject::RunSessThread - GetManagementObject failed");
                ReportException("GetManagementObject () failed:", e);
                outcome = Input::ManagementObjectNotMade;
            }
            if (outcome == Input::TargetUnidentifiable)
                ZEB_COMM_SESS_ED_LOG("Client Object: a Session Management Object could not be created");
            else if (outcome == Input::ManagementObjectNotMade)
                ZEB_COMM_SESS_ED_LOG("Client Object: a Session Management Object could not be created, retrying");
            // The raw pointer is taken before the move below. It is used only on the path where
            // the object was made and stored in m_mgmtObject.
            SessManagementObject* object = created.get();
            {
                Lock lock(m_clientMutex);
                effects = Drive(outcome);
                // The new object becomes current only if it was made and the state machine did not
                // ask to discard it. Otherwise it stays in created.
                if (outcome == Input::ManagementObjectMade && !(effects & ConnectionCycle::DiscardManagementObject))
                    m_mgmtObject = std::move(created);
            }
            if (effects & ConnectionCycle::CancelWait)
                CancelWait();
            // created is non-null here only when the object was not kept. It is destroyed outside
            // the lock.
            if (created)
                DestroyManagementObject(std::move(created));
            if (effects & ConnectionCycle::EndThread)
                return;
            // Any outcome other than a made object goes to the next pass, unless the state machine
            // already ended the thread above.
            if (outcome != Input::ManagementObjectMade)
                continue;
            // This object is registered as the handler for both error sources only after the
            // management object has been published.
            object->ZEBSessManagement::SessManagementErrorSource::Advise(this);
            object->ZEBSessManagement::SessTimeoutErrorSource::Advise(this);
            ZEB_COMM_SESS_ED_LOG("Client Object: a Session Management Object created successfully");
        }

        CO_TRACE(TraceEnter, 2, "ClientObject::RunSessThread - State = ACQUIRE_SESSION");
        // Only this thread replaces the object while it runs, so it stays valid
        // outside the lock.
        SessManagementObject* object;
        {
            Lock lock(m_clientMutex);
            Drive(Input::AcquireStart);
            object = m_mgmtObject.get();
        }
        ZEB_COMM_SESS_ED_LOG("Client Object: acquiring a session with target Service");
        SAP servicePath;
        // Zero stands for no session: CleanupSessResources skips release_session when the cycle's
        // session id is 0.
        int32_t sessionId = 0;
        try {
            CO_TRACE(TraceCall, 0, "ClientObject::RunSessThread - acquire_session");
            // acquire_session fills servicePath and sessionId as output parameters. An exception
            // leaves them unused.
            object->acquire_session(m_targetService.category, m_clientInfo, servicePath, m_userName, sessionId);
            CO_TRACE(TraceBack, 0, "ClientObject::RunSessThread - acquire_session");
        } catch (const std::exception& e) {
            CO_TRACE(TraceException, 0, "ClientObject::RunSessThread - acquire_session failed");
            ReportException("acquire_session () failed:", e);
            ZEB_COMM_SESS_ED_LOG("Client Object: session could not be acquired");
            std::unique_ptr<SessManagementObject> failed;
            {
                Lock lock(m_clientMutex);
                // Whether a failed acquire also drops the management object is up to the state
                // machine. A kept object is reused on the next pass without being rebuilt.
                if (Drive(Input::AcquireFailed) & ConnectionCycle::DiscardManagementObject)
                    failed = std::move(m_mgmtObject);
            }
            DestroyManagementObject(std::move(failed));
            // false skips release_session, because no session was acquired. Only the detached bus
            // parts are released.
            CleanupSessResources(false);
            continue;
        }
        ZEB_COMM_SESS_ED_LOG("Client Object: session acquired successfully");
        // get_service_info runs outside the lock; only its result is stored under it.
        const ServiceInfo located = object->get_service_info();
        {
            Lock lock(m_clientMutex);
            // The path, the located service and the new session id, passed to Drive, become
            // visible together in one locked step.
            m_servicePath = servicePath;
            m_locatedService = located;
            if (Drive(Input::SessionAcquired, sessionId) & ConnectionCycle::EndThread)
                return;
        }
        CO_TRACE(TraceExit, 0, "ClientObject::RunSessThread");
        ClientSessAcquired event(this);
        // Hands over to HandleEvent(ClientSessAcquired&) through the session thread's event
        // source. That handler starts the communication stage.
        m_sessThread.ClientEventSource<ClientSessAcquired>::Fire(event);
        return;
    }
}

// Starts the communication thread only when the state machine asks for it. A failed start is only
// logged, and no state input reports it.
void ClientObject::HandleEvent(ClientSessAcquired&)
{
    CO_TRACE(TraceEnter, 0, "ClientObject::HandleClientSessAcquiredEvent");
    ZEB_COMM_SESS_ED_LOG("Client Object: Session Acquired Event received");
    Lock lock(m_clientMutex);
    if (!(Drive(Input::SessAcquiredHeard) & ConnectionCycle::StartCommThread))
        return;
    m_commThread.SetOwner(this);
    if (!m_commThread.Start())
        ZEB_COMM_ERR_LOG("Client Object: the communication thread could not be started");
    CO_TRACE(TraceExit, 0, "ClientObject::HandleClientSessAcquiredEvent");
}

void ClientObject::RunCommThread()
{
    CO_TRACE(TraceEnter, 0, "ClientObject::RunCommThread");
    ZEB_COMM_SESS_ED_LOG("Client Object: Comm Thread started");
    ZEBCommManagement::Management* management = ZEBCommManagement::GetCommManagement();
    {
        Lock lock(m_clientMutex);
        // Returns before anything has been created, so nothing needs releasing on this path.
        if (m_cycle.ShuttingDown())
            return;
        // Without a container the thread ends with an exception rather than retrying.
        if (m_container == nullptr) {
            ZEB_COMM_ERR_LOG("%s", kNoContainerLog);
            throw std::runtime_error(kNoContainerError);
        }
        m_container->PrepareLocalSAP();
    }

    Session* session = nullptr;
    LocalAccessPoint* lap = nullptr;
    // Clears m_buildingSession under the lock before releasing the session outside it. It then
    // nulls both locals, so a later call finds both null and ReleaseBusSession returns early.
    const auto releaseOwn = [&] {
        {
            Lock lock(m_clientMutex);
            m_buildingSession = nullptr;
        }
        ReleaseBusSession(session, lap);
        session = nullptr;
        lap = nullptr;
    };
    // A new bus session whose events reach this object from the start, so
    // that no reply and no error of its reply queue goes unheard.
    const auto newSession = [&] {
        ZEB_COMM_SESS_ED_LOG("Client Object: creating a session with target Service");
        try {
            session = management->CreateSession(m_targetService.category);
        } catch (const std::exception& e) {
            ReportException("CreateSession () failed:", e);
            session = nullptr;
            return;
        }
        {
            Lock lock(m_clientMutex);
            m_buildingSession = session;
        }
        session->AddEventHandler(this);
        session->AddErrorHandler(this);
    };

    // The first session is created before the loop. If it fails, the null check below recreates it
    // after the retry wait.
    newSession();
    TAVREL::SystemObjects::Event* stop = m_commThread.GetTermEvent();
    bool firstPass = true;
    for (;;) {
        if (firstPass) {
            firstPass = false;
        } else if (stop == nullptr || stop->Wait(RetryMs()) != -1) {
            releaseOwn();
            return;
        }
        bool quit;
        {
            Lock lock(m_clientMutex);
            quit = m_cycle.ShuttingDown() || m_commThread.IsStopping();
        }
        if (quit) {
            releaseOwn();
            return;
        }
        if (session == nullptr) {
            newSession();
            if (session == nullptr)
                continue;
        }
        SAP replyAddress;
        {
            Lock lock(m_clientMutex);
            // The state input and the copy of the local reply address are taken under one lock.
            // CreateLocalAccessPoint then runs without it.
            quit = (Drive(Input::CommAttemptStart) & ConnectionCycle::EndThread) != 0;
            replyAddress = m_localSAP;
        }
        if (quit) {
            releaseOwn();
            return;
        }
        ZEB_COMM_SESS_ED_LOG("Client Object: creating a LAP");
        try {
            CO_TRACE(TraceCall, 0, "ClientObject::RunCommThread - CreateLocalAccessPoint");
            lap = management->CreateLocalAccessPoint(replyAddress, false, false, false);
            CO_TRACE(TraceBack, 0, "ClientObject::RunCommThread - CreateLocalAccessPoint");
        } catch (const std::exception& e) {
            CO_TRACE(TraceException, 0, "ClientObject::RunCommThread - CreateLocalAccessPoint failed");
            ReportException("CreateLocalAccessPoint () failed:", e);
            ZEB_COMM_SESS_ED_LOG("Client Object: LAP could not be created");
            // A failed access point keeps the session and waits before the next try.
            continue;
        }
        ZEB_COMM_SESS_ED_LOG("Client Object: LAP created successfully");
        // An immediately invoked lambda copies the service path under the lock into a const local.
        const SAP servicePath = [&] {
            Lock lock(m_clientMutex);
            return m_servicePath;
        }();
        try {
            session->AttachLocalAccessPoint(lap);
            CO_TRACE(TraceCall, 0, "ClientObject::RunCommThread - AttachRemoteAccessPoint");
            session->AttachRemoteAccessPoint(servicePath);
            CO_TRACE(TraceBack, 0, "ClientObject::RunCommThread - AttachRemoteAccessPoint");
        } catch (const std::exception& e) {
            CO_TRACE(TraceException, 0, "ClientObject::RunCommThread - AttachRemoteAccessPoint failed");
            ReportException("AttachRemoteAccessPoint () failed:", e);
            ZEB_COMM_SESS_ED_LOG("Client Object: RAP could not attached");
            // A failed attach drops both the session and the access point and starts a fresh
            // session, so the next pass begins with a new session and no access point.
            releaseOwn();
            newSession();
            continue;
        }
        bool published = false;
        {
            Lock lock(m_clientMutex);
            // The session and reply access point become current, and m_buildingSession is cleared,
            // in one locked step. If the state machine refuses, both are released and the thread
            // ends.
            if (Drive(Input::CommSessionBuilt) & ConnectionCycle::PublishCommSession) {
                m_session = session;
                m_replyLap = lap;
                m_buildingSession = nullptr;
                published = true;
            }
        }
        if (!published) {
            releaseOwn();
            return;
        }
        CO_TRACE(TraceExit, 0, "ClientObject::RunCommThread");
        ClientCommSessAcquired event(this);
        // Hands over to HandleEvent(ClientCommSessAcquired&), which opens events, starts the
        // message thread and fires the restore.
        m_commThread.ClientEventSource<ClientCommSessAcquired>::Fire(event);
        return;
    }
}

void ClientObject::HandleEvent(ClientCommSessAcquired&)
{
    CO_TRACE(TraceEnter, 0, "ClientObject::HandleClientCommSessAcquiredEvent");
    ZEB_COMM_SESS_ED_LOG("Client Object: Comm Session Acquired Event received");
    bool eventsWanted;
    {
        Lock lock(m_clientMutex);
        if (!(Drive(Input::CommSessAcquiredHeard) & ConnectionCycle::Proceed))
            return;
        // The flag is copied under the lock, so OpenEventLAP and StartEventDelivery run without
        // the client mutex.
        eventsWanted = m_eventWanted;
    }
    if (eventsWanted) {
        if (LocalAccessPoint* lap = OpenEventLAP()) {
            StartEventDelivery(lap);
        } else {
            std::string name;
            {
                Lock lock(m_clientMutex);
                name = m_eventQueueName;
            }
            ZEB_COMM_NERR_LOG("Client Object: Event Queue %s could not be opened.", name.c_str());
        }
    }
    ConnectionCycle::Effects effects;
    {
        Lock lock(m_clientMutex);
        // The connection number is increased in the same locked step as CommStageDone, so it
        // counts each connection that the state machine marks as connected.
        effects = Drive(Input::CommStageDone);
        if (effects & ConnectionCycle::SignalConnected)
            m_connectionNumber.fetch_add(1);
    }
    // The message thread is started outside the client mutex.
    if (effects & ConnectionCycle::StartMessageThread) {
        m_messageThread.SetOwner(this);
        if (!m_messageThread.Start())
            ZEB_COMM_ERR_LOG("Client Object: the message thread could not be started");
    }
    // With no effect at all, the restore and the connection signal are skipped.
    if (effects == ConnectionCycle::NoEffect)
        return;
    bool restore;
    {
        // A loss reported meanwhile has told its ConnError: no restore follows
        // it until the next connection.
        Lock fire(m_fireMutex);
        {
            Lock lock(m_clientMutex);
            restore = (Drive(Input::RestoreDue) & ConnectionCycle::FireConnRestore) != 0;
        }
        if (restore)
            FireClientConnRestore();
    }
    // The wait for the connection ends once its restore has been told: a
    // restore handler added after the wait hears this connection's restore
    // once, at once on its own thread, and not a second time from here.
    if (effects & ConnectionCycle::SignalConnected)
        m_connEvent.Set();
    if (!restore)
        return;
    // The container's work comes after the fire mutex is released: it may
    // open access points or send, which takes the transport's locks, and a
    // loss is reported to this object (the fire mutex) with those held.
    // Shutdown waits for it by stopping this thread.
    RunContainerRestore();
    CO_TRACE(TraceExit, 0, "ClientObject::HandleClientCommSessAcquiredEvent");
}

// Detaches the bus session and reads the session id and management object under one lock. It then
// calls release_session and releases the bus parts outside the lock. A release_session failure is
// reported and does not stop the bus release.
void ClientObject::CleanupSessResources(bool releaseService)
{
    CO_TRACE(TraceEnter, 0, "ClientObject::CleanupSessResources");
    BusSessionParts given;
    int32_t sessionId;
    SessManagementObject* object;
    {
        Lock lock(m_clientMutex);
        given = DetachBusSession();
        sessionId = m_cycle.SessionId();
        object = m_mgmtObject.get();
    }
    // Only the session thread's cycle and the destructor (after stopping that
    // thread) replace the session-management object, so it stays valid here.
    if (releaseService && sessionId != 0 && object != nullptr) {
        try {
            object->release_session(sessionId);
        } catch (const std::exception& e) {
            ReportException("release_session failed:", e);
        }
    }
    ReleaseBusSession(given.session, given.lap);
    CO_TRACE(TraceExit, 0, "ClientObject::CleanupSessResources");
}

// Expects the caller to hold the client mutex, as both callers here do, since it calls Drive. It
// feeds ReplyQueueGone even when both members were already null. The caller must release the
// returned parts outside the lock.
ClientObject::BusSessionParts ClientObject::DetachBusSession()
{
    BusSessionParts given{m_session, m_replyLap};
    m_session = nullptr;
    m_replyLap = nullptr;
    Drive(Input::ReplyQueueGone);
    return given;
}

void ClientObject::ReleaseBusSession(Session* session, LocalAccessPoint* lap)
{
    // When only one of the two is non-null, both release calls still run, each with its own
    // argument.
    if (session == nullptr && lap == nullptr)
        return;
    Withdraw(session);
    ZEBCommManagement::Management* management = ZEBCommManagement::GetCommManagement();
    // Each release has its own try, so a failing ReleaseSession still lets the access point be
    // released.
    try {
        management->ReleaseSession(session);
    } catch (const std::exception& e) {
        ReportException("ReleaseSession () failed:", e);
    }
    try {
        management->ReleaseLocalAccessPoint(lap);
    } catch (const std::exception& e) {
        ReportException("ReleaseLocalAccessPoint () failed:", e);
    }
}

// Withdraws this object's registration before the management object is destroyed. Because the
// function takes ownership by value, the object is always destroyed here, outside any lock the
// caller dropped.
void ClientObject::DestroyManagementObject(std::unique_ptr<SessManagementObject> object)
{
    Withdraw(object.get());
    object.reset();
}

} // namespace ZEB
