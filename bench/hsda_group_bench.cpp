// The real path of HSDA groups: N subscribed items at a 1 s update rate
// through the in-process broker against the simulated HSDA server, whose
// points change at every poll, the items split evenly over G groups of one
// client. Every repetition builds the bus, the client and the groups afresh,
// and gives:
//   subscribe_ms         create_entries of the N items, group after group
//                        (the synchronous Subscribe round trips and their
//                        replies applied)
//   values_per_s         good values reaching the callbacks per second, each
//                        group's from the first to the last report of the
//                        measuring window, summed over the groups (at 1 s,
//                        N per second means the groups keep up)
//   latency_avg/max_ms   from the server's item time stamp to the callback;
//                        it holds the wait for the group's report tick (up
//                        to one period, report mode 1)
//   client_cpu_us_per_value, sim_cpu_us_per_value
//                        CPU of the client's threads (every thread the
//                        library names) and of the simulated services' (the
//                        unnamed ones) per delivered value
//   client_core_share, sim_core_share
//                        their CPU over the window's wall time
//   heap_bytes_per_item  heap growth from before the group to the end of the
//                        window (the simulated server's points, subscription
//                        and the request texts it keeps included)
//   peak_rss_bytes_per_item
//                        peak resident size of the repetition (reset at its
//                        start) over the resident size before the group
// A size whose Subscribe the client cannot send (one request is encoded into
// at most 4,150,000 bytes, about 40,800 items of these names) is reported as
// that run's error with the group's log line, not as zeros: one group of
// 100,000 items shows it, three groups of at most 34,000 carry them.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/HSDA/Client/HSDAGroupImpl.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "bench_bus.h"
#include "client_fixture.h"
#include "memory_counters.h"
#include "report.h"
#include "subscription_common.h"
#include "runtime/slog.h"
#include "sim_hsda.h"

namespace {

using DAIS::DataAccess::IO::ItemState;

constexpr int kRateMs = 1000;
constexpr int kWindowSeconds = 6;
// Items and the groups they are split over.
struct Size {
    int64_t items;
    int64_t groups;
};
const std::vector<Size> kSizes{{1000, 1}, {10000, 1}, {40000, 1}, {100000, 1}, {100000, 3}};

using benchsub::LatencyCallback;
using benchsub::SampleThreadCpu;
using benchsub::ThreadCpu;

// The group's "Subscribe failed" lines, captured while alive.
class SubscribeFailureLog {
public:
    SubscribeFailureLog()
    {
        SLOG_LOCK();
        s_lines.clear();
        m_previous = slog_line_hook;
        slog_line_hook = &SubscribeFailureLog::Hook;
        SLOG_UNLOCK();
    }
    ~SubscribeFailureLog()
    {
        SLOG_LOCK();
        slog_line_hook = m_previous;
        SLOG_UNLOCK();
    }
    std::string First()
    {
        SLOG_LOCK();
        std::string line = s_lines.empty() ? std::string() : s_lines.front();
        SLOG_UNLOCK();
        return line;
    }

private:
    static void Hook(log_ctrl*, const char*, int32_t, const char*, const char*, int, int32_t, const char* msg)
    {
        if (msg != nullptr && std::strstr(msg, "Subscribe failed") != nullptr)
            s_lines.emplace_back(msg);
    }
    static inline std::vector<std::string> s_lines;
    slog_line_hook_fun m_previous = nullptr;
};

// A size the client could not subscribe keeps its reason: its later
// repetitions report it at once.
std::map<std::pair<int64_t, int64_t>, std::string>& KnownFailures()
{
    static std::map<std::pair<int64_t, int64_t>, std::string> failures;
    return failures;
}

void SubscribedGroupAt1s(benchmark::State& st)
{
    const int n = static_cast<int>(st.range(0));
    const int groupCount = static_cast<int>(st.range(1));
    const std::pair<int64_t, int64_t> key{n, groupCount};
    if (auto known = KnownFailures().find(key); known != KnownFailures().end()) {
        st.SkipWithError(known->second.c_str());
        return;
    }
    malloc_trim(0);
    std::string failure;
    {
        benchbus::Bus bus("HSDAGroupBench", 120);
        bus.ShortRetries();
        bus.Serve<holtar_sim::SimHSDAServer>(holtar_test::MakeService(1, "alpha", ZEBRegistrarED::CategoryHSDA));
        ZEB::ServiceInfo target;
        target.name = "alpha";
        target.category = ZEBRegistrarED::CategoryHSDA;
        DAIS::HSDAObject* object = GetHSDAObject(holtar_test::MakeClientInfo(), target, "operator1", 3);
        object->WaitForConnection(20000);
        auto* client = dynamic_cast<HSDAClient::HSDAServerImpl*>(object);
        try {
            client->WaitForSchema(); // its load's allocations are not the group's
        } catch (const std::exception&) {
        }

        malloc_trim(0);
        const size_t heapBefore = benchmem::HeapBytes();
        const size_t rssBefore = benchmem::ResidentBytes();
        benchmem::ResetPeakResident();
        using GroupImpl = HSDAClient::DataAccess::Group::HSDAManagerImpl;
        std::vector<std::unique_ptr<GroupImpl>> groups;
        std::vector<std::unique_ptr<LatencyCallback>> callbacks;
        size_t subscribeErrors = 0;
        double subscribeMs = 0;
        SubscribeFailureLog failureLog;
        const int perGroup = (n + groupCount - 1) / groupCount;
        for (int g = 0; g < groupCount && failure.empty(); ++g) {
            DAIS::DataAccess::Group::State state;
            state.name = "bench" + std::to_string(g);
            state.update_rate = kRateMs;
            state.active = true;
            uint32_t revised = 0;
            auto& group = groups.emplace_back(std::make_unique<GroupImpl>(state, revised, client));
            group->Start();
            auto& callback = callbacks.emplace_back(std::make_unique<LatencyCallback>());
            group->cllbck(callback.get());
            const int first = g * perGroup;
            const int last = std::min(n, first + perGroup);
            std::vector<DAIS::DataAccess::GroupEntry::Description> entries(static_cast<size_t>(last - first));
            {
                TAVREL::SystemObjects::Lock lock(client->GetMutex());
                for (int i = first; i < last; ++i) {
                    auto& d = entries[static_cast<size_t>(i - first)];
                    d.server_item_id.type = 1;
                    d.server_item_id.pathName = "Area" + std::to_string(i / 1000) + ".Point" + std::to_string(i);
                    d.client_handle = static_cast<uint64_t>(i);
                    d.active = true;
                    client->AddTag(d.server_item_id, SV_DOUBLE, 3);
                }
            }
            std::vector<DAIS::ItemError> errors;
            const auto subscribeStart = std::chrono::steady_clock::now();
            group->create_entries(entries, errors);
            subscribeMs +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - subscribeStart).count();
            subscribeErrors += errors.size();
            if (!group->IsSubscribed())
                failure = "no subscription for " + std::to_string(last - first) + " items in one group: " +
                          failureLog.First();
        }

        if (failure.empty()) {
            // Settle on every group's first polled values, then measure whole reports.
            holtar_test::eventually([&] {
                for (const auto& callback : callbacks) {
                    std::lock_guard<std::mutex> lock(callback->m_mutex);
                    if (callback->goodReports < 2)
                        return false;
                }
                return true;
            }, 60000);
            for (const auto& callback : callbacks)
                callback->Restart();
            const ThreadCpu cpuStart = SampleThreadCpu();
            const auto wallStart = std::chrono::steady_clock::now();
            for (auto _ : st) {
                // The group runs on its own threads.
                std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
            }
            const ThreadCpu cpuEnd = SampleThreadCpu();
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            const size_t heapAfter = benchmem::HeapBytes();
            const size_t rssPeak = benchmem::PeakResidentBytes();

            // Each group's rate over its own reports, so that the groups'
            // phases within the period do not bias the sum.
            double values = 0, valuesPerS = 0, sumUs = 0;
            int64_t maxUs = 0;
            for (const auto& callback : callbacks) {
                std::lock_guard<std::mutex> lock(callback->m_mutex);
                values += static_cast<double>(callback->values);
                sumUs += callback->sumUs;
                maxUs = std::max(maxUs, callback->maxUs);
                const double span = static_cast<double>(callback->lastUs - callback->firstUs) / 1e6;
                if (span > 0)
                    valuesPerS += static_cast<double>(callback->valuesAfterFirst) / span;
            }
            const double clientCpu = cpuEnd.named - cpuStart.named;
            const double simCpu = cpuEnd.unnamed - cpuStart.unnamed;
            st.counters["items"] = n;
            st.counters["groups"] = groupCount;
            st.counters["subscribe_errors"] = static_cast<double>(subscribeErrors);
            st.counters["subscribe_ms"] = subscribeMs;
            st.counters["values_per_s"] = valuesPerS;
            st.counters["latency_avg_ms"] = values > 0 ? sumUs / values / 1000.0 : 0;
            st.counters["latency_max_ms"] = static_cast<double>(maxUs) / 1000.0;
            st.counters["client_cpu_us_per_value"] = values > 0 ? clientCpu * 1e6 / values : 0;
            st.counters["sim_cpu_us_per_value"] = values > 0 ? simCpu * 1e6 / values : 0;
            st.counters["client_core_share"] = wall > 0 ? clientCpu / wall : 0;
            st.counters["sim_core_share"] = wall > 0 ? simCpu / wall : 0;
            st.counters["heap_bytes_per_item"] =
                static_cast<double>(heapAfter > heapBefore ? heapAfter - heapBefore : 0) / n;
            st.counters["peak_rss_bytes_per_item"] =
                static_cast<double>(rssPeak > rssBefore ? rssPeak - rssBefore : 0) / n;
        }
        for (auto& group : groups) {
            group->destroy();
            group.reset();
        }
        DestroyHSDAObject(object);
    }
    if (!failure.empty()) {
        KnownFailures()[key] = failure;
        st.SkipWithError(KnownFailures()[key].c_str());
    }
}

std::string RunName(const Size& size)
{
    return "SubscribedGroupAt1s/items:" + std::to_string(size.items) + "/groups:" + std::to_string(size.groups) +
           "/iterations:1/real_time";
}

void RegisterSizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"items", "groups"});
    for (const Size& size : kSizes)
        b->Args({size.items, size.groups});
}

}  // namespace

BENCHMARK(SubscribedGroupAt1s)->Apply(RegisterSizes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    auto args = benchreport::default_args(argc, argv, 5);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    benchreport::Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nHSDA groups at %d ms through the in-process broker against the simulated server, the items "
                "split evenly over the groups of one client: median [25th..75th percentile] of the repetitions\n",
                kRateMs);
    std::printf("%8s %6s  %-22s %-26s %-22s %-22s %-22s %-22s %-22s\n", "items", "groups", "subscribe ms",
                "values/s", "latency avg ms", "client CPU us/value", "client core share", "heap B/item",
                "peak RSS B/item");
    for (const Size& size : kSizes) {
        const std::string run = RunName(size);
        if (reporter.get(run, "values_per_s").empty()) {
            auto known = KnownFailures().find({size.items, size.groups});
            if (known != KnownFailures().end())
                std::printf("%8" PRId64 " %6" PRId64 "  %s\n", size.items, size.groups, known->second.c_str());
            continue;
        }
        std::printf("%8" PRId64 " %6" PRId64 "  %-22s %-26s %-22s %-22s %-22s %-22s %-22s\n", size.items,
                    size.groups, benchreport::show(reporter.spread(run, "subscribe_ms")).c_str(),
                    benchreport::show(reporter.spread(run, "values_per_s"), "%.0f").c_str(),
                    benchreport::show(reporter.spread(run, "latency_avg_ms")).c_str(),
                    benchreport::show(reporter.spread(run, "client_cpu_us_per_value"), "%.2f").c_str(),
                    benchreport::show(reporter.spread(run, "client_core_share"), "%.3f").c_str(),
                    benchreport::show(reporter.spread(run, "heap_bytes_per_item"), "%.0f").c_str(),
                    benchreport::show(reporter.spread(run, "peak_rss_bytes_per_item"), "%.0f").c_str());
    }
    std::printf("\n%8s %6s  %-22s %-22s %-22s\n", "items", "groups", "latency max ms", "sim CPU us/value",
                "sim core share");
    for (const Size& size : kSizes) {
        const std::string run = RunName(size);
        if (reporter.get(run, "values_per_s").empty())
            continue;
        std::printf("%8" PRId64 " %6" PRId64 "  %-22s %-22s %-22s\n", size.items, size.groups,
                    benchreport::show(reporter.spread(run, "latency_max_ms")).c_str(),
                    benchreport::show(reporter.spread(run, "sim_cpu_us_per_value"), "%.2f").c_str(),
                    benchreport::show(reporter.spread(run, "sim_core_share"), "%.3f").c_str());
    }
    // Delivered against offered values: 1.00x means every item's change
    // reached the callbacks once per period.
    for (const Size& size : kSizes) {
        const benchreport::Spread delivered = reporter.spread(RunName(size), "values_per_s");
        if (delivered.n == 0)
            continue;
        const benchreport::Spread offered = benchreport::spread_of(
            std::vector<double>(delivered.n, static_cast<double>(size.items) * 1000.0 / kRateMs));
        const std::string label = size.groups == 1 ? "hsda group " + std::to_string(size.items)
                                                   : "hsda " + std::to_string(size.groups) + " groups " +
                                                         std::to_string(size.items);
        benchreport::ratio_row(label + " items at 1 s: values/s", delivered, "offered", offered, "1.00x", "%.0f");
    }
    // Memory per item at the sizes of the closing table: the heap is held to
    // 1 KB per item at 100,000 items.
    for (const Size& size : kSizes) {
        if (size.items == 40000 || (size.items == 100000 && size.groups == 1))
            continue;
        const std::string run = RunName(size);
        if (reporter.get(run, "heap_bytes_per_item").empty())
            continue;
        const std::string label = "hsda " + std::to_string(size.items) + " items in " +
                                  std::to_string(size.groups) + (size.groups == 1 ? " group" : " groups");
        benchreport::limit_row(label + ": heap B/item", reporter.spread(run, "heap_bytes_per_item"), 1024,
                               size.items == 100000 ? "<= 1.00x" : "-", "%.0f");
        benchreport::value_row(label + ": peak RSS B/item", reporter.spread(run, "peak_rss_bytes_per_item"), "%.0f");
    }
    return 0;
}
