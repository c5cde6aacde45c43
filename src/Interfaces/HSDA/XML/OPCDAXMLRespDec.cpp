// The response reader: one element tree per call over a response body.
#include "Interfaces/HSDA/XML/OPCDAXMLRespDec.h"

#include <cstring>
#include <string_view>

namespace OPCDAXML {

namespace {

// The name of a tag from `p`, just past its "<" or "</", without a namespace
// prefix (the reader strips them too).
std::string_view TagName(const char* p, const char* end)
{
    // The name starts at `p`, and each ':' met moves it just past that colon, so "soap:Body"
    // yields "Body"; with two colons only the part after the last one is kept.
    const char* name = p;
    // Whitespace, '/' and '>' are the characters that can end a tag name; a tag cut off by the end
    // of the text yields its name up to the end.
    while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '/' && *p != '>') {
        if (*p == ':')
            name = p + 1;
        ++p;
    }
    // The view points into the xml buffer without copying, so it is valid only while that text
    // lives.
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
    // An empty-element list such as "<RItemList/>" has no content, and a missing text start leaves
    // nothing to scan; either way nothing is reserved.
    if (ctrl->emptyTag || ctrl->textStart == nullptr)
        return 0;
    const char* p = ctrl->textStart;
    const char* const end = ctrl->xml + ctrl->xmlLen;
    if (p >= end)
        return 0;
    // sizeof counts the literal's terminating NUL, hence the minus one: the literal is 23
    // characters, so for "Items" the shortest item is 5 + 23 = 28 bytes.
    const size_t shortestItem = item.size() + sizeof(R"(< ClientItemHandle=""/>)") - 1;
    // The bound uses the bytes left in the whole text, not only in this list: with 2800 bytes left
    // and 28-byte items, at most 100 items are counted.
    const size_t bound = static_cast<size_t>(end - p) / shortestItem;
    size_t count = 0;
    while (count < bound) {
        // Jumps to the next '<'; when none is left, the scan ends with the count so far.
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        // Steps past the '<'; a '<' that is the last byte of the text ends the scan.
        if (p == nullptr || ++p >= end)
            break;
        // Only the first end tag whose local name equals the list's name stops the count; end tags
        // of items and their children pass.
        if (*p == '/') {
            if (TagName(p + 1, end) == list)
                break;
        } else if (TagName(p, end) == item) {
            ++count;
        }
    }
    // The count only sizes a reserve: an overcount leaves spare capacity and an undercount only
    // means later growth.
    return count;
}

} // namespace

// ================================================================ shared parts

ReplyBaseElem::ReplyBaseElem(const std::string& name)
    : BodyDec::ReplyBaseElem<ReplyBase>(name, ServerStateName, SERVER_STATE_COMM_FAULT)
{
}

InterfaceVersionsElem::InterfaceVersionsElem() : AppendLeafElem("SupportedInterfaceVersions")
{
    // Only the 1.0 version name is registered, mapped to its code.
    AddEnum(InterfaceVersionName(XML_DA_VERSION_1_0), XML_DA_VERSION_1_0);
}

ServerStatusElem::ServerStatusElem()
    : Element("Status", true), m_statusInfo("StatusInfo", false), m_vendorInfo("VendorInfo", false),
      m_startTime("StartTime", true), m_productVersion("ProductVersion", false)
{
    // The optional text children may also appear with no content.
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
    // The target must be a GetStatusResp, because each child is bound straight to one of its
    // fields.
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
    // The target is the item vector itself, which DecodeStart casts back to
    // std::vector<ItemValue>.
    m_items.Bind(target);
}

bool ReplyItemListElem::DecodeStart(QV_DEC_CTRL* ctrl)
{
    // When the base start fails, nothing is reserved and the failure is passed on.
    if (!Element::DecodeStart(ctrl))
        return false;
    auto* items = static_cast<std::vector<ItemValue>*>(m_pBinding);
    // The reserve adds to the current size, so items already in the vector keep their room: 3
    // present and 10 counted gives capacity for 13.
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
    // The target is the whole SubscribeResp rather than its vector, since this list also carries
    // the RevisedSamplingRate attribute.
    SubscribeResp* body = static_cast<SubscribeResp*>(target);
    m_items.Bind(&body->Items);
    m_revisedSamplingRate.Bind(&body->RevisedSamplingRate);
}

bool SubReplyItemListElem::DecodeStart(QV_DEC_CTRL* ctrl)
{
    if (!Element::DecodeStart(ctrl))
        return false;
    std::vector<SubItemValue>& items = static_cast<SubscribeResp*>(m_pBinding)->Items;
    // The count runs from this list's content to its own end tag and is added to the current size,
    // as in ReplyItemListElem.
    items.reserve(items.size() + CountItems(ctrl, m_items.GetName(), GetName()));
    return true;
}

SubPolledRefreshReplyItemListElem::SubPolledRefreshReplyItemListElem()
    : RecordListElem("RItemList"), m_items("Items"), m_subscriptionHandle("SubscriptionHandle", true)
{
    AddSubElement(&m_items);
    AddAttribute(&m_subscriptionHandle);
}

// Children bind to the working record that RecordListElem fills for each occurrence of
// "RItemList".
void SubPolledRefreshReplyItemListElem::BindWork(SubPolledRefreshReplyItemList& work)
{
    m_items.Bind(&work.Items);
    m_subscriptionHandle.Bind(&work.SubscriptionHandle);
}

bool SubPolledRefreshReplyItemListElem::DecodeStart(QV_DEC_CTRL* ctrl)
{
    if (!Element::DecodeStart(ctrl)) // OnStart clears the working list first
        return false;
    // The reserve is on the working record of this occurrence, so each "RItemList" is sized by its
    // own items.
    m_work.Items.reserve(CountItems(ctrl, m_items.GetName(), GetName()));
    return true;
}

ItemPropElem::ItemPropElem()
    : RecordListElem("Properties"), m_name("Name", true), m_description("Description", false),
      m_itemPath("ItemPath", false), m_itemName("ItemName", false), m_resultID("ResultID", false)
{
    // "Value" is a child element and the rest are attributes; only "Name" is required.
    AddSubElement(&m_value);
    AddAttribute(&m_name);
    AddAttribute(&m_description);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
    AddAttribute(&m_resultID);
}

void ItemPropElem::BindWork(ItemProperty& work)
{
    m_value.Bind(&work.Value);
    m_name.Bind(&work.Name);
    m_description.Bind(&work.Description);
    m_itemPath.Bind(&work.ItemPath);
    m_itemName.Bind(&work.ItemName);
    m_resultID.Bind(&work.ResultID);
}

BrowseElemsElem::BrowseElemsElem()
    : RecordListElem("Elements"), m_name("Name", true), m_itemPath("ItemPath", false), m_itemName("ItemName", false),
      m_isItem("IsItem", true), m_hasChildren("HasChildren", true)
{
    // Each element may nest any number of "Properties", read by ItemPropElem into its property
    // list.
    AddSubElement(&m_properties);
    AddAttribute(&m_name);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
    AddAttribute(&m_isItem);
    AddAttribute(&m_hasChildren);
}

void BrowseElemsElem::BindWork(BrowseElement& work)
{
    m_properties.Bind(&work.Properties);
    m_name.Bind(&work.Name);
    m_itemPath.Bind(&work.ItemPath);
    m_itemName.Bind(&work.ItemName);
    m_isItem.Bind(&work.IsItem);
    m_hasChildren.Bind(&work.HasChildren);
}

PropReplyListsElem::PropReplyListsElem()
    : RecordListElem("PropertyLists"), m_itemPath("ItemPath", false), m_itemName("ItemName", false),
      m_resultID("ResultID", false)
{
    // Each property list nests its own "Properties" and may carry a ResultID attribute.
    AddSubElement(&m_properties);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
    AddAttribute(&m_resultID);
}

void PropReplyListsElem::BindWork(PropertyReplyList& work)
{
    m_properties.Bind(&work.Properties);
    m_itemPath.Bind(&work.ItemPath);
    m_itemName.Bind(&work.ItemName);
    m_resultID.Bind(&work.ResultID);
}

// ================================================================ roots

GetStatusRespElem::GetStatusRespElem(HSDAResp& out)
    : BodyRootElem("GetStatusResponse", HSDA_GET_STATUS, out, &HSDAResp::GetStatus), m_result("GetStatusResult")
{
    AddSubElement(&m_result);
    AddSubElement(&m_status);
}

void GetStatusRespElem::BindBody(GetStatusResp& body)
{
    m_result.Bind(&body.Result);
    // The status element gets the whole body, since it writes StatusInfo, VendorInfo, the version
    // list, StartTime and ProductVersion.
    m_status.Bind(&body);
}

// The element name, result name, primitive code and member pointer choose which ReadResp of the
// HSDAResp this root fills, so Read and Write share this class.
ReadShapeRespElem::ReadShapeRespElem(const std::string& name, const std::string& result, int16_t primitive,
                                     HSDAResp& out, ReadResp HSDAResp::*body)
    : BodyRootElem(name, primitive, out, body), m_result(result)
{
    AddSubElement(&m_result);
    AddSubElement(&m_list);
    AddSubElement(&m_errors);
}

void ReadShapeRespElem::BindBody(ReadResp& body)
{
    m_result.Bind(&body.Result);
    m_list.Bind(&body.Items);
    m_errors.Bind(&body.Errors);
}

SubscribeRespElem::SubscribeRespElem(HSDAResp& out)
    : BodyRootElem("SubscribeResponse", HSDA_SUBSCRIBE, out, &HSDAResp::Subscribe), m_result("SubscribeResult"),
      m_serverSubHandle("ServerSubHandle", true)
{
    AddSubElement(&m_result);
    AddSubElement(&m_list);
    AddSubElement(&m_errors);
    AddAttribute(&m_serverSubHandle);
}

void SubscribeRespElem::BindBody(SubscribeResp& body)
{
    m_result.Bind(&body.Result);
    // The list gets the whole body because it writes both Items and RevisedSamplingRate.
    m_list.Bind(&body);
    m_errors.Bind(&body.Errors);
    m_serverSubHandle.Bind(&body.ServerSubHandle);
}

SubPollRefreshRespElem::SubPollRefreshRespElem(HSDAResp& out)
    : BodyRootElem("SubscriptionPolledRefreshResponse", HSDA_SUB_POLLED_REFRESH, out, &HSDAResp::SubPolledRefresh),
      m_result("SubscriptionPolledRefreshResult"), m_invalidHandles("InvalidServerSubHandles"),
      m_dataBufferOverflow("DataBufferOverflow", true)
{
    AddSubElement(&m_result);
    AddSubElement(&m_invalidHandles);
    AddSubElement(&m_lists);
    AddSubElement(&m_errors);
    AddAttribute(&m_dataBufferOverflow);
}

void SubPollRefreshRespElem::BindBody(SubPolledRefreshResp& body)
{
    // The flag starts false before its attribute is bound and read.
    body.DataBufferOverflow = false;
    m_result.Bind(&body.Result);
    m_invalidHandles.Bind(&body.InvalidServerSubHandles);
    m_lists.Bind(&body.ReplyLists);
    m_errors.Bind(&body.Errors);
    m_dataBufferOverflow.Bind(&body.DataBufferOverflow);
}

BrowseRespElem::BrowseRespElem(HSDAResp& out)
    : BodyRootElem("BrowseResponse", HSDA_BROWSE, out, &HSDAResp::Browse), m_result("BrowseResult"),
      m_continuationPoint("ContinuationPoint", false), m_moreElements("MoreElements", false)
{
    AddSubElement(&m_result);
    AddSubElement(&m_elements);
    AddSubElement(&m_errors);
    AddAttribute(&m_continuationPoint);
    AddAttribute(&m_moreElements);
}

void BrowseRespElem::BindBody(BrowseResp& body)
{
    // "MoreElements" is optional, so it is set false first and an absent attribute leaves it
    // false.
    body.MoreElements = false;
    m_result.Bind(&body.Result);
    m_elements.Bind(&body.Elements);
    m_errors.Bind(&body.Errors);
    m_continuationPoint.Bind(&body.ContinuationPoint);
    m_moreElements.Bind(&body.MoreElements);
}

GetPropsRespElem::GetPropsRespElem(HSDAResp& out)
    : BodyRootElem("GetPropertiesResponse", HSDA_GET_PROPERTIES, out, &HSDAResp::GetProperties),
      m_result("GetPropertiesResult")
{
    AddSubElement(&m_result);
    AddSubElement(&m_lists);
    AddSubElement(&m_errors);
}

void GetPropsRespElem::BindBody(GetPropertiesResp& body)
{
    m_result.Bind(&body.Result);
    m_lists.Bind(&body.PropertyLists);
    m_errors.Bind(&body.Errors);
}

// ================================================================ decoder

HSDARespDecoder::HSDARespDecoder(const char* xml, int32_t length, HSDAResp& out)
    : BodyParseTree(xml, length), m_getStatus(out),
      m_read("ReadResponse", "ReadResult", HSDA_READ, out, &HSDAResp::Read),
      m_write("WriteResponse", "WriteResult", HSDA_WRITE, out, &HSDAResp::Write), m_subscribe(out),
      m_subPollRefresh(out), m_subCancel("SubscriptionCancelResponse", HSDA_SUB_CANCEL, out, &HSDAResp::SubCancel),
      m_browse(out), m_getProps(out)
{
    // All eight roots write into the same `out`; the constructor fills two ReadShapeRespElem
    // members with different names, codes and member pointers.
    AddRoots({&m_getStatus, &m_read, &m_write, &m_subscribe, &m_subPollRefresh, &m_subCancel, &m_browse, &m_getProps});
}

bool DecodeHSDAResp(const char* xml, int32_t length, HSDAResp& out)
{
    // Builds an HSDARespDecoder over the text and `out` and returns the result of DecodeBody.
    return BodyDec::DecodeBody<HSDARespDecoder>(xml, length, out);
}

} // namespace OPCDAXML
