// Writers of the historical data message bodies. Each element's attributes
// are gathered in the format's order into a fresh list and written with one
// encoder call, so nothing carries over from one element to the next. A value
// the writer cannot take (too long, full buffer) raises EncoderError, which
// ends the whole encode.
#include "Interfaces/TSDA/XML/OPCHDAXMLEnc.h"

#include "Interfaces/XML/ZEBOptionalAttrs.h"
#include "runtime/slog.h"

namespace OPCHDAXML {

using namespace ZEBMessageED::OptionalAttrs;
using TAVREL::QvExtensions::AttributeList;
using TAVREL::QvExtensions::Encoder;

// Source tag that WriteQuality passes to slog, so its two quality warnings can be traced to this
// writer.
static const char* const thisFileName = "Interfaces/TSDA/XML/OPCHDAXMLEnc";

namespace {

// Start and end times of requests are written unless their seconds are
// negative; deadlines, time stamps and modification times when after
// 1970-01-01T00:00:00.
constexpr TimeShown kRangeTimes = TimeShown::NotNegative;
constexpr TimeShown kTimes = TimeShown::Positive;

// Attributes of the ItemList element that every request form writes through WriteRequest, in the
// order ItemPath, ReqType, MaxAge. MaxAge goes through AddIfNonZero, and the decoder resets MaxAge
// and ReqType to 0 before binding, so an omitted value reads back as 0.
template <class Item> AttributeList ItemListAttributes(const ReqItemList<Item>& list)
{
    AttributeList attrs;
    AddIfSet(attrs, "ItemPath", list.ItemPath);
    AddNameIfSet(attrs, "ReqType", list.ReqType, ValueTypeName);
    AddIfNonZero(attrs, "MaxAge", list.MaxAge);
    return attrs;
}

// Attributes shared by read and update items, in the order Aggregate, ItemPath, ItemName,
// ClientItemHandle. WriteUpdateItem passes an UpdateReqItem here, so that type binds to a const
// ReadReqItem&.
AttributeList ReqItemAttributes(const ReadReqItem& item)
{
    AttributeList attrs;
    AddNameIfSet(attrs, "Aggregate", item.Aggregate, AggregateIDName);
    AddIfSet(attrs, "ItemPath", item.ItemPath);
    AddIfSet(attrs, "ItemName", item.ItemName);
    // Unlike the other three, ClientItemHandle bypasses the AddIf helpers, so every item carries
    // it whatever its value.
    attrs.emplace_back("ClientItemHandle", item.ClientItemHandle);
    return attrs;
}

// One Attributes element per id, each written as its name, in vector order. A repeated id is
// written twice, and an empty vector writes nothing.
void WriteAttributeIDs(Encoder& enc, const std::vector<uint32_t>& ids)
{
    for (uint32_t id : ids)
        enc.WriteElement("Attributes", AttributeIDName(id));
}

// Read and delete items: empty when they name no attribute; a delete item's
// values are never written.
void WriteReadItem(Encoder& enc, const ReadReqItem& item)
{
    // The attribute list is built once and used by both branches, so the empty and the open form
    // of the element carry the same attributes.
    const AttributeList attrs = ReqItemAttributes(item);
    // With no attribute ids the item has no children, so it is written as one self-closing element
    // rather than an empty start/end pair.
    if (item.AttributeIDs.empty()) {
        enc.EmptyElement("Items", attrs);
        return;
    }
    enc.StartElement("Items", attrs);
    WriteAttributeIDs(enc, item.AttributeIDs);
    enc.EndElement();
}

void WriteUpdateItem(Encoder& enc, const UpdateReqItem& item)
{
    // Unlike WriteReadItem, the element is always opened and closed even when it has no ids and no
    // values. Attribute ids come before the values, matching the order in which the decoder
    // registers its sub-elements.
    enc.StartElement("Items", ReqItemAttributes(item));
    WriteAttributeIDs(enc, item.AttributeIDs);
    for (const auto& value : item.Values)
        WriteItemValue(enc, value);
    enc.EndElement();
}

// Each time stamp is written as it is, with no TimeShown filter, so zero or negative times still
// appear, unlike the Timestamp attributes of item values.
void WriteTimestamps(Encoder& enc, const std::vector<qv_date_time>& times)
{
    for (const auto& t : times)
        enc.WriteElement("Timestamps", t);
}

// The StartTime and EndTime attributes of a request with a time range.
template <class Req> AttributeList TimeRange(const Req& r)
{
    // Callers append their own attributes to the returned list, so StartTime and EndTime always
    // lead the root's attributes.
    AttributeList attrs;
    AddTimeIf(attrs, "StartTime", r.StartTime, kRangeTimes);
    AddTimeIf(attrs, "EndTime", r.EndTime, kRangeTimes);
    return attrs;
}

// A request element: its attributes, its options, the time stamps of the
// at-time forms, then its item list with each item written by writeItem.
template <class Req, class WriteItem>
void WriteRequest(Encoder& enc, const char* name, const AttributeList& attrs, const Req& r, WriteItem writeItem)
{
    // The order below is fixed: options, then time stamps if any, then the item list, all inside
    // the root element.
    enc.StartElement(name, attrs);
    // Every request writes an Options element, even when none of its attributes is set.
    WriteOptions(enc, r.Options);
    // The requires test is decided at compile time. Only request types with a Timestamps member
    // write time stamps; the other forms get no branch at all.
    if constexpr (requires { r.Timestamps; })
        WriteTimestamps(enc, r.Timestamps);
    // ItemList is opened even for an empty item list, so the root always has this child.
    enc.StartElement("ItemList", ItemListAttributes(r.ItemList));
    for (const auto& item : r.ItemList.Items)
        writeItem(enc, item);
    // The first EndElement closes ItemList and the second closes the request root; swapping them
    // or dropping one leaves the document unbalanced.
    enc.EndElement();
    enc.EndElement();
}

void WriteErrors(Encoder& enc, const std::vector<OPCError>& errors)
{
    for (const auto& error : errors)
        WriteOPCError(enc, error);
}

// Wraps the reply base in a ReplyBaseWriter under the caller's element name, such as ReadResult or
// UpdateResult. WriteReplyBase then supplies the historical server-state names.
void WriteReplyBaseAs(Encoder& enc, const char* name, const ReplyBase& base)
{
    OPCDAXML::ReplyBaseWriter writer(enc, name, base);
    WriteReplyBase(writer);
}

// For each table row whose code shares any bit with bits, the row's name is written, in table
// order. Bits that no row covers are dropped without a log line. Example: bits 0x5 with rows 0x1,
// 0x2 and 0x4 writes the names of the first and third rows.
template <class Code>
void WriteBitNames(Encoder& enc, const char* name, const std::vector<CodeName<Code>>& table, Code bits)
{
    for (const auto& row : table)
        if ((bits & row.code) != 0)
            enc.WriteElement(name, row.name);
}

// Overload for plain values; WriteReadShape selects this one or the next from the type of an
// item's Values.
void WriteValues(Encoder& enc, const std::vector<ItemValue>& values)
{
    for (const auto& value : values)
        WriteItemValue(enc, value);
}

void WriteValues(Encoder& enc, const std::vector<ModifiedItemValue>& values)
{
    for (const auto& value : values)
        WriteModifiedItemValue(enc, value);
}

// ReadResponse, UpdateResponse and ReadModifiedResponse. Read items name
// their attribute and aggregate first; the update form writes every result
// code that is not negative, S_OK too.
template <class Resp>
void WriteReadShape(Encoder& enc, const char* root, const char* result, const Resp& r, bool update)
{
    // Element order: the root, then the reply base, then RItemList with one Items element per
    // item, then the errors after the list but still inside the root.
    enc.StartElement(root);
    WriteReplyBaseAs(enc, result, r.Reply);
    enc.StartElement("RItemList");
    for (const auto& item : r.Items) {
        AttributeList attrs;
        // Compiled in only for response item types that have an AttributeID member; the other item
        // types skip both attributes.
        if constexpr (requires { item.AttributeID; }) {
            // An AttributeID of 0 means no attribute is named, so the Attribute attribute is left
            // out.
            if (item.AttributeID != 0)
                attrs.emplace_back("Attribute", AttributeIDName(item.AttributeID));
            AddNameIfSet(attrs, "Aggregate", item.Aggregate, AggregateIDName);
        }
        AddIfSet(attrs, "ClientItemHandle", item.ClientItemHandle);
        AddIfSet(attrs, "ItemName", item.ItemName);
        AddIfSet(attrs, "ItemPath", item.ItemPath);
        // The update flag chooses the rule. For ResultID 0, an update item carries the ResultID
        // attribute and a read item does not.
        if (update ? item.ResultID >= 0 : item.ResultID != 0)
            attrs.emplace_back("ResultID", ResultIDName(item.ResultID));
        enc.StartElement("Items", attrs);
        // DiagnosticInfo appears only when non-empty, and always before the values.
        if (!item.DiagnosticInfo.empty())
            enc.WriteElement("DiagnosticInfo", item.DiagnosticInfo);
        WriteValues(enc, item.Values);
        enc.EndElement();
    }
    // Closes RItemList. The errors are written after it, so they are siblings of the item list and
    // not children of the last item.
    enc.EndElement();
    WriteErrors(enc, r.Errors);
    enc.EndElement();
}

// GetItemAttributesResponse and GetAggregatesResponse: one empty element of
// attributesOf(info) for each entry.
template <class Info, class AttributesOf>
void WriteInfoList(Encoder& enc, const char* root, const char* result, const ReplyBase& reply, const char* name,
                   const std::vector<Info>& infos, AttributesOf attributesOf)
{
    // The reply base comes before the entries. Each entry becomes a self-closing element, and an
    // empty vector leaves only the reply base.
    enc.StartElement(root);
    WriteReplyBaseAs(enc, result, reply);
    for (const auto& info : infos)
        enc.EmptyElement(name, attributesOf(info));
    enc.EndElement();
}

// The Value and Quality elements of an item value under its element name.
void WriteValueElement(Encoder& enc, const char* name, const AttributeList& attrs, const ItemValue& value)
{
    // Value is written before Quality. WriteQuality may write nothing, so the element can end
    // holding only the Value.
    enc.StartElement(name, attrs);
    OPCDAXML::WriteValue(enc, value.Value);
    WriteQuality(enc, value.Quality);
    enc.EndElement();
}

} // namespace

// ================================================================ shared writers

void WriteOptions(Encoder& enc, const ReqOptions& options)
{
    // Options is always emitted, even with no attribute set. RequestDeadline uses kTimes, so a
    // deadline at or before the epoch is omitted.
    AttributeList attrs;
    OPCDAXML::AddOptionFlags(attrs, options);
    AddTimeIf(attrs, "RequestDeadline", options.RequestDeadline, kTimes);
    AddIfSet(attrs, "ClientRequestHandle", options.ClientRequestHandle);
    enc.EmptyElement("Options", attrs);
}

// Timestamp is omitted unless it lies after the epoch; the value and quality follow as children.
void WriteItemValue(Encoder& enc, const ItemValue& value)
{
    AttributeList attrs;
    AddTimeIf(attrs, "Timestamp", value.Timestamp, kTimes);
    WriteValueElement(enc, "ItemValues", attrs, value);
}

// Attribute order: Timestamp, ModificationTime, EditType, User. The ModifiedItemValue is then
// passed on as an ItemValue for its value and quality.
void WriteModifiedItemValue(Encoder& enc, const ModifiedItemValue& value)
{
    AttributeList attrs;
    AddTimeIf(attrs, "Timestamp", value.Timestamp, kTimes);
    AddTimeIf(attrs, "ModificationTime", value.ModificationTime, kTimes);
    AddNameIfSet(attrs, "EditType", value.EditType, EditTypeName);
    AddIfSet(attrs, "User", value.User);
    WriteValueElement(enc, "ModifiedItemValues", attrs, value);
}

void WriteQuality(Encoder& enc, const HDAQuality& quality)
{
    // The raw quality word is split with masks into a quality field, a limit field and the HDA
    // flag bits. Only the flag bits drive the HDAQualityField children below.
    const uint32_t q = quality.Quality;
    const uint32_t flags = q & HDA_FLAGS_MASK;
    // The default quality (good, no limit, no flags, no vendor field) writes no Quality element at
    // all.
    if ((q & HDA_QUALITY_FIELD_MASK) == HDA_QUALITY_GOOD && (q & HDA_LIMIT_FIELD_MASK) == 0 && flags == 0 &&
        quality.VendorField == 0)
        return;
    AttributeList attrs;
    // A false result is only logged. The Quality element is still written with whatever attributes
    // were added.
    if (!OPCDAXML::AddQualityAttributes(attrs, q, quality.VendorField))
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Illegal OPC Quality: 0x%X", q);
    enc.StartElement("Quality", attrs);
    // With no flag bit set, a single HDAQualityField "none" is written, so a non-default quality
    // always has at least one such child.
    if (flags == 0) {
        enc.WriteElement("HDAQualityField", "none");
    } else {
        bool named = false;
        // Every flag whose code overlaps the bits gets its own element, so several flags yield
        // several HDAQualityField children in table order.
        for (const auto& row : HDAQualityFlagNames()) {
            if ((flags & row.code) != 0) {
                enc.WriteElement("HDAQualityField", row.name);
                named = true;
            }
        }
        // Set bits that match no known flag leave the Quality element without any HDAQualityField
        // child, and this is logged.
        if (!named)
            slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Illegal OPC HDA Quality: 0x%X", flags);
    }
    enc.EndElement();
}

// The error's numeric ID is written as its result-code name, followed by the text.
void WriteOPCError(Encoder& enc, const OPCError& error)
{
    OPCDAXML::WriteErrorElement(enc, ResultIDName(error.ID), error.Text);
}

// Supplies this format's ServerStateName table, which maps server states to names for the reply
// base.
void WriteReplyBase(OPCDAXML::ReplyBaseWriter& writer) { writer.Write(ServerStateName); }

// ================================================================ requests

void OPCHDAReqEncoder::Encode(Encoder& encoder)
{
    // The Write methods dereference m_pEncoder, so it must be stored before the switch dispatches.
    // It keeps pointing at the caller's encoder after Encode returns.
    m_pEncoder = &encoder;
    switch (m_req.type) {
    case HDA_GET_STATUS: WriteGetStatus(); break;
    case HDA_READ_RAW: WriteReadRaw(); break;
    case HDA_READ_PROCESSED: WriteReadProcessed(); break;
    case HDA_READ_AT_TIME: WriteReadAtTime(); break;
    case HDA_READ_MODIFIED: WriteReadModified(); break;
    case HDA_READ_ATTRIBUTE: WriteReadAttribute(); break;
    case HDA_GET_ITEM_ATTRIBUTES: WriteGetItemAttributes(); break;
    case HDA_GET_AGGREGATES: WriteGetAggregates(); break;
    case HDA_DELETE_AT_TIME: WriteDeleteAtTime(); break;
    case HDA_DELETE_RAW: WriteDeleteRaw(); break;
    case HDA_INSERT: WriteInsert(); break;
    case HDA_REPLACE: WriteReplace(); break;
    case HDA_INSERT_REPLACE: WriteInsertReplace(); break;
    default: break; // the body stays empty
    }
}

void OPCHDAReqEncoder::WriteGetStatus()
{
    // The GetStatus body is only the client request handle, always written as an attribute of a
    // self-closing element.
    m_pEncoder->EmptyElement("GetStatus", {{"ClientRequestHandle", m_req.GetStatus}});
}

void OPCHDAReqEncoder::WriteGetItemAttributes()
{
    m_pEncoder->EmptyElement("GetItemAttributes", {{"ClientRequestHandle", m_req.GetItemAttributes}});
}

void OPCHDAReqEncoder::WriteGetAggregates()
{
    m_pEncoder->EmptyElement("GetAggregates", {{"ClientRequestHandle", m_req.GetAggregates}});
}

void OPCHDAReqEncoder::WriteReadRaw()
{
    const ReadRawReq& r = m_req.ReadRaw;
    AttributeList attrs = TimeRange(r);
    AddIfTrue(attrs, "Bounds", r.Bounds);
    // ReadRaw always writes NumValues, even 0. The decoder's READ_RAW shape makes the attribute
    // required.
    attrs.emplace_back("NumValues", static_cast<int>(r.NumValues));
    WriteRequest(*m_pEncoder, "ReadRaw", attrs, r, WriteReadItem);
}

void OPCHDAReqEncoder::WriteReadModified()
{
    // ReadModified reuses ReadRawReq but writes no Bounds. NumValues is left out when 0, matching
    // the decoder's default of 0 for READ_MODIFIED.
    const ReadRawReq& r = m_req.ReadModified;
    AttributeList attrs = TimeRange(r);
    AddIfNonZero(attrs, "NumValues", r.NumValues);
    WriteRequest(*m_pEncoder, "ReadModified", attrs, r, WriteReadItem);
}

void OPCHDAReqEncoder::WriteReadProcessed()
{
    const ReadProcessedReq& r = m_req.ReadProcessed;
    AttributeList attrs = TimeRange(r);
    // ResampleIntervalSet is the only presence marker. The decoder's ResampleIntervalAttr::Store
    // sets it, so a decoded request re-encodes the attribute only if it was present.
    if (r.ResampleIntervalSet)
        attrs.emplace_back("ResampleInterval", r.ResampleInterval);
    WriteRequest(*m_pEncoder, "ReadProcessed", attrs, r, WriteReadItem);
}

// The at-time forms have no attributes; deletes write read-shaped items.
void OPCHDAReqEncoder::WriteReadAtTime()
{
    // The times of the at-time forms travel as Timestamps children, which WriteRequest adds
    // because the body has a Timestamps member.
    WriteRequest(*m_pEncoder, "ReadAtTime", {}, m_req.ReadAtTime, WriteReadItem);
}

void OPCHDAReqEncoder::WriteDeleteAtTime()
{
    // Delete items are written through WriteReadItem, so any values they hold are dropped from the
    // output.
    WriteRequest(*m_pEncoder, "DeleteAtTime", {}, m_req.DeleteAtTime, WriteReadItem);
}

void OPCHDAReqEncoder::WriteReadAttribute()
{
    WriteRequest(*m_pEncoder, "ReadAttribute", TimeRange(m_req.ReadAttribute), m_req.ReadAttribute, WriteReadItem);
}

void OPCHDAReqEncoder::WriteDeleteRaw()
{
    WriteRequest(*m_pEncoder, "DeleteRaw", TimeRange(m_req.DeleteRaw), m_req.DeleteRaw, WriteReadItem);
}

// Insert and Replace use WriteUpdateItem, so each item's values are written after its attribute
// ids.
void OPCHDAReqEncoder::WriteInsert() { WriteRequest(*m_pEncoder, "Insert", {}, m_req.Insert, WriteUpdateItem); }

void OPCHDAReqEncoder::WriteReplace() { WriteRequest(*m_pEncoder, "Replace", {}, m_req.Replace, WriteUpdateItem); }

void OPCHDAReqEncoder::WriteInsertReplace()
{
    WriteRequest(*m_pEncoder, "InsertReplace", {}, m_req.InsertReplace, WriteUpdateItem);
}

// ================================================================ responses

void OPCHDARespEncoder::Encode(Encoder& encoder)
{
    // Same pattern as the request encoder: the pointer must be set before dispatch.
    m_pEncoder = &encoder;
    switch (m_resp.type) {
    case HDA_GET_STATUS: WriteGetStatusResponse(); break;
    case HDA_READ_MODIFIED: WriteReadModifiedResponse(); break;
    case HDA_GET_ITEM_ATTRIBUTES: WriteGetItemAttributesResponse(); break;
    case HDA_GET_AGGREGATES: WriteGetAggregatesResponse(); break;
    case HDA_READ_RESPONSE: WriteReadResponse(); break;
    case HDA_UPDATE_RESPONSE: WriteUpdateResponse(); break;
    default: break; // the body stays empty
    }
}

void OPCHDARespEncoder::WriteGetStatusResponse()
{
    // The two EndElement calls at the end close what StartStatusResponse opens; the fields below
    // are written inside those elements.
    Encoder& enc = *m_pEncoder;
    const GetStatusResp& s = m_resp.GetStatusResponse;
    OPCDAXML::StartStatusResponse(enc, s.Reply, ServerStateName, s);
    // A MaxReturnValues of 0 is omitted.
    if (s.MaxReturnValues != 0)
        enc.WriteElement("MaxReturnValues", s.MaxReturnValues);
    WriteBitNames(enc, "UpdateCapability", UpdateCapabilityNames(), s.UpdateCapability);
    WriteBitNames(enc, "AnnotationCapability", AnnotationCapabilityNames(), s.AnnotationCapability);
    // One element per supported interface version, in vector order, each written as its name.
    for (int32_t version : s.SupportedInterfaceVersions)
        enc.WriteElement("SupportedInterfaceVersions", InterfaceVersionName(version));
    enc.EndElement();
    enc.EndElement();
}

void OPCHDARespEncoder::WriteReadResponse()
{
    // false: ResultID is written only when non-zero.
    WriteReadShape(*m_pEncoder, "ReadResponse", "ReadResult", m_resp.ReadResponse, false);
}

void OPCHDARespEncoder::WriteUpdateResponse()
{
    // true: ResultID is written whenever it is not negative, 0 included.
    WriteReadShape(*m_pEncoder, "UpdateResponse", "UpdateResult", m_resp.UpdateResponse, true);
}

void OPCHDARespEncoder::WriteReadModifiedResponse()
{
    WriteReadShape(*m_pEncoder, "ReadModifiedResponse", "ReadResult", m_resp.ReadModifiedResponse, false);
}

void OPCHDARespEncoder::WriteGetItemAttributesResponse()
{
    const GetItemAttributesResp& r = m_resp.GetItemAttributesResponse;
    // Name is written only for a non-zero ID; the entry's own Name string is passed along to
    // AttributeIDName. DataType is always written.
    WriteInfoList(*m_pEncoder, "GetItemAttributesResponse", "GetItemAttributesResult", r.Reply, "ItemAttributes",
                  r.Attributes, [](const ItemAttributeInfo& info) {
                      AttributeList attrs;
                      if (info.ID != 0)
                          attrs.emplace_back("Name", AttributeIDName(info.ID, info.Name.c_str()));
                      attrs.emplace_back("DataType", ValueTypeName(info.DataType));
                      AddIfSet(attrs, "Description", info.Description);
                      return attrs;
                  });
}

void OPCHDARespEncoder::WriteGetAggregatesResponse()
{
    const GetAggregatesResp& r = m_resp.GetAggregatesResponse;
    WriteInfoList(*m_pEncoder, "GetAggregatesResponse", "GetAggregatesResult", r.Reply, "Aggregates", r.Aggregates,
                  [](const AggregateInfo& info) {
                      AttributeList attrs;
                      // Aggregate entries write Name through AddNameIfSet, then Description when
                      // set.
                      AddNameIfSet(attrs, "Name", info.ID, AggregateIDName);
                      AddIfSet(attrs, "Description", info.Description);
                      return attrs;
                  });
}

std::unique_ptr<OPCHDAReqEncoder> CreateOPCHDAReqEncoder(const OPCHDAReq& req)
{
    // The returned encoder holds a reference to req, so req must stay alive until encoding is
    // done.
    return std::make_unique<OPCHDAReqEncoder>(req);
}

std::unique_ptr<OPCHDARespEncoder> CreateOPCHDARespEncoder(const OPCHDAResp& resp)
{
    return std::make_unique<OPCHDARespEncoder>(resp);
}

} // namespace OPCHDAXML
