// The simulated name space's answers: GetProperties property lists keyed by
// resource identifier, resource path, item identifier or item path, and
// Browse pages of branches and items with type filter and continuation.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include <pugixml.hpp>

#include "sim_hsda_names.h"
#include "sim_hsda_points.h"
#include "sim_xml.h"

namespace holtar_sim {

using namespace xml;

namespace {

// Reported as parentResourceID for the root, the one node with no parent.
const char* const kNullId = "{00000000-00000000-00000000-00000000}";

// Current UTC time to whole seconds as YYYY-MM-DDTHH:MM:SSZ, the timestamp of every item property
// answer; gmtime_r fills the local tm rather than a shared static buffer.
std::string NowText()
{
    const time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// One named property with a typed value: name and value are escaped, the type is written as given,
// so callers pass only fixed type names.
std::string Property(const std::string& name, const char* type, const std::string& value)
{
    return "<Properties Name=\"" + esc(name) + "\"><Value type=\"" + type + "\">" + esc(value) +
           "</Value></Properties>";
}

// A property name this name space does not answer: no value, ResultID E_INVALIDPID, so one unknown
// name does not fail the rest of the list.
std::string Refused(const std::string& name)
{
    return "<Properties Name=\"" + esc(name) + "\" ResultID=\"E_INVALIDPID\"/>";
}

// The text of each child element of that name, in document order; empty when there is none.
std::vector<std::string> Texts(const pugi::xml_node& node, const char* name)
{
    std::vector<std::string> out;
    for (const pugi::xml_node& c : children(node, name))
        out.push_back(c.text().get());
    return out;
}

} // namespace

bool SimHSDANames::IsNameKey(const std::string& itemPath, const std::string& itemName)
{
    // An empty ItemPath with an empty ItemName is the root key, which PropertyLists answers with
    // the root node.
    return itemPath == "ResourceID" || itemPath == "ResourcePath" || itemPath == "ItemID" || itemPath == "ItemPath" ||
           (itemPath.empty() && itemName.empty());
}

// known is set to true first and turns false only when the name falls through to Refused.
std::string SimHSDANames::NodeProperty(const Node& n, const std::string& name, bool& known) const
{
    known = true;
    if (name == "pathname")
        return Property(name, "string", Path(n));
    if (name == "resourceID")
        return Property(name, "string", Id(n));
    if (name == "parentResourceID") {
        const std::optional<Node> parent = Parent(n);
        // Only the root has no parent, so it is the only node that reports kNullId.
        return Property(name, "string", parent ? Id(*parent) : kNullId);
    }
    if (name == "typeResourceID")
        return Property(name, "string", TypeId(n));
    if (name == "label")
        return Property(name, "string", Label(n));
    if (name == "description")
        return Property(name, "string", Description(n));
    if (name == "isLeaf")
        return Property(name, "boolean", n.kind == Measurement ? "true" : "false");
    known = false;
    return Refused(name);
}

std::string SimHSDANames::ItemPropertyValue(const Node& n, size_t index, const std::string& name, bool& known) const
{
    const ItemProperty& p = m_properties[index];
    // The item's path is the measurement's path plus the property name, e.g.
    // Grid.S001.B01.M001.value. This path, not the identifier, drives the value type and the
    // generated value below.
    const std::string path = Path(n) + "." + p.name;
    known = true;
    if (name == "pathname")
        return Property(name, "string", path);
    if (name == "resourceID")
        return Property(name, "string", Id(n));
    if (name == "propertyID")
        return Property(name, "string", p.id);
    if (name == "label")
        return Property(name, "string", p.name);
    if (name == "description")
        return Property(name, "string", p.name + " of " + Path(n));
    if (name == "isLeaf")
        return Property(name, "boolean", "true");
    if (name == "value") {
        // Generated at generation 0 with the type taken from the path's last segment, so it is the
        // same text a subscription's first answer gives for that path.
        const char* type = SimHSDAPoints::ValueType(path);
        return Property(name, type, SimHSDAPoints::ValueText(path, type, 0));
    }
    if (name == "quality")
        return Property(name, "int", "192"); // good
    if (name == "timestamp")
        return Property(name, "dateTime", NowText());
    if (name == "accessRights")
        return Property(name, "int", p.name == "value" ? "3" : "1");
    if (name == "scanRate")
        return Property(name, "int", "1000");
    known = false;
    return Refused(name);
}

// Answers keys in request order, one PropertyLists per ItemIDs key, echoing the key's ItemPath and
// ItemName. Inside a found key, the requested property names are answered in request order, each
// either a value or a Refused entry.
std::string SimHSDANames::PropertyLists(const pugi::xml_node& request) const
{
    const std::vector<std::string> names = Texts(request, "PropertyNames");
    std::string out;
    for (const pugi::xml_node& key : children(request, "ItemIDs")) {
        const std::string kind = attr(key, "ItemPath");
        const std::string name = attr(key, "ItemName");
        std::string head = "<PropertyLists";
        if (!kind.empty())
            head += " ItemPath=\"" + esc(kind) + "\"";
        if (!name.empty())
            head += " ItemName=\"" + esc(name) + "\"";
        std::string body;
        bool found = false;
        bool known = false;
        if (kind == "ItemID" || kind == "ItemPath") {
            // ItemID and ItemPath keys name an item: a measurement plus a property index, answered
            // with the item properties.
            const auto item = kind == "ItemID" ? ItemById(name) : ItemByPath(name);
            if (item) {
                found = true;
                for (const std::string& n : names)
                    body += ItemPropertyValue(item->first, item->second, n, known);
            }
        } else {
            std::optional<Node> node;
            // With an empty ItemPath the name is not looked at: Node{} defaults to the root.
            if (kind.empty())
                node = Node{}; // the root key
            else
                node = kind == "ResourceID" ? ById(name) : ByPath(name);
            if (node) {
                found = true;
                for (const std::string& n : names)
                    body += NodeProperty(*node, n, known);
            }
        }
        // A key that resolves to nothing gets one self-closing element: path-keyed misses answer
        // E_UNKNOWNITEMPATH, identifier misses E_UNKNOWNITEMNAME.
        if (!found)
            out += head + " ResultID=\"" +
                   (kind == "ItemPath" || kind == "ResourcePath" ? "E_UNKNOWNITEMPATH" : "E_UNKNOWNITEMNAME") + "\"/>";
        else
            out += head + ">" + body + "</PropertyLists>";
    }
    return out;
}

std::string SimHSDANames::Browse(const pugi::xml_node& request, std::string& attrs) const
{
    // The browse position is always a resource identifier; an item identifier or a path does not
    // resolve here.
    const std::optional<Node> parent = ById(attr(request, "ItemName"));
    if (!parent)
        return "<Errors ID=\"E_UNKNOWNITEMNAME\"><Text>unknown browse position</Text></Errors>";
    const std::string filter = attr(request, "BrowseFilter");
    const std::string typeFilter = attr(request, "VendorFilter");
    const std::vector<std::string> names = Texts(request, "PropertyNames");
    // BrowseFilter "item" drops branches, "branch" drops items, and any other value, empty
    // included, keeps both.
    const bool branches = filter != "item";
    const bool items = filter != "branch";

    // Every element of the position in order: branches, then items.
    struct Entry {
        Node node;
        int64_t property = -1; // an item: the property's index
    };
    std::vector<Entry> all;
    if (branches)
        for (const Node& child : Children(*parent))
            if (typeFilter.empty() || typeFilter == TypeId(child) || typeFilter == TypeName(child))
                all.push_back({child, -1});
    // Items exist only under a measurement: one per item property, all sharing the measurement
    // node and differing by index.
    if (items && parent->kind == Measurement)
        for (size_t i = 0; i < m_properties.size(); ++i)
            all.push_back({*parent, static_cast<int64_t>(i)});

    const std::string continuation = attr(request, "ContinuationPoint");
    size_t first = 0;
    // A continuation point is the index of the first entry to return, as written by an earlier
    // page. Trailing non-digits or an index past the end are refused; an index equal to the size
    // gives an empty page.
    if (!continuation.empty()) {
        char* end = nullptr;
        first = static_cast<size_t>(std::strtoull(continuation.c_str(), &end, 10));
        if (end == nullptr || *end != '\0' || first > all.size())
            return "<Errors ID=\"E_INVALIDCONTINUATIONPOINT\"><Text>bad continuation point</Text></Errors>";
    }
    // MaxElementsReturned missing, zero or negative returns everything from first on. Example: 5
    // entries with 2 per page give entries 0–1 and continuation 2, then 2–3 and 4, then entry 4
    // and no continuation.
    const int64_t max = std::atoll(attr(request, "MaxElementsReturned").c_str());
    const size_t last = max > 0 ? std::min(all.size(), first + static_cast<size_t>(max)) : all.size();

    std::string out;
    bool known = false;
    for (size_t i = first; i < last; ++i) {
        const Entry& e = all[i];
        if (e.property < 0) {
            // A branch is addressed by its resource identifier; HasChildren is false only for
            // measurements.
            out += "<Elements Name=\"" + esc(Label(e.node)) + "\" ItemPath=\"ResourceID\" ItemName=\"" + Id(e.node) +
                   "\" IsItem=\"false\" HasChildren=\"" + (e.node.kind == Measurement ? "false" : "true") + "\">";
            for (const std::string& n : names)
                out += NodeProperty(e.node, n, known);
        } else {
            const ItemProperty& p = m_properties[static_cast<size_t>(e.property)];
            // An item's ItemName is the measurement's identifier followed by the property's, the
            // item identifier form that ItemById parses.
            out += "<Elements Name=\"" + esc(p.name) + "\" ItemPath=\"ItemID\" ItemName=\"" + Id(e.node) + p.id +
                   "\" IsItem=\"true\" HasChildren=\"false\">";
            for (const std::string& n : names)
                out += ItemPropertyValue(e.node, static_cast<size_t>(e.property), n, known);
        }
        out += "</Elements>";
    }
    // attrs is written only when entries remain; otherwise it is left as the caller passed it.
    if (last < all.size())
        attrs = " ContinuationPoint=\"" + std::to_string(last) + "\" MoreElements=\"true\"";
    return out;
}

} // namespace holtar_sim
