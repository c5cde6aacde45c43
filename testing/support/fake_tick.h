// Test helper: a fake millisecond tick that counts its readings, and a bounded
// poll for conditions that have no event to wait on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/os.h"

namespace holtar_test {

// The tick's value; readings are counted, those of one watched thread apart.
inline std::atomic<uint32_t> gNow{0};
inline std::atomic<uint64_t> gReads{0};
inline std::atomic<uint32_t> gWatchedThread{0};
inline std::atomic<uint64_t> gWatchedReads{0};

// Install with os::set_tick_source(holtar_test::fake_tick).
inline uint32_t fake_tick()
{
    gReads.fetch_add(1);
    if (gWatchedThread.load() != 0 && gWatchedThread.load() == os::current_thread_id())
        gWatchedReads.fetch_add(1);
    return gNow.load();
}

// Polls pred every millisecond until it holds (true) or ms have passed (false).
template <class Pred> bool wait_until(Pred pred, uint32_t ms = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace holtar_test
