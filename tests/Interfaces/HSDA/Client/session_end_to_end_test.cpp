// The real-time client end to end through the data-access interfaces only:
// a session, its group home, a group whose entries are named by path name
// and by item id and resolved against the simulated server's name space,
// per-item errors for unknown names, and values at the callback. Also the
// internal session that resolves names: made once, also under a race.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/HSDA/Client/HSDANameRequests.h"
#include "hsda_client_fixture.h"
#include "hsda_recorder.h"

namespace {

using GDA::DAFIdentifiers::CResourceID;
using holtar_sim::SimHSDANames;
using holtar_test::AllQuality;
using holtar_test::kGenerousMs;
using holtar_test::Recorder;
namespace DA = DAIS::DataAccess;

class HSDAEndToEnd : public holtar_test::HSDAClientFixture {
protected:
    void SetUp() override
    {
        HSDAClientFixture::SetUp();
        m_sim->SetNameSpace(SimHSDANames::Shape{2, 2, 5});
    }
    void TearDown() override
    {
        for (auto& group : m_groups)
            group->destroy();
        m_groups.clear();
        if (m_session)
            m_session->destroy();
        m_session.reset();
        HSDAClientFixture::TearDown();
    }
    // A group of the session at the rate, reporting to the recorder.
    std::shared_ptr<DA::Group::Manager> Group(const std::string& name, uint32_t rate)
    {
        DA::Group::State state;
        state.name = name;
        state.update_rate = rate;
        state.active = true;
        uint32_t revised = 0;
        std::shared_ptr<DA::Group::Manager> group = m_session->group_home()->create_group(state, revised);
        auto* point = dynamic_cast<DA::IO::ConnectionPoint*>(group.get());
        EXPECT_NE(point, nullptr);
        if (point != nullptr)
            point->cllbck(&m_recorder);
        m_groups.push_back(group);
        return group;
    }
    static DA::GroupEntry::Description ByPath(const std::string& path, uint64_t handle)
    {
        DA::GroupEntry::Description d;
        d.server_item_id.type = 1;
        d.server_item_id.pathName = path;
        d.client_handle = handle;
        d.active = true;
        return d;
    }
    DA::GroupEntry::Description ById(const SimHSDANames::Node& node, uint64_t handle)
    {
        DA::GroupEntry::Description d;
        d.server_item_id.type = 0;
        d.server_item_id.item.resource =
            CResourceID(m_sim->WithNames([&](const SimHSDANames& names) { return names.Id(node); }));
        d.server_item_id.item.property =
            CResourceID(m_sim->WithNames([](const SimHSDANames& names) { return names.ItemProperties().at(0).id; }));
        d.client_handle = handle;
        d.active = true;
        return d;
    }

    Recorder m_recorder;
    std::shared_ptr<DA::Session> m_session;
    std::vector<std::shared_ptr<DA::Group::Manager>> m_groups;
};

TEST_F(HSDAEndToEnd, EntriesByPathAndByIdSubscribeAndValuesArrive)
{
    m_session = m_object->create_data_access_session("operator console");
    ASSERT_TRUE(m_session);
    ASSERT_NE(m_session->node_home(), nullptr);
    ASSERT_NE(m_session->item_home(), nullptr);
    ASSERT_NE(m_session->type_home(), nullptr);
    ASSERT_NE(m_session->property_home(), nullptr);
    EXPECT_EQ(m_session->node_home(), m_session->node_home()); // made once

    std::shared_ptr<DA::Group::Manager> group = Group("feeders", 200);
    DA::GroupEntry::Description unknownId = ById(SimHSDANames::Node{SimHSDANames::Measurement, 2, 2, 5}, 4);
    unknownId.server_item_id.item.resource = CResourceID("{00000002-00000004-00000063-00010001}");
    const std::vector<DA::GroupEntry::Description> entries{
        ByPath("Grid.S001.B01.M001.value", 1), ByPath("Grid.S001.B01.M009.value", 2),
        ById(SimHSDANames::Node{SimHSDANames::Measurement, 2, 2, 5}, 3), unknownId};
    std::vector<DAIS::ItemError> errors;
    const auto results = group->create_entries(entries, errors);

    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].err, 5);
    EXPECT_EQ(errors[0].reason, "Unknown Pathname");
    EXPECT_EQ(errors[0].pathname, "Grid.S001.B01.M009.value");
    EXPECT_EQ(errors[0].client_handle, 2u);
    EXPECT_EQ(errors[1].err, 2);
    EXPECT_EQ(errors[1].reason, "Unknown Item ID");
    EXPECT_EQ(errors[1].client_handle, 4u);
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0].client_handle, 1u);
    EXPECT_EQ((*results)[1].client_handle, 3u);
    EXPECT_EQ((*results)[0].canonical_data_type, SV_DOUBLE);
    EXPECT_EQ((*results)[0].access_rights, 3u);
    EXPECT_NE((*results)[1].server_handle, 0u);

    // Each item was completed with its other name: its tag is found by both.
    {
        const DAIS::ItemID first = ById(SimHSDANames::Node{SimHSDANames::Measurement, 1, 1, 1}, 0).server_item_id.item;
        TAVREL::SystemObjects::Lock lock(m_client->GetMutex());
        EXPECT_NE(m_client->FindTagByPath("Grid.S002.B02.M005.value"), nullptr);
        EXPECT_EQ(m_client->FindTagByResourceID(first), m_client->FindTagByPath("Grid.S001.B01.M001.value"));
        EXPECT_NE(m_client->FindTagByResourceID(first), nullptr);
    }

    // Good values, then changed values, for both items.
    const int first = m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0xC0, 2); });
    ASSERT_GE(first, 0);
    const double initial = m_recorder.Reports()[first].states[0].value.v.double_value;
    EXPECT_GE(m_recorder.WaitFor(
                  [&](const Recorder::Report& r) {
                      return !r.read && !r.states.empty() && r.states[0].value.v.double_value != initial;
                  },
                  first + 1),
              0);
    // One user session and the internal one.
    EXPECT_EQ(m_object->status().session_count, 2u);
}

TEST_F(HSDAEndToEnd, RacingFirstDescriptionsMakeOneInternalSession)
{
    m_session = m_object->create_data_access_session("racer");
    ASSERT_TRUE(m_session);
    std::shared_ptr<DA::Group::Manager> a = Group("A", 60000);
    std::shared_ptr<DA::Group::Manager> b = Group("B", 60000);
    std::latch start(2);
    std::atomic<bool> failed{false};
    auto add = [&](DA::Group::Manager* group, const std::string& path) {
        start.arrive_and_wait(); // both describe their first entries at once
        try {
            std::vector<DAIS::ItemError> errors;
            const auto results = group->create_entries({ByPath(path, 1)}, errors);
            if (results->size() != 1 || !errors.empty())
                failed = true;
        } catch (const std::exception&) {
            failed = true;
        }
    };
    std::thread first(add, a.get(), "Grid.S001.B02.M003.value");
    std::thread second(add, b.get(), "Grid.S002.B01.M004.value");
    first.join();
    second.join();
    EXPECT_FALSE(failed.load());
    const std::shared_ptr<DA::Session> internal = m_client->InternalSession();
    EXPECT_EQ(internal->status().name, "OPCDAServerProxyInternalSession");

    // A later description reuses it.
    std::vector<DAIS::ItemError> errors;
    a->create_entries({ByPath("Grid.S002.B02.M001.value", 2)}, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(m_client->InternalSession(), internal);
    EXPECT_EQ(m_object->status().session_count, 2u);
}

} // namespace
