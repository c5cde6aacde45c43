// The generic group engine behind one data-access group: the group's state and
// items, requested-type checks, synchronous and asynchronous reads and writes,
// and the reports to the client's callback. Five worker threads and two timers
// per group drive polling, scanning, request execution and completion; a
// subclass supplies what is specific to a server through the do_ hooks.
//
// Locking: item data, the group state and the callback are guarded by the
// server's mutex; each request list by its own mutex, taken alone or before the
// server mutex. No callback and no hook but do_create_item runs under the
// server mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupRules.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/HSDA/Generic/DAISManagerCore.h"
#include "Interfaces/HSDA/Generic/DAISServerImpl.h"
#include "platform/thread_annotations.h"
#include "zebutil/Events.h"
#include "zebutil/Owner.h"
#include "zebutil/SystemObjects.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

class ManagerImpl;

using GroupDestroyedEventSource = TAVREL::EventServices::EventSource<GroupDestroyed, TAVREL::SystemObjects::Mutex>;
using GroupUpdatedEventSource = TAVREL::EventServices::EventSource<GroupUpdated, TAVREL::SystemObjects::Mutex>;

// The worker threads; each runs one loop of its manager.
class ManagerThread : public TAVREL::SystemObjects::OwnedThread<ManagerImpl> {
public:
    ManagerThread() { SetName("ManagerThread"); }
    ~ManagerThread() override { Stop(); }
    uint32_t Run() override;
};
class PollThread : public TAVREL::SystemObjects::OwnedThread<ManagerImpl> {
public:
    PollThread() { SetName("PollThread"); }
    ~PollThread() override { Stop(); }
    uint32_t Run() override;
};
class AsyncReqThread : public TAVREL::SystemObjects::OwnedThread<ManagerImpl> {
public:
    AsyncReqThread() { SetName("AsyncReqThread"); }
    ~AsyncReqThread() override { Stop(); }
    uint32_t Run() override;
};
class AsyncEventThread : public TAVREL::SystemObjects::OwnedThread<ManagerImpl> {
public:
    AsyncEventThread() { SetName("AsyncEventThread"); }
    ~AsyncEventThread() override { Stop(); }
    uint32_t Run() override;
};
class CompletionThread : public TAVREL::SystemObjects::OwnedThread<ManagerImpl> {
public:
    CompletionThread() { SetName("CompletionThread"); }
    ~CompletionThread() override { Stop(); }
    uint32_t Run() override;
};

class ManagerTimer : public TAVREL::SystemObjects::OwnedTimer<ManagerImpl> {
public:
    ManagerTimer() { SetName("HSDAManagerTimer"); }
    ~ManagerTimer() override { Stop(); }
    void OnTimer() override;
};
class ScanTimer : public TAVREL::SystemObjects::OwnedTimer<ManagerImpl> {
public:
    ScanTimer() { SetName("HSDAScanTimer"); }
    ~ScanTimer() override { Stop(); }
    void OnTimer() override;
};

class IteratorImpl;

class ManagerImpl : public Manager,
                    public IO::AsyncIO,
                    public IO::SyncIO,
                    public IO::ConnectionPoint,
                    public GroupDestroyedEventSource,
                    public GroupUpdatedEventSource,
                    public ManagerCore {
public:
    // dataSourceMode 1: values are pushed in (OnDataChange); 2: the engine polls.
    // reportMode 1: pushed changes go out at the next tick; 2: at once.
    ManagerImpl(const State& state, uint32_t& revisedRate, ServerImpl* server, int16_t dataSourceMode,
                int16_t reportMode, bool initialRead, bool integrityScan, int32_t scanSeconds);
    // A subclass with hooks calls destroy in its own destructor (callers
    // destroy first anyway); a destroy here no longer reaches its hooks.
    ~ManagerImpl() override;

    // Lets the worker threads begin: the maker calls it once the most derived
    // constructor has run, so no thread calls a hook of a half-built object.
    // The first public operation calls it too.
    void Start();

    // --- GroupEntry::Manager
    std::shared_ptr<std::vector<GroupEntry::Result>> create_entries(const std::vector<GroupEntry::Description>& entries,
                                                                    std::vector<ItemError>& errors) override;
    std::shared_ptr<std::vector<GroupEntry::Result>> validate_entries(
        const std::vector<GroupEntry::Description>& entries, std::vector<ItemError>& errors) override;
    std::shared_ptr<std::vector<ItemError>> remove_entries(const std::vector<uint64_t>& serverHandles) override;
    std::shared_ptr<std::vector<ItemError>> set_active_state(const std::vector<uint64_t>& serverHandles) override;
    std::shared_ptr<std::vector<ItemError>> set_inactive_state(const std::vector<uint64_t>& serverHandles) override;
    std::shared_ptr<std::vector<ItemError>> set_client_handles(
        const std::vector<std::pair<uint64_t, uint64_t>>& handles) override;
    std::shared_ptr<std::vector<ItemError>> set_datatypes(const std::vector<std::pair<uint64_t, int16_t>>& types) override;
    std::shared_ptr<GroupEntry::Iterator> new_iterator() override;

    // --- Manager
    State get_state() override;
    uint32_t set_state(const State& requested) override;
    void set_public() override;
    void remove_public() override;
    void destroy() override;

    // --- hooks of a subclass
    virtual void do_thread_start() {}
    virtual void do_thread_end() {}
    virtual void do_destroy() {}
    virtual uint32_t do_set_state(const State& state) { return state.update_rate; }
    // May append errors naming new items by server handle: those items are undone.
    virtual void do_create_entries(std::vector<CItem*>& /*items*/, std::vector<ItemError>& /*errors*/) {}
    virtual void do_remove_entries(std::vector<CItem*>& /*items*/) {}
    virtual void do_post_remove_entries() {}
    virtual void do_set_active_state(std::vector<CItem*>& /*items*/) {}
    virtual void do_set_inactive_state(std::vector<CItem*>& /*items*/) {}
    // Whether a synchronous read from the device also gives the item errors
    // of its answer (by default only unknown handles give errors, and an
    // item whose read failed answers its cached state).
    virtual bool SyncReadGivesItemErrors() const { return false; }
    // Runs under the server mutex.
    virtual std::unique_ptr<CItem> do_create_item(CTag* tag, const GroupEntry::Description& description);

    // --- IO::AsyncIO
    uint64_t async_read(const std::vector<uint64_t>& serverHandles, int32_t dataSource,
                        uint64_t transactionId) override;
    uint64_t async_write(const std::vector<IO::ItemUpdate>& updates, uint64_t transactionId) override;
    uint64_t refresh(int32_t dataSource, uint64_t transactionId) override;
    void cancel(uint64_t cancelId) override;
    void enabled(bool on) override;
    bool is_enabled() override;

    // --- IO::SyncIO
    std::shared_ptr<std::vector<IO::ItemState>> sync_read(int32_t dataSource, const std::vector<uint64_t>& serverHandles,
                                                          std::vector<ItemError>& errors) override;
    std::shared_ptr<std::vector<ItemError>> sync_write(const std::vector<IO::ItemUpdate>& updates) override;

    // --- IO::ConnectionPoint
    void cllbck(IO::Callback* callback) override;
    IO::Callback* get_callback() override;

    // --- ManagerCore
    std::string GetGroupName() const override;
    CItem* FindItem(uint64_t serverHandle) override;
    void GetItems(std::vector<CItem*>& items) override;
    uint32_t GetSyncTimeout() const override { return m_syncTimeout.load(); }
    uint64_t ConnectionGeneration() override REQUIRES(m_serverMutex) { return m_generation; }
    int32_t GetEventMode() const override { return m_reportMode; }
    void SignalEventThread(uint32_t waitMs) override;
    bool TakeOutstandingRequest(Request* request) override { return RemovePendingRequest(request); }
    void QueueCompletedRequest(Request* request) override;
    bool DeleteCancelledRequest(Request* request) override;
    void ReadCompleted(AsyncReadRequest* request, int16_t kind) override;
    void ReadFailed(AsyncReadRequest* request, int16_t kind) override;
    void WriteCompleted(AsyncWriteRequest* request) override;
    void WriteFailed(AsyncWriteRequest* request) override;

    // --- engine
    // New values, qualities and time stamps pushed in by a subclass.
    void OnDataChange(std::vector<TagState>& states);
    // A reported state of a tag, read where it lies: a subclass passing on
    // another group's report need not copy every state (a value record of
    // several hundred bytes) into a TagState first.
    struct TagReport {
        CTag* tag = nullptr;
        const IO::ItemState* state = nullptr;
    };
    // The same for such reports, applied in one hold of the server mutex.
    void OnDataChange(const std::vector<TagReport>& reports);
    void UpdateClient(int16_t kind, uint64_t transactionId);
    void Poll(bool scan);
    void QueueInitialRead();
    bool ApplyTagStates(const std::vector<TagState>& states);
    // The results of an answered read, unless they were taken under an older
    // connection generation (then they are dropped: the connection's loss was
    // reported after they were sent). The decision and the applying happen
    // under one hold of the server mutex. True when an item changed.
    bool ApplyResults(const Request& request);
    bool ApplyResultsLocked(const Request& request) REQUIRES(m_serverMutex);
    // A lost server connection: answers to requests sent before it are
    // dropped from now on. The caller reports the loss in the same hold.
    void RaiseConnectionGeneration() REQUIRES(m_serverMutex) { ++m_generation; }
    // One state of ApplyTagStates, for a subclass that applies a large reply's
    // values as it reads them rather than gathering them first.
    bool ApplyTagState(const TagState& state) REQUIRES(m_serverMutex) { return ApplyTagState(state.GetTag(), state); }
    bool ApplyTagState(CTag* tag, const IO::ItemState& state) REQUIRES(m_serverMutex);
    void SetItemsQuality(const std::vector<TagState>& states, uint32_t quality);
    std::shared_ptr<std::vector<IO::ItemState>> GetItemStates(const std::vector<TagState>& states, bool& allGood);
    std::shared_ptr<std::vector<IO::ItemState>> GetItemStatesLocked(const std::vector<TagState>& states,
                                                                    bool& allGood) REQUIRES(m_serverMutex);
    CItem* CreateItem(CTag* tag, const GroupEntry::Description& description);
    void DeleteItem(CItem* item);
    // The active items (never removed ones), in activation order; for a subclass
    // building its subscription. Under the server mutex.
    std::vector<CItem*> GetActiveItems();

    void QueueAsyncRequest(Request* request);
    Request* NextAsyncRequest();
    void AddPendingRequest(Request* request);
    bool RemovePendingRequest(Request* request);
    Request* NextCompletedRequest();
    bool CancelRequest(uint64_t cancelId);
    Request* FindPendingRequest(uint64_t cancelId);
    void RequestDone(Request* request);

    // For tests: called (what: "poll", "read" or "sync read") once an
    // answer is in and before its values are applied, outside every lock of
    // the group. Set while the group is idle.
    using ApplyHook = std::function<void(const char* what)>;
    void SetApplyHook(ApplyHook hook);
    void RunApplyHook(const char* what);

    // Whether large reports are built in blocks advised to large pages (true
    // where the system gives them) or in the buffer the group keeps; tests
    // set it while the group is idle.
    void UseLargePages(bool on) { m_largePages.store(on); }

    // Seconds a request waits for its answer; 60 unless a subclass or test sets it.
    void SetSyncTimeout(uint32_t seconds) { m_syncTimeout.store(seconds); }
    bool IsDestroyed() const { return m_destroyed.load(); }
    int16_t GetDataSourceMode() const { return m_dataSourceMode; }
    // The timer's period, ms (0 when it does not run).
    int32_t GetManagerTimerPeriod() const;
    uint32_t GetManagerTimerStarts() const { return m_timerStarts.load(); }
    // When the manager timer last ticked or was started, ms on the timer
    // service's clock (stime_elapsed_ms): its ticks, which report the group's
    // changes, come whole periods after it.
    double GetReportTickMs() const { return m_reportTickMs.load(); }

    // --- thread and timer bodies
    // Waits until Start; false when the thread is stopped first.
    bool WaitForStart(TAVREL::SystemObjects::Event* term);
    uint32_t RunManagerThread(TAVREL::SystemObjects::Thread& self, TAVREL::SystemObjects::Event* term);
    uint32_t RunPollThread(TAVREL::SystemObjects::Thread& self, TAVREL::SystemObjects::Event* term);
    uint32_t RunAsyncReqThread(TAVREL::SystemObjects::Thread& self, TAVREL::SystemObjects::Event* term);
    uint32_t RunAsyncEventThread(TAVREL::SystemObjects::Thread& self, TAVREL::SystemObjects::Event* term);
    uint32_t RunCompletionThread(TAVREL::SystemObjects::Thread& self, TAVREL::SystemObjects::Event* term);
    void OnManagerTimer();
    void OnScanTimer();

    TAVREL::SystemObjects::Mutex& ServerMutex() const RETURN_CAPABILITY(m_serverMutex) { return m_serverMutex; }

protected:
    // Throws "Group Manager already destroyed" after destroy.
    void CheckDestroyed(const char* operation);

private:
    friend class IteratorImpl;
    struct Pending {
        Request* request;
        uint64_t deadlineMs;
    };
    // A cancelled or timed-out request, awaiting its answer; while its failure
    // is being reported, a late answer only marks it.
    struct Cancelled {
        Request* request;
        bool reporting = false;
        bool answered = false;
    };

    // Waits until no other delivery is inside the callback.
    void DisconnectCallback();
    // Under the server mutex (released while waiting): waits until no
    // delivery but own ones of this thread runs, or (earlierOnly) none to a
    // callback replaced meanwhile.
    void WaitForDeliveries(int32_t own, bool earlierOnly) REQUIRES(m_serverMutex);
    void ExecuteQueued();
    void ExpirePending();
    void DeliverCompleted();
    void FailTimedOut(Request* request);
    void DeleteRequest(Request* request);
    void DeleteReleasedItems();
    void StartTimer();
    // Delivery with the counted protocol; f gets the noted callback.
    template <class F>
    void Deliver(F f);
    void AppendErrors(Request& request, std::vector<ItemError>& errors, const char* logText);
    void AppendItemFailures(Request& request, std::vector<ItemError>& errors);
    void WaitForRequests();
    // Synchronous reads and writes in progress, counted under the server
    // mutex: destroy deletes the items only once none of them uses the items
    // any more (each ends with its answer or at its own time-out). Entering
    // after destroy began throws "Group Manager already destroyed".
    void EnterSyncCall();
    void LeaveSyncCall();
    void WaitForSyncCalls();
    class SyncCall;
    std::shared_ptr<std::vector<GroupEntry::Result>> Entries(const std::vector<GroupEntry::Description>& entries,
                                                             std::vector<ItemError>& errors, bool create);
    void StopThread(TAVREL::SystemObjects::Thread& thread);
    // The live item of a server handle, or null after appending its error: an
    // unknown handle (with clientHandle), or a removed item's unknown-item error.
    CItem* LiveItem(uint64_t serverHandle, std::vector<ItemError>& errors, uint64_t clientHandle = 0)
        REQUIRES(m_serverMutex);

    TAVREL::SystemObjects::Mutex& m_serverMutex;
    State m_state GUARDED_BY(m_serverMutex);
    std::map<uint64_t, std::unique_ptr<CItem>> m_items GUARDED_BY(m_serverMutex);
    std::vector<CItem*> m_activeItems GUARDED_BY(m_serverMutex);
    std::atomic<bool> m_destroyed{false};
    const bool m_integrityScan;
    const int32_t m_scanSeconds;
    ServerImpl* m_server; // counted reference
    bool m_enabled GUARDED_BY(m_serverMutex) = true;
    DeliveryGate<IO::Callback> m_gate GUARDED_BY(m_serverMutex);
    TAVREL::SystemObjects::Event m_callbackDone;
    const int16_t m_dataSourceMode;
    const int16_t m_reportMode;
    const bool m_initialRead;
    size_t m_removedCount GUARDED_BY(m_serverMutex) = 0;
    uint64_t m_generation GUARDED_BY(m_serverMutex) = 0;
    int32_t m_syncCalls GUARDED_BY(m_serverMutex) = 0;
    std::atomic<bool> m_hasApplyHook{false};
    ApplyHook m_applyHook GUARDED_BY(m_serverMutex);

    TAVREL::SystemObjects::Mutex m_queueMutex;
    TAVREL::SystemObjects::Mutex m_pendingMutex;
    TAVREL::SystemObjects::Mutex m_completedMutex;
    TAVREL::SystemObjects::Mutex m_cancelledMutex;
    std::list<Request*> m_requestQueue GUARDED_BY(m_queueMutex);
    std::list<Pending> m_pendingRequests GUARDED_BY(m_pendingMutex);
    std::list<Request*> m_completedRequests GUARDED_BY(m_completedMutex);
    std::list<Cancelled> m_cancelledRequests GUARDED_BY(m_cancelledMutex);

    TAVREL::SystemObjects::Event m_initialReadEvent;
    TAVREL::SystemObjects::Event m_dataEvent;
    TAVREL::SystemObjects::Event m_pollEvent;
    TAVREL::SystemObjects::Event m_scanEvent;
    TAVREL::SystemObjects::Event m_requestEvent;
    TAVREL::SystemObjects::Event m_completionEvent;
    TAVREL::SystemObjects::Event m_dataDoneEvent;
    std::atomic<uint32_t> m_syncTimeout{60};
    std::atomic<uint32_t> m_timerStarts{0};
    std::atomic<double> m_reportTickMs{0};
    mutable TAVREL::SystemObjects::Mutex m_timerMutex; // serialises period changes of the manager timer
    std::atomic<bool> m_started{false};
    TAVREL::SystemObjects::Event m_runEvent; // manual reset; set by Start
    // The item states of a large report, kept between reports where the
    // system gives no large pages (ChooseReportBuffer); used by one report at
    // a time: the one that set the busy flag.
    std::atomic<bool> m_largePages{false};
    std::vector<IO::ItemState> m_keptReport;
    std::atomic<bool> m_keptReportBusy{false};

    // Last members: stopped (by destroy or their own destructors) before the rest goes.
    ManagerThread m_managerThread;
    PollThread m_pollThread;
    AsyncReqThread m_asyncReqThread;
    AsyncEventThread m_asyncEventThread;
    CompletionThread m_completionThread;
    ManagerTimer m_managerTimer;
    ScanTimer m_scanTimer;
};

class IteratorImpl : public GroupEntry::Iterator {
public:
    explicit IteratorImpl(ManagerImpl* manager) : m_manager(manager) {}
    bool next_n(uint32_t count, std::vector<GroupEntry::DetailedDescription>& out) override;
    void reset() override;
    std::shared_ptr<GroupEntry::Iterator> clone() override;
    void destroy() override;

private:
    void Check() const;
    ManagerImpl* m_manager; // not owned
    // The server handle of the next item: survives items removed meanwhile.
    uint64_t m_next = 0;
    std::atomic<bool> m_destroyed{false};
};

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
