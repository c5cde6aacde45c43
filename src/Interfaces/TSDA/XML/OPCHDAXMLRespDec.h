// The historical response decoder: the six answer elements with their reply
// base, status, item lists, errors and the attribute and aggregate
// catalogues. Used through DecodeTSDAResp (OPCHDAXMLDec.h).
#pragma once

#include "Interfaces/TSDA/XML/OPCHDAXMLDec.h"

namespace OPCHDAXML {

// The reply base under its root's result name: "RcvTime", "ReplyTime" and
// "ClientRequestHandle" required; "ServerState" ("up" 1, "down" 2,
// "indeterminate" 3) optional with 0, since servers write it only for those
// states. Bound to a ReplyBase.
class ReplyBaseElem : public Element {
public:
    explicit ReplyBaseElem(const char* name);
    void Bind(void* target) override;

private:
    TypedAttribute<qv_date_time> m_rcvTime;
    TypedAttribute<qv_date_time> m_replyTime;
    TypedAttribute<std::string> m_clientRequestHandle;
    EnumAttribute<int16_t> m_serverState;
};

// A repeating leaf whose names OR a bit into the bound 16-bit set
// ("UpdateCapability", "AnnotationCapability").
class CapabilityElem : public EnumElement<uint16_t> {
public:
    CapabilityElem(const char* name, const std::vector<CodeName<uint16_t>>& names);
    bool Store(const uint16_t& value) override;
};

// "SupportedInterfaceVersions", any number: every text, known or not, appends
// version 1 to the bound vector.
class InterfaceVersionsElem : public TypedElement<std::string> {
public:
    InterfaceVersionsElem();
    bool Store(const std::string& value) override;
};

// "Status": "StartTime" required, "ProductVersion", "StatusInfo",
// "VendorInfo", "MaxReturnValues" optional, the capability and version lists.
// Binding zeroes MaxReturnValues and both capability sets. Bound to a
// GetStatusResp.
class ServerStatusElem : public Element {
public:
    ServerStatusElem();
    void Bind(void* target) override;

private:
    TypedAttribute<qv_date_time> m_startTime;
    TypedAttribute<std::string> m_productVersion;
    TextElem m_statusInfo;
    TextElem m_vendorInfo;
    TypedElement<int32_t> m_maxReturnValues;
    CapabilityElem m_updateCapability;
    CapabilityElem m_annotationCapability;
    InterfaceVersionsElem m_versions;
};

// "Items" of a read or update answer, any number. Bound to a vector of HDAItem.
class HDAItemElem : public Element {
public:
    HDAItemElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    AttributeIDAttr m_attribute;
    AggregateIDAttr m_aggregate;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<std::string> m_clientItemHandle;
    ResultIDAttr m_resultID;
    TextElem m_diagnosticInfo;
    ItemValueElem m_values;
    HDAItem m_work;
    std::vector<HDAItem>* m_pList = nullptr;
};

// "Items" of a ReadModified answer: without "Attribute" and "Aggregate", with
// "ModifiedItemValues". Bound to a vector of ModifiedHDAItem.
class ModifiedHDAItemElem : public Element {
public:
    ModifiedHDAItemElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<std::string> m_clientItemHandle;
    ResultIDAttr m_resultID;
    TextElem m_diagnosticInfo;
    ModifiedItemValueElem m_values;
    ModifiedHDAItem m_work;
    std::vector<ModifiedHDAItem>* m_pList = nullptr;
};

// "RItemList", required, of either item form. Bound to the item vector.
template <class ItemElem> class RItemListElem : public Element {
public:
    RItemListElem() : Element("RItemList", true) { AddSubElement(&m_items); }

private:
    ItemElem m_items;
};
using ReplyItemListElem = RItemListElem<HDAItemElem>;
using ModifiedReplyItemListElem = RItemListElem<ModifiedHDAItemElem>;

// "Errors", any number: "ID" required, "Text" optional. Bound to a vector of
// OPCError.
class OPCErrorElem : public Element {
public:
    OPCErrorElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    ResultIDAttr m_id;
    TextElem m_text;
    OPCError m_work;
    std::vector<OPCError>* m_pList = nullptr;
};

// "Name" of "ItemAttributes" and "Aggregates", required: keeps the text and
// gives the id of the fixed table, of the registry, or the registry's next
// id, registered with the name in one step. Never fails on a name.
class AnnouncedNameAttr : public Attribute {
public:
    explicit AnnouncedNameAttr(IDNameAttr::Kind kind);
    bool Decode(QV_DEC_CTRL* ctrl) override;
    void BindEntry(uint32_t* id, std::string* name);

private:
    IDNameAttr::Kind m_kind;
    uint32_t* m_pID = nullptr;
    std::string* m_pName = nullptr;
};

// "ItemAttributes", any number: "Name" and "DataType" required,
// "Description" optional. Bound to a vector of ItemAttributeInfo.
class ItemAttributesElem : public Element {
public:
    ItemAttributesElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    AnnouncedNameAttr m_name;
    TypeAttr m_dataType;
    TypedAttribute<std::string> m_description;
    ItemAttributeInfo m_work;
    std::vector<ItemAttributeInfo>* m_pList = nullptr;
};

// "Aggregates", any number: "Name" required, "Description" optional. Bound
// to a vector of AggregateInfo.
class AggregatesElem : public Element {
public:
    AggregatesElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    AnnouncedNameAttr m_name;
    TypedAttribute<std::string> m_description;
    AggregateInfo m_work;
    std::vector<AggregateInfo>* m_pList = nullptr;
};

// The answer roots. Each start writes the type code and binds the children
// to the body.
class GetStatusResponseElem : public Element {
public:
    explicit GetStatusResponseElem(OPCHDAResp& out);
    bool OnStart() override;

private:
    OPCHDAResp& m_out;
    ReplyBaseElem m_reply;
    ServerStatusElem m_status;
};

// "ReadResponse" (9) and "UpdateResponse" (15).
class ReadResponseElem : public Element {
public:
    ReadResponseElem(const char* name, const char* result, int16_t type, OPCHDAResp& out, ReadResp OPCHDAResp::*body);
    bool OnStart() override;

private:
    int16_t m_type;
    OPCHDAResp& m_out;
    ReadResp OPCHDAResp::*m_body;
    ReplyBaseElem m_reply;
    ReplyItemListElem m_items;
    OPCErrorElem m_errors;
};

class ReadModifiedResponseElem : public Element {
public:
    explicit ReadModifiedResponseElem(OPCHDAResp& out);
    bool OnStart() override;

private:
    OPCHDAResp& m_out;
    ReplyBaseElem m_reply;
    ModifiedReplyItemListElem m_items;
    OPCErrorElem m_errors;
};

class GetItemAttributesResponseElem : public Element {
public:
    explicit GetItemAttributesResponseElem(OPCHDAResp& out);
    bool OnStart() override;

private:
    OPCHDAResp& m_out;
    ReplyBaseElem m_reply;
    ItemAttributesElem m_attributes;
};

class GetAggregatesResponseElem : public Element {
public:
    explicit GetAggregatesResponseElem(OPCHDAResp& out);
    bool OnStart() override;

private:
    OPCHDAResp& m_out;
    ReplyBaseElem m_reply;
    AggregatesElem m_aggregates;
};

// The parse tree of one response body.
class OPCHDARespDecoder : public TAVREL::QvExtensions::ParseTree {
public:
    OPCHDARespDecoder(const char* xml, int32_t length, OPCHDAResp& out);
    ~OPCHDARespDecoder() override;
    bool Run();

private:
    const char* m_pXml;
    int32_t m_length;
    GetStatusResponseElem m_getStatus;
    ReadResponseElem m_read;
    ReadModifiedResponseElem m_readModified;
    GetItemAttributesResponseElem m_getItemAttributes;
    GetAggregatesResponseElem m_getAggregates;
    ReadResponseElem m_update;
};

} // namespace OPCHDAXML
