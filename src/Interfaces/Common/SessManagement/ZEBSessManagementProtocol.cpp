/*
 * Turns session-management requests into encoded envelopes and received messages into
 * request-engine verdicts. EncodeSessMgtRequest logs the request and encodes it into a fixed-size
 * buffer, returning the buffer and its length. ClassifySessMgtMessage decodes an arriving
 * envelope: it records fault failures, hands a heartbeat request back to its caller and answers
 * the named request with the decoded reply. CheckSessMgtError then turns a reply's error code into
 * the exception its waiting caller throws.
 */
#include "Interfaces/Common/SessManagement/ZEBSessManagementProtocol.h"

#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestHandle.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "runtime/slog.h"

namespace ZEBSessManagement {

using ZEB::GeneralError;
using namespace ZEBSessManagementED;

namespace {

const char* const thisFileName = __FILE__;

// The id a fault carries back: from a reply or a confirmed request in its
// body or its fault detail (a heartbeat awaits no reply).
bool recoverRequestId(const ZEBMessageED::HeaderInfo& header, int32_t& requestId)
{
    return ZEB::RecoverProtocolRequestId<SessMgtReply, SessMgtReq>(header, &DecodeSessMgtReply, &DecodeSessMgtRequest, PrimHeartbeat, requestId);
}

} // namespace

const char* const kSessManagementFaultText =
    "Fault Message received from remote Session Manager: Request Encode problem?";
const char* const kSessManagementLossText = "Session Error Event received";

std::unique_ptr<char[]> EncodeSessMgtRequest(const SessMgtReq& request, int32_t& length)
{
    DumpSessMgtReq(request);
    auto buffer = std::make_unique<char[]>(static_cast<size_t>(ZEBMessageED::InitialEncodeBufferSize));
    const ZEBMessageED::HeaderInfo header = SessManagementEnvelopeHeader();
    ZEBSessManagementReqEncoder body(request);
    // The buffer is never grown: an envelope longer than InitialEncodeBufferSize fails the whole
    // request with GeneralError instead of being retried in a larger buffer.
    if (!ZEBMessageED::EncodeMessage(header, buffer.get(), ZEBMessageED::InitialEncodeBufferSize, length, &body)) {
        ZEB_COMM_ERR_LOG("Session Management Object: Encode Error: buffer too small?");
        throw GeneralError("Encode Error: buffer too small?");
    }
    if (zebCommLogMask & ZEB_COMM_SESS_MSG_MASK)
        slog_xml(sLogCtrl, ZEB_COMM_SESS_MSG, thisFileName, __LINE__, length, buffer.get());
    return buffer;
}

ZEB::Verdict<SessMgtReply> ClassifySessMgtMessage(const char* body, int32_t length, const std::string& replyTo,
                                                  const void* object, std::optional<SessMgtReq>& heartbeat)
{
    ZEB::Verdict<SessMgtReply> verdict;
    ZEBMessageED::HeaderInfo header;
    if (!ZEBMessageED::DecodeMessage(body, length, header)) {
        ZEB_COMM_NERR_LOG("Session Management Object: Reply Decode Error");
        return verdict;
    }
    // A fault does not end processing: the failure stays recorded in the verdict, and a fault
    // envelope that still carries a session-management body is read on below.
    if (header.fault) {
        ZEB_COMM_NERR_LOG("Session Management Object: Response contains a fault string: %s", header.faultString.c_str());
        int32_t requestId = 0;
        if (recoverRequestId(header, requestId))
            verdict.FailOne(requestId, kSessManagementFaultText);
        else
            verdict.FailAll(kSessManagementFaultText);
    }
    ZEB_COMM_SESS_ED_LOG("Session Management Object: Processing Session Event received on Session Management Object %p",
                object);
    if (zebCommLogMask & ZEB_COMM_SESS_MSG_MASK)
        ZEBMessageED::LogMessageEnvelope(header);
    // Messages of another category, or without a body, leave with only what the fault step
    // recorded, possibly nothing.
    if (header.category != SessManagementCategory || header.body == nullptr || header.bodyLength <= 0)
        return verdict;

    // The body is tried as a request first, so anything that decodes as a request never reaches
    // reply decoding; of those, only a heartbeat is handed back, and the rest answer nothing.
    SessMgtReq request;
    if (DecodeSessMgtRequest(header.body, header.bodyLength, request)) {
        DumpSessMgtReq(request);
        if (request.primitive == PrimHeartbeat)
            heartbeat = request;
        return verdict;
    }
    auto reply = std::make_unique<SessMgtReply>();
    if (!DecodeSessMgtReply(header.body, header.bodyLength, *reply)) {
        ZEB_COMM_NERR_LOG("Session Management Object: Reply Decode Error");
        ZEB::FailUndecodedReply(verdict, *reply);
        return verdict;
    }
    DumpSessMgtReply(*reply);
    // Other primitives and failed replies keep their own servicePath. For example, a successful
    // GetSession answered from queue "Q1" gets SAP(TransportPYL, "Q1") whatever path it carried.
    if (reply->primitive == ReplyGetSession && reply->error == ErrSuccess && !replyTo.empty()) {
        // The client's traffic goes to the queue that answered, when the
        // answer names one; otherwise to the path the reply carries.
        reply->servicePath = SAP(ZEBCommManagement::TransportPYL, replyTo);
    }
    // The id is read before the move because reply is empty afterwards.
    const int32_t requestId = reply->requestId;
    verdict.Answer(requestId, std::move(reply)); // dropped when its caller has given up
    return verdict;
}

void CheckSessMgtError(const SessMgtReply& reply)
{
    // Only ErrSuccess returns. Any code other than the two known ones becomes GeneralError, so a
    // new error code from the session manager still fails the call.
    switch (reply.error) {
    case ErrSuccess:
        return;
    case ErrResources:
        ZEB_COMM_NERR_LOG("Request failed, reason = Insufficient Resources");
        throw ResourcesError("Insufficient resources to create a session");
    case ErrUnknownSession:
        ZEB_COMM_NERR_LOG("Request failed, reason = Unknown Session ID");
        throw UnknownSessionID("Unknown Session ID");
    default:
        ZEB_COMM_NERR_LOG("Request failed, reason = Other");
        throw GeneralError("Non-specific register error");
    }
}

} // namespace ZEBSessManagement
