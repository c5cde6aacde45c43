// Historical data message records and vocabulary. One OPCHDAReq holds one
// request of any type, one OPCHDAResp one response, each with every body
// present and only the one selected by `type` meaningful. The vocabulary gives the names by which the format writes
// value types, result codes, item attributes, aggregates, qualities, edit
// types and interface versions; ids outside the fixed attribute and aggregate
// tables are named through the registries (OPCHDAXMLRegistry.h). Names equal
// to the real-time format's are different types here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/GDA/Client/SimpleValue.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"
#include "Interfaces/TSDA/XML/HDASimpleValue.h"
#include "runtime/qv_enc.h"
#include "runtime/time_str.h"

namespace OPCHDAXML {

// Message type codes; requests and responses share one number space.
enum OPCHDAMsgType : int16_t {
    HDA_GET_STATUS = 1,
    HDA_READ_RAW = 2,
    HDA_READ_PROCESSED = 3,
    HDA_READ_AT_TIME = 4,
    HDA_READ_MODIFIED = 5,
    HDA_READ_ATTRIBUTE = 6,
    HDA_GET_ITEM_ATTRIBUTES = 7,
    HDA_GET_AGGREGATES = 8,
    HDA_READ_RESPONSE = 9, // response only
    HDA_DELETE_AT_TIME = 10,
    HDA_DELETE_RAW = 11,
    HDA_INSERT = 12,
    HDA_REPLACE = 13,
    HDA_INSERT_REPLACE = 14,
    HDA_UPDATE_RESPONSE = 15, // response only
};

// Edit types of a modified value (0: none).
constexpr uint16_t EDIT_INSERT = 1;
constexpr uint16_t EDIT_REPLACE = 2;
constexpr uint16_t EDIT_INSERT_REPLACE = 3;
constexpr uint16_t EDIT_DELETE = 4;

// Server states of a reply (any other value: none).
constexpr int16_t HDA_SERVER_UP = 1;
constexpr int16_t HDA_SERVER_DOWN = 2;
constexpr int16_t HDA_SERVER_INDETERMINATE = 3;

constexpr int32_t XML_HDA_VERSION_1_0 = 1;

// Quality word: the OPC DA quality in the low 16 bits (quality and substatus
// 0xFC, limit 0x03), the HDA flags in the high 16 bits.
constexpr uint32_t HDA_QUALITY_FIELD_MASK = 0xFC;
constexpr uint32_t HDA_LIMIT_FIELD_MASK = 0x03;
constexpr uint32_t HDA_FLAGS_MASK = 0xFFFF0000u;
constexpr uint32_t HDA_QUALITY_GOOD = 0xC0;

// A time left out of a message: a time is written only when its seconds are
// not negative ("set") or above 0 ("positive"), as its field asks.
inline qv_date_time NoQvDateTime() { return qv_date_time{-1, 0, 0, false, false}; }

// ---------------------------------------------------------------- values
struct HDAQuality {
    uint32_t Quality = HDA_QUALITY_GOOD;
    uint32_t VendorField = 0;
};

struct ItemValue {
    HDASimpleValue Value;
    HDAQuality Quality;
    qv_date_time Timestamp = NoQvDateTime();
};

struct ModifiedItemValue : ItemValue {
    qv_date_time ModificationTime = NoQvDateTime();
    uint16_t EditType = 0;
    std::string User;
};

// ---------------------------------------------------------------- requests
// The defaults write an Options element without attributes.
struct ReqOptions {
    bool ReturnErrorText = true;
    bool ReturnDiagnosticInfo = false;
    bool ReturnItemTime = false;
    bool ReturnItemPath = false;
    bool ReturnItemName = false;
    qv_date_time RequestDeadline = NoQvDateTime();
    std::string ClientRequestHandle; // echoed by the response
};

struct ReadReqItem {
    std::vector<uint32_t> AttributeIDs;
    std::string ItemPath;
    std::string ItemName;
    uint32_t Aggregate = 0; // 0: none
    std::string ClientItemHandle;
};

// The item of deletes and updates: a read item with values (deletes never
// write them).
struct UpdateReqItem : ReadReqItem {
    std::vector<ItemValue> Values;
};

template <class Item> struct ReqItemList {
    std::vector<Item> Items;
    std::string ItemPath; // common to the items
    int16_t ReqType = 0;  // value type code, 0 for none
    int32_t MaxAge = 0;
};
using ReadReqItemList = ReqItemList<ReadReqItem>;
using UpdateReqItemList = ReqItemList<UpdateReqItem>;

// ReadRaw and ReadModified (which has no Bounds).
struct ReadRawReq {
    qv_date_time StartTime = NoQvDateTime();
    qv_date_time EndTime = NoQvDateTime();
    int32_t NumValues = 0;
    bool Bounds = false;
    ReqOptions Options;
    ReadReqItemList ItemList;
};

struct ReadProcessedReq {
    qv_date_time StartTime = NoQvDateTime();
    qv_date_time EndTime = NoQvDateTime();
    qv_duration ResampleInterval = {};
    bool ResampleIntervalSet = false;
    ReqOptions Options;
    ReadReqItemList ItemList;
};

struct ReadAtTimeReq {
    ReqOptions Options;
    std::vector<qv_date_time> Timestamps;
    ReadReqItemList ItemList;
};

struct ReadAttributeReq {
    qv_date_time StartTime = NoQvDateTime();
    qv_date_time EndTime = NoQvDateTime();
    ReqOptions Options;
    ReadReqItemList ItemList;
};

struct DeleteAtTimeReq {
    ReqOptions Options;
    std::vector<qv_date_time> Timestamps;
    UpdateReqItemList ItemList;
};

struct DeleteRawReq {
    qv_date_time StartTime = NoQvDateTime();
    qv_date_time EndTime = NoQvDateTime();
    ReqOptions Options;
    UpdateReqItemList ItemList;
};

// Insert, Replace and InsertReplace.
struct UpdateReq {
    ReqOptions Options;
    UpdateReqItemList ItemList;
};

struct OPCHDAReq {
    int16_t type = 0;
    std::string GetStatus; // its ClientRequestHandle
    ReadRawReq ReadRaw;
    ReadProcessedReq ReadProcessed;
    ReadAtTimeReq ReadAtTime;
    ReadRawReq ReadModified;
    ReadAttributeReq ReadAttribute;
    std::string GetItemAttributes; // its ClientRequestHandle
    std::string GetAggregates;     // its ClientRequestHandle
    DeleteAtTimeReq DeleteAtTime;
    DeleteRawReq DeleteRaw;
    UpdateReq Insert;
    UpdateReq Replace;
    UpdateReq InsertReplace;
};

// ---------------------------------------------------------------- responses
// The reply base has the fields of the real-time format's (so its writer
// serves both) with the historical server states.
struct ReplyBase : OPCDAXML::ReplyBase {};

// UpdateCapability and AnnotationCapability bits.
constexpr uint16_t UPDATE_CAP_INSERT = 0x1;
constexpr uint16_t UPDATE_CAP_REPLACE = 0x2;
constexpr uint16_t UPDATE_CAP_INSERT_REPLACE = 0x4;
constexpr uint16_t UPDATE_CAP_DELETE_RAW = 0x8;
constexpr uint16_t UPDATE_CAP_DELETE_AT_TIME = 0x10;
constexpr uint16_t ANNOTATION_CAP_READ = 0x1;
constexpr uint16_t ANNOTATION_CAP_INSERT = 0x2;

struct GetStatusResp {
    ReplyBase Reply;
    qv_date_time StartTime = NoQvDateTime(); // server start
    std::string StatusInfo;
    std::string VendorInfo;
    int32_t MaxReturnValues = 0; // per item; 0: no limit
    uint16_t UpdateCapability = 0;
    uint16_t AnnotationCapability = 0;
    std::vector<int32_t> SupportedInterfaceVersions;
    std::string ProductVersion;
};

struct HDAItem {
    std::string DiagnosticInfo;
    std::vector<ItemValue> Values;
    uint32_t AttributeID = 0; // answers to ReadAttribute
    uint32_t Aggregate = 0;   // answers to ReadProcessed
    std::string ItemPath;
    std::string ItemName;
    std::string ClientItemHandle; // the request item's
    int16_t ResultID = 0;
};

struct ModifiedHDAItem {
    std::string DiagnosticInfo;
    std::vector<ModifiedItemValue> Values;
    std::string ItemPath;
    std::string ItemName;
    std::string ClientItemHandle;
    int16_t ResultID = 0;
};

struct OPCError {
    std::string Text;
    int16_t ID = 0;
};

// ReadResponse and UpdateResponse.
struct ReadResp {
    ReplyBase Reply;
    std::vector<HDAItem> Items;
    std::vector<OPCError> Errors;
};

struct ReadModifiedResp {
    ReplyBase Reply;
    std::vector<ModifiedHDAItem> Items;
    std::vector<OPCError> Errors;
};

struct ItemAttributeInfo {
    uint32_t ID = 0;
    std::string Name; // as the server gave it
    int16_t DataType = 0;
    std::string Description;
};

struct AggregateInfo {
    uint32_t ID = 0;
    std::string Name;
    std::string Description;
};

struct GetItemAttributesResp {
    ReplyBase Reply;
    std::vector<ItemAttributeInfo> Attributes;
};

struct GetAggregatesResp {
    ReplyBase Reply;
    std::vector<AggregateInfo> Aggregates;
};

// Only the body selected by `type` (1, 5, 7, 8, 9 or 15) is meaningful.
struct OPCHDAResp {
    int16_t type = 0;
    GetStatusResp GetStatusResponse;
    ReadResp ReadResponse;
    ReadModifiedResp ReadModifiedResponse;
    GetItemAttributesResp GetItemAttributesResponse;
    GetAggregatesResp GetAggregatesResponse;
    ReadResp UpdateResponse;
};

// ---------------------------------------------------------------- names
// Each gives the format's text of a code, or empty text for a code without
// one; none fails and none keeps state.
// (The vocabulary the two formats share is the real-time format's.)
const char* ValueTypeName(int16_t type);       // 3-7, 9
const char* ResultIDName(int16_t code);        // the 38 result codes
const char* EditTypeName(uint16_t type);       // 1-4
const char* InterfaceVersionName(int32_t ver); // 1
const char* ServerStateName(int16_t state);    // 1-3
const char* QualityFieldName(uint32_t field);  // quality word & 0xFC
const char* LimitFieldName(uint32_t limit);    // quality word & 0x03
// The table's name of an item attribute id, else the first registry entry's,
// else the fallback when given.
std::string AttributeIDName(uint32_t id, const char* fallback = nullptr);
// The table's name of an aggregate id, else the first registry entry's.
std::string AggregateIDName(uint32_t id);

// (code or bit, name) rows in writing order.
template <class Code> struct CodeName {
    Code code;
    const char* name;
};
const std::vector<CodeName<int16_t>>& ResultCodeNames();
const std::vector<CodeName<uint32_t>>& AttributeIDNames();  // ids 0-19, 256-260
const std::vector<CodeName<uint32_t>>& AggregateIDNames();  // ids 0-24
const std::vector<CodeName<uint32_t>>& HDAQualityFlagNames(); // 0x10000 ... 0x1000000
const std::vector<CodeName<uint16_t>>& UpdateCapabilityNames();
const std::vector<CodeName<uint16_t>>& AnnotationCapabilityNames();

// Readers: the id of an item attribute or aggregate name. The fixed table
// first (for attributes without "NOATTRIBUTE", which counts as a name outside
// it); then the registry's first entry; else the name is registered with the
// registry's next id in one step. 0 when the registry refuses it (full):
// the reader goes on with id 0.
uint32_t ReadAttributeID(const std::string& name);
uint32_t ReadAggregateID(const std::string& name);

// UTC form of a date-time value: same seconds and microseconds, both flags
// set, offset 0.
qv_date_time ToQvDateTime(const DateTime& value);

} // namespace OPCHDAXML

using OPCHDAXML::OPCHDAReq;
using OPCHDAXML::OPCHDAResp;
