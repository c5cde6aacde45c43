// Records and exceptions of the real-time data-access interfaces: item
// identifiers, qualities and states, per-item errors, group entries and states,
// server and session status. Plain structures with value semantics.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/GDA/Client/ResourceID.h"
#include "Interfaces/GDA/Client/SimpleValue.h"

namespace DAIS {

using GDA::DAFIdentifiers::ResourceID;

struct ItemID {
    ResourceID resource;
    ResourceID property;
};

// Orders by resource, then property, each as container then fragment, unsigned.
struct ItemIDLess {
    bool operator()(const ItemID& a, const ItemID& b) const
    {
        if (GDA::DAFIdentifiers::Less(a.resource, b.resource))
            return true;
        if (GDA::DAFIdentifiers::Less(b.resource, a.resource))
            return false;
        return GDA::DAFIdentifiers::Less(a.property, b.property);
    }
};

// type 0 selects item; any other value selects pathName.
struct ServerItemIdentification {
    int16_t type = 0;
    ItemID item;
    std::string pathName;
};

// OPC DA quality word values this library sets itself.
constexpr uint32_t QUALITY_BAD = 0x00;
constexpr uint32_t QUALITY_BAD_CONFIG = 0x04;
constexpr uint32_t QUALITY_BAD_NOT_CONNECTED = 0x08;
constexpr uint32_t QUALITY_BAD_LAST_KNOWN = 0x14;
constexpr uint32_t QUALITY_BAD_COMM_FAILURE = 0x18;
constexpr uint32_t QUALITY_BAD_OUT_OF_SERVICE = 0x1C;
constexpr uint32_t QUALITY_GOOD = 0xC0;
constexpr uint32_t QUALITY_CLASS_MASK = 0xC0;

struct Quality {
    uint32_t opc_quality = 0;
    uint32_t user_quality = 0;
};

inline bool operator==(const Quality& a, const Quality& b)
{
    return a.opc_quality == b.opc_quality && a.user_quality == b.user_quality;
}

// Per-item error codes.
enum ItemErrorCode : int16_t {
    ERR_BAD_ACCESS_RIGHTS = 1,
    ERR_UNKNOWN_ITEM_ID = 2,
    ERR_CLAMPED = 3,
    ERR_OUT_OF_RANGE = 4,
    ERR_UNKNOWN_PATHNAME = 5,
    ERR_BAD_TYPE = 6,
    ERR_UNKNOWN_ACCESS_PATH = 7,
    ERR_INTERNAL_SERVER_ERROR = 8,
    ERR_INVALID_HANDLE = 9,
};

// The reason text a group item attaches to a code; null for other codes.
const char* ItemErrorReason(int16_t err);

struct ItemError {
    int16_t err = 0;
    uint64_t client_handle = 0;
    uint64_t server_handle = 0;
    std::string pathname;
    std::string reason;
};

namespace DataAccess {

namespace IO {

struct ItemState {
    SimpleValue value;
    DateTime time_stamp;
    Quality dais_quality;
    uint64_t client_handle = 0;
};

struct ItemUpdate {
    uint64_t server_handle = 0;
    SimpleValue value;
};

}  // namespace IO

namespace GroupEntry {

struct Description {
    ServerItemIdentification server_item_id;
    std::string access_path;
    uint64_t client_handle = 0;
    int16_t requested_data_type = 0; // 0: the item's canonical type
    bool active = false;
};

struct DetailedDescription {
    ItemID item_id;
    std::string pathname;
    std::string access_path;
    uint64_t server_handle = 0;
    uint64_t client_handle = 0;
    int16_t requested_data_type = 0;
    int16_t canonical_data_type = 0;
    uint32_t access_rights = 0;
    bool active = false;
};

struct Result {
    uint64_t server_handle = 0;
    uint64_t client_handle = 0;
    uint32_t access_rights = 0;
    int16_t canonical_data_type = 0;
};

}  // namespace GroupEntry

namespace Group {

struct State {
    std::string name;
    uint32_t update_rate = 0; // ms
    bool active = false;
    int32_t time_bias = 0;
    double percent_deadband = 0.0;
    uint32_t locale_id = 0;
};

}  // namespace Group

}  // namespace DataAccess

struct ServerStatus {
    DateTime start_time;
    DateTime current_time;
    uint32_t server_state = 0;
    uint32_t session_count = 0;
    uint32_t major_version = 0;
    uint32_t minor_version = 0;
    uint32_t build_number = 0;
    std::string vendor_info;
};

struct SessionStatus {
    std::string name;
    DateTime start_time;
    DateTime current_time;
    DateTime last_update_time;
    int32_t group_count = 0;
    int32_t reserved = -1;
};

// Now, in whole seconds (microseconds 0): the time sessions stamp into their status.
DateTime NowInWholeSeconds();
// The status of a session made now: its name, the three times now, no groups.
SessionStatus NewSessionStatus(const std::string& name);

namespace Node {

// One node of a server's name space; a new one has null identifiers, empty
// texts and isLeaf false.
struct Description {
    ResourceID resourceID;
    ResourceID parentResourceID;
    std::string label;
    std::string description;
    ResourceID typeResourceID;
    bool isLeaf = false;
};

}  // namespace Node

namespace Type {

struct Description {
    ResourceID resource_id;
    ResourceID schema_id;
    std::string name;
    std::string description;
    std::vector<ResourceID> properties;
};

}  // namespace Type

namespace Property {

struct Description {
    ResourceID resource_id;
    std::string name;
    std::string description;
    int32_t data_type = 0;
};

}  // namespace Property

namespace DataAccess {
namespace Item {

// One item (a property of a resource) with its current value.
struct Description {
    ItemID item_id;
    std::string name; // the property's name in the schema
    SimpleValue value;
    Quality quality;
    DateTime timestamp;
    uint32_t accessRights = 0;
    uint32_t scanRate = 0;
};

}  // namespace Item
}  // namespace DataAccess

// Exceptions of the interfaces; each carries only its message text. The
// interfaces name them as their own members (DAIS::Server::GeneralError...).
namespace Errors {

#define DAIS_ERROR_CLASS(Name)                                                                                         \
    class Name : public std::runtime_error {                                                                           \
    public:                                                                                                            \
        explicit Name(const std::string& text) : std::runtime_error(text) {}                                           \
    }

DAIS_ERROR_CLASS(ServerGeneralError);
DAIS_ERROR_CLASS(ServerProtocolError);
DAIS_ERROR_CLASS(ServerDuplicateName);
DAIS_ERROR_CLASS(ServerInvalidView);
DAIS_ERROR_CLASS(NodeUnknownResourceID);
DAIS_ERROR_CLASS(ItemUnknownResourceID);
DAIS_ERROR_CLASS(ItemUnknownItemID);
DAIS_ERROR_CLASS(TypeUnknownResourceID);
DAIS_ERROR_CLASS(PropertyUnknownResourceID);
DAIS_ERROR_CLASS(GroupNotSupported);
DAIS_ERROR_CLASS(GroupDuplicateName);
DAIS_ERROR_CLASS(AsyncIONotConnected);
DAIS_ERROR_CLASS(AsyncIONotActive);
DAIS_ERROR_CLASS(AsyncIOInvalidCancelID);

#undef DAIS_ERROR_CLASS

}  // namespace Errors

}  // namespace DAIS
