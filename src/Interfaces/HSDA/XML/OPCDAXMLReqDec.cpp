// The request reader: one element tree per call over a request body. The
// record is freshly constructed, so the numbers, filters and flags a body
// does not carry stay 0 and false; only the options start otherwise.
#include "Interfaces/HSDA/XML/OPCDAXMLReqDec.h"

#include <utility>

namespace OPCDAXML {

// ================================================================ inner elements

ReqOptionsElem::ReqOptionsElem()
    : Element("Options", true), m_returnErrorText("ReturnErrorText", false),
      m_returnDiagnosticInfo("ReturnDiagnosticInfo", false), m_returnItemTime("ReturnItemTime", false),
      m_returnItemPath("ReturnItemPath", false), m_returnItemName("ReturnItemName", false),
      m_requestDeadline("RequestDeadline", false), m_clientRequestHandle("ClientRequestHandle", true)
{
    AddAttribute(&m_returnErrorText);
    AddAttribute(&m_returnDiagnosticInfo);
    AddAttribute(&m_returnItemTime);
    AddAttribute(&m_returnItemPath);
    AddAttribute(&m_returnItemName);
    AddAttribute(&m_requestDeadline);
    AddAttribute(&m_clientRequestHandle);
}

void ReqOptionsElem::Bind(void* target)
{
    m_pBinding = target;
    m_pOptions = static_cast<ReqOptions*>(target);
    m_returnErrorText.Bind(&m_pOptions->ReturnErrorText);
    m_returnDiagnosticInfo.Bind(&m_pOptions->ReturnDiagnosticInfo);
    m_returnItemTime.Bind(&m_pOptions->ReturnItemTime);
    m_returnItemPath.Bind(&m_pOptions->ReturnItemPath);
    m_returnItemName.Bind(&m_pOptions->ReturnItemName);
    m_requestDeadline.Bind(&m_pOptions->RequestDeadline);
    m_clientRequestHandle.Bind(&m_pOptions->ClientRequestHandle);
}

bool ReqOptionsElem::OnStart()
{
    m_pOptions->ReturnErrorText = true;
    m_pOptions->ReturnDiagnosticInfo = false;
    m_pOptions->ReturnItemTime = false;
    m_pOptions->ReturnItemPath = false;
    m_pOptions->ReturnItemName = false;
    m_pOptions->RequestDeadline = EmptyQvDateTime();
    return true;
}

ReadReqItemElem::ReadReqItemElem()
    : Element("Items", false), m_itemPath("ItemPath", false), m_reqType("ReqType", false), m_itemName("ItemName", true),
      m_clientItemHandle("ClientItemHandle", true), m_maxAge("MaxAge", false)
{
    SetMaxOccurs(-1);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_reqType);
    AddAttribute(&m_itemName);
    AddAttribute(&m_clientItemHandle);
    AddAttribute(&m_maxAge);
}

void ReadReqItemElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<ReadReqItem>*>(target);
    m_itemPath.Bind(&m_work.ItemPath);
    m_reqType.Bind(&m_work.ReqType);
    m_itemName.Bind(&m_work.ItemName);
    m_clientItemHandle.Bind(&m_work.ClientItemHandle);
    m_maxAge.Bind(&m_work.MaxAge);
}

bool ReadReqItemElem::OnStart()
{
    m_work = ReadReqItem();
    return true;
}

bool ReadReqItemElem::OnEnd()
{
    m_pList->push_back(std::move(m_work));
    return true;
}

ReadReqItemListElem::ReadReqItemListElem()
    : Element("ItemList", true), m_itemPath("ItemPath", false), m_reqType("ReqType", false), m_maxAge("MaxAge", false)
{
    AddSubElement(&m_items);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_reqType);
    AddAttribute(&m_maxAge);
}

void ReadReqItemListElem::Bind(void* target)
{
    m_pBinding = target;
    ReadReq* body = static_cast<ReadReq*>(target);
    m_items.Bind(&body->Items);
    m_itemPath.Bind(&body->ItemPath);
    m_reqType.Bind(&body->ReqType);
    m_maxAge.Bind(&body->MaxAge);
}

WriteReqItemListElem::WriteReqItemListElem() : Element("ItemList", true), m_items("Items"), m_itemPath("ItemPath", false)
{
    AddSubElement(&m_items);
    AddAttribute(&m_itemPath);
}

void WriteReqItemListElem::Bind(void* target)
{
    m_pBinding = target;
    WriteReq* body = static_cast<WriteReq*>(target);
    m_items.Bind(&body->Items);
    m_itemPath.Bind(&body->ItemPath);
}

SubReqItemElem::SubReqItemElem()
    : Element("Items", false), m_itemPath("ItemPath", false), m_reqType("ReqType", false), m_itemName("ItemName", true),
      m_clientItemHandle("ClientItemHandle", true), m_deadband("Deadband", false),
      m_requestedSamplingRate("RequestedSamplingRate", false), m_enableBuffering("EnableBuffering", false)
{
    SetMaxOccurs(-1);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_reqType);
    AddAttribute(&m_itemName);
    AddAttribute(&m_clientItemHandle);
    AddAttribute(&m_deadband);
    AddAttribute(&m_requestedSamplingRate);
    AddAttribute(&m_enableBuffering);
}

void SubReqItemElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<SubReqItem>*>(target);
    m_itemPath.Bind(&m_work.ItemPath);
    m_reqType.Bind(&m_work.ReqType);
    m_itemName.Bind(&m_work.ItemName);
    m_clientItemHandle.Bind(&m_work.ClientItemHandle);
    m_deadband.Bind(&m_work.Deadband);
    m_requestedSamplingRate.Bind(&m_work.RequestedSamplingRate);
    m_enableBuffering.Bind(&m_work.EnableBuffering);
}

bool SubReqItemElem::OnStart()
{
    m_work = SubReqItem();
    return true;
}

bool SubReqItemElem::OnEnd()
{
    m_pList->push_back(std::move(m_work));
    return true;
}

SubReqItemListElem::SubReqItemListElem()
    : Element("ItemList", true), m_itemPath("ItemPath", false), m_reqType("ReqType", false),
      m_deadband("Deadband", false), m_requestedSamplingRate("RequestedSamplingRate", false),
      m_enableBuffering("EnableBuffering", false)
{
    AddSubElement(&m_items);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_reqType);
    AddAttribute(&m_deadband);
    AddAttribute(&m_requestedSamplingRate);
    AddAttribute(&m_enableBuffering);
}

void SubReqItemListElem::Bind(void* target)
{
    m_pBinding = target;
    SubscribeReq* body = static_cast<SubscribeReq*>(target);
    m_items.Bind(&body->Items);
    m_itemPath.Bind(&body->ItemPath);
    m_reqType.Bind(&body->ReqType);
    m_deadband.Bind(&body->Deadband);
    m_requestedSamplingRate.Bind(&body->RequestedSamplingRate);
    m_enableBuffering.Bind(&body->EnableBuffering);
}

ItemIDsElem::ItemIDsElem() : Element("ItemIDs", false), m_itemPath("ItemPath", false), m_itemName("ItemName", false)
{
    SetMaxOccurs(-1);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
}

void ItemIDsElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<ItemIdentifier>*>(target);
    m_itemPath.Bind(&m_work.ItemPath);
    m_itemName.Bind(&m_work.ItemName);
}

bool ItemIDsElem::OnStart()
{
    m_work = ItemIdentifier();
    return true;
}

bool ItemIDsElem::OnEnd()
{
    m_pList->push_back(std::move(m_work));
    return true;
}

// ================================================================ roots

ReqRootElem::ReqRootElem(const std::string& name, int16_t primitive) : Element(name, true), m_primitive(primitive) {}

void ReqRootElem::Bind(void* target)
{
    m_pBinding = target;
    m_pReq = static_cast<HSDAReq*>(target);
    BindBody(*m_pReq);
}

bool ReqRootElem::OnStart()
{
    m_pReq->type = m_primitive;
    return true;
}

GetStatusElem::GetStatusElem()
    : ReqRootElem("GetStatus", HSDA_GET_STATUS), m_clientRequestHandle("ClientRequestHandle", true)
{
    AddAttribute(&m_clientRequestHandle);
}

void GetStatusElem::BindBody(HSDAReq& req)
{
    m_clientRequestHandle.Bind(&req.GetStatus.ClientRequestHandle);
}

ReadElem::ReadElem() : ReqRootElem("Read", HSDA_READ)
{
    AddSubElement(&m_options);
    AddSubElement(&m_list);
}

void ReadElem::BindBody(HSDAReq& req)
{
    m_options.Bind(&req.Read.Options);
    m_list.Bind(&req.Read);
}

WriteElem::WriteElem() : ReqRootElem("Write", HSDA_WRITE), m_returnValuesOnReply("ReturnValuesOnReply", true)
{
    AddSubElement(&m_options);
    AddSubElement(&m_list);
    AddAttribute(&m_returnValuesOnReply);
}

void WriteElem::BindBody(HSDAReq& req)
{
    m_options.Bind(&req.Write.Options);
    m_list.Bind(&req.Write);
    m_returnValuesOnReply.Bind(&req.Write.ReturnValuesOnReply);
}

SubscribeElem::SubscribeElem()
    : ReqRootElem("Subscribe", HSDA_SUBSCRIBE), m_returnValuesOnReply("ReturnValuesOnReply", true),
      m_subscriptionPingRate("SubscriptionPingRate", false)
{
    AddSubElement(&m_options);
    AddSubElement(&m_list);
    AddAttribute(&m_returnValuesOnReply);
    AddAttribute(&m_subscriptionPingRate);
}

void SubscribeElem::BindBody(HSDAReq& req)
{
    m_options.Bind(&req.Subscribe.Options);
    m_list.Bind(&req.Subscribe);
    m_returnValuesOnReply.Bind(&req.Subscribe.ReturnValuesOnReply);
    m_subscriptionPingRate.Bind(&req.Subscribe.SubscriptionPingRate);
}

SubPollRefreshElem::SubPollRefreshElem()
    : ReqRootElem("SubscriptionPolledRefresh", HSDA_SUB_POLLED_REFRESH), m_handles("ServerSubHandles"),
      m_holdTime("HoldTime", false), m_waitTime("WaitTime", false), m_returnAllItems("ReturnAllItems", false)
{
    AddSubElement(&m_options);
    AddSubElement(&m_handles);
    AddAttribute(&m_holdTime);
    AddAttribute(&m_waitTime);
    AddAttribute(&m_returnAllItems);
}

void SubPollRefreshElem::BindBody(HSDAReq& req)
{
    SubPolledRefreshReq& body = req.SubPolledRefresh;
    m_options.Bind(&body.Options);
    m_handles.Bind(&body.ServerSubHandles);
    m_holdTime.Bind(&body.HoldTime);
    m_waitTime.Bind(&body.WaitTime);
    m_returnAllItems.Bind(&body.ReturnAllItems);
}

SubCancelElem::SubCancelElem()
    : ReqRootElem("SubscriptionCancel", HSDA_SUB_CANCEL), m_serverSubHandle("ServerSubHandle", true),
      m_clientRequestHandle("ClientRequestHandle", true)
{
    AddAttribute(&m_serverSubHandle);
    AddAttribute(&m_clientRequestHandle);
}

void SubCancelElem::BindBody(HSDAReq& req)
{
    m_serverSubHandle.Bind(&req.SubCancel.ServerSubHandle);
    m_clientRequestHandle.Bind(&req.SubCancel.ClientRequestHandle);
}

BrowseElem::BrowseElem()
    : ReqRootElem("Browse", HSDA_BROWSE), m_propertyNames("PropertyNames"),
      m_clientRequestHandle("ClientRequestHandle", true), m_itemPath("ItemPath", false), m_itemName("ItemName", false),
      m_continuationPoint("ContinuationPoint", false), m_maxElementsReturned("MaxElementsReturned", false),
      m_browseFilter("BrowseFilter", false), m_elementNameFilter("ElementNameFilter", false),
      m_vendorFilter("VendorFilter", false), m_returnAllProperties("ReturnAllProperties", false),
      m_returnPropertyValues("ReturnPropertyValues", false), m_returnErrorText("ReturnErrorText", false)
{
    for (int16_t filter = BROWSE_FILTER_ALL; filter <= BROWSE_FILTER_ITEM; ++filter)
        m_browseFilter.AddEnum(BrowseFilterName(filter), filter);
    AddSubElement(&m_propertyNames);
    AddAttribute(&m_clientRequestHandle);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
    AddAttribute(&m_continuationPoint);
    AddAttribute(&m_maxElementsReturned);
    AddAttribute(&m_browseFilter);
    AddAttribute(&m_elementNameFilter);
    AddAttribute(&m_vendorFilter);
    AddAttribute(&m_returnAllProperties);
    AddAttribute(&m_returnPropertyValues);
    AddAttribute(&m_returnErrorText);
}

void BrowseElem::BindBody(HSDAReq& req)
{
    BrowseReq& body = req.Browse;
    m_propertyNames.Bind(&body.PropertyNames);
    m_clientRequestHandle.Bind(&body.ClientRequestHandle);
    m_itemPath.Bind(&body.ItemPath);
    m_itemName.Bind(&body.ItemName);
    m_continuationPoint.Bind(&body.ContinuationPoint);
    m_maxElementsReturned.Bind(&body.MaxElementsReturned);
    m_browseFilter.Bind(&body.BrowseFilter);
    m_elementNameFilter.Bind(&body.ElementNameFilter);
    m_vendorFilter.Bind(&body.VendorFilter);
    m_returnAllProperties.Bind(&body.ReturnAllProperties);
    m_returnPropertyValues.Bind(&body.ReturnPropertyValues);
    m_returnErrorText.Bind(&body.ReturnErrorText);
}

GetPropsElem::GetPropsElem()
    : ReqRootElem("GetProperties", HSDA_GET_PROPERTIES), m_propertyNames("PropertyNames"),
      m_clientRequestHandle("ClientRequestHandle", true), m_itemPath("ItemPath", false),
      m_returnAllProperties("ReturnAllProperties", false), m_returnPropertyValues("ReturnPropertyValues", false),
      m_returnErrorText("ReturnErrorText", false)
{
    AddSubElement(&m_itemIDs);
    AddSubElement(&m_propertyNames);
    AddAttribute(&m_clientRequestHandle);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_returnAllProperties);
    AddAttribute(&m_returnPropertyValues);
    AddAttribute(&m_returnErrorText);
}

void GetPropsElem::BindBody(HSDAReq& req)
{
    GetPropertiesReq& body = req.GetProperties;
    m_itemIDs.Bind(&body.ItemIDs);
    m_propertyNames.Bind(&body.PropertyNames);
    m_clientRequestHandle.Bind(&body.ClientRequestHandle);
    m_itemPath.Bind(&body.ItemPath);
    m_returnAllProperties.Bind(&body.ReturnAllProperties);
    m_returnPropertyValues.Bind(&body.ReturnPropertyValues);
    m_returnErrorText.Bind(&body.ReturnErrorText);
}

// ================================================================ decoder

HSDAReqDecoder::HSDAReqDecoder(const char* xml, int32_t length, HSDAReq& out)
    : m_pXml(xml), m_length(length), m_out(out)
{
    AddRootElement(&m_getStatus);
    AddRootElement(&m_read);
    AddRootElement(&m_write);
    AddRootElement(&m_subscribe);
    AddRootElement(&m_subPollRefresh);
    AddRootElement(&m_subCancel);
    AddRootElement(&m_browse);
    AddRootElement(&m_getProps);
    Bind(&m_out);
}

bool HSDAReqDecoder::Decode()
{
    return m_pXml != nullptr && Parse(m_pXml, m_length, true);
}

bool DecodeHSDAReq(const char* xml, int32_t length, HSDAReq& out)
{
    HSDAReqDecoder decoder(xml, length, out);
    return decoder.Decode();
}

} // namespace OPCDAXML
