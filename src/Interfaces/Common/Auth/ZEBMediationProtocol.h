// What the mediation authentication service brings to the request engine: the
// property-only request messages, the reading of a reply's properties into
// the engine's verdict, and the log of a reply that meets no request.
#pragma once

#include <cstdint>
#include <string>

#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBRequestEngine.h"

namespace ZEBSessManagement {

// The two questions; a reply ends only a pending request of its own kind.
constexpr int32_t kMediationLookup = 1;
constexpr int32_t kMediationCacheTimeout = 2;

// The answer to a question: the permission mask of a look-up, or the cache
// time-out in minutes (-1: no caching).
struct MediationReply {
    int32_t result = 0;
};

// The message bodies the mediation service expects beside the properties.
extern const char* const kMediationCacheTimeoutBody;
extern const char* const kMediationLookupBody;
// Every pending question fails with this text when the session fails.
extern const char* const kMediationLossText;

// The properties of a question (logged as they are built).
ZEBCommManagement::PropertyList CacheTimeoutProperties(int32_t requestId, const std::string& replyQueue);
ZEBCommManagement::PropertyList LookupProperties(int32_t requestId, const std::string& user, const std::string& queue,
                                                 const std::string& replyQueue);

// Reads one received message's properties (logged). A reply that lacks its
// request id or its error code, or names no known question, answers nothing.
ZEB::Verdict<MediationReply> ClassifyMediationMessage(const ZEBCommManagement::PropertyList& properties);

// Logs a reply of that kind whose request id meets no pending question.
void LogUnmatchedMediationReply(int32_t kind, int32_t requestId);

} // namespace ZEBSessManagement
