// The historical browser and its node and item homes against the simulated
// TSDA server's historical name space on the in-process broker; the schema
// lookups come from a table of this test (the schema cache is the client
// object's own business).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/TSDA/Client/TSDABrowseRules.h"
#include "Interfaces/TSDA/Client/TSDABrowser.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "client_fixture.h"
#include "sim_tsda.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_browser_test {

namespace {

using GDA::DAFIdentifiers::CResourceID;
using holtar_sim::SimTSDANameSpace;
using holtar_sim::SimTSDAServer;
using holtar_test::kGenerousMs;
using TSDAClient::TSDAServerImpl;
namespace Browse = TSDAClient::HDA::Browse;

// Builds a resource ID from its text form through CResourceID; Text below goes the other way, so
// the tests compare IDs as strings and the expected values can be written as the sim's own node
// texts.
DAIS::ResourceID Id(const std::string& text)
{
    return CResourceID(text);
}

std::string Text(const DAIS::ResourceID& id)
{
    return CResourceID(id).ToString();
}

// The client object with a schema of this test's own: the browse channel is
// the real one, the schema wait is counted, the properties are a table.
class SchemaBackedClient {
public:
    // Holds only a reference, so the server object must outlive every call made through this
    // wrapper; TearDown drops the browser, the only caller, before it destroys the object.
    explicit SchemaBackedClient(TSDAServerImpl& server) : m_server(server) {}
    // Reference counting is passed to the real object, so whatever takes and releases references
    // through the link counts on the server itself.
    void AddRef() { m_server.AddRef(); }
    void Release() { m_server.Release(); }
    // Browse requests go through the real channel, so the simulated server receives and records
    // every one of them.
    std::unique_ptr<HSDAResp> SendBrowseRequest(HSDAReq& request) { return m_server.SendBrowseRequest(request); }
    // Never waits: it only counts. The tests use the count to see which home calls ask for the
    // schema.
    void WaitForSchema() { ++waits; }
    TSDAClient::TSDASchemaSource& SchemaSource() { return m_server; }
    // Linear search of the test's table by Equals. It returns a pointer into the vector, or
    // nullptr when the ID is absent. The item tests expect an absent ID to end a find with
    // "Unknown Property ID" and an iterator read with "Could not find property".
    const DAIS::Property::Description* FindPropertyByID(const DAIS::ResourceID& id)
    {
        for (const auto& p : properties)
            if (GDA::DAFIdentifiers::Equals(p.resource_id, id))
                return &p;
        return nullptr;
    }

    // Atomic so the count can be read safely wherever the browser happens to call from; the tests
    // compare it after each group of lookups.
    std::atomic<int> waits{0};
    // Filled in SetUp with the value and state properties; a test may shrink it to make one
    // property unknown.
    std::vector<DAIS::Property::Description> properties;

private:
    TSDAServerImpl& m_server;
};

// Only the ID and the name are set; every other field keeps its default, which is all the
// browser's name lookups need.
DAIS::Property::Description Property(const char* id, const char* name)
{
    DAIS::Property::Description p;
    p.resource_id = Id(id);
    p.name = name;
    return p;
}

// How a call ended: the error's kind and text, or "ok".
std::string Outcome(const std::function<void()>& call)
{
    // Handlers are tried in order, so if one of these types derives from a later one, the earlier
    // and narrower label wins. An exception of any other type escapes and fails the test.
    try {
        call();
        // Returned only when the call came back without throwing.
        return "ok";
    } catch (const DAIS::Node::Home::UnknownResourceID& e) {
        return std::string("Node.UnknownResourceID: ") + e.what();
    } catch (const DAIS::HDA::Item::Home::UnknownItemID& e) {
        return std::string("Item.UnknownItemID: ") + e.what();
    } catch (const DAIS::HDA::Item::Home::UnknownResourceID& e) {
        return std::string("Item.UnknownResourceID: ") + e.what();
    } catch (const DAIS::Server::ProtocolError& e) {
        return std::string("ProtocolError: ") + e.what();
    } catch (const DAIS::Server::GeneralError& e) {
        return std::string("GeneralError: ") + e.what();
    } catch (const ZEB::GeneralError& e) {
        return std::string("ZEB.GeneralError: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
}

class TSDABrowser : public holtar_test::ClientObjectFixture {
protected:
    // Order matters: the base fixture brings up the broker and service first, then the sim serves
    // the data queue named after the service path, and only then is the client object made and
    // connected.
    void SetUp() override
    {
        ClientObjectFixture::SetUp();
        // The config takes seconds, so the generous millisecond budget is divided by 1000.
        ZEB::GetZEBConfig()->SetRequestTimeout(static_cast<int32_t>(kGenerousMs / 1000));
        m_sim = std::make_unique<SimTSDAServer>(m_url, m_service.servicePath.GetQueueName() + ".data");
        m_object = GetTSDAObject(holtar_test::MakeClientInfo(), m_service, "operator1", 3);
        // A fatal failure here stops SetUp, and gtest then skips the test body, so no test runs
        // against an unconnected object.
        ASSERT_EQ(m_object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
        // The object is used as a TSDAServerImpl, so the wrapper forwards browse and schema calls
        // to the real implementation.
        m_client = std::make_unique<SchemaBackedClient>(*dynamic_cast<TSDAServerImpl*>(m_object));
        m_client->properties = {Property(SimTSDANameSpace::kValueProperty, "value"),
                                Property(SimTSDANameSpace::kStateProperty, "state")};
        // A fixed session time, which the last test reads back through session_info.
        m_time.time = 1800000000;
        // Every home comes from this one HomeImpl. It sends its requests through a ServerLink over
        // the wrapper, not over the object directly.
        m_browser = std::make_shared<Browse::HomeImpl>(
            m_time, std::make_shared<Browse::ServerLink<SchemaBackedClient>>(*m_client));
    }
    // Teardown runs against setup: the browser goes first so no home calls into the client, then
    // the object, then the wrapper and the sim. The global request time-out is put back to 1200 so
    // later tests do not inherit the generous value.
    void TearDown() override
    {
        m_browser.reset();
        DestroyTSDAObject(&m_object);
        m_client.reset();
        m_sim.reset();
        ZEB::GetZEBConfig()->SetRequestTimeout(1200);
        ClientObjectFixture::TearDown();
    }
    SimTSDANameSpace& Space() { return m_sim->NameSpace(); }
    DAIS::HDA::Node::Home& Nodes() { return *m_browser->node_home(); }
    DAIS::HDA::Item::Home& Items() { return *m_browser->item_home(); }
    // The text form of the sim's node number n; Sub and Bay ask the sim's name space which number
    // a substation or bay has.
    std::string Node(int32_t n) { return SimTSDANameSpace::NodeId(n); }
    std::string Sub(int32_t s) { return Node(Space().SubstationNode(s)); }
    std::string Bay(int32_t s, int32_t b) { return Node(Space().BayNode(s, b)); }
    // An item is a node ID paired with a property ID.
    DAIS::ItemID Item(const std::string& node, const char* property) { return DAIS::ItemID{Id(node), Id(property)}; }
    // Counts every request the sim received, which is wider than the name-space texts that Wire
    // returns.
    size_t Sent() { return m_sim->Requests().size(); }
    // The name-space requests as the server read them, handles masked.
    std::vector<std::string> Wire()
    {
        // Client request handles differ from run to run, so each one is replaced by "H" to let
        // whole request texts be compared exactly.
        std::vector<std::string> out;
        for (const std::string& text : Space().Requests())
            out.push_back(
                std::regex_replace(text, std::regex("ClientRequestHandle=\"[^\"]*\""), "ClientRequestHandle=\"H\""));
        return out;
    }

    std::unique_ptr<SimTSDAServer> m_sim;
    DAIS::TSDAObject* m_object = nullptr;
    std::unique_ptr<SchemaBackedClient> m_client;
    DateTime m_time;
    std::shared_ptr<Browse::HomeImpl> m_browser;
};

TEST_F(TSDABrowser, NodeLookupsSendTheirRequestsAndMapTheReplies)
{
    // The root is the sim's node 1.
    EXPECT_EQ(Text(Nodes().get_root()), Node(1));
    const auto sub = Nodes().find(Id(Sub(2)));
    EXPECT_EQ(Text(sub->resourceID), Sub(2));
    EXPECT_EQ(Text(sub->parentResourceID), Node(1));
    EXPECT_EQ(Text(sub->typeResourceID), SimTSDANameSpace::TypeId(2));
    EXPECT_EQ(sub->label, "Sub2");
    EXPECT_EQ(sub->description, "Sub2 node");
    EXPECT_FALSE(sub->isLeaf);

    // Descriptions come back in the order the IDs were asked.
    const auto each = Nodes().find_each({Id(Bay(3, 2)), Id(Node(1))});
    ASSERT_EQ(each->size(), 2u);
    EXPECT_EQ((*each)[0].label, "Bay2");
    EXPECT_TRUE((*each)[0].isLeaf);
    // The root has a null parent ID.
    EXPECT_TRUE(CResourceID((*each)[1].parentResourceID).IsNull());
    // get_root, find and find_each each called WaitForSchema once.
    EXPECT_EQ(m_client->waits.load(), 3); // root, find and find_each wait for the schema

    // An ID the sim's name space does not hold.
    const std::string unknown = "{00000010-00000000-00000000-0000FFFF}";
    // Pathnames come back in request order, with '/' between the labels.
    EXPECT_EQ(*Nodes().get_pathnames({Id(Node(1)), Id(Bay(1, 2))}),
              (std::vector<std::string>{"Root", "Root/Sub1/Bay2"}));
    const auto ids = Nodes().get_ids({"Root/Sub3"});
    ASSERT_EQ(ids->size(), 1u);
    EXPECT_EQ(Text((*ids)[0]), Sub(3));
    EXPECT_EQ(m_client->waits.load(), 3); // paths and ids do not

    // The requests as the server read them.
    const std::vector<std::string> expected = {
        R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1"><ItemIDs/>)"
        R"(<PropertyNames>resourceID</PropertyNames></GetProperties>)",
        R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1">)"
        R"(<ItemIDs ItemPath="ResourceID" ItemName="{00000010-00000000-00000000-00000003}"/>)"
        R"(<PropertyNames>resourceID</PropertyNames><PropertyNames>parentResourceID</PropertyNames>)"
        R"(<PropertyNames>typeResourceID</PropertyNames><PropertyNames>label</PropertyNames>)"
        R"(<PropertyNames>description</PropertyNames><PropertyNames>isLeaf</PropertyNames></GetProperties>)",
        R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1">)"
        R"(<ItemIDs ItemPath="ResourceID" ItemName="{00000010-00000000-00000000-0000000A}"/>)"
        R"(<ItemIDs ItemPath="ResourceID" ItemName="{00000010-00000000-00000000-00000001}"/>)"
        R"(<PropertyNames>resourceID</PropertyNames><PropertyNames>parentResourceID</PropertyNames>)"
        R"(<PropertyNames>typeResourceID</PropertyNames><PropertyNames>label</PropertyNames>)"
        R"(<PropertyNames>description</PropertyNames><PropertyNames>isLeaf</PropertyNames></GetProperties>)",
        R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1">)"
        R"(<ItemIDs ItemPath="ResourceID" ItemName="{00000010-00000000-00000000-00000001}"/>)"
        R"(<ItemIDs ItemPath="ResourceID" ItemName="{00000010-00000000-00000000-00000006}"/>)"
        R"(<PropertyNames>pathname</PropertyNames></GetProperties>)",
        R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1">)"
        R"(<ItemIDs ItemPath="ResourcePath" ItemName="Root/Sub3"/>)"
        R"(<PropertyNames>resourceID</PropertyNames></GetProperties>)",
    };
    // get_root asks only for resourceID and names no item. find and find_each ask for the six
    // description properties by ResourceID. get_pathnames asks only for pathname, and get_ids
    // looks the path up by ResourcePath.
    EXPECT_EQ(Wire(), expected);

    // Unknown entries: with the server's error list the whole answer is
    // empty; without it each keeps its place.
    EXPECT_TRUE(Nodes().get_pathnames({Id(Node(1)), Id(unknown)})->empty());
    // The sim now leaves the error list out of its replies.
    Space().SetErrorsListed(false);
    EXPECT_EQ(*Nodes().get_pathnames({Id(Node(1)), Id(unknown), Id(Sub(1))}),
              (std::vector<std::string>{"Root", "", "Root/Sub1"}));
    const auto someIds = Nodes().get_ids({"Root/Sub1", "Root/Nowhere"});
    ASSERT_EQ(someIds->size(), 2u);
    EXPECT_EQ(Text((*someIds)[0]), Sub(1));
    // A path that matches nothing keeps its place as a null ID.
    EXPECT_TRUE(CResourceID((*someIds)[1]).IsNull());
    // Unknown nodes, by the error list or by the failed list alone.
    for (bool listed : {true, false}) {
        Space().SetErrorsListed(listed);
        EXPECT_EQ(Outcome([&] { Nodes().find(Id(unknown)); }), "Node.UnknownResourceID: Unknown Resource ID");
        EXPECT_EQ(Outcome([&] {
                      Nodes().find_each({Id(Sub(1)), Id(unknown)});
                  }),
                  "Node.UnknownResourceID: Unknown Resource ID");
    }
}

TEST_F(TSDABrowser, NodeIteratorPagesKeepsItsPlaceAndResetAndCloneStartOver)
{
    // The unknown parent is reported when the iterator is made, before any next_n call.
    EXPECT_EQ(Outcome([&] { Nodes().find_by_parent(Id("{00000010-00000000-00000000-0000FFFF}"), ""); }),
              "Node.UnknownResourceID: Unknown Resource ID");
    auto it = Nodes().find_by_parent(Id(Node(1)), "");
    // Counted after the iterator is made, so the wire indices below begin at the first page's
    // Browse.
    const size_t before = Space().Requests().size();
    std::vector<DAIS::Node::Description> page;
    // next_n returns true while more children remain. The page is replaced on each call, not
    // appended to, as the sizes further down show.
    EXPECT_TRUE(it->next_n(2, page));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].label, "Sub1");
    EXPECT_EQ(page[1].label, "Sub2");
    EXPECT_FALSE(page[0].isLeaf);
    EXPECT_EQ(Text(page[0].resourceID), Sub(1));
    EXPECT_EQ(Text(page[0].parentResourceID), Node(1));
    EXPECT_EQ(Text(page[0].typeResourceID), SimTSDANameSpace::TypeId(2));
    EXPECT_EQ(page[0].description, "Sub1 node");

    auto clone = it->clone(); // taken after a page: starts over
    // Of the root's three substations only Sub3 is left, so this page holds one entry and the
    // iterator reports it is done.
    EXPECT_FALSE(it->next_n(2, page));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].label, "Sub3");
    EXPECT_TRUE(clone->next_n(1, page));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].label, "Sub1");

    it->reset();
    // After reset the whole list comes in one page: 3 entries, and false because nothing remains.
    EXPECT_FALSE(it->next_n(0, page)); // count 0: everything
    EXPECT_EQ(page.size(), 3u);
    // Bays are leaves.
    auto bays = Nodes().find_by_parent(Id(Sub(1)), "");
    // Sub1 has two bays, fewer than the 10 asked for, so this is the last page.
    EXPECT_FALSE(bays->next_n(10, page));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_TRUE(page[1].isLeaf);

    const auto wire = Wire();
    // The root browses account for four requests after before; the bays' browse comes after them.
    ASSERT_GE(wire.size(), before + 4);
    const std::string browse = R"(<Browse ClientRequestHandle="H" ItemPath="ResourceID" )"
                               R"(ItemName="{00000010-00000000-00000000-00000001}" )";
    const std::string tail =
        R"(BrowseFilter="branch" ReturnPropertyValues="1">)"
        R"(<PropertyNames>resourceID</PropertyNames><PropertyNames>parentResourceID</PropertyNames>)"
        R"(<PropertyNames>typeResourceID</PropertyNames><PropertyNames>description</PropertyNames>)"
        R"(</Browse>)";
    EXPECT_EQ(wire[before], browse + R"(MaxElementsReturned="2" )" + tail);
    // The second page continues at point "2", the count already delivered, and asks for another 2.
    EXPECT_EQ(wire[before + 1], browse + R"(ContinuationPoint="2" MaxElementsReturned="2" )" + tail);
    // The clone starts over, so it sends no continuation point and asks for its 1.
    EXPECT_EQ(wire[before + 2], browse + R"(MaxElementsReturned="1" )" + tail); // the clone
    // With count 0 no MaxElementsReturned is sent at all.
    EXPECT_EQ(wire[before + 3], browse + tail);                                 // after reset, count 0
}

TEST_F(TSDABrowser, ItemLookupsNameItemsFromTheSchema)
{
    const DAIS::ItemID value = Item(Bay(2, 1), SimTSDANameSpace::kValueProperty);
    const DAIS::ItemID state = Item(Bay(2, 1), SimTSDANameSpace::kStateProperty);
    const auto found = Items().find(value);
    EXPECT_EQ(found->name, "value");
    // Item IDs are compared through their ItemIDText form.
    EXPECT_EQ(Browse::ItemIDText(found->item_id), Browse::ItemIDText(value));
    const auto each = Items().find_each({state, value});
    ASSERT_EQ(each->size(), 2u);
    EXPECT_EQ((*each)[0].name, "state");
    EXPECT_EQ((*each)[1].name, "value");
    // find and find_each waited once each.
    EXPECT_EQ(m_client->waits.load(), 2);

    // A property the schema does not know: nothing is sent.
    const size_t sent = Sent();
    const DAIS::ItemID strange = Item(Bay(2, 1), "{00000020-00000000-00000000-00000099}");
    EXPECT_EQ(Outcome([&] { Items().find(strange); }), "Item.UnknownItemID: Unknown Property ID");
    EXPECT_EQ(Outcome([&] { Items().find_each({value, strange}); }), "Item.UnknownItemID: Unknown Property ID");
    // Nothing was sent, though both calls still waited for the schema.
    EXPECT_EQ(Sent(), sent);
    // Items the server does not know (a substation has none); the item find
    // texts stand swapped.
    const DAIS::ItemID none = Item(Sub(1), SimTSDANameSpace::kValueProperty);
    EXPECT_EQ(Outcome([&] { Items().find(none); }), "Item.UnknownItemID: Unknown Resource ID");
    EXPECT_EQ(Outcome([&] { Items().find_each({value, none}); }), "Item.UnknownItemID: Unknown Item ID");
    Space().SetErrorsListed(false);
    EXPECT_EQ(Outcome([&] { Items().find(none); }), "Item.UnknownResourceID: Unknown Item ID");
    EXPECT_EQ(Outcome([&] { Items().find_each({value, none}); }), "Item.UnknownItemID: Unknown Item ID");

    // An unknown item keeps its place as an empty pathname.
    EXPECT_EQ(*Items().get_pathnames({value, none, state}),
              (std::vector<std::string>{"Root/Sub2/Bay1.value", "", "Root/Sub2/Bay1.state"}));
    const auto ids = Items().get_ids({"Root/Sub2/Bay1.state", "Root/Sub2.value"});
    ASSERT_EQ(ids->size(), 2u);
    EXPECT_EQ(Browse::ItemIDText((*ids)[0]), Browse::ItemIDText(state));
    // An unmatched item path gives a default ItemID.
    EXPECT_EQ(Browse::ItemIDText((*ids)[1]), Browse::ItemIDText(DAIS::ItemID{}));
    // Worked count: 2 from the first finds, plus 2 for the unknown-property pair, plus 4 for the
    // four calls on none gives 8. get_pathnames and get_ids added none.
    EXPECT_EQ(m_client->waits.load(), 8); // find and find_each only, each time

    const auto wire = Wire();
    ASSERT_FALSE(wire.empty());
    // get_ids looks the paths up by ItemPath and asks for the node and property IDs of each.
    EXPECT_EQ(wire.back(), R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1">)"
                           R"(<ItemIDs ItemPath="ItemPath" ItemName="Root/Sub2/Bay1.state"/>)"
                           R"(<ItemIDs ItemPath="ItemPath" ItemName="Root/Sub2.value"/>)"
                           R"(<PropertyNames>resourceID</PropertyNames><PropertyNames>propertyID</PropertyNames>)"
                           R"(</GetProperties>)");
    // The first item find names the item by ItemID, the node text followed directly by the
    // property text, and lists no property names.
    EXPECT_EQ(wire.front(), R"(<GetProperties ClientRequestHandle="H" ReturnPropertyValues="1">)"
                            R"(<ItemIDs ItemPath="ItemID" ItemName="{00000010-00000000-00000000-00000007})"
                            R"({00000020-00000000-00000000-00000001}"/></GetProperties>)");
}

TEST_F(TSDABrowser, ItemIteratorListsANodesItems)
{
    EXPECT_EQ(Outcome([&] { Items().find_by_parent(Id("{00000010-00000000-00000000-0000FFFF}"), "", 1, 2); }),
              "Node.UnknownResourceID: Unknown Resource ID");
    // browse_by_parent is refused with a ZEB error, not a DAIS one.
    EXPECT_EQ(Outcome([&] { Items().browse_by_parent(Id(Bay(1, 1)), "", {"x"}); }),
              "ZEB.GeneralError: Method not supported");

    auto it = Items().find_by_parent(Id(Bay(1, 1)), "", 1, 2);
    std::vector<DAIS::HDA::Item::Description> page;
    // true: the node's second item, state, is still to come.
    EXPECT_TRUE(it->next_n(1, page));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].name, "value");
    // The item's ID text is the bay's text with the property's text appended.
    EXPECT_EQ(Browse::ItemIDText(page[0].item_id), Bay(1, 1) + SimTSDANameSpace::kValueProperty);
    EXPECT_FALSE(it->next_n(1, page));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].name, "state");
    // A clone made after the end still starts over and gets both items in one page of 5.
    auto clone = it->clone();
    EXPECT_FALSE(clone->next_n(5, page));
    EXPECT_EQ(page.size(), 2u);
    // Item browses use the item filter and ask only for propertyID; the names come from the schema
    // table.
    EXPECT_EQ(Wire().back(), R"(<Browse ClientRequestHandle="H" ItemPath="ResourceID" )"
                             R"(ItemName="{00000010-00000000-00000000-00000005}" MaxElementsReturned="5" )"
                             R"(BrowseFilter="item" ReturnPropertyValues="1">)"
                             R"(<PropertyNames>propertyID</PropertyNames></Browse>)");

    // An item whose property the schema does not know.
    m_client->properties.pop_back();
    it->reset();
    EXPECT_EQ(Outcome([&] { it->next_n(0, page); }), "runtime_error: Could not find property");
}

TEST_F(TSDABrowser, ShortRepliesAreErrorsNotReadsPastTheirEnd)
{
    const DAIS::ItemID value = Item(Bay(1, 1), SimTSDANameSpace::kValueProperty);
    const std::string shortReply = std::string("GeneralError: ") + Browse::kShortReplyText;
    // NoLists makes the sim reply without the lists the reply should carry.
    Space().SetShape(SimTSDANameSpace::Shape::NoLists);
    EXPECT_EQ(Outcome([&] { Nodes().get_root(); }), shortReply);
    EXPECT_EQ(Outcome([&] { Nodes().find(Id(Node(1))); }), shortReply);
    EXPECT_EQ(Outcome([&] { Items().find(value); }), shortReply);
    EXPECT_EQ(Outcome([&] { Items().find_each({value, value}); }), shortReply);
    EXPECT_TRUE(Nodes().find_each({Id(Node(1))})->empty()); // one description per list the reply has

    // EmptyLists sends the lists with nothing in them. Node lookups treat that as a short reply,
    // while the item pathnames still give one empty name per item asked.
    Space().SetShape(SimTSDANameSpace::Shape::EmptyLists);
    EXPECT_EQ(Outcome([&] { Nodes().get_root(); }), shortReply);
    EXPECT_EQ(Outcome([&] { Nodes().get_pathnames({Id(Node(1))}); }), shortReply);
    EXPECT_EQ(Outcome([&] { Nodes().get_ids({"Root"}); }), shortReply);
    EXPECT_EQ(*Items().get_pathnames({value}), std::vector<std::string>{""});
}

TEST_F(TSDABrowser, SendFailuresPassThroughToTheCaller)
{
    SimTSDAServer::Step fault;
    fault.action = SimTSDAServer::Action::Fault;
    // One scripted step: only the next request gets the fault.
    m_sim->Push(fault);
    EXPECT_EQ(Outcome([&] { Nodes().get_pathnames({Id(Node(1))}); }), "ProtocolError: Fault Response received");
    // The same call succeeds straight after, so a fault does not spoil the requests that follow.
    EXPECT_EQ(*Nodes().get_pathnames({Id(Node(1))}), std::vector<std::string>{"Root"});
}

TEST_F(TSDABrowser, HomesAreMadeOnceAndTheSessionTimeIsKept)
{
    // The time given to HomeImpl in SetUp comes back unchanged.
    EXPECT_EQ(m_browser->session_info().time, 1800000000);
    // Threads racing on the first call get one home.
    std::atomic<bool> go{false};
    std::vector<DAIS::HDA::Item::Home*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            // Each thread spins until go is set, so the four first calls to item_home come as
            // close together as possible.
            while (!go.load())
                std::this_thread::yield();
            // Each thread writes only its own slot, and the joins below come before any slot is
            // read.
            seen[i] = m_browser->item_home();
        });
    go.store(true);
    for (auto& t : threads)
        t.join();
    for (auto* home : seen)
        EXPECT_EQ(home, seen[0]);
    // Repeated calls return the same home pointer.
    EXPECT_EQ(m_browser->node_home(), m_browser->node_home());
    EXPECT_EQ(m_browser->item_home(), seen[0]);
    // The schema homes are made too, each once, and answer from the client
    // object's schema cache.
    EXPECT_EQ(m_browser->type_home(), m_browser->type_home());
    EXPECT_EQ(m_browser->property_home(), m_browser->property_home());
    EXPECT_EQ(m_browser->item_attribute_home(), m_browser->item_attribute_home());
    // The aggregate list comes from the client object's cache and is not empty.
    EXPECT_FALSE(m_browser->aggregate_home()->find_all()->empty());
}

} // namespace

}  // namespace file_browser_test
