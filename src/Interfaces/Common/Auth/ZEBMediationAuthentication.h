// The mediation authentication service (authentication type 1): permissions
// come from a mediation service on a bus queue, asked with property-only
// messages, and are kept in a permission cache whose time-out the mediation
// service gives once. Replies arrive on a temporary queue of the service's
// own and are matched to their waiting callers by request id.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Interfaces/Common/Auth/ZEBAuthentication.h"
#include "Interfaces/Common/Auth/ZEBMediationProtocol.h"
#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBRequestEngine.h"
#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace ZEBSessManagement {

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
    using Engine = ZEB::RequestEngine<MediationReply>;

    void HandleSessionEvent(ZEBCommManagement::LAPMessage* message);
    void HandleSessionError();
    void CreateSession() REQUIRES(m_setupMutex);
    void ReleaseSession() REQUIRES(m_setupMutex);
    int32_t GetCacheTimeout() REQUIRES(m_setupMutex);
    uint32_t LookupPermissions(const std::string& user, const std::string& queue) EXCLUDES(m_setupMutex);
    // Sends on the mediation session; a refused send is raised as runtime_error.
    void SendRequest(const char* body, const ZEBCommManagement::PropertyList& properties) REQUIRES(m_setupMutex);

    const std::string m_mediationQueue;

    // Serialises the lazy set-up, the session's replacement and the sends.
    TAVREL::SystemObjects::Mutex m_setupMutex{true};
    ZEBCommManagement::Session* m_session GUARDED_BY(m_setupMutex) = nullptr;
    ZEBCommManagement::LocalAccessPoint* m_lap GUARDED_BY(m_setupMutex) = nullptr;
    std::string m_replyQueue GUARDED_BY(m_setupMutex);
    bool m_cacheMade GUARDED_BY(m_setupMutex) = false;
    // Set by the session's error sink: the session is replaced before its next use.
    std::atomic<bool> m_sessionFailed{false};

    TAVREL::SystemObjects::Mutex m_cacheMutex{true};
    std::unique_ptr<UserPermissionsManager> m_cache GUARDED_BY(m_cacheMutex);

    // The request ids and the table of pending questions.
    Engine m_engine;

    std::atomic<uint32_t> m_replyWaitMs{DefaultReplyWaitMs};
};

} // namespace ZEBSessManagement
