/*
 * Keeps one process-wide millisecond clock: read_locked turns the platform's 32-bit tick into a
 * 64-bit count by adding 2^32 whenever a reading is smaller than the previous one, so a wrap is
 * counted only if some read happens within every 2^32 ms. All state sits in one mutex-guarded
 * ClockState. start_locked records the base once, and stime_elapsed_ms starts the clock itself
 * when stime_init was not called.
 */
#include "runtime/stime.h"

#include <mutex>

#include "platform/os.h"

namespace {
struct ClockState {
    std::mutex lock;
    bool started = false;
    uint32_t last = 0;
    uint64_t wrapOffset = 0;
    double base = 0;
};

ClockState& clock_state()
{
    static ClockState s;
    return s;
}

// Caller holds the clock lock.
double read_locked(ClockState& s)
{
    uint32_t now = os::tick_ms();
    if (now < s.last)
        s.wrapOffset += 0x100000000ull;
    s.last = now;
    return static_cast<double>(s.wrapOffset + now);
}

void start_locked(ClockState& s)
{
    if (s.started)
        return;
    s.wrapOffset = 0;
    s.last = 0;
    s.base = read_locked(s);
    s.started = true;
}
}  // namespace

int stime_init()
{
    ClockState& s = clock_state();
    std::lock_guard<std::mutex> g(s.lock);
    start_locked(s);
    return 0;
}

double stime_read()
{
    ClockState& s = clock_state();
    std::lock_guard<std::mutex> g(s.lock);
    return read_locked(s);
}

double stime_elapsed_ms()
{
    ClockState& s = clock_state();
    std::lock_guard<std::mutex> g(s.lock);
    start_locked(s);
    return read_locked(s) - s.base;
}

void stime_sleep(uint32_t ms)
{
    os::sleep_ms(ms);
}

void stime_reset_for_tests()
{
    ClockState& s = clock_state();
    std::lock_guard<std::mutex> g(s.lock);
    s.started = false;
    s.last = 0;
    s.wrapOffset = 0;
    s.base = 0;
}
