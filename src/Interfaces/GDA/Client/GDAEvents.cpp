// Model-change events: registering the callback, telling the server where to
// publish (again after every reconnection), and turning each PubChangeEvent
// on the event queue into a call of the callback.
#include <cinttypes>
#include <new>
#include <stdexcept>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "Interfaces/GDA/XML/dafdec.h"
#include "Interfaces/GDA/XML/daflog.h"

namespace GDA {

namespace {
const char* const thisFileName = "Interfaces/GDA/Client/GDAEvents";
// How often a restore waiting for a running enabling looks at destruction.
constexpr uint32_t kEnablingPollMs = 50;
} // namespace

const char* const NoEventQueueText = "The name of the client Model Change Event queue is not set.";

namespace {

// Sends an enabling (39) or disabling (41) naming the event queue.
DAF_MSG* NewEventsRequest(int32_t msgClass, const std::string& path)
{
    ZEB::EncodedDafMsgOwner msg(dafNewMsg(msgClass));
    if (msg == nullptr)
        throw std::bad_alloc();
    char* text = dafNewText(path.c_str());
    if (text == nullptr)
        throw std::bad_alloc();
    msg->body.reqEnableEvents.path = text; // 39 and 41 share one layout
    return msg.release();
}

} // namespace

void GDAObjectImpl::set_callback(GDAEvents::Callback* callback)
{
    if (m_callback.exchange(callback) == callback)
        return;
    if (callback != nullptr) {
        // The watch starts after the enabling, failed or not, so that the
        // caller's enabling is not held up by it.
        struct StartWatch {
            GDAObjectImpl& object;
            ~StartWatch() { object.StartServerWatch(); }
        } watch{*this};
        EnableEvents();
    } else {
        DisableEvents();
    }
}

void GDAObjectImpl::EnableEvents()
{
    // One enabling at a time: the caller's waits for one running (a
    // restore's or the restart watch's) and then runs itself, so that its own
    // outcome (a refusal, no queue name) reaches the caller.
    if (!AwaitEnablingFlag())
        return;
    RunEnabling(false);
}

void GDAObjectImpl::RunEnabling(bool afterRestore)
{
    struct ClearFlag {
        std::atomic<bool>& flag;
        TAVREL::SystemObjects::Event& ended;
        ~ClearFlag()
        {
            flag.store(false);
            ended.Set();
        }
    } clear{m_enabling, m_enablingEnded};

    // A restore has nothing to do once the callback is withdrawn, or when an
    // enabling that ran meanwhile told the server over this connection.
    if (afterRestore &&
        (m_callback.load() == nullptr || m_enabledOn.load() == ZEB::ClientObject::ConnectionNumber()))
        return;
    if (m_eventQueueName.empty())
        throw std::runtime_error(NoEventQueueText);
    // The client object opens the queue (now or in the background) and
    // delivers its messages and failures to this object from then on.
    if (ZEB::ClientObject::GetEventLAP() == nullptr &&
        ZEB::ClientObject::OpenEventQueue(m_eventQueueName) == nullptr)
        return; // the server is told when the connection is restored
    // Read before the state: a connection made later is never taken for this one.
    const uint32_t connection = ZEB::ClientObject::ConnectionNumber();
    if (!ZEB::ClientObject::validState())
        return;
    DafMsgHolder reply = SendSyncRequest(NewEventsRequest(DAF_DReqEnableEvents, m_eventQueueName));
    CheckResult(ResultOf(*reply.Get()));
    m_enabledOn.store(connection);
    RetakeServerStart();
}

bool GDAObjectImpl::AwaitEnablingFlag()
{
    // Destruction fails the running one's request and ends the wait.
    while (m_enabling.exchange(true)) {
        if (m_closing.load())
            return false;
        m_enablingEnded.Wait(kEnablingPollMs);
    }
    return true;
}

void GDAObjectImpl::DisableEvents()
{
    m_enabledOn.store(0);
    if (!ZEB::ClientObject::validState() || ZEB::ClientObject::GetEventLAP() == nullptr)
        return;
    DafMsgHolder reply = SendSyncRequest(NewEventsRequest(DAF_DReqDisableEvents, m_eventQueueName));
    CheckResult(ResultOf(*reply.Get()));
}

void GDAObjectImpl::OnConnRestore()
{
    struct CountEnd {
        std::atomic<uint32_t>& ended;
        ~CountEnd() { ended.fetch_add(1); }
    } count{m_restoresEnded};
    if (m_callback.load() == nullptr)
        return;
    // An enabling still running may have found no connection, or told the
    // server over the lost one: the restore waits for it to end, then tells
    // the server itself unless that one did so over this connection.
    if (!AwaitEnablingFlag())
        return;
    // A failure here reaches the client object's restore report.
    RunEnabling(true);
}

// ---- the status watch

namespace {

bool SameStart(const DAF_DATE_TIME& a, const DAF_DATE_TIME& b)
{
    return a.time == b.time && a.usec == b.usec && a.tm.tm_sec == b.tm.tm_sec && a.tm.tm_min == b.tm.tm_min &&
           a.tm.tm_hour == b.tm.tm_hour && a.tm.tm_mday == b.tm.tm_mday && a.tm.tm_mon == b.tm.tm_mon &&
           a.tm.tm_year == b.tm.tm_year;
}

// The pause between two looks: the retry interval, at least a second.
uint32_t WatchIntervalMs()
{
    const int32_t seconds = ZEB::GetZEBConfig()->GetRetryInterval();
    return seconds > 1 ? static_cast<uint32_t>(seconds) * 1000u : 1000u;
}

} // namespace

uint32_t GDAObjectImpl::ServerWatchThread::Run()
{
    ApplyName();
    m_owner.RunServerWatch();
    return 0;
}

void GDAObjectImpl::StartServerWatch() noexcept
{
    if (m_closing.load() || m_watchThread.IsRunning())
        return;
    bool started = false;
    try {
        started = m_watchThread.Start();
    } catch (const std::exception& e) {
        ZEB::ReportException("GDA Interface Object: starting the server status watch failed:", e);
    }
    if (!started)
        ZEB_COMM_ERR_LOG("GDA Interface Object: the server status watch could not be started");
}

void GDAObjectImpl::RunServerWatch()
{
    for (;;) {
        m_watchWake.Wait(WatchIntervalMs());
        if (m_closing.load())
            return;
        if (m_callback.load() == nullptr || m_eventQueueName.empty() || !ZEB::ClientObject::validState())
            continue;
        try {
            WatchServerOnce();
        } catch (const std::exception& e) {
            ZEB::ReportException("GDA Interface Object: enabling the events of a restarted server failed:", e);
        }
    }
}

bool GDAObjectImpl::AskServerStart(DAF_DATE_TIME& start)
{
    ZEB::EncodedDafMsgOwner request(dafNewMsg(DAF_DReqGetStatus));
    if (request == nullptr)
        throw std::bad_alloc();
    DafMsgHolder reply;
    try {
        reply = SendSyncRequest(request.release());
    } catch (const std::exception&) {
        // Failures of the connection are the client object's to report.
        return false;
    }
    const DAF_RESP_GET_STATUS& status = reply->body.respGetStatus;
    if (status.resp.result.code != DAF_RC_Success)
        return false; // an older server: no start time to watch
    start = status.startTime;
    return true;
}

void GDAObjectImpl::WatchServerOnce()
{
    uint32_t generation;
    {
        TAVREL::SystemObjects::Lock lock(m_watchMutex);
        generation = m_watchGeneration;
    }
    DAF_DATE_TIME start{};
    if (!AskServerStart(start))
        return;
    {
        TAVREL::SystemObjects::Lock lock(m_watchMutex);
        // An enabling since the question: its server's start is asked again.
        if (generation != m_watchGeneration)
            return;
        if (!m_startKnown) {
            m_startKnown = true;
            m_serverStart = start;
            return;
        }
        if (SameStart(m_serverStart, start))
            return;
    }
    ZEB_COMM_NERR_LOG("GDA Interface Object: the GDA server has restarted; enabling model-change events again");
    m_restartsSeen.fetch_add(1);
    if (!AwaitEnablingFlag())
        return;
    // An enabling that ran meanwhile may have told the old server.
    m_enabledOn.store(0);
    RunEnabling(true);
    // The start was asked before this enabling, so a restart after it is
    // seen at the next look. Left as it was when the enabling failed, so
    // the next look tries again.
    TAVREL::SystemObjects::Lock lock(m_watchMutex);
    m_startKnown = true;
    m_serverStart = start;
}

void GDAObjectImpl::RetakeServerStart()
{
    {
        TAVREL::SystemObjects::Lock lock(m_watchMutex);
        m_startKnown = false;
        ++m_watchGeneration;
    }
    m_watchWake.Set();
}

void GDAObjectImpl::DoProcessEventMessage(ZEBCommManagement::LAPMessage* message)
{
    if (message == nullptr || m_callback.load() == nullptr)
        return;
    // A bad event message is logged and dropped: it answers no request, so
    // the pending ones are left alone.
    ZEBMessageED::HeaderInfo envelope;
    const char* body = message->GetBody();
    const int32_t length = message->GetBodyLength();
    if (body == nullptr || length <= 0 || !ZEBMessageED::DecodeMessage(body, length, envelope)) {
        ZEB_COMM_NERR_LOG("GDA Interface Object: Event Message could not be decoded");
        return;
    }
    ZEB_COMM_FLOW_LOG("GDA Interface Object: Event Message Received");
    if ((zebCommLogMask & ZEB_COMM_GDA_MSG_MASK) != 0)
        ZEBMessageED::LogMessageEnvelope(envelope);
    if (envelope.fault) {
        ZEB_COMM_NERR_LOG("GDA Interface Object: Event Message contains fault");
        return;
    }
    if (envelope.category != ZEBMessageED::CategoryGDA || envelope.body == nullptr || envelope.bodyLength <= 0)
        return;
    DAF_MSG* decoded = nullptr;
    const int rc = dafDecodeMsg(&decoded, envelope.bodyLength, envelope.body);
    DafMsgHolder record(decoded, DafMsgHolder::Kind::Decoded);
    if (rc != 0 || !record) {
        ZEB_COMM_NERR_LOG("GDA Interface Object: Event Message could not be decoded");
        return;
    }
    dafLogMsg(record.Get());
    if (record->msgClass != DAF_PubChangeEvent)
        return;
    GDAEvents::Callback* callback = m_callback.load();
    if (callback == nullptr)
        return;
    const DAF_PUB_CHANGE_EVENT& pub = record->body.pubChangeEvent;
    const int32_t ids = pub.affected.ids != nullptr ? pub.affected.count : 0;
    const int32_t verbs = pub.verbs.verbs != nullptr ? pub.verbs.count : 0;
    if (ids != verbs) {
        // A verb per affected id: without the pairing the event cannot be read.
        ZEB_COMM_NERR_LOG("GDA Interface Object: change event with %" PRId32 " affected ids and %" PRId32
                          " verbs dropped",
                          ids, verbs);
        return;
    }
    GDAEvents::ResourceChangeEvent event;
    for (int32_t i = 0; i < ids; ++i) {
        event.affected.push_back(RecordConversion::FromDafID(pub.affected.ids[i]));
        event.verbs.push_back(static_cast<GDAEvents::Verb>(pub.verbs.verbs[i]));
    }
    event.current_version = pub.version;
    event.original_version = pub.originalVersion;
    callback->on_event(event);
}

} // namespace GDA
