// What the session-management client brings to the request engine: the
// encoding of a request into its envelope, the reading of a received message
// into the engine's verdict (a heartbeat from the session manager is handed
// back to the client), and the mapping of a reply's error code to the
// client's exceptions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Interfaces/Common/ZEBRequestEngine.h"
#include "Interfaces/XML/SessManagement/ZEBSessManagementEDImpl.h"

namespace ZEBSessManagement {

// Every pending request fails with this text when the session manager answers
// with a fault, the one the fault carries back or, when it names none, all.
extern const char* const kSessManagementFaultText;
// Every pending request fails with this text when the management session fails.
extern const char* const kSessManagementLossText;

// The envelope with the request in it (the request is logged first, the
// envelope when the message bit is on); its length in length.
// GeneralError "Encode Error: buffer too small?".
std::unique_ptr<char[]> EncodeSessMgtRequest(const ZEBSessManagementED::SessMgtReq& request, int32_t& length);

// Reads one message received by object (named in the log). replyTo is the
// queue that answered: the client's traffic of a granted session goes there
// when it is named. A heartbeat request of the session manager lands in
// heartbeat. A reply that cannot be decoded but names its request fails that
// request with ZEB::kReplyDecodeErrorText; any other message that cannot be
// decoded answers no request that can be told: the requests keep waiting for
// their own reply or their time-out.
ZEB::Verdict<ZEBSessManagementED::SessMgtReply>
ClassifySessMgtMessage(const char* body, int32_t length, const std::string& replyTo, const void* object,
                       std::optional<ZEBSessManagementED::SessMgtReq>& heartbeat);

// The reply's error as the client's exception (logged); nothing on success.
void CheckSessMgtError(const ZEBSessManagementED::SessMgtReply& reply);

} // namespace ZEBSessManagement
