// The historical browser's protocol decisions, apart from the homes that send
// them: the GetProperties and Browse requests of each lookup (the real-time
// message set's primitives, category hsda) and how each reply becomes node
// and item records. A reply that lacks a property list or a property these
// rules read fails with DAIS::Server::GeneralError kShortReplyText; nothing
// here reads past the end of a reply's lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"

namespace TSDAClient {
namespace HDA {
namespace Browse {

// The ItemPath texts that say how an ItemIDs entry or a Browse names its key.
extern const char* const kResourceIDKey;   // "ResourceID"
extern const char* const kResourcePathKey; // "ResourcePath"
extern const char* const kItemIDKey;       // "ItemID"
extern const char* const kItemPathKey;     // "ItemPath"

extern const char* const kUnknownResourceIDText; // "Unknown Resource ID"
extern const char* const kUnknownItemIDText;     // "Unknown Item ID"
extern const char* const kUnknownPropertyIDText; // "Unknown Property ID"
extern const char* const kNoSuchPropertyText;    // "Could not find property"
extern const char* const kShortReplyText;        // "Incomplete reply from TSDA Server"

// The braced resource id text immediately followed by the property id text.
std::string ItemIDText(const DAIS::ItemID& id);

// GetProperties requests: one ItemIDs entry per key, in input order.
HSDAReq RootRequest();
HSDAReq NodeFindRequest(const std::vector<DAIS::ResourceID>& ids);
HSDAReq NodePathnamesRequest(const std::vector<DAIS::ResourceID>& ids);
HSDAReq NodeIdsRequest(const std::vector<std::string>& pathnames);
HSDAReq ItemFindRequest(const std::vector<DAIS::ItemID>& ids);
HSDAReq ItemPathnamesRequest(const std::vector<DAIS::ItemID>& ids);
HSDAReq ItemIdsRequest(const std::vector<std::string>& pathnames);
// Browse requests of the iterators: the parent by resource id, branches for
// nodes and items for items, the vendor filter, at most count elements (0:
// as many as the server gives).
HSDAReq NodeBrowseRequest(const DAIS::ResourceID& parent, const std::string& continuationPoint, uint32_t count,
                          const std::string& vendorFilter);
HSDAReq ItemBrowseRequest(const DAIS::ResourceID& parent, const std::string& continuationPoint, uint32_t count,
                          const std::string& vendorFilter);

// The root's id: the value of the first property of the first list.
DAIS::ResourceID ReadRoot(const HSDAResp& reply);
// A node from one property list; a failed list gives Node UnknownResourceID.
DAIS::Node::Description ReadNode(const OPCDAXML::PropertyReplyList& list);
// find: an error list or a failed first list gives Node UnknownResourceID.
DAIS::Node::Description ReadNodeFind(const HSDAResp& reply);
// find_each: an error list or any failed list gives Node UnknownResourceID.
std::vector<DAIS::Node::Description> ReadNodeFindEach(const HSDAResp& reply);
// get_pathnames and get_ids of nodes: empty with an error list; a failed
// list gives an empty text or the null id in its place.
std::vector<std::string> ReadNodePathnames(const HSDAResp& reply);
std::vector<DAIS::ResourceID> ReadNodeIds(const HSDAResp& reply);

// Item find: an error list gives Item UnknownItemID "Unknown Resource ID",
// a failed first list Item UnknownResourceID "Unknown Item ID".
void CheckItemFind(const HSDAResp& reply);
// Item find_each of count ids: an error list or a failed list among the
// first count gives Item UnknownItemID "Unknown Item ID"; lists beyond count
// are ignored.
void CheckItemFindEach(const HSDAResp& reply, size_t count);
// Item get_pathnames: empty with an error list; a failed list or one
// without properties gives an empty text.
std::vector<std::string> ReadItemPathnames(const HSDAResp& reply);
// Item get_ids: empty with an error list; per list an id from its
// "resourceID" and "propertyID" properties (null halves when failed).
std::vector<DAIS::ItemID> ReadItemIds(const HSDAResp& reply);

// A node from one Browse element.
DAIS::Node::Description ReadNodeElement(const OPCDAXML::BrowseElement& element);
// The property id of a Browse element's good "propertyID" property; false
// when it has none.
bool ReadItemElementProperty(const OPCDAXML::BrowseElement& element, DAIS::ResourceID& propertyId);

} // namespace Browse
} // namespace HDA
} // namespace TSDAClient
