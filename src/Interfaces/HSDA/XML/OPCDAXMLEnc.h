// Writers of the real-time data message bodies (requests and responses) for
// the bus envelope encoder, and the readable dumps of both records.
#pragma once

#include <memory>
#include <string>

#include "Interfaces/HSDA/XML/OPCDAXML.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "Interfaces/XML/ZEBOptionalAttrs.h"
#include "zebutil/QvExtensions.h"

namespace OPCDAXML {

// Writes the request body for the record's type (1 to 8); any other type
// writes nothing. The record is referenced, not owned, and must outlive the
// encoder. An EncoderError (full buffer, a value beyond the writer's limits)
// leaves Encode: the envelope encoder then reports the failure.
class HSDAReqEncoder : public ZEBMessageED::ZEBBodyEncoder {
public:
    explicit HSDAReqEncoder(const HSDAReq& req) : m_req(req) {}
    void Encode(TAVREL::QvExtensions::Encoder& encoder) override;

private:
    const HSDAReq& m_req;
    TAVREL::QvExtensions::Encoder* m_pEncoder = nullptr;
};

// The same for a response.
class HSDARespEncoder : public ZEBMessageED::ZEBBodyEncoder {
public:
    explicit HSDARespEncoder(const HSDAResp& resp) : m_resp(resp) {}
    void Encode(TAVREL::QvExtensions::Encoder& encoder) override;

private:
    const HSDAResp& m_resp;
    TAVREL::QvExtensions::Encoder* m_pEncoder = nullptr;
};

std::unique_ptr<HSDAReqEncoder> CreateHSDAReqEncoder(const HSDAReq& req);
std::unique_ptr<HSDARespEncoder> CreateHSDARespEncoder(const HSDAResp& resp);

// One item value element under a given name ("Items" unless told).
class ItemsElemWriter {
public:
    ItemsElemWriter(TAVREL::QvExtensions::Encoder& encoder, const ItemValue& item)
        : ItemsElemWriter(encoder, item, "Items")
    {
    }
    ItemsElemWriter(TAVREL::QvExtensions::Encoder& encoder, const ItemValue& item, std::string name)
        : m_encoder(encoder), m_item(item), m_name(std::move(name))
    {
    }
    // leading: attributes written before the item's own (the Subscribe
    // response's revised rate).
    void Write(const TAVREL::QvExtensions::AttributeList& leading = {});

private:
    TAVREL::QvExtensions::Encoder& m_encoder;
    const ItemValue& m_item;
    std::string m_name;
};

// The "Value" element of a simple value: for the six types the format
// carries (their names are those of ValueTypeName), nothing for any other.
void WriteValue(TAVREL::QvExtensions::Encoder& encoder, const SimpleValue& value);

// Adds the flag attributes of an Options element (either format's):
// ReturnErrorText only when false, the four others only when true.
template <class Options> void AddOptionFlags(TAVREL::QvExtensions::AttributeList& attrs, const Options& options)
{
    if (!options.ReturnErrorText)
        attrs.emplace_back("ReturnErrorText", false);
    ZEBMessageED::OptionalAttrs::AddIfTrue(attrs, "ReturnDiagnosticInfo", options.ReturnDiagnosticInfo);
    ZEBMessageED::OptionalAttrs::AddIfTrue(attrs, "ReturnItemTime", options.ReturnItemTime);
    ZEBMessageED::OptionalAttrs::AddIfTrue(attrs, "ReturnItemPath", options.ReturnItemPath);
    ZEBMessageED::OptionalAttrs::AddIfTrue(attrs, "ReturnItemName", options.ReturnItemName);
}

// Adds the attributes of a Quality element (either format's): the quality
// field's name, the limit field's and the vendor field when set. False when
// the quality field has no name (left out; the caller logs it).
bool AddQualityAttributes(TAVREL::QvExtensions::AttributeList& attrs, uint32_t quality, uint32_t vendorField);

// One "Errors" element (either format's): the result code's name as ID, then
// the text when there is one.
void WriteErrorElement(TAVREL::QvExtensions::Encoder& encoder, const char* id, const std::string& text);

// The reply base as an empty element under the primitive's result name.
class ReplyBaseWriter {
public:
    using StateNameFn = const char* (*)(int16_t);
    ReplyBaseWriter(TAVREL::QvExtensions::Encoder& encoder, std::string name, const ReplyBase& base)
        : m_encoder(encoder), m_name(std::move(name)), m_base(base)
    {
    }
    // stateName gives the server state's text (empty: no attribute); the
    // historical format passes its own names.
    void Write(StateNameFn stateName = ServerStateName);

private:
    TAVREL::QvExtensions::Encoder& m_encoder;
    std::string m_name;
    const ReplyBase& m_base;
};

// The start of a GetStatusResponse (either format's): the reply base under
// GetStatusResult with the format's server state names, then the Status
// element (StartTime; ProductVersion when set) with StatusInfo and VendorInfo
// when set. The caller writes the rest of Status and ends both elements.
template <class Status>
void StartStatusResponse(TAVREL::QvExtensions::Encoder& enc, const ReplyBase& reply,
                         ReplyBaseWriter::StateNameFn stateName, const Status& s)
{
    enc.StartElement("GetStatusResponse");
    ReplyBaseWriter(enc, "GetStatusResult", reply).Write(stateName);
    TAVREL::QvExtensions::AttributeList status = {{"StartTime", s.StartTime}};
    ZEBMessageED::OptionalAttrs::AddIfSet(status, "ProductVersion", s.ProductVersion);
    enc.StartElement("Status", status);
    if (!s.StatusInfo.empty())
        enc.WriteElement("StatusInfo", s.StatusInfo);
    if (!s.VendorInfo.empty())
        enc.WriteElement("VendorInfo", s.VendorInfo);
}

// Readable trees of a record as continuation lines on the default log, only
// while the bus communication mask has ZEB_COMM_HSDA_ED_MASK set.
void DumpHSDAReq(const HSDAReq& req);
void DumpHSDAResp(const HSDAResp& resp);

} // namespace OPCDAXML
