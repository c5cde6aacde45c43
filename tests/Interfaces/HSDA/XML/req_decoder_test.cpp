// The request reader: hand-written request bodies, and every request record
// holding only what the format carries read back equal after our writer
// wrote it.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"
#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_req_decoder_test {

namespace {

using namespace OPCDAXML;

// One hand-written decode case: a label for the trace, the request body, whether DecodeHSDAReq
// should succeed, and an optional check that runs on the decoded record.
struct Case {
    const char* name;
    std::string xml;
    bool ok;
    // Left null in the failure cases, because RunCases never calls it when ok is false.
    std::function<void(const HSDAReq&)> check;
};

// Decodes each case into a new HSDAReq, so no field set by an earlier case can leak into a later
// one, and compares the decoder's return value with the expected success flag.
void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // Tags every failure raised in this iteration with the case name, so one broken case among
        // many in the same test can be found.
        SCOPED_TRACE(c.name);
        HSDAReq out;
        // The exact byte count of the string is passed, narrowed to int32_t, so the decoder is
        // bounded by the length argument rather than by a terminator.
        EXPECT_EQ(DecodeHSDAReq(c.xml.data(), static_cast<int32_t>(c.xml.size()), out), c.ok);
        // A failed decode may leave out half filled, so fields are checked only in cases that are
        // meant to succeed.
        if (c.ok && c.check)
            c.check(out);
    }
}

// Each case covers one request kind or one rule: which attributes are required, what absent
// attributes default to, and which spellings of booleans and enumerations the decoder takes.
TEST(HSDAReqDecode, HandWrittenRequests)
{
    RunCases({
        {"GetStatus", R"(<GetStatus ClientRequestHandle="0000002A"/>)", true,
         [](const HSDAReq& r) {
             EXPECT_EQ(r.type, HSDA_GET_STATUS);
             EXPECT_EQ(r.GetStatus.ClientRequestHandle, "0000002A");
         }},
        {"GetStatus without handle fails", "<GetStatus/>", false, nullptr},
        {"Options defaults", R"(<Read><Options ClientRequestHandle="1"/><ItemList/></Read>)", true,
         [](const HSDAReq& r) {
             EXPECT_EQ(r.type, HSDA_READ);
             const ReqOptions& o = r.Read.Options;
             // With only the handle given, ReturnErrorText reads as true while the other four
             // flags read as false, so this one flag has a different default in the decoder.
             EXPECT_TRUE(o.ReturnErrorText);
             EXPECT_FALSE(o.ReturnDiagnosticInfo);
             EXPECT_FALSE(o.ReturnItemTime);
             EXPECT_FALSE(o.ReturnItemPath);
             EXPECT_FALSE(o.ReturnItemName);
             EXPECT_EQ(o.ClientRequestHandle, "1");
             EXPECT_TRUE(r.Read.Items.empty());
         }},
        {"Options with every flag",
         R"(<Read><Options ReturnErrorText="false" ReturnDiagnosticInfo="1" ReturnItemTime="T" ReturnItemPath="true" )"
         R"(ReturnItemName="t" RequestDeadline="2023-11-14T22:13:20Z" ClientRequestHandle="2"/><ItemList/></Read>)",
         true,
         [](const HSDAReq& r) {
             const ReqOptions& o = r.Read.Options;
             // ReturnErrorText="false" must turn off the true default. The other four flags are
             // spelled "1", "T", "true" and "t", and all of them must read as true.
             EXPECT_FALSE(o.ReturnErrorText);
             EXPECT_TRUE(o.ReturnDiagnosticInfo && o.ReturnItemTime && o.ReturnItemPath && o.ReturnItemName);
             // The deadline attribute must convert to 1700000000 whole seconds in date_time.
             EXPECT_EQ(o.RequestDeadline.date_time, 1700000000);
         }},
        {"Read options without handle fail", "<Read><Options/><ItemList/></Read>", false, nullptr},
        {"Read without ItemList fails", R"(<Read><Options ClientRequestHandle="1"/></Read>)", false, nullptr},
        {"two read items, the second bare",
         R"(<Read><Options ClientRequestHandle="1"/><ItemList ItemPath="L" ReqType="int" MaxAge="9">)"
         R"(<Items ItemPath="P" ReqType="double" ItemName="A" ClientItemHandle="1" MaxAge="500"/>)"
         R"(<Items ItemName="B" ClientItemHandle="2"/></ItemList></Read>)",
         true,
         [](const HSDAReq& r) {
             // Attributes on the ItemList element fill the list-wide fields of the Read record,
             // kept apart from each item's own fields.
             EXPECT_EQ(r.Read.ItemPath, "L");
             EXPECT_EQ(r.Read.ReqType, SV_INT);
             EXPECT_EQ(r.Read.MaxAge, 9);
             ASSERT_EQ(r.Read.Items.size(), 2u);
             EXPECT_EQ(r.Read.Items[0].ItemPath, "P");
             EXPECT_EQ(r.Read.Items[0].ReqType, SV_DOUBLE);
             EXPECT_EQ(r.Read.Items[0].MaxAge, 500);
             // The bare second item reads an empty path, type 0 and MaxAge 0, not the list's "L",
             // int and 9. The list-level values are not copied down into items.
             EXPECT_EQ(r.Read.Items[1].ItemPath, "");
             EXPECT_EQ(r.Read.Items[1].ReqType, 0);
             EXPECT_EQ(r.Read.Items[1].MaxAge, 0);
         }},
        {"a read item without ItemName fails",
         R"(<Read><Options ClientRequestHandle="1"/><ItemList><Items ClientItemHandle="1"/></ItemList></Read>)", false,
         nullptr},
        {"Write with a value",
         R"(<Write ReturnValuesOnReply="1"><Options ClientRequestHandle="3"/><ItemList ItemPath="W">)"
         R"(<Items ItemName="X" ClientItemHandle="7"><Value type="int">-3</Value><Quality QualityField="bad"/></Items>)"
         R"(</ItemList></Write>)",
         true,
         [](const HSDAReq& r) {
             EXPECT_EQ(r.type, HSDA_WRITE);
             EXPECT_TRUE(r.Write.ReturnValuesOnReply);
             EXPECT_EQ(r.Write.ItemPath, "W");
             ASSERT_EQ(r.Write.Items.size(), 1u);
             // The Value element's type attribute picks which union member is filled: "int" puts
             // -3 into int_value.
             EXPECT_EQ(r.Write.Items[0].Value.v.int_value, -3);
             // QualityField="bad" with no LimitField must give a quality word of 0.
             EXPECT_EQ(r.Write.Items[0].Quality.Quality, 0u);
         }},
        {"Write without ReturnValuesOnReply fails",
         R"(<Write><Options ClientRequestHandle="3"/><ItemList/></Write>)", false, nullptr},
        {"Subscribe",
         R"(<Subscribe ReturnValuesOnReply="0" SubscriptionPingRate="30000"><Options ClientRequestHandle="4"/>)"
         R"(<ItemList ItemPath="P" ReqType="string" Deadband="2.5" RequestedSamplingRate="1000" EnableBuffering="1">)"
         R"(<Items ItemName="I1" ClientItemHandle="10" Deadband="1.5" RequestedSamplingRate="250" EnableBuffering="1"/>)"
         R"(<Items ItemName="I2" ClientItemHandle="11"/></ItemList></Subscribe>)",
         true,
         [](const HSDAReq& r) {
             const SubscribeReq& s = r.Subscribe;
             EXPECT_EQ(r.type, HSDA_SUBSCRIBE);
             EXPECT_EQ(s.SubscriptionPingRate, 30000);
             EXPECT_EQ(s.ReqType, SV_STRING);
             // Deadband is compared as a float with no tolerance; 2.5 and 1.5 are exact in binary,
             // so equality holds.
             EXPECT_EQ(s.Deadband, 2.5f);
             EXPECT_EQ(s.RequestedSamplingRate, 1000);
             EXPECT_TRUE(s.EnableBuffering);
             ASSERT_EQ(s.Items.size(), 2u);
             EXPECT_EQ(s.Items[0].Deadband, 1.5f);
             EXPECT_EQ(s.Items[0].RequestedSamplingRate, 250);
             EXPECT_TRUE(s.Items[0].EnableBuffering);
             // The bare item again keeps zero and false defaults rather than taking the list's
             // deadband, rate or buffering flag.
             EXPECT_EQ(s.Items[1].Deadband, 0.0f);
             EXPECT_EQ(s.Items[1].RequestedSamplingRate, 0);
             EXPECT_FALSE(s.Items[1].EnableBuffering);
         }},
        {"SubscriptionPolledRefresh",
         R"(<SubscriptionPolledRefresh HoldTime="2023-11-14T22:13:20Z" WaitTime="100" ReturnAllItems="1">)"
         R"(<Options ClientRequestHandle="5"/><ServerSubHandles>S1</ServerSubHandles>)"
         R"(<ServerSubHandles>S&lt;2&gt;</ServerSubHandles></SubscriptionPolledRefresh>)",
         true,
         [](const HSDAReq& r) {
             const SubPolledRefreshReq& p = r.SubPolledRefresh;
             EXPECT_EQ(r.type, HSDA_SUB_POLLED_REFRESH);
             EXPECT_EQ(p.HoldTime.date_time, 1700000000);
             EXPECT_EQ(p.WaitTime, 100);
             EXPECT_TRUE(p.ReturnAllItems);
             EXPECT_EQ(p.Options.ClientRequestHandle, "5");
             // Each ServerSubHandles element adds one entry, in document order. Entity references
             // in the text are decoded, so "S&lt;2&gt;" reads back as "S<2>".
             EXPECT_EQ(p.ServerSubHandles, (std::vector<std::string>{"S1", "S<2>"}));
         }},
        {"SubscriptionCancel", R"(<SubscriptionCancel ServerSubHandle="S1" ClientRequestHandle="6"/>)", true,
         [](const HSDAReq& r) {
             EXPECT_EQ(r.type, HSDA_SUB_CANCEL);
             EXPECT_EQ(r.SubCancel.ServerSubHandle, "S1");
             EXPECT_EQ(r.SubCancel.ClientRequestHandle, "6");
         }},
        {"SubscriptionCancel without ServerSubHandle fails", R"(<SubscriptionCancel ClientRequestHandle="6"/>)", false,
         nullptr},
        {"SubscriptionCancel without ClientRequestHandle fails", R"(<SubscriptionCancel ServerSubHandle="S1"/>)",
         false, nullptr},
        {"Browse branch", R"(<Browse ClientRequestHandle="7" BrowseFilter="branch"/>)", true,
         [](const HSDAReq& r) {
             EXPECT_EQ(r.type, HSDA_BROWSE);
             // The filter name must be in lower case; the next case shows that "Branch" fails the
             // whole decode.
             EXPECT_EQ(r.Browse.BrowseFilter, BROWSE_FILTER_BRANCH);
             // MaxElementsReturned and ReturnErrorText are absent here, so they read as 0 and
             // false.
             EXPECT_EQ(r.Browse.MaxElementsReturned, 0);
             EXPECT_FALSE(r.Browse.ReturnErrorText);
         }},
        {"BrowseFilter Branch fails", R"(<Browse ClientRequestHandle="7" BrowseFilter="Branch"/>)", false, nullptr},
        {"two ItemIDs, each with one part",
         R"(<GetProperties ClientRequestHandle="8"><ItemIDs ItemPath="P"/><ItemIDs ItemName="N"/>)"
         R"(<PropertyNames>value</PropertyNames></GetProperties>)",
         true,
         [](const HSDAReq& r) {
             EXPECT_EQ(r.type, HSDA_GET_PROPERTIES);
             const auto& ids = r.GetProperties.ItemIDs;
             ASSERT_EQ(ids.size(), 2u);
             // An ItemIDs element may carry only a path or only a name; the part that is missing
             // reads as an empty string.
             EXPECT_EQ(ids[0].ItemPath, "P");
             EXPECT_EQ(ids[0].ItemName, "");
             EXPECT_EQ(ids[1].ItemPath, "");
             EXPECT_EQ(ids[1].ItemName, "N");
             EXPECT_EQ(r.GetProperties.PropertyNames, (std::vector<std::string>{"value"}));
         }},
        {"an unknown root gives type 0", R"(<Ping ClientRequestHandle="1"/>)", true,
         [](const HSDAReq& r) { EXPECT_EQ(r.type, 0); }},
        {"prefixed names are accepted", R"(<m:GetStatus xmlns:m="urn:x" m:ClientRequestHandle="0000000A"/>)", true,
         [](const HSDAReq& r) { EXPECT_EQ(r.GetStatus.ClientRequestHandle, "0000000A"); }},
    });
}

// ---------------------------------------------------------------- round trip

// Every field of a request record as text, those the writer never writes too.
std::string Time(const qv_date_time& t)
{
    // Joins seconds and microseconds with a dot; 1700000001 seconds and 5 microseconds print as
    // "1700000001.5". Only these two fields of the time take part in the comparison.
    return std::to_string(t.date_time) + "." + std::to_string(t.microseconds);
}

// Prints the type tag and then only the union member that the tag selects, so leftover bytes in
// unused members never affect the comparison. A tag not listed, such as a null value, prints the
// tag alone.
std::string Value(const SimpleValue& v)
{
    std::ostringstream s;
    s << "type " << v.type << ' ';
    switch (v.type) {
    case SV_STRING: s << v.v.string_value; break;
    case SV_BOOLEAN: s << v.v.boolean_value; break;
    case SV_INT: s << v.v.int_value; break;
    case SV_UNSIGNED: s << v.v.unsigned_value; break;
    case SV_DOUBLE: s << v.v.double_value; break;
    // A dateTime value prints its time and microseconds fields; 1700000000 and 250000 print as
    // "1700000000.250000".
    case SV_DATETIME: s << v.v.date_time_value.time << '.' << v.v.date_time_value.microseconds; break;
    default: break;
    }
    return s.str();
}

// The five flags are streamed back to back as 0 or 1 digits. The options of the first Read
// round-trip case, true, true, false, true, false, print as "11010".
std::string Options(const ReqOptions& o)
{
    std::ostringstream s;
    s << "options " << o.ReturnErrorText << o.ReturnDiagnosticInfo << o.ReturnItemTime << o.ReturnItemPath
      << o.ReturnItemName << ' ' << Time(o.RequestDeadline) << ' ' << o.ClientRequestHandle << '\n';
    return s.str();
}

// Prints every sub-record, whatever the type, so the round trip also requires decoding to leave
// the sub-records of other kinds as untouched as they are in the sent record.
std::string Describe(const HSDAReq& r)
{
    std::ostringstream s;
    s << "type " << r.type << '\n';
    s << "status " << r.GetStatus.ClientRequestHandle << '\n';
    const ReadReq& rd = r.Read;
    s << "read " << Options(rd.Options) << rd.ItemPath << ' ' << rd.ReqType << ' ' << rd.MaxAge << '\n';
    // One line per item, with "|" between fields, so a lost, extra or shifted item shows up at a
    // visible spot in the text diff.
    for (const auto& i : rd.Items)
        s << " item " << i.ItemPath << '|' << i.ReqType << '|' << i.ItemName << '|' << i.ClientItemHandle << '|'
          << i.MaxAge << '\n';
    const WriteReq& w = r.Write;
    s << "write " << Options(w.Options) << w.ItemPath << ' ' << w.ReturnValuesOnReply << '\n';
    // Write items also print their diagnostic text, quality word, vendor field, timestamp and
    // result code, so these fields take part in the comparison too.
    for (const auto& i : w.Items)
        s << " item " << i.DiagnosticInfo << '|' << Value(i.Value) << '|' << i.Quality.Quality << '|'
          << i.Quality.VendorField << '|' << i.ItemPath << '|' << i.ItemName << '|' << i.ClientItemHandle << '|'
          << Time(i.Timestamp) << '|' << i.ResultID << '\n';
    const SubscribeReq& su = r.Subscribe;
    s << "subscribe " << Options(su.Options) << su.ItemPath << ' ' << su.ReqType << ' ' << su.Deadband << ' '
      << su.RequestedSamplingRate << ' ' << su.EnableBuffering << ' ' << su.ReturnValuesOnReply << ' '
      << su.SubscriptionPingRate << '\n';
    for (const auto& i : su.Items)
        s << " item " << i.ItemPath << '|' << i.ReqType << '|' << i.ItemName << '|' << i.ClientItemHandle << '|'
          << i.Deadband << '|' << i.RequestedSamplingRate << '|' << i.EnableBuffering << '\n';
    const SubPolledRefreshReq& p = r.SubPolledRefresh;
    s << "poll " << Options(p.Options) << Time(p.HoldTime) << ' ' << p.WaitTime << ' ' << p.ReturnAllItems << '\n';
    for (const auto& h : p.ServerSubHandles)
        s << " handle " << h << '\n';
    s << "cancel " << r.SubCancel.ServerSubHandle << ' ' << r.SubCancel.ClientRequestHandle << '\n';
    const BrowseReq& b = r.Browse;
    s << "browse " << b.ClientRequestHandle << '|' << b.ItemPath << '|' << b.ItemName << '|' << b.ContinuationPoint
      << '|' << b.MaxElementsReturned << '|' << b.BrowseFilter << '|' << b.ElementNameFilter << '|' << b.VendorFilter
      << '|' << b.ReturnAllProperties << b.ReturnPropertyValues << b.ReturnErrorText << '\n';
    for (const auto& n : b.PropertyNames)
        s << " name " << n << '\n';
    const GetPropertiesReq& g = r.GetProperties;
    s << "props " << g.ClientRequestHandle << '|' << g.ItemPath << '|' << g.ReturnAllProperties
      << g.ReturnPropertyValues << g.ReturnErrorText << '\n';
    for (const auto& id : g.ItemIDs)
        s << " id " << id.ItemPath << '|' << id.ItemName << '\n';
    for (const auto& n : g.PropertyNames)
        s << " name " << n << '\n';
    return s.str();
}

// Encodes the request into a 100000-byte buffer and returns exactly GetLength() bytes after Close,
// so the decoder sees none of the buffer's unused zero bytes.
std::string Written(const HSDAReq& req)
{
    std::vector<char> buffer(100000);
    TAVREL::QvExtensions::BufferEncoder enc(buffer.data(), static_cast<int32_t>(buffer.size()));
    CreateHSDAReqEncoder(req)->Encode(enc);
    enc.Close();
    return std::string(buffer.data(), static_cast<size_t>(enc.GetLength()));
}

// Builds a qv_date_time from seconds and microseconds. The other three fields are the same for
// every time made here.
qv_date_time Utc(int64_t seconds, int32_t usec) { return qv_date_time{seconds, usec, 0, true, true}; }

// Sets only the name, handle, value and quality word of a write item, with 192 as the default
// quality word. Every other field keeps the ItemValue default.
ItemValue WriteItem(const std::string& name, const std::string& handle, SimpleValue value, uint32_t quality = 192)
{
    ItemValue item;
    item.ItemName = name;
    item.ClientItemHandle = handle;
    item.Value = std::move(value);
    item.Quality.Quality = quality;
    return item;
}

// Sets one union member through a pointer to member while setting the matching tag. For example,
// Sv<bool>(SV_BOOLEAN, &SimpleValueData::boolean_value, true) tags the value boolean and stores
// true, so the tag and the filled member cannot disagree.
template <class T> SimpleValue Sv(int16_t type, T SimpleValueData::*member, T value)
{
    SimpleValue v;
    v.type = type;
    v.v.*member = value;
    return v;
}

// For each request kind, builds a record, has the writer encode it, decodes the text back, and
// requires the two records to describe identically.
TEST(HSDAReqDecode, WhatOurWriterWritesReadsBackEqual)
{
    // Each case gives the request type, set before fill runs, and a fill function that sets only
    // that kind's fields.
    struct RoundTrip {
        const char* name;
        int16_t type;
        std::function<void(HSDAReq&)> fill;
    };
    const std::vector<RoundTrip> cases = {
        {"GetStatus", HSDA_GET_STATUS, [](HSDAReq& r) { r.GetStatus.ClientRequestHandle = "0000002A"; }},
        {"Read with options and items", HSDA_READ,
         [](HSDAReq& r) {
             // The options are assigned as one aggregate, with the deadline left as
             // EmptyQvDateTime().
             r.Read.Options = {true, true, false, true, false, OPCDAXML::EmptyQvDateTime(), "00000002"};
             r.Read.ItemPath = "Plant";
             r.Read.ReqType = SV_DOUBLE;
             r.Read.MaxAge = 500;
             r.Read.Items.push_back({"", 0, "A.B", "1", 0});
             // The path and name hold XML special characters and MaxAge is negative, so both
             // escaping and signed numbers must survive the trip.
             r.Read.Items.push_back({"Sub<1>", SV_DATETIME, "C&D", "2", -1});
         }},
        {"Read with error text off", HSDA_READ,
         [](HSDAReq& r) {
             // Only the handle is set, so every flag keeps its ReqOptions default, and the writer
             // and reader must agree on those defaults.
             r.Read.Options.ClientRequestHandle = "3";
             r.Read.Items.push_back({"", SV_UNSIGNED, "X", "1", 0});
         }},
        {"Write of every value type", HSDA_WRITE,
         [](HSDAReq& r) {
             r.Write.ReturnValuesOnReply = true;
             r.Write.Options = {true, false, true, false, true, OPCDAXML::EmptyQvDateTime(), "0000000A"};
             // Leading and trailing spaces and the characters <, & and > must all come back
             // unchanged in a string value.
             r.Write.Items.push_back(WriteItem("s", "1", Sv<std::string>(SV_STRING, &SimpleValueData::string_value, " a<&>b ")));
             r.Write.Items.push_back(WriteItem("b", "2", Sv<bool>(SV_BOOLEAN, &SimpleValueData::boolean_value, true)));
             // Written as -2147483647 - 1 because 2147483648 on its own does not fit in int; this
             // is the smallest int32_t.
             r.Write.Items.push_back(WriteItem("i", "3", Sv<int32_t>(SV_INT, &SimpleValueData::int_value, -2147483647 - 1)));
             // The largest uint32_t checks that the unsigned path keeps all 32 bits.
             r.Write.Items.push_back(WriteItem("u", "4", Sv<uint32_t>(SV_UNSIGNED, &SimpleValueData::unsigned_value, 4294967295u)));
             r.Write.Items.push_back(WriteItem("d", "5", Sv<double>(SV_DOUBLE, &SimpleValueData::double_value, -0.125)));
             SimpleValue t;
             t.type = SV_DATETIME;
             t.v.date_time_value.time = 1700000000;
             t.v.date_time_value.microseconds = 250000;
             // The dateTime item carries extra fields set below, on Items.back(), so every
             // per-item field the writer handles is covered at least once.
             r.Write.Items.push_back(WriteItem("t", "6", t, 0x1C | 2));
             r.Write.Items.back().ItemPath = "P";
             r.Write.Items.back().DiagnosticInfo = "diag";
             r.Write.Items.back().Timestamp = Utc(1700000001, 5);
             r.Write.Items.back().ResultID = 206;
             r.Write.Items.back().Quality.VendorField = 12;
             // A default-constructed SimpleValue checks an item written without any value set.
             r.Write.Items.push_back(WriteItem("n", "7", SimpleValue(), 0x40));
         }},
        {"Subscribe",
         HSDA_SUBSCRIBE, [](HSDAReq& r) {
             SubscribeReq& s = r.Subscribe;
             s.ReturnValuesOnReply = true;
             s.SubscriptionPingRate = 30000;
             s.Options.ClientRequestHandle = "0000000B";
             s.ItemPath = "P";
             s.ReqType = SV_STRING;
             s.RequestedSamplingRate = 1000;
             s.EnableBuffering = true;
             // The first item has a zero rate and buffering off; the second has a rate of 250 and
             // buffering on, so both absent and present item attributes are exercised.
             s.Items.push_back({"", 0, "I1", "00000010", 0.0f, 0, false});
             s.Items.push_back({"Q", SV_BOOLEAN, "I2", "00000011", 0.0f, 250, true});
         }},
        {"SubscriptionPolledRefresh",
         HSDA_SUB_POLLED_REFRESH, [](HSDAReq& r) {
             SubPolledRefreshReq& p = r.SubPolledRefresh;
             p.HoldTime = Utc(1700000000, 0);
             p.WaitTime = 100;
             p.ReturnAllItems = true;
             p.Options.ReturnErrorText = true;
             p.Options.ClientRequestHandle = "0000000C";
             // The last handle is empty, so an empty ServerSubHandles element must still come back
             // as one entry.
             p.ServerSubHandles = {"S1", "S<2>", ""};
         }},
        {"SubscriptionCancel",
         HSDA_SUB_CANCEL, [](HSDAReq& r) {
             r.SubCancel.ServerSubHandle = "S1";
             r.SubCancel.ClientRequestHandle = "0000000D";
         }},
        {"Browse",
         HSDA_BROWSE, [](HSDAReq& r) {
             BrowseReq& b = r.Browse;
             // Two property names check that their order survives the trip.
             b.PropertyNames = {"dataType", "value"};
             b.ClientRequestHandle = "0000000F";
             b.ItemPath = "P";
             b.ItemName = "N";
             b.ContinuationPoint = "C";
             b.MaxElementsReturned = 50;
             b.BrowseFilter = BROWSE_FILTER_ITEM;
             b.ElementNameFilter = "A*";
             b.VendorFilter = "V";
             b.ReturnAllProperties = true;
             b.ReturnErrorText = true;
         }},
        {"GetProperties",
         HSDA_GET_PROPERTIES, [](HSDAReq& r) {
             GetPropertiesReq& g = r.GetProperties;
             // The three IDs have a path only, a name only, and both.
             g.ItemIDs = {{"P", ""}, {"", "N"}, {"P2", "N2"}};
             g.PropertyNames = {"value"};
             g.ClientRequestHandle = "00000010";
             g.ItemPath = "Root";
             g.ReturnPropertyValues = true;
         }},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        HSDAReq sent;
        // The type is set before fill, because the fill functions never set it themselves.
        sent.type = c.type;
        c.fill(sent);
        const std::string xml = Written(sent);
        HSDAReq back;
        // An ASSERT ends the whole test, not just this iteration, so any later cases are not run.
        // The written XML is streamed into the message.
        ASSERT_TRUE(DecodeHSDAReq(xml.data(), static_cast<int32_t>(xml.size()), back)) << xml;
        // Comparing the description strings instead of the records gives a line-by-line diff of
        // whatever differs, with the XML printed for context.
        EXPECT_EQ(Describe(back), Describe(sent)) << xml;
    }
}

} // namespace

}  // namespace file_req_decoder_test
