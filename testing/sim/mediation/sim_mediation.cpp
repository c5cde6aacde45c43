/*
 * Simulates a mediation service on a message queue: handle records each request and, driven by a
 * script consumed one step per request, builds a reply that is dropped, held, delayed or queued to
 * send. Replies wait under m_mutex in m_held, m_delayed or m_toSend; sendDue takes those due under
 * the lock and sends them after releasing it. Setters change grants, cache timeout and the
 * encoding of property names and integers; Requests, WaitRequests and WaitHeld let a test observe,
 * and ReleaseHeld moves held replies to the send queue, optionally reversed.
 */
#include "sim_mediation.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace holtar_sim {

namespace {


std::string upper(std::string text)
{
    // toupper is given an unsigned char value, since a negative char argument is undefined
    // behavior.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

SimMediation::SimMediation(const std::string& url, const std::string& queue) : SimQueueService(url, queue)
{
    StartServing("simulated mediation service");
}

SimMediation::~SimMediation()
{
    StopServing();
}

void SimMediation::sendDue()
{
    std::vector<Outgoing> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Due replies are taken under the lock and sent after it is released, so session calls
        // never run with m_mutex held.
        due = TakeDue(m_toSend, m_delayed, nowMs());
    }
    for (const Outgoing& out : due)
        send(out);
}

void SimMediation::send(const Outgoing& out)
{
    // One producer per reply, to the temporary queue named by the request's reply-to property.
    pyl::MessageProducer producer =
        m_session.createProducer(pyl::Destination(pyl::Destination::TemporaryQueue, out.queue));
    pyl::BytesMessage message = m_session.createBytesMessage();
    for (const ReplyProperty& p : out.properties) {
        if (p.isInt)
            message.setIntProperty(p.name, p.number);
        else
            message.setStringProperty(p.name, p.text);
    }
    producer.send(message, pyl::MessageProducer::NonPersistent, 4, 0);
}

void SimMediation::handle(const pyl::BytesMessage& message)
{
    pyl::BytesMessage copy = message;
    Seen seen;
    seen.body.resize(copy.getBodyLength());
    size_t count = 0;
    copy.readBytes(seen.body.data(), seen.body.size(), count);
    // The body is shrunk to the bytes actually read.
    seen.body.resize(count);
    pyl::Iterator it = message.getProperties();
    while (!it.isNull() && it.hasNext()) {
        pyl::Property p = it.getNext();
        // Each property is kept as text and as its type id, so a test can check both.
        seen.properties[p.name()] = p.getString();
        seen.types[p.name()] = p.getTypeId();
    }
    // A missing property reads as an empty string through map operator[]; an empty reply-to means
    // no reply is built.
    seen.replyTo = seen.properties["ZEBReplyToQueue"];
    const std::string type = seen.properties["QELRequestType"];
    const std::string id = seen.properties["QELRequestID"];

    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.push_back(seen);
    m_changed.notify_all();
    Step step;
    // With the script empty, a default Step applies to the request.
    if (!m_script.empty()) {
        step = m_script.front();
        m_script.pop_front();
    }
    // A dropped request is still recorded in m_seen and wakes waiters.
    if (step.action == Action::Drop || seen.replyTo.empty())
        return;

    auto name = [this](const std::string& n) { return m_upperCase ? upper(n) : n; };
    auto integer = [&](const std::string& n, int32_t v) {
        return m_intsAsStrings ? ReplyProperty{name(n), std::to_string(v), 0, false}
                               : ReplyProperty{name(n), std::string(), v, true};
    };
    Outgoing out;
    out.queue = seen.replyTo;
    out.properties.push_back({name("QELRequestType"), type, 0, false});
    // The request ID is parsed with atoi, so non-numeric text becomes 0.
    out.properties.push_back(integer("QELRequestID", std::atoi(id.c_str())));
    if (step.action == Action::Error) {
        out.properties.push_back(integer("QELErrorCode", 1));
        out.properties.push_back({name("QELErrorMessage"), step.errorMessage, 0, false});
    } else {
        out.properties.push_back(integer("QELErrorCode", 0));
        if (type == "usernameLookup") {
            // Granted only when this exact credential and server queue pair was passed to Grant.
            const bool granted =
                m_granted.count({seen.properties["QELCredentialValue"], seen.properties["ZEBServerQueue"]}) != 0;
            out.properties.push_back(integer("QELRequestResult", granted ? 1 : 0));
        } else if (m_cacheTimeout != NoTimeout) {
            out.properties.push_back(integer("UserCacheTimeout", m_cacheTimeout));
        }
    }
    if (step.action == Action::Hold) {
        m_held.push_back(out);
        m_changed.notify_all();
    } else if (step.action == Action::Delay) {
        // The delay counts from receipt; sendDue sends the reply on its first call at or after
        // dueMs.
        out.dueMs = nowMs() + step.delayMs;
        m_delayed.push_back(out);
    } else {
        m_toSend.push_back(out);
    }
}

void SimMediation::Grant(const std::string& user, const std::string& queue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_granted.insert({user, queue});
}

void SimMediation::SetCacheTimeout(int32_t minutes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cacheTimeout = minutes;
}

void SimMediation::SetIntsAsStrings(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_intsAsStrings = on;
}

void SimMediation::SetUpperCaseNames(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_upperCase = on;
}

void SimMediation::Push(const Step& step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script.push_back(step);
}

size_t SimMediation::ReleaseHeld(bool reverse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (reverse)
        std::reverse(m_held.begin(), m_held.end());
    const size_t n = m_held.size();
    for (Outgoing& out : m_held)
        m_toSend.push_back(std::move(out));
    m_held.clear();
    return n;
}

void SimMediation::SendRaw(const std::string& replyQueue, const std::vector<ReplyProperty>& properties)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A raw reply bypasses the script and the name and integer encoding, and with dueMs 0 goes out
    // on the next sendDue.
    m_toSend.push_back({replyQueue, properties, 0});
}

std::vector<SimMediation::Seen> SimMediation::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

bool SimMediation::WaitRequests(size_t n, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns false on timeout; m_seen is never cleared, so n counts every request since
    // construction.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_seen.size() >= n; });
}

bool SimMediation::WaitHeld(size_t n, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_held.size() >= n; });
}

int32_t SimMediation::Connects()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connects;
}

} // namespace holtar_sim
