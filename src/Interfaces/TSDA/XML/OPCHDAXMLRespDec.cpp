// The historical response decoder.
#include "Interfaces/TSDA/XML/OPCHDAXMLRespDec.h"

namespace OPCHDAXML {

using TAVREL::QvExtensions::ReadAttributeValue;

// ================================================================ reply base and status

ReplyBaseElem::ReplyBaseElem(const char* name)
    : BodyDec::ReplyBaseElem<ReplyBase>(name, ServerStateName, HDA_SERVER_INDETERMINATE)
{
}

// Each name in the table becomes an enumerated value whose code is ORed into the bound bit set. A
// capability that repeats therefore adds bits. For example, with codes 1 and 4 read in turn, the
// set ends at 5, and a name read twice leaves it unchanged.
CapabilityElem::CapabilityElem(const char* name, const std::vector<CodeName<uint16_t>>& names)
    : OrIntoLeaf(name, false)
{
    // -1 lifts the occurrence limit, since each capability the server announces is a separate
    // element.
    SetMaxOccurs(-1);
    for (const auto& row : names)
        AddEnum(row.name, row.code);
}

InterfaceVersionsElem::InterfaceVersionsElem() : TypedElement<std::string>("SupportedInterfaceVersions", false)
{
    // The default lets an empty element decode as empty text, which Store ignores anyway.
    SetMaxOccurs(-1);
    SetDefault(std::string());
}

bool InterfaceVersionsElem::Store(const std::string& /*value*/)
{
    // The text is never looked at. Each occurrence appends the same version code, so three
    // elements give three equal entries.
    if (!GS_ASSERT_TEXT(m_pBinding != nullptr, "m_pBinding"))
        return false;
    // The format knows one version; any text is read as it.
    static_cast<std::vector<int32_t>*>(m_pBinding)->push_back(XML_HDA_VERSION_1_0);
    return true;
}

// "StartTime" and "ProductVersion" are attributes of "Status"; the rest are child elements, the
// two capability lists and the version list repeating.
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
    // The record is cast to GetStatusResp; GetStatusResponseElem passes the whole body here, not a
    // member of it.
    m_pBinding = target;
    auto* status = static_cast<GetStatusResp*>(target);
    // The capability sets must start at 0 because their leaves only OR bits in. Without this, bits
    // left in the record before binding would survive into the decoded status.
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

template <class Item, class ValuesElem>
ReplyItemElem<Item, ValuesElem>::ReplyItemElem()
    : BodyDec::RecordListElem<Item>("Items"), m_itemPath("ItemPath", false), m_itemName("ItemName", false),
      m_clientItemHandle("ClientItemHandle", false), m_resultID("ResultID", false),
      m_diagnosticInfo("DiagnosticInfo", false)
{
    // Only item types with an AttributeID member get "Attribute" and "Aggregate"; for the other
    // form the two attributes are neither added nor bound.
    if constexpr (requires(Item item) { item.AttributeID; }) {
        this->AddAttribute(&m_attribute);
        this->AddAttribute(&m_aggregate);
    }
    this->AddAttribute(&m_itemPath);
    this->AddAttribute(&m_itemName);
    this->AddAttribute(&m_clientItemHandle);
    this->AddAttribute(&m_resultID);
    this->AddSubElement(&m_diagnosticInfo);
    this->AddSubElement(&m_values);
}

// RecordListElem::Bind calls this once, on its own working record. OnStart clears that record at
// each "Items" start tag and OnEnd moves it into the vector, so these bindings stay valid for
// every occurrence.
template <class Item, class ValuesElem> void ReplyItemElem<Item, ValuesElem>::BindWork(Item& work)
{
    if constexpr (requires { work.AttributeID; }) {
        m_attribute.Bind(&work.AttributeID);
        m_aggregate.Bind(&work.Aggregate);
    }
    m_itemPath.Bind(&work.ItemPath);
    m_itemName.Bind(&work.ItemName);
    m_clientItemHandle.Bind(&work.ClientItemHandle);
    m_resultID.Bind(&work.ResultID);
    m_diagnosticInfo.Bind(&work.DiagnosticInfo);
    m_values.Bind(&work.Values);
}

// Members are defined in this file, so both item forms the header names are instantiated here.
template class ReplyItemElem<HDAItem, ItemValueElem>;
template class ReplyItemElem<ModifiedHDAItem, ModifiedItemValueElem>;

// ================================================================ catalogues

AnnouncedNameAttr::AnnouncedNameAttr(IDNameAttr::Kind kind) : Attribute("Name", true), m_kind(kind) {}

// Both targets are kept; m_pBinding is set to the id so the base sees the attribute as bound.
void AnnouncedNameAttr::BindEntry(uint32_t* id, std::string* name)
{
    m_pID = id;
    m_pName = name;
    m_pBinding = id;
}

// The raw text is read directly, so no enumeration can reject an unknown name.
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
    : RecordListElem("ItemAttributes"), m_name(IDNameAttr::ATTRIBUTE), m_dataType("DataType", true),
      m_description("Description", false)
{
    // All three are attributes of each "ItemAttributes" occurrence, and "DataType" is decoded as a
    // type code.
    AddAttribute(&m_name);
    AddAttribute(&m_dataType);
    AddAttribute(&m_description);
}

void ItemAttributesElem::BindWork(ItemAttributeInfo& work)
{
    m_name.BindEntry(&work.ID, &work.Name);
    m_dataType.Bind(&work.DataType);
    m_description.Bind(&work.Description);
}

AggregatesElem::AggregatesElem()
    : RecordListElem("Aggregates"), m_name(IDNameAttr::AGGREGATE), m_description("Description", false)
{
    AddAttribute(&m_name);
    AddAttribute(&m_description);
}

void AggregatesElem::BindWork(AggregateInfo& work)
{
    m_name.BindEntry(&work.ID, &work.Name);
    m_description.Bind(&work.Description);
}

// ================================================================ roots

GetStatusResponseElem::GetStatusResponseElem(OPCHDAResp& out)
    : BodyRootElem("GetStatusResponse", HDA_GET_STATUS, out, &OPCHDAResp::GetStatusResponse),
      m_reply("GetStatusResult")
{
    AddSubElement(&m_reply);
    AddSubElement(&m_status);
}

// The reply base gets the Reply member, but the status element gets the whole body, whose fields
// it binds itself.
void GetStatusResponseElem::BindBody(GetStatusResp& body)
{
    m_reply.Bind(&body.Reply);
    m_status.Bind(&body);
}

// result is the reply base's element name, e.g. "ReadResult" or "UpdateResult", separate from the
// root name.
template <class Body, class ItemListElem>
ItemsResponseElem<Body, ItemListElem>::ItemsResponseElem(const char* name, const char* result, int16_t type,
                                                         OPCHDAResp& out, Body OPCHDAResp::*body)
    : RespRootElem<Body>(name, type, out, body), m_reply(result)
{
    this->AddSubElement(&m_reply);
    this->AddSubElement(&m_items);
    this->AddSubElement(&m_errors);
}

template <class Body, class ItemListElem> void ItemsResponseElem<Body, ItemListElem>::BindBody(Body& body)
{
    // BodyRootElem::OnStart calls this at the root's start tag, so only the answer that occurs is
    // bound.
    m_reply.Bind(&body.Reply);
    m_items.Bind(&body.Items);
    m_errors.Bind(&body.Errors);
}

// "UpdateResponse" uses the ReadResp body and item form, so these two instantiations cover all
// three item answers.
template class ItemsResponseElem<ReadResp, ReplyItemListElem>;
template class ItemsResponseElem<ReadModifiedResp, ModifiedReplyItemListElem>;

GetItemAttributesResponseElem::GetItemAttributesResponseElem(OPCHDAResp& out)
    : BodyRootElem("GetItemAttributesResponse", HDA_GET_ITEM_ATTRIBUTES, out, &OPCHDAResp::GetItemAttributesResponse),
      m_reply("GetItemAttributesResult")
{
    AddSubElement(&m_reply);
    AddSubElement(&m_attributes);
}

void GetItemAttributesResponseElem::BindBody(GetItemAttributesResp& body)
{
    m_reply.Bind(&body.Reply);
    m_attributes.Bind(&body.Attributes);
}

GetAggregatesResponseElem::GetAggregatesResponseElem(OPCHDAResp& out)
    : BodyRootElem("GetAggregatesResponse", HDA_GET_AGGREGATES, out, &OPCHDAResp::GetAggregatesResponse),
      m_reply("GetAggregatesResult")
{
    AddSubElement(&m_reply);
    AddSubElement(&m_aggregates);
}

void GetAggregatesResponseElem::BindBody(GetAggregatesResp& body)
{
    m_reply.Bind(&body.Reply);
    m_aggregates.Bind(&body.Aggregates);
}

// ================================================================ decoder

OPCHDARespDecoder::OPCHDARespDecoder(const char* xml, int32_t length, OPCHDAResp& out)
    : BodyParseTree(xml, length), m_getStatus(out),
      m_read("ReadResponse", "ReadResult", HDA_READ_RESPONSE, out, &OPCHDAResp::ReadResponse),
      m_readModified("ReadModifiedResponse", "ReadResult", HDA_READ_MODIFIED, out, &OPCHDAResp::ReadModifiedResponse),
      m_getItemAttributes(out), m_getAggregates(out),
      m_update("UpdateResponse", "UpdateResult", HDA_UPDATE_RESPONSE, out, &OPCHDAResp::UpdateResponse)
{
    // Six roots are registered. Whichever start tag is read writes its type code into out and
    // binds its body; bodies of roots that never occur are left untouched.
    AddRoots({&m_getStatus, &m_read, &m_readModified, &m_getItemAttributes, &m_getAggregates, &m_update});
}

// A new parse tree is built per call because the roots hold references to out. The result is false
// when the text is absent or parsing fails.
bool DecodeTSDAResp(const char* xml, int32_t length, OPCHDAResp& out)
{
    return BodyDec::DecodeBody<OPCHDARespDecoder>(xml, length, out);
}

} // namespace OPCHDAXML
