// Thin operating-system layer: the only place that talks to pthreads, clocks and
// the C library's platform-specific calls. Everything above uses these.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace os {

constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

// ---------------------------------------------------------------- threads
// Id of the calling thread (the kernel thread id, 32 bits); cached per thread.
uint32_t current_thread_id();

// Names the calling thread for debuggers and tools (first 15 characters).
void set_current_thread_name(const std::string& name);

// A platform thread. The handle is a copyable reference to the thread's control
// block; the thread runs until its procedure returns, whoever holds handles.
using ThreadProc = unsigned (*)(void* arg);

class ThreadHandle {
public:
    ThreadHandle() = default;
    bool is_null() const { return !ctl_; }
    // Starts proc(arg) on a new thread; id receives its thread id. False when
    // the platform refuses (errno describes why).
    static bool start(ThreadProc proc, void* arg, ThreadHandle& handle, uint32_t& id);
    // The same with a stack of stack_bytes (rounded up to the platform's
    // minimum and page size) in place of the default one.
    static bool start(ThreadProc proc, void* arg, ThreadHandle& handle, uint32_t& id, size_t stack_bytes);
    // 0 ended, 2 time-out (INFINITE_WAIT waits without limit).
    int wait(uint32_t timeout_ms) const;
    // Gives up this reference; the platform thread is joined once ended, else detached.
    void close();
    const void* address() const { return ctl_.get(); }
    struct Ctl;

private:
    std::shared_ptr<Ctl> ctl_;
};

// Yields the processor (ms == 0) or sleeps.
void sleep_ms(uint32_t ms);

// ---------------------------------------------------------------- locks
// Recursive lock whose uncontended path never enters the kernel.
class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;
    void lock() { m_.lock(); }
    bool try_lock() { return m_.try_lock(); }
    void unlock() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

// ---------------------------------------------------------------- events
// Auto- or manual-reset event. A manual-reset event stays signalled until
// reset; an auto-reset one is consumed by the one wait it releases.
class Event {
public:
    explicit Event(bool manual_reset);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    bool manual_reset() const { return manual_; }
    // 0 signalled, 2 time-out.
    int wait(uint32_t timeout_ms);

    static constexpr size_t MAX_WAIT_OBJECTS = 64;
    // Waits until one of the events is signalled. Returns its index (the lowest
    // index among those signalled; only that event's auto-reset signal is
    // consumed), -1 on time-out, -2 for an empty list, more than
    // MAX_WAIT_OBJECTS events or a null entry.
    static int wait_any(Event* const* events, size_t count, uint32_t timeout_ms);

private:
    struct Waiter;
    bool try_consume_locked();

    const bool manual_;
    std::mutex m_;
    std::condition_variable cv_;
    bool signalled_ = false;
    std::vector<Waiter*> waiters_;
};

// ---------------------------------------------------------------- thread-local slots
// A thread-local pointer slot; 0xFFFFFFFF index means none could be had.
class TlsSlot {
public:
    TlsSlot();
    ~TlsSlot();
    TlsSlot(const TlsSlot&) = delete;
    TlsSlot& operator=(const TlsSlot&) = delete;
    bool valid() const { return valid_; }
    int error() const { return error_; }
    uint32_t index() const { return valid_ ? static_cast<uint32_t>(key_) : 0xFFFFFFFFu; }
    int set(void* value);  // 0 or errno
    void* get() const;

private:
    unsigned key_ = 0;
    bool valid_ = false;
    int error_ = 0;
};

// ---------------------------------------------------------------- clocks
// The 32-bit millisecond tick: CLOCK_MONOTONIC in ms truncated to 32 bits, so it
// wraps as the original platform's tick does. Tests may install a source.
uint32_t tick_ms();
using TickSource = uint32_t (*)();
void set_tick_source(TickSource source);  // null restores the real tick

// High-resolution counter and its frequency (counts per second).
int64_t perf_counter();
int64_t perf_frequency();

// Local wall-clock time broken down, with milliseconds.
void local_time(std::tm& out, int& millis);

// The platform's text for an error number.
std::string error_text(int err);

// The modification time of the image file (shared library or executable)
// whose code or data holds address: the time the linker wrote it. False when
// the image or its file cannot be found.
bool image_file_time(const void* address, std::time_t& out);

}  // namespace os
