// The mediation authentication service against the simulated mediation
// service over the in-process messaging provider (each test its own broker).
// Waits for replies are shortened where a test needs a question to go
// unanswered; everything else waits with generous bounds. The failures looked
// for are logged under the bus-communication NERR bit, on by default.
#include "Interfaces/Common/Auth/ZEBMediationAuthentication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "log_capture.h"
#include "platform/pyl/inproc.h"
#include "sim_mediation.h"

using namespace ZEBSessManagement;
using holtar_sim::SimMediation;
namespace inproc = pyl::inproc;

namespace {

// Bounds in milliseconds for waits that are expected to end well before them.
constexpr int64_t kGenerousMs = 10000;
constexpr uint32_t kShortWaitMs = 300; // a question meant to go unanswered

// Only runtime_error becomes a string; anything else escapes and fails the test.
std::string outcome(const std::function<void()>& call)
{
    try {
        call();
        return "ok";
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error:") + e.what();
    }
}

// Counts the recorded requests whose QELRequestType equals type; requests without that property
// are skipped, not counted as mismatches.
size_t countType(const std::vector<SimMediation::Seen>& seen, const std::string& type)
{
    size_t n = 0;
    for (const auto& s : seen)
        n += s.properties.count("QELRequestType") != 0 && s.properties.at("QELRequestType") == type ? 1 : 0;
    return n;
}

class MediationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_broker = std::string("M") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_url = "inproc://" + m_broker;
        inproc::Reset(m_broker);
        // The transport is installed and the PYL configuration pointed at this test's URL before
        // the simulated service and the client connect through it.
        ZEBCommManagement::InstallPYLTransport();
        ZEB::ZEBPYLConfig* pyl = ZEB::GetZEBPYLConfig();
        pyl->SetUseJNDI(true);
        pyl->SetProviderURL(m_url);
        pyl->MarkChanged();
        // The simulated service answers on the MEDIATION queue and is started before the client
        // service, granting only alice on HSDA.1 to begin with.
        m_sim = std::make_unique<SimMediation>(m_url, "MEDIATION");
        m_sim->Grant("alice", "HSDA.1");
        m_service = std::make_unique<MediationAuthenticationServiceImpl>("MEDIATION");
    }
    void TearDown() override
    {
        // The client is dropped first, then the simulated service, then the comm management and
        // connection, and last the broker.
        m_service.reset();
        m_sim.reset();
        ZEBCommManagement::DestroyCommManagement();
        ZEBCommManagement::TearDownConnection();
        inproc::Reset(m_broker);
    }
    // Runs check_access on a thread of its own; join() gives its outcome.
    struct Pending {
        std::thread thread;
        // 99 marks a check_access that never returned a mask; error stays "ok" unless outcome
        // caught a runtime_error.
        uint32_t mask = 99;
        std::string error = "ok";
        void join() { thread.join(); }
    };
    std::unique_ptr<Pending> start(const std::string& user, const std::string& queue)
    {
        auto pending = std::make_unique<Pending>();
        Pending* p = pending.get();
        // The thread keeps a raw pointer into the Pending that the caller owns, so the caller must
        // hold the returned pointer until join.
        p->thread = std::thread(
            [this, p, user, queue] { p->error = outcome([&] { p->mask = m_service->check_access(user, queue); }); });
        return pending;
    }
    // Every request shares the reply queue of the first recorded one; at() throws if nothing has
    // been recorded yet.
    std::string replyQueue() { return m_sim->Requests().at(0).replyTo; }

    std::string m_broker;
    std::string m_url;
    std::unique_ptr<SimMediation> m_sim;
    std::unique_ptr<MediationAuthenticationServiceImpl> m_service;
};

} // namespace

TEST_F(MediationTest, AsksTheCacheTimeoutOnceThenLooksUp)
{
    // Five checks send four requests: the time-out question before the first look-up, then
    // look-ups for alice/HSDA.1, alice/hsda.1 and bob/HSDA.1; the two repeats come from the cache,
    // refusals included.
    EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 7u);
    EXPECT_EQ(m_service->check_access("alice", "hsda.1"), 0u);
    EXPECT_EQ(m_service->check_access("bob", "HSDA.1"), 0u);
    EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 7u); // from the cache
    EXPECT_EQ(m_service->check_access("bob", "HSDA.1"), 0u);

    const auto seen = m_sim->Requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(countType(seen, "getUserCacheTimeout"), 1u);
    const auto& first = seen[0];
    EXPECT_EQ(first.body, "Get User Cache Timeout Message");
    EXPECT_EQ(first.properties.at("QELRequestType"), "getUserCacheTimeout");
    // Request IDs count up per request from 1, sent as integers, so the first look-up carries 2.
    EXPECT_EQ(first.properties.at("QELRequestID"), "1");
    EXPECT_EQ(first.types.at("QELRequestID"), pyl::Property::TypeInteger);
    EXPECT_FALSE(first.replyTo.empty());
    const auto& lookup = seen[1];
    EXPECT_EQ(lookup.body, "Username Lookup Message");
    // The look-up names the user, the server queue and the same reply queue the time-out question
    // used.
    EXPECT_EQ(lookup.properties, (std::map<std::string, std::string>{{"QELRequestType", "usernameLookup"},
                                                                     {"QELRequestID", "2"},
                                                                     {"QELCredentialType", "username"},
                                                                     {"QELCredentialValue", "alice"},
                                                                     {"ZEBServerQueue", "HSDA.1"},
                                                                     {"ZEBReplyToQueue", first.replyTo}}));
    EXPECT_EQ(lookup.types.at("QELCredentialValue"), pyl::Property::TypeString);
}

TEST_F(MediationTest, RepliesAreReadWhateverTheirNameCaseAndIntegerForm)
{
    m_sim->SetUpperCaseNames(true);
    m_sim->SetIntsAsStrings(true);
    // Reading "-1" as the time-out disables caching, so three checks send three look-ups while the
    // time-out is still asked only once.
    m_sim->SetCacheTimeout(-1); // as the string "-1": nothing is cached
    EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 7u);
    EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 7u);
    EXPECT_EQ(m_service->check_access("bob", "HSDA.1"), 0u);
    EXPECT_EQ(countType(m_sim->Requests(), "usernameLookup"), 3u);
    EXPECT_EQ(countType(m_sim->Requests(), "getUserCacheTimeout"), 1u);
}

TEST_F(MediationTest, FailedCacheTimeoutQuestionMeansNoCaching)
{
    struct Case {
        const char* name;
        SimMediation::Step step;
        int32_t timeout;
    } cases[] = {
        {"error reply", {SimMediation::Action::Error, 0, "no policy"}, 10},
        {"no time-out property", {}, SimMediation::NoTimeout},
        {"no reply", {SimMediation::Action::Drop, 0, ""}, 10},
    };
    for (const Case& c : cases) {
        // A fresh client per case makes the time-out question the first request again, so the
        // pushed step applies to it.
        m_service = std::make_unique<MediationAuthenticationServiceImpl>("MEDIATION");
        m_sim->SetCacheTimeout(c.timeout);
        m_sim->Push(c.step);
        const size_t before = m_sim->Requests().size();
        // Only the dropped case waits briefly, so the unanswered time-out question fails within
        // kShortWaitMs.
        m_service->SetReplyWaitMs(c.step.action == SimMediation::Action::Drop ? kShortWaitMs : kGenerousMs);
        EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 7u) << c.name;
        EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 7u) << c.name;
        // Three requests are the time-out question plus one look-up per check: with the question
        // failed nothing is cached.
        EXPECT_EQ(m_sim->Requests().size() - before, 3u) << c.name; // both checks asked
    }
}

TEST_F(MediationTest, UnansweredLookupTimesOutAndItsLateReplyIsDropped)
{
    EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 7u); // cache time-out 0
    m_service->SetReplyWaitMs(kShortWaitMs);
    // The held step applies to the next request, the TSDA.1 look-up with ID 3, after IDs 1 and 2
    // above.
    m_sim->Push({SimMediation::Action::Hold, 0, ""});
    holtar_test::LineCapture lines;
    EXPECT_EQ(outcome([&] { m_service->check_access("alice", "TSDA.1"); }), "runtime_error:Lookup Request timed out");
    EXPECT_TRUE(lines.has("Lookup Request timed out"));

    m_sim->Grant("alice", "TSDA.1");
    // The grant is added before the held reply is released, so the late reply grants; the client
    // must log that no pending request has ID 3.
    ASSERT_EQ(m_sim->ReleaseHeld(false), 1u);
    const auto dropped = [&] { return lines.has("No matching Lookup Request found for Request ID 3"); };
    // Polls up to 1000 times at 10 ms because the late reply is handled asynchronously.
    for (int i = 0; i < 1000 && !dropped(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(dropped());

    // Nothing was cached from the late reply; the next question is answered.
    m_service->SetReplyWaitMs(kGenerousMs);
    // A third look-up is sent and answered, showing the late grant was never cached.
    EXPECT_EQ(m_service->check_access("alice", "TSDA.1"), 7u);
    EXPECT_EQ(countType(m_sim->Requests(), "usernameLookup"), 3u);
}

TEST_F(MediationTest, ErrorReplyRefusesAndIsCached)
{
    // The empty step leaves the time-out question answered normally; the error step then applies
    // to the look-up.
    m_sim->Push({});
    m_sim->Push({SimMediation::Action::Error, 0, "directory unavailable"});
    holtar_test::LineCapture lines;
    EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 0u);
    EXPECT_TRUE(lines.has("Lookup Request failed, defaulting permissions to none, error = directory unavailable"));
    // The refusal is served from the cache, so only one look-up is ever sent.
    EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 0u);
    EXPECT_EQ(countType(m_sim->Requests(), "usernameLookup"), 1u);
}

TEST_F(MediationTest, LookupsInFlightAreMatchedById)
{
    // The warm-up uses IDs 1 and 2, so the two held look-ups carry 3 and 4.
    EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 7u);
    m_sim->Grant("alice", "X");
    m_sim->Push({SimMediation::Action::Hold, 0, ""});
    m_sim->Push({SimMediation::Action::Hold, 0, ""});
    auto a = start("alice", "X");
    auto b = start("bob", "Y");
    ASSERT_TRUE(m_sim->WaitHeld(2, kGenerousMs));
    // Released in reverse order, each reply still reaches its own waiter by ID: alice gets 7 on X,
    // bob 0 on Y.
    ASSERT_EQ(m_sim->ReleaseHeld(true), 2u); // the later question is answered first
    a->join();
    b->join();
    EXPECT_EQ(a->error, "ok");
    EXPECT_EQ(b->error, "ok");
    EXPECT_EQ(a->mask, 7u);
    EXPECT_EQ(b->mask, 0u);
    const auto seen = m_sim->Requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[2].properties.at("QELRequestID"), seen[3].properties.at("QELRequestID"));
}

TEST_F(MediationTest, MalformedRepliesAreDroppedAndTheWaiterStillAnswered)
{
    EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 7u);
    m_sim->Push({SimMediation::Action::Hold, 0, ""});
    auto pending = start("alice", "TSDA.1");
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
    using P = SimMediation::ReplyProperty;
    const P type{"QELRequestType", "usernameLookup", 0, false};
    // ID 3 is the held look-up from pending; requests 1 and 2 were the warm-up.
    const P id{"QELRequestID", "", 3, true};
    // The lower-case name is still accepted, as reply names are read whatever their case; the
    // missing-name log spells it QELErrorCode.
    const P ok{"qelerrorcode", "", 0, true};
    const P grant{"QELRequestResult", "", 1, true};
    struct Case {
        std::vector<P> properties;
        const char* log;
    } cases[] = {
        {{{"QELRequestType", "somethingElse", 0, false}, id, ok, grant}, "Unexpected response message received."},
        {{type, ok, grant}, "Expected property, 'QELRequestID', not found"},
        {{type, {"QELRequestID", "three", 0, false}, ok, grant}, "Expected property, 'QELRequestID', not found"},
        {{type, id, grant}, "Expected property, 'QELErrorCode', not found"},
        {{type, {"QELRequestID", "", 99, true}, ok, grant}, "No matching Lookup Request found for Request ID 99"},
        {{{"QELRequestType", "getUserCacheTimeout", 0, false}, id, ok},
         "No matching Get User Cache Timeout Request found for Request ID 3"},
    };
    holtar_test::LineCapture lines;
    // Each malformed reply is logged and dropped without waking pending, which is still waiting on
    // ID 3.
    for (const Case& c : cases)
        m_sim->SendRaw(replyQueue(), c.properties);
    // A grant sent in reply to the waiting look-up, after the malformed ones.
    m_sim->SendRaw(replyQueue(), {type, id, ok, grant});
    pending->join();
    EXPECT_EQ(pending->error, "ok");
    EXPECT_EQ(pending->mask, 7u);
    for (const Case& c : cases)
        EXPECT_TRUE(lines.has(c.log)) << c.log;
    // Releasing the held real reply now finds no pending look-up for ID 3.
    EXPECT_EQ(m_sim->ReleaseHeld(false), 1u); // the real reply now finds nothing
}

TEST_F(MediationTest, SessionErrorFailsPendingLookupsAndTheNextQuestionReconnects)
{
    EXPECT_EQ(m_service->check_access("alice", "HSDA.1"), 7u);
    // The dropped look-up stays pending; WaitRequests waits for the third request so the
    // connection is cut while it is in flight.
    m_sim->Push({SimMediation::Action::Drop, 0, ""});
    auto pending = start("alice", "TSDA.1");
    ASSERT_TRUE(m_sim->WaitRequests(3, kGenerousMs));
    // Cutting the connection fails the pending look-up: check_access returns 0 rather than
    // throwing.
    EXPECT_GE(inproc::DropConnections(m_broker), 1);
    pending->join();
    EXPECT_EQ(pending->error, "ok");
    EXPECT_EQ(pending->mask, 0u); // failed: refused

    m_sim->Grant("alice", "TSDA.2");
    bool answered = false;
    // Retries up to 100 times at 50 ms while reconnecting; outcome turns a throw during
    // reconnection into a failed try.
    for (int i = 0; i < 100 && !answered; ++i) {
        // The simulated service may still be rebuilding its own connection.
        answered = outcome([&] { answered = m_service->check_access("alice", "TSDA.2") == 7u; }) == "ok" && answered;
        if (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(answered);
    const auto seen = m_sim->Requests();
    // The reconnected client uses a new reply queue, so the last request's reply queue differs
    // from the first's.
    EXPECT_NE(seen.back().replyTo, seen.front().replyTo); // a new reply queue
}
