/*
 * Runs a simulated registrar on the queue service's serving thread. handle decodes each message
 * into an envelope and a registrar request, records it in m_seen, takes the next scripted step and
 * builds a reply body. It then files the body in m_held, m_delayed or m_toSend. sendDue takes the
 * due replies under m_mutex and sends them after releasing it. answer applies register and
 * deregister requests to m_services, so later finds see the changes. The test-side methods touch
 * the shared state only under m_mutex, and waiters wake on m_changed.
 */
#include "sim_registrar.h"

#include <chrono>
#include <memory>
#include <stdexcept>

#include "Interfaces/XML/ZEBMessageED.h"
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarDec.h"

namespace holtar_sim {

using namespace ZEBRegistrarED;

namespace {


// Encodes into a buffer of the library's initial size and cuts the result to the encoded length;
// an encode failure throws instead of sending an empty reply.
std::string encodeEnvelope(const ZEBMessageED::HeaderInfo& header, ZEBMessageED::ZEBBodyEncoder* body)
{
    std::vector<char> buffer(static_cast<size_t>(ZEBMessageED::InitialEncodeBufferSize));
    int32_t length = 0;
    if (!ZEBMessageED::EncodeMessage(header, buffer.data(), static_cast<int32_t>(buffer.size()), length, body))
        throw std::runtime_error("simulated registrar: reply could not be encoded");
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// Paths match on transport and queue name only; no other SAP field is compared.
bool samePath(const SAP& a, const SAP& b)
{
    return a.GetTransport() == b.GetTransport() && a.GetQueueName() == b.GetQueueName();
}

} // namespace

SimRegistrar::SimRegistrar(const std::string& url, const std::string& queue) : SimQueueService(url, queue)
{
    // Serving starts in the constructor, so the consumer is already reading the queue once the
    // object exists.
    StartServing("simulated registrar");
}

SimRegistrar::~SimRegistrar()
{
    // StopServing runs in this destructor rather than the base one, so the serving thread stops
    // while this class's members still exist.
    StopServing();
}

void SimRegistrar::sendDue()
{
    std::vector<Outgoing> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The due replies are taken under the lock and sent after it is released, so a slow send
        // holds up neither handle nor a test thread.
        due = TakeDue(m_toSend, m_delayed, nowMs());
    }
    for (const Outgoing& out : due)
        send(out.queue, out.body);
}

void SimRegistrar::send(const std::string& queue, const std::string& body)
{
    pyl::MessageProducer producer = m_session.createProducer(pyl::Destination(pyl::Destination::TemporaryQueue, queue));
    pyl::BytesMessage message = m_session.createBytesMessage();
    message.writeBytes(body.data(), body.size());
    producer.send(message, pyl::MessageProducer::NonPersistent, 4, 0);
}

void SimRegistrar::handle(const pyl::BytesMessage& message)
{
    // readBytes is called on a copy because message is const; the string is then trimmed to the
    // count actually read.
    pyl::BytesMessage copy = message;
    std::string text(copy.getBodyLength(), '\0');
    size_t count = 0;
    copy.readBytes(text.data(), text.size(), count);
    text.resize(count);
    // A missing reply-to gives an empty name: the request is still recorded, but no reply is sent.
    const std::string replyTo = message.getJMSReplyTo().isNull() ? std::string() : message.getJMSReplyTo().getName();

    ZEBMessageED::HeaderInfo envelope;
    Seen seen;
    seen.replyTo = replyTo;
    // A failure in the envelope, a missing body or a failed request decode only counts as bad and
    // wakes waiters; nothing goes into m_seen, and no script step is used.
    if (!ZEBMessageED::DecodeMessage(text.data(), static_cast<int32_t>(text.size()), envelope) ||
        envelope.body == nullptr || !DecodeRegistrarRequest(envelope.body, envelope.bodyLength, seen.request)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_bad;
        m_changed.notify_all();
        return;
    }
    // The fault detail points into this string, so it must outlive the encodeEnvelope call below.
    const std::string requestText(envelope.body, static_cast<size_t>(envelope.bodyLength));

    Step step;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The request is recorded before the heartbeat check, so heartbeats count for WaitRequests
        // but never consume a script step.
        m_seen.push_back(seen);
        m_changed.notify_all();
        if (seen.request.primitive == PrimHeartbeat)
            return; // never answered
        // With an empty script the step stays at its default, Answer.
        if (!m_script.empty()) {
            step = m_script.front();
            m_script.pop_front();
        }
    }
    // The step is consumed even here; for example, a Hold scripted for a request without reply-to
    // is used up, and nothing is held.
    if (step.action == Action::Drop || replyTo.empty())
        return;

    std::string body;
    switch (step.action) {
    case Action::Fault:
    case Action::FaultNoId: {
        ZEBMessageED::HeaderInfo fault = RegistrarEnvelopeHeader();
        fault.fault = true;
        fault.faultCode = ZEBMessageED::FaultSender;
        fault.faultString = "Request could not be processed";
        // FaultNoId leaves detail unset, so the fault carries nothing that names the request.
        if (step.action == Action::Fault) {
            fault.detail = requestText.data();
            fault.detailLength = static_cast<int32_t>(requestText.size());
        }
        body = encodeEnvelope(fault, nullptr);
        break;
    }
    case Action::Garbage:
        body = "<Envelope><Header>not a registrar reply";
        break;
    // Answer, Error, Hold, Delay and Undecodable all run answer, so an Error on a Register still
    // adds the service to the table. The Error step only overrides the code and clears the
    // services.
    default: {
        // answer locks m_mutex itself, so it must be called here, with the lock released.
        RegistrarReply reply = answer(seen.request);
        if (step.action == Action::Error) {
            reply.error = step.error;
            reply.services.clear();
        }
        body = EncodeReply(reply);
        if (step.action == Action::Undecodable)
            body = WithoutAttribute(body, "Error");
        break;
    }
    }

    // Only Hold wakes waiters, for WaitHeld. With delayMs 200 at now 1000, the reply becomes due
    // at 1200. All other replies go out on the next sendDue.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (step.action == Action::Hold) {
        m_held.push_back({replyTo, body, 0});
        m_changed.notify_all();
    } else if (step.action == Action::Delay) {
        m_delayed.push_back({replyTo, body, nowMs() + step.delayMs});
    } else {
        m_toSend.push_back({replyTo, body, 0});
    }
}

RegistrarReply SimRegistrar::answer(const RegistrarReq& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RegistrarReply reply;
    reply.requestId = request.requestId;
    // Linear search that returns the first entry with the id.
    auto byId = [this](const GUSID& id) {
        for (auto it = m_services.begin(); it != m_services.end(); ++it)
            if (it->id == id)
                return it;
        return m_services.end();
    };
    switch (request.primitive) {
    case PrimRegister: {
        reply.primitive = ReplyRegister;
        // Registering a known id replaces that entry in place, keeping its position in the find
        // order; a new id is appended.
        auto it = byId(request.registerService.id);
        if (it != m_services.end())
            *it = request.registerService;
        else
            m_services.push_back(request.registerService);
        break;
    }
    case PrimDeregister: {
        reply.primitive = ReplyDeregister;
        // Deregistering needs both the id and a matching path; a wrong path gives RegBadPath and
        // leaves the entry in the table.
        auto it = byId(request.deregisterId);
        if (it == m_services.end())
            reply.error = RegUnknownService;
        else if (!samePath(it->servicePath, request.deregisterPath))
            reply.error = RegBadPath;
        else
            m_services.erase(it);
        break;
    }
    // Client (de)registration only checks that the service exists; the table is not changed.
    case PrimRegisterClient:
    case PrimDeregisterClient: {
        reply.primitive = request.primitive == PrimRegisterClient ? ReplyRegisterClient : ReplyDeregisterClient;
        const GUSID& id = request.primitive == PrimRegisterClient ? request.registerClientService.id
                                                                  : request.deregisterClientService.id;
        if (byId(id) == m_services.end())
            reply.error = RegUnknownService;
        break;
    }
    // CategoryAll matches every service. An empty result is no error here, unlike the other finds.
    case PrimFindCat:
        reply.primitive = ReplyFind;
        for (const ServiceInfo& s : m_services)
            if (request.findCategory == CategoryAll || s.category == request.findCategory)
                reply.services.push_back(s);
        break;
    case PrimFindName:
        reply.primitive = ReplyFind;
        for (const ServiceInfo& s : m_services)
            if (s.name == request.findName &&
                (request.findNameCategory == CategoryAll || s.category == request.findNameCategory))
                reply.services.push_back(s);
        if (reply.services.empty())
            reply.error = LookupUnknownName;
        break;
    case PrimFindID:
        reply.primitive = ReplyFind;
        for (const ServiceInfo& s : m_services)
            if (s.id == request.findId)
                reply.services.push_back(s);
        if (reply.services.empty())
            reply.error = LookupUnknownID;
        break;
    // Both the id and the path must match.
    case PrimFindPath:
        reply.primitive = ReplyFind;
        for (const ServiceInfo& s : m_services)
            if (s.id == request.findPathId && samePath(s.servicePath, request.findPath))
                reply.services.push_back(s);
        if (reply.services.empty())
            reply.error = LookupUnknownPath;
        break;
    case PrimGetState: {
        reply.primitive = ReplyGetState;
        auto it = byId(request.stateId);
        if (it == m_services.end())
            reply.error = RegUnknownService;
        else if (!samePath(it->servicePath, request.statePath))
            reply.error = RegBadPath;
        else
            reply.state = true;
        break;
    }
    // Any other primitive is returned with only its request id set.
    default:
        break;
    }
    return reply;
}

// Static and uses no table state, so tests can build an expected reply with it.
std::string SimRegistrar::EncodeReply(const RegistrarReply& reply)
{
    ZEBMessageED::HeaderInfo header = RegistrarEnvelopeHeader();
    ZEBRegistrarReplyEncoder body(reply);
    return encodeEnvelope(header, &body);
}

// No duplicate check; byId finds the first entry with an id.
void SimRegistrar::AddService(const ServiceInfo& service)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_services.push_back(service);
}

std::vector<ServiceInfo> SimRegistrar::Services()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_services;
}

void SimRegistrar::Push(const Step& step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script.push_back(step);
}

// Held A, B, C are queued as C, B, A when reverse. They are sent on the next sendDue, not within
// this call.
size_t SimRegistrar::ReleaseHeld(bool reverse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t n = m_held.size();
    if (reverse)
        m_toSend.insert(m_toSend.end(), m_held.rbegin(), m_held.rend());
    else
        m_toSend.insert(m_toSend.end(), m_held.begin(), m_held.end());
    m_held.clear();
    return n;
}

// Queued only; the serving thread sends it on its next sendDue.
void SimRegistrar::SendRaw(const std::string& replyQueue, const std::string& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_toSend.push_back({replyQueue, body, 0});
}

std::vector<SimRegistrar::Seen> SimRegistrar::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

// Counts every recorded request, heartbeats included; returns false if fewer than n arrived in
// time.
bool SimRegistrar::WaitRequests(size_t n, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_seen.size() >= n; });
}

// ReleaseHeld clears m_held, so n counts the replies held since the last release.
bool SimRegistrar::WaitHeld(size_t n, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_held.size() >= n; });
}

// Counts decode failures in handle as well as badMessage calls from the base class.
int32_t SimRegistrar::BadRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bad;
}

// Read under m_mutex, like the rest of the shared state.
int32_t SimRegistrar::Connects()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connects;
}

} // namespace holtar_sim
