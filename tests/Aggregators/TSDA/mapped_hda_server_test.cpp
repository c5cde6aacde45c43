// The mapped historical server under the aggregated TSDA server: the
// database checks of its construction, its session map, its historical
// tags and what it answers without any remote server.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Aggregators/Mapped/MappedTag.h"
#include "Aggregators/TSDA/MappedHDAISSessionImpl.h"
#include "Interfaces/Common/ZEBLog.h"
#include "agtsda_fixture.h"
#include "log_capture.h"

namespace agtsda_test {
namespace {

// CheckMappingDBVersion gives an empty string on success and one of two texts otherwise; the first
// character is dropped. For "V2.9" the remainder is "2.9", major 2, minor 9, and 9 < 10, so it is
// refused; "V10.0" passes on its major alone.
TEST(MappingDBVersion, TwoTenOrLaterPassesAndTheRestIsNamed)
{
    // Text for a version found but below 2.10.
    const std::string old = "Mapping Database version 2.10 or later required";
    // Text when no version can be read, as when there is no full stop.
    const std::string none = "Could not determine Mapping Database version";
    const struct {
        const char* text;
        std::string error;
    } cases[] = {
        {"V2.10", ""},      {"V3.0", ""},    {"X2.10beta", ""}, {"V10.0", ""},   {"V2.9", old},
        {"V2.09", old},     {"V2.1", old},   {"V1.99", old},    {"V.5", old},    {"V210", none},
        {"V", none},        {"", none},      {"2.10", old}, // the first character is dropped: ".10"
    };
    // The failing row's version string is added to the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(c.error, DAIS::HDA::CheckMappingDBVersion(c.text)) << c.text;
    // Only 99 characters after the first count: a full stop past them is not seen.
    EXPECT_EQ(none, DAIS::HDA::CheckMappingDBVersion("V" + std::string(99, '2') + ".10"));
    // Here the full stop is at character 98 after the first, within the read span, so the version
    // is read and passes.
    EXPECT_EQ("", DAIS::HDA::CheckMappingDBVersion("V" + std::string(97, '2') + ".1"));
}

// ---------------------------------------------------------------------------
// Construction: one case per process (the mapping database opens once).

struct BuildCase {
    // Prefix of the test name.
    const char* name;
    const char* sql;        // run on the fixture before building (empty: none)
    // Application name passed to BuildServer.
    const char* app;
    bool unreachable;       // a data source that cannot be opened
    const char* error;      // empty: built
};

// Each case expects either a built server or this exact DBAccessError text: version rows set
// through SQL, an empty or unknown application, every model pair ended, or a data source that
// cannot be reached.
const BuildCase kBuildCases[] = {
    {"V2_10", "UPDATE Version SET Version = 'V2.10'", kApp, false, ""},
    {"V3_0", "UPDATE Version SET Version = 'V3.0'", kApp, false, ""},
    {"V2_9", "UPDATE Version SET Version = 'V2.9'", kApp, false, "Mapping Database version 2.10 or later required"},
    {"V2_09", "UPDATE Version SET Version = 'V2.09'", kApp, false, "Mapping Database version 2.10 or later required"},
    {"V210", "UPDATE Version SET Version = 'V210'", kApp, false, "Could not determine Mapping Database version"},
    {"V", "UPDATE Version SET Version = 'V'", kApp, false, "Could not determine Mapping Database version"},
    {"EmptyApplication", "", "", false, "Application name undefined"},
    {"UnknownApplication", "", "X", false, "Application name unknown: 'X'"},
    {"EveryPairEnded", "UPDATE ModelPairs SET EndTime = '2022-01-01 00:00:00'", kApp, false,
     "Could not locate a model pair"},
    {"Unreachable", "", kApp, true, "Could not connect to the Mapping Database"},
};

// Combine pairs every build case with every database target.
class Construction : public ::testing::TestWithParam<std::tuple<BuildCase, db_test::Target>> {};

TEST_P(Construction, BuildsOrNamesWhatIsWrong)
{
    const BuildCase& c = std::get<0>(GetParam());
    db_test::ScratchDatabase scratch;
    mapdb_test::MappedDatabase db;
    bool skipped = false;
    // Sets up the fixture database and gives an error text; when skipped is set, the text is the
    // reason for the skip.
    const std::string made = MakeFixtureDB(std::get<1>(GetParam()), scratch, db, skipped);
    if (skipped)
        GTEST_SKIP() << made;
    ASSERT_EQ("", made);
    // An empty sql string means no change to the fixture.
    if (*c.sql != '\0') {
        ASSERT_EQ("", RunSql(db, c.sql));
    }
    // For a database of type 1, a path in a directory that does not exist; otherwise a connection
    // to port 1 on the local host.
    if (c.unreachable)
        db.dataSource = db.type == 1 ? "sqlite:/nonexistent-dir/mapped.db" : "host=127.0.0.1 port=1 dbname=none";

    // Capture starts before building, so the log lines written during construction are seen.
    holtar_test::LineCapture capture;
    try {
        ServerPtr server = BuildServer(db, c.app);
        // Reaching here is right only for cases that expect no error.
        EXPECT_STREQ("", c.error) << "built";
        EXPECT_EQ("TSDAMapped", server->GetPairName());
        EXPECT_EQ(1, server->GetAppIndex());
    } catch (const DAIS::DBAccessError& e) {
        EXPECT_STREQ(c.error, e.what());
        EXPECT_TRUE(capture.has(c.error)) << "logged whatever the masks say";
    }
}

// Gives names such as "V2_10_" followed by the target name.
std::string BuildCaseName(const ::testing::TestParamInfo<std::tuple<BuildCase, db_test::Target>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + db_test::TargetName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Cases, Construction,
                         ::testing::Combine(::testing::ValuesIn(kBuildCases),
                                            ::testing::ValuesIn(db_test::AllTargets())),
                         BuildCaseName);

// ---------------------------------------------------------------------------
// The built server.

class MappedHDAServer : public AgDB {};
INSTANTIATE_TEST_SUITE_P(Providers, MappedHDAServer, ::testing::ValuesIn(db_test::AllTargets()), ProviderName);

// Kind, status, views and the value limit come from the server itself; no remote server is made
// for them.
TEST_P(MappedHDAServer, AnswersOfItsOwnWithoutAnyRemoteServer)
{
    ServerPtr server = BuildServer(db_);
    DAIS::HDAServer& hda = *server;
    EXPECT_EQ(4, hda.server_kind());
    const DAIS::ServerStatus status = hda.status();
    EXPECT_EQ("TAVREL TSDA Aggregator", status.vendor_info);
    EXPECT_EQ(0u, status.server_state);
    EXPECT_EQ(1u, status.major_version);
    EXPECT_EQ(0u, status.minor_version);
    EXPECT_EQ(0u, status.build_number);
    EXPECT_TRUE(hda.get_views()->empty());

    // The global log mask is saved and set to the flow mask, so max_returned_values logs its entry
    // and its result; it is restored after the check.
    const uint32_t saved = TSDAagLogMask;
    TSDAagLogMask = TSDAAG_LOG_FLOW_MASK;
    holtar_test::LineCapture capture;
    EXPECT_EQ(10000, hda.max_returned_values());
    EXPECT_TRUE(capture.has("AggregatedServerImpl::do_max_returned_values"));
    EXPECT_TRUE(capture.has("Returning: 10000"));
    TSDAagLogMask = saved;
    // The count stays zero after these calls, so none of them reached out to a remote server.
    EXPECT_EQ(0u, server->RemServerCount()) << "no remote server is asked";

    // Data access is refused, and the refused name stays free.
    for (int i = 0; i < 2; ++i) {
        // Asked twice, so a refused attempt is shown not to hold the name "da".
        try {
            hda.create_data_access_session("da");
            ADD_FAILURE() << "a data-access session was made";
        } catch (const DAIS::Server::GeneralError& e) {
            EXPECT_STREQ("Data Access not supported", e.what());
        }
    }
    // Giving a view does not change the refusal.
    EXPECT_THROW(hda.create_data_access_session("da", "view"), DAIS::Server::GeneralError);
}

TEST_P(MappedHDAServer, AnOpenSessionNameIsRefusedUntilItsSessionEnds)
{
    ServerPtr server = BuildServer(db_);
    std::shared_ptr<DAIS::HDA::Session> first = server->create_historical_data_access_session("s1");
    ASSERT_TRUE(first);
    EXPECT_EQ("s1", first->status().name);
    try {
        // A second session under an open name is refused even with a view; the text speaks of a
        // Data Access session.
        server->create_historical_data_access_session("s1", "view");
        ADD_FAILURE() << "a second session of one name";
    } catch (const DAIS::Server::DuplicateName& e) {
        EXPECT_STREQ("A Data Access session with this name already exists", e.what());
    }
    std::shared_ptr<DAIS::HDA::Session> other = server->create_historical_data_access_session("s2", "view");
    EXPECT_EQ(2u, server->SessionCount());
    // destroy takes the session out of the server's map, and the name becomes free.
    first->destroy();
    EXPECT_EQ(1u, server->SessionCount());
    std::shared_ptr<DAIS::HDA::Session> again = server->create_historical_data_access_session("s1");
    // The freed name gives a new session object.
    EXPECT_NE(first, again);
    // A session dropped without destroy frees its name as well.
    again.reset();
    // Dropping the last reference without destroy frees the name just as destroy does.
    EXPECT_TRUE(server->create_historical_data_access_session("s1"));
}

TEST_P(MappedHDAServer, ConcurrentCreationsOfOneNameMakeOneSession)
{
    ServerPtr server = BuildServer(db_);
    // Atomic, because every thread counts into them.
    std::atomic<int> made{0}, refused{0};
    std::vector<std::shared_ptr<DAIS::HDA::Session>> sessions(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sessions.size(); ++i) {
        // Each thread writes only its own slot of sessions.
        threads.emplace_back([&, i] {
            try {
                sessions[i] = server->create_historical_data_access_session("shared");
                ++made;
            } catch (const DAIS::Server::DuplicateName&) {
                ++refused;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Exactly one of the eight creations wins; the other seven get DuplicateName.
    EXPECT_EQ(1, made.load());
    EXPECT_EQ(7, refused.load());
    EXPECT_EQ(1u, server->SessionCount());
}

TEST_P(MappedHDAServer, HistoricalTagsByKindTheFirstOfAKeyKept)
{
    ServerPtr server = BuildServer(db_);
    // The count before any tag is made here, since the built server may already keep some tags.
    const size_t kept = server->KeptTagCount();
    DAIS::ServerItemIdentification byId;
    // Type 0 identifies by item id; type 1 below identifies by path name.
    byId.type = 0;
    byId.item = Item(Bay(1, 1, 1));
    auto first = server->CreateHDATag(byId);
    ASSERT_NE(nullptr, first.tag);
    // The first tag of a key is kept by the server, so nothing is handed to the caller to own.
    EXPECT_EQ(nullptr, first.owned) << "the server keeps the first tag of a key";
    auto second = server->CreateHDATag(byId);
    ASSERT_NE(nullptr, second.tag);
    EXPECT_NE(first.tag, second.tag);
    // A later tag of the same key is new, owned by the caller through owned, and not kept.
    EXPECT_EQ(second.tag, second.owned.get()) << "a later tag of the key is the caller's";
    EXPECT_EQ(server.get(), second.tag->GetServer());

    DAIS::ServerItemIdentification byPath;
    byPath.type = 1;
    byPath.pathName = "any/path";
    auto path = server->CreateHDATag(byPath);
    ASSERT_NE(nullptr, path.tag);
    // Path tags are keyed by their path name string.
    auto* keyed = dynamic_cast<DAIS::HDA::CMappedHDAISTag<std::string>*>(path.tag);
    ASSERT_NE(nullptr, keyed);
    EXPECT_EQ("any/path", keyed->GetKey());
    // Only the first id tag and the path tag are kept.
    EXPECT_EQ(kept + 2, server->KeptTagCount());

    holtar_test::LineCapture capture;
    DAIS::ServerItemIdentification other;
    other.type = 2;
    // Type 2 is neither id nor path: no tag is made, the refusal is logged, and the kept count is
    // unchanged.
    auto none = server->CreateHDATag(other);
    EXPECT_EQ(nullptr, none.tag);
    EXPECT_TRUE(capture.has("Invalid Item ID Type (2)"));
    EXPECT_EQ(kept + 2, server->KeptTagCount());
}

TEST_P(MappedHDAServer, KeptTagsAndTheirBindingsAreFoundByIdentificationIdentifiersOrPath)
{
    ServerPtr server = BuildServer(db_);
    DAIS::ServerItemIdentification byId;
    byId.type = 0;
    byId.item = Item(Bay(1, 1, 1));
    DAIS::ServerItemIdentification byPath;
    byPath.type = 1;
    byPath.pathName = "any/path";
    DAIS::HDA::CHDAISTag* const idTag = server->CreateHDATag(byId).tag;
    DAIS::HDA::CHDAISTag* const pathTag = server->CreateHDATag(byPath).tag;
    auto later = server->CreateHDATag(byId); // not kept: the look-ups give the first
    ASSERT_NE(nullptr, later.owned);

    // Bindings in two model pairs: the id tag is bound in A, the path tag in B.
    DAIS::HDA::ModelPairRecord pairA, pairB;
    // FindTag gives the mapped tag of the id, whose model B instance is then put into the id tag's
    // binding.
    auto* mapped = dynamic_cast<DAIS::CMappedTag*>(server->FindTag(byId));
    ASSERT_NE(nullptr, mapped);
    MappingAPI::Instance* const instance = mapped->GetModelBInstance();
    ASSERT_NE(nullptr, instance);
    dynamic_cast<DAIS::HDA::CMappedHDAISTag<DAIS::ItemID>&>(*idTag).AddBinding({&pairA, instance, nullptr});
    // The path tag is bound in pair B without any instance.
    dynamic_cast<DAIS::HDA::CMappedHDAISTag<std::string>&>(*pathTag).AddBinding({&pairB, nullptr, nullptr});

    DAIS::ServerItemIdentification unknownId = byId;
    // A bay for which no tag is made in this test.
    unknownId.item = Item(Bay(2, 1, 1));
    DAIS::ServerItemIdentification unknownPath = byPath;
    unknownPath.pathName = "no/path";
    const struct {
        const char* name;
        // Expected from lookup by identification and by the key alone; null when unknown.
        DAIS::HDA::CHDAISTag* tag; // by identification, and by its key alone
        const DAIS::ServerItemIdentification& id;
        const DAIS::HDA::ModelPairRecord* boundIn;
    } cases[] = {
        {"identifiers", idTag, byId, &pairA},
        {"path", pathTag, byPath, &pairB},
        {"unknown identifiers", nullptr, unknownId, nullptr},
        {"unknown path", nullptr, unknownPath, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lookup by the full identification and by the key alone must give the same tag.
        EXPECT_EQ(c.tag, server->FindHDATag(c.id));
        EXPECT_EQ(c.tag, c.id.type == 0 ? server->FindHDATag(c.id.item) : server->FindHDATag(c.id.pathName));
        // Every case is tried against both pairs: a binding is found only in the pair it was added
        // to.
        for (const DAIS::HDA::ModelPairRecord* pair : {&pairA, &pairB}) {
            const auto binding = server->FindHDABinding(c.id, pair);
            const auto byKey = c.id.type == 0 ? server->FindHDABinding(c.id.item, pair)
                                              : server->FindHDABinding(c.id.pathName, pair);
            EXPECT_EQ(pair == c.boundIn, binding.has_value());
            EXPECT_EQ(binding.has_value(), byKey.has_value());
            if (binding) {
                EXPECT_EQ(pair, binding->pair);
                // Only the id binding carries the model B instance.
                EXPECT_EQ(c.id.type == 0 ? instance : nullptr, binding->modelBInstance);
            }
        }
    }

    holtar_test::LineCapture capture;
    DAIS::ServerItemIdentification other;
    other.type = 2;
    // Both lookups refuse type 2 and each logs it once, hence a count of two.
    EXPECT_EQ(nullptr, server->FindHDATag(other));
    EXPECT_FALSE(server->FindHDABinding(other, &pairA));
    EXPECT_EQ(2u, capture.count("Invalid Item ID Type (2)"));
}

// Records the reasons its session was told.
struct ShutdownRecorder : DAIS::ShutdownCallback {
    // Each call appends its reason, so the order of delivery can be checked.
    void shutdown(const std::string& reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};

TEST_P(MappedHDAServer, ShutdownReachesTheCallbacksOfItsOpenSessions)
{
    ServerPtr server = BuildServer(db_);
    // Casts to MappedHDAISSessionImpl so a callback can be set; a null callback leaves the session
    // without one.
    auto open = [&](const char* name, DAIS::ShutdownCallback* callback) {
        auto session = std::dynamic_pointer_cast<DAIS::HDA::MappedHDAISSessionImpl>(
            server->create_historical_data_access_session(name));
        EXPECT_TRUE(session);
        if (session && callback != nullptr)
            session->set_shutdown_callback(callback);
        return session;
    };
    ShutdownRecorder a, b;
    auto s1 = open("s1", &a);
    auto s2 = open("s2", &b);
    // A session without a callback, which every shutdown call must step over.
    auto silent = open("s3", nullptr); // no callback: skipped

    server->ShutdownSession(s1.get(), "maintenance");
    server->ShutdownAllSessions("stopping");
    // After destroy, the later "late" and "again" calls no longer reach b, since s2 has left the
    // server.
    s2->destroy(); // tells its callback once more, and leaves the server
    server->ShutdownSession(s2.get(), "late");
    server->ShutdownAllSessions("again");
    // A null session reaches no callback.
    server->ShutdownSession(nullptr, "none");

    // a gets its own reason and both broadcasts; b gets the first broadcast and the destroy text,
    // and nothing sent after its destroy.
    EXPECT_EQ((std::vector<std::string>{"maintenance", "stopping", "again"}), a.reasons);
    EXPECT_EQ((std::vector<std::string>{"stopping", "Session destroyed via destroy() method"}), b.reasons);
}

} // namespace
} // namespace agtsda_test
