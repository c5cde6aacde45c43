// The historical request decoder: the thirteen request elements, their
// options, item lists and items. Used through DecodeTSDAReq
// (OPCHDAXMLDec.h), which reads the request a server's fault carries back.
#pragma once

#include "Interfaces/TSDA/XML/OPCHDAXMLDec.h"

namespace OPCHDAXML {

// "Options": the five Return flags, "RequestDeadline" and
// "ClientRequestHandle", all optional. Its start sets ReturnErrorText true,
// the other flags false and the deadline to zero. Bound to a ReqOptions.
using ReqOptionsElem = BodyDec::ReqOptionsElem<ReqOptions>;

// "Items" of a request, any number: "Aggregate", "ItemPath", "ItemName" and
// "ClientItemHandle" (optional), "Attributes" children, and for the update
// form "ItemValues" children. Bound to the list's vector of items; each
// occurrence starts from a cleared item.
template <class Item> class ReqItemElem : public BodyDec::RecordListElem<Item> {
public:
    ReqItemElem();

protected:
    void BindWork(Item& work) override;

private:
    AggregateIDAttr m_aggregate;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<std::string> m_clientItemHandle;
    AttributeIDsElem m_attributeIDs;
    ItemValueElem m_values; // added for the update form only
};
using ReadReqItemElem = ReqItemElem<ReadReqItem>;
using UpdateReqItemElem = ReqItemElem<UpdateReqItem>;

// "ItemList", required: "ItemPath", "ReqType", "MaxAge" (optional; binding
// sets ReqType and MaxAge to 0) and "Items". Bound to a ReqItemList.
template <class Item> class ReqItemListElem : public Element {
public:
    ReqItemListElem();
    void Bind(void* target) override;

private:
    TypedAttribute<std::string> m_itemPath;
    TypeAttr m_reqType;
    TypedAttribute<int32_t> m_maxAge;
    ReqItemElem<Item> m_items;
};
using ReadReqItemListElem = ReqItemListElem<ReadReqItem>;
using UpdateReqItemListElem = ReqItemListElem<UpdateReqItem>;

// "ResampleInterval": the duration, and its presence flag set.
class ResampleIntervalAttr : public TypedAttribute<qv_duration> {
public:
    ResampleIntervalAttr();
    void Bind(void* target) override;
    bool Store(const qv_duration& value) override;

private:
    ReadProcessedReq* m_pBody = nullptr;
};

// "Timestamps", any number: each time is appended to the bound vector.
using TimestampsElem = BodyDec::AppendLeafElem<qv_date_time>;

// A request root whose only content is a required "ClientRequestHandle"
// ("GetStatus", "GetItemAttributes", "GetAggregates"). Its start writes the
// type code and binds the handle to its string body.
using HandleReqElem = BodyDec::HandleRootElem<OPCHDAReq, std::string>;

// What a request root with options and an item list carries besides them.
struct ReqRootShape {
    bool timeRange = false;   // "StartTime", "EndTime"
    bool bounds = false;      // "Bounds" (false when absent)
    int numValues = 0;        // "NumValues": 0 none, 1 optional, 2 required
    bool resample = false;    // "ResampleInterval"
    bool timestamps = false;  // "Timestamps" children
};

// A request root with "Options" and "ItemList" (both required) and the parts
// its shape names. Its start writes the type code and binds the body.
template <class Body, class Item> class ItemsReqElem : public BodyDec::BodyRootElem<OPCHDAReq, Body> {
public:
    ItemsReqElem(const char* name, int16_t type, OPCHDAReq& out, Body OPCHDAReq::*body, ReqRootShape shape);

protected:
    void BindBody(Body& body) override;

private:
    ReqRootShape m_shape;
    TypedAttribute<qv_date_time> m_startTime;
    TypedAttribute<qv_date_time> m_endTime;
    TypedAttribute<bool> m_bounds;
    TypedAttribute<int32_t> m_numValues;
    ResampleIntervalAttr m_resample;
    TimestampsElem m_timestamps;
    ReqOptionsElem m_options;
    ReqItemListElem<Item> m_itemList;
};

using ReadRawElem = ItemsReqElem<ReadRawReq, ReadReqItem>; // also "ReadModified"
using ReadProcessedElem = ItemsReqElem<ReadProcessedReq, ReadReqItem>;
using ReadAtTimeElem = ItemsReqElem<ReadAtTimeReq, ReadReqItem>;
using ReadAttributeElem = ItemsReqElem<ReadAttributeReq, ReadReqItem>;
using DeleteRawElem = ItemsReqElem<DeleteRawReq, UpdateReqItem>;
using DeleteAtTimeElem = ItemsReqElem<DeleteAtTimeReq, UpdateReqItem>;
using UpdateElem = ItemsReqElem<UpdateReq, UpdateReqItem>; // Insert, Replace, InsertReplace

// The parse tree of one request body.
class OPCHDAReqDecoder : public BodyDec::BodyParseTree {
public:
    OPCHDAReqDecoder(const char* xml, int32_t length, OPCHDAReq& out);

private:
    HandleReqElem m_getStatus;
    ReadRawElem m_readRaw;
    ReadProcessedElem m_readProcessed;
    ReadAtTimeElem m_readAtTime;
    ReadRawElem m_readModified;
    ReadAttributeElem m_readAttribute;
    HandleReqElem m_getItemAttributes;
    HandleReqElem m_getAggregates;
    DeleteRawElem m_deleteRaw;
    DeleteAtTimeElem m_deleteAtTime;
    UpdateElem m_insert;
    UpdateElem m_replace;
    UpdateElem m_insertReplace;
};

} // namespace OPCHDAXML
