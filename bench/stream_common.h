// Pieces shared by the one-way stream benchmarks: a sender pushes batches of
// messages of one size to a queue and waits until the receiver has had the
// whole batch (so the queue never grows without bound), through the
// transport (a remote access point to a permanent local access point's
// queue, received on its listener thread) or straight through the provider.
// Throughput is messages and bytes per second of real time; CPU is the
// whole process's (every thread: sender, listener, provider I/O) per message.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>

#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "report.h"

namespace stream {

constexpr int kBatch = 64;           // messages sent before waiting for them
constexpr uint32_t kWaitMs = 30000;  // bound on one batch's arrival
const int64_t kSizes[] = {1024, 102400};

// A body of size bytes, shaped like a reply's XML.
inline std::string body(int64_t size)
{
    std::string b = "<?xml version=\"1.0\"?><ReadResponse><RItemList>";
    char item[128];
    for (int i = 0; static_cast<int64_t>(b.size()) < size; ++i) {
        std::snprintf(item, sizeof item,
                      "<Items ItemName=\"Substation1.Bay%d.Breaker.Position\"><Value type=\"double\">2.3e2</Value>"
                      "</Items>",
                      i % 100);
        b += item;
    }
    b.resize(static_cast<size_t>(size));
    return b;
}

// Counts arrivals and wakes the sender when the batch it announced is complete.
class Batch {
public:
    // Before sending n more messages.
    void Expect(int64_t n) { m_target.store(m_count.load() + n); }
    // One message of length bytes arrived (on the receiving thread).
    void Arrived(size_t length, size_t expected)
    {
        if (length != expected)
            m_wrongLength.store(true);
        if (m_count.fetch_add(1) + 1 == m_target.load())
            m_done.Set();
    }
    bool Wait() { return m_done.Wait(kWaitMs) == 0 && !m_wrongLength.load(); }

private:
    std::atomic<int64_t> m_count{0};
    std::atomic<int64_t> m_target{-1};
    std::atomic<bool> m_wrongLength{false};
    TAVREL::SystemObjects::Event m_done{false, true};
};

// The transport's receiver: counts what the listener hands on.
class BatchSink : public ZEBCommManagement::LAPEventHandler {
public:
    BatchSink(Batch& batch, size_t expected) : m_batch(batch), m_expected(expected) {}
    void HandleEvent(ZEBCommManagement::LAPEvent& event) override
    {
        m_batch.Arrived(static_cast<size_t>(event.GetMessage()->GetBodyLength()), m_expected);
    }

private:
    Batch& m_batch;
    size_t m_expected;
};

inline void setCounters(benchmark::State& state, size_t size)
{
    const auto messages = static_cast<int64_t>(state.iterations()) * kBatch;
    state.SetItemsProcessed(messages);
    state.SetBytesProcessed(messages * static_cast<int64_t>(size));
}

// Streams through the transport to the permanent queue `queue` until the
// benchmark ends; the messaging configuration must point at the provider.
inline void timeTransportStream(benchmark::State& state, const char* queue)
{
    using namespace ZEBCommManagement;
    const std::string data = body(state.range(0));
    Batch batch;
    BatchSink sink(batch, data.size());
    LocalAccessPointPYLImpl* lap =
        std::make_unique<LocalAccessPointPYLImpl>(SAP(TransportPYL, queue), false, true, false).release();
    lap->AddEventHandler(&sink);
    {
        RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue));
        for (auto _ : state) {
            batch.Expect(kBatch);
            for (int i = 0; i < kBatch; ++i)
                rap.Send(static_cast<int32_t>(data.size()), data.data(), nullptr);
            if (!batch.Wait()) {
                state.SkipWithError("batch did not arrive");
                break;
            }
        }
    }
    lap->Release();
    TearDownConnection();
    setCounters(state, data.size());
}

// A stream benchmark at every size, timed in real time with the whole
// process's CPU.
inline void registerStream(const char* name, void (*fn)(benchmark::State&))
{
    auto* b = benchmark::RegisterBenchmark(name, fn);
    for (int64_t size : kSizes)
        b->Arg(size);
    b->MeasureProcessCPUTime()->UseRealTime();
}

// The summary rows: throughput against the raw stream, and CPU per message.
inline void report(const benchreport::Collector& reporter, const std::string& provider, const std::string& ours,
                   const std::string& raw)
{
    for (int64_t size : kSizes) {
        char suffix[64], label[64];
        std::snprintf(suffix, sizeof suffix, "/%" PRId64 "/process_time/real_time", size);
        std::snprintf(label, sizeof label, "%s stream %" PRId64 " KB", provider.c_str(), size / 1024);
        auto perSecond = [&](const std::string& name) {
            std::vector<double> v = reporter.get(name + suffix, "items_per_second");
            return benchreport::spread_of(v);
        };
        auto cpuPerMessage = [&](const std::string& name) {
            std::vector<double> v = reporter.get(name + suffix, "cpu_us");
            for (double& x : v)
                x /= kBatch;
            return benchreport::spread_of(v);
        };
        benchreport::ratio_row(std::string(label) + " msg/s", perSecond(ours), "raw", perSecond(raw), ">=0.90", "%.0f");
        benchreport::ratio_row(std::string(label) + " CPU us/msg", cpuPerMessage(ours), "raw", cpuPerMessage(raw), "",
                               "%.2f");
    }
}

} // namespace stream
