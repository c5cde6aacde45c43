// The historical browser's requests and reply readers.
#include "Interfaces/TSDA/Client/TSDABrowseRules.h"

#include <limits>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/Client/ResourceID.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "runtime/slog.h"

namespace TSDAClient {
namespace HDA {
namespace Browse {

using GDA::DAFIdentifiers::CResourceID;
using OPCDAXML::BrowseElement;
using OPCDAXML::ItemIdentifier;
using OPCDAXML::ItemProperty;
using OPCDAXML::PropertyReplyList;

// Kinds for an ItemIdentifier, naming what its text holds: a resource id's text, a resource path,
// an item id's text or an item path.
const char* const kResourceIDKey = "ResourceID";
const char* const kResourcePathKey = "ResourcePath";
const char* const kItemIDKey = "ItemID";
const char* const kItemPathKey = "ItemPath";

const char* const kUnknownResourceIDText = "Unknown Resource ID";
const char* const kUnknownItemIDText = "Unknown Item ID";
const char* const kUnknownPropertyIDText = "Unknown Property ID";
const char* const kNoSuchPropertyText = "Could not find property";
// The message of the GeneralError that ShortReply throws.
const char* const kShortReplyText = "Incomplete reply from TSDA Server";

namespace {

const char* const thisFileName = "Interfaces/TSDA/Client/TSDABrowseRules";

using NodeUnknownResourceID = DAIS::Node::Home::UnknownResourceID;
using ItemUnknownResourceID = DAIS::HDA::Item::Home::UnknownResourceID;
using ItemUnknownItemID = DAIS::HDA::Item::Home::UnknownItemID;

// Property names, in the order the requests carry them.
const char* const kResourceID = "resourceID";
const char* const kParentResourceID = "parentResourceID";
const char* const kTypeResourceID = "typeResourceID";
const char* const kLabel = "label";
const char* const kDescription = "description";
const char* const kIsLeaf = "isLeaf";
const char* const kPathname = "pathname";
const char* const kPropertyID = "propertyID";

// Logs which reply fell short, then throws. The readers call it where they would otherwise index
// an empty vector.
[[noreturn]] void ShortReply(const char* what)
{
    ZEB_COMM_ERR_LOG("TSDA browse: %s reply lacks an entry it must carry", what);
    throw DAIS::Server::GeneralError(kShortReplyText);
}

// Builds a GetProperties request that asks only for the listed names, with their values and
// without error text. names may be empty, as in ItemFindRequest.
HSDAReq PropertiesRequest(std::vector<ItemIdentifier> ids, std::initializer_list<const char*> names)
{
    HSDAReq request;
    request.type = OPCDAXML::HSDA_GET_PROPERTIES;
    OPCDAXML::GetPropertiesReq& g = request.GetProperties;
    g.ItemIDs = std::move(ids);
    for (const char* name : names)
        g.PropertyNames.emplace_back(name);
    g.ReturnAllProperties = false;
    g.ReturnPropertyValues = true;
    g.ReturnErrorText = false;
    return request;
}

// Makes one identifier per key, in input order, all of one kind. Keeping the order lets the
// readers match reply lists to keys by position, as CheckItemFindEach does.
template <class Key, class Text>
std::vector<ItemIdentifier> Keys(const std::vector<Key>& keys, const char* kind, Text text)
{
    std::vector<ItemIdentifier> ids;
    ids.reserve(keys.size());
    for (const Key& key : keys)
        ids.push_back(ItemIdentifier{kind, text(key)});
    return ids;
}

std::string IdText(const DAIS::ResourceID& id)
{
    return CResourceID(id).ToString();
}

std::vector<ItemIdentifier> NodeKeys(const std::vector<DAIS::ResourceID>& ids)
{
    return Keys(ids, kResourceIDKey, IdText);
}

std::vector<ItemIdentifier> ItemKeys(const std::vector<DAIS::ItemID>& ids)
{
    return Keys(ids, kItemIDKey, ItemIDText);
}

// Paths are sent verbatim as the identifier text.
std::vector<ItemIdentifier> PathKeys(const std::vector<std::string>& paths, const char* kind)
{
    return Keys(paths, kind, [](const std::string& path) { return path; });
}

// Browses under the parent, which is named by its resource-id text. The continuation point is
// passed through unchanged for paging, and only the listed properties are asked for, with their
// values.
HSDAReq BrowseRequest(const DAIS::ResourceID& parent, const std::string& continuationPoint, uint32_t count,
                      int16_t filter, const std::string& vendorFilter, std::initializer_list<const char*> names)
{
    HSDAReq request;
    request.type = OPCDAXML::HSDA_BROWSE;
    OPCDAXML::BrowseReq& b = request.Browse;
    for (const char* name : names)
        b.PropertyNames.emplace_back(name);
    b.ItemPath = kResourceIDKey;
    b.ItemName = IdText(parent);
    b.ContinuationPoint = continuationPoint;
    // The wire field is signed: a larger count asks for as many as it can.
    b.MaxElementsReturned = static_cast<int32_t>(std::min<uint32_t>(count, std::numeric_limits<int32_t>::max()));
    b.BrowseFilter = filter;
    b.VendorFilter = vendorFilter;
    b.ReturnAllProperties = false;
    b.ReturnPropertyValues = true;
    b.ReturnErrorText = false;
    return request;
}

// Reads only the string member of the property value, so every id, path, label and description
// arrives as text and is parsed from there.
const std::string& ValueText(const ItemProperty& property)
{
    return property.Value.v.string_value;
}

// Sets the node fields the usable properties name.
void ApplyNodeProperties(const std::vector<ItemProperty>& properties, DAIS::Node::Description& node, bool withLabel)
{
    // A property with a non-zero ResultID leaves its field as it was, and names not listed are
    // ignored. When a name repeats, the later one wins. With withLabel false, label and isLeaf are
    // never taken from properties.
    for (const ItemProperty& p : properties) {
        if (p.ResultID != 0)
            continue;
        if (p.Name == kResourceID)
            node.resourceID = CResourceID(ValueText(p));
        else if (p.Name == kParentResourceID)
            node.parentResourceID = CResourceID(ValueText(p));
        else if (p.Name == kTypeResourceID)
            node.typeResourceID = CResourceID(ValueText(p));
        else if (p.Name == kDescription)
            node.description = ValueText(p);
        else if (withLabel && p.Name == kLabel)
            node.label = ValueText(p);
        else if (withLabel && p.Name == kIsLeaf)
            node.isLeaf = p.Value.v.boolean_value;
    }
}

// Returns the GetProperties body without checking the reply's type.
const OPCDAXML::GetPropertiesResp& Properties(const HSDAResp& reply)
{
    return reply.GetProperties;
}

} // namespace

// Joins the resource text and the property text with no separator between them.
std::string ItemIDText(const DAIS::ItemID& id)
{
    return IdText(id.resource) + IdText(id.property);
}

// Sends one default-constructed identifier and asks only for resourceID, which ReadRoot takes from
// the first property.
HSDAReq RootRequest()
{
    return PropertiesRequest({ItemIdentifier{}}, {kResourceID});
}

// Asks for the six properties that ReadNode sets through ApplyNodeProperties with labels on.
HSDAReq NodeFindRequest(const std::vector<DAIS::ResourceID>& ids)
{
    return PropertiesRequest(NodeKeys(ids),
                             {kResourceID, kParentResourceID, kTypeResourceID, kLabel, kDescription, kIsLeaf});
}

HSDAReq NodePathnamesRequest(const std::vector<DAIS::ResourceID>& ids)
{
    return PropertiesRequest(NodeKeys(ids), {kPathname});
}

HSDAReq NodeIdsRequest(const std::vector<std::string>& pathnames)
{
    return PropertiesRequest(PathKeys(pathnames, kResourcePathKey), {kResourceID});
}

// Lists no property names. CheckItemFind and CheckItemFindEach look only at the result ids.
HSDAReq ItemFindRequest(const std::vector<DAIS::ItemID>& ids)
{
    return PropertiesRequest(ItemKeys(ids), {});
}

HSDAReq ItemPathnamesRequest(const std::vector<DAIS::ItemID>& ids)
{
    return PropertiesRequest(ItemKeys(ids), {kPathname});
}

// Asks for both halves that ReadItemIds assembles into an ItemID.
HSDAReq ItemIdsRequest(const std::vector<std::string>& pathnames)
{
    return PropertiesRequest(PathKeys(pathnames, kItemPathKey), {kResourceID, kPropertyID});
}

// Asks for branches only. label and isLeaf are left out because ReadNodeElement takes them from
// the element itself.
HSDAReq NodeBrowseRequest(const DAIS::ResourceID& parent, const std::string& continuationPoint, uint32_t count,
                          const std::string& vendorFilter)
{
    return BrowseRequest(parent, continuationPoint, count, OPCDAXML::BROWSE_FILTER_BRANCH, vendorFilter,
                         {kResourceID, kParentResourceID, kTypeResourceID, kDescription});
}

// Asks for items only, with just propertyID, which ReadItemElementProperty reads.
HSDAReq ItemBrowseRequest(const DAIS::ResourceID& parent, const std::string& continuationPoint, uint32_t count,
                          const std::string& vendorFilter)
{
    return BrowseRequest(parent, continuationPoint, count, OPCDAXML::BROWSE_FILTER_ITEM, vendorFilter, {kPropertyID});
}

// Takes the value of the first property of the first list, without checking its name or its
// ResultID.
DAIS::ResourceID ReadRoot(const HSDAResp& reply)
{
    const auto& lists = Properties(reply).PropertyLists;
    if (lists.empty() || lists.front().Properties.empty())
        ShortReply("root");
    return CResourceID(ValueText(lists.front().Properties.front()));
}

// A failing list throws UnknownResourceID. isLeaf starts false, so a node whose isLeaf property is
// missing or failed counts as a branch.
DAIS::Node::Description ReadNode(const PropertyReplyList& list)
{
    if (list.ResultID != 0)
        throw NodeUnknownResourceID(kUnknownResourceIDText);
    DAIS::Node::Description node;
    node.isLeaf = false;
    ApplyNodeProperties(list.Properties, node, true);
    return node;
}

// Any top-level error throws. Only the first list is read and any further lists are ignored.
DAIS::Node::Description ReadNodeFind(const HSDAResp& reply)
{
    const auto& body = Properties(reply);
    if (!body.Errors.empty())
        throw NodeUnknownResourceID(kUnknownResourceIDText);
    if (body.PropertyLists.empty())
        ShortReply("node find");
    return ReadNode(body.PropertyLists.front());
}

// All or nothing: a top-level error, or any one failing list inside ReadNode, throws, and no
// partial vector is returned.
std::vector<DAIS::Node::Description> ReadNodeFindEach(const HSDAResp& reply)
{
    const auto& body = Properties(reply);
    if (!body.Errors.empty())
        throw NodeUnknownResourceID(kUnknownResourceIDText);
    std::vector<DAIS::Node::Description> nodes;
    nodes.reserve(body.PropertyLists.size());
    for (const PropertyReplyList& list : body.PropertyLists)
        nodes.push_back(ReadNode(list));
    return nodes;
}

// Top-level errors give an empty vector rather than one entry per id. A failing list keeps its
// position with a default-constructed string. Example: three ids with the middle one unknown give
// three entries, the middle one default. A successful list without properties calls ShortReply.
std::vector<std::string> ReadNodePathnames(const HSDAResp& reply)
{
    const auto& body = Properties(reply);
    std::vector<std::string> paths;
    if (!body.Errors.empty())
        return paths;
    for (const PropertyReplyList& list : body.PropertyLists) {
        if (list.ResultID != 0) {
            paths.emplace_back();
            continue;
        }
        if (list.Properties.empty())
            ShortReply("node get_pathnames");
        paths.push_back(ValueText(list.Properties.front()));
    }
    return paths;
}

// Works like ReadNodePathnames, with a default-constructed ResourceID standing in for each failing
// list.
std::vector<DAIS::ResourceID> ReadNodeIds(const HSDAResp& reply)
{
    const auto& body = Properties(reply);
    std::vector<DAIS::ResourceID> ids;
    if (!body.Errors.empty())
        return ids;
    for (const PropertyReplyList& list : body.PropertyLists) {
        if (list.ResultID != 0) {
            ids.emplace_back();
            continue;
        }
        if (list.Properties.empty())
            ShortReply("node get_ids");
        ids.push_back(CResourceID(ValueText(list.Properties.front())));
    }
    return ids;
}

// Only the first list is checked.
void CheckItemFind(const HSDAResp& reply)
{
    const auto& body = Properties(reply);
    // The two texts stand swapped against the other operations; callers
    // match them as they are.
    if (!body.Errors.empty())
        throw ItemUnknownItemID(kUnknownResourceIDText);
    if (body.PropertyLists.empty())
        ShortReply("item find");
    if (body.PropertyLists.front().ResultID != 0)
        throw ItemUnknownResourceID(kUnknownItemIDText);
}

// count is the number of ids asked for. Fewer lists than that call ShortReply, and lists beyond
// count are ignored. The first failing list throws UnknownItemID.
void CheckItemFindEach(const HSDAResp& reply, size_t count)
{
    const auto& body = Properties(reply);
    if (!body.Errors.empty())
        throw ItemUnknownItemID(kUnknownItemIDText);
    if (body.PropertyLists.size() < count)
        ShortReply("item find_each");
    for (size_t i = 0; i < count; ++i)
        if (body.PropertyLists[i].ResultID != 0)
            throw ItemUnknownItemID(kUnknownItemIDText);
}

// Unlike the node form, a successful list without properties gives a default string instead of
// calling ShortReply.
std::vector<std::string> ReadItemPathnames(const HSDAResp& reply)
{
    const auto& body = Properties(reply);
    std::vector<std::string> paths;
    if (!body.Errors.empty())
        return paths;
    for (const PropertyReplyList& list : body.PropertyLists) {
        if (list.ResultID != 0 || list.Properties.empty())
            paths.emplace_back();
        else
            paths.push_back(ValueText(list.Properties.front()));
    }
    return paths;
}

// A failing list yields a default ItemID. Within a successful list, the per-property ResultID is
// not checked, and a half whose property is missing stays default.
std::vector<DAIS::ItemID> ReadItemIds(const HSDAResp& reply)
{
    const auto& body = Properties(reply);
    std::vector<DAIS::ItemID> ids;
    if (!body.Errors.empty())
        return ids;
    for (const PropertyReplyList& list : body.PropertyLists) {
        DAIS::ItemID id;
        if (list.ResultID == 0) {
            for (const ItemProperty& p : list.Properties) {
                if (p.Name == kResourceID)
                    id.resource = CResourceID(ValueText(p));
                else if (p.Name == kPropertyID)
                    id.property = CResourceID(ValueText(p));
            }
        }
        ids.push_back(id);
    }
    return ids;
}

// The label comes from the element name and isLeaf from HasChildren. withLabel is false, so the
// properties cannot override either of them.
DAIS::Node::Description ReadNodeElement(const BrowseElement& element)
{
    DAIS::Node::Description node;
    node.label = element.Name;
    node.isLeaf = !element.HasChildren;
    ApplyNodeProperties(element.Properties, node, false);
    return node;
}

// Takes the first propertyID property whose ResultID is zero. When there is none, it returns false
// and leaves propertyId untouched.
bool ReadItemElementProperty(const BrowseElement& element, DAIS::ResourceID& propertyId)
{
    for (const ItemProperty& p : element.Properties) {
        if (p.ResultID == 0 && p.Name == kPropertyID) {
            propertyId = CResourceID(ValueText(p));
            return true;
        }
    }
    return false;
}

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
