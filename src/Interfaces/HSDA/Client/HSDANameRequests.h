// The GetProperties and Browse requests of the node and item homes and the
// readers their replies share. Each home turns every call into one
// synchronous request; nothing is cached.
#pragma once

#include <string>
#include <vector>

#include "Interfaces/GDA/Client/ResourceID.h"
#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"

namespace HSDAClient {

// Key kinds of a GetProperties item and of a Browse start.
extern const char* const kKeyResourceID;   // "ResourceID"
extern const char* const kKeyResourcePath; // "ResourcePath"
extern const char* const kKeyItemID;       // "ItemID"
extern const char* const kKeyItemPath;     // "ItemPath"

// The braced text of an identifier.
std::string IdText(const DAIS::ResourceID& id);
// An item's key: the braced resource then the braced property (76 characters).
std::string ItemIdText(const DAIS::ItemID& id);
// The identifier of a text (braced or plain, see CResourceID).
DAIS::ResourceID IdFromText(const std::string& text);

// GetProperties of the keys with the property names; values returned, no
// error texts, not every property.
HSDAReq PropertiesRequest(std::vector<OPCDAXML::ItemIdentifier> keys, std::vector<std::string> names);
// Browse from a resource identifier, one page of at most count elements.
HSDAReq BrowsePageRequest(const DAIS::ResourceID& parent, const std::string& continuation, uint32_t count,
                          int16_t filter, const std::string& typeFilter, std::vector<std::string> names);

// One text per property list of a GetProperties reply, in reply order: the
// string value of its first property, empty for a list the server refused
// or left empty. Empty when the reply carries errors.
std::vector<std::string> ReadFirstTexts(const HSDAResp& reply);

// A property that counts: answered without error.
inline bool Counts(const OPCDAXML::ItemProperty& p)
{
    return p.ResultID == 0;
}

} // namespace HSDAClient
