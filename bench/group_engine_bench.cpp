// One group of N items fed by a fake server: every update cycle pushes a new
// value for every item (as a subscription reply would) and runs the tick that
// reports the changes to a callback that only counts. Prints the CPU time of a
// cycle, the share of one core that 1 s and 100 ms update rates would take,
// the heap per item (growth while the tags and the group's items are made)
// and the peak resident size per item (the repetition's peak over the
// resident size before the tags, the cycles' reports included).
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "fake_server.h"
#include "memory_counters.h"
#include "report.h"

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

const std::vector<int64_t> kItems{1000, 10000, 100000};

void GroupUpdateCycle(benchmark::State& st)
{
    const int n = static_cast<int>(st.range(0));
    // The states the loop pushes are the fake server's: made (and touched)
    // before the sizes are taken.
    std::vector<DAIS::TagState> pushed(static_cast<size_t>(n));
    malloc_trim(0);
    const size_t rssBefore = benchmem::ResidentBytes();
    benchmem::ResetPeakResident();
    ServerPtr<FakeServer> server(new FakeServer());
    const size_t before = benchmem::HeapBytes();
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
    const size_t after = benchmem::HeapBytes();
    CountingCallback callback;
    manager.cllbck(&callback);

    for (size_t i = 0; i < tags.size(); ++i)
        pushed[i] = DAIS::TagState(tags[i]);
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
    const size_t rssPeak = benchmem::PeakResidentBytes();
    manager.destroy();
    st.counters["heap_bytes_per_item"] = static_cast<double>(after > before ? after - before : 0) / n;
    st.counters["peak_rss_bytes_per_item"] = static_cast<double>(rssPeak > rssBefore ? rssPeak - rssBefore : 0) / n;
    st.counters["items_reported"] = benchmark::Counter(static_cast<double>(callback.items), benchmark::Counter::kAvgIterations);
    // CPU of one cycle, and as a share of one core at the two update rates.
    st.counters["cpu_ms_per_cycle"] = cycleCpu * 1e3;
    st.counters["core_at_1s"] = cycleCpu / 1.0;
    st.counters["core_at_100ms"] = cycleCpu / 0.1;
}

std::string RunName(int64_t items) { return "GroupUpdateCycle/" + std::to_string(items) + "/real_time"; }

}  // namespace

BENCHMARK(GroupUpdateCycle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    auto args = benchreport::default_args(argc, argv, 5);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    benchreport::Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nOne group fed by a fake server, a new value for every item each cycle: median [25th..75th "
                "percentile] of the repetitions\n");
    std::printf("%8s  %-26s %-26s %-22s %-22s\n", "items", "heap B/item", "peak RSS B/item", "CPU ms/cycle",
                "core share at 1 s");
    for (int64_t items : kItems) {
        const std::string run = RunName(items);
        if (reporter.get(run, "heap_bytes_per_item").empty())
            continue;
        std::printf("%8" PRId64 "  %-26s %-26s %-22s %-22s\n", items,
                    benchreport::show(reporter.spread(run, "heap_bytes_per_item"), "%.0f").c_str(),
                    benchreport::show(reporter.spread(run, "peak_rss_bytes_per_item"), "%.0f").c_str(),
                    benchreport::show(reporter.spread(run, "cpu_ms_per_cycle"), "%.2f").c_str(),
                    benchreport::show(reporter.spread(run, "core_at_1s"), "%.4f").c_str());
    }
    // The engine's heap is held well under the real client's 1 KB per item;
    // 100,000 items at 1 s to a quarter of a core.
    for (int64_t items : kItems) {
        const std::string run = RunName(items);
        if (reporter.get(run, "heap_bytes_per_item").empty())
            continue;
        const std::string label = "group engine " + std::to_string(items) + " items";
        benchreport::limit_row(label + ": heap B/item", reporter.spread(run, "heap_bytes_per_item"), 1024, "< 1.00x",
                               "%.0f");
        benchreport::value_row(label + ": peak RSS B/item", reporter.spread(run, "peak_rss_bytes_per_item"), "%.0f");
        if (items == 100000)
            benchreport::limit_row(label + " at 1 s: core share", reporter.spread(run, "core_at_1s"), 0.25,
                                   "<= 1.00x", "%.4f");
    }
    return 0;
}
