/*
 * Builds the property lists for the two mediation questions, a user-name look-up and a cache
 * time-out query, and logs each property as it goes. It also reads a received reply's properties
 * into a verdict for the request engine. ClassifyMediationMessage finds the request type without
 * regard to case and passes the list to readResponse. readResponse checks the type, then the
 * request id, then the error code before it answers. A reply that fails any check is logged and
 * yields an empty verdict, and LogUnmatchedMediationReply logs a reply whose id met no pending
 * request.
 */
#include "Interfaces/Common/Auth/ZEBMediationProtocol.h"

#include <cctype>
#include <exception>
#include <memory>

#include "Interfaces/Common/Auth/ZEBAuthentication.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"

namespace {
const char* const thisFileName = __FILE__;
}

namespace ZEBSessManagement {

using ZEBCommManagement::PropertyList;

namespace {

// Names and the request type are compared in lower case, so "QELRequestID" and "qelrequestid"
// match alike; tolower is given an unsigned char so bytes above 127 stay defined.
std::string lowered(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The reply's values are outside input: a value that is no integer counts as absent.
bool readInt(const TAVREL::ValueNS::Value& value, int32_t& out)
{
    try {
        out = value.ToLong();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A value that cannot become text reads as empty, which matches no request type and is logged as
// an empty value.
std::string readText(const TAVREL::ValueNS::Value& value)
{
    try {
        return value.ToString();
    } catch (const std::exception&) {
        return std::string();
    }
}

// Scans the properties once, so a repeated name keeps the last value read. kind picks both the
// expected request type and the result property: a look-up reads "qelrequestresult", a cache
// time-out reads "usercachetimeout".
ZEB::Verdict<MediationReply> readResponse(const PropertyList& properties, int32_t kind)
{
    ZEB::Verdict<MediationReply> verdict;
    const bool lookup = kind == kMediationLookup;
    bool typeMatched = false;
    // -1 marks a property as absent, so a reply that really carries -1 as its id or error code is
    // rejected as if the property were missing.
    int32_t requestId = -1;
    int32_t errorCode = -1;
    std::string errorMessage;
    int32_t result = -1;
    bool haveResult = false;
    for (const auto& property : properties) {
        const std::string name = lowered(property.first);
        if (name == "qelrequesttype") {
            typeMatched = lowered(readText(property.second)) == (lookup ? "usernamelookup" : "getusercachetimeout");
        } else if (name == "qelrequestid") {
            if (!readInt(property.second, requestId))
                requestId = -1;
        } else if (name == "qelerrorcode") {
            if (!readInt(property.second, errorCode))
                errorCode = -1;
        } else if (name == "qelerrormessage") {
            errorMessage = readText(property.second);
        } else if (name == (lookup ? "qelrequestresult" : "usercachetimeout")) {
            haveResult = readInt(property.second, result);
        }
    }
    // The type is checked first, so a reply of the wrong kind is reported as unrecognized even
    // when it also lacks its id or error code.
    if (!typeMatched) {
        if (lookup)
            ZEB_COMM_NERR_LOG("Expecting a Lookup Response message, received unrecognized message");
        else
            ZEB_COMM_NERR_LOG("Expecting a Get User Cache Response message, received unrecognized message");
        return verdict;
    }
    if (requestId == -1) {
        ZEB_COMM_NERR_LOG("Expected property, 'QELRequestID', not found");
        return verdict;
    }
    if (errorCode == -1) {
        ZEB_COMM_NERR_LOG("Expected property, 'QELErrorCode', not found");
        return verdict;
    }
    // A nonzero error code still answers the request, with the reply's message, so the pending
    // request ends instead of waiting.
    if (errorCode != 0) {
        verdict.AnswerError(requestId, errorMessage, kind);
        return verdict;
    }
    auto reply = std::make_unique<MediationReply>();
    // A look-up's result works as a flag: any nonzero value, 5 for example, becomes
    // PermissionsFull, and zero or an absent value becomes 0. A cache time-out passes its value
    // through, and an absent value becomes -1.
    if (lookup)
        reply->result = haveResult && result != 0 ? static_cast<int32_t>(PermissionsFull) : 0;
    else
        reply->result = haveResult ? result : -1;
    verdict.Answer(requestId, std::move(reply), kind);
    return verdict;
}

} // namespace

const char* const kMediationCacheTimeoutBody = "Get User Cache Timeout Message";
const char* const kMediationLookupBody = "Username Lookup Message";
const char* const kMediationLossText = "ZEB Session error detected";

PropertyList CacheTimeoutProperties(int32_t requestId, const std::string& replyQueue)
{
    ZEB_COMM_FLOW_LOG("Issuing Get User Cache Timeout Request");
    ZEB_COMM_FLOW_LOG("Message Properties:");
    ZEB_COMM_FLOW_LOG("Name = 'QELRequestType', Value = 'getUserCacheTimeout'");
    ZEB_COMM_FLOW_LOG("Name = 'QELRequestID, Value = '%d'", static_cast<int>(requestId));
    ZEB_COMM_FLOW_LOG("Name = 'ZEBReplyToQueue', Value = '%s'", replyQueue.c_str());
    // The reading side lowercases names, so these mixed-case names match a reply in any casing.
    return PropertyList{{"QELRequestType", TAVREL::ValueNS::Value("getUserCacheTimeout")},
                        {"QELRequestID", TAVREL::ValueNS::Value(requestId)},
                        {"ZEBReplyToQueue", TAVREL::ValueNS::Value(replyQueue)}};
}

PropertyList LookupProperties(int32_t requestId, const std::string& user, const std::string& queue,
                              const std::string& replyQueue)
{
    ZEB_COMM_FLOW_LOG("Issuing Lookup Request");
    ZEB_COMM_FLOW_LOG("Message Properties:");
    ZEB_COMM_FLOW_LOG("Name = 'QELRequestType', Value = 'usernameLookup'");
    ZEB_COMM_FLOW_LOG("Name = 'QELRequestID, Value = '%d'", static_cast<int>(requestId));
    ZEB_COMM_FLOW_LOG("Name = 'QELCredentialType', Value = 'username'");
    ZEB_COMM_FLOW_LOG("Name = 'QELCredentialValue', Value = '%s'", user.c_str());
    ZEB_COMM_FLOW_LOG("Name = 'ZEBServerQueue', Value = '%s'", queue.c_str());
    ZEB_COMM_FLOW_LOG("Name = 'ZEBReplyToQueue', Value = '%s'", replyQueue.c_str());
    return PropertyList{{"QELRequestType", TAVREL::ValueNS::Value("usernameLookup")},
                        {"QELRequestID", TAVREL::ValueNS::Value(requestId)},
                        {"QELCredentialType", TAVREL::ValueNS::Value("username")},
                        {"QELCredentialValue", TAVREL::ValueNS::Value(user)},
                        {"ZEBServerQueue", TAVREL::ValueNS::Value(queue)},
                        {"ZEBReplyToQueue", TAVREL::ValueNS::Value(replyQueue)}};
}

ZEB::Verdict<MediationReply> ClassifyMediationMessage(const PropertyList& properties)
{
    ZEB_COMM_FLOW_LOG("Response message received");
    ZEB_COMM_FLOW_LOG("Message Properties:");
    std::string type;
    for (const auto& property : properties) {
        ZEB_COMM_FLOW_LOG("Name = '%s', Value = '%s'", property.first.c_str(), readText(property.second).c_str());
        // If QELRequestType appears more than once, the last one decides, and every property is
        // logged even when the type is unknown.
        if (lowered(property.first) == "qelrequesttype")
            type = lowered(readText(property.second));
    }
    if (type == "usernamelookup")
        return readResponse(properties, kMediationLookup);
    if (type == "getusercachetimeout")
        return readResponse(properties, kMediationCacheTimeout);
    ZEB_COMM_NERR_LOG("Unexpected response message received.");
    // The empty verdict answers no request.
    return {};
}

// Any kind other than kMediationLookup is logged as a cache time-out request.
void LogUnmatchedMediationReply(int32_t kind, int32_t requestId)
{
    if (kind == kMediationLookup)
        ZEB_COMM_NERR_LOG("No matching Lookup Request found for Request ID %d", static_cast<int>(requestId));
    else
        ZEB_COMM_NERR_LOG("No matching Get User Cache Timeout Request found for Request ID %d", static_cast<int>(requestId));
}

} // namespace ZEBSessManagement
