// The group manager of the real-time data client: the generic group engine
// plus one server subscription per group covering every item, polled at the
// group's update rate from the ping timer; group reads and writes as Read and
// Write requests; and the client's connection followed (on loss the active
// items turn bad with a communication failure, on restore the group
// subscribes again and polls at once, from its resubscribe thread: the
// connection events send nothing, so a loss is never told late behind an
// unanswered request). A subscription the server refuses or reports invalid
// is retried with back-off from the same thread (never from the ping
// timer's tick, which the retry must stop).
// Answers to what was sent before a connection error (an older connection
// generation) are dropped; reads, writes and polls nobody answers end at the
// bus request time-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/HSDA/Client/HSDAManagerLink.h"
#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "platform/thread_annotations.h"
#include "zebutil/Owner.h"
#include "zebutil/SystemObjects.h"

namespace HSDAClient {

class HSDAServerImpl;

namespace DataAccess {
namespace Group {

class HSDAManagerImpl;

class PingTimer : public TAVREL::SystemObjects::OwnedTimer<HSDAManagerImpl> {
public:
    PingTimer() { SetName("HSDAPingTimer"); }
    ~PingTimer() override { Stop(); }
    void OnTimer() override;
    // Only while stopped.
    void SetPeriod(uint32_t ms)
    {
        m_interval = static_cast<int32_t>(ms);
        m_period.store(ms);
    }
    uint32_t GetPeriod() const { return m_period.load(); }

private:
    std::atomic<uint32_t> m_period{0};
};

// Runs the subscription retries the ping timer asks for, and what a loss or a
// restore of the connection asks of the subscription.
class ResubscribeThread : public TAVREL::SystemObjects::OwnedThread<HSDAManagerImpl> {
public:
    ResubscribeThread() { SetName("HSDAResubscribe"); }
    ~ResubscribeThread() override { Stop(); }
    uint32_t Run() override;
};

class HSDAManagerImpl : public DAIS::DataAccess::Group::ManagerImpl,
                        public ZEB::ClientConnErrorHandler,
                        public ZEB::ClientConnRestoreHandler,
                        public HSDAManagerLink {
public:
    HSDAManagerImpl(const DAIS::DataAccess::Group::State& state, uint32_t& revisedRate, DAIS::ServerImpl* server);
    ~HSDAManagerImpl() override;

    // --- engine hooks
    void do_destroy() override;
    uint32_t do_set_state(const DAIS::DataAccess::Group::State& state) override;
    void do_create_entries(std::vector<DAIS::DataAccess::Group::CItem*>& items,
                           std::vector<DAIS::ItemError>& errors) override;
    void do_post_remove_entries() override;

    // --- HSDAManagerLink
    void ExecuteRead(DAIS::ReadRequest* request) override;
    void ExecuteWrite(DAIS::WriteRequest* request) override;
    void ProcessAsyncResponse(const HSDAResp& reply, DAIS::Request* request) override;
    void AbandonRequest(DAIS::Request* request) override;
    void FailRequest(DAIS::Request* request) override;
    void RequestTimedOut(DAIS::Request* request) override;
    // The endings of a poll sent under an older connection generation are
    // dropped: its values do not apply and it does not end a later poll.
    void ProcessPollResponse(const HSDAResp& reply, uint64_t generation) override;
    void AbandonPoll(uint64_t generation) override;
    void FailPoll(uint64_t generation) override;
    // Logged; the next tick polls again. After a second time-out in a row the
    // group subscribes again (a server may have forgotten the subscription).
    void PollTimedOut(uint64_t generation) override;

    // --- connection events (on the client object's event thread: they change
    // the flags and leave the subscription to the resubscribe thread)
    using ZEB::ClientConnErrorHandler::HandleEvent;
    using ZEB::ClientConnRestoreHandler::HandleEvent;
    void HandleEvent(ZEB::ClientConnError&) override { HandleClientConnError(); }
    void HandleEvent(ZEB::ClientConnRestore&) override { HandleClientConnRestore(); }
    void HandleClientConnError();
    void HandleClientConnRestore();

    // --- timer and thread bodies
    void RunPingTimer();
    // At a ping tick: when it comes close to a report tick, asks the
    // resubscribe thread to set the ping timer out of phase again.
    void CheckPingPhase();
    uint32_t RunResubscribeThread(TAVREL::SystemObjects::Event* term);

    // The group's item of a subscription item handle, or null.
    DAIS::DataAccess::Group::CItem* FindItemByHandle(const std::string& handle);

    // For tests.
    bool IsSubscribed() const { return m_subscribed.load(); }
    bool IsConnected() const { return m_connected.load(); }
    bool IsPollOutstanding() const { return m_pollOutstanding.load(); }
    uint32_t PollTimeoutsInARow() const { return m_pollTimeouts.load(); }
    bool IsRetryPending() const { return m_retryPending.load(); }
    uint32_t GetPingPeriod() const { return m_pingTimer.GetPeriod(); }
    bool IsPingTimerRunning() const { return m_pingTimer.IsRunning(); }
    std::string GetSubscriptionHandle();

private:
    // Subscribes every live item; true on success. Caller holds m_subMutex.
    bool ActivateSubscription(std::vector<DAIS::ItemError>& errors) REQUIRES(m_subMutex);
    void CancelSubscription() REQUIRES(m_subMutex);
    // Starts the ping timer at the rate, half a period out of phase with the
    // manager timer (PingFirstDelayMs). Caller holds m_subMutex.
    void StartPingTimer(uint32_t rate) REQUIRES(m_subMutex);
    // Reports the active items bad with a communication failure.
    void ReportCommFailure();
    void ReportCommFailureLocked(bool& started) REQUIRES(ServerMutex());
    // Ends the outstanding poll when generation is the current one; false
    // (nothing changed) for a poll of an older connection.
    bool EndPoll(uint64_t generation) REQUIRES(ServerMutex());
    // Schedules a new subscription after the back-off of the next attempt.
    void ScheduleRetry();
    void ProcessReadResponse(const HSDAResp& reply, DAIS::Request& request);
    void ProcessWriteResponse(const HSDAResp& reply, DAIS::Request& request);
    void FailAll(DAIS::Request* request, const char* reason);
    // New values of a reply applied as it is read, with what OnDataChange does
    // around them: gathering a large group's states first wrote fresh memory
    // of several hundred bytes per item on every report. ApplyValue starts the
    // group before the first value (started) and applies nothing once it is
    // destroyed; ValuesApplied follows, without the server mutex.
    void ApplyValue(DAIS::DataAccess::Group::CItem* item, const OPCDAXML::ItemValue& value, bool& started)
        REQUIRES(ServerMutex());
    void ApplyState(const DAIS::TagState& state, bool& started) REQUIRES(ServerMutex());
    void ValuesApplied(bool started);
    void FillOptions(OPCDAXML::ReqOptions& options) const;
    bool GroupActive();

    HSDAServerImpl* m_client; // not owned: the group holds a reference on its server
    std::atomic<bool> m_subscribed{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_pollOutstanding{false};
    std::atomic<uint32_t> m_pollTimeouts{0}; // polls in a row unanswered
    std::atomic<uint32_t> m_rate{0};
    std::atomic<bool> m_handlersSet{false};

    // Serialises one group's subscription changes (caller threads and the
    // resubscribe thread; never the connection-event thread). Taken before the
    // server mutex, never under it.
    TAVREL::SystemObjects::Mutex m_subMutex ACQUIRED_BEFORE(m_handleMutex);
    // The subscription handle and the server handles behind the item tokens.
    TAVREL::SystemObjects::Mutex m_handleMutex;
    std::string m_subscriptionHandle GUARDED_BY(m_handleMutex);
    std::vector<uint64_t> m_tokenHandles GUARDED_BY(m_handleMutex); // token - 1 -> server handle

    // Retry of a refused or lost subscription.
    std::atomic<bool> m_retryPending{false};
    std::atomic<uint32_t> m_retryAttempt{0};
    std::atomic<int64_t> m_retryAtMs{0};
    std::atomic<bool> m_rephasePending{false}; // the ping timer is to be set out of phase again
    // A loss and a restore of the connection, for the resubscribe thread.
    std::atomic<bool> m_lostPending{false};
    std::atomic<bool> m_restorePending{false};
    TAVREL::SystemObjects::Event m_retryEvent{false, true};

    // Last: stopped before the rest goes.
    ResubscribeThread m_resubscribeThread;
    PingTimer m_pingTimer;
};

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
