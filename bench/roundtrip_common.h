// Pieces shared by the request/reply round-trip benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "platform/pyl/pyl.h"

namespace roundtrip {

// p50 and p99 of the recorded round trips, in microseconds.
inline void reportPercentiles(benchmark::State& state, std::vector<double>& us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<size_t>(q * (us.size() - 1) + 0.5))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// Wakes the caller when the reply arrives on the listener thread.
class ReplyWaiter : public ZEBCommManagement::LAPEventHandler {
public:
    explicit ReplyWaiter(uint32_t waitMs) : m_waitMs(waitMs) {}
    void HandleEvent(ZEBCommManagement::LAPEvent& event) override
    {
        m_lastLength.store(event.GetMessage()->GetBodyLength());
        m_reply.Set();
    }
    bool Wait() { return m_reply.Wait(m_waitMs) == 0; }
    int32_t LastLength() const { return m_lastLength.load(); }

private:
    uint32_t m_waitMs;
    TAVREL::SystemObjects::Event m_reply{false, true};
    std::atomic<int32_t> m_lastLength{0};
};

// Times request/reply round trips through a remote access point to
// serverQueue and a temporary local access point, until the benchmark ends;
// reports p50 and p99. The echo server must already be listening.
inline void timeTransportRoundTrips(benchmark::State& state, const std::string& body,
                                    const ZEBCommManagement::PropertyList& props, const char* serverQueue,
                                    uint32_t waitMs)
{
    using namespace ZEBCommManagement;
    ReplyWaiter waiter(waitMs);
    LocalAccessPointPYLImpl* lap =
        std::make_unique<LocalAccessPointPYLImpl>(SAP(TransportPYL, ""), true, false, false).release();
    lap->AddEventHandler(&waiter);
    {
        RemoteAccessPointPYLImpl rap(SAP(TransportPYL, serverQueue));
        std::vector<double> us;
        us.reserve(100000);
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            rap.Send(static_cast<int32_t>(body.size()), body.data(), lap, props);
            if (!waiter.Wait() || waiter.LastLength() != static_cast<int32_t>(body.size())) {
                state.SkipWithError("no reply");
                break;
            }
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        reportPercentiles(state, us);
    }
    lap->Release();
    TearDownConnection();
}

// Times request/reply round trips straight through the messaging client on
// the calling thread, over a started connection, until the benchmark ends;
// reports p50 and p99 and closes the connection. The echo server must
// already be listening on serverQueue.
inline void timeProviderRoundTrips(benchmark::State& state, pyl::Connection connection, const std::string& body,
                                   const char* serverQueue, int64_t waitMs)
{
    pyl::Session session = connection.createSession(false, pyl::Session::AutoAcknowledge);
    const pyl::Destination replyQueue = session.createTemporaryQueue();
    pyl::MessageConsumer consumer = session.createConsumer(replyQueue);
    pyl::MessageProducer producer = session.createProducer(session.createQueue(serverQueue));
    std::vector<double> us;
    us.reserve(100000);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pyl::BytesMessage request = session.createBytesMessage();
        request.writeBytes(body.data(), body.size());
        request.setIntProperty("ZEBReqID", 42);
        request.setStringProperty("ZEBServerQueue", serverQueue);
        request.setJMSReplyTo(replyQueue);
        producer.send(request, pyl::MessageProducer::NonPersistent, 4, 60000);
        pyl::BytesMessage reply = consumer.receive(waitMs);
        if (reply.isNull() || reply.getBodyLength() != body.size()) {
            state.SkipWithError("no reply");
            break;
        }
        // The same work the transport does with a reply: the body copied out once.
        std::vector<char> copy(reply.getBodyLength());
        size_t count = 0;
        reply.readBytes(copy.data(), copy.size(), count);
        benchmark::DoNotOptimize(copy.data());
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    reportPercentiles(state, us);
    connection.close();
}

}  // namespace roundtrip
