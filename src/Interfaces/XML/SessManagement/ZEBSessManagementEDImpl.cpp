// Session-management protocol: vocabulary, encoders, decoders and log dumps.
#include "Interfaces/XML/SessManagement/ZEBSessManagementEDImpl.h"

#include <cinttypes>
#include <initializer_list>
#include <stdexcept>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"
#include "runtime/slog.h"

// Passed as the source file name to slog in the dump functions below.
static const char* const thisFileName = __FILE__;

namespace ZEBSessManagementED {

using TAVREL::QvExtensions::AttributeList;

namespace {

// Indexed directly by error code, so the order must follow ErrSuccess 0 through ErrOther 3.
// SessErrorAttr registers these same words, so the words the reply encoder writes decode back to
// the same codes.
const char* const errorWords[] = {"success", "resources", "unknownSession", "other"};
// Parallel to errorWords but meant for log output. For example, code 2 gives "Unknown Session ID".
const char* const errorLogTexts[] = {"Success", "Insufficient Resources", "Unknown Session ID", "Other"};

// Gates both dump functions. It is true only while the ZEB_COMM_SESS_ED_MASK bit is set in
// zebCommLogMask.
bool SessEdOn()
{
    return (zebCommLogMask & ZEB_COMM_SESS_ED_MASK) != 0;
}

// Gives the log label for a path's transport: "PYL" when GetTransport() returns 2 or
// ZEBCommManagement::TransportPYL, and an empty string for any other value.
const char* TransportText(const SAP& path)
{
    return path.GetTransport() == 2 || path.GetTransport() == ZEBCommManagement::TransportPYL ? "PYL" : "";
}

// Adds up how often each root element occurred in the last parse. The decoders accept a message
// only when the sum is exactly 1, so an empty body (0) fails, and so does a text holding two
// request elements (2).
int32_t DecodedRoots(std::initializer_list<const Element*> roots)
{
    int32_t count = 0;
    for (const Element* root : roots)
        count += root->GetOccurrences();
    return count;
}

} // namespace

// Only the category and the three version numbers are set here; the other fields keep HeaderInfo's
// default values.
ZEBMessageED::HeaderInfo SessManagementEnvelopeHeader()
{
    ZEBMessageED::HeaderInfo header;
    header.category = SessManagementCategory;
    header.majorVersion = 1;
    header.minorVersion = 0;
    header.subminorVersion = 0;
    return header;
}

// The range check comes before the index. Code 3 gives "other", while 4 or -1 give "" instead of
// reading outside the table.
const char* ErrorWord(int16_t code)
{
    return code >= ErrSuccess && code <= ErrOther ? errorWords[code] : "";
}

const char* ErrorLogText(int16_t code)
{
    return code >= ErrSuccess && code <= ErrOther ? errorLogTexts[code] : "";
}

// An empty user returns an empty list, so the request id and reply queue are dropped as well.
// Otherwise the four entries appear in the order they are added here.
ZEBCommManagement::PropertyList GetSessionProperties(const std::string& user, int32_t requestId,
                                                     const std::string& replyQueue)
{
    ZEBCommManagement::PropertyList properties;
    if (user.empty())
        return properties;
    properties.emplace_back("QELCredentialType", TAVREL::ValueNS::Value(std::string("Username")));
    properties.emplace_back("QELCredentialValue", TAVREL::ValueNS::Value(user));
    properties.emplace_back("ZEBReqID", TAVREL::ValueNS::Value(requestId));
    properties.emplace_back("ZEBReplyToQueue", TAVREL::ValueNS::Value(replyQueue));
    return properties;
}

// ================================================================ encoders

void ZEBSessManagementReqEncoder::Encode(Encoder& encoder)
{
    // The encoder holds only a pointer to the caller's record, so that record must outlive Encode.
    const SessMgtReq& r = *m_pRequest;
    switch (r.primitive) {
    case PrimGetSession:
        // The attribute list, including the category word, is built before StartElement runs. A
        // throw while building it therefore leaves nothing written.
        encoder.StartElement("GetSession", AttributeList{{"ReqID", r.requestId},
                                                         {"Cat", ZEBRegistrarED::CheckedCategoryWord(r.category)}});
        // The client description is written as the child of GetSession; the EndElement after the
        // switch then closes GetSession.
        ZEBRegistrarED::WriteClientInfo(encoder, r.client);
        break;
    case PrimReleaseSession:
        encoder.StartElement("ReleaseSession", AttributeList{{"ReqID", r.requestId}});
        encoder.WriteElement("SessionID", r.releaseSessionId);
        break;
    case PrimHeartbeat:
        // Heartbeat carries no ReqID; the interval is its only attribute.
        encoder.StartElement("Heartbeat", AttributeList{{"Interval", r.heartbeatInterval}});
        encoder.WriteElement("SessionID", r.heartbeatSessionId);
        break;
    default:
        // This throws before any element opens, so the shared EndElement below is never reached
        // with nothing to close.
        throw std::runtime_error("Unrecognized primitive");
    }
    // Closes whichever of the three elements the switch opened.
    encoder.EndElement();
}

void ZEBSessManagementReplyEncoder::Encode(Encoder& encoder)
{
    const SessMgtReply& r = *m_pReply;
    // Both checks run before any output, so a rejected reply writes nothing at all.
    if (r.primitive != ReplyGetSession && r.primitive != ReplyReleaseSession)
        throw std::runtime_error("Unrecognized Reply primitive");
    // The unsigned cast folds negative codes into the same single test. For example, -1 becomes
    // 65535, which is above 3 and is rejected.
    if (static_cast<uint16_t>(r.error) > static_cast<uint16_t>(ErrOther))
        throw std::runtime_error("Unrecognized Error Code");
    // Shared by both replies. ErrorWord cannot give "" here, because the code was range-checked
    // above.
    const AttributeList attributes{{"ReqID", r.requestId}, {"Error", ErrorWord(r.error)}};
    if (r.primitive == ReplyReleaseSession) {
        // ReleaseSessionReply has no children, so it is written as an empty element and needs no
        // EndElement.
        encoder.EmptyElement("ReleaseSessionReply", attributes);
        return;
    }
    encoder.StartElement("GetSessionReply", attributes);
    // Only a successful reply gets the service path and session id. An error reply is just the
    // element with its two attributes, which GetSessionReplyElem accepts because both children are
    // optional there.
    if (r.error == ErrSuccess) {
        ZEBRegistrarED::WriteServicePath(encoder, r.servicePath);
        encoder.WriteElement("SessionID", r.sessionId);
    }
    encoder.EndElement();
}

// ================================================================ decoders

SessCatAttr::SessCatAttr() : EnumAttribute("Cat", true)
{
    // Registers each category code from CategoryGDA to CategoryGES under its word, so a "Cat" word
    // in the text decodes back to its code.
    for (int16_t c = ZEBRegistrarED::CategoryGDA; c <= ZEBRegistrarED::CategoryGES; ++c)
        AddEnum(ZEBRegistrarED::CategoryWord(c), c);
}

SessErrorAttr::SessErrorAttr() : EnumAttribute("Error", true)
{
    // Registers codes 0 to 3 under the same words the reply encoder writes. For example,
    // "unknownSession" decodes to 2.
    for (int16_t c = ErrSuccess; c <= ErrOther; ++c)
        AddEnum(ErrorWord(c), c);
}

SessRequestElem::SessRequestElem(const std::string& name, int16_t primitive)
    : Element(name, true), m_primitive(primitive)
{
}

// Keeps both the generic binding and the typed record pointer, then lets the subclass bind its
// attribute and child parsers to fields of that record. Until this runs, those parsers have no
// target.
void SessRequestElem::Bind(void* target)
{
    m_pBinding = target;
    m_pRequest = static_cast<SessMgtReq*>(target);
    BindFields(*m_pRequest);
}

bool SessRequestElem::OnStart()
{
    // The primitive is written when the element starts. After a decode, the record's primitive
    // therefore names the root that matched; for example, GetSession gives 0.
    m_pRequest->primitive = m_primitive;
    return true;
}

// The attributes and the child are only registered here; they get their targets later, in
// BindFields.
GetSessionElem::GetSessionElem() : SessRequestElem("GetSession", PrimGetSession), m_reqId("ReqID", true)
{
    AddAttribute(&m_reqId);
    AddAttribute(&m_cat);
    AddSubElement(&m_client);
}

void GetSessionElem::BindFields(SessMgtReq& r)
{
    // GetSession binds only requestId, category and client, so the release and heartbeat fields
    // are not bound by this element.
    m_reqId.Bind(&r.requestId);
    m_cat.Bind(&r.category);
    m_client.Bind(&r.client);
}

ReleaseSessionElem::ReleaseSessionElem()
    : SessRequestElem("ReleaseSession", PrimReleaseSession), m_reqId("ReqID", true), m_sessionId("SessionID", true)
{
    // ReqID is an attribute here, while SessionID is a required child element, matching how the
    // request encoder writes ReleaseSession.
    AddAttribute(&m_reqId);
    AddSubElement(&m_sessionId);
}

void ReleaseSessionElem::BindFields(SessMgtReq& r)
{
    m_reqId.Bind(&r.requestId);
    m_sessionId.Bind(&r.releaseSessionId);
}

HeartbeatElem::HeartbeatElem()
    : SessRequestElem("Heartbeat", PrimHeartbeat), m_interval("Interval", true), m_sessionId("SessionID", true)
{
    // The interval is an attribute and the session id is a child, the same layout the request
    // encoder writes for Heartbeat.
    AddAttribute(&m_interval);
    AddSubElement(&m_sessionId);
}

void HeartbeatElem::BindFields(SessMgtReq& r)
{
    // No request id is bound, so decoding a Heartbeat does not touch requestId.
    m_interval.Bind(&r.heartbeatInterval);
    m_sessionId.Bind(&r.heartbeatSessionId);
}

SessReplyElem::SessReplyElem(const std::string& name, int16_t primitive)
    : Element(name, true), m_reqId("ReqID", true), m_primitive(primitive)
{
    // ReqID and Error are registered in the base class so that every reply element parses them;
    // subclasses only add children.
    AddAttribute(&m_reqId);
    AddAttribute(&m_error);
}

void SessReplyElem::Bind(void* target)
{
    m_pBinding = target;
    m_pReply = static_cast<SessMgtReply*>(target);
    // The base binds the two shared attributes before calling BindFields. ReleaseSessionReplyElem
    // keeps the empty default BindFields, so these two attributes are all it binds.
    m_reqId.Bind(&m_pReply->requestId);
    m_error.Bind(&m_pReply->error);
    BindFields(*m_pReply);
}

bool SessReplyElem::OnStart()
{
    // As with requests, the primitive records which reply root was seen: GetSessionReply gives 0
    // and ReleaseSessionReply gives 1.
    m_pReply->primitive = m_primitive;
    return true;
}

GetSessionReplyElem::GetSessionReplyElem()
    : SessReplyElem("GetSessionReply", ReplyGetSession), m_sessionId("SessionID", false)
{
    // An error reply carries neither.
    m_path.SetRequired(false);
    AddSubElement(&m_path);
    AddSubElement(&m_sessionId);
}

void GetSessionReplyElem::BindFields(SessMgtReply& r)
{
    m_path.Bind(&r.servicePath);
    m_sessionId.Bind(&r.sessionId);
}

// Stores the text pointer, not a copy, so the caller's buffer must stay valid until Decode
// returns.
ZEBSessManagementReqDecoder::ZEBSessManagementReqDecoder(const char* xml, int32_t length, SessMgtReq& request)
    : m_pXml(xml), m_length(length)
{
    AddRootElement(&m_getSession);
    AddRootElement(&m_releaseSession);
    AddRootElement(&m_heartbeat);
    Bind(&request);
}

bool ZEBSessManagementReqDecoder::Decode()
{
    // A null pointer, or a length of zero or less, fails before any parsing is attempted. A parse
    // failure also returns false.
    if (m_pXml == nullptr || m_length <= 0 || !Parse(m_pXml, m_length, true))
        return false;
    // Parsing alone is not enough: exactly one root must have occurred. For example, a text
    // holding only a Heartbeat element sums to 1 and succeeds.
    return DecodedRoots({&m_getSession, &m_releaseSession, &m_heartbeat}) == 1;
}

ZEBSessManagementReplyDecoder::ZEBSessManagementReplyDecoder(const char* xml, int32_t length, SessMgtReply& reply)
    : m_pXml(xml), m_length(length)
{
    AddRootElement(&m_getSession);
    AddRootElement(&m_releaseSession);
    Bind(&reply);
}

bool ZEBSessManagementReplyDecoder::Decode()
{
    if (m_pXml == nullptr || m_length <= 0 || !Parse(m_pXml, m_length, true))
        return false;
    // Applies the same one-root rule over the two reply roots.
    return DecodedRoots({&m_getSession, &m_releaseSession}) == 1;
}

bool DecodeSessMgtRequest(const char* xml, int32_t length, SessMgtReq& request)
{
    // The decoder is local to this call; only the record it was bound to keeps the result.
    ZEBSessManagementReqDecoder decoder(xml, length, request);
    return decoder.Decode();
}

bool DecodeSessMgtReply(const char* xml, int32_t length, SessMgtReply& reply)
{
    ZEBSessManagementReplyDecoder decoder(xml, length, reply);
    return decoder.Decode();
}

// ================================================================ dumps

void DumpSessMgtReq(const SessMgtReq& r)
{
    // The mask is checked before any formatting, so nothing is built while logging is off.
    if (!SessEdOn())
        return;
    // The title line goes through slog with the file and line; every line after it is written with
    // the continuation macro.
    slog(sLogCtrl, ZEB_COMM_SESS_ED, thisFileName, __LINE__, "Session Management Request:");
    switch (r.primitive) {
    case PrimGetSession: {
        const ClientInfo& c = r.client;
        ZEB_COMM_SESS_ED_CONT("  Get Session:");
        ZEB_COMM_SESS_ED_CONT("    Request ID: %" PRId32, r.requestId);
        ZEB_COMM_SESS_ED_CONT("    Service Category: %s", ZEBRegistrarED::CategoryLogText(r.category));
        ZEB_COMM_SESS_ED_CONT("    Client Info:");
        ZEB_COMM_SESS_ED_CONT("      Version: %" PRId32 ".%" PRId32 ".%" PRId32, c.categoryVersion.major,
                              c.categoryVersion.minor, c.categoryVersion.subminor);
        ZEB_COMM_SESS_ED_CONT("      Name: %s", c.name.c_str());
        ZEB_COMM_SESS_ED_CONT("      Description: %s", c.description.c_str());
        ZEB_COMM_SESS_ED_CONT("      Vendor ID: %s", c.vendorId.c_str());
        ZEB_COMM_SESS_ED_CONT("      Version: %" PRId32 ".%" PRId32 ".%" PRId32, c.vendorVersion.major,
                              c.vendorVersion.minor, c.vendorVersion.subminor);
        // The client's sessionId is printed under the "Instance" label.
        ZEB_COMM_SESS_ED_CONT("      Instance: %" PRId32, c.sessionId);
        ZEB_COMM_SESS_ED_CONT("      Client Path:");
        ZEB_COMM_SESS_ED_CONT("        Transport: %s", TransportText(c.clientPath));
        ZEB_COMM_SESS_ED_CONT("        Path: %s", c.clientPath.GetQueueName().c_str());
        break;
    }
    case PrimReleaseSession:
        ZEB_COMM_SESS_ED_CONT("  Release Session:");
        ZEB_COMM_SESS_ED_CONT("    Request ID: %" PRId32, r.requestId);
        ZEB_COMM_SESS_ED_CONT("    Session ID: %" PRId32, r.releaseSessionId);
        break;
    case PrimHeartbeat:
        ZEB_COMM_SESS_ED_CONT("  Session Heartbeat:");
        // Heartbeat has no request id, so none is printed.
        ZEB_COMM_SESS_ED_CONT("    Session ID: %" PRId32, r.heartbeatSessionId);
        ZEB_COMM_SESS_ED_CONT("    Interval: %" PRId32, r.heartbeatInterval);
        break;
    default:
        // An unknown primitive logs only the title line.
        break;
    }
}

void DumpSessMgtReply(const SessMgtReply& r)
{
    if (!SessEdOn())
        return;
    slog(sLogCtrl, ZEB_COMM_SESS_ED, thisFileName, __LINE__, "Session Management Reply:");
    switch (r.primitive) {
    case ReplyGetSession:
        ZEB_COMM_SESS_ED_CONT("  Get Session:");
        ZEB_COMM_SESS_ED_CONT("    Request ID: %" PRId32, r.requestId);
        ZEB_COMM_SESS_ED_CONT("    Error: %s", ErrorLogText(r.error));
        // The service path and session id are printed only on success, the same condition under
        // which the reply encoder writes them.
        if (r.error == ErrSuccess) {
            ZEB_COMM_SESS_ED_CONT("    Service Path:");
            ZEB_COMM_SESS_ED_CONT("      Transport: %s", TransportText(r.servicePath));
            ZEB_COMM_SESS_ED_CONT("      Path: %s", r.servicePath.GetQueueName().c_str());
            ZEB_COMM_SESS_ED_CONT("    Session ID: %" PRId32, r.sessionId);
        }
        break;
    case ReplyReleaseSession:
        ZEB_COMM_SESS_ED_CONT("  Release Session:");
        ZEB_COMM_SESS_ED_CONT("    Request ID: %" PRId32, r.requestId);
        ZEB_COMM_SESS_ED_CONT("    Error: %s", ErrorLogText(r.error));
        break;
    // An unknown reply primitive logs only the title line.
    default:
        break;
    }
}

} // namespace ZEBSessManagementED
