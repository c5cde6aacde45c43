// 100,000 subscribed items at 1 s through one aggregated real-time server
// over four remote simulated servers (25,000 items each, two paths each),
// against the same 100,000 items subscribed directly on one HSDA client
// object in four groups of 25,000 (each small enough for one Subscribe).
// The aggregated group's remote groups run at the rate bound (100 ms by
// default); the aggregated case also runs with the bound at 1000 ms, like
// for like with the direct groups. Every repetition builds the bus, the
// servers and the groups afresh (the mapping database is made once) and
// gives, over a window of whole reports:
//   values_per_s          good values reaching the callbacks per second
//   latency_avg_ms        from the server's item time stamp to the callback
//   client_cpu_us_per_cycle, sim_cpu_us_per_cycle
//                         CPU per 1 s update cycle of the library's threads
//                         (the aggregator, its remote client objects and
//                         their groups) and of the simulated services
//   heap_bytes_per_item   heap growth from before the groups (the aggregated
//                         server's name space already built) to the window:
//                         the median of readings every 100 ms through it
//   heap_peak_bytes_per_item  the same, its largest reading
//   setup_s               from the first create_entries to every remote
//                         entry made
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Aggregators/HSDA/AgGroup.h"
#include "Aggregators/HSDA/AgRemServer.h"
#include "Aggregators/HSDA/HSDAagItem.h"
#include "Aggregators/HSDA/HSDAagManagerImpl.h"
#include "Aggregators/HSDA/HSDAagServerImpl.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/GDA/Client/ResourceID.h"
#include "Interfaces/HSDA/Client/HSDAGroupImpl.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "bench_bus.h"
#include "client_fixture.h"
#include "mapdb/mapped_db.h"
#include "memory_counters.h"
#include "report.h"
#include "sim_hsda.h"
#include "subscription_common.h"

namespace {

using benchsub::LatencyCallback;
using benchsub::SampleThreadCpu;
using benchsub::ThreadCpu;

// Used both as each group's update rate and as the cycle length in Report, so changing it rescales
// client_cpu_us_per_cycle, sim_cpu_us_per_cycle and the offered rate in main together.
constexpr int kRateMs = 1000;
// Each measured iteration sleeps this long, and the heap sampler reads every 100 ms through it, so
// a window gives roughly 50 heap readings.
constexpr int kWindowSeconds = 5;
constexpr int kServers = 4;
constexpr int kPerServer = 25000;
// Every per-item heap figure divides by this, so it must match the number of entries actually
// created in both cases.
constexpr int kItems = kServers * kPerServer;
constexpr const char* kValueProperty = "{00000001-00000000-000000D1-00000001}";

// A function-local static that main fills once through CreateMapped before any benchmark runs, so
// every repetition of the aggregated case reads the same mapping database.
mapdb_test::MappedDatabase& Database()
{
    static mapdb_test::MappedDatabase db;
    return db;
}

// The Model A identifier of measurement i (0-based) of server k, as the
// fixture generator lays them out (100 per bay, 10 bays per substation).
std::string MeasurementId(int k, int i)
{
    // Worked example: k=2, i=12345 gives "0002" from %04X, i/1000+1 = 13 (0000000D),
    // (345/100+1)<<16 = 0x40000 and 45+1 = 0x2E, so "{00020002-00000004-0000000D-0004002E}".
    char text[64];
    std::snprintf(text, sizeof text, "{%04X0002-00000004-%08X-%08X}", k, i / 1000 + 1,
                  (((i % 1000) / 100 + 1) << 16) | (i % 100 + 1));
    return text;
}

// The bus of one repetition, serving remote server k on the path queues of
// the mapping database and the direct case's one server.
struct Bus : benchbus::Bus {
    explicit Bus(const std::string& broker) : benchbus::Bus(broker, 120) { ShortRetries(); }
    // Serves a service with the name space of remote server k, of at least
    // points measurements.
    void Serve(const ZEBRegistrar::RegistrationServices::ServiceInfo& service, uint32_t k, uint64_t points)
    {
        auto& sim = benchbus::Bus::Serve<holtar_sim::SimHSDAServer>(service);
        holtar_sim::SimHSDANames::Shape shape = holtar_sim::SimHSDANames::ShapeFor(points);
        shape.nameSpace = k;
        sim.SetNameSpace(shape);
        sim.KeepRequestBodies(false);
    }
    // Path queue of remote server k, as the mapping database names it.
    void ServeRemote(uint32_t k, const std::string& queue)
    {
        ZEBRegistrar::RegistrationServices::ServiceInfo service;
        service.category = ZEBRegistrarED::CategoryHSDA;
        service.categoryVersion = {1, 0, 0};
        char id[64];
        // The id depends only on k, so the A and B path queues of one remote server are served
        // under the same id and name.
        std::snprintf(id, sizeof id, "{0000B001-00000001-00000000-%08X}", k);
        service.id.FromString(id);
        service.name = "HSDA" + std::to_string(k);
        service.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, queue);
        Serve(service, k, kPerServer);
    }
};

// What one repetition measured.
struct Window {
    // clientCpu, simCpu and wall are in seconds; Report multiplies the CPU figures by 1e6 and
    // divides by the cycles in wall.
    double valuesPerS = 0, latencyAvgMs = 0, clientCpu = 0, simCpu = 0, wall = 0, heapPerItem = 0, heapPeakPerItem = 0;
    double setupS = 0;
    double repeats = 0; // values given to their item a second time
};

// The groups' initial reads answered: their values are applied and reported
// at once, outside the update cycle, so the window starts after them.
class InitialReads {
public:
    // Each call adds one group to wait for and installs a hook that counts only apply calls tagged
    // "read"; it must run before the group's entries are created, or an early read could be
    // missed.
    void Watch(DAIS::DataAccess::Group::ManagerImpl& group)
    {
        ++m_groups;
        group.SetApplyHook([this](const char* what) {
            if (std::strcmp(what, "read") == 0)
                ++m_reads;
        });
    }
    // Compares the total count of reads against the number of watched groups.
    bool Done() const { return m_reads.load() >= m_groups; }

private:
    int m_groups = 0;
    std::atomic<int> m_reads{0};
};

// Waits for the initial reads' answers and then for two more reports of
// every callback, then measures a window.
Window Measure(benchmark::State& st, std::vector<std::unique_ptr<LatencyCallback>>& callbacks,
               const InitialReads& reads, size_t heapBefore)
{
    holtar_test::eventually([&] { return reads.Done(); }, 300000);
    // Good-report counts are snapshotted only after the initial reads, so the next wait needs two
    // further reports from every callback; one slow group holds back the whole window.
    std::vector<uint64_t> reportsBefore;
    for (const auto& callback : callbacks) {
        std::lock_guard<std::mutex> lock(callback->m_mutex);
        reportsBefore.push_back(callback->goodReports);
    }
    holtar_test::eventually(
        [&] {
            for (size_t i = 0; i < callbacks.size(); ++i) {
                std::lock_guard<std::mutex> lock(callbacks[i]->m_mutex);
                if (callbacks[i]->goodReports < reportsBefore[i] + 2)
                    return false;
            }
            return true;
        },
        120000);
    // Restart runs on each callback just before the CPU, wall-clock and heap sampling begin, so
    // all of them start from the same point.
    for (const auto& callback : callbacks)
        callback->Restart();
    const ThreadCpu cpuStart = SampleThreadCpu();
    const auto wallStart = std::chrono::steady_clock::now();
    benchmem::HeapSampler heap(std::chrono::milliseconds(100));
    // Both benchmarks are registered with Iterations(1), so this body sleeps once, for
    // kWindowSeconds.
    for (auto _ : st)
        std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
    heap.Stop();
    const ThreadCpu cpuEnd = SampleThreadCpu();
    Window w;
    w.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    double values = 0, sumUs = 0;
    for (const auto& callback : callbacks) {
        std::lock_guard<std::mutex> lock(callback->m_mutex);
        values += static_cast<double>(callback->values);
        w.repeats += static_cast<double>(callback->repeats);
        sumUs += callback->sumUs;
        // The rate of each callback is taken over its own span from first to last value and then
        // summed; a callback with a zero span adds nothing rather than dividing by zero.
        const double span = static_cast<double>(callback->lastUs - callback->firstUs) / 1e6;
        if (span > 0)
            w.valuesPerS += static_cast<double>(callback->valuesAfterFirst) / span;
    }
    // sumUs is in microseconds, so with 500,000 values and sumUs 2.5e9 the average is 5000 us,
    // which gives 5 ms; with no values the result is 0.
    w.latencyAvgMs = values > 0 ? sumUs / values / 1000.0 : 0;
    // named and unnamed split the sampled thread CPU between the library's threads and the
    // simulated services.
    w.clientCpu = cpuEnd.named - cpuStart.named;
    w.simCpu = cpuEnd.unnamed - cpuStart.unnamed;
    // Readings below the baseline count as zero; for example, a median of 180,000,000 bytes over a
    // 20,000,000 baseline gives 160e6 / 100,000 = 1600 B/item.
    const auto perItem = [&](size_t bytes) {
        return static_cast<double>(bytes > heapBefore ? bytes - heapBefore : 0) / kItems;
    };
    w.heapPerItem = perItem(heap.Median());
    w.heapPeakPerItem = perItem(heap.Max());
    return w;
}

void Report(benchmark::State& st, const Window& w)
{
    // For example, a wall time of 5.02 s at 1000 ms gives 5.02 cycles, so 0.8 s of client CPU
    // reports as about 159,363 us/cycle; a zero wall time reports 0.
    const double cycles = w.wall * 1000.0 / kRateMs;
    st.counters["items"] = kItems;
    st.counters["values_per_s"] = w.valuesPerS;
    st.counters["latency_avg_ms"] = w.latencyAvgMs;
    st.counters["client_cpu_us_per_cycle"] = cycles > 0 ? w.clientCpu * 1e6 / cycles : 0;
    st.counters["sim_cpu_us_per_cycle"] = cycles > 0 ? w.simCpu * 1e6 / cycles : 0;
    st.counters["heap_bytes_per_item"] = w.heapPerItem;
    st.counters["heap_peak_bytes_per_item"] = w.heapPeakPerItem;
    st.counters["setup_s"] = w.setupS;
    st.counters["repeated_values"] = w.repeats;
}

// Every remote entry of the aggregated group made.
bool AllMade(HSDAClient::HSDAagServerImpl* server, HSDAClient::DataAccess::Group::HSDAagManagerImpl* group)
{
    // The remote groups and their items are walked while holding the server's mutex, so the walk
    // does not overlap anything else that holds it.
    TAVREL::SystemObjects::Lock lock(server->GetMutex());
    auto groups = group->GetGroups();
    // Until exactly kServers remote groups exist, the entries count as not made.
    if (groups.size() != kServers)
        return false;
    for (auto* a : groups) {
        // A group counts only once it is created and in AgReady, and every one of its items must
        // have an m_remoteStatus of 0.
        if (!a->IsCreated() || a->GetStatus() != HSDAClient::DataAccess::Group::AgReady)
            return false;
        for (auto* item : a->GetItems())
            if (item->m_remoteStatus != 0)
                return false;
    }
    return true;
}

void Aggregated(benchmark::State& st)
{
    // The argument is 100 or 1000, from the Arg calls in the registration.
    const uint32_t bound = static_cast<uint32_t>(st.range(0));
    // This is a global setting; it is put back to 100 after the bus scope ends, so the next case
    // starts from the default again.
    ZEB::GetZEBConfig()->SetMaxRemoteUpdateRate(bound);
    // Returns memory freed by the previous repetition before this one builds anything.
    malloc_trim(0);
    Window w;
    bool made = false;
    {
        Bus bus("AgHSDABench");
        for (int k = 1; k <= kServers; ++k)
            for (const char* path : {"A", "B"})
                bus.ServeRemote(static_cast<uint32_t>(k), "HSDA" + std::to_string(k) + path);
        const mapdb_test::MappedDatabase& db = Database();
        auto* server = new HSDAClient::HSDAagServerImpl(holtar_sim::MakeClientInfo(), "HSDAMapped", db.dataSource,
                                                        db.user, db.password, '/', '/');
        auto session = server->create_data_access_session("bench");
        // The trim and the baseline come after the server and session exist, so the aggregated
        // name space is not part of the per-item heap figures.
        malloc_trim(0);
        const size_t heapBefore = benchmem::HeapBytes();
        DAIS::DataAccess::Group::State state;
        state.name = "aggregated";
        state.update_rate = kRateMs;
        state.active = true;
        uint32_t revised = 0;
        auto group = session->group_home()->create_group(state, revised);
        // The group comes from the aggregated session's group home; the cast result is used
        // without a null check.
        auto* aggregated = dynamic_cast<HSDAClient::DataAccess::Group::HSDAagManagerImpl*>(group.get());
        std::vector<std::unique_ptr<LatencyCallback>> callbacks;
        callbacks.push_back(std::make_unique<LatencyCallback>());
        // A single callback serves all 100,000 entries of the one aggregated group, while Direct
        // uses one callback per group.
        aggregated->cllbck(callbacks.back().get());
        InitialReads reads;
        reads.Watch(*aggregated);
        std::vector<DAIS::DataAccess::GroupEntry::Description> entries(kItems);
        for (int k = 1; k <= kServers; ++k)
            for (int i = 0; i < kPerServer; ++i) {
                // For example, k=3 and i=7 give slot and client handle 50007, so the handles run 0
                // to 99,999 without clashes across servers.
                auto& d = entries[static_cast<size_t>((k - 1) * kPerServer + i)];
                // Entries are identified by type 0 with resource-ID item and property, whereas
                // Direct uses type 1 with a path name.
                d.server_item_id.type = 0;
                d.server_item_id.item = DAIS::ItemID{GDA::DAFIdentifiers::CResourceID(MeasurementId(k, i)),
                                                     GDA::DAFIdentifiers::CResourceID(kValueProperty)};
                d.client_handle = static_cast<uint64_t>((k - 1) * kPerServer + i);
                d.active = true;
            }
        // Setup timing covers create_entries plus the wait until AllMade holds.
        const auto start = std::chrono::steady_clock::now();
        std::vector<DAIS::ItemError> errors;
        group->create_entries(entries, errors);
        // The descriptions are freed before the window so their memory does not appear in the heap
        // readings.
        entries.clear();
        entries.shrink_to_fit();
        // When create_entries reports errors, the short-circuit skips the wait and the case is
        // skipped with an error.
        made = errors.empty() && holtar_test::eventually([&] { return AllMade(server, aggregated); }, 300000);
        if (made) {
            const double setup = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            w = Measure(st, callbacks, reads, heapBefore);
            w.setupS = setup;
        }
        // The group goes first, then the session, then the server; all of this happens inside the
        // block, before the bus and its simulated services are destroyed.
        group->destroy();
        group.reset();
        session->destroy();
        session.reset();
        server->Release();
    }
    ZEB::GetZEBConfig()->SetMaxRemoteUpdateRate(100);
    // The error is raised only after teardown and the restored rate bound, and Report is not
    // called, so the run has no counters.
    if (!made) {
        st.SkipWithError("the aggregated group's remote entries were not all made");
        return;
    }
    Report(st, w);
}

void Direct(benchmark::State& st)
{
    malloc_trim(0);
    Window w;
    {
        Bus bus("AgHSDABenchDirect");
        // One simulated service with name space 0 serves every path that the groups register
        // through AddTag.
        bus.Serve(holtar_test::MakeService(1, "alpha", ZEBRegistrarED::CategoryHSDA), 0, 1);
        ZEB::ServiceInfo target;
        target.name = "alpha";
        target.category = ZEBRegistrarED::CategoryHSDA;
        DAIS::HSDAObject* object = GetHSDAObject(holtar_test::MakeClientInfo(), target, "operator1", 3);
        // The returned object is cast to HSDAServerImpl for direct group construction and AddTag.
        object->WaitForConnection(20000);
        auto* client = dynamic_cast<HSDAClient::HSDAServerImpl*>(object);
        // A schema wait that throws is ignored, and the case continues.
        try {
            client->WaitForSchema();
        } catch (const std::exception&) {
        }
        malloc_trim(0);
        // The baseline is taken after connection and schema, so only the groups and their entries
        // count per item.
        const size_t heapBefore = benchmem::HeapBytes();
        using GroupImpl = HSDAClient::DataAccess::Group::HSDAManagerImpl;
        std::vector<std::unique_ptr<GroupImpl>> groups;
        std::vector<std::unique_ptr<LatencyCallback>> callbacks;
        InitialReads reads;
        const auto start = std::chrono::steady_clock::now();
        for (int g = 0; g < kServers; ++g) {
            DAIS::DataAccess::Group::State state;
            state.name = "direct" + std::to_string(g);
            state.update_rate = kRateMs;
            state.active = true;
            uint32_t revised = 0;
            // Groups are built directly on the client and need an explicit Start, unlike the
            // aggregated group created through the group home.
            auto& group = groups.emplace_back(std::make_unique<GroupImpl>(state, revised, client));
            group->Start();
            auto& callback = callbacks.emplace_back(std::make_unique<LatencyCallback>());
            group->cllbck(callback.get());
            reads.Watch(*group);
            std::vector<DAIS::DataAccess::GroupEntry::Description> entries(kPerServer);
            {
                // All of a group's tags are added while holding the client's mutex; the path for n
                // = 26234, for example, is "Area26.Point26234".
                TAVREL::SystemObjects::Lock lock(client->GetMutex());
                for (int i = 0; i < kPerServer; ++i) {
                    auto& d = entries[static_cast<size_t>(i)];
                    const int n = g * kPerServer + i;
                    d.server_item_id.type = 1;
                    d.server_item_id.pathName = "Area" + std::to_string(n / 1000) + ".Point" + std::to_string(n);
                    d.client_handle = static_cast<uint64_t>(n);
                    d.active = true;
                    client->AddTag(d.server_item_id, SV_DOUBLE, 3);
                }
            }
            std::vector<DAIS::ItemError> errors;
            // Errors are not checked here, and setup stops after the last create_entries without
            // waiting for anything like AllMade.
            group->create_entries(entries, errors);
        }
        const double setup = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        w = Measure(st, callbacks, reads, heapBefore);
        w.setupS = setup;
        // Each group is destroyed before the HSDA object it was built on.
        for (auto& group : groups) {
            group->destroy();
            group.reset();
        }
        DestroyHSDAObject(object);
    }
    Report(st, w);
}

// Run names must match the names Google Benchmark reports, including the Iterations(1) and
// UseRealTime suffixes, or the reporter lookups in main find nothing.
std::string AggregatedRun(int bound)
{
    return "Aggregated/bound_ms:" + std::to_string(bound) + "/iterations:1/real_time";
}
const char* const kDirectRun = "Direct/iterations:1/real_time";

} // namespace

// Two aggregated cases, one per rate bound; each repetition builds everything afresh.
BENCHMARK(Aggregated)->ArgName("bound_ms")->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Direct)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    db_test::ScratchDatabase unused; // the file database needs no scratch schema
    // A non-empty return is an error message; the program exits before any benchmark runs.
    const std::string made = mapdb_test::CreateMapped(unused, 1, Database(), AGHSDA_BENCH_DB, AGHSDA_BENCH_SEED);
    if (!made.empty()) {
        std::fprintf(stderr, "aghsda bench: %s\n", made.c_str());
        return 1;
    }
    auto args = benchreport::default_args(argc, argv, 3);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    benchreport::Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%d items at %d ms: one aggregated server over %d simulated servers (%d items each, two paths "
                "each) against one HSDA client object with %d groups of %d; median [25th..75th percentile]\n",
                kItems, kRateMs, kServers, kPerServer, kServers, kPerServer);
    std::printf("%-28s %-24s %-22s %-24s %-24s %-20s %-20s %-16s %-16s\n", "case", "values/s", "latency avg ms",
                "client CPU us/cycle", "sim CPU us/cycle", "heap B/item", "heap peak B/item", "setup s",
                "repeated values");
    struct Row {
        std::string label, run;
    };
    const std::vector<Row> rows = {{"aggregated, bound 100 ms", AggregatedRun(100)},
                                   {"aggregated, bound 1000 ms", AggregatedRun(1000)},
                                   {"direct, 4 groups", kDirectRun}};
    for (const Row& row : rows) {
        // A run with no values_per_s readings, such as one skipped with an error, prints a "no
        // figures" line.
        if (reporter.get(row.run, "values_per_s").empty()) {
            std::printf("%-28s no figures\n", row.label.c_str());
            continue;
        }
        std::printf("%-28s %-24s %-22s %-24s %-24s %-20s %-20s %-16s %-16s\n", row.label.c_str(),
                    benchreport::show(reporter.spread(row.run, "values_per_s"), "%.0f").c_str(),
                    benchreport::show(reporter.spread(row.run, "latency_avg_ms")).c_str(),
                    benchreport::show(reporter.spread(row.run, "client_cpu_us_per_cycle"), "%.0f").c_str(),
                    benchreport::show(reporter.spread(row.run, "sim_cpu_us_per_cycle"), "%.0f").c_str(),
                    benchreport::show(reporter.spread(row.run, "heap_bytes_per_item"), "%.0f").c_str(),
                    benchreport::show(reporter.spread(row.run, "heap_peak_bytes_per_item"), "%.0f").c_str(),
                    benchreport::show(reporter.spread(row.run, "setup_s")).c_str(),
                    benchreport::show(reporter.spread(row.run, "repeated_values"), "%.0f").c_str());
    }
    // The aggregated cases against the direct one.
    const benchreport::Spread offered =
        benchreport::spread_of(std::vector<double>(3, static_cast<double>(kItems) * 1000.0 / kRateMs));
    // Each bound's values/s is compared with the constant offered rate, kItems * 1000 / kRateMs =
    // 100,000 values/s; the CPU, heap and latency figures are compared with the direct case.
    for (int bound : {100, 1000}) {
        const std::string run = AggregatedRun(bound);
        const std::string label = "aghsda 100,000 items/4 servers, bound " + std::to_string(bound) + " ms: ";
        benchreport::ratio_row(label + "values/s", reporter.spread(run, "values_per_s"), "offered", offered, "1.00x",
                               "%.0f");
        benchreport::ratio_row(label + "client CPU us/cycle", reporter.spread(run, "client_cpu_us_per_cycle"),
                               "direct", reporter.spread(kDirectRun, "client_cpu_us_per_cycle"), "-", "%.0f");
        benchreport::ratio_row(label + "heap B/item", reporter.spread(run, "heap_bytes_per_item"), "direct",
                               reporter.spread(kDirectRun, "heap_bytes_per_item"), "-", "%.0f");
        benchreport::ratio_row(label + "heap peak B/item", reporter.spread(run, "heap_peak_bytes_per_item"), "direct",
                               reporter.spread(kDirectRun, "heap_peak_bytes_per_item"), "-", "%.0f");
        benchreport::ratio_row(label + "latency avg ms", reporter.spread(run, "latency_avg_ms"), "direct",
                               reporter.spread(kDirectRun, "latency_avg_ms"), "-");
    }
    return 0;
}
