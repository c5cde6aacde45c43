// The browse homes of a mapped session: every row of their tables as the
// fixture shows it, the iterators, and threads browsing one server at once.
#include "mapped_fixture.h"

#include <atomic>
#include <set>
#include <thread>

#include "Aggregators/Mapped/MappedBrowse.h"
#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"

namespace agmapped_test {
namespace {

using DAIS::DataAccess::MappedSessionImpl;

// Each test gets a freshly built server and one session on it. SetUp returns early when the base
// fixture skipped or failed, leaving both null.
class MappedBrowse : public MappedDB {
protected:
    void SetUp() override
    {
        MappedDB::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        server_ = Build(true);
        session_ = std::make_shared<MappedSessionImpl>("browse", server_.get());
    }
    void TearDown() override
    {
        // The session holds the server's raw pointer, so it is released first.
        session_.reset();
        server_.reset();
    }

    // Drains an iterator two at a time. next_n answers false together with its last batch, so that
    // batch is appended after the loop. For example, 9 entries come as 2, 2, 2, 2 with true and
    // then 1 with false.
    template <class Iterator, class Description>
    static std::vector<Description> All(Iterator& it)
    {
        std::vector<Description> all, batch;
        while (it.next_n(2, batch))
            all.insert(all.end(), batch.begin(), batch.end());
        all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }

    ServerPtr server_;
    std::shared_ptr<MappedSessionImpl> session_;
};

INSTANTIATE_TEST_SUITE_P(Providers, MappedBrowse, ::testing::ValuesIn(db_test::AllTargets()), ProviderName);

// Passes only if f throws E with exactly this text. No exception is a failure, and an exception of
// another type escapes to the test.
template <class E, class F>
void ExpectThrow(const char* text, F f)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const E& e) {
        EXPECT_STREQ(text, e.what());
    }
}

TEST_P(MappedBrowse, NodeHomeAnswersFromTheBrowseTree)
{
    // node_home answers the same home on each call.
    DAIS::DataAccess::Node::Home* nodes = session_->node_home();
    ASSERT_EQ(nodes, session_->node_home());
    const ResourceID root = nodes->get_root();
    EXPECT_EQ(kPhysicalModel, Text(root));

    auto described = nodes->find(root);
    EXPECT_EQ("{00000000-00000000-00000000-00000000}", Text(described->parentResourceID));
    EXPECT_EQ("{00000000-00000000-7FFFFFFE-00000000}", Text(described->typeResourceID));
    EXPECT_EQ("IEC TC57 Physical Model Root", described->description);

    // Not reached by any browse yet, then listed by expanding the root, read once.
    ExpectThrow<DAIS::Node::Home::UnknownResourceID>("Unknown Resource ID", [&] { nodes->find(Id(kN1S001)); });
    // Two passes over the root's children give the same three IDs, while GetBrowseReads stays 1.
    // So the second pass is answered from the tree loaded by the first.
    std::set<std::string> firstIds;
    for (int pass = 0; pass < 2; ++pass) {
        auto it = nodes->find_by_parent(root, "");
        std::set<std::string> ids;
        for (const DAIS::Node::Description& d : All<DAIS::Node::Iterator, DAIS::Node::Description>(*it)) {
            ids.insert(Text(d.resourceID));
            EXPECT_EQ(kPhysicalModel, Text(d.parentResourceID));
            EXPECT_FALSE(d.isLeaf);
        }
        EXPECT_EQ(3u, ids.size());
        if (pass == 0)
            firstIds = ids;
        EXPECT_EQ(firstIds, ids);
    }
    EXPECT_EQ(1u, server_->GetBrowseReads());
    EXPECT_EQ(1u, firstIds.count(kN1S001));
    // Once the expansion has listed N1S001, find answers it.
    EXPECT_EQ("N1S001", nodes->find(Id(kN1S001))->label);

    // Without expansion a node shows no children.
    auto unexpanded = nodes->browse_by_parent(Id(kN1S001), "", {"label"});
    // browse_by_parent on an unexpanded node reads nothing: the list is empty and the read count
    // stays 1.
    std::vector<DAIS::Node::Description> none;
    EXPECT_FALSE(unexpanded->next_n(10, none));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(1u, server_->GetBrowseReads());

    // next_n(0): an empty list, true while entries remain; reset, clone and destroy.
    auto children = nodes->find_by_parent(Id(kN1S001), "");
    // batch starts with one entry, so the check shows next_n(0) clears it rather than leaving it
    // as it was.
    std::vector<DAIS::Node::Description> batch{DAIS::Node::Description{}};
    EXPECT_TRUE(children->next_n(0, batch));
    EXPECT_TRUE(batch.empty());
    // find_by_parent on N1S001 expands it into 9 children; the earlier next_n(0) took none of
    // them.
    EXPECT_EQ(9u, (All<DAIS::Node::Iterator, DAIS::Node::Description>(*children).size()));
    // After draining, next_n(0) answers false because no entries remain.
    EXPECT_FALSE(children->next_n(0, batch));
    children->reset();
    // reset starts over, so 4 entries come back with true.
    EXPECT_TRUE(children->next_n(4, batch));
    EXPECT_EQ(4u, batch.size());
    // The clone, made after 4 entries were taken, still yields all 9, so it does not carry its
    // source's position.
    auto copy = children->clone();
    EXPECT_EQ(9u, (All<DAIS::Node::Iterator, DAIS::Node::Description>(*copy).size()));
    // A destroyed iterator answers false with an empty batch.
    children->destroy();
    EXPECT_FALSE(children->next_n(4, batch));
    EXPECT_TRUE(batch.empty());

    auto each = nodes->find_each({root, Id(kN1S001)});
    // find_each answers in the order asked: the root first, then N1S001.
    ASSERT_EQ(2u, each->size());
    EXPECT_EQ("N1S001", (*each)[1].label);
    // find_each throws as a whole when any one ID is unknown, even though the others are found.
    ExpectThrow<DAIS::Node::Home::UnknownResourceID>("Unknown Resource ID",
                                                     [&] { nodes->find_each({root, Id(kSpare), Id(kClassModel)}); });

    // An ID without a path, here the class model, gets an empty string in its slot rather than an
    // exception.
    auto paths = nodes->get_pathnames({Id(kM1), Id(kN1S001), Id(kClassModel)});
    const std::vector<std::string> expectedPaths = {"IECTC57PhysicalModel/N1.S001.B01.M001",
                                                    "IECTC57PhysicalModel/N1.S001", ""};
    EXPECT_EQ(expectedPaths, *paths);
    // get_ids keeps one slot per path, in order. An unknown path is answered in its slot, not by
    // an exception.
    auto ids = nodes->get_ids({"IECTC57PhysicalModel/N1.S001", "IECTC57PhysicalModel/nothing", "IECTC57PhysicalModel"});
    ASSERT_EQ(3u, ids->size());
    EXPECT_EQ(kN1S001, Text((*ids)[0]));
    EXPECT_EQ("{00000000-00000000-00000000-00000000}", Text((*ids)[1]));
    EXPECT_EQ(kPhysicalModel, Text((*ids)[2]));
}

TEST_P(MappedBrowse, ItemHomeAnswersFromTheMappedTags)
{
    DAIS::DataAccess::Item::Home* items = session_->item_home();
    auto value = items->find(Item(kM1, kValue));
    EXPECT_EQ(kM1, Text(value->item_id.resource));
    EXPECT_EQ(kValue, Text(value->item_id.property));
    EXPECT_EQ("value", value->name);
    EXPECT_EQ(2u, value->accessRights);
    EXPECT_EQ(8u, value->quality.opc_quality);
    ExpectThrow<DAIS::DataAccess::Item::Home::UnknownItemID>("Unknown Item ID",
                                                             [&] { items->find(Item(kPairA, kValue)); });
    // find_each on items also succeeds only when every ID is known.
    EXPECT_EQ(2u, items->find_each({Item(kM1, kValue), Item(kM1, kName)})->size());
    ExpectThrow<DAIS::DataAccess::Item::Home::UnknownItemID>(
        "Unknown Item ID", [&] { items->find_each({Item(kM1, kValue), Item(kM1, kAnalog)}); });

    // The mapped items of an instance of the full tree: M001 holds both mappings' tags.
    auto it = items->find_by_parent(Id(kM1), "", 0, 0);
    std::vector<std::string> names;
    for (const auto& d : All<DAIS::DataAccess::Item::Iterator, DAIS::DataAccess::Item::Description>(*it))
        names.push_back(d.name);
    // Each mapping contributes its three tags in turn, so each name appears twice.
    const std::vector<std::string> expected = {"value", "name", "limit", "value", "name", "limit"};
    EXPECT_EQ(expected, names);
    // The clone yields all six items again.
    auto again = it->clone();
    EXPECT_EQ(6u, (All<DAIS::DataAccess::Item::Iterator, DAIS::DataAccess::Item::Description>(*again).size()));

    // Shown by the browse tree, not in the full tree (no mapped leaf).
    session_->node_home()->find_by_parent(Id(kPhysicalModel), "");
    // The root expansion above made kSpare known to the node home, yet the item home refuses it.
    ASSERT_NE(nullptr, session_->node_home()->find(Id(kSpare)));
    ExpectThrow<DAIS::DataAccess::Item::Home::UnknownResourceID>(
        "Unknown Resource ID", [&] { items->find_by_parent(Id(kSpare), "", 0, 0); });
    // The item home does not support browse_by_parent.
    ExpectThrow<DAIS::DataAccess::Group::NotSupported>("Method not supported",
                                                       [&] { items->browse_by_parent(Id(kM1), "", {}); });

    auto paths = items->get_pathnames({Item(kM1, kLimit), Item(kM1, kAnalog)});
    const std::vector<std::string> expectedPaths = {"IECTC57PhysicalModel/N1.S001.B01.M001/limit", ""};
    EXPECT_EQ(expectedPaths, *paths);
    // As with nodes, an unknown path gets a slot of its own rather than an exception.
    auto ids = items->get_ids({"IECTC57PhysicalModel/N1.S001.B01.M001/name", "IECTC57PhysicalModel/none/value"});
    ASSERT_EQ(2u, ids->size());
    EXPECT_EQ(kM1, Text((*ids)[0].resource));
    EXPECT_EQ(kName, Text((*ids)[0].property));
    const uint8_t zero[32] = {};
    EXPECT_EQ(0, std::memcmp(zero, &(*ids)[1], sizeof zero)) << "32 zero bytes";
    // A known item lists no further items, while an unknown one throws.
    EXPECT_TRUE(items->find_by_item(Item(kM1, kName))->empty());
    ExpectThrow<DAIS::DataAccess::Item::Home::UnknownItemID>("Unknown Item ID",
                                                             [&] { items->find_by_item(Item(kSpare, kName)); });
}

TEST_P(MappedBrowse, TypeAndPropertyHomesAnswerFromTheClassModel)
{
    DAIS::Type::Home* types = session_->type_home();
    auto root = types->find(Id("{00000000-00000000-7FFFFFFE-00000000}"));
    EXPECT_EQ("{00000000-00000000-7FFFFFFE-00000000}", Text(root->resource_id));
    EXPECT_EQ(kClassModel, Text(root->schema_id));
    EXPECT_EQ("IEC TC57 Physical Model Root Node Type", root->name);
    EXPECT_EQ("IEC TC57 Physical Model Root Node Type", root->description);
    EXPECT_EQ("Analog", types->find(Id(kAnalog))->name);
    // The class model ID itself is not a type, and neither is the ID next to the root type's ID.
    ExpectThrow<DAIS::Type::Home::UnknownResourceID>("Unknown Type ID", [&] { types->find(Id(kClassModel)); });
    ExpectThrow<DAIS::Type::Home::UnknownResourceID>(
        "Unknown Type ID", [&] { types->find(Id("{00000000-00000000-7FFFFFFF-00000000}")); });

    // Both schema IDs list the same three types in the same order, each with no properties
    // attached.
    for (const char* schema : {"{00000000-00000000-00000000-00000000}", kClassModel}) {
        auto it = types->find_by_schema(Id(schema));
        std::vector<std::string> names;
        for (const DAIS::Type::Description& d : All<DAIS::Type::Iterator, DAIS::Type::Description>(*it)) {
            names.push_back(d.name);
            EXPECT_EQ(kClassModel, Text(d.schema_id));
            EXPECT_TRUE(d.properties.empty());
        }
        const std::vector<std::string> expected = {"Substation", "Analog", "Discrete"};
        EXPECT_EQ(expected, names) << schema;
        it->reset();
        std::vector<DAIS::Type::Description> batch;
        // After reset, next_n(0) is true because entries remain.
        EXPECT_TRUE(it->next_n(0, batch));
        EXPECT_TRUE(batch.empty());
        it->destroy();
        EXPECT_FALSE(it->next_n(5, batch));
    }
    // The physical model ID is not a schema.
    ExpectThrow<DAIS::Type::Home::UnknownResourceID>("Unknown Type ID",
                                                     [&] { types->find_by_schema(Id(kPhysicalModel)); });

    DAIS::Property::Home* properties = session_->property_home();
    EXPECT_EQ("limit", properties->find(Id(kLimit))->name);
    EXPECT_EQ(5, properties->find(Id(kLimit))->data_type);
    ExpectThrow<DAIS::Property::Home::UnknownResourceID>("Unknown Property ID",
                                                         [&] { properties->find(Id(kAnalog)); });
    // Both property IDs are known, so find_each answers two descriptions.
    EXPECT_EQ(2u, properties->find_each({Id(kValue), Id(kName)})->size());
    // Every property of the class, mapped or not (Switch1's class has no class mapping).
    auto byNode = properties->find_by_node(Id(kSwitch1));
    ASSERT_EQ(2u, byNode->size());
    EXPECT_EQ("state", (*byNode)[0].name);
    EXPECT_EQ("changed", (*byNode)[1].name);
    // M001's node gives three properties.
    EXPECT_EQ(3u, properties->find_by_node(Id(kM1))->size());
    ExpectThrow<DAIS::Property::Home::UnknownResourceID>("Unknown Resource ID",
                                                         [&] { properties->find_by_node(Id(kSpare)); });
    // find_by_type lists the type's properties, and an ID that is not a type throws.
    auto byType = properties->find_by_type(Id(kAnalog));
    ASSERT_EQ(3u, byType->size());
    EXPECT_EQ("value", (*byType)[0].name);
    ExpectThrow<DAIS::Property::Home::UnknownResourceID>("Unknown Type ID",
                                                         [&] { properties->find_by_type(Id(kAnalogPoint)); });
}

TEST_P(MappedBrowse, GroupHomeMakesPollingGroupsOfMappedItems)
{
    uint32_t revised = 0;
    DAIS::DataAccess::Group::State state;
    state.name = "g";
    state.update_rate = 500;
    auto group = session_->group_home()->create_group(state, revised);
    // The asked rate of 500 comes back unrevised.
    EXPECT_EQ(500u, revised);
    // The group is the generic ManagerImpl engine; its two mode numbers are checked as they stand.
    auto* engine = dynamic_cast<DAIS::DataAccess::Group::ManagerImpl*>(group.get());
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(2, engine->GetDataSourceMode());
    EXPECT_EQ(1, engine->GetEventMode());
    DAIS::DataAccess::GroupEntry::Description known, unknown;
    known.server_item_id.item = Item(kM1, kName);
    known.client_handle = 1;
    unknown.server_item_id.item = Item(kPairA, kValue);
    unknown.client_handle = 2;
    std::vector<DAIS::ItemError> errors;
    // One unknown entry does not fail the call. The known entry is created, and the unknown one
    // gets an item error under its client handle 2.
    auto created = group->create_entries({known, unknown}, errors);
    ASSERT_EQ(1u, created->size());
    EXPECT_EQ(3, (*created)[0].canonical_data_type);
    EXPECT_EQ(2u, (*created)[0].access_rights);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(2u, errors[0].client_handle);
    EXPECT_EQ("Unknown Item ID", errors[0].reason);
    group->destroy();
}

// Threads browse and expand one server while others look up nodes and tags:
// no race, and every node is read from the database once.
TEST_P(MappedBrowse, ThreadsBrowsingOneServerReadEachLevelOnce)
{
    constexpr int kThreads = 6;
    // Each thread makes its own session and then spins until all six are ready, so the browsing
    // starts together.
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto session = std::make_shared<MappedSessionImpl>("t" + std::to_string(t), server_.get());
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            try {
                for (int round = 0; round < 5; ++round) {
                    // Even threads expand the root and each of its children. Odd threads look up
                    // IDs, paths, listings, tags, items and properties.
                    if (t % 2 == 0) {
                        auto roots = session->node_home()->find_by_parent(Id(kPhysicalModel), "");
                        std::vector<DAIS::Node::Description> batch;
                        bool more = true;
                        while (more) {
                            // next_n(1) takes one root child per pass. The last child comes with
                            // false and is still expanded before the loop ends.
                            more = roots->next_n(1, batch);
                            for (const auto& d : batch) {
                                auto children = session->node_home()->find_by_parent(d.resourceID, "");
                                std::vector<DAIS::Node::Description> leaves;
                                // Children are drained three at a time and their final batch is
                                // dropped, since only the reads matter here.
                                while (children->next_n(3, leaves)) {
                                }
                            }
                        }
                    } else {
                        session->node_home()->get_ids({"IECTC57PhysicalModel/N1.S001.B01.M001"});
                        session->node_home()->get_pathnames({Id(kN1S001)});
                        std::vector<DAIS::Node::Description> listed;
                        session->node_home()->browse_by_parent(Id(kPhysicalModel), "", {})->next_n(10, listed);
                        // A tag lookup that finds nothing is counted and checked after the join.
                        if (server_->FindMappedTag("IECTC57PhysicalModel/N1.S001.B01.M001/value") == nullptr)
                            ++failures;
                        session->item_home()->find(Item(kM1, kValue));
                        session->property_home()->find_by_node(Id(kM1));
                    }
                }
            } catch (const std::exception& e) {
                // An exception is caught inside its thread and reported as a failure there; one
                // escaping the thread would call std::terminate.
                ADD_FAILURE() << e.what();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    // The root and its three children (the two substations and the spare).
    EXPECT_EQ(4u, server_->GetBrowseReads());
    // M001's node is in the browse tree after the threads' expansions.
    EXPECT_NE(nullptr, server_->FindBrowseInstanceNode(Id(kM1)));
}

} // namespace
} // namespace agmapped_test
