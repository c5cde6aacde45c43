// Real-time data message bodies against XML written by hand from the message
// format: every request and response primitive, the value and quality forms,
// failures of the writer, and the dumps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"
#include "envelope_body.h"
#include "log_capture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_encoder_test {

namespace {

using namespace OPCDAXML;
using ZEBMessageED::EncodeMessage;
using ZEBMessageED::HeaderInfo;

// 2023-11-14T22:13:20Z
constexpr int64_t T0 = 1700000000;

// Sets zone 0 and both flags true; the expected texts show such times written with a trailing Z
// and six fraction digits.
qv_date_time Utc(int64_t seconds, int32_t usec) { return qv_date_time{seconds, usec, 0, true, true}; }

// Header of the HSDA category that the failure test passes to EncodeMessage.
HeaderInfo HsdaHeader() { return holtar_test::EnvelopeHeader(ZEBMessageED::CategoryHSDA); }

// The body element text of an envelope written with the given body encoder.
std::string Body(ZEBMessageED::ZEBBodyEncoder& body)
{
    return holtar_test::EnvelopeBody(ZEBMessageED::CategoryHSDA, body);
}

// Each call builds a new encoder for one message and passes it straight to Body, so no encoder
// outlives the call.
std::string ReqBody(const HSDAReq& req) { return Body(*CreateHSDAReqEncoder(req)); }
std::string RespBody(const HSDAResp& resp) { return Body(*CreateHSDARespEncoder(resp)); }

SimpleValue Str(const std::string& s)
{
    SimpleValue v;
    v.type = SV_STRING;
    v.v.string_value = s;
    return v;
}

SimpleValue Int(int32_t i)
{
    SimpleValue v;
    v.type = SV_INT;
    v.v.int_value = i;
    return v;
}

// Quality defaults to 0xC0, which the expected XML shows is left out entirely when no limit or
// vendor field is set.
ItemValue Item(const std::string& handle, SimpleValue value, uint32_t quality = 0xC0)
{
    ItemValue item;
    item.ClientItemHandle = handle;
    item.Value = std::move(value);
    item.Quality.Quality = quality;
    return item;
}

// One named request: fill sets the fields on a default HSDAReq, and xml is the exact body text it
// must produce.
struct ReqCase {
    const char* name;
    std::function<void(HSDAReq&)> fill;
    std::string xml;
};

// Each case starts from a default HSDAReq, so the expected text also shows which defaults are left
// out and which are always written.
TEST(HSDAReqEncode, EveryPrimitiveAsWritten)
{
    const std::vector<ReqCase> cases = {
        {"GetStatus", [](HSDAReq& r) { r.type = 1; r.GetStatus.ClientRequestHandle = "0000002A"; },
         R"(<GetStatus ClientRequestHandle="0000002A"/>)"},
        {"empty Read",
         [](HSDAReq& r) {
             // With ReturnErrorText left false the encoder writes it as "0", and the empty client
             // handle attribute is written anyway; an empty ItemList is still a start and end tag
             // pair.
             r.type = 2;
             r.Read.Options.ClientRequestHandle = "00000001";
         },
         R"(<Read><Options ReturnErrorText="0" ClientRequestHandle="00000001"/><ItemList></ItemList></Read>)"},
        {"Read of two items",
         [](HSDAReq& r) {
             // With ReturnErrorText true it drops out of the Options element, while the other
             // Return flags appear only when true, as ReturnItemTime="1" does here.
             r.type = 2;
             r.Read.Options.ReturnErrorText = true;
             r.Read.Options.ReturnItemTime = true;
             r.Read.Options.ClientRequestHandle = "00000002";
             r.Read.ItemPath = "Plant";
             r.Read.ReqType = SV_DOUBLE;
             r.Read.MaxAge = 500;
             // Fields are path, type, name, handle and max age: an empty path, type 0 and age 0
             // are all left out, so only name and handle are written.
             r.Read.Items.push_back({"", 0, "A.B", "1", 0});
             // Angle brackets and ampersands are escaped in attributes, and a max age of -1 is
             // written since only 0 counts as absent.
             r.Read.Items.push_back({"Sub<1>", SV_DATETIME, "C&D", "2", -1});
         },
         R"(<Read><Options ReturnItemTime="1" ClientRequestHandle="00000002"/>)"
         R"(<ItemList ItemPath="Plant" ReqType="double" MaxAge="500">)"
         R"(<Items ItemName="A.B" ClientItemHandle="1"/>)"
         R"(<Items ItemPath="Sub&lt;1&gt;" ReqType="dateTime" ItemName="C&amp;D" ClientItemHandle="2" MaxAge="-1"/>)"
         R"(</ItemList></Read>)"},
        {"Write with list path never written",
         [](HSDAReq& r) {
             r.type = 3;
             r.Write.ReturnValuesOnReply = false;
             // The list path is set only to show it never reaches the output; the Write ItemList
             // carries no attributes.
             r.Write.ItemPath = "ignored";
             r.Write.Options.ReturnErrorText = true;
             r.Write.Options.ReturnDiagnosticInfo = true;
             r.Write.Options.ReturnItemPath = true;
             r.Write.Options.ReturnItemName = true;
             r.Write.Options.ClientRequestHandle = "0000000A";
             // The default 0xC0 quality writes no Quality element, so the item holds only its
             // Value.
             r.Write.Items.push_back(Item("7", Int(-3)));
             r.Write.Items.back().ItemName = "X";
         },
         R"(<Write ReturnValuesOnReply="0"><Options ReturnDiagnosticInfo="1" ReturnItemPath="1" )"
         R"(ReturnItemName="1" ClientRequestHandle="0000000A"/><ItemList>)"
         R"(<Items ItemName="X" ClientItemHandle="7"><Value type="int">-3</Value></Items>)"
         R"(</ItemList></Write>)"},
        {"Subscribe attributes",
         [](HSDAReq& r) {
             r.type = 4;
             r.Subscribe.ReturnValuesOnReply = true;
             r.Subscribe.SubscriptionPingRate = 30000;
             r.Subscribe.Options.ReturnErrorText = true;
             r.Subscribe.Options.ClientRequestHandle = "0000000B";
             r.Subscribe.ItemPath = "P";
             r.Subscribe.ReqType = SV_STRING;
             r.Subscribe.Deadband = 5.0f;
             r.Subscribe.RequestedSamplingRate = 1000;
             r.Subscribe.EnableBuffering = true;
             // Fields are path, type, name, handle, deadband, sampling rate and buffering; a rate
             // of 0 and buffering false are left out.
             r.Subscribe.Items.push_back({"", 0, "I1", "00000010", 2.0f, 0, false});
             r.Subscribe.Items.push_back({"Q", SV_BOOLEAN, "I2", "00000011", 0.0f, 250, true});
         },
         R"(<Subscribe ReturnValuesOnReply="1" SubscriptionPingRate="30000">)"
         R"(<Options ClientRequestHandle="0000000B"/>)"
         R"(<ItemList ItemPath="P" ReqType="string" RequestedSamplingRate="1000" EnableBuffering="1">)"
         R"(<Items ItemName="I1" ClientItemHandle="00000010"/>)"
         R"(<Items ItemPath="Q" ReqType="boolean" ItemName="I2" ClientItemHandle="00000011" )"
         R"(RequestedSamplingRate="250" EnableBuffering="1"/>)"
         R"(</ItemList></Subscribe>)"},
        {"Subscribe with nothing set",
         [](HSDAReq& r) { r.type = 4; },
         R"(<Subscribe ReturnValuesOnReply="0"><Options ReturnErrorText="0" ClientRequestHandle=""/>)"
         R"(<ItemList></ItemList></Subscribe>)"},
        {"SubscriptionPolledRefresh",
         [](HSDAReq& r) {
             // HoldTime, WaitTime and ReturnAllItems are attributes, and each server handle
             // becomes its own escaped text element.
             r.type = 5;
             r.SubPolledRefresh.HoldTime = Utc(T0, 0);
             r.SubPolledRefresh.WaitTime = 100;
             r.SubPolledRefresh.ReturnAllItems = true;
             r.SubPolledRefresh.Options.ReturnErrorText = true;
             r.SubPolledRefresh.Options.ClientRequestHandle = "0000000C";
             r.SubPolledRefresh.ServerSubHandles = {"S1", "S<2>"};
         },
         R"(<SubscriptionPolledRefresh HoldTime="2023-11-14T22:13:20.000000Z" WaitTime="100" ReturnAllItems="1">)"
         R"(<Options ClientRequestHandle="0000000C"/>)"
         R"(<ServerSubHandles>S1</ServerSubHandles><ServerSubHandles>S&lt;2&gt;</ServerSubHandles>)"
         R"(</SubscriptionPolledRefresh>)"},
        {"SubscriptionPolledRefresh without hold time",
         [](HSDAReq& r) {
             // With no hold time set, and WaitTime and ReturnAllItems left at their defaults, the
             // element carries no attributes.
             r.type = 5;
             r.SubPolledRefresh.Options.ReturnErrorText = true;
             r.SubPolledRefresh.ServerSubHandles = {"S1"};
         },
         R"(<SubscriptionPolledRefresh><Options ClientRequestHandle=""/>)"
         R"(<ServerSubHandles>S1</ServerSubHandles></SubscriptionPolledRefresh>)"},
        {"SubscriptionCancel",
         [](HSDAReq& r) {
             // Unlike GetStatus, this primitive is written as an empty start and end tag pair
             // rather than a self-closing tag.
             r.type = 6;
             r.SubCancel.ServerSubHandle = "S1";
             r.SubCancel.ClientRequestHandle = "0000000D";
         },
         R"(<SubscriptionCancel ServerSubHandle="S1" ClientRequestHandle="0000000D"></SubscriptionCancel>)"},
        {"Browse with filter all",
         [](HSDAReq& r) {
             // BrowseFilter 0 is written as "all", so the attribute appears even when never set.
             r.type = 7;
             r.Browse.ClientRequestHandle = "0000000E";
         },
         R"(<Browse ClientRequestHandle="0000000E" BrowseFilter="all"></Browse>)"},
        {"Browse with everything",
         [](HSDAReq& r) {
             r.type = 7;
             BrowseReq& b = r.Browse;
             b.PropertyNames = {"dataType", "value"};
             b.ClientRequestHandle = "0000000F";
             b.ItemPath = "P";
             b.ItemName = "N";
             b.ContinuationPoint = "C";
             b.MaxElementsReturned = 50;
             // Filter 2 is written as "item"; the lookup test shows 1 as "branch".
             b.BrowseFilter = 2;
             b.ElementNameFilter = "A*";
             b.VendorFilter = "V";
             b.ReturnAllProperties = true;
             b.ReturnPropertyValues = true;
             b.ReturnErrorText = true;
         },
         R"(<Browse ClientRequestHandle="0000000F" ItemPath="P" ItemName="N" ContinuationPoint="C" )"
         R"(MaxElementsReturned="50" BrowseFilter="item" ElementNameFilter="A*" VendorFilter="V" )"
         R"(ReturnAllProperties="1" ReturnPropertyValues="1" ReturnErrorText="1">)"
         R"(<PropertyNames>dataType</PropertyNames><PropertyNames>value</PropertyNames></Browse>)"},
        {"Browse with an unknown filter",
         [](HSDAReq& r) {
             r.type = 7;
             // An unknown filter value is written as an empty attribute rather than failing the
             // encode.
             r.Browse.BrowseFilter = 9;
         },
         R"(<Browse ClientRequestHandle="" BrowseFilter=""></Browse>)"},
        {"GetProperties",
         [](HSDAReq& r) {
             r.type = 8;
             GetPropertiesReq& g = r.GetProperties;
             // Empty path and name are each left out, so the third entry becomes a bare
             // <ItemIDs/>.
             g.ItemIDs = {{"", "A"}, {"P", "B"}, {"", ""}};
             g.PropertyNames = {"description"};
             g.ClientRequestHandle = "00000010";
             g.ItemPath = "Root";
             g.ReturnPropertyValues = true;
         },
         R"(<GetProperties ClientRequestHandle="00000010" ItemPath="Root" ReturnPropertyValues="1">)"
         R"(<ItemIDs ItemName="A"/><ItemIDs ItemPath="P" ItemName="B"/><ItemIDs/>)"
         R"(<PropertyNames>description</PropertyNames></GetProperties>)"},
        {"type 0 writes no body", [](HSDAReq& r) { r.type = 0; }, ""},
        {"type 9 writes no body", [](HSDAReq& r) { r.type = 9; }, ""},
    };
    // Each case gets a new request, so fields set by one case cannot leak into the next.
    for (const auto& c : cases) {
        HSDAReq req;
        c.fill(req);
        EXPECT_EQ(ReqBody(req), c.xml) << c.name;
    }
}

struct ItemCase {
    const char* name;
    ItemValue item;
    std::string xml; // the Items element
};

// Takes the item by value, applies f to the copy and returns it, letting a case tweak one field
// inside a brace list.
ItemValue With(ItemValue item, const std::function<void(ItemValue&)>& f)
{
    f(item);
    return item;
}

// Values, qualities and the item attributes, written as Write request items.
TEST(HSDAReqEncode, ItemValuesAndQualities)
{
    // The zone is pinned to one with a nonzero offset so that a local-time conversion would change
    // the expected dateTime text.
    holtar_test::TzPin tz("America/New_York"); // dateTime text is UTC whatever the zone
    SimpleValue dt;
    dt.type = SV_DATETIME;
    dt.v.date_time_value.time = T0;
    dt.v.date_time_value.microseconds = 5;
    SimpleValue b;
    b.type = SV_BOOLEAN;
    b.v.boolean_value = true;
    SimpleValue u;
    u.type = SV_UNSIGNED;
    u.v.unsigned_value = 4000000000u;
    SimpleValue d;
    d.type = SV_DOUBLE;
    d.v.double_value = 2.5;
    SimpleValue complex;
    complex.type = SV_COMPLEX;
    SimpleValue seq;
    seq.type = SV_SEQ_INT;
    SimpleValue resource;
    resource.type = SV_RESOURCE;
    SimpleValue none;

    // Only these four scalar kinds write a Value here; null, resource, complex and sequence values
    // leave the Items element without one.
    const std::vector<ItemCase> cases = {
        {"string escaped", Item("1", Str("a<b>&'\"")),
         R"(<Items ClientItemHandle="1"><Value type="string">a&lt;b&gt;&amp;&apos;&quot;</Value></Items>)"},
        {"boolean", Item("1", b), R"(<Items ClientItemHandle="1"><Value type="boolean">1</Value></Items>)"},
        {"unsignedInt", Item("1", u),
         R"(<Items ClientItemHandle="1"><Value type="unsignedInt">4000000000</Value></Items>)"},
        {"double", Item("1", d),
         R"(<Items ClientItemHandle="1"><Value type="double">2.500000000000000e+00</Value></Items>)"},
        {"dateTime in UTC with six digits", Item("1", dt),
         R"(<Items ClientItemHandle="1"><Value type="dateTime">2023-11-14T22:13:20.000005Z</Value></Items>)"},
        {"no value for null", Item("1", none), R"(<Items ClientItemHandle="1"></Items>)"},
        {"no value for resource", Item("1", resource), R"(<Items ClientItemHandle="1"></Items>)"},
        {"no value for complex", Item("1", complex), R"(<Items ClientItemHandle="1"></Items>)"},
        {"no value for a sequence", Item("1", seq), R"(<Items ClientItemHandle="1"></Items>)"},
        {"goodLocalOverride without limit is left out", Item("1", none, 0xD8),
         R"(<Items ClientItemHandle="1"></Items>)"},
        {"good low", Item("1", none, 0xC1),
         R"(<Items ClientItemHandle="1"><Quality QualityField="good" LimitField="low"/></Items>)"},
        {"good with vendor bits",
         With(Item("1", none, 0xC0), [](ItemValue& i) { i.Quality.VendorField = 0x10; }),
         R"(<Items ClientItemHandle="1"><Quality QualityField="good" LimitField="none" VendorField="16"/></Items>)"},
        {"bad", Item("1", none, 0x00),
         R"(<Items ClientItemHandle="1"><Quality QualityField="bad" LimitField="none"/></Items>)"},
        {"badOutOfService constant", Item("1", none, 0x1F),
         R"(<Items ClientItemHandle="1"><Quality QualityField="badOutOfService" LimitField="constant"/></Items>)"},
        {"uncertainSubNormal high", Item("1", none, 0x5A),
         R"(<Items ClientItemHandle="1"><Quality QualityField="uncertainSubNormal" LimitField="high"/></Items>)"},
        {"illegal 0x20 with vendor",
         With(Item("1", none, 0x20), [](ItemValue& i) { i.Quality.VendorField = 3; }),
         R"(<Items ClientItemHandle="1"><Quality LimitField="none" VendorField="3"/></Items>)"},
        {"every item attribute",
         With(Item("h&1", Str("v"), 0x40),
              [](ItemValue& i) {
                  i.ItemPath = "P";
                  i.ItemName = "N";
                  i.Timestamp = Utc(T0, 250000);
                  i.ResultID = 100;
                  i.DiagnosticInfo = "diag<x>";
              }),
         R"(<Items ItemPath="P" ItemName="N" ClientItemHandle="h&amp;1" Timestamp="2023-11-14T22:13:20.250000Z" )"
         R"(ResultID="S_CLAMP"><DiagnosticInfo>diag&lt;x&gt;</DiagnosticInfo><Value type="string">v</Value>)"
         R"(<Quality QualityField="uncertain" LimitField="none"/></Items>)"},
        {"unnamed result code written empty", With(Item("1", none), [](ItemValue& i) { i.ResultID = 150; }),
         R"(<Items ClientItemHandle="1" ResultID=""></Items>)"},
    };
    // Every case is wrapped in the same Write request, so only the Items element differs between
    // expected texts.
    for (const auto& c : cases) {
        HSDAReq req;
        req.type = 3;
        req.Write.ReturnValuesOnReply = true;
        req.Write.Options.ReturnErrorText = true;
        req.Write.Items.push_back(c.item);
        const std::string expected = R"(<Write ReturnValuesOnReply="1"><Options ClientRequestHandle=""/><ItemList>)" +
                                     c.xml + "</ItemList></Write>";
        EXPECT_EQ(ReqBody(req), expected) << c.name;
    }
}

TEST(HSDAReqEncode, IllegalQualityIsLoggedAndWritesTheLimitOnly)
{
    holtar_test::LineCapture lines;
    HSDAReq req;
    req.type = 3;
    req.Write.Options.ReturnErrorText = true;
    // 0x24 has no quality name, so only LimitField is written (its low bits are 0, giving none)
    // and one line is logged.
    req.Write.Items.push_back(Item("1", Int(1), 0x24));
    EXPECT_EQ(ReqBody(req), R"(<Write ReturnValuesOnReply="0"><Options ClientRequestHandle=""/><ItemList>)"
                            R"(<Items ClientItemHandle="1"><Value type="int">1</Value>)"
                            R"(<Quality LimitField="none"/></Items></ItemList></Write>)");
    // The logged line carries the SLOGALWAYS type and the quality in hex with two digits.
    EXPECT_EQ(lines.typed(), std::vector<std::string>{std::string(SLOGALWAYS) + "|Illegal OPC Quality: 0x24"});
}

// Receive time is one microsecond past T0 and reply time one second later, matching RB's fraction
// digits.
ReplyBase Base(const std::string& handle, int16_t state)
{
    ReplyBase base;
    base.RcvTime = Utc(T0, 1);
    base.ReplyTime = Utc(T0 + 1, 0);
    base.ClientRequestHandle = handle;
    base.ServerState = state;
    return base;
}

const std::string RB = R"(RcvTime="2023-11-14T22:13:20.000001Z" ReplyTime="2023-11-14T22:13:21.000000Z")";

struct RespCase {
    const char* name;
    std::function<void(HSDAResp&)> fill;
    std::string xml;
};

// As with requests, each case fills a default HSDAResp and must produce exactly the given body
// text.
TEST(HSDARespEncode, EveryPrimitiveAsWritten)
{
    ItemProperty prop;
    prop.Name = "dataType";
    prop.Value = Str("double");
    ItemProperty propFull;
    propFull.Name = "value";
    propFull.Description = "Item Value";
    propFull.ItemPath = "P";
    propFull.ItemName = "N";
    propFull.ResultID = 202;
    propFull.Value = Int(4);

    const std::vector<RespCase> cases = {
        {"GetStatus",
         [](HSDAResp& r) {
             r.type = 1;
             // State 1 is written as "running"; the other cases show 6 as commFault, 4 suspended,
             // 5 test, 3 noConfig and 2 failed.
             r.GetStatus.Result = Base("00000001", 1);
             r.GetStatus.StartTime = Utc(T0, 0);
             r.GetStatus.ProductVersion = "2.1.7";
             r.GetStatus.StatusInfo = "OK";
             r.GetStatus.VendorInfo = "V&V";
             // Version 1 has a name and 2 does not, so the second SupportedInterfaceVersions
             // element is written empty.
             r.GetStatus.SupportedInterfaceVersions = {1, 2};
         },
         R"(<GetStatusResponse><GetStatusResult )" + RB +
             R"( ClientRequestHandle="00000001" ServerState="running"/>)"
             R"(<Status StartTime="2023-11-14T22:13:20.000000Z" ProductVersion="2.1.7">)"
             R"(<StatusInfo>OK</StatusInfo><VendorInfo>V&amp;V</VendorInfo>)"
             R"(<SupportedInterfaceVersions>XML_DA_Version_1_0</SupportedInterfaceVersions>)"
             R"(<SupportedInterfaceVersions></SupportedInterfaceVersions></Status></GetStatusResponse>)"},
        {"GetStatus bare with state 0",
         [](HSDAResp& r) {
             r.type = 1;
             // Server state 0 leaves the ServerState attribute out, and Status with no product
             // version or info is an empty pair of tags.
             r.GetStatus.Result = Base("", 0);
             r.GetStatus.StartTime = Utc(T0, 0);
         },
         R"(<GetStatusResponse><GetStatusResult )" + RB +
             R"( ClientRequestHandle=""/><Status StartTime="2023-11-14T22:13:20.000000Z"></Status>)"
             R"(</GetStatusResponse>)"},
        {"Read",
         [](HSDAResp& r) {
             r.type = 2;
             r.Read.Result = Base("00000002", 6);
             r.Read.Items.push_back(Item("1", Int(5)));
             // A default SimpleValue writes no Value, so with quality 0x18 the item holds only its
             // Quality, badCommFailure with no limit.
             r.Read.Items.push_back(Item("2", SimpleValue(), 0x18));
             r.Read.Items.back().ResultID = 216;
             r.Read.Errors.push_back({"no such item", 216});
             // An error with code 0 is written as S_OK, and empty text leaves out the Text child.
             r.Read.Errors.push_back({"", 0});
         },
         R"(<ReadResponse><ReadResult )" + RB + R"( ClientRequestHandle="00000002" ServerState="commFault"/>)"
             R"(<RItemList><Items ClientItemHandle="1"><Value type="int">5</Value></Items>)"
             R"(<Items ClientItemHandle="2" ResultID="E_UNKNOWNITEMNAME">)"
             R"(<Quality QualityField="badCommFailure" LimitField="none"/></Items></RItemList>)"
             R"(<Errors ID="E_UNKNOWNITEMNAME"><Text>no such item</Text></Errors>)"
             R"(<Errors ID="S_OK"></Errors></ReadResponse>)"},
        {"empty Write",
         [](HSDAResp& r) {
             r.type = 3;
             // State 9 is also left out, like 0.
             r.Write.Result = Base("00000003", 9);
         },
         R"(<WriteResponse><WriteResult )" + RB +
             R"( ClientRequestHandle="00000003"/><RItemList></RItemList></WriteResponse>)"},
        {"Subscribe",
         [](HSDAResp& r) {
             r.type = 4;
             SubscribeResp& s = r.Subscribe;
             s.Result = Base("00000004", 4);
             s.ServerSubHandle = "SUB1";
             s.RevisedSamplingRate = 1000;
             SubItemValue a;
             // Fills the ItemValue base of a SubItemValue; in a Subscribe response the items are
             // written as ItemValue elements, not Items.
             static_cast<ItemValue&>(a) = Item("1", Int(1));
             SubItemValue b;
             static_cast<ItemValue&>(b) = Item("2", SimpleValue());
             b.ItemName = "N";
             // An item's own revised rate is written first, ahead of ItemName and
             // ClientItemHandle.
             b.RevisedSamplingRate = 250;
             s.Items = {a, b};
             s.Errors.push_back({"slow", 102});
         },
         R"(<SubscribeResponse ServerSubHandle="SUB1"><SubscribeResult )" + RB +
             R"( ClientRequestHandle="00000004" ServerState="suspended"/>)"
             R"(<RItemList RevisedSamplingRate="1000"><ItemValue ClientItemHandle="1"><Value type="int">1</Value>)"
             R"(</ItemValue><ItemValue RevisedSamplingRate="250" ItemName="N" ClientItemHandle="2"></ItemValue>)"
             R"(</RItemList><Errors ID="S_UNSUPPORTEDRATE"><Text>slow</Text></Errors></SubscribeResponse>)"},
        {"SubscriptionPolledRefresh",
         [](HSDAResp& r) {
             r.type = 5;
             SubPolledRefreshResp& p = r.SubPolledRefresh;
             p.Result = Base("00000005", 5);
             p.InvalidServerSubHandles = {"X1"};
             p.ReplyLists.push_back({{Item("1", Int(2))}, "SUB1"});
             p.ReplyLists.push_back({{}, "SUB2"});
             // DataBufferOverflow goes on the outer element, and SUB2's empty reply list is still
             // written with its handle.
             p.DataBufferOverflow = true;
         },
         R"(<SubscriptionPolledRefreshResponse DataBufferOverflow="1"><SubscriptionPolledRefreshResult )" + RB +
             R"( ClientRequestHandle="00000005" ServerState="test"/>)"
             R"(<InvalidServerSubHandles>X1</InvalidServerSubHandles>)"
             R"(<RItemList SubscriptionHandle="SUB1"><Items ClientItemHandle="1"><Value type="int">2</Value>)"
             R"(</Items></RItemList><RItemList SubscriptionHandle="SUB2"></RItemList>)"
             R"(</SubscriptionPolledRefreshResponse>)"},
        {"SubscriptionCancel",
         [](HSDAResp& r) {
             r.type = 6;
             // Only the client request handle is written, as a self-closing element with no result
             // base.
             r.SubCancel.ClientRequestHandle = "00000006";
         },
         R"(<SubscriptionCancelResponse ClientRequestHandle="00000006"/>)"},
        {"Browse",
         [&](HSDAResp& r) {
             r.type = 7;
             BrowseResp& b = r.Browse;
             b.Result = Base("00000007", 3);
             b.ContinuationPoint = "CP";
             b.MoreElements = true;
             BrowseElement leaf;
             leaf.Name = "T1";
             leaf.ItemPath = "P";
             leaf.ItemName = "P.T1";
             // IsItem and HasChildren are always written, as 0 or 1, so the branch shows
             // IsItem="0" and the leaf HasChildren="0".
             leaf.IsItem = true;
             leaf.Properties = {prop, propFull};
             BrowseElement branch;
             branch.HasChildren = true;
             b.Elements = {leaf, branch};
         },
         R"(<BrowseResponse ContinuationPoint="CP" MoreElements="1"><BrowseResult )" + RB +
             R"( ClientRequestHandle="00000007" ServerState="noConfig"/>)"
             R"(<Elements Name="T1" ItemPath="P" ItemName="P.T1" IsItem="1" HasChildren="0">)"
             R"(<Properties Name="dataType"><Value type="string">double</Value></Properties>)"
             R"(<Properties Name="value" Description="Item Value" ItemPath="P" ItemName="N" ResultID="E_FAIL">)"
             R"(<Value type="int">4</Value></Properties></Elements>)"
             R"(<Elements IsItem="0" HasChildren="1"></Elements></BrowseResponse>)"},
        {"GetProperties",
         [&](HSDAResp& r) {
             r.type = 8;
             GetPropertiesResp& g = r.GetProperties;
             g.Result = Base("00000008", 2);
             PropertyReplyList ok;
             ok.ItemName = "A";
             ok.Properties = {prop};
             PropertyReplyList bad;
             bad.ItemPath = "P";
             bad.ItemName = "B";
             // A per-list code 206 is written as E_INVALIDITEMNAME, and the list with no
             // properties becomes an empty pair of tags.
             bad.ResultID = 206;
             g.PropertyLists = {ok, bad};
             g.Errors.push_back({"bad name", 206});
         },
         R"(<GetPropertiesResponse><GetPropertiesResult )" + RB +
             R"( ClientRequestHandle="00000008" ServerState="failed"/>)"
             R"(<PropertyLists ItemName="A"><Properties Name="dataType"><Value type="string">double</Value>)"
             R"(</Properties></PropertyLists><PropertyLists ItemPath="P" ItemName="B" ResultID="E_INVALIDITEMNAME">)"
             R"(</PropertyLists><Errors ID="E_INVALIDITEMNAME"><Text>bad name</Text></Errors>)"
             R"(</GetPropertiesResponse>)"},
        {"type 0 writes no body", [](HSDAResp& r) { r.type = 0; }, ""},
    };
    // Each response starts from a default HSDAResp.
    for (const auto& c : cases) {
        HSDAResp resp;
        c.fill(resp);
        EXPECT_EQ(RespBody(resp), c.xml) << c.name;
    }
}

TEST(HSDAEncodeFailure, SmallBufferAndLongAttributeFailTheEncode)
{
    HSDAReq big;
    big.type = 2;
    // 200 items need far more than the 2000-byte buffer below, so the encode must fail.
    for (int i = 0; i < 200; ++i)
        big.Read.Items.push_back({"", 0, "Item" + std::to_string(i), std::to_string(i), 0});
    const HSDAReq before = big;
    char buffer[2000];
    // The length starts at -7 so the check below can show a failed encode never writes it.
    int32_t length = -7;
    HeaderInfo h = HsdaHeader();
    auto encoder = CreateHSDAReqEncoder(big);
    EXPECT_FALSE(EncodeMessage(h, buffer, sizeof buffer, length, encoder.get()));
    EXPECT_EQ(length, -7);
    // The failed encode must leave the request it was built from unchanged.
    EXPECT_EQ(big.Read.Items.size(), before.Read.Items.size());
    encoder.reset();

    // An attribute value over the writer's limit fails rather than being cut
    // (the writer keeps values a reader can take back: 999 characters).
    std::vector<char> room(100000);
    // 999 characters is the largest name the writer accepts; 1001 must make EncodeMessage return
    // false.
    for (size_t size : {size_t(999), size_t(1001)}) {
        HSDAReq req;
        req.type = 2;
        req.Read.Items.push_back({"", 0, std::string(size, 'n'), "1", 0});
        auto enc = CreateHSDAReqEncoder(req);
        EXPECT_EQ(EncodeMessage(h, room.data(), static_cast<int32_t>(room.size()), length, enc.get()), size == 999)
            << size;
    }
}

// Out-of-range or unnamed codes give an empty string rather than null, so callers can write the
// result straight into an attribute.
TEST(HSDAEncodeNames, LookupTables)
{
    EXPECT_STREQ(ValueTypeName(3), "string");
    EXPECT_STREQ(ValueTypeName(6), "unsignedInt");
    EXPECT_STREQ(ValueTypeName(8), "");
    EXPECT_STREQ(ValueTypeName(10), "");
    EXPECT_STREQ(ResultIDName(0), "S_OK");
    EXPECT_STREQ(ResultIDName(218), "E_WRITEONLY");
    EXPECT_STREQ(ResultIDName(103), "");
    EXPECT_STREQ(BrowseFilterName(1), "branch");
    EXPECT_STREQ(InterfaceVersionName(1), "XML_DA_Version_1_0");
    EXPECT_STREQ(InterfaceVersionName(0), "");
    EXPECT_STREQ(ServerStateName(7), "");
    int legal = 0;
    // Steps of 4 cover every quality with the limit bits cleared: 64 values from 0 to 0xFC, of
    // which 15 have a name.
    for (uint32_t q = 0; q <= 0xFC; q += 4)
        legal += *QualityFieldName(q) != '\0' ? 1 : 0;
    EXPECT_EQ(legal, 15);
    // The middle field is left empty, and the result always carries microseconds and a zone offset
    // of 0.
    const qv_date_time t = ToQvDateTime(DateTime{T0, {}, 42});
    EXPECT_EQ(t.date_time, T0);
    EXPECT_EQ(t.microseconds, 42);
    EXPECT_TRUE(t.usec_present && t.tz_present);
    EXPECT_EQ(t.tz, 0);
}

// ---------------------------------------------------------------- dumps

class HSDADump : public ::testing::Test {
protected:
    // The mask is global, so each test saves it here and restores it in TearDown to keep the other
    // tests' logging as it was.
    void SetUp() override { saved = zebCommLogMask; }
    void TearDown() override { zebCommLogMask = saved; }
    uint32_t saved = 0;
    // Pinned to UTC so the dumped times below read the same on any machine.
    holtar_test::TzPin tz{"UTC"};
};

TEST_F(HSDADump, SilentUnlessTheBitIsOn)
{
    HSDAReq req;
    req.type = 1;
    HSDAResp resp;
    resp.type = 6;
    holtar_test::LineCapture lines;
    // Every bit except the HSDA one must still give no output.
    zebCommLogMask = 0xFFFFFFFF & ~ZEB_COMM_HSDA_ED_MASK;
    DumpHSDAReq(req);
    DumpHSDAResp(resp);
    EXPECT_TRUE(lines.lines().empty());
    zebCommLogMask = ZEB_COMM_HSDA_ED_MASK;
    DumpHSDAReq(req);
    DumpHSDAResp(resp);
    EXPECT_EQ(lines.lines(), (std::vector<std::string>{"OPC DA XML Request:", "  Get Status:",
                                                       "    Client Request Handle: ", "OPC DA XML Response:",
                                                       "  Subscription Cancel:", "    Client Req Handle: "}));
}

// The dump prints every field, including empty ones; type 0 prints as an empty Req Type and the
// request deadline as not present.
TEST_F(HSDADump, ReadOfTwoItems)
{
    HSDAReq req;
    req.type = 2;
    req.Read.Options.ReturnItemName = true;
    req.Read.Options.ClientRequestHandle = "0000002A";
    req.Read.Items.push_back({"P", SV_INT, "A", "1", 10});
    req.Read.Items.push_back({"", 0, "B", "2", 0});
    req.Read.ReqType = SV_DOUBLE;
    zebCommLogMask = ZEB_COMM_HSDA_ED_MASK;
    holtar_test::LineCapture lines;
    DumpHSDAReq(req);
    const std::vector<std::string> expected = {
        "OPC DA XML Request:",
        "  Read:",
        "    Request Options:",
        "      Return Error Text: false",
        "      Return Diagnostic Info: false",
        "      Return Item Time: false",
        "      Return Item Path: false",
        "      Return Item Name: true",
        "      Req Deadline: not present",
        "      Client Req Handle: 0000002A",
        "    Read Req Item List:",
        "      Items:",
        "        Item:",
        "          Item Path: P",
        "          Req Type: int",
        "          Item Name: A",
        "          Client Item Handle: 1",
        "          Max Age: 10",
        "        Item:",
        "          Item Path: ",
        "          Req Type: ",
        "          Item Name: B",
        "          Client Item Handle: 2",
        "          Max Age: 0",
        "      Item Path: ",
        "      Req Type: double",
        "      Max Age: 0",
    };
    EXPECT_EQ(lines.lines(), expected);
}

TEST_F(HSDADump, ReadResponseItemsValuesAndQualities)
{
    HSDAResp resp;
    resp.type = 2;
    resp.Read.Result = Base("7", 1);
    SimpleValue dt;
    dt.type = SV_DATETIME;
    dt.v.date_time_value.time = T0;
    dt.v.date_time_value.microseconds = 5;
    // Quality 0x1A is 0x18 with limit 2, printed as Bad - Comm Failure and High, with the vendor
    // field in hex as User Quality.
    ItemValue item = Item("1", dt, 0x1A);
    item.Quality.VendorField = 0xAB;
    item.Timestamp = Utc(T0, 250000);
    item.ResultID = 100;
    resp.Read.Items.push_back(item);
    resp.Read.Items.push_back(Item("2", SimpleValue(), 0x24));
    resp.Read.Errors.push_back({"e", 202});
    zebCommLogMask = ZEB_COMM_HSDA_ED_MASK;
    holtar_test::LineCapture lines;
    DumpHSDAResp(resp);
    // Times print the plain microsecond count after the dot: 1 shows as .1, 5 as .5 and 250000 as
    // .250000.
    const std::vector<std::string> expected = {
        "OPC DA XML Response:",
        "  Read:",
        "    Reply Base:",
        "      Receive Time: 11-14-2023 22:13:20.1",
        "      Reply Time: 11-14-2023 22:13:21.0",
        "      Client Req Handle: 7",
        "      Server State: running",
        "    Reply Item List:",
        "      Items:",
        "        Item:",
        "          Diagnostic Info: ",
        "          Value:",
        "            Type: DateTime",
        "            Value: 11-14-2023 22:13:20.5",
        "          Quality:",
        "            Quality: Bad - Comm Failure",
        "            Limits: High",
        "            User Quality: 0xAB",
        "          Item Path: ",
        "          Item Name: ",
        "          Client Item Handle: 1",
        "          Timestamp: 11-14-2023 22:13:20.250000",
        "          Result ID: S_CLAMP",
        "        Item:",
        "          Diagnostic Info: ",
        "          Value:",
        "            Type: Null",
        "          Quality:",
        "            Limits: None",
        "          Item Path: ",
        "          Item Name: ",
        "          Client Item Handle: 2",
        "          Timestamp: not present",
        "          Result ID: S_OK",
        "    OPC Errors:",
        "      OPC Error:",
        "        Text: e",
        "        ID: E_FAIL",
    };
    EXPECT_EQ(lines.lines(), expected);
}

// Every primitive dumps without failing and starts with its heading line.
TEST_F(HSDADump, EveryPrimitiveHeading)
{
    // Indexed by type minus one; the two tables hold the same headings.
    const char* const req[] = {"  Get Status:", "  Read:", "  Write:", "  Subscribe:",
                               "  Subscription Polled Refresh:", "  Subscription Cancel:", "  Browse:",
                               "  Get Properties:"};
    const char* const resp[] = {"  Get Status:", "  Read:", "  Write:", "  Subscribe:",
                                "  Subscription Polled Refresh:", "  Subscription Cancel:", "  Browse:",
                                "  Get Properties:"};
    zebCommLogMask = ZEB_COMM_HSDA_ED_MASK;
    for (int16_t t = 1; t <= 8; ++t) {
        HSDAReq rq;
        rq.type = t;
        HSDAResp rs;
        rs.type = t;
        holtar_test::LineCapture lines;
        DumpHSDAReq(rq);
        ASSERT_GE(lines.lines().size(), 2u);
        EXPECT_EQ(lines.lines()[1], req[t - 1]);
        lines.clear();
        DumpHSDAResp(rs);
        ASSERT_GE(lines.lines().size(), 2u);
        EXPECT_EQ(lines.lines()[1], resp[t - 1]);
    }
    // An unknown type prints only the title line, with no heading and no failure.
    HSDAReq other;
    other.type = 9;
    holtar_test::LineCapture lines;
    DumpHSDAReq(other);
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"OPC DA XML Request:"});
}

} // namespace

}  // namespace file_encoder_test
