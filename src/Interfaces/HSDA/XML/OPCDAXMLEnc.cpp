// Writers of the real-time data message bodies. Each element's attributes are
// gathered in the format's order and written with one encoder call; a value
// the writer cannot take (too long, full buffer) raises EncoderError, which
// ends the whole encode.
#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"

#include "runtime/slog.h"

namespace OPCDAXML {

// Passed to slog as the source name of this file's log lines.
static const char* const thisFileName = "Interfaces/HSDA/XML/OPCDAXMLEnc";

using TAVREL::QvExtensions::AttributeList;
using TAVREL::QvExtensions::Encoder;

using namespace ZEBMessageED::OptionalAttrs;

namespace {

// Times of the real-time format are written unless their seconds are 0.
constexpr TimeShown kTimes = TimeShown::NonZero;

// Goes through AddNameIfSet with ValueTypeName, so the request type is written with the same names
// the Value elements use for their type.
void AddReqTypeIfSet(AttributeList& attrs, int16_t type) { AddNameIfSet(attrs, "ReqType", type, ValueTypeName); }

// The result code is written by its ResultIDName text through AddNameIfSet.
void AddResultIfSet(AttributeList& attrs, int16_t code) { AddNameIfSet(attrs, "ResultID", code, ResultIDName); }

void WriteOptions(Encoder& enc, const ReqOptions& options)
{
    AttributeList attrs;
    // ClientRequestHandle follows the flags and is written even when empty, so the Options element
    // always has at least that attribute.
    AddOptionFlags(attrs, options);
    attrs.emplace_back("ClientRequestHandle", options.ClientRequestHandle);
    enc.EmptyElement("Options", attrs);
}

void WriteQuality(Encoder& enc, const OPCQuality& quality)
{
    const uint32_t word = quality.Quality;
    // A quality that has every QUALITY_GOOD bit, no limit and no vendor field writes no element at
    // all, so a reader sees no Quality element for such an item.
    if ((word & QUALITY_GOOD) == QUALITY_GOOD && (word & LIMIT_FIELD_MASK) == 0 && quality.VendorField == 0)
        return;
    AttributeList attrs;
    // An unnamed quality field still writes the element, with only the limit and vendor
    // attributes, and the raw word goes to the log.
    if (!AddQualityAttributes(attrs, word, quality.VendorField))
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Illegal OPC Quality: 0x%X", word);
    enc.EmptyElement("Quality", attrs);
}

void WriteProperty(Encoder& enc, const ItemProperty& property)
{
    // Name is always written; the three texts and the result code are written only when set. The
    // property's value becomes a child Value element, which WriteValue leaves out for a type the
    // format does not carry.
    AttributeList attrs;
    attrs.emplace_back("Name", property.Name);
    AddIfSet(attrs, "Description", property.Description);
    AddIfSet(attrs, "ItemPath", property.ItemPath);
    AddIfSet(attrs, "ItemName", property.ItemName);
    AddResultIfSet(attrs, property.ResultID);
    enc.StartElement("Properties", attrs);
    WriteValue(enc, property.Value);
    enc.EndElement();
}

void WriteErrors(Encoder& enc, const std::vector<OPCError>& errors)
{
    // Writes one Errors element per error in vector order; an empty vector writes nothing.
    for (const auto& error : errors)
        WriteErrorElement(enc, ResultIDName(error.ID), error.Text);
}

template <class ReqItem> AttributeList ReqItemAttributes(const ReqItem& item)
{
    // Attribute order is ItemPath, ReqType, ItemName, ClientItemHandle, and the handle is written
    // even when empty.
    AttributeList attrs;
    AddIfSet(attrs, "ItemPath", item.ItemPath);
    AddReqTypeIfSet(attrs, item.ReqType);
    AddIfSet(attrs, "ItemName", item.ItemName);
    attrs.emplace_back("ClientItemHandle", item.ClientItemHandle);
    return attrs;
}

// The ItemList of a Read or Subscribe request, each item an empty Items
// element; own adds the attributes the list and its items share after the
// path and type (x is the request or the item).
template <class Req, class Own> void WriteReqItemList(Encoder& enc, const Req& r, Own own)
{
    AttributeList list;
    AddIfSet(list, "ItemPath", r.ItemPath);
    AddReqTypeIfSet(list, r.ReqType);
    // own runs first on the request to give the list its attributes, then once per item on the
    // item. Because the lambda is generic, the same code reads a field of the same name from both
    // types.
    own(list, r);
    enc.StartElement("ItemList", list);
    for (const auto& item : r.Items) {
        AttributeList attrs = ReqItemAttributes(item);
        own(attrs, item);
        enc.EmptyElement("Items", attrs);
    }
    enc.EndElement();
}

// The flags Browse and GetProperties requests end with.
template <class Req> void AddPropertyFlags(AttributeList& attrs, const Req& r)
{
    AddIfTrue(attrs, "ReturnAllProperties", r.ReturnAllProperties);
    AddIfTrue(attrs, "ReturnPropertyValues", r.ReturnPropertyValues);
    AddIfTrue(attrs, "ReturnErrorText", r.ReturnErrorText);
}

void WriteTextElements(Encoder& enc, const char* name, const std::vector<std::string>& texts)
{
    // Writes one element per text in order, and nothing for an empty vector.
    for (const auto& text : texts)
        enc.WriteElement(name, text);
}

} // namespace

bool AddQualityAttributes(AttributeList& attrs, uint32_t quality, uint32_t vendorField)
{
    const char* field = QualityFieldName(quality & QUALITY_FIELD_MASK);
    // QualityFieldName gives an empty string for a field without a name, which is what is tested
    // here.
    const bool named = *field != '\0';
    if (named)
        attrs.emplace_back("QualityField", field);
    // LimitField is always written, whatever the quality field holds.
    attrs.emplace_back("LimitField", LimitFieldName(quality & LIMIT_FIELD_MASK));
    if (vendorField != 0)
        attrs.emplace_back("VendorField", static_cast<unsigned long>(vendorField));
    // The caller logs a false result; the attributes already added are still used.
    return named;
}

void WriteErrorElement(Encoder& enc, const char* id, const std::string& text)
{
    enc.StartElement("Errors", {{"ID", id}});
    // The Text child is left out for an empty text, so the element then carries only its ID.
    if (!text.empty())
        enc.WriteElement("Text", text);
    enc.EndElement();
}

void WriteValue(Encoder& enc, const SimpleValue& value)
{
    const char* name = ValueTypeName(value.type);
    if (*name == '\0')
        return; // 0 and the types the format does not carry
    // The type attribute uses the same name text the check above tested.
    const AttributeList attrs = {{"type", name}};
    switch (value.type) {
    case SV_STRING: enc.WriteElement("Value", value.v.string_value, false, attrs); break;
    case SV_BOOLEAN: enc.WriteElement("Value", value.v.boolean_value, attrs); break;
    case SV_INT: enc.WriteElement("Value", value.v.int_value, attrs); break;
    case SV_UNSIGNED: enc.WriteElement("Value", value.v.unsigned_value, attrs); break;
    case SV_DOUBLE: enc.WriteElement("Value", value.v.double_value, attrs); break;
    // Date-time values are converted to the encoder's date-time form before they are written.
    case SV_DATETIME: enc.WriteElement("Value", ToQvDateTime(value.v.date_time_value), attrs); break;
    default: break;
    }
}

void ItemsElemWriter::Write(const AttributeList& leading)
{
    // The leading attributes come first, then the item's own in the format's order.
    AttributeList attrs = leading;
    AddIfSet(attrs, "ItemPath", m_item.ItemPath);
    AddIfSet(attrs, "ItemName", m_item.ItemName);
    attrs.emplace_back("ClientItemHandle", m_item.ClientItemHandle);
    // Timestamp is left out when its seconds are 0, as kTimes sets.
    AddTimeIf(attrs, "Timestamp", m_item.Timestamp, kTimes);
    AddResultIfSet(attrs, m_item.ResultID);
    m_encoder.StartElement(m_name, attrs);
    // Children go DiagnosticInfo (when set), then Value, then Quality; WriteValue and WriteQuality
    // may each write nothing.
    if (!m_item.DiagnosticInfo.empty())
        m_encoder.WriteElement("DiagnosticInfo", m_item.DiagnosticInfo);
    WriteValue(m_encoder, m_item.Value);
    WriteQuality(m_encoder, m_item.Quality);
    m_encoder.EndElement();
}

void ReplyBaseWriter::Write(StateNameFn stateName)
{
    AttributeList attrs;
    // Both times are always written, even when 0, whereas the dump marks such times as not
    // present.
    attrs.emplace_back("RcvTime", m_base.RcvTime);
    attrs.emplace_back("ReplyTime", m_base.ReplyTime);
    attrs.emplace_back("ClientRequestHandle", m_base.ClientRequestHandle);
    const char* state = stateName(m_base.ServerState);
    // An empty state name leaves the ServerState attribute out.
    if (*state != '\0')
        attrs.emplace_back("ServerState", state);
    m_encoder.EmptyElement(m_name, attrs);
}

// ================================================================ requests

void HSDAReqEncoder::Encode(Encoder& encoder)
{
    m_pEncoder = &encoder;
    Encoder& enc = encoder;
    // Within each case, every StartElement is matched by an EndElement, so each request type
    // writes exactly one closed root element.
    switch (m_req.type) {
    case HSDA_GET_STATUS:
        enc.EmptyElement("GetStatus", {{"ClientRequestHandle", m_req.GetStatus.ClientRequestHandle}});
        break;
    case HSDA_READ: {
        const ReadReq& r = m_req.Read;
        enc.StartElement("Read");
        WriteOptions(enc, r.Options);
        // MaxAge is written at list level and item level only when it is non-zero.
        WriteReqItemList(enc, r, [](AttributeList& attrs, const auto& x) { AddIfNonZero(attrs, "MaxAge", x.MaxAge); });
        enc.EndElement();
        break;
    }
    case HSDA_WRITE: {
        const WriteReq& w = m_req.Write;
        // ReturnValuesOnReply is always written, whether true or false.
        enc.StartElement("Write", {{"ReturnValuesOnReply", w.ReturnValuesOnReply}});
        WriteOptions(enc, w.Options);
        enc.StartElement("ItemList");
        for (const auto& item : w.Items)
            ItemsElemWriter(enc, item).Write();
        enc.EndElement();
        // Closes ItemList first, then Write.
        enc.EndElement();
        break;
    }
    case HSDA_SUBSCRIBE: {
        const SubscribeReq& s = m_req.Subscribe;
        AttributeList root = {{"ReturnValuesOnReply", s.ReturnValuesOnReply}};
        AddIfNonZero(root, "SubscriptionPingRate", s.SubscriptionPingRate);
        enc.StartElement("Subscribe", root);
        WriteOptions(enc, s.Options);
        WriteReqItemList(enc, s, [](AttributeList& attrs, const auto& x) {
            // Both levels get the sampling rate when it is non-zero, and EnableBuffering only when
            // it is true.
            AddIfNonZero(attrs, "RequestedSamplingRate", x.RequestedSamplingRate);
            AddIfTrue(attrs, "EnableBuffering", x.EnableBuffering);
        });
        enc.EndElement();
        break;
    }
    case HSDA_SUB_POLLED_REFRESH: {
        const SubPolledRefreshReq& p = m_req.SubPolledRefresh;
        AttributeList root;
        // HoldTime is left out when its seconds are 0.
        AddTimeIf(root, "HoldTime", p.HoldTime, kTimes);
        AddIfNonZero(root, "WaitTime", p.WaitTime);
        AddIfTrue(root, "ReturnAllItems", p.ReturnAllItems);
        enc.StartElement("SubscriptionPolledRefresh", root);
        WriteOptions(enc, p.Options);
        WriteTextElements(enc, "ServerSubHandles", p.ServerSubHandles);
        enc.EndElement();
        break;
    }
    case HSDA_SUB_CANCEL:
        // Both handles are written even when empty.
        enc.StartElement("SubscriptionCancel", {{"ServerSubHandle", m_req.SubCancel.ServerSubHandle},
                                                {"ClientRequestHandle", m_req.SubCancel.ClientRequestHandle}});
        enc.EndElement();
        break;
    case HSDA_BROWSE: {
        const BrowseReq& b = m_req.Browse;
        AttributeList root = {{"ClientRequestHandle", b.ClientRequestHandle}};
        AddIfSet(root, "ItemPath", b.ItemPath);
        AddIfSet(root, "ItemName", b.ItemName);
        AddIfSet(root, "ContinuationPoint", b.ContinuationPoint);
        AddIfNonZero(root, "MaxElementsReturned", b.MaxElementsReturned);
        // BrowseFilter is always written by name, also for code 0, unlike the other numeric
        // attributes here.
        root.emplace_back("BrowseFilter", BrowseFilterName(b.BrowseFilter));
        AddIfSet(root, "ElementNameFilter", b.ElementNameFilter);
        AddIfSet(root, "VendorFilter", b.VendorFilter);
        // The three property flags end the attribute list, each written only when true.
        AddPropertyFlags(root, b);
        enc.StartElement("Browse", root);
        WriteTextElements(enc, "PropertyNames", b.PropertyNames);
        enc.EndElement();
        break;
    }
    case HSDA_GET_PROPERTIES: {
        const GetPropertiesReq& g = m_req.GetProperties;
        AttributeList root = {{"ClientRequestHandle", g.ClientRequestHandle}};
        AddIfSet(root, "ItemPath", g.ItemPath);
        AddPropertyFlags(root, g);
        enc.StartElement("GetProperties", root);
        for (const auto& id : g.ItemIDs) {
            AttributeList attrs;
            AddIfSet(attrs, "ItemPath", id.ItemPath);
            AddIfSet(attrs, "ItemName", id.ItemName);
            // An ID with neither a path nor a name becomes an ItemIDs element with no attributes.
            enc.EmptyElement("ItemIDs", attrs);
        }
        // PropertyNames follow all the ItemIDs elements.
        WriteTextElements(enc, "PropertyNames", g.PropertyNames);
        enc.EndElement();
        break;
    }
    default: break; // the body stays empty
    }
}

// ================================================================ responses

namespace {

// Read and Write responses share this shape: the root, the reply base under the result name, the
// RItemList of items, and then the errors.
void WriteReadShape(Encoder& enc, const char* root, const char* result, const ReadResp& r)
{
    enc.StartElement(root);
    ReplyBaseWriter(enc, result, r.Result).Write();
    enc.StartElement("RItemList");
    for (const auto& item : r.Items)
        ItemsElemWriter(enc, item).Write();
    enc.EndElement();
    WriteErrors(enc, r.Errors);
    enc.EndElement();
}

} // namespace

void HSDARespEncoder::Encode(Encoder& encoder)
{
    m_pEncoder = &encoder;
    Encoder& enc = encoder;
    switch (m_resp.type) {
    case HSDA_GET_STATUS: {
        const GetStatusResp& s = m_resp.GetStatus;
        // StartStatusResponse leaves Status and GetStatusResponse open. The versions go inside
        // Status, and the two EndElement calls close Status and then the response.
        StartStatusResponse(enc, s.Result, ServerStateName, s);
        for (int32_t version : s.SupportedInterfaceVersions)
            enc.WriteElement("SupportedInterfaceVersions", InterfaceVersionName(version));
        enc.EndElement();
        enc.EndElement();
        break;
    }
    case HSDA_READ: WriteReadShape(enc, "ReadResponse", "ReadResult", m_resp.Read); break;
    case HSDA_WRITE: WriteReadShape(enc, "WriteResponse", "WriteResult", m_resp.Write); break;
    case HSDA_SUBSCRIBE: {
        const SubscribeResp& s = m_resp.Subscribe;
        enc.StartElement("SubscribeResponse", {{"ServerSubHandle", s.ServerSubHandle}});
        ReplyBaseWriter(enc, "SubscribeResult", s.Result).Write();
        // The list's revised rate is always written, cast to int. Each item's own rate comes first
        // in its ItemValue element, and only when it is non-zero.
        enc.StartElement("RItemList", {{"RevisedSamplingRate", static_cast<int>(s.RevisedSamplingRate)}});
        for (const auto& item : s.Items) {
            AttributeList leading;
            AddIfNonZero(leading, "RevisedSamplingRate", item.RevisedSamplingRate);
            ItemsElemWriter(enc, item, "ItemValue").Write(leading);
        }
        enc.EndElement();
        WriteErrors(enc, s.Errors);
        enc.EndElement();
        break;
    }
    case HSDA_SUB_POLLED_REFRESH: {
        const SubPolledRefreshResp& p = m_resp.SubPolledRefresh;
        // DataBufferOverflow is always written.
        enc.StartElement("SubscriptionPolledRefreshResponse", {{"DataBufferOverflow", p.DataBufferOverflow}});
        ReplyBaseWriter(enc, "SubscriptionPolledRefreshResult", p.Result).Write();
        // The invalid handles come before the reply lists.
        WriteTextElements(enc, "InvalidServerSubHandles", p.InvalidServerSubHandles);
        for (const auto& list : p.ReplyLists) {
            // Writes one RItemList per reply list, tagged with its subscription handle.
            enc.StartElement("RItemList", {{"SubscriptionHandle", list.SubscriptionHandle}});
            for (const auto& item : list.Items)
                ItemsElemWriter(enc, item).Write();
            enc.EndElement();
        }
        WriteErrors(enc, p.Errors);
        enc.EndElement();
        break;
    }
    case HSDA_SUB_CANCEL:
        enc.EmptyElement("SubscriptionCancelResponse",
                         {{"ClientRequestHandle", m_resp.SubCancel.ClientRequestHandle}});
        break;
    case HSDA_BROWSE: {
        const BrowseResp& b = m_resp.Browse;
        AttributeList root;
        AddIfSet(root, "ContinuationPoint", b.ContinuationPoint);
        AddIfTrue(root, "MoreElements", b.MoreElements);
        enc.StartElement("BrowseResponse", root);
        ReplyBaseWriter(enc, "BrowseResult", b.Result).Write();
        for (const auto& element : b.Elements) {
            AttributeList attrs;
            AddIfSet(attrs, "Name", element.Name);
            AddIfSet(attrs, "ItemPath", element.ItemPath);
            AddIfSet(attrs, "ItemName", element.ItemName);
            // IsItem and HasChildren are always written; the name, path and item name only when
            // set.
            attrs.emplace_back("IsItem", element.IsItem);
            attrs.emplace_back("HasChildren", element.HasChildren);
            enc.StartElement("Elements", attrs);
            for (const auto& property : element.Properties)
                WriteProperty(enc, property);
            enc.EndElement();
        }
        WriteErrors(enc, b.Errors);
        enc.EndElement();
        break;
    }
    case HSDA_GET_PROPERTIES: {
        const GetPropertiesResp& g = m_resp.GetProperties;
        enc.StartElement("GetPropertiesResponse");
        ReplyBaseWriter(enc, "GetPropertiesResult", g.Result).Write();
        for (const auto& list : g.PropertyLists) {
            AttributeList attrs;
            AddIfSet(attrs, "ItemPath", list.ItemPath);
            AddIfSet(attrs, "ItemName", list.ItemName);
            // A list's result code is written only when set.
            AddResultIfSet(attrs, list.ResultID);
            enc.StartElement("PropertyLists", attrs);
            for (const auto& property : list.Properties)
                WriteProperty(enc, property);
            enc.EndElement();
        }
        WriteErrors(enc, g.Errors);
        enc.EndElement();
        break;
    }
    default: break;
    }
}

std::unique_ptr<HSDAReqEncoder> CreateHSDAReqEncoder(const HSDAReq& req)
{
    // The encoder keeps a reference to req, so req must outlive the returned object.
    return std::make_unique<HSDAReqEncoder>(req);
}

std::unique_ptr<HSDARespEncoder> CreateHSDARespEncoder(const HSDAResp& resp)
{
    // The encoder keeps a reference to resp, so resp must outlive the returned object.
    return std::make_unique<HSDARespEncoder>(resp);
}

} // namespace OPCDAXML
