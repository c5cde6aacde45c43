// The aggregated object managers through their entry points: one shared server
// per application or model pair, one wrapper per client user with a reference
// per handle, Destroy through the manager's records, and Clear and the
// re-initialisation refused while wrappers live. Each case runs in a process
// of its own (the managers and the mapping database are per process) and
// leaves both managers empty.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Aggregators/AggregatedObjects.h"
#include "Aggregators/HSDA/AggregatedHSDAObjectManager.h"
#include "Aggregators/HSDA/HSDAagServerImpl.h"
#include "Aggregators/TSDA/AggregatedServerImpl.h"
#include "Aggregators/TSDA/AggregatedTSDAObjectManager.h"
#include "db/scratch_db.h"
#include "log_capture.h"
#include "mapdb/mapped_db.h"

namespace {

using HSDAClient::AggregatedHSDAObjectManager;
using HSDAClient::AggregatedHSDAServerWrapper;
using TSDAClient::AggregatedTSDAObjectManager;
using TSDAClient::AggregatedTSDAServerWrapper;

constexpr char kApp[] = "TSDAHistory";
constexpr char kPair[] = "HSDAMapped";
// The refusal texts are compared in full, both as thrown and as logged.
constexpr char kTSDARefusal[] = "The Reinitialize operation cannot be performed because there are active TSDA objects.";
constexpr char kHSDARefusal[] = "The Reinitialize operation cannot be performed because there are active HSDA objects.";

// Joins the typed lines the capture saw, one per line, so a search can match a line's level prefix
// together with its text.
std::string JoinTyped(const holtar_test::LineCapture& capture)
{
    std::string all;
    for (const std::string& line : capture.typed())
        all += line + "\n";
    return all;
}

class AgObjects : public ::testing::TestWithParam<db_test::Target> {
protected:
    void SetUp() override
    {
        mapdb_test::CountFileReads(); // before the process's mapping database opens
        std::string why;
        // A provider that is not configured skips the case instead of failing it.
        if (!scratch_.Create(GetParam().type, &why))
            GTEST_SKIP() << why;
        ASSERT_EQ("", mapdb_test::CreateMapped(scratch_, GetParam().type, db_));
    }
    void TearDown() override
    {
        // Every case gives its handles back; the servers go with the clear.
        if (AggregatedTSDAObjectManager* m = AggregatedTSDAObjectManager::Existing()) {
            // Existing returns null when no manager was made, so this check never creates one.
            EXPECT_EQ(0u, m->WrapperCount());
        }
        if (AggregatedHSDAObjectManager* m = AggregatedHSDAObjectManager::Existing()) {
            EXPECT_EQ(0u, m->WrapperCount());
        }
        ClearAggregatedObjects();
    }

    // The TSDA helper passes ':' as both separators, and the HSDA helper below passes '/'.
    DAIS::HDAServer* GetTSDA(const std::string& user, const std::string& app = kApp)
    {
        return GetAggregatedTSDAObject(client_, user, app, db_.dataSource, db_.user, db_.password, ':', ':');
    }
    DAIS::Server* GetHSDA(const std::string& user, const std::string& pair = kPair)
    {
        return GetAggregatedHSDAObject(client_, user, pair, db_.dataSource, db_.user, db_.password, '/', '/');
    }
    // Overloaded on the interface type. The cast yields null for any pointer that is not a
    // wrapper.
    static AggregatedTSDAServerWrapper* Wrapper(DAIS::HDAServer* object)
    {
        return dynamic_cast<AggregatedTSDAServerWrapper*>(object);
    }
    static AggregatedHSDAServerWrapper* Wrapper(DAIS::Server* object)
    {
        return dynamic_cast<AggregatedHSDAServerWrapper*>(object);
    }

    ZEB::ClientInfo client_;
    db_test::ScratchDatabase scratch_;
    mapdb_test::MappedDatabase db_;
};

INSTANTIATE_TEST_SUITE_P(Providers, AgObjects, ::testing::ValuesIn(db_test::AllTargets()),
                         [](const ::testing::TestParamInfo<db_test::Target>& info) {
                             return db_test::TargetName(info.param);
                         });

TEST_P(AgObjects, AUserKeepsTheWrapperOfItsFirstGetWhateverItNamesLater)
{
    // The first get for u1 builds the application's server and a wrapper for u1.
    DAIS::HDAServer* first = GetTSDA("u1");
    ASSERT_NE(nullptr, first);
    // The second name is not looked at: no application of that name exists.
    DAIS::HDAServer* second = GetTSDA("u1", "NoSuchApplication");
    // u1 already has a wrapper, so the same pointer comes back and its reference count rises to 2.
    EXPECT_EQ(first, second);
    AggregatedTSDAServerWrapper* wrapper = Wrapper(first);
    ASSERT_NE(nullptr, wrapper);
    EXPECT_EQ(2, wrapper->GetRefCount());
    // The server is the one built for the first get's application.
    EXPECT_EQ(kApp, wrapper->GetServer()->GetAppName());
    EXPECT_EQ(1u, AggregatedTSDAObjectManager::Get().ServerCount());
    // The interface handed out is the wrapper's historical-server base.
    EXPECT_EQ(static_cast<DAIS::HDAServer*>(wrapper), first);

    DestroyAggregatedTSDAObject(first);
    // Destroy nulls the caller's pointer and drops one reference. The wrapper lives until the
    // second handle is destroyed.
    EXPECT_EQ(nullptr, first);
    EXPECT_EQ(1, wrapper->GetRefCount());
    DestroyAggregatedTSDAObject(second);
    // Dropping the last reference removes the wrapper from the manager's records.
    EXPECT_EQ(0u, AggregatedTSDAObjectManager::Get().WrapperCount());
    EXPECT_EQ(1u, AggregatedTSDAObjectManager::Get().ServerCount()) << "the server outlives its wrappers";
}

TEST_P(AgObjects, UsersShareOneServerPerNameAndCallersWithoutUserShareOneWrapper)
{
    // Both kinds: two users, then two callers without a user.
    DAIS::Server* h1 = GetHSDA("u1");
    // The database values of a later call are ignored: the server exists.
    DAIS::Server* h2 = GetAggregatedHSDAObject(client_, "u2", kPair, "sqlite:/nonexistent/none.db", "x", "y", '/', '/');
    ASSERT_NE(nullptr, h1);
    ASSERT_NE(nullptr, h2);
    // Different users get different wrappers over the pair's one server.
    EXPECT_NE(h1, h2);
    EXPECT_EQ(Wrapper(h1)->GetServer(), Wrapper(h2)->GetServer());
    EXPECT_EQ(1u, AggregatedHSDAObjectManager::Get().ServerCount());
    EXPECT_EQ(2u, AggregatedHSDAObjectManager::Get().WrapperCount());

    // This overload takes no user. Both no-user calls share one wrapper whose client user is
    // empty, with one reference for each handle.
    DAIS::HDAServer* t1 = GetAggregatedTSDAObject(client_, kApp, db_.dataSource, db_.user, db_.password, ':', ':');
    DAIS::HDAServer* t2 = GetAggregatedTSDAObject(client_, kApp, "other", "x", "y", ':', ':');
    EXPECT_EQ(t1, t2);
    ASSERT_NE(nullptr, Wrapper(t1));
    EXPECT_EQ("", Wrapper(t1)->GetClientUser());
    EXPECT_EQ(2, Wrapper(t1)->GetRefCount());
    EXPECT_EQ(1u, AggregatedTSDAObjectManager::Get().WrapperCount());

    // The loops pass the handles' addresses so that each Destroy nulls the handle itself.
    for (DAIS::Server** h : {&h1, &h2})
        DestroyAggregatedHSDAObject(*h);
    for (DAIS::HDAServer** t : {&t1, &t2})
        DestroyAggregatedTSDAObject(*t);
}

TEST_P(AgObjects, DestroyReleasesOnceAndLeavesForeignPointersAlone)
{
    DAIS::Server* object = GetHSDA("u1");
    DAIS::Server* copy = object;
    DestroyAggregatedHSDAObject(object);
    EXPECT_EQ(nullptr, object);
    // Releasing the same variable a second time does nothing, because the first release set it to
    // null.
    DestroyAggregatedHSDAObject(object); // null: nothing
    EXPECT_EQ(0u, AggregatedHSDAObjectManager::Get().WrapperCount());

    // A pointer no get returned (here: the one just released) is logged and kept.
    holtar_test::LineCapture capture;
    // The manager checks its own records, not the pointer's type. The released copy and a pointer
    // to an unrelated object are both logged and left unchanged.
    DestroyAggregatedHSDAObject(copy);
    EXPECT_NE(nullptr, copy);
    EXPECT_TRUE(capture.has("is no aggregated HSDA object; left alone"));
    DAIS::HDAServer* stranger = reinterpret_cast<DAIS::HDAServer*>(&capture);
    DestroyAggregatedTSDAObject(stranger);
    EXPECT_NE(nullptr, stranger);
    EXPECT_TRUE(capture.has("is no aggregated TSDA object; left alone"));
}

TEST_P(AgObjects, ClearIsRefusedWhileAWrapperOfItsKindLives)
{
    // Nothing made yet: nothing happens, and no manager is made.
    EXPECT_NO_THROW(ClearAggregatedObjects());
    EXPECT_EQ(nullptr, AggregatedHSDAObjectManager::Existing());
    EXPECT_EQ(nullptr, AggregatedTSDAObjectManager::Existing());

    DAIS::Server* hsda = GetHSDA("u1");
    DAIS::HDAServer* tsda = GetTSDA("u1");
    DestroyAggregatedTSDAObject(tsda); // the TSDA server stays, without wrappers
    struct Case {
        const char* name;
        void (*clear)();
    };
    const Case cases[] = {{"ClearAggregatedHSDAObjects", &ClearAggregatedHSDAObjects},
                          {"ClearAggregatedObjects", &ClearAggregatedObjects},
                          {"Reinitialize", &Reinitialize}};
    // Each of the three clearing entry points throws the HSDA refusal and logs it exactly once
    // with the SLOGALWAYS prefix. Both managers keep their servers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holtar_test::LineCapture capture;
        try {
            c.clear();
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(kHSDARefusal, e.what());
        }
        EXPECT_EQ(1u, capture.count(kHSDARefusal));
        EXPECT_NE(std::string::npos, JoinTyped(capture).find(std::string("SLOGALWAYS|") + kHSDARefusal));
        EXPECT_EQ(1u, AggregatedHSDAObjectManager::Get().ServerCount());
        // The HSDA refusal comes first: the TSDA manager is untouched.
        EXPECT_EQ(1u, AggregatedTSDAObjectManager::Get().ServerCount());
    }
    // The TSDA manager alone clears.
    ClearAggregatedTSDAObjects();
    EXPECT_EQ(0u, AggregatedTSDAObjectManager::Get().ServerCount());
    DAIS::HDAServer* again = GetTSDA("u2");
    holtar_test::LineCapture capture;
    // A new TSDA wrapper makes the TSDA clear refuse in turn.
    EXPECT_THROW(ClearAggregatedTSDAObjects(), std::runtime_error);
    EXPECT_TRUE(capture.has(kTSDARefusal));
    DestroyAggregatedTSDAObject(again);
    DestroyAggregatedHSDAObject(hsda);
    // With every handle released, Reinitialize clears both managers.
    EXPECT_NO_THROW(Reinitialize());
    EXPECT_EQ(0u, AggregatedHSDAObjectManager::Get().ServerCount());
    EXPECT_EQ(0u, AggregatedTSDAObjectManager::Get().ServerCount());
}

TEST_P(AgObjects, AServerThatCannotBeBuiltIsLoggedThrownAndNotStored)
{
    holtar_test::LineCapture capture;
    try {
        GetTSDA("u1", "NoSuchApplication");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // The log line ends with the same text that the exception carries.
        EXPECT_TRUE(capture.has(std::string("Could not create Aggregated TSDA Object, error = ") + e.what()));
    }
    EXPECT_EQ(0u, AggregatedTSDAObjectManager::Get().ServerCount());
    EXPECT_EQ(0u, AggregatedTSDAObjectManager::Get().WrapperCount());

    EXPECT_THROW(GetHSDA("u1", "NoSuchPair"), std::runtime_error);
    // The HSDA failure adds exactly one log line of its own. After a failed build, neither manager
    // stores a server or a wrapper.
    EXPECT_EQ(1u, capture.count("Could not create Aggregated HSDA Object"));
    EXPECT_EQ(0u, AggregatedHSDAObjectManager::Get().ServerCount());
    EXPECT_EQ(0u, AggregatedHSDAObjectManager::Get().WrapperCount());
}

TEST_P(AgObjects, AfterTheLastReleaseAGetWrapsTheExistingServerWithoutReadingTheDatabase)
{
    DAIS::Server* first = GetHSDA("u1");
    HSDAClient::HSDAagServerImpl* server =
        GetAggregatedHSDAServer(client_, kPair, db_.dataSource, db_.user, db_.password, '/', '/');
    EXPECT_EQ(static_cast<DAIS::Server*>(server), Wrapper(first)->GetServer());
    DestroyAggregatedHSDAObject(first);

    const uint64_t reads = mapdb_test::FileReadCount();
    // Type 1 is the file provider, whose reads the counter sees. On other providers the count only
    // has to stay unchanged.
    if (GetParam().type == 1) {
        EXPECT_GT(reads, 0u) << "the counter sees the file database";
    }
    DAIS::Server* next = GetHSDA("u2");
    EXPECT_EQ(static_cast<DAIS::Server*>(server), Wrapper(next)->GetServer());
    EXPECT_EQ(1u, AggregatedHSDAObjectManager::Get().ServerCount());
    // The get after the last release wraps the stored server without a single file read.
    EXPECT_EQ(reads, mapdb_test::FileReadCount());
    DestroyAggregatedHSDAObject(next);

    // After a clear the next get builds the server again from the database.
    ClearAggregatedObjects();
    DAIS::Server* rebuilt = GetHSDA("u2");
    if (GetParam().type == 1) {
        // After the clear, the server is built again, which reads the file once more.
        EXPECT_GT(mapdb_test::FileReadCount(), reads);
    }
    DestroyAggregatedHSDAObject(rebuilt);
}

} // namespace
