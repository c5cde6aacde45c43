// Historical request reader: requests written by hand from the message format
// (defaults, items, values, qualities, failures), and every request type our
// writer produces read back to the same record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Interfaces/TSDA/XML/OPCHDAXMLDec.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLEnc.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLRegistry.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_req_decoder_test {

namespace {

using namespace OPCHDAXML;

constexpr int64_t T0 = 1700000000; // 2023-11-14T22:13:20Z

qv_date_time Utc(int64_t seconds, int32_t usec = 0) { return qv_date_time{seconds, usec, 0, true, true}; }

bool Decode(const std::string& xml, OPCHDAReq& out)
{
    return DecodeTSDAReq(xml.data(), static_cast<int32_t>(xml.size()), out);
}

// The body our writer produces for a request, without the envelope.
std::string Encode(const OPCHDAReq& req)
{
    // A zero-filled buffer of 100000 bytes takes the writer's output, and the text is cut at the
    // encoder's length, read after Close.
    std::vector<char> buffer(100000);
    TAVREL::QvExtensions::BufferEncoder enc(buffer.data(), static_cast<int32_t>(buffer.size()));
    CreateOPCHDAReqEncoder(req)->Encode(enc);
    enc.Close();
    return std::string(buffer.data(), static_cast<size_t>(enc.GetLength()));
}

// A time read back without a fraction is written without one: the same instant.
std::string SameInstants(std::string xml)
{
    // Every whole-second time is reduced to its short form. For example
    // "2023-11-14T22:13:20.000000Z" becomes "2023-11-14T22:13:20Z". The search starts again from
    // the front after each replacement; this ends because each replacement shortens the text by
    // seven characters.
    for (size_t at; (at = xml.find(".000000Z")) != std::string::npos;)
        xml.replace(at, 8, "Z");
    return xml;
}

// One hand-written request: name labels failures through SCOPED_TRACE, xml is the input, and check
// runs on the decoded record only after decoding has succeeded.
struct Case {
    const char* name;
    std::string xml;
    std::function<void(const OPCHDAReq&)> check;
};

TEST(HDAReqDecode, HandWrittenRequests)
{
    const std::vector<Case> cases = {
        {"GetStatus with its handle", R"(<GetStatus ClientRequestHandle="17"/>)",
         [](const OPCHDAReq& r) {
             // The type codes this file expects: GetStatus 1, ReadRaw 2, ReadProcessed 3,
             // ReadAtTime 4, ReadModified 5, ReadAttribute 6, GetItemAttributes 7, GetAggregates
             // 8, DeleteAtTime 10, DeleteRaw 11, Insert 12, Replace 13, InsertReplace 14, and 0
             // for an unknown root.
             EXPECT_EQ(r.type, 1);
             EXPECT_EQ(r.GetStatus, "17");
         }},
        {"GetItemAttributes and GetAggregates fill their own bodies",
         R"(<GetItemAttributes ClientRequestHandle="0000000A"/>)",
         [](const OPCHDAReq& r) {
             EXPECT_EQ(r.type, 7);
             EXPECT_EQ(r.GetItemAttributes, "0000000A");
             // Each request type fills only its own member, so the handle does not also land in
             // GetStatus.
             EXPECT_EQ(r.GetStatus, "");
         }},
        {"GetAggregates", R"(<GetAggregates ClientRequestHandle="B"/>)",
         [](const OPCHDAReq& r) {
             EXPECT_EQ(r.type, 8);
             EXPECT_EQ(r.GetAggregates, "B");
         }},
        {"ReadRaw: Options without attributes gives the defaults",
         R"(<ReadRaw NumValues="10"><Options/><ItemList/></ReadRaw>)",
         [](const OPCHDAReq& r) {
             EXPECT_EQ(r.type, 2);
             const ReadRawReq& b = r.ReadRaw;
             EXPECT_EQ(b.NumValues, 10);
             EXPECT_FALSE(b.Bounds);
             EXPECT_EQ(b.StartTime.date_time, -1); // absent: as constructed
             // ReturnErrorText defaults to true while the other four flags default to false, so an
             // empty Options element leaves a record that differs from all-false.
             EXPECT_TRUE(b.Options.ReturnErrorText);
             EXPECT_FALSE(b.Options.ReturnDiagnosticInfo || b.Options.ReturnItemTime || b.Options.ReturnItemPath ||
                          b.Options.ReturnItemName);
             // An absent deadline reads as 0, while an absent StartTime reads as -1; the two time
             // fields have different defaults.
             EXPECT_EQ(b.Options.RequestDeadline.date_time, 0);
             EXPECT_EQ(b.Options.ClientRequestHandle, "");
             EXPECT_TRUE(b.ItemList.Items.empty());
         }},
        {"ReadRaw: times, flags in any case, list attributes, two items",
         R"(<ReadRaw StartTime="2023-11-14T22:13:20Z" EndTime="2023-11-14T23:13:20.5Z" Bounds="TRUE" NumValues="3">)"
         R"(<Options ReturnErrorText="f" ReturnItemTime="T" ReturnItemName="yes" ClientRequestHandle="H1" )"
         R"(RequestDeadline="2023-11-14T22:14:20Z"/>)"
         R"(<ItemList ItemPath="Plant" ReqType="double" MaxAge="500">)"
         R"(<Items Aggregate="AVERAGE" ItemPath="P" ItemName="A.B" ClientItemHandle="1">)"
         R"(<Attributes>DATA_TYPE</Attributes><Attributes>INSERT_TIMES</Attributes></Items>)"
         R"(<Items/></ItemList></ReadRaw>)",
         [](const OPCHDAReq& r) {
             const ReadRawReq& b = r.ReadRaw;
             EXPECT_EQ(b.StartTime.date_time, T0);
             // "23:13:20.5Z" is one hour after T0, so 3600 seconds, and its fraction .5 is scaled
             // to six digits, giving 500000 microseconds.
             EXPECT_EQ(b.EndTime.date_time, T0 + 3600);
             EXPECT_EQ(b.EndTime.microseconds, 500000);
             EXPECT_TRUE(b.Bounds);
             // The Options flags accept "f" and "T" in either letter case; "f" turns off
             // ReturnErrorText, whose default is true.
             EXPECT_FALSE(b.Options.ReturnErrorText);
             EXPECT_TRUE(b.Options.ReturnItemTime);
             EXPECT_FALSE(b.Options.ReturnItemName); // an unaccepted text keeps the default
             EXPECT_EQ(b.Options.RequestDeadline.date_time, T0 + 60);
             EXPECT_EQ(b.Options.ClientRequestHandle, "H1");
             EXPECT_EQ(b.ItemList.ItemPath, "Plant");
             // The ReqType text "double" maps to the code SV_DOUBLE; an unknown text such as
             // "float" fails the decode.
             EXPECT_EQ(b.ItemList.ReqType, SV_DOUBLE);
             EXPECT_EQ(b.ItemList.MaxAge, 500);
             ASSERT_EQ(b.ItemList.Items.size(), 2u);
             const ReadReqItem& first = b.ItemList.Items[0];
             // The aggregate name AVERAGE reads as id 3; such names are matched case by case, and
             // "average" fails the decode.
             EXPECT_EQ(first.Aggregate, 3u);
             EXPECT_EQ(first.ItemPath, "P");
             EXPECT_EQ(first.ItemName, "A.B");
             EXPECT_EQ(first.ClientItemHandle, "1");
             // Attribute names become ids in document order: DATA_TYPE reads as 1 and INSERT_TIMES
             // as 260.
             EXPECT_EQ(first.AttributeIDs, (std::vector<uint32_t>{1, 260}));
             const ReadReqItem& second = b.ItemList.Items[1];
             // An empty Items element still gives an entry, with aggregate 0 and empty strings and
             // lists.
             EXPECT_EQ(second.Aggregate, 0u);
             EXPECT_EQ(second.ItemPath, "");
             EXPECT_EQ(second.ItemName, "");
             EXPECT_EQ(second.ClientItemHandle, "");
             EXPECT_TRUE(second.AttributeIDs.empty());
         }},
        {"ReadModified without NumValues reads 0",
         R"(<ReadModified StartTime="2023-11-14T22:13:20Z"><Options/><ItemList/></ReadModified>)",
         [](const OPCHDAReq& r) {
             EXPECT_EQ(r.type, 5);
             // ReadModified reads a missing NumValues as 0, while ReadRaw without NumValues fails
             // the whole decode.
             EXPECT_EQ(r.ReadModified.NumValues, 0);
             EXPECT_EQ(r.ReadModified.StartTime.date_time, T0);
             EXPECT_EQ(r.ReadRaw.StartTime.date_time, -1); // its own body
         }},
        {"ReadProcessed with an interval",
         R"(<ReadProcessed ResampleInterval="P1DT1H"><Options/><ItemList/></ReadProcessed>)",
         [](const OPCHDAReq& r) {
             EXPECT_EQ(r.type, 3);
             // ResampleIntervalSet tells an absent interval apart from a zero one; "P1DT1H" reads
             // as one day and one hour.
             EXPECT_TRUE(r.ReadProcessed.ResampleIntervalSet);
             EXPECT_EQ(r.ReadProcessed.ResampleInterval.days, 1);
             EXPECT_EQ(r.ReadProcessed.ResampleInterval.hours, 1);
         }},
        {"ReadProcessed without an interval", R"(<ReadProcessed><Options/><ItemList/></ReadProcessed>)",
         [](const OPCHDAReq& r) { EXPECT_FALSE(r.ReadProcessed.ResampleIntervalSet); }},
        {"ReadAtTime: time stamps in order, children in any order",
         R"(<ReadAtTime><Options/><Timestamps>2023-11-14T22:13:20Z</Timestamps><ItemList/>)"
         R"(<Timestamps>2023-11-14T22:13:21.25Z</Timestamps></ReadAtTime>)",
         [](const OPCHDAReq& r) {
             EXPECT_EQ(r.type, 4);
             // Timestamps elements are collected in document order even when an ItemList sits
             // between them; ".25" scales to 250000 microseconds.
             ASSERT_EQ(r.ReadAtTime.Timestamps.size(), 2u);
             EXPECT_EQ(r.ReadAtTime.Timestamps[0].date_time, T0);
             EXPECT_EQ(r.ReadAtTime.Timestamps[1].microseconds, 250000);
         }},
        {"ReadAttribute", R"(<ReadAttribute EndTime="2023-11-14T22:13:20Z"><Options/><ItemList/></ReadAttribute>)",
         [](const OPCHDAReq& r) {
             EXPECT_EQ(r.type, 6);
             EXPECT_EQ(r.ReadAttribute.EndTime.date_time, T0);
         }},
        {"DeleteRaw and DeleteAtTime read update items",
         R"(<DeleteAtTime><Timestamps>2023-11-14T22:13:20Z</Timestamps><Options/>)"
         R"(<ItemList><Items ClientItemHandle="9"/></ItemList></DeleteAtTime>)",
         [](const OPCHDAReq& r) {
             EXPECT_EQ(r.type, 10);
             ASSERT_EQ(r.DeleteAtTime.ItemList.Items.size(), 1u);
             EXPECT_EQ(r.DeleteAtTime.ItemList.Items[0].ClientItemHandle, "9");
         }},
        {"DeleteRaw", R"(<DeleteRaw StartTime="2023-11-14T22:13:20Z"><Options/><ItemList/></DeleteRaw>)",
         [](const OPCHDAReq& r) { EXPECT_EQ(r.type, 11); }},
        {"Insert: values, qualities and the value conversions",
         R"(<Insert><Options/><ItemList><Items ClientItemHandle="1">)"
         R"(<ItemValues Timestamp="2023-11-14T22:13:20Z"><Value type="int"> 42abc</Value></ItemValues>)"
         R"(<ItemValues><Value type="boolean">1</Value><Quality LimitField="low"/></ItemValues>)"
         R"(<ItemValues><Value type="string">a &amp; b</Value><Quality QualityField="uncertain" VendorField="7">)"
         R"(<HDAQualityField>raw</HDAQualityField><HDAQualityField>partial</HDAQualityField></Quality></ItemValues>)"
         R"(<ItemValues><Value type="dateTime">2023-11-14T22:13:20.000005Z</Value>)"
         R"(<Quality QualityField="badWaitingForInitialData"/></ItemValues>)"
         R"(<ItemValues><Value type="unsignedInt">4294967295</Value></ItemValues>)"
         R"(<ItemValues><Value type="double">-2.5e3x</Value></ItemValues>)"
         R"(<ItemValues/></Items></ItemList></Insert>)",
         [](const OPCHDAReq& r) {
             EXPECT_EQ(r.type, 12);
             ASSERT_EQ(r.Insert.ItemList.Items.size(), 1u);
             const auto& v = r.Insert.ItemList.Items[0].Values;
             ASSERT_EQ(v.size(), 7u);
             // " 42abc" reads as 42: the leading space is skipped and the trailing text is
             // ignored. Yet "x1", with no leading digits, fails the decode.
             EXPECT_EQ(v[0].Value.type, SV_INT);
             EXPECT_EQ(v[0].Value.v.int_value, 42);
             EXPECT_EQ(v[0].Timestamp.date_time, T0);
             EXPECT_EQ(v[0].Quality.Quality, 0xC0u); // no Quality: good
             // A boolean reads "1" as true; "TRUE" and "yes" both fail the decode.
             EXPECT_TRUE(v[1].Value.v.boolean_value);
             EXPECT_EQ(v[1].Quality.Quality, 1u); // bad, low
             EXPECT_EQ(v[2].Value.v.string_value, "a & b");
             // Quality codes are compared as whole numbers; VendorField stays in its own field and
             // is not merged into Quality.
             EXPECT_EQ(v[2].Quality.Quality, 0x1040040u);
             EXPECT_EQ(v[2].Quality.VendorField, 7u);
             EXPECT_EQ(v[3].Value.v.date_time_value.time, T0);
             EXPECT_EQ(v[3].Value.v.date_time_value.microseconds, 5);
             EXPECT_EQ(v[3].Quality.Quality, 0x20u);
             // 4294967295 fits as an unsigned value, while 4294967296 as an int and -1 as an
             // unsigned both fail.
             EXPECT_EQ(v[4].Value.v.unsigned_value, 4294967295u);
             // Like the int, the double stops at the first character that cannot continue the
             // number, so "-2.5e3x" reads as -2500.
             EXPECT_DOUBLE_EQ(v[5].Value.v.double_value, -2500.0);
             // An ItemValues element without children gives a null value with the same quality as
             // a value that has no Quality element.
             EXPECT_EQ(v[6].Value.type, SV_NULL);
             EXPECT_EQ(v[6].Quality.Quality, 0xC0u);
         }},
        {"Replace and InsertReplace",
         R"(<InsertReplace><Options/><ItemList/></InsertReplace>)",
         [](const OPCHDAReq& r) { EXPECT_EQ(r.type, 14); }},
        {"Replace", R"(<Replace><Options/><ItemList/></Replace>)", [](const OPCHDAReq& r) { EXPECT_EQ(r.type, 13); }},
        {"namespace prefixes are ignored",
         R"(<h:ReadRaw xmlns:h="urn:x" NumValues="1"><h:Options/><h:ItemList/></h:ReadRaw>)",
         [](const OPCHDAReq& r) { EXPECT_EQ(r.type, 2); }},
        {"an unknown root decodes with type 0", R"(<Browse ClientRequestHandle="1"/>)",
         [](const OPCHDAReq& r) { EXPECT_EQ(r.type, 0); }},
        {"unknown children and attributes are skipped",
         R"(<GetStatus ClientRequestHandle="1" Extra="x"><Foo><Bar/></Foo></GetStatus>)",
         [](const OPCHDAReq& r) { EXPECT_EQ(r.GetStatus, "1"); }},
    };
    // ASSERT_TRUE ends the test at the first case that does not decode, and the trace names that
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OPCHDAReq req;
        ASSERT_TRUE(Decode(c.xml, req));
        c.check(req);
    }
}

// Each case must make DecodeTSDAReq return false as a whole. Strictness differs by field:
// aggregate names and HDAQualityField texts are case sensitive ("Raw" fails where "raw" passes),
// while the Options flags ignore case and skip texts they do not accept.
TEST(HDAReqDecode, FailuresFailTheWholeDecode)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"GetStatus without its handle", R"(<GetStatus/>)"},
        {"ReadRaw without NumValues", R"(<ReadRaw><Options/><ItemList/></ReadRaw>)"},
        {"ReadRaw with a NumValues that is no number", R"(<ReadRaw NumValues="x"><Options/><ItemList/></ReadRaw>)"},
        {"ReadRaw without Options", R"(<ReadRaw NumValues="1"><ItemList/></ReadRaw>)"},
        {"ReadRaw with two ItemList", R"(<ReadRaw NumValues="1"><Options/><ItemList/><ItemList/></ReadRaw>)"},
        {"ReadRaw with a bad start time",
         R"(<ReadRaw StartTime="yesterday" NumValues="1"><Options/><ItemList/></ReadRaw>)"},
        {"an aggregate in small letters",
         R"(<ReadProcessed><Options/><ItemList><Items Aggregate="average"/></ItemList></ReadProcessed>)"},
        {"the attribute name NOATTRIBUTE",
         R"(<ReadAttribute><Options/><ItemList><Items><Attributes>NOATTRIBUTE</Attributes></Items></ItemList>)"
         R"(</ReadAttribute>)"},
        {"an unknown ReqType", R"(<ReadRaw NumValues="1"><Options/><ItemList ReqType="float"/></ReadRaw>)"},
        {"a Timestamps text that is no time",
         R"(<ReadAtTime><Timestamps>noon</Timestamps><Options/><ItemList/></ReadAtTime>)"},
        {"boolean TRUE", R"(<Insert><Options/><ItemList><Items><ItemValues><Value type="boolean">TRUE</Value>)"
                         R"(</ItemValues></Items></ItemList></Insert>)"},
        {"boolean yes", R"(<Insert><Options/><ItemList><Items><ItemValues><Value type="boolean">yes</Value>)"
                        R"(</ItemValues></Items></ItemList></Insert>)"},
        {"an int without digits", R"(<Insert><Options/><ItemList><Items><ItemValues><Value type="int">x1</Value>)"
                                  R"(</ItemValues></Items></ItemList></Insert>)"},
        {"an int beyond 32 bits",
         R"(<Insert><Options/><ItemList><Items><ItemValues><Value type="int">4294967296</Value>)"
         R"(</ItemValues></Items></ItemList></Insert>)"},
        {"a negative unsigned",
         R"(<Insert><Options/><ItemList><Items><ItemValues><Value type="unsignedInt">-1</Value>)"
         R"(</ItemValues></Items></ItemList></Insert>)"},
        {"a value without type", R"(<Insert><Options/><ItemList><Items><ItemValues><Value>1</Value>)"
                                 R"(</ItemValues></Items></ItemList></Insert>)"},
        {"an unknown value type", R"(<Insert><Options/><ItemList><Items><ItemValues><Value type="float">1</Value>)"
                                  R"(</ItemValues></Items></ItemList></Insert>)"},
        {"an unknown QualityField", R"(<Insert><Options/><ItemList><Items><ItemValues><Quality QualityField="ok"/>)"
                                    R"(</ItemValues></Items></ItemList></Insert>)"},
        {"an unknown HDAQualityField",
         R"(<Insert><Options/><ItemList><Items><ItemValues><Quality><HDAQualityField>Raw</HDAQualityField>)"
         R"(</Quality></ItemValues></Items></ItemList></Insert>)"},
        {"two Quality in one value",
         R"(<Insert><Options/><ItemList><Items><ItemValues><Quality/><Quality/></ItemValues></Items></ItemList>)"
         R"(</Insert>)"},
        {"malformed XML", R"(<GetStatus ClientRequestHandle="1">)"},
        {"the same root twice", R"(<GetStatus ClientRequestHandle="1"/><GetStatus ClientRequestHandle="2"/>)"},
    };
    for (const auto& [name, xml] : cases) {
        SCOPED_TRACE(name);
        OPCHDAReq req;
        // EXPECT_FALSE lets every case run, and the partly filled record is never inspected.
        EXPECT_FALSE(Decode(xml, req));
    }
}

TEST(HDAReqDecode, RegisteredNamesReadAsTheirIds)
{
    // The names are registered first, so their ids lie at or above FIRST_REGISTERED_ID. The prefix
    // keeps them apart from names that other tests in the same process register.
    const uint32_t aggregate = ReadAggregateID("ReqDecTestAggregate");
    const uint32_t attribute = ReadAttributeID("ReqDecTestAttribute");
    ASSERT_GE(aggregate, FIRST_REGISTERED_ID);
    ASSERT_GE(attribute, FIRST_REGISTERED_ID);
    OPCHDAReq req;
    ASSERT_TRUE(Decode(R"(<ReadAttribute><Options/><ItemList><Items Aggregate="ReqDecTestAggregate">)"
                       R"(<Attributes>ReqDecTestAttribute</Attributes></Items></ItemList></ReadAttribute>)",
                       req));
    ASSERT_EQ(req.ReadAttribute.ItemList.Items.size(), 1u);
    // A registered name reads back as the id its registry gave it, for both the aggregate and the
    // attribute.
    EXPECT_EQ(req.ReadAttribute.ItemList.Items[0].Aggregate, aggregate);
    EXPECT_EQ(req.ReadAttribute.ItemList.Items[0].AttributeIDs, std::vector<uint32_t>{attribute});

    // The request reader only reads the registries.
    OPCHDAReq other;
    // An aggregate name that was never registered fails the decode instead of being given a new
    // id, and the registry stays without it.
    EXPECT_FALSE(Decode(R"(<ReadProcessed><Options/><ItemList><Items Aggregate="ReqDecTestNever"/></ItemList>)"
                        R"(</ReadProcessed>)",
                        other));
    EXPECT_FALSE(AggregateIDRegistry().FindByName("ReqDecTestNever").has_value());
}

// Every request type our writer produces reads back to a record that the
// writer turns into the same text, with the type and the handles intact.
TEST(HDAReqDecode, EveryRequestTypeReadsBackWhatTheWriterWrote)
{
    ReqOptions options;
    // Both flags are set against their defaults, so the round trip shows that they are written and
    // read rather than defaulted.
    options.ReturnErrorText = false;
    options.ReturnItemPath = true;
    options.RequestDeadline = Utc(T0 + 60);
    options.ClientRequestHandle = "0000002A";

    ReadReqItem readItem;
    readItem.Aggregate = 3;
    readItem.ItemPath = "P";
    // The "&" here, and the "<x>" in the string value below, have to be escaped by the writer and
    // unescaped by the reader to survive the round trip.
    readItem.ItemName = "A&B";
    readItem.ClientItemHandle = "00000001";
    readItem.AttributeIDs = {1, 258};

    UpdateReqItem updateItem;
    // Only the ReadReqItem base of updateItem is assigned, which copies the read fields; Values is
    // set on its own afterwards.
    static_cast<ReadReqItem&>(updateItem) = readItem;
    ItemValue value;
    value.Value.type = SV_DOUBLE;
    value.Value.v.double_value = 1.5;
    value.Timestamp = Utc(T0, 250000);
    // A quality made of several bits, plus a vendor value, is checked field by field after the
    // round trip further down.
    value.Quality.Quality = 0xD8 | 0x2 | 0x40000;
    value.Quality.VendorField = 9;
    ItemValue text;
    text.Value.type = SV_STRING;
    text.Value.v.string_value = "<x>";
    updateItem.Values = {value, text};

    auto readList = [&](ReadReqItemList& list) {
        list.ItemPath = "Plant";
        list.ReqType = SV_INT;
        list.MaxAge = 100;
        // The default-constructed second item checks that an item with no fields set also survives
        // encoding and decoding.
        list.Items = {readItem, ReadReqItem{}};
    };
    auto updateList = [&](UpdateReqItemList& list) { list.Items = {updateItem}; };

    // The order matters: fills[1] is ReadRaw and fills[10] is Insert, and both are reused by index
    // after the loop.
    std::vector<std::function<void(OPCHDAReq&)>> fills = {
        [](OPCHDAReq& r) { r.type = 1, r.GetStatus = "1"; },
        [&](OPCHDAReq& r) {
            r.type = 2;
            // Utc(0) is an explicit time at second zero, unlike the -1 that an absent time reads
            // as.
            r.ReadRaw.StartTime = Utc(0);
            r.ReadRaw.EndTime = Utc(T0, 5);
            r.ReadRaw.Bounds = true;
            r.ReadRaw.NumValues = 7;
            r.ReadRaw.Options = options;
            readList(r.ReadRaw.ItemList);
        },
        [&](OPCHDAReq& r) {
            r.type = 3;
            r.ReadProcessed.ResampleInterval = qv_duration{0, 0, 0, 1, 2, 0, 3, 0, 1};
            r.ReadProcessed.ResampleIntervalSet = true;
            r.ReadProcessed.Options = options;
            readList(r.ReadProcessed.ItemList);
        },
        [&](OPCHDAReq& r) {
            r.type = 4;
            r.ReadAtTime.Timestamps = {Utc(T0), Utc(T0 + 1, 1)};
            readList(r.ReadAtTime.ItemList);
        },
        [&](OPCHDAReq& r) {
            r.type = 5;
            r.ReadModified.NumValues = 0; // left out by the writer
            r.ReadModified.Options = options;
            readList(r.ReadModified.ItemList);
        },
        [&](OPCHDAReq& r) {
            r.type = 6;
            r.ReadAttribute.StartTime = Utc(T0);
            readList(r.ReadAttribute.ItemList);
        },
        [](OPCHDAReq& r) { r.type = 7, r.GetItemAttributes = "7"; },
        [](OPCHDAReq& r) { r.type = 8, r.GetAggregates = "8"; },
        [&](OPCHDAReq& r) {
            r.type = 10;
            r.DeleteAtTime.Timestamps = {Utc(T0)};
            r.DeleteAtTime.ItemList.Items = {updateItem};
            r.DeleteAtTime.ItemList.Items[0].Values.clear(); // deletes carry no values
        },
        [&](OPCHDAReq& r) {
            r.type = 11;
            r.DeleteRaw.EndTime = Utc(T0);
            r.DeleteRaw.Options = options;
        },
        [&](OPCHDAReq& r) {
            r.type = 12;
            updateList(r.Insert.ItemList);
        },
        [&](OPCHDAReq& r) {
            r.type = 13;
            r.Replace.Options = options;
            updateList(r.Replace.ItemList);
        },
        [&](OPCHDAReq& r) {
            r.type = 14;
            updateList(r.InsertReplace.ItemList);
        },
    };
    // Each request is written, read back and written again. The two texts must match once
    // SameInstants has been applied to both sides, because a whole-second time may come back in
    // its long form.
    for (const auto& fill : fills) {
        OPCHDAReq req;
        fill(req);
        // The trace is set after fill, so failures are labelled with the request's type code.
        SCOPED_TRACE(req.type);
        const std::string xml = Encode(req);
        OPCHDAReq back;
        // On failure the message prints the written text that could not be read.
        ASSERT_TRUE(Decode(xml, back)) << xml;
        EXPECT_EQ(back.type, req.type);
        // Comparing texts covers every field the writer emits; fields it leaves out, such as a
        // zero NumValues in ReadModified, are not compared.
        EXPECT_EQ(SameInstants(Encode(back)), SameInstants(xml));
    }

    // Fields the text comparison relies on, checked once directly.
    OPCHDAReq req;
    fills[1](req);
    OPCHDAReq back;
    ASSERT_TRUE(Decode(Encode(req), back));
    EXPECT_EQ(back.ReadRaw.Options.ClientRequestHandle, "0000002A");
    ASSERT_EQ(back.ReadRaw.ItemList.Items.size(), 2u);
    EXPECT_EQ(back.ReadRaw.ItemList.Items[0].ItemName, "A&B");
    EXPECT_EQ(back.ReadRaw.ItemList.Items[0].AttributeIDs, (std::vector<uint32_t>{1, 258}));
    OPCHDAReq ins;
    fills[10](ins);
    OPCHDAReq insBack;
    ASSERT_TRUE(Decode(Encode(ins), insBack));
    const auto& values = insBack.Insert.ItemList.Items.at(0).Values;
    ASSERT_EQ(values.size(), 2u);
    // All three quality bit groups come back in the one Quality word, and VendorField 9 comes back
    // in its own field.
    EXPECT_EQ(values[0].Quality.Quality, 0xD8u | 0x2u | 0x40000u);
    EXPECT_EQ(values[0].Quality.VendorField, 9u);
    EXPECT_EQ(values[0].Timestamp.microseconds, 250000);
    EXPECT_EQ(values[1].Value.v.string_value, "<x>");
}

} // namespace

}  // namespace file_req_decoder_test
