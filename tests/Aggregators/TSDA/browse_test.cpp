// The historical browser of aggregated sessions over the mapped name space:
// its homes made once each, nodes passed through, items and item iterators in
// historical form, the data-access homes' refusals passed on unchanged. No
// remote server is needed for any of it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Aggregators/Mapped/MappedBrowse.h"
#include "agtsda_fixture.h"

namespace agtsda_test {
namespace {

// Used as the property part of an item id; an item built from a bay and this value is named
// "state" by the item home.
constexpr char kState[] = "{00000020-00000000-00000000-00000002}";

// Builds one server and one historical session on the first NewBrowser call and reuses them, so
// every browser in a test comes from the same session; the suite runs once per database target.
class AgBrowse : public AgDB {
protected:
    // The session goes before the server, so the server is still alive when its session is
    // released.
    void TearDown() override
    {
        session_.reset();
        server_.reset();
    }
    // The seconds become the time of the DateTime given to create_browser; the browser hands it
    // back through session_info.
    std::shared_ptr<DAIS::HDA::Browse::Home> NewBrowser(int64_t seconds = 0)
    {
        // Built lazily from db_ only on the first call; later calls reuse the same session, so
        // several browsers can be compared.
        if (!server_) {
            server_ = BuildServer(db_);
            session_ = server_->create_historical_data_access_session("browse");
        }
        ::DateTime info{};
        info.time = seconds;
        return session_->create_browser(info);
    }
    // The item home's iterator over a bay's two items (value, state).
    std::shared_ptr<DAIS::HDA::Item::Iterator> BayItems(DAIS::HDA::Browse::Home& browser)
    {
        // The bay's resource id is the parent node, with an empty filter; the tests read exactly
        // two entries from this iterator, "value" then "state".
        return browser.item_home()->find_by_parent(Item(Bay(1, 1, 1)).resource, "", 0, 0);
    }

    // Null until the first NewBrowser call.
    ServerPtr server_;
    std::shared_ptr<DAIS::HDA::Session> session_;
};

INSTANTIATE_TEST_SUITE_P(Providers, AgBrowse, ::testing::ValuesIn(db_test::AllTargets()), ProviderName);

// A second browser must be a new object with homes of its own, while each home is made once and
// cached inside its browser.
TEST_P(AgBrowse, EachHomeIsMadeOncePerBrowser)
{
    auto browser = NewBrowser(1767225600);
    auto other = NewBrowser();
    ASSERT_TRUE(browser && other);
    EXPECT_NE(browser, other) << "a new browser on every call";
    EXPECT_EQ(1767225600, browser->session_info().time);

    using Getter = void* (*)(DAIS::HDA::Browse::Home&);
    // Every getter gives its home as void*, so homes of different types can be compared by address
    // in one loop.
    const std::vector<std::pair<const char*, Getter>> getters = {
        {"node", [](DAIS::HDA::Browse::Home& b) -> void* { return b.node_home(); }},
        {"item", [](DAIS::HDA::Browse::Home& b) -> void* { return b.item_home(); }},
        {"property", [](DAIS::HDA::Browse::Home& b) -> void* { return b.property_home(); }},
        {"type", [](DAIS::HDA::Browse::Home& b) -> void* { return b.type_home(); }},
        {"aggregate", [](DAIS::HDA::Browse::Home& b) -> void* { return b.aggregate_home(); }},
        {"item attribute", [](DAIS::HDA::Browse::Home& b) -> void* { return b.item_attribute_home(); }},
    };
    for (const auto& [name, get] : getters) {
        SCOPED_TRACE(name);
        void* first = get(*browser);
        ASSERT_NE(nullptr, first);
        // The same address on a repeated call shows the home is cached, not made again.
        EXPECT_EQ(first, get(*browser));
        EXPECT_NE(first, get(*other)) << "each browser has homes of its own";
    }
    // Ids 24 and 19 are the last rows of the aggregate and item-attribute catalogues, which the
    // browser serves.
    EXPECT_EQ("ANNOTATIONS", browser->aggregate_home()->find(24)->name);
    EXPECT_EQ("LOW_ENTRY_LIMIT", browser->item_attribute_home()->find(19)->name);
}

// Every thread asks a browser whose homes are not made yet; equal address sets across threads show
// no thread got a second home of any kind.
TEST_P(AgBrowse, ThreadsAskingAFreshBrowserAtOnceGetOneHome)
{
    auto browser = NewBrowser();
    constexpr int kThreads = 4;
    // One set per thread, each filled only by its own thread, so no lock is needed.
    std::vector<std::set<void*>> seen(kThreads);
    RunTogether(kThreads, [&](int i) {
        seen[i] = {browser->node_home(), browser->item_home(),      browser->property_home(),
                   browser->type_home(), browser->aggregate_home(), browser->item_attribute_home()};
    });
    for (int i = 0; i < kThreads; ++i) {
        // Six distinct addresses, one for each kind of home.
        EXPECT_EQ(6u, seen[i].size());
        EXPECT_EQ(seen[0], seen[i]) << "thread " << i;
    }
}

TEST_P(AgBrowse, NodesAndSchemaComeFromTheMappedNameSpace)
{
    auto browser = NewBrowser();
    // A plain data-access node home on the same server, used as the reference the browser's node
    // home must agree with.
    DAIS::DataAccess::Node::HomeImpl direct(server_.get());
    DAIS::HDA::Node::Home* nodes = browser->node_home();
    const DAIS::ResourceID root = nodes->get_root();
    EXPECT_TRUE(GDA::DAFIdentifiers::Equals(direct.get_root(), root));
    EXPECT_EQ(direct.find(root)->label, nodes->find(root)->label);
    // Path names of the root, then get_ids of those paths, must lead back to the root id.
    const auto paths = nodes->get_pathnames({root});
    EXPECT_EQ(*direct.get_pathnames({root}), *paths);
    EXPECT_TRUE(GDA::DAFIdentifiers::Equals(root, nodes->get_ids(*paths)->at(0)));
    std::vector<DAIS::Node::Description> children;
    nodes->find_by_parent(root, "")->next_n(10, children);
    EXPECT_FALSE(children.empty());
    try {
        // A resource id that no node has; it must throw UnknownResourceID with this exact text.
        nodes->find(Item("{00010010-00000000-00000000-0000FFFF}").resource);
        ADD_FAILURE() << "found";
    } catch (const DAIS::Node::Home::UnknownResourceID& e) {
        EXPECT_STREQ("Unknown Resource ID", e.what());
    }
    const DAIS::ResourceID bay = Item(Bay(1, 1, 1)).resource;
    // A bay has two properties, and the browser's count must equal that of a direct property home.
    const auto properties = browser->property_home()->find_by_node(bay);
    EXPECT_EQ(2u, properties->size()) << "value and state";
    EXPECT_EQ(DAIS::Property::HomeImpl(server_.get()).find_by_node(bay)->size(), properties->size());
}

TEST_P(AgBrowse, ItemsComeInHistoricalFormInTheOrderAsked)
{
    auto browser = NewBrowser();
    DAIS::HDA::Item::Home* items = browser->item_home();
    // The ids are deliberately out of bay order; find_each must answer in the order asked, not
    // sorted.
    const std::vector<DAIS::ItemID> ids = {Item(Bay(2, 1, 1)), Item(Bay(1, 3, 2), kState), Item(Bay(1, 1, 1))};
    auto found = items->find_each(ids);
    ASSERT_EQ(3u, found->size());
    const char* names[] = {"value", "state", "value"};
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(GDA::DAFIdentifiers::Equals(ids[i].resource, (*found)[i].item_id.resource));
        EXPECT_TRUE(GDA::DAFIdentifiers::Equals(ids[i].property, (*found)[i].item_id.property));
        EXPECT_EQ(names[i], (*found)[i].name);
    }
    EXPECT_EQ("state", items->find(ids[1])->name);

    // Path names and ids pass through.
    const auto paths = items->get_pathnames(ids);
    ASSERT_EQ(3u, paths->size());
    EXPECT_FALSE(paths->at(1).empty());
    // Index 1 makes the round trip from item id to path name and back.
    EXPECT_TRUE(GDA::DAFIdentifiers::Equals(ids[1].resource, items->get_ids(*paths)->at(1).resource));

    // One refused call: a label for the trace, the call, and the exact text it must throw.
    struct Refusal {
        const char* name;
        std::function<void()> call;
        const char* text;
    };
    // A single unknown id makes the whole find_each call throw rather than give a partial list.
    const std::vector<Refusal> refusals = {
        {"find of an unknown item", [&] { items->find(Item("{00010010-00000000-00000000-0000FFFF}")); },
         "Unknown Item ID"},
        {"find_each with an unknown item",
         [&] {
             items->find_each({ids[0], Item(Bay(1, 1, 1), "{00000020-00000000-00000000-0000FFFF}")});
         },
         "Unknown Item ID"},
        {"find_by_parent of an unknown node",
         [&] { items->find_by_parent(Item("{00010010-00000000-00000000-0000FFFF}").resource, "", 0, 0); },
         "Unknown Resource ID"},
        {"browse_by_parent", [&] { items->browse_by_parent(ids[0].resource, "", {"value"}); }, "Method not supported"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        try {
            r.call();
            ADD_FAILURE() << "answered";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(r.text, e.what());
        }
    }
}

// next_n replaces the caller's list instead of appending, returns true only while entries remain,
// and a clone keeps its own position.
TEST_P(AgBrowse, IteratorsReplaceTheCallersListAndClonesAdvanceOnTheirOwn)
{
    auto browser = NewBrowser();
    auto iterator = BayItems(*browser);
    // Three stale entries; after the call only the one new entry is left.
    std::vector<DAIS::HDA::Item::Description> out(3); // stale entries the call replaces
    // One of the two items is read, so one remains and the call returns true.
    EXPECT_TRUE(iterator->next_n(1, out)) << "one more to come";
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ("value", out[0].name);

    // Cloned after one read, so the clone also stands before "state".
    auto clone = iterator->clone();
    // Five are asked but only one is left: the list holds it and the call returns false.
    EXPECT_FALSE(iterator->next_n(5, out));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ("state", out[0].name);
    // A call on an exhausted iterator still empties the list.
    EXPECT_FALSE(iterator->next_n(5, out)) << "exhausted";
    EXPECT_TRUE(out.empty()) << "a new empty list";

    // The clone has not moved with its original.
    std::vector<DAIS::HDA::Item::Description> fromClone;
    clone->next_n(5, fromClone);
    EXPECT_FALSE(fromClone.empty());
    EXPECT_EQ("state", fromClone.back().name);

    // reset goes back to the first entry; both entries are read and nothing is left, hence false.
    iterator->reset();
    EXPECT_FALSE(iterator->next_n(2, out));
    EXPECT_EQ(2u, out.size()) << "from the start again";
    iterator->destroy();

    // An iterator outlives its browser.
    auto kept = BayItems(*browser);
    // The iterator is still read after the last reference to its browser is dropped.
    browser.reset();
    EXPECT_FALSE(kept->next_n(2, out));
    EXPECT_EQ(2u, out.size());
}

} // namespace
} // namespace agtsda_test
