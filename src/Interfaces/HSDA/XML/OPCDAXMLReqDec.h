// The request reader's element tree: one root per request primitive, each
// writing its primitive code into the bound HSDAReq when its start tag is
// read, with its children bound to that primitive's body. Used for the
// request a fault carries back.
#pragma once

#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"

namespace OPCDAXML {

// "Options": "ClientRequestHandle" required; the flags and "RequestDeadline"
// optional, starting as ReturnErrorText true and the others false.
class ReqOptionsElem : public Element {
public:
    ReqOptionsElem();
    void Bind(void* target) override;
    bool OnStart() override;

private:
    TypedAttribute<bool> m_returnErrorText;
    TypedAttribute<bool> m_returnDiagnosticInfo;
    TypedAttribute<bool> m_returnItemTime;
    TypedAttribute<bool> m_returnItemPath;
    TypedAttribute<bool> m_returnItemName;
    TypedAttribute<qv_date_time> m_requestDeadline;
    TypedAttribute<std::string> m_clientRequestHandle;
    ReqOptions* m_pOptions = nullptr;
};

// "Items" of a Read, any number; bound to the read item list.
class ReadReqItemElem : public Element {
public:
    ReadReqItemElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    TypedAttribute<std::string> m_itemPath;
    TypeAttr m_reqType;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<std::string> m_clientItemHandle;
    TypedAttribute<int32_t> m_maxAge;
    ReadReqItem m_work;
    std::vector<ReadReqItem>* m_pList = nullptr;
};

// "ItemList" of a Read; bound to the ReadReq.
class ReadReqItemListElem : public Element {
public:
    ReadReqItemListElem();
    void Bind(void* target) override;

private:
    ReadReqItemElem m_items;
    TypedAttribute<std::string> m_itemPath;
    TypeAttr m_reqType;
    TypedAttribute<int32_t> m_maxAge;
};

// "ItemList" of a Write: "Items" are item values; bound to the WriteReq.
class WriteReqItemListElem : public Element {
public:
    WriteReqItemListElem();
    void Bind(void* target) override;

private:
    ItemValueElem m_items;
    TypedAttribute<std::string> m_itemPath;
};

// "Items" of a Subscribe, any number; bound to the subscribe item list.
class SubReqItemElem : public Element {
public:
    SubReqItemElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    TypedAttribute<std::string> m_itemPath;
    TypeAttr m_reqType;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<std::string> m_clientItemHandle;
    TypedAttribute<float> m_deadband;
    TypedAttribute<int32_t> m_requestedSamplingRate;
    TypedAttribute<bool> m_enableBuffering;
    SubReqItem m_work;
    std::vector<SubReqItem>* m_pList = nullptr;
};

// "ItemList" of a Subscribe; bound to the SubscribeReq.
class SubReqItemListElem : public Element {
public:
    SubReqItemListElem();
    void Bind(void* target) override;

private:
    SubReqItemElem m_items;
    TypedAttribute<std::string> m_itemPath;
    TypeAttr m_reqType;
    TypedAttribute<float> m_deadband;
    TypedAttribute<int32_t> m_requestedSamplingRate;
    TypedAttribute<bool> m_enableBuffering;
};

// "ItemIDs" of GetProperties, any number; bound to the identifier list.
class ItemIDsElem : public Element {
public:
    ItemIDsElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    ItemIdentifier m_work;
    std::vector<ItemIdentifier>* m_pList = nullptr;
};

// ---------------------------------------------------------------- roots

// A request root: writes its primitive code when its start tag is read.
class ReqRootElem : public Element {
public:
    void Bind(void* target) override;
    bool OnStart() override;

protected:
    ReqRootElem(const std::string& name, int16_t primitive);
    virtual void BindBody(HSDAReq& req) = 0;
    HSDAReq* m_pReq = nullptr;

private:
    int16_t m_primitive;
};

class GetStatusElem : public ReqRootElem {
public:
    GetStatusElem();

protected:
    void BindBody(HSDAReq& req) override;

private:
    TypedAttribute<std::string> m_clientRequestHandle;
};

class ReadElem : public ReqRootElem {
public:
    ReadElem();

protected:
    void BindBody(HSDAReq& req) override;

private:
    ReqOptionsElem m_options;
    ReadReqItemListElem m_list;
};

class WriteElem : public ReqRootElem {
public:
    WriteElem();

protected:
    void BindBody(HSDAReq& req) override;

private:
    ReqOptionsElem m_options;
    WriteReqItemListElem m_list;
    TypedAttribute<bool> m_returnValuesOnReply;
};

class SubscribeElem : public ReqRootElem {
public:
    SubscribeElem();

protected:
    void BindBody(HSDAReq& req) override;

private:
    ReqOptionsElem m_options;
    SubReqItemListElem m_list;
    TypedAttribute<bool> m_returnValuesOnReply;
    TypedAttribute<int32_t> m_subscriptionPingRate;
};

class SubPollRefreshElem : public ReqRootElem {
public:
    SubPollRefreshElem();

protected:
    void BindBody(HSDAReq& req) override;

private:
    ReqOptionsElem m_options;
    ServerSubHandlesElem m_handles;
    TypedAttribute<qv_date_time> m_holdTime;
    TypedAttribute<int32_t> m_waitTime;
    TypedAttribute<bool> m_returnAllItems;
};

class SubCancelElem : public ReqRootElem {
public:
    SubCancelElem();

protected:
    void BindBody(HSDAReq& req) override;

private:
    TypedAttribute<std::string> m_serverSubHandle;
    TypedAttribute<std::string> m_clientRequestHandle;
};

class BrowseElem : public ReqRootElem {
public:
    BrowseElem();

protected:
    void BindBody(HSDAReq& req) override;

private:
    PropertyNamesElem m_propertyNames;
    TypedAttribute<std::string> m_clientRequestHandle;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<std::string> m_continuationPoint;
    TypedAttribute<int32_t> m_maxElementsReturned;
    EnumAttribute<int16_t> m_browseFilter;
    TypedAttribute<std::string> m_elementNameFilter;
    TypedAttribute<std::string> m_vendorFilter;
    TypedAttribute<bool> m_returnAllProperties;
    TypedAttribute<bool> m_returnPropertyValues;
    TypedAttribute<bool> m_returnErrorText;
};

class GetPropsElem : public ReqRootElem {
public:
    GetPropsElem();

protected:
    void BindBody(HSDAReq& req) override;

private:
    ItemIDsElem m_itemIDs;
    PropertyNamesElem m_propertyNames;
    TypedAttribute<std::string> m_clientRequestHandle;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<bool> m_returnAllProperties;
    TypedAttribute<bool> m_returnPropertyValues;
    TypedAttribute<bool> m_returnErrorText;
};

// The eight request roots over one text and one record.
class HSDAReqDecoder : public TAVREL::QvExtensions::ParseTree {
public:
    HSDAReqDecoder(const char* xml, int32_t length, HSDAReq& out);
    bool Decode();

private:
    const char* m_pXml;
    int32_t m_length;
    HSDAReq& m_out;
    GetStatusElem m_getStatus;
    ReadElem m_read;
    WriteElem m_write;
    SubscribeElem m_subscribe;
    SubPollRefreshElem m_subPollRefresh;
    SubCancelElem m_subCancel;
    BrowseElem m_browse;
    GetPropsElem m_getProps;
};

} // namespace OPCDAXML
