// What the registrar client brings to the request engine: the encoding of a
// request into its envelope, the reading of a received message into the
// engine's verdict, and the mapping of a reply's error code to the client's
// exceptions.
#pragma once

#include <cstdint>
#include <memory>

#include "Interfaces/Common/ZEBRequestEngine.h"
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"

namespace ZEBRegistrar {

// Every pending request fails with this text when the registrar answers with a
// fault, the one the fault carries back or, when it names none, all of them.
extern const char* const kRegistrarFaultText;
// Every pending request fails with this text when the session is lost.
extern const char* const kRegistrarLossText;

// The envelope with the request in it, logged when the message bit is on;
// its length in length. GeneralError "Encode Error: buffer too small?".
std::unique_ptr<char[]> EncodeRegistrarRequest(const ZEBRegistrarED::RegistrarReq& request, int32_t& length);

// Reads one received message. A reply that cannot be decoded but names its
// request fails that request with ZEB::kReplyDecodeErrorText; any other
// message that cannot be decoded answers no request that can be told: the
// requests keep waiting for their own reply or their time-out.
ZEB::Verdict<ZEBRegistrarED::RegistrarReply> ClassifyRegistrarMessage(const char* body, int32_t length);

// The reply's error as the client's exception; nothing on success.
void CheckRegistrationError(const ZEBRegistrarED::RegistrarReply& reply);
void CheckLookupError(const ZEBRegistrarED::RegistrarReply& reply);
void CheckLifecycleError(const ZEBRegistrarED::RegistrarReply& reply);

} // namespace ZEBRegistrar
