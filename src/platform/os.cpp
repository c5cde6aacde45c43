// POSIX implementation of the operating-system layer.
#include "platform/os.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <dlfcn.h>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace os {

// ---------------------------------------------------------------- threads
uint32_t current_thread_id()
{
    // The gettid system call runs once per thread, on its first call; later calls return the
    // cached kernel thread id.
    thread_local uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

void set_current_thread_name(const std::string& name)
{
    // Linux thread names hold 15 bytes plus the terminator, and longer names make
    // pthread_setname_np fail. So the name is cut to 15 characters, e.g. "connection-worker-3"
    // becomes "connection-work".
    char shortName[16];
    std::strncpy(shortName, name.c_str(), sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    ::pthread_setname_np(::pthread_self(), shortName);
}

// Control block shared by the handle and the running thread. m guards id, ended, detached and
// self, and cv signals both the id being published and the thread ending.
struct ThreadHandle::Ctl {
    ThreadProc proc = nullptr;
    void* arg = nullptr;
    pthread_t thread{};
    std::mutex m;
    std::condition_variable cv;
    uint32_t id = 0;       // published by the new thread before it runs proc
    bool ended = false;
    bool detached = false;
    std::shared_ptr<Ctl> self;  // keeps the block alive while the thread runs
};

// Under the lock it copies self into keep, so the block outlives a handle closed meanwhile, and
// publishes the id for start_thread. After proc returns it marks ended and drops self. keep holds
// the block until the final notify_all has finished.
static void* thread_trampoline(void* p)
{
    auto* ctl = static_cast<ThreadHandle::Ctl*>(p);
    std::shared_ptr<ThreadHandle::Ctl> keep;
    {
        std::lock_guard<std::mutex> g(ctl->m);
        keep = ctl->self;
        ctl->id = current_thread_id();
    }
    ctl->cv.notify_all();
    ctl->proc(ctl->arg);
    {
        std::lock_guard<std::mutex> g(ctl->m);
        ctl->ended = true;
        ctl->self.reset();
    }
    ctl->cv.notify_all();
    return nullptr;
}

// Starts the thread with attr (null: the defaults).
static bool start_thread(ThreadProc proc, void* arg, uint32_t& id, const pthread_attr_t* attr,
                         std::shared_ptr<ThreadHandle::Ctl>& out)
{
    auto ctl = std::make_shared<ThreadHandle::Ctl>();
    ctl->proc = proc;
    ctl->arg = arg;
    // self is set before pthread_create so the new thread always finds a strong reference. On
    // failure it is reset, so the block is freed on return, and the returned code is stored in
    // errno because pthread_create does not set errno.
    ctl->self = ctl;
    int rc = ::pthread_create(&ctl->thread, attr, thread_trampoline, ctl.get());
    if (rc != 0) {
        ctl->self.reset();
        errno = rc;
        return false;
    }
    {
        std::unique_lock<std::mutex> g(ctl->m);
        // Blocks until the new thread has published its id, so the caller gets a valid id on
        // return. ended also ends the wait.
        ctl->cv.wait(g, [&] { return ctl->id != 0 || ctl->ended; });
        id = ctl->id;
    }
    out = std::move(ctl);
    return true;
}

// Uses the default thread attributes.
bool ThreadHandle::start(ThreadProc proc, void* arg, ThreadHandle& handle, uint32_t& id)
{
    return start_thread(proc, arg, id, nullptr, handle.ctl_);
}

bool ThreadHandle::start(ThreadProc proc, void* arg, ThreadHandle& handle, uint32_t& id, size_t stack_bytes)
{
    pthread_attr_t attr;
    int rc = ::pthread_attr_init(&attr);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    // Sizes below PTHREAD_STACK_MIN are raised to it, then rounded up to whole pages. E.g. with
    // 4096-byte pages, 10000 becomes 12288.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t size = stack_bytes < static_cast<size_t>(PTHREAD_STACK_MIN) ? static_cast<size_t>(PTHREAD_STACK_MIN)
                                                                       : stack_bytes;
    size = (size + page - 1) / page * page;
    rc = ::pthread_attr_setstacksize(&attr, size);
    bool started = false;
    if (rc == 0)
        started = start_thread(proc, arg, id, &attr, handle.ctl_);
    else
        errno = rc;
    ::pthread_attr_destroy(&attr);
    return started;
}

// An empty handle counts as ended (0). The result is 2 on timeout. INFINITE_WAIT uses an untimed
// wait.
int ThreadHandle::wait(uint32_t timeout_ms) const
{
    if (!ctl_)
        return 0;
    std::unique_lock<std::mutex> g(ctl_->m);
    if (timeout_ms == INFINITE_WAIT) {
        ctl_->cv.wait(g, [&] { return ctl_->ended; });
        return 0;
    }
    return ctl_->cv.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return ctl_->ended; }) ? 0 : 2;
}

void ThreadHandle::close()
{
    if (!ctl_)
        return;
    bool join = false;
    {
        std::lock_guard<std::mutex> g(ctl_->m);
        if (!ctl_->detached) {
            // The first close settles the platform thread's fate: join when it
            // has ended (or is ending and not on this thread), else detach.
            ctl_->detached = true;
            // Joining the calling thread itself would deadlock, so a thread closing its own handle
            // detaches instead.
            join = ctl_->ended && !::pthread_equal(ctl_->thread, ::pthread_self());
            if (!join)
                ::pthread_detach(ctl_->thread);
        }
    }
    // The join happens outside the lock, because the ending thread may still need m before it
    // exits. After close the handle is empty.
    if (join)
        ::pthread_join(ctl_->thread, nullptr);
    ctl_.reset();
}

void sleep_ms(uint32_t ms)
{
    // A 0 ms sleep only yields the processor.
    if (ms == 0) {
        ::sched_yield();
        return;
    }
    struct timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the remaining time back into ts, so after a signal only the remainder is
    // slept. E.g. 1500 ms is {1 s, 500000000 ns}.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---------------------------------------------------------------- events
struct Event::Waiter {
    // Belongs to a single wait_any call. poked is guarded by its own m.
    std::mutex m;
    std::condition_variable cv;
    bool poked = false;
};

Event::Event(bool manual_reset) : manual_(manual_reset) {}

Event::~Event() = default;

void Event::set()
{
    // Lock order is the event's m_ first, then a waiter's m. wait_any releases its waiter lock
    // before scanning events, so the order is never reversed.
    std::lock_guard<std::mutex> g(m_);
    signalled_ = true;
    // Every registered waiter is poked even for an auto-reset event. Each waiter rescans, and
    // try_consume_locked lets only one of them take the signal.
    for (Waiter* w : waiters_) {
        std::lock_guard<std::mutex> wg(w->m);
        w->poked = true;
        w->cv.notify_one();
    }
    // A manual-reset event stays signalled, so all plain waiters are woken; an auto-reset event
    // wakes one, since only one can consume it.
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::reset()
{
    std::lock_guard<std::mutex> g(m_);
    // Waiters are not touched; a wait_any poked earlier rescans, finds nothing, and waits again.
    signalled_ = false;
}

// Caller must hold m_. An auto-reset event is cleared by the consumer, and a manual one stays set.
bool Event::try_consume_locked()
{
    if (!signalled_)
        return false;
    if (!manual_)
        signalled_ = false;
    return true;
}

// Returns 0 when signalled and 2 on timeout; a timeout of 0 just tests. An auto-reset signal is
// consumed before returning.
int Event::wait(uint32_t timeout_ms)
{
    std::unique_lock<std::mutex> g(m_);
    if (timeout_ms == INFINITE_WAIT) {
        cv_.wait(g, [&] { return signalled_; });
    } else if (!cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return signalled_; })) {
        return 2;
    }
    try_consume_locked();
    return 0;
}

// Returns the index of the event consumed, -1 on timeout, or -2 for an empty list, more than
// MAX_WAIT_OBJECTS, or a null pointer.
int Event::wait_any(Event* const* events, size_t count, uint32_t timeout_ms)
{
    if (count == 0 || count > MAX_WAIT_OBJECTS || events == nullptr)
        return -2;
    for (size_t i = 0; i < count; ++i)
        if (events[i] == nullptr)
            return -2;

    // The deadline is fixed once, so pokes that lead to a fruitless rescan do not extend the total
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    Waiter waiter;
    bool registered = false;  // a full scan has registered the waiter everywhere
    bool pushed = false;      // the waiter sits on at least one event's list
    int result = -1;
    for (;;) {
        // Scan in order; the first signalled event wins and only it is consumed.
        for (size_t i = 0; i < count && result < 0; ++i) {
            Event* e = events[i];
            std::lock_guard<std::mutex> g(e->m_);
            if (e->try_consume_locked())
                result = static_cast<int>(i);
            else if (!registered) {
                // Registration happens only in the first scan. If events[2] is found signalled,
                // events 0 and 1 already hold the waiter and are cleaned up below.
                e->waiters_.push_back(&waiter);
                pushed = true;
            }
        }
        if (result >= 0)
            break;
        // A set() landing between the scan and this wait is not lost: poked is set under waiter.m,
        // and the predicate checks it before sleeping.
        registered = true;
        std::unique_lock<std::mutex> wg(waiter.m);
        if (timeout_ms == INFINITE_WAIT) {
            waiter.cv.wait(wg, [&] { return waiter.poked; });
        } else if (!waiter.cv.wait_until(wg, deadline, [&] { return waiter.poked; })) {
            break;
        }
        // Cleared before rescanning; a set after this point pokes again.
        waiter.poked = false;
    }
    // Every occurrence is removed from each list before waiter goes out of scope, since set()
    // dereferences those pointers.
    if (pushed) {
        for (size_t i = 0; i < count; ++i) {
            Event* e = events[i];
            std::lock_guard<std::mutex> g(e->m_);
            auto& ws = e->waiters_;
            for (auto it = ws.begin(); it != ws.end();) {
                if (*it == &waiter)
                    it = ws.erase(it);
                else
                    ++it;
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------- thread-local slots
TlsSlot::TlsSlot()
{
    // The key has no destructor, so values left in the slot at thread exit are not released by it.
    // On failure error_ keeps the code, set returns EINVAL and get returns null.
    pthread_key_t key;
    int rc = ::pthread_key_create(&key, nullptr);
    if (rc == 0) {
        key_ = key;
        valid_ = true;
    } else {
        error_ = rc;
    }
}

TlsSlot::~TlsSlot()
{
    if (valid_)
        ::pthread_key_delete(key_);
}

int TlsSlot::set(void* value)
{
    if (!valid_)
        return EINVAL;
    return ::pthread_setspecific(key_, value);
}

void* TlsSlot::get() const
{
    return valid_ ? ::pthread_getspecific(key_) : nullptr;
}

// ---------------------------------------------------------------- clocks
static std::atomic<TickSource> g_tick_source{nullptr};

// Monotonic milliseconds truncated to 32 bits, unaffected by wall-clock changes. The value wraps
// every 2^32 ms, so intervals need unsigned subtraction: from 4294967290 to 5 is 11.
static uint32_t real_tick()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

uint32_t tick_ms()
{
    // The acquire load pairs with the release store in set_tick_source, so a source installed on
    // one thread is seen by every thread. A null source means the real clock.
    TickSource src = g_tick_source.load(std::memory_order_acquire);
    return src ? src() : real_tick();
}

void set_tick_source(TickSource source)
{
    g_tick_source.store(source, std::memory_order_release);
}

int64_t perf_counter()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds from an unspecified monotonic origin, which is why perf_frequency is 1000000000.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t perf_frequency()
{
    return 1000000000LL;
}

void local_time(std::tm& out, int& millis)
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    ::localtime_r(&secs, &out);
    millis = static_cast<int>(ts.tv_nsec / 1000000);
}

std::string error_text(int err)
{
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = ::strerror_r(err, buf, sizeof buf);
    return text ? std::string(text) : std::string("Unknown error");
}

bool image_file_time(const void* address, std::time_t& out)
{
    Dl_info info{};
    struct stat st{};
    // dladdr finds the loaded object that contains address, and stat reads its file's modification
    // time. False when the address is in no loaded object or the file cannot be stat'ed.
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || ::stat(info.dli_fname, &st) != 0)
        return false;
    out = st.st_mtime;
    return true;
}

}  // namespace os
