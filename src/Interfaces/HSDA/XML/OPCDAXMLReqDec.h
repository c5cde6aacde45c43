// The request reader's element tree: one root per request primitive, each
// writing its primitive code into the HSDAReq when its start tag is read and
// binding its children to that primitive's body. Used for the request a
// fault carries back.
#pragma once

#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"

namespace OPCDAXML {

// "Options": "ClientRequestHandle" required; the flags and "RequestDeadline"
// optional, starting as ReturnErrorText true and the others false.
using ReqOptionsElem = BodyDec::ReqOptionsElem<ReqOptions>;

// "Items" of a Read, any number; bound to the read item list.
class ReadReqItemElem : public BodyDec::RecordListElem<ReadReqItem> {
public:
    ReadReqItemElem();

protected:
    void BindWork(ReadReqItem& work) override;

private:
    TypedAttribute<std::string> m_itemPath;
    TypeAttr m_reqType;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<std::string> m_clientItemHandle;
    TypedAttribute<int32_t> m_maxAge;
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
class SubReqItemElem : public BodyDec::RecordListElem<SubReqItem> {
public:
    SubReqItemElem();

protected:
    void BindWork(SubReqItem& work) override;

private:
    TypedAttribute<std::string> m_itemPath;
    TypeAttr m_reqType;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<std::string> m_clientItemHandle;
    TypedAttribute<float> m_deadband;
    TypedAttribute<int32_t> m_requestedSamplingRate;
    TypedAttribute<bool> m_enableBuffering;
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
class ItemIDsElem : public BodyDec::RecordListElem<ItemIdentifier> {
public:
    ItemIDsElem();

protected:
    void BindWork(ItemIdentifier& work) override;

private:
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
};

// ---------------------------------------------------------------- roots

// A request root bound to its body of the HSDAReq.
template <class Body> using ReqRootElem = BodyDec::BodyRootElem<HSDAReq, Body>;

// "GetStatus": its "ClientRequestHandle" only.
using GetStatusElem = BodyDec::HandleRootElem<HSDAReq, GetStatusReq>;

class ReadElem : public ReqRootElem<ReadReq> {
public:
    explicit ReadElem(HSDAReq& out);

protected:
    void BindBody(ReadReq& body) override;

private:
    ReqOptionsElem m_options;
    ReadReqItemListElem m_list;
};

class WriteElem : public ReqRootElem<WriteReq> {
public:
    explicit WriteElem(HSDAReq& out);

protected:
    void BindBody(WriteReq& body) override;

private:
    ReqOptionsElem m_options;
    WriteReqItemListElem m_list;
    TypedAttribute<bool> m_returnValuesOnReply;
};

class SubscribeElem : public ReqRootElem<SubscribeReq> {
public:
    explicit SubscribeElem(HSDAReq& out);

protected:
    void BindBody(SubscribeReq& body) override;

private:
    ReqOptionsElem m_options;
    SubReqItemListElem m_list;
    TypedAttribute<bool> m_returnValuesOnReply;
    TypedAttribute<int32_t> m_subscriptionPingRate;
};

class SubPollRefreshElem : public ReqRootElem<SubPolledRefreshReq> {
public:
    explicit SubPollRefreshElem(HSDAReq& out);

protected:
    void BindBody(SubPolledRefreshReq& body) override;

private:
    ReqOptionsElem m_options;
    ServerSubHandlesElem m_handles;
    TypedAttribute<qv_date_time> m_holdTime;
    TypedAttribute<int32_t> m_waitTime;
    TypedAttribute<bool> m_returnAllItems;
};

class SubCancelElem : public ReqRootElem<SubCancelReq> {
public:
    explicit SubCancelElem(HSDAReq& out);

protected:
    void BindBody(SubCancelReq& body) override;

private:
    TypedAttribute<std::string> m_serverSubHandle;
    TypedAttribute<std::string> m_clientRequestHandle;
};

class BrowseElem : public ReqRootElem<BrowseReq> {
public:
    explicit BrowseElem(HSDAReq& out);

protected:
    void BindBody(BrowseReq& body) override;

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

class GetPropsElem : public ReqRootElem<GetPropertiesReq> {
public:
    explicit GetPropsElem(HSDAReq& out);

protected:
    void BindBody(GetPropertiesReq& body) override;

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
class HSDAReqDecoder : public BodyDec::BodyParseTree {
public:
    HSDAReqDecoder(const char* xml, int32_t length, HSDAReq& out);

private:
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
