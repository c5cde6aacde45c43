/*
 * Answers test requests as a simulated historical data server: handle parses each request
 * envelope, records it, picks the reply's shape from the schema failures or the next scripted
 * step, builds the body from the templates here or from the name space, and queues it. sendDue
 * later takes the queued replies that are due, and send hands each to the broker. Read values are
 * computed at request time from a per-minute formula, with values that updates wrote laid over
 * them from m_written. The server's own state sits behind m_mutex, which handle holds while it
 * builds a reply. The Wait methods sleep on m_changed, which handle notifies for each request it
 * counts.
 */
#include "sim_tsda.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>

#include "sim_class_model_reply.h"
#include "sim_xml.h"

namespace holtar_sim {

using namespace xml;

namespace {

// GetStatus reports this as StartTime, and reads whose request carries no readable start time
// begin here.
const char* const kStartTime = "2026-12-14T08:00:00Z";
const int32_t kMaxValuesPerItem = 20;         // without an end time: a sample of the history
// Caps the count derived from an end time; since that count is then narrowed to int32_t, the cap
// also keeps it in range.
const int64_t kMaxValuesPerRequest = 2000000; // per item, with an end time

// Seconds since the epoch of "YYYY-MM-DDThh:mm:ss[.f]Z" (0 when unreadable).
int64_t parseTime(const std::string& text)
{
    std::tm tm{};
    // Only the first 19 characters count: strptime stops after the seconds, so a fraction and the
    // Z are ignored, and shorter text is rejected before parsing. timegm reads the fields as UTC.
    // A time exactly at the epoch also yields 0, which callers treat as no time.
    if (text.size() < 19 || strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm) == nullptr)
        return 0;
    return static_cast<int64_t>(timegm(&tm));
}

// Appends the time's "YYYY-MM-DDThh:mm:ssZ".
void appendTime(std::string& out, int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r gives UTC fields, the counterpart of parseTime's timegm, so a time read from a
    // request is written back unchanged to the second; strftime's returned length is what gets
    // appended.
    gmtime_r(&t, &tm);
    char buffer[32];
    out.append(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm));
}

// Appends the generated history's value at that time: one value a minute.
void appendHistoryValue(std::string& out, int64_t seconds)
{
    // The minute count wraps every 527040 minutes (366 days); e.g. seconds 74040 are minute 1234,
    // written as "234.4": the minute modulo 1000 as the whole part and the minute modulo 10 as the
    // single decimal.
    const int64_t minuteOfYear = (seconds / 60) % (366 * 24 * 60);
    char buffer[48];
    const int n = std::snprintf(buffer, sizeof buffer, "%lld.%lld", static_cast<long long>(minuteOfYear % 1000),
                                static_cast<long long>(minuteOfYear % 10));
    out.append(buffer, static_cast<size_t>(n));
}

// The average of the minute values in [t, t + step).
std::string averageValue(int64_t t, int64_t step)
{
    double sum = 0;
    int64_t n = 0;
    // One value per minute from t while below t + step, by the same formula as appendHistoryValue;
    // e.g. t at minute 1234 with step 180 sums 234.4, 235.5 and 236.6 over n = 3 and gives
    // "235.500". A step of zero or less runs no iteration and answers 0.000.
    for (int64_t m = t; m < t + step; m += 60, ++n) {
        const int64_t minuteOfYear = (m / 60) % (366 * 24 * 60);
        sum += static_cast<double>(minuteOfYear % 1000) + static_cast<double>(minuteOfYear % 10) / 10.0;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", n > 0 ? sum / static_cast<double>(n) : 0.0);
    return buf;
}

// Seconds of an xs:duration such as "P0DT0H5M0S" (0 when none).
int64_t parseDuration(const std::string& text)
{
    // Digits build up number until a designator letter adds it at that unit's weight and resets
    // it; M counts as minutes only after T, so months add nothing, and letters not handled, such
    // as Y, drop their number. E.g. "PT1H30M" gives 5400, and "PT1.5S" gives 1 because the
    // fraction's digits are skipped.
    int64_t total = 0;
    int64_t number = 0;
    bool inTime = false;
    bool fraction = false; // digits after the seconds' point are dropped
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (!fraction)
                number = number * 10 + (c - '0');
            continue;
        }
        if (c == '.') {
            fraction = true;
            continue;
        }
        switch (c) {
        case 'T':
            inTime = true;
            break;
        case 'D':
            total += number * 86400;
            break;
        case 'H':
            total += number * 3600;
            break;
        case 'M':
            total += inTime ? number * 60 : 0;
            break;
        case 'S':
            total += number;
            break;
        default:
            break;
        }
        number = 0;
        fraction = false;
    }
    return total;
}

// Builds the self-closing result element that opens each reply body, with the fixed reply times
// and the echoed handle; an empty state leaves ServerState out, which is how SetStatus with empty
// text omits it.
std::string result(const char* name, const std::string& handle, const std::string& state)
{
    std::string out = std::string("<") + name + " RcvTime=\"" + kSimTsdaReplyTime + "\" ReplyTime=\"" +
                      kSimTsdaReplyTime + "\" ClientRequestHandle=\"" + esc(handle) + "\"";
    if (!state.empty())
        out += " ServerState=\"" + esc(state) + "\"";
    return out + "/>";
}

// These five request types carry ClientRequestHandle on the request element itself; every other
// request has it on its Options child.
std::string requestHandle(const std::string& root, const pugi::xml_node& request)
{
    if (root == "GetStatus" || root == "GetAggregates" || root == "GetItemAttributes" || root == "Browse" ||
        root == "GetProperties")
        return attr(request, "ClientRequestHandle");
    return attr(child(request, "Options"), "ClientRequestHandle");
}

// Appends the items of a read to out, each with values from the history (or
// the edits). results: the ResultID names to answer by item name (S_NODATA:
// no values). A ReadAttribute answers one item per attribute asked for; a
// ReadProcessed echoes each item's Aggregate; a raw read at a time an update
// wrote answers the written value (written: item name -> time -> its Value
// element). Written in place, since a raw read may answer a million values.
void appendReadItems(std::string& out, const pugi::xml_node& request, const char* valuesElement,
                     const std::map<std::string, std::string>& results,
                     const std::map<std::string, std::map<int64_t, std::string>>& written)
{
    const pugi::xml_node list = child(request, "ItemList");
    // The start is taken from the first source that parses to nonzero: the StartTime attribute, a
    // StartTime child's Time attribute, that child's text, and finally kStartTime.
    int64_t start = parseTime(attr(request, "StartTime"));
    if (start == 0)
        start = parseTime(attr(child(request, "StartTime"), "Time"));
    if (start == 0)
        start = parseTime(child(request, "StartTime").text().get());
    if (start == 0)
        start = parseTime(kStartTime);
    int32_t count = kMaxValuesPerItem;
    std::string numValues = attr(request, "NumValues");
    if (numValues.empty())
        numValues = child(request, "NumValues").text().get();
    // With an end time: every value of the interval (one a minute, or one
    // per resample interval of a processed read), at most NumValues when given.
    const int64_t end = parseTime(attr(request, "EndTime"));
    // A missing, unreadable or shorter ResampleInterval gives a one-minute step, which is what raw
    // reads get.
    const int64_t step = std::max<int64_t>(60, parseDuration(attr(request, "ResampleInterval")));
    const bool processed = local(request.name()) == "ReadProcessed";
    // The number of steps that cover [start, end), rounded up: an hour between start and end gives
    // 12 values with a 300 s step and 60 with a 60 s step.
    if (end > start)
        count = static_cast<int32_t>(std::min<int64_t>((end - start + step - 1) / step, kMaxValuesPerRequest));
    // A positive NumValues caps the count; a NumValues that is zero, negative or not a number asks
    // for no values when there is no later end time, and leaves the interval's count when there is
    // one.
    if (!numValues.empty() && std::atoi(numValues.c_str()) > 0)
        count = std::min(count, std::atoi(numValues.c_str()));
    else if (!numValues.empty() && end <= start)
        count = 0;
    out += "<RItemList>";
    for (const pugi::xml_node& item : children(list, "Items")) {
        std::vector<std::string> attributes;
        for (const auto& a : children(item, "Attributes"))
            attributes.push_back(a.text().get());
        // An item that names no Attributes still gets one reply item, written without an
        // Attribute.
        if (attributes.empty())
            attributes.push_back(std::string());
        const auto found = results.find(attr(item, "ItemName"));
        const std::string resultId = found == results.end() ? std::string() : found->second;
        for (const std::string& attribute : attributes) {
            out += "<Items ItemName=\"" + esc(attr(item, "ItemName")) + "\" ClientItemHandle=\"" +
                   esc(attr(item, "ClientItemHandle")) + "\"";
            if (!attribute.empty())
                out += " Attribute=\"" + esc(attribute) + "\"";
            if (!attr(item, "Aggregate").empty())
                out += " Aggregate=\"" + esc(attr(item, "Aggregate")) + "\"";
            if (!resultId.empty())
                out += " ResultID=\"" + esc(resultId) + "\"";
            out += ">";
            std::vector<int64_t> times;
            // Timestamps children replace the generated times, one value each whatever count says;
            // otherwise times start at start rounded down to the minute and rise by step, e.g. a
            // start 30 s into a minute with step 60 gives that minute, the next, and so on.
            const auto stamps = children(request, "Timestamps");
            if (!stamps.empty()) {
                for (const auto& s : stamps)
                    times.push_back(parseTime(s.text().get()));
            } else {
                for (int32_t i = 0; i < count; ++i)
                    times.push_back(start - start % 60 + step * i);
            }
            // S_NODATA writes the item with no values at all, even when the request listed
            // timestamps.
            if (resultId == "S_NODATA")
                times.clear();
            // Reserves an estimate per value, the element name twice plus about 80 characters, so
            // that a read of up to two million values rarely reallocates.
            out.reserve(out.size() + times.size() * (2 * std::strlen(valuesElement) + 80));
            // Written values overlay only non-processed reads; a processed read always answers
            // averages.
            const auto own = processed ? written.end() : written.find(attr(item, "ItemName"));
            for (int64_t t : times) {
                out += '<';
                out += valuesElement;
                out += " Timestamp=\"";
                appendTime(out, t);
                out += "\">";
                // A written value is answered only at exactly the second it was stored under; the
                // stored text is a whole Value element, so it takes the place of the generated
                // one.
                if (own != written.end()) {
                    const auto at = own->second.find(t);
                    if (at != own->second.end()) {
                        out += at->second;
                        out += "</";
                        out += valuesElement;
                        out += '>';
                        continue;
                    }
                }
                out += "<Value type=\"double\">";
                if (processed)
                    out += averageValue(t, step);
                else
                    appendHistoryValue(out, t);
                out += "</Value></";
                out += valuesElement;
                out += '>';
            }
            out += "</Items>";
        }
    }
    out += "</RItemList>";
}

} // namespace

SimTSDAServer::SimTSDAServer(const std::string& url, const std::string& queue) : SimQueueService(url, queue)
{
    StartServing("simulated TSDA server");
}

SimTSDAServer::~SimTSDAServer()
{
    // StopServing runs in the destructor's body, so it completes before the members that handle
    // and sendDue use are destroyed.
    StopServing();
}

void SimTSDAServer::sendDue()
{
    std::vector<Outgoing> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Due replies are taken out under m_mutex and sent after it is released, so sending does
        // not hold up handle; send takes the lock again only to stamp the time.
        due = TakeDue(m_toSend, m_delayed, nowMs());
    }
    for (const Outgoing& out : due)
        send(out);
}

void SimTSDAServer::send(const Outgoing& out)
{
    // A producer is made per reply for its own destination, since each request can name a
    // different reply queue.
    pyl::MessageProducer producer = m_session.createProducer(out.to);
    pyl::BytesMessage message = m_session.createBytesMessage();
    message.writeBytes(out.body.data(), out.body.size());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stamped after the body is written and before the broker send, which is the moment
        // LastReplySentUs reports.
        m_lastReplySentUs =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
    }
    // Handed over: a reply of a million values is not copied once more.
    producer.send(std::move(message), pyl::MessageProducer::NonPersistent, 4, 0);
}

void SimTSDAServer::handle(const pyl::BytesMessage& message)
{
    pyl::BytesMessage copy = message;
    std::string text(copy.getBodyLength(), '\0');
    size_t count = 0;
    // The body is read from a copy of the message, and text is trimmed to the count readBytes
    // reports.
    copy.readBytes(text.data(), text.size(), count);
    text.resize(count);
    pyl::Destination replyTo;
    // Without a usable reply-to, replyTo stays null: the request is still recorded and its
    // scripted step used, and only the reply is skipped.
    try {
        replyTo = message.getJMSReplyTo();
    } catch (const pyl::Exception&) {
    }

    pugi::xml_document doc;
    const pugi::xml_node env = doc.load_buffer(text.data(), text.size()) ? doc.document_element() : pugi::xml_node();
    pugi::xml_node request;
    for (pugi::xml_node c : child(env, "Body").children())
        if (c.type() == pugi::node_element) {
            request = c;
            break;
        }
    // Anything but a parsed Envelope whose Body holds an element throws before any state changes,
    // so it is neither recorded nor answered.
    if (env.empty() || local(env.name()) != "Envelope" || request.empty())
        throw std::runtime_error("not a request envelope");

    Seen seen;
    seen.root = local(request.name());
    seen.handle = requestHandle(seen.root, request);
    const pugi::xml_node header = child(env, "Header");
    seen.category = attr(child(header, "Common"), "Cat");
    seen.sessionId = child(header, "SessionID").text().get();
    seen.bytes = text.size();
    seen.body = text;
    std::ostringstream echo;
    // The request's raw text, kept for a fault's Detail.
    request.print(echo, "", pugi::format_raw);

    // m_mutex is held from here to the end, including while the name space takes its own lock in
    // Answer.
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string& root = seen.root;
    const std::string& handle = seen.handle;
    Step step;
    // Schema requests are tried first; a nonempty reply marks the request as part of the schema
    // load.
    std::string reply = schemaReply(seen.category, root, attr(request, "ItemPath"), attr(request, "ItemName"),
                                    attr(child(request, "ItemIDs"), "ItemPath"), handle);
    if (!reply.empty()) {
        // The schema load's requests: outside the script and the requests seen.
        ++m_schemaRequests;
        m_changed.notify_all();
        const auto failure = m_schema.failures.find(root);
        if (failure != m_schema.failures.end())
            step.action = failure->second;
    } else {
        m_seen.push_back(seen);
        m_changed.notify_all();
        // Each other request uses the next scripted step; with none left it is answered.
        if (!m_script.empty()) {
            step = m_script.front();
            m_script.pop_front();
        }
    }
    // Silent, or no reply queue: the request stays recorded and its step used, but nothing is
    // queued.
    if (step.action == Action::Silent || replyTo.isNull())
        return;

    if (!reply.empty()) {
        // a schema request: its answer is made
    } else if (seen.category == "hsda" && m_nameSpace.Answer(root, request, handle, reply)) {
        // the historical name space
    } else if (seen.category == "hsda" && root == "Browse") {
        reply = "<BrowseResponse>" + result("BrowseResult", handle, "running") +
                "<Elements Name=\"Analog\" ItemName=\"Analog\" IsItem=\"false\" HasChildren=\"true\"/>"
                "</BrowseResponse>";
    } else if (seen.category == "hsda" && root == "GetProperties") {
        reply = "<GetPropertiesResponse>" + result("GetPropertiesResult", handle, "running");
        for (const pugi::xml_node& id : children(request, "ItemIDs"))
            reply += "<PropertyLists ItemName=\"" + esc(attr(id, "ItemName")) +
                     "\"><Properties Name=\"value\"><Value type=\"int\">1</Value></Properties></PropertyLists>";
        reply += "</GetPropertiesResponse>";
    } else if (seen.category == "tsda" && root == "GetStatus") {
        reply = "<GetStatusResponse>" + result("GetStatusResult", handle, m_serverState) + "<Status StartTime=\"" +
                kStartTime +
                "\" ProductVersion=\"3.4.5\"><StatusInfo>simulated</StatusInfo>"
                "<VendorInfo>HOLTAR simulated TSDA server</VendorInfo><MaxReturnValues>" +
                std::to_string(m_maxReturnValues) + "</MaxReturnValues></Status></GetStatusResponse>";
    } else if (seen.category == "tsda" &&
               (root == "ReadRaw" || root == "ReadProcessed" || root == "ReadAtTime" || root == "ReadAttribute")) {
        // The four read kinds share one reply shape; ReadModified below differs only in its
        // element names.
        reply = "<ReadResponse>" + result("ReadResult", handle, m_serverState);
        appendReadItems(reply, request, "ItemValues", m_itemResults, m_written);
        reply += "</ReadResponse>";
    } else if (seen.category == "tsda" && root == "ReadModified") {
        reply = "<ReadModifiedResponse>" + result("ReadResult", handle, m_serverState);
        appendReadItems(reply, request, "ModifiedItemValues", m_itemResults, m_written);
        reply += "</ReadModifiedResponse>";
    } else if (seen.category == "tsda" && (root == "Insert" || root == "Replace" || root == "InsertReplace" ||
                                           root == "DeleteRaw" || root == "DeleteAtTime")) {
        reply = "<UpdateResponse>" + result("UpdateResult", handle, m_serverState) + "<RItemList>";
        for (const pugi::xml_node& item : children(child(request, "ItemList"), "Items")) {
            const std::string name = attr(item, "ItemName");
            for (const pugi::xml_node& v : children(item, "ItemValues")) {
                // Each value is logged as the request name, "@" and the Timestamp text as sent;
                // unless the request is DeleteAtTime, a value with a Value child is also kept as
                // its raw Value element under the parsed second, which later raw reads at that
                // second answer.
                m_edits[name].push_back(root + "@" + attr(v, "Timestamp"));
                const pugi::xml_node value = child(v, "Value");
                if (root != "DeleteAtTime" && !value.empty()) {
                    std::ostringstream text;
                    value.print(text, "", pugi::format_raw);
                    m_written[name][parseTime(attr(v, "Timestamp"))] = text.str();
                }
            }
            // An item with no values is logged under the request name alone.
            if (children(item, "ItemValues").empty())
                m_edits[name].push_back(root);
            const auto found = m_itemResults.find(name);
            reply += "<Items ItemName=\"" + esc(name) + "\" ClientItemHandle=\"" + esc(attr(item, "ClientItemHandle")) +
                     "\"" +
                     (found == m_itemResults.end() ? std::string() : " ResultID=\"" + esc(found->second) + "\"") + "/>";
        }
        reply += "</RItemList></UpdateResponse>";
    } else {
        // An unknown request is always a fault, even when its scripted step said Delay, Garbage or
        // Answer, so it is queued at once.
        step.action = Action::Fault; // a request this server does not know
        step.faultCode = "E_NOTSUPPORTED";
    }

    std::string out;
    switch (step.action) {
    case Action::Fault: {
        std::string body = "<Fault><faultcode>" + esc(step.faultCode) + "</faultcode><faultstring>" +
                           esc(step.faultString) + "</faultstring>";
        if (step.echo)
            body += "<Detail>" + echo.str() + "</Detail>";
        // The fault envelope carries the request's category: hsda for hsda, tsda for anything
        // else.
        out = envelope(seen.category == "hsda" ? "hsda" : "tsda", body + "</Fault>");
        break;
    }
    case Action::Garbage:
        // The built reply is discarded, and the text sent cannot be parsed as XML.
        out = "this is not XML <<<";
        break;
    default:
        out = envelope(seen.category == "hsda" ? "hsda" : "tsda", reply);
        break;
    }
    Outgoing outgoing{replyTo, std::move(out), 0};
    // Delayed replies wait in m_delayed with their due time; all others go to m_toSend for sendDue
    // to take.
    if (step.action == Action::Delay) {
        outgoing.dueMs = nowMs() + step.delayMs;
        m_delayed.push_back(std::move(outgoing));
    } else {
        m_toSend.push_back(std::move(outgoing));
    }
}

std::string SimTSDAServer::schemaReply(const std::string& category, const std::string& root,
                                       const std::string& itemPath, const std::string& itemName,
                                       const std::string& idPath, const std::string& handle)
{
    // Every hsda request is handed to ClassModelReply with a ready result element, BrowseResult
    // for Browse and GetPropertiesResult otherwise; categories other than hsda and tsda get an
    // empty reply.
    if (category == "hsda")
        return ClassModelReply(m_schema.model, root, itemPath, itemName, idPath,
                               result(root == "Browse" ? "BrowseResult" : "GetPropertiesResult", handle, "running"));
    if (category != "tsda")
        return std::string();
    // The catalogues: an aggregate and an attribute of the tables, and one
    // of each outside them.
    if (root == "GetAggregates")
        return "<GetAggregatesResponse>" + result("GetAggregatesResult", handle, m_serverState) +
               "<Aggregates Name=\"AVERAGE\" Description=\"average\"/>"
               "<Aggregates Name=\"SIM_SPREAD\" Description=\"spread\"/></GetAggregatesResponse>";
    if (root == "GetItemAttributes")
        return "<GetItemAttributesResponse>" + result("GetItemAttributesResult", handle, m_serverState) +
               "<ItemAttributes Name=\"DATA_TYPE\" DataType=\"int\" Description=\"type\"/>"
               "<ItemAttributes Name=\"SIM_OWNER\" DataType=\"string\" Description=\"owner\"/>"
               "</GetItemAttributesResponse>";
    return std::string();
}

void SimTSDAServer::SetSchema(const Schema& schema)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_schema = schema;
}

bool SimTSDAServer::WaitSchemaRequests(int32_t n, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // handle notifies m_changed for each schema request, so the predicate is checked again as the
    // count grows; false means the timeout passed first.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_schemaRequests >= n; });
}

int32_t SimTSDAServer::SchemaRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_schemaRequests;
}

void SimTSDAServer::SetItemResult(const std::string& itemName, const std::string& resultId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty ResultID removes the item's entry, so its reply items carry none again.
    if (resultId.empty())
        m_itemResults.erase(itemName);
    else
        m_itemResults[itemName] = resultId;
}

void SimTSDAServer::SetStatus(const std::string& serverState, int32_t maxReturnValues)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both values apply to replies built after this call, since handle reads them under the same
    // lock.
    m_serverState = serverState;
    m_maxReturnValues = maxReturnValues;
}

void SimTSDAServer::Push(const Step& step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script.push_back(step);
}

// The step keeps its other defaults: no delay, the echo on, E_FAIL and "request refused".
void SimTSDAServer::Push(Action action)
{
    Step step;
    step.action = action;
    Push(step);
}

std::vector<SimTSDAServer::Seen> SimTSDAServer::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy, so the caller can read it while requests keep arriving.
    return m_seen;
}

int64_t SimTSDAServer::LastReplySentUs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastReplySentUs;
}

bool SimTSDAServer::WaitRequests(size_t n, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts only requests outside the schema load, since schema requests never enter m_seen.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_seen.size() >= n; });
}

std::map<std::string, std::vector<std::string>> SimTSDAServer::Edits()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_edits;
}

} // namespace holtar_sim
