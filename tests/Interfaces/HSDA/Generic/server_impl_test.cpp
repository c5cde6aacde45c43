// Generic real-time server: sessions and their names, status, tag indexes,
// inspection and the fan-out of changed values.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "Interfaces/HSDA/Generic/DAISInspection.h"
#include "fake_server.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_server_impl_test {

namespace {

using namespace hsdatest;
using TAVREL::SystemObjects::Event;

class Server : public ::testing::Test {
protected:
    // A fresh server for every test, so session names and tags do not carry over.
    ServerPtr<> server{new FakeServer()};
};

TEST_F(Server, SessionNamesAreUniqueAndReusableAfterTheSessionEnds)
{
    auto first = server->create_data_access_session("S1");
    ASSERT_TRUE(first);
    EXPECT_EQ(server->status().session_count, 1u);
    try {
        server->create_data_access_session("S1");
        ADD_FAILURE() << "second session with one name";
    } catch (const DAIS::Server::DuplicateName& e) {
        EXPECT_STREQ(e.what(), "A Data Access session with this name already exists");
    }
    // Giving a view does not get round the name check, and a refused creation does not change the
    // count.
    EXPECT_THROW(server->create_data_access_session("S1", "view1"), DAIS::Server::DuplicateName);
    EXPECT_EQ(server->status().session_count, 1u);

    auto second = server->create_data_access_session("S2", "view1");
    ASSERT_TRUE(second);
    // Only the successful creation's view is recorded; the refused one's is not.
    EXPECT_EQ(server->views, std::vector<std::string>{"view1"});
    EXPECT_EQ(server->status().session_count, 2u);

    first->destroy();
    EXPECT_EQ(server->status().session_count, 1u);
    auto again = server->create_data_access_session("S1");
    EXPECT_TRUE(again);
    // A session released without destroy leaves the name free too.
    again.reset();
    second.reset();
    EXPECT_EQ(server->status().session_count, 0u);
    // Both names are free again once no session is alive.
    EXPECT_TRUE(server->create_data_access_session("S1"));
    EXPECT_TRUE(server->create_data_access_session("S2"));
}

TEST_F(Server, FailedCreationFreesTheName)
{
    // Creation throws after the name is taken, and the name must be released for the retry to
    // succeed.
    server->onCreate = [] { throw std::runtime_error("no session"); };
    EXPECT_THROW(server->create_data_access_session("S"), std::runtime_error);
    server->onCreate = nullptr;
    EXPECT_TRUE(server->create_data_access_session("S"));
}

TEST_F(Server, NameIsHeldWhileTheFirstCreationRuns)
{
    Event inCreate(false, true);
    Event release(false, true);
    // inCreate tells the main thread that creation is under way and the name is held; release
    // keeps the creation open until the second attempt has been refused.
    server->onCreate = [&] {
        inCreate.Set();
        release.Wait(30000);
    };
    std::shared_ptr<DAIS::DataAccess::Session> made;
    std::thread first([&] { made = server->create_data_access_session("race"); });
    ASSERT_EQ(inCreate.Wait(30000), 0);
    // Cleared so the second attempt, if it reached the hook, would not block.
    server->onCreate = nullptr;
    EXPECT_THROW(server->create_data_access_session("race"), DAIS::Server::DuplicateName);
    release.Set();
    first.join();
    EXPECT_TRUE(made);
    EXPECT_EQ(server->status().session_count, 1u);
}

TEST_F(Server, RacingCreationsWithOneNameLetOneThrough)
{
    constexpr int threads = 8;
    // The barrier starts all eight calls together, so they race for one name and exactly one may
    // succeed.
    std::barrier start(threads);
    std::atomic<int> made{0};
    std::atomic<int> refused{0};
    std::vector<std::shared_ptr<DAIS::DataAccess::Session>> sessions(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                sessions[i] = server->create_data_access_session("same");
                ++made;
            } catch (const DAIS::Server::DuplicateName&) {
                ++refused;
            }
        });
    }
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(refused.load(), threads - 1);
    EXPECT_EQ(server->status().session_count, 1u);
}

TEST(ServerKind, WithoutDataAccessNoSession)
{
    // A server built with kind 4 returns no session, with or without a view, instead of throwing.
    ServerPtr<> history(new FakeServer(4));
    EXPECT_EQ(history->server_kind(), 4);
    EXPECT_FALSE(history->create_data_access_session("S"));
    EXPECT_FALSE(history->create_data_access_session("S", "v"));
}

TEST_F(Server, StatusAndViews)
{
    DAIS::ServerStatus in;
    in.server_state = 3;
    in.major_version = 1;
    in.minor_version = 2;
    in.build_number = 4;
    in.vendor_info = "vendor";
    // The given session count and start time are not taken: the count stays 0, the start time is
    // the earlier one with microseconds 0, and the current time is given in whole milliseconds.
    in.session_count = 99;
    in.start_time.time = 5;
    DAIS::ServerStatus before = server->status();
    server->SetStatus(in);
    DAIS::ServerStatus s = server->status();
    EXPECT_EQ(s.server_state, 3u);
    EXPECT_EQ(s.major_version, 1u);
    EXPECT_EQ(s.minor_version, 2u);
    EXPECT_EQ(s.build_number, 4u);
    EXPECT_EQ(s.vendor_info, "vendor");
    EXPECT_EQ(s.session_count, 0u);
    EXPECT_EQ(s.start_time.time, before.start_time.time);
    EXPECT_EQ(s.start_time.microseconds, 0);
    EXPECT_GE(s.current_time.time, s.start_time.time);
    EXPECT_EQ(s.current_time.microseconds % 1000, 0);
    EXPECT_EQ(*server->get_views(), (std::vector<std::string>{"view1", "view2"}));
}

TEST_F(Server, TagIndexes)
{
    CTag* byBoth = server->AddTag(ByID(1, 2, "path.a"), SV_INT, 1);
    CTag* byPath = server->AddTag(ByPath("path.b"), SV_INT, 1);
    // A tag with an empty path is not indexed, so HasTag reports it missing.
    CTag* lost = server->AddTag(ByPath(""), SV_INT, 1);
    // Type 0 ignores the path name; any other type ignores the item identifier.
    EXPECT_EQ(server->FindTag(ByID(1, 2, "path.b")), byBoth);
    EXPECT_EQ(server->FindTag(ByPath("path.a")), byBoth);
    ServerItemIdentification five = ByID(9, 9, "path.b");
    five.type = 5;
    EXPECT_EQ(server->FindTag(five), byPath);
    EXPECT_EQ(server->FindTag(ByID(1, 3)), nullptr);
    EXPECT_EQ(server->FindTagByPath(""), nullptr);
    EXPECT_FALSE(server->HasTag(lost));
    EXPECT_TRUE(server->HasTag(byPath));

    // An existing entry for a key stays.
    CTag* second = server->AddTag(ByID(1, 2, "path.a"), SV_DOUBLE, 1);
    EXPECT_NE(second, byBoth);
    EXPECT_EQ(server->FindTag(ByPath("path.a")), byBoth);
    // Removing the second (unindexed) tag leaves the first's entries.
    server->RemoveTag(ByID(1, 2));
    EXPECT_EQ(server->FindTag(ByID(1, 2)), nullptr);
    EXPECT_EQ(server->FindTag(ByPath("path.a")), nullptr);
    EXPECT_EQ(server->FindTag(ByPath("path.b")), byPath);
}

TEST_F(Server, InspectionCodes)
{
    server->AddTag(ByID(1, 1, "a"), SV_INT, 1);
    server->AddTag(ByPath("b"), SV_INT, 1);
    DAIS::Inspection* inspection = server->inspection();
    // The same inspection object is returned on every call, and it starts disabled.
    EXPECT_EQ(inspection, server->inspection());
    EXPECT_FALSE(inspection->enabled());

    // One item may be listed more than once; all three additions succeed with code 0.
    auto codes = inspection->add_items({{ByPath("a"), false}, {ByPath("a"), true}, {ByPath("b"), false}});
    EXPECT_EQ(*codes, (std::vector<int16_t>{0, 0, 0}));
    // An identification matches an entry when both resolve to the same tag.
    codes = inspection->remove_items({ByID(1, 1), ByPath("nowhere")});
    // The identifier (1, 1) resolves to tag "a" and removes one of its entries; the unknown path
    // gives code 2.
    EXPECT_EQ(*codes, (std::vector<int16_t>{0, 2}));
    DAIS::InspectItem found;
    EXPECT_EQ(inspection->find_item(ByPath("a"), found), 0);
    EXPECT_TRUE(found.logging) << "the second entry of the item remains";
    EXPECT_EQ(inspection->find_item(ByPath("nowhere"), found), 2);

    codes = inspection->mark_items({ByPath("b"), ByPath("nowhere")});
    EXPECT_EQ(*codes, (std::vector<int16_t>{0, 2}));
    codes = inspection->unmark_items({ByPath("a")});
    EXPECT_EQ(*codes, (std::vector<int16_t>{0}));
    EXPECT_EQ(inspection->find_item(ByPath("a"), found), 0);
    EXPECT_FALSE(found.logging);

    inspection->add_items({{ByPath("x"), true}});
    auto it = inspection->new_iterator();
    std::vector<DAIS::InspectItem> out;
    // next_n appends to out and returns true while entries remain: two are taken first, then the
    // last one ends the walk with three in total.
    EXPECT_TRUE(it->next_n(2, out));
    EXPECT_FALSE(it->next_n(2, out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].id.pathName, "x");
    auto clone = it->clone();
    std::vector<DAIS::InspectItem> again;
    EXPECT_FALSE(clone->next_n(10, again));
    EXPECT_EQ(again.size(), 3u) << "a clone starts at the first entry";
    // reset starts the walk again from the first entry, "a".
    it->reset();
    out.clear();
    it->next_n(1, out);
    EXPECT_EQ(out[0].id.pathName, "a");
    // A list that shrinks under an iterator ends its walk.
    inspection->clear();
    EXPECT_FALSE(it->next_n(5, out));
    // Clearing the list also turns inspection off.
    EXPECT_FALSE(inspection->enabled());
}

TEST_F(Server, InspectedItemsOnly)
{
    FakeManager manager(server.get());
    DAIS::DataAccess::Group::CItem* a = manager.AddItem(ByPath("a"), SV_INT, 0, true);
    DAIS::DataAccess::Group::CItem* b = manager.AddItem(ByPath("b"), SV_INT, 0, true);
    // An item is inspected only when an inspection exists, is enabled and lists the item with
    // logging on.
    EXPECT_FALSE(a->IsInspected()) << "no inspection yet";
    DAIS::Inspection* inspection = server->inspection();
    inspection->add_items({{ByPath("a"), true}, {ByPath("b"), false}});
    EXPECT_FALSE(a->IsInspected()) << "not enabled";
    inspection->enable();
    EXPECT_TRUE(a->IsInspected());
    EXPECT_FALSE(b->IsInspected()) << "listed without logging";
    // Inspected items write their lines; this only has to run cleanly.
    DAIS::DataAccess::IO::ItemState state;
    state.value.type = SV_INT;
    state.dais_quality = {0xC0, 2};
    EXPECT_TRUE(a->SetState(state));
    inspection->disable();
    EXPECT_FALSE(a->IsInspected());
}

class Shutdown : public DAIS::ShutdownCallback {
public:
    // Each shutdown reason is recorded in call order.
    void shutdown(const std::string& reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};

TEST_F(Server, NotifySessionsCallsEveryCallback)
{
    auto s1 = server->create_data_access_session("S1");
    auto s2 = server->create_data_access_session("S2");
    Shutdown callback;
    s1->set_shutdown_callback(&callback);
    // Only S1 has a callback, so exactly one reason is recorded.
    server->NotifySessions("going down");
    EXPECT_EQ(callback.reasons, std::vector<std::string>{"going down"});
}

TEST_F(Server, DataChangesReachItemsOfRegisteredManagers)
{
    FakeManager registered(server.get(), "R");
    FakeManager other(server.get(), "O");
    registered.eventMode = 2;
    server->AddManager(&registered);
    EXPECT_EQ(server->FindManager(&registered), &registered);
    EXPECT_EQ(server->FindManager(&other), nullptr);
    DAIS::DataAccess::Group::CItem* mine = registered.AddItem(ByPath("v"), SV_INT, 0, true);
    DAIS::DataAccess::Group::CItem* theirs = other.AddItem(ByPath("v"), SV_INT, 0, true);
    // The flags are reset so that only the data change below can set them.
    mine->m_changed = false;
    theirs->m_changed = false;

    // The change names mine's tag, but only the registered manager's item takes it. theirs stays
    // unchanged because its manager was never added, and the registered manager is signalled once.
    std::vector<DAIS::TagState> states(1, DAIS::TagState(mine->GetTag(), nullptr));
    states[0].value.type = SV_INT;
    states[0].value.v.int_value = 12;
    states[0].dais_quality = {0xC0, 0};
    server->OnDataChange(states);
    EXPECT_TRUE(mine->m_changed);
    EXPECT_EQ(mine->GetValue().Get().v.int_value, 12);
    EXPECT_FALSE(theirs->m_changed);
    EXPECT_EQ(registered.signalled, 1);

    // After removal the manager can no longer be found.
    server->RemoveManager(&registered);
    EXPECT_EQ(server->FindManager(&registered), nullptr);
}

}  // namespace

}  // namespace file_server_impl_test
