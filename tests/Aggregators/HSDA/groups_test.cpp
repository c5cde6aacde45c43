// Aggregated groups kept in step with their remote groups: the rate bound on
// every state passed down, activation and deactivation, removal, and the
// logged remote creation errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aghsda_fixture.h"
#include "log_capture.h"

namespace aghsda_test {
namespace {

class AgGroups : public AgBus {
protected:
    // The aggregated item of a client handle.
    HSDAagItem* ItemOf(HSDAagManagerImpl* g, uint64_t clientHandle)
    {
        std::vector<DAIS::DataAccess::Group::CItem*> items;
        g->GetItems(items);
        for (auto* item : items)
            if (item->client_handle == clientHandle)
                return static_cast<HSDAagItem*>(item);
        return nullptr;
    }
    uint16_t RemoteStatus(HSDAagItem* item)
    {
        TAVREL::SystemObjects::Lock lock(m_server->GetMutex());
        return item->m_remoteStatus;
    }
    uint64_t RemoteHandle(HSDAagItem* item)
    {
        TAVREL::SystemObjects::Lock lock(m_server->GetMutex());
        return item->m_remoteServerHandle;
    }
    // The activation of the remote group's item of an aggregated item.
    bool RemoteActive(AgGroup* group, HSDAagItem* item)
    {
        const uint64_t handle = RemoteHandle(item);
        auto remote = std::dynamic_pointer_cast<DAIS::DataAccess::Group::ManagerImpl>(group->GetRemoteGroup());
        if (!remote)
            return false;
        TAVREL::SystemObjects::Lock lock(remote->ServerMutex());
        DAIS::DataAccess::Group::CItem* r = remote->FindItem(handle);
        return r != nullptr && r->active;
    }
};

INSTANTIATE_TEST_SUITE_P(Providers, AgGroups, ::testing::ValuesIn(db_test::AllTargets()),
                         agmapped_test::ProviderName);

TEST_P(AgGroups, RatesAreBoundedForRemoteGroupsAndActivationReachesTheirEntries)
{
    ServeAll();
    MakeServer();
    uint32_t revised = 0;
    auto* slow = MakeGroup("Slow", 1000, true, &revised);
    EXPECT_EQ(revised, 1000u);
    std::vector<DAIS::ItemError> errors;
    slow->create_entries({Entry(Measurement(1, 1), 1), Entry(Measurement(1, 2), 2)}, errors);
    AgRemServer* r = Remote("HSDA1A;HSDA1B");
    AgGroup* a = slow->GetGroups().at(0);
    HSDAagItem* one = ItemOf(slow, 1);
    HSDAagItem* two = ItemOf(slow, 2);
    ASSERT_TRUE(Eventually([&] { return RemoteStatus(one) == 0 && RemoteStatus(two) == 0; }));
    EXPECT_EQ(a->GetRemoteGroup()->get_state().update_rate, 100u);
    ASSERT_TRUE(Eventually([&] { return Path("HSDA1A").Count("Subscribe") >= 1; }));
    EXPECT_NE(Path("HSDA1A").Seen("Subscribe")[0].body.find("RequestedSamplingRate=\"100\""), std::string::npos);

    // 5 ms: the aggregated group runs at 10, the remote one is asked for 5
    // and its own engine raises it to 10.
    auto* fast = MakeGroup("Fast", 5, true, &revised);
    EXPECT_EQ(revised, 10u);
    fast->create_entries({Entry(Measurement(1, 3), 3)}, errors);
    ASSERT_TRUE(Eventually([&] { return RemoteStatus(ItemOf(fast, 3)) == 0; }));
    EXPECT_EQ(fast->FindGroup(r)->GetRemoteGroup()->get_state().update_rate, 10u);
    // A later state passes the bound too.
    DAIS::DataAccess::Group::State state = slow->get_state();
    state.update_rate = 50;
    EXPECT_EQ(slow->set_state(state), 50u);
    EXPECT_EQ(a->GetRemoteGroup()->get_state().update_rate, 50u);
    state.update_rate = 2000;
    slow->set_state(state);
    EXPECT_EQ(a->GetRemoteGroup()->get_state().update_rate, 100u);
    EXPECT_EQ(slow->get_state().update_rate, 2000u);

    // Deactivation and activation reach the remote entries.
    ASSERT_TRUE(RemoteActive(a, one));
    EXPECT_TRUE(slow->set_inactive_state({one->GetServerHandle()})->empty());
    EXPECT_FALSE(RemoteActive(a, one));
    EXPECT_TRUE(RemoteActive(a, two));
    EXPECT_TRUE(slow->set_active_state({one->GetServerHandle()})->empty());
    EXPECT_TRUE(RemoteActive(a, one));

    // Removal takes the remote entry away and the item out of its AgGroup
    // (the item not just activated: the initial read of one may be queued).
    auto remote = std::dynamic_pointer_cast<DAIS::DataAccess::Group::ManagerImpl>(a->GetRemoteGroup());
    const uint64_t remoteHandle = RemoteHandle(two);
    EXPECT_TRUE(slow->remove_entries({two->GetServerHandle()})->empty());
    EXPECT_EQ(a->GetItems().size(), 1u);
    EXPECT_EQ(remote->FindItem(remoteHandle), nullptr);
    EXPECT_EQ(r->TokenCount(), 2u); // one and three
    // The remote initial reads (two groups, one reactivation) are out before
    // the groups go (the engine deletes a removed item under a read still queued).
    EXPECT_TRUE(Eventually([&] { return Path("HSDA1A").Count("Read") >= 3; }));
}

TEST_P(AgGroups, AnItemWithoutRemoteEntryLeavesItsGroupWithoutARemoteCall)
{
    // Server 2's path is not served: its group never gets a remote group.
    MakeServer();
    auto* g = MakeGroup("G1");
    std::vector<DAIS::ItemError> errors;
    ASSERT_EQ(g->create_entries({Entry(Measurement(2, 1), 1), Entry(Measurement(2, 2), 2)}, errors)->size(), 2u);
    AgGroup* a = g->GetGroups().at(0);
    EXPECT_EQ(a->GetStatus(), HSDAClient::DataAccess::Group::AgFailed);
    EXPECT_FALSE(a->IsCreated());
    HSDAagItem* one = ItemOf(g, 1);
    EXPECT_EQ(RemoteStatus(one), 8);
    EXPECT_TRUE(g->remove_entries({one->GetServerHandle()})->empty());
    ASSERT_EQ(a->GetItems().size(), 1u);
    EXPECT_EQ(a->GetItems()[0], ItemOf(g, 2));
}

TEST_P(AgGroups, RemoteCreateErrorsAreLoggedWithTheServerLineAndTheCodeText)
{
    ServeAll();
    Path("HSDA2A").data->WithPoints([](holtar_sim::SimHSDAPoints& p) {
        p.SetUnknown(SimItemName(2, 2));
        return 0;
    });
    MakeServer();
    auto* g = MakeGroup("G1");
    std::vector<DAIS::ItemError> errors;
    holtar_test::LineCapture capture;
    g->create_entries({Entry(Measurement(2, 1), 1), Entry(Measurement(2, 2), 2)}, errors);
    EXPECT_TRUE(errors.empty()); // the aggregated entries exist; the remote one is refused
    HSDAagItem* refused = ItemOf(g, 2);
    ASSERT_TRUE(Eventually([&] { return RemoteStatus(refused) == 2; }));
    EXPECT_EQ(RemoteStatus(ItemOf(g, 1)), 0);
    EXPECT_TRUE(capture.has("Remote Server:  HSDA2 HSDA2A"));
    const int at = capture.index_of("create_entries (");
    ASSERT_GE(at, 0);
    EXPECT_NE(capture.lines()[static_cast<size_t>(at)].find(") failed -  Unknown Item ID"), std::string::npos)
        << capture.lines()[static_cast<size_t>(at)];
    // Both lines carry the header of the error type.
    size_t headed = 0;
    for (const std::string& line : capture.typed())
        if (line.rfind("HSDAAG_LOG_ERR|", 0) == 0 &&
            (line.find("Remote Server:  HSDA2") != std::string::npos || line.find("create_entries (") != std::string::npos))
            ++headed;
    EXPECT_GE(headed, 2u);
}

} // namespace
} // namespace aghsda_test
