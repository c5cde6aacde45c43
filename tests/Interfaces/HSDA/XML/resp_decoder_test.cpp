// The response reader against bodies written by hand from the message format:
// what each primitive fills, the value, quality and default rules, and what
// fails a decode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_resp_decoder_test {

namespace {

using namespace OPCDAXML;

// Reply-base attributes shared by most responses: a receive time, a reply time with a half-second
// fraction, and the client request handle. The text is spliced in right after an element name.
const char* const kBase = R"(RcvTime="2023-11-14T22:13:20Z" ReplyTime="2023-11-14T22:13:21.5Z" ClientRequestHandle="0000002A")";

// Builds a ReadResponse with a running ServerState, followed by list with its first "{}" replaced
// by inside. A list without "{}", such as "" or "<RItemList/><Errors/>", is used as it stands, and
// "" leaves out the RItemList altogether.
std::string Read(const std::string& inside, const std::string& list = "<RItemList>{}</RItemList>")
{
    std::string l = list;
    const size_t at = l.find("{}");
    if (at != std::string::npos)
        l.replace(at, 2, inside);
    return std::string("<ReadResponse><ReadResult ") + kBase + R"( ServerState="running"/>)" + l + "</ReadResponse>";
}

// One item of a Read response with the given inner elements and attributes.
std::string ReadItem(const std::string& attrs, const std::string& inner)
{
    // Every item gets ClientItemHandle="7", because an item without a handle fails to decode.
    return Read(R"(<Items ClientItemHandle="7" )" + attrs + ">" + inner + "</Items>");
}

// One response decode case: a label, the body, the expected success flag, and a check that runs
// only when success is expected.
struct Case {
    const char* name;
    std::string xml;
    bool ok;
    std::function<void(const HSDAResp&)> check;
};

// Decodes each case into a new HSDAResp, so nothing carries over between cases.
void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HSDAResp out;
        EXPECT_EQ(DecodeHSDAResp(c.xml.data(), static_cast<int32_t>(c.xml.size()), out), c.ok);
        if (c.ok && c.check)
            c.check(out);
    }
}

// Expects a Read response with exactly one item and returns it. When the list is empty it returns
// a static default item instead, so callers can read fields without indexing past the end.
const ItemValue& OnlyItem(const HSDAResp& r)
{
    static const ItemValue none;
    EXPECT_EQ(r.type, HSDA_READ);
    EXPECT_EQ(r.Read.Items.size(), 1u);
    return r.Read.Items.empty() ? none : r.Read.Items[0];
}

TEST(HSDARespDecode, EveryPrimitiveFillsItsBody)
{
    RunCases({
        {"GetStatus",
         std::string("<GetStatusResponse><GetStatusResult ") + kBase +
             R"( ServerState="suspended"/>)"
             R"(<Status StartTime="2023-11-14T00:00:00Z" ProductVersion="2.1.7"><StatusInfo>all &amp; well</StatusInfo>)"
             R"(<VendorInfo>V</VendorInfo><SupportedInterfaceVersions>XML_DA_Version_1_0</SupportedInterfaceVersions>)"
             R"(<SupportedInterfaceVersions>XML_DA_Version_1_0</SupportedInterfaceVersions></Status></GetStatusResponse>)",
         true,
         [](const HSDAResp& r) {
             EXPECT_EQ(r.type, HSDA_GET_STATUS);
             const GetStatusResp& s = r.GetStatus;
             EXPECT_EQ(s.Result.RcvTime.date_time, 1700000000);
             // The reply time's half-second fraction becomes 500000 microseconds next to
             // 1700000001 seconds.
             EXPECT_EQ(s.Result.ReplyTime.date_time, 1700000001);
             EXPECT_EQ(s.Result.ReplyTime.microseconds, 500000);
             EXPECT_EQ(s.Result.ClientRequestHandle, "0000002A");
             EXPECT_EQ(s.Result.ServerState, SERVER_STATE_SUSPENDED);
             EXPECT_EQ(s.StartTime.date_time, 1699920000);
             EXPECT_EQ(s.ProductVersion, "2.1.7");
             // The entity &amp; in element text is decoded to "&".
             EXPECT_EQ(s.StatusInfo, "all & well");
             EXPECT_EQ(s.VendorInfo, "V");
             // Each SupportedInterfaceVersions element adds one number, and repeats are kept: two
             // identical elements give {1, 1}.
             EXPECT_EQ(s.SupportedInterfaceVersions, (std::vector<int32_t>{1, 1}));
         }},
        {"Read with two items and an error",
         Read(R"(<Items ItemPath="P" ItemName="A" ClientItemHandle="1" Timestamp="2023-11-14T22:13:20Z" )"
              R"(ResultID="E_RANGE"><DiagnosticInfo>d</DiagnosticInfo><Value type="double">2.5</Value>)"
              R"(<Quality QualityField="uncertain" LimitField="low" VendorField="9"/></Items>)"
              R"(<Items ClientItemHandle="2"/>)",
              "<RItemList>{}</RItemList><Errors ID=\"E_RANGE\"><Text>out</Text></Errors>"),
         true,
         [](const HSDAResp& r) {
             ASSERT_EQ(r.Read.Items.size(), 2u);
             const ItemValue& a = r.Read.Items[0];
             EXPECT_EQ(a.ItemPath, "P");
             EXPECT_EQ(a.ItemName, "A");
             EXPECT_EQ(a.ClientItemHandle, "1");
             EXPECT_EQ(a.Timestamp.date_time, 1700000000);
             // The ResultID name is mapped to a number, here E_RANGE to 212. The Errors element's
             // ID attribute maps to the same number.
             EXPECT_EQ(a.ResultID, 212);
             EXPECT_EQ(a.DiagnosticInfo, "d");
             EXPECT_EQ(a.Value.type, SV_DOUBLE);
             EXPECT_EQ(a.Value.v.double_value, 2.5);
             EXPECT_EQ(a.Quality.Quality, 65u);
             EXPECT_EQ(a.Quality.VendorField, 9u);
             // The second entry starts clean: nothing of the first remains.
             const ItemValue& b = r.Read.Items[1];
             EXPECT_EQ(b.ItemPath, "");
             EXPECT_EQ(b.DiagnosticInfo, "");
             EXPECT_EQ(b.ResultID, 0);
             EXPECT_EQ(b.Value.type, SV_NULL);
             // An item without a Quality element gets the quality word 192 and vendor field 0.
             EXPECT_EQ(b.Quality.Quality, 192u);
             EXPECT_EQ(b.Quality.VendorField, 0u);
             EXPECT_EQ(b.Timestamp.date_time, 0);
             ASSERT_EQ(r.Read.Errors.size(), 1u);
             EXPECT_EQ(r.Read.Errors[0].ID, 212);
             EXPECT_EQ(r.Read.Errors[0].Text, "out");
         }},
        {"Write", std::string("<WriteResponse><WriteResult ") + kBase + R"(/><RItemList><Items ClientItemHandle="3"/>)"
                      R"(</RItemList></WriteResponse>)",
         true,
         [](const HSDAResp& r) {
             EXPECT_EQ(r.type, HSDA_WRITE);
             ASSERT_EQ(r.Write.Items.size(), 1u);
             EXPECT_EQ(r.Write.Items[0].ClientItemHandle, "3");
             EXPECT_EQ(r.Write.Result.ClientRequestHandle, "0000002A");
         }},
        {"Subscribe",
         std::string(R"(<SubscribeResponse ServerSubHandle="S1"><SubscribeResult )") + kBase +
             R"(/><RItemList RevisedSamplingRate="500"><ItemValue ClientItemHandle="1" RevisedSamplingRate="250">)"
             R"(<Value type="int">4</Value></ItemValue><ItemValue ClientItemHandle="2"/></RItemList>)"
             R"(<Errors ID="E_UNKNOWNITEMNAME"/></SubscribeResponse>)",
         true,
         [](const HSDAResp& r) {
             EXPECT_EQ(r.type, HSDA_SUBSCRIBE);
             const SubscribeResp& s = r.Subscribe;
             EXPECT_EQ(s.ServerSubHandle, "S1");
             // RevisedSamplingRate on RItemList fills the response-wide rate, while the same
             // attribute on an ItemValue fills only that item; the second item has none and reads
             // 0.
             EXPECT_EQ(s.RevisedSamplingRate, 500);
             ASSERT_EQ(s.Items.size(), 2u);
             EXPECT_EQ(s.Items[0].RevisedSamplingRate, 250);
             EXPECT_EQ(s.Items[0].Value.v.int_value, 4);
             EXPECT_EQ(s.Items[1].RevisedSamplingRate, 0);
             EXPECT_EQ(s.Items[1].Value.type, SV_NULL);
             EXPECT_EQ(s.Items[1].Quality.Quality, 192u);
             ASSERT_EQ(s.Errors.size(), 1u);
             // E_UNKNOWNITEMNAME maps to 216, and an Errors element without Text is accepted.
             EXPECT_EQ(s.Errors[0].ID, 216);
         }},
        {"SubscriptionPolledRefresh",
         std::string(R"(<SubscriptionPolledRefreshResponse DataBufferOverflow="TRUE">)"
                     R"(<SubscriptionPolledRefreshResult )") +
             kBase +
             R"(/><InvalidServerSubHandles>X1</InvalidServerSubHandles><InvalidServerSubHandles/>)"
             R"(<RItemList SubscriptionHandle="S1"><Items ClientItemHandle="1"/><Items ClientItemHandle="2"/></RItemList>)"
             R"(<RItemList SubscriptionHandle="S2"><Items ClientItemHandle="3"/></RItemList>)"
             R"(</SubscriptionPolledRefreshResponse>)",
         true,
         [](const HSDAResp& r) {
             EXPECT_EQ(r.type, HSDA_SUB_POLLED_REFRESH);
             const SubPolledRefreshResp& p = r.SubPolledRefresh;
             EXPECT_TRUE(p.DataBufferOverflow);
             // An empty InvalidServerSubHandles element still adds an entry, an empty string.
             EXPECT_EQ(p.InvalidServerSubHandles, (std::vector<std::string>{"X1", ""}));
             ASSERT_EQ(p.ReplyLists.size(), 2u);
             // Each RItemList becomes its own reply list, carrying its SubscriptionHandle.
             EXPECT_EQ(p.ReplyLists[0].SubscriptionHandle, "S1");
             EXPECT_EQ(p.ReplyLists[0].Items.size(), 2u);
             // The nested list starts empty for each reply list.
             ASSERT_EQ(p.ReplyLists[1].Items.size(), 1u);
             EXPECT_EQ(p.ReplyLists[1].Items[0].ClientItemHandle, "3");
         }},
        {"SubscriptionCancel needs only its handle", R"(<SubscriptionCancelResponse ClientRequestHandle="0000000D"/>)",
         true,
         [](const HSDAResp& r) {
             // This response has no reply-base element; its ClientRequestHandle attribute is the
             // only field required.
             EXPECT_EQ(r.type, HSDA_SUB_CANCEL);
             EXPECT_EQ(r.SubCancel.ClientRequestHandle, "0000000D");
         }},
        {"Browse",
         std::string(R"(<BrowseResponse ContinuationPoint="C" MoreElements="1"><BrowseResult )") + kBase +
             R"(/><Elements Name="N1" ItemPath="P" ItemName="I1" IsItem="true" HasChildren="0">)"
             R"(<Properties Name="value" Description="D" ResultID="S_CLAMP"><Value type="boolean">1</Value></Properties>)"
             R"(<Properties Name="dataType"/></Elements><Elements Name="N2" IsItem="f" HasChildren="t"/>)"
             R"(<Errors ID="E_FAIL"/><Errors ID="E_BUSY"><Text></Text></Errors></BrowseResponse>)",
         true,
         [](const HSDAResp& r) {
             EXPECT_EQ(r.type, HSDA_BROWSE);
             const BrowseResp& b = r.Browse;
             EXPECT_EQ(b.ContinuationPoint, "C");
             // MoreElements accepts "1". IsItem and HasChildren are read from "true", "0", "f" and
             // "t" in the elements below.
             EXPECT_TRUE(b.MoreElements);
             ASSERT_EQ(b.Elements.size(), 2u);
             EXPECT_EQ(b.Elements[0].Name, "N1");
             EXPECT_TRUE(b.Elements[0].IsItem);
             EXPECT_FALSE(b.Elements[0].HasChildren);
             ASSERT_EQ(b.Elements[0].Properties.size(), 2u);
             // S_CLAMP maps to 100.
             EXPECT_EQ(b.Elements[0].Properties[0].ResultID, 100);
             EXPECT_TRUE(b.Elements[0].Properties[0].Value.v.boolean_value);
             // A property without Description or Value reads an empty description and a null
             // value.
             EXPECT_EQ(b.Elements[0].Properties[1].Description, "");
             EXPECT_EQ(b.Elements[0].Properties[1].Value.type, SV_NULL);
             EXPECT_TRUE(b.Elements[1].Properties.empty());
             EXPECT_TRUE(b.Elements[1].HasChildren);
             ASSERT_EQ(b.Errors.size(), 2u);
             // E_FAIL maps to 202 and E_BUSY to 201; an empty Text element is accepted.
             EXPECT_EQ(b.Errors[0].ID, 202);
             EXPECT_EQ(b.Errors[1].ID, 201);
         }},
        {"GetProperties",
         std::string("<GetPropertiesResponse><GetPropertiesResult ") + kBase +
             R"(/><PropertyLists ItemPath="P" ItemName="I" ResultID="E_UNKNOWNITEMPATH">)"
             R"(<Properties Name="value"><Value type="string"> s </Value></Properties></PropertyLists>)"
             R"(<PropertyLists/></GetPropertiesResponse>)",
         true,
         [](const HSDAResp& r) {
             EXPECT_EQ(r.type, HSDA_GET_PROPERTIES);
             const GetPropertiesResp& g = r.GetProperties;
             ASSERT_EQ(g.PropertyLists.size(), 2u);
             // E_UNKNOWNITEMPATH maps to 217.
             EXPECT_EQ(g.PropertyLists[0].ResultID, 217);
             ASSERT_EQ(g.PropertyLists[0].Properties.size(), 1u);
             // String values keep their surrounding spaces.
             EXPECT_EQ(g.PropertyLists[0].Properties[0].Value.v.string_value, " s ");
             EXPECT_TRUE(g.PropertyLists[1].Properties.empty());
             // An empty PropertyLists element still adds an entry, with an empty path and no
             // properties.
             EXPECT_EQ(g.PropertyLists[1].ItemPath, "");
         }},
    });
}

// How each Value type attribute is parsed, and which texts make the whole decode fail.
TEST(HSDARespDecode, ValuesByType)
{
    // Builds a Read response with one item whose Value element has the given type attribute and
    // text.
    auto value = [](const char* type, const char* text) {
        return ReadItem("", std::string(R"(<Value type=")") + type + "\">" + text + "</Value>");
    };
    // Returns a check that expects a single item of the given value type and then runs more on its
    // value.
    auto is = [](int16_t type, std::function<void(const SimpleValue&)> more) {
        return [type, more](const HSDAResp& r) {
            const ItemValue& item = OnlyItem(r);
            EXPECT_EQ(item.Value.type, type);
            more(item.Value);
        };
    };
    // Booleans need an exact spelling. Int and double parse a leading number and ignore trailing
    // letters, but fail when there are no digits, on 32-bit overflow, or on NaN.
    RunCases({
        {"string keeps white space and decodes entities", value("string", " a&lt;b "), true,
         is(SV_STRING, [](const SimpleValue& v) { EXPECT_EQ(v.v.string_value, " a<b "); })},
        {"empty string", ReadItem("", R"(<Value type="string"/>)"), true,
         is(SV_STRING, [](const SimpleValue& v) { EXPECT_EQ(v.v.string_value, ""); })},
        {"boolean 1", value("boolean", "1"), true, is(SV_BOOLEAN, [](const SimpleValue& v) { EXPECT_TRUE(v.v.boolean_value); })},
        {"boolean false", value("boolean", "false"), true,
         is(SV_BOOLEAN, [](const SimpleValue& v) { EXPECT_FALSE(v.v.boolean_value); })},
        {"boolean True fails", value("boolean", "True"), false, nullptr},
        {"boolean with space fails", value("boolean", " true"), false, nullptr},
        {"int with trailing letters", value("int", "  -42abc"), true,
         is(SV_INT, [](const SimpleValue& v) { EXPECT_EQ(v.v.int_value, -42); })},
        {"int of letters fails", value("int", "abc"), false, nullptr},
        {"int beyond 32 bits fails", value("int", "2147483648"), false, nullptr},
        {"unsignedInt", value("unsignedInt", "4294967295"), true,
         is(SV_UNSIGNED, [](const SimpleValue& v) { EXPECT_EQ(v.v.unsigned_value, 4294967295u); })},
        {"unsignedInt with a minus sign fails", value("unsignedInt", "-1"), false, nullptr},
        {"double with exponent", value("double", "-1.5e3x"), true,
         is(SV_DOUBLE, [](const SimpleValue& v) { EXPECT_EQ(v.v.double_value, -1500.0); })},
        {"double NaN fails", value("double", "nan"), false, nullptr},
        {"dateTime", value("dateTime", "2023-11-14T22:13:20.25Z"), true,
         is(SV_DATETIME,
            [](const SimpleValue& v) {
                // The .25 fraction becomes 250000 microseconds.
                EXPECT_EQ(v.v.date_time_value.time, 1700000000);
                EXPECT_EQ(v.v.date_time_value.microseconds, 250000);
            })},
        {"dateTime that does not convert fails", value("dateTime", "yesterday"), false, nullptr},
        {"another schema type fails", value("float", "1"), false, nullptr},
        {"a prefixed type fails", value("xsd:int", "1"), false, nullptr},
        {"a value without type fails", ReadItem("", "<Value>1</Value>"), false, nullptr},
    });
}

// How QualityField, LimitField and VendorField combine into the quality word, and which names
// fail.
TEST(HSDARespDecode, QualityWord)
{
    auto quality = [](const std::string& attrs) { return ReadItem("", "<Quality " + attrs + "/>"); };
    // The vendor field defaults to 0 when a case does not give one.
    auto word = [](uint32_t expected, uint32_t vendor = 0) {
        return [expected, vendor](const HSDAResp& r) {
            EXPECT_EQ(OnlyItem(r).Quality.Quality, expected);
            EXPECT_EQ(OnlyItem(r).Quality.VendorField, vendor);
        };
    };
    // The expected words come from the cases themselves: LimitField high alone gives 194, and
    // badWaitingForInitialData gives 28, the same word as badOutOfService.
    RunCases({
        {"no Quality element", ReadItem("", ""), true, word(192)},
        {"empty Quality element", quality(""), true, word(192)},
        {"LimitField high alone", quality(R"(LimitField="high")"), true, word(194)},
        {"badCommFailure with constant", quality(R"(LimitField="constant" QualityField="badCommFailure")"), true,
         word(27)},
        {"badWaitingForInitialData reads as badOutOfService", quality(R"(QualityField="badWaitingForInitialData")"),
         true, word(28)},
        {"goodLocalOverride with vendor field", quality(R"(QualityField="goodLocalOverride" VendorField="77")"), true,
         word(216, 77)},
        {"bad", quality(R"(QualityField="bad" LimitField="none")"), true, word(0)},
        {"unknown QualityField fails", quality(R"(QualityField="Good")"), false, nullptr},
        {"unknown LimitField fails", quality(R"(LimitField="top")"), false, nullptr},
    });
}

// Rules of the document tree: unknown roots and elements, prefixes, required elements and
// attributes, duplicates, and malformed text.
TEST(HSDARespDecode, RulesOfTheTree)
{
    // An unknown root is not an error: the decode succeeds with type 0, even though a known
    // response element is nested inside.
    RunCases({
        {"an unknown root gives type 0", "<Unknown><ReadResponse/></Unknown>", true,
         [](const HSDAResp& r) { EXPECT_EQ(r.type, 0); }},
        {"a reply base without ServerState is state 0",
         std::string("<WriteResponse><WriteResult ") + kBase + "/><RItemList/></WriteResponse>", true,
         [](const HSDAResp& r) { EXPECT_EQ(r.Write.Result.ServerState, 0); }},
        {"prefixed names are accepted",
         R"(<da:ReadResponse xmlns:da="urn:x"><da:ReadResult da:RcvTime="2023-11-14T22:13:20Z" )"
         R"(da:ReplyTime="2023-11-14T22:13:20Z" da:ClientRequestHandle="1" da:ServerState="test"/>)"
         R"(<da:RItemList><da:Items da:ClientItemHandle="9"><da:Value da:type="int">5</da:Value>)"
         R"(<da:Quality da:QualityField="bad"/></da:Items></da:RItemList></da:ReadResponse>)",
         true,
         [](const HSDAResp& r) {
             // Prefixes on element and attribute names, including on the type attribute, are
             // ignored; ServerState "test" maps to SERVER_STATE_TEST.
             EXPECT_EQ(r.Read.Result.ServerState, SERVER_STATE_TEST);
             EXPECT_EQ(OnlyItem(r).ClientItemHandle, "9");
             EXPECT_EQ(OnlyItem(r).Value.v.int_value, 5);
             EXPECT_EQ(OnlyItem(r).Quality.Quality, 0u);
         }},
        {"unknown children and attributes are skipped",
         Read(R"(<Items ClientItemHandle="1" Extra="x"><Vendor><Value type="nothing"/></Vendor></Items>)"), true,
         [](const HSDAResp& r) { EXPECT_EQ(OnlyItem(r).Value.type, SV_NULL); }},
        {"an unknown child holding children of its own name is skipped whole",
         Read(R"(<Items ClientItemHandle="1"><Ext><Ext><Value type="int">9</Value></Ext><Ext/></Ext>)"
              R"(<Value type="int">5</Value></Items>)"),
         true, [](const HSDAResp& r) { EXPECT_EQ(OnlyItem(r).Value.v.int_value, 5); }},
        {"an empty RItemList gives no items", Read(""), true,
         [](const HSDAResp& r) { EXPECT_TRUE(r.Read.Items.empty()); }},
        {"ReadResponse without RItemList fails", Read("", ""), false, nullptr},
        {"two reply bases fail",
         std::string("<GetStatusResponse><GetStatusResult ") + kBase + "/><GetStatusResult " + kBase +
             R"(/><Status StartTime="2023-11-14T00:00:00Z"/></GetStatusResponse>)",
         false, nullptr},
        {"GetStatus without Status fails", std::string("<GetStatusResponse><GetStatusResult ") + kBase + "/></GetStatusResponse>",
         false, nullptr},
        {"an unknown interface version fails",
         std::string("<GetStatusResponse><GetStatusResult ") + kBase +
             R"(/><Status StartTime="2023-11-14T00:00:00Z"><SupportedInterfaceVersions/></Status></GetStatusResponse>)",
         false, nullptr},
        {"reply base without handle fails",
         R"(<WriteResponse><WriteResult RcvTime="2023-11-14T22:13:20Z" ReplyTime="2023-11-14T22:13:20Z"/>)"
         R"(<RItemList/></WriteResponse>)",
         false, nullptr},
        {"an unknown server state fails", std::string("<WriteResponse><WriteResult ") + kBase +
                                              R"( ServerState="Running"/><RItemList/></WriteResponse>)",
         false, nullptr},
        {"a reply time that does not convert fails",
         R"(<WriteResponse><WriteResult RcvTime="2023-11-14T22:13:20Z" ReplyTime="soon" ClientRequestHandle="1"/>)"
         R"(<RItemList/></WriteResponse>)",
         false, nullptr},
        {"an item without ClientItemHandle fails", Read("<Items/>"), false, nullptr},
        {"an unknown ResultID fails", Read(R"(<Items ClientItemHandle="1" ResultID="E_NOPE"/>)"), false, nullptr},
        {"an Errors without ID fails", Read("", "<RItemList/><Errors/>"), false, nullptr},
        {"a revised rate that does not convert fails",
         std::string(R"(<SubscribeResponse ServerSubHandle="S"><SubscribeResult )") + kBase +
             R"(/><RItemList RevisedSamplingRate="fast"/></SubscribeResponse>)",
         false, nullptr},
        {"SubscriptionPolledRefresh without DataBufferOverflow fails",
         std::string("<SubscriptionPolledRefreshResponse><SubscriptionPolledRefreshResult ") + kBase +
             "/></SubscriptionPolledRefreshResponse>",
         false, nullptr},
        {"DataBufferOverflow yes counts as absent",
         std::string(R"(<SubscriptionPolledRefreshResponse DataBufferOverflow="yes"><SubscriptionPolledRefreshResult )") +
             kBase + "/></SubscriptionPolledRefreshResponse>",
         false, nullptr},
        {"MoreElements yes keeps false",
         std::string(R"(<BrowseResponse MoreElements="yes"><BrowseResult )") + kBase + "/></BrowseResponse>", true,
         [](const HSDAResp& r) {
             // The type is still set to Browse, since an unrecognised MoreElements spelling only
             // leaves the flag false.
             EXPECT_EQ(r.type, HSDA_BROWSE);
             EXPECT_FALSE(r.Browse.MoreElements);
         }},
        {"a browse element without IsItem fails",
         std::string("<BrowseResponse><BrowseResult ") + kBase + R"(/><Elements Name="N" HasChildren="0"/></BrowseResponse>)",
         false, nullptr},
        {"SubscriptionCancel without handle fails", "<SubscriptionCancelResponse/>", false, nullptr},
        {"malformed text fails", Read("<Items ClientItemHandle=\"1\">"), false, nullptr},
    });
}

// An unknown element nested deeper than the reader's limit of open elements
// is skipped whole without opening its inner elements; one whose tags do not
// balance fails.
TEST(HSDARespDecode, NestingBeyondTheReaderLimitInsideAnUnknownElement)
{
    // Forty nested x elements, then forty closing tags, placed inside an item before its Value.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "<x>";
    for (int i = 0; i < 40; ++i)
        deep += "</x>";
    HSDAResp out;
    const std::string xml = Read(R"(<Items ClientItemHandle="1">)" + deep + R"(<Value type="int">5</Value></Items>)");
    // Decoding must succeed, and the Value after the deep block must still be read.
    ASSERT_TRUE(DecodeHSDAResp(xml.data(), static_cast<int32_t>(xml.size()), out));
    EXPECT_EQ(OnlyItem(out).Value.v.int_value, 5);
    // Dropping the first four characters removes one "<x>", leaving 39 opening tags against 40
    // closing ones, so the tags no longer balance and the decode fails.
    const std::string unbalanced = Read(R"(<Items ClientItemHandle="1">)" + deep.substr(4) + "</Items>");
    EXPECT_FALSE(DecodeHSDAResp(unbalanced.data(), static_cast<int32_t>(unbalanced.size()), out));
}

TEST(HSDARespDecode, ReadsOnlyTheGivenLength)
{
    const std::string whole = R"(<SubscriptionCancelResponse ClientRequestHandle="1"/>)";
    const std::string text = whole + "<garbage";
    HSDAResp out;
    // The length covers only the complete element, so the trailing "<garbage" is never read and
    // the decode succeeds.
    EXPECT_TRUE(DecodeHSDAResp(text.data(), static_cast<int32_t>(whole.size()), out));
    EXPECT_EQ(out.type, HSDA_SUB_CANCEL);
}

// Replies cut at every point, each from a buffer of exactly its length: the
// reader (and its look-ahead over a list's items) stays within the text, and
// only the whole reply decodes.
TEST(HSDARespDecode, RepliesCutAnywhereAreReadWithinTheirLength)
{
    // The Read reply holds two items, and the second and third replies take the Subscribe and
    // polled-refresh paths, including a second list with prefixed names.
    const std::string item = R"(<Items ClientItemHandle="1"><Value type="int">5</Value></Items>)";
    const std::vector<std::string> replies{
        Read(item + R"(<Items ClientItemHandle="2"/>)"),
        std::string(R"(<SubscribeResponse ServerSubHandle="S"><SubscribeResult )") + kBase +
            R"(/><RItemList RevisedSamplingRate="1000"><ItemValue ClientItemHandle="1"/></RItemList></SubscribeResponse>)",
        std::string(R"(<SubscriptionPolledRefreshResponse DataBufferOverflow="0"><SubscriptionPolledRefreshResult )") +
            kBase + R"(/><RItemList SubscriptionHandle="S1">)" + item +
            R"(</RItemList><x:RItemList SubscriptionHandle="S2"><x:Items ClientItemHandle="3"/></x:RItemList>)"
            R"(</SubscriptionPolledRefreshResponse>)",
    };
    for (const std::string& reply : replies) {
        // Every prefix from one byte up to the whole reply is tried.
        for (size_t length = 1; length <= reply.size(); ++length) {
            SCOPED_TRACE(reply.substr(0, length));
            // The heap buffer holds exactly length bytes with no terminator, so the reader must
            // stop at the length argument.
            const auto text = std::make_unique<char[]>(length);
            std::memcpy(text.get(), reply.data(), length);
            HSDAResp out;
            // Only the full-length copy may decode; every shorter cut must fail.
            EXPECT_EQ(DecodeHSDAResp(text.get(), static_cast<int32_t>(length), out), length == reply.size());
        }
    }
}

} // namespace

}  // namespace file_resp_decoder_test
