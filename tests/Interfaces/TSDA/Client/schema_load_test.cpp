// The historical client's schema against the simulated TSDA server: loaded
// after the connection and served by the data-access session's homes, a
// failed load releasing waiters with "TSDA Server is unreachable." and
// retried, a connection error during the load, a reload after reconnection
// with readers keeping their snapshot, and destruction during a load.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "data_client_probe.h"
#include "log_capture.h"
#include "tsda_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_schema_load_test {

namespace {

using holtar_sim::ClassModel;
using holtar_sim::SimTSDAServer;
using holtar_test::kGenerousMs;
using TSDAClient::CResourceID;
using TSDAClient::TSDAServerImpl;
using Action = SimTSDAServer::Action;

using holtar_test::ErrorText;

class TSDASchemaLoad : public holtar_test::TSDAFixture {
protected:
    holtar_test::LineCapture m_lines;
};

TEST_F(TSDASchemaLoad, LoadsAfterTheConnectionAndTheSessionHomesAnswerFromIt)
{
    SimTSDAServer::Schema served;
    served.model.classes[1].properties[0].dataType = "long"; // not in the table: type 0
    m_sim->SetSchema(served);
    TSDAServerImpl& object = Connect();
    const auto schema = object.WaitForSchema();
    ASSERT_TRUE(schema);
    EXPECT_TRUE(object.IsSchemaReady());
    const ClassModel& model = served.model;
    EXPECT_EQ(schema->schemaId, CResourceID(model.classModelId));
    // The id request, the class browse, one browse per class, two catalogues;
    // none of them among the scripted requests.
    EXPECT_EQ(m_sim->SchemaRequests(), 7);
    EXPECT_TRUE(m_sim->Requests().empty());

    const struct {
        size_t cls;
        std::vector<int32_t> types;
    } expected[] = {{0, {7, 3, 5}}, {1, {0, 9}}, {2, {4}}};
    ASSERT_EQ(schema->classes.size(), 3u);
    for (const auto& e : expected) {
        std::vector<int32_t> types;
        for (const auto& p : schema->classes[e.cls].properties)
            types.push_back(p.data_type);
        EXPECT_EQ(types, e.types) << model.classes[e.cls].name;
    }
    // The catalogues, names outside the tables under registered ids.
    ASSERT_EQ(schema->aggregates.size(), 2u);
    EXPECT_EQ(schema->FindAggregate(3)->name, "AVERAGE");
    EXPECT_EQ(schema->aggregates[1].name, "SIM_SPREAD");
    EXPECT_GE(schema->aggregates[1].aggregate_id, 0x80000001u);
    ASSERT_EQ(schema->attributes.size(), 2u);
    EXPECT_EQ(schema->FindAttribute(1)->name, "DATA_TYPE");
    EXPECT_EQ(schema->attributes[1].name, "SIM_OWNER");
    EXPECT_EQ(schema->attributes[1].data_type, SV_STRING);
    EXPECT_EQ(schema->attributes[1].description, "owner");

    // The data-access session serves the schema through its homes.
    const auto session = object.create_data_access_session("schema reader");
    DAIS::Type::Home* types = session->type_home();
    EXPECT_EQ(types->find(CResourceID(model.classes[2].id))->name, "Breaker");
    const auto iterator = types->find_by_schema(CResourceID(model.classModelId));
    std::vector<DAIS::Type::Description> out;
    EXPECT_TRUE(iterator->next_n(2, out));
    EXPECT_EQ(out.size(), 2u);
    EXPECT_FALSE(iterator->next_n(2, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "Breaker");
    const auto properties = session->property_home()->find_by_type(CResourceID(model.classes[0].id));
    ASSERT_EQ(properties->size(), 3u);
    EXPECT_EQ((*properties)[2].name, "limit");
    EXPECT_EQ(session->property_home()->find(CResourceID(model.classes[1].properties[1].id))->description,
              "last change");
}

TEST_F(TSDASchemaLoad, AFailedLoadReleasesWaitersAndALaterRetrySucceeds)
{
    struct Case {
        const char* what;
        void (*spoil)(SimTSDAServer::Schema&);
        const char* cause;
    };
    const Case cases[] = {
        {"paged class browse", [](SimTSDAServer::Schema& s) { s.model.classesMore = true; },
         "MoreFollows functionality not supported"},
        {"paged property browse", [](SimTSDAServer::Schema& s) { s.model.propertiesMore = true; },
         "MoreFollows functionality not supported"},
        {"attributes refused", [](SimTSDAServer::Schema& s) { s.failures["GetItemAttributes"] = Action::Fault; },
         "Fault Response received"},
        {"unreadable aggregates", [](SimTSDAServer::Schema& s) { s.failures["GetAggregates"] = Action::Garbage; },
         "Response Decode Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimTSDAServer::Schema bad;
        c.spoil(bad);
        m_sim->SetSchema(bad);
        TSDAServerImpl& object = Connect();
        ASSERT_TRUE(holtar_test::eventually([&] { return object.SchemaLoadFailures() >= 1; }));
        // A waiter gets the error callers know instead of hanging; the cause is logged.
        EXPECT_EQ(ErrorText<ZEBCommManagement::NetworkError>([&] { object.WaitForSchema(); }),
                  "TSDA Server is unreachable.");
        const auto session = object.create_data_access_session("s");
        EXPECT_EQ(ErrorText<ZEBCommManagement::NetworkError>(
                      [&] { session->type_home()->find(CResourceID(bad.model.classes[0].id)); }),
                  "TSDA Server is unreachable.");
        EXPECT_FALSE(object.IsSchemaReady());
        EXPECT_TRUE(m_lines.has(std::string("TSDA schema could not be loaded: ") + c.cause));

        // The retries go on by themselves; the repaired server is loaded.
        m_sim->SetSchema(SimTSDAServer::Schema());
        ASSERT_TRUE(holtar_test::eventually([&] { return object.IsSchemaReady(); }));
        EXPECT_EQ(object.WaitForSchema()->classes.size(), 3u);
        EXPECT_EQ(object.SchemaLoadFailures(), 0u);
        m_lines.clear();
    }
}

TEST_F(TSDASchemaLoad, AConnectionErrorDuringTheLoadReleasesItsWaiters)
{
    SimTSDAServer::Schema silent;
    silent.failures["GetAggregates"] = Action::Silent; // the load waits on it
    m_sim->SetSchema(silent);
    TSDAServerImpl& object = Connect();
    TAVREL::SystemObjects::Event waiting(true);
    std::string error;
    std::jthread waiter([&] {
        waiting.Set();
        error = ErrorText<ZEBCommManagement::NetworkError>([&] { object.WaitForSchema(); });
    });
    ASSERT_EQ(waiting.Wait(static_cast<uint32_t>(kGenerousMs)), 0);
    ASSERT_TRUE(m_sim->WaitSchemaRequests(6, kGenerousMs)); // up to the aggregates
    m_sim->SetSchema(SimTSDAServer::Schema());              // the next load succeeds
    ASSERT_TRUE(Reconnect(object));
    waiter.join();
    EXPECT_EQ(error, "TSDA Server is unreachable.");
    // The load cut short is no failure of the server's; the restore loads anew.
    ASSERT_TRUE(holtar_test::eventually([&] { return object.IsSchemaReady(); }));
    EXPECT_EQ(object.SchemaLoadFailures(), 0u);
    EXPECT_FALSE(m_lines.has("TSDA schema could not be loaded: TSDA Server is unreachable."));
}

TEST_F(TSDASchemaLoad, ReconnectionReloadsWhileReadersKeepTheirSnapshot)
{
    TSDAServerImpl& object = Connect();
    const auto before = object.WaitForSchema();
    const auto session = object.create_data_access_session("s");
    const auto iterator = session->type_home()->find_by_schema(before->schemaId);

    SimTSDAServer::Schema grown;
    grown.model.classes.push_back({"Counter", "{00000001-00000000-000000C1-00000004}", "pulses",
                                   {{"count", "{00000001-00000000-000000D4-00000001}", "pulses", "unsignedInt"}}});
    m_sim->SetSchema(grown);
    ASSERT_TRUE(Reconnect(object));

    const auto after = object.WaitForSchema();
    EXPECT_NE(after, before);
    EXPECT_EQ(after->classes.size(), 4u);
    EXPECT_EQ(session->type_home()->find(CResourceID(grown.model.classes[3].id))->name, "Counter");
    // The earlier reader and iterator still read the snapshot they began with.
    EXPECT_EQ(before->classes.size(), 3u);
    EXPECT_EQ(before->classes[2].properties[0].name, "closed");
    std::vector<DAIS::Type::Description> out;
    EXPECT_FALSE(iterator->next_n(10, out));
    EXPECT_EQ(out.size(), 3u);
}

TEST_F(TSDASchemaLoad, DestroyingWhileTheLoadWaitsForAReplyEndsPromptly)
{
    SimTSDAServer::Schema silent;
    silent.failures["Browse"] = Action::Silent;
    m_sim->SetSchema(silent);
    Connect();
    ASSERT_TRUE(m_sim->WaitSchemaRequests(2, kGenerousMs)); // the class browse waits
    // The request time-out is generous: a destroy that waited for it would
    // end far beyond this bound.
    TAVREL::SystemObjects::Event done(true);
    std::thread destroyer([&] {
        DestroyTSDAObject(&m_object);
        done.Set();
    });
    EXPECT_EQ(done.Wait(static_cast<uint32_t>(kGenerousMs / 2)), 0);
    destroyer.join();
}

} // namespace

}  // namespace file_schema_load_test
