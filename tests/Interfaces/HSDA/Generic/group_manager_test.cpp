// Group manager and engine: entries and their checks, group state and update
// rate, push and poll modes, refresh, asynchronous reads with failures and
// time-outs, cancel, destroy, and callback disconnects racing deliveries.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <chrono>
#include <thread>

#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "fake_server.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_group_manager_test {

namespace {

using namespace hsdatest;
using DAIS::DataAccess::Group::CItem;
using DAIS::DataAccess::Group::ManagerImpl;
using DAIS::DataAccess::Group::State;
using DAIS::DataAccess::GroupEntry::Description;
using DAIS::DataAccess::GroupEntry::Result;
using DAIS::DataAccess::IO::ItemState;
using TAVREL::SystemObjects::Lock;

// Upper bound for every wait in these tests, so that a missing report or event fails the test
// instead of hanging it.
constexpr auto kBound = std::chrono::seconds(30);

// Records every report; waits are bounded and event driven.
class Recorder : public DAIS::DataAccess::IO::Callback {
public:
    // One callback delivery. kind is "data", "read" or "write"; write reports always set allGood
    // to true and carry no states.
    struct Report {
        std::string kind;
        uint64_t tid = 0;
        bool allGood = false;
        std::vector<ItemState> states;
        std::vector<ItemError> errors;
    };
    void on_data_change(uint64_t tid, bool allGood, const std::vector<ItemState>& states) override
    {
        Add({"data", tid, allGood, states, {}});
    }
    void on_read_complete(uint64_t tid, bool allGood, const std::vector<ItemState>& states,
                          const std::vector<ItemError>& errors) override
    {
        Add({"read", tid, allGood, states, errors});
    }
    void on_write_complete(uint64_t tid, const std::vector<ItemError>& errors) override
    {
        Add({"write", tid, true, {}, errors});
    }
    // Cancel completions are not recorded, so Count and WaitFor see only data, read and write
    // reports.
    void on_cancel_complete(uint64_t) override {}

    // The n-th report (from 1), waiting for it.
    Report WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> l(m);
        // The predicate is checked under the mutex, so a report added before the wait starts is
        // not missed. On time-out the expectation fails but the test goes on.
        EXPECT_TRUE(cv.wait_for(l, kBound, [&] { return reports.size() >= n; })) << "report " << n << " missing";
        // After a time-out this returns an empty Report rather than indexing past the end. For
        // example, WaitFor(3) with two reports gives kind "" and no states, so the caller's own
        // checks fail instead.
        return reports.size() >= n ? reports[n - 1] : Report{};
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> l(m);
        return reports.size();
    }
    // Runs before the recorder's mutex is taken. It may therefore block or call back into the
    // manager without blocking Count or WaitFor.
    std::function<void()> during; // runs inside every delivery

private:
    void Add(Report r)
    {
        // during runs first, so a report held inside it is not yet counted or visible to WaitFor.
        if (during)
            during();
        std::lock_guard<std::mutex> l(m);
        reports.push_back(std::move(r));
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<Report> reports;
};

// A manager whose hook of new entries can refuse items or throw.
class TestManager : public ManagerImpl {
public:
    using ManagerImpl::ManagerImpl;
    // destroy runs while the object is still a TestManager, before the base destructor starts.
    ~TestManager() override { destroy(); }
    // Receives the newly created items. Any error it appends names its item by server handle, and
    // the tests check that only that item is undone.
    void do_create_entries(std::vector<CItem*>& items, std::vector<ItemError>& errors) override
    {
        ++hookCalls;
        if (hookThrows)
            throw std::runtime_error("hook failed");
        // Refuses the item at index 1, and only when at least two items were created in the call.
        if (refuseSecond && items.size() >= 2) {
            ItemError e;
            e.err = 1;
            e.client_handle = items[1]->client_handle;
            e.server_handle = items[1]->GetServerHandle();
            errors.push_back(e);
        }
    }
    // Incremented before the throw, so calls that fail are counted too.
    int hookCalls = 0;
    bool hookThrows = false;
    bool refuseSecond = false;
};

// The large default rate leaves ticks to explicit OnManagerTimer calls in most tests.
State GroupState(bool active, uint32_t rate = 3600000)
{
    State s;
    s.name = "G1";
    s.active = active;
    s.update_rate = rate;
    return s;
}

Description Entry(const std::string& path, uint64_t clientHandle, int16_t requested = 0, bool active = true)
{
    Description d;
    // ByPath comes from the fake server header; the same paths are used when SetUp registers the
    // tags.
    d.server_item_id = ByPath(path);
    d.client_handle = clientHandle;
    d.requested_data_type = requested;
    d.active = active;
    return d;
}

class GroupManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tags are added under the server's mutex. This gives t0 to t3 of type SV_INT and a
        // "date" tag of type 9, so the requested-type checks have two canonical types.
        Lock lock(server->GetMutex());
        for (int i = 0; i < 4; ++i)
            tags.push_back(server->AddTag(ByPath("t" + std::to_string(i)), SV_INT, 3));
        dateTag = server->AddTag(ByPath("date"), 9, 3);
    }
    // sourceMode 1 is the mode of the push test and 2 that of the poll test. The revised rate
    // written into the local is ignored here.
    std::unique_ptr<TestManager> Make(bool active = true, int16_t sourceMode = 1, uint32_t rate = 3600000)
    {
        uint32_t revised = 0;
        return std::make_unique<TestManager>(GroupState(active, rate), revised, server.get(), sourceMode, 1, false,
                                             false, 60);
    }
    // Creates t0..t(n-1), active unless listed otherwise.
    std::vector<uint64_t> Fill(TestManager& m, int n, std::vector<bool> active = {})
    {
        std::vector<Description> d;
        // Client handles are 100 plus the index, so t0 is 100 and t2 is 102. An empty active list
        // makes every entry active; otherwise it needs n flags.
        for (int i = 0; i < n; ++i)
            d.push_back(Entry("t" + std::to_string(i), 100 + i, 0, active.empty() || active[i]));
        std::vector<ItemError> errors;
        auto results = m.create_entries(d, errors);
        EXPECT_TRUE(errors.empty());
        std::vector<uint64_t> handles;
        // Server handles are returned in result order and are the keys for the read, remove and
        // FindItem calls below.
        for (const Result& r : *results)
            handles.push_back(r.server_handle);
        return handles;
    }
    DAIS::TagState Pushed(CTag* tag, int32_t value, uint32_t quality = 0xC0)
    {
        DAIS::TagState s(tag);
        s.value.type = SV_INT;
        s.value.v.int_value = value;
        // The default quality 0xC0 is one that IsGoodQuality treats as good.
        s.dais_quality.opc_quality = quality;
        return s;
    }
    // Answers a read with value 7 and good quality for every item.
    static void AnswerRead(Request* request)
    {
        {
            // Results are filled under the server's mutex, which is released before Complete is
            // called.
            Lock lock(request->GetManager()->GetServer()->GetMutex());
            for (DAIS::TagState& state : request->m_items) {
                DAIS::TagState r = state;
                r.value.type = SV_INT;
                r.value.v.int_value = 7;
                r.dais_quality.opc_quality = 0xC0;
                request->m_results.push_back(r);
            }
        }
        request->Complete();
    }

    ServerPtr<FakeServer> server{new FakeServer()};
    std::vector<CTag*> tags;
    CTag* dateTag = nullptr;
};

TEST_F(GroupManager, CreateEntriesChecksRequestedTypes)
{
    auto m = Make();
    struct Case {
        const char* path;
        int16_t requested;
        bool accepted;
    } cases[] = {{"date", 4, false}, {"date", 0, true}, {"t0", 0, true},  {"t0", 10, false},
                 {"t0", 15, false},  {"t0", -1, false}, {"t0", 3, true}};
    for (const Case& c : cases) {
        std::vector<ItemError> errors;
        auto results = m->create_entries({Entry(c.path, 42, c.requested)}, errors);
        SCOPED_TRACE(std::string(c.path) + " requested " + std::to_string(c.requested));
        ASSERT_EQ(results->size(), c.accepted ? 1u : 0u);
        if (!c.accepted) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].err, 6);
            EXPECT_EQ(errors[0].client_handle, 42u);
            EXPECT_EQ(errors[0].reason,
                      "No conversion between requested type and canonical type or type not supported");
        }
    }
    std::vector<ItemError> errors;
    const int before = m->hookCalls;
    // Empty input gives an empty result without reaching the hook.
    EXPECT_TRUE(m->create_entries({}, errors)->empty());
    EXPECT_EQ(m->hookCalls, before);
}

TEST_F(GroupManager, HookErrorsUndoTheItemsTheyNameByServerHandle)
{
    auto m = Make();
    m->refuseSecond = true;
    std::vector<ItemError> errors;
    // Two entries share a client handle: only the one the hook named goes.
    auto results = m->create_entries({Entry("t0", 5), Entry("t1", 5), Entry("t2", 6)}, errors);
    ASSERT_EQ(results->size(), 2u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(m->FindItem((*results)[0].server_handle), nullptr);
    EXPECT_EQ(m->FindItem((*results)[0].server_handle)->GetTag(), tags[0]);
    EXPECT_EQ(m->FindItem((*results)[1].server_handle)->GetTag(), tags[2]);
    EXPECT_EQ(m->GetActiveItems().size(), 2u);

    auto failing = Make();
    failing->hookThrows = true;
    // errors still holds the earlier refusal, so expecting exactly two here requires
    // create_entries to start from an empty list.
    results = failing->create_entries({Entry("t0", 1), Entry("t1", 2)}, errors);
    EXPECT_TRUE(results->empty());
    ASSERT_EQ(errors.size(), 2u);
    for (const ItemError& e : errors) {
        // A throwing hook undoes every item of the call. Each one gets error 8 and can no longer
        // be found by its server handle.
        EXPECT_EQ(e.err, 8);
        EXPECT_EQ(failing->FindItem(e.server_handle), nullptr);
    }
    EXPECT_TRUE(failing->GetActiveItems().empty());
}

TEST_F(GroupManager, UpdateRateRevisionAndTimerRestart)
{
    // Rates 0 and 9 are both raised to 10, both in the constructor's revised value and in
    // set_state's return.
    for (uint32_t rate : {0u, 9u}) {
        uint32_t revised = 0;
        TestManager m(GroupState(false, rate), revised, server.get(), 1, 1, false, false, 60);
        EXPECT_EQ(revised, 10u);
        EXPECT_EQ(m.set_state(GroupState(false, rate)), 10u);
    }
    auto m = Make(false, 1, 5000);
    const uint32_t starts = m->GetManagerTimerStarts();
    // Setting the same rate of 5000 leaves the timer alone. Changing it to the maximum restarts it
    // exactly once.
    EXPECT_EQ(m->set_state(GroupState(false, 5000)), 5000u);
    EXPECT_EQ(m->GetManagerTimerStarts(), starts);
    EXPECT_EQ(m->set_state(GroupState(false, 0xFFFFFFFFu)), 0xFFFFFFFFu);
    EXPECT_EQ(m->GetManagerTimerStarts(), starts + 1);
}

TEST_F(GroupManager, BecomingActiveReportsEveryActiveItemOnce)
{
    auto m = Make(false);
    // Only items 0 and 2 are active, with client handles 100 and 102.
    Fill(*m, 3, {true, false, true});
    Recorder rec;
    m->cllbck(&rec); // inactive group: nothing to report yet would be a kind-1 report
    // Counts whatever connecting reported, so only reports caused by the activation are checked.
    const size_t before = rec.Count();
    // Activation gives one data report holding the active items in creation order, while the
    // inactive item 101 is left out.
    m->set_state(GroupState(true));
    Recorder::Report r = rec.WaitFor(before + 1);
    EXPECT_EQ(r.kind, "data");
    ASSERT_EQ(r.states.size(), 2u);
    EXPECT_EQ(r.states[0].client_handle, 100u);
    EXPECT_EQ(r.states[1].client_handle, 102u);
    m->set_state(GroupState(false));
    m->destroy();
    // Deactivating and destroying add no report.
    EXPECT_EQ(rec.Count(), before + 1);
}

TEST_F(GroupManager, PushedChangesGoOutOnceAtTheNextTick)
{
    auto m = Make(true, 1);
    Fill(*m, 3);
    Recorder rec;
    m->cllbck(&rec);
    // Connecting reports all three active items first, so the pushed change is the second report.
    const size_t base = rec.WaitFor(1).states.size() == 3 ? 1 : 0;
    ASSERT_EQ(base, 1u);
    std::vector<DAIS::TagState> pushed{Pushed(tags[1], 55)};
    m->OnDataChange(pushed);
    // The pushed value goes out only at the tick, holding just the changed item.
    m->OnManagerTimer();
    Recorder::Report r = rec.WaitFor(2);
    ASSERT_EQ(r.states.size(), 1u);
    EXPECT_EQ(r.states[0].client_handle, 101u);
    EXPECT_EQ(r.states[0].value.v.int_value, 55);
    // A tick without news reports nothing; the next push only itself.
    m->OnManagerTimer();
    std::vector<DAIS::TagState> again{Pushed(tags[2], 66)};
    m->OnDataChange(again);
    m->OnManagerTimer();
    // If the quiet tick had reported, the third report would be that one, and the one-state check
    // on handle 102 would fail.
    r = rec.WaitFor(3);
    ASSERT_EQ(r.states.size(), 1u);
    EXPECT_EQ(r.states[0].client_handle, 102u);
}

TEST_F(GroupManager, PollModeReadsTheServerEveryTick)
{
    std::atomic<int> reads{0};
    // Each server execution is answered at once with value 7 and good quality.
    server->onExecute = [&](Request* r) {
        ++reads;
        AnswerRead(r);
    };
    auto m = Make(true, 2);
    Fill(*m, 2);
    Recorder rec;
    m->cllbck(&rec);
    rec.WaitFor(1);
    // In poll mode a tick reads the server and reports both items with the answered value. The
    // read count is only a lower bound, since other reads may also reach the server.
    m->OnManagerTimer();
    Recorder::Report r = rec.WaitFor(2);
    EXPECT_EQ(r.states.size(), 2u);
    EXPECT_EQ(r.states[0].value.v.int_value, 7);
    EXPECT_GE(reads.load(), 1);
}

TEST_F(GroupManager, RefreshReportsEveryItemWithItsTransaction)
{
    auto m = Make(true);
    Fill(*m, 3, {true, false, true});
    Recorder rec;
    m->cllbck(&rec);
    rec.WaitFor(1);
    // Refresh reports every item, inactive ones included, under the given transaction ID.
    m->refresh(0, 77);
    Recorder::Report r = rec.WaitFor(2);
    EXPECT_EQ(r.tid, 77u);
    ASSERT_EQ(r.states.size(), 3u);
    int outOfService = 0;
    for (const ItemState& s : r.states)
        outOfService += s.dais_quality.opc_quality == 0x1C ? 1 : 0;
    EXPECT_EQ(outOfService, 1);
    EXPECT_FALSE(r.allGood);
}

TEST_F(GroupManager, FailedAndUnansweredAsyncReads)
{
    // Every execution throws, so the read completes with errors instead of states.
    server->onExecute = [](Request*) { throw DAIS::Server::GeneralError("HSDA Server is unreachable."); };
    auto m = Make(true);
    auto handles = Fill(*m, 2);
    Recorder rec;
    m->cllbck(&rec);
    rec.WaitFor(1);
    m->async_read(handles, 1, 5);
    Recorder::Report r = rec.WaitFor(2);
    EXPECT_EQ(r.kind, "read");
    EXPECT_FALSE(r.allGood);
    EXPECT_TRUE(r.states.empty());
    ASSERT_EQ(r.errors.size(), 2u);
    for (const ItemError& e : r.errors) {
        EXPECT_EQ(e.err, 8);
        EXPECT_EQ(e.reason, "Internal Server Error");
        Lock lock(server->GetMutex());
        // A failed read also sets each item's stored quality to 0x14. FindItem and GetQuality are
        // used under the server's mutex.
        EXPECT_EQ(m->FindItem(e.server_handle)->GetQuality().opc_quality, 0x14u);
    }

    // Unanswered until after its time-out: the late answer only frees it.
    std::atomic<Request*> late{nullptr};
    // The request is only recorded, never answered, so with a sync time-out of 1 the read expires.
    server->onExecute = [&](Request* request) { late = request; };
    m->SetSyncTimeout(1);
    m->async_read(handles, 1, 6);
    r = rec.WaitFor(3);
    // The third report carries the transaction ID 6, so the expired read was reported with
    // per-item errors instead of waiting for its answer.
    EXPECT_EQ(r.tid, 6u);
    ASSERT_EQ(r.errors.size(), 2u);
    EXPECT_EQ(r.errors[0].err, 8);
    ASSERT_NE(late.load(), nullptr);
    // The request is answered only after its read was reported as failed; the count of 3 checked
    // after destroy shows this late answer adds no report.
    AnswerRead(late.load());
    m->destroy();
    EXPECT_EQ(rec.Count(), 3u);
}

TEST_F(GroupManager, CancelAndDestroy)
{
    std::mutex held;
    std::vector<Request*> unanswered;
    // Signalled by the handler each time a request enters it, and waited on before the next step.
    TAVREL::SystemObjects::Event executed(false, true);
    TAVREL::SystemObjects::Event release(false, true);
    std::atomic<bool> block{true};
    // Set before the last request: that one is recorded and never answered.
    // One handler for the whole test, so that it is never replaced while the
    // request thread may still be inside it.
    std::atomic<bool> neverAnswer{false};
    std::atomic<Request*> never{nullptr};
    // The handler records each request and signals executed. While block is true it then holds the
    // request thread until release is set.
    server->onExecute = [&](Request* r) {
        if (neverAnswer) {
            never = r;
            return;
        }
        {
            std::lock_guard<std::mutex> l(held);
            unanswered.push_back(r);
        }
        executed.Set();
        if (block)
            release.Wait(30000);
    };
    auto m = Make(true);
    auto handles = Fill(*m, 2);
    Recorder rec;
    m->cllbck(&rec);
    rec.WaitFor(1);
    // The first read is held inside the handler, so the second cannot start.
    const uint64_t first = m->async_read(handles, 1, 1);
    ASSERT_EQ(executed.Wait(30000), 0);
    // The first blocks the request thread: the second stays queued.
    const uint64_t queued = m->async_read(handles, 1, 2);
    EXPECT_THROW(
        try { m->cancel(queued); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid Cancel ID");
            throw;
        },
        DAIS::DataAccess::IO::AsyncIO::InvalidCancelID);
    // Cleared before release, so the second request passes through the handler without blocking.
    block = false;
    m->cancel(first);
    release.Set();
    // Waits until the second request is inside the handler, so both are in unanswered.
    ASSERT_EQ(executed.Wait(30000), 0);
    {
        // The cancelled one answered: deleted without a callback.
        std::lock_guard<std::mutex> l(held);
        // The first read was cancelled before its answer, so this answer gives no report. The
        // report checked next therefore has transaction ID 2.
        AnswerRead(unanswered[0]);
    }
    {
        std::lock_guard<std::mutex> l(held);
        AnswerRead(unanswered[1]);
    }
    Recorder::Report r = rec.WaitFor(2);
    EXPECT_EQ(r.tid, 2u);

    // A request never answered: destroy still returns.
    m->SetSyncTimeout(1);
    neverAnswer = true;
    m->async_read(handles, 1, 3);
    // The second destroy must be harmless.
    m->destroy();
    m->destroy();
    // Given up by destroy: an answer after all only frees it.
    if (never.load() != nullptr)
        never.load()->Complete();
    // After destroy, set_state, create_entries and sync_read each throw with "Group Manager
    // already destroyed".
    for (auto op : std::vector<std::function<void()>>{
             [&] { m->set_state(GroupState(true)); },
             [&] {
                 std::vector<ItemError> e;
                 m->create_entries({Entry("t0", 1)}, e);
             },
             [&] {
                 std::vector<ItemError> e;
                 m->sync_read(1, handles, e);
             }}) {
        try {
            op();
            ADD_FAILURE() << "accepted after destroy";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Group Manager already destroyed");
        }
    }
}

TEST_F(GroupManager, RemovedItemsStayWhileARequestHoldsThem)
{
    std::mutex held;
    Request* unanswered = nullptr;
    TAVREL::SystemObjects::Event executed(false, true);
    // Records the request without answering it, so the read keeps holding handles[0].
    server->onExecute = [&](Request* r) {
        std::lock_guard<std::mutex> l(held);
        unanswered = r;
        executed.Set();
    };
    auto m = Make(true);
    auto handles = Fill(*m, 2);
    Recorder rec;
    m->cllbck(&rec);
    rec.WaitFor(1);
    // Only handles[0] is read.
    m->async_read({handles[0]}, 1, 4);
    ASSERT_EQ(executed.Wait(30000), 0);

    // Both real handles are removed. Only the unknown handle 12345 gives an error, code 9.
    auto errors = m->remove_entries({handles[0], handles[1], 12345});
    ASSERT_EQ(errors->size(), 1u);
    EXPECT_EQ((*errors)[0].err, 9);
    EXPECT_EQ((*errors)[0].server_handle, 12345u);
    // Held by the read: kept, but unknown to every handle operation.
    errors = m->remove_entries({handles[0]});
    ASSERT_EQ(errors->size(), 1u);
    // The kept item still knows its client handle 100 but answers error 2. set_active_state treats
    // it the same way, and it is no longer active.
    EXPECT_EQ((*errors)[0].err, 2);
    EXPECT_EQ((*errors)[0].client_handle, 100u);
    EXPECT_EQ(m->set_active_state({handles[0]})->at(0).err, 2);
    EXPECT_TRUE(m->GetActiveItems().empty());
    {
        std::lock_guard<std::mutex> l(held);
        AnswerRead(unanswered);
    }
    // The held read still completes and is reported with its transaction ID 4.
    Recorder::Report r = rec.WaitFor(2);
    EXPECT_EQ(r.tid, 4u);
}

TEST_F(GroupManager, DisconnectWaitsForDeliveriesInProgress)
{
    auto m = Make(true);
    Fill(*m, 3);
    Recorder rec;
    std::atomic<int> inside{0};
    TAVREL::SystemObjects::Event entered(false, true);
    TAVREL::SystemObjects::Event release(false, true);
    std::atomic<bool> holdFirst{true};
    // The first delivery blocks inside the callback until release. inside counts the deliveries
    // currently running in it.
    rec.during = [&] {
        ++inside;
        if (holdFirst.exchange(false)) {
            entered.Set();
            release.Wait(30000);
        }
        --inside;
    };
    // Connecting reports the active items on this thread; its first delivery is held.
    std::thread delivering([&] { m->cllbck(&rec); }); // reports every active item
    ASSERT_EQ(entered.Wait(30000), 0);
    // The disconnect starts while a delivery is held and must return only after that delivery has
    // left the callback.
    std::thread disconnecting([&] {
        m->cllbck(nullptr);
        // On return nobody is inside the callback.
        EXPECT_EQ(inside.load(), 0);
    });
    release.Set();
    disconnecting.join();
    delivering.join();

    // Connects, disconnects and reports racing each other.
    std::thread racer([&] {
        for (int i = 0; i < 200; ++i) {
            m->cllbck(&rec);
            m->cllbck(nullptr);
            EXPECT_EQ(inside.load(), 0);
        }
    });
    for (int i = 0; i < 200; ++i) {
        std::vector<DAIS::TagState> pushed{Pushed(tags[i % 3], i)};
        m->OnDataChange(pushed);
        m->UpdateClient(0, 0);
    }
    racer.join();
}

TEST_F(GroupManager, ReplacementReturnsOnceTheOldCallbackIsLeft)
{
    auto m = Make(true);
    Fill(*m, 3);
    Recorder first;
    Recorder second;
    std::atomic<int> insideFirst{0};
    TAVREL::SystemObjects::Event entered(false, true);
    TAVREL::SystemObjects::Event release(false, true);
    std::atomic<bool> holdFirst{true};
    first.during = [&] {
        ++insideFirst;
        if (holdFirst.exchange(false)) {
            entered.Set();
            release.Wait(30000);
        }
        --insideFirst;
    };
    // The connect report to first is held inside its during hook.
    std::thread delivering([&] { m->cllbck(&first); }); // held inside its report
    ASSERT_EQ(entered.Wait(30000), 0);
    std::atomic<bool> replaced{false};
    std::thread replacing([&] {
        m->cllbck(&second);
        replaced = true;
        // On return nobody is inside the old callback.
        EXPECT_EQ(insideFirst.load(), 0);
    });
    // The new one is installed at once; the replacement then waits for the
    // old one's running report.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits, with the same 30-second bound, until second is installed while first's delivery is
    // still held.
    while (m->get_callback() != &second && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(m->get_callback(), &second);
    // The replacing call has not returned, because first's report is still running.
    EXPECT_FALSE(replaced.load());
    release.Set();
    replacing.join();
    delivering.join();
    EXPECT_TRUE(replaced.load());
    const size_t firstReports = first.Count();
    second.WaitFor(1); // the replacement's own report
    m->refresh(0, 5);
    EXPECT_EQ(second.WaitFor(2).tid, 5u);
    // The refresh went only to second; first got nothing more.
    EXPECT_EQ(first.Count(), firstReports);

    // A callback replacing itself from inside its own report does not wait for itself.
    TAVREL::SystemObjects::Event done(false, true);
    Recorder third;
    std::atomic<bool> armed{true};
    // Replaces the callback from inside second's report of the refresh with ID 6. done being set
    // shows the call returned without waiting for the delivery it runs in.
    second.during = [&] {
        if (armed.exchange(false)) {
            m->cllbck(&third);
            done.Set();
        }
    };
    m->refresh(0, 6);
    ASSERT_EQ(done.Wait(30000), 0);
    EXPECT_EQ(m->get_callback(), &third);
    m->cllbck(nullptr); // the report that replaced ends before the recorders go
}

TEST_F(GroupManager, DestroyFromInsideTheCallback)
{
    // On the caller's thread (the report of cllbck) and on the completion
    // thread (a refresh).
    for (bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker ? "completion thread" : "caller's thread");
        auto m = Make(true);
        Fill(*m, 2);
        Recorder rec;
        TAVREL::SystemObjects::Event done(false, true);
        // On the caller's thread the connect report already destroys. On the completion thread
        // arming waits until after connecting, so the refresh report destroys instead.
        std::atomic<bool> armed{!onWorker};
        rec.during = [&] {
            if (!armed.load())
                return;
            m->destroy();
            done.Set();
        };
        m->cllbck(&rec);
        if (onWorker) {
            armed = true;
            m->refresh(0, 9);
        }
        ASSERT_EQ(done.Wait(30000), 0);
        EXPECT_TRUE(m->IsDestroyed());
        // Calls after a destroy made from inside the callback are refused.
        EXPECT_THROW(m->refresh(0, 1), std::runtime_error);
        // rec, declared later, would otherwise be destroyed before m, so m is released first.
        m.reset();
    }
}

}  // namespace

}  // namespace file_group_manager_test
