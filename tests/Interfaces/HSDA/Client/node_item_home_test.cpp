// The node and item homes against the simulated server's generated name
// space: the root, finding nodes and items, path names and identifiers both
// ways with unknown entries in their places, paging iterators, and the calls
// the item home refuses or answers without a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Client/HSDADANodeImpl.h"
#include "Interfaces/HSDA/Client/HSDAHomes.h"
#include "Interfaces/HSDA/Client/HSDAItemImpl.h"
#include "Interfaces/HSDA/Client/HSDANameRequests.h"
#include "hsda_client_fixture.h"
#include "log_capture.h"

namespace {

using GDA::DAFIdentifiers::CResourceID;
using holtar_sim::SimHSDANames;

// Builds a generated name space of shape {3, 2, 4}. The tests below find three substations under
// the root and four measurements under a bay. The fixture opens a session named "browser" and
// keeps its node and item homes.
class HSDANameHomes : public holtar_test::HSDAClientFixture {
protected:
    void SetUp() override
    {
        HSDAClientFixture::SetUp();
        m_sim->SetNameSpace(SimHSDANames::Shape{3, 2, 4});
        m_session = m_client->create_data_access_session("browser");
        ASSERT_TRUE(m_session);
        m_nodes = m_session->node_home();
        m_items = m_session->item_home();
        ASSERT_NE(m_nodes, nullptr);
        ASSERT_NE(m_items, nullptr);
    }
    void TearDown() override
    {
        // Releases the session before the base tear-down destroys the client object.
        m_session.reset();
        HSDAClientFixture::TearDown();
    }
    // The identifier and path name the simulated server gives a node.
    DAIS::ResourceID Id(const SimHSDANames::Node& n)
    {
        // Identifiers come from the simulated server's own names rather than from the client, so
        // every answer of the client is checked against them.
        return CResourceID(m_sim->WithNames([&](const SimHSDANames& names) { return names.Id(n); }));
    }
    DAIS::ItemID ItemOf(const SimHSDANames::Node& n, size_t property)
    {
        // Property indexes follow the server's property list: index 0 is "value" and index 2 is
        // "limit".
        DAIS::ItemID id;
        id.resource = Id(n);
        id.property = CResourceID(
            m_sim->WithNames([&](const SimHSDANames& names) { return names.ItemProperties().at(property).id; }));
        return id;
    }

    std::shared_ptr<DAIS::DataAccess::Session> m_session;
    DAIS::DataAccess::Node::Home* m_nodes = nullptr;
    DAIS::DataAccess::Item::Home* m_items = nullptr;
};

// kS2 is S002, kBay is B01 inside it, and kM3 is measurement M003 of that bay.
const SimHSDANames::Node kRoot{SimHSDANames::Root, 0, 0, 0};
const SimHSDANames::Node kS2{SimHSDANames::Substation, 2, 0, 0};
const SimHSDANames::Node kBay{SimHSDANames::Bay, 2, 1, 0};
const SimHSDANames::Node kM3{SimHSDANames::Measurement, 2, 1, 3};
// An identifier the server does not know; each home is expected to refuse it.
const DAIS::ResourceID kNowhere = CResourceID("{00000002-00000004-00000063-00010001}");

TEST_F(HSDANameHomes, RootFindAndUnknownNode)
{
    EXPECT_TRUE(CResourceID(m_nodes->get_root()) == Id(kRoot));
    const auto bay = m_nodes->find(Id(kBay));
    EXPECT_EQ(bay->label, "B01");
    EXPECT_TRUE(CResourceID(bay->parentResourceID) == Id(kS2));
    EXPECT_FALSE(bay->isLeaf);
    EXPECT_TRUE(m_nodes->find(Id(kM3))->isLeaf);
    // Unknown ids throw from find, from find_by_parent, and from find_each even when a known id
    // comes first.
    EXPECT_THROW(m_nodes->find(kNowhere), DAIS::Node::Home::UnknownResourceID);
    EXPECT_THROW(m_nodes->find_by_parent(kNowhere, ""), DAIS::Node::Home::UnknownResourceID);
    EXPECT_THROW(m_nodes->find_each({Id(kBay), kNowhere}), DAIS::Node::Home::UnknownResourceID);
    // find_each answers in the order asked, not in name-space order.
    const auto both = m_nodes->find_each({Id(kM3), Id(kS2)});
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ((*both)[0].label, "M003");
    EXPECT_EQ((*both)[1].label, "S002");
}

TEST_F(HSDANameHomes, PathNamesAndIdsKeepUnknownEntriesInTheirPlaces)
{
    // Each unknown entry keeps its slot: an empty path here, a null id below. Paths join labels
    // with dots from "Grid".
    const auto paths = m_nodes->get_pathnames({Id(kS2), kNowhere, Id(kM3)});
    EXPECT_EQ(*paths, (std::vector<std::string>{"Grid.S002", "", "Grid.S002.B01.M003"}));
    // "Grid.S009" is unknown because only three substations exist.
    const auto ids = m_nodes->get_ids({"Grid.S002.B01", "Grid.S009", "Grid"});
    ASSERT_EQ(ids->size(), 3u);
    EXPECT_TRUE(CResourceID((*ids)[0]) == Id(kBay));
    EXPECT_TRUE(CResourceID((*ids)[1]).IsNull());
    EXPECT_TRUE(CResourceID((*ids)[2]) == Id(kRoot));

    // An item's path is its node's path followed by the property name.
    const auto itemPaths = m_items->get_pathnames({ItemOf(kM3, 0), ItemOf(kM3, 2)});
    EXPECT_EQ(*itemPaths, (std::vector<std::string>{"Grid.S002.B01.M003.value", "Grid.S002.B01.M003.limit"}));
    // An unknown property name gives a null resource and a null property.
    const auto items = m_items->get_ids({"Grid.S002.B01.M003.value", "Grid.S002.B01.M003.nothing"});
    ASSERT_EQ(items->size(), 2u);
    EXPECT_TRUE(CResourceID((*items)[0].resource) == Id(kM3));
    EXPECT_TRUE(CResourceID((*items)[0].property) == CResourceID(ItemOf(kM3, 0).property));
    EXPECT_TRUE(CResourceID((*items)[1].resource).IsNull());
    EXPECT_TRUE(CResourceID((*items)[1].property).IsNull());
}

TEST_F(HSDANameHomes, NodeIteratorPagesWithTheContinuationAndResetStartsAgain)
{
    const auto it = m_nodes->find_by_parent(Id(kRoot), "");
    std::vector<DAIS::Node::Description> page;
    // next_n returns true while entries remain; two of the three substations fill the first page.
    EXPECT_TRUE(it->next_n(2, page));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].label, "S001");
    EXPECT_FALSE(page[0].isLeaf);
    EXPECT_TRUE(CResourceID(page[1].parentResourceID) == Id(kRoot));
    // Keeps the first Browse body to show the first page request carried no continuation point.
    const std::string continuation = Seen("Browse").back().body;
    // The second call appends to the same vector, which grows to 3, and returns false at the end;
    // its request carries ContinuationPoint="2".
    EXPECT_FALSE(it->next_n(2, page));
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[2].label, "S003");
    EXPECT_NE(Seen("Browse").back().body.find("ContinuationPoint=\"2\""), std::string::npos);
    EXPECT_EQ(continuation.find("ContinuationPoint"), std::string::npos);

    it->reset();
    std::vector<DAIS::Node::Description> again;
    it->next_n(1, again);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].label, "S001");
    std::vector<DAIS::Node::Description> cloned;
    // The clone yields all three substations, although the original had already read one after
    // reset.
    EXPECT_FALSE(it->clone()->next_n(10, cloned));
    EXPECT_EQ(cloned.size(), 3u);

    // A bay's measurements have no children: leaves.
    std::vector<DAIS::Node::Description> leaves;
    // The filter "Analog" gives the bay's four measurements; "Breaker" gives none, and next_n
    // returns false with an empty list.
    m_nodes->find_by_parent(Id(kBay), "Analog")->next_n(100, leaves);
    ASSERT_EQ(leaves.size(), 4u);
    EXPECT_TRUE(leaves[3].isLeaf);
    std::vector<DAIS::Node::Description> none;
    EXPECT_FALSE(m_nodes->find_by_parent(Id(kBay), "Breaker")->next_n(100, none));
    EXPECT_TRUE(none.empty());
}

TEST_F(HSDANameHomes, ItemFindDescribesAndRefuses)
{
    const auto value = m_items->find(ItemOf(kM3, 0));
    EXPECT_EQ(value->name, "value");
    EXPECT_EQ(value->value.type, SV_DOUBLE);
    // The value the simulated server reports for this item's quality, compared as given.
    EXPECT_EQ(value->quality.opc_quality, 0xC0u);
    EXPECT_EQ(value->accessRights, 3u);
    EXPECT_EQ(value->scanRate, 1000u);
    EXPECT_GT(value->timestamp.time, 0);
    // find_by_item on the second property answers an empty list.
    EXPECT_TRUE(m_items->find_by_item(ItemOf(kM3, 1))->empty());

    // A property the schema does not have: refused before anything is sent.
    DAIS::ItemID foreign = ItemOf(kM3, 0);
    foreign.property = CResourceID("{00000009-00000009-00000009-00000009}");
    // Counts GetProperties requests first, so the refusal can be shown to happen without a
    // request.
    const size_t sent = Seen("GetProperties").size();
    try {
        m_items->find(foreign);
        ADD_FAILURE() << "no exception";
    } catch (const DAIS::DataAccess::Item::Home::UnknownItemID& e) {
        EXPECT_STREQ(e.what(), "Unknown Property ID");
    }
    // One foreign property makes find_each refuse the whole list.
    EXPECT_THROW(m_items->find_each({ItemOf(kM3, 0), foreign}), DAIS::DataAccess::Item::Home::UnknownItemID);
    EXPECT_EQ(Seen("GetProperties").size(), sent);

    // A known property of an unknown resource: the server refuses the list.
    DAIS::ItemID unknown = ItemOf(kM3, 0);
    // The property is known but the resource is not, so the request is sent and the server's
    // refusal becomes UnknownResourceID with the text "Unknown Item ID".
    unknown.resource = kNowhere;
    try {
        m_items->find_by_item(unknown);
        ADD_FAILURE() << "no exception";
    } catch (const DAIS::DataAccess::Item::Home::UnknownResourceID& e) {
        EXPECT_STREQ(e.what(), "Unknown Item ID");
    }
    try {
        // browse_by_parent is refused with Group::NotSupported.
        m_items->browse_by_parent(Id(kM3), "", {});
        ADD_FAILURE() << "no exception";
    } catch (const DAIS::DataAccess::Group::NotSupported& e) {
        EXPECT_STREQ(e.what(), "Method not supported");
    }
}

TEST_F(HSDANameHomes, ItemIteratorAndPropertiesByNode)
{
    // Lists the measurement's three items in pages of two: the first call returns true, the second
    // false.
    const auto it = m_items->find_by_parent(Id(kM3), "", 0, 0);
    std::vector<DAIS::DataAccess::Item::Description> items;
    EXPECT_TRUE(it->next_n(2, items));
    EXPECT_FALSE(it->next_n(2, items));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "value");
    EXPECT_EQ(items[2].name, "limit");
    EXPECT_TRUE(CResourceID(items[1].item_id.resource) == Id(kM3));
    EXPECT_EQ(items[0].value.type, SV_DOUBLE);
    EXPECT_THROW(m_items->find_by_parent(kNowhere, "", 0, 0), DAIS::Node::Home::UnknownResourceID);

    // The property home lists a node's properties in the same order as its items.
    const auto properties = m_session->property_home()->find_by_node(Id(kM3));
    ASSERT_EQ(properties->size(), 3u);
    EXPECT_EQ((*properties)[0].name, "value");
    EXPECT_THROW(m_session->property_home()->find_by_node(kNowhere), DAIS::Node::Home::UnknownResourceID);
}

TEST_F(HSDANameHomes, AHundredThousandPoints)
{
    // Grows the name space to at least 100000 points, of which 100 are substations.
    m_sim->SetNameSpaceSize(100000);
    EXPECT_GE(m_sim->WithNames([](const SimHSDANames& names) { return names.Points(); }), 100000u);
    const auto it = m_nodes->find_by_parent(m_nodes->get_root(), "");
    std::vector<DAIS::Node::Description> substations;
    int pages = 1;
    // The first call is page 1 and each true return adds one; 30, 30, 30 then 10 gives 4 pages.
    while (it->next_n(30, substations))
        ++pages;
    EXPECT_EQ(pages, 4);
    ASSERT_EQ(substations.size(), 100u);
    EXPECT_EQ(substations.back().label, "S100");
    // The deepest, last-generated entry still resolves to an item.
    const auto last = m_items->get_ids({"Grid.S100.B10.M100.value"});
    ASSERT_EQ(last->size(), 1u);
    EXPECT_EQ(m_items->find((*last)[0])->name, "value");
}

// Replies with an error list where the homes expect content fail with their
// own texts; the server's answer is refused for one request at a time.
TEST_F(HSDANameHomes, ErrorListsFailTheRootAndTheIteratorPages)
{
    using holtar_sim::SimHSDAServer;
    // Makes the server answer the next request of that primitive with an error list; each push
    // refuses one request only.
    auto refuse = [&](const char* root) { m_sim->Push(SimHSDAServer::Action::Refused, root); };
    // Yields the runtime_error's text, or "returned" when nothing is thrown.
    auto thrown = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("returned");
    };
    refuse("GetProperties");
    EXPECT_EQ(thrown([&] { m_nodes->get_root(); }), "Unexpected get_root() result");

    const auto nodes = m_nodes->find_by_parent(Id(kS2), "");
    // Browse is refused after the iterator is made, so the refusal falls on the page request.
    refuse("Browse");
    std::vector<DAIS::Node::Description> children;
    // A node page fails with an "error" text and an item page with a "result" text; neither
    // appends anything.
    EXPECT_EQ(thrown([&] { nodes->next_n(5, children); }), "Unexpected next_n() error");
    EXPECT_TRUE(children.empty());

    const auto items = m_items->find_by_parent(Id(kM3), "", 0, 0);
    refuse("Browse");
    std::vector<DAIS::DataAccess::Item::Description> found;
    EXPECT_EQ(thrown([&] { items->next_n(5, found); }), "Unexpected next_n() result");
    EXPECT_TRUE(found.empty());
    // Unrefused, both work again.
    EXPECT_FALSE(nodes->next_n(5, children));
    EXPECT_FALSE(items->next_n(5, found));
    EXPECT_EQ(found.size(), 3u);
}

// A schema without the measurements' "limit" property: an item page naming it fails.
class HSDANameHomesShortSchema : public HSDANameHomes {
protected:
    // Runs before the client connects, so the client loads a schema whose analog class lacks
    // "limit".
    void BeforeConnect() override
    {
        auto schema = holtar_sim::SimHSDAServer::DefaultSchema();
        auto& analog = schema.classes.at(0).properties;
        analog.erase(std::remove_if(analog.begin(), analog.end(), [](const auto& p) { return p.name == "limit"; }),
                     analog.end());
        m_sim->SetSchema(schema);
    }
};

TEST_F(HSDANameHomesShortSchema, AnItemPageWithAPropertyMissingFromTheSchemaFails)
{
    // Captures the log to show the failure is also logged.
    holtar_test::LineCapture lines;
    const auto items = m_items->find_by_parent(Id(kM3), "", 0, 0);
    std::vector<DAIS::DataAccess::Item::Description> found;
    try {
        items->next_n(5, found);
        ADD_FAILURE() << "a page with an unknown property was read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not find Property ID");
    }
    EXPECT_TRUE(lines.has("Could not find Property ID"));
}

// The reply readers on hand-made replies: a refused list, an error list.
TEST(HSDANameReaders, RefusedListsAndErrorLists)
{
    // The first list holds only ResultID 216; the second holds a resourceID text.
    HSDAResp reply;
    reply.GetProperties.PropertyLists.resize(2);
    reply.GetProperties.PropertyLists[0].ResultID = 216;
    OPCDAXML::ItemProperty p;
    p.Name = "resourceID";
    p.Value.type = SV_STRING;
    p.Value.v.string_value = "{00000001-00000002-00000003-00000004}";
    reply.GetProperties.PropertyLists[1].Properties.push_back(p);
    // A list without properties gives an empty text in its place.
    EXPECT_EQ(HSDAClient::ReadFirstTexts(reply), (std::vector<std::string>{"", p.Value.v.string_value}));
    const auto ids = HSDAClient::DataAccess::Item::ReadItemIds(reply);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(CResourceID(ids[0].resource).IsNull());
    EXPECT_TRUE(CResourceID(ids[1].resource) == CResourceID(p.Value.v.string_value));

    DAIS::Node::Description d;
    // FillDescription refuses a property list that has no properties.
    EXPECT_THROW(HSDAClient::DataAccess::Node::FillDescription(reply.GetProperties.PropertyLists[0], d),
                 DAIS::Node::Home::UnknownResourceID);

    // Once the reply carries an error list, both readers answer nothing at all, not a partial
    // list.
    reply.GetProperties.Errors.push_back(OPCDAXML::OPCError{"refused", 202});
    EXPECT_TRUE(HSDAClient::ReadFirstTexts(reply).empty());
    EXPECT_TRUE(HSDAClient::DataAccess::Item::ReadItemIds(reply).empty());

    // A browsed branch without children is a leaf, whatever "isLeaf" says.
    OPCDAXML::BrowseResp page;
    page.Elements.resize(1);
    page.Elements[0].Name = "M1";
    page.Elements[0].HasChildren = false;
    OPCDAXML::ItemProperty leaf;
    leaf.Name = "isLeaf";
    leaf.Value.type = SV_BOOLEAN;
    leaf.Value.v.boolean_value = false;
    page.Elements[0].Properties.push_back(leaf);
    std::vector<DAIS::Node::Description> out;
    // ReadChildren takes the label from the element name and makes an element without children a
    // leaf.
    HSDAClient::DataAccess::Node::ReadChildren(page, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].isLeaf);
    EXPECT_EQ(out[0].label, "M1");
}

} // namespace
