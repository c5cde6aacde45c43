// The real-time data client's protocol decisions.
#include "Interfaces/HSDA/Client/HSDAProtocol.h"

#include <memory>

#include "Interfaces/Common/ClientObject/ZEBClientShare.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestHandle.h"
#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"
#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"
#include "runtime/slog.h"

namespace HSDAClient {

using namespace OPCDAXML;

namespace {

const char* const thisFileName = "Interfaces/HSDA/Client/HSDAProtocol";

// Logs the unreadable text and then fails every pending request with the decode-error text.
void DecodeError(ZEB::Verdict<HSDAResp>& verdict, const char* text, int32_t length)
{
    ZEB_COMM_NERR_LOG("HSDA Interface Object: Message could not be decoded");
    ZEB::LogUnreadableText(thisFileName, text, length);
    verdict.FailAll(kDecodeErrorText);
}

// The fault of an envelope: the request its detail echoes fails as the
// server's fault; without a readable echo every request fails.
void CheckFault(const ZEBMessageED::HeaderInfo& header, ZEB::Verdict<HSDAResp>& verdict)
{
    // The fault is logged first, whatever happens to the requests afterwards.
    ZEB::LogEnvelopeFault(thisFileName, "HSDA", header.faultCode, header.faultString);
    HSDAReq echoed;
    // A missing, empty or undecodable detail names no request, so every pending request fails.
    if (header.detail == nullptr || header.detailLength <= 0 ||
        !DecodeHSDAReq(header.detail, header.detailLength, echoed)) {
        verdict.FailAll(kFaultWithoutEchoText);
        return;
    }
    const int32_t kind = RequestKind(echoed.type);
    int32_t id = 0;
    // A primitive outside the known kinds, or a handle that does not parse, leaves the fault
    // logged but fails nothing.
    if (kind == 0 || !ZEB::ParseRequestHandle(GetRequestHandle(echoed), id))
        return; // names no request of ours
    // Only the named request fails, with the fault code narrowed to 16 bits and the kind of the
    // echoed primitive.
    verdict.FailOne(id, kFaultResponseText, true, static_cast<uint16_t>(header.faultCode), kind);
}

} // namespace

const char* const kFaultResponseText = "Fault Response received";
const char* const kFaultWithoutEchoText = "Fault Message received from HSDA Server: Request Encode problem?";
const char* const kDecodeErrorText = "Response Decode Error";
const char* const kUnreachableText = "HSDA Server is unreachable";
const char* const kDestroyedText = "HSDA Object being destroyed";

// This sorts the eight primitives into three kinds. Example: HSDA_READ gives kAsyncRequest and
// HSDA_BROWSE gives kSyncRequest. Any other type gives 0, which later marks a message as no
// request of ours.
int32_t RequestKind(int16_t type)
{
    switch (type) {
    case HSDA_GET_STATUS:
    case HSDA_SUBSCRIBE:
    case HSDA_SUB_CANCEL:
    case HSDA_BROWSE:
    case HSDA_GET_PROPERTIES: return kSyncRequest;
    case HSDA_READ:
    case HSDA_WRITE: return kAsyncRequest;
    case HSDA_SUB_POLLED_REFRESH: return kPollRequest;
    default: return 0;
    }
}

// An unknown type is left without a handle, so its reply could not be matched.
void SetReqHandle(HSDAReq& request, const std::string& handle)
{
    switch (request.type) {
    case HSDA_GET_STATUS: request.GetStatus.ClientRequestHandle = handle; break;
    case HSDA_READ: request.Read.Options.ClientRequestHandle = handle; break;
    case HSDA_WRITE: request.Write.Options.ClientRequestHandle = handle; break;
    case HSDA_SUBSCRIBE: request.Subscribe.Options.ClientRequestHandle = handle; break;
    case HSDA_SUB_POLLED_REFRESH: request.SubPolledRefresh.Options.ClientRequestHandle = handle; break;
    case HSDA_SUB_CANCEL: request.SubCancel.ClientRequestHandle = handle; break;
    case HSDA_BROWSE: request.Browse.ClientRequestHandle = handle; break;
    case HSDA_GET_PROPERTIES: request.GetProperties.ClientRequestHandle = handle; break;
    default: break;
    }
}

// The returned reference points into the reply, or into the shared no-handle string, and must not
// outlive the reply.
const std::string& GetReplyHandle(const HSDAResp& reply)
{
    switch (reply.type) {
    case HSDA_GET_STATUS: return reply.GetStatus.Result.ClientRequestHandle;
    case HSDA_READ: return reply.Read.Result.ClientRequestHandle;
    case HSDA_WRITE: return reply.Write.Result.ClientRequestHandle;
    case HSDA_SUBSCRIBE: return reply.Subscribe.Result.ClientRequestHandle;
    case HSDA_SUB_POLLED_REFRESH: return reply.SubPolledRefresh.Result.ClientRequestHandle;
    case HSDA_SUB_CANCEL: return reply.SubCancel.ClientRequestHandle;
    case HSDA_BROWSE: return reply.Browse.Result.ClientRequestHandle;
    case HSDA_GET_PROPERTIES: return reply.GetProperties.Result.ClientRequestHandle;
    default: return ZEB::NoRequestHandle();
    }
}

// This mirrors GetReplyHandle for the echoed request that CheckFault decodes from a fault's
// detail.
const std::string& GetRequestHandle(const HSDAReq& request)
{
    switch (request.type) {
    case HSDA_GET_STATUS: return request.GetStatus.ClientRequestHandle;
    case HSDA_READ: return request.Read.Options.ClientRequestHandle;
    case HSDA_WRITE: return request.Write.Options.ClientRequestHandle;
    case HSDA_SUBSCRIBE: return request.Subscribe.Options.ClientRequestHandle;
    case HSDA_SUB_POLLED_REFRESH: return request.SubPolledRefresh.Options.ClientRequestHandle;
    case HSDA_SUB_CANCEL: return request.SubCancel.ClientRequestHandle;
    case HSDA_BROWSE: return request.Browse.ClientRequestHandle;
    case HSDA_GET_PROPERTIES: return request.GetProperties.ClientRequestHandle;
    default: return ZEB::NoRequestHandle();
    }
}

// header.header points into text's buffer, so text must outlive the header and stay unchanged.
// Example: session 42 gives "<SessionID>42</SessionID>", with headerLength 25.
ZEBMessageED::HeaderInfo RequestEnvelope(int32_t sessionId, std::string& text)
{
    text = "<SessionID>" + std::to_string(sessionId) + "</SessionID>";
    ZEBMessageED::HeaderInfo header;
    header.category = ZEBMessageED::CategoryHSDA;
    header.majorVersion = 1;
    header.minorVersion = 0;
    header.subminorVersion = 0;
    header.header = text.data();
    header.headerLength = static_cast<int32_t>(text.size());
    return header;
}

// The checks run in this order: the envelope, a fault, the category and body, the body's decoding,
// the primitive and then the handle. The first check that decides ends the call.
ZEB::Verdict<HSDAResp> ClassifyHSDAMessage(const char* data, int32_t length)
{
    ZEB::Verdict<HSDAResp> verdict;
    ZEBMessageED::HeaderInfo header;
    // Null or empty data is treated like an envelope that cannot be decoded, which fails every
    // request.
    if (data == nullptr || length <= 0 || !ZEBMessageED::DecodeMessage(data, length, header)) {
        DecodeError(verdict, data, length);
        return verdict;
    }
    ZEB_COMM_HSDA_ED_LOG("HSDA Interface Object: Message Received:");
    if (zebCommLogMask & ZEB_COMM_HSDA_MSG_MASK)
        ZEBMessageED::LogMessageEnvelope(header);
    if (header.fault) {
        CheckFault(header, verdict);
        return verdict;
    }
    // Another category or an empty body returns an empty verdict.
    if (header.category != ZEBMessageED::CategoryHSDA || header.body == nullptr || header.bodyLength <= 0)
        return verdict;

    // The reply is allocated on the heap so that the verdict can take ownership of it.
    auto reply = std::make_unique<HSDAResp>();
    if (!DecodeHSDAResp(header.body, header.bodyLength, *reply)) {
        DecodeError(verdict, header.body, header.bodyLength);
        return verdict;
    }
    DumpHSDAResp(*reply);
    const int32_t kind = RequestKind(reply->type);
    if (kind == 0) {
        ZEB_COMM_ERR_LOG("Unrecognized primitive");
        return verdict;
    }
    int32_t id = 0;
    // A handle that does not parse is not ours, and the reply is dropped without logging.
    if (!ZEB::ParseRequestHandle(GetReplyHandle(*reply), id))
        return verdict; // not a handle of ours: dropped
    // The verdict answers the request with this id and kind.
    verdict.Answer(id, std::move(reply), kind);
    return verdict;
}

} // namespace HSDAClient
