// Registrar protocol: vocabulary, element writers, body encoders and log dumps.
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"

#include <cinttypes>
#include <stdexcept>

#include "Interfaces/Common/ZEBCommon.h"
#include "runtime/qv_dec.h"
#include "runtime/slog.h"
#include "runtime/time_str.h"

static const char* const thisFileName = __FILE__;

namespace ZEBRegistrarED {

using TAVREL::QvExtensions::AttributeList;

namespace {

const char* const categoryWords[] = {"all", "gda", "hsda", "tsda", "ges"};
const char* const categoryLogTexts[] = {"All", "GDA", "HSDA", "TSDA", "GES"};
const char* const regErrorWords[] = {"success", "unknown", "badPath", "other"};
const char* const regErrorLogTexts[] = {"Success", "Unknown Service", "Bad Path", "Other"};
const char* const lookupErrorWords[] = {"success", "unknownName", "unknownID", "unknownPath", "other"};
const char* const lookupErrorLogTexts[] = {"Success", "Unknown Service Name", "Unknown Service ID",
                                           "Unknown Service Path", "Other"};

template <size_t N> const char* Lookup(const char* const (&table)[N], int16_t code)
{
    return code >= 0 && static_cast<size_t>(code) < N ? table[code] : "";
}

template <size_t N> const char* CheckedLookup(const char* const (&table)[N], int16_t code, const char* error)
{
    if (code < 0 || static_cast<size_t>(code) >= N)
        throw std::runtime_error(error);
    return table[code];
}

// A time of the records as an XML date-time in UTC with whole seconds.
qv_date_time UtcTime(int64_t seconds)
{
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
    if (written > static_cast<size_t>(QV_DEC_ATTR_VALUE_SIZE - 1))
        throw TAVREL::QvExtensions::EncoderError(QV_ENC_ERROR);
    return text;
}

bool RegEdOn()
{
    return (zebCommLogMask & ZEB_COMM_REG_ED_MASK) != 0;
}

// One continuation line, checked against the mask again.
#define REG_ED_LINE(...)                                                                                               \
    do {                                                                                                               \
        if (RegEdOn())                                                                                                 \
            slogc(sLogCtrl, __VA_ARGS__);                                                                              \
    } while (0)

void DumpVersionLine(const char* title, const Version& v)
{
    REG_ED_LINE("%s %" PRId32 ".%" PRId32 ".%" PRId32, title, v.major, v.minor, v.subminor);
}

void DumpTimeLine(const char* title, int64_t seconds)
{
    if (seconds == 0) {
        REG_ED_LINE("%s: Not Present", title);
        return;
    }
    char text[64];
    if (format_local_time(seconds, text, sizeof text) == 0)
        REG_ED_LINE("%s: %s", title, text);
    else
        REG_ED_LINE("%s: Invalid Time (%" PRId64 ")", title, seconds);
}

} // namespace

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
    return id.ToString();
}

// ================================================================ element writers

void WriteVersion(Encoder& encoder, const Version& version)
{
    encoder.WriteElement("Major", version.major);
    encoder.WriteElement("Minor", version.minor);
    encoder.WriteElement("Subminor", version.subminor);
}

void WriteGUSID(Encoder& encoder, const GUSID& id)
{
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
    if (transport == ZEBCommManagement::TransportNone) {
        encoder.StartElement("ServicePath", AttributeList{{"Transport", "null"}});
        encoder.WriteElement("Path", "");
    } else if (transport == 2 || transport == ZEBCommManagement::TransportPYL) {
        encoder.StartElement("ServicePath", AttributeList{{"Transport", "JMS"}});
        encoder.WriteElement("Path", path.GetQueueName());
    } else {
        throw std::runtime_error("Unrecognized Transport Type");
    }
    encoder.EndElement();
}

void WriteServiceInfo(Encoder& encoder, const ServiceInfo& info)
{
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
    encoder.WriteElement("SessionID", info.sessionId);
    encoder.EndElement();
}

// ================================================================ request encoder

void ZEBRegistrarReqEncoder::Encode(Encoder& encoder)
{
    const RegistrarReq& r = *m_pRequest;
    switch (r.primitive) {
    case PrimRegister:
        encoder.StartElement("Register", AttributeList{{"ReqID", r.requestId}, {"Perm", r.permanent}});
        WriteServiceInfo(encoder, r.registerService);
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
        encoder.EmptyElement("FindCat",
                             AttributeList{{"ReqID", r.requestId}, {"Cat", CheckedCategoryWord(r.findCategory)}});
        return;
    case PrimFindName:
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
        static const char* const names[] = {"RegisterReply", "DeregisterReply", "RegisterClientReply",
                                            "DeregisterClientReply"};
        encoder.EmptyElement(names[r.primitive],
                             AttributeList{{"ReqID", r.requestId}, {"Error", CheckedRegErrorWord(r.error)}});
        break;
    }
    case ReplyGetState: {
        AttributeList attributes{{"ReqID", r.requestId}, {"Error", CheckedRegErrorWord(r.error)}};
        if (r.error == RegSuccess)
            attributes.emplace_back("State", r.state);
        encoder.EmptyElement("GetStateReply", attributes);
        break;
    }
    case ReplyFind: {
        AttributeList attributes{{"ReqID", r.requestId}, {"Error", CheckedLookupErrorWord(r.error)}};
        if (r.error != LookupSuccess) {
            encoder.EmptyElement("FindReply", attributes);
            break;
        }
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
    REG_ED_LINE("%sService Category: %s", prefix, CategoryLogText(code));
}

void DumpRegError(int16_t code)
{
    REG_ED_LINE("    Error: %s", RegErrorLogText(code));
}

void DumpLookupError(int16_t code)
{
    REG_ED_LINE("    Error: %s", LookupErrorLogText(code));
}

void DumpServiceInfo(const ServiceInfo& info)
{
    REG_ED_LINE("    Service Info:");
    DumpServiceCategory(info.category, "      ");
    DumpVersionLine("      Category Version:", info.categoryVersion);
    REG_ED_LINE("      Service ID: %s", GUSIDToText(info.id).c_str());
    REG_ED_LINE("      Service Name: %s", info.name.c_str());
    REG_ED_LINE("      Service Description: %s", info.description.c_str());
    REG_ED_LINE("      Vendor ID: %s", info.vendorId.c_str());
    DumpVersionLine("      Vendor Version:", info.vendorVersion);
    REG_ED_LINE("      Service Path: %s", info.servicePath.GetQueueName().c_str());
    REG_ED_LINE("      User Description: %s", info.userDescription.c_str());
    DumpTimeLine("      Creation Time", info.creationTime);
    DumpTimeLine("      Last Update Time", info.lastUpdateTime);
}

void DumpClientInfo(const ClientInfo& info)
{
    REG_ED_LINE("    Client Info:");
    DumpVersionLine("      Category Version:", info.categoryVersion);
    REG_ED_LINE("      Client Name: %s", info.name.c_str());
    REG_ED_LINE("      Client Description: %s", info.description.c_str());
    REG_ED_LINE("      Vendor ID: %s", info.vendorId.c_str());
    DumpVersionLine("      Vendor Version:", info.vendorVersion);
    REG_ED_LINE("      Client Path: %s", info.clientPath.GetQueueName().c_str());
    REG_ED_LINE("      Session ID: %" PRId32, info.sessionId);
}

void DumpRegistrarRequest(const RegistrarReq& r)
{
    if (!RegEdOn())
        return;
    slog(sLogCtrl, ZEB_COMM_REG_ED, thisFileName, __LINE__, "Registrar Request:");
    auto idAndPath = [](const GUSID& id, const SAP& path) {
        REG_ED_LINE("    Service ID: %s", GUSIDToText(id).c_str());
        REG_ED_LINE("    Service Path: %s", path.GetQueueName().c_str());
    };
    auto requestId = [&r] { REG_ED_LINE("    Request ID: %" PRId32, r.requestId); };
    switch (r.primitive) {
    case PrimRegister:
        REG_ED_LINE("  Register Service:");
        requestId();
        DumpServiceInfo(r.registerService);
        REG_ED_LINE("    Registration Type: %s", r.permanent ? "Permanent" : "Temporary");
        REG_ED_LINE("    Registration Mode: %" PRId32, r.mode);
        break;
    case PrimDeregister:
        REG_ED_LINE("  Deregister Service:");
        requestId();
        idAndPath(r.deregisterId, r.deregisterPath);
        break;
    case PrimRegisterClient:
        REG_ED_LINE("  Register Client:");
        requestId();
        DumpServiceInfo(r.registerClientService);
        DumpClientInfo(r.registerClientClient);
        break;
    case PrimDeregisterClient:
        REG_ED_LINE("  Deregister Client:");
        requestId();
        DumpServiceInfo(r.deregisterClientService);
        DumpClientInfo(r.deregisterClientClient);
        break;
    case PrimFindCat:
        REG_ED_LINE("  Find Services by Category:");
        requestId();
        DumpServiceCategory(r.findCategory, "    ");
        break;
    case PrimFindName:
        REG_ED_LINE("  Find Services by Name:");
        requestId();
        DumpServiceCategory(r.findNameCategory, "    ");
        REG_ED_LINE("    Service Name: %s", r.findName.c_str());
        break;
    case PrimFindID:
        REG_ED_LINE("  Find Services by ID:");
        requestId();
        REG_ED_LINE("    Service ID: %s", GUSIDToText(r.findId).c_str());
        break;
    case PrimFindPath:
        REG_ED_LINE("  Find Services by Path:");
        requestId();
        REG_ED_LINE("    Service ID: %s", GUSIDToText(r.findPathId).c_str());
        REG_ED_LINE("   Service Path: %s", r.findPath.GetQueueName().c_str());
        break;
    case PrimHeartbeat:
        REG_ED_LINE("  Heartbeat:");
        requestId();
        idAndPath(r.heartbeatId, r.heartbeatPath);
        break;
    case PrimGetState:
        REG_ED_LINE("  Get Service State:");
        requestId();
        idAndPath(r.stateId, r.statePath);
        break;
    default:
        break;
    }
}

void DumpRegistrarReply(const RegistrarReply& r)
{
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
        REG_ED_LINE("%s", titles[r.primitive]);
        REG_ED_LINE("    Request ID: %" PRId32, r.requestId);
        DumpRegError(r.error);
        break;
    }
    case ReplyGetState:
        REG_ED_LINE("  Get State:");
        REG_ED_LINE("    Request ID: %" PRId32, r.requestId);
        DumpRegError(r.error);
        if (r.error == RegSuccess)
            REG_ED_LINE("    State: %s", r.state ? "Running" : "Not Running");
        break;
    case ReplyFind:
        REG_ED_LINE("    Request ID: %" PRId32, r.requestId);
        DumpLookupError(r.error);
        if (r.error == LookupSuccess) {
            for (const ServiceInfo& service : r.services)
                DumpServiceInfo(service);
        }
        break;
    default:
        break;
    }
}

} // namespace ZEBRegistrarED
