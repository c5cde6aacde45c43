// The historical browser's homes over the schema cache: aggregates and item
// attributes in the server's order, types and their iterator, properties by
// id, by type and by node; lookups of unknown ids fail with their texts and
// nothing is sent.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/TSDA/Client/TSDASessionImpl.h"
#include "tsda_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_schema_homes_test {

namespace {

using holtar_sim::ClassModel;
using holtar_sim::SimTSDANameSpace;
using TSDAClient::CResourceID;

// Lets the tests write resource ids as their brace-delimited text, parsed through CResourceID.
DAIS::ResourceID Id(const std::string& text)
{
    return CResourceID(text);
}

// Turns an id back into text, so a failed comparison prints both ids as strings rather than as
// structures.
std::string Text(const DAIS::ResourceID& id)
{
    return CResourceID(id).ToString();
}

// Lets one EXPECT_EQ check either success ("ok") or the exact error text. Only std::runtime_error
// and types derived from it are caught; any other exception leaves the lambda and fails the test.
std::string Outcome(const std::function<void()>& call)
{
    try {
        call();
        return "ok";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// Each test starts with the schema already loaded: the simulator's classes plus the two added
// here, a connection, a historical session with its browser, and the client's snapshot in
// m_schema.
class TSDASchemaHomes : public holtar_test::TSDAFixture {
protected:
    void SetUp() override
    {
        TSDAFixture::SetUp();
        // The bays' type is a class of the model, so that a bay's properties
        // are found by node.
        holtar_sim::SimTSDAServer::Schema schema;
        // Bay's id is the type id the simulated namespace gives bay nodes, and its one property is
        // kValueProperty, so find_by_node on a bay resolves to this class and yields exactly that
        // property.
        schema.model.classes.push_back({"Bay",
                                        SimTSDANameSpace::TypeId(3),
                                        "a bay",
                                        {{"value", SimTSDANameSpace::kValueProperty, "the value", "double"}}});
        // A class with no properties: find_by_type on its id gives an empty list, not an error.
        schema.model.classes.push_back({"Empty", "{00000001-00000000-000000C1-00000009}", "no properties", {}});
        m_sim->SetSchema(schema);
        TSDAClient::TSDAServerImpl& object = Connect();
        m_session = object.create_historical_data_access_session("schema");
        m_browser = m_session->create_browser(DateTime{});
        // Blocks until the load has ended; the snapshot returned is what the class count in
        // TypesAndTheirIterator is checked against.
        m_schema = object.WaitForSchema();
    }
    void TearDown() override
    {
        // The browser and the session are released before the base teardown runs.
        m_browser.reset();
        m_session.reset();
        TSDAFixture::TearDown();
    }

    std::shared_ptr<DAIS::HDA::Session> m_session;
    std::shared_ptr<DAIS::HDA::Browse::Home> m_browser;
    std::shared_ptr<const TSDAClient::TSDASchema> m_schema;
};

TEST_F(TSDASchemaHomes, AggregatesAndItemAttributes)
{
    DAIS::HDA::Aggregate::Home& aggregates = *m_browser->aggregate_home();
    // The home is one object held by the browser: each call returns the same pointer.
    EXPECT_EQ(m_browser->aggregate_home(), &aggregates);
    const auto all = aggregates.find_all();
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].name, "AVERAGE");
    EXPECT_EQ((*all)[1].name, "SIM_SPREAD");
    EXPECT_EQ(aggregates.find((*all)[1].aggregate_id)->description, "spread");
    // An id absent from the catalogue throws rather than returning nothing.
    EXPECT_EQ(Outcome([&] { aggregates.find(0x7FFFFFF0u); }), "Unknown Aggregate ID");

    DAIS::HDA::ItemAttribute::Home& attributes = *m_browser->item_attribute_home();
    const auto listed = attributes.find_all();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].name, "DATA_TYPE");
    EXPECT_EQ((*listed)[1].name, "SIM_OWNER");
    EXPECT_EQ(attributes.find((*listed)[1].attribute_id)->description, "owner");
    EXPECT_EQ(Outcome([&] { attributes.find(0x7FFFFFF0u); }), "Unknown Attribute ID");
    // Every answer above came from the cached schema, so no scripted request reached the
    // simulator.
    EXPECT_TRUE(m_sim->Requests().empty());
}

TEST_F(TSDASchemaHomes, TypesAndTheirIterator)
{
    DAIS::Type::Home& types = *m_browser->type_home();
    EXPECT_EQ(types.find(Id("{00000001-00000000-000000C1-00000002}"))->name, "Discrete");
    EXPECT_EQ(Outcome([&] { types.find(Id("{00000001-00000000-000000C1-000000FF}")); }), "Unknown Type ID");
    // find_by_schema accepts only the loaded schema's own id; a class id is refused with its own
    // text.
    EXPECT_EQ(Outcome([&] { types.find_by_schema(Id("{00000001-00000000-000000C1-00000001}")); }),
              "Unknown Schema Resource ID");

    const auto it = types.find_by_schema(m_schema->schemaId);
    const size_t count = m_schema->classes.size();
    // Five classes: the simulator's three plus Bay and Empty from SetUp.
    ASSERT_EQ(count, 5u);
    // out starts with one element to show that next_n replaces its contents: asking for 0 leaves
    // it empty and still returns true.
    std::vector<DAIS::Type::Description> out(1);
    EXPECT_TRUE(it->next_n(0, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(it->next_n(2, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "Analog");
    // The clone is taken after two classes were read, yet it starts at the first class (see
    // below).
    const auto clone = it->clone();
    // Asking for 100 when 3 remain gives those 3; false means the iterator is now exhausted.
    EXPECT_FALSE(it->next_n(100, out));
    EXPECT_EQ(out.size(), count - 2);
    EXPECT_FALSE(it->next_n(1, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(clone->next_n(1, out)); // a clone starts at the first class
    EXPECT_EQ(out[0].name, "Analog");
    it->reset();
    // Asking for exactly the number of classes returns false already, since the last class was
    // delivered.
    EXPECT_FALSE(it->next_n(static_cast<uint32_t>(count), out));
    EXPECT_EQ(out.size(), count);
}

TEST_F(TSDASchemaHomes, Properties)
{
    DAIS::Property::Home& properties = *m_browser->property_home();
    EXPECT_EQ(properties.find(Id("{00000001-00000000-000000D2-00000002}"))->name, "changed");
    EXPECT_EQ(Outcome([&] { properties.find(Id("{00000001-00000000-000000D2-000000FF}")); }), "Unknown Property ID");

    // An empty id list gives an empty result rather than an error.
    EXPECT_TRUE(properties.find_each({})->empty());
    const auto each = properties.find_each(
        {Id("{00000001-00000000-000000D3-00000001}"), Id("{00000001-00000000-000000D1-00000001}")});
    ASSERT_EQ(each->size(), 2u);
    EXPECT_EQ((*each)[0].name, "closed");
    // Results follow the order of the requested ids, not schema order.
    EXPECT_EQ((*each)[1].name, "value");
    EXPECT_EQ(Outcome([&] {
                  properties.find_each({Id("{00000001-00000000-000000D3-00000001}"),
                                        Id("{00000001-00000000-000000D3-000000FF}"),
                                        Id("{00000001-00000000-000000D1-00000001}")});
              }),
              "Unknown Property ID");

    const auto analog = properties.find_by_type(Id("{00000001-00000000-000000C1-00000001}"));
    ASSERT_EQ(analog->size(), 3u);
    EXPECT_EQ((*analog)[2].name, "limit");
    // Empty's id: a known type without properties gives an empty list.
    EXPECT_TRUE(properties.find_by_type(Id("{00000001-00000000-000000C1-00000009}"))->empty());
    EXPECT_EQ(Outcome([&] { properties.find_by_type(Id("{00000001-00000000-000000C1-000000FF}")); }),
              "Unknown Type ID");

    // By node: the node's type through the node home (a GetProperties).
    const std::string bay = SimTSDANameSpace::NodeId(m_sim->NameSpace().BayNode(1, 1));
    // The node home is asked for the node's type, then that class's properties are listed: here
    // Bay's single value property.
    const auto byNode = properties.find_by_node(Id(bay));
    ASSERT_EQ(byNode->size(), 1u);
    EXPECT_EQ(Text((*byNode)[0].resource_id), CResourceID(Id(SimTSDANameSpace::kValueProperty)).ToString());
    // A substation's type is no class of the model.
    const std::string sub = SimTSDANameSpace::NodeId(m_sim->NameSpace().SubstationNode(1));
    // The node exists but its type matches no class, so the failure is the type lookup's.
    EXPECT_EQ(Outcome([&] { properties.find_by_node(Id(sub)); }), "Unknown Type ID");
    // An id naming no node: only checks that the call fails, whatever the text.
    EXPECT_NE(Outcome([&] { properties.find_by_node(Id("{00000010-00000000-00000000-0000FFFF}")); }), "ok");
}

} // namespace

}  // namespace file_schema_homes_test
