// Historical response reader: answers written by hand from the message
// format (every root, reply base, status, items, values, qualities, errors,
// catalogues), failures, names announced into the registries (also from two
// threads at once), and every answer our writer produces read back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TSDA/XML/OPCHDAXMLDec.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLEnc.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLRegistry.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_resp_decoder_test {

namespace {

using namespace OPCHDAXML;

// Each test passes XML text to DecodeTSDAResp through the small Decode wrapper and checks the
// OPCHDAResp it fills. One table holds hand-built answers, each with its own check; a second holds
// answers that must make the call return false. Further tests cover the attribute and aggregate
// name registries and a round trip through CreateOPCHDARespEncoder. The builders Read, ReadValues
// and AnnounceAttributes splice the shared reply base RB into each answer, so every case spells
// out only what it tests. T0 is the instant RcvTime in RB names, and expected times are written as
// offsets from it. The registry tests rely on the registries holding state across calls, so the
// ids they expect hold only in a process where nothing was announced before.
constexpr int64_t T0 = 1700000000; // 2023-11-14T22:13:20Z
// Attributes of the reply base, spliced into every result element. ReplyTime is one and a half
// seconds after RcvTime, so it checks both whole seconds and the fraction, and the handle must
// come back as the text "2A".
const std::string RB = R"(RcvTime="2023-11-14T22:13:20Z" ReplyTime="2023-11-14T22:13:21.5Z" ClientRequestHandle="2A")";

// Gives DecodeTSDAResp a pointer and an explicit length, so the decoder never relies on a
// terminating zero. Returns its success flag.
bool Decode(const std::string& xml, OPCHDAResp& out)
{
    return DecodeTSDAResp(xml.data(), static_cast<int32_t>(xml.size()), out);
}

// A ReadResponse around the given RItemList content.
std::string Read(const std::string& items, const std::string& rest = "")
{
    // The optional rest goes after RItemList and inside the root, which is where Errors elements
    // sit in a read answer.
    return "<ReadResponse><ReadResult " + RB + "/><RItemList>" + items + "</RItemList>" + rest + "</ReadResponse>";
}

// A ReadResponse with one item holding the given item values.
std::string ReadValues(const std::string& values) { return Read("<Items>" + values + "</Items>"); }

// One hand-built answer. The name is shown through SCOPED_TRACE. The check runs only after
// decoding succeeded.
struct Case {
    const char* name;
    std::string xml;
    std::function<void(const OPCHDAResp&)> check;
};

// Uses at() rather than [], so a missing item or value throws, and gtest reports that as a failure
// instead of reading out of bounds.
const ItemValue& FirstValue(const OPCHDAResp& r) { return r.ReadResponse.Items.at(0).Values.at(0); }

TEST(HDARespDecode, HandWrittenAnswers)
{
    const std::vector<Case> cases = {
        {"GetStatusResponse: reply base and the whole status",
         "<GetStatusResponse><GetStatusResult " + RB +
             R"( ServerState="up"/><Status StartTime="2023-11-14T00:00:00Z" ProductVersion="4.2.1">)"
             R"(<StatusInfo>running</StatusInfo><VendorInfo>v &amp; w</VendorInfo><MaxReturnValues>1000</MaxReturnValues>)"
             R"(<UpdateCapability>insert</UpdateCapability><UpdateCapability>deleteRaw</UpdateCapability>)"
             R"(<AnnotationCapability>insert</AnnotationCapability>)"
             R"(<SupportedInterfaceVersions>XML_HDA_Version_1_0</SupportedInterfaceVersions>)"
             R"(<SupportedInterfaceVersions>XML_HDA_Version_9</SupportedInterfaceVersions></Status></GetStatusResponse>)",
         [](const OPCHDAResp& r) {
             EXPECT_EQ(r.type, 1);
             const GetStatusResp& s = r.GetStatusResponse;
             EXPECT_EQ(s.Reply.RcvTime.date_time, T0);
             EXPECT_EQ(s.Reply.ReplyTime.date_time, T0 + 1);
             // The fraction ".5" in ReplyTime becomes 500000 microseconds, while the whole seconds
             // go into date_time.
             EXPECT_EQ(s.Reply.ReplyTime.microseconds, 500000);
             EXPECT_EQ(s.Reply.ClientRequestHandle, "2A");
             EXPECT_EQ(s.Reply.ServerState, 1);
             // StartTime is midnight of the same day. T0 lies 22*3600 + 13*60 + 20 = 80000 seconds
             // after it.
             EXPECT_EQ(s.StartTime.date_time, T0 - 80000);
             EXPECT_EQ(s.ProductVersion, "4.2.1");
             EXPECT_EQ(s.StatusInfo, "running");
             // The entity &amp; in the element text is unescaped to a plain ampersand.
             EXPECT_EQ(s.VendorInfo, "v & w");
             EXPECT_EQ(s.MaxReturnValues, 1000);
             // Two UpdateCapability elements combine into one value, 9, rather than the last one
             // winning.
             EXPECT_EQ(s.UpdateCapability, 9);
             EXPECT_EQ(s.AnnotationCapability, 2);
             // The known version and the unknown one each add an entry, so the list keeps one
             // entry per element.
             EXPECT_EQ(s.SupportedInterfaceVersions, (std::vector<int32_t>{1, 1})); // unknown text reads 1
         }},
        {"GetStatusResponse: a bare status, no server state",
         "<GetStatusResponse><GetStatusResult " + RB +
             R"(/><Status StartTime="2023-11-14T00:00:00Z"/></GetStatusResponse>)",
         [](const OPCHDAResp& r) {
             const GetStatusResp& s = r.GetStatusResponse;
             // Attributes and child elements left out of Status leave zero or empty fields. A
             // Status without StartTime, by contrast, fails in the failure table.
             EXPECT_EQ(s.Reply.ServerState, 0);
             EXPECT_EQ(s.MaxReturnValues, 0);
             EXPECT_EQ(s.UpdateCapability, 0);
             EXPECT_EQ(s.ProductVersion, "");
             EXPECT_TRUE(s.SupportedInterfaceVersions.empty());
         }},
        {"ReadResponse: items, values, errors",
         Read(R"(<Items Aggregate="AVERAGE" ItemPath="P" ItemName="A" ClientItemHandle="1" ResultID="E_MAXEXCEEDED">)"
              R"(<DiagnosticInfo>d</DiagnosticInfo><ItemValues Timestamp="2023-11-14T22:13:20.000005Z">)"
              R"(<Value type="double">1.5</Value></ItemValues><ItemValues><Value type="boolean">true</Value>)"
              R"(</ItemValues></Items><Items ResultID="S_NODATA"/>)",
              R"(<Errors ID="E_FAIL"><Text>failed</Text></Errors><Errors ID="S_OK"/>)"),
         [](const OPCHDAResp& r) {
             EXPECT_EQ(r.type, 9);
             const ReadResp& b = r.ReadResponse;
             EXPECT_EQ(b.Reply.ClientRequestHandle, "2A");
             ASSERT_EQ(b.Items.size(), 2u);
             const HDAItem& first = b.Items[0];
             // AVERAGE maps to aggregate 3. With no Attribute given, AttributeID stays 0.
             EXPECT_EQ(first.Aggregate, 3u);
             EXPECT_EQ(first.AttributeID, 0u);
             EXPECT_EQ(first.ItemPath, "P");
             EXPECT_EQ(first.ItemName, "A");
             EXPECT_EQ(first.ClientItemHandle, "1");
             EXPECT_EQ(first.ResultID, 219);
             EXPECT_EQ(first.DiagnosticInfo, "d");
             ASSERT_EQ(first.Values.size(), 2u);
             EXPECT_EQ(first.Values[0].Value.type, SV_DOUBLE);
             EXPECT_DOUBLE_EQ(first.Values[0].Value.v.double_value, 1.5);
             EXPECT_EQ(first.Values[0].Timestamp.date_time, T0);
             // The fraction ".000005" reads as 5 microseconds, so leading zeros in the fraction
             // count.
             EXPECT_EQ(first.Values[0].Timestamp.microseconds, 5);
             // The second ItemValues has no Timestamp. Only its boolean is checked here.
             EXPECT_TRUE(first.Values[1].Value.v.boolean_value);
             // Nothing carries over from the first item.
             const HDAItem& second = b.Items[1];
             // Each Items element starts from a fresh record, so fields missing from the second
             // element read as defaults.
             EXPECT_EQ(second.ClientItemHandle, "");
             EXPECT_EQ(second.Aggregate, 0u);
             EXPECT_EQ(second.ItemName, "");
             EXPECT_EQ(second.DiagnosticInfo, "");
             EXPECT_TRUE(second.Values.empty());
             EXPECT_EQ(second.ResultID, 220);
             ASSERT_EQ(b.Errors.size(), 2u);
             EXPECT_EQ(b.Errors[0].ID, 202);
             EXPECT_EQ(b.Errors[0].Text, "failed");
             // An Errors element with ID S_OK reads as 0, and no Text child leaves Text empty.
             EXPECT_EQ(b.Errors[1].ID, 0);
             EXPECT_EQ(b.Errors[1].Text, "");
         }},
        {"quality: good, high, interpolated",
         ReadValues(R"(<ItemValues><Quality QualityField="good" LimitField="high">)"
                    R"(<HDAQualityField>interpolated</HDAQualityField></Quality></ItemValues>)"),
         [](const OPCHDAResp& r) { EXPECT_EQ(FirstValue(r).Quality.Quality, 0x200C2u); }},
        {"quality: uncertain, raw, partial, vendor bits",
         ReadValues(R"(<ItemValues><Quality QualityField="uncertain" VendorField="5"><HDAQualityField>raw)"
                    R"(</HDAQualityField><HDAQualityField>partial</HDAQualityField></Quality></ItemValues>)"),
         [](const OPCHDAResp& r) {
             // A quality with one QualityField and two HDAQualityField flags yields this combined
             // value. VendorField is stored in its own field, not folded into Quality.
             EXPECT_EQ(FirstValue(r).Quality.Quality, 0x1040040u);
             EXPECT_EQ(FirstValue(r).Quality.VendorField, 5u);
         }},
        {"quality: none given is good", ReadValues(R"(<ItemValues><Value type="int">1</Value></ItemValues>)"),
         [](const OPCHDAResp& r) { EXPECT_EQ(FirstValue(r).Quality.Quality, 0xC0u); }},
        {"quality: an empty Quality is bad", ReadValues(R"(<ItemValues><Quality/></ItemValues>)"),
         [](const OPCHDAResp& r) {
             // An empty Quality element reads as 0, while an ItemValues with no Quality at all
             // reads as 0xC0, as the case above shows. With no Value element, the type stays
             // SV_NULL.
             EXPECT_EQ(FirstValue(r).Quality.Quality, 0u);
             EXPECT_EQ(FirstValue(r).Value.type, SV_NULL);
         }},
        {"quality: badWaitingForInitialData is 0x20",
         ReadValues(R"(<ItemValues><Quality QualityField="badWaitingForInitialData"/></ItemValues>)"),
         [](const OPCHDAResp& r) { EXPECT_EQ(FirstValue(r).Quality.Quality, 0x20u); }},
        {"value: boolean 1", ReadValues(R"(<ItemValues><Value type="boolean">1</Value></ItemValues>)"),
         [](const OPCHDAResp& r) { EXPECT_TRUE(FirstValue(r).Value.v.boolean_value); }},
        {"value: boolean 0", ReadValues(R"(<ItemValues><Value type="boolean">0</Value></ItemValues>)"),
         [](const OPCHDAResp& r) {
             // Besides "true", the digits 1 and 0 are accepted. The failure table shows that "yes"
             // and "True" are rejected.
             EXPECT_EQ(FirstValue(r).Value.type, SV_BOOLEAN);
             EXPECT_FALSE(FirstValue(r).Value.v.boolean_value);
         }},
        {"value: empty string", ReadValues(R"(<ItemValues><Value type="string"/></ItemValues>)"),
         [](const OPCHDAResp& r) {
             // A self-closing Value with type string reads as an empty SV_STRING, not as SV_NULL.
             EXPECT_EQ(FirstValue(r).Value.type, SV_STRING);
             EXPECT_EQ(FirstValue(r).Value.v.string_value, "");
         }},
        {"value: negative int and a date-time with a zone",
         ReadValues(R"(<ItemValues><Value type="int">-2147483648</Value></ItemValues>)"
                    R"(<ItemValues><Value type="dateTime">2023-11-14T23:13:20+01:00</Value></ItemValues>)"),
         [](const OPCHDAResp& r) {
             const auto& values = r.ReadResponse.Items.at(0).Values;
             // The lowest 32-bit value must parse without overflow.
             EXPECT_EQ(values.at(0).Value.v.int_value, INT32_MIN);
             // The zone offset is applied: 23:13:20 at +01:00 is 22:13:20 UTC, the same instant as
             // T0.
             EXPECT_EQ(values.at(1).Value.v.date_time_value.time, T0);
         }},
        {"ReadAttribute answer: Attribute names an id", Read(R"(<Items Attribute="ENG_UNITS"/>)"),
         [](const OPCHDAResp& r) { EXPECT_EQ(r.ReadResponse.Items.at(0).AttributeID, 3u); }},
        {"ReadModifiedResponse: modified values",
         "<ReadModifiedResponse><ReadResult " + RB +
             R"( ServerState="indeterminate"/><RItemList><Items ClientItemHandle="1" ResultID="S_OK">)"
             R"(<ModifiedItemValues Timestamp="2023-11-14T22:13:20Z" ModificationTime="2023-11-14T22:13:25Z" )"
             R"(EditType="insertReplace" User="op"><Value type="unsignedInt">7</Value></ModifiedItemValues>)"
             R"(<ModifiedItemValues/></Items></RItemList><Errors ID="E_BUSY"/></ReadModifiedResponse>)",
         [](const OPCHDAResp& r) {
             EXPECT_EQ(r.type, 5);
             const ReadModifiedResp& b = r.ReadModifiedResponse;
             // ServerState indeterminate reads as 3 in the ReadResult of a modified answer.
             EXPECT_EQ(b.Reply.ServerState, 3);
             ASSERT_EQ(b.Items.size(), 1u);
             ASSERT_EQ(b.Items[0].Values.size(), 2u);
             const ModifiedItemValue& v = b.Items[0].Values[0];
             EXPECT_EQ(v.Value.v.unsigned_value, 7u);
             // ModificationTime is five seconds after Timestamp, so the two times are read into
             // separate fields.
             EXPECT_EQ(v.ModificationTime.date_time, T0 + 5);
             EXPECT_EQ(v.EditType, 3);
             EXPECT_EQ(v.User, "op");
             // A ModifiedItemValues with no attributes or children keeps EditType 0 and an empty
             // User. Its quality defaults to 0xC0, as plain item values do.
             const ModifiedItemValue& bare = b.Items[0].Values[1];
             EXPECT_EQ(bare.EditType, 0);
             EXPECT_EQ(bare.User, "");
             EXPECT_EQ(bare.Quality.Quality, 0xC0u);
             ASSERT_EQ(b.Errors.size(), 1u);
             EXPECT_EQ(b.Errors[0].ID, 201);
         }},
        {"UpdateResponse",
         "<UpdateResponse><UpdateResult " + RB +
             R"( ServerState="down"/><RItemList><Items ClientItemHandle="1" ResultID="S_REPLACED"/></RItemList>)"
             R"(</UpdateResponse>)",
         [](const OPCHDAResp& r) {
             // An UpdateResponse root sets type 15 and fills only UpdateResponse.
             EXPECT_EQ(r.type, 15);
             EXPECT_EQ(r.UpdateResponse.Reply.ServerState, 2);
             EXPECT_EQ(r.UpdateResponse.Items.at(0).ResultID, 233);
             // The other members of OPCHDAResp stay empty, so only the member named by the root is
             // filled.
             EXPECT_TRUE(r.ReadResponse.Items.empty());
         }},
        {"GetAggregatesResponse: fixed names",
         "<GetAggregatesResponse><GetAggregatesResult " + RB +
             R"(/><Aggregates Name="END" Description="last"/><Aggregates Name="NOAGGREGATE"/></GetAggregatesResponse>)",
         [](const OPCHDAResp& r) {
             EXPECT_EQ(r.type, 8);
             const auto& a = r.GetAggregatesResponse.Aggregates;
             ASSERT_EQ(a.size(), 2u);
             // END maps to fixed id 12. NOAGGREGATE maps to 0, and a missing Description leaves it
             // empty.
             EXPECT_EQ(a[0].ID, 12u);
             EXPECT_EQ(a[0].Name, "END");
             EXPECT_EQ(a[0].Description, "last");
             EXPECT_EQ(a[1].ID, 0u);
             EXPECT_EQ(a[1].Description, "");
         }},
        {"GetItemAttributesResponse: fixed names",
         "<GetItemAttributesResponse><GetItemAttributesResult " + RB +
             R"(/><ItemAttributes Name="DATA_TYPE" DataType="int" Description="t"/></GetItemAttributesResponse>)",
         [](const OPCHDAResp& r) {
             EXPECT_EQ(r.type, 7);
             const auto& a = r.GetItemAttributesResponse.Attributes;
             ASSERT_EQ(a.size(), 1u);
             // DATA_TYPE is a fixed name with id 1, and DataType="int" maps to SV_INT.
             EXPECT_EQ(a[0].ID, 1u);
             EXPECT_EQ(a[0].Name, "DATA_TYPE");
             EXPECT_EQ(a[0].DataType, SV_INT);
             EXPECT_EQ(a[0].Description, "t");
         }},
        {"namespace prefixes are ignored",
         "<s:ReadResponse xmlns:s=\"urn:x\"><s:ReadResult " + RB +
             R"(/><s:RItemList><s:Items s:ClientItemHandle="7"/></s:RItemList></s:ReadResponse>)",
         [](const OPCHDAResp& r) {
             // The prefix is dropped from element names and from attribute names alike, so
             // s:ClientItemHandle is read as ClientItemHandle.
             EXPECT_EQ(r.type, 9);
             EXPECT_EQ(r.ReadResponse.Items.at(0).ClientItemHandle, "7");
         }},
        {"an unknown child holding children of its own name is skipped whole",
         Read(R"(<Ext><Ext><Items ClientItemHandle="8"/></Ext></Ext><Items ClientItemHandle="7"/>)"),
         [](const OPCHDAResp& r) {
             // The skipper must count nesting depth. If it stopped at the first closing Ext, the
             // inner Items with handle 8 would be read as a second item.
             ASSERT_EQ(r.ReadResponse.Items.size(), 1u);
             EXPECT_EQ(r.ReadResponse.Items[0].ClientItemHandle, "7");
         }},
        {"an unknown root decodes with type 0", R"(<BrowseResponse/>)",
         [](const OPCHDAResp& r) { EXPECT_EQ(r.type, 0); }},
    };
    // Each case decodes into a fresh OPCHDAResp, so nothing from an earlier case can leak in.
    // ASSERT_TRUE ends the whole test at the first decode that fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OPCHDAResp resp;
        ASSERT_TRUE(Decode(c.xml, resp));
        c.check(resp);
    }
}

// Every answer here breaks one rule of the format, and the decoder must return false for it.
TEST(HDARespDecode, FailuresFailTheWholeAnswer)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"boolean yes", ReadValues(R"(<ItemValues><Value type="boolean">yes</Value></ItemValues>)")},
        {"boolean True", ReadValues(R"(<ItemValues><Value type="boolean">True</Value></ItemValues>)")},
        {"a double without digits", ReadValues(R"(<ItemValues><Value type="double">abc</Value></ItemValues>)")},
        {"a date-time value that is no time", ReadValues(R"(<ItemValues><Value type="dateTime">x</Value></ItemValues>)")},
        {"an unknown ResultID", Read(R"(<Items ResultID="E_SOMETHING"/>)")},
        {"an unknown error ID", Read("", R"(<Errors ID="E_SOMETHING"/>)")},
        {"an error without ID", Read("", R"(<Errors/>)")},
        {"an unknown Attribute name", Read(R"(<Items Attribute="RespDecNeverAnnounced"/>)")},
        {"an aggregate in small letters", Read(R"(<Items Aggregate="end"/>)")},
        {"an unknown EditType",
         "<ReadModifiedResponse><ReadResult " + RB +
             R"(/><RItemList><Items><ModifiedItemValues EditType="remove"/></Items></RItemList></ReadModifiedResponse>)"},
        {"an unknown ServerState", "<ReadResponse><ReadResult " + RB + R"( ServerState="on"/><RItemList/></ReadResponse>)"},
        {"a reply base without its handle",
         R"(<ReadResponse><ReadResult RcvTime="2023-11-14T22:13:20Z" ReplyTime="2023-11-14T22:13:20Z"/>)"
         R"(<RItemList/></ReadResponse>)"},
        {"a reply base without RcvTime",
         R"(<ReadResponse><ReadResult ReplyTime="2023-11-14T22:13:20Z" ClientRequestHandle="1"/><RItemList/>)"
         R"(</ReadResponse>)"},
        {"no reply base", R"(<ReadResponse><RItemList/></ReadResponse>)"},
        {"no RItemList", "<ReadResponse><ReadResult " + RB + "/></ReadResponse>"},
        {"two RItemList", "<ReadResponse><ReadResult " + RB + "/><RItemList/><RItemList/></ReadResponse>"},
        {"no Status", "<GetStatusResponse><GetStatusResult " + RB + "/></GetStatusResponse>"},
        {"a Status without StartTime", "<GetStatusResponse><GetStatusResult " + RB + "/><Status/></GetStatusResponse>"},
        {"a MaxReturnValues that is no number",
         "<GetStatusResponse><GetStatusResult " + RB +
             R"(/><Status StartTime="2023-11-14T00:00:00Z"><MaxReturnValues>many</MaxReturnValues></Status>)"
             R"(</GetStatusResponse>)"},
        {"an unknown UpdateCapability",
         "<GetStatusResponse><GetStatusResult " + RB +
             R"(/><Status StartTime="2023-11-14T00:00:00Z"><UpdateCapability>delete</UpdateCapability></Status>)"
             R"(</GetStatusResponse>)"},
        {"an attribute entry without DataType",
         "<GetItemAttributesResponse><GetItemAttributesResult " + RB +
             R"(/><ItemAttributes Name="DATA_TYPE"/></GetItemAttributesResponse>)"},
        {"an aggregate entry without Name",
         "<GetAggregatesResponse><GetAggregatesResult " + RB + R"(/><Aggregates/></GetAggregatesResponse>)"},
        {"malformed XML", "<ReadResponse><ReadResult " + RB + "/><RItemList>"},
    };
    // EXPECT_FALSE keeps the loop running, so every case is checked even after one fails. Only the
    // return value is tested, not what was left in resp.
    for (const auto& [name, xml] : cases) {
        SCOPED_TRACE(name);
        OPCHDAResp resp;
        EXPECT_FALSE(Decode(xml, resp));
    }
}

// Builds a GetItemAttributesResponse with one string-typed entry per name, in the given order.
// Names are pasted in without escaping, so they must not contain quotes, ampersands or angle
// brackets.
std::string AnnounceAttributes(const std::vector<std::string>& names)
{
    std::string xml = "<GetItemAttributesResponse><GetItemAttributesResult " + RB + "/>";
    for (const auto& name : names)
        xml += R"(<ItemAttributes Name=")" + name + R"(" DataType="string"/>)";
    return xml + "</GetItemAttributesResponse>";
}

// Runs in a process of its own (one test per process), so the registries
// start empty here.
TEST(HDARespDecode, AnnouncedNamesGetRegisteredIdsThatLaterAnswersAccept)
{
    // The ids expected below depend on which names are already registered, so an empty registry is
    // a precondition.
    ASSERT_TRUE(AttributeIDRegistry().Entries().empty());
    OPCHDAResp first;
    ASSERT_TRUE(Decode(AnnounceAttributes({"DATA_TYPE", "VendorA"}), first));
    const auto& a = first.GetItemAttributesResponse.Attributes;
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].ID, 1u);
    // The first new name gets 0x80000001, and later new names count up from there.
    EXPECT_EQ(a[1].ID, 0x80000001u);
    EXPECT_EQ(a[1].Name, "VendorA");

    OPCHDAResp second;
    ASSERT_TRUE(Decode(AnnounceAttributes({"VendorB", "VendorA", "vendora"}), second));
    const auto& b = second.GetItemAttributesResponse.Attributes;
    ASSERT_EQ(b.size(), 3u);
    // VendorB is new and takes the next id. VendorA keeps the id from the first answer. vendora
    // differs only in case, so it gets a third id.
    EXPECT_EQ(b[0].ID, 0x80000002u);
    EXPECT_EQ(b[1].ID, 0x80000001u);
    EXPECT_EQ(b[2].ID, 0x80000003u); // names compare exactly

    OPCHDAResp read;
    ASSERT_TRUE(Decode(Read(R"(<Items Attribute="VendorA"/>)"), read));
    // A read answer can name the announced attribute, and it resolves to the registered id.
    EXPECT_EQ(read.ReadResponse.Items.at(0).AttributeID, 0x80000001u);

    // Aggregates have a registry of their own.
    OPCHDAResp aggregates;
    ASSERT_TRUE(Decode("<GetAggregatesResponse><GetAggregatesResult " + RB +
                           R"(/><Aggregates Name="VendorA"/></GetAggregatesResponse>)",
                       aggregates));
    // The aggregate registry numbers independently, so VendorA gets 0x80000001 here as well, even
    // though the attribute registry already used that id.
    EXPECT_EQ(aggregates.GetAggregatesResponse.Aggregates.at(0).ID, 0x80000001u);
    OPCHDAResp processed;
    ASSERT_TRUE(Decode(Read(R"(<Items Aggregate="VendorA"/>)"), processed));
    EXPECT_EQ(processed.ReadResponse.Items.at(0).Aggregate, 0x80000001u);
}

// Both decodes run at once against the one shared attribute registry. Only the registry is shared;
// each thread fills its own response.
TEST(HDARespDecode, TwoThreadsAnnouncingOneNameGetOneId)
{
    // Each thread announces the same new names in its own order, many times.
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i)
        names.push_back("Shared" + std::to_string(i));
    // The reversed order makes the two threads meet the same new names from opposite ends, so both
    // may try to register a name at nearly the same moment.
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    OPCHDAResp left;
    OPCHDAResp right;
    // The flags are written inside the threads and read only after join, which orders the writes
    // before the reads.
    bool leftOk = false;
    bool rightOk = false;
    std::thread t1([&] { leftOk = Decode(AnnounceAttributes(names), left); });
    std::thread t2([&] { rightOk = Decode(AnnounceAttributes(reversed), right); });
    t1.join();
    t2.join();
    ASSERT_TRUE(leftOk && rightOk);
    const auto& l = left.GetItemAttributesResponse.Attributes;
    const auto& r = right.GetItemAttributesResponse.Attributes;
    ASSERT_EQ(l.size(), names.size());
    ASSERT_EQ(r.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        // l[i] holds names[i], and r lists the names in reverse, so names[i] sits at r[size - 1 -
        // i]. Both must carry one id, and the registry must return that id.
        EXPECT_EQ(l[i].ID, r[names.size() - 1 - i].ID) << names[i];
        EXPECT_EQ(AttributeIDRegistry().FindByName(names[i]), l[i].ID);
    }
    // Exactly 50 entries means no name was registered twice. This holds only because the registry
    // started empty in this process.
    EXPECT_EQ(AttributeIDRegistry().Entries().size(), names.size());
}

// Every answer our writer produces reads back to a record that the writer
// turns into the same text.
TEST(HDARespDecode, EveryAnswerReadsBackWhatTheWriterWrote)
{
    // Writes an answer into a 100000-byte buffer. Close must come before GetLength so the length
    // covers everything written.
    auto encode = [](const OPCHDAResp& resp) {
        std::vector<char> buffer(100000);
        TAVREL::QvExtensions::BufferEncoder enc(buffer.data(), static_cast<int32_t>(buffer.size()));
        CreateOPCHDARespEncoder(resp)->Encode(enc);
        enc.Close();
        std::string xml(buffer.data(), static_cast<size_t>(enc.GetLength()));
        // The loop repeats until no ".000000Z" is left. It runs on both encodings, so both texts
        // are normalised the same way before they are compared.
        for (size_t at; (at = xml.find(".000000Z")) != std::string::npos;)
            xml.replace(at, 8, "Z"); // a time read back without a fraction: the same instant
        return xml;
    };
    ReplyBase base;
    base.RcvTime = qv_date_time{T0, 0, 0, true, true};
    base.ReplyTime = qv_date_time{T0 + 1, 25, 0, true, true};
    base.ClientRequestHandle = "0000002A";
    base.ServerState = HDA_SERVER_UP;

    ItemValue value;
    value.Value.type = SV_INT;
    value.Value.v.int_value = -3;
    value.Timestamp = qv_date_time{T0, 5, 0, true, true};
    // Several quality bits and a vendor field are set, so a non-default quality must survive the
    // round trip.
    value.Quality.Quality = 0x58 | 0x1 | 0x200000;
    value.Quality.VendorField = 3;
    HDAItem item;
    item.Aggregate = 12;
    item.ClientItemHandle = "1";
    item.ItemName = "A";
    item.ResultID = 221;
    item.DiagnosticInfo = "diag";
    // The second value is default-built, so an empty value must round-trip too.
    item.Values = {value, ItemValue{}};
    ModifiedItemValue modified;
    // Assigning through the base reference copies only the ItemValue part of value into modified.
    // The modified-only fields are then set on their own.
    static_cast<ItemValue&>(modified) = value;
    modified.ModificationTime = qv_date_time{T0 + 9, 0, 0, true, true};
    modified.EditType = EDIT_DELETE;
    modified.User = "u";
    ModifiedHDAItem modifiedItem;
    modifiedItem.ClientItemHandle = "2";
    modifiedItem.Values = {modified};

    // Each fill builds one kind of answer, using the same six root types the hand-written cases
    // decode.
    std::vector<std::function<void(OPCHDAResp&)>> fills = {
        [&](OPCHDAResp& r) {
            r.type = 1;
            r.GetStatusResponse.Reply = base;
            r.GetStatusResponse.StartTime = qv_date_time{T0 - 10, 0, 0, true, true};
            r.GetStatusResponse.StatusInfo = "ok";
            r.GetStatusResponse.MaxReturnValues = 500;
            r.GetStatusResponse.UpdateCapability = 0x1F;
            r.GetStatusResponse.AnnotationCapability = 0x3;
            r.GetStatusResponse.SupportedInterfaceVersions = {1};
            r.GetStatusResponse.ProductVersion = "1.2.3";
        },
        [&](OPCHDAResp& r) {
            r.type = 9;
            r.ReadResponse.Reply = base;
            // A default HDAItem is included, so an item with no fields set must also come back
            // unchanged.
            r.ReadResponse.Items = {item, HDAItem{}};
            r.ReadResponse.Errors = {OPCError{"t", 202}};
        },
        [&](OPCHDAResp& r) {
            r.type = 5;
            r.ReadModifiedResponse.Reply = base;
            r.ReadModifiedResponse.Items = {modifiedItem};
        },
        [&](OPCHDAResp& r) {
            r.type = 7;
            r.GetItemAttributesResponse.Reply = base;
            r.GetItemAttributesResponse.Attributes = {ItemAttributeInfo{2, "DESCRIPTION", SV_STRING, "d"}};
        },
        [&](OPCHDAResp& r) {
            r.type = 8;
            r.GetAggregatesResponse.Reply = base;
            r.GetAggregatesResponse.Aggregates = {AggregateInfo{24, "ANNOTATIONS", "a"}};
        },
        [&](OPCHDAResp& r) {
            r.type = 15;
            r.UpdateResponse.Reply = base;
            HDAItem ok;
            ok.ClientItemHandle = "3";
            r.UpdateResponse.Items = {ok};
        },
    };
    // Each answer starts from a fresh record. The trace shows its type if a check fails.
    for (const auto& fill : fills) {
        OPCHDAResp resp;
        fill(resp);
        SCOPED_TRACE(resp.type);
        const std::string xml = encode(resp);
        OPCHDAResp back;
        // On failure, the written XML is printed to show what could not be read.
        ASSERT_TRUE(Decode(xml, back)) << xml;
        EXPECT_EQ(back.type, resp.type);
        // The comparison is made on text, not on record fields, so it covers only what the writer
        // emits.
        EXPECT_EQ(encode(back), xml);
    }
}

} // namespace

}  // namespace file_resp_decoder_test
