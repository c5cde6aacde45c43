// The mediation authentication service (authentication type 1): permissions
// come from a mediation service on a bus queue, asked with property-only
// messages, and are kept in a permission cache whose time-out the mediation
// service gives once. Replies arrive on a temporary queue of the service's
// own and are matched to their waiting callers by request id.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Interfaces/Common/Auth/ZEBAuthentication.h"
#include "Interfaces/Common/ZEBCommManagement.h"
#include "zebutil/SystemObjects.h"

namespace ZEBSessManagement {

// One question to the mediation service, shared by its waiter and the reply
// handler; the outcome fields are guarded by the service mutex.
class MediationRequest {
public:
    static constexpr int32_t KindLookup = 1;
    static constexpr int32_t KindCacheTimeout = 2;

    MediationRequest(int32_t kind, int32_t result)
        : m_kind(kind), m_result(result), m_event(std::make_shared<TAVREL::SystemObjects::Event>(false, true))
    {
    }
    virtual ~MediationRequest() = default;

    int32_t m_kind;
    bool m_succeeded = false;
    std::string m_failure;
    int32_t m_result;
    std::shared_ptr<TAVREL::SystemObjects::Event> m_event; // auto-reset
};

// A user/queue look-up; the result is the permission mask.
class LookupRequest : public MediationRequest {
public:
    LookupRequest() : MediationRequest(KindLookup, 0) {}
};

// The cache time-out question; the result is in minutes, -1 no caching.
class GetCacheTimeoutRequest : public MediationRequest {
public:
    GetCacheTimeoutRequest() : MediationRequest(KindCacheTimeout, -1) {}
};

class MediationAuthenticationServiceImpl : public AuthenticationService,
                                           public ZEBCommManagement::SessionEventHandler,
                                           public ZEBCommManagement::SessionErrorHandler {
public:
    static constexpr uint32_t DefaultReplyWaitMs = 30000;

    // Makes nothing on the bus yet.
    explicit MediationAuthenticationServiceImpl(const std::string& mediationQueue);
    ~MediationAuthenticationServiceImpl() override;

    // Cache first; a miss asks the mediation queue. Errors reaching the bus,
    // or a look-up left unanswered ("Lookup Request timed out"), are thrown.
    uint32_t check_access(const std::string& user, const std::string& queue) override;

    // The session's sinks, on the reply queue's listener thread.
    void HandleEvent(ZEBCommManagement::SessionEvent& event) override;
    void HandleEvent(ZEBCommManagement::SessionErrorEvent& event) override;

    // How long a question waits for its reply (30000 ms unless changed).
    void SetReplyWaitMs(uint32_t ms) { m_replyWaitMs.store(ms); }

private:
    using RequestPtr = std::shared_ptr<MediationRequest>;

    void HandleSessionEvent(ZEBCommManagement::LAPMessage* message);
    void HandleSessionError();
    // CreateSession, ReleaseSession, GetCacheTimeout's and LookupPermissions'
    // sends run under m_setupMutex.
    void CreateSession();
    void ReleaseSession();
    int32_t GetCacheTimeout();
    uint32_t LookupPermissions(const std::string& user, const std::string& queue);
    // Sends on the mediation session; a refused send is raised as runtime_error.
    void SendRequest(const char* body, const ZEBCommManagement::PropertyList& properties);
    int32_t AddRequest(const RequestPtr& request);
    RequestPtr FindRequest(int32_t id);
    void RemoveRequest(int32_t id);
    void FreePendReqs(const std::string& text);
    void ProcessLookupResponse(const ZEBCommManagement::PropertyList& properties);
    void ProcessGetCacheTimeoutResponse(const ZEBCommManagement::PropertyList& properties);
    void ProcessResponse(const ZEBCommManagement::PropertyList& properties, int32_t kind);

    const std::string m_mediationQueue;

    // Serialises the lazy set-up, the session's replacement and the sends.
    TAVREL::SystemObjects::Mutex m_setupMutex{true};
    ZEBCommManagement::Session* m_session = nullptr;      // guarded by m_setupMutex
    ZEBCommManagement::LocalAccessPoint* m_lap = nullptr; // guarded by m_setupMutex
    std::string m_replyQueue;                             // guarded by m_setupMutex
    bool m_cacheMade = false;                             // guarded by m_setupMutex
    // Set by the session's error sink: the session is replaced before its next use.
    std::atomic<bool> m_sessionFailed{false};

    TAVREL::SystemObjects::Mutex m_cacheMutex{true};
    std::unique_ptr<UserPermissionsManager> m_cache; // guarded by m_cacheMutex

    TAVREL::SystemObjects::Mutex m_mutex{true}; // the pending table, the counter and the requests' outcomes
    int32_t m_requestCounter = 0;
    std::map<int32_t, RequestPtr> m_pending;

    std::atomic<uint32_t> m_replyWaitMs{DefaultReplyWaitMs};
};

} // namespace ZEBSessManagement
