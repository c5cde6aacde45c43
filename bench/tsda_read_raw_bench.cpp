// A raw read of 1,000,000 values of one item, like with like:
// - the decode of the reply by the library's historical decoder against the
//   baseline, pugixml parsing the same text and walking it into records of
//   the same content (tsda_pugixml_baseline.h: time stamps converted by the
//   same conversion into the same binary form); both on one thread, held in
//   CPU time;
// - the client's side of the read through the library's TSDA client and the
//   in-process broker, from the moment the simulated server hands its reply
//   (built and written into its message before that) to the broker until the
//   returned series, in wall time, held against the baseline's decode in wall
//   time;
// - the conversion of the time stamps alone, which both decodes contain;
// - the heap the returned series holds per value.
// The decodes fault in fresh memory or not depending on what glibc's heap
// kept from before (92 MB of text copied, a tree, a million records), which
// would make the ratio the heap's rather than the decoders'. So the process
// keeps one heap setting from its start (benchmem::KeepHeap), the benchmarks
// run in rounds of turning order with the first rounds dropped as warm-up,
// the ratios pair the figures of each round, and every repetition counts its
// minor page faults.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLDec.h"
#include "bench_bus.h"
#include "client_fixture.h"
#include "memory_counters.h"
#include "report.h"
#include "runtime/time_str.h"
#include "sim_tsda.h"
#include "tsda_pugixml_baseline.h"

namespace {

constexpr int64_t kValues = 1000000;
constexpr int64_t kStart = 1797235200; // 2026-12-14T08:00:00Z
// Rounds of every benchmark; the first ones fill the heap and are dropped.
constexpr int kWarmUpRounds = 2;
constexpr int kRounds = kWarmUpRounds + 9;

// Before every other static initializer of the program and before its
// threads: the heap setting must hold for every block the benchmarks use.
__attribute__((constructor(101))) void KeepHeapFromStart()
{
    benchmem::KeepHeap();
}

int64_t SteadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The reply body the simulated server writes for such a read.
std::string ReplyBody()
{
    std::string out = "<ReadResponse><ReadResult RcvTime=\"2026-12-14T08:00:00Z\" ReplyTime=\"2026-12-14T08:00:00Z\" "
                      "ClientRequestHandle=\"00000001\"/><RItemList><Items ItemName=\"Root/Sub1/Bay1.value\" "
                      "ClientItemHandle=\"0000000000000001\">";
    out.reserve(static_cast<size_t>(kValues) * 96);
    char buf[160];
    for (int64_t i = 0; i < kValues; ++i) {
        const int64_t t = kStart + 60 * i;
        const std::time_t seconds = static_cast<std::time_t>(t);
        std::tm tm{};
        gmtime_r(&seconds, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
        const int64_t minute = (t / 60) % (366 * 24 * 60);
        std::snprintf(buf, sizeof buf,
                      "<ItemValues Timestamp=\"%s\"><Value type=\"double\">%" PRId64 ".%" PRId64
                      "</Value></ItemValues>",
                      stamp, minute % 1000, minute % 10);
        out += buf;
    }
    return out + "</Items></RItemList></ReadResponse>";
}

const std::string& Reply()
{
    static const std::string text = ReplyBody();
    return text;
}

void DecodeOurs(benchmark::State& st)
{
    const std::string& text = Reply();
    size_t values = 0;
    const long faults = benchmem::MinorFaults();
    for (auto _ : st) {
        OPCHDAResp reply;
        if (!OPCHDAXML::DecodeTSDAResp(text.data(), static_cast<int32_t>(text.size()), reply) ||
            reply.ReadResponse.Items.size() != 1) {
            st.SkipWithError("the decoder refused the reply");
            return;
        }
        values = reply.ReadResponse.Items[0].Values.size();
        benchmark::DoNotOptimize(values);
    }
    st.counters["minor_faults"] = static_cast<double>(benchmem::MinorFaults() - faults);
    st.counters["values"] = static_cast<double>(values);
}

void DecodePugixml(benchmark::State& st)
{
    const std::string& text = Reply();
    size_t values = 0;
    const long faults = benchmem::MinorFaults();
    for (auto _ : st) {
        std::vector<tsdabench::ReadItem> items;
        if (!tsdabench::DecodeWithPugixml(text, items) || items.size() != 1) {
            st.SkipWithError("pugixml refused the reply");
            return;
        }
        values = items[0].values.size();
        benchmark::DoNotOptimize(values);
    }
    st.counters["minor_faults"] = static_cast<double>(benchmem::MinorFaults() - faults);
    st.counters["values"] = static_cast<double>(values);
}

// The time stamps' conversion alone, which both decodes do for every value.
void ConvertTimeStamps(benchmark::State& st)
{
    static const std::vector<std::string> stamps = [] {
        std::vector<std::string> out;
        const std::string& text = Reply();
        const std::string key = "Timestamp=\"";
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            at += key.size();
            out.push_back(text.substr(at, text.find('"', at) - at));
        }
        return out;
    }();
    const long faults = benchmem::MinorFaults();
    for (auto _ : st) {
        for (const std::string& stamp : stamps) {
            qv_date_time time{};
            if (XmlStringToUtcValue(stamp.c_str(), &time) != 0) {
                st.SkipWithError("a time stamp did not convert");
                return;
            }
            benchmark::DoNotOptimize(time);
        }
    }
    st.counters["minor_faults"] = static_cast<double>(benchmem::MinorFaults() - faults);
    st.counters["values"] = static_cast<double>(stamps.size());
}

// The bus, the simulated services and one connected client with one item.
struct Client {
    benchbus::Bus bus{"TSDAReadBench", 300};
    holtar_sim::SimTSDAServer* sim = nullptr;
    DAIS::TSDAObject* object = nullptr;
    std::shared_ptr<DAIS::HDA::Session> session;
    int64_t handle = 0;

    Client()
    {
        const auto service = holtar_test::MakeService(1, "history", ZEBRegistrarED::CategoryHSDA);
        sim = &bus.Serve<holtar_sim::SimTSDAServer>(service);
        object = GetTSDAObject(holtar_test::MakeClientInfo(), service, "operator1", 3);
        if (object->WaitForConnection(20000) != 0)
            return;
        session = object->create_historical_data_access_session("bench");
        DAIS::HDA::SetUp setup;
        setup.server_id.type = 1;
        setup.server_id.pathName = "Root/Sub1/Bay1.value";
        std::vector<DAIS::ItemError> errors;
        handle = (*session->create({setup}, errors))[0].server_handle;
    }
    ~Client()
    {
        session.reset();
        DestroyTSDAObject(&object);
    }
};

Client* g_client = nullptr;

// The read's client side: the clock runs from the simulated server's hand-over
// of its reply to the return of the series; the server's parsing of the
// request and making of the reply, before that, are left out. Its faults are
// the whole process's over the whole read, the server's making of the reply
// included.
void ReadRawClientSide(benchmark::State& st)
{
    if (g_client == nullptr || !g_client->session) {
        st.SkipWithError("no connection to the simulated TSDA server");
        return;
    }
    DAIS::HDA::TimeInterval interval;
    interval.start.time = kStart;
    interval.end.time = kStart + 60 * kValues;
    DAIS::HDA::ValueIO::Home& home = *g_client->session->item_value_home();
    size_t values = 0;
    double heldBytes = 0;
    const long faults = benchmem::MinorFaults();
    for (auto _ : st) {
        std::vector<DAIS::ItemError> errors;
        const int64_t called = SteadyUs();
        const size_t before = benchmem::HeapBytes();
        const auto series = home.sync_read_raw(interval, 0, false, {g_client->handle}, errors);
        const int64_t returned = SteadyUs();
        const size_t after = benchmem::HeapBytes();
        const int64_t sent = g_client->sim->LastReplySentUs();
        if (series->size() != 1 || !errors.empty() || sent < called || sent > returned) {
            st.SkipWithError("the read failed");
            return;
        }
        st.SetIterationTime(static_cast<double>(returned - sent) / 1e6);
        values = (*series)[0].item_values.size();
        heldBytes = after > before ? static_cast<double>(after - before) : 0;
    }
    st.counters["minor_faults"] = static_cast<double>(benchmem::MinorFaults() - faults);
    st.counters["values"] = static_cast<double>(values);
    st.counters["held_bytes_per_value"] = values > 0 ? heldBytes / static_cast<double>(values) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::printf("reply of %" PRId64 " values: %zu bytes\n", kValues, Reply().size());
    // Every round runs each benchmark once, one iteration a repetition.
    auto once = [](const char* name, void (*fn)(benchmark::State&)) {
        return benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->Iterations(1);
    };
    const std::vector<std::function<void()>> registrations = {
        [&] { once("tsda/decode/ours", DecodeOurs); },
        [&] { once("tsda/decode/pugixml", DecodePugixml); },
        [&] { once("tsda/decode/time_stamps_alone", ConvertTimeStamps); },
        [&] { once("tsda/read_raw/client_side", ReadRawClientSide)->UseManualTime(); },
    };
    benchreport::register_turning_rounds(kRounds, registrations);
    auto args = benchreport::round_args(argc, argv);
    int n = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
    benchreport::Collector reporter(kWarmUpRounds);
    {
        Client client;
        g_client = &client;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_client = nullptr;
    }
    benchmark::Shutdown();

    // Million values a second of each kept round by one clock: "cpu_us" or
    // "real_us" (the manual time where the benchmark sets its own).
    auto millions = [&](const std::string& name, const char* clock) {
        const std::vector<double> count = reporter.get(name, "values");
        std::vector<double> v = reporter.get(name, clock);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = i < count.size() && v[i] > 0 ? count[i] / v[i] : 0;
        return v;
    };
    auto rate = [](const std::vector<double>& v) { return benchreport::show(benchreport::spread_of(v), "%.2f"); };
    // A figure with its minor page faults per repetition.
    auto withFaults = [&](const std::vector<double>& v, const std::string& name) {
        return rate(v) + ", " + benchreport::show(reporter.spread(name, "minor_faults"), "%.0f") + " faults";
    };
    const std::string oursName = "tsda/decode/ours/iterations:1";
    const std::string pugiName = "tsda/decode/pugixml/iterations:1";
    const std::string stampsName = "tsda/decode/time_stamps_alone/iterations:1";
    const std::string readName = "tsda/read_raw/client_side/iterations:1/manual_time";
    const std::vector<double> oursCpu = millions(oursName, "cpu_us");
    const std::vector<double> pugiCpu = millions(pugiName, "cpu_us");
    const std::vector<double> oursWall = millions(oursName, "real_us");
    const std::vector<double> pugiWall = millions(pugiName, "real_us");
    const std::vector<double> stamps = millions(stampsName, "cpu_us");
    const std::vector<double> read = millions(readName, "real_us");
    const benchreport::Spread held = reporter.spread(readName, "held_bytes_per_value");
    std::printf("\nmillion values/s, median [25th..75th percentile] of %d rounds after %d dropped, with minor page"
                " faults per repetition (the read's: the whole process's over the whole read):\n"
                "  decode %s CPU, %s wall\n  pugixml %s CPU, %s wall\n  time stamps alone %s CPU\n"
                "  read's client side %s wall; time series held: %s bytes/value\n",
                kRounds - kWarmUpRounds, kWarmUpRounds, withFaults(oursCpu, oursName).c_str(), rate(oursWall).c_str(),
                withFaults(pugiCpu, pugiName).c_str(), rate(pugiWall).c_str(), withFaults(stamps, stampsName).c_str(),
                withFaults(read, readName).c_str(), benchreport::show(held).c_str());
    // Ratios of each round's pair, their median and spread.
    benchreport::row("TSDA raw reply decode, M values/s (CPU)", withFaults(oursCpu, oursName),
                     "pugixml " + withFaults(pugiCpu, pugiName),
                     benchreport::show_ratio(benchreport::paired_ratios(oursCpu, pugiCpu)), ">=1.00");
    benchreport::row("time stamp conversion alone, in both decodes, M values/s (CPU)", withFaults(stamps, stampsName),
                     "-", "-", "-");
    // Within twice pugixml's time: at least half its rate.
    benchreport::row("TSDA raw read, client side (reply sent to series), M values/s (wall)", withFaults(read, readName),
                     "pugixml decode (wall) " + rate(pugiWall),
                     benchreport::show_ratio(benchreport::paired_ratios(read, pugiWall)), ">=0.50");
    benchreport::limit_row("bytes per value of the historical series", held, 64, "<=1.00");
    return 0;
}
