// Real-time data message records: one HSDAReq or HSDAResp holds one request
// or response of the eight primitives, with every body present and only the
// one selected by `type` meaningful; plus the names by which the message
// format writes value types, qualities, result codes, server states, browse
// filters and interface versions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/GDA/Client/SimpleValue.h"
#include "runtime/time_str.h"

namespace OPCDAXML {

// Primitive codes shared by requests and responses.
enum HSDAPrimitive : int16_t {
    HSDA_GET_STATUS = 1,
    HSDA_READ = 2,
    HSDA_WRITE = 3,
    HSDA_SUBSCRIBE = 4,
    HSDA_SUB_POLLED_REFRESH = 5,
    HSDA_SUB_CANCEL = 6,
    HSDA_BROWSE = 7,
    HSDA_GET_PROPERTIES = 8,
};

// Browse filters and interface versions.
constexpr int16_t BROWSE_FILTER_ALL = 0;
constexpr int16_t BROWSE_FILTER_BRANCH = 1;
constexpr int16_t BROWSE_FILTER_ITEM = 2;
constexpr int32_t XML_DA_VERSION_1_0 = 1;

// Server states of a reply (0 and others: no state).
constexpr int16_t SERVER_STATE_RUNNING = 1;
constexpr int16_t SERVER_STATE_FAILED = 2;
constexpr int16_t SERVER_STATE_NO_CONFIG = 3;
constexpr int16_t SERVER_STATE_SUSPENDED = 4;
constexpr int16_t SERVER_STATE_TEST = 5;
constexpr int16_t SERVER_STATE_COMM_FAULT = 6;

// Quality word masks.
constexpr uint32_t QUALITY_FIELD_MASK = 0xFC;
constexpr uint32_t LIMIT_FIELD_MASK = 0x03;
constexpr uint32_t QUALITY_GOOD = 0xC0;

// A time of the message format; seconds 0 means absent.
inline qv_date_time EmptyQvDateTime() { return qv_date_time{0, 0, 0, false, false}; }

// ---------------------------------------------------------------- requests
struct ReqOptions {
    bool ReturnErrorText = false;
    bool ReturnDiagnosticInfo = false;
    bool ReturnItemTime = false;
    bool ReturnItemPath = false;
    bool ReturnItemName = false;
    qv_date_time RequestDeadline = EmptyQvDateTime(); // never written
    std::string ClientRequestHandle;
};

struct ReadReqItem {
    std::string ItemPath;
    int16_t ReqType = 0;
    std::string ItemName;
    std::string ClientItemHandle;
    int32_t MaxAge = 0;
};

struct SubReqItem {
    std::string ItemPath;
    int16_t ReqType = 0;
    std::string ItemName;
    std::string ClientItemHandle;
    float Deadband = 0.0f; // never written
    int32_t RequestedSamplingRate = 0;
    bool EnableBuffering = false;
};

struct ItemIdentifier {
    std::string ItemPath;
    std::string ItemName;
};

struct OPCQuality {
    uint32_t Quality = 0; // quality field (0xFC) and limit field (0x03)
    uint32_t VendorField = 0;
};

// An item's value; also the item of a Write request.
struct ItemValue {
    std::string DiagnosticInfo;
    SimpleValue Value;
    OPCQuality Quality;
    std::string ItemPath;
    std::string ItemName;
    std::string ClientItemHandle;
    qv_date_time Timestamp = EmptyQvDateTime();
    int16_t ResultID = 0;
};

struct GetStatusReq {
    std::string ClientRequestHandle;
};

struct ReadReq {
    ReqOptions Options;
    std::vector<ReadReqItem> Items;
    std::string ItemPath;
    int16_t ReqType = 0;
    int32_t MaxAge = 0;
};

struct WriteReq {
    ReqOptions Options;
    std::vector<ItemValue> Items;
    std::string ItemPath; // never written
    bool ReturnValuesOnReply = false;
};

struct SubscribeReq {
    ReqOptions Options;
    std::vector<SubReqItem> Items;
    std::string ItemPath;
    int16_t ReqType = 0;
    float Deadband = 0.0f; // never written
    int32_t RequestedSamplingRate = 0;
    bool EnableBuffering = false;
    bool ReturnValuesOnReply = false;
    int32_t SubscriptionPingRate = 0;
};

struct SubPolledRefreshReq {
    ReqOptions Options;
    std::vector<std::string> ServerSubHandles;
    qv_date_time HoldTime = EmptyQvDateTime();
    int32_t WaitTime = 0;
    bool ReturnAllItems = false;
};

struct SubCancelReq {
    std::string ServerSubHandle;
    std::string ClientRequestHandle;
};

struct BrowseReq {
    std::vector<std::string> PropertyNames;
    std::string ClientRequestHandle;
    std::string ItemPath;
    std::string ItemName;
    std::string ContinuationPoint;
    int32_t MaxElementsReturned = 0;
    int16_t BrowseFilter = 0;
    std::string ElementNameFilter;
    std::string VendorFilter;
    bool ReturnAllProperties = false;
    bool ReturnPropertyValues = false;
    bool ReturnErrorText = false;
};

struct GetPropertiesReq {
    std::vector<ItemIdentifier> ItemIDs;
    std::vector<std::string> PropertyNames;
    std::string ClientRequestHandle;
    std::string ItemPath;
    bool ReturnAllProperties = false;
    bool ReturnPropertyValues = false;
    bool ReturnErrorText = false;
};

struct HSDAReq {
    int16_t type = 0;
    GetStatusReq GetStatus;
    ReadReq Read;
    WriteReq Write;
    SubscribeReq Subscribe;
    SubPolledRefreshReq SubPolledRefresh;
    SubCancelReq SubCancel;
    BrowseReq Browse;
    GetPropertiesReq GetProperties;
};

// ---------------------------------------------------------------- responses
struct ReplyBase {
    qv_date_time RcvTime = EmptyQvDateTime();
    qv_date_time ReplyTime = EmptyQvDateTime();
    std::string ClientRequestHandle;
    int16_t ServerState = 0;
};

struct OPCError {
    std::string Text;
    int16_t ID = 0;
};

struct SubItemValue : ItemValue {
    int32_t RevisedSamplingRate = 0;
};

struct SubPolledRefreshReplyItemList {
    std::vector<ItemValue> Items;
    std::string SubscriptionHandle;
};

struct ItemProperty {
    SimpleValue Value;
    std::string Name;
    std::string Description;
    std::string ItemPath;
    std::string ItemName;
    int16_t ResultID = 0;
};

struct BrowseElement {
    std::vector<ItemProperty> Properties;
    std::string Name;
    std::string ItemPath;
    std::string ItemName;
    bool IsItem = false;
    bool HasChildren = false;
};

struct PropertyReplyList {
    std::vector<ItemProperty> Properties;
    std::string ItemPath;
    std::string ItemName;
    int16_t ResultID = 0;
};

struct GetStatusResp {
    ReplyBase Result;
    qv_date_time StartTime = EmptyQvDateTime();
    std::string StatusInfo;
    std::string VendorInfo;
    std::vector<int32_t> SupportedInterfaceVersions;
    std::string ProductVersion;
};

// Read and Write responses share one shape.
struct ReadResp {
    ReplyBase Result;
    std::vector<ItemValue> Items;
    std::vector<OPCError> Errors;
};
using WriteResp = ReadResp;

struct SubscribeResp {
    ReplyBase Result;
    std::vector<SubItemValue> Items;
    int32_t RevisedSamplingRate = 0;
    std::vector<OPCError> Errors;
    std::string ServerSubHandle;
};

struct SubPolledRefreshResp {
    ReplyBase Result;
    std::vector<std::string> InvalidServerSubHandles;
    std::vector<SubPolledRefreshReplyItemList> ReplyLists;
    std::vector<OPCError> Errors;
    bool DataBufferOverflow = false;
};

struct SubCancelResp {
    std::string ClientRequestHandle;
};

struct BrowseResp {
    ReplyBase Result;
    std::vector<BrowseElement> Elements;
    std::vector<OPCError> Errors;
    std::string ContinuationPoint;
    bool MoreElements = false;
};

struct GetPropertiesResp {
    ReplyBase Result;
    std::vector<PropertyReplyList> PropertyLists;
    std::vector<OPCError> Errors;
};

struct HSDAResp {
    int16_t type = 0;
    GetStatusResp GetStatus;
    ReadResp Read;
    WriteResp Write;
    SubscribeResp Subscribe;
    SubPolledRefreshResp SubPolledRefresh;
    SubCancelResp SubCancel;
    BrowseResp Browse;
    GetPropertiesResp GetProperties;
};

// ---------------------------------------------------------------- names
// Each returns the format's text of a code, or empty text for a code without
// one; the Name functions never fail.
const char* ValueTypeName(int16_t type);       // 3-7, 9
const char* BrowseFilterName(int16_t filter);  // 0-2
const char* InterfaceVersionName(int32_t ver); // 1
const char* ResultIDName(int16_t code);        // result codes 0-218
const char* ServerStateName(int16_t state);    // 1-6
const char* QualityFieldName(uint32_t field);  // quality word & 0xFC, the fifteen legal values
const char* LimitFieldName(uint32_t limit);    // quality word & 0x03
const char* BoolText(bool value);              // "true" / "false", for dumps

// The result codes with a name, in code order (used to register fault codes).
struct ResultCodeName {
    int16_t code;
    const char* name;
};
const std::vector<ResultCodeName>& ResultCodeNames();

// UTC form of a date-time value: same seconds and microseconds, both flags set, offset 0.
qv_date_time ToQvDateTime(const DateTime& value);

} // namespace OPCDAXML

using OPCDAXML::HSDAReq;
using OPCDAXML::HSDAResp;
