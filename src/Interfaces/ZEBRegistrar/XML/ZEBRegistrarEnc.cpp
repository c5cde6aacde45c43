// Registrar protocol: vocabulary, element writers, body encoders and log dumps.
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"

#include <cinttypes>
#include <stdexcept>

#include "Interfaces/Common/ZEBLog.h"
#include "runtime/qv_dec.h"
#include "runtime/slog.h"
#include "runtime/time_str.h"

static const char* const thisFileName = __FILE__;

namespace ZEBRegistrarED {

using TAVREL::QvExtensions::AttributeList;

namespace {

// Each word table is indexed by the code itself, so its order must match the constants in the
// header: categoryWords[CategoryGDA] is "gda" and categoryWords[CategoryGES] is "ges". Each
// log-text table keeps the same order as its word table, so one code gives the protocol word and
// its log text from the same position.
const char* const categoryWords[] = {"all", "gda", "hsda", "tsda", "ges"};
const char* const categoryLogTexts[] = {"All", "GDA", "HSDA", "TSDA", "GES"};
// Registration errors have four codes (0 to 3) and lookup errors have five (0 to 4). A code valid
// in one table can fall outside the other: 4 gives "other" as a lookup error but an empty word as
// a registration error.
const char* const regErrorWords[] = {"success", "unknown", "badPath", "other"};
const char* const regErrorLogTexts[] = {"Success", "Unknown Service", "Bad Path", "Other"};
const char* const lookupErrorWords[] = {"success", "unknownName", "unknownID", "unknownPath", "other"};
const char* const lookupErrorLogTexts[] = {"Success", "Unknown Service Name", "Unknown Service ID",
                                           "Unknown Service Path", "Other"};

// N comes from the table's type, so the bound follows any change to the table.
template <size_t N> const char* Lookup(const char* const (&table)[N], int16_t code)
{
    // The negative test comes first, because the cast to size_t would turn a negative code into a
    // huge value. For categoryWords (N = 5), code 4 gives "ges", while 5 and -1 both give "".
    return code >= 0 && static_cast<size_t>(code) < N ? table[code] : "";
}

// Writing form of Lookup. It uses the same bounds test, but an out-of-range code throws with the
// given message, so an element is never written with an empty word.
template <size_t N> const char* CheckedLookup(const char* const (&table)[N], int16_t code, const char* error)
{
    if (code < 0 || static_cast<size_t>(code) >= N)
        throw std::runtime_error(error);
    return table[code];
}

// A time of the records as an XML date-time in UTC with whole seconds.
qv_date_time UtcTime(int64_t seconds)
{
    // Only the seconds and the zone flag are set below; every other field stays zero from the
    // value-initialisation.
    qv_date_time t{};
    t.date_time = seconds;
    t.tz_present = true;
    return t;
}

// A text from outside written as an attribute value: the XML reader takes at
// most QV_DEC_ATTR_VALUE_SIZE - 1 characters as written (entities escaped), so
// a longer value would be sent and then refused by every reader. It is refused
// here instead, as the encoder refuses any value beyond its own limits.
const std::string& ReadableAttributeValue(const std::string& text)
{
    // Counts characters as the encoder will write them: a quote as a six-character entity, an
    // ampersand as five, an angle bracket as four and anything else as one. For a&"b the count is
    // 1 + 5 + 6 + 1 = 13.
    size_t written = 0;
    for (char c : text) {
        switch (c) {
        case '\'':
        case '"':
            written += 6;
            break;
        case '&':
            written += 5;
            break;
        case '<':
        case '>':
            written += 4;
            break;
        default:
            written += 1;
            break;
        }
    }
    // A value of exactly QV_DEC_ATTR_VALUE_SIZE - 1 written characters passes; one more throws
    // EncoderError(QV_ENC_ERROR).
    if (written > static_cast<size_t>(QV_DEC_ATTR_VALUE_SIZE - 1))
        throw TAVREL::QvExtensions::EncoderError(QV_ENC_ERROR);
    // Returns the caller's string itself, so the check can sit inline inside an AttributeList.
    // That string must stay alive while the list uses it.
    return text;
}

bool RegEdOn()
{
    // The mask is read on every call, so a change to zebCommLogMask takes effect with the next
    // dumped message.
    return (zebCommLogMask & ZEB_COMM_REG_ED_MASK) != 0;
}

void DumpVersionLine(const char* title, const Version& v)
{
    ZEB_COMM_REG_ED_CONT("%s %" PRId32 ".%" PRId32 ".%" PRId32, title, v.major, v.minor, v.subminor);
}

void DumpTimeLine(const char* title, int64_t seconds)
{
    // Zero stands for an absent time. This is the same rule WriteServiceInfo uses to leave the
    // time element out.
    if (seconds == 0) {
        ZEB_COMM_REG_ED_CONT("%s: Not Present", title);
        return;
    }
    char text[64];
    // format_local_time reports success with 0; any other result logs the raw seconds instead. The
    // dump shows local time, while the writer sends UTC.
    if (format_local_time(seconds, text, sizeof text) == 0)
        ZEB_COMM_REG_ED_CONT("%s: %s", title, text);
    else
        ZEB_COMM_REG_ED_CONT("%s: Invalid Time (%" PRId64 ")", title, seconds);
}

} // namespace

// Only the category and the three version parts are set; every other HeaderInfo field keeps its
// default.
ZEBMessageED::HeaderInfo RegistrarEnvelopeHeader()
{
    ZEBMessageED::HeaderInfo h;
    h.category = RegistrarCategory;
    h.majorVersion = RegistrarMajorVersion;
    h.minorVersion = RegistrarMinorVersion;
    h.subminorVersion = RegistrarSubminorVersion;
    return h;
}

// ================================================================ vocabulary

const char* CategoryWord(int16_t code)
{
    return Lookup(categoryWords, code);
}

const char* RegErrorWord(int16_t code)
{
    return Lookup(regErrorWords, code);
}

const char* LookupErrorWord(int16_t code)
{
    return Lookup(lookupErrorWords, code);
}

// The Checked forms are called while an attribute list is being built. So their throw happens
// before the StartElement or EmptyElement call that would take the list.
const char* CheckedCategoryWord(int16_t code)
{
    return CheckedLookup(categoryWords, code, "Unrecognized Category");
}

const char* CheckedRegErrorWord(int16_t code)
{
    return CheckedLookup(regErrorWords, code, "Unrecognized Registration Error");
}

const char* CheckedLookupErrorWord(int16_t code)
{
    return CheckedLookup(lookupErrorWords, code, "Unrecognized Lookup Error");
}

const char* CategoryLogText(int16_t code)
{
    return Lookup(categoryLogTexts, code);
}

const char* RegErrorLogText(int16_t code)
{
    return Lookup(regErrorLogTexts, code);
}

const char* LookupErrorLogText(int16_t code)
{
    return Lookup(lookupErrorLogTexts, code);
}

std::string GUSIDToText(const GUSID& id)
{
    // The text form is whatever GUSID::ToString produces.
    return id.ToString();
}

// ================================================================ element writers

void WriteVersion(Encoder& encoder, const Version& version)
{
    // The three parts are written as siblings with no wrapper. Callers open "CatVersion" or
    // "VendorVersion" around them, as WriteServiceInfo and WriteClientInfo do.
    encoder.WriteElement("Major", version.major);
    encoder.WriteElement("Minor", version.minor);
    encoder.WriteElement("Subminor", version.subminor);
}

void WriteGUSID(Encoder& encoder, const GUSID& id)
{
    // The four words go in two halves: w1 and w2 fill low64, w3 and w4 fill high64. The two inner
    // EndElement calls close low64 and high64, and the last one closes ID.
    encoder.StartElement("ID");
    encoder.StartElement("low64");
    encoder.WriteElement("low32", id.w1);
    encoder.WriteElement("high32", id.w2);
    encoder.EndElement();
    encoder.StartElement("high64");
    encoder.WriteElement("low32", id.w3);
    encoder.WriteElement("high32", id.w4);
    encoder.EndElement();
    encoder.EndElement();
}

void WriteServicePath(Encoder& encoder, const SAP& path)
{
    const int16_t transport = path.GetTransport();
    // A path with no transport is still written, with Transport="null" and an empty Path, so every
    // element holding a path keeps the same shape.
    if (transport == ZEBCommManagement::TransportNone) {
        encoder.StartElement("ServicePath", AttributeList{{"Transport", "null"}});
        encoder.WriteElement("Path", "");
    } else if (transport == 2 || transport == ZEBCommManagement::TransportPYL) {
        encoder.StartElement("ServicePath", AttributeList{{"Transport", "JMS"}});
        encoder.WriteElement("Path", path.GetQueueName());
    } else {
        // Thrown before StartElement, so nothing of ServicePath is written for an unknown
        // transport.
        throw std::runtime_error("Unrecognized Transport Type");
    }
    encoder.EndElement();
}

void WriteServiceInfo(Encoder& encoder, const ServiceInfo& info)
{
    // The category word is checked while the attribute list is built. An unknown category throws
    // before ServiceInfo is opened.
    encoder.StartElement("ServiceInfo", AttributeList{{"Cat", CheckedCategoryWord(info.category)}});
    encoder.StartElement("CatVersion");
    WriteVersion(encoder, info.categoryVersion);
    encoder.EndElement();
    WriteGUSID(encoder, info.id);
    encoder.WriteElement("Name", info.name);
    encoder.WriteElement("Desc", info.description);
    encoder.WriteElement("VendorID", info.vendorId);
    encoder.StartElement("VendorVersion");
    WriteVersion(encoder, info.vendorVersion);
    encoder.EndElement();
    WriteServicePath(encoder, info.servicePath);
    // Optional children come last, in this order. An empty user description and a zero time count
    // as absent: creationTime 0 writes no CreationTime.
    if (!info.userDescription.empty())
        encoder.WriteElement("UserDesc", info.userDescription);
    if (info.creationTime != 0)
        encoder.WriteElement("CreationTime", UtcTime(info.creationTime));
    if (info.lastUpdateTime != 0)
        encoder.WriteElement("LastUpdateTime", UtcTime(info.lastUpdateTime));
    encoder.EndElement();
}

void WriteClientInfo(Encoder& encoder, const ClientInfo& info)
{
    encoder.StartElement("ClientInfo");
    encoder.StartElement("CatVersion");
    WriteVersion(encoder, info.categoryVersion);
    encoder.EndElement();
    encoder.WriteElement("Name", info.name);
    encoder.WriteElement("Desc", info.description);
    encoder.WriteElement("VendorID", info.vendorId);
    encoder.StartElement("VendorVersion");
    WriteVersion(encoder, info.vendorVersion);
    encoder.EndElement();
    WriteServicePath(encoder, info.clientPath);
    // SessionID is always written, even when it is 0.
    encoder.WriteElement("SessionID", info.sessionId);
    encoder.EndElement();
}

// ================================================================ request encoder

void ZEBRegistrarReqEncoder::Encode(Encoder& encoder)
{
    // Only a pointer to the record is held, and the record is read now. Whatever it holds at
    // Encode time is what gets written.
    const RegistrarReq& r = *m_pRequest;
    // Each case opens its element and writes its children, and the cases that break share the
    // closing EndElement below. FindCat and FindName write a complete empty element and return, so
    // no extra EndElement is issued for them.
    switch (r.primitive) {
    case PrimRegister:
        encoder.StartElement("Register", AttributeList{{"ReqID", r.requestId}, {"Perm", r.permanent}});
        WriteServiceInfo(encoder, r.registerService);
        // mode is a bit set, and only the ModeExclusive bit is looked at. With mode 3 "exclusive"
        // is written; with mode 2 no Mode element is written.
        if (r.mode & ModeExclusive)
            encoder.WriteElement("Mode", "exclusive");
        break;
    case PrimDeregister:
        encoder.StartElement("Deregister", AttributeList{{"ReqID", r.requestId}});
        WriteGUSID(encoder, r.deregisterId);
        WriteServicePath(encoder, r.deregisterPath);
        break;
    case PrimRegisterClient:
        encoder.StartElement("RegisterClient", AttributeList{{"ReqID", r.requestId}});
        WriteServiceInfo(encoder, r.registerClientService);
        WriteClientInfo(encoder, r.registerClientClient);
        break;
    case PrimDeregisterClient:
        encoder.StartElement("DeregisterClient", AttributeList{{"ReqID", r.requestId}});
        WriteServiceInfo(encoder, r.deregisterClientService);
        WriteClientInfo(encoder, r.deregisterClientClient);
        break;
    case PrimFindCat:
        // All of FindCat's data sits in attributes, so the element has no children.
        encoder.EmptyElement("FindCat",
                             AttributeList{{"ReqID", r.requestId}, {"Cat", CheckedCategoryWord(r.findCategory)}});
        return;
    case PrimFindName:
        // The name comes from outside and goes into an attribute, so ReadableAttributeValue bounds
        // its written length. A name that is too long throws, and FindName is not written.
        encoder.EmptyElement("FindName", AttributeList{{"ReqID", r.requestId},
                                                       {"Cat", CheckedCategoryWord(r.findNameCategory)},
                                                       {"Name", ReadableAttributeValue(r.findName)}});
        return;
    case PrimFindID:
        encoder.StartElement("FindID", AttributeList{{"ReqID", r.requestId}});
        WriteGUSID(encoder, r.findId);
        break;
    case PrimFindPath:
        encoder.StartElement("FindPath", AttributeList{{"ReqID", r.requestId}});
        WriteGUSID(encoder, r.findPathId);
        WriteServicePath(encoder, r.findPath);
        break;
    case PrimHeartbeat:
        // Heartbeat alone gets no ReqID attribute.
        encoder.StartElement("Heartbeat");
        WriteGUSID(encoder, r.heartbeatId);
        WriteServicePath(encoder, r.heartbeatPath);
        break;
    case PrimGetState:
        encoder.StartElement("GetState", AttributeList{{"ReqID", r.requestId}});
        WriteGUSID(encoder, r.stateId);
        WriteServicePath(encoder, r.statePath);
        break;
    default:
        // Thrown before any StartElement, so an unknown primitive writes nothing and the
        // EndElement below is skipped.
        throw std::runtime_error("Unrecognized Request Type");
    }
    encoder.EndElement();
}

std::unique_ptr<ZEBRegistrarReqEncoder> CreateRegistrarReqEncoder(const RegistrarReq& request)
{
    return std::make_unique<ZEBRegistrarReqEncoder>(request);
}

// ================================================================ reply encoder

void ZEBRegistrarReplyEncoder::Encode(Encoder& encoder)
{
    const RegistrarReply& r = *m_pReply;
    switch (r.primitive) {
    case ReplyRegister:
    case ReplyDeregister:
    case ReplyRegisterClient:
    case ReplyDeregisterClient: {
        // Indexed directly by the primitive. This holds only because these four reply codes are 0
        // to 3, in the same order as the names.
        static const char* const names[] = {"RegisterReply", "DeregisterReply", "RegisterClientReply",
                                            "DeregisterClientReply"};
        encoder.EmptyElement(names[r.primitive],
                             AttributeList{{"ReqID", r.requestId}, {"Error", CheckedRegErrorWord(r.error)}});
        break;
    }
    case ReplyGetState: {
        // State is appended only on RegSuccess, so a failed GetStateReply carries just ReqID and
        // Error.
        AttributeList attributes{{"ReqID", r.requestId}, {"Error", CheckedRegErrorWord(r.error)}};
        if (r.error == RegSuccess)
            attributes.emplace_back("State", r.state);
        encoder.EmptyElement("GetStateReply", attributes);
        break;
    }
    case ReplyFind: {
        AttributeList attributes{{"ReqID", r.requestId}, {"Error", CheckedLookupErrorWord(r.error)}};
        // On any lookup error FindReply is written empty, whatever r.services holds.
        if (r.error != LookupSuccess) {
            encoder.EmptyElement("FindReply", attributes);
            break;
        }
        // On success the element is opened even when services is empty, giving a FindReply with no
        // ServiceInfo children.
        encoder.StartElement("FindReply", attributes);
        for (const ServiceInfo& service : r.services)
            WriteServiceInfo(encoder, service);
        encoder.EndElement();
        break;
    }
    default:
        break; // not a reply code: nothing is written
    }
}

std::unique_ptr<ZEBRegistrarReplyEncoder> CreateRegistrarReplyEncoder(const RegistrarReply& reply)
{
    return std::make_unique<ZEBRegistrarReplyEncoder>(reply);
}

// ================================================================ log dumps

void DumpServiceCategory(int16_t code, const char* prefix)
{
    // Log texts use the lenient lookup, so a bad code logs an empty text instead of throwing as
    // the writers do.
    ZEB_COMM_REG_ED_CONT("%sService Category: %s", prefix, CategoryLogText(code));
}

void DumpRegError(int16_t code)
{
    ZEB_COMM_REG_ED_CONT("    Error: %s", RegErrorLogText(code));
}

void DumpLookupError(int16_t code)
{
    ZEB_COMM_REG_ED_CONT("    Error: %s", LookupErrorLogText(code));
}

void DumpServiceInfo(const ServiceInfo& info)
{
    ZEB_COMM_REG_ED_CONT("    Service Info:");
    DumpServiceCategory(info.category, "      ");
    DumpVersionLine("      Category Version:", info.categoryVersion);
    ZEB_COMM_REG_ED_CONT("      Service ID: %s", GUSIDToText(info.id).c_str());
    ZEB_COMM_REG_ED_CONT("      Service Name: %s", info.name.c_str());
    ZEB_COMM_REG_ED_CONT("      Service Description: %s", info.description.c_str());
    ZEB_COMM_REG_ED_CONT("      Vendor ID: %s", info.vendorId.c_str());
    DumpVersionLine("      Vendor Version:", info.vendorVersion);
    // Only the queue name is logged; the transport is not shown.
    ZEB_COMM_REG_ED_CONT("      Service Path: %s", info.servicePath.GetQueueName().c_str());
    ZEB_COMM_REG_ED_CONT("      User Description: %s", info.userDescription.c_str());
    // Zero times log "Not Present" through DumpTimeLine.
    DumpTimeLine("      Creation Time", info.creationTime);
    DumpTimeLine("      Last Update Time", info.lastUpdateTime);
}

void DumpClientInfo(const ClientInfo& info)
{
    ZEB_COMM_REG_ED_CONT("    Client Info:");
    DumpVersionLine("      Category Version:", info.categoryVersion);
    ZEB_COMM_REG_ED_CONT("      Client Name: %s", info.name.c_str());
    ZEB_COMM_REG_ED_CONT("      Client Description: %s", info.description.c_str());
    ZEB_COMM_REG_ED_CONT("      Vendor ID: %s", info.vendorId.c_str());
    DumpVersionLine("      Vendor Version:", info.vendorVersion);
    ZEB_COMM_REG_ED_CONT("      Client Path: %s", info.clientPath.GetQueueName().c_str());
    // SessionID is logged as a number even when 0, matching the writer, which always sends it.
    ZEB_COMM_REG_ED_CONT("      Session ID: %" PRId32, info.sessionId);
}

void DumpRegistrarRequest(const RegistrarReq& r)
{
    // Returns before any formatting when the category is off, so none of the lines below are
    // built.
    if (!RegEdOn())
        return;
    // slog opens the log entry with this file's name and line. The ZEB_COMM_REG_ED_CONT lines that
    // follow continue that entry.
    slog(sLogCtrl, ZEB_COMM_REG_ED, thisFileName, __LINE__, "Registrar Request:");
    // Deregister, Heartbeat and GetState all log the same id-and-path pair through this lambda.
    auto idAndPath = [](const GUSID& id, const SAP& path) {
        ZEB_COMM_REG_ED_CONT("    Service ID: %s", GUSIDToText(id).c_str());
        ZEB_COMM_REG_ED_CONT("    Service Path: %s", path.GetQueueName().c_str());
    };
    // Captures r by reference; it is only called inside the switch below, while r is alive.
    auto requestId = [&r] { ZEB_COMM_REG_ED_CONT("    Request ID: %" PRId32, r.requestId); };
    switch (r.primitive) {
    case PrimRegister:
        ZEB_COMM_REG_ED_CONT("  Register Service:");
        requestId();
        DumpServiceInfo(r.registerService);
        ZEB_COMM_REG_ED_CONT("    Registration Type: %s", r.permanent ? "Permanent" : "Temporary");
        // The mode is logged as its raw number, for example 1 for ModeExclusive, not as a word.
        ZEB_COMM_REG_ED_CONT("    Registration Mode: %" PRId32, r.mode);
        break;
    case PrimDeregister:
        ZEB_COMM_REG_ED_CONT("  Deregister Service:");
        requestId();
        idAndPath(r.deregisterId, r.deregisterPath);
        break;
    case PrimRegisterClient:
        ZEB_COMM_REG_ED_CONT("  Register Client:");
        requestId();
        DumpServiceInfo(r.registerClientService);
        DumpClientInfo(r.registerClientClient);
        break;
    case PrimDeregisterClient:
        ZEB_COMM_REG_ED_CONT("  Deregister Client:");
        requestId();
        DumpServiceInfo(r.deregisterClientService);
        DumpClientInfo(r.deregisterClientClient);
        break;
    case PrimFindCat:
        ZEB_COMM_REG_ED_CONT("  Find Services by Category:");
        requestId();
        DumpServiceCategory(r.findCategory, "    ");
        break;
    case PrimFindName:
        ZEB_COMM_REG_ED_CONT("  Find Services by Name:");
        requestId();
        DumpServiceCategory(r.findNameCategory, "    ");
        ZEB_COMM_REG_ED_CONT("    Service Name: %s", r.findName.c_str());
        break;
    case PrimFindID:
        ZEB_COMM_REG_ED_CONT("  Find Services by ID:");
        requestId();
        ZEB_COMM_REG_ED_CONT("    Service ID: %s", GUSIDToText(r.findId).c_str());
        break;
    case PrimFindPath:
        ZEB_COMM_REG_ED_CONT("  Find Services by Path:");
        requestId();
        ZEB_COMM_REG_ED_CONT("    Service ID: %s", GUSIDToText(r.findPathId).c_str());
        ZEB_COMM_REG_ED_CONT("   Service Path: %s", r.findPath.GetQueueName().c_str());
        break;
    case PrimHeartbeat:
        ZEB_COMM_REG_ED_CONT("  Heartbeat:");
        // The request id is logged for Heartbeat too, although the writer does not send it.
        requestId();
        idAndPath(r.heartbeatId, r.heartbeatPath);
        break;
    case PrimGetState:
        ZEB_COMM_REG_ED_CONT("  Get Service State:");
        requestId();
        idAndPath(r.stateId, r.statePath);
        break;
    // For an unknown primitive only the "Registrar Request:" line appears, and no error is logged.
    default:
        break;
    }
}

void DumpRegistrarReply(const RegistrarReply& r)
{
    // Same gate as the request dump: nothing is formatted while the category is off.
    if (!RegEdOn())
        return;
    slog(sLogCtrl, ZEB_COMM_REG_ED, thisFileName, __LINE__, "Registrar Reply:");
    switch (r.primitive) {
    case ReplyRegister:
    case ReplyDeregister:
    case ReplyRegisterClient:
    case ReplyDeregisterClient: {
        static const char* const titles[] = {
            "  Register Service:", "  Deregister Service:", "  Register Client:", "  Deregister Client:"};
        // Same direct indexing as the reply encoder, valid because these reply codes are 0 to 3.
        ZEB_COMM_REG_ED_CONT("%s", titles[r.primitive]);
        ZEB_COMM_REG_ED_CONT("    Request ID: %" PRId32, r.requestId);
        DumpRegError(r.error);
        break;
    }
    case ReplyGetState:
        ZEB_COMM_REG_ED_CONT("  Get State:");
        ZEB_COMM_REG_ED_CONT("    Request ID: %" PRId32, r.requestId);
        DumpRegError(r.error);
        // State is logged only on success, matching the writer's rule for the State attribute.
        if (r.error == RegSuccess)
            ZEB_COMM_REG_ED_CONT("    State: %s", r.state ? "Running" : "Not Running");
        break;
    case ReplyFind:
        ZEB_COMM_REG_ED_CONT("    Request ID: %" PRId32, r.requestId);
        DumpLookupError(r.error);
        // Service infos are dumped only on LookupSuccess, matching the rule the FindReply writer
        // follows.
        if (r.error == LookupSuccess) {
            for (const ServiceInfo& service : r.services)
                DumpServiceInfo(service);
        }
        break;
    // For a primitive that is not a reply code, only the "Registrar Reply:" line appears.
    default:
        break;
    }
}

} // namespace ZEBRegistrarED
