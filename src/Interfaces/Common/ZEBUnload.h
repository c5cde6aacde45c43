// Whether the library's unload is running, and the bound it puts on every
// wait for a bus reply meanwhile: the layers above end their objects then
// (sessions given back, remote groups destroyed), often after the bus is
// gone, and each such request would otherwise wait its full time-out.
// Header only, so that the request engine needs nothing else.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace ZEB {

// Longest wait, in ms, for one bus reply while the unload runs.
constexpr uint32_t UnloadReplyWaitMs = 2000;

inline std::atomic<bool>& UnloadingFlag()
{
    static constinit std::atomic<bool> unloading{false}; // trivially destroyed: usable at any point of the exit
    return unloading;
}

inline bool IsUnloading()
{
    return UnloadingFlag().load(std::memory_order_acquire);
}

// A reply wait, cut to UnloadReplyWaitMs while the unload runs.
inline uint32_t BoundedReplyWait(uint32_t timeoutMs)
{
    return IsUnloading() ? std::min(timeoutMs, UnloadReplyWaitMs) : timeoutMs;
}

} // namespace ZEB
