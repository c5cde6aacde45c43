// The response reader's element tree: one root per response primitive, each
// writing its primitive code into the bound HSDAResp when its start tag is
// read, with its children bound to that primitive's body.
#pragma once

#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"

namespace OPCDAXML {

// A reply base under its parent's name ("GetStatusResult", "ReadResult", ...):
// "RcvTime", "ReplyTime" and "ClientRequestHandle" required, "ServerState"
// optional (absent: 0, the form written for a state without a name).
class ReplyBaseElem : public Element {
public:
    explicit ReplyBaseElem(const std::string& name);
    void Bind(void* target) override;

private:
    TypedAttribute<qv_date_time> m_rcvTime;
    TypedAttribute<qv_date_time> m_replyTime;
    TypedAttribute<std::string> m_clientRequestHandle;
    EnumAttribute<int16_t> m_serverState;
};

// "SupportedInterfaceVersions": each occurrence appends its code.
class InterfaceVersionsElem : public EnumElement<int32_t> {
public:
    InterfaceVersionsElem();
    bool Store(const int32_t& value) override;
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
class SubPolledRefreshReplyItemListElem : public Element {
public:
    SubPolledRefreshReplyItemListElem();
    void Bind(void* target) override;
    bool DecodeStart(QV_DEC_CTRL* ctrl) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    ItemValueElem m_items;
    TypedAttribute<std::string> m_subscriptionHandle;
    SubPolledRefreshReplyItemList m_work;
    std::vector<SubPolledRefreshReplyItemList>* m_pList = nullptr;
};

// "Errors", any number: "ID" required, "Text" optional; bound to the error list.
class OPCErrorElem : public Element {
public:
    OPCErrorElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    TypedElement<std::string> m_text;
    ResultIDAttr m_id;
    OPCError m_work;
    std::vector<OPCError>* m_pList = nullptr;
};

// "Properties", any number; bound to a property list.
class ItemPropElem : public Element {
public:
    ItemPropElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    ValueElem m_value;
    TypedAttribute<std::string> m_name;
    TypedAttribute<std::string> m_description;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    ResultIDAttr m_resultID;
    ItemProperty m_work;
    std::vector<ItemProperty>* m_pList = nullptr;
};

// "Elements" of BrowseResponse, any number; bound to the element list.
class BrowseElemsElem : public Element {
public:
    BrowseElemsElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    ItemPropElem m_properties;
    TypedAttribute<std::string> m_name;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<bool> m_isItem;
    TypedAttribute<bool> m_hasChildren;
    BrowseElement m_work;
    std::vector<BrowseElement>* m_pList = nullptr;
};

// "PropertyLists" of GetPropertiesResponse, any number; bound to the lists.
class PropReplyListsElem : public Element {
public:
    PropReplyListsElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    ItemPropElem m_properties;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    ResultIDAttr m_resultID;
    PropertyReplyList m_work;
    std::vector<PropertyReplyList>* m_pList = nullptr;
};

// ---------------------------------------------------------------- roots

// A response root: writes its primitive code when its start tag is read.
class RespRootElem : public Element {
public:
    void Bind(void* target) override;
    bool OnStart() override;

protected:
    RespRootElem(const std::string& name, int16_t primitive);
    virtual void BindBody(HSDAResp& resp) = 0;
    HSDAResp* m_pResp = nullptr;

private:
    int16_t m_primitive;
};

class GetStatusRespElem : public RespRootElem {
public:
    GetStatusRespElem();

protected:
    void BindBody(HSDAResp& resp) override;

private:
    ReplyBaseElem m_result;
    ServerStatusElem m_status;
};

// Read and Write responses share one shape.
class ReadShapeRespElem : public RespRootElem {
protected:
    ReadShapeRespElem(const std::string& name, const std::string& result, int16_t primitive);
    void BindShape(ReadResp& body);

private:
    ReplyBaseElem m_result;
    ReplyItemListElem m_list;
    OPCErrorElem m_errors;
};

class ReadRespElem : public ReadShapeRespElem {
public:
    ReadRespElem() : ReadShapeRespElem("ReadResponse", "ReadResult", HSDA_READ) {}

protected:
    void BindBody(HSDAResp& resp) override { BindShape(resp.Read); }
};

class WriteRespElem : public ReadShapeRespElem {
public:
    WriteRespElem() : ReadShapeRespElem("WriteResponse", "WriteResult", HSDA_WRITE) {}

protected:
    void BindBody(HSDAResp& resp) override { BindShape(resp.Write); }
};

class SubscribeRespElem : public RespRootElem {
public:
    SubscribeRespElem();

protected:
    void BindBody(HSDAResp& resp) override;

private:
    ReplyBaseElem m_result;
    SubReplyItemListElem m_list;
    OPCErrorElem m_errors;
    TypedAttribute<std::string> m_serverSubHandle;
};

class SubPollRefreshRespElem : public RespRootElem {
public:
    SubPollRefreshRespElem();
    bool OnStart() override;

protected:
    void BindBody(HSDAResp& resp) override;

private:
    ReplyBaseElem m_result;
    ServerSubHandlesElem m_invalidHandles;
    SubPolledRefreshReplyItemListElem m_lists;
    OPCErrorElem m_errors;
    TypedAttribute<bool> m_dataBufferOverflow;
};

class SubCancelRespElem : public RespRootElem {
public:
    SubCancelRespElem();

protected:
    void BindBody(HSDAResp& resp) override;

private:
    TypedAttribute<std::string> m_clientRequestHandle;
};

class BrowseRespElem : public RespRootElem {
public:
    BrowseRespElem();
    bool OnStart() override;

protected:
    void BindBody(HSDAResp& resp) override;

private:
    ReplyBaseElem m_result;
    BrowseElemsElem m_elements;
    OPCErrorElem m_errors;
    TypedAttribute<std::string> m_continuationPoint;
    TypedAttribute<bool> m_moreElements;
};

class GetPropsRespElem : public RespRootElem {
public:
    GetPropsRespElem();

protected:
    void BindBody(HSDAResp& resp) override;

private:
    ReplyBaseElem m_result;
    PropReplyListsElem m_lists;
    OPCErrorElem m_errors;
};

// The eight response roots over one text and one record.
class HSDARespDecoder : public TAVREL::QvExtensions::ParseTree {
public:
    HSDARespDecoder(const char* xml, int32_t length, HSDAResp& out);
    bool Decode();

private:
    const char* m_pXml;
    int32_t m_length;
    HSDAResp& m_out;
    GetStatusRespElem m_getStatus;
    ReadRespElem m_read;
    WriteRespElem m_write;
    SubscribeRespElem m_subscribe;
    SubPollRefreshRespElem m_subPollRefresh;
    SubCancelRespElem m_subCancel;
    BrowseRespElem m_browse;
    GetPropsRespElem m_getProps;
};

} // namespace OPCDAXML
