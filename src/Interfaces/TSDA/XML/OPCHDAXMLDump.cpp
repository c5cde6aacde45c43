// Readable dumps of historical data requests and responses: a head line under
// ZEB_COMM_TSDA_ED, then continuation lines, each written only while the
// codec's dump bit is on (a mask change during a dump only cuts it short).
#include <cinttypes>
#include <string>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/XML/OPCDAXMLDumpLines.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLEnc.h"

namespace OPCHDAXML {

// The dumps belong to the codec's writer in the log headers.
static const char* const thisFileName = "Interfaces/TSDA/XML/OPCHDAXMLEnc";

namespace {

// Each DUMP writes one continuation line and is checked against the dump bit on its own.
#define DUMP(...) ZEB_COMM_TSDA_ED_CONT(__VA_ARGS__)

using OPCDAXML::BoolText;

// Shared lines are checked against the bit like the others.
void Line(const char* text) { DUMP("%s", text); }

// The false and true arguments choose whether the time's fraction of a second is shown.
std::string LocalTime(const qv_date_time& t) { return OPCDAXML::DumpTimeText(t, false); }
std::string LocalTimeFraction(const qv_date_time& t) { return OPCDAXML::DumpTimeText(t, true); }

// Start and end times of requests are shown when set (seconds not negative).
void DumpTimeRange(const qv_date_time& start, const qv_date_time& end)
{
    // Zero seconds count as set and are shown. Only a negative value hides the line.
    if (start.date_time >= 0)
        DUMP("  Start Time: %s", LocalTime(start).c_str());
    if (end.date_time >= 0)
        DUMP("  End Time: %s", LocalTime(end).c_str());
}

// The shared option lines are given DumpTimeRule::Positive as their time rule.
void DumpOptions(const ReqOptions& o) { OPCDAXML::DumpOptionLines(Line, o, OPCDAXML::DumpTimeRule::Positive); }

void DumpTimestamps(const std::vector<qv_date_time>& times)
{
    for (const auto& t : times)
        DUMP("          Timestamp: %s", LocalTime(t).c_str());
}

void DumpResample(const qv_duration& d)
{
    DUMP("  Resample Interval:");
    // Any nonzero sign prints as Negative. The fields are printed as stored, not normalized.
    DUMP("    Pos/Neg: %s", d.sign != 0 ? "Negative" : "Positive");
    DUMP("    Years: %" PRId32, d.years);
    DUMP("    Months: %" PRId32, d.months);
    DUMP("    Days: %" PRId32, d.days);
    DUMP("    Hours: %" PRId32, d.hours);
    DUMP("    Minutes: %" PRId32, d.minutes);
    DUMP("    Seconds: %" PRId32, d.seconds);
    DUMP("    Microseconds: %" PRId32, d.microseconds);
}

// Read and update item lists show the same lines; values are not dumped.
template <class Item> void DumpItemList(const char* title, const ReqItemList<Item>& list)
{
    DUMP("%s", title);
    DUMP("      Items:");
    for (const auto& item : list.Items) {
        DUMP("        Item:");
        DUMP("          Aggregate: %s", AggregateIDName(item.Aggregate).c_str());
        // Every requested attribute id gets its own line, named through AttributeIDName.
        for (uint32_t id : item.AttributeIDs)
            DUMP("          Attribute: %s", AttributeIDName(id).c_str());
        DUMP("          Item Path: %s", item.ItemPath.c_str());
        DUMP("          Item Name: %s", item.ItemName.c_str());
        DUMP("          Client Item Handle: %s", item.ClientItemHandle.c_str());
    }
    DUMP("      Item Path: %s", list.ItemPath.c_str());
    DUMP("      Req Type: %s", ValueTypeName(list.ReqType));
    DUMP("      Max Age: %" PRId32, list.MaxAge);
}

void DumpList(const ReadReqItemList& list) { DumpItemList("    Read Req Item List:", list); }
void DumpList(const UpdateReqItemList& list) { DumpItemList("    Update Req Item List:", list); }

// A request's lines: its title, its time range (the forms with one), the
// lines only it has (own), its options, the time stamps (the at-time forms),
// then its item list.
template <class Req, class Own = void (*)()> void DumpRequest(const char* title, const Req& r, Own own = [] {})
{
    DUMP("%s", title);
    if constexpr (requires { r.StartTime; })
        DumpTimeRange(r.StartTime, r.EndTime);
    own();
    DumpOptions(r.Options);
    if constexpr (requires { r.Timestamps; })
        DumpTimestamps(r.Timestamps);
    DumpList(r.ItemList);
}

void DumpQualityLines(const char* p, const HDAQuality& quality)
{
    static const char* const flagTexts[] = {"Extra Data", "Interpolated", "Raw",       "Calculated", "No Bound",
                                            "No Data",    "Data Lost",    "Conversion", "Partial"};
    const uint32_t q = quality.Quality;
    OPCDAXML::DumpQualityFieldLines(Line, p, q);
    // HDA flags sit from bit 16 upward, so a word above 0xFFFF has at least one such bit. For
    // example, 0x20000 is bit 1 of that range and prints "Interpolated".
    if (q > 0xFFFF) {
        // Only the nine bits 16 to 24 are named, in the order of flagTexts.
        for (int bit = 0; bit < 9; ++bit) {
            if ((q & (0x10000u << bit)) != 0)
                DUMP("%sHDA Quality: %s", p, flagTexts[bit]);
        }
    } else {
        DUMP("%sHDA Quality: None", p);
    }
    OPCDAXML::DumpVendorQualityLine(Line, p, quality.VendorField);
}

// P (10 spaces) indents the item's own lines and P2 (12 spaces) the value and quality lines nested
// under them.
constexpr const char* P = "          ";   // item blocks
constexpr const char* P2 = "            "; // value and quality lines

void DumpValueBlock(const ItemValue& value)
{
    DUMP("%sValue:", P);
    OPCDAXML::DumpValueLines(Line, P2, value.Value);
    DUMP("%sQuality:", P);
    DumpQualityLines(P2, value.Quality);
    // A timestamp of zero seconds or less counts as absent here, unlike the request times, where
    // zero is shown.
    if (value.Timestamp.date_time > 0)
        DUMP("%sTimestamp: %s", P, LocalTimeFraction(value.Timestamp).c_str());
    else
        DUMP("%sTimestamp: not present", P);
}

void DumpModifiedValueBlock(const ModifiedItemValue& value)
{
    DumpValueBlock(value);
    const qv_date_time& m = value.ModificationTime;
    if (m.date_time > 0)
        DUMP("%sModification Time: %s", P,
             OPCDAXML::DumpTimeText(m.date_time, m.microseconds, m.microseconds > 0).c_str());
    else
        DUMP("%s:Modification Time not present", P);
    // Edit type 0 means unset and prints no line, and an empty user prints none either.
    if (value.EditType != 0)
        DUMP("%sEdit Type: %s", P, EditTypeName(value.EditType));
    if (!value.User.empty())
        DUMP("%sUser: %s", P, value.User.c_str());
}

void DumpReplyBase(const ReplyBase& r)
{
    // The server state is turned into text here and handed to the shared reply lines.
    OPCDAXML::DumpReplyBaseLines(Line, r, ServerStateName(r.ServerState), OPCDAXML::DumpTimeRule::Positive);
}

// ResultIDName is passed so that the shared error lines can name each result code.
void DumpErrors(const std::vector<OPCError>& errors) { OPCDAXML::DumpErrorLines(Line, errors, ResultIDName); }

void DumpValueBlocks(const std::vector<ItemValue>& values)
{
    for (const auto& value : values)
        DumpValueBlock(value);
}

void DumpValueBlocks(const std::vector<ModifiedItemValue>& values)
{
    // The overload is chosen by element type, so ReadModified replies print the modification lines
    // as well.
    for (const auto& value : values)
        DumpModifiedValueBlock(value);
}

// ReadResponse, UpdateResponse and ReadModifiedResponse; read items show
// their attribute and aggregate when set.
template <class Resp> void DumpReadShape(const char* title, const Resp& r)
{
    DUMP("%s", title);
    DumpReplyBase(r.Reply);
    DUMP("    Reply Item List:");
    DUMP("      Items:");
    for (const auto& item : r.Items) {
        DUMP("        Item:");
        DUMP("%sDiagnostic Info: %s", P, item.DiagnosticInfo.c_str());
        // Only item types with an AttributeID field print these two lines. Either line is left out
        // when its id is 0.
        if constexpr (requires { item.AttributeID; }) {
            if (item.AttributeID != 0)
                DUMP("%sAttribute : %s", P, AttributeIDName(item.AttributeID).c_str());
            if (item.Aggregate != 0)
                DUMP("%sAggregate : %s", P, AggregateIDName(item.Aggregate).c_str());
        }
        DUMP("%sItem Path: %s", P, item.ItemPath.c_str());
        DUMP("%sItem Name: %s", P, item.ItemName.c_str());
        DUMP("%sClient Item Handle: %s", P, item.ClientItemHandle.c_str());
        DUMP("%sResult ID: %s", P, ResultIDName(item.ResultID));
        DumpValueBlocks(item.Values);
    }
    DumpErrors(r.Errors);
}

template <class Code> void DumpBits(const std::vector<CodeName<Code>>& names, Code bits)
{
    // A row prints when any of its bits are set in the word. A row with code 0 never prints.
    for (const auto& row : names)
        if ((bits & row.code) != 0)
            DUMP("        %s", row.name);
}

// The mask is read at each call, so turning the bit off mid-dump stops the remaining lines.
bool DumpsOn() { return (zebCommLogMask & ZEB_COMM_TSDA_ED_MASK) != 0; }

} // namespace

void DumpTSDAReq(const OPCHDAReq& req)
{
    // Returning early skips the head line and building any text when dumps are off.
    if (!DumpsOn())
        return;
    ZEB_COMM_TSDA_ED_LOG("OPCHDA XML Request:");
    switch (req.type) {
    case HDA_GET_STATUS:
        DUMP("  Get Status:");
        DUMP("    Client Request Handle: %s", req.GetStatus.c_str());
        break;
    case HDA_READ_RAW: {
        const ReadRawReq& r = req.ReadRaw;
        DumpRequest("  ReadRaw:", r, [&r] {
            DUMP("  Number of Values: %" PRId32, r.NumValues);
            DUMP("  Bounds: %s", BoolText(r.Bounds));
        });
        break;
    }
    case HDA_READ_PROCESSED: {
        const ReadProcessedReq& r = req.ReadProcessed;
        DumpRequest("  ReadProcessed:", r, [&r] {
            if (r.ResampleIntervalSet)
                DumpResample(r.ResampleInterval);
        });
        break;
    }
    // ReadAtTime has no lines of its own. DumpRequest prints its Timestamps instead of a time
    // range.
    case HDA_READ_AT_TIME: DumpRequest("  ReadAtTime:", req.ReadAtTime); break;
    case HDA_READ_MODIFIED: {
        const ReadRawReq& r = req.ReadModified;
        // ReadModified shares the raw request's type but prints only the value count, not Bounds.
        DumpRequest("  ReadModified:", r, [&r] { DUMP("  Num Values: %" PRId32, r.NumValues); });
        break;
    }
    case HDA_READ_ATTRIBUTE: DumpRequest("  ReadAttribute:", req.ReadAttribute); break;
    case HDA_GET_ITEM_ATTRIBUTES:
        DUMP("  GetItemAttributes:");
        // The handle line is written only when the handle is not empty, unlike GetStatus and
        // GetAggregates, which always print it.
        if (!req.GetItemAttributes.empty())
            DUMP("  ClientRequestHandle: %s", req.GetItemAttributes.c_str());
        break;
    case HDA_GET_AGGREGATES:
        DUMP("  Get Aggregates:");
        DUMP("    Client Request Handle: %s", req.GetAggregates.c_str());
        break;
    case HDA_DELETE_AT_TIME: DumpRequest("  DeleteAtTime:", req.DeleteAtTime); break;
    case HDA_DELETE_RAW: DumpRequest("  DeleteRaw:", req.DeleteRaw); break;
    case HDA_INSERT: DumpRequest("  Insert:", req.Insert); break;
    case HDA_REPLACE: DumpRequest("  Replace:", req.Replace); break;
    case HDA_INSERT_REPLACE: DumpRequest("  InsertReplace:", req.InsertReplace); break;
    default: break;
    }
}

void DumpTSDAResp(const OPCHDAResp& resp)
{
    if (!DumpsOn())
        return;
    ZEB_COMM_TSDA_ED_LOG("OPCHDA XML Response:");
    switch (resp.type) {
    case HDA_GET_STATUS: {
        const GetStatusResp& s = resp.GetStatusResponse;
        DUMP("  Get Status Response:");
        DumpReplyBase(s.Reply);
        DUMP("    Server Status:");
        DUMP("      Start Time: %s", LocalTime(s.StartTime).c_str());
        DUMP("      Status Info: %s", s.StatusInfo.c_str());
        DUMP("      Vendor Info: %s", s.VendorInfo.c_str());
        DUMP("      Max Return Values: %" PRId32, s.MaxReturnValues);
        DUMP("      Update Capabilities:");
        DumpBits(UpdateCapabilityNames(), s.UpdateCapability);
        DUMP("      Annotation Capabilities:");
        DumpBits(AnnotationCapabilityNames(), s.AnnotationCapability);
        DUMP("      Supported Versions:");
        for (int32_t version : s.SupportedInterfaceVersions)
            DUMP("        Supported Version: %s", InterfaceVersionName(version));
        DUMP("      Product Version: %s", s.ProductVersion.c_str());
        break;
    }
    case HDA_READ_RESPONSE: DumpReadShape("  ReadResponse:", resp.ReadResponse); break;
    case HDA_UPDATE_RESPONSE: DumpReadShape("  UpdateResponse:", resp.UpdateResponse); break;
    case HDA_READ_MODIFIED: DumpReadShape("  ReadModifiedResponse:", resp.ReadModifiedResponse); break;
    case HDA_GET_ITEM_ATTRIBUTES: {
        const GetItemAttributesResp& r = resp.GetItemAttributesResponse;
        DUMP("  GetItemAttributesResponse:");
        DUMP("    GetItemAttributesResult:");
        DumpReplyBase(r.Reply);
        DUMP("    Item Attributes:");
        for (const auto& a : r.Attributes) {
            DUMP("      Item:");
            // The decoded name is passed along with the id when naming each attribute.
            DUMP("        Name: %s", AttributeIDName(a.ID, a.Name.c_str()).c_str());
            DUMP("        Description: %s", a.Description.c_str());
        }
        break;
    }
    case HDA_GET_AGGREGATES: {
        const GetAggregatesResp& r = resp.GetAggregatesResponse;
        DUMP("  GetAggregatesResponse:");
        DUMP("    GetAggregatesResult:");
        DumpReplyBase(r.Reply);
        DUMP("    Aggregates:");
        for (const auto& a : r.Aggregates) {
            DUMP("      Aggregate:");
            // Unsigned, so that a registered id (from 0x80000001) shows as itself.
            DUMP("        ID: %" PRIu32, a.ID);
            DUMP("        Name: %s", AggregateIDName(a.ID).c_str());
            DUMP("        Description: %s", a.Description.c_str());
        }
        break;
    }
    default: break;
    }
}

} // namespace OPCHDAXML
