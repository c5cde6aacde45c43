// One client user's wrappers in front of the shared aggregated TSDA server:
// per-user session names and status, destroy once, the refusals, the client
// user published for item registration only, and a session wrapper that
// outlives its server wrapper. No remote server is needed.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Aggregators/Mapped/UserPermission.h"
#include "Aggregators/TSDA/AggregatedTSDAWrappers.h"
#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "agtsda_fixture.h"

namespace agtsda_test {
namespace {

using TSDAClient::AggregatedTSDAServerWrapper;
using TSDAClient::HDA::AggregatedTSDASessionWrapper;

// Records the reason of every shutdown call, one entry per call in order, so a test can count how
// often a session told its owner it ended.
class CountingShutdown : public DAIS::ShutdownCallback {
public:
    void shutdown(const std::string& reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};

// Runs against the database fixture AgDB; the shared server is built lazily on first use and
// dropped in TearDown, so each test gets a server of its own.
class AgTSDAWrappers : public AgDB {
protected:
    void TearDown() override
    {
        // Drops this test's server, then puts the authentication type back to 0, since the
        // permission test sets it to 2 and the configuration outlives the test.
        server_.reset();
        ZEB::GetZEBConfig()->SetAuthenticationType(0);
    }
    AggregatedServerImpl& Server()
    {
        // Built from db_ on the first call only; later calls in the same test return the same
        // server, so every wrapper made by Wrap shares it.
        if (!server_)
            server_ = BuildServer(db_);
        return *server_;
    }
    std::shared_ptr<AggregatedTSDAServerWrapper> Wrap(const std::string& user)
    {
        // Each call makes a new wrapper for the given user around the same server, passed as a raw
        // pointer, so server_ must stay alive while the wrapper is used.
        return std::make_shared<AggregatedTSDAServerWrapper>(user, &Server());
    }
    static std::string RealName(const std::shared_ptr<DAIS::HDA::Session>& session)
    {
        // Casts the returned handle to the session wrapper to reach the session it hides; the real
        // session carries the per-user name, e.g. "u1::S", while the wrapper itself reports "S".
        return std::dynamic_pointer_cast<AggregatedTSDASessionWrapper>(session)->GetRealSession()->status().name;
    }

    ServerPtr server_;
};

// Every test runs once per target from db_test::AllTargets, with the instance named by
// ProviderName.
INSTANTIATE_TEST_SUITE_P(Providers, AgTSDAWrappers, ::testing::ValuesIn(db_test::AllTargets()), ProviderName);

TEST_P(AgTSDAWrappers, EachUserOpensSessionsUnderItsOwnNameAndCountsOnlyItsOwn)
{
    // The readings before and after the wrappers are built bound the start time each wrapper
    // reports, in whole seconds with zero microseconds.
    const int64_t before = DAIS::NowInWholeSeconds().time;
    auto u1 = Wrap("u1");
    auto u2 = Wrap("u2");
    const int64_t after = DAIS::NowInWholeSeconds().time;
    // Both users ask for "S" without a clash because the shared server sees "u1::S" and "u2::S";
    // the server counts two sessions while each wrapper below counts one.
    auto s1 = u1->create_historical_data_access_session("S");
    auto s2 = u2->create_historical_data_access_session("S");
    EXPECT_EQ("u1::S", RealName(s1));
    EXPECT_EQ("u2::S", RealName(s2));
    EXPECT_EQ("S", s1->status().name);
    EXPECT_EQ(2u, Server().SessionCount());

    for (const auto& wrapper : {u1, u2}) {
        const DAIS::ServerStatus status = wrapper->status();
        EXPECT_EQ(1u, status.session_count);
        EXPECT_GE(status.start_time.time, before);
        EXPECT_LE(status.start_time.time, after);
        EXPECT_EQ(0, status.start_time.microseconds);
        EXPECT_EQ("TAVREL TSDA Aggregator", status.vendor_info);
    }
    // The same user again: the shared server's duplicate-name error, nothing kept.
    try {
        // For u1, "S" maps again to "u1::S", already open on the server, so the call throws and
        // u1's own count stays at 1.
        u1->create_historical_data_access_session("S");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("A Data Access session with this name already exists", e.what());
    }
    EXPECT_EQ(1u, u1->SessionCount());
    // Forwarded answers.
    EXPECT_EQ(4, u1->server_kind());
    EXPECT_EQ(10000, u1->max_returned_values());
    EXPECT_EQ(4, s1->session_kind());
}

TEST_P(AgTSDAWrappers, DataAccessSessionsAreRefused)
{
    auto u1 = Wrap("u1");
    // Form 0 is the one-argument overload and form 1 the one with a view name; both must be
    // refused with the same message and neither may leave a session counted.
    for (int form = 0; form < 2; ++form) {
        try {
            if (form == 0)
                u1->create_data_access_session("S");
            else
                u1->create_data_access_session("S", "view");
            ADD_FAILURE() << "form " << form << " not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Data Access sessions are not supported.", e.what());
        }
    }
    EXPECT_EQ(0u, u1->SessionCount());
}

TEST_P(AgTSDAWrappers, DestroyEndsTheRealSessionOnceAndTellsTheOwnerOnce)
{
    auto u1 = Wrap("u1");
    auto session = u1->create_historical_data_access_session("S");
    CountingShutdown shutdown;
    // The callback is kept on the wrapper session and the getter must return the very pointer that
    // was set.
    session->set_shutdown_callback(&shutdown);
    EXPECT_EQ(&shutdown, session->shutdown_callback());
    ASSERT_EQ(1u, u1->SessionCount());

    // The second destroy must be a no-op: still one shutdown reason and no session on either the
    // wrapper or the server.
    session->destroy();
    session->destroy();
    EXPECT_EQ(1u, shutdown.reasons.size());
    EXPECT_EQ(0u, u1->SessionCount());
    EXPECT_EQ(0u, Server().SessionCount()) << "the name is free again";
    // The last handle goes: the real session is not destroyed again.
    session.reset();
    EXPECT_EQ(1u, shutdown.reasons.size());
    // The name can be used again.
    EXPECT_NO_THROW(u1->create_historical_data_access_session("S"));
}

TEST_P(AgTSDAWrappers, CreatePublishesTheCallingUserOnlyWhileItRuns)
{
    // Grants alice the single queue TSDA1A; authentication type 2 makes item registration consult
    // this file.
    const std::string file = "user_access.xml";
    std::ofstream(file) << "<UserAccess><User name='alice'><ServerQueue name='TSDA1A'/></User></UserAccess>";
    ZEB::GetZEBConfig()->SetUserAccessFile(file);
    ZEB::GetZEBConfig()->SetAuthenticationType(2);
    struct Case {
        std::string user;
        std::vector<int64_t> registered;
        std::vector<int64_t> refused;
    };
    // Expected client handles per user: alice has item 1 registered and item 2 refused, bob is in
    // no User element so both are refused, and the empty user has both registered.
    const Case cases[] = {{"alice", {1}, {2}}, {"bob", {}, {1, 2}}, {"", {1, 2}, {}}};
    auto viaWrapperOf = [&](const std::string& user) {
        // The wrapper is a temporary; only the session handle is kept, so each loop pass ends that
        // pass's session when its handle goes.
        return Wrap(user)->create_historical_data_access_session("S");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("user '" + c.user + "'");
        auto session = viaWrapperOf(c.user);
        std::vector<DAIS::ItemError> errors;
        auto made = session->create({ById(Bay(1, 1, 1), 1), ById(Bay(2, 1, 1), 2)}, errors);
        // Once create has returned, neither the thread context nor the thread user is left set, so
        // the calling user is published only while create runs.
        EXPECT_EQ(nullptr, ZEBCommManagement::GetThreadContext());
        EXPECT_EQ("", Aggregators::CurrentThreadUser());
        std::vector<int64_t> registered, refused;
        for (const auto& d : *made)
            registered.push_back(d.client_handle);
        for (const auto& e : errors) {
            // The refused handle is cast to int64_t to compare with the expected vector.
            refused.push_back(static_cast<int64_t>(e.client_handle));
            EXPECT_EQ("User is not allowed to access this item", e.reason);
        }
        EXPECT_EQ(c.registered, registered);
        EXPECT_EQ(c.refused, refused);
        // Removal is forwarded unchanged.
        std::vector<int64_t> handles;
        for (const auto& d : *made)
            handles.push_back(d.server_handle);
        std::vector<DAIS::ItemError> removeErrors;
        // Every item that was made is removed by its server handle, and no removal may report an
        // error.
        session->remove(handles, removeErrors);
        EXPECT_TRUE(removeErrors.empty());
    }
}

TEST_P(AgTSDAWrappers, ASessionOutlivingItsServerWrapperEndsWithoutIt)
{
    auto u1 = Wrap("u1");
    auto session = u1->create_historical_data_access_session("S");
    auto kept = u1->create_historical_data_access_session("T");
    u1.reset(); // the server wrapper goes first; "T" is still held by the caller
    // Dropping the server wrapper ends neither session: both still count on the shared server.
    EXPECT_EQ(2u, Server().SessionCount());
    session->destroy();
    EXPECT_EQ(1u, Server().SessionCount());
    session.reset();
    kept.reset(); // destroyed by its last handle
    EXPECT_EQ(0u, Server().SessionCount());
}

} // namespace
} // namespace agtsda_test
