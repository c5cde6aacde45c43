// The real path of one HSDA group: N subscribed items at a 1 s update rate
// through the in-process broker against the simulated HSDA server, whose
// points change at every poll. Prints the process CPU per second of running
// (client and simulated server share the process), the memory per item (heap
// growth while the group is filled and subscribed) and the end-to-end latency
// from the server's change (its item time stamp) to the client's callback.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/HSDA/Client/HSDAGroupImpl.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "client_fixture.h"
#include "sim_hsda.h"

namespace {

using DAIS::DataAccess::IO::ItemState;

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

size_t HeapBytes() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Latency of every reported good value from its server time stamp.
class LatencyCallback : public DAIS::DataAccess::IO::Callback {
public:
    void on_data_change(uint64_t, bool, const std::vector<ItemState>& states) override
    {
        const int64_t now = NowUs();
        std::lock_guard<std::mutex> lock(m_mutex);
        ++reports;
        for (const ItemState& s : states) {
            if (s.dais_quality.opc_quality != 0xC0 || s.time_stamp.time == 0)
                continue;
            const int64_t lat = now - (s.time_stamp.time * 1000000 + s.time_stamp.microseconds);
            sumUs += static_cast<double>(lat);
            maxUs = std::max(maxUs, lat);
            ++items;
        }
    }
    void on_read_complete(uint64_t, bool, const std::vector<ItemState>&, const std::vector<DAIS::ItemError>&) override
    {
    }
    void on_write_complete(uint64_t, const std::vector<DAIS::ItemError>&) override {}
    void on_cancel_complete(uint64_t) override {}

    std::mutex m_mutex;
    uint64_t reports = 0;
    uint64_t items = 0;
    double sumUs = 0;
    int64_t maxUs = 0;
};

void SubscribedGroupAt1s(benchmark::State& st)
{
    const int n = static_cast<int>(st.range(0));
    const std::string broker = "HSDAGroupBench";
    const std::string url = "inproc://" + broker;
    pyl::inproc::Reset(broker);
    gs_timer_reset_for_tests();
    gs_timer_init(4, 10);
    ZEBSessManagement::SetClock(&holtar_test::leaseClock);
    holtar_sim::UseProvider(url);
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    config->SetRetryInterval(1);
    config->SetConfirmedRequestTimeout(10);
    config->SetSessionTimeout(3);
    config->SetRequestTimeout(120);
    {
        auto registrar = std::make_unique<holtar_sim::SimRegistrar>(url);
        auto service = holtar_test::MakeService(1, "alpha", ZEBRegistrarED::CategoryHSDA);
        auto manager = std::make_unique<holtar_sim::SimSessionManager>(url, service, registrar.get());
        auto sim = std::make_unique<holtar_sim::SimHSDAServer>(url, service.servicePath.GetQueueName() + ".data");
        ZEB::ServiceInfo target;
        target.name = "alpha";
        target.category = ZEBRegistrarED::CategoryHSDA;
        DAIS::HSDAObject* object = GetHSDAObject(holtar_test::MakeClientInfo(), target, "operator1", 3);
        object->WaitForConnection(20000);
        auto* client = dynamic_cast<HSDAClient::HSDAServerImpl*>(object);

        const size_t before = HeapBytes();
        DAIS::DataAccess::Group::State state;
        state.name = "bench";
        state.update_rate = 1000;
        state.active = true;
        uint32_t revised = 0;
        auto group = std::make_unique<HSDAClient::DataAccess::Group::HSDAManagerImpl>(state, revised, client);
        group->Start();
        LatencyCallback callback;
        group->cllbck(&callback);
        std::vector<DAIS::DataAccess::GroupEntry::Description> entries(static_cast<size_t>(n));
        {
            TAVREL::SystemObjects::Lock lock(client->GetMutex());
            for (int i = 0; i < n; ++i) {
                auto& d = entries[static_cast<size_t>(i)];
                d.server_item_id.type = 1;
                d.server_item_id.pathName = "Area" + std::to_string(i / 1000) + ".Point" + std::to_string(i);
                d.client_handle = static_cast<uint64_t>(i);
                d.active = true;
                client->AddTag(d.server_item_id, SV_DOUBLE, 3);
            }
        }
        std::vector<DAIS::ItemError> errors;
        group->create_entries(entries, errors);
        entries.clear();
        entries.shrink_to_fit();
        const size_t after = HeapBytes();

        // Settle on the first polls, then measure whole seconds.
        holtar_test::eventually([&] {
            std::lock_guard<std::mutex> lock(callback.m_mutex);
            return callback.reports >= 2;
        }, 60000);
        {
            std::lock_guard<std::mutex> lock(callback.m_mutex);
            callback.items = 0;
            callback.sumUs = 0;
            callback.maxUs = 0;
        }
        double cpu = 0;
        double wall = 0;
        for (auto _ : st) {
            const double cpuStart = ProcessCpuSeconds();
            const auto wallStart = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(10)); // the group runs on its own threads
            cpu += ProcessCpuSeconds() - cpuStart;
            wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        }
        group->destroy();
        group.reset();
        DestroyHSDAObject(object);
        sim.reset();
        manager.reset();
        holtar_sim::TearDownBus();
        registrar.reset();

        std::lock_guard<std::mutex> lock(callback.m_mutex);
        st.counters["items"] = n;
        st.counters["subscribe_errors"] = static_cast<double>(errors.size());
        st.counters["bytes_per_item"] = static_cast<double>(after > before ? after - before : 0) / n;
        st.counters["process_core_share"] = wall > 0 ? cpu / wall : 0;
        st.counters["values_per_s"] = wall > 0 ? static_cast<double>(callback.items) / wall : 0;
        st.counters["latency_avg_ms"] = callback.items > 0 ? callback.sumUs / callback.items / 1000.0 : 0;
        st.counters["latency_max_ms"] = static_cast<double>(callback.maxUs) / 1000.0;
    }
    pyl::inproc::Reset(broker);
    gs_timer_cleanup(GS_INFINITE);
    gs_timer_reset_for_tests();
    ZEBSessManagement::SetClock(nullptr);
}

}  // namespace

BENCHMARK(SubscribedGroupAt1s)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
