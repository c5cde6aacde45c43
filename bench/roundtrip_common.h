// Pieces shared by the request/reply round-trip benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "Interfaces/Common/ZEBCommPYLImpl.h"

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

}  // namespace roundtrip
