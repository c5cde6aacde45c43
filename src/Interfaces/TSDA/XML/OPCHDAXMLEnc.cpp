// Writers of the historical data message bodies. Each element's attributes
// are gathered in the format's order into a fresh list and written with one
// encoder call, so nothing carries over from one element to the next. A value
// the writer cannot take (too long, full buffer) raises EncoderError, which
// ends the whole encode.
#include "Interfaces/TSDA/XML/OPCHDAXMLEnc.h"

#include "runtime/slog.h"

namespace OPCHDAXML {

static const char* const thisFileName = "Interfaces/TSDA/XML/OPCHDAXMLEnc";

using TAVREL::QvExtensions::AttributeList;
using TAVREL::QvExtensions::Encoder;

namespace {

void AddIfSet(AttributeList& attrs, const char* name, const std::string& value)
{
    if (!value.empty())
        attrs.emplace_back(name, value);
}

void AddIfNonZero(AttributeList& attrs, const char* name, int32_t value)
{
    if (value != 0)
        attrs.emplace_back(name, static_cast<int>(value));
}

// Start and end times of requests: written unless the seconds are negative.
void AddTimeIfSet(AttributeList& attrs, const char* name, const qv_date_time& value)
{
    if (value.date_time >= 0)
        attrs.emplace_back(name, value);
}

// Deadlines, time stamps and modification times: written when after 1970-01-01T00:00:00.
void AddTimeIfPositive(AttributeList& attrs, const char* name, const qv_date_time& value)
{
    if (value.date_time > 0)
        attrs.emplace_back(name, value);
}

template <class Item> AttributeList ItemListAttributes(const ReqItemList<Item>& list)
{
    AttributeList attrs;
    AddIfSet(attrs, "ItemPath", list.ItemPath);
    if (list.ReqType != 0)
        attrs.emplace_back("ReqType", ValueTypeName(list.ReqType));
    AddIfNonZero(attrs, "MaxAge", list.MaxAge);
    return attrs;
}

AttributeList ReqItemAttributes(const ReadReqItem& item)
{
    AttributeList attrs;
    if (item.Aggregate != 0)
        attrs.emplace_back("Aggregate", AggregateIDName(item.Aggregate));
    AddIfSet(attrs, "ItemPath", item.ItemPath);
    AddIfSet(attrs, "ItemName", item.ItemName);
    attrs.emplace_back("ClientItemHandle", item.ClientItemHandle);
    return attrs;
}

void WriteAttributeIDs(Encoder& enc, const std::vector<uint32_t>& ids)
{
    for (uint32_t id : ids)
        enc.WriteElement("Attributes", AttributeIDName(id));
}

// Read and delete items: empty when they name no attribute; a delete item's
// values are never written.
void WriteReadItem(Encoder& enc, const ReadReqItem& item)
{
    const AttributeList attrs = ReqItemAttributes(item);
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
    enc.StartElement("Items", ReqItemAttributes(item));
    WriteAttributeIDs(enc, item.AttributeIDs);
    for (const auto& value : item.Values)
        WriteItemValue(enc, value);
    enc.EndElement();
}

void WriteReadItemList(Encoder& enc, const ReadReqItemList& list)
{
    enc.StartElement("ItemList", ItemListAttributes(list));
    for (const auto& item : list.Items)
        WriteReadItem(enc, item);
    enc.EndElement();
}

void WriteDeleteItemList(Encoder& enc, const UpdateReqItemList& list)
{
    enc.StartElement("ItemList", ItemListAttributes(list));
    for (const auto& item : list.Items)
        WriteReadItem(enc, item);
    enc.EndElement();
}

void WriteUpdateItemList(Encoder& enc, const UpdateReqItemList& list)
{
    enc.StartElement("ItemList", ItemListAttributes(list));
    for (const auto& item : list.Items)
        WriteUpdateItem(enc, item);
    enc.EndElement();
}

void WriteTimestamps(Encoder& enc, const std::vector<qv_date_time>& times)
{
    for (const auto& t : times)
        enc.WriteElement("Timestamps", t);
}

AttributeList TimeRange(const qv_date_time& start, const qv_date_time& end)
{
    AttributeList attrs;
    AddTimeIfSet(attrs, "StartTime", start);
    AddTimeIfSet(attrs, "EndTime", end);
    return attrs;
}

void WriteUpdate(Encoder& enc, const char* name, const UpdateReq& u)
{
    enc.StartElement(name);
    WriteOptions(enc, u.Options);
    WriteUpdateItemList(enc, u.ItemList);
    enc.EndElement();
}

void WriteErrors(Encoder& enc, const std::vector<OPCError>& errors)
{
    for (const auto& error : errors)
        WriteOPCError(enc, error);
}

void WriteReplyBaseAs(Encoder& enc, const char* name, const ReplyBase& base)
{
    OPCDAXML::ReplyBaseWriter writer(enc, name, base);
    WriteReplyBase(writer);
}

template <class Code>
void WriteBitNames(Encoder& enc, const char* name, const std::vector<CodeName<Code>>& table, Code bits)
{
    for (const auto& row : table)
        if ((bits & row.code) != 0)
            enc.WriteElement(name, row.name);
}

// ReadResponse and UpdateResponse; the update form writes every result code
// that is not negative, S_OK too.
void WriteReadShape(Encoder& enc, const char* root, const char* result, const ReadResp& r, bool update)
{
    enc.StartElement(root);
    WriteReplyBaseAs(enc, result, r.Reply);
    enc.StartElement("RItemList");
    for (const auto& item : r.Items) {
        AttributeList attrs;
        if (item.AttributeID != 0)
            attrs.emplace_back("Attribute", AttributeIDName(item.AttributeID));
        if (item.Aggregate != 0)
            attrs.emplace_back("Aggregate", AggregateIDName(item.Aggregate));
        AddIfSet(attrs, "ClientItemHandle", item.ClientItemHandle);
        AddIfSet(attrs, "ItemName", item.ItemName);
        AddIfSet(attrs, "ItemPath", item.ItemPath);
        if (update ? item.ResultID >= 0 : item.ResultID != 0)
            attrs.emplace_back("ResultID", ResultIDName(item.ResultID));
        enc.StartElement("Items", attrs);
        if (!item.DiagnosticInfo.empty())
            enc.WriteElement("DiagnosticInfo", item.DiagnosticInfo);
        for (const auto& value : item.Values)
            WriteItemValue(enc, value);
        enc.EndElement();
    }
    enc.EndElement();
    WriteErrors(enc, r.Errors);
    enc.EndElement();
}

} // namespace

// ================================================================ shared writers

void WriteOptions(Encoder& enc, const ReqOptions& options)
{
    AttributeList attrs;
    if (!options.ReturnErrorText)
        attrs.emplace_back("ReturnErrorText", false);
    if (options.ReturnDiagnosticInfo)
        attrs.emplace_back("ReturnDiagnosticInfo", true);
    if (options.ReturnItemTime)
        attrs.emplace_back("ReturnItemTime", true);
    if (options.ReturnItemPath)
        attrs.emplace_back("ReturnItemPath", true);
    if (options.ReturnItemName)
        attrs.emplace_back("ReturnItemName", true);
    AddTimeIfPositive(attrs, "RequestDeadline", options.RequestDeadline);
    AddIfSet(attrs, "ClientRequestHandle", options.ClientRequestHandle);
    enc.EmptyElement("Options", attrs);
}

void WriteItemValue(Encoder& enc, const ItemValue& value)
{
    AttributeList attrs;
    AddTimeIfPositive(attrs, "Timestamp", value.Timestamp);
    enc.StartElement("ItemValues", attrs);
    OPCDAXML::WriteValue(enc, value.Value);
    WriteQuality(enc, value.Quality);
    enc.EndElement();
}

void WriteModifiedItemValue(Encoder& enc, const ModifiedItemValue& value)
{
    AttributeList attrs;
    AddTimeIfPositive(attrs, "Timestamp", value.Timestamp);
    AddTimeIfPositive(attrs, "ModificationTime", value.ModificationTime);
    if (value.EditType != 0)
        attrs.emplace_back("EditType", EditTypeName(value.EditType));
    AddIfSet(attrs, "User", value.User);
    enc.StartElement("ModifiedItemValues", attrs);
    OPCDAXML::WriteValue(enc, value.Value);
    WriteQuality(enc, value.Quality);
    enc.EndElement();
}

void WriteQuality(Encoder& enc, const HDAQuality& quality)
{
    const uint32_t q = quality.Quality;
    const uint32_t flags = q & HDA_FLAGS_MASK;
    if ((q & HDA_QUALITY_FIELD_MASK) == HDA_QUALITY_GOOD && (q & HDA_LIMIT_FIELD_MASK) == 0 && flags == 0 &&
        quality.VendorField == 0)
        return;
    AttributeList attrs;
    const char* field = QualityFieldName(q & HDA_QUALITY_FIELD_MASK);
    if (*field != '\0')
        attrs.emplace_back("QualityField", field);
    else
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Illegal OPC Quality: 0x%X", q);
    attrs.emplace_back("LimitField", LimitFieldName(q & HDA_LIMIT_FIELD_MASK));
    if (quality.VendorField != 0)
        attrs.emplace_back("VendorField", static_cast<unsigned long>(quality.VendorField));
    enc.StartElement("Quality", attrs);
    if (flags == 0) {
        enc.WriteElement("HDAQualityField", "none");
    } else {
        bool named = false;
        for (const auto& row : HDAQualityFlagNames()) {
            if ((flags & row.code) != 0) {
                enc.WriteElement("HDAQualityField", row.name);
                named = true;
            }
        }
        if (!named)
            slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Illegal OPC HDA Quality: 0x%X", flags);
    }
    enc.EndElement();
}

void WriteOPCError(Encoder& enc, const OPCError& error)
{
    enc.StartElement("Errors", {{"ID", ResultIDName(error.ID)}});
    if (!error.Text.empty())
        enc.WriteElement("Text", error.Text);
    enc.EndElement();
}

void WriteReplyBase(OPCDAXML::ReplyBaseWriter& writer) { writer.Write(ServerStateName); }

// ================================================================ requests

void OPCHDAReqEncoder::Encode(Encoder& encoder)
{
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
    Encoder& enc = *m_pEncoder;
    const ReadRawReq& r = m_req.ReadRaw;
    AttributeList attrs = TimeRange(r.StartTime, r.EndTime);
    if (r.Bounds)
        attrs.emplace_back("Bounds", true);
    attrs.emplace_back("NumValues", static_cast<int>(r.NumValues));
    enc.StartElement("ReadRaw", attrs);
    WriteOptions(enc, r.Options);
    WriteReadItemList(enc, r.ItemList);
    enc.EndElement();
}

void OPCHDAReqEncoder::WriteReadModified()
{
    Encoder& enc = *m_pEncoder;
    const ReadRawReq& r = m_req.ReadModified;
    AttributeList attrs = TimeRange(r.StartTime, r.EndTime);
    AddIfNonZero(attrs, "NumValues", r.NumValues);
    enc.StartElement("ReadModified", attrs);
    WriteOptions(enc, r.Options);
    WriteReadItemList(enc, r.ItemList);
    enc.EndElement();
}

void OPCHDAReqEncoder::WriteReadProcessed()
{
    Encoder& enc = *m_pEncoder;
    const ReadProcessedReq& r = m_req.ReadProcessed;
    AttributeList attrs = TimeRange(r.StartTime, r.EndTime);
    if (r.ResampleIntervalSet)
        attrs.emplace_back("ResampleInterval", r.ResampleInterval);
    enc.StartElement("ReadProcessed", attrs);
    WriteOptions(enc, r.Options);
    WriteReadItemList(enc, r.ItemList);
    enc.EndElement();
}

void OPCHDAReqEncoder::WriteReadAtTime()
{
    Encoder& enc = *m_pEncoder;
    const ReadAtTimeReq& r = m_req.ReadAtTime;
    enc.StartElement("ReadAtTime");
    WriteOptions(enc, r.Options);
    WriteTimestamps(enc, r.Timestamps);
    WriteReadItemList(enc, r.ItemList);
    enc.EndElement();
}

void OPCHDAReqEncoder::WriteReadAttribute()
{
    Encoder& enc = *m_pEncoder;
    const ReadAttributeReq& r = m_req.ReadAttribute;
    enc.StartElement("ReadAttribute", TimeRange(r.StartTime, r.EndTime));
    WriteOptions(enc, r.Options);
    WriteReadItemList(enc, r.ItemList);
    enc.EndElement();
}

void OPCHDAReqEncoder::WriteDeleteAtTime()
{
    Encoder& enc = *m_pEncoder;
    const DeleteAtTimeReq& r = m_req.DeleteAtTime;
    enc.StartElement("DeleteAtTime");
    WriteOptions(enc, r.Options);
    WriteTimestamps(enc, r.Timestamps);
    WriteDeleteItemList(enc, r.ItemList);
    enc.EndElement();
}

void OPCHDAReqEncoder::WriteDeleteRaw()
{
    Encoder& enc = *m_pEncoder;
    const DeleteRawReq& r = m_req.DeleteRaw;
    enc.StartElement("DeleteRaw", TimeRange(r.StartTime, r.EndTime));
    WriteOptions(enc, r.Options);
    WriteDeleteItemList(enc, r.ItemList);
    enc.EndElement();
}

void OPCHDAReqEncoder::WriteInsert() { WriteUpdate(*m_pEncoder, "Insert", m_req.Insert); }
void OPCHDAReqEncoder::WriteReplace() { WriteUpdate(*m_pEncoder, "Replace", m_req.Replace); }
void OPCHDAReqEncoder::WriteInsertReplace() { WriteUpdate(*m_pEncoder, "InsertReplace", m_req.InsertReplace); }

// ================================================================ responses

void OPCHDARespEncoder::Encode(Encoder& encoder)
{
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
    Encoder& enc = *m_pEncoder;
    const GetStatusResp& s = m_resp.GetStatusResponse;
    enc.StartElement("GetStatusResponse");
    WriteReplyBaseAs(enc, "GetStatusResult", s.Reply);
    AttributeList status = {{"StartTime", s.StartTime}};
    AddIfSet(status, "ProductVersion", s.ProductVersion);
    enc.StartElement("Status", status);
    if (!s.StatusInfo.empty())
        enc.WriteElement("StatusInfo", s.StatusInfo);
    if (!s.VendorInfo.empty())
        enc.WriteElement("VendorInfo", s.VendorInfo);
    if (s.MaxReturnValues != 0)
        enc.WriteElement("MaxReturnValues", s.MaxReturnValues);
    WriteBitNames(enc, "UpdateCapability", UpdateCapabilityNames(), s.UpdateCapability);
    WriteBitNames(enc, "AnnotationCapability", AnnotationCapabilityNames(), s.AnnotationCapability);
    for (int32_t version : s.SupportedInterfaceVersions)
        enc.WriteElement("SupportedInterfaceVersions", InterfaceVersionName(version));
    enc.EndElement();
    enc.EndElement();
}

void OPCHDARespEncoder::WriteReadResponse()
{
    WriteReadShape(*m_pEncoder, "ReadResponse", "ReadResult", m_resp.ReadResponse, false);
}

void OPCHDARespEncoder::WriteUpdateResponse()
{
    WriteReadShape(*m_pEncoder, "UpdateResponse", "UpdateResult", m_resp.UpdateResponse, true);
}

void OPCHDARespEncoder::WriteReadModifiedResponse()
{
    Encoder& enc = *m_pEncoder;
    const ReadModifiedResp& r = m_resp.ReadModifiedResponse;
    enc.StartElement("ReadModifiedResponse");
    WriteReplyBaseAs(enc, "ReadResult", r.Reply);
    enc.StartElement("RItemList");
    for (const auto& item : r.Items) {
        AttributeList attrs;
        AddIfSet(attrs, "ClientItemHandle", item.ClientItemHandle);
        AddIfSet(attrs, "ItemName", item.ItemName);
        AddIfSet(attrs, "ItemPath", item.ItemPath);
        if (item.ResultID != 0)
            attrs.emplace_back("ResultID", ResultIDName(item.ResultID));
        enc.StartElement("Items", attrs);
        if (!item.DiagnosticInfo.empty())
            enc.WriteElement("DiagnosticInfo", item.DiagnosticInfo);
        for (const auto& value : item.Values)
            WriteModifiedItemValue(enc, value);
        enc.EndElement();
    }
    enc.EndElement();
    WriteErrors(enc, r.Errors);
    enc.EndElement();
}

void OPCHDARespEncoder::WriteGetItemAttributesResponse()
{
    Encoder& enc = *m_pEncoder;
    const GetItemAttributesResp& r = m_resp.GetItemAttributesResponse;
    enc.StartElement("GetItemAttributesResponse");
    WriteReplyBaseAs(enc, "GetItemAttributesResult", r.Reply);
    for (const auto& info : r.Attributes) {
        AttributeList attrs;
        if (info.ID != 0)
            attrs.emplace_back("Name", AttributeIDName(info.ID, info.Name.c_str()));
        attrs.emplace_back("DataType", ValueTypeName(info.DataType));
        AddIfSet(attrs, "Description", info.Description);
        enc.EmptyElement("ItemAttributes", attrs);
    }
    enc.EndElement();
}

void OPCHDARespEncoder::WriteGetAggregatesResponse()
{
    Encoder& enc = *m_pEncoder;
    const GetAggregatesResp& r = m_resp.GetAggregatesResponse;
    enc.StartElement("GetAggregatesResponse");
    WriteReplyBaseAs(enc, "GetAggregatesResult", r.Reply);
    for (const auto& info : r.Aggregates) {
        AttributeList attrs;
        if (info.ID != 0)
            attrs.emplace_back("Name", AggregateIDName(info.ID));
        AddIfSet(attrs, "Description", info.Description);
        enc.EmptyElement("Aggregates", attrs);
    }
    enc.EndElement();
}

std::unique_ptr<OPCHDAReqEncoder> CreateOPCHDAReqEncoder(const OPCHDAReq& req)
{
    return std::make_unique<OPCHDAReqEncoder>(req);
}

std::unique_ptr<OPCHDARespEncoder> CreateOPCHDARespEncoder(const OPCHDAResp& resp)
{
    return std::make_unique<OPCHDARespEncoder>(resp);
}

} // namespace OPCHDAXML
