// The client object's delivery: messages of the reply queue and of the
// model-change event queue handed to the container on their own threads, and
// the event queue's opening, retries and closing. The locking rules are those
// of ZEBClientObject.cpp.
#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/Common/ClientObject/ZEBClientObjectShared.h"

#include <stdexcept>
#include <string>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "runtime/slog.h"

namespace ZEB {

namespace {

// CO_TRACE, defined in the shared header, reads this name. The unnamed namespace keeps it private,
// so each source file can define its own.
const char* const thisFileName = __FILE__;

} // namespace

using namespace clientobj;

// ============================================================ delivery

void ClientObject::HandleEvent(ZEBCommManagement::SessionEvent& event)
{
    // A session event carries a reply-queue message. It is only queued here, and the message
    // thread hands it to the container in RunDelivery. An event without a message has nothing to
    // deliver and is dropped.
    if (event.GetMessage() != nullptr)
        m_messageQueue.Push(event.GetMessage());
}

// An event on the model-change event queue is only queued here. The event thread, started by
// StartEventDelivery, hands it to the container.
void ClientObject::HandleEvent(ZEBCommManagement::LAPEvent& event)
{
    if (event.GetMessage() != nullptr)
        m_eventQueue.Push(event.GetMessage());
}

// The queue name is copied under the client mutex. It is logged after the lock scope ends, so
// neither the log call nor FireClientEventLost runs while this method holds the mutex.
void ClientObject::HandleEvent(ZEBCommManagement::LAPError&)
{
    std::string name;
    {
        Lock lock(m_clientMutex);
        name = m_eventQueueName;
    }
    ZEB_COMM_NERR_LOG("Client Object: Error Event received on Event queue %s", name.c_str());
    FireClientEventLost();
}

// Shared by the message and event threads. Each message is delivered with the container read under
// the client mutex, and the call into the container runs after the lock is gone. The two flags
// record why the callback answered false, so the log line and the clearing happen once, after Run
// returns. Run wakes every DeliveryWaitMs (1000 ms) to see the thread's term event.
template <class Deliver>
void ClientObject::RunDelivery(ZEB::LAPMessageQueue& queue, ClientThread& thread, const char* failureText,
                               Deliver deliver)
{
    bool shutDown = false;
    bool noContainer = false;
    queue.Run(thread.GetTermEvent(), DeliveryWaitMs, failureText, [&](LAPMessage* message) -> bool {
        ClientContainer* container;
        {
            Lock lock(m_clientMutex);
            if (m_cycle.ShuttingDown()) {
                shutDown = true;
                return false;
            }
            container = m_container;
        }
        // The shutdown test comes first: once the owner shuts down, a missing container is not
        // logged.
        if (container == nullptr) {
            noContainer = true;
            return false;
        }
        deliver(*container, message);
        return true;
    });
    if (noContainer)
        ZEB_COMM_ERR_LOG("%s", kNoContainerLog);
    // Nothing is delivered once the owner shuts down: what is still queued
    // is given back.
    if (shutDown)
        queue.Clear();
}

// Drive is handed MessageThreadStart with the client mutex held, as ConnectionCycle requires.
// There, the state becomes CONNECTED only when both a session and a reply queue exist.
void ClientObject::RunMessageThread()
{
    ZEB_COMM_SESS_ED_LOG("Client Object: Message Thread started");
    {
        Lock lock(m_clientMutex);
        Drive(Input::MessageThreadStart);
    }
    RunDelivery(m_messageQueue, m_messageThread, "DoProcessMessage () failed:",
                [](ClientContainer& container, LAPMessage* message) { container.DoProcessMessage(message); });
}

// The event-created handlers are told before the first event is delivered. Unlike the message
// thread, no cycle input is given.
void ClientObject::RunEventThread()
{
    ZEB_COMM_SESS_ED_LOG("Client Object: Event Thread started");
    FireClientEventCreated();
    RunDelivery(m_eventQueue, m_eventThread, "DoProcessEventMessage () failed:",
                [](ClientContainer& container, LAPMessage* message) { container.DoProcessEventMessage(message); });
}

// ============================================================ event queue

LocalAccessPoint* ClientObject::OpenEventQueue(const std::string& queueName)
{
    {
        // The wish and the name are set before the open. OpenEventLAP reads the name, and it keeps
        // an opened access point only while m_eventWanted is still true.
        Lock lock(m_clientMutex);
        m_eventWanted = true;
        m_eventQueueName = queueName;
    }
    LocalAccessPoint* lap = OpenEventLAP();
    // On an immediate open, delivery starts at once and the access point is returned. Otherwise
    // the retry thread keeps trying every RetryMs, and the caller gets null.
    if (lap != nullptr) {
        StartEventDelivery(lap);
    } else {
        m_eventLapThread.SetOwner(this);
        m_eventLapThread.Start();
    }
    return lap;
}

void ClientObject::CloseEventQueue()
{
    {
        Lock lock(m_clientMutex);
        // Cleared first, so an OpenEventLAP racing with this close gives its freshly opened access
        // point back instead of storing it.
        m_eventWanted = false;
    }
    // Both threads are stopped before the access point is taken and released, so neither a retry
    // nor a delivery can still use it.
    m_eventLapThread.Stop();
    m_eventThread.Stop();
    LocalAccessPoint* lap;
    {
        Lock lock(m_clientMutex);
        lap = m_eventLap;
        m_eventLap = nullptr;
    }
    if (lap == nullptr)
        return;
    Withdraw(lap);
    // A release failure is only reported, so closing always completes.
    try {
        ZEBCommManagement::GetCommManagement()->ReleaseLocalAccessPoint(lap);
    } catch (const std::exception& e) {
        ReportException("ReleaseLocalAccessPoint () failed:", e);
    }
}

LocalAccessPoint* ClientObject::OpenEventLAP()
{
    std::string name;
    {
        Lock lock(m_clientMutex);
        // An access point already held is returned as it is, without a second open.
        if (m_eventLap != nullptr)
            return m_eventLap;
        name = m_eventQueueName;
    }
    ZEB_COMM_SESS_ED_LOG("Client Object: Opening Event Queue %s to receive Model Change Events", name.c_str());
    ZEBCommManagement::Management* management = ZEBCommManagement::GetCommManagement();
    LocalAccessPoint* lap = nullptr;
    try {
        lap = management->OpenLocalAccessPoint(SAP(ZEBCommManagement::TransportPYL, name), true, true, false);
        ZEB_COMM_SESS_ED_LOG("Client Object: Event Queue opened successfully.");
    } catch (const ZEBCommManagement::LAPInUse&) {
        ZEB_COMM_SESS_ED_LOG("Client Object: Event Queue already in use");
        return nullptr;
    } catch (const std::exception& e) {
        ReportException("OpenLocalAccessPoint () failed:", e);
        ZEB_COMM_NERR_LOG("Client Object: Event Queue %s could not be opened.", name.c_str());
        return nullptr;
    }
    {
        Lock lock(m_clientMutex);
        // The open ran without the lock, so it is kept only if nothing was stored meanwhile, the
        // queue is still wanted and the owner is not shutting down.
        if (m_eventLap == nullptr && m_eventWanted && !m_cycle.ShuttingDown()) {
            m_eventLap = lap;
            return lap;
        }
    }
    // Closed meanwhile, or opened by another path: this one goes back.
    management->ReleaseLocalAccessPoint(lap);
    // After giving its own access point back, the caller gets whatever GetEventLAP answers: the
    // one another path stored, or null.
    return GetEventLAP();
}

void ClientObject::StartEventDelivery(LocalAccessPoint* lap)
{
    // The handlers are added before the event thread starts. Events arriving in between wait in
    // m_eventQueue.
    lap->AddEventHandler(this);
    lap->AddErrorHandler(this);
    m_eventThread.SetOwner(this);
    m_eventThread.Start();
}

void ClientObject::RunEventLAPThread()
{
    ZEB_COMM_SESS_ED_LOG("Client Object: Event LAP Thread started");
    // The first attempt runs at once; each later one waits RetryMs on the term event first. Only a
    // wait result of -1 leads to another attempt; any other result ends the thread, and so does a
    // missing term event. For example, a retry interval of 5 seconds gives 5000 ms, and 0 or less
    // gives no pause at all.
    TAVREL::SystemObjects::Event* stop = m_eventLapThread.GetTermEvent();
    bool firstPass = true;
    LocalAccessPoint* lap = nullptr;
    for (;;) {
        if (firstPass)
            firstPass = false;
        else if (stop == nullptr || stop->Wait(RetryMs()) != -1)
            return;
        lap = OpenEventLAP();
        {
            Lock lock(m_clientMutex);
            // Tested after every attempt, so a shutdown ends the thread even when an access point
            // was just opened. In that case delivery is not started.
            if (m_cycle.ShuttingDown())
                return;
        }
        if (lap != nullptr)
            break;
    }
    StartEventDelivery(lap);
}

} // namespace ZEB
