// Readable dumps of real-time data requests and responses: continuation lines
// on the default log, written only while the codec's dump bit is on.
#include <cinttypes>
#include <string>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/XML/OPCDAXMLDumpLines.h"
#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"
#include "runtime/slog.h"

namespace OPCDAXML {

namespace {

// Formats one continuation line on the default log control per call, with printf-style arguments.
#define DUMP(...) slogc(sLogCtrl, __VA_ARGS__)

// Shared lines go straight to the default log too.
void Line(const char* text) { slogc(sLogCtrl, "%s", text); }

// fraction chooses whether sub-second digits are written: item timestamps are written with them,
// while hold and start times are written without them.
std::string TimeText(const qv_date_time& t, bool fraction) { return DumpTimeText(t, fraction); }

// The shared helpers write through Line, which passes each text as a %s argument, so a percent
// sign inside a value is printed as it is.
void DumpValue(const std::string& p, const SimpleValue& value) { DumpValueLines(Line, p.c_str(), value); }

void DumpQuality(const std::string& p, const OPCQuality& quality)
{
    // The quality word is written as its field lines, then the vendor field on a line of its own.
    DumpQualityFieldLines(Line, p.c_str(), quality.Quality);
    DumpVendorQualityLine(Line, p.c_str(), quality.VendorField);
}

void DumpItem(const std::string& p, const ItemValue& item)
{
    const char* s = p.c_str();
    // Every field is printed even when empty, so an empty string shows as nothing after the colon;
    // the nested value and quality go two spaces deeper than p.
    DUMP("%sDiagnostic Info: %s", s, item.DiagnosticInfo.c_str());
    DUMP("%sValue:", s);
    DumpValue(p + "  ", item.Value);
    DUMP("%sQuality:", s);
    DumpQuality(p + "  ", item.Quality);
    DUMP("%sItem Path: %s", s, item.ItemPath.c_str());
    DUMP("%sItem Name: %s", s, item.ItemName.c_str());
    DUMP("%sClient Item Handle: %s", s, item.ClientItemHandle.c_str());
    // A zero date_time is printed as not present instead of being formatted as a time.
    if (item.Timestamp.date_time != 0)
        DUMP("%sTimestamp: %s", s, TimeText(item.Timestamp, true).c_str());
    else
        DUMP("%sTimestamp: not present", s);
    // The result code is printed by its name rather than as a number.
    DUMP("%sResult ID: %s", s, ResultIDName(item.ResultID));
}

void DumpProperty(const std::string& p, const ItemProperty& property)
{
    const char* s = p.c_str();
    DUMP("%sValue:", s);
    DumpValue(p + "  ", property.Value);
    DUMP("%sName: %s", s, property.Name.c_str());
    DUMP("%sDescription: %s", s, property.Description.c_str());
    DUMP("%sItem Path: %s", s, property.ItemPath.c_str());
    DUMP("%sItem Name: %s", s, property.ItemName.c_str());
    DUMP("%sResult ID: %s", s, ResultIDName(property.ResultID));
}

// Option times follow the NonZero rule, the same rule used for the reply base below.
void DumpOptions(const ReqOptions& o) { DumpOptionLines(Line, o, DumpTimeRule::NonZero); }

void DumpReplyBase(const ReplyBase& r)
{
    // The server state is passed in already turned into its name.
    DumpReplyBaseLines(Line, r, ServerStateName(r.ServerState), DumpTimeRule::NonZero);
}

void DumpErrors(const std::vector<OPCError>& errors) { DumpErrorLines(Line, errors, ResultIDName); }

// The lines every Read and Subscribe request item starts with.
template <class Item> void DumpReqItemHead(const Item& item)
{
    // Indented for an item inside a request item list; the caller adds the fields that only Read
    // or only Subscribe items have.
    DUMP("        Item:");
    DUMP("          Item Path: %s", item.ItemPath.c_str());
    DUMP("          Req Type: %s", ValueTypeName(item.ReqType));
    DUMP("          Item Name: %s", item.ItemName.c_str());
    DUMP("          Client Item Handle: %s", item.ClientItemHandle.c_str());
}

void DumpPropertyNames(const std::vector<std::string>& names)
{
    DUMP("    Property Names:");
    // An empty list prints only the heading.
    for (const auto& n : names)
        DUMP("      Property Name: %s", n.c_str());
}

void DumpItems(const std::vector<ItemValue>& items)
{
    DUMP("      Items:");
    for (const auto& item : items) {
        DUMP("        Item:");
        // Each item's fields go ten spaces in, under its own Item line.
        DumpItem("          ", item);
    }
}

// Both dumps test the HSDA bit of the comm log mask on each call, so turning the bit on or off
// takes effect with the next message.
bool DumpsOn() { return (zebCommLogMask & ZEB_COMM_HSDA_ED_MASK) != 0; }

} // namespace

void DumpHSDAReq(const HSDAReq& req)
{
    // With the bit off nothing is formatted, so the dump then costs only this test.
    if (!DumpsOn())
        return;
    DUMP("OPC DA XML Request:");
    // Any type outside the eight handled below, including 0 from a body that decoded to nothing,
    // prints only the heading.
    switch (req.type) {
    case HSDA_GET_STATUS:
        DUMP("  Get Status:");
        DUMP("    Client Request Handle: %s", req.GetStatus.ClientRequestHandle.c_str());
        break;
    case HSDA_READ: {
        const ReadReq& r = req.Read;
        DUMP("  Read:");
        DumpOptions(r.Options);
        DUMP("    Read Req Item List:");
        DUMP("      Items:");
        for (const auto& item : r.Items) {
            DumpReqItemHead(item);
            DUMP("          Max Age: %" PRId32, item.MaxAge);
        }
        // The per-item fields come first, then the list-level path, type and max age.
        DUMP("      Item Path: %s", r.ItemPath.c_str());
        DUMP("      Req Type: %s", ValueTypeName(r.ReqType));
        DUMP("      Max Age: %" PRId32, r.MaxAge);
        break;
    }
    case HSDA_WRITE: {
        const WriteReq& w = req.Write;
        DUMP("  Write:");
        DumpOptions(w.Options);
        DUMP("    Write Req Item List:");
        DumpItems(w.Items);
        DUMP("      Item Path: %s", w.ItemPath.c_str());
        // Printed at the request level, after the item list.
        DUMP("    Return Values On Reply: %s", BoolText(w.ReturnValuesOnReply));
        break;
    }
    case HSDA_SUBSCRIBE: {
        const SubscribeReq& s = req.Subscribe;
        DUMP("  Subscribe:");
        DumpOptions(s.Options);
        DUMP("    Subscribe Req Item List:");
        DUMP("      Items:");
        for (const auto& item : s.Items) {
            DumpReqItemHead(item);
            // Cast so %f always receives a double.
            DUMP("          Deadband: %f", static_cast<double>(item.Deadband));
            DUMP("          Sampling Rate: %" PRId32, item.RequestedSamplingRate);
            DUMP("          Enable Buffering: %s", BoolText(item.EnableBuffering));
        }
        DUMP("      Item Path: %s", s.ItemPath.c_str());
        DUMP("      Req Type: %s", ValueTypeName(s.ReqType));
        DUMP("      Deadband: %f", static_cast<double>(s.Deadband));
        DUMP("      Sampling Rate: %" PRId32, s.RequestedSamplingRate);
        DUMP("      Enable Buffering: %s", BoolText(s.EnableBuffering));
        DUMP("    Return Values On Reply: %s", BoolText(s.ReturnValuesOnReply));
        DUMP("    Ping Rate: %" PRId32, s.SubscriptionPingRate);
        break;
    }
    case HSDA_SUB_POLLED_REFRESH: {
        const SubPolledRefreshReq& p = req.SubPolledRefresh;
        DUMP("  Subscription Polled Refresh:");
        DumpOptions(p.Options);
        DUMP("    Server Sub Handles:");
        for (const auto& h : p.ServerSubHandles)
            DUMP("      Server Sub Handle: %s", h.c_str());
        // A zero date_time is printed as not present; a set hold time is printed without a
        // fraction.
        if (p.HoldTime.date_time != 0)
            DUMP("    Hold Time: %s", TimeText(p.HoldTime, false).c_str());
        else
            DUMP("    Hold Time: not present");
        DUMP("    Wait Time: %" PRId32, p.WaitTime);
        DUMP("    Return All Values: %s", BoolText(p.ReturnAllItems));
        break;
    }
    case HSDA_SUB_CANCEL:
        DUMP("  Subscription Cancel:");
        DUMP("    Server Sub Handle: %s", req.SubCancel.ServerSubHandle.c_str());
        DUMP("    Client Req Handle: %s", req.SubCancel.ClientRequestHandle.c_str());
        break;
    case HSDA_BROWSE: {
        const BrowseReq& b = req.Browse;
        DUMP("  Browse:");
        // The requested property names come before the handle and the filters.
        DumpPropertyNames(b.PropertyNames);
        DUMP("    Client Req Handle: %s", b.ClientRequestHandle.c_str());
        DUMP("    Item Path: %s", b.ItemPath.c_str());
        DUMP("    Item Name: %s", b.ItemName.c_str());
        DUMP("    Continuation Point: %s", b.ContinuationPoint.c_str());
        DUMP("    Max Elements: %" PRId32, b.MaxElementsReturned);
        DUMP("    Browse Filter: %s", BrowseFilterName(b.BrowseFilter));
        DUMP("    Element Name Filter: %s", b.ElementNameFilter.c_str());
        DUMP("    Vendor Filter: %s", b.VendorFilter.c_str());
        DUMP("    Return All Properties: %s", BoolText(b.ReturnAllProperties));
        DUMP("    Return Property Values: %s", BoolText(b.ReturnPropertyValues));
        DUMP("    Return Error Text: %s", BoolText(b.ReturnErrorText));
        break;
    }
    case HSDA_GET_PROPERTIES: {
        const GetPropertiesReq& g = req.GetProperties;
        DUMP("  Get Properties:");
        DUMP("    Item Identifiers:");
        // Each identifier prints only its path and name.
        for (const auto& id : g.ItemIDs) {
            DUMP("      Item Identifier:");
            DUMP("        Item Path: %s", id.ItemPath.c_str());
            DUMP("        Item Name: %s", id.ItemName.c_str());
        }
        DumpPropertyNames(g.PropertyNames);
        DUMP("    Client Req Handle: %s", g.ClientRequestHandle.c_str());
        DUMP("    Item Path: %s", g.ItemPath.c_str());
        DUMP("    Return All Properties: %s", BoolText(g.ReturnAllProperties));
        DUMP("    Return Property Values: %s", BoolText(g.ReturnPropertyValues));
        DUMP("    Return Error Text: %s", BoolText(g.ReturnErrorText));
        break;
    }
    default: break;
    }
}

void DumpHSDAResp(const HSDAResp& resp)
{
    // The same log mask test as for requests; nothing is formatted while the bit is off.
    if (!DumpsOn())
        return;
    DUMP("OPC DA XML Response:");
    switch (resp.type) {
    case HSDA_GET_STATUS: {
        const GetStatusResp& s = resp.GetStatus;
        DUMP("  Get Status:");
        DumpReplyBase(s.Result);
        DUMP("    Server Status:");
        // The start time is printed even when zero, unlike item timestamps and the hold time.
        DUMP("      Start Time: %s", TimeText(s.StartTime, false).c_str());
        DUMP("      Status Info: %s", s.StatusInfo.c_str());
        DUMP("      Vendor Info: %s", s.VendorInfo.c_str());
        DUMP("      Supported Versions:");
        for (int32_t v : s.SupportedInterfaceVersions)
            DUMP("        Supported Version: %s", InterfaceVersionName(v));
        DUMP("      Product Version: %s", s.ProductVersion.c_str());
        break;
    }
    case HSDA_READ:
    case HSDA_WRITE: {
        // Read and Write responses share the ReadResp layout, so one branch serves both, picking
        // the record and its heading by the type.
        const ReadResp& r = resp.type == HSDA_READ ? resp.Read : resp.Write;
        DUMP(resp.type == HSDA_READ ? "  Read:" : "  Write:");
        DumpReplyBase(r.Result);
        DUMP("    Reply Item List:");
        DumpItems(r.Items);
        DumpErrors(r.Errors);
        break;
    }
    case HSDA_SUBSCRIBE: {
        const SubscribeResp& s = resp.Subscribe;
        DUMP("  Subscribe:");
        DumpReplyBase(s.Result);
        DUMP("    Reply Item List:");
        // The list-wide revised rate comes first, then each item's own revised rate after its
        // common lines.
        DUMP("      Revised Sampling Rate: %" PRId32, s.RevisedSamplingRate);
        DUMP("      Items:");
        for (const auto& item : s.Items) {
            DUMP("        Item:");
            DumpItem("          ", item);
            DUMP("          Revised Sampling Rate: %" PRId32, item.RevisedSamplingRate);
        }
        DumpErrors(s.Errors);
        DUMP("    Server Sub Handle: %s", s.ServerSubHandle.c_str());
        break;
    }
    case HSDA_SUB_POLLED_REFRESH: {
        const SubPolledRefreshResp& p = resp.SubPolledRefresh;
        DUMP("  Subscription Polled Refresh:");
        DumpReplyBase(p.Result);
        DUMP("    Invalid Server Sub Handles:");
        for (const auto& h : p.InvalidServerSubHandles)
            DUMP("      Invalid Server Sub Handle: %s", h.c_str());
        DUMP("    Reply Item Lists:");
        // One reply list per subscription handle, each printed with its own items.
        for (const auto& list : p.ReplyLists) {
            DUMP("      Reply Item List:");
            DUMP("        Server Sub Handle: %s", list.SubscriptionHandle.c_str());
            DUMP("        Items:");
            for (const auto& item : list.Items) {
                DUMP("        Item:");
                DumpItem("          ", item);
            }
        }
        DumpErrors(p.Errors);
        // The overflow flag is printed after the errors, as the last line of the refresh.
        DUMP("    Buffer Overflow: %s", BoolText(p.DataBufferOverflow));
        break;
    }
    case HSDA_SUB_CANCEL:
        DUMP("  Subscription Cancel:");
        DUMP("    Client Req Handle: %s", resp.SubCancel.ClientRequestHandle.c_str());
        break;
    case HSDA_BROWSE: {
        const BrowseResp& b = resp.Browse;
        DUMP("  Browse:");
        DumpReplyBase(b.Result);
        DUMP("    Browse Elements:");
        // Each browse element prints its properties before its own name, path and flags.
        for (const auto& e : b.Elements) {
            DUMP("      Browse Element:");
            DUMP("        Item Properties:");
            for (const auto& property : e.Properties) {
                DUMP("          Item Property:");
                DumpProperty("            ", property);
            }
            DUMP("        Name: %s", e.Name.c_str());
            DUMP("        Item Path: %s", e.ItemPath.c_str());
            DUMP("        Item Name: %s", e.ItemName.c_str());
            DUMP("        Is Item: %s", BoolText(e.IsItem));
            DUMP("        Has Children: %s", BoolText(e.HasChildren));
        }
        DumpErrors(b.Errors);
        DUMP("    Continuation Point: %s", b.ContinuationPoint.c_str());
        DUMP("    More Elements: %s", BoolText(b.MoreElements));
        break;
    }
    case HSDA_GET_PROPERTIES: {
        const GetPropertiesResp& g = resp.GetProperties;
        DUMP("  Get Properties:");
        DumpReplyBase(g.Result);
        DUMP("    Property Reply Lists:");
        // Each property list prints its properties, then the item it belongs to and its own result
        // code.
        for (const auto& list : g.PropertyLists) {
            DUMP("      Property Reply List:");
            DUMP("        Item Properties:");
            for (const auto& property : list.Properties) {
                DUMP("          Item Property:");
                DumpProperty("            ", property);
            }
            DUMP("        Item Path: %s", list.ItemPath.c_str());
            DUMP("        Item Name: %s", list.ItemName.c_str());
            DUMP("        Result ID: %s", ResultIDName(list.ResultID));
        }
        DumpErrors(g.Errors);
        break;
    }
    // An unknown or zero type prints only the heading, as for requests.
    default: break;
    }
}

} // namespace OPCDAXML
