// The response reader's element tree: one root per response primitive, each
// writing its primitive code into the HSDAResp when its start tag is read and
// binding its children to that primitive's body.
#pragma once

#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"

namespace OPCDAXML {

// A reply base under its parent's name ("GetStatusResult", "ReadResult", ...):
// "RcvTime", "ReplyTime" and "ClientRequestHandle" required, "ServerState"
// optional (absent: 0, the form written for a state without a name).
class ReplyBaseElem : public BodyDec::ReplyBaseElem<ReplyBase> {
public:
    explicit ReplyBaseElem(const std::string& name);
};

// "SupportedInterfaceVersions": each occurrence appends its code.
class InterfaceVersionsElem : public BodyDec::AppendLeafElem<int32_t, EnumElement> {
public:
    InterfaceVersionsElem();
};

// "Status" of GetStatusResponse; bound to the GetStatusResp.
class ServerStatusElem : public Element {
public:
    ServerStatusElem();
    void Bind(void* target) override;

private:
    TypedElement<std::string> m_statusInfo;
    TypedElement<std::string> m_vendorInfo;
    InterfaceVersionsElem m_versions;
    TypedAttribute<qv_date_time> m_startTime;
    TypedAttribute<std::string> m_productVersion;
};

// "RItemList" of Read and Write responses: "Items" any number; bound to the item list.
class ReplyItemListElem : public Element {
public:
    ReplyItemListElem();
    void Bind(void* target) override;
    bool DecodeStart(QV_DEC_CTRL* ctrl) override;

private:
    ItemValueElem m_items;
};

// "RItemList" of SubscribeResponse: "RevisedSamplingRate" required and
// "ItemValue" any number; bound to the SubscribeResp.
class SubReplyItemListElem : public Element {
public:
    SubReplyItemListElem();
    void Bind(void* target) override;
    bool DecodeStart(QV_DEC_CTRL* ctrl) override;

private:
    SubItemValueElem m_items;
    TypedAttribute<int32_t> m_revisedSamplingRate;
};

// "RItemList" of SubscriptionPolledRefreshResponse, any number:
// "SubscriptionHandle" required and "Items" any number; bound to the reply lists.
class SubPolledRefreshReplyItemListElem : public BodyDec::RecordListElem<SubPolledRefreshReplyItemList> {
public:
    SubPolledRefreshReplyItemListElem();
    bool DecodeStart(QV_DEC_CTRL* ctrl) override;

protected:
    void BindWork(SubPolledRefreshReplyItemList& work) override;

private:
    ItemValueElem m_items;
    TypedAttribute<std::string> m_subscriptionHandle;
};

// "Errors", any number: "ID" required, "Text" optional; bound to the error list.
using OPCErrorElem = BodyDec::ErrorElem<OPCError, ResultIDAttr>;

// "Properties", any number; bound to a property list.
class ItemPropElem : public BodyDec::RecordListElem<ItemProperty> {
public:
    ItemPropElem();

protected:
    void BindWork(ItemProperty& work) override;

private:
    ValueElem m_value;
    TypedAttribute<std::string> m_name;
    TypedAttribute<std::string> m_description;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    ResultIDAttr m_resultID;
};

// "Elements" of BrowseResponse, any number; bound to the element list.
class BrowseElemsElem : public BodyDec::RecordListElem<BrowseElement> {
public:
    BrowseElemsElem();

protected:
    void BindWork(BrowseElement& work) override;

private:
    ItemPropElem m_properties;
    TypedAttribute<std::string> m_name;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<bool> m_isItem;
    TypedAttribute<bool> m_hasChildren;
};

// "PropertyLists" of GetPropertiesResponse, any number; bound to the lists.
class PropReplyListsElem : public BodyDec::RecordListElem<PropertyReplyList> {
public:
    PropReplyListsElem();

protected:
    void BindWork(PropertyReplyList& work) override;

private:
    ItemPropElem m_properties;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    ResultIDAttr m_resultID;
};

// ---------------------------------------------------------------- roots

// A response root bound to its body of the HSDAResp.
template <class Body> using RespRootElem = BodyDec::BodyRootElem<HSDAResp, Body>;

class GetStatusRespElem : public RespRootElem<GetStatusResp> {
public:
    explicit GetStatusRespElem(HSDAResp& out);

protected:
    void BindBody(GetStatusResp& body) override;

private:
    ReplyBaseElem m_result;
    ServerStatusElem m_status;
};

// Read and Write responses share one shape.
class ReadShapeRespElem : public RespRootElem<ReadResp> {
public:
    ReadShapeRespElem(const std::string& name, const std::string& result, int16_t primitive, HSDAResp& out,
                      ReadResp HSDAResp::*body);

protected:
    void BindBody(ReadResp& body) override;

private:
    ReplyBaseElem m_result;
    ReplyItemListElem m_list;
    OPCErrorElem m_errors;
};

class SubscribeRespElem : public RespRootElem<SubscribeResp> {
public:
    explicit SubscribeRespElem(HSDAResp& out);

protected:
    void BindBody(SubscribeResp& body) override;

private:
    ReplyBaseElem m_result;
    SubReplyItemListElem m_list;
    OPCErrorElem m_errors;
    TypedAttribute<std::string> m_serverSubHandle;
};

class SubPollRefreshRespElem : public RespRootElem<SubPolledRefreshResp> {
public:
    explicit SubPollRefreshRespElem(HSDAResp& out);

protected:
    void BindBody(SubPolledRefreshResp& body) override;

private:
    ReplyBaseElem m_result;
    ServerSubHandlesElem m_invalidHandles;
    SubPolledRefreshReplyItemListElem m_lists;
    OPCErrorElem m_errors;
    TypedAttribute<bool> m_dataBufferOverflow;
};

// "SubscriptionCancelResponse": its "ClientRequestHandle" only.
using SubCancelRespElem = BodyDec::HandleRootElem<HSDAResp, SubCancelResp>;

class BrowseRespElem : public RespRootElem<BrowseResp> {
public:
    explicit BrowseRespElem(HSDAResp& out);

protected:
    void BindBody(BrowseResp& body) override;

private:
    ReplyBaseElem m_result;
    BrowseElemsElem m_elements;
    OPCErrorElem m_errors;
    TypedAttribute<std::string> m_continuationPoint;
    TypedAttribute<bool> m_moreElements;
};

class GetPropsRespElem : public RespRootElem<GetPropertiesResp> {
public:
    explicit GetPropsRespElem(HSDAResp& out);

protected:
    void BindBody(GetPropertiesResp& body) override;

private:
    ReplyBaseElem m_result;
    PropReplyListsElem m_lists;
    OPCErrorElem m_errors;
};

// The eight response roots over one text and one record.
class HSDARespDecoder : public BodyDec::BodyParseTree {
public:
    HSDARespDecoder(const char* xml, int32_t length, HSDAResp& out);

private:
    GetStatusRespElem m_getStatus;
    ReadShapeRespElem m_read;
    ReadShapeRespElem m_write;
    SubscribeRespElem m_subscribe;
    SubPollRefreshRespElem m_subPollRefresh;
    SubCancelRespElem m_subCancel;
    BrowseRespElem m_browse;
    GetPropsRespElem m_getProps;
};

} // namespace OPCDAXML
