#include "Interfaces/Common/Auth/ZEBMediationAuthentication.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"

namespace {
const char* const thisFileName = __FILE__;
}

namespace ZEBSessManagement {

using TAVREL::SystemObjects::Lock;
using ZEBCommManagement::LAPMessage;
using ZEBCommManagement::PropertyList;
using ZEBCommManagement::SAP;

namespace {

constexpr int16_t kManagementCategory = 2;
const char* const kCacheTimeoutBody = "Get User Cache Timeout Message";
const char* const kLookupBody = "Username Lookup Message";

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

std::string readText(const TAVREL::ValueNS::Value& value)
{
    try {
        return value.ToString();
    } catch (const std::exception&) {
        return std::string();
    }
}

} // namespace

MediationAuthenticationServiceImpl::MediationAuthenticationServiceImpl(const std::string& mediationQueue)
    : m_mediationQueue(mediationQueue)
{
}

MediationAuthenticationServiceImpl::~MediationAuthenticationServiceImpl()
{
    {
        Lock lock(m_cacheMutex);
        m_cache.reset();
    }
    {
        Lock lock(m_setupMutex);
        ReleaseSession();
    }
    FreePendReqs("Shutting down");
}

// ================================================================ check_access

uint32_t MediationAuthenticationServiceImpl::check_access(const std::string& user, const std::string& queue)
{
    {
        Lock setup(m_setupMutex);
        if (!m_cacheMade) {
            CreateSession();
            const int32_t timeout = GetCacheTimeout();
            Lock lock(m_cacheMutex);
            m_cache = std::make_unique<UserPermissionsManager>(timeout);
            m_cacheMade = true;
        }
    }
    ZEB_COMM_FLOW_LOG("Checking permissions for User %s against queue %s", user.c_str(), queue.c_str());
    {
        Lock lock(m_cacheMutex);
        try {
            const uint32_t mask = m_cache->GetUserPermissions(user, queue);
            ZEB_COMM_FLOW_LOG("Permissions = 0x%X", static_cast<unsigned>(mask));
            return mask;
        } catch (const std::runtime_error&) {
            // Not held: ask the mediation service.
        }
    }
    const uint32_t mask = LookupPermissions(user, queue);
    Lock lock(m_cacheMutex);
    m_cache->SetUserPermissions(user, queue, mask);
    return mask;
}

// ================================================================ session

void MediationAuthenticationServiceImpl::CreateSession()
{
    if (m_session != nullptr && m_sessionFailed.load())
        ReleaseSession(); // broken: replaced here, never on the listener thread
    if (m_session != nullptr)
        return;
    ZEBCommManagement::Management* management = ZEBCommManagement::GetCommManagement();
    m_sessionFailed.store(false);
    m_session = management->CreateSession(kManagementCategory);
    m_session->AddEventHandler(this);
    m_session->AddErrorHandler(this);
    ZEB_COMM_FLOW_LOG("Creating a temp queue");
    try {
        m_lap = management->CreateLocalAccessPoint(SAP(ZEBCommManagement::TransportPYL, "temp"), false, false, false);
        m_session->AttachLocalAccessPoint(m_lap);
        m_replyQueue = m_lap->GetSAP().GetQueueName();
    } catch (const std::runtime_error& e) {
        ZEB_COMM_NERR_LOG("Could not create a temp queue, error = %s", e.what());
        ReleaseSession();
        throw;
    }
    ZEB_COMM_FLOW_LOG("Opening connection to the Mediation queue %s", m_mediationQueue.c_str());
    try {
        m_session->AttachRemoteAccessPoint(SAP(ZEBCommManagement::TransportPYL, m_mediationQueue));
    } catch (const std::runtime_error& e) {
        ZEB_COMM_NERR_LOG("Could not connect to the Mediation queue %s, error = %s", m_mediationQueue.c_str(),
                          e.what());
        ReleaseSession();
        throw;
    }
}

void MediationAuthenticationServiceImpl::ReleaseSession()
{
    ZEBCommManagement::Management* management = ZEBCommManagement::Management::PeekInstance();
    if (m_session != nullptr) {
        m_session->ZEBCommManagement::SessionEventSource::Unadvise(this);
        m_session->ZEBCommManagement::SessionErrorSource::Unadvise(this);
    }
    if (management != nullptr) {
        try {
            management->ReleaseSession(m_session);
        } catch (const std::runtime_error&) {
        }
        try {
            management->ReleaseLocalAccessPoint(m_lap);
        } catch (const std::runtime_error&) {
        }
    }
    m_session = nullptr;
    m_lap = nullptr;
    m_replyQueue.clear();
}

void MediationAuthenticationServiceImpl::SendRequest(const char* body, const PropertyList& properties)
{
    if (m_session == nullptr)
        throw std::runtime_error("No mediation session");
    if (!m_session->Send(static_cast<int32_t>(std::strlen(body)), body, properties))
        throw std::runtime_error("Message could not be sent");
}

// ================================================================ requests

int32_t MediationAuthenticationServiceImpl::GetCacheTimeout()
{
    auto request = std::make_shared<GetCacheTimeoutRequest>();
    const int32_t id = AddRequest(request);
    ZEB_COMM_FLOW_LOG("Issuing Get User Cache Timeout Request");
    ZEB_COMM_FLOW_LOG("Message Properties:");
    ZEB_COMM_FLOW_LOG("Name = 'QELRequestType', Value = 'getUserCacheTimeout'");
    ZEB_COMM_FLOW_LOG("Name = 'QELRequestID, Value = '%d'", static_cast<int>(id));
    ZEB_COMM_FLOW_LOG("Name = 'ZEBReplyToQueue', Value = '%s'", m_replyQueue.c_str());
    const PropertyList properties{{"QELRequestType", TAVREL::ValueNS::Value("getUserCacheTimeout")},
                                  {"QELRequestID", TAVREL::ValueNS::Value(id)},
                                  {"ZEBReplyToQueue", TAVREL::ValueNS::Value(m_replyQueue)}};
    try {
        SendRequest(kCacheTimeoutBody, properties);
    } catch (const std::runtime_error& e) {
        ZEB_COMM_NERR_LOG("Get User Cache Timeout Request failed, error = %s", e.what());
        RemoveRequest(id);
        ReleaseSession();
        throw;
    }
    const std::shared_ptr<TAVREL::SystemObjects::Event> event = request->m_event;
    if (event->Wait(m_replyWaitMs.load()) == -1)
        ZEB_COMM_NERR_LOG("Get User Cache Request Request timed out");
    RemoveRequest(id);
    Lock lock(m_mutex);
    if (!request->m_succeeded) {
        ZEB_COMM_NERR_LOG("Get User Cache Request Request failed, will not cache, error = %s",
                          request->m_failure.c_str());
        return -1;
    }
    return request->m_result;
}

uint32_t MediationAuthenticationServiceImpl::LookupPermissions(const std::string& user, const std::string& queue)
{
    auto request = std::make_shared<LookupRequest>();
    int32_t id = 0;
    {
        Lock setup(m_setupMutex);
        CreateSession();
        id = AddRequest(request);
        ZEB_COMM_FLOW_LOG("Issuing Lookup Request");
        ZEB_COMM_FLOW_LOG("Message Properties:");
        ZEB_COMM_FLOW_LOG("Name = 'QELRequestType', Value = 'usernameLookup'");
        ZEB_COMM_FLOW_LOG("Name = 'QELRequestID, Value = '%d'", static_cast<int>(id));
        ZEB_COMM_FLOW_LOG("Name = 'QELCredentialType', Value = 'username'");
        ZEB_COMM_FLOW_LOG("Name = 'QELCredentialValue', Value = '%s'", user.c_str());
        ZEB_COMM_FLOW_LOG("Name = 'ZEBServerQueue', Value = '%s'", queue.c_str());
        ZEB_COMM_FLOW_LOG("Name = 'ZEBReplyToQueue', Value = '%s'", m_replyQueue.c_str());
        const PropertyList properties{{"QELRequestType", TAVREL::ValueNS::Value("usernameLookup")},
                                      {"QELRequestID", TAVREL::ValueNS::Value(id)},
                                      {"QELCredentialType", TAVREL::ValueNS::Value("username")},
                                      {"QELCredentialValue", TAVREL::ValueNS::Value(user)},
                                      {"ZEBServerQueue", TAVREL::ValueNS::Value(queue)},
                                      {"ZEBReplyToQueue", TAVREL::ValueNS::Value(m_replyQueue)}};
        try {
            SendRequest(kLookupBody, properties);
        } catch (const std::runtime_error& e) {
            ZEB_COMM_NERR_LOG("Lookup Request failed, error = %s", e.what());
            RemoveRequest(id);
            ReleaseSession();
            throw;
        }
    }
    const std::shared_ptr<TAVREL::SystemObjects::Event> event = request->m_event;
    if (event->Wait(m_replyWaitMs.load()) == -1) {
        ZEB_COMM_NERR_LOG("Lookup Request timed out");
        RemoveRequest(id);
        throw std::runtime_error("Lookup Request timed out");
    }
    RemoveRequest(id);
    Lock lock(m_mutex);
    if (!request->m_succeeded) {
        ZEB_COMM_NERR_LOG("Lookup Request failed, defaulting permissions to none, error = %s",
                          request->m_failure.c_str());
        return PermissionsNone;
    }
    return static_cast<uint32_t>(request->m_result);
}

int32_t MediationAuthenticationServiceImpl::AddRequest(const RequestPtr& request)
{
    Lock lock(m_mutex);
    const int32_t id = ++m_requestCounter;
    m_pending[id] = request;
    return id;
}

MediationAuthenticationServiceImpl::RequestPtr MediationAuthenticationServiceImpl::FindRequest(int32_t id)
{
    auto it = m_pending.find(id);
    return it != m_pending.end() ? it->second : RequestPtr();
}

void MediationAuthenticationServiceImpl::RemoveRequest(int32_t id)
{
    Lock lock(m_mutex);
    m_pending.erase(id);
}

void MediationAuthenticationServiceImpl::FreePendReqs(const std::string& text)
{
    Lock lock(m_mutex);
    for (auto& entry : m_pending) {
        entry.second->m_succeeded = false;
        entry.second->m_failure = text;
        entry.second->m_event->Set();
    }
}

// ================================================================ replies

void MediationAuthenticationServiceImpl::HandleEvent(ZEBCommManagement::SessionEvent& event)
{
    try {
        if (event.GetMessage() != nullptr)
            HandleSessionEvent(event.GetMessage());
    } catch (const std::exception& e) {
        ZEB::ReportException("Mediation reply could not be processed", e);
    }
}

void MediationAuthenticationServiceImpl::HandleEvent(ZEBCommManagement::SessionErrorEvent&)
{
    try {
        HandleSessionError();
    } catch (const std::exception& e) {
        ZEB::ReportException("Mediation session error could not be processed", e);
    }
}

void MediationAuthenticationServiceImpl::HandleSessionError()
{
    // The session is released by the next caller that needs it: it cannot be
    // released on its own listener thread.
    m_sessionFailed.store(true);
    FreePendReqs("ZEB Session error detected");
}

void MediationAuthenticationServiceImpl::HandleSessionEvent(LAPMessage* message)
{
    const PropertyList& properties = message->GetProperties();
    ZEB_COMM_FLOW_LOG("Response message received");
    ZEB_COMM_FLOW_LOG("Message Properties:");
    std::string type;
    for (const auto& property : properties) {
        ZEB_COMM_FLOW_LOG("Name = '%s', Value = '%s'", property.first.c_str(), readText(property.second).c_str());
        if (lowered(property.first) == "qelrequesttype")
            type = lowered(readText(property.second));
    }
    if (type == "usernamelookup")
        ProcessLookupResponse(properties);
    else if (type == "getusercachetimeout")
        ProcessGetCacheTimeoutResponse(properties);
    else
        ZEB_COMM_NERR_LOG("Unexpected response message received.");
}

void MediationAuthenticationServiceImpl::ProcessLookupResponse(const PropertyList& properties)
{
    ProcessResponse(properties, MediationRequest::KindLookup);
}

void MediationAuthenticationServiceImpl::ProcessGetCacheTimeoutResponse(const PropertyList& properties)
{
    ProcessResponse(properties, MediationRequest::KindCacheTimeout);
}

void MediationAuthenticationServiceImpl::ProcessResponse(const PropertyList& properties, int32_t kind)
{
    const bool lookup = kind == MediationRequest::KindLookup;
    bool typeMatched = false;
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
    if (!typeMatched) {
        if (lookup)
            ZEB_COMM_NERR_LOG("Expecting a Lookup Response message, received unrecognized message");
        else
            ZEB_COMM_NERR_LOG("Expecting a Get User Cache Response message, received unrecognized message");
        return;
    }
    if (requestId == -1) {
        ZEB_COMM_NERR_LOG("Expected property, 'QELRequestID', not found");
        return;
    }
    if (errorCode == -1) {
        ZEB_COMM_NERR_LOG("Expected property, 'QELErrorCode', not found");
        return;
    }
    Lock lock(m_mutex);
    RequestPtr request = FindRequest(requestId);
    if (!request || request->m_kind != kind) {
        if (lookup)
            ZEB_COMM_NERR_LOG("No matching Lookup Request found for Request ID %d", static_cast<int>(requestId));
        else
            ZEB_COMM_NERR_LOG("No matching Get User Cache Timeout Request found for Request ID %d",
                              static_cast<int>(requestId));
        return;
    }
    if (errorCode != 0) {
        request->m_succeeded = false;
        request->m_failure = errorMessage;
    } else if (lookup) {
        request->m_succeeded = true;
        request->m_result = haveResult && result != 0 ? static_cast<int32_t>(PermissionsFull) : 0;
    } else {
        request->m_succeeded = true;
        request->m_result = haveResult ? result : -1;
    }
    request->m_event->Set();
}

} // namespace ZEBSessManagement
