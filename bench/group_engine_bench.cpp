// One group of N items fed by a fake server: every update cycle pushes a new
// value for every item (as a subscription reply would) and runs the tick that
// reports the changes to a callback that only counts. Prints the CPU time of a
// cycle, the share of one core that 1 s and 100 ms update rates would take,
// and the memory per item (process size growth while the group is filled).
#include <benchmark/benchmark.h>

#include <ctime>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "fake_server.h"

namespace {

using namespace hsdatest;
using DAIS::DataAccess::Group::ManagerImpl;
using DAIS::DataAccess::Group::State;
using DAIS::DataAccess::GroupEntry::Description;
using DAIS::DataAccess::IO::ItemState;

class CountingCallback : public DAIS::DataAccess::IO::Callback {
public:
    void on_data_change(uint64_t, bool, const std::vector<ItemState>& states) override { items += states.size(); }
    void on_read_complete(uint64_t, bool, const std::vector<ItemState>&, const std::vector<ItemError>&) override {}
    void on_write_complete(uint64_t, const std::vector<ItemError>&) override {}
    void on_cancel_complete(uint64_t) override {}
    size_t items = 0;
};

// CPU of the whole process (the group's own threads included), s.
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Bytes allocated from the heap now.
size_t ResidentBytes() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

void GroupUpdateCycle(benchmark::State& st)
{
    const int n = static_cast<int>(st.range(0));
    ServerPtr<FakeServer> server(new FakeServer());
    const size_t before = ResidentBytes();
    std::vector<CTag*> tags;
    {
        TAVREL::SystemObjects::Lock lock(server->GetMutex());
        for (int i = 0; i < n; ++i)
            tags.push_back(server->AddTag(ByPath("item" + std::to_string(i)), SV_INT, 3));
    }
    State state;
    state.name = "bench";
    state.active = true;
    state.update_rate = 3600000; // ticks are driven by the loop below
    uint32_t revised = 0;
    ManagerImpl manager(state, revised, server.get(), 1, 1, false, false, 60);
    std::vector<Description> entries(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        entries[static_cast<size_t>(i)].server_item_id = ByPath("item" + std::to_string(i));
        entries[static_cast<size_t>(i)].client_handle = static_cast<uint64_t>(i);
        entries[static_cast<size_t>(i)].active = true;
    }
    std::vector<ItemError> errors;
    manager.create_entries(entries, errors);
    entries.clear();
    entries.shrink_to_fit();
    const size_t after = ResidentBytes();
    CountingCallback callback;
    manager.cllbck(&callback);

    std::vector<DAIS::TagState> pushed;
    pushed.reserve(tags.size());
    for (CTag* tag : tags)
        pushed.emplace_back(tag);
    int32_t value = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : st) {
        ++value;
        for (DAIS::TagState& s : pushed) {
            s.value.type = SV_INT;
            s.value.v.int_value = value;
            s.dais_quality.opc_quality = 0xC0;
        }
        manager.OnDataChange(pushed);
        manager.UpdateClient(0, 0);
    }
    const double cycleCpu = (ProcessCpuSeconds() - cpuStart) / static_cast<double>(st.iterations());
    manager.destroy();
    st.counters["bytes_per_item"] = static_cast<double>(after > before ? after - before : 0) / n;
    st.counters["items_reported"] = benchmark::Counter(static_cast<double>(callback.items), benchmark::Counter::kAvgIterations);
    // CPU of one cycle, and as a share of one core at the two update rates.
    st.counters["cpu_ms_per_cycle"] = cycleCpu * 1e3;
    st.counters["core_at_1s"] = cycleCpu / 1.0;
    st.counters["core_at_100ms"] = cycleCpu / 0.1;
}

}  // namespace

BENCHMARK(GroupUpdateCycle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
