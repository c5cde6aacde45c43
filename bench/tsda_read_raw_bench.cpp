// A raw read of 1,000,000 values of one item: end to end through the
// library's TSDA client and the in-process broker against the simulated TSDA
// server (which builds its reply in the same process), the decode of such a
// reply by the library's historical decoder alone, and the baseline: the
// same reply parsed with pugixml and walked, each value's text read as a
// number (time stamps left as text). Prints values per second and the heap
// the returned time series holds per value.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLDec.h"
#include "bench_bus.h"
#include "client_fixture.h"
#include "report.h"
#include "sim_tsda.h"

#include <pugixml.hpp>

namespace {

constexpr int64_t kValues = 1000000;
constexpr int64_t kStart = 1797235200; // 2026-12-14T08:00:00Z

size_t HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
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
    st.counters["values_per_s"] =
        benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsIterationInvariantRate);
}

void DecodePugixml(benchmark::State& st)
{
    const std::string& text = Reply();
    size_t values = 0;
    for (auto _ : st) {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size())) {
            st.SkipWithError("pugixml refused the reply");
            return;
        }
        double sum = 0;
        values = 0;
        for (pugi::xml_node item : doc.child("ReadResponse").child("RItemList").children("Items"))
            for (pugi::xml_node v : item.children("ItemValues")) {
                benchmark::DoNotOptimize(v.attribute("Timestamp").value());
                sum += std::strtod(v.child("Value").text().get(), nullptr);
                ++values;
            }
        benchmark::DoNotOptimize(sum);
    }
    st.counters["values_per_s"] =
        benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsIterationInvariantRate);
}

// The bus, the simulated services and one connected client with one item.
struct EndToEnd {
    benchbus::Bus bus{"TSDAReadBench", 300};
    DAIS::TSDAObject* object = nullptr;
    std::shared_ptr<DAIS::HDA::Session> session;
    int64_t handle = 0;

    EndToEnd()
    {
        const auto service = holtar_test::MakeService(1, "history", ZEBRegistrarED::CategoryHSDA);
        bus.Serve<holtar_sim::SimTSDAServer>(service);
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
    ~EndToEnd()
    {
        session.reset();
        DestroyTSDAObject(&object);
    }
};

EndToEnd* g_endToEnd = nullptr;

void ReadRawEndToEnd(benchmark::State& st)
{
    if (g_endToEnd == nullptr || !g_endToEnd->session) {
        st.SkipWithError("no connection to the simulated TSDA server");
        return;
    }
    DAIS::HDA::TimeInterval interval;
    interval.start.time = kStart;
    interval.end.time = kStart + 60 * kValues;
    DAIS::HDA::ValueIO::Home& home = *g_endToEnd->session->item_value_home();
    size_t values = 0;
    double heldBytes = 0;
    for (auto _ : st) {
        std::vector<DAIS::ItemError> errors;
        const size_t before = HeapBytes();
        const auto series = home.sync_read_raw(interval, 0, false, {g_endToEnd->handle}, errors);
        const size_t after = HeapBytes();
        if (series->size() != 1 || !errors.empty()) {
            st.SkipWithError("the read failed");
            return;
        }
        values = (*series)[0].item_values.size();
        heldBytes = after > before ? static_cast<double>(after - before) : 0;
    }
    st.counters["values"] = static_cast<double>(values);
    st.counters["values_per_s"] =
        benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsIterationInvariantRate);
    st.counters["held_bytes_per_value"] = values > 0 ? heldBytes / static_cast<double>(values) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::printf("reply of %" PRId64 " values: %zu bytes\n", kValues, Reply().size());
    benchmark::RegisterBenchmark("tsda/decode/ours", DecodeOurs)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("tsda/decode/pugixml", DecodePugixml)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("tsda/read_raw/end_to_end", ReadRawEndToEnd)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    auto args = benchreport::default_args(argc, argv, 5);
    int n = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
    benchreport::Collector reporter;
    {
        EndToEnd endToEnd;
        g_endToEnd = &endToEnd;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_endToEnd = nullptr;
    }
    benchmark::Shutdown();

    auto millions = [&](const char* name) {
        std::vector<double> v = reporter.get(name, "values_per_s");
        for (double& x : v)
            x /= 1e6;
        return benchreport::spread_of(v);
    };
    const benchreport::Spread ours = millions("tsda/decode/ours/iterations:1");
    const benchreport::Spread pugi = millions("tsda/decode/pugixml/iterations:1");
    const benchreport::Spread endToEnd = millions("tsda/read_raw/end_to_end/iterations:1/real_time");
    const benchreport::Spread held =
        reporter.spread("tsda/read_raw/end_to_end/iterations:1/real_time", "held_bytes_per_value");
    std::printf("\nmillion values/s: decode %s, pugixml %s, end to end %s; time series held: %s bytes/value\n",
                benchreport::show(ours, "%.2f").c_str(), benchreport::show(pugi, "%.2f").c_str(),
                benchreport::show(endToEnd, "%.2f").c_str(), benchreport::show(held).c_str());
    benchreport::ratio_row("TSDA raw reply decode, M values/s", ours, "pugixml", pugi, ">=1.00", "%.2f");
    // Within twice pugixml's time: at least half its rate.
    benchreport::ratio_row("TSDA raw read end to end, M values/s", endToEnd, "pugixml decode", pugi, ">=0.50", "%.2f");
    benchreport::Spread limit;
    limit.p25 = limit.median = limit.p75 = 64;
    limit.n = 1;
    benchreport::ratio_row("bytes per value of the historical series", held, "limit", limit, "<=1.00");
    return 0;
}
