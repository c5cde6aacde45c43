// A soak of the real-time client over RabbitMQ: 1,000 subscribed items
// polled at 500 ms while two threads read the whole group from the server,
// and the broker node killed (SIGKILL) and started again five times. Every
// read that answers must carry the values of its own reply (the simulated
// server answers reads with values ending in .25, polls with .5, and one
// read's values all share one generation); every item turns good again
// after each restart; no request is left pending once the group is gone.
// The resident memory after each restart is printed with the threads started
// since the one before, and outside AddressSanitizer it must be level after
// the third kill. Runs a node of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "client_fixture.h"
#include "private_bus_test.h"
#include "sim_hsda.h"

#if defined(__SANITIZE_THREAD__)
#define HSDA_SOAK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HSDA_SOAK_TSAN 1
#endif
#endif
// Resident memory means the allocator's own under AddressSanitizer (its
// quarantine alone holds many megabytes): the level is checked without it.
#if defined(__SANITIZE_ADDRESS__)
#define HSDA_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HSDA_SOAK_ASAN 1
#endif
#endif

namespace {

using holtar_sim::SimHSDAPoints;
namespace DA = DAIS::DataAccess;

constexpr int64_t kGenerousMs = 120000;
constexpr size_t kItems = 1000;
constexpr int kKills = 5;
// Reads answered between two kills.
constexpr uint64_t kReadsPerRound = 8;
constexpr uint16_t kGood = 0xC0;
// How far resident memory may still grow from the third kill to the fifth: a
// generous bound that growth going on at every reconnect soon passes.
constexpr int64_t kLevelBytes = 6 * 1024 * 1024;

// The latest quality of every item, by client handle (0 .. kItems-1).
class QualityTracker : public DA::IO::Callback {
public:
    QualityTracker() : m_quality(kItems, 0) {}
    void on_data_change(uint64_t, bool, const std::vector<DA::IO::ItemState>& states) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& s : states)
            if (s.client_handle < kItems)
                m_quality[s.client_handle] = s.dais_quality.opc_quality;
        m_changed.notify_all();
    }
    void on_read_complete(uint64_t, bool, const std::vector<DA::IO::ItemState>&,
                          const std::vector<DAIS::ItemError>&) override
    {
    }
    void on_write_complete(uint64_t, const std::vector<DAIS::ItemError>&) override {}
    void on_cancel_complete(uint64_t) override {}

    // Waits until every item has (good) or none has (!good) the good quality.
    bool WaitAll(bool good, int64_t timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (uint16_t q : m_quality)
                if ((q == kGood) != good)
                    return false;
            return true;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint16_t> m_quality;
};

// What the reading threads saw.
struct ReadTally {
    std::atomic<uint64_t> answered{0};
    std::atomic<uint64_t> failed{0};
    std::atomic<uint64_t> foreign{0}; // an answer holding values that are not its own reply's
    std::mutex mutex;
    std::string firstForeign;
};

// VmRSS of /proc/self/status, in bytes.
int64_t ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return static_cast<int64_t>(std::stoll(line.substr(6))) * 1024;
    return 0;
}

// The threads of the process, by id, with their names.
std::map<long, std::string> ThreadCensus()
{
    std::map<long, std::string> threads;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        threads[std::stol(entry.path().filename().string())] = name;
    }
    return threads;
}

// The names of the threads in now that were not in before, counted by name.
std::string NewThreads(const std::map<long, std::string>& before, const std::map<long, std::string>& now)
{
    std::map<std::string, int> counts;
    for (const auto& [id, name] : now)
        if (before.count(id) == 0)
            ++counts[name];
    std::string text;
    for (const auto& [name, count] : counts)
        text += (text.empty() ? "" : ", ") + name + " x" + std::to_string(count);
    return text.empty() ? "none" : text;
}

size_t ThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return static_cast<size_t>(std::stoul(line.substr(8)));
    return 0;
}

class HSDASoak : public holtar_test::PrivateBusTest {
protected:
    void SetUp() override
    {
        PrivateBrokerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The set-up's requests (1,000 entries) get a minute on a loaded
        // machine; the soak's requests end 10 s after a kill.
        SetUpBus(3, "realtime", ZEBRegistrarED::CategoryHSDA, "holtar.hsda.svc", 60);
        if (HasFatalFailure())
            return;
        m_server = std::make_unique<holtar_sim::SimHSDAServer>(m_simUrl, m_service.servicePath.GetQueueName() + ".data");
        m_server->SetNameSpace(holtar_sim::SimHSDANames::Shape{10, 10, 10});
        // The server lives in this process: its log of reads must not count as
        // the client's memory.
        m_server->KeepRequestBodies(false);
        ZEB::ServiceInfo target;
        target.name = "realtime";
        target.category = ZEBRegistrarED::CategoryHSDA;
        m_object = GetHSDAObject(target, "holtar.hsda.soak.client", 3);
        ASSERT_EQ(m_object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
        m_client = dynamic_cast<HSDAClient::HSDAServerImpl*>(m_object);
        m_session = m_object->create_data_access_session("soak");
        DA::Group::State state;
        state.name = "soak";
        state.update_rate = 500;
        state.active = true;
        uint32_t revised = 0;
        m_group = m_session->group_home()->create_group(state, revised);
        dynamic_cast<DA::IO::ConnectionPoint&>(*m_group).cllbck(&m_tracker);
        std::vector<DA::GroupEntry::Description> entries;
        for (uint32_t s = 1; s <= 10; ++s)
            for (uint32_t b = 1; b <= 10; ++b)
                for (uint32_t m = 1; m <= 10; ++m) {
                    char path[64];
                    std::snprintf(path, sizeof path, "Grid.S%03u.B%02u.M%03u.value", s, b, m);
                    DA::GroupEntry::Description d;
                    d.server_item_id.type = 1;
                    d.server_item_id.pathName = path;
                    d.client_handle = m_names.size();
                    d.active = true;
                    entries.push_back(d);
                    m_names.push_back(path);
                }
        std::vector<DAIS::ItemError> errors;
        const auto results = m_group->create_entries(entries, errors);
        ASSERT_TRUE(errors.empty());
        ASSERT_EQ(results->size(), kItems);
        for (const auto& r : *results)
            m_handles.push_back(r.server_handle);
        ASSERT_TRUE(m_tracker.WaitAll(true, kGenerousMs));
        ZEB::GetZEBConfig()->SetRequestTimeout(10);
    }
    void TearDown() override
    {
        if (!broker_)
            return;
        StopReaders();
        StartBrokerIfDown();
        if (m_group)
            m_group->destroy();
        m_group.reset();
        m_session.reset();
        DestroyHSDAObject(m_object);
        m_server.reset();
        TearDownBus();
    }

    // One synchronous read of every item from the server, checked.
    void ReadOnce()
    {
        std::vector<DAIS::ItemError> errors;
        std::shared_ptr<std::vector<DA::IO::ItemState>> states;
        try {
            states = dynamic_cast<DA::IO::SyncIO&>(*m_group).sync_read(1, m_handles, errors);
        } catch (const std::exception&) {
            m_tally.failed.fetch_add(1);
            return;
        }
        m_tally.answered.fetch_add(1);
        std::string wrong;
        int64_t generation = -1;
        for (const auto& s : *states) {
            if (s.dais_quality.opc_quality != kGood || s.client_handle >= kItems)
                continue;
            const std::string& name = m_names[s.client_handle];
            const double value = s.value.type == SV_DOUBLE ? s.value.v.double_value : -1.0;
            const double base = std::floor(std::stod(SimHSDAPoints::ValueText(name, 0)));
            const double whole = std::floor(value);
            if (value - whole != 0.25) {
                wrong = name + " = " + std::to_string(value) + " (not a read's value)";
                break;
            }
            const auto g = static_cast<int64_t>(whole - base);
            if (generation >= 0 && g != generation) {
                wrong = name + " from read " + std::to_string(g) + ", others from " + std::to_string(generation);
                break;
            }
            generation = g;
        }
        if (wrong.empty())
            return;
        m_tally.foreign.fetch_add(1);
        std::lock_guard<std::mutex> lock(m_tally.mutex);
        if (m_tally.firstForeign.empty())
            m_tally.firstForeign = wrong;
    }
    void StartReaders()
    {
        for (int i = 0; i < 2; ++i)
            m_readers.emplace_back([this] {
                std::unique_lock<std::mutex> lock(m_stopMutex);
                while (!m_stop) {
                    lock.unlock();
                    const uint64_t failedBefore = m_tally.failed.load();
                    ReadOnce();
                    lock.lock();
                    // While the connection is down reads fail at once: pace them.
                    if (m_tally.failed.load() != failedBefore)
                        m_stopped.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stop; });
                }
            });
    }
    void StopReaders()
    {
        {
            std::lock_guard<std::mutex> lock(m_stopMutex);
            m_stop = true;
        }
        m_stopped.notify_all();
        for (auto& t : m_readers)
            t.join();
        m_readers.clear();
    }

    std::unique_ptr<holtar_sim::SimHSDAServer> m_server;
    DAIS::HSDAObject* m_object = nullptr;
    HSDAClient::HSDAServerImpl* m_client = nullptr;
    std::shared_ptr<DA::Session> m_session;
    std::shared_ptr<DA::Group::Manager> m_group;
    std::vector<uint64_t> m_handles;
    std::vector<std::string> m_names;
    QualityTracker m_tracker;
    ReadTally m_tally;
    std::mutex m_stopMutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::vector<std::thread> m_readers;
};

TEST_F(HSDASoak, ReadsStayTheirOwnAndItemsRecoverAcrossFiveBrokerKills)
{
#ifdef HSDA_SOAK_TSAN
    // The soak's subject is lost and mixed values over many minutes, which the
    // AddressSanitizer run covers; the races of a broker kill are the restart
    // suites' subject, which run under ThreadSanitizer.
    GTEST_SKIP() << "the soak runs in the AddressSanitizer build";
#endif
    StartReaders();
    std::vector<int64_t> resident;
    auto threads = ThreadCensus();
    const int64_t residentBefore = ResidentBytes();
    std::printf("before the first kill: resident %" PRId64 " KB; %zu threads\n", residentBefore / 1024,
                ThreadCount());
    for (int kill = 1; kill <= kKills; ++kill) {
        const uint64_t answeredBefore = m_tally.answered.load();
        ASSERT_TRUE(holtar_test::eventually(
            [&] { return m_tally.answered.load() >= answeredBefore + kReadsPerRound; }, kGenerousMs))
            << "reads not answered before kill " << kill;

        m_down = true;
        ASSERT_TRUE(broker_->Kill()) << broker_->error();
        ASSERT_TRUE(m_tracker.WaitAll(false, kGenerousMs)) << "items not bad after kill " << kill;
        ASSERT_TRUE(broker_->Start()) << broker_->error();
        m_down = false;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(m_tracker.WaitAll(true, kGenerousMs)) << "items not good again after kill " << kill;
        const auto good = std::chrono::steady_clock::now();
        resident.push_back(ResidentBytes());
        std::printf("kill %d: every item good %lld ms after the node started; resident %" PRId64 " KB; "
                    "%zu threads; reads answered %" PRIu64 ", failed %" PRIu64 "\n",
                    kill,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(good - started).count()),
                    resident.back() / 1024, ThreadCount(), m_tally.answered.load(), m_tally.failed.load());
        const auto now = ThreadCensus();
        std::printf("kill %d: threads started since the last: %s\n", kill, NewThreads(threads, now).c_str());
        threads = now;
    }
    const uint64_t answeredAfter = m_tally.answered.load();
    ASSERT_TRUE(holtar_test::eventually(
        [&] { return m_tally.answered.load() >= answeredAfter + kReadsPerRound; }, kGenerousMs));
    StopReaders();

    EXPECT_EQ(m_tally.foreign.load(), 0u) << "first: " << m_tally.firstForeign;
    const int64_t early = resident[1] - residentBefore;
    const int64_t late = resident[kKills - 1] - resident[2];
    std::printf("resident growth over kills 1-2 %" PRId64 " KB, from the third kill to the fifth %" PRId64 " KB\n",
                early / 1024, late / 1024);
#ifndef HSDA_SOAK_ASAN
    // Level after the third kill: nothing a reconnect makes anew stays behind.
    EXPECT_LT(late, kLevelBytes) << "resident memory still grows after the third kill";
#endif

    // With the group gone no request stays listed.
    m_group->destroy();
    m_group.reset();
    EXPECT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }, kGenerousMs))
        << m_client->PendingRequestCount() << " requests still pending";
}

} // namespace
