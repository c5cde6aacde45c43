// Readable dumps of real-time data requests and responses: continuation lines
// on the default log, written only while the codec's dump bit is on.
#include <cinttypes>
#include <string>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"
#include "runtime/slog.h"

namespace OPCDAXML {

namespace {

#define DUMP(...) slogc(sLogCtrl, __VA_ARGS__)

// Local time of the seconds, with ".microseconds" when asked.
std::string TimeText(int64_t seconds, int32_t microseconds, bool fraction)
{
    char buf[64] = "";
    format_local_time(seconds, buf, sizeof buf);
    std::string text = buf;
    if (fraction) {
        // Appended in two steps: g++ 12 at -O3 warns falsely on "." + string.
        text += '.';
        text += std::to_string(microseconds);
    }
    return text;
}

std::string TimeText(const qv_date_time& t, bool fraction) { return TimeText(t.date_time, t.microseconds, fraction); }

const char* QualityText(uint32_t field)
{
    switch (field) {
    case 0x00: return "Bad";
    case 0x04: return "Bad - Configuration";
    case 0x08: return "Bad - Not Connected";
    case 0x0C: return "Bad - Device Failure";
    case 0x10: return "Bad - Sensor Failure";
    case 0x14: return "Bad - Last Known Value";
    case 0x18: return "Bad - Comm Failure";
    case 0x1C: return "Bad - Out Of Service";
    case 0x40: return "Uncertain";
    case 0x44: return "Uncertain - Last Usable Value";
    case 0x50: return "Uncertain - Sensor Not Accurate";
    case 0x54: return "Uncertain - EU Exceeded";
    case 0x58: return "Uncertain - Sub Normal";
    case 0xC0: return "Good";
    case 0xD8: return "Good - Local Override";
    default: return nullptr;
    }
}

void DumpValue(const std::string& p, const SimpleValue& value)
{
    const char* s = p.c_str();
    switch (value.type) {
    case SV_NULL: DUMP("%sType: Null", s); break;
    case SV_STRING:
        DUMP("%sType: String", s);
        DUMP("%sValue: %s", s, value.v.string_value.c_str());
        break;
    case SV_BOOLEAN:
        DUMP("%sType: Boolean", s);
        DUMP("%sValue: %s", s, BoolText(value.v.boolean_value));
        break;
    case SV_INT:
        DUMP("%sType: Int", s);
        DUMP("%sValue: %" PRId32, s, value.v.int_value);
        break;
    case SV_UNSIGNED:
        DUMP("%sType: Unsigned", s);
        DUMP("%sValue: %" PRIu32, s, value.v.unsigned_value);
        break;
    case SV_DOUBLE:
        DUMP("%sType: Double", s);
        DUMP("%sValue: %g", s, value.v.double_value);
        break;
    case SV_DATETIME:
        DUMP("%sType: DateTime", s);
        DUMP("%sValue: %s", s,
             TimeText(value.v.date_time_value.time, value.v.date_time_value.microseconds, true).c_str());
        break;
    default: break;
    }
}

void DumpQuality(const std::string& p, const OPCQuality& quality)
{
    static const char* const limits[] = {"None", "Low", "High", "Constant"};
    const char* s = p.c_str();
    if (const char* text = QualityText(quality.Quality & QUALITY_FIELD_MASK))
        DUMP("%sQuality: %s", s, text);
    DUMP("%sLimits: %s", s, limits[quality.Quality & LIMIT_FIELD_MASK]);
    if (quality.VendorField != 0)
        DUMP("%sUser Quality: 0x%" PRIX32, s, quality.VendorField);
}

void DumpItem(const std::string& p, const ItemValue& item)
{
    const char* s = p.c_str();
    DUMP("%sDiagnostic Info: %s", s, item.DiagnosticInfo.c_str());
    DUMP("%sValue:", s);
    DumpValue(p + "  ", item.Value);
    DUMP("%sQuality:", s);
    DumpQuality(p + "  ", item.Quality);
    DUMP("%sItem Path: %s", s, item.ItemPath.c_str());
    DUMP("%sItem Name: %s", s, item.ItemName.c_str());
    DUMP("%sClient Item Handle: %s", s, item.ClientItemHandle.c_str());
    if (item.Timestamp.date_time != 0)
        DUMP("%sTimestamp: %s", s, TimeText(item.Timestamp, true).c_str());
    else
        DUMP("%sTimestamp: not present", s);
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

void DumpOptions(const ReqOptions& o)
{
    DUMP("    Request Options:");
    DUMP("      Return Error Text: %s", BoolText(o.ReturnErrorText));
    DUMP("      Return Diagnostic Info: %s", BoolText(o.ReturnDiagnosticInfo));
    DUMP("      Return Item Time: %s", BoolText(o.ReturnItemTime));
    DUMP("      Return Item Path: %s", BoolText(o.ReturnItemPath));
    DUMP("      Return Item Name: %s", BoolText(o.ReturnItemName));
    if (o.RequestDeadline.date_time != 0)
        DUMP("      Req Deadline: %s", TimeText(o.RequestDeadline, false).c_str());
    else
        DUMP("      Req Deadline: not present");
    DUMP("      Client Req Handle: %s", o.ClientRequestHandle.c_str());
}

void DumpReplyBase(const ReplyBase& r)
{
    DUMP("    Reply Base:");
    if (r.RcvTime.date_time != 0)
        DUMP("      Receive Time: %s", TimeText(r.RcvTime, true).c_str());
    else
        DUMP("      Receive Time: Not Present");
    if (r.ReplyTime.date_time != 0)
        DUMP("      Reply Time: %s", TimeText(r.ReplyTime, true).c_str());
    else
        DUMP("      Reply Time: Not Present");
    DUMP("      Client Req Handle: %s", r.ClientRequestHandle.c_str());
    DUMP("      Server State: %s", ServerStateName(r.ServerState));
}

void DumpErrors(const std::vector<OPCError>& errors)
{
    DUMP("    OPC Errors:");
    for (const auto& e : errors) {
        DUMP("      OPC Error:");
        DUMP("        Text: %s", e.Text.c_str());
        DUMP("        ID: %s", ResultIDName(e.ID));
    }
}

void DumpPropertyNames(const std::vector<std::string>& names)
{
    DUMP("    Property Names:");
    for (const auto& n : names)
        DUMP("      Property Name: %s", n.c_str());
}

void DumpItems(const std::vector<ItemValue>& items)
{
    DUMP("      Items:");
    for (const auto& item : items) {
        DUMP("        Item:");
        DumpItem("          ", item);
    }
}

bool DumpsOn() { return (zebCommLogMask & ZEB_COMM_HSDA_ED_MASK) != 0; }

} // namespace

void DumpHSDAReq(const HSDAReq& req)
{
    if (!DumpsOn())
        return;
    DUMP("OPC DA XML Request:");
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
            DUMP("        Item:");
            DUMP("          Item Path: %s", item.ItemPath.c_str());
            DUMP("          Req Type: %s", ValueTypeName(item.ReqType));
            DUMP("          Item Name: %s", item.ItemName.c_str());
            DUMP("          Client Item Handle: %s", item.ClientItemHandle.c_str());
            DUMP("          Max Age: %" PRId32, item.MaxAge);
        }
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
            DUMP("        Item:");
            DUMP("          Item Path: %s", item.ItemPath.c_str());
            DUMP("          Req Type: %s", ValueTypeName(item.ReqType));
            DUMP("          Item Name: %s", item.ItemName.c_str());
            DUMP("          Client Item Handle: %s", item.ClientItemHandle.c_str());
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
    if (!DumpsOn())
        return;
    DUMP("OPC DA XML Response:");
    switch (resp.type) {
    case HSDA_GET_STATUS: {
        const GetStatusResp& s = resp.GetStatus;
        DUMP("  Get Status:");
        DumpReplyBase(s.Result);
        DUMP("    Server Status:");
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
    default: break;
    }
}

std::string DumpTimeText(int64_t seconds, int32_t microseconds, bool fraction)
{
    return TimeText(seconds, microseconds, fraction);
}

const char* DumpQualityText(uint32_t field) { return QualityText(field); }

} // namespace OPCDAXML
