// The real-time data group manager against the simulated HSDA server on the
// in-process broker: the subscription it asks for, polled values reaching the
// callback, reads and writes with their result codes, connection loss and
// restore, the retry of a subscription the server lost or the client could
// not send, answers held at the moment a connection error or another answer
// comes, requests and polls left unanswered, and destroy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/HSDA/Client/HSDAGroupHome.h"
#include "Interfaces/HSDA/Client/HSDAGroupImpl.h"
#include "Interfaces/HSDA/Client/HSDAGroupRules.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "client_fixture.h"
#include "hsda_client_fixture.h"
#include "hsda_recorder.h"
#include "log_capture.h"
#include "platform/pyl/inproc.h"
#include "sim_hsda.h"

namespace {

using HSDAClient::HSDAServerImpl;
using HSDAClient::DataAccess::Group::HSDAManagerImpl;
using holtar_sim::SimHSDAServer;
using holtar_test::kGenerousMs;
namespace G = HSDAClient::DataAccess::Group;
// The group's poll. A step meant for it names it: the group's initial read
// goes out from the group's own thread, and the first report (the Subscribe's
// values) does not wait for it, so it can reach the server after a step was
// pushed and take it.
const std::string kPoll = "SubscriptionPolledRefresh";

// ---- decisions

TEST(HSDAGroupRules, ResultCodesRatesAndBackOff)
{
    struct Code {
        int16_t result, code;
        const char* text;
    };
    for (const Code& c : std::vector<Code>{{0, 0, "Internal Server Error"},
                                           {100, 3, "Clamped"},
                                           {200, 1, "Bad Access Rights"},
                                           {212, 4, "Out Of Range"},
                                           {216, 2, "Unknown Item ID"},
                                           {217, 5, "Unknown Pathname"},
                                           {205, 8, "Internal Server Error"},
                                           {-1, 8, "Internal Server Error"}}) {
        EXPECT_EQ(G::MapResultID(c.result), c.code) << c.result;
        EXPECT_STREQ(G::ItemErrorText(G::MapResultID(c.result)), c.text) << c.result;
    }
    EXPECT_STREQ(G::ItemErrorText(6), "Bad Type");
    EXPECT_STREQ(G::ItemErrorText(7), "Unknown Access Path");
    EXPECT_STREQ(G::ItemErrorText(9), "Invalid Handle");

    struct Rate {
        uint32_t rate, ping;
    };
    for (const Rate& r : std::vector<Rate>{{1000, 300000},
                                           {150000, 300000},
                                           {200000, 400000},
                                           {0x80000000u, 300000}, // doubling wraps to 0
                                           {0x90000000u, 0x20000000u}})
        EXPECT_EQ(G::SubscriptionPingRate(r.rate), r.ping) << r.rate;
    EXPECT_EQ(G::RevisedUpdateRate(5), 10u);
    EXPECT_EQ(G::RevisedUpdateRate(10), 10u);
    EXPECT_EQ(G::RevisedUpdateRate(1000), 1000u);

    const std::vector<uint32_t> delays{1000, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (uint32_t attempt = 0; attempt < delays.size(); ++attempt)
        EXPECT_EQ(G::SubscriptionRetryDelayMs(attempt), delays[attempt]) << attempt;
}

// Over periods of the report (manager) timer, each tick and ping late by up
// to a tenth of a period and each reply taking up to a fifth: how many poll
// replies land in each report period, the ping timer's first tick coming
// firstPingMs after the manager timer started.
std::vector<int> RepliesPerReportPeriod(double firstPingMs, uint32_t period, int periods)
{
    uint32_t seed = 12345;
    auto late = [&](double most) {
        seed = seed * 1103515245u + 12345u;
        return most * ((seed >> 8) % 1000) / 1000.0;
    };
    std::vector<double> replies;
    for (int k = 0; k < periods + 1; ++k)
        replies.push_back(firstPingMs + k * period + late(period / 10.0) + late(period / 5.0));
    std::vector<int> counts;
    double from = period + late(period / 10.0); // the first report tick
    for (int k = 2; k <= periods; ++k) {
        const double to = k * period + late(period / 10.0);
        counts.push_back(static_cast<int>(
            std::count_if(replies.begin(), replies.end(), [&](double r) { return r > from && r <= to; })));
        from = to;
    }
    return counts;
}

TEST(HSDAGroupRules, ThePingTimerRunsHalfAPeriodOutOfPhaseSoEachReplyIsReportedOnce)
{
    struct Delay {
        double now, tick;
        uint32_t period, delay;
    };
    for (const Delay& d : std::vector<Delay>{{1000, 1000, 1000, 500},       // started together
                                             {1000.004, 1000, 1000, 500},   // microseconds apart
                                             {1300, 1000, 1000, 200},
                                             {1499.7, 1000, 1000, 1000},    // in phase now: the next one
                                             {1499, 1000, 1000, 1},
                                             {1900, 1000, 1000, 600},
                                             {5250, 1000, 1000, 250},       // ticks whole periods on
                                             {900, 1000, 1000, 600},        // a tick just ahead
                                             {100, 0, 10, 5},
                                             {7200000, 0, 3600000, 1800000}})
        EXPECT_EQ(G::PingFirstDelayMs(d.now, d.tick, d.period), d.delay) << d.now << " " << d.tick << " " << d.period;

    struct Near {
        double now;
        bool near;
    };
    for (const Near& n : std::vector<Near>{
             {1000, true}, {1240, true}, {1260, false}, {1500, false}, {1740, false}, {1760, true}, {3990, true}})
        EXPECT_EQ(G::PingNearReportTick(n.now, 1000, 1000), n.near) << n.now;

    // Started with the manager timer, a ping whose reply lands about a tick
    // is reported now at that tick, now at the next: some report periods get
    // none and some two, the first replaced before it is reported.
    const std::vector<int> inPhase = RepliesPerReportPeriod(1000, 1000, 200);
    EXPECT_TRUE(std::count(inPhase.begin(), inPhase.end(), 2) > 0 && std::count(inPhase.begin(), inPhase.end(), 0) > 0);
    // Set half a period out, every report period holds exactly one reply.
    const std::vector<int> outOfPhase = RepliesPerReportPeriod(G::PingFirstDelayMs(0.004, 0, 1000), 1000, 200);
    EXPECT_EQ(std::count(outOfPhase.begin(), outOfPhase.end(), 1), static_cast<long>(outOfPhase.size()));
}

// ---- against the simulated server

using holtar_test::AllQuality;
using holtar_test::Recorder;

// The clock of the client's request time-outs in the tests that set it.
std::atomic<int64_t> g_nowMs{1000};
int64_t FakeNow()
{
    return g_nowMs.load();
}
// The fixture's request time-out, ms.
constexpr int64_t kRequestTimeoutMs = kGenerousMs / 1000 * 1000;

// Holds the first answer of one kind ("poll", "read", "sync read") at the
// point where it is in and its values are not yet applied, until Let.
class AnswerHold {
public:
    explicit AnswerHold(std::string what) : m_what(std::move(what)) {}
    HSDAManagerImpl::ApplyHook Hook()
    {
        return [this](const char* what) {
            if (m_what != what || m_taken.exchange(true))
                return;
            m_reached.Set();
            (void)m_go.Wait(static_cast<uint32_t>(kGenerousMs));
        };
    }
    bool WaitReached() { return m_reached.Wait(static_cast<uint32_t>(kGenerousMs)) == 0; }
    void Let() { m_go.Set(); }

private:
    const std::string m_what;
    std::atomic<bool> m_taken{false};
    TAVREL::SystemObjects::Event m_reached{false, true};
    TAVREL::SystemObjects::Event m_go{false, true};
};

class HSDAGroupManager : public holtar_test::HSDAClientFixture {
protected:
    void TearDown() override
    {
        if (m_group) {
            m_group->destroy();
            m_group.reset();
        }
        HSDAClientFixture::TearDown();
    }

    // A group at rate with the recorder as callback.
    uint32_t MakeGroup(uint32_t rate, bool active = true)
    {
        DAIS::DataAccess::Group::State state;
        state.name = "G1";
        state.update_rate = rate;
        state.active = active;
        uint32_t revised = 0;
        m_group = std::make_unique<HSDAManagerImpl>(state, revised, m_client);
        m_group->Start();
        m_group->cllbck(&m_recorder);
        return revised;
    }
    // Items named by path (double points), active unless listed otherwise.
    std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>> Add(const std::vector<std::string>& names,
                                                                         std::vector<DAIS::ItemError>& errors,
                                                                         const std::string& inactive = "")
    {
        std::vector<DAIS::DataAccess::GroupEntry::Description> entries;
        uint64_t handle = 100;
        for (const std::string& name : names) {
            DAIS::DataAccess::GroupEntry::Description d;
            d.server_item_id.type = 1;
            d.server_item_id.pathName = name;
            d.client_handle = ++handle;
            d.active = name != inactive;
            {
                TAVREL::SystemObjects::Lock lock(m_client->GetMutex());
                if (m_client->FindTag(d.server_item_id) == nullptr)
                    m_client->AddTag(d.server_item_id, SV_DOUBLE, 3);
            }
            entries.push_back(d);
        }
        return m_group->create_entries(entries, errors);
    }

    // The items' states as a refresh from the cache reports them through the
    // callback. It is delivered after every completion handed over before
    // it (one completion thread, in order).
    std::vector<DAIS::DataAccess::IO::ItemState> CachedStates()
    {
        const size_t from = m_recorder.Reports().size();
        m_group->refresh(0, 55);
        const int done = m_recorder.WaitFor([](const Recorder::Report& r) { return r.transaction == 55; }, from);
        if (done < 0)
            return {};
        return m_recorder.Reports()[static_cast<size_t>(done)].states;
    }
    int32_t Outstanding(uint64_t handle)
    {
        TAVREL::SystemObjects::Lock lock(m_client->GetMutex());
        DAIS::DataAccess::Group::CItem* item = m_group->FindItem(handle);
        return item != nullptr ? item->m_outstanding : -1;
    }

    Recorder m_recorder;
    std::unique_ptr<HSDAManagerImpl> m_group;
};

TEST_F(HSDAGroupManager, SubscribeCarriesRatesAndHandlesAndAnUnknownItemIsUndone)
{
    m_sim->WithPoints([](holtar_sim::SimHSDAPoints& p) { p.SetUnknown("Area1.Nothing"); return 0; });
    EXPECT_EQ(MakeGroup(1000), 1000u);
    std::vector<DAIS::ItemError> errors;
    auto results = Add({"Area1.Flow", "Area1.Nothing", "Area1.Level"}, errors);

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].err, 2);
    EXPECT_EQ(errors[0].reason, "Unknown Item ID");
    EXPECT_EQ(errors[0].client_handle, 102u);
    ASSERT_EQ(results->size(), 2u);

    const auto subs = Seen("Subscribe");
    ASSERT_EQ(subs.size(), 1u);
    const std::string& body = subs[0].body;
    EXPECT_NE(body.find("SubscriptionPingRate=\"300000\""), std::string::npos) << body;
    EXPECT_NE(body.find("RequestedSamplingRate=\"1000\""), std::string::npos) << body;
    EXPECT_NE(body.find("ReturnValuesOnReply=\"1\""), std::string::npos) << body;
    EXPECT_NE(body.find("ClientItemHandle=\"00000001\""), std::string::npos) << body;
    EXPECT_NE(body.find("ItemPath=\"ItemPath\""), std::string::npos) << body;
    EXPECT_NE(body.find("ItemName=\"Area1.Flow\""), std::string::npos) << body;
    EXPECT_TRUE(m_group->IsSubscribed());

    // The initial values, then polled changes under the subscription's handle.
    const int first = m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0xC0, 2); });
    ASSERT_GE(first, 0);
    const double initial = m_recorder.Reports()[first].states[0].value.v.double_value;
    ASSERT_TRUE(WaitSeen("SubscriptionPolledRefresh", 1));
    EXPECT_NE(Seen("SubscriptionPolledRefresh")[0].body.find(">SUB1<"), std::string::npos);
    const int changed = m_recorder.WaitFor(
        [&](const Recorder::Report& r) { return AllQuality(r, 0xC0, 2) && r.states[0].value.v.double_value != initial; },
        first + 1);
    EXPECT_GE(changed, 0);
}

// A poll whose reply has not come keeps the next ticks from polling; the
// server's queue order makes a sync request a barrier for what was sent before.
TEST_F(HSDAGroupManager, OnePollOutstanding)
{
    MakeGroup(600000); // the test drives the ticks
    std::vector<DAIS::ItemError> errors;
    Add({"O.One"}, errors);
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));
    m_sim->Push(SimHSDAServer::Action::Hold, kPoll);
    m_group->RunPingTimer();
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
    m_group->RunPingTimer();
    m_group->RunPingTimer();
    m_client->status();
    EXPECT_EQ(Seen("SubscriptionPolledRefresh").size(), 1u);

    m_sim->ReleaseHeld(false);
    ASSERT_TRUE(holtar_test::eventually([&] { return !m_group->IsPollOutstanding(); }));
    m_group->RunPingTimer();
    EXPECT_TRUE(WaitSeen("SubscriptionPolledRefresh", 2));
}

// A poll answered after the connection error was reported leaves the items bad.
TEST_F(HSDAGroupManager, APollAnsweredAfterAConnectionErrorIsIgnored)
{
    MakeGroup(600000); // the test drives the ticks
    std::vector<DAIS::ItemError> errors;
    auto results = Add({"S.One"}, errors);
    ASSERT_EQ(results->size(), 1u);
    ASSERT_TRUE(WaitSeen("Read", 1)); // the initial read, sent from the group's own thread
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));
    m_sim->Push(SimHSDAServer::Action::Hold, kPoll);
    m_group->RunPingTimer();
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));

    m_group->HandleClientConnError();
    EXPECT_EQ(m_sim->ReleaseHeld(false), 1u);
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));
    std::vector<DAIS::ItemError> readErrors;
    auto states = m_group->sync_read(0, {(*results)[0].server_handle}, readErrors);
    ASSERT_EQ(states->size(), 1u);
    EXPECT_EQ((*states)[0].dais_quality.opc_quality, 0x18u);
}

// An answer taken before a connection error whose values would be applied
// after the error's bad-quality report (held at that point): its values are
// dropped, and the items stay bad until the restore.
TEST_F(HSDAGroupManager, AnAnswerTakenBeforeAConnectionErrorLeavesTheItemsBad)
{
    for (const char* what : {"poll", "read"}) {
        SCOPED_TRACE(what);
        const bool poll = std::string(what) == "poll";
        AnswerHold hold(what);
        MakeGroup(600000); // the test drives the ticks
        if (!poll)
            m_group->SetApplyHook(hold.Hook()); // the group's initial read
        std::vector<DAIS::ItemError> errors;
        auto results = Add({"T.One", "T.Two"}, errors);
        ASSERT_EQ(results->size(), 2u);
        if (poll) {
            ASSERT_TRUE(WaitSeen("Read", 1)); // the initial read, answered and delivered
            ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));
            ASSERT_EQ(CachedStates().size(), 2u);
            m_group->SetApplyHook(hold.Hook());
            m_group->RunPingTimer();
        }
        ASSERT_TRUE(hold.WaitReached());
        m_group->HandleClientConnError();
        hold.Let();
        m_client->status(); // replies are handled in order: the held one is through

        const auto states = CachedStates();
        ASSERT_EQ(states.size(), 2u);
        for (const auto& state : states)
            EXPECT_EQ(state.dais_quality.opc_quality, 0x18u);
        m_group->SetApplyHook({});
        m_group->destroy();
        m_group.reset();
    }
}

// A read, synchronous or asynchronous, answers with its own reply's values
// even when a poll's reply lands the moment the read's reply is in.
TEST_F(HSDAGroupManager, AReadAnswersItsOwnReplyWhenAPollLandsMeanwhile)
{
    MakeGroup(600000);
    std::vector<DAIS::ItemError> errors;
    auto results = Add({"V.One"}, errors);
    ASSERT_EQ(results->size(), 1u);
    const uint64_t handle = (*results)[0].server_handle;
    ASSERT_TRUE(WaitSeen("Read", 1)); // the initial read takes no scripted step
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));
    ASSERT_EQ(CachedStates().size(), 1u); // the initial read is through
    // The server's reads answer the value written, its polls values of their own.
    std::vector<DAIS::DataAccess::IO::ItemUpdate> updates(1);
    updates[0].server_handle = handle;
    updates[0].value.type = SV_DOUBLE;
    updates[0].value.v.double_value = 4242.5;
    ASSERT_TRUE(m_group->sync_write(updates)->empty());
    for (const char* what : {"sync read", "read"}) {
        SCOPED_TRACE(what);
        m_sim->Push(SimHSDAServer::Action::Hold, kPoll);
        m_group->RunPingTimer();
        ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));

        std::atomic<bool> landed{false};
        m_group->SetApplyHook([&](const char* seen) {
            if (std::string(seen) != what || landed.exchange(true))
                return;
            EXPECT_EQ(m_sim->ReleaseHeld(false), 1u);
            m_client->status(); // replies are handled in order: the poll's values are in
            EXPECT_FALSE(m_group->IsPollOutstanding());
        });
        DAIS::DataAccess::IO::ItemState state;
        if (std::string(what) == "sync read") {
            std::vector<DAIS::ItemError> readErrors;
            auto states = m_group->sync_read(1, {handle}, readErrors);
            ASSERT_EQ(states->size(), 1u);
            state = (*states)[0];
        } else {
            const size_t from = m_recorder.Reports().size();
            (void)m_group->async_read({handle}, 1, 77);
            const int at =
                m_recorder.WaitFor([](const Recorder::Report& r) { return r.read && r.transaction == 77; }, from);
            ASSERT_GE(at, 0);
            const auto report = m_recorder.Reports()[static_cast<size_t>(at)];
            ASSERT_EQ(report.states.size(), 1u);
            state = report.states[0];
        }
        m_group->SetApplyHook({});
        EXPECT_TRUE(landed.load());
        EXPECT_EQ(state.value.v.double_value, 4242.5);
        EXPECT_EQ(state.dais_quality.opc_quality, 0xC0u);
    }
}

// A poll without an answer ends at the request time-out: logged, and the
// next tick polls again; after a second one in a row the group subscribes
// again and polls at once, as after a restore.
TEST_F(HSDAGroupManager, AnUnansweredPollEndsAtTheRequestTimeOutAndTwoInARowSubscribeAgain)
{
    m_client->SetRequestClock(&FakeNow);
    holtar_test::LineCapture log;
    MakeGroup(600000); // the test drives the ticks
    std::vector<DAIS::ItemError> errors;
    Add({"U.One"}, errors);
    ASSERT_TRUE(WaitSeen("Read", 1)); // the initial read takes no scripted step
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));
    const std::string timedOut = "HSDA group G1: SubscriptionPolledRefresh timed out";
    const size_t polls = Seen("SubscriptionPolledRefresh").size();
    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        m_sim->Push(SimHSDAServer::Action::Silent, kPoll);
        m_group->RunPingTimer(); // polls again after the first time-out
        ASSERT_TRUE(WaitSeen("SubscriptionPolledRefresh", polls + round));
        ASSERT_TRUE(m_group->IsPollOutstanding());
        g_nowMs += kRequestTimeoutMs;
        (void)m_client->ExpireRequests(); // or the client's own tick, on the same clock
        ASSERT_TRUE(holtar_test::eventually([&] { return log.count(timedOut) == round; }));
    }
    EXPECT_FALSE(m_group->IsPollOutstanding());
    EXPECT_EQ(log.count("HSDA group G1: polls unanswered twice in a row, subscribing again"), 1u);
    ASSERT_TRUE(WaitSeen("Subscribe", 2));
    EXPECT_TRUE(WaitSeen("SubscriptionPolledRefresh", polls + 3));
    EXPECT_TRUE(holtar_test::eventually([&] {
        return m_group->IsSubscribed() && !m_group->IsRetryPending() && m_group->PollTimeoutsInARow() == 0;
    }));
}

// A group read that gets no answer ends at whichever comes first, the group's
// own wait or the request time-out, with the group's error; its request and
// the items' share in it are freed at the request time-out, not kept until a
// connection error. An asynchronous read ends alike, through the callback.
TEST_F(HSDAGroupManager, AnUnansweredGroupReadEndsAtTheFirstTimeOutAndIsFreedAtTheRequestTimeOut)
{
    m_client->SetRequestClock(&FakeNow);
    MakeGroup(600000);
    std::vector<DAIS::ItemError> errors;
    auto results = Add({"W.One"}, errors);
    ASSERT_EQ(results->size(), 1u);
    const uint64_t handle = (*results)[0].server_handle;
    ASSERT_TRUE(WaitSeen("Read", 1)); // the initial read takes no scripted step
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));

    struct Case {
        const char* name;
        uint32_t groupWaitSeconds;
    };
    for (const Case& c : {Case{"the group's wait first", 1}, Case{"the request time-out first", 3600}}) {
        SCOPED_TRACE(c.name);
        m_group->SetSyncTimeout(c.groupWaitSeconds);
        m_sim->Push(SimHSDAServer::Action::Hold);
        auto read = std::async(std::launch::async, [&] {
            std::vector<DAIS::ItemError> e;
            try {
                (void)m_group->sync_read(1, {handle}, e);
                return std::string("answered");
            } catch (const DAIS::Server::ProtocolError& x) {
                return std::string(x.what());
            }
        });
        const auto bound = std::chrono::milliseconds(kGenerousMs);
        ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
        if (c.groupWaitSeconds == 1) {
            ASSERT_EQ(read.wait_for(bound), std::future_status::ready);
            EXPECT_EQ(m_client->PendingRequestCount(), 1u); // given up, still listed
            EXPECT_EQ(Outstanding(handle), 1);
        }
        g_nowMs += kRequestTimeoutMs;
        (void)m_client->ExpireRequests();
        const bool ended = read.wait_for(bound) == std::future_status::ready;
        EXPECT_TRUE(ended);
        EXPECT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));
        EXPECT_EQ(Outstanding(handle), 0);
        // The late reply meets nothing (and ends a read still waiting).
        EXPECT_EQ(m_sim->ReleaseHeld(false), 1u);
        EXPECT_EQ(read.get(), "Request could not be executed");
    }

    m_sim->Push(SimHSDAServer::Action::Silent);
    const size_t from = m_recorder.Reports().size();
    m_group->async_read({handle}, 1, 31);
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 1; }));
    g_nowMs += kRequestTimeoutMs;
    (void)m_client->ExpireRequests();
    const int done = m_recorder.WaitFor([](const Recorder::Report& r) { return r.read; }, from);
    ASSERT_GE(done, 0);
    const Recorder::Report report = m_recorder.Reports()[static_cast<size_t>(done)];
    ASSERT_FALSE(report.errors.empty());
    EXPECT_EQ(report.errors[0].err, 8);
    EXPECT_EQ(report.errors[0].reason, "Request Timeout");
    EXPECT_EQ(Outstanding(handle), 0);
}

TEST_F(HSDAGroupManager, ARateBelowTheFloorAndRateChanges)
{
    EXPECT_EQ(MakeGroup(5, false), 10u);
    std::vector<DAIS::ItemError> errors;
    Add({"A.X"}, errors);
    ASSERT_EQ(Seen("Subscribe").size(), 1u);

    // Inactive: subscribed, nothing polled. The same rate again sends nothing new.
    DAIS::DataAccess::Group::State state = m_group->get_state();
    state.active = true;
    state.update_rate = 5;
    EXPECT_EQ(m_group->set_state(state), 10u);
    EXPECT_EQ(Seen("Subscribe").size(), 1u);
    EXPECT_EQ(m_group->GetPingPeriod(), 10u);
    EXPECT_NE(Seen("Subscribe")[0].body.find("RequestedSamplingRate=\"10\""), std::string::npos);

    // A new rate cancels and subscribes again.
    state.update_rate = 200000;
    EXPECT_EQ(m_group->set_state(state), 200000u);
    ASSERT_EQ(Seen("Subscribe").size(), 2u);
    EXPECT_EQ(Seen("SubscriptionCancel").size(), 1u);
    EXPECT_NE(Seen("Subscribe")[1].body.find("SubscriptionPingRate=\"400000\""), std::string::npos);
}

TEST_F(HSDAGroupManager, ReadAndWriteMapResultCodes)
{
    m_sim->WithPoints([](holtar_sim::SimHSDAPoints& p) {
        p.SetResult("P.Clamp", "S_CLAMP");
        p.SetResult("P.Hold", "E_INVALIDHOLDTIME");
        return 0;
    });
    MakeGroup(60000);
    std::vector<DAIS::ItemError> errors;
    auto results = Add({"P.Good", "P.Clamp", "P.Hold"}, errors);
    ASSERT_EQ(results->size(), 3u);
    std::vector<uint64_t> handles;
    for (const auto& r : *results)
        handles.push_back(r.server_handle);
    // The initial read, sent from the group's own thread, must be answered
    // before a scripted step is queued, or it takes the step meant for a call.
    ASSERT_TRUE(WaitSeen("Read", 1));
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));

    m_group->async_read(handles, 1, 7);
    const int done = m_recorder.WaitFor([](const Recorder::Report& r) { return r.read; });
    ASSERT_GE(done, 0);
    const Recorder::Report read = m_recorder.Reports()[done];
    ASSERT_EQ(read.states.size(), 1u);
    const std::vector<DAIS::ItemError>& readErrors = read.errors;
    ASSERT_EQ(readErrors.size(), 2u);
    EXPECT_EQ(readErrors[0].err, 3);
    EXPECT_EQ(readErrors[0].reason, "Clamped");
    EXPECT_EQ(readErrors[1].err, 8);
    EXPECT_EQ(readErrors[1].reason, "Internal Server Error");
    const auto reads = Seen("Read"); // after the group's initial read
    ASSERT_FALSE(reads.empty());
    EXPECT_NE(reads.back().body.find("ClientItemHandle=\"2\""), std::string::npos) << reads.back().body;

    // A read that fails as a whole is an error, not the cached states.
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));
    m_sim->Push(SimHSDAServer::Action::Fault);
    std::vector<DAIS::ItemError> syncErrors;
    try {
        (void)m_group->sync_read(1, handles, syncErrors);
        ADD_FAILURE() << "a faulted sync_read returned states";
    } catch (const DAIS::Server::ProtocolError& e) {
        EXPECT_STREQ(e.what(), "Request could not be executed");
    }

    std::vector<DAIS::DataAccess::IO::ItemUpdate> updates(2);
    updates[0].server_handle = handles[0];
    updates[0].value.type = SV_DOUBLE;
    updates[0].value.v.double_value = 42.5;
    updates[1].server_handle = handles[1];
    updates[1].value = updates[0].value;
    auto writeErrors = m_group->sync_write(updates);
    ASSERT_EQ(writeErrors->size(), 1u);
    EXPECT_EQ((*writeErrors)[0].err, 3);
    EXPECT_EQ((*writeErrors)[0].client_handle, 102u);
    EXPECT_EQ(std::stod(m_sim->WithPoints([](holtar_sim::SimHSDAPoints& p) { return p.Written("P.Good"); })), 42.5);
}

// destroy waits for its requests: an answer that comes meanwhile still reaches
// the group (destroy does not sit out the time-out), and a request given up
// after the time-out is freed by its late answer (the sanitizer's leak check).
TEST_F(HSDAGroupManager, DestroySettlesOutstandingReads)
{
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "answered after the time-out" : "answered while destroy waits");
        const size_t reads = Seen("Read").size();
        const size_t cancels = Seen("SubscriptionCancel").size();
        MakeGroup(600000);
        std::vector<DAIS::ItemError> errors;
        auto results = Add({"D.One", "D.Two"}, errors);
        ASSERT_EQ(results->size(), 2u);
        ASSERT_TRUE(WaitSeen("Read", reads + 1)); // the initial read
        ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));
        if (late)
            m_group->SetSyncTimeout(1);
        const size_t held = Seen("Read").size();
        m_sim->Push(SimHSDAServer::Action::Hold);
        m_group->async_read({(*results)[0].server_handle, (*results)[1].server_handle}, 1, 9);
        ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
        ASSERT_EQ(Seen("Read").size(), held + 1);

        TAVREL::SystemObjects::Event destroyed(true);
        std::thread destroyer([&] {
            m_group->destroy();
            destroyed.Set();
        });
        // Goes on when the wait fails: the release below lets the destroy end.
        if (late)
            EXPECT_EQ(destroyed.Wait(static_cast<uint32_t>(kGenerousMs)), 0);
        else
            EXPECT_TRUE(WaitSeen("SubscriptionCancel", cancels + 1));
        EXPECT_EQ(m_sim->ReleaseHeld(false), 1u);
        EXPECT_EQ(destroyed.Wait(static_cast<uint32_t>(kGenerousMs)), 0);
        destroyer.join();
        EXPECT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));
        EXPECT_FALSE(m_client->IsManagerRegistered(m_group.get()));
        m_group.reset();
    }
}

TEST_F(HSDAGroupManager, ConnectionLossReportsActiveItemsBadAndRestoreSubscribesAndPolls)
{
    MakeGroup(5000); // reports within the test's bounds; the first poll tick long after the restore
    std::vector<DAIS::ItemError> errors;
    Add({"C.One", "C.Two", "C.Off"}, errors, "C.Off");
    const int initial = m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0xC0, 2); });
    ASSERT_GE(initial, 0);
    // The group's initial read answered: no good value arrives after the loss.
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));

    m_group->HandleClientConnError();
    EXPECT_FALSE(m_group->IsSubscribed());
    const int bad =
        m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0x18, 2); }, initial + 1);
    ASSERT_GE(bad, 0);
    EXPECT_TRUE(Seen("SubscriptionCancel").empty()); // nothing is sent without a connection
    // What was sent before the loss is answered before the server's step goes
    // in: the ping timer is stopped (a tick's poll is out) and nothing pends.
    ASSERT_TRUE(holtar_test::eventually([&] { return !m_group->IsPingTimerRunning(); }));
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));

    // The restore subscribes again and polls right after, on the group's
    // resubscribe thread (the restore's handler sends nothing itself); the
    // poll is held by the server.
    m_sim->Push(SimHSDAServer::Action::Hold, kPoll);
    const size_t polls = Seen(kPoll).size();
    m_group->HandleClientConnRestore();
    ASSERT_TRUE(WaitSeen("Subscribe", 2));
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
    EXPECT_EQ(Seen(kPoll).size(), polls + 1);
    EXPECT_TRUE(m_group->IsPollOutstanding());
    EXPECT_EQ(Seen("Subscribe").size(), 2u);
    m_sim->ReleaseHeld(false);

    // Exactly one report of the failure.
    size_t failures = 0;
    for (const auto& r : m_recorder.Reports())
        failures += AllQuality(r, 0x18, 2) ? 1 : 0;
    EXPECT_EQ(failures, 1u);
}

TEST_F(HSDAGroupManager, DestroySendsOneCancelWithTheServerHandle)
{
    MakeGroup(600000);
    std::vector<DAIS::ItemError> errors;
    Add({"D.One"}, errors);
    const std::string handle = m_group->GetSubscriptionHandle();
    ASSERT_FALSE(handle.empty());
    m_group->destroy();
    m_group.reset();
    const auto cancels = Seen("SubscriptionCancel");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_NE(cancels[0].body.find("ServerSubHandle=\"" + handle + "\""), std::string::npos);
    EXPECT_EQ(m_sim->WithPoints([](holtar_sim::SimHSDAPoints& p) { return p.LiveSubscriptions(); }), 0u);
}

TEST_F(HSDAGroupManager, ALostSubscriptionTurnsBadAndIsMadeAgain)
{
    MakeGroup(20);
    std::vector<DAIS::ItemError> errors;
    Add({"L.One", "L.Two"}, errors);
    ASSERT_GE(m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0xC0, 2); }), 0);
    m_sim->WithPoints([](holtar_sim::SimHSDAPoints& p) {
        p.SetOverflowOnce(); // applied and logged
        return 0;
    });
    const size_t polls = Seen("SubscriptionPolledRefresh").size();
    ASSERT_TRUE(WaitSeen("SubscriptionPolledRefresh", polls + 2));

    // The new Subscribe's answer waits until the bad state was reported: on
    // a loaded machine the group could otherwise subscribe and poll again
    // before its next report, which then carries only the new values.
    m_sim->Push(SimHSDAServer::Action::Hold, "Subscribe");
    m_sim->WithPoints([](holtar_sim::SimHSDAPoints& p) {
        p.InvalidateSubscriptions();
        return 0;
    });
    const int bad = m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0x18, 2); });
    ASSERT_GE(bad, 0);
    ASSERT_TRUE(WaitSeen("Subscribe", 2));
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
    EXPECT_EQ(m_sim->ReleaseHeld(false), 1u);
    EXPECT_GE(m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0xC0, 2); }, bad + 1), 0);
    EXPECT_TRUE(holtar_test::eventually([&] { return m_group->IsSubscribed() && !m_group->IsRetryPending(); }));
}

// A Subscribe larger than the largest request the client encodes (a few
// items with very long names reach it cheaply) never leaves the client. The
// caller's create_entries succeeds; the failure goes to the error log and to
// the callback as a communication failure of the active items, and the
// subscription is retried. Once the group is small enough it subscribes.
TEST_F(HSDAGroupManager, ASubscribeTooLargeToSendIsLoggedReportedBadAndRetried)
{
    holtar_test::LineCapture log;
    MakeGroup(1000);
    std::vector<std::string> names{"B.Small"};
    for (char c : std::string("vwxyz"))
        names.push_back("B." + std::string(900000, c));
    std::vector<DAIS::ItemError> errors;
    auto results = Add(names, errors);
    ASSERT_EQ(results->size(), names.size());
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(m_group->IsSubscribed());
    EXPECT_TRUE(m_group->IsRetryPending());
    EXPECT_EQ(m_client->EncodeBufferSize(), 4150000); // grown to the largest size, and no further
    const std::string failed = "HSDA group G1: Subscribe failed: Encode Error: message too big";
    EXPECT_EQ(log.count(failed), 1u);

    const int bad = m_recorder.WaitFor([&](const Recorder::Report& r) { return AllQuality(r, 0x18, names.size()); });
    ASSERT_GE(bad, 0);
    // The retry after the first back-off fails alike.
    EXPECT_TRUE(holtar_test::eventually([&] { return log.count(failed) >= 2; }));
    EXPECT_TRUE(Seen("Subscribe").empty());

    std::vector<uint64_t> large;
    for (size_t i = 1; i < results->size(); ++i)
        large.push_back((*results)[i].server_handle);
    m_group->remove_entries(large);
    ASSERT_TRUE(WaitSeen("Subscribe", 1));
    EXPECT_TRUE(holtar_test::eventually([&] { return m_group->IsSubscribed() && !m_group->IsRetryPending(); }));
    EXPECT_GE(m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0xC0, 1); }, bad + 1), 0);
}

TEST_F(HSDAGroupManager, SetStateRacesARealConnectionRestore)
{
    MakeGroup(50);
    std::vector<DAIS::ItemError> errors;
    Add({"R.One", "R.Two"}, errors);
    std::thread changer([&] {
        DAIS::DataAccess::Group::State state = m_group->get_state();
        for (uint32_t i = 0; i < 20; ++i) {
            state.update_rate = 50 + (i % 3) * 10;
            state.active = i % 4 != 3;
            m_group->set_state(state);
        }
    });
    std::string queue;
    {
        TAVREL::SystemObjects::Lock lock(m_client->GetClientMutex());
        queue = m_client->GetSession()->GetLocalAccessPoint()->GetSAP().GetQueueName();
    }
    pyl::inproc::FailNext(m_broker, pyl::inproc::Op::Receive, 1, queue);
    changer.join();
    EXPECT_TRUE(holtar_test::eventually([&] { return m_client->validState(); }));
    DAIS::DataAccess::Group::State state = m_group->get_state();
    state.active = true;
    state.update_rate = 70;
    m_group->set_state(state);
    EXPECT_TRUE(holtar_test::eventually([&] { return m_group->IsConnected() && m_group->IsSubscribed(); }));
}

TEST_F(HSDAGroupManager, TheHomeMakesHSDAGroups)
{
    G::HSDAHomeImpl home(m_client);
    DAIS::DataAccess::Group::State state;
    state.name = "H";
    state.update_rate = 5;
    uint32_t revised = 0;
    std::shared_ptr<DAIS::DataAccess::Group::Manager> group = home.create_group(state, revised);
    EXPECT_EQ(revised, 10u);
    auto* hsda = dynamic_cast<HSDAManagerImpl*>(group.get());
    ASSERT_NE(hsda, nullptr);
    EXPECT_TRUE(m_client->IsManagerRegistered(hsda));
    group->destroy();
    EXPECT_FALSE(m_client->IsManagerRegistered(hsda));
}

} // namespace
