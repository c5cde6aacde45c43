// Model-change events: registering the callback, telling the server where to
// publish (again after every reconnection), and turning each PubChangeEvent
// on the event queue into a call of the callback.
#include <cinttypes>
#include <new>
#include <stdexcept>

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
    if (callback != nullptr)
        EnableEvents();
    else
        DisableEvents();
}

void GDAObjectImpl::EnableEvents()
{
    // One enabling at a time: a second one that starts meanwhile returns.
    if (m_enabling.exchange(true))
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
    if (m_callback.load() == nullptr)
        return;
    // An enabling still running may have found no connection, or told the
    // server over the lost one: the restore waits for it to end, then tells
    // the server itself unless that one did so over this connection.
    // Destruction fails the running one's request and ends the wait.
    while (m_enabling.exchange(true)) {
        if (m_closing.load())
            return;
        m_enablingEnded.Wait(kEnablingPollMs);
    }
    // A failure here reaches the client object's restore report.
    RunEnabling(true);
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
