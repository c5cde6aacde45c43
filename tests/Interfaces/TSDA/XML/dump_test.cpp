// Readable dumps of historical requests and responses: silent without the
// codec's bit, and the exact lines of a few records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLEnc.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLRegistry.h"
#include "log_capture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_dump_test {

namespace {

using namespace OPCHDAXML;
using Lines = std::vector<std::string>;

constexpr int64_t T0 = 1700000000; // 11-14-2023 22:13:20 UTC

// Builds a timestamp from seconds and microseconds, with the other three fields fixed. These tests
// use seconds -1 for a time that is not set.
qv_date_time Utc(int64_t seconds, int32_t usec = 0) { return qv_date_time{seconds, usec, 0, true, true}; }

// The fixture turns the dump on, pins the time zone and captures what is logged. Each test then
// compares the captured lines as whole strings.
class HDADump : public ::testing::Test {
protected:
    // The dump functions write only while this bit is in the mask, so every test after the first
    // relies on it being set here.
    void SetUp() override { zebCommLogMask |= ZEB_COMM_TSDA_ED_MASK; }
    // Restores the value captured when the fixture was built, so a test that clears or adds bits
    // leaves the global mask as it found it.
    void TearDown() override { zebCommLogMask = saved_; }

    // Initialised at construction, which runs before SetUp, so it holds the mask from before the
    // bit is added.
    uint32_t saved_ = zebCommLogMask;
    // With the zone fixed to UTC, the expected clock texts, which are written in UTC, hold on any
    // host.
    holtar_test::TzPin tz_{"UTC0"};
    // typed() gives each line with its category prefix and lines() gives it without, as the first
    // request test shows.
    holtar_test::LineCapture capture_;
};

TEST_F(HDADump, NothingWithoutTheBit)
{
    // SetUp has already set the bit. Clearing it here checks that neither dump writes anything,
    // not even its head line.
    zebCommLogMask &= ~ZEB_COMM_TSDA_ED_MASK;
    OPCHDAReq req;
    req.type = HDA_GET_STATUS;
    OPCHDAResp resp;
    resp.type = HDA_READ_RESPONSE;
    DumpTSDAReq(req);
    DumpTSDAResp(resp);
    EXPECT_TRUE(capture_.everyLog().empty());
}

TEST_F(HDADump, HeadLineAndShortRequests)
{
    // A type the dump has no section for still gets the head line and nothing more. typed() shows
    // the category that line is logged under.
    OPCHDAReq other;
    other.type = 9;
    DumpTSDAReq(other);
    ASSERT_EQ(capture_.typed(), Lines{"ZEB_COMM_TSDA_ED|OPCHDA XML Request:"});

    capture_.clear();
    OPCHDAReq attributes;
    // With an empty handle, only the section heading is written.
    attributes.type = HDA_GET_ITEM_ATTRIBUTES;
    DumpTSDAReq(attributes);
    EXPECT_EQ(capture_.lines(), (Lines{"OPCHDA XML Request:", "  GetItemAttributes:"}));

    capture_.clear();
    // Once the handle is non-empty, it gets a line of its own.
    attributes.GetItemAttributes = "0000000B";
    DumpTSDAReq(attributes);
    EXPECT_EQ(capture_.lines(),
              (Lines{"OPCHDA XML Request:", "  GetItemAttributes:", "  ClientRequestHandle: 0000000B"}));
}

TEST_F(HDADump, ReadRawLines)
{
    OPCHDAReq req;
    req.type = HDA_READ_RAW;
    ReadRawReq& r = req.ReadRaw;
    r.StartTime = Utc(-1); // not set: no line
    r.EndTime = Utc(0);    // set
    r.NumValues = 5;
    r.Bounds = true;
    r.Options.RequestDeadline = Utc(T0);
    r.Options.ClientRequestHandle = "2A";
    ReadReqItem item;
    item.Aggregate = 0;
    item.AttributeIDs = {1, 258};
    item.ItemPath = "P";
    item.ItemName = "A";
    item.ClientItemHandle = "1";
    r.ItemList.Items = {item};
    r.ItemList.ReqType = SV_DOUBLE;
    r.ItemList.MaxAge = 7;
    // Options left as constructed still print: error text true and the other four false. The
    // list's own Item Path prints empty, and attribute ids 1 and 258 print as DATA_TYPE and
    // ITEM_PATH_NAME.
    DumpTSDAReq(req);
    EXPECT_EQ(capture_.lines(), (Lines{
                                    "OPCHDA XML Request:",
                                    "  ReadRaw:",
                                    "  End Time: 01-01-1970 00:00:00",
                                    "  Number of Values: 5",
                                    "  Bounds: true",
                                    "    Request Options:",
                                    "      Return Error Text: true",
                                    "      Return Diagnostic Info: false",
                                    "      Return Item Time: false",
                                    "      Return Item Path: false",
                                    "      Return Item Name: false",
                                    "      Req Deadline: 11-14-2023 22:13:20",
                                    "      Client Req Handle: 2A",
                                    "    Read Req Item List:",
                                    "      Items:",
                                    "        Item:",
                                    "          Aggregate: NOAGGREGATE",
                                    "          Attribute: DATA_TYPE",
                                    "          Attribute: ITEM_PATH_NAME",
                                    "          Item Path: P",
                                    "          Item Name: A",
                                    "          Client Item Handle: 1",
                                    "      Item Path: ",
                                    "      Req Type: double",
                                    "      Max Age: 7",
                                }));
}

TEST_F(HDADump, ReadProcessedResampleAndDeleteAtTime)
{
    OPCHDAReq req;
    req.type = HDA_READ_PROCESSED;
    // The expected lines show the field order as sign (1 prints Negative), years, months, days,
    // hours, minutes, seconds, microseconds. So 2, 3, 4, 5 and 6 land on days through
    // microseconds.
    req.ReadProcessed.ResampleInterval = qv_duration{1, 0, 0, 2, 3, 4, 5, 6, 1};
    req.ReadProcessed.ResampleIntervalSet = true;
    DumpTSDAReq(req);
    const Lines lines = capture_.lines();
    // Only the first eleven lines are compared, and the assertion stops the slice from running
    // past a shorter capture.
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 11),
              (Lines{"OPCHDA XML Request:", "  ReadProcessed:", "  Resample Interval:", "    Pos/Neg: Negative",
                     "    Years: 0", "    Months: 0", "    Days: 2", "    Hours: 3", "    Minutes: 4", "    Seconds: 5",
                     "    Microseconds: 6"}));

    capture_.clear();
    OPCHDAReq del;
    del.type = HDA_DELETE_AT_TIME;
    del.DeleteAtTime.Timestamps = {Utc(T0)};
    DumpTSDAReq(del);
    // The timestamp sits at ten spaces of indent, and the item list heading is written even though
    // the list is empty.
    EXPECT_TRUE(capture_.has("          Timestamp: 11-14-2023 22:13:20"));
    EXPECT_TRUE(capture_.has("    Update Req Item List:"));
}

TEST_F(HDADump, ReadResponseLines)
{
    OPCHDAResp resp;
    resp.type = HDA_READ_RESPONSE;
    ReadResp& r = resp.ReadResponse;
    // A receive time at seconds 0 prints Not Present, while a request end time at 0 printed a
    // date.
    r.Reply.RcvTime = Utc(0);
    // Reply times print the microsecond count after a dot as it stands: 5 microseconds gives ".5",
    // not ".000005".
    r.Reply.ReplyTime = Utc(T0, 5);
    r.Reply.ClientRequestHandle = "2A";
    r.Reply.ServerState = HDA_SERVER_UP;
    HDAItem item;
    // Aggregate 3 prints AVERAGE. The response line keeps a space before its colon, unlike the
    // request's "Aggregate:".
    item.Aggregate = 3;
    item.ClientItemHandle = "1";
    // Result 219 prints E_MAXEXCEEDED, and error 202 further down prints E_FAIL.
    item.ResultID = 219;
    ItemValue override;
    override.Value.type = SV_DOUBLE;
    override.Value.v.double_value = 1.5;
    // The test expects this value to print as Good - Local Override with HDA Quality Raw. It gets
    // no User Quality line because its vendor field is zero.
    override.Quality.Quality = 0xD8 | 0x40000;
    override.Timestamp = Utc(T0, 5);
    ItemValue vendor;
    vendor.Value.type = SV_BOOLEAN;
    vendor.Value.v.boolean_value = true;
    vendor.Quality.Quality = 0xC0;
    // A non-zero vendor field adds a User Quality line in hex, so 5 gives 0x5.
    vendor.Quality.VendorField = 5;
    // With zero microseconds the timestamp still ends in ".0".
    vendor.Timestamp = Utc(T0, 0);
    item.Values = {override, vendor};
    r.Items = {item};
    r.Errors = {OPCError{"failed", 202}};
    DumpTSDAResp(resp);
    EXPECT_EQ(capture_.lines(), (Lines{
                                    "OPCHDA XML Response:",
                                    "  ReadResponse:",
                                    "    Reply Base:",
                                    "      Receive Time: Not Present",
                                    "      Reply Time: 11-14-2023 22:13:20.5",
                                    "      Client Req Handle: 2A",
                                    "      Server State: up",
                                    "    Reply Item List:",
                                    "      Items:",
                                    "        Item:",
                                    "          Diagnostic Info: ",
                                    "          Aggregate : AVERAGE",
                                    "          Item Path: ",
                                    "          Item Name: ",
                                    "          Client Item Handle: 1",
                                    "          Result ID: E_MAXEXCEEDED",
                                    "          Value:",
                                    "            Type: Double",
                                    "            Value: 1.5",
                                    "          Quality:",
                                    "            Quality: Good - Local Override",
                                    "            Limits: None",
                                    "            HDA Quality: Raw",
                                    "          Timestamp: 11-14-2023 22:13:20.5",
                                    "          Value:",
                                    "            Type: Boolean",
                                    "            Value: true",
                                    "          Quality:",
                                    "            Quality: Good",
                                    "            Limits: None",
                                    "            HDA Quality: None",
                                    "            User Quality: 0x5",
                                    "          Timestamp: 11-14-2023 22:13:20.0",
                                    "    OPC Errors:",
                                    "      OPC Error:",
                                    "        Text: failed",
                                    "        ID: E_FAIL",
                                }));
}

TEST_F(HDADump, ModifiedValuesStatusAndCatalogues)
{
    OPCHDAResp modified;
    modified.type = HDA_READ_MODIFIED;
    ModifiedHDAItem item;
    ModifiedItemValue value;
    // A set modification time prints with no fraction, which the check for "22:13:20." confirms by
    // its absence.
    value.ModificationTime = Utc(T0, 0);
    value.EditType = EDIT_REPLACE;
    value.User = "op";
    // A default value prints the not-present line and neither Edit Type nor User, so each of those
    // labels comes only from the first value.
    ModifiedItemValue bare;
    item.Values = {value, bare};
    modified.ReadModifiedResponse.Items = {item};
    DumpTSDAResp(modified);
    EXPECT_TRUE(capture_.has("          Modification Time: 11-14-2023 22:13:20"));
    EXPECT_FALSE(capture_.has("22:13:20."));
    EXPECT_TRUE(capture_.has("          Edit Type: replace"));
    EXPECT_TRUE(capture_.has("          User: op"));
    EXPECT_TRUE(capture_.has("          :Modification Time not present"));
    // has and count match text within a line, so these find the indented lines by their labels
    // alone; whole-line matching would count zero here.
    EXPECT_EQ(capture_.count("Edit Type:"), 1u);
    EXPECT_EQ(capture_.count("User:"), 1u);

    capture_.clear();
    OPCHDAResp status;
    status.type = HDA_GET_STATUS;
    status.GetStatusResponse.StartTime = Utc(T0, 7);
    // The two capability bits print one name each, under their heading, in the order shown.
    status.GetStatusResponse.UpdateCapability = UPDATE_CAP_INSERT | UPDATE_CAP_DELETE_AT_TIME;
    status.GetStatusResponse.AnnotationCapability = ANNOTATION_CAP_READ;
    // Version 1 prints XML_HDA_Version_1_0.
    status.GetStatusResponse.SupportedInterfaceVersions = {1};
    status.GetStatusResponse.MaxReturnValues = 100;
    status.GetStatusResponse.ProductVersion = "4.2.1";
    DumpTSDAResp(status);
    const Lines lines = capture_.lines();
    // The status block is found by its heading and compared from there to the end, so the lines
    // before it need not be known. Empty status and vendor texts still get lines.
    const int at = capture_.index_of("    Server Status:");
    ASSERT_GE(at, 0);
    EXPECT_EQ(Lines(lines.begin() + at, lines.end()),
              (Lines{"    Server Status:", "      Start Time: 11-14-2023 22:13:20", "      Status Info: ",
                     "      Vendor Info: ", "      Max Return Values: 100", "      Update Capabilities:",
                     "        insert", "        deleteAtTime", "      Annotation Capabilities:", "        read",
                     "      Supported Versions:", "        Supported Version: XML_HDA_Version_1_0",
                     "      Product Version: 4.2.1"}));

    capture_.clear();
    // The id comes from the registry at run time, so the expectation is built from the same value
    // rather than from a fixed number.
    const uint32_t vendorAggregate = ReadAggregateID("DumpTestAggregate");
    OPCHDAResp aggregates;
    aggregates.type = HDA_GET_AGGREGATES;
    aggregates.GetAggregatesResponse.Aggregates = {AggregateInfo{vendorAggregate, "DumpTestAggregate", "d"}};
    DumpTSDAResp(aggregates);
    EXPECT_TRUE(capture_.has("        ID: " + std::to_string(vendorAggregate)));
    EXPECT_TRUE(capture_.has("        Name: DumpTestAggregate"));

    capture_.clear();
    OPCHDAResp attributes;
    attributes.type = HDA_GET_ITEM_ATTRIBUTES;
    attributes.GetItemAttributesResponse.Attributes = {ItemAttributeInfo{0xFFFFFFF0u, "Unregistered", SV_INT, ""}};
    DumpTSDAResp(attributes);
    EXPECT_TRUE(capture_.has("        Name: Unregistered")); // the entry's own name as fallback
}

} // namespace

}  // namespace file_dump_test
