// The group home: GroupCreated before create_group returns, the relayed
// events of the groups it made, the refused operations, and a home deleted
// before its groups hearing nothing more from them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupHome.h"
#include "fake_server.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_group_home_test {

namespace {

using namespace hsdatest;
using DAIS::DataAccess::Group::GroupCreated;
using DAIS::DataAccess::Group::GroupDestroyed;
using DAIS::DataAccess::Group::GroupUpdated;
using DAIS::DataAccess::Group::HomeImpl;
using DAIS::DataAccess::Group::Manager;
using DAIS::DataAccess::Group::ManagerImpl;
using DAIS::DataAccess::Group::State;
using TAVREL::SystemObjects::Lock;
using TAVREL::SystemObjects::Mutex;

// Upper bound for every Listener::WaitFor, so an event that never arrives fails the test after
// thirty seconds instead of hanging it.
constexpr auto kBound = std::chrono::seconds(30);

// A ManagerImpl built with the fixed arguments 1, 1, false, false and 60; by the argument order
// used in the engine tests, these are report mode 1, no integrity scan and a 60-second scan
// period.
class PlainManager : public ManagerImpl {
public:
    PlainManager(const State& state, uint32_t& revised, DAIS::ServerImpl* server)
        : ManagerImpl(state, revised, server, 1, 1, false, false, 60)
    {
    }
    // Calls destroy before the ManagerImpl part is torn down, so a group released by its last
    // shared_ptr without an explicit destroy still goes through destroy.
    ~PlainManager() override { destroy(); }
};

class TestHome : public HomeImpl {
public:
    using HomeImpl::HomeImpl;

protected:
    // The hook from which create_group obtains its managers; returning a PlainManager keeps every
    // group of these tests on the same fixed settings.
    std::unique_ptr<ManagerImpl> do_create_manager(const State& state, uint32_t& revised,
                                                   DAIS::ServerImpl* server) override
    {
        return std::make_unique<PlainManager>(state, revised, server);
    }
};

// Records the managers named by one kind of event.
template <class E> class Listener : public TAVREL::EventServices::EventSink<E, Mutex> {
public:
    // May run on whichever thread raises the event, hence the mutex; every event is kept, so
    // WaitFor also finds events that arrived before it was called.
    void HandleEvent(E& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(event.manager);
        m_changed.notify_all();
    }
    // True as soon as the manager appears among the recorded events, false after kBound; the whole
    // list is searched because events of other managers may come in between.
    bool WaitFor(const Manager* manager)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] {
            for (const Manager* m : m_seen)
                if (m == manager)
                    return true;
            return false;
        });
    }
    // Returns a copy taken under the lock, so the caller can inspect it while events keep
    // arriving.
    std::vector<Manager*> Seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Manager*> m_seen;
};

// A callback that discards every report, connected to the groups only so that they have somewhere
// to report to.
class NoCallback : public DAIS::DataAccess::IO::Callback {
public:
    void on_data_change(uint64_t, bool, const std::vector<DAIS::DataAccess::IO::ItemState>&) override {}
    void on_read_complete(uint64_t, bool, const std::vector<DAIS::DataAccess::IO::ItemState>&,
                          const std::vector<DAIS::ItemError>&) override
    {
    }
    void on_write_complete(uint64_t, const std::vector<DAIS::ItemError>&) override {}
    void on_cancel_complete(uint64_t) override {}
};

// create_group may revise the rate it is given: in CreatedBeforeReturnAndRelays, GroupState(5)
// comes back revised to 10.
State GroupState(uint32_t rate)
{
    State s;
    s.name = "G";
    s.update_rate = rate;
    s.active = true;
    return s;
}

class GroupHome : public ::testing::Test {
protected:
    // A group with one active item whose value changes, so that it reports.
    std::shared_ptr<Manager> MakeReportingGroup(HomeImpl& home)
    {
        uint32_t revised = 0;
        std::shared_ptr<Manager> group = home.create_group(GroupState(20), revised);
        // Manager exposes neither cllbck nor OnDataChange, so the group is cast to its
        // ManagerImpl; the reference cast throws std::bad_cast if the home made some other kind of
        // manager.
        dynamic_cast<ManagerImpl&>(*group).cllbck(&m_callback);
        CTag* tag = nullptr;
        {
            Lock lock(server->GetMutex());
            tag = server->AddTag(ByPath("t0"), SV_INT, 3);
        }
        DAIS::DataAccess::GroupEntry::Description d;
        d.server_item_id = ByPath("t0");
        d.active = true;
        std::vector<DAIS::ItemError> errors;
        // The errors are not checked; a missing entry would show up as the GroupUpdated wait
        // failing.
        group->create_entries({d}, errors);
        DAIS::TagState state(tag);
        state.value.type = SV_INT;
        state.value.v.int_value = 5;
        state.dais_quality.opc_quality = 0xC0;
        std::vector<DAIS::TagState> states{state};
        // The pushed value 5 with good quality 0xC0 differs from the tag's initial zero, so the
        // group has a change to report, which the home relays as GroupUpdated.
        dynamic_cast<ManagerImpl&>(*group).OnDataChange(states);
        return group;
    }

    ServerPtr<FakeServer> server{new FakeServer()};
    NoCallback m_callback;
};

// A manager whose construction fails after the engine started its threads and
// timers: the failure reaches the caller, no group is announced, and the
// engine it started winds down with it.
class RefusingManager : public ManagerImpl {
public:
    // The ManagerImpl base is fully constructed when the throw happens, so its destructor runs
    // during unwinding; that is the path that must wind down whatever the base started.
    RefusingManager(const State& state, uint32_t& revised, DAIS::ServerImpl* server)
        : ManagerImpl(state, revised, server, 1, 1, false, false, 60)
    {
        throw std::runtime_error("manager refused");
    }
};

class RefusingHome : public HomeImpl {
public:
    using HomeImpl::HomeImpl;

protected:
    std::unique_ptr<ManagerImpl> do_create_manager(const State& state, uint32_t& revised,
                                                   DAIS::ServerImpl* server) override
    {
        return std::make_unique<RefusingManager>(state, revised, server);
    }
};

TEST_F(GroupHome, AManagerThatFailsToConstructIsNotAnnounced)
{
    RefusingHome home(server.get());
    Listener<GroupCreated> created;
    home.DAIS::DataAccess::Group::GroupCreatedEventSource::Advise(&created);
    uint32_t revised = 0;
    // Two attempts: the second shows that a refused construction leaves the home able to try
    // again, and it still announces nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            (void)home.create_group(GroupState(20), revised);
            ADD_FAILURE() << "a group was made";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "manager refused");
        }
    }
    // Neither attempt may reach the GroupCreated listener.
    EXPECT_TRUE(created.Seen().empty());
    home.DAIS::DataAccess::Group::GroupCreatedEventSource::Unadvise(&created);
}

TEST_F(GroupHome, CreatedBeforeReturnAndRelays)
{
    TestHome home(server.get());
    Listener<GroupCreated> created;
    Listener<GroupUpdated> updated;
    Listener<GroupDestroyed> destroyed;
    home.DAIS::DataAccess::Group::GroupCreatedEventSource::Advise(&created);
    home.DAIS::DataAccess::Group::GroupUpdatedEventSource::Advise(&updated);
    home.DAIS::DataAccess::Group::GroupDestroyedEventSource::Advise(&destroyed);

    uint32_t revised = 0;
    std::shared_ptr<Manager> slow = home.create_group(GroupState(5), revised);
    EXPECT_EQ(revised, 10u);
    // Checked without waiting: create_group must already have fired GroupCreated on this thread
    // before returning.
    ASSERT_EQ(created.Seen().size(), 1u); // fired on the caller's thread, before the return
    EXPECT_EQ(created.Seen()[0], slow.get());

    std::shared_ptr<Manager> group = MakeReportingGroup(home);
    // The reporting group's change reaches the home's GroupUpdated listener, relayed from the
    // group.
    EXPECT_TRUE(updated.WaitFor(group.get()));
    group->destroy();
    // Destroy is relayed as well, separately for each group.
    EXPECT_TRUE(destroyed.WaitFor(group.get()));
    slow->destroy();
    EXPECT_TRUE(destroyed.WaitFor(slow.get()));

    // The listeners are declared after the home and so are destroyed before it; unadvising them
    // here keeps the home from holding pointers to them.
    home.DAIS::DataAccess::Group::GroupCreatedEventSource::Unadvise(&created);
    home.DAIS::DataAccess::Group::GroupUpdatedEventSource::Unadvise(&updated);
    home.DAIS::DataAccess::Group::GroupDestroyedEventSource::Unadvise(&destroyed);
}

TEST_F(GroupHome, PublicGroupOperationsAreRefused)
{
    TestHome home(server.get());
    // Each public-group operation runs in turn and must throw NotSupported with its fixed message;
    // one that returns normally is reported by its index.
    const std::vector<std::function<void()>> refused{
        [&] { home.get_public_group("G"); },
        [&] { home.get_public_group_names(); },
        [&] { home.remove_public_group("G"); },
        [&] { home.clone_public_group("G", "H"); },
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        try {
            refused[i]();
            ADD_FAILURE() << "operation " << i << " not refused";
        } catch (const DAIS::DataAccess::Group::NotSupported& e) {
            EXPECT_STREQ(e.what(), "This method is not supported") << i;
        }
    }
}

// The home goes first: the group's later reports and its destroy must not
// reach freed memory (AddressSanitizer watches this test).
TEST_F(GroupHome, AHomeDeletedBeforeItsGroupsHearsNothingMore)
{
    auto home = std::make_unique<TestHome>(server.get());
    std::shared_ptr<Manager> group = MakeReportingGroup(*home);
    // The home is freed while the group is still alive; from here on, the group must not call back
    // into it.
    home.reset();
    Listener<GroupUpdated> updated;
    auto& impl = dynamic_cast<ManagerImpl&>(*group);
    // A listener advised on the group itself, not on the home, shows that the group still reports
    // after its home is gone.
    impl.DAIS::DataAccess::Group::GroupUpdatedEventSource::Advise(&updated);
    // A later change still reports to a listener of the group itself.
    CTag* tag = nullptr;
    {
        Lock lock(server->GetMutex());
        // The tag made by MakeReportingGroup is looked up again by path under the server mutex.
        tag = server->FindTagByPath("t0");
    }
    DAIS::TagState state(tag);
    state.value.type = SV_INT;
    // 9 differs from the 5 already pushed, so this is a real change for the group to report.
    state.value.v.int_value = 9;
    state.dais_quality.opc_quality = 0xC0;
    std::vector<DAIS::TagState> states{state};
    impl.OnDataChange(states);
    EXPECT_TRUE(updated.WaitFor(group.get()));
    impl.DAIS::DataAccess::Group::GroupUpdatedEventSource::Unadvise(&updated);
    // Destroying the group after its home is gone must not relay GroupDestroyed to the freed home.
    group->destroy();
}

} // namespace

}  // namespace file_group_home_test
