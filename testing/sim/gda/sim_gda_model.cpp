// The simulated model data server's model: loading the fixture, finding
// resources, describing them, their associations, the filters of queries,
// and the change events.
#include "sim_gda_request.h"

#include <algorithm>
#include <stdexcept>

namespace holtar_sim {

using namespace gda_text;

// Every id gets the root's container attribute as cntrLo and the element's frag attribute as
// fragLo; cntrHi and fragHi stay 0. Only Class, Property and Resource elements are kept. A missing
// CimModel root or file with no such elements ends in the empty-model exception.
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
        // With a duplicate id or URI, the later entry wins in the lookup maps, while both stay in
        // m_resources.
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
    // The returned pointer addresses an element of m_resources, which is only appended to in
    // loadModel.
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

void SimGdaServer::SetVersion(uint32_t version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version = version;
}

std::string SimGdaServer::valueElement(const std::string& property, const std::string& text)
{
    auto type = m_propertyTypes.find(property);
    // A property with no declared type is written as a string.
    const std::string kind = type == m_propertyTypes.end() ? "string" : type->second;
    // A resource value holds the target's URI, and the reply carries the target's id; an unknown
    // URI yields a default SimId.
    if (kind == "resource")
        return "<SV DT=\"resource\">" + idElement("ResId", IdOf(text)) + "</SV>";
    if (kind == "double") {
        char buf[64];
        // Doubles are rewritten in exponent form, so "2.5" goes out as "2.500000e+00". Text that
        // does not parse becomes 0.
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
    // With no property list, every value is described, in the map's order, which is by property
    // URI. With a list, values are described in the list's order, and a listed property the
    // resource lacks is skipped.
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
    // Verbs outside 1 to 5 are dropped. The ids and verbs lists are written independently, so
    // their lengths need not match.
    for (int32_t v : verbs)
        if (v >= 1 && v <= 5)
            verbList += "<Verb>" + std::string(verbTexts[v - 1]) + "</Verb>";
    // Each event raises the version by one and reports both numbers: with m_version at 7, Version
    // is 8 and OriginalVersion is 7.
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
    // The inverse direction scans every resource whose value for the property is the source's URI,
    // and keeps only those of farClass when it is non-empty. The forward direction follows the
    // source's own value and yields at most one resource, without checking its class.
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
    // Numeric comparison applies only when both texts are non-empty and parse completely. For
    // example, "10" against "9" gives 1, whereas a text comparison would give -1.
    if (!a.empty() && !b.empty() && *endA == '\0' && *endB == '\0')
        return x < y ? -1 : (x > y ? 1 : 0);
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// SQL-style LIKE: '%' any run, '_' one character.
bool like(const char* text, const char* pattern)
{
    if (*pattern == '\0')
        return *text == '\0';
    // '%' first tries to match nothing, then consumes one character and retries. So "ab%" matches
    // "ab" and "abc", and "a_c" matches "abc" but not "ac".
    if (*pattern == '%')
        return like(text, pattern + 1) || (*text != '\0' && like(text + 1, pattern));
    return *text != '\0' && (*pattern == '_' || *pattern == *text) && like(text + 1, pattern + 1);
}

std::string boolText(const std::string& text)
{
    // This makes "True" and "true" compare equal to "1", and "False" and "false" equal to "0". Any
    // other text is returned unchanged.
    return text == "true" || text == "True" ? "1" : (text == "false" || text == "False" ? "0" : text);
}

} // namespace

bool SimGdaServer::passes(const pugi::xml_node& filter, const Resource& resource)
{
    const std::string op = filter.attribute("Operator").value();
    std::vector<pugi::xml_node> operands;
    for (pugi::xml_node n : filter.children())
        operands.push_back(n);
    // A logical operand counts as true only if it exists and is itself an OpFilterNode that
    // passes. And and Or read just the first two children.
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
    // IsNull holds exactly when the resource has no value for the property. Every other comparison
    // fails on a missing value or a missing second operand.
    if (op == "IsNull")
        return have == resource.values.end();
    if (have == resource.values.end() || operands.size() < 2)
        return false;
    const pugi::xml_node value = operands[1];
    std::string wanted;
    // A CV, or an SV carrying a ResId, is compared as the target's URI, matching how association
    // values are stored. Otherwise the SV's V text is used.
    if (value.child("CV"))
        wanted = uriOf(readId(value.child("CV").child("ResId")));
    else if (value.child("SV").child("ResId"))
        wanted = uriOf(readId(value.child("SV").child("ResId")));
    else
        wanted = value.child("SV").child_value("V");
    const std::string actual = boolText(have->second);
    // Like uses the raw pattern, while the other operators also normalise the wanted text through
    // boolText.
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
    // An unrecognised operator rejects every resource.
    return false;
}

} // namespace holtar_sim
