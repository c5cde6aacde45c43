// The real-time client end to end through the data-access interfaces only:
// a session, its group home, a group whose entries are named by path name
// and by item id and resolved against the simulated server's name space,
// per-item errors for unknown names, and values at the callback, each in its
// item's declared type. Also the internal session that resolves names: made
// once, also under a race.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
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
using holtar_sim::SimHSDAPoints;
using holtar_test::AllQuality;
using holtar_test::kGenerousMs;
using holtar_test::Recorder;
namespace DA = DAIS::DataAccess;

// The name space is set before each test. The paths used stay within S001–S002, B01–B02 and
// M001–M005, and M009 lies outside it, so that name fails as unknown.
class HSDAEndToEnd : public holtar_test::HSDAClientFixture {
protected:
    void SetUp() override
    {
        HSDAClientFixture::SetUp();
        m_sim->SetNameSpace(SimHSDANames::Shape{2, 2, 5});
    }
    // The groups are destroyed before the session that created them, and both before the base
    // fixture tears down the client.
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
        // The revised rate is written but not checked. The recorder is attached through the
        // group's ConnectionPoint side; a failed cast is only an expectation failure, so the group
        // is still kept for teardown.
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
    // Type 1 selects the path-name form of the server item id; ById uses type 0, the
    // resource/property pair.
    static DA::GroupEntry::Description ByPath(const std::string& path, uint64_t handle)
    {
        DA::GroupEntry::Description d;
        d.server_item_id.type = 1;
        d.server_item_id.pathName = path;
        d.client_handle = handle;
        d.active = true;
        return d;
    }
    // The resource is the node's id in the simulator's name table, and the property is the first
    // item property the simulator lists. Each is read under WithNames.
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
    // Two calls return the same pointer, so the home is not rebuilt on each call.
    EXPECT_EQ(m_session->node_home(), m_session->node_home()); // made once

    std::shared_ptr<DA::Group::Manager> group = Group("feeders", 200);
    DA::GroupEntry::Description unknownId = ById(SimHSDANames::Node{SimHSDANames::Measurement, 2, 2, 5}, 4);
    // The entry keeps the valid property but gets a resource id the simulator does not know.
    unknownId.server_item_id.item.resource = CResourceID("{00000002-00000004-00000063-00010001}");
    const std::vector<DA::GroupEntry::Description> entries{
        ByPath("Grid.S001.B01.M001.value", 1), ByPath("Grid.S001.B01.M009.value", 2),
        ById(SimHSDANames::Node{SimHSDANames::Measurement, 2, 2, 5}, 3), unknownId};
    std::vector<DAIS::ItemError> errors;
    // Only resolved entries get results, in entry order; the others go to errors with their client
    // handles. Handles 1 and 3 succeed; handle 2 fails with err 5 for an unknown path and handle 4
    // with err 2 for an unknown id.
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
        // Node (1,1,1) is the item that handle 1 named by path. The tag lookups run under the
        // client's mutex.
        const DAIS::ItemID first = ById(SimHSDANames::Node{SimHSDANames::Measurement, 1, 1, 1}, 0).server_item_id.item;
        TAVREL::SystemObjects::Lock lock(m_client->GetMutex());
        // The id-named entry (2,2,5) is found by its path, and the path-named one by its id, so
        // each entry was given its other name.
        EXPECT_NE(m_client->FindTagByPath("Grid.S002.B02.M005.value"), nullptr);
        EXPECT_EQ(m_client->FindTagByResourceID(first), m_client->FindTagByPath("Grid.S001.B01.M001.value"));
        EXPECT_NE(m_client->FindTagByResourceID(first), nullptr);
    }

    // Good values, then changed values, for both items.
    const int first = m_recorder.WaitFor([](const Recorder::Report& r) { return AllQuality(r, 0xC0, 2); });
    ASSERT_GE(first, 0);
    const double initial = m_recorder.Reports()[first].states[0].value.v.double_value;
    // A later report that is not a read answer and whose first value differs from the initial one
    // shows that updates flow.
    EXPECT_GE(m_recorder.WaitFor(
                  [&](const Recorder::Report& r) {
                      return !r.read && !r.states.empty() && r.states[0].value.v.double_value != initial;
                  },
                  first + 1),
              0);
    // One user session and the internal one.
    EXPECT_EQ(m_object->status().session_count, 2u);
}

TEST_F(HSDAEndToEnd, ValuesComeInTheTypesTheirItemsDeclare)
{
    const std::string point = "Grid.S001.B01.M001";
    struct Case {
        const char* property;
        int16_t type;
        // The generation a value of the point's property carries, or -1 when
        // it is not such a value (or, with read, not a read's answer).
        std::function<int64_t(const SimpleValue&, bool read)> generation;
    };
    // Gives the simulator's point number for one property path of this point.
    const auto number = [&](const char* property) { return SimHSDAPoints::PointNumber(point + "." + property); };
    const std::vector<Case> cases{
        {"value", SV_DOUBLE,
         [&](const SimpleValue& v, bool read) -> int64_t {
             // The whole part must map back to this point's value. A fraction of 0.25 is accepted
             // in reads and reports, while 0.5 is accepted in reports only. The generation is the
             // whole part modulo 10000.
             const double whole = std::floor(v.v.double_value);
             const double fraction = v.v.double_value - whole;
             if (SimHSDAPoints::PointOfValue(whole) != number("value") ||
                 (fraction != 0.25 && (read || fraction != 0.5)))
                 return -1;
             return static_cast<int64_t>(whole) % 10000;
         }},
        {"name", SV_STRING,
         [&](const SimpleValue& v, bool) -> int64_t {
             // The text must be "<point>.name #" followed by at least one digit and nothing else.
             // For example "Grid.S001.B01.M001.name #12345" gives 12345 % 10000 = 2345.
             const std::string head = point + ".name #";
             const std::string& text = v.v.string_value;
             if (text.rfind(head, 0) != 0 || text.size() == head.size() ||
                 text.find_first_not_of("0123456789", head.size()) != std::string::npos)
                 return -1;
             return std::stoll(text.substr(head.size())) % 10000;
         }},
        {"limit", SV_INT,
         [&](const SimpleValue& v, bool) -> int64_t {
             // The value divided by 10000 must equal the limit point's number modulo 100000. If
             // that number were 42, then 420017 would pass and give generation 17.
             const int32_t n = v.v.int_value;
             return n >= 0 && static_cast<uint64_t>(n) / 10000 == number("limit") % 100000 ? n % 10000 : -1;
         }},
    };

    m_session = m_object->create_data_access_session("typed values");
    ASSERT_TRUE(m_session);
    std::shared_ptr<DA::Group::Manager> group = Group("typed", 200);
    std::vector<DA::GroupEntry::Description> entries;
    // Client handles are the case indexes, so a state's handle picks its case directly.
    for (size_t i = 0; i < cases.size(); ++i)
        entries.push_back(ByPath(point + "." + cases[i].property, i));
    std::vector<DAIS::ItemError> errors;
    const auto results = group->create_entries(entries, errors);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(results->size(), cases.size());
    std::vector<uint64_t> handles;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ((*results)[i].canonical_data_type, cases[i].type) << cases[i].property;
        handles.push_back((*results)[i].server_handle);
    }

    // Every state in its item's type, all of one generation: that generation, or -1.
    const auto check = [&](const std::vector<DA::IO::ItemState>& states, bool read) -> int64_t {
        EXPECT_EQ(states.size(), cases.size());
        std::vector<int64_t> generations;
        for (const DA::IO::ItemState& s : states) {
            if (s.client_handle >= cases.size())
                return -1;
            const Case& c = cases[s.client_handle];
            EXPECT_EQ(s.value.type, c.type) << c.property;
            generations.push_back(s.value.type == c.type ? c.generation(s.value, read) : -1);
            EXPECT_GE(generations.back(), 0) << c.property << (read ? " (read)" : " (report)");
        }
        for (int64_t g : generations)
            if (g != generations.front())
                return -1;
        return generations.empty() ? -1 : generations.front();
    };
    // Reports (of the subscription, and of the group's own read after it)
    // carry every property, later ones changed.
    const auto full = [&](const Recorder::Report& r) { return AllQuality(r, 0xC0, cases.size()); };
    // Returns the text of the "name" item (handle 1), or empty if it is absent. A change in it
    // marks a later generation.
    const auto name = [](const Recorder::Report& r) {
        for (const DA::IO::ItemState& s : r.states)
            if (s.client_handle == 1)
                return s.value.v.string_value;
        return std::string();
    };
    const int first = m_recorder.WaitFor(full);
    ASSERT_GE(first, 0);
    const Recorder::Report initial = m_recorder.Reports()[first];
    EXPECT_GE(check(initial.states, false), 0);
    const int next =
        m_recorder.WaitFor([&](const Recorder::Report& r) { return full(r) && name(r) != name(initial); }, first + 1);
    ASSERT_GE(next, 0);
    EXPECT_GE(check(m_recorder.Reports()[next].states, false), 0);

    auto* io = dynamic_cast<DA::IO::SyncIO*>(group.get());
    ASSERT_NE(io, nullptr);
    std::vector<DAIS::ItemError> readErrors;
    // The read uses the server handles from the results and is checked with read set, so a 0.5
    // value fraction is refused.
    const auto read = io->sync_read(1, handles, readErrors);
    EXPECT_TRUE(readErrors.empty());
    ASSERT_TRUE(read);
    EXPECT_GE(check(*read, true), 0);
}

TEST_F(HSDAEndToEnd, RacingFirstDescriptionsMakeOneInternalSession)
{
    m_session = m_object->create_data_access_session("racer");
    ASSERT_TRUE(m_session);
    std::shared_ptr<DA::Group::Manager> a = Group("A", 60000);
    std::shared_ptr<DA::Group::Manager> b = Group("B", 60000);
    // Both threads call create_entries at the same moment, each on its own group, so both need
    // name resolution at once.
    std::latch start(2);
    std::atomic<bool> failed{false};
    auto add = [&](DA::Group::Manager* group, const std::string& path) {
        start.arrive_and_wait(); // both describe their first entries at once
        try {
            std::vector<DAIS::ItemError> errors;
            // A wrong result count, any item error or any exception marks the race as failed.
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
    // The same internal session pointer and a session count still at 2 show that no second
    // internal session was made.
    a->create_entries({ByPath("Grid.S002.B02.M001.value", 2)}, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(m_client->InternalSession(), internal);
    EXPECT_EQ(m_object->status().session_count, 2u);
}

} // namespace
