// The real-time data client's protocol decisions, apart from the threads and
// the session that drive them: where each primitive carries its request
// handle, the envelope of a request, and what one received message means for
// the pending requests (a verdict for the request engine).
#pragma once

#include <cstdint>
#include <string>

#include "Interfaces/Common/ZEBRequestEngine.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"
#include "Interfaces/XML/ZEBMessageED.h"

namespace HSDAClient {

// Kinds of pending request: the caller waits (GetStatus, Subscribe,
// SubscriptionCancel, Browse, GetProperties), a group Read or Write, a poll
// (SubscriptionPolledRefresh).
constexpr int32_t kSyncRequest = 1;
constexpr int32_t kAsyncRequest = 2;
constexpr int32_t kPollRequest = 3;

// The kind of the requests of a primitive; 0 for a type outside 1 to 8.
int32_t RequestKind(int16_t type);

// Writes the handle into the field the request's primitive carries it in.
void SetReqHandle(HSDAReq& request, const std::string& handle);
// The handle a reply, or an echoed request, carries back (empty for a type
// outside 1 to 8).
const std::string& GetReplyHandle(const HSDAResp& reply);
const std::string& GetRequestHandle(const HSDAReq& request);

// The envelope header of a request under the session id: category hsda,
// version 1.0.0, protocol header "<SessionID>id</SessionID>" held in text.
ZEBMessageED::HeaderInfo RequestEnvelope(int32_t sessionId, std::string& text);

// Failure texts.
extern const char* const kFaultResponseText;    // "Fault Response received"
extern const char* const kFaultWithoutEchoText; // "Fault Message received from HSDA Server: Request Encode problem?"
extern const char* const kDecodeErrorText;      // "Response Decode Error"
extern const char* const kUnreachableText;      // "HSDA Server is unreachable" (connection loss)
extern const char* const kDestroyedText;        // "HSDA Object being destroyed"

// Reads one message of the reply queue: an envelope that cannot be read, or
// a body that cannot be, fails every request; a fault fails the request its
// echoed request names (as the server's fault), or every request when it
// echoes none that can be read; a reply answers the request of its handle and
// kind. A message of another category, an empty body, a reply without a known
// primitive or with a handle that is not one of ours touches nothing. Logs
// what it finds.
ZEB::Verdict<HSDAResp> ClassifyHSDAMessage(const char* data, int32_t length);

} // namespace HSDAClient
