// Historical data message bodies against XML written by hand from the message
// format: every request and response type, the value and quality forms, the
// conditions under which attributes are left out, and failures of the writer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Interfaces/TSDA/XML/OPCHDAXMLEnc.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLRegistry.h"
#include "envelope_body.h"
#include "log_capture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_encoder_test {

namespace {

using namespace OPCHDAXML;
using ZEBMessageED::EncodeMessage;
using ZEBMessageED::HeaderInfo;

// 2023-11-14T22:13:20Z
constexpr int64_t T0 = 1700000000;
const std::string T0Text = "2023-11-14T22:13:20.000000Z";

// An id far above anything the registries of this process hand out.
constexpr uint32_t UNREGISTERED = 0xF0000005u;

// Seconds and microseconds with the other fields fixed. Seconds -1 stands for a time that is not
// set.
qv_date_time Utc(int64_t seconds, int32_t usec = 0) { return qv_date_time{seconds, usec, 0, true, true}; }

// Header for the TSDA category, used where the failure test calls EncodeMessage directly.
HeaderInfo TsdaHeader() { return holtar_test::EnvelopeHeader(ZEBMessageED::CategoryTSDA); }

// The body element text of an envelope written with the given body encoder.
std::string Body(ZEBMessageED::ZEBBodyEncoder& body)
{
    return holtar_test::EnvelopeBody(ZEBMessageED::CategoryTSDA, body);
}

// The encoder from the factory lives until the end of the full expression, long enough for Body to
// run it.
std::string ReqBody(const OPCHDAReq& req) { return Body(*CreateOPCHDAReqEncoder(req)); }
std::string RespBody(const OPCHDAResp& resp) { return Body(*CreateOPCHDARespEncoder(resp)); }

SimpleValue Int(int32_t i)
{
    SimpleValue v;
    v.type = SV_INT;
    v.v.int_value = i;
    return v;
}

// With the defaults, the timestamp sits at seconds 0, which writes no Timestamp attribute. Quality
// is 0xC0 with vendor 0, which writes no Quality element, so a bare ItemValues holds only the
// Value.
ItemValue Val(SimpleValue value, int64_t seconds = 0, uint32_t quality = 0xC0, uint32_t vendor = 0)
{
    ItemValue item;
    item.Value = std::move(value);
    item.Timestamp = Utc(seconds);
    item.Quality.Quality = quality;
    item.Quality.VendorField = vendor;
    return item;
}

ReadReqItem ReadItem(const std::string& handle, std::vector<uint32_t> ids = {})
{
    ReadReqItem item;
    item.ClientItemHandle = handle;
    item.AttributeIDs = std::move(ids);
    return item;
}

// Holds values as well as a handle. The delete requests drop the values when they write the item.
UpdateReqItem UpdItem(const std::string& handle, std::vector<ItemValue> values = {})
{
    UpdateReqItem item;
    item.ClientItemHandle = handle;
    item.Values = std::move(values);
    return item;
}

// An empty xml means the encoder is expected to write no body at all.
struct ReqCase {
    const char* name;
    std::function<void(OPCHDAReq&)> fill;
    std::string xml;
};

TEST(HDAReqEncode, EveryRequestTypeAsWritten)
{
    const std::vector<ReqCase> cases = {
        {"GetStatus", [](OPCHDAReq& r) { r.type = 1; r.GetStatus = "0000002A"; },
         R"(<GetStatus ClientRequestHandle="0000002A"/>)"},
        {"GetItemAttributes", [](OPCHDAReq& r) { r.type = 7; r.GetItemAttributes = "00000007"; },
         R"(<GetItemAttributes ClientRequestHandle="00000007"/>)"},
        {"GetAggregates with an empty handle", [](OPCHDAReq& r) { r.type = 8; },
         R"(<GetAggregates ClientRequestHandle=""/>)"},
        {"ReadRaw with everything",
         [](OPCHDAReq& r) {
             // ReadRaw with every part given. The end time's 500000 microseconds give ".500000Z",
             // booleans are written as 1 and 0, and "C&D" is escaped.
             r.type = 2;
             ReadRawReq& b = r.ReadRaw;
             b.StartTime = Utc(T0);
             b.EndTime = Utc(T0 + 3600, 500000);
             b.Bounds = true;
             b.NumValues = 100;
             // Each option here differs from a fresh request's value. A fresh request writes an
             // empty Options element, as the next case shows.
             b.Options.ReturnErrorText = false;
             b.Options.ReturnDiagnosticInfo = true;
             b.Options.ReturnItemTime = true;
             b.Options.ReturnItemPath = true;
             b.Options.ReturnItemName = true;
             b.Options.RequestDeadline = Utc(T0 + 60);
             b.Options.ClientRequestHandle = "00000001";
             b.ItemList.ItemPath = "Plant";
             b.ItemList.ReqType = SV_DOUBLE;
             b.ItemList.MaxAge = 500;
             // Attribute ids 1 and 2 are written by name as DATA_TYPE and DESCRIPTION. An item
             // with no attributes closes itself.
             ReadReqItem first = ReadItem("0000A000", {1, 2});
             first.ItemPath = "P";
             first.ItemName = "A.B";
             ReadReqItem second = ReadItem("0000A001");
             second.ItemName = "C&D";
             b.ItemList.Items = {first, second};
         },
         R"(<ReadRaw StartTime="2023-11-14T22:13:20.000000Z" EndTime="2023-11-14T23:13:20.500000Z" Bounds="1" )"
         R"(NumValues="100"><Options ReturnErrorText="0" ReturnDiagnosticInfo="1" ReturnItemTime="1" )"
         R"(ReturnItemPath="1" ReturnItemName="1" RequestDeadline="2023-11-14T22:14:20.000000Z" )"
         R"(ClientRequestHandle="00000001"/><ItemList ItemPath="Plant" ReqType="double" MaxAge="500">)"
         R"(<Items ItemPath="P" ItemName="A.B" ClientItemHandle="0000A000"><Attributes>DATA_TYPE</Attributes>)"
         R"(<Attributes>DESCRIPTION</Attributes></Items><Items ItemName="C&amp;D" ClientItemHandle="0000A001"/>)"
         R"(</ItemList></ReadRaw>)"},
        {"ReadRaw with nothing set still carries NumValues",
         [](OPCHDAReq& r) { r.type = 2; },
         R"(<ReadRaw NumValues="0"><Options/><ItemList></ItemList></ReadRaw>)"},
        {"ReadRaw: seconds 0 is a start time, -1 is none; a deadline at 0 is none",
         [](OPCHDAReq& r) {
             // A start time at seconds 0 is written as the epoch, while an end time of -1 is left
             // out. A deadline at 0 is also left out, and a negative count is written as it
             // stands.
             r.type = 2;
             r.ReadRaw.StartTime = Utc(0);
             r.ReadRaw.EndTime = Utc(-1);
             r.ReadRaw.Options.RequestDeadline = Utc(0);
             r.ReadRaw.NumValues = -5;
         },
         R"(<ReadRaw StartTime="1970-01-01T00:00:00.000000Z" NumValues="-5"><Options/><ItemList></ItemList>)"
         R"(</ReadRaw>)"},
        {"ReadModified without a count and without Bounds",
         [](OPCHDAReq& r) {
             // Bounds is set but ReadModified does not write it. A zero count is left out here,
             // unlike in ReadRaw.
             r.type = 5;
             r.ReadModified.StartTime = Utc(T0);
             r.ReadModified.EndTime = Utc(T0 + 1);
             r.ReadModified.Bounds = true;
             r.ReadModified.Options.ClientRequestHandle = "00000005";
             r.ReadModified.ItemList.Items = {ReadItem("1")};
         },
         R"(<ReadModified StartTime="2023-11-14T22:13:20.000000Z" EndTime="2023-11-14T22:13:21.000000Z">)"
         R"(<Options ClientRequestHandle="00000005"/><ItemList><Items ClientItemHandle="1"/></ItemList>)"
         R"(</ReadModified>)"},
        {"ReadModified with a count",
         [](OPCHDAReq& r) {
             r.type = 5;
             r.ReadModified.NumValues = 5;
         },
         R"(<ReadModified NumValues="5"><Options/><ItemList></ItemList></ReadModified>)"},
        {"ReadProcessed with aggregates",
         [](OPCHDAReq& r) {
             // One day and 3661 seconds with 5 microseconds gives "P1DT3661.000005S": the seconds
             // are not carried into hours or minutes.
             r.type = 3;
             ReadProcessedReq& b = r.ReadProcessed;
             b.StartTime = Utc(T0);
             b.EndTime = Utc(T0 + 86400);
             b.ResampleInterval = qv_duration{0, 0, 0, 1, 0, 0, 3661, 5, 1};
             b.ResampleIntervalSet = true;
             ReadReqItem avg = ReadItem("1");
             // Aggregate 3 is written as AVERAGE, the unnamed 30 as an empty attribute, and the
             // default 0 not at all. Item attributes come in the order Aggregate, ItemPath,
             // ClientItemHandle.
             avg.Aggregate = 3;
             avg.ItemPath = "P";
             ReadReqItem unnamed = ReadItem("2");
             unnamed.Aggregate = 30;
             b.ItemList.Items = {avg, unnamed, ReadItem("3")};
         },
         R"(<ReadProcessed StartTime="2023-11-14T22:13:20.000000Z" EndTime="2023-11-15T22:13:20.000000Z" )"
         R"(ResampleInterval="P1DT3661.000005S"><Options/><ItemList>)"
         R"(<Items Aggregate="AVERAGE" ItemPath="P" ClientItemHandle="1"/>)"
         R"(<Items Aggregate="" ClientItemHandle="2"/><Items ClientItemHandle="3"/></ItemList></ReadProcessed>)"},
        {"ReadProcessed: a zero interval, and an interval not marked given",
         [](OPCHDAReq& r) {
             // A zero interval that is marked as given is written as "PT0S".
             r.type = 3;
             r.ReadProcessed.ResampleIntervalSet = true;
         },
         R"(<ReadProcessed ResampleInterval="PT0S"><Options/><ItemList></ItemList></ReadProcessed>)"},
        {"ReadProcessed interval left out unless marked",
         [](OPCHDAReq& r) {
             r.type = 3;
             // Without the mark, a non-zero interval (one hour, in the fifth field) is left out.
             r.ReadProcessed.ResampleInterval = qv_duration{0, 0, 0, 0, 1, 0, 0, 0, 1};
         },
         R"(<ReadProcessed><Options/><ItemList></ItemList></ReadProcessed>)"},
        {"ReadAtTime",
         [](OPCHDAReq& r) {
             r.type = 4;
             // Timestamps elements come between Options and ItemList. A time at seconds 0 with 1
             // microsecond is still written here, as 00:00:00.000001Z.
             r.ReadAtTime.Timestamps = {Utc(T0), Utc(0, 1)};
             r.ReadAtTime.ItemList.Items = {ReadItem("1")};
         },
         R"(<ReadAtTime><Options/><Timestamps>2023-11-14T22:13:20.000000Z</Timestamps>)"
         R"(<Timestamps>1970-01-01T00:00:00.000001Z</Timestamps><ItemList><Items ClientItemHandle="1"/>)"
         R"(</ItemList></ReadAtTime>)"},
        {"ReadAttribute with named and unnamed attributes",
         [](OPCHDAReq& r) {
             r.type = 6;
             r.ReadAttribute.StartTime = Utc(T0);
             // Ids 1 and 260 have names. Id 20 and the unregistered id each still get an
             // Attributes element, left empty.
             r.ReadAttribute.ItemList.Items = {ReadItem("1", {1, 260, 20, UNREGISTERED})};
         },
         R"(<ReadAttribute StartTime="2023-11-14T22:13:20.000000Z"><Options/><ItemList>)"
         R"(<Items ClientItemHandle="1"><Attributes>DATA_TYPE</Attributes><Attributes>INSERT_TIMES</Attributes>)"
         R"(<Attributes></Attributes><Attributes></Attributes></Items></ItemList></ReadAttribute>)"},
        {"DeleteRaw writes no values",
         [](OPCHDAReq& r) {
             r.type = 11;
             r.DeleteRaw.StartTime = Utc(T0);
             r.DeleteRaw.EndTime = Utc(T0 + 10);
             r.DeleteRaw.ItemList.ItemPath = "P";
             UpdateReqItem item = UpdItem("1", {Val(Int(1), T0)});
             item.ItemName = "N";
             // Delete requests write each item's attributes but never its values; the second
             // item's id 4 becomes STEPPED.
             r.DeleteRaw.ItemList.Items = {item, UpdItem("2", {Val(Int(2))})};
             r.DeleteRaw.ItemList.Items[1].AttributeIDs = {4};
         },
         R"(<DeleteRaw StartTime="2023-11-14T22:13:20.000000Z" EndTime="2023-11-14T22:13:30.000000Z">)"
         R"(<Options/><ItemList ItemPath="P"><Items ItemName="N" ClientItemHandle="1"/>)"
         R"(<Items ClientItemHandle="2"><Attributes>STEPPED</Attributes></Items></ItemList></DeleteRaw>)"},
        {"DeleteAtTime",
         [](OPCHDAReq& r) {
             r.type = 10;
             r.DeleteAtTime.Options.ClientRequestHandle = "0000000A";
             r.DeleteAtTime.Timestamps = {Utc(T0)};
             r.DeleteAtTime.ItemList.Items = {UpdItem("1", {Val(Int(1), T0)})};
         },
         R"(<DeleteAtTime><Options ClientRequestHandle="0000000A"/>)"
         R"(<Timestamps>2023-11-14T22:13:20.000000Z</Timestamps><ItemList><Items ClientItemHandle="1"/>)"
         R"(</ItemList></DeleteAtTime>)"},
        {"Insert: two values and no attributes; an item with neither",
         [](OPCHDAReq& r) {
             // An update item without values or attributes is written with separate open and close
             // tags, where a read item of the same shape closes itself.
             r.type = 12;
             r.Insert.ItemList.ReqType = SV_INT;
             r.Insert.ItemList.Items = {UpdItem("1", {Val(Int(1), T0), Val(Int(-2), T0 + 1)}), UpdItem("2")};
         },
         R"(<Insert><Options/><ItemList ReqType="int"><Items ClientItemHandle="1">)"
         R"(<ItemValues Timestamp="2023-11-14T22:13:20.000000Z"><Value type="int">1</Value></ItemValues>)"
         R"(<ItemValues Timestamp="2023-11-14T22:13:21.000000Z"><Value type="int">-2</Value></ItemValues>)"
         R"(</Items><Items ClientItemHandle="2"></Items></ItemList></Insert>)"},
        {"Replace: attributes before values",
         [](OPCHDAReq& r) {
             r.type = 13;
             UpdateReqItem item = UpdItem("1", {Val(Int(3), T0)});
             item.AttributeIDs = {3};
             // Aggregate 1 is written as INTERPOLATIVE, and the Attributes elements come before
             // the ItemValues.
             item.Aggregate = 1;
             r.Replace.ItemList.Items = {item};
         },
         R"(<Replace><Options/><ItemList><Items Aggregate="INTERPOLATIVE" ClientItemHandle="1">)"
         R"(<Attributes>ENG_UNITS</Attributes><ItemValues Timestamp="2023-11-14T22:13:20.000000Z">)"
         R"(<Value type="int">3</Value></ItemValues></Items></ItemList></Replace>)"},
        {"InsertReplace with an unnamed request type",
         [](OPCHDAReq& r) {
             r.type = 14;
             // SV_COMPLEX has no type name, so ReqType is written empty.
             r.InsertReplace.ItemList.ReqType = SV_COMPLEX;
             r.InsertReplace.ItemList.Items = {UpdItem("1", {Val(Int(4), T0)})};
         },
         R"(<InsertReplace><Options/><ItemList ReqType=""><Items ClientItemHandle="1">)"
         R"(<ItemValues Timestamp="2023-11-14T22:13:20.000000Z"><Value type="int">4</Value></ItemValues>)"
         R"(</Items></ItemList></InsertReplace>)"},
        {"type 0 writes no body", [](OPCHDAReq& r) { r.type = 0; }, ""},
        {"type 9 writes no body", [](OPCHDAReq& r) { r.type = 9; }, ""},
        {"type 15 writes no body", [](OPCHDAReq& r) { r.type = 15; }, ""},
        {"type 16 writes no body", [](OPCHDAReq& r) { r.type = 16; }, ""},
    };
    // Each case starts from a default-constructed request, so no field set by one case reaches the
    // next.
    for (const auto& c : cases) {
        OPCHDAReq req;
        c.fill(req);
        EXPECT_EQ(ReqBody(req), c.xml) << c.name;
    }
}

struct ValueCase {
    const char* name;
    ItemValue value;
    std::string xml;               // the ItemValues element
    std::vector<std::string> logs; // always-on lines
};

// Values and qualities, written as the values of one Insert item.
TEST(HDAReqEncode, ValuesAndQualities)
{
    holtar_test::TzPin tz("America/New_York"); // dateTime text is UTC whatever the zone
    SimpleValue str;
    str.type = SV_STRING;
    // All five characters are replaced by entities, the quote and apostrophe included.
    str.v.string_value = "a<b>&'\"";
    SimpleValue b;
    b.type = SV_BOOLEAN;
    b.v.boolean_value = true;
    SimpleValue u;
    u.type = SV_UNSIGNED;
    // The value is above the signed 32-bit range and is written in full.
    u.v.unsigned_value = 4000000000u;
    SimpleValue d;
    d.type = SV_DOUBLE;
    // Doubles are written with sixteen significant digits in exponent form, so 2.5 gives
    // 2.500000000000000e+00.
    d.v.double_value = 2.5;
    SimpleValue dt;
    dt.type = SV_DATETIME;
    // 5 microseconds gives ".000005Z".
    dt.v.date_time_value.time = T0;
    dt.v.date_time_value.microseconds = 5;
    SimpleValue complex;
    complex.type = SV_COMPLEX;
    SimpleValue seq;
    seq.type = SV_SEQ_INT;
    // Expected log lines use the typed form, so each carries the SLOGALWAYS prefix and a bar.
    const std::string always = std::string(SLOGALWAYS) + "|";

    // The expectations show the following. Bits 8-15 are ignored, so 0xFFC0 writes like 0xC0. A
    // vendor field alone is enough to write a Quality element. Unnamed flag bits beside a named
    // one are dropped without a log. When the base or HDA part has no name at all, it is logged
    // and loses its attribute or flags. The base log shows the full value (0x80000022) and the HDA
    // log only its HDA part (0x80000000).
    const std::vector<ValueCase> cases = {
        {"string escaped", Val(str), R"(<ItemValues><Value type="string">a&lt;b&gt;&amp;&apos;&quot;</Value></ItemValues>)", {}},
        {"boolean", Val(b), R"(<ItemValues><Value type="boolean">1</Value></ItemValues>)", {}},
        {"unsignedInt", Val(u), R"(<ItemValues><Value type="unsignedInt">4000000000</Value></ItemValues>)", {}},
        {"double", Val(d), R"(<ItemValues><Value type="double">2.500000000000000e+00</Value></ItemValues>)", {}},
        {"dateTime in UTC", Val(dt),
         R"(<ItemValues><Value type="dateTime">2023-11-14T22:13:20.000005Z</Value></ItemValues>)", {}},
        {"null has no Value", Val(SimpleValue{}), R"(<ItemValues></ItemValues>)", {}},
        {"complex keeps time stamp and quality only", Val(complex, T0, 0xC1),
         R"(<ItemValues Timestamp="2023-11-14T22:13:20.000000Z"><Quality QualityField="good" LimitField="low">)"
         R"(<HDAQualityField>none</HDAQualityField></Quality></ItemValues>)", {}},
        {"a sequence has no Value", Val(seq), R"(<ItemValues></ItemValues>)", {}},
        {"good without limit, flags or vendor bits has no Quality", Val(Int(1), 0, 0xC0),
         R"(<ItemValues><Value type="int">1</Value></ItemValues>)", {}},
        {"bits 8-15 are not part of the quality", Val(Int(1), 0, 0xFFC0),
         R"(<ItemValues><Value type="int">1</Value></ItemValues>)", {}},
        {"0xC1", Val(Int(1), 0, 0xC1),
         R"(<ItemValues><Value type="int">1</Value><Quality QualityField="good" LimitField="low">)"
         R"(<HDAQualityField>none</HDAQualityField></Quality></ItemValues>)", {}},
        {"0x200C0 interpolated", Val(Int(1), 0, 0x200C0),
         R"(<ItemValues><Value type="int">1</Value><Quality QualityField="good" LimitField="none">)"
         R"(<HDAQualityField>interpolated</HDAQualityField></Quality></ItemValues>)", {}},
        {"vendor bits alone", Val(Int(1), 0, 0xC0, 7),
         R"(<ItemValues><Value type="int">1</Value><Quality QualityField="good" LimitField="none" VendorField="7">)"
         R"(<HDAQualityField>none</HDAQualityField></Quality></ItemValues>)", {}},
        {"every flag in table order", Val(SimpleValue{}, 0, 0x1FF001F, 4000000000u),
         R"(<ItemValues><Quality QualityField="badOutOfService" LimitField="constant" VendorField="4000000000">)"
         R"(<HDAQualityField>extraData</HDAQualityField><HDAQualityField>interpolated</HDAQualityField>)"
         R"(<HDAQualityField>raw</HDAQualityField><HDAQualityField>calculated</HDAQualityField>)"
         R"(<HDAQualityField>noBound</HDAQualityField><HDAQualityField>noData</HDAQualityField>)"
         R"(<HDAQualityField>dataLost</HDAQualityField><HDAQualityField>conversion</HDAQualityField>)"
         R"(<HDAQualityField>partial</HDAQualityField></Quality></ItemValues>)", {}},
        {"named and unnamed flags: the named ones only, no log", Val(SimpleValue{}, 0, 0x6040058),
         R"(<ItemValues><Quality QualityField="uncertainSubNormal" LimitField="none">)"
         R"(<HDAQualityField>raw</HDAQualityField></Quality></ItemValues>)", {}},
        {"0x20 has no quality name", Val(SimpleValue{}, 0, 0x20),
         R"(<ItemValues><Quality LimitField="none"><HDAQualityField>none</HDAQualityField></Quality></ItemValues>)",
         {always + "Illegal OPC Quality: 0x20"}},
        {"0x2000000: bad, no flag name", Val(SimpleValue{}, 0, 0x2000000),
         R"(<ItemValues><Quality QualityField="bad" LimitField="none"></Quality></ItemValues>)",
         {always + "Illegal OPC HDA Quality: 0x2000000"}},
        {"0x20000C0: good, no flag name", Val(SimpleValue{}, 0, 0x20000C0),
         R"(<ItemValues><Quality QualityField="good" LimitField="none"></Quality></ItemValues>)",
         {always + "Illegal OPC HDA Quality: 0x2000000"}},
        {"both illegal", Val(SimpleValue{}, 0, 0x80000022),
         R"(<ItemValues><Quality LimitField="high"></Quality></ItemValues>)",
         {always + "Illegal OPC Quality: 0x80000022", always + "Illegal OPC HDA Quality: 0x80000000"}},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so each case's log lines are checked on their own.
        holtar_test::LineCapture lines;
        OPCHDAReq req;
        // Type 12 is Insert, whose items write their values, unlike the delete types.
        req.type = 12;
        req.Insert.ItemList.Items = {UpdItem("1", {c.value})};
        const std::string expected =
            R"(<Insert><Options/><ItemList><Items ClientItemHandle="1">)" + c.xml + "</Items></ItemList></Insert>";
        EXPECT_EQ(ReqBody(req), expected) << c.name;
        EXPECT_EQ(lines.typed(), c.logs) << c.name;
    }
}

// Fixed receive and reply times, so every response's result element carries the RB text.
ReplyBase Base(const std::string& handle, int16_t state)
{
    ReplyBase base;
    base.RcvTime = Utc(T0, 1);
    base.ReplyTime = Utc(T0 + 1);
    base.ClientRequestHandle = handle;
    // The cases show states 1, 2 and 3 written as up, down and indeterminate, and states 0 and 4
    // left out.
    base.ServerState = state;
    return base;
}

// The attribute text that Base's two times produce; RcvTime carries its 1 microsecond.
const std::string RB = R"(RcvTime="2023-11-14T22:13:20.000001Z" ReplyTime="2023-11-14T22:13:21.000000Z")";

ModifiedItemValue Modified(int32_t v, int64_t modified, uint16_t edit, const std::string& user)
{
    ModifiedItemValue m;
    // Assigns through a reference to the ItemValue base, so only the inherited part is set: value
    // v, timestamp T0 and the default quality.
    static_cast<ItemValue&>(m) = Val(Int(v), T0);
    // A modification time at seconds 0 is left out of the element, as the second ReadModified
    // value expects.
    m.ModificationTime = Utc(modified);
    m.EditType = edit;
    m.User = user;
    return m;
}

struct RespCase {
    const char* name;
    std::function<void(OPCHDAResp&)> fill;
    std::string xml;
};

TEST(HDARespEncode, EveryResponseTypeAsWritten)
{
    // The name is looked up or added in the attribute registry before the cases run. The lambda
    // captures the id, and the response writes the registry's name rather than the entry's own
    // "Other".
    const uint32_t registered = AttributeIDRegistry().LookupOrAdd("EncoderRegisteredAttr");

    const std::vector<RespCase> cases = {
        {"GetStatusResponse with everything",
         [](OPCHDAResp& r) {
             // 0x3F writes the five update names shown and 0x7 the two annotation names. Versions
             // 1 and 2 give XML_HDA_Version_1_0 and an empty element.
             r.type = 1;
             GetStatusResp& s = r.GetStatusResponse;
             s.Reply = Base("00000001", 1);
             // One hour before T0, written as 21:13:20.
             s.StartTime = Utc(T0 - 3600);
             s.StatusInfo = "ok";
             s.VendorInfo = "V&Co";
             s.MaxReturnValues = 1000;
             s.UpdateCapability = 0x3F;
             s.AnnotationCapability = 0x7;
             s.SupportedInterfaceVersions = {1, 2};
             s.ProductVersion = "2.1";
         },
         "<GetStatusResponse><GetStatusResult " + RB + R"( ClientRequestHandle="00000001" ServerState="up"/>)" +
             R"(<Status StartTime="2023-11-14T21:13:20.000000Z" ProductVersion="2.1"><StatusInfo>ok</StatusInfo>)"
             R"(<VendorInfo>V&amp;Co</VendorInfo><MaxReturnValues>1000</MaxReturnValues>)"
             R"(<UpdateCapability>insert</UpdateCapability><UpdateCapability>replace</UpdateCapability>)"
             R"(<UpdateCapability>insertReplace</UpdateCapability><UpdateCapability>deleteRaw</UpdateCapability>)"
             R"(<UpdateCapability>deleteAtTime</UpdateCapability><AnnotationCapability>read</AnnotationCapability>)"
             R"(<AnnotationCapability>insert</AnnotationCapability>)"
             R"(<SupportedInterfaceVersions>XML_HDA_Version_1_0</SupportedInterfaceVersions>)"
             R"(<SupportedInterfaceVersions></SupportedInterfaceVersions></Status></GetStatusResponse>)"},
        {"GetStatusResponse with nothing but times",
         [](OPCHDAResp& r) {
             // With only times set, the empty handle is still written and state 4 is left out.
             // Status gets separate open and close tags with no children.
             r.type = 1;
             r.GetStatusResponse.Reply = Base("", 4);
             r.GetStatusResponse.StartTime = Utc(T0);
         },
         "<GetStatusResponse><GetStatusResult " + RB + R"( ClientRequestHandle=""/>)" +
             R"(<Status StartTime="2023-11-14T22:13:20.000000Z"></Status></GetStatusResponse>)"},
        {"ReadResponse",
         [](OPCHDAResp& r) {
             r.type = 9;
             ReadResp& b = r.ReadResponse;
             b.Reply = Base("00000002", 2);
             HDAItem first;
             // AttributeID 2 is written as Attribute="DESCRIPTION". In responses ClientItemHandle
             // comes before ItemName and ItemPath, the reverse of the request order.
             first.AttributeID = 2;
             first.Aggregate = 3;
             first.ClientItemHandle = "0000A000";
             first.ItemName = "N";
             first.ItemPath = "P";
             first.DiagnosticInfo = "d<1>";
             // 0x400C0 gives good, no limit, and the raw flag.
             first.Values = {Val(Int(7), T0, 0x400C0)};
             HDAItem second;
             second.ClientItemHandle = "0000A001";
             // Result 221 is written as S_MOREDATA. The errors show that an empty Text is left
             // out, and that 202 and 216 become E_FAIL and E_UNKNOWNITEMNAME.
             second.ResultID = 221;
             b.Items = {first, second};
             b.Errors = {OPCError{"", 202}, OPCError{"no <item>", 216}};
         },
         "<ReadResponse><ReadResult " + RB + R"( ClientRequestHandle="00000002" ServerState="down"/><RItemList>)" +
             R"(<Items Attribute="DESCRIPTION" Aggregate="AVERAGE" ClientItemHandle="0000A000" ItemName="N" )"
             R"(ItemPath="P"><DiagnosticInfo>d&lt;1&gt;</DiagnosticInfo>)"
             R"(<ItemValues Timestamp="2023-11-14T22:13:20.000000Z"><Value type="int">7</Value>)"
             R"(<Quality QualityField="good" LimitField="none"><HDAQualityField>raw</HDAQualityField></Quality>)"
             R"(</ItemValues></Items><Items ClientItemHandle="0000A001" ResultID="S_MOREDATA"></Items></RItemList>)"
             R"(<Errors ID="E_FAIL"></Errors><Errors ID="E_UNKNOWNITEMNAME"><Text>no &lt;item&gt;</Text></Errors>)"
             R"(</ReadResponse>)"},
        {"ReadResponse with no items and no errors",
         [](OPCHDAResp& r) {
             r.type = 9;
             // With no items and no errors, RItemList is still written as an open and close pair,
             // and no Errors element follows.
             r.ReadResponse.Reply = Base("00000003", 3);
         },
         "<ReadResponse><ReadResult " + RB + R"( ClientRequestHandle="00000003" ServerState="indeterminate"/>)" +
             "<RItemList></RItemList></ReadResponse>"},
        {"UpdateResponse writes S_OK",
         [](OPCHDAResp& r) {
             // In UpdateResponse, result 0 is written as S_OK and 232 as S_INSERTED. Result -1 is
             // not written at all, and the unnamed 150 becomes an empty attribute.
             r.type = 15;
             r.UpdateResponse.Reply = Base("00000004", 1);
             HDAItem ok;
             ok.ClientItemHandle = "1";
             HDAItem inserted;
             inserted.ClientItemHandle = "2";
             inserted.ResultID = 232;
             HDAItem negative;
             negative.ClientItemHandle = "3";
             negative.ResultID = -1;
             HDAItem unnamed;
             unnamed.ClientItemHandle = "4";
             unnamed.ResultID = 150;
             r.UpdateResponse.Items = {ok, inserted, negative, unnamed};
         },
         "<UpdateResponse><UpdateResult " + RB + R"( ClientRequestHandle="00000004" ServerState="up"/><RItemList>)" +
             R"(<Items ClientItemHandle="1" ResultID="S_OK"></Items>)"
             R"(<Items ClientItemHandle="2" ResultID="S_INSERTED"></Items><Items ClientItemHandle="3"></Items>)"
             R"(<Items ClientItemHandle="4" ResultID=""></Items></RItemList></UpdateResponse>)"},
        {"ReadResponse leaves S_OK out",
         [](OPCHDAResp& r) {
             // The same result 0 is left out of a ReadResponse, and so is server state 0.
             r.type = 9;
             r.ReadResponse.Reply = Base("00000005", 0);
             HDAItem ok;
             ok.ClientItemHandle = "1";
             r.ReadResponse.Items = {ok};
         },
         "<ReadResponse><ReadResult " + RB + R"( ClientRequestHandle="00000005"/><RItemList>)" +
             R"(<Items ClientItemHandle="1"></Items></RItemList></ReadResponse>)"},
        {"ReadModifiedResponse",
         [](OPCHDAResp& r) {
             // Written under ReadResult like a plain read. Result 220 becomes S_NODATA and error
             // 215 becomes E_TIMEDOUT.
             r.type = 5;
             ReadModifiedResp& b = r.ReadModifiedResponse;
             b.Reply = Base("00000006", 1);
             ModifiedHDAItem item;
             item.ClientItemHandle = "1";
             item.ItemName = "N";
             item.ItemPath = "P";
             item.ResultID = 220;
             item.DiagnosticInfo = "x";
             // The first value carries its modification time, EditType replace for 2 and an
             // escaped user. The second has no modification time, an empty EditType for the
             // unnamed 7, and no User because it is empty.
             item.Values = {Modified(1, T0 + 5, 2, "op&1"), Modified(2, 0, 7, "")};
             b.Items = {item};
             b.Errors = {OPCError{"late", 215}};
         },
         "<ReadModifiedResponse><ReadResult " + RB + R"( ClientRequestHandle="00000006" ServerState="up"/>)" +
             R"(<RItemList><Items ClientItemHandle="1" ItemName="N" ItemPath="P" ResultID="S_NODATA">)"
             R"(<DiagnosticInfo>x</DiagnosticInfo><ModifiedItemValues Timestamp="2023-11-14T22:13:20.000000Z" )"
             R"(ModificationTime="2023-11-14T22:13:25.000000Z" EditType="replace" User="op&amp;1">)"
             R"(<Value type="int">1</Value></ModifiedItemValues>)"
             R"(<ModifiedItemValues Timestamp="2023-11-14T22:13:20.000000Z" EditType="">)"
             R"(<Value type="int">2</Value></ModifiedItemValues></Items></RItemList>)"
             R"(<Errors ID="E_TIMEDOUT"><Text>late</Text></Errors></ReadModifiedResponse>)"},
        {"GetItemAttributesResponse",
         [registered](OPCHDAResp& r) {
             r.type = 7;
             GetItemAttributesResp& b = r.GetItemAttributesResponse;
             b.Reply = Base("00000007", 1);
             // Id 1 is written by its registered name DATA_TYPE instead of "ignored", and an
             // unregistered id falls back to the entry's own name. Id 0 writes no Name and
             // SV_COMPLEX an empty DataType; empty descriptions are left out.
             b.Attributes = {
                 ItemAttributeInfo{1, "ignored", SV_DOUBLE, "Data type"},
                 ItemAttributeInfo{UNREGISTERED + 4, "VendorAttr", SV_STRING, ""},
                 ItemAttributeInfo{registered, "Other", SV_INT, ""},
                 ItemAttributeInfo{0, "zero", SV_COMPLEX, "d"},
             };
         },
         "<GetItemAttributesResponse><GetItemAttributesResult " + RB +
             R"( ClientRequestHandle="00000007" ServerState="up"/>)" +
             R"(<ItemAttributes Name="DATA_TYPE" DataType="double" Description="Data type"/>)"
             R"(<ItemAttributes Name="VendorAttr" DataType="string"/>)"
             R"(<ItemAttributes Name="EncoderRegisteredAttr" DataType="int"/>)"
             R"(<ItemAttributes DataType="" Description="d"/></GetItemAttributesResponse>)"},
        {"GetAggregatesResponse",
         [](OPCHDAResp& r) {
             r.type = 8;
             GetAggregatesResp& b = r.GetAggregatesResponse;
             b.Reply = Base("00000008", 1);
             // Aggregate 3 writes AVERAGE instead of "ignored", and 0 writes no Name. The unnamed
             // 30 writes an empty Name rather than its own "Own", unlike the attribute fallback.
             b.Aggregates = {AggregateInfo{3, "ignored", "Mean"}, AggregateInfo{0, "none", "d"},
                             AggregateInfo{30, "Own", ""}};
         },
         "<GetAggregatesResponse><GetAggregatesResult " + RB + R"( ClientRequestHandle="00000008" ServerState="up"/>)" +
             R"(<Aggregates Name="AVERAGE" Description="Mean"/><Aggregates Description="d"/>)"
             R"(<Aggregates Name=""/></GetAggregatesResponse>)"},
        {"type 2 writes no body", [](OPCHDAResp& r) { r.type = 2; }, ""},
        {"type 0 writes no body", [](OPCHDAResp& r) { r.type = 0; }, ""},
    };
    for (const auto& c : cases) {
        OPCHDAResp resp;
        c.fill(resp);
        EXPECT_EQ(RespBody(resp), c.xml) << c.name;
    }
}

TEST(HDAEncodeFailure, SmallBufferAndOverlongStringsFailTheEncode)
{
    OPCHDAReq big;
    big.type = 2;
    // 200 items with three attributes each come to more than the 2000 bytes given below.
    for (int i = 0; i < 200; ++i)
        big.ReadRaw.ItemList.Items.push_back(ReadItem(std::to_string(i), {1, 2, 3}));

    // The writer's failure leaves the body encoder uncaught...
    std::vector<char> small(2000);
    TAVREL::QvExtensions::BufferEncoder writer(small.data(), static_cast<int32_t>(small.size()));
    // Encode lets the writer's EncoderError out to the caller.
    EXPECT_THROW(CreateOPCHDAReqEncoder(big)->Encode(writer), TAVREL::QvExtensions::EncoderError);
    writer.Close();

    // ...and the envelope reports it.
    int32_t length = -7;
    HeaderInfo h = TsdaHeader();
    auto encoder = CreateOPCHDAReqEncoder(big);
    // The same overflow, this time taken inside EncodeMessage and turned into a false result.
    EXPECT_FALSE(EncodeMessage(h, small.data(), static_cast<int32_t>(small.size()), length, encoder.get()));
    EXPECT_EQ(length, -7);

    // A string over the writer's limit fails the encode rather than being cut,
    // wherever it stands: handles, paths, names, users, descriptions.
    std::vector<char> room(100000);
    // Each filler puts the string in a different place. The buffer is large enough that only the
    // string's length decides the outcome.
    const std::vector<std::function<void(OPCHDAReq&, const std::string&)>> requests = {
        [](OPCHDAReq& r, const std::string& s) { r.type = 1; r.GetStatus = s; },
        [](OPCHDAReq& r, const std::string& s) { r.type = 2; r.ReadRaw.Options.ClientRequestHandle = s; },
        [](OPCHDAReq& r, const std::string& s) { r.type = 2; r.ReadRaw.ItemList.ItemPath = s; },
        [](OPCHDAReq& r, const std::string& s) {
            r.type = 12;
            r.Insert.ItemList.Items = {UpdItem("1")};
            r.Insert.ItemList.Items[0].ItemName = s;
        },
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        // 999 characters encode and 1001 fail, so for every position tried the limit lies between
        // the two.
        for (size_t size : {size_t(999), size_t(1001)}) {
            OPCHDAReq req;
            requests[i](req, std::string(size, 'n'));
            auto enc = CreateOPCHDAReqEncoder(req);
            EXPECT_EQ(EncodeMessage(h, room.data(), static_cast<int32_t>(room.size()), length, enc.get()),
                      size == 999)
                << i << " " << size;
        }
    }
    OPCHDAResp resp;
    resp.type = 5;
    ModifiedHDAItem item;
    // A user name of 1001 characters fails a response in the same way.
    item.Values = {Modified(1, T0, 1, std::string(1001, 'u'))};
    resp.ReadModifiedResponse.Items = {item};
    auto enc = CreateOPCHDARespEncoder(resp);
    EXPECT_FALSE(EncodeMessage(h, room.data(), static_cast<int32_t>(room.size()), length, enc.get()));
}

} // namespace

}  // namespace file_encoder_test
