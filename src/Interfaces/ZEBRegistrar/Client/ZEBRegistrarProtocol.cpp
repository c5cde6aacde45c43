/*
 * Turns registrar requests into envelope text, and received envelope text into the request
 * engine's verdict, and maps reply error codes to the client's exceptions. EncodeRegistrarRequest
 * wraps the request encoder in the message envelope. ClassifyRegistrarMessage decodes the
 * envelope. It turns a fault into the failure of one pending request, or of all of them, and
 * decodes a registrar body into a reply that is answered by its request id. The Check functions
 * are applied to a reply once it has been matched, and each has its own table of codes.
 */
#include "Interfaces/ZEBRegistrar/Client/ZEBRegistrarProtocol.h"

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestHandle.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "Interfaces/ZEBRegistrar/Client/ZEBRegistrarImpl.h"
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarDec.h"
#include "runtime/slog.h"

namespace ZEBRegistrar {

using ZEB::GeneralError;
using namespace ZEBRegistrarED;

namespace {

const char* const thisFileName = __FILE__;

// The id a fault carries back: from a reply or a request element in its body
// or its fault detail (a heartbeat awaits no reply and names no request).
bool recoverRequestId(const ZEBMessageED::HeaderInfo& header, int32_t& requestId)
{
    // The caller treats true as meaning that requestId now holds the id of the one request to
    // fail.
    return ZEB::RecoverProtocolRequestId<RegistrarReply, RegistrarReq>(header, &DecodeRegistrarReply, &DecodeRegistrarRequest, PrimHeartbeat, requestId);
}

} // namespace

const char* const kRegistrarFaultText = "Fault Message received from ZEB Registrar: Request Encode problem?";
const char* const kRegistrarLossText = "No Session";

std::unique_ptr<char[]> EncodeRegistrarRequest(const RegistrarReq& request, int32_t& length)
{
    // The buffer has a fixed size and is never grown. An envelope that does not fit raises the
    // encoder's error, which is rethrown below as GeneralError, and length is then left unset.
    auto buffer = std::make_unique<char[]>(static_cast<size_t>(ZEBMessageED::InitialEncodeBufferSize));
    const ZEBMessageED::HeaderInfo header = RegistrarEnvelopeHeader();
    ZEBRegistrarReqEncoder body(request);
    try {
        ZEBMessageED::ZEBMessageEncoder encoder(header, buffer.get(), ZEBMessageED::InitialEncodeBufferSize, &body);
        encoder.EncodeEnvelope();
        length = encoder.GetLength();
    } catch (const TAVREL::QvExtensions::EncoderError&) {
        throw GeneralError("Encode Error: buffer too small?");
    }
    // Logged only after a successful encode, so the logged text is exactly the length bytes being
    // returned.
    if (zebCommLogMask & ZEB_COMM_REG_MSG_MASK)
        slog_xml(sLogCtrl, ZEB_COMM_REG_MSG, thisFileName, __LINE__, length, buffer.get());
    return buffer;
}

ZEB::Verdict<RegistrarReply> ClassifyRegistrarMessage(const char* body, int32_t length)
{
    ZEB::Verdict<RegistrarReply> verdict;
    ZEBMessageED::HeaderInfo header;
    if (!ZEBMessageED::DecodeMessage(body, length, header)) {
        ZEB_COMM_REG_ED_LOG("Registrar Interface Object: Message could not be decoded");
        return verdict;
    }
    ZEB_COMM_REG_ED_LOG("Registrar Interface Object: Message Received");
    if (zebCommLogMask & ZEB_COMM_REG_MSG_MASK)
        ZEBMessageED::LogMessageEnvelope(header);

    // A fault does not return here: the category and body checks below still run, so one verdict
    // may carry a failure and an answer.
    if (header.fault) {
        ZEB_COMM_REG_ED_LOG("Registrar Interface Object: Message contains fault");
        int32_t requestId = 0;
        if (recoverRequestId(header, requestId))
            verdict.FailOne(requestId, kRegistrarFaultText);
        else
            verdict.FailAll(kRegistrarFaultText);
    }

    // A message that is not a registrar message with a body answers nothing more. Without a fault
    // the verdict stays empty, and every request keeps waiting.
    if (header.category != ZEBMessageED::CategoryRegistrar || header.body == nullptr || header.bodyLength <= 0)
        return verdict;

    auto reply = std::make_unique<RegistrarReply>();
    if (!DecodeRegistrarReply(header.body, header.bodyLength, *reply)) {
        ZEB_COMM_REG_ED_LOG("Registrar Interface Object: Message could not be decoded");
        ZEB::FailUndecodedReply(verdict, *reply);
        return verdict;
    }
    DumpRegistrarReply(*reply);
    // The id is copied before the call because the move into Answer may empty reply before its
    // requestId would otherwise be read.
    const int32_t requestId = reply->requestId;
    verdict.Answer(requestId, std::move(reply)); // a late or unknown id is dropped
    return verdict;
}

void CheckRegistrationError(const RegistrarReply& reply)
{
    // RegOther and any code outside the table end in the default GeneralError.
    switch (reply.error) {
    case RegSuccess:
        return;
    case RegUnknownService:
        throw RegistrationServices::UnknownService("Unknown Service");
    case RegBadPath:
        throw RegistrationServices::BadPath("Bad Path");
    default:
        throw GeneralError("Non-specific register error");
    }
}

void CheckLookupError(const RegistrarReply& reply)
{
    // Four lookup codes are told apart. LookupOther and any unlisted value become GeneralError,
    // never LookupError.
    switch (reply.error) {
    case LookupSuccess:
        return;
    case LookupUnknownName:
        throw LocationServices::LookupError("Unknown Name");
    case LookupUnknownID:
        throw LocationServices::LookupError("Unknown ID");
    case LookupUnknownPath:
        throw LocationServices::LookupError("Unknown Path");
    default:
        throw GeneralError("Non-specific lookup error");
    }
}

// Only RegUnknownService is told apart here. A BadPath code becomes the non-specific GeneralError,
// unlike in CheckRegistrationError.
void CheckLifecycleError(const RegistrarReply& reply)
{
    switch (reply.error) {
    case RegSuccess:
        return;
    case RegUnknownService:
        throw RegistrationServices::UnknownService("Unknown Service");
    default:
        throw GeneralError("Non-specific lifecycle error");
    }
}

} // namespace ZEBRegistrar
