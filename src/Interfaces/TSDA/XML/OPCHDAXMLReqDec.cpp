// The historical request decoder.
#include "Interfaces/TSDA/XML/OPCHDAXMLReqDec.h"

#include <type_traits>

namespace OPCHDAXML {

// ================================================================ options and items

template <class Item>
ReqItemElem<Item>::ReqItemElem()
    : BodyDec::RecordListElem<Item>("Items"), m_itemPath("ItemPath", false), m_itemName("ItemName", false),
      m_clientItemHandle("ClientItemHandle", false)
{
    // All parsers are registered once, in this order. BindWork later points them at the fields of
    // each item being filled.
    this->AddAttribute(&m_aggregate);
    this->AddAttribute(&m_itemPath);
    this->AddAttribute(&m_itemName);
    this->AddAttribute(&m_clientItemHandle);
    this->AddSubElement(&m_attributeIDs);
    // Only UpdateReqItem lists accept value children. Delete requests also use UpdateReqItem, so
    // they accept values that the encoder never writes.
    if constexpr (std::is_same_v<Item, UpdateReqItem>)
        this->AddSubElement(&m_values);
}

template <class Item> void ReqItemElem<Item>::BindWork(Item& work)
{
    // Each attribute and sub-element parser is pointed at the matching field of work, so parsed
    // text is stored straight into that item.
    m_aggregate.Bind(&work.Aggregate);
    m_itemPath.Bind(&work.ItemPath);
    m_itemName.Bind(&work.ItemName);
    m_clientItemHandle.Bind(&work.ClientItemHandle);
    m_attributeIDs.Bind(&work.AttributeIDs);
    if constexpr (std::is_same_v<Item, UpdateReqItem>)
        m_values.Bind(&work.Values);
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
    // target is untyped and must point at a ReqItemList of this Item type. On null the assert
    // fails and nothing is bound.
    auto* list = static_cast<ReqItemList<Item>*>(target);
    if (!GS_ASSERT_TEXT(list != nullptr, "pUpdateReqItemList"))
        return;
    // ReqType and MaxAge are reset before binding, so when the attribute is absent they read as 0,
    // which is the value the writer leaves out. ItemPath is not reset.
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
    // The whole ReadProcessedReq is bound rather than the duration field, so Store can set both
    // the interval and its presence flag.
    m_pBinding = target;
    m_pBody = static_cast<ReadProcessedReq*>(target);
}

bool ResampleIntervalAttr::Store(const qv_duration& value)
{
    if (!GS_ASSERT_TEXT(m_pBody != nullptr, "m_pBinding"))
        return false;
    // Store runs only for an attribute that is present, so ResampleIntervalSet tells the encoder
    // to write the interval back out.
    m_pBody->ResampleInterval = value;
    m_pBody->ResampleIntervalSet = true;
    return true;
}

// ================================================================ roots

template <class Body, class Item>
ItemsReqElem<Body, Item>::ItemsReqElem(const char* name, int16_t type, OPCHDAReq& out, Body OPCHDAReq::*body,
                                       ReqRootShape shape)
    : BodyDec::BodyRootElem<OPCHDAReq, Body>(name, type, out, body), m_shape(shape), m_startTime("StartTime", false),
      m_endTime("EndTime", false), m_bounds("Bounds", false), m_numValues("NumValues", shape.numValues == 2),
      m_timestamps("Timestamps"), m_options(false)
{
    // The shape decides at run time which attributes this root accepts. A member bound in BindBody
    // but not registered here is never filled from the document.
    if (shape.timeRange) {
        this->AddAttribute(&m_startTime);
        this->AddAttribute(&m_endTime);
    }
    if (shape.bounds)
        this->AddAttribute(&m_bounds);
    // numValues 1 makes the attribute optional with default 0, 2 makes it required (see the
    // constructor argument), and 0 leaves it out.
    if (shape.numValues == 1)
        m_numValues.SetDefault(0); // left out by the writer when 0
    if (shape.numValues != 0)
        this->AddAttribute(&m_numValues);
    if (shape.resample)
        this->AddAttribute(&m_resample);
    if (shape.timestamps)
        this->AddSubElement(&m_timestamps);
    // Options and ItemList are registered for every shape.
    this->AddSubElement(&m_options);
    this->AddSubElement(&m_itemList);
}

template <class Body, class Item> void ItemsReqElem<Body, Item>::BindBody(Body& body)
{
    // The requires tests are decided at compile time on the body type and only guard the Bind
    // calls. Registration still follows the runtime shape.
    if constexpr (requires { body.StartTime; }) {
        m_startTime.Bind(&body.StartTime);
        m_endTime.Bind(&body.EndTime);
    }
    if constexpr (requires { body.Bounds; }) {
        // Bounds is cleared only when the shape accepts it, so an absent Bounds attribute decodes
        // as false.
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
}

// The template's members are defined in this file, so only these body/item pairs can be used
// elsewhere. The delete bodies are paired with UpdateReqItem.
template class ItemsReqElem<ReadRawReq, ReadReqItem>;
template class ItemsReqElem<ReadProcessedReq, ReadReqItem>;
template class ItemsReqElem<ReadAtTimeReq, ReadReqItem>;
template class ItemsReqElem<ReadAttributeReq, ReadReqItem>;
template class ItemsReqElem<DeleteRawReq, UpdateReqItem>;
template class ItemsReqElem<DeleteAtTimeReq, UpdateReqItem>;
template class ItemsReqElem<UpdateReq, UpdateReqItem>;

// ================================================================ decoder

namespace {
// READ_RAW requires NumValues and READ_MODIFIED defaults it to 0, mirroring the encoder, which
// always writes the first and drops a 0 in the second.
constexpr ReqRootShape READ_RAW{.timeRange = true, .bounds = true, .numValues = 2};
constexpr ReqRootShape READ_MODIFIED{.timeRange = true, .numValues = 1};
constexpr ReqRootShape READ_PROCESSED{.timeRange = true, .resample = true};
constexpr ReqRootShape AT_TIME{.timestamps = true};
constexpr ReqRootShape TIME_RANGE{.timeRange = true};
constexpr ReqRootShape PLAIN{};
} // namespace

// All roots share out; each is given its element name, type code and the member of out that its
// body fills.
OPCHDAReqDecoder::OPCHDAReqDecoder(const char* xml, int32_t length, OPCHDAReq& out)
    : BodyParseTree(xml, length),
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
    // All thirteen request roots are registered here; a root element with any other name matches
    // none of them.
    AddRoots({&m_getStatus, &m_readRaw, &m_readProcessed, &m_readAtTime, &m_readModified, &m_readAttribute,
              &m_getItemAttributes, &m_getAggregates, &m_deleteRaw, &m_deleteAtTime, &m_insert, &m_replace,
              &m_insertReplace});
}

bool DecodeTSDAReq(const char* xml, int32_t length, OPCHDAReq& out)
{
    // The result is whatever DecodeBody reports for this decoder type.
    return BodyDec::DecodeBody<OPCHDAReqDecoder>(xml, length, out);
}

} // namespace OPCHDAXML
