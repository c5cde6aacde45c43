/*
 * Simulates one service's session manager. The constructor starts consuming the service queue and
 * puts the record in the registrar's table. handle decodes each request and records it with its
 * message properties. For GetSession and ReleaseSession it applies the next scripted step,
 * granting ids tied to the client's queue or releasing them, and queues the reply in m_toSend.
 * sendDue on the serving thread sends the queue outside the lock, then heartbeatDue sends a
 * Heartbeat to each held session on its own period. Tests read and wait on the state through
 * m_mutex and m_changed.
 */
#include "sim_sessmgr.h"

#include <chrono>
#include <stdexcept>

#include "Interfaces/XML/ZEBMessageED.h"

namespace holtar_sim {

using namespace ZEBSessManagementED;

namespace {


// An encode failure throws rather than producing an empty message.
std::string encodeEnvelope(const ZEBMessageED::HeaderInfo& header, ZEBMessageED::ZEBBodyEncoder* body)
{
    std::vector<char> buffer(static_cast<size_t>(ZEBMessageED::InitialEncodeBufferSize));
    int32_t length = 0;
    if (!ZEBMessageED::EncodeMessage(header, buffer.data(), static_cast<int32_t>(buffer.size()), length, body))
        throw std::runtime_error("simulated session manager: message could not be encoded");
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// Heartbeats go from the manager to clients as requests in a session-management envelope.
std::string encodeRequest(const SessMgtReq& request)
{
    ZEBSessManagementReqEncoder body(request);
    return encodeEnvelope(SessManagementEnvelopeHeader(), &body);
}

} // namespace

SimSessionManager::SimSessionManager(const std::string& url,
                                     const ZEBRegistrar::RegistrationServices::ServiceInfo& service,
                                     SimRegistrar* registrar)
    : SimQueueService(url, service.servicePath.GetQueueName()), m_dataQueue(m_queue + ".data"), m_replyTo(m_dataQueue)
{
    // Serving starts before the record is added, so the service is listed only once its queue is
    // being consumed.
    StartServing("simulated session manager");
    if (registrar != nullptr)
        registrar->AddService(service);
}

SimSessionManager::~SimSessionManager()
{
    // Stops the serving thread while this class's members still exist.
    StopServing();
}

void SimSessionManager::sendDue()
{
    std::vector<Outgoing> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap empties m_toSend in one step under the lock; the sending happens after the lock
        // is released.
        due.swap(m_toSend);
    }
    for (const Outgoing& out : due)
        send(out);
    heartbeatDue();
}

// Unlike the registrar's, this one wakes waiters.
void SimSessionManager::badMessage()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_bad;
    m_changed.notify_all();
}

void SimSessionManager::send(const Outgoing& out)
{
    pyl::MessageProducer producer =
        m_session.createProducer(pyl::Destination(pyl::Destination::TemporaryQueue, out.queue));
    pyl::BytesMessage message = m_session.createBytesMessage();
    message.writeBytes(out.body.data(), out.body.size());
    // Heartbeats and raw sends carry no reply-to; replies carry m_replyTo as a plain queue.
    if (!out.replyTo.empty())
        message.setJMSReplyTo(pyl::Destination(pyl::Destination::Queue, out.replyTo));
    producer.send(message, pyl::MessageProducer::NonPersistent, 4, 0);
}

void SimSessionManager::heartbeatDue()
{
    std::vector<Outgoing> beats;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // There is no beat while silent, with a period of 0 or less, or before the due time. After
        // SetHeartbeating the due time is 0, so the first beat goes out on the next call. With
        // period 5000 at now 12000, the next beat is due at 17000.
        if (m_silent || m_heartbeatPeriodMs <= 0 || nowMs() < m_nextHeartbeatMs)
            return;
        m_nextHeartbeatMs = nowMs() + m_heartbeatPeriodMs;
        // Each beat is counted when it is queued, before it is sent; WaitNextHeartbeats relies on
        // this count.
        for (const auto& [id, queue] : m_sessions) {
            SessMgtReq beat;
            beat.primitive = PrimHeartbeat;
            beat.heartbeatSessionId = id;
            beat.heartbeatInterval = m_heartbeatInterval;
            beats.push_back({queue, encodeRequest(beat), ""});
            ++m_beatsSent[id];
        }
        m_changed.notify_all();
    }
    for (const Outgoing& out : beats)
        send(out);
}

void SimSessionManager::handle(const pyl::BytesMessage& message)
{
    pyl::BytesMessage copy = message;
    std::string text(copy.getBodyLength(), '\0');
    size_t count = 0;
    copy.readBytes(text.data(), text.size(), count);
    text.resize(count);
    Seen seen;
    // getJMSReplyTo may throw here; replyTo then stays empty, and the request is recorded but
    // never answered.
    try {
        const pyl::Destination replyTo = message.getJMSReplyTo();
        seen.replyTo = replyTo.isNull() ? std::string() : replyTo.getName();
    } catch (const pyl::Exception&) {
        // Sent without a reply-to address: nothing can be answered.
    }
    // Properties are read as strings in iteration order; they are lost if the decode below fails.
    pyl::Iterator properties = message.getProperties();
    while (!properties.isNull() && properties.hasNext()) {
        pyl::Property p = properties.getNext();
        seen.properties.emplace_back(p.name(), p.getString());
    }
    ZEBMessageED::HeaderInfo envelope;
    if (!ZEBMessageED::DecodeMessage(text.data(), static_cast<int32_t>(text.size()), envelope) ||
        envelope.body == nullptr || !DecodeSessMgtRequest(envelope.body, envelope.bodyLength, seen.request)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_bad;
        m_changed.notify_all();
        return;
    }
    // The fault detail points into this string, which lives until the end of handle. Everything
    // after this runs under the lock, encoding included.
    const std::string requestText(envelope.body, static_cast<size_t>(envelope.bodyLength));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.push_back(seen);
    m_changed.notify_all();
    const SessMgtReq& request = seen.request;
    // Heartbeats from clients and all requests while silent are recorded but consume no step.
    if (request.primitive == PrimHeartbeat || m_silent)
        return; // never answered
    Step step;
    if (!m_script.empty()) {
        step = m_script.front();
        m_script.pop_front();
    }
    // A dropped request, or one without a reply-to, still uses up its step.
    if (step.action == Action::Drop || seen.replyTo.empty())
        return;
    // Only table replies set replyTo; faults and garbage carry none.
    Outgoing out{seen.replyTo, "", ""};
    switch (step.action) {
    case Action::Fault:
    case Action::FaultNoId: {
        ZEBMessageED::HeaderInfo fault = SessManagementEnvelopeHeader();
        fault.fault = true;
        fault.faultCode = ZEBMessageED::FaultSender;
        fault.faultString = "Request could not be processed";
        if (step.action == Action::Fault) {
            fault.detail = requestText.data();
            fault.detailLength = static_cast<int32_t>(requestText.size());
        }
        out.body = encodeEnvelope(fault, nullptr);
        break;
    }
    case Action::Garbage:
        out.body = "<Envelope><Header>not a session reply";
        break;
    // Every primitive other than GetSession is answered as a release of releaseSessionId.
    default: {
        SessMgtReply reply;
        reply.requestId = request.requestId;
        reply.primitive = request.primitive == PrimGetSession ? ReplyGetSession : ReplyReleaseSession;
        if (step.action == Action::Error) {
            reply.error = step.error;
        } else if (request.primitive == PrimGetSession) {
            // Ids start at 100 and rise by one per grant: the first grant is 100, the next 101. An
            // Error step does not advance the counter. The session is tied to the client path's
            // queue, where heartbeats go.
            reply.sessionId = m_nextSessionId++;
            reply.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, m_dataQueue);
            m_sessions[reply.sessionId] = request.client.clientPath.GetQueueName();
        } else if (m_sessions.erase(request.releaseSessionId) == 0) {
            reply.error = ErrUnknownSession;
        }
        out.body = EncodeReply(reply);
        if (step.action == Action::Undecodable)
            out.body = WithoutAttribute(out.body, "Error");
        out.replyTo = m_replyTo;
        break;
    }
    }
    m_toSend.push_back(out);
}

std::string SimSessionManager::EncodeReply(const SessMgtReply& reply)
{
    ZEBSessManagementReplyEncoder body(reply);
    return encodeEnvelope(SessManagementEnvelopeHeader(), &body);
}

void SimSessionManager::Push(const Step& step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script.push_back(step);
}

void SimSessionManager::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

// Resetting the due time lets the new settings take effect on the next sendDue rather than waiting
// out the old period.
void SimSessionManager::SetHeartbeating(int32_t periodMs, int32_t intervalSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heartbeatPeriodMs = periodMs;
    m_heartbeatInterval = intervalSeconds;
    m_nextHeartbeatMs = 0;
}

// An unknown id does nothing. The beat is queued, not counted in m_beatsSent, and sent even while
// silent.
void SimSessionManager::SendHeartbeat(int32_t sessionId, int32_t intervalSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return;
    SessMgtReq beat;
    beat.primitive = PrimHeartbeat;
    beat.heartbeatSessionId = sessionId;
    beat.heartbeatInterval = intervalSeconds;
    m_toSend.push_back({it->second, encodeRequest(beat), ""});
}

// Affects later grants and replies only; an empty replyTo sends replies without a reply-to.
void SimSessionManager::SetDataQueue(const std::string& queue, const std::string& replyTo)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dataQueue = queue;
    m_replyTo = replyTo;
}

void SimSessionManager::SendRaw(const std::string& queue, const std::string& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_toSend.push_back({queue, body, ""});
}

std::vector<SimSessionManager::Seen> SimSessionManager::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

// done runs under m_mutex on each wake, so it must not call back into this object; std::mutex is
// not recursive.
bool SimSessionManager::WaitFor(const std::function<bool(const std::vector<Seen>&)>& done, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(m_seen); });
}

// If session 100 had 3 beats at the snapshot, the wait is met once it has 4. A session granted
// later needs one beat, and with no sessions it returns true at once.
bool SimSessionManager::WaitNextHeartbeats(int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::map<int32_t, int32_t> before = m_beatsSent;
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& entry : m_sessions) {
            auto it = before.find(entry.first);
            // operator[] inserts a zero count for sessions not yet beaten.
            if (m_beatsSent[entry.first] <= (it == before.end() ? 0 : it->second))
                return false;
        }
        return true;
    });
}

// The ids come in ascending order, since m_sessions is a map.
std::vector<int32_t> SimSessionManager::Sessions()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int32_t> ids;
    for (const auto& [id, queue] : m_sessions)
        ids.push_back(id);
    return ids;
}

int32_t SimSessionManager::BadRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bad;
}

} // namespace holtar_sim
