// The historical request decoder.
#include "Interfaces/TSDA/XML/OPCHDAXMLReqDec.h"

#include <type_traits>
#include <utility>

namespace OPCHDAXML {

// ================================================================ options and items

ReqOptionsElem::ReqOptionsElem()
    : Element("Options", true), m_returnErrorText("ReturnErrorText", false),
      m_returnDiagnosticInfo("ReturnDiagnosticInfo", false), m_returnItemTime("ReturnItemTime", false),
      m_returnItemPath("ReturnItemPath", false), m_returnItemName("ReturnItemName", false),
      m_requestDeadline("RequestDeadline", false), m_clientRequestHandle("ClientRequestHandle", false)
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
    auto* options = static_cast<ReqOptions*>(target);
    if (options == nullptr)
        return;
    options->ReturnErrorText = true;
    options->ReturnDiagnosticInfo = false;
    options->ReturnItemTime = false;
    options->ReturnItemPath = false;
    options->ReturnItemName = false;
    options->RequestDeadline = qv_date_time{0, 0, 0, false, false};
    m_returnErrorText.Bind(&options->ReturnErrorText);
    m_returnDiagnosticInfo.Bind(&options->ReturnDiagnosticInfo);
    m_returnItemTime.Bind(&options->ReturnItemTime);
    m_returnItemPath.Bind(&options->ReturnItemPath);
    m_returnItemName.Bind(&options->ReturnItemName);
    m_requestDeadline.Bind(&options->RequestDeadline);
    m_clientRequestHandle.Bind(&options->ClientRequestHandle);
}

template <class Item>
ReqItemElem<Item>::ReqItemElem()
    : Element("Items", false), m_itemPath("ItemPath", false), m_itemName("ItemName", false),
      m_clientItemHandle("ClientItemHandle", false)
{
    SetMaxOccurs(-1);
    AddAttribute(&m_aggregate);
    AddAttribute(&m_itemPath);
    AddAttribute(&m_itemName);
    AddAttribute(&m_clientItemHandle);
    AddSubElement(&m_attributeIDs);
    if constexpr (std::is_same_v<Item, UpdateReqItem>)
        AddSubElement(&m_values);
}

template <class Item> void ReqItemElem<Item>::Bind(void* target)
{
    m_pBinding = target;
    m_pList = static_cast<std::vector<Item>*>(target);
    m_aggregate.Bind(&m_work.Aggregate);
    m_itemPath.Bind(&m_work.ItemPath);
    m_itemName.Bind(&m_work.ItemName);
    m_clientItemHandle.Bind(&m_work.ClientItemHandle);
    m_attributeIDs.Bind(&m_work.AttributeIDs);
    if constexpr (std::is_same_v<Item, UpdateReqItem>)
        m_values.Bind(&m_work.Values);
}

template <class Item> bool ReqItemElem<Item>::OnStart()
{
    m_work = Item{};
    return true;
}

template <class Item> bool ReqItemElem<Item>::OnEnd()
{
    if (!GS_ASSERT_TEXT(m_pList != nullptr, "m_pItems"))
        return false;
    m_pList->push_back(std::move(m_work));
    return true;
}

template <class Item>
ReqItemListElem<Item>::ReqItemListElem()
    : Element("ItemList", true), m_itemPath("ItemPath", false), m_reqType("ReqType", false), m_maxAge("MaxAge", false)
{
    AddAttribute(&m_itemPath);
    AddAttribute(&m_reqType);
    AddAttribute(&m_maxAge);
    AddSubElement(&m_items);
}

template <class Item> void ReqItemListElem<Item>::Bind(void* target)
{
    m_pBinding = target;
    auto* list = static_cast<ReqItemList<Item>*>(target);
    if (!GS_ASSERT_TEXT(list != nullptr, "pUpdateReqItemList"))
        return;
    list->ReqType = 0;
    list->MaxAge = 0;
    m_itemPath.Bind(&list->ItemPath);
    m_reqType.Bind(&list->ReqType);
    m_maxAge.Bind(&list->MaxAge);
    m_items.Bind(&list->Items);
}

ResampleIntervalAttr::ResampleIntervalAttr() : TypedAttribute<qv_duration>("ResampleInterval", false) {}

void ResampleIntervalAttr::Bind(void* target)
{
    m_pBinding = target;
    m_pBody = static_cast<ReadProcessedReq*>(target);
}

bool ResampleIntervalAttr::Store(const qv_duration& value)
{
    if (!GS_ASSERT_TEXT(m_pBody != nullptr, "m_pBinding"))
        return false;
    m_pBody->ResampleInterval = value;
    m_pBody->ResampleIntervalSet = true;
    return true;
}

TimestampsElem::TimestampsElem() : TypedElement<qv_date_time>("Timestamps", false) { SetMaxOccurs(-1); }

bool TimestampsElem::Store(const qv_date_time& value)
{
    if (!GS_ASSERT_TEXT(m_pBinding != nullptr, "m_pBinding"))
        return false;
    static_cast<std::vector<qv_date_time>*>(m_pBinding)->push_back(value);
    return true;
}

// ================================================================ roots

HandleReqElem::HandleReqElem(const char* name, int16_t type, OPCHDAReq& out, std::string OPCHDAReq::*body)
    : Element(name, false), m_handle("ClientRequestHandle", true), m_type(type), m_out(out), m_body(body)
{
    AddAttribute(&m_handle);
}

bool HandleReqElem::OnStart()
{
    m_out.type = m_type;
    m_pBinding = &(m_out.*m_body);
    m_handle.Bind(m_pBinding);
    return true;
}

template <class Body, class Item>
ItemsReqElem<Body, Item>::ItemsReqElem(const char* name, int16_t type, OPCHDAReq& out, Body OPCHDAReq::*body,
                                       ReqRootShape shape)
    : Element(name, false), m_type(type), m_out(out), m_body(body), m_shape(shape), m_startTime("StartTime", false),
      m_endTime("EndTime", false), m_bounds("Bounds", false), m_numValues("NumValues", shape.numValues == 2)
{
    if (shape.timeRange) {
        AddAttribute(&m_startTime);
        AddAttribute(&m_endTime);
    }
    if (shape.bounds)
        AddAttribute(&m_bounds);
    if (shape.numValues == 1)
        m_numValues.SetDefault(0); // left out by the writer when 0
    if (shape.numValues != 0)
        AddAttribute(&m_numValues);
    if (shape.resample)
        AddAttribute(&m_resample);
    if (shape.timestamps)
        AddSubElement(&m_timestamps);
    AddSubElement(&m_options);
    AddSubElement(&m_itemList);
}

template <class Body, class Item> bool ItemsReqElem<Body, Item>::OnStart()
{
    m_out.type = m_type;
    Body& body = m_out.*m_body;
    m_pBinding = &body;
    if constexpr (requires { body.StartTime; }) {
        m_startTime.Bind(&body.StartTime);
        m_endTime.Bind(&body.EndTime);
    }
    if constexpr (requires { body.Bounds; }) {
        if (m_shape.bounds)
            body.Bounds = false;
        m_bounds.Bind(&body.Bounds);
    }
    if constexpr (requires { body.NumValues; })
        m_numValues.Bind(&body.NumValues);
    if constexpr (requires { body.ResampleInterval; })
        m_resample.Bind(&body);
    if constexpr (requires { body.Timestamps; })
        m_timestamps.Bind(&body.Timestamps);
    m_options.Bind(&body.Options);
    m_itemList.Bind(&body.ItemList);
    return true;
}

template class ItemsReqElem<ReadRawReq, ReadReqItem>;
template class ItemsReqElem<ReadProcessedReq, ReadReqItem>;
template class ItemsReqElem<ReadAtTimeReq, ReadReqItem>;
template class ItemsReqElem<ReadAttributeReq, ReadReqItem>;
template class ItemsReqElem<DeleteRawReq, UpdateReqItem>;
template class ItemsReqElem<DeleteAtTimeReq, UpdateReqItem>;
template class ItemsReqElem<UpdateReq, UpdateReqItem>;

// ================================================================ decoder

namespace {
constexpr ReqRootShape READ_RAW{.timeRange = true, .bounds = true, .numValues = 2};
constexpr ReqRootShape READ_MODIFIED{.timeRange = true, .numValues = 1};
constexpr ReqRootShape READ_PROCESSED{.timeRange = true, .resample = true};
constexpr ReqRootShape AT_TIME{.timestamps = true};
constexpr ReqRootShape TIME_RANGE{.timeRange = true};
constexpr ReqRootShape PLAIN{};
} // namespace

OPCHDAReqDecoder::OPCHDAReqDecoder(const char* xml, int32_t length, OPCHDAReq& out)
    : m_pXml(xml), m_length(length),
      m_getStatus("GetStatus", HDA_GET_STATUS, out, &OPCHDAReq::GetStatus),
      m_readRaw("ReadRaw", HDA_READ_RAW, out, &OPCHDAReq::ReadRaw, READ_RAW),
      m_readProcessed("ReadProcessed", HDA_READ_PROCESSED, out, &OPCHDAReq::ReadProcessed, READ_PROCESSED),
      m_readAtTime("ReadAtTime", HDA_READ_AT_TIME, out, &OPCHDAReq::ReadAtTime, AT_TIME),
      m_readModified("ReadModified", HDA_READ_MODIFIED, out, &OPCHDAReq::ReadModified, READ_MODIFIED),
      m_readAttribute("ReadAttribute", HDA_READ_ATTRIBUTE, out, &OPCHDAReq::ReadAttribute, TIME_RANGE),
      m_getItemAttributes("GetItemAttributes", HDA_GET_ITEM_ATTRIBUTES, out, &OPCHDAReq::GetItemAttributes),
      m_getAggregates("GetAggregates", HDA_GET_AGGREGATES, out, &OPCHDAReq::GetAggregates),
      m_deleteRaw("DeleteRaw", HDA_DELETE_RAW, out, &OPCHDAReq::DeleteRaw, TIME_RANGE),
      m_deleteAtTime("DeleteAtTime", HDA_DELETE_AT_TIME, out, &OPCHDAReq::DeleteAtTime, AT_TIME),
      m_insert("Insert", HDA_INSERT, out, &OPCHDAReq::Insert, PLAIN),
      m_replace("Replace", HDA_REPLACE, out, &OPCHDAReq::Replace, PLAIN),
      m_insertReplace("InsertReplace", HDA_INSERT_REPLACE, out, &OPCHDAReq::InsertReplace, PLAIN)
{
    for (Element* root : std::initializer_list<Element*>{
             &m_getStatus, &m_readRaw, &m_readProcessed, &m_readAtTime, &m_readModified, &m_readAttribute,
             &m_getItemAttributes, &m_getAggregates, &m_deleteRaw, &m_deleteAtTime, &m_insert, &m_replace,
             &m_insertReplace})
        AddRootElement(root);
}

OPCHDAReqDecoder::~OPCHDAReqDecoder() = default;

bool OPCHDAReqDecoder::Run() { return Parse(m_pXml, m_length, true); }

bool DecodeTSDAReq(const char* xml, int32_t length, OPCHDAReq& out)
{
    OPCHDAReqDecoder decoder(xml, length, out);
    return decoder.Run();
}

} // namespace OPCHDAXML
