// The simulated model data server: its class names and envelopes, taking
// each request off the queue and following the script (delay, hold, drop,
// faults), sending answers when due, and what tests ask of it.
#include "sim_gda_request.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace holtar_sim {

using namespace gda_text;

namespace {

const char* const kClassSuffixes[] = {
    "Connect", "Disconnect", "GetStatus", "GetResourceIDs", "GetURIs", "GetValues", "GetExtentValues",
    "GetRelatedValues", "GetDescendentValues", "GetFilteredExtentValues", "GetFilteredRelatedValues",
    "GetFilteredDescendentValues", "GetJoinValues", "GetMaxLeft", "GetDescriptions", "GetDescriptionSeqs",
    "DestroyTransaction", "CreateResourceIDs", "ApplyUpdates", "EnableEvents", "DisableEvents",
    "GetCurrentVersion"};

} // namespace

// Maps a message class code to its element name. Codes 1 to 44 pair up, the odd one a request
// ("DReq") and the even one its reply ("Resp"), sharing the suffix at index (code - 1) / 2. For
// example, 5 and 6 give "DReqGetStatus" and "RespGetStatus", and 44 gives index 21,
// "RespGetCurrentVersion". Codes 45 to 47 have names of their own, and any other code gives empty
// text.
std::string SimGdaServer::ClassName(int32_t msgClass)
{
    if (msgClass == 45)
        return "PubChangeEvent";
    if (msgClass == 46)
        return "DReqReplayChanges";
    if (msgClass == 47)
        return "RespReplayChanges";
    if (msgClass < 1 || msgClass > 44)
        return std::string();
    return std::string(msgClass % 2 == 1 ? "DReq" : "Resp") + kClassSuffixes[(msgClass - 1) / 2];
}

// Inverts ClassName by trying every code from 1 to 47. An unknown or empty name gives 0, which
// handle() then counts as a bad request.
int32_t SimGdaServer::ClassCode(const std::string& name)
{
    for (int32_t c = 1; c <= 47; ++c)
        if (ClassName(c) == name)
            return c;
    return 0;
}

// The category is fixed as "gda" with version 2.0.0. The body goes in unescaped, so callers must
// pass well-formed XML.
std::string SimGdaServer::Envelope(const std::string& body)
{
    return "<Envelope><Header><Common Cat=\"gda\" Major=\"2\" Minor=\"0\" Subminor=\"0\"/></Header><Body>" + body +
           "</Body></Envelope>";
}

// Only the fault text is escaped, since it is the one part that is not markup.
std::string SimGdaServer::FaultEnvelope(const std::string& faultString)
{
    return Envelope("<Fault><faultcode>sender</faultcode><faultstring>" + escape(faultString) +
                    "</faultstring></Fault>");
}

namespace {

// Now, as the status reply's start time.
std::string StartTimeText()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Microseconds since the epoch modulo 1,000,000: the fraction of the current second, printed
    // after the seconds.
    const auto usec =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char text[64];
    // Month first, then day and four-digit year, in local time, with six-digit microseconds.
    std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d.%06d", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(usec));
    return text;
}

} // namespace

// The start time is fixed once, so every status reply reports the same value. The model is loaded
// before StartServing, so the serving thread only ever sees it loaded.
SimGdaServer::SimGdaServer(const std::string& url, const std::string& queue, const std::string& modelFile)
    : SimQueueService(url, queue), m_startTime(StartTimeText())
{
    loadModel(modelFile);
    StartServing("simulated GDA server");
}

SimGdaServer::~SimGdaServer()
{
    // Joins the serving thread while this class's members still exist; the base destructor would
    // be too late.
    StopServing();
}

void SimGdaServer::handle(const pyl::BytesMessage& message)
{
    // readBytes is called on a copy because the parameter is const. The text is then trimmed to
    // the count actually read.
    pyl::BytesMessage copy = message;
    std::string text(copy.getBodyLength(), '\0');
    size_t count = 0;
    copy.readBytes(text.data(), text.size(), count);
    text.resize(count);
    Seen seen;
    seen.bytes = text.size();
    try {
        // getJMSReplyTo may throw. replyTo then stays empty and the request is recorded without
        // anyone to answer.
        const pyl::Destination replyTo = message.getJMSReplyTo();
        seen.replyTo = replyTo.isNull() ? std::string() : replyTo.getName();
    } catch (const pyl::Exception&) {
        // Sent without a reply-to address: nothing can be answered.
    }
    pugi::xml_document doc;
    const bool parsed = doc.load_buffer(text.data(), text.size());
    // The header is read even when parsing failed; the body below is used only after a successful
    // parse.
    const pugi::xml_node common = doc.child("Envelope").child("Header").child("Common");
    seen.category = common.attribute("Cat").value();
    seen.version = std::string(common.attribute("Major").value()) + "." + common.attribute("Minor").value() + "." +
                   common.attribute("Subminor").value();
    const pugi::xml_node dafMsg =
        parsed ? doc.child("Envelope").child("Body").child("ZebDafMsg")
                                                  : pugi::xml_node();
    Request request;
    // The request element is the last child of ZebDafMsg other than Hdr. With no such child its
    // name is empty and the class code is 0.
    for (pugi::xml_node n = dafMsg.first_child(); n; n = n.next_sibling())
        if (std::string(n.name()) != "Hdr")
            request.element = n;
    request.msgClass = ClassCode(request.element.name());
    // Requests are the odd classes up to 43, and 46.
    const bool isRequest = (request.msgClass % 2 == 1 && request.msgClass != 45) || request.msgClass == 46;
    // Malformed messages and non-requests only raise m_bad; they are not added to m_seen.
    if (!dafMsg || !isRequest) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_bad;
        m_changed.notify_all();
        return;
    }
    // Connect and Disconnect carry the ids on the class element, the others in OpReq.
    const pugi::xml_node ids =
        request.msgClass == 1 || request.msgClass == 3 ? request.element : request.element.child("OpReq");
    // A missing attribute reads as 0.
    request.cliId = ids.attribute("CliId").as_int();
    request.provId = ids.attribute("ProvId").as_int();
    request.reqId = ids.attribute("ReqId").as_int();
    seen.msgClass = request.msgClass;
    seen.cliId = request.cliId;
    seen.provId = request.provId;
    seen.reqId = request.reqId;

    // Set inside the locked block and acted on after it, so the connection is closed and the
    // exception thrown without holding m_mutex.
    bool drop = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each accepted request is recorded before the silent flag or the script is checked, so
        // tests see requests that get no reply.
        m_seen.push_back(seen);
        m_changed.notify_all();
        if (m_silent)
            return;
        Step step;
        // A script step is used only when it names this class or class 0. A step for another class
        // stays at the front, and this request gets a default Step.
        if (!m_script.empty() &&
            (m_script.front().forClass == 0 || m_script.front().forClass == request.msgClass)) {
            step = m_script.front();
            m_script.pop_front();
        }
        if (step.action == Action::Drop)
            return;
        drop = step.action == Action::DropConnection;
        if (seen.replyTo.empty() && !drop) {
            // Nobody to answer; what the request changes still happens.
            if (step.action == Action::Answer || step.action == Action::Hold)
                answer(request);
            return;
        }
        // Due delayMs after now. permanent is false, so the reply goes to the temporary queue
        // named by reply-to.
        Outgoing out{seen.replyTo, std::string(), nowMs() + step.delayMs, false};
        switch (step.action) {
        case Action::Fault: out.body = FaultEnvelope("Request could not be processed"); break;
        case Action::Garbage: out.body = "<Envelope><Body>not a reply"; break;
        case Action::BadBody:
            // Whatever was asked, the reply is class 44 (RespGetCurrentVersion) with a Version
            // that is not a number.
            out.body = Envelope(request.reply(44, "<Version>not a number</Version>"));
            break;
        case Action::WrongClass: out.body = Envelope(wrongClassReply(request, step.replyClass)); break;
        case Action::DropConnection: break;
        case Action::Code:
            request.forcedCode = step.code;
            request.forcedError = step.error;
            out.body = Envelope(answer(request));
            break;
        default: out.body = Envelope(answer(request)); break;
        }
        // A held reply is already built, so whatever the request changes has happened; only the
        // sending waits for ReleaseHeld.
        if (!drop) {
            if (step.action == Action::Hold)
                m_held.push_back(out);
            else
                m_toSend.push_back(out);
            m_changed.notify_all();
        }
    }
    if (drop) {
        try {
            m_connection.close();
        } catch (const pyl::Exception&) {
        }
        // run() takes a pyl::Exception as a lost link. It then rebuilds the connection, or stays
        // down if StayDownOnLoss(true) was set.
        throw pyl::Exception(0, "simulated GDA server: connection dropped");
    }
}

void SimGdaServer::badMessage()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_bad;
    m_changed.notify_all();
}

void SimGdaServer::sendDue()
{
    std::vector<Outgoing> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int64_t now = nowMs();
        // stable_partition keeps the queued order within the due entries and within those left
        // waiting.
        auto it = std::stable_partition(m_toSend.begin(), m_toSend.end(),
                                        [now](const Outgoing& o) { return o.dueMs <= now; });
        due.assign(m_toSend.begin(), it);
        m_toSend.erase(m_toSend.begin(), it);
    }
    // Sending happens outside the lock. A pyl::Exception here reaches run() as a link failure, and
    // the due entries already taken are not sent.
    for (const Outgoing& out : due)
        send(out);
}

void SimGdaServer::send(const Outgoing& out)
{
    // permanent selects a named queue (events, raw sends) over the temporary reply queue of a
    // request. A new producer is made for each message.
    const pyl::Destination to(out.permanent ? pyl::Destination::Queue : pyl::Destination::TemporaryQueue, out.queue);
    pyl::MessageProducer producer = m_session.createProducer(to);
    pyl::BytesMessage message = m_session.createBytesMessage();
    message.writeBytes(out.body.data(), out.body.size());
    producer.send(message, pyl::MessageProducer::NonPersistent, 4, 0);
}

void SimGdaServer::Push(const Step& step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script.push_back(step);
}

void SimGdaServer::SetCapabilities(uint32_t bits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_capabilities = bits;
}

void SimGdaServer::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

// reverse lets a test deliver held replies in the opposite order. A due time of 0 sends them on
// the next round, whatever delay they were scripted with.
void SimGdaServer::ReleaseHeld(bool reverse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (reverse)
        std::reverse(m_held.begin(), m_held.end());
    for (Outgoing& out : m_held) {
        out.dueMs = 0;
        m_toSend.push_back(out);
    }
    m_held.clear();
}

size_t SimGdaServer::HeldCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.size();
}

void SimGdaServer::PublishChange(const std::string& queue, const std::vector<std::string>& affectedUris,
                                 const std::vector<int32_t>& verbs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty queue falls back to m_eventPath. With neither set, nothing is published.
    const std::string to = queue.empty() ? m_eventPath : queue;
    if (to.empty())
        return;
    // Due at once, on a named queue.
    m_toSend.push_back({to, Envelope(changeEvent(affectedUris, verbs)), 0, true});
}

void SimGdaServer::SendRaw(const std::string& queue, const std::string& body, bool permanent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The body is sent exactly as given, with no envelope added.
    m_toSend.push_back({queue, body, 0, permanent});
}

std::vector<SimGdaServer::Seen> SimGdaServer::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

bool SimGdaServer::WaitFor(const std::function<bool(const std::vector<Seen>&)>& done, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // done runs under m_mutex, again on each notification of m_changed, so it must not call this
    // server's locking accessors. The result is false only if done is still false at the timeout.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(m_seen); });
}

int32_t SimGdaServer::BadRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bad;
}

int32_t SimGdaServer::Connects()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts every successful connect by the base class, the first included, so a rebuilt link
    // shows as a count above 1.
    return m_connects;
}

std::string SimGdaServer::EventPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_eventPath;
}

} // namespace holtar_sim
