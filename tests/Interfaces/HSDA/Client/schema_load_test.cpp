// The real-time data client's schema against the simulated HSDA server on the
// in-process broker: loaded after the connection and served by the homes, a
// failed load releasing waiters and retried, a reload after reconnection, and
// readers keeping their snapshot across it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/HSDA/Client/HSDAHomes.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "client_fixture.h"
#include "log_capture.h"
#include "platform/pyl/inproc.h"
#include "sim_hsda.h"

namespace {

using HSDAClient::CResourceID;
using HSDAClient::HSDAServerImpl;
using holtar_sim::SimHSDAServer;
using holtar_test::kGenerousMs;

class HSDASchemaLoad : public holtar_test::ClientObjectFixture {
protected:
    void SetUp() override
    {
        ClientObjectFixture::SetUp();
        ZEB::GetZEBConfig()->SetRequestTimeout(static_cast<int32_t>(kGenerousMs / 1000));
        // Short retry delays let a failed schema load be retried within the test. TearDown
        // restores the values used otherwise.
        HSDAClient::SetSchemaRetryDelays(5, 20);
        m_sim = std::make_unique<SimHSDAServer>(m_url, m_service.servicePath.GetQueueName() + ".data");
    }
    void TearDown() override
    {
        DestroyHSDAObject(m_object);
        m_sim.reset();
        HSDAClient::SetSchemaRetryDelays(1000, 60000);
        ZEB::GetZEBConfig()->SetRequestTimeout(1200);
        ClientObjectFixture::TearDown();
    }
    HSDAServerImpl& Connect()
    {
        ZEB::ServiceInfo target;
        target.name = "alpha";
        target.category = ZEBRegistrarED::CategoryHSDA;
        m_object = GetHSDAObject(holtar_test::MakeClientInfo(), target, "operator1", 3);
        EXPECT_EQ(m_object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
        // This Connect does not wait for the schema, unlike the request-path fixture, so tests can
        // watch a load that fails or is still waiting.
        return *dynamic_cast<HSDAServerImpl*>(m_object);
    }
    // Cuts the object's connection; true once the loss and then the restore
    // have been handled.
    bool Reconnect(HSDAServerImpl& object) { return holtar_test::CutReplyQueue(object, m_broker); }
    static CResourceID Id(const std::string& text) { return CResourceID(text); }

    holtar_test::LineCapture m_lines;
    std::unique_ptr<SimHSDAServer> m_sim;
    DAIS::HSDAObject* m_object = nullptr;
};

TEST_F(HSDASchemaLoad, TheHomesAnswerFromTheLoadedSchema)
{
    HSDAServerImpl& object = Connect();
    // The loaded snapshot stays readable, and its pointer unchanged, for as long as the test holds
    // it, even after a reload.
    const auto schema = object.WaitForSchema();
    const SimHSDAServer::Schema sim = SimHSDAServer::DefaultSchema();
    EXPECT_EQ(schema->classModelId, Id(sim.classModelId));
    ASSERT_EQ(schema->classes.size(), sim.classes.size());

    HSDAClient::Type::HomeImpl types(&object);
    HSDAClient::Property::HomeImpl properties(&object);
    const auto analog = types.find(Id(sim.classes[0].id));
    EXPECT_EQ(analog->name, "Analog");
    EXPECT_EQ(analog->description, "measured value");
    EXPECT_EQ(CResourceID(analog->schema_id), Id(sim.classModelId));

    std::vector<DAIS::Type::Description> out;
    // With three classes, asking for two returns true, meaning more remain. The reconnection test
    // asks for ten and gets three with false.
    EXPECT_TRUE(types.find_by_schema(Id(sim.classModelId))->next_n(2, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].name, "Discrete");

    // Every data type of the simulated schema, in server order.
    const struct {
        size_t cls;
        std::vector<int32_t> types;
    } expected[] = {{0, {7, 3, 5}}, {1, {6, 9}}, {2, {4}}};
    for (const auto& e : expected) {
        const auto list = properties.find_by_type(Id(sim.classes[e.cls].id));
        std::vector<int32_t> types;
        for (const auto& p : *list)
            types.push_back(p.data_type);
        EXPECT_EQ(types, e.types) << sim.classes[e.cls].name;
    }
    const auto changed = properties.find(Id(sim.classes[1].properties[1].id));
    EXPECT_EQ(changed->name, "changed");
    EXPECT_EQ(changed->description, "last change");

    EXPECT_EQ(*object.get_views(), std::vector<std::string>{"IECTC57"});
}

TEST_F(HSDASchemaLoad, AFailedLoadFailsWaitersAndALaterRetrySucceeds)
{
    struct Case {
        const char* what;
        void (*spoil)(SimHSDAServer::Schema&);
        const char* logged;
    };
    const Case cases[] = {
        {"long dataType", [](SimHSDAServer::Schema& s) { s.classes[1].properties[0].dataType = "long"; },
         "Invalid data type"},
        {"paged class browse", [](SimHSDAServer::Schema& s) { s.classesMore = true; },
         "MoreFollows Functionality not supported"},
        {"paged property browse", [](SimHSDAServer::Schema& s) { s.propertiesMore = true; },
         "MoreFollows Functionality not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimHSDAServer::Schema bad = SimHSDAServer::DefaultSchema();
        c.spoil(bad);
        m_sim->SetSchema(bad);
        HSDAServerImpl& object = Connect();
        // The object keeps retrying, so at least one failure is waited for rather than exactly
        // one.
        ASSERT_TRUE(holtar_test::eventually([&] { return object.SchemaLoadFailures() >= 1; }));
        // A waiter gets an error instead of hanging.
        EXPECT_THROW(object.WaitForSchema(), DAIS::Server::GeneralError);
        HSDAClient::Type::HomeImpl types(&object);
        EXPECT_THROW(types.find(Id(SimHSDAServer::DefaultSchema().classes[0].id)), DAIS::Server::GeneralError);
        EXPECT_FALSE(object.IsSchemaLoaded());
        EXPECT_TRUE(m_lines.has(c.logged));
        EXPECT_TRUE(m_lines.has("GetSchema threw an exception"));
        m_lines.clear();

        // The retry picks up the good schema without a new connection.
        m_sim->SetSchema(SimHSDAServer::DefaultSchema());
        ASSERT_TRUE(holtar_test::eventually([&] { return object.IsSchemaLoaded(); }));
        EXPECT_EQ(object.WaitForSchema()->classes.size(), 3u);
        // Each case destroys its object so the next Connect builds a new one against the spoiled
        // schema.
        DestroyHSDAObject(m_object);
    }
}

TEST_F(HSDASchemaLoad, ReconnectionReloadsWhileReadersKeepTheirSnapshot)
{
    HSDAServerImpl& object = Connect();
    const auto before = object.WaitForSchema();
    HSDAClient::Type::HomeImpl types(&object);
    // The iterator is taken over the first snapshot, before any reload.
    const auto iterator = types.find_by_schema(before->classModelId);

    SimHSDAServer::Schema grown = SimHSDAServer::DefaultSchema();
    grown.classes.push_back({"Counter", "{00000001-00000000-000000C1-00000004}", "pulses",
                             {{"count", "{00000001-00000000-000000D4-00000001}", "pulses", "unsignedInt"}}});
    m_sim->SetSchema(grown);
    // Cutting the reply queue forces a loss and a restore; the restore loads the grown schema.
    ASSERT_TRUE(Reconnect(object));

    const auto after = object.WaitForSchema();
    EXPECT_NE(after, before);
    EXPECT_EQ(after->classes.size(), 4u);
    // The same home, built before the reload, now answers from the new snapshot.
    EXPECT_EQ(types.find(Id(grown.classes[3].id))->name, "Counter");
    // The earlier reader and iterator still read the snapshot they began with.
    EXPECT_EQ(before->classes.size(), 3u);
    EXPECT_EQ(before->classes[2].propertyList[0].name, "closed");
    std::vector<DAIS::Type::Description> out;
    // The old iterator yields the three classes of its own snapshot, not the four of the new one.
    EXPECT_FALSE(iterator->next_n(10, out));
    EXPECT_EQ(out.size(), 3u);
}

TEST_F(HSDASchemaLoad, DestroyingWhileTheLoadWaitsForAReplyEndsPromptly)
{
    // A server that never answers the class model: the load waits on its
    // request until the object goes away.
    m_sim.reset();
    HSDAServerImpl& object = Connect();
    (void)object;
    // The request time-out is generous: a destroy that waited for it would
    // hang the test far beyond its bound.
    TAVREL::SystemObjects::Event done;
    DestroyHSDAObjectAsync(m_object, &done);
    // The destroy must end well within half the generous bound, far sooner than the request
    // time-out would allow.
    EXPECT_EQ(done.Wait(static_cast<uint32_t>(kGenerousMs / 2)), 0);
}

} // namespace
