// One client user's wrappers in front of the shared aggregated HSDA server:
// per-user session names and status, the group home made once, the groups
// ended with their home but clones not, the refusals, and the calling user's
// permission applied to entries created through a group-manager wrapper.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Aggregators/HSDA/AggregatedHSDAGroupWrappers.h"
#include "Aggregators/HSDA/AggregatedHSDAWrappers.h"
#include "Aggregators/Mapped/UserPermission.h"
#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "aghsda_fixture.h"

namespace aghsda_test {
namespace {

using HSDAClient::AggregatedHSDAServerWrapper;
using HSDAClient::DataAccess::AggregatedHSDASessionWrapper;
using HSDAClient::DataAccess::Group::AggregatedHSDAGroupHomeWrapper;
using HSDAClient::DataAccess::Group::AggregatedHSDAGroupManagerWrapper;

// Wrappers made in one test all share the one aggregated server that Wrap creates on first use.
class AgHSDAWrappers : public AgBus {
protected:
    std::shared_ptr<AggregatedHSDAServerWrapper> Wrap(const std::string& user)
    {
        // The server is made lazily, so a test can change the configuration before its first Wrap.
        if (m_server == nullptr)
            MakeServer();
        return std::make_shared<AggregatedHSDAServerWrapper>(user, m_server);
    }
    // A group state with the given name, rate 500 and active. It is used both to create groups and
    // to call set_state.
    static DAIS::DataAccess::Group::State Named(const std::string& name)
    {
        DAIS::DataAccess::Group::State state;
        state.name = name;
        state.update_rate = 500;
        state.active = true;
        return state;
    }
    // Makes a group through the session's group home; the revised rate is discarded.
    static std::shared_ptr<DAIS::DataAccess::Group::Manager> MakeGroupOn(DAIS::DataAccess::Session& session,
                                                                        const std::string& name)
    {
        uint32_t revised = 0;
        return session.group_home()->create_group(Named(name), revised);
    }
    // A reference dynamic_cast throws std::bad_cast when the manager is not a wrapper, so a wrong
    // type fails the test at this call.
    static AggregatedHSDAGroupManagerWrapper& AsWrapper(const std::shared_ptr<DAIS::DataAccess::Group::Manager>& g)
    {
        return dynamic_cast<AggregatedHSDAGroupManagerWrapper&>(*g);
    }
    // Whether the group behind a group-manager wrapper was destroyed.
    static bool RealDestroyed(const std::shared_ptr<DAIS::DataAccess::Group::Manager>& g)
    {
        // A real group that is missing or not a ManagerImpl gives a null cast and counts as
        // destroyed.
        auto* real = dynamic_cast<DAIS::DataAccess::Group::ManagerImpl*>(AsWrapper(g).GetRealGroup().get());
        return real == nullptr || real->IsDestroyed();
    }
};

INSTANTIATE_TEST_SUITE_P(Providers, AgHSDAWrappers, ::testing::ValuesIn(db_test::AllTargets()),
                         agmapped_test::ProviderName);

TEST_P(AgHSDAWrappers, EachUserOpensSessionsUnderItsOwnNameAndCountsOnlyItsOwn)
{
    // Two users of one server both name their session S without a clash.
    auto u1 = Wrap("u1");
    auto u2 = Wrap("u2");
    auto s1 = u1->create_data_access_session("S");
    auto s2 = u2->create_data_access_session("S");
    auto real1 = std::dynamic_pointer_cast<AggregatedHSDASessionWrapper>(s1)->GetRealSession();
    auto real2 = std::dynamic_pointer_cast<AggregatedHSDASessionWrapper>(s2)->GetRealSession();
    // The real sessions carry the user prefix (u1::S, u2::S). The wrapper's status shows the plain
    // name with the real session's start time.
    EXPECT_EQ("u1::S", real1->status().name);
    EXPECT_EQ("u2::S", real2->status().name);
    const DAIS::SessionStatus status = s1->status();
    EXPECT_EQ("S", status.name);
    EXPECT_EQ(real1->status().start_time.time, status.start_time.time);
    EXPECT_EQ(-1, status.reserved);
    // Each user's server status counts only its own session, though the shared server holds two.
    for (const auto& wrapper : {u1, u2}) {
        const DAIS::ServerStatus serverStatus = wrapper->status();
        EXPECT_EQ(1u, serverStatus.session_count);
        EXPECT_EQ(0, serverStatus.start_time.microseconds);
        EXPECT_EQ("TAVREL HSDA Aggregator", serverStatus.vendor_info);
    }
    // A second session S for u1 is refused, and u1's count stays 1.
    try {
        u1->create_data_access_session("S");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("A Data Access session with this name already exists", e.what());
    }
    EXPECT_EQ(1u, u1->SessionCount());
    // The second destroy must neither throw nor lower the count again; the count goes from 1 to 0
    // and stays there.
    s1->destroy();
    s1->destroy();
    EXPECT_EQ(0u, u1->SessionCount());
    // u2's session is untouched by u1's destroy.
    EXPECT_EQ(1u, u2->SessionCount());
}

TEST_P(AgHSDAWrappers, TheGroupHomeIsMadeOnceAndPublicGroupsAndSimpleIOAreRefused)
{
    auto u1 = Wrap("u1");
    auto session = u1->create_data_access_session("S");
    DAIS::DataAccess::Group::Home* home = session->group_home();
    // group_home returns the same object on each call, and it is a home wrapper.
    EXPECT_EQ(home, session->group_home());
    ASSERT_NE(nullptr, dynamic_cast<AggregatedHSDAGroupHomeWrapper*>(home));
    auto group = MakeGroupOn(*session, "G");

    struct Refusal {
        const char* name;
        std::function<void()> call;
        const char* text;
    };
    // Each call must throw runtime_error with its text. A call that returns normally is reported
    // as a failure by name.
    const Refusal refusals[] = {
        {"simple_io_home", [&] { session->simple_io_home(); }, "Simple IO is not supported."},
        {"get_public_group", [&] { home->get_public_group("G"); }, "Public groups are not supported."},
        {"get_public_group_names", [&] { home->get_public_group_names(); }, "Public groups are not supported."},
        {"remove_public_group", [&] { home->remove_public_group("G"); }, "Public groups are not supported."},
        {"clone_public_group", [&] { home->clone_public_group("G", "H"); }, "Public groups are not supported."},
        {"set_public", [&] { group->set_public(); }, "Public groups are not supported."},
        {"remove_public", [&] { group->remove_public(); }, "Public groups are not supported."},
    };
    for (const Refusal& r : refusals) {
        try {
            r.call();
            ADD_FAILURE() << r.name << " not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(r.text, e.what()) << r.name;
        }
    }
}

TEST_P(AgHSDAWrappers, TheHomeEndsItsGroupsButNotClonesAndChildrenOutliveTheirParents)
{
    auto u1 = Wrap("u1");
    auto session = u1->create_data_access_session("S");
    auto* home = dynamic_cast<AggregatedHSDAGroupHomeWrapper*>(session->group_home());
    auto kept = MakeGroupOn(*session, "G1");
    auto dropped = MakeGroupOn(*session, "G2");
    // The clone is made through the wrapper and is not registered with the home: the count stays 2
    // and Holds is false.
    auto clone = AsWrapper(kept).clone("C1");
    EXPECT_EQ("C1", clone->get_state().name);
    EXPECT_EQ(kept->get_state().update_rate, clone->get_state().update_rate);
    EXPECT_EQ(2u, home->GroupCount());
    EXPECT_FALSE(home->Holds(&AsWrapper(clone)));

    // destroy twice: the home hears of it once.
    dropped->destroy();
    dropped->destroy();
    // The two destroys lower the count once: from 2 to 1.
    EXPECT_EQ(1u, home->GroupCount());
    EXPECT_TRUE(RealDestroyed(dropped));
    EXPECT_FALSE(RealDestroyed(kept));

    // The server wrapper goes first, then the session: no parent is reached
    // after it went, and the home ends its group but not the clone.
    u1.reset();
    // Destroying the session makes the home end G1, while the clone C1 keeps running.
    session->destroy();
    session.reset();
    EXPECT_TRUE(RealDestroyed(kept)) << "the home's group lives on";
    EXPECT_FALSE(RealDestroyed(clone));
    // A group ended by its home refuses later calls with this text.
    try {
        kept->set_state(Named("G1"));
        ADD_FAILURE() << "the home's group still takes calls";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Group Manager already destroyed", e.what());
    }
    EXPECT_EQ("C1", clone->get_state().name);
    // The clone ends only through its own destroy.
    clone->destroy();
    EXPECT_TRUE(RealDestroyed(clone));
}

TEST_P(AgHSDAWrappers, CreateEntriesAppliesTheCallingUsersPermission)
{
    // The user access file and authentication type are set in the config before the first Wrap
    // makes the server. Under them u1 is granted, u2 is refused and an empty user is granted.
    const std::string file = "user_access.xml";
    std::ofstream(file) << "<UserAccess><User name='u1'><ServerQueue name='HSDA1A'/></User></UserAccess>";
    ZEB::GetZEBConfig()->SetUserAccessFile(file);
    ZEB::GetZEBConfig()->SetAuthenticationType(2);
    struct Case {
        std::string user;
        bool granted;
    };
    const Case cases[] = {{"u1", true}, {"u2", false}, {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("user '" + c.user + "'");
        // Each case wraps the same server under a new user name.
        auto wrapper = Wrap(c.user);
        auto session = wrapper->create_data_access_session("S");
        auto group = MakeGroupOn(*session, "G");
        std::vector<DAIS::ItemError> errors;
        auto results = group->create_entries({Entry(Measurement(1, 1), 7)}, errors);
        // No thread context is left set once create_entries returns, for either outcome.
        EXPECT_EQ(nullptr, ZEBCommManagement::GetThreadContext());
        if (c.granted) {
            ASSERT_EQ(1u, results->size());
            // A granted entry's result carries the client handle 7 it was created with.
            EXPECT_EQ(7u, (*results)[0].client_handle);
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_TRUE(results->empty());
            ASSERT_EQ(1u, errors.size());
            EXPECT_EQ(1, errors[0].err);
            EXPECT_EQ(7u, errors[0].client_handle);
            EXPECT_EQ("User is not allowed to access this item", errors[0].reason);
        }
        // The group and session end before the next case opens its own.
        group->destroy();
        session->destroy();
    }
}

} // namespace
} // namespace aghsda_test
