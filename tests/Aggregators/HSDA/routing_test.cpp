// The aggregated server's routing of new items to their remote servers: one
// AgRemServer per ZEBServer instance, one AgGroup per aggregated group and
// remote server, the per-user check, and a routing failure that leaves
// nothing of its call behind.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Aggregators/Mapped/UserPermission.h"
#include "aghsda_fixture.h"
#include "log_capture.h"

namespace aghsda_test {
namespace {

// Adds to the bus fixture two helpers that read the remote status of an AgGroup's items, so tests
// can wait on them through Eventually.
class AgRouting : public AgBus {
protected:
    // The remote status of every item of a group, under the aggregated server's mutex.
    std::vector<uint16_t> Statuses(AgGroup* group)
    {
        // The item list and every status are read while holding the aggregated server's mutex, so
        // the snapshot is consistent with any code that changes them under the same mutex.
        TAVREL::SystemObjects::Lock lock(m_server->GetMutex());
        std::vector<uint16_t> out;
        for (HSDAagItem* item : group->GetItems())
            out.push_back(item->m_remoteStatus);
        return out;
    }
    // True only when the group holds exactly n items and each has remote status 0. For example,
    // one made item when two are expected is false.
    bool AllMade(AgGroup* group, size_t n)
    {
        const auto statuses = Statuses(group);
        if (statuses.size() != n)
            return false;
        for (uint16_t s : statuses)
            if (s != 0)
                return false;
        return true;
    }
};

// Runs every test once per database target from AllTargets, with each run named by ProviderName.
INSTANTIATE_TEST_SUITE_P(Providers, AgRouting, ::testing::ValuesIn(db_test::AllTargets()),
                         agmapped_test::ProviderName);

TEST_P(AgRouting, ItemsShareOneRemoteServerPerZEBServerAndOneGroupPerAggregatedGroup)
{
    ServeAll();
    MakeServer();
    // Both items sit under server 1, so this call is expected to make one remote server and one
    // AgGroup, not one per item.
    auto* g1 = MakeGroup("G1");
    std::vector<DAIS::ItemError> errors;
    auto results = g1->create_entries({Entry(Measurement(1, 1), 11), Entry(Measurement(1, 2), 12)}, errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(results->size(), 2u);
    ASSERT_EQ(m_server->GetRemServers().size(), 1u);
    // The remote server is looked up by its joined path names; its two paths HSDA1A and HSDA1B
    // belong to the remote server named HSDA1.
    AgRemServer* r1 = Remote("HSDA1A;HSDA1B");
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1->GetName(), "HSDA1");
    EXPECT_EQ(r1->PathCount(), 2u);
    ASSERT_EQ(g1->GetGroups().size(), 1u);
    AgGroup* a1 = g1->GetGroups()[0];
    EXPECT_EQ(a1->GetServer(), r1);
    EXPECT_EQ(a1->GetItems().size(), 2u);

    // Path A connects first and becomes current; its server sees one
    // subscription for both items, path B none.
    ASSERT_TRUE(Eventually([&] { return AllMade(a1, 2); }));
    EXPECT_EQ(r1->CurrentQueue(), "HSDA1A");
    EXPECT_EQ(a1->GetStatus(), HSDAClient::DataAccess::Group::AgReady);
    // Path A records exactly one Subscribe, and both item names are in that one body, so the two
    // items were subscribed together.
    const auto subs = Path("HSDA1A").Seen("Subscribe");
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_NE(subs[0].body.find(SimItemName(1, 1)), std::string::npos) << subs[0].body;
    EXPECT_NE(subs[0].body.find(SimItemName(1, 2)), std::string::npos) << subs[0].body;
    EXPECT_EQ(Path("HSDA1B").Count("Subscribe"), 0u);
    // The remote entries carry tokens of the remote server, not addresses.
    EXPECT_EQ(r1->TokenCount(), 2u);
    // Each item's token must resolve back to that very item in the remote server's table.
    for (HSDAagItem* item : a1->GetItems()) {
        EXPECT_EQ(r1->FindToken(item->m_token).item, item);
    }

    // A second group: the same remote server, an AgGroup of its own; an item
    // of the other ZEBServer makes a second remote server and AgGroup.
    auto* g2 = MakeGroup("G2");
    // Measurement(1,3) belongs to server 1 and Measurement(2,1) to server 2, so G2 gets an AgGroup
    // on r1 and a new one on the new remote server r2.
    results = g2->create_entries({Entry(Measurement(1, 3), 21), Entry(Measurement(2, 1), 22)}, errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ(m_server->GetRemServers().size(), 2u);
    AgRemServer* r2 = Remote("HSDA2A");
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r2->PathCount(), 1u);
    ASSERT_EQ(g2->GetGroups().size(), 2u);
    // FindGroup picks G2's AgGroup by its remote server; it must differ from G1's even though both
    // use r1.
    AgGroup* a2 = g2->FindGroup(r1);
    ASSERT_NE(a2, nullptr);
    EXPECT_NE(a2, a1);
    ASSERT_NE(g2->FindGroup(r2), nullptr);
    EXPECT_TRUE(Eventually([&] { return AllMade(a2, 1) && AllMade(g2->FindGroup(r2), 1); }));
    EXPECT_TRUE(Eventually([&] { return Path("HSDA2A").Count("Subscribe") == 1; }));
    // Path A has now seen two Subscribe requests, one per AgGroup on r1.
    EXPECT_EQ(Path("HSDA1A").Count("Subscribe"), 2u);

    // The status is the aggregator's own, whatever the remote servers do.
    const DAIS::ServerStatus status = m_server->status();
    EXPECT_EQ(status.server_state, 0);
    EXPECT_EQ(status.major_version, 1u);
    EXPECT_EQ(status.minor_version, 0u);
    EXPECT_EQ(status.vendor_info, "TAVREL HSDA Aggregator");
    // The aggregator offers no views.
    EXPECT_TRUE(m_server->get_views()->empty());
}

TEST_P(AgRouting, AnItemWithoutZEBServerAncestorFailsItsCallAndLeavesNothingRouted)
{
    // Measurement 3 of server 1 served by a Model B point without parent.
    Run("UPDATE ModelBInstances SET ParentInstanceIndex = NULL, ConnectorInfo = NULL "
        "WHERE ID = '{0000B003-00000001-00000000-00000003}';");
    // The server is made after the database change, so its routing sees the point without a
    // parent.
    MakeServer();
    auto* g = MakeGroup("G1");
    std::vector<DAIS::ItemError> errors;
    // This first call succeeds and leaves one item and one AgGroup, which the failing call below
    // must not disturb.
    ASSERT_EQ(g->create_entries({Entry(Measurement(1, 2), 12)}, errors)->size(), 1u);
    ASSERT_EQ(g->GetGroups().size(), 1u);
    AgGroup* kept = g->GetGroups()[0];

    // Capture starts before the failing call so its logged message can be checked.
    holtar_test::LineCapture capture;
    const char* text = "ZEBServer root instance not found. System may be improperly configured";
    try {
        // The unroutable item comes third, after an item of server 1 and one of server 2, so the
        // call has already routed two items and made a group for server 2 when it throws.
        g->create_entries({Entry(Measurement(1, 1), 11), Entry(Measurement(2, 1), 21), Entry(Measurement(1, 3), 13)},
                          errors);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), text);
    }
    EXPECT_TRUE(capture.has(text));
    // The item of the earlier call stays; none of the failed call does, and
    // the group the call made for server 2 is gone with it.
    ASSERT_EQ(g->GetGroups().size(), 1u);
    EXPECT_EQ(g->GetGroups()[0], kept);
    EXPECT_EQ(kept->GetItems().size(), 1u);
    EXPECT_NE(kept->GetStatus(), HSDAClient::DataAccess::Group::AgPending);
    // The remote server keeps a token only for the kept item: one if that item holds a nonzero
    // token, none otherwise. So no token of the failed items stays behind.
    EXPECT_EQ(g->GetGroups()[0]->GetServer()->TokenCount(), kept->GetItems()[0]->m_token != 0 ? 1u : 0u);
    // The aggregated group itself must list only the kept item.
    std::vector<DAIS::DataAccess::Group::CItem*> left;
    g->GetItems(left);
    EXPECT_EQ(left.size(), 1u);
}

// A service answering a fixed mask, or throwing.
class ScriptedService : public ZEBSessManagement::AuthenticationService {
public:
    // With fails set, check_access throws instead of answering its mask, which drives the
    // log-and-refuse path.
    explicit ScriptedService(uint32_t answer, bool fails = false) : m_answer(answer), m_fails(fails) {}
    uint32_t check_access(const std::string&, const std::string&) override
    {
        if (m_fails)
            throw std::runtime_error("mediation queue unreachable");
        return m_answer;
    }

private:
    uint32_t m_answer;
    bool m_fails;
};

TEST_P(AgRouting, PermissionsOfTheCallingUser)
{
    // The process id in the file name keeps concurrent runs from sharing one file.
    const std::string file = "user_access_" + std::to_string(::getpid()) + ".xml";
    // Each write replaces the file with a grant for u1 on one server queue. ASSERT_NE in the
    // lambda only returns from the lambda.
    auto write = [&](const std::string& queue) {
        FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "<UserAccess><User name=\"u1\"><ServerQueue name=\"%s\"/></User></UserAccess>\n",
                     queue.c_str());
        std::fclose(f);
    };
    MakeServer();
    // The server took the shared service (type 0 here).
    ZEBSessManagement::AuthenticationService* shared = ZEBSessManagement::GetAuthenticationService();
    EXPECT_EQ(m_server->GetAuthService(), shared);
    // Released at once, since each case below installs its own service through
    // SetAuthServiceForTests.
    ZEBSessManagement::ReleaseAuthenticationService();

    ZEBSessManagement::NullAuthenticationServiceImpl type0;
    ZEBSessManagement::BadAuthenticationServiceImpl unknownType;
    write("HSDA1A");
    // Each file service is built right after its own write, so grantsA sees HSDA1A and grantsB
    // sees HSDA1B. The file is removed before any case runs, so both must have read it at
    // construction.
    ZEBSessManagement::FileAuthenticationServiceImpl grantsA(file);
    write("HSDA1B");
    ZEBSessManagement::FileAuthenticationServiceImpl grantsB(file);
    std::remove(file.c_str());
    // throwing carries the mask 7 that routes in the "answer 7" case, so its refusal comes from
    // the throw alone.
    ScriptedService three(3), five(5), seven(7), throwing(7, true);

    struct Case {
        const char* name;
        ZEBSessManagement::AuthenticationService* service;
        std::string user;
        bool routed;
        const char* logged;
    };
    // An empty user routes under every service listed with it, even the unknown type and a file
    // that does not name it. A named user under the unknown type is refused.
    const Case cases[] = {
        {"type 0, u1", &type0, "u1", true, nullptr},
        {"type 0, empty", &type0, "", true, nullptr},
        {"unknown type, u1", &unknownType, "u1", false, nullptr},
        {"unknown type, empty", &unknownType, "", true, nullptr},
        {"file on A, u1", &grantsA, "u1", true, nullptr},
        {"file on A, u2", &grantsA, "u2", false, nullptr},
        {"file on A, empty", &grantsA, "", true, nullptr},
        {"answer 3", &three, "u1", false, nullptr},
        {"answer 5", &five, "u1", false, nullptr},
        {"answer 7", &seven, "u1", true, nullptr},
        {"throws", &throwing, "u1", false,
         "Could not determine permissions for user u1, error = mediation queue unreachable. Defaulting to none..."},
        {"file on B only", &grantsB, "u1", false, nullptr},
    };
    // n gives each case a fresh group name: P1, P2, and so on.
    int n = 0;
    for (const Case& c : cases) {
        // The case's service replaces the server's before the group and its entries are made.
        m_server->SetAuthServiceForTests(c.service);
        auto* g = MakeGroup("P" + std::to_string(++n));
        holtar_test::LineCapture capture;
        std::vector<DAIS::ItemError> errors;
        std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>> results;
        {
            // The calling user is bound to this thread only for the create_entries call; the scope
            // ends with the block.
            Aggregators::ThreadContextRecord record{&c.user};
            Aggregators::ScopedThreadUser scope(record);
            results = g->create_entries({Entry(Measurement(1, 1), 1), Entry(Measurement(1, 2), 2)}, errors);
        }
        if (c.routed) {
            EXPECT_EQ(results->size(), 2u) << c.name;
            EXPECT_TRUE(errors.empty()) << c.name;
            EXPECT_EQ(g->GetGroups().size(), 1u) << c.name;
        } else {
            // A refused call routes neither item. There are no results, one error per entry in
            // entry order (the first for client handle 1), and no AgGroup.
            EXPECT_TRUE(results->empty()) << c.name;
            ASSERT_EQ(errors.size(), 2u) << c.name;
            for (const DAIS::ItemError& e : errors) {
                EXPECT_EQ(e.err, 1) << c.name;
                EXPECT_EQ(e.reason, "User is not allowed to access this item") << c.name;
            }
            EXPECT_EQ(errors[0].client_handle, 1u) << c.name;
            EXPECT_TRUE(g->GetGroups().empty()) << c.name;
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(capture.has(c.logged)) << c.name;
        }
    }
    // The services live on this test's stack, so the server is set back to none before they go.
    m_server->SetAuthServiceForTests(nullptr);
}

} // namespace
} // namespace aghsda_test
