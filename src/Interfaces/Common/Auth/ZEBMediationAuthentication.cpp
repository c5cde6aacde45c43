/*
 * Implements the mediation-backed permission service. The first check_access sets up a bus session
 * with a temporary reply queue, asks the mediation service for the cache time-out and builds the
 * permission cache from it. Later checks read that cache and, on a miss, send a look-up and wait
 * for its reply. Each question opens a ticket in the request engine before it is sent, the
 * listener thread hands each reply to the engine by request id, and the waiting caller picks up
 * the result. A session error only flags the session and fails the pending tickets; the next
 * caller that needs the session rebuilds it.
 */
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

} // namespace

MediationAuthenticationServiceImpl::MediationAuthenticationServiceImpl(const std::string& mediationQueue)
    : m_mediationQueue(mediationQueue)
{
}

MediationAuthenticationServiceImpl::~MediationAuthenticationServiceImpl()
{
    {
        // The cache goes first, then the session with its handlers. Last, every still-pending
        // request is failed, so no caller keeps waiting on a reply that can no longer come.
        Lock lock(m_cacheMutex);
        m_cache.reset();
    }
    {
        Lock lock(m_setupMutex);
        ReleaseSession();
    }
    m_engine.FailAll("Shutting down");
}

// ================================================================ check_access

uint32_t MediationAuthenticationServiceImpl::check_access(const std::string& user, const std::string& queue)
{
    {
        Lock setup(m_setupMutex);
        // Set only after the session and the time-out both succeed, so a throw leaves the next
        // call to try the whole set-up again.
        if (!m_cacheMade) {
            CreateSession();
            // A time-out of -1, given when the mediation service does not answer, makes a cache
            // that stores nothing.
            const int32_t timeout = GetCacheTimeout();
            // The cache mutex is taken inside the set-up mutex here; no path shown takes them the
            // other way round.
            Lock lock(m_cacheMutex);
            m_cache = std::make_unique<UserPermissionsManager>(timeout);
            m_cacheMade = true;
        }
    }
    ZEB_COMM_FLOW_LOG("Checking permissions for User %s against queue %s", user.c_str(), queue.c_str());
    {
        // Hits are answered under the cache mutex alone, without the bus.
        Lock lock(m_cacheMutex);
        try {
            const uint32_t mask = m_cache->GetUserPermissions(user, queue);
            ZEB_COMM_FLOW_LOG("Permissions = 0x%X", static_cast<unsigned>(mask));
            return mask;
        } catch (const std::runtime_error&) {
            // Not held: ask the mediation service.
        }
    }
    // Asked with no cache lock held, so other users' hits are not held up while this one waits for
    // its reply.
    const uint32_t mask = LookupPermissions(user, queue);
    Lock lock(m_cacheMutex);
    // Stores whatever came back, a none from a failed reply included; under a no-caching cache the
    // store is dropped and the next check asks again.
    m_cache->SetUserPermissions(user, queue, mask);
    return mask;
}

// ================================================================ session

void MediationAuthenticationServiceImpl::CreateSession()
{
    // A session flagged by the error sink is torn down and rebuilt here, under the set-up mutex.
    if (m_session != nullptr && m_sessionFailed.load())
        ReleaseSession(); // broken: replaced here, never on the listener thread
    if (m_session != nullptr)
        return;
    ZEBCommManagement::Management* management = ZEBCommManagement::GetCommManagement();
    // Cleared before the new session exists, so an error from the new session is not lost.
    m_sessionFailed.store(false);
    m_session = management->CreateSession(kManagementCategory);
    m_session->AddEventHandler(this);
    m_session->AddErrorHandler(this);
    ZEB_COMM_FLOW_LOG("Creating a temp queue");
    try {
        // The local access point's queue name becomes the reply queue that every request names, so
        // replies reach this session.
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
        ZEB_COMM_NERR_LOG("Could not connect to the Mediation queue %s, error = %s", m_mediationQueue.c_str(), e.what());
        ReleaseSession();
        throw;
    }
}

void MediationAuthenticationServiceImpl::ReleaseSession()
{
    // When PeekInstance gives null, nothing is released on the bus and only the fields are reset.
    ZEBCommManagement::Management* management = ZEBCommManagement::Management::PeekInstance();
    if (m_session != nullptr) {
        // Unsubscribed first, so no event or error reaches this object while the session is being
        // released.
        m_session->ZEBCommManagement::SessionEventSource::Unadvise(this);
        m_session->ZEBCommManagement::SessionErrorSource::Unadvise(this);
    }
    if (management != nullptr) {
        // Release errors are swallowed, so the fields are always reset and a later CreateSession
        // starts afresh.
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
    // The length comes from strlen, so the terminating null is not sent.
    if (!m_session->Send(static_cast<int32_t>(std::strlen(body)), body, properties))
        throw std::runtime_error("Message could not be sent");
}

// ================================================================ requests

int32_t MediationAuthenticationServiceImpl::GetCacheTimeout()
{
    // The ticket is opened before the send, so a reply arriving at once already finds it; a failed
    // send withdraws it.
    const Engine::Ticket request = m_engine.Open(kMediationCacheTimeout);
    const PropertyList properties = CacheTimeoutProperties(request->Id(), m_replyQueue);
    try {
        SendRequest(kMediationCacheTimeoutBody, properties);
    } catch (const std::runtime_error& e) {
        m_engine.Withdraw(request);
        ZEB_COMM_NERR_LOG("Get User Cache Timeout Request failed, error = %s", e.what());
        // A failed send discards the session, so the next caller builds a new one.
        ReleaseSession();
        throw;
    }
    // Waits with the set-up mutex held, so other first checks wait for this answer rather than
    // send their own.
    const ZEB::RequestOutcome outcome = m_engine.Await(request, m_replyWaitMs.load());
    if (outcome == ZEB::RequestOutcome::TimedOut)
        ZEB_COMM_NERR_LOG("Get User Cache Request Request timed out");
    if (outcome != ZEB::RequestOutcome::Replied) {
        ZEB_COMM_NERR_LOG("Get User Cache Request Request failed, will not cache, error = %s",
                 request->GetErrorText().c_str());
        // -1 makes a cache that stores nothing, so every check asks the mediation service.
        return -1;
    }
    // The reply's result is the time-out in minutes for the cache.
    return request->GetReply()->result;
}

uint32_t MediationAuthenticationServiceImpl::LookupPermissions(const std::string& user, const std::string& queue)
{
    Engine::Ticket request;
    {
        // The session check and the send run under the set-up mutex; the wait below runs outside
        // it, so several look-ups can be outstanding at once.
        Lock setup(m_setupMutex);
        CreateSession();
        request = m_engine.Open(kMediationLookup);
        const PropertyList properties = LookupProperties(request->Id(), user, queue, m_replyQueue);
        try {
            SendRequest(kMediationLookupBody, properties);
        } catch (const std::runtime_error& e) {
            m_engine.Withdraw(request);
            ZEB_COMM_NERR_LOG("Lookup Request failed, error = %s", e.what());
            ReleaseSession();
            throw;
        }
    }
    const ZEB::RequestOutcome outcome = m_engine.Await(request, m_replyWaitMs.load());
    if (outcome == ZEB::RequestOutcome::TimedOut) {
        ZEB_COMM_NERR_LOG("Lookup Request timed out");
        // Thrown rather than answered, so check_access caches nothing for the pair and the next
        // check asks again.
        throw std::runtime_error("Lookup Request timed out");
    }
    if (outcome != ZEB::RequestOutcome::Replied) {
        ZEB_COMM_NERR_LOG("Lookup Request failed, defaulting permissions to none, error = %s", request->GetErrorText().c_str());
        // Any other failure, such as the error sink failing all tickets, answers none, which
        // check_access then caches.
        return PermissionsNone;
    }
    return static_cast<uint32_t>(request->GetReply()->result);
}

// ================================================================ replies

void MediationAuthenticationServiceImpl::HandleEvent(ZEBCommManagement::SessionEvent& event)
{
    try {
        // Events without a message are ignored; exceptions are reported, never thrown back into
        // the listener thread.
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
    // Failing every pending ticket at once wakes their callers instead of leaving them to wait out
    // the reply time.
    m_engine.FailAll(kMediationLossText);
}

void MediationAuthenticationServiceImpl::HandleSessionEvent(LAPMessage* message)
{
    ZEB::Verdict<MediationReply> verdict = ClassifyMediationMessage(message->GetProperties());
    // Messages the classifier does not take for an answer are ignored.
    if (!verdict.answered)
        return;
    // Kind and id are copied before the verdict is moved into the engine, for the log of a reply
    // that no pending request matches.
    const int32_t kind = verdict.answerKind;
    const int32_t requestId = verdict.answerId;
    if (!m_engine.Dispatch(std::move(verdict)).answerMatched)
        LogUnmatchedMediationReply(kind, requestId);
}

} // namespace ZEBSessManagement
