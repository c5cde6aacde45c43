// The historical response decoder.
#include "Interfaces/TSDA/XML/OPCHDAXMLRespDec.h"

#include <utility>

namespace OPCHDAXML {

using TAVREL::QvExtensions::ReadAttributeValue;

// ================================================================ reply base and status

ReplyBaseElem::ReplyBaseElem(const char* name)
    : Element(name, true), m_rcvTime("RcvTime", true), m_replyTime("ReplyTime", true),
      m_clientRequestHandle("ClientRequestHandle", true), m_serverState("ServerState", false)
{
    for (int16_t state : {HDA_SERVER_UP, HDA_SERVER_DOWN, HDA_SERVER_INDETERMINATE})
        m_serverState.AddEnum(ServerStateName(state), state);
    m_serverState.SetDefault(0);
    AddAttribute(&m_rcvTime);
    AddAttribute(&m_replyTime);
    AddAttribute(&m_clientRequestHandle);
    AddAttribute(&m_serverState);
}

void ReplyBaseElem::Bind(void* target)
{
    m_pBinding = target;
    auto* base = static_cast<ReplyBase*>(target);
    m_rcvTime.Bind(&base->RcvTime);
    m_replyTime.Bind(&base->ReplyTime);
    m_clientRequestHandle.Bind(&base->ClientRequestHandle);
    m_serverState.Bind(&base->ServerState);
}

CapabilityElem::CapabilityElem(const char* name, const std::vector<CodeName<uint16_t>>& names)
    : EnumElement<uint16_t>(name, false)
{
    SetMaxOccurs(-1);
    for (const auto& row : names)
        AddEnum(row.name, row.code);
}

bool CapabilityElem::Store(const uint16_t& value)
{
    if (!GS_ASSERT_TEXT(m_pBinding != nullptr, "m_pBinding"))
        return false;
    *static_cast<uint16_t*>(m_pBinding) |= value;
    return true;
}

InterfaceVersionsElem::InterfaceVersionsElem() : TypedElement<std::string>("SupportedInterfaceVersions", false)
{
    SetMaxOccurs(-1);
    SetDefault(std::string());
}

bool InterfaceVersionsElem::Store(const std::string& /*value*/)
{
    if (!GS_ASSERT_TEXT(m_pBinding != nullptr, "m_pBinding"))
        return false;
    // The format knows one version; any text is read as it.
    static_cast<std::vector<int32_t>*>(m_pBinding)->push_back(XML_HDA_VERSION_1_0);
    return true;
}

ServerStatusElem::ServerStatusElem()
    : Element("Status", true), m_startTime("StartTime", true), m_productVersion("ProductVersion", false),
      m_statusInfo("StatusInfo", false), m_vendorInfo("VendorInfo", false), m_maxReturnValues("MaxReturnValues", false),
      m_updateCapability("UpdateCapability", UpdateCapabilityNames()),
      m_annotationCapability("AnnotationCapability", AnnotationCapabilityNames())
{
    AddAttribute(&m_startTime);
    AddAttribute(&m_productVersion);
    AddSubElement(&m_statusInfo);
    AddSubElement(&m_vendorInfo);
    AddSubElement(&m_maxReturnValues);
    AddSubElement(&m_updateCapability);
    AddSubElement(&m_annotationCapability);
    AddSubElement(&m_versions);
}

void ServerStatusElem::Bind(void* target)
{
    m_pBinding = target;
    auto* status = static_cast<GetStatusResp*>(target);
    status->MaxReturnValues = 0;
    status->UpdateCapability = 0;
    status->AnnotationCapability = 0;
    m_startTime.Bind(&status->StartTime);
    m_productVersion.Bind(&status->ProductVersion);
    m_statusInfo.Bind(&status->StatusInfo);
    m_vendorInfo.Bind(&status->VendorInfo);
    m_maxReturnValues.Bind(&status->MaxReturnValues);
    m_updateCapability.Bind(&status->UpdateCapability);
    m_annotationCapability.Bind(&status->AnnotationCapability);
    m_versions.Bind(&status->SupportedInterfaceVersions);
}

// ================================================================ items

HDAItemElem::HDAItemElem()
    : Element("Items", false), m_itemPath("ItemPath", false), m_itemName("ItemName", false),
      m_clientItemHandle("ClientItemHandle", false), m_resultID("ResultID", false),
      m_diagnosticInfo("DiagnosticInfo", false)
{
    SetMaxOccurs(-1);
    AddAttribute(&m_attribute);
    AddAttribute(&m_aggregate);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
    AddAttribute(&m_clientItemHandle);
    AddAttribute(&m_resultID);
    AddSubElement(&m_diagnosticInfo);
    AddSubElement(&m_values);
}

void HDAItemElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<HDAItem>*>(target);
    m_attribute.Bind(&m_work.AttributeID);
    m_aggregate.Bind(&m_work.Aggregate);
    m_itemPath.Bind(&m_work.ItemPath);
    m_itemName.Bind(&m_work.ItemName);
    m_clientItemHandle.Bind(&m_work.ClientItemHandle);
    m_resultID.Bind(&m_work.ResultID);
    m_diagnosticInfo.Bind(&m_work.DiagnosticInfo);
    m_values.Bind(&m_work.Values);
}

bool HDAItemElem::OnStart()
{
    m_work = HDAItem{};
    return true;
}

bool HDAItemElem::OnEnd()
{
    if (!GS_ASSERT_TEXT(m_pList != nullptr, "m_pList"))
        return false;
    m_pList->push_back(std::move(m_work));
    return true;
}

ModifiedHDAItemElem::ModifiedHDAItemElem()
    : Element("Items", false), m_itemPath("ItemPath", false), m_itemName("ItemName", false),
      m_clientItemHandle("ClientItemHandle", false), m_resultID("ResultID", false),
      m_diagnosticInfo("DiagnosticInfo", false)
{
    SetMaxOccurs(-1);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
    AddAttribute(&m_clientItemHandle);
    AddAttribute(&m_resultID);
    AddSubElement(&m_diagnosticInfo);
    AddSubElement(&m_values);
}

void ModifiedHDAItemElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<ModifiedHDAItem>*>(target);
    m_itemPath.Bind(&m_work.ItemPath);
    m_itemName.Bind(&m_work.ItemName);
    m_clientItemHandle.Bind(&m_work.ClientItemHandle);
    m_resultID.Bind(&m_work.ResultID);
    m_diagnosticInfo.Bind(&m_work.DiagnosticInfo);
    m_values.Bind(&m_work.Values);
}

bool ModifiedHDAItemElem::OnStart()
{
    m_work = ModifiedHDAItem{};
    return true;
}

bool ModifiedHDAItemElem::OnEnd()
{
    if (!GS_ASSERT_TEXT(m_pList != nullptr, "m_pList"))
        return false;
    m_pList->push_back(std::move(m_work));
    return true;
}

OPCErrorElem::OPCErrorElem() : Element("Errors", false), m_id("ID", true), m_text("Text", false)
{
    SetMaxOccurs(-1);
    AddAttribute(&m_id);
    AddSubElement(&m_text);
}

void OPCErrorElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<OPCError>*>(target);
    m_id.Bind(&m_work.ID);
    m_text.Bind(&m_work.Text);
}

bool OPCErrorElem::OnStart()
{
    m_work = OPCError{};
    return true;
}

bool OPCErrorElem::OnEnd()
{
    if (!GS_ASSERT_TEXT(m_pList != nullptr, "m_pList"))
        return false;
    m_pList->push_back(std::move(m_work));
    return true;
}

// ================================================================ catalogues

AnnouncedNameAttr::AnnouncedNameAttr(IDNameAttr::Kind kind) : Attribute("Name", true), m_kind(kind) {}

void AnnouncedNameAttr::BindEntry(uint32_t* id, std::string* name)
{
    m_pID = id;
    m_pName = name;
    m_pBinding = id;
}

bool AnnouncedNameAttr::Decode(QV_DEC_CTRL* ctrl)
{
    std::string text;
    if (!ReadAttributeValue(ctrl, m_name.c_str(), text))
        return ReportMissing(ctrl);
    if (!GS_ASSERT_TEXT(m_pID != nullptr && m_pName != nullptr, "m_pBinding"))
        return false;
    *m_pID = m_kind == IDNameAttr::ATTRIBUTE ? ReadAttributeID(text) : ReadAggregateID(text);
    *m_pName = text;
    return true;
}

ItemAttributesElem::ItemAttributesElem()
    : Element("ItemAttributes", false), m_name(IDNameAttr::ATTRIBUTE), m_dataType("DataType", true),
      m_description("Description", false)
{
    SetMaxOccurs(-1);
    AddAttribute(&m_name);
    AddAttribute(&m_dataType);
    AddAttribute(&m_description);
}

void ItemAttributesElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<ItemAttributeInfo>*>(target);
    m_name.BindEntry(&m_work.ID, &m_work.Name);
    m_dataType.Bind(&m_work.DataType);
    m_description.Bind(&m_work.Description);
}

bool ItemAttributesElem::OnStart()
{
    m_work = ItemAttributeInfo{};
    return true;
}

bool ItemAttributesElem::OnEnd()
{
    if (!GS_ASSERT_TEXT(m_pList != nullptr, "m_pList"))
        return false;
    m_pList->push_back(std::move(m_work));
    return true;
}

AggregatesElem::AggregatesElem()
    : Element("Aggregates", false), m_name(IDNameAttr::AGGREGATE), m_description("Description", false)
{
    SetMaxOccurs(-1);
    AddAttribute(&m_name);
    AddAttribute(&m_description);
}

void AggregatesElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<AggregateInfo>*>(target);
    m_name.BindEntry(&m_work.ID, &m_work.Name);
    m_description.Bind(&m_work.Description);
}

bool AggregatesElem::OnStart()
{
    m_work = AggregateInfo{};
    return true;
}

bool AggregatesElem::OnEnd()
{
    if (!GS_ASSERT_TEXT(m_pList != nullptr, "m_pList"))
        return false;
    m_pList->push_back(std::move(m_work));
    return true;
}

// ================================================================ roots

GetStatusResponseElem::GetStatusResponseElem(OPCHDAResp& out)
    : Element("GetStatusResponse", false), m_out(out), m_reply("GetStatusResult")
{
    AddSubElement(&m_reply);
    AddSubElement(&m_status);
}

bool GetStatusResponseElem::OnStart()
{
    m_out.type = HDA_GET_STATUS;
    GetStatusResp& body = m_out.GetStatusResponse;
    m_pBinding = &body;
    m_reply.Bind(&body.Reply);
    m_status.Bind(&body);
    return true;
}

ReadResponseElem::ReadResponseElem(const char* name, const char* result, int16_t type, OPCHDAResp& out,
                                   ReadResp OPCHDAResp::*body)
    : Element(name, false), m_type(type), m_out(out), m_body(body), m_reply(result)
{
    AddSubElement(&m_reply);
    AddSubElement(&m_items);
    AddSubElement(&m_errors);
}

bool ReadResponseElem::OnStart()
{
    m_out.type = m_type;
    ReadResp& body = m_out.*m_body;
    m_pBinding = &body;
    m_reply.Bind(&body.Reply);
    m_items.Bind(&body.Items);
    m_errors.Bind(&body.Errors);
    return true;
}

ReadModifiedResponseElem::ReadModifiedResponseElem(OPCHDAResp& out)
    : Element("ReadModifiedResponse", false), m_out(out), m_reply("ReadResult")
{
    AddSubElement(&m_reply);
    AddSubElement(&m_items);
    AddSubElement(&m_errors);
}

bool ReadModifiedResponseElem::OnStart()
{
    m_out.type = HDA_READ_MODIFIED;
    ReadModifiedResp& body = m_out.ReadModifiedResponse;
    m_pBinding = &body;
    m_reply.Bind(&body.Reply);
    m_items.Bind(&body.Items);
    m_errors.Bind(&body.Errors);
    return true;
}

GetItemAttributesResponseElem::GetItemAttributesResponseElem(OPCHDAResp& out)
    : Element("GetItemAttributesResponse", false), m_out(out), m_reply("GetItemAttributesResult")
{
    AddSubElement(&m_reply);
    AddSubElement(&m_attributes);
}

bool GetItemAttributesResponseElem::OnStart()
{
    m_out.type = HDA_GET_ITEM_ATTRIBUTES;
    GetItemAttributesResp& body = m_out.GetItemAttributesResponse;
    m_pBinding = &body;
    m_reply.Bind(&body.Reply);
    m_attributes.Bind(&body.Attributes);
    return true;
}

GetAggregatesResponseElem::GetAggregatesResponseElem(OPCHDAResp& out)
    : Element("GetAggregatesResponse", false), m_out(out), m_reply("GetAggregatesResult")
{
    AddSubElement(&m_reply);
    AddSubElement(&m_aggregates);
}

bool GetAggregatesResponseElem::OnStart()
{
    m_out.type = HDA_GET_AGGREGATES;
    GetAggregatesResp& body = m_out.GetAggregatesResponse;
    m_pBinding = &body;
    m_reply.Bind(&body.Reply);
    m_aggregates.Bind(&body.Aggregates);
    return true;
}

// ================================================================ decoder

OPCHDARespDecoder::OPCHDARespDecoder(const char* xml, int32_t length, OPCHDAResp& out)
    : m_pXml(xml), m_length(length), m_getStatus(out),
      m_read("ReadResponse", "ReadResult", HDA_READ_RESPONSE, out, &OPCHDAResp::ReadResponse), m_readModified(out),
      m_getItemAttributes(out), m_getAggregates(out),
      m_update("UpdateResponse", "UpdateResult", HDA_UPDATE_RESPONSE, out, &OPCHDAResp::UpdateResponse)
{
    AddRootElement(&m_getStatus);
    AddRootElement(&m_read);
    AddRootElement(&m_readModified);
    AddRootElement(&m_getItemAttributes);
    AddRootElement(&m_getAggregates);
    AddRootElement(&m_update);
}

OPCHDARespDecoder::~OPCHDARespDecoder() = default;

bool OPCHDARespDecoder::Run() { return Parse(m_pXml, m_length, true); }

bool DecodeTSDAResp(const char* xml, int32_t length, OPCHDAResp& out)
{
    OPCHDARespDecoder decoder(xml, length, out);
    return decoder.Run();
}

} // namespace OPCHDAXML
