// The response reader: one element tree per call over a response body.
#include "Interfaces/HSDA/XML/OPCDAXMLRespDec.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace OPCDAXML {

namespace {

// The name of a tag from `p`, just past its "<" or "</", without a namespace
// prefix (the reader strips them too).
std::string_view TagName(const char* p, const char* end)
{
    const char* name = p;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '/' && *p != '>') {
        if (*p == ':')
            name = p + 1;
        ++p;
    }
    return std::string_view(name, static_cast<size_t>(p - name));
}

// The item start tags from just past a list's start tag up to its end tag, for
// reserving the list at once: a reply of many thousand values moved on every
// growth of its list costs more than reading it. Text that only looks like an
// item (in a comment or CDATA) may count too; the count is bounded by the
// shortest valid item (its required "ClientItemHandle", empty), so that it
// never asks for more than real items of that length would take.
size_t CountItems(const QV_DEC_CTRL* ctrl, std::string_view item, std::string_view list)
{
    if (ctrl->emptyTag || ctrl->textStart == nullptr)
        return 0;
    const char* p = ctrl->textStart;
    const char* const end = ctrl->xml + ctrl->xmlLen;
    if (p >= end)
        return 0;
    const size_t shortestItem = item.size() + sizeof(R"(< ClientItemHandle=""/>)") - 1;
    const size_t bound = static_cast<size_t>(end - p) / shortestItem;
    size_t count = 0;
    while (count < bound) {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (p == nullptr || ++p >= end)
            break;
        if (*p == '/') {
            if (TagName(p + 1, end) == list)
                break;
        } else if (TagName(p, end) == item) {
            ++count;
        }
    }
    return count;
}

} // namespace

// ================================================================ shared parts

ReplyBaseElem::ReplyBaseElem(const std::string& name)
    : Element(name, true), m_rcvTime("RcvTime", true), m_replyTime("ReplyTime", true),
      m_clientRequestHandle("ClientRequestHandle", true), m_serverState("ServerState", false)
{
    for (int16_t state = SERVER_STATE_RUNNING; state <= SERVER_STATE_COMM_FAULT; ++state)
        m_serverState.AddEnum(ServerStateName(state), state);
    AddAttribute(&m_rcvTime);
    AddAttribute(&m_replyTime);
    AddAttribute(&m_clientRequestHandle);
    AddAttribute(&m_serverState);
}

void ReplyBaseElem::Bind(void* target)
{
    m_pBinding = target;
    ReplyBase* base = static_cast<ReplyBase*>(target);
    m_rcvTime.Bind(&base->RcvTime);
    m_replyTime.Bind(&base->ReplyTime);
    m_clientRequestHandle.Bind(&base->ClientRequestHandle);
    m_serverState.Bind(&base->ServerState);
}

InterfaceVersionsElem::InterfaceVersionsElem() : EnumElement("SupportedInterfaceVersions", false)
{
    SetMaxOccurs(-1);
    AddEnum(InterfaceVersionName(XML_DA_VERSION_1_0), XML_DA_VERSION_1_0);
}

bool InterfaceVersionsElem::Store(const int32_t& value)
{
    static_cast<std::vector<int32_t>*>(m_pBinding)->push_back(value);
    return true;
}

ServerStatusElem::ServerStatusElem()
    : Element("Status", true), m_statusInfo("StatusInfo", false), m_vendorInfo("VendorInfo", false),
      m_startTime("StartTime", true), m_productVersion("ProductVersion", false)
{
    m_statusInfo.SetEmptyAllowed(true);
    m_vendorInfo.SetEmptyAllowed(true);
    AddSubElement(&m_statusInfo);
    AddSubElement(&m_vendorInfo);
    AddSubElement(&m_versions);
    AddAttribute(&m_startTime);
    AddAttribute(&m_productVersion);
}

void ServerStatusElem::Bind(void* target)
{
    m_pBinding = target;
    GetStatusResp* status = static_cast<GetStatusResp*>(target);
    m_statusInfo.Bind(&status->StatusInfo);
    m_vendorInfo.Bind(&status->VendorInfo);
    m_versions.Bind(&status->SupportedInterfaceVersions);
    m_startTime.Bind(&status->StartTime);
    m_productVersion.Bind(&status->ProductVersion);
}

ReplyItemListElem::ReplyItemListElem() : Element("RItemList", true), m_items("Items")
{
    AddSubElement(&m_items);
}

void ReplyItemListElem::Bind(void* target)
{
    m_pBinding = target;
    m_items.Bind(target);
}

bool ReplyItemListElem::DecodeStart(QV_DEC_CTRL* ctrl)
{
    if (!Element::DecodeStart(ctrl))
        return false;
    auto* items = static_cast<std::vector<ItemValue>*>(m_pBinding);
    items->reserve(items->size() + CountItems(ctrl, m_items.GetName(), GetName()));
    return true;
}

SubReplyItemListElem::SubReplyItemListElem()
    : Element("RItemList", true), m_items("ItemValue"), m_revisedSamplingRate("RevisedSamplingRate", true)
{
    AddSubElement(&m_items);
    AddAttribute(&m_revisedSamplingRate);
}

void SubReplyItemListElem::Bind(void* target)
{
    m_pBinding = target;
    SubscribeResp* body = static_cast<SubscribeResp*>(target);
    m_items.Bind(&body->Items);
    m_revisedSamplingRate.Bind(&body->RevisedSamplingRate);
}

bool SubReplyItemListElem::DecodeStart(QV_DEC_CTRL* ctrl)
{
    if (!Element::DecodeStart(ctrl))
        return false;
    std::vector<SubItemValue>& items = static_cast<SubscribeResp*>(m_pBinding)->Items;
    items.reserve(items.size() + CountItems(ctrl, m_items.GetName(), GetName()));
    return true;
}

SubPolledRefreshReplyItemListElem::SubPolledRefreshReplyItemListElem()
    : Element("RItemList", false), m_items("Items"), m_subscriptionHandle("SubscriptionHandle", true)
{
    SetMaxOccurs(-1);
    AddSubElement(&m_items);
    AddAttribute(&m_subscriptionHandle);
}

void SubPolledRefreshReplyItemListElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<SubPolledRefreshReplyItemList>*>(target);
    m_items.Bind(&m_work.Items);
    m_subscriptionHandle.Bind(&m_work.SubscriptionHandle);
}

bool SubPolledRefreshReplyItemListElem::DecodeStart(QV_DEC_CTRL* ctrl)
{
    if (!Element::DecodeStart(ctrl)) // OnStart clears the working list first
        return false;
    m_work.Items.reserve(CountItems(ctrl, m_items.GetName(), GetName()));
    return true;
}

bool SubPolledRefreshReplyItemListElem::OnStart()
{
    m_work = SubPolledRefreshReplyItemList();
    return true;
}

bool SubPolledRefreshReplyItemListElem::OnEnd()
{
    m_pList->push_back(std::move(m_work));
    return true;
}

OPCErrorElem::OPCErrorElem() : Element("Errors", false), m_text("Text", false), m_id("ID", true)
{
    SetMaxOccurs(-1);
    m_text.SetEmptyAllowed(true);
    AddSubElement(&m_text);
    AddAttribute(&m_id);
}

void OPCErrorElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<OPCError>*>(target);
    m_text.Bind(&m_work.Text);
    m_id.Bind(&m_work.ID);
}

bool OPCErrorElem::OnStart()
{
    m_work = OPCError();
    return true;
}

bool OPCErrorElem::OnEnd()
{
    m_pList->push_back(std::move(m_work));
    return true;
}

ItemPropElem::ItemPropElem()
    : Element("Properties", false), m_name("Name", true), m_description("Description", false),
      m_itemPath("ItemPath", false), m_itemName("ItemName", false), m_resultID("ResultID", false)
{
    SetMaxOccurs(-1);
    AddSubElement(&m_value);
    AddAttribute(&m_name);
    AddAttribute(&m_description);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
    AddAttribute(&m_resultID);
}

void ItemPropElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<ItemProperty>*>(target);
    m_value.Bind(&m_work.Value);
    m_name.Bind(&m_work.Name);
    m_description.Bind(&m_work.Description);
    m_itemPath.Bind(&m_work.ItemPath);
    m_itemName.Bind(&m_work.ItemName);
    m_resultID.Bind(&m_work.ResultID);
}

bool ItemPropElem::OnStart()
{
    m_work = ItemProperty();
    return true;
}

bool ItemPropElem::OnEnd()
{
    m_pList->push_back(std::move(m_work));
    return true;
}

BrowseElemsElem::BrowseElemsElem()
    : Element("Elements", false), m_name("Name", true), m_itemPath("ItemPath", false), m_itemName("ItemName", false),
      m_isItem("IsItem", true), m_hasChildren("HasChildren", true)
{
    SetMaxOccurs(-1);
    AddSubElement(&m_properties);
    AddAttribute(&m_name);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
    AddAttribute(&m_isItem);
    AddAttribute(&m_hasChildren);
}

void BrowseElemsElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<BrowseElement>*>(target);
    m_properties.Bind(&m_work.Properties);
    m_name.Bind(&m_work.Name);
    m_itemPath.Bind(&m_work.ItemPath);
    m_itemName.Bind(&m_work.ItemName);
    m_isItem.Bind(&m_work.IsItem);
    m_hasChildren.Bind(&m_work.HasChildren);
}

bool BrowseElemsElem::OnStart()
{
    m_work = BrowseElement();
    return true;
}

bool BrowseElemsElem::OnEnd()
{
    m_pList->push_back(std::move(m_work));
    return true;
}

PropReplyListsElem::PropReplyListsElem()
    : Element("PropertyLists", false), m_itemPath("ItemPath", false), m_itemName("ItemName", false),
      m_resultID("ResultID", false)
{
    SetMaxOccurs(-1);
    AddSubElement(&m_properties);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
    AddAttribute(&m_resultID);
}

void PropReplyListsElem::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<PropertyReplyList>*>(target);
    m_properties.Bind(&m_work.Properties);
    m_itemPath.Bind(&m_work.ItemPath);
    m_itemName.Bind(&m_work.ItemName);
    m_resultID.Bind(&m_work.ResultID);
}

bool PropReplyListsElem::OnStart()
{
    m_work = PropertyReplyList();
    return true;
}

bool PropReplyListsElem::OnEnd()
{
    m_pList->push_back(std::move(m_work));
    return true;
}

// ================================================================ roots

RespRootElem::RespRootElem(const std::string& name, int16_t primitive) : Element(name, true), m_primitive(primitive) {}

void RespRootElem::Bind(void* target)
{
    m_pBinding = target;
    m_pResp = static_cast<HSDAResp*>(target);
    BindBody(*m_pResp);
}

bool RespRootElem::OnStart()
{
    m_pResp->type = m_primitive;
    return true;
}

GetStatusRespElem::GetStatusRespElem() : RespRootElem("GetStatusResponse", HSDA_GET_STATUS), m_result("GetStatusResult")
{
    AddSubElement(&m_result);
    AddSubElement(&m_status);
}

void GetStatusRespElem::BindBody(HSDAResp& resp)
{
    m_result.Bind(&resp.GetStatus.Result);
    m_status.Bind(&resp.GetStatus);
}

ReadShapeRespElem::ReadShapeRespElem(const std::string& name, const std::string& result, int16_t primitive)
    : RespRootElem(name, primitive), m_result(result)
{
    AddSubElement(&m_result);
    AddSubElement(&m_list);
    AddSubElement(&m_errors);
}

void ReadShapeRespElem::BindShape(ReadResp& body)
{
    m_result.Bind(&body.Result);
    m_list.Bind(&body.Items);
    m_errors.Bind(&body.Errors);
}

SubscribeRespElem::SubscribeRespElem()
    : RespRootElem("SubscribeResponse", HSDA_SUBSCRIBE), m_result("SubscribeResult"),
      m_serverSubHandle("ServerSubHandle", true)
{
    AddSubElement(&m_result);
    AddSubElement(&m_list);
    AddSubElement(&m_errors);
    AddAttribute(&m_serverSubHandle);
}

void SubscribeRespElem::BindBody(HSDAResp& resp)
{
    m_result.Bind(&resp.Subscribe.Result);
    m_list.Bind(&resp.Subscribe);
    m_errors.Bind(&resp.Subscribe.Errors);
    m_serverSubHandle.Bind(&resp.Subscribe.ServerSubHandle);
}

SubPollRefreshRespElem::SubPollRefreshRespElem()
    : RespRootElem("SubscriptionPolledRefreshResponse", HSDA_SUB_POLLED_REFRESH),
      m_result("SubscriptionPolledRefreshResult"), m_invalidHandles("InvalidServerSubHandles"),
      m_dataBufferOverflow("DataBufferOverflow", true)
{
    AddSubElement(&m_result);
    AddSubElement(&m_invalidHandles);
    AddSubElement(&m_lists);
    AddSubElement(&m_errors);
    AddAttribute(&m_dataBufferOverflow);
}

bool SubPollRefreshRespElem::OnStart()
{
    m_pResp->SubPolledRefresh.DataBufferOverflow = false;
    return RespRootElem::OnStart();
}

void SubPollRefreshRespElem::BindBody(HSDAResp& resp)
{
    SubPolledRefreshResp& body = resp.SubPolledRefresh;
    m_result.Bind(&body.Result);
    m_invalidHandles.Bind(&body.InvalidServerSubHandles);
    m_lists.Bind(&body.ReplyLists);
    m_errors.Bind(&body.Errors);
    m_dataBufferOverflow.Bind(&body.DataBufferOverflow);
}

SubCancelRespElem::SubCancelRespElem()
    : RespRootElem("SubscriptionCancelResponse", HSDA_SUB_CANCEL), m_clientRequestHandle("ClientRequestHandle", true)
{
    AddAttribute(&m_clientRequestHandle);
}

void SubCancelRespElem::BindBody(HSDAResp& resp)
{
    m_clientRequestHandle.Bind(&resp.SubCancel.ClientRequestHandle);
}

BrowseRespElem::BrowseRespElem()
    : RespRootElem("BrowseResponse", HSDA_BROWSE), m_result("BrowseResult"),
      m_continuationPoint("ContinuationPoint", false), m_moreElements("MoreElements", false)
{
    AddSubElement(&m_result);
    AddSubElement(&m_elements);
    AddSubElement(&m_errors);
    AddAttribute(&m_continuationPoint);
    AddAttribute(&m_moreElements);
}

bool BrowseRespElem::OnStart()
{
    m_pResp->Browse.MoreElements = false;
    return RespRootElem::OnStart();
}

void BrowseRespElem::BindBody(HSDAResp& resp)
{
    BrowseResp& body = resp.Browse;
    m_result.Bind(&body.Result);
    m_elements.Bind(&body.Elements);
    m_errors.Bind(&body.Errors);
    m_continuationPoint.Bind(&body.ContinuationPoint);
    m_moreElements.Bind(&body.MoreElements);
}

GetPropsRespElem::GetPropsRespElem()
    : RespRootElem("GetPropertiesResponse", HSDA_GET_PROPERTIES), m_result("GetPropertiesResult")
{
    AddSubElement(&m_result);
    AddSubElement(&m_lists);
    AddSubElement(&m_errors);
}

void GetPropsRespElem::BindBody(HSDAResp& resp)
{
    m_result.Bind(&resp.GetProperties.Result);
    m_lists.Bind(&resp.GetProperties.PropertyLists);
    m_errors.Bind(&resp.GetProperties.Errors);
}

// ================================================================ decoder

HSDARespDecoder::HSDARespDecoder(const char* xml, int32_t length, HSDAResp& out)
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

bool HSDARespDecoder::Decode()
{
    return m_pXml != nullptr && Parse(m_pXml, m_length, true);
}

bool DecodeHSDAResp(const char* xml, int32_t length, HSDAResp& out)
{
    HSDARespDecoder decoder(xml, length, out);
    return decoder.Decode();
}

} // namespace OPCDAXML
