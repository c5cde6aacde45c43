// Generic data-access session: homes made once, group count and last update
// from the group home's events, destroy once, and the server's name freed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Interfaces/HSDA/Generic/DAISDASessionImpl.h"
#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "fake_server.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_session_test {

namespace {

using hsdatest::FakeServer;
using hsdatest::ServerPtr;
namespace Group = DAIS::DataAccess::Group;
namespace Node = DAIS::DataAccess::Node;
namespace Item = DAIS::DataAccess::Item;
using DAIS::DataAccess::Session;
using DAIS::DataAccess::SessionImpl;
using DAIS::DataAccess::GroupCreatedSource;
using DAIS::DataAccess::GroupDestroyedSource;
using DAIS::DataAccess::GroupUpdatedSource;

// Every lookup returns null or an empty root; this home exists only so MakeNodeHome has something
// to hand out and count.
class NullNodeHome : public Node::Home {
public:
    std::shared_ptr<DAIS::Node::Description> find(const DAIS::ResourceID&) override { return nullptr; }
    std::shared_ptr<std::vector<DAIS::Node::Description>> find_each(const std::vector<DAIS::ResourceID>&) override
    {
        return nullptr;
    }
    std::shared_ptr<DAIS::Node::Iterator> find_by_parent(const DAIS::ResourceID&, const std::string&) override
    {
        return nullptr;
    }
    std::shared_ptr<DAIS::Node::Iterator> browse_by_parent(const DAIS::ResourceID&, const std::string&,
                                                           const std::vector<std::string>&) override
    {
        return nullptr;
    }
    std::shared_ptr<std::vector<std::string>> get_pathnames(const std::vector<DAIS::ResourceID>&) override
    {
        return nullptr;
    }
    std::shared_ptr<std::vector<DAIS::ResourceID>> get_ids(const std::vector<std::string>&) override { return nullptr; }
    DAIS::ResourceID get_root() override { return {}; }
};

// A group home that only announces groups.
class AnnouncingHome : public Group::Home,
                       public GroupCreatedSource,
                       public GroupDestroyedSource,
                       public GroupUpdatedSource {
public:
    // Every Group::Home call returns null or does nothing; only the three event sources matter,
    // because the test fires their events directly and the session reacts to them.
    std::shared_ptr<Group::Manager> get_public_group(const std::string&) override { return nullptr; }
    std::shared_ptr<std::vector<std::string>> get_public_group_names() override { return nullptr; }
    std::shared_ptr<Group::Manager> create_group(const Group::State&, uint32_t&) override { return nullptr; }
    void remove_public_group(const std::string&) override {}
    std::shared_ptr<Group::Manager> clone_public_group(const std::string&, const std::string&) override
    {
        return nullptr;
    }
};

// Swaps the factory methods so the session's homes come from this test; only the node home is
// counted, and the item, type and property factories give null.
class TestSession : public SessionImpl {
public:
    using SessionImpl::SessionImpl;
    std::unique_ptr<Group::Home> MakeGroupHome(DAIS::ServerImpl*) override
    {
        return std::make_unique<AnnouncingHome>();
    }
    std::unique_ptr<Node::Home> MakeNodeHome(DAIS::ServerImpl*) override
    {
        // Counts factory calls rather than returned objects, so a second home built by a lost race
        // would show as 2 even if only one is kept.
        ++nodeHomes;
        return std::make_unique<NullNodeHome>();
    }
    std::unique_ptr<Item::Home> MakeItemHome(DAIS::ServerImpl*) override { return nullptr; }
    std::unique_ptr<DAIS::Type::Home> MakeTypeHome(DAIS::ServerImpl*) override { return nullptr; }
    std::unique_ptr<DAIS::Property::Home> MakePropertyHome(DAIS::ServerImpl*) override { return nullptr; }
    // Atomic because two threads can reach MakeNodeHome at the same moment in the racing test.
    std::atomic<int> nodeHomes{0};
};

class SessionServer : public FakeServer {
public:
    // Makes create_data_access_session return a TestSession, which is why the tests can
    // static_pointer_cast the result to reach nodeHomes.
    std::shared_ptr<Session> CreateSessionObject(const std::string& name) override
    {
        return std::make_shared<TestSession>(name, this);
    }
};

class Shutdowns : public DAIS::ShutdownCallback {
public:
    // Records each reason passed, so a test can tell both how many shutdown calls happened and
    // with what text.
    void shutdown(const std::string& reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};

// Two threads make the first node_home call at once; the session must hand both the same home and
// call MakeNodeHome once.
TEST(Session, HomesAreMadeOnceEvenByRacingFirstCalls)
{
    ServerPtr<SessionServer> server(new SessionServer());
    auto session = std::static_pointer_cast<TestSession>(server->create_data_access_session("S1"));
    Node::Home* a = nullptr;
    Node::Home* b = nullptr;
    // The lambdas write a and b by reference; reading them is only sound after both joins below.
    std::thread t1([&] { a = session->node_home(); });
    std::thread t2([&] { b = session->node_home(); });
    t1.join();
    t2.join();
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(session->nodeHomes.load(), 1);
    EXPECT_EQ(session->simple_io_home(), nullptr);
}

TEST(Session, GroupEventsCountGroupsAndRegisterManagers)
{
    ServerPtr<SessionServer> server(new SessionServer());
    auto session = std::static_pointer_cast<TestSession>(server->create_data_access_session("S1"));
    // group_home() returns the home made by MakeGroupHome, so the cast recovers the AnnouncingHome
    // to fire events on.
    auto* home = dynamic_cast<AnnouncingHome*>(session->group_home());
    ASSERT_NE(home, nullptr);
    const DAIS::SessionStatus before = session->status();
    EXPECT_EQ(before.reserved, -1);

    Group::State state;
    state.name = "G";
    state.update_rate = 1000;
    uint32_t revised = 0;
    Group::ManagerImpl manager(state, revised, server.get(), 1, 1, false, false, 60);
    Group::GroupCreated created{&manager};
    // Fired through the created-event base, which the session listens to: group_count rises to 1
    // and the server can now find this manager.
    home->GroupCreatedSource::Fire(created);
    EXPECT_EQ(session->status().group_count, 1);
    EXPECT_EQ(server->FindManager(&manager), &manager);

    Group::GroupDestroyed destroyed{&manager};
    // The destroyed event undoes both effects: the count returns to 0 and FindManager gives null.
    home->GroupDestroyedSource::Fire(destroyed);
    EXPECT_EQ(session->status().group_count, 0);
    EXPECT_EQ(server->FindManager(&manager), nullptr);
    // Group events change the count but must leave the session's start time as it was before them.
    EXPECT_EQ(session->status().start_time.time, before.start_time.time);
    manager.destroy();
}

TEST(Session, DestroyOnceAndTheNameIsFreed)
{
    ServerPtr<SessionServer> server(new SessionServer());
    Shutdowns shutdowns;
    {
        auto session = server->create_data_access_session("S1");
        session->set_shutdown_callback(&shutdowns);
        session->destroy();
        // A second destroy must be a no-op: the expected list below holds a single reason.
        session->destroy();
        // The reason text is compared exactly, so changing the message in destroy() breaks this
        // check.
        EXPECT_EQ(shutdowns.reasons, std::vector<std::string>{"Session destroyed via destroy() method"});
        // Destroy also removes the session from the server, so no sessions remain.
        EXPECT_EQ(server->status().session_count, 0u);
    }
    {
        // Released without destroy: the name is free again, no callback.
        auto session = server->create_data_access_session("S1");
        session->set_shutdown_callback(&shutdowns);
    }
    // Creating "S1" a third time must not throw, which shows the session released without destroy
    // no longer holds its name.
    EXPECT_NO_THROW(server->create_data_access_session("S1"));
    // Still only the reason from the explicit destroy: dropping the last pointer never calls the
    // shutdown callback.
    EXPECT_EQ(shutdowns.reasons.size(), 1u);
}

}  // namespace

}  // namespace file_session_test
