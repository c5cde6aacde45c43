/*
 * Serves a fixed tree of resources, a root with substations below it and bays below those, to
 * GetProperties and Browse requests; bays are the leaves and carry a value and a state item. The
 * constructor builds the flat node list that lookups by id text or by path scan. Answer decides
 * whether a request belongs here, records its raw text and builds the reply under m_mutex, which
 * also guards the shape and error settings the reply builders read. Ids are brace-wrapped
 * hexadecimal texts made by braced.
 */
#include "sim_tsda_namespace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim_xml.h"

namespace holtar_sim {

using namespace xml;

namespace {

const char* const kClassModel = "IECTC57ClassModel";
const char* const kNullId = "{00000000-00000000-00000000-00000000}";

std::string braced(uint32_t high, uint32_t low)
{
    char text[40];
    // Writes high and low as eight uppercase hex digits in the first and last groups, the middle
    // groups zero; the result is 37 characters, which fits the 40-character buffer with its
    // terminator.
    std::snprintf(text, sizeof text, "{%08X-00000000-00000000-%08X}", high, low);
    return text;
}

std::string replyBase(const char* name, const std::string& handle)
{
    // Every name space reply states ServerState running, whatever SetStatus set on the server.
    return std::string("<") + name + " RcvTime=\"" + kSimTsdaReplyTime + "\" ReplyTime=\"" + kSimTsdaReplyTime +
           "\" ClientRequestHandle=\"" + esc(handle) + "\" ServerState=\"running\"/>";
}

std::string property(const std::string& name, const char* type, const std::string& value)
{
    return "<Properties Name=\"" + esc(name) + "\"><Value type=\"" + type + "\">" + esc(value) +
           "</Value></Properties>";
}

std::string badProperty(const std::string& name)
{
    // The answer for a property name that this node or item does not serve.
    return "<Properties Name=\"" + esc(name) + "\" ResultID=\"E_INVALIDPID\"/>";
}

std::vector<std::string> names(const pugi::xml_node& request)
{
    // The requested property names in request order; with none, lists and elements carry no
    // properties.
    std::vector<std::string> out;
    for (const pugi::xml_node& n : children(request, "PropertyNames"))
        out.emplace_back(n.text().get());
    return out;
}

} // namespace

const char* const SimTSDANameSpace::kValueProperty = "{00000020-00000000-00000000-00000001}";
const char* const SimTSDANameSpace::kStateProperty = "{00000020-00000000-00000000-00000002}";

std::string SimTSDANameSpace::NodeId(int32_t node, uint32_t nameSpace)
{
    // The name space number goes into the upper 16 bits of the first group; e.g. node 5 in name
    // space 2 gives {00020010-00000000-00000000-00000005}.
    return braced(0x10 | (nameSpace << 16), static_cast<uint32_t>(node));
}

void SimTSDANameSpace::SetNameSpaceNumber(uint32_t number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the low 16 bits are kept, so 0x12345 is stored as 0x2345 and NodeId cannot carry it
    // past its first group.
    m_number = number & 0xFFFF;
}

uint32_t SimTSDANameSpace::NameSpaceNumber()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_number;
}

std::string SimTSDANameSpace::TypeId(int32_t type)
{
    return braced(0x30, static_cast<uint32_t>(type));
}

SimTSDANameSpace::SimTSDANameSpace(int32_t substations, int32_t baysPerSubstation)
    : m_substations(substations), m_bays(baysPerSubstation)
{
    // The root has id 1 and parent 0, which parentResourceID answers as kNullId; substations are
    // type 2 under it and bays are type 3 leaves with paths such as Root/Sub2/Bay1. Substations
    // all come before bays in the list.
    m_nodes.push_back(Node{1, 0, 1, "Root", "Root", false});
    for (int32_t s = 1; s <= substations; ++s) {
        const std::string label = "Sub" + std::to_string(s);
        m_nodes.push_back(Node{SubstationNode(s), 1, 2, label, "Root/" + label, false});
    }
    for (int32_t s = 1; s <= substations; ++s)
        for (int32_t b = 1; b <= baysPerSubstation; ++b) {
            const std::string label = "Bay" + std::to_string(b);
            m_nodes.push_back(
                Node{BayNode(s, b), SubstationNode(s), 3, label, "Root/Sub" + std::to_string(s) + "/" + label, true});
        }
}

const SimTSDANameSpace::Node* SimTSDANameSpace::FindById(const std::string& text) const
{
    // A linear scan that needs the whole id text to match exactly.
    for (const Node& n : m_nodes)
        if (Id(n.id) == text)
            return &n;
    return nullptr;
}

const SimTSDANameSpace::Node* SimTSDANameSpace::FindByPath(const std::string& path) const
{
    for (const Node& n : m_nodes)
        if (n.path == path)
            return &n;
    return nullptr;
}

namespace {

// The property name of a property id text, or empty.
std::string propertyName(const std::string& id)
{
    // Maps a property id text back to its name, the reverse of propertyIdOf; any other text gives
    // empty, which makes an item unknown.
    if (id == SimTSDANameSpace::kValueProperty)
        return "value";
    if (id == SimTSDANameSpace::kStateProperty)
        return "state";
    return std::string();
}

std::string propertyIdOf(const std::string& name)
{
    if (name == "value")
        return SimTSDANameSpace::kValueProperty;
    if (name == "state")
        return SimTSDANameSpace::kStateProperty;
    return std::string();
}

} // namespace

std::string SimTSDANameSpace::GetProperties(const pugi::xml_node& request, const std::string& handle)
{
    const std::vector<std::string> wanted = names(request);
    std::string lists;
    bool unknown = false;
    for (const pugi::xml_node& id : children(request, "ItemIDs")) {
        const std::string path = attr(id, "ItemPath");
        const std::string name = attr(id, "ItemName");
        const Node* node = nullptr;
        std::string itemProperty; // the item's property name, for item keys
        // No ItemPath and no ItemName asks for the root node.
        if (path.empty() && name.empty()) {
            node = &m_nodes.front();
        } else if (path == "ResourceID") {
            node = FindById(name);
        } else if (path == "ResourcePath") {
            node = FindByPath(name);
        } else if (path == "ItemID") {
            // An item id is a node id followed by a property id: the node part keeps its closing
            // brace and the property part starts at the next opening one, so a bay's id followed
            // by kValueProperty names that bay's value item.
            const size_t split = name.find("}{");
            if (split != std::string::npos) {
                node = FindById(name.substr(0, split + 1));
                itemProperty = propertyName(name.substr(split + 1));
            }
        } else if (path == "ItemPath") {
            // An item path is a node path, a dot and a property name, e.g. "Root/Sub1/Bay2.state";
            // a name other than value or state leaves itemProperty empty.
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos) {
                node = FindByPath(name.substr(0, dot));
                itemProperty = propertyIdOf(name.substr(dot + 1)).empty() ? "" : name.substr(dot + 1);
            }
        }
        const bool isItem = path == "ItemID" || path == "ItemPath";
        // Items exist only on leaves and only for a known property; anything else answers
        // E_UNKNOWNITEMNAME like an unknown node.
        if (isItem && (node == nullptr || !node->leaf || itemProperty.empty()))
            node = nullptr;
        std::string open = "<PropertyLists";
        if (!path.empty())
            open += " ItemPath=\"" + esc(path) + "\"";
        if (!name.empty())
            open += " ItemName=\"" + esc(name) + "\"";
        if (node == nullptr) {
            unknown = true;
            lists += open + " ResultID=\"E_UNKNOWNITEMNAME\"/>";
            continue;
        }
        // EmptyLists answers found nodes with empty lists, while unknown ones still carry their
        // ResultID.
        if (m_shape == Shape::EmptyLists) {
            lists += open + "/>";
            continue;
        }
        std::string props;
        for (const std::string& w : wanted) {
            if (isItem) {
                if (w == "resourceID")
                    props += property(w, "string", Id(node->id));
                else if (w == "propertyID")
                    props += property(w, "string", propertyIdOf(itemProperty));
                else if (w == "pathname")
                    props += property(w, "string", node->path + "." + itemProperty);
                else
                    props += badProperty(w);
                continue;
            }
            if (w == "resourceID")
                props += property(w, "string", Id(node->id));
            else if (w == "parentResourceID")
                props += property(w, "string", node->parent == 0 ? kNullId : Id(node->parent));
            else if (w == "typeResourceID")
                props += property(w, "string", TypeId(node->type));
            else if (w == "label")
                props += property(w, "string", node->label);
            else if (w == "description")
                props += property(w, "string", node->label + " node");
            else if (w == "isLeaf")
                props += property(w, "boolean", node->leaf ? "true" : "false");
            else if (w == "pathname")
                props += property(w, "string", node->path);
            else
                props += badProperty(w);
        }
        lists += open + ">" + props + "</PropertyLists>";
    }
    std::string out = "<GetPropertiesResponse>" + replyBase("GetPropertiesResult", handle);
    // NoLists drops every list, including those of unknown items, while the Errors element below
    // still depends only on m_errorsListed.
    if (m_shape != Shape::NoLists)
        out += lists;
    if (unknown && m_errorsListed)
        out += "<Errors ID=\"E_UNKNOWNITEMNAME\"><Text>unknown item</Text></Errors>";
    return out + "</GetPropertiesResponse>";
}

std::string SimTSDANameSpace::Browse(const pugi::xml_node& request, const std::string& handle)
{
    // The parent is looked up by resource id only; an unknown one yields no elements and an Errors
    // element.
    const Node* parent = FindById(attr(request, "ItemName"));
    const std::string filter = attr(request, "BrowseFilter");
    const std::vector<std::string> wanted = names(request);
    std::vector<std::string> elements;
    // Child nodes are listed unless the filter is "item", in node list order.
    if (parent != nullptr && filter != "item") {
        for (const Node& n : m_nodes) {
            if (n.parent != parent->id)
                continue;
            std::string e = "<Elements Name=\"" + esc(n.label) + "\" ItemPath=\"ResourceID\" ItemName=\"" +
                            Id(n.id) + "\" IsItem=\"false\" HasChildren=\"" + (n.leaf ? "false" : "true") + "\">";
            for (const std::string& w : wanted) {
                if (w == "resourceID")
                    e += property(w, "string", Id(n.id));
                else if (w == "parentResourceID")
                    e += property(w, "string", Id(parent->id));
                else if (w == "typeResourceID")
                    e += property(w, "string", TypeId(n.type));
                else if (w == "description")
                    e += property(w, "string", n.label + " node");
                else
                    e += badProperty(w);
            }
            elements.push_back(e + "</Elements>");
        }
    }
    // A leaf also lists its value and state items unless the filter is "branch"; item elements
    // answer only propertyID, and every other requested name is refused.
    if (parent != nullptr && parent->leaf && filter != "branch") {
        for (const char* p : {"value", "state"}) {
            std::string e = std::string("<Elements Name=\"") + p + "\" ItemPath=\"ItemID\" ItemName=\"" +
                            Id(parent->id) + propertyIdOf(p) + "\" IsItem=\"true\" HasChildren=\"false\">";
            for (const std::string& w : wanted)
                e += w == "propertyID" ? property(w, "string", propertyIdOf(p)) : badProperty(w);
            elements.push_back(e + "</Elements>");
        }
    }
    // ContinuationPoint is an index into the full element list, clamped to its size; a
    // MaxElementsReturned of zero, negative or missing returns all the rest. E.g. with five
    // elements and a maximum of 2, points 0, 2 and 4 return elements 0-1, 2-3 and 4, and only the
    // last reply says MoreElements false.
    const size_t start =
        std::min<size_t>(std::strtoul(attr(request, "ContinuationPoint").c_str(), nullptr, 10), elements.size());
    const long max = std::strtol(attr(request, "MaxElementsReturned").c_str(), nullptr, 10);
    const size_t end = max > 0 ? std::min(elements.size(), start + static_cast<size_t>(max)) : elements.size();
    const bool more = end < elements.size();
    std::string out = "<BrowseResponse";
    if (more)
        out += " ContinuationPoint=\"" + std::to_string(end) + "\"";
    out += std::string(" MoreElements=\"") + (more ? "true" : "false") + "\">" + replyBase("BrowseResult", handle);
    for (size_t i = start; i < end; ++i)
        out += elements[i];
    if (parent == nullptr)
        out += "<Errors ID=\"E_UNKNOWNITEMNAME\"><Text>unknown item</Text></Errors>";
    return out + "</BrowseResponse>";
}

bool SimTSDANameSpace::Answer(const std::string& root, const pugi::xml_node& request, const std::string& handle,
                              std::string& body)
{
    // GetProperties is declined when any of its ItemIDs names the class model, and Browse when it
    // does not browse by ResourceID; other requests are always declined.
    if (root == "GetProperties") {
        for (const pugi::xml_node& id : children(request, "ItemIDs"))
            if (attr(id, "ItemPath") == kClassModel)
                return false;
    } else if (root == "Browse") {
        if (attr(request, "ItemPath") != "ResourceID")
            return false;
    } else {
        return false;
    }
    std::ostringstream text;
    request.print(text, "", pugi::format_raw);
    // Only accepted requests are recorded, before the reply is built; a declined request leaves
    // body untouched.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(text.str());
    body = root == "Browse" ? Browse(request, handle) : GetProperties(request, handle);
    return true;
}

void SimTSDANameSpace::SetErrorsListed(bool listed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes effect with the next reply, which is built under the same lock.
    m_errorsListed = listed;
}

void SimTSDANameSpace::SetShape(Shape shape)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes effect with the next reply, which is built under the same lock.
    m_shape = shape;
}

std::vector<std::string> SimTSDANameSpace::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

} // namespace holtar_sim
