// The simulated model data server's answers: the reply to each request class
// from the model, updates applied to it, and a reply of the wrong class.
#include "sim_gda_request.h"

#include <algorithm>

namespace holtar_sim {

using namespace gda_text;

// Each ResDesc under Diffs/ForwardDiffs adds one entry to affected and one to verbs, so both lists
// stay the same length and in document order. Only the values named in the difference are
// overwritten; other values of the resource stay as they were.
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
        // 1 and 2 are the verb codes that changeEventIds renders as CREATED and CHANGED.
        verbs.push_back(it == m_byId.end() ? 1 : 2);
        if (it == m_byId.end())
            continue;
        Resource& r = m_resources[it->second];
        for (pugi::xml_node pv = desc.child("Values").child("PropVal"); pv; pv = pv.next_sibling("PropVal")) {
            const std::string property = uriOf(readId(pv.child("PropId")));
            const pugi::xml_node sv = pv.child("SV");
            // A PropId that names no model resource gives an empty URI, and that value is dropped.
            if (property.empty())
                continue;
            // A resource-valued SV is stored as the target's URI, which is the form related() and
            // describe() expect for association values; any other SV stores its V text as it
            // stands.
            r.values[property] = sv.child("ResId") ? uriOf(readId(sv.child("ResId"))) : std::string(sv.child_value("V"));
        }
    }
    // The event goes out on the next sendDue with dueMs 0, to the named queue given by the last
    // enabling. changeEventIds raises m_version itself, so the else branch raises it here instead.
    // Either way one update raises the version by exactly one, for example from 7 to 8.
    if (!m_eventPath.empty() && request.forcedCode <= 0)
        m_toSend.push_back({m_eventPath, Envelope(changeEventIds(affected, verbs)), 0, true});
    else
        ++m_version;
    return request.reply(38, std::string());
}

std::string SimGdaServer::wrongClassReply(const Request& request, int32_t replyClass)
{
    // The default reply class depends on the request class. For a request of class 39 (event
    // enabling) it is 42, because 40 would be that request's right answer; for any other class it
    // is 40.
    if (replyClass == 0)
        replyClass = request.msgClass == 39 ? 42 : 40;
    switch (replyClass) {
    case 44: return request.reply(44, "<Version>" + num(m_version) + "</Version>");
    case 47: return request.reply(47, "<CurrentVersion>" + num(m_version) + "</CurrentVersion>");
    // This change event also raises m_version, because changeEventIds always does.
    case 45: return changeEvent({}, {});
    default: return request.reply(replyClass, std::string());
    }
}

// Dispatches on the request class and returns the reply text. The reply class is the request class
// plus one. Cases that open a transaction store it in m_transactions, where the paging classes 27
// to 33 later find it by TransId.
std::string SimGdaServer::answer(const Request& request)
{
    const pugi::xml_node& e = request.element;
    // Reads the requested property ids as URIs. An id unknown to the model becomes an empty
    // string, which matches no value in describe().
    auto properties = [&] {
        std::vector<std::string> props;
        for (const SimId& id : readIds(e.child("PropSeq"), "PropId"))
            props.push_back(uriOf(id));
        return props;
    };
    // Every result becomes a one-resource row. When the request carries an OpFilterNode, only the
    // resources that pass it are kept. after is appended to the reply body after the TransId.
    auto openTransaction = [&](const std::vector<const Resource*>& results, const std::string& after = "") {
        const pugi::xml_node filter = e.child("OpFilterNode");
        Transaction t;
        for (const Resource* r : results)
            if (!filter || passes(filter, *r))
                t.rows.push_back({r});
        t.properties = properties();
        // Transaction ids count up from 1 and are never reused, so 0 is free to mean "no
        // transaction" in the failure replies below.
        const int32_t id = m_nextTransId++;
        m_transactions[id] = std::move(t);
        return request.reply(request.msgClass + 1, "<TransId>" + num(id) + "</TransId>" + after);
    };
    switch (request.msgClass) {
    case 1:
        // The connect answer is built directly rather than through reply(). It echoes the client's
        // CliId and ReqId and always announces ProvId 1.
        return daf("<RespConnect CliId=\"" + num(request.cliId) + "\" ReqId=\"" + num(request.reqId) +
                   "\" ProvId=\"1\"><ConnRslt><Code>Success</Code></ConnRslt></RespConnect>");
    case 3: return request.reply(4, std::string());
    case 5:
    {
        // The array index is the bit number. The default mask 27 (binary 11011) sets bits 0, 1, 3
        // and 4, which yields query, filteredQuery, update and events.
        static const char* const capabilityNames[] = {"query",  "filteredQuery", "extendedQuery",
                                                      "update", "events",        "extendedID"};
        std::string capabilities;
        for (uint32_t bit = 0; bit < 6; ++bit)
            if ((m_capabilities & (1u << bit)) != 0)
                capabilities += "<Capabilities>" + std::string(capabilityNames[bit]) + "</Capabilities>";
        return request.reply(6, "<ServerStatus><StartTime>" + m_startTime +
                                    "</StartTime><ServerState>running</ServerState><ProductVersion>3.1.7"
                                    "</ProductVersion><VendorInfo>Simulated GDA server</VendorInfo>" +
                                    capabilities + "</ServerStatus>");
    }
    case 7: {
        std::string items;
        // The reply has one ResId and OpRslt pair per URI, in request order. An unknown URI gets a
        // default SimId and code 4 instead of 0.
        for (pugi::xml_node uri = e.child("URI"); uri; uri = uri.next_sibling("URI")) {
            const Resource* r = findUri(uri.child_value());
            items += idElement("ResId", r != nullptr ? r->id : SimId());
            items += std::string("<OpRslt><Code>") + (r != nullptr ? codeText(0) : codeText(4)) + "</Code></OpRslt>";
        }
        return request.reply(8, items);
    }
    case 9: {
        std::string items;
        // This is the reverse lookup of case 7: an unknown id gets an empty URI and code 4.
        for (const SimId& id : readIds(e, "ResId")) {
            const Resource* r = find(id);
            items += "<URI>" + escape(r != nullptr ? r->uri : std::string()) + "</URI>";
            items += std::string("<OpRslt><Code>") + (r != nullptr ? codeText(0) : codeText(4)) + "</Code></OpRslt>";
        }
        return request.reply(10, items);
    }
    case 11: {
        const Resource* r = find(readId(e.child("ResId")));
        // An unknown resource gets an empty reply body, passed with code 4 as its third argument.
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
        // Class and property entries have an empty cls. The non-empty check keeps a ClassId
        // unknown to the model from selecting them, so that case yields an empty result set.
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
        // An unknown source opens no transaction; the reply carries TransId 0.
        if (source == nullptr)
            return request.reply(request.msgClass + 1, "<TransId>0</TransId>", 4);
        return openTransaction(related(*source, property, far, inverse));
    }
    case 17:
    case 23: {
        // Descendants: the resources the path leads to from the sources, and
        // on from each of those along the path again, each once, in the order
        // found. The whole path is used, so the tail is empty.
        struct Step {
            std::string property, far;
            bool inverse = false;
        };
        // Each Assoc in Path becomes one hop, in document order.
        std::vector<Step> path;
        for (pugi::xml_node assoc = e.child("Path").child("Assoc"); assoc; assoc = assoc.next_sibling("Assoc"))
            path.push_back({uriOf(readId(assoc.child("PropId"))), uriOf(readId(assoc.child("ClassId"))),
                            std::string(assoc.child_value("Inverse")) == "True"});
        std::vector<const Resource*> frontier;
        for (const SimId& id : readIds(e.child("Sources"), "ResId")) {
            const Resource* source = find(id);
            // A single unknown source fails the whole request with TransId 0; no transaction is
            // opened.
            if (source == nullptr)
                return request.reply(request.msgClass + 1, "<TransId>0</TransId><Tail/>", 4);
            frontier.push_back(source);
        }
        // The sources start in seen, so they are never reported as their own descendants. results
        // keeps the order of discovery.
        std::vector<const Resource*> seen(frontier), results;
        // Each round follows the whole path from every frontier resource. For path A then B, each
        // resource reached by A, then B, is new. Those new resources form the next frontier, so
        // the loop ends once a round finds nothing unseen. An empty path gives no results.
        while (!frontier.empty() && !path.empty()) {
            std::vector<const Resource*> next;
            for (const Resource* from : frontier) {
                std::vector<const Resource*> reached{from};
                // reached moves one hop at a time. Once it is empty, the remaining hops add
                // nothing.
                for (const Step& step : path) {
                    std::vector<const Resource*> further;
                    for (const Resource* r : reached)
                        for (const Resource* to : related(*r, step.property, step.far, step.inverse))
                            further.push_back(to);
                    reached = std::move(further);
                }
                for (const Resource* r : reached)
                    if (std::find(seen.begin(), seen.end(), r) == seen.end()) {
                        seen.push_back(r);
                        results.push_back(r);
                        next.push_back(r);
                    }
            }
            frontier = std::move(next);
        }
        return openTransaction(results, "<Tail/>");
    }
    case 25: {
        // One association join: a row per left resource and each resource
        // its association leads to.
        const pugi::xml_node join = e.child("JoinSeq").child("Join");
        const pugi::xml_node assocJoin = join.child("AssocJoin");
        // Only a request whose first Join is an AssocJoin and that has no second Join is served.
        // Anything else gets TransId 0 and code 3.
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
        // Rows pair each resource of the left class with each resource its association reaches. A
        // left resource that reaches none adds no row. No OpFilterNode is consulted here.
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
        // MaxLeft is the number of rows not yet paged out. For example, 5 rows with next at 2 give
        // 3. An unknown id gives 0 and code 1.
        const size_t left = it == m_transactions.end() ? 0 : it->second.rows.size() - it->second.next;
        return request.reply(28, "<TransId>" + num(id) + "</TransId><MaxLeft>" + num(static_cast<int64_t>(left)) +
                                     "</MaxLeft>",
                             it == m_transactions.end() ? 1 : 0, "Unknown transaction");
    }
    case 29:
    case 31: {
        const int32_t id = std::atoi(e.child_value("TransId"));
        // A missing or negative Records value reads as 0, which returns no rows and leaves next
        // where it was.
        const int64_t records = std::max<int64_t>(0, e.attribute("Records").as_llong());
        auto it = m_transactions.find(id);
        if (it == m_transactions.end())
            return request.reply(request.msgClass + 1, "<TransId>" + num(id) + "</TransId>", 1, "Unknown transaction");
        Transaction& t = it->second;
        std::string batch;
        // next advances across calls, so successive requests continue where the previous one
        // stopped. An exhausted transaction stays in the map until class 33 closes it.
        for (int64_t n = 0; n < records && t.next < t.rows.size(); ++n) {
            const std::vector<const Resource*>& row = t.rows[t.next++];
            // Class 29 describes only the first resource of a row. Class 31 describes every
            // resource of the row, using the left property list for position 0 and the right list
            // for the rest.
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
        // An empty batch omits the wrapper element. Code 2 marks that rows remain: with 5 rows and
        // Records 2, the first two calls return code 2 and the third returns code 0.
        return request.reply(request.msgClass + 1,
                             "<TransId>" + num(id) + "</TransId>" +
                                 (batch.empty() ? std::string()
                                                : "<" + std::string(wrap) + ">" + batch + "</" + wrap + ">"),
                             more ? 2 : 0);
    }
    case 33: {
        const int32_t id = std::atoi(e.child_value("TransId"));
        // Closing removes the transaction. A second close of the same id answers code 1.
        const bool known = m_transactions.erase(id) > 0;
        return request.reply(34, "<TransId>" + num(id) + "</TransId>", known ? 0 : 1, "Unknown transaction");
    }
    case 35: {
        const SimId prototype = readId(e.child("Prototype"));
        // HowMany is clamped to the range 0 to 1000. Each new id copies the prototype's other
        // words and takes fragLo from a counter that starts at 100000 and is shared by all
        // requests.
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
    // The path stored here is where applyUpdates and PublishChange send events. Class 41 clears
    // it, which disables events.
    case 39: m_eventPath = e.child_value("Path"); return request.reply(40, std::string());
    case 41: m_eventPath.clear(); return request.reply(42, std::string());
    case 43: return request.reply(44, "<Version>" + num(m_version) + "</Version>");
    case 46: {
        const uint64_t version = std::strtoull(e.child_value("Version"), nullptr, 10);
        const bool mustExist = std::string(e.child_value("VersionMustExist")) == "1";
        // Any version up to the current one counts as known. Only VersionMustExist set to "1"
        // turns a later version into code 1.
        const bool known = version <= m_version;
        return request.reply(47, "<CurrentVersion>" + num(m_version) + "</CurrentVersion>",
                             mustExist && !known ? 1 : 0, "Unknown version");
    }
    // Classes without a case, including 45, 47 and even codes, are answered with the next class
    // and code 1.
    default: return request.reply(request.msgClass + 1, std::string(), 1, "Unsupported request");
    }
}

} // namespace holtar_sim
