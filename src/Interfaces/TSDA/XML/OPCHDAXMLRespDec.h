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
class ReplyBaseElem : public BodyDec::ReplyBaseElem<ReplyBase> {
public:
    explicit ReplyBaseElem(const char* name);
};

// A repeating leaf whose names OR a bit into the bound 16-bit set
// ("UpdateCapability", "AnnotationCapability").
class CapabilityElem : public BodyDec::OrIntoLeaf<uint16_t, EnumElement> {
public:
    CapabilityElem(const char* name, const std::vector<CodeName<uint16_t>>& names);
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

// "Items" of an answer, any number: "Attribute" and "Aggregate" where the
// item has them (not in a ReadModified answer), "ItemPath", "ItemName",
// "ClientItemHandle", "ResultID", "DiagnosticInfo" and the values
// (ValuesElem). Bound to a vector of Item.
template <class Item, class ValuesElem> class ReplyItemElem : public BodyDec::RecordListElem<Item> {
public:
    ReplyItemElem();

protected:
    void BindWork(Item& work) override;

private:
    AttributeIDAttr m_attribute;
    AggregateIDAttr m_aggregate;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<std::string> m_clientItemHandle;
    ResultIDAttr m_resultID;
    TextElem m_diagnosticInfo;
    ValuesElem m_values;
};
using HDAItemElem = ReplyItemElem<HDAItem, ItemValueElem>;
using ModifiedHDAItemElem = ReplyItemElem<ModifiedHDAItem, ModifiedItemValueElem>;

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
using OPCErrorElem = BodyDec::ErrorElem<OPCError, ResultIDAttr>;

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
class ItemAttributesElem : public BodyDec::RecordListElem<ItemAttributeInfo> {
public:
    ItemAttributesElem();

protected:
    void BindWork(ItemAttributeInfo& work) override;

private:
    AnnouncedNameAttr m_name;
    TypeAttr m_dataType;
    TypedAttribute<std::string> m_description;
};

// "Aggregates", any number: "Name" required, "Description" optional. Bound
// to a vector of AggregateInfo.
class AggregatesElem : public BodyDec::RecordListElem<AggregateInfo> {
public:
    AggregatesElem();

protected:
    void BindWork(AggregateInfo& work) override;

private:
    AnnouncedNameAttr m_name;
    TypedAttribute<std::string> m_description;
};

// The answer roots. Each start writes the type code and binds the children
// to the body.
template <class Body> using RespRootElem = BodyDec::BodyRootElem<OPCHDAResp, Body>;

class GetStatusResponseElem : public RespRootElem<GetStatusResp> {
public:
    explicit GetStatusResponseElem(OPCHDAResp& out);

protected:
    void BindBody(GetStatusResp& body) override;

private:
    ReplyBaseElem m_reply;
    ServerStatusElem m_status;
};

// "ReadResponse" (9), "UpdateResponse" (15) and "ReadModifiedResponse" (5):
// the reply base, the item list and the errors.
template <class Body, class ItemListElem> class ItemsResponseElem : public RespRootElem<Body> {
public:
    ItemsResponseElem(const char* name, const char* result, int16_t type, OPCHDAResp& out, Body OPCHDAResp::*body);

protected:
    void BindBody(Body& body) override;

private:
    ReplyBaseElem m_reply;
    ItemListElem m_items;
    OPCErrorElem m_errors;
};
using ReadResponseElem = ItemsResponseElem<ReadResp, ReplyItemListElem>;
using ReadModifiedResponseElem = ItemsResponseElem<ReadModifiedResp, ModifiedReplyItemListElem>;

class GetItemAttributesResponseElem : public RespRootElem<GetItemAttributesResp> {
public:
    explicit GetItemAttributesResponseElem(OPCHDAResp& out);

protected:
    void BindBody(GetItemAttributesResp& body) override;

private:
    ReplyBaseElem m_reply;
    ItemAttributesElem m_attributes;
};

class GetAggregatesResponseElem : public RespRootElem<GetAggregatesResp> {
public:
    explicit GetAggregatesResponseElem(OPCHDAResp& out);

protected:
    void BindBody(GetAggregatesResp& body) override;

private:
    ReplyBaseElem m_reply;
    AggregatesElem m_aggregates;
};

// The parse tree of one response body.
class OPCHDARespDecoder : public BodyDec::BodyParseTree {
public:
    OPCHDARespDecoder(const char* xml, int32_t length, OPCHDAResp& out);

private:
    GetStatusResponseElem m_getStatus;
    ReadResponseElem m_read;
    ReadModifiedResponseElem m_readModified;
    GetItemAttributesResponseElem m_getItemAttributes;
    GetAggregatesResponseElem m_getAggregates;
    ReadResponseElem m_update;
};

} // namespace OPCHDAXML
