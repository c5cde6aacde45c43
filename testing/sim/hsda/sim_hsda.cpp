/*
 * Answers each request message taken from the service queue with a reply built from string
 * templates rather than the library's codec. handle parses the envelope, records it as Seen, and
 * consumes the first script step meant for its primitive. It then builds the reply and files it as
 * sent at once, delayed, held or doubled. Class-model requests are answered from the schema before
 * any of this and take no step. All shared state lives under m_mutex, and m_changed is notified
 * whenever a counter or list a waiter watches grows. sendDue moves whatever is due out of the lock
 * and sends it to each reply-to destination.
 */
#include "sim_hsda.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <pugixml.hpp>

#include "sim_class_model_reply.h"
#include "sim_xml.h"

namespace holtar_sim {

using namespace xml;

namespace {

// Fixed timestamps keep every reply byte-for-byte deterministic across runs.
const char* const kTime = "2026-12-14T12:00:00Z";
const char* const kStartTime = "2026-12-14T08:00:00Z";



// ---- templates


std::string fault(const std::string& code, const std::string& text, const std::string& detail, bool withDetail)
{
    // The detail is inserted unescaped because it carries the echoed request as XML; code and text
    // are escaped.
    std::string body = "<Fault><faultcode>" + esc(code) + "</faultcode><faultstring>" + esc(text) + "</faultstring>";
    if (withDetail)
        body += "<Detail>" + detail + "</Detail>";
    return envelope("hsda", body + "</Fault>");
}

// An empty state omits the ServerState attribute altogether; this is how SetStatus with an empty
// text produces results without it.
std::string result(const char* name, const std::string& handle, const std::string& state = "running")
{
    std::string out = std::string("<") + name + " RcvTime=\"" + kTime + "\" ReplyTime=\"" + kTime +
                      "\" ClientRequestHandle=\"" + esc(handle) + "\"";
    if (!state.empty())
        out += " ServerState=\"" + esc(state) + "\"";
    return out + "/>";
}

// The handle of a request element, where its primitive carries it.
std::string requestHandle(const std::string& root, const pugi::xml_node& request)
{
    // These four primitives carry the handle on their Options child, and every other primitive
    // carries it on the request element itself; a missing attribute yields an empty handle.
    if (root == "Read" || root == "Write" || root == "Subscribe" || root == "SubscriptionPolledRefresh")
        return attr(child(request, "Options"), "ClientRequestHandle");
    return attr(request, "ClientRequestHandle");
}

// A GetProperties request the name space answers: every key of its kinds.
bool NameKeys(const pugi::xml_node& request)
{
    // An empty ItemIDs list returns false, so such a GetProperties falls through to the fixed
    // per-item answer in handle instead of the generated name space.
    const std::vector<pugi::xml_node> keys = children(request, "ItemIDs");
    for (const pugi::xml_node& key : keys)
        if (!SimHSDANames::IsNameKey(attr(key, "ItemPath"), attr(key, "ItemName")))
            return false;
    return !keys.empty();
}

} // namespace

SimHSDAServer::SimHSDAServer(const std::string& url, const std::string& queue, const std::vector<Step>& script)
    : SimQueueService(url, queue)
{
    // Steps are queued before serving starts, so requests already waiting in the queue meet the
    // script instead of the default Answer.
    for (const Step& step : script)
        Push(step);
    StartServing("simulated HSDA server");
}

SimHSDAServer::~SimHSDAServer()
{
    // Serving stops here, before the members used by handle and sendDue are destroyed.
    StopServing();
}

void SimHSDAServer::sendDue()
{
    // Due replies are collected under the lock, but sent after it is released, so slow broker
    // calls never block handle or the test-facing methods.
    std::vector<Outgoing> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        due = TakeDue(m_toSend, m_delayed, nowMs());
    }
    for (const Outgoing& out : due)
        send(out);
}

void SimHSDAServer::send(const Outgoing& out)
{
    // A producer is created per reply because each reply may go to a different reply-to
    // destination.
    pyl::MessageProducer producer = m_session.createProducer(out.to);
    pyl::BytesMessage message = m_session.createBytesMessage();
    message.writeBytes(out.body.data(), out.body.size());
    producer.send(message, pyl::MessageProducer::NonPersistent, 4, 0);
}

void SimHSDAServer::badMessage()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts messages that were not request envelopes for BadRequests, waking any waiter on
    // m_changed.
    ++m_bad;
    m_changed.notify_all();
}

void SimHSDAServer::handle(const pyl::BytesMessage& message)
{
    // The message is copied because readBytes reads from a non-const message; the body is then
    // trimmed to the count actually read.
    pyl::BytesMessage copy = message;
    std::string text(copy.getBodyLength(), '\0');
    size_t count = 0;
    copy.readBytes(text.data(), text.size(), count);
    text.resize(count);
    pyl::Destination replyTo;
    // A message without a usable reply-to still gets recorded and consumes its step, but no reply
    // is queued for it.
    try {
        replyTo = message.getJMSReplyTo();
    } catch (const pyl::Exception&) {
    }

    pugi::xml_document doc;
    // A parse failure leaves env null, and every child lookup below then yields empty nodes, so
    // the single check at 246 covers it.
    const pugi::xml_node env = doc.load_buffer(text.data(), text.size()) ? doc.document_element() : pugi::xml_node();
    const pugi::xml_node body = child(env, "Body");
    pugi::xml_node request;
    // Takes the first element under Body, skipping whitespace or other non-element nodes.
    for (pugi::xml_node c : body.children())
        if (c.type() == pugi::node_element) {
            request = c;
            break;
        }
    if (env.empty() || local(env.name()) != "Envelope" || request.empty())
        throw std::runtime_error("not a request envelope");

    Seen seen;
    seen.root = local(request.name());
    seen.handle = requestHandle(seen.root, request);
    const pugi::xml_node header = child(env, "Header");
    seen.category = attr(child(header, "Common"), "Cat");
    seen.sessionId = child(header, "SessionID").text().get();
    seen.bytes = text.size();
    // The raw echo is kept separately from seen.body so a Fault can still echo the request after
    // KeepRequestBodies(false) clears the body.
    std::ostringstream echo;
    request.print(echo, "", pugi::format_raw);
    seen.body = echo.str();

    // The lock is held through reply building, so m_points, m_names, the script and the status
    // fields are read consistently.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Class-model requests are answered from the schema, outside the script
    // and the requests seen: the schema load after each connection leaves
    // scripted tests alone.
    const std::string schema =
        ClassModelReply(m_schema, seen.root, attr(request, "ItemPath"), attr(request, "ItemName"),
                        attr(child(request, "ItemIDs"), "ItemPath"),
                        result(seen.root == "Browse" ? "BrowseResult" : "GetPropertiesResult", seen.handle));
    // A non-empty answer means the request targeted the class model: it is counted, not added to
    // m_seen, and takes no scripted step.
    if (!schema.empty()) {
        ++m_schemaRequests;
        m_changed.notify_all();
        if (!replyTo.isNull())
            m_toSend.push_back({replyTo, envelope("hsda", schema), 0});
        return;
    }
    if (!m_keepBodies)
        seen.body = std::string();
    m_seen.push_back(seen);
    m_changed.notify_all();
    Step step;
    // First step whose onlyRoot is empty or equals this primitive, removed once taken; with none,
    // the default-constructed Step answers normally.
    for (auto it = m_script.begin(); it != m_script.end(); ++it) {
        if (it->onlyRoot.empty() || it->onlyRoot == seen.root) {
            step = *it;
            m_script.erase(it);
            break;
        }
    }
    // A Silent step is still consumed, so the next request takes the following step.
    if (step.action == Action::Silent || replyTo.isNull())
        return;

    const std::string& root = seen.root;
    // Only ForeignHandle replaces the echoed handle; every other action answers under the
    // request's own handle.
    const std::string handle = step.action == Action::ForeignHandle ? step.handle : seen.handle;
    std::string reply;
    if (root == "GetStatus") {
        reply = "<GetStatusResponse>" + result("GetStatusResult", handle, m_serverState) + "<Status StartTime=\"" +
                kStartTime + "\"" +
                (m_productVersion.empty() ? std::string() : " ProductVersion=\"" + esc(m_productVersion) + "\"") +
                "><StatusInfo>simulated</StatusInfo><VendorInfo>HOLTAR simulated HSDA server</VendorInfo>"
                "<SupportedInterfaceVersions>XML_DA_Version_1_0</SupportedInterfaceVersions></Status>"
                "</GetStatusResponse>";
    } else if (root == "Read" || root == "Write") {
        reply = "<" + root + "Response>" + result(root == "Read" ? "ReadResult" : "WriteResult", handle) +
                (root == "Read" ? m_points.Read(request) : m_points.Write(request)) + "</" + root + "Response>";
        // While values are held, a Read reply is held whatever the script chose; Write replies are
        // not affected.
        if (m_holdValues && root == "Read")
            step.action = Action::Hold;
    } else if (root == "Subscribe") {
        std::string subHandle;
        // With values held, the subscription is answered at once but carries no values.
        const std::string list = m_points.Subscribe(request, subHandle, !m_holdValues);
        reply = "<SubscribeResponse ServerSubHandle=\"" + esc(subHandle) + "\">" + result("SubscribeResult", handle) +
                list + "</SubscribeResponse>";
    } else if (root == "SubscriptionPolledRefresh") {
        bool overflow = false;
        const std::string lists = m_points.Poll(request, overflow);
        reply = std::string("<SubscriptionPolledRefreshResponse DataBufferOverflow=\"") +
                (overflow ? "true" : "false") + "\">" + result("SubscriptionPolledRefreshResult", handle) + lists +
                "</SubscriptionPolledRefreshResponse>";
        if (m_holdValues)
            step.action = Action::Hold;
    } else if (root == "SubscriptionCancel") {
        m_points.Cancel(attr(request, "ServerSubHandle"));
        reply = "<SubscriptionCancelResponse ClientRequestHandle=\"" + esc(handle) + "\"/>";
    } else if (root == "Browse" && attr(request, "ItemPath") == "ResourceID") {
        std::string attrs;
        const std::string page = m_names.Browse(request, attrs);
        reply = "<BrowseResponse" + attrs + ">" + result("BrowseResult", handle) + page + "</BrowseResponse>";
    } else if (root == "Browse") {
        reply = "<BrowseResponse>" + result("BrowseResult", handle) +
                "<Elements Name=\"Area1\" ItemName=\"Area1\" IsItem=\"false\" HasChildren=\"true\"/>"
                "<Elements Name=\"Flow\" ItemPath=\"Area1\" ItemName=\"Area1.Flow\" IsItem=\"true\" HasChildren=\"false\"/>"
                "</BrowseResponse>";
    } else if (root == "GetProperties" && NameKeys(request)) {
        reply = "<GetPropertiesResponse>" + result("GetPropertiesResult", handle) + m_names.PropertyLists(request) +
                "</GetPropertiesResponse>";
    } else if (root == "GetProperties") {
        // Fallback for item keys the name space does not own: each ItemIDs gets one property named
        // value with integer 1.
        reply = "<GetPropertiesResponse>" + result("GetPropertiesResult", handle);
        for (const pugi::xml_node& id : children(request, "ItemIDs"))
            reply += "<PropertyLists ItemName=\"" + esc(attr(id, "ItemName")) +
                     "\"><Properties Name=\"value\"><Value type=\"int\">1</Value></Properties></PropertyLists>";
        reply += "</GetPropertiesResponse>";
    } else {
        // An unknown primitive overrides the scripted action with a fault, but faultString and
        // echo still come from the step taken.
        step.action = Action::Fault; // a request this server does not know
        step.faultCode = "misunderstood";
    }

    std::string out;
    switch (step.action) {
    case Action::Fault: out = fault(step.faultCode, step.faultString, echo.str(), step.echo); break;
    case Action::Garbage: out = "this is not XML <<<"; break;
    // BadBody always answers with a GetStatusResponse whose result lacks the time and state
    // attributes, whatever was requested.
    case Action::BadBody:
        out = envelope("hsda", "<GetStatusResponse><GetStatusResult ClientRequestHandle=\"" + esc(handle) +
                                   "\"/></GetStatusResponse>");
        break;
    // WrongCategory sends the normal reply, changing only the envelope category to tsda.
    case Action::WrongCategory: out = envelope("tsda", reply); break;
    case Action::UnknownRoot: out = envelope("hsda", "<Mystery ClientRequestHandle=\"" + esc(handle) + "\"/>"); break;
    case Action::Refused:
        // Refused keeps the result element but replaces any payload with a single E_FAIL error
        // list.
        out = envelope("hsda", "<" + root + "Response>" + result((root + "Result").c_str(), handle) +
                                   "<Errors ID=\"E_FAIL\"><Text>refused</Text></Errors></" + root + "Response>");
        break;
    default: out = envelope("hsda", reply); break;
    }
    Outgoing outgoing{replyTo, out, 0};
    switch (step.action) {
    // Reached both by a scripted Hold and by the HoldValues override; waiters on WaitHeld are
    // woken.
    case Action::Hold:
        m_held.push_back(outgoing);
        m_changed.notify_all();
        break;
    case Action::Delay:
        // The delayed reply's due time is absolute, so sendDue can compare it with nowMs() on each
        // pass.
        outgoing.dueMs = nowMs() + step.delayMs;
        m_delayed.push_back(outgoing);
        break;
    case Action::Twice:
        // The identical reply, same handle, is queued twice to test duplicate handling.
        m_toSend.push_back(outgoing);
        m_toSend.push_back(outgoing);
        break;
    default: m_toSend.push_back(outgoing); break;
    }
}

void SimHSDAServer::SetStatus(const std::string& serverState, const std::string& productVersion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty serverState makes GetStatus omit ServerState, as result does for any empty state.
    m_serverState = serverState;
    m_productVersion = productVersion;
}

void SimHSDAServer::Push(const Step& step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script.push_back(step);
}

void SimHSDAServer::Push(Action action, const std::string& onlyRoot)
{
    Step step;
    step.action = action;
    step.onlyRoot = onlyRoot;
    Push(step);
}

// Counts with the same matching rule as handle, so a step without onlyRoot is counted for every
// primitive.
size_t SimHSDAServer::StepsFor(const std::string& root)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const Step& step : m_script) {
        if (step.onlyRoot.empty() || step.onlyRoot == root)
            ++n;
    }
    return n;
}

size_t SimHSDAServer::ReleaseHeld(bool reverse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reversing first and then appending in order sends the last held reply first, letting a test
    // produce out-of-order answers.
    if (reverse)
        std::reverse(m_held.begin(), m_held.end());
    const size_t n = m_held.size();
    for (Outgoing& out : m_held)
        m_toSend.push_back(std::move(out));
    m_held.clear();
    return n;
}

std::vector<SimHSDAServer::Seen> SimHSDAServer::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can inspect it while handle keeps appending.
    return m_seen;
}

bool SimHSDAServer::WaitRequests(size_t n, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is rechecked on each wake-up and at once on entry; false means n was not
    // reached within timeoutMs.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_seen.size() >= n; });
}

bool SimHSDAServer::WaitHeld(size_t n, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_held.size() >= n; });
}

int32_t SimHSDAServer::BadRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bad;
}

void SimHSDAServer::SetSchema(const Schema& schema)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_schema = schema;
}

bool SimHSDAServer::WaitSchemaRequests(int32_t n, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts only class-model requests, which never appear in Requests or WaitRequests.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_schemaRequests >= n; });
}

int32_t SimHSDAServer::Connects()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connects;
}

} // namespace holtar_sim
