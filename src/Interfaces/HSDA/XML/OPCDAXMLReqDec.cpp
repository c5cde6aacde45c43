// The request reader: one element tree per call over a request body. The
// record is freshly constructed, so the numbers, filters and flags a body
// does not carry stay 0 and false; only the options start otherwise.
#include "Interfaces/HSDA/XML/OPCDAXMLReqDec.h"

namespace OPCDAXML {

// ================================================================ inner elements

ReadReqItemElem::ReadReqItemElem()
    : RecordListElem("Items"), m_itemPath("ItemPath", false), m_reqType("ReqType", false), m_itemName("ItemName", true),
      m_clientItemHandle("ClientItemHandle", true), m_maxAge("MaxAge", false)
{
    // Attributes are registered in the order the encoder writes them for a Read item.
    AddAttribute(&m_itemPath);
    AddAttribute(&m_reqType);
    AddAttribute(&m_itemName);
    AddAttribute(&m_clientItemHandle);
    AddAttribute(&m_maxAge);
}

void ReadReqItemElem::BindWork(ReadReqItem& work)
{
    // Points each attribute at its field of work, so reading one Items element fills that record.
    m_itemPath.Bind(&work.ItemPath);
    m_reqType.Bind(&work.ReqType);
    m_itemName.Bind(&work.ItemName);
    m_clientItemHandle.Bind(&work.ClientItemHandle);
    m_maxAge.Bind(&work.MaxAge);
}

// The list element reads the ItemPath, ReqType and MaxAge that apply to the whole list, alongside
// its Items children.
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
    // The pointer is kept in m_pBinding. target must point at a ReadReq, because it is cast
    // without a check.
    m_pBinding = target;
    ReadReq* body = static_cast<ReadReq*>(target);
    // The Items children are bound to the request's item vector, and the list's own attributes to
    // fields of the request itself.
    m_items.Bind(&body->Items);
    m_itemPath.Bind(&body->ItemPath);
    m_reqType.Bind(&body->ReqType);
    m_maxAge.Bind(&body->MaxAge);
}

// For Write, only ItemPath is read at list level; the Items children carry the values.
WriteReqItemListElem::WriteReqItemListElem() : Element("ItemList", true), m_items("Items"), m_itemPath("ItemPath", false)
{
    AddSubElement(&m_items);
    AddAttribute(&m_itemPath);
}

void WriteReqItemListElem::Bind(void* target)
{
    // target must point at a WriteReq, because it is cast without a check.
    m_pBinding = target;
    WriteReq* body = static_cast<WriteReq*>(target);
    m_items.Bind(&body->Items);
    m_itemPath.Bind(&body->ItemPath);
}

// Besides the attributes of a Read item, a Subscribe item reads Deadband, RequestedSamplingRate
// and EnableBuffering.
SubReqItemElem::SubReqItemElem()
    : RecordListElem("Items"), m_itemPath("ItemPath", false), m_reqType("ReqType", false), m_itemName("ItemName", true),
      m_clientItemHandle("ClientItemHandle", true), m_deadband("Deadband", false),
      m_requestedSamplingRate("RequestedSamplingRate", false), m_enableBuffering("EnableBuffering", false)
{
    AddAttribute(&m_itemPath);
    AddAttribute(&m_reqType);
    AddAttribute(&m_itemName);
    AddAttribute(&m_clientItemHandle);
    AddAttribute(&m_deadband);
    AddAttribute(&m_requestedSamplingRate);
    AddAttribute(&m_enableBuffering);
}

void SubReqItemElem::BindWork(SubReqItem& work)
{
    // Each attribute points at its field of the item being read.
    m_itemPath.Bind(&work.ItemPath);
    m_reqType.Bind(&work.ReqType);
    m_itemName.Bind(&work.ItemName);
    m_clientItemHandle.Bind(&work.ClientItemHandle);
    m_deadband.Bind(&work.Deadband);
    m_requestedSamplingRate.Bind(&work.RequestedSamplingRate);
    m_enableBuffering.Bind(&work.EnableBuffering);
}

// The list-level attributes match the item's, without ItemName and ClientItemHandle.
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
    // target must point at a SubscribeReq, because it is cast without a check.
    SubscribeReq* body = static_cast<SubscribeReq*>(target);
    m_items.Bind(&body->Items);
    m_itemPath.Bind(&body->ItemPath);
    m_reqType.Bind(&body->ReqType);
    m_deadband.Bind(&body->Deadband);
    m_requestedSamplingRate.Bind(&body->RequestedSamplingRate);
    m_enableBuffering.Bind(&body->EnableBuffering);
}

// An ItemIDs element has only a path and a name.
ItemIDsElem::ItemIDsElem() : RecordListElem("ItemIDs"), m_itemPath("ItemPath", false), m_itemName("ItemName", false)
{
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
}

void ItemIDsElem::BindWork(ItemIdentifier& work)
{
    // Binds both attributes to the ItemIdentifier being read.
    m_itemPath.Bind(&work.ItemPath);
    m_itemName.Bind(&work.ItemName);
}

// ================================================================ roots

ReadElem::ReadElem(HSDAReq& out) : BodyRootElem("Read", HSDA_READ, out, &HSDAReq::Read), m_options(true)
{
    // The Read root holds two children: the Options element and the ItemList.
    AddSubElement(&m_options);
    AddSubElement(&m_list);
}

// body is the Read member of the output record, named by the &HSDAReq::Read pointer given to
// BodyRootElem.
void ReadElem::BindBody(ReadReq& body)
{
    m_options.Bind(&body.Options);
    // The list is bound to the whole request, since its attributes land in ReadReq's own fields.
    m_list.Bind(&body);
}

WriteElem::WriteElem(HSDAReq& out)
    : BodyRootElem("Write", HSDA_WRITE, out, &HSDAReq::Write), m_options(true),
      m_returnValuesOnReply("ReturnValuesOnReply", true)
{
    AddSubElement(&m_options);
    AddSubElement(&m_list);
    // ReturnValuesOnReply is an attribute of the Write root itself, not of its list.
    AddAttribute(&m_returnValuesOnReply);
}

void WriteElem::BindBody(WriteReq& body)
{
    m_options.Bind(&body.Options);
    m_list.Bind(&body);
    m_returnValuesOnReply.Bind(&body.ReturnValuesOnReply);
}

SubscribeElem::SubscribeElem(HSDAReq& out)
    : BodyRootElem("Subscribe", HSDA_SUBSCRIBE, out, &HSDAReq::Subscribe), m_options(true),
      m_returnValuesOnReply("ReturnValuesOnReply", true), m_subscriptionPingRate("SubscriptionPingRate", false)
{
    AddSubElement(&m_options);
    AddSubElement(&m_list);
    AddAttribute(&m_returnValuesOnReply);
    // The ping rate is read from the root, next to ReturnValuesOnReply.
    AddAttribute(&m_subscriptionPingRate);
}

void SubscribeElem::BindBody(SubscribeReq& body)
{
    m_options.Bind(&body.Options);
    m_list.Bind(&body);
    m_returnValuesOnReply.Bind(&body.ReturnValuesOnReply);
    m_subscriptionPingRate.Bind(&body.SubscriptionPingRate);
}

SubPollRefreshElem::SubPollRefreshElem(HSDAReq& out)
    : BodyRootElem("SubscriptionPolledRefresh", HSDA_SUB_POLLED_REFRESH, out, &HSDAReq::SubPolledRefresh),
      m_options(true), m_handles("ServerSubHandles"), m_holdTime("HoldTime", false), m_waitTime("WaitTime", false),
      m_returnAllItems("ReturnAllItems", false)
{
    AddSubElement(&m_options);
    // Each ServerSubHandles child is read into the request's handle vector.
    AddSubElement(&m_handles);
    AddAttribute(&m_holdTime);
    AddAttribute(&m_waitTime);
    AddAttribute(&m_returnAllItems);
}

void SubPollRefreshElem::BindBody(SubPolledRefreshReq& body)
{
    m_options.Bind(&body.Options);
    m_handles.Bind(&body.ServerSubHandles);
    m_holdTime.Bind(&body.HoldTime);
    m_waitTime.Bind(&body.WaitTime);
    m_returnAllItems.Bind(&body.ReturnAllItems);
}

SubCancelElem::SubCancelElem(HSDAReq& out)
    : BodyRootElem("SubscriptionCancel", HSDA_SUB_CANCEL, out, &HSDAReq::SubCancel),
      m_serverSubHandle("ServerSubHandle", true), m_clientRequestHandle("ClientRequestHandle", true)
{
    // SubscriptionCancel carries only attributes and has no children.
    AddAttribute(&m_serverSubHandle);
    AddAttribute(&m_clientRequestHandle);
}

void SubCancelElem::BindBody(SubCancelReq& body)
{
    m_serverSubHandle.Bind(&body.ServerSubHandle);
    m_clientRequestHandle.Bind(&body.ClientRequestHandle);
}

BrowseElem::BrowseElem(HSDAReq& out)
    : BodyRootElem("Browse", HSDA_BROWSE, out, &HSDAReq::Browse), m_propertyNames("PropertyNames"),
      m_clientRequestHandle("ClientRequestHandle", true), m_itemPath("ItemPath", false), m_itemName("ItemName", false),
      m_continuationPoint("ContinuationPoint", false), m_maxElementsReturned("MaxElementsReturned", false),
      m_browseFilter("BrowseFilter", false), m_elementNameFilter("ElementNameFilter", false),
      m_vendorFilter("VendorFilter", false), m_returnAllProperties("ReturnAllProperties", false),
      m_returnPropertyValues("ReturnPropertyValues", false), m_returnErrorText("ReturnErrorText", false)
{
    // Registers each filter code from BROWSE_FILTER_ALL to BROWSE_FILTER_ITEM under the text
    // BrowseFilterName gives it. The encoder writes that same text, so a written filter reads back
    // as the same code.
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

void BrowseElem::BindBody(BrowseReq& body)
{
    m_propertyNames.Bind(&body.PropertyNames);
    m_clientRequestHandle.Bind(&body.ClientRequestHandle);
    m_itemPath.Bind(&body.ItemPath);
    m_itemName.Bind(&body.ItemName);
    m_continuationPoint.Bind(&body.ContinuationPoint);
    m_maxElementsReturned.Bind(&body.MaxElementsReturned);
    // The enum attribute stores the code that its text maps to.
    m_browseFilter.Bind(&body.BrowseFilter);
    m_elementNameFilter.Bind(&body.ElementNameFilter);
    m_vendorFilter.Bind(&body.VendorFilter);
    m_returnAllProperties.Bind(&body.ReturnAllProperties);
    m_returnPropertyValues.Bind(&body.ReturnPropertyValues);
    m_returnErrorText.Bind(&body.ReturnErrorText);
}

GetPropsElem::GetPropsElem(HSDAReq& out)
    : BodyRootElem("GetProperties", HSDA_GET_PROPERTIES, out, &HSDAReq::GetProperties), m_propertyNames("PropertyNames"),
      m_clientRequestHandle("ClientRequestHandle", true), m_itemPath("ItemPath", false),
      m_returnAllProperties("ReturnAllProperties", false), m_returnPropertyValues("ReturnPropertyValues", false),
      m_returnErrorText("ReturnErrorText", false)
{
    // ItemIDs children are registered before PropertyNames, which is the order the encoder writes
    // them.
    AddSubElement(&m_itemIDs);
    AddSubElement(&m_propertyNames);
    AddAttribute(&m_clientRequestHandle);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_returnAllProperties);
    AddAttribute(&m_returnPropertyValues);
    AddAttribute(&m_returnErrorText);
}

void GetPropsElem::BindBody(GetPropertiesReq& body)
{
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
    : BodyParseTree(xml, length), m_getStatus("GetStatus", HSDA_GET_STATUS, out, &HSDAReq::GetStatus), m_read(out),
      m_write(out), m_subscribe(out), m_subPollRefresh(out), m_subCancel(out), m_browse(out), m_getProps(out)
{
    // Registers one root per request type. GetStatus needs no class of its own, and every root is
    // tied to its type code and to the member of out it fills.
    AddRoots({&m_getStatus, &m_read, &m_write, &m_subscribe, &m_subPollRefresh, &m_subCancel, &m_browse, &m_getProps});
}

bool DecodeHSDAReq(const char* xml, int32_t length, HSDAReq& out)
{
    // The decode itself and its bool result come from BodyDec::DecodeBody, instantiated with this
    // decoder type.
    return BodyDec::DecodeBody<HSDAReqDecoder>(xml, length, out);
}

} // namespace OPCDAXML
