#include "sim_gda.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace holtar_sim {

namespace {


const char* const kClassSuffixes[] = {
    "Connect", "Disconnect", "GetStatus", "GetResourceIDs", "GetURIs", "GetValues", "GetExtentValues",
    "GetRelatedValues", "GetDescendentValues", "GetFilteredExtentValues", "GetFilteredRelatedValues",
    "GetFilteredDescendentValues", "GetJoinValues", "GetMaxLeft", "GetDescriptions", "GetDescriptionSeqs",
    "DestroyTransaction", "CreateResourceIDs", "ApplyUpdates", "EnableEvents", "DisableEvents",
    "GetCurrentVersion"};

std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string num(int64_t n)
{
    return std::to_string(n);
}

// Identifier halves travel as signed decimals.
std::string half(uint32_t word)
{
    return num(static_cast<int32_t>(word));
}

std::string idElement(const std::string& name, const SimId& id)
{
    return "<" + name + "><Cntr><hi>" + half(id.cntrHi) + "</hi><lo>" + half(id.cntrLo) + "</lo></Cntr><Frag><hi>" +
           half(id.fragHi) + "</hi><lo>" + half(id.fragLo) + "</lo></Frag></" + name + ">";
}

uint32_t word(const pugi::xml_node& node)
{
    return static_cast<uint32_t>(std::strtoll(node.child_value(), nullptr, 10));
}

SimId readId(const pugi::xml_node& node)
{
    SimId id;
    id.cntrHi = word(node.child("Cntr").child("hi"));
    id.cntrLo = word(node.child("Cntr").child("lo"));
    id.fragHi = word(node.child("Frag").child("hi"));
    id.fragLo = word(node.child("Frag").child("lo"));
    return id;
}

std::vector<SimId> readIds(const pugi::xml_node& parent, const char* name)
{
    std::vector<SimId> ids;
    for (pugi::xml_node n = parent.child(name); n; n = n.next_sibling(name))
        ids.push_back(readId(n));
    return ids;
}

const char* codeText(int32_t code)
{
    switch (code) {
    case 0: return "Success    ";
    case 1: return "Failure";
    case 2: return "MoreFollows";
    case 3: return "QueryError";
    case 4: return "UnknownResource";
    case 6: return "PreconditionFailed";
    case 7: return "UpdateError";
    default: return "UnknownAssoc";
    }
}

std::string daf(const std::string& classElement)
{
    return "<ZebDafMsg><Hdr Ver=\"\" Src=\"Simulated GDA\" Dst=\"\"/>" + classElement + "</ZebDafMsg>";
}

} // namespace

// One request as read.
struct SimGdaServer::Request {
    int32_t msgClass = 0;
    int32_t cliId = 0;
    int32_t provId = 0;
    int32_t reqId = 0;
    pugi::xml_node element; // the class element
    int32_t forcedCode = -1; // 0 or more: every reply carries this code and forcedError
    std::string forcedError;

    // The response's class element with its OpResp (result code and error text) and the rest.
    std::string reply(int32_t replyClass, const std::string& rest, int32_t code = 0,
                      std::string error = std::string()) const
    {
        if (forcedCode >= 0) {
            code = forcedCode;
            error = forcedError;
        }
        const std::string name = ClassName(replyClass);
        std::string out = "<" + name + "><OpResp CliId=\"" + num(cliId) + "\" ReqId=\"" + num(reqId) + "\"";
        if (provId > 0)
            out += " ProvId=\"" + num(provId) + "\"";
        out += "><Rslt><Code>" + std::string(codeText(code)) + "</Code>";
        if (code != 0 && code != 2 && !error.empty())
            out += "<Error>" + escape(error) + "</Error>";
        out += "</Rslt></OpResp>" + rest + "</" + name + ">";
        return daf(out);
    }
};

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

int32_t SimGdaServer::ClassCode(const std::string& name)
{
    for (int32_t c = 1; c <= 47; ++c)
        if (ClassName(c) == name)
            return c;
    return 0;
}

std::string SimGdaServer::Envelope(const std::string& body)
{
    return "<Envelope><Header><Common Cat=\"gda\" Major=\"2\" Minor=\"0\" Subminor=\"0\"/></Header><Body>" + body +
           "</Body></Envelope>";
}

std::string SimGdaServer::FaultEnvelope(const std::string& faultString)
{
    return Envelope("<Fault><faultcode>sender</faultcode><faultstring>" + escape(faultString) +
                    "</faultstring></Fault>");
}

SimGdaServer::SimGdaServer(const std::string& url, const std::string& queue, const std::string& modelFile)
    : SimQueueService(url, queue)
{
    loadModel(modelFile);
    StartServing("simulated GDA server");
}

SimGdaServer::~SimGdaServer()
{
    StopServing();
}

void SimGdaServer::loadModel(const std::string& file)
{
    pugi::xml_document doc;
    if (!doc.load_file(file.c_str()))
        throw std::runtime_error("simulated GDA server: cannot read the model " + file);
    const pugi::xml_node root = doc.child("CimModel");
    const uint32_t container = root.attribute("container").as_uint();
    for (pugi::xml_node n : root.children()) {
        Resource r;
        r.uri = n.attribute("uri").value();
        r.id.cntrLo = container;
        r.id.fragLo = n.attribute("frag").as_uint();
        if (std::string(n.name()) == "Property") {
            m_propertyTypes[r.uri] = n.attribute("type").value();
        } else if (std::string(n.name()) == "Resource") {
            r.cls = n.attribute("class").value();
            for (pugi::xml_node v : n.children("V"))
                r.values[v.attribute("p").value()] = v.child_value();
        } else if (std::string(n.name()) != "Class") {
            continue;
        }
        m_byId[r.id] = m_resources.size();
        m_byUri[r.uri] = m_resources.size();
        m_resources.push_back(std::move(r));
    }
    if (m_resources.empty())
        throw std::runtime_error("simulated GDA server: the model " + file + " is empty");
}

const SimGdaServer::Resource* SimGdaServer::find(const SimId& id)
{
    auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : &m_resources[it->second];
}

const SimGdaServer::Resource* SimGdaServer::findUri(const std::string& uri)
{
    auto it = m_byUri.find(uri);
    return it == m_byUri.end() ? nullptr : &m_resources[it->second];
}

std::string SimGdaServer::uriOf(const SimId& id)
{
    const Resource* r = find(id);
    return r != nullptr ? r->uri : std::string();
}

SimId SimGdaServer::IdOf(const std::string& uri)
{
    const Resource* r = findUri(uri); // the model is not written after loading
    return r != nullptr ? r->id : SimId();
}

size_t SimGdaServer::ResourceCount()
{
    return m_resources.size();
}

uint32_t SimGdaServer::Version()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

std::string SimGdaServer::valueElement(const std::string& property, const std::string& text)
{
    auto type = m_propertyTypes.find(property);
    const std::string kind = type == m_propertyTypes.end() ? "string" : type->second;
    if (kind == "resource")
        return "<SV DT=\"resource\">" + idElement("ResId", IdOf(text)) + "</SV>";
    if (kind == "double") {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%e", std::strtod(text.c_str(), nullptr));
        return "<SV DT=\"double\"><V>" + std::string(buf) + "</V></SV>";
    }
    return "<SV DT=\"" + kind + "\"><V>" + escape(text) + "</V></SV>";
}

std::string SimGdaServer::describe(const Resource& resource, const std::vector<std::string>& properties)
{
    std::string values;
    auto add = [&](const std::string& property, const std::string& text) {
        values += "<PropVal>" + idElement("PropId", IdOf(property)) + valueElement(property, text) + "</PropVal>";
    };
    if (properties.empty()) {
        for (const auto& [property, text] : resource.values)
            add(property, text);
    } else {
        for (const std::string& property : properties) {
            auto it = resource.values.find(property);
            if (it != resource.values.end())
                add(property, it->second);
        }
    }
    return "<ResDesc>" + idElement("ResId", resource.id) + "<Values>" + values + "</Values></ResDesc>";
}

std::string SimGdaServer::changeEvent(const std::vector<std::string>& affectedUris, const std::vector<int32_t>& verbs)
{
    std::vector<SimId> ids;
    for (const std::string& uri : affectedUris)
        ids.push_back(IdOf(uri));
    return changeEventIds(ids, verbs);
}

std::string SimGdaServer::changeEventIds(const std::vector<SimId>& ids, const std::vector<int32_t>& verbs)
{
    static const char* const verbTexts[] = {"CREATED", "CHANGED", "CLOSED", "CANCELED", "DELETED"};
    std::string affected;
    for (const SimId& id : ids)
        affected += idElement("ResId", id);
    std::string verbList;
    for (int32_t v : verbs)
        if (v >= 1 && v <= 5)
            verbList += "<Verb>" + std::string(verbTexts[v - 1]) + "</Verb>";
    const uint32_t original = m_version;
    ++m_version;
    return daf("<PubChangeEvent><OpPub><ProvName>Simulated GDA</ProvName></OpPub><Affected>" + affected +
               "</Affected><Verbs>" + verbList + "</Verbs><Version>" + num(m_version) + "</Version><OriginalVersion>" +
               num(original) + "</OriginalVersion></PubChangeEvent>");
}

std::vector<const SimGdaServer::Resource*> SimGdaServer::related(const Resource& source, const std::string& property,
                                                                const std::string& farClass, bool inverse)
{
    std::vector<const Resource*> results;
    if (inverse) {
        for (const Resource& r : m_resources) {
            auto it = r.values.find(property);
            if (it != r.values.end() && it->second == source.uri && (farClass.empty() || r.cls == farClass))
                results.push_back(&r);
        }
    } else if (auto it = source.values.find(property); it != source.values.end()) {
        if (const Resource* target = findUri(it->second))
            results.push_back(target);
    }
    return results;
}

namespace {

// Compares as numbers when both texts are numbers, else as texts.
int compareValues(const std::string& a, const std::string& b)
{
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a.c_str(), &endA);
    const double y = std::strtod(b.c_str(), &endB);
    if (!a.empty() && !b.empty() && *endA == '\0' && *endB == '\0')
        return x < y ? -1 : (x > y ? 1 : 0);
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// SQL-style LIKE: '%' any run, '_' one character.
bool like(const char* text, const char* pattern)
{
    if (*pattern == '\0')
        return *text == '\0';
    if (*pattern == '%')
        return like(text, pattern + 1) || (*text != '\0' && like(text + 1, pattern));
    return *text != '\0' && (*pattern == '_' || *pattern == *text) && like(text + 1, pattern + 1);
}

std::string boolText(const std::string& text)
{
    return text == "true" || text == "True" ? "1" : (text == "false" || text == "False" ? "0" : text);
}

} // namespace

bool SimGdaServer::passes(const pugi::xml_node& filter, const Resource& resource)
{
    const std::string op = filter.attribute("Operator").value();
    std::vector<pugi::xml_node> operands;
    for (pugi::xml_node n : filter.children())
        operands.push_back(n);
    auto truth = [&](size_t i) {
        return i < operands.size() && std::string(operands[i].name()) == "OpFilterNode" &&
               passes(operands[i], resource);
    };
    if (op == "And")
        return truth(0) && truth(1);
    if (op == "Or")
        return truth(0) || truth(1);
    if (op == "Not")
        return !truth(0);
    // A comparison: a property of the resource against a value.
    if (operands.empty() || std::string(operands[0].name()) != "PropFilterNode")
        return false;
    const std::string property = uriOf(readId(operands[0].child("PropId")));
    auto have = resource.values.find(property);
    if (op == "IsNull")
        return have == resource.values.end();
    if (have == resource.values.end() || operands.size() < 2)
        return false;
    const pugi::xml_node value = operands[1];
    std::string wanted;
    if (value.child("CV"))
        wanted = uriOf(readId(value.child("CV").child("ResId")));
    else if (value.child("SV").child("ResId"))
        wanted = uriOf(readId(value.child("SV").child("ResId")));
    else
        wanted = value.child("SV").child_value("V");
    const std::string actual = boolText(have->second);
    if (op == "Like")
        return like(actual.c_str(), wanted.c_str());
    const int c = compareValues(actual, boolText(wanted));
    if (op == "Equals")
        return c == 0;
    if (op == "NotEquals")
        return c != 0;
    if (op == "Less")
        return c < 0;
    if (op == "LessEquals")
        return c <= 0;
    if (op == "Greater")
        return c > 0;
    if (op == "GreaterEquals")
        return c >= 0;
    return false;
}

std::string SimGdaServer::applyUpdates(const Request& request)
{
    // Each forward difference: a known resource's listed values are replaced
    // (CHANGED); an unknown one is reported CREATED and not kept.
    std::vector<SimId> affected;
    std::vector<int32_t> verbs;
    for (pugi::xml_node desc = request.element.child("Diffs").child("ForwardDiffs").child("ResDesc"); desc;
         desc = desc.next_sibling("ResDesc")) {
        const SimId id = readId(desc.child("ResId"));
        affected.push_back(id);
        auto it = m_byId.find(id);
        verbs.push_back(it == m_byId.end() ? 1 : 2);
        if (it == m_byId.end())
            continue;
        Resource& r = m_resources[it->second];
        for (pugi::xml_node pv = desc.child("Values").child("PropVal"); pv; pv = pv.next_sibling("PropVal")) {
            const std::string property = uriOf(readId(pv.child("PropId")));
            const pugi::xml_node sv = pv.child("SV");
            if (property.empty())
                continue;
            r.values[property] = sv.child("ResId") ? uriOf(readId(sv.child("ResId"))) : std::string(sv.child_value("V"));
        }
    }
    if (!m_eventPath.empty() && request.forcedCode <= 0)
        m_toSend.push_back({m_eventPath, Envelope(changeEventIds(affected, verbs)), 0, true});
    else
        ++m_version;
    return request.reply(38, std::string());
}

std::string SimGdaServer::wrongClassReply(const Request& request, int32_t replyClass)
{
    if (replyClass == 0)
        replyClass = request.msgClass == 39 ? 42 : 40;
    switch (replyClass) {
    case 44: return request.reply(44, "<Version>" + num(m_version) + "</Version>");
    case 47: return request.reply(47, "<CurrentVersion>" + num(m_version) + "</CurrentVersion>");
    case 45: return changeEvent({}, {});
    default: return request.reply(replyClass, std::string());
    }
}

std::string SimGdaServer::answer(const Request& request)
{
    const pugi::xml_node& e = request.element;
    auto properties = [&] {
        std::vector<std::string> props;
        for (const SimId& id : readIds(e.child("PropSeq"), "PropId"))
            props.push_back(uriOf(id));
        return props;
    };
    auto openTransaction = [&](const std::vector<const Resource*>& results) {
        const pugi::xml_node filter = e.child("OpFilterNode");
        Transaction t;
        for (const Resource* r : results)
            if (!filter || passes(filter, *r))
                t.rows.push_back({r});
        t.properties = properties();
        const int32_t id = m_nextTransId++;
        m_transactions[id] = std::move(t);
        return request.reply(request.msgClass + 1, "<TransId>" + num(id) + "</TransId>");
    };
    switch (request.msgClass) {
    case 1:
        return daf("<RespConnect CliId=\"" + num(request.cliId) + "\" ReqId=\"" + num(request.reqId) +
                   "\" ProvId=\"1\"><ConnRslt><Code>Success</Code></ConnRslt></RespConnect>");
    case 3: return request.reply(4, std::string());
    case 5:
    {
        static const char* const capabilityNames[] = {"query",  "filteredQuery", "extendedQuery",
                                                      "update", "events",        "extendedID"};
        std::string capabilities;
        for (uint32_t bit = 0; bit < 6; ++bit)
            if ((m_capabilities & (1u << bit)) != 0)
                capabilities += "<Capabilities>" + std::string(capabilityNames[bit]) + "</Capabilities>";
        return request.reply(6, "<ServerStatus><StartTime>01-15-2026 08:30:00</StartTime><ServerState>running"
                                "</ServerState><ProductVersion>3.1.7</ProductVersion><VendorInfo>Simulated GDA server"
                                "</VendorInfo>" +
                                    capabilities + "</ServerStatus>");
    }
    case 7: {
        std::string items;
        for (pugi::xml_node uri = e.child("URI"); uri; uri = uri.next_sibling("URI")) {
            const Resource* r = findUri(uri.child_value());
            items += idElement("ResId", r != nullptr ? r->id : SimId());
            items += std::string("<OpRslt><Code>") + (r != nullptr ? codeText(0) : codeText(4)) + "</Code></OpRslt>";
        }
        return request.reply(8, items);
    }
    case 9: {
        std::string items;
        for (const SimId& id : readIds(e, "ResId")) {
            const Resource* r = find(id);
            items += "<URI>" + escape(r != nullptr ? r->uri : std::string()) + "</URI>";
            items += std::string("<OpRslt><Code>") + (r != nullptr ? codeText(0) : codeText(4)) + "</Code></OpRslt>";
        }
        return request.reply(10, items);
    }
    case 11: {
        const Resource* r = find(readId(e.child("ResId")));
        if (r == nullptr)
            return request.reply(12, std::string(), 4);
        const std::string desc = describe(*r, properties());
        // An empty description is left out (the reader wants one value at least).
        return request.reply(12, desc.find("<PropVal>") != std::string::npos ? desc : std::string());
    }
    case 13:
    case 19: {
        const std::string cls = uriOf(readId(e.child("ClassId")));
        std::vector<const Resource*> results;
        for (const Resource& r : m_resources)
            if (!cls.empty() && r.cls == cls)
                results.push_back(&r);
        return openTransaction(std::move(results));
    }
    case 15:
    case 21: {
        const pugi::xml_node assoc = e.child("Assoc");
        const std::string property = uriOf(readId(assoc.child("PropId")));
        const std::string far = uriOf(readId(assoc.child("ClassId")));
        const bool inverse = std::string(assoc.child_value("Inverse")) == "True";
        const Resource* source = find(readId(e.child("Source")));
        if (source == nullptr)
            return request.reply(request.msgClass + 1, "<TransId>0</TransId>", 4);
        return openTransaction(related(*source, property, far, inverse));
    }
    case 17:
    case 23:
        return request.reply(request.msgClass + 1, "<TransId>0</TransId><Tail/>", 3, "Not served here");
    case 25: {
        // One association join: a row per left resource and each resource
        // its association leads to.
        const pugi::xml_node join = e.child("JoinSeq").child("Join");
        const pugi::xml_node assocJoin = join.child("AssocJoin");
        if (!assocJoin || join.next_sibling("Join"))
            return request.reply(26, "<TransId>0</TransId>", 3, "Not served here");
        const std::string left = uriOf(readId(assocJoin.child("LeftClass")));
        const pugi::xml_node assoc = assocJoin.child("Assoc");
        const std::string property = uriOf(readId(assoc.child("PropId")));
        const std::string far = uriOf(readId(assoc.child("ClassId")));
        const bool inverse = std::string(assoc.child_value("Inverse")) == "True";
        Transaction t;
        for (const SimId& id : readIds(join.child("LeftProps"), "PropId"))
            t.properties.push_back(uriOf(id));
        for (const SimId& id : readIds(join.child("RightProps"), "PropId"))
            t.rightProperties.push_back(uriOf(id));
        for (const Resource& r : m_resources)
            if (!left.empty() && r.cls == left)
                for (const Resource* right : related(r, property, far, inverse))
                    t.rows.push_back({&r, right});
        const int32_t id = m_nextTransId++;
        m_transactions[id] = std::move(t);
        return request.reply(26, "<TransId>" + num(id) + "</TransId>");
    }
    case 27: {
        const int32_t id = std::atoi(e.child_value("TransId"));
        auto it = m_transactions.find(id);
        const size_t left = it == m_transactions.end() ? 0 : it->second.rows.size() - it->second.next;
        return request.reply(28, "<TransId>" + num(id) + "</TransId><MaxLeft>" + num(static_cast<int64_t>(left)) +
                                     "</MaxLeft>",
                             it == m_transactions.end() ? 1 : 0, "Unknown transaction");
    }
    case 29:
    case 31: {
        const int32_t id = std::atoi(e.child_value("TransId"));
        const int64_t records = std::max<int64_t>(0, e.attribute("Records").as_llong());
        auto it = m_transactions.find(id);
        if (it == m_transactions.end())
            return request.reply(request.msgClass + 1, "<TransId>" + num(id) + "</TransId>", 1, "Unknown transaction");
        Transaction& t = it->second;
        std::string batch;
        for (int64_t n = 0; n < records && t.next < t.rows.size(); ++n) {
            const std::vector<const Resource*>& row = t.rows[t.next++];
            if (request.msgClass == 29) {
                batch += describe(*row.front(), t.properties);
                continue;
            }
            batch += "<ResDescSeq>";
            for (size_t i = 0; i < row.size(); ++i)
                batch += describe(*row[i], i == 0 ? t.properties : t.rightProperties);
            batch += "</ResDescSeq>";
        }
        const bool more = t.next < t.rows.size();
        const char* wrap = request.msgClass == 29 ? "ResDescSeq" : "ResDescSeqs";
        return request.reply(request.msgClass + 1,
                             "<TransId>" + num(id) + "</TransId>" +
                                 (batch.empty() ? std::string()
                                                : "<" + std::string(wrap) + ">" + batch + "</" + wrap + ">"),
                             more ? 2 : 0);
    }
    case 33: {
        const int32_t id = std::atoi(e.child_value("TransId"));
        const bool known = m_transactions.erase(id) > 0;
        return request.reply(34, "<TransId>" + num(id) + "</TransId>", known ? 0 : 1, "Unknown transaction");
    }
    case 35: {
        const SimId prototype = readId(e.child("Prototype"));
        const int64_t howMany = std::min<int64_t>(1000, std::max<int64_t>(0, std::atoll(e.child_value("HowMany"))));
        std::string ids;
        for (int64_t i = 0; i < howMany; ++i) {
            SimId id = prototype;
            id.fragLo = m_nextFrag++;
            ids += idElement("ResId", id);
        }
        return request.reply(36, ids);
    }
    case 37: return applyUpdates(request);
    case 39: m_eventPath = e.child_value("Path"); return request.reply(40, std::string());
    case 41: m_eventPath.clear(); return request.reply(42, std::string());
    case 43: return request.reply(44, "<Version>" + num(m_version) + "</Version>");
    case 46: {
        const uint64_t version = std::strtoull(e.child_value("Version"), nullptr, 10);
        const bool mustExist = std::string(e.child_value("VersionMustExist")) == "1";
        const bool known = version <= m_version;
        return request.reply(47, "<CurrentVersion>" + num(m_version) + "</CurrentVersion>",
                             mustExist && !known ? 1 : 0, "Unknown version");
    }
    default: return request.reply(request.msgClass + 1, std::string(), 1, "Unsupported request");
    }
}

void SimGdaServer::handle(const pyl::BytesMessage& message)
{
    pyl::BytesMessage copy = message;
    std::string text(copy.getBodyLength(), '\0');
    size_t count = 0;
    copy.readBytes(text.data(), text.size(), count);
    text.resize(count);
    Seen seen;
    seen.bytes = text.size();
    try {
        const pyl::Destination replyTo = message.getJMSReplyTo();
        seen.replyTo = replyTo.isNull() ? std::string() : replyTo.getName();
    } catch (const pyl::Exception&) {
        // Sent without a reply-to address: nothing can be answered.
    }
    pugi::xml_document doc;
    const bool parsed = doc.load_buffer(text.data(), text.size());
    const pugi::xml_node common = doc.child("Envelope").child("Header").child("Common");
    seen.category = common.attribute("Cat").value();
    seen.version = std::string(common.attribute("Major").value()) + "." + common.attribute("Minor").value() + "." +
                   common.attribute("Subminor").value();
    const pugi::xml_node dafMsg =
        parsed ? doc.child("Envelope").child("Body").child("ZebDafMsg")
                                                  : pugi::xml_node();
    Request request;
    for (pugi::xml_node n = dafMsg.first_child(); n; n = n.next_sibling())
        if (std::string(n.name()) != "Hdr")
            request.element = n;
    request.msgClass = ClassCode(request.element.name());
    // Requests are the odd classes up to 43, and 46.
    const bool isRequest = (request.msgClass % 2 == 1 && request.msgClass != 45) || request.msgClass == 46;
    if (!dafMsg || !isRequest) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_bad;
        m_changed.notify_all();
        return;
    }
    // Connect and Disconnect carry the ids on the class element, the others in OpReq.
    const pugi::xml_node ids =
        request.msgClass == 1 || request.msgClass == 3 ? request.element : request.element.child("OpReq");
    request.cliId = ids.attribute("CliId").as_int();
    request.provId = ids.attribute("ProvId").as_int();
    request.reqId = ids.attribute("ReqId").as_int();
    seen.msgClass = request.msgClass;
    seen.cliId = request.cliId;
    seen.provId = request.provId;
    seen.reqId = request.reqId;

    bool drop = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(seen);
        m_changed.notify_all();
        if (m_silent)
            return;
        Step step;
        if (!m_script.empty()) {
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
        Outgoing out{seen.replyTo, std::string(), nowMs() + step.delayMs, false};
        switch (step.action) {
        case Action::Fault: out.body = FaultEnvelope("Request could not be processed"); break;
        case Action::Garbage: out.body = "<Envelope><Body>not a reply"; break;
        case Action::BadBody:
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
        auto it = std::stable_partition(m_toSend.begin(), m_toSend.end(),
                                        [now](const Outgoing& o) { return o.dueMs <= now; });
        due.assign(m_toSend.begin(), it);
        m_toSend.erase(m_toSend.begin(), it);
    }
    for (const Outgoing& out : due)
        send(out);
}

void SimGdaServer::send(const Outgoing& out)
{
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
    const std::string to = queue.empty() ? m_eventPath : queue;
    if (to.empty())
        return;
    m_toSend.push_back({to, Envelope(changeEvent(affectedUris, verbs)), 0, true});
}

void SimGdaServer::SendRaw(const std::string& queue, const std::string& body, bool permanent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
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
    return m_connects;
}

std::string SimGdaServer::EventPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_eventPath;
}

} // namespace holtar_sim
