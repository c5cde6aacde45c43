// The historical schema without a server: a whole load from hand-written
// replies (decoded by the message decoders), the loads that fail, the
// lookups, the snapshot loader's start on a connection, and the type and
// property homes and the type iterator over a snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBSnapshotLoader.h"
#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"
#include "Interfaces/TSDA/Client/TSDADataAccessSession.h"
#include "Interfaces/TSDA/Client/TSDASchema.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLDec.h"
#include "client_fixture.h"
#include "data_client_probe.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_schema_test {

namespace {

using namespace TSDAClient;
using ZEB::SnapshotState;

// Attributes shared by every hand-written reply's Result element, spliced into each body so the
// decoders accept it.
const std::string kRB = R"(RcvTime="2026-12-14T12:00:00Z" ReplyTime="2026-12-14T12:00:00Z" ClientRequestHandle="1")";
// The schema id the GetProperties reply carries.
const std::string kSchemaId = "{00000001-00000000-000000C0-00000001}";
// The id of the first and third class, and the ItemName under which their properties are browsed.
const std::string kAnalog = "{00000001-00000000-000000C1-00000001}";
// The id under which the class with no resourceID property is browsed, as the request order in the
// first test shows.
const std::string kNull = "{00000000-00000000-00000000-00000000}";

// One element carrying a single string-valued property.
std::string Prop(const std::string& name, const std::string& text)
{
    return R"(<Properties Name=")" + name + R"("><Value type="string">)" + text + "</Value></Properties>";
}

// With more set, MoreElements="true" marks a paged reply, which the loader refuses with
// "MoreFollows functionality not supported".
std::string BrowseReply(const std::string& elements, bool more = false)
{
    return std::string("<BrowseResponse") + (more ? R"( MoreElements="true")" : "") + "><BrowseResult " + kRB +
           "/>" + elements + "</BrowseResponse>";
}

// A browse element that is not an item and has children, as a class or property entry.
std::string Element(const std::string& name, const std::string& properties)
{
    return R"(<Elements Name=")" + name + R"(" IsItem="false" HasChildren="true">)" + properties + "</Elements>";
}

// A server answering from hand-written reply bodies: browse replies by the
// request's ItemName ("GetProperties" for the schema id), the catalogues by
// request name. A request without a body fails as a time-out would.
struct FakeServer {
    // Reply bodies keyed by the browse ItemName, by "GetProperties" for the schema id request, or
    // by catalogue name; asked records every key requested, in order.
    std::map<std::string, std::string> bodies;
    std::vector<std::string> asked;

    FakeServer()
    {
        bodies["GetProperties"] = "<GetPropertiesResponse><GetPropertiesResult " + kRB +
                                  R"(/><PropertyLists ItemPath="IECTC57ClassModel">)" + Prop("resourceID", kSchemaId) +
                                  "</PropertyLists></GetPropertiesResponse>";
        // The first and third class share an id; the second has none.
        bodies[""] = BrowseReply(Element("Analog", Prop("resourceID", kAnalog) + Prop("description", "measured")) +
                                 Element("NoId", Prop("description", "without id")) +
                                 Element("Twin", Prop("resourceID", kAnalog)));
        // The data types double, long and unsignedByte come out as 7, 0 and 6; long lies outside
        // the table, so it gives 0.
        bodies[kAnalog] = BrowseReply(
            Element("value", Prop("resourceID", "{00000001-00000000-000000D1-00000001}") +
                                 Prop("description", "the value") + Prop("dataType", "double")) +
            Element("count", Prop("resourceID", "{00000001-00000000-000000D1-00000002}") + Prop("dataType", "long")) +
            Element("flags", Prop("resourceID", "{00000001-00000000-000000D1-00000003}") +
                                 Prop("dataType", "unsignedByte")));
        // The id-less class's one property; boolean comes out as data type 4.
        bodies[kNull] = BrowseReply(Element("state", Prop("dataType", "boolean")));
        // AVERAGE is a name of the table (found by id 3); the other name lies outside it and gets
        // a registered id of at least 0x80000001.
        bodies["GetAggregates"] = "<GetAggregatesResponse><GetAggregatesResult " + kRB +
                                  R"(/><Aggregates Name="AVERAGE" Description="average"/>)"
                                  R"(<Aggregates Name="TSDA29_SPREAD" Description="spread"/></GetAggregatesResponse>)";
        bodies["GetItemAttributes"] = "<GetItemAttributesResponse><GetItemAttributesResult " + kRB +
                                      R"(/><ItemAttributes Name="DATA_TYPE" DataType="int" Description="type"/>)"
                                      "</GetItemAttributesResponse>";
    }

    // The key is recorded before the lookup, so a request that fails is still counted in asked; a
    // key without a body throws "Request Timeout".
    const std::string& Body(const std::string& key)
    {
        asked.push_back(key);
        const auto found = bodies.find(key);
        if (found == bodies.end())
            throw DAIS::Server::GeneralError("Request Timeout");
        return found->second;
    }

    // Each request is answered by decoding its body with the real reply decoders. A body that does
    // not decode fails the test through EXPECT_TRUE, and the reply is still returned.
    TSDASchemaSender Sender()
    {
        TSDASchemaSender s;
        s.browse = [this](OPCDAXML::HSDAReq& request) {
            // Schema id requests are answered by "GetProperties"; every other browse by its
            // ItemName, the empty name being the class browse.
            const std::string& body = Body(request.type == OPCDAXML::HSDA_GET_PROPERTIES ? "GetProperties"
                                                                                          : request.Browse.ItemName);
            auto reply = std::make_unique<OPCDAXML::HSDAResp>();
            EXPECT_TRUE(OPCDAXML::DecodeHSDAResp(body.data(), static_cast<int32_t>(body.size()), *reply)) << body;
            return reply;
        };
        s.sync = [this](OPCHDAXML::OPCHDAReq& request) {
            // Sync requests other than GetAggregates are answered with the item attributes.
            const std::string& body =
                Body(request.type == OPCHDAXML::HDA_GET_AGGREGATES ? "GetAggregates" : "GetItemAttributes");
            auto reply = std::make_unique<OPCHDAXML::OPCHDAResp>();
            EXPECT_TRUE(OPCHDAXML::DecodeTSDAResp(body.data(), static_cast<int32_t>(body.size()), *reply)) << body;
            return reply;
        };
        return s;
    }
};

// The abandon check always answers false, so the load runs to its end or throws; schemaId goes in
// and comes back updated.
std::shared_ptr<const TSDASchema> Load(FakeServer& server, CResourceID& schemaId)
{
    return GetSchema(server.Sender(), [] { return false; }, schemaId);
}

// Returns the thrown text, or "no failure" when the load completes.
std::string FailureOf(FakeServer& server)
{
    CResourceID schemaId;
    try {
        Load(server, schemaId);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

TEST(TSDASchemaReaders, AWholeLoadFromTheRepliesAndItsLookups)
{
    FakeServer server;
    CResourceID schemaId;
    const auto schema = Load(server, schemaId);
    ASSERT_TRUE(schema);
    // One request each, classes in reply order, the catalogues last.
    EXPECT_EQ(server.asked, (std::vector<std::string>{"GetProperties", "", kAnalog, kNull, kAnalog, "GetAggregates",
                                                      "GetItemAttributes"}));
    // The loaded schema id is written back into the caller's variable as well as into the
    // snapshot.
    EXPECT_EQ(schemaId, CResourceID(kSchemaId));
    EXPECT_EQ(schema->schemaId, CResourceID(kSchemaId));

    ASSERT_EQ(schema->classes.size(), 3u);
    const TSDAClass& analog = schema->classes[0];
    EXPECT_EQ(analog.name, "Analog");
    EXPECT_EQ(analog.description, "measured");
    EXPECT_EQ(CResourceID(analog.schema_id), CResourceID(kSchemaId));
    // Data types by the table; a text outside it gives 0.
    std::vector<int32_t> types;
    for (const auto& p : analog.properties)
        types.push_back(p.data_type);
    EXPECT_EQ(types, (std::vector<int32_t>{7, 0, 6}));
    EXPECT_EQ(analog.properties[0].description, "the value");

    // Equal ids: the first class in reply order; the null id finds the class without one.
    EXPECT_EQ(schema->FindClassByID(CResourceID(kAnalog))->name, "Analog");
    EXPECT_EQ(schema->FindClassByID(CResourceID(kNull))->name, "NoId");
    // FindClassByName returns a pointer into the snapshot's own vector, and matches case exactly:
    // "twin" finds nothing.
    EXPECT_EQ(schema->FindClassByName("Twin"), &schema->classes[2]);
    EXPECT_EQ(schema->FindClassByName("twin"), nullptr);
    EXPECT_EQ(schema->FindPropertyByID(CResourceID("{00000001-00000000-000000D1-00000003}"))->name, "flags");
    // FindPropertyByName searches across classes: state belongs to NoId.
    EXPECT_EQ(schema->FindPropertyByName("state")->data_type, 4);
    // Twin was browsed under Analog's id, so it got the same properties, count among them.
    EXPECT_EQ(schema->classes[2].FindPropertyByName("count")->data_type, 0);
    EXPECT_EQ(schema->FindPropertyByID(CResourceID("{00000009-00000000-00000000-00000009}")), nullptr);

    // The catalogues: a name of the table by its id, another by its registered id.
    ASSERT_EQ(schema->aggregates.size(), 2u);
    ASSERT_NE(schema->FindAggregate(3), nullptr);
    EXPECT_EQ(schema->FindAggregate(3)->name, "AVERAGE");
    EXPECT_EQ(schema->FindAggregate(3)->description, "average");
    const uint32_t spread = schema->aggregates[1].aggregate_id;
    EXPECT_GE(spread, 0x80000001u);
    EXPECT_EQ(schema->FindAggregate(spread)->name, "TSDA29_SPREAD");
    // Schema lookups of unknown ids return nullptr; only the homes turn that into an exception.
    EXPECT_EQ(schema->FindAggregate(999), nullptr);
    ASSERT_NE(schema->FindAttribute(1), nullptr);
    EXPECT_EQ(schema->FindAttribute(1)->data_type, SV_INT);
    EXPECT_EQ(schema->FindAttribute(1)->description, "type");
    EXPECT_EQ(schema->FindAttribute(2), nullptr);
}

TEST(TSDASchemaReaders, ALoadWithoutAllFourPartsFails)
{
    struct Case {
        const char* what;
        void (*spoil)(FakeServer&);
        std::string failure;
        // The count includes the request that failed. For example, the paged property browse ends
        // at the fourth, kNull's browse, after the schema id, the class browse and Analog's
        // browse.
        size_t asked; // requests sent before the load ended
    };
    const Case cases[] = {
        {"the schema id request fails", [](FakeServer& s) { s.bodies.erase("GetProperties"); }, "Request Timeout",
         1},
        {"a paged class browse",
         [](FakeServer& s) { s.bodies[""] = BrowseReply(Element("Analog", Prop("resourceID", kAnalog)), true); },
         "MoreFollows functionality not supported", 2},
        {"a paged property browse", [](FakeServer& s) { s.bodies[kNull] = BrowseReply("", true); },
         "MoreFollows functionality not supported", 4},
        {"a class's property browse fails", [](FakeServer& s) { s.bodies.erase(kAnalog); }, "Request Timeout", 3},
        {"the aggregates fail", [](FakeServer& s) { s.bodies.erase("GetAggregates"); }, "Request Timeout", 6},
        {"the aggregates answered by another reply",
         [](FakeServer& s) { s.bodies["GetAggregates"] = s.bodies["GetItemAttributes"]; },
         "Unexpected reply to GetAggregates", 6},
        {"the attributes fail", [](FakeServer& s) { s.bodies.erase("GetItemAttributes"); }, "Request Timeout", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server;
        c.spoil(server);
        EXPECT_EQ(FailureOf(server), c.failure);
        EXPECT_EQ(server.asked.size(), c.asked);
    }
}

TEST(TSDASchemaReaders, ASchemaIdMissingFromTheReplyKeepsTheOneHeld)
{
    FakeServer server;
    server.bodies["GetProperties"] = "<GetPropertiesResponse><GetPropertiesResult " + kRB +
                                     R"(/><PropertyLists ItemPath="IECTC57ClassModel"/></GetPropertiesResponse>)";
    CResourceID schemaId(kAnalog);
    const auto schema = Load(server, schemaId);
    ASSERT_TRUE(schema);
    // The id the caller held survives, and it is also stamped on every class.
    EXPECT_EQ(schema->schemaId, CResourceID(kAnalog));
    EXPECT_EQ(CResourceID(schema->classes[0].schema_id), CResourceID(kAnalog));
}

TEST(TSDASchemaReaders, AnAbandonedLoadEndsAtItsNextStepWithoutASchema)
{
    // Abandoned from the n-th check on: nothing is asked after it.
    for (int after = 0; after < 7; ++after) { // a whole load checks 7 times
        SCOPED_TRACE(after);
        FakeServer server;
        int checks = 0;
        size_t askedWhenAbandoned = 0;
        CResourceID schemaId;
        const auto schema = GetSchema(
            server.Sender(),
            [&] {
                if (checks++ < after)
                    return false;
                askedWhenAbandoned = server.asked.size();
                return true;
            },
            schemaId);
        EXPECT_FALSE(schema);
        EXPECT_EQ(server.asked.size(), askedWhenAbandoned);
        // The load stops at the first true answer: no check runs after it.
        EXPECT_EQ(checks, after + 1);
    }
}

// A load that counts its calls; the loader is told of connections.
TEST(SnapshotLoader, LoadUnlessCurrentLeavesALoadedOrRunningSchemaAlone)
{
    std::atomic<int> calls{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> fail{false};
    ZEB::SnapshotLoader<int> loader(
        "TestLoader",
        [&](const std::function<bool()>& abandoned) -> std::shared_ptr<const int> {
            // Each call's number becomes the snapshot's value, so a snapshot shows which call
            // produced it. hold keeps a load running until it is abandoned; fail makes it throw.
            const int n = ++calls;
            while (hold && !abandoned())
                std::this_thread::yield();
            if (fail)
                throw std::runtime_error("load failed");
            return std::make_shared<int>(n);
        },
        60000, 60000);
    loader.LoadUnlessCurrent(); // the first connection
    ASSERT_EQ(loader.Wait().state, SnapshotState::Loaded);
    // While a snapshot is loaded, LoadUnlessCurrent starts nothing: calls stays 1.
    loader.LoadUnlessCurrent(); // a restore while loaded
    EXPECT_EQ(*loader.Wait().snapshot, 1);
    EXPECT_EQ(calls.load(), 1);

    // Two restores while a load runs: it goes on, once.
    loader.Unreachable();
    hold = true;
    loader.LoadUnlessCurrent();
    ASSERT_TRUE(holtar_test::eventually([&] { return calls.load() == 2; }));
    // A second request while the load runs does not start another; the running one ends with
    // snapshot 2.
    loader.LoadUnlessCurrent();
    hold = false;
    EXPECT_EQ(*loader.Wait().snapshot, 2);
    EXPECT_EQ(calls.load(), 2);

    // After a failure (long back-off) a restore loads at once.
    loader.Unreachable();
    fail = true;
    loader.LoadUnlessCurrent();
    // The third call threw, so Wait reports Failed rather than keeping the older snapshot.
    EXPECT_EQ(loader.Wait().state, SnapshotState::Failed);
    fail = false;
    loader.LoadUnlessCurrent();
    // A restore after a failure loads at once instead of waiting out the back-off: the fourth call
    // gives 4.
    EXPECT_EQ(*loader.Wait().snapshot, 4);
}

// ---- homes over a fixed snapshot

class FakeSource : public TSDASchemaSource {
public:
    // Throws when no schema is set; the homes ask the source on each call, so replacing or
    // clearing the pointer changes every later lookup.
    std::shared_ptr<const TSDASchema> WaitForSchema() override
    {
        if (!schema)
            throw ZEBCommManagement::NetworkError("TSDA Server is unreachable.");
        return schema;
    }
    std::shared_ptr<const TSDASchema> schema;
};

// Only container.high and fragment.low are set, the rest keep their defaults; the tests read, for
// example, Id(100) as the schema, Id(2) as C2 and Id(21) as C2.p1.
CResourceID Id(uint32_t low)
{
    DAIS::ResourceID id;
    id.container.high = 1;
    id.fragment.low = low;
    return CResourceID(id);
}

// Classes C1..C3 with 1..3 properties; C3's first property has C2's first id.
std::shared_ptr<const TSDASchema> ThreeClasses()
{
    // The property hook changes nothing.
    return holtar_test::ThreeClasses<TSDASchema>(&TSDASchema::schemaId, &TSDAClass::properties, Id,
                                                 [](DAIS::Property::Description&) {});
}

using holtar_test::Names;

using holtar_test::ErrorText;

TEST(TSDATypeHome, FindsClassesAndIteratesTheSchema)
{
    FakeSource source;
    source.schema = ThreeClasses();
    HDA::TypeHomeImpl home(&source);
    EXPECT_EQ(home.find(Id(2))->name, "C2");
    EXPECT_EQ(CResourceID(home.find(Id(2))->schema_id), Id(100));
    // An unknown class id and a non-schema id each throw UnknownResourceID, with different texts.
    EXPECT_EQ(ErrorText<DAIS::Type::Home::UnknownResourceID>([&] { home.find(Id(9)); }), "Unknown Type ID");
    EXPECT_EQ(ErrorText<DAIS::Type::Home::UnknownResourceID>([&] { home.find_by_schema(Id(101)); }),
              "Unknown Schema Resource ID");

    const auto it = home.find_by_schema(Id(100));
    // Five placeholder entries show that next_n overwrites out instead of appending.
    std::vector<DAIS::Type::Description> out(5);
    EXPECT_TRUE(it->next_n(2, out));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"C1", "C2"}));
    EXPECT_FALSE(it->next_n(2, out));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"C3"}));
    EXPECT_FALSE(it->next_n(2, out));
    EXPECT_TRUE(out.empty());
    // A clone of the exhausted iterator starts at the first class; reset too.
    const auto copy = it->clone();
    EXPECT_TRUE(copy->next_n(1, out));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"C1"}));
    it->reset();
    EXPECT_FALSE(it->next_n(10, out));
    EXPECT_EQ(out.size(), 3u);

    // The iterator keeps its snapshot when the schema is replaced.
    source.schema = std::make_shared<TSDASchema>();
    EXPECT_TRUE(copy->next_n(1, out));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"C2"}));

    source.schema.reset();
    // With no schema, find waits on the source and gets its NetworkError.
    EXPECT_EQ(ErrorText<ZEBCommManagement::NetworkError>([&] { home.find(Id(1)); }), "TSDA Server is unreachable.");
}

TEST(TSDAPropertyHome, FindsPropertiesInSchemaOrder)
{
    FakeSource source;
    source.schema = ThreeClasses();
    HDA::PropertyHomeImpl home(&source);
    // C3's first property shares this id: find returns the first in schema order, C2's.
    EXPECT_EQ(home.find(Id(21))->name, "C2.p1"); // the first of two with that id
    // Results follow the order of the requested ids.
    const auto each = home.find_each({Id(33), Id(11)});
    ASSERT_EQ(each->size(), 2u);
    EXPECT_EQ((*each)[0].name, "C3.p3");
    EXPECT_EQ((*each)[1].name, "C1.p1");
    // One unknown id in the middle fails the whole call.
    EXPECT_EQ(ErrorText<DAIS::Property::Home::UnknownResourceID>([&] { home.find_each({Id(11), Id(99), Id(12)}); }),
              "Unknown Property ID");
    const auto byType = home.find_by_type(Id(3));
    ASSERT_EQ(byType->size(), 3u);
    EXPECT_EQ((*byType)[2].name, "C3.p3");
    EXPECT_EQ(ErrorText<DAIS::Property::Home::UnknownResourceID>([&] { home.find_by_type(Id(4)); }),
              "Unknown Type ID");
    // Refused without a schema wait.
    source.schema.reset();
    // find_by_node is refused even with no schema, so the refusal comes before any wait on the
    // source; find, by contrast, waits and gets the NetworkError.
    EXPECT_EQ(ErrorText<ZEB::GeneralError>([&] { home.find_by_node(Id(1)); }),
              "Find by Node operation not supported");
    EXPECT_EQ(ErrorText<ZEBCommManagement::NetworkError>([&] { home.find(Id(11)); }), "TSDA Server is unreachable.");
}

} // namespace

}  // namespace file_schema_test
