// Loads a server's description (a schema) on a thread of its own after each
// connection and serves it as an immutable snapshot: a reload builds a new one
// and swaps it in, so readers keep the snapshot they were given. A load that
// fails is recorded (waiters are released with that verdict) and retried with
// back-off while the server stays reachable. Nothing waits without bound once
// a connection event has been seen: a wait ends at success, failure,
// unreachability or close.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/thread_annotations.h"

namespace ZEB {

// The wait before retry number `failures` (1 for the first retry): base
// doubled per further failure, never above cap.
inline int64_t SnapshotRetryDelayMs(uint32_t failures, int64_t baseMs, int64_t capMs)
{
    int64_t delay = baseMs < 1 ? 1 : baseMs;
    for (uint32_t i = 1; i < failures && delay < capMs; ++i)
        delay *= 2;
    return delay < capMs ? delay : capMs;
}

enum class SnapshotState {
    Idle,        // no connection seen yet
    Loading,     // a load runs
    Loaded,      // the snapshot is current
    Failed,      // the last load failed; a retry is due
    Unreachable, // the connection was lost
    Closed,      // the owner is going away
};

class CAPABILITY("mutex") SnapshotMutex {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

class SCOPED_CAPABILITY SnapshotGuard {
public:
    explicit SnapshotGuard(SnapshotMutex& m) ACQUIRE(m) : m_mutex(m) { m_mutex.lock(); }
    ~SnapshotGuard() RELEASE() { m_mutex.unlock(); }
    SnapshotGuard(const SnapshotGuard&) = delete;
    SnapshotGuard& operator=(const SnapshotGuard&) = delete;

private:
    SnapshotMutex& m_mutex;
};

template <class Snapshot> class SnapshotLoader {
public:
    // True once the running load is superseded (connection lost, reload, close).
    using Abandoned = std::function<bool()>;
    // Builds a snapshot; null or an exception is a failed load.
    using Load = std::function<std::shared_ptr<const Snapshot>(const Abandoned&)>;

    struct Result {
        std::shared_ptr<const Snapshot> snapshot; // set when state is Loaded
        SnapshotState state = SnapshotState::Idle;
    };

    SnapshotLoader(std::string threadName, Load load, int64_t retryBaseMs, int64_t retryCapMs)
        : m_threadName(std::move(threadName)), m_load(std::move(load)), m_retryBaseMs(retryBaseMs),
          m_retryCapMs(retryCapMs)
    {
    }
    ~SnapshotLoader()
    {
        RequestClose();
        Join();
    }
    SnapshotLoader(const SnapshotLoader&) = delete;
    SnapshotLoader& operator=(const SnapshotLoader&) = delete;

    // On every connection (restore): a new load, even when one is current.
    // The thread is started on first use.
    void Reload() EXCLUDES(m_mutex)
    {
        SnapshotGuard lock(m_mutex);
        StartLoad();
    }
    // On a connection (restore) where the current snapshot, or the load
    // running, will do: a new load only when neither is there.
    void LoadUnlessCurrent() EXCLUDES(m_mutex)
    {
        SnapshotGuard lock(m_mutex);
        if (m_state != SnapshotState::Loaded && m_state != SnapshotState::Loading)
            StartLoad();
    }

    // On a connection error: the running load is abandoned, waiters released.
    void Unreachable() EXCLUDES(m_mutex)
    {
        SnapshotGuard lock(m_mutex);
        if (m_state == SnapshotState::Closed)
            return;
        ++m_generation;
        m_wantLoad = false;
        m_state = SnapshotState::Unreachable;
        m_cv.notify_all();
    }

    // First half of the owner's teardown: no new load starts, waiters are
    // released. The owner then ends what a running load waits for, and Joins.
    void RequestClose() EXCLUDES(m_mutex)
    {
        SnapshotGuard lock(m_mutex);
        ++m_generation;
        m_wantLoad = false;
        m_state = SnapshotState::Closed;
        m_cv.notify_all();
    }
    // True once the loader thread has ended (or never ran), waiting at most timeoutMs.
    bool WaitStopped(int64_t timeoutMs) EXCLUDES(m_mutex)
    {
        SnapshotGuard lock(m_mutex);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_running && std::chrono::steady_clock::now() < until)
            m_cv.wait_until(m_mutex, until);
        return !m_running;
    }
    // Waits only while the loader thread runs.
    void Join()
    {
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

    // Waits while a load is due or running (or no connection was seen yet).
    Result Wait() EXCLUDES(m_mutex)
    {
        SnapshotGuard lock(m_mutex);
        while (m_state == SnapshotState::Idle || m_state == SnapshotState::Loading)
            m_cv.wait(m_mutex);
        return Current();
    }
    // The verdict now, without waiting.
    Result Peek() EXCLUDES(m_mutex)
    {
        SnapshotGuard lock(m_mutex);
        return Current();
    }
    // Loads that failed since the last success.
    uint32_t Failures() EXCLUDES(m_mutex)
    {
        SnapshotGuard lock(m_mutex);
        return m_failures;
    }

private:
    void StartLoad() REQUIRES(m_mutex)
    {
        if (m_state == SnapshotState::Closed)
            return;
        ++m_generation;
        m_wantLoad = true;
        m_state = SnapshotState::Loading;
        if (!m_started) {
            m_started = true;
            m_running = true;
            m_thread = std::thread([this] { Run(); });
        }
        m_cv.notify_all();
    }

    Result Current() REQUIRES(m_mutex)
    {
        Result result;
        result.state = m_state;
        if (m_state == SnapshotState::Loaded)
            result.snapshot = m_snapshot;
        return result;
    }

    bool Superseded(uint64_t generation) EXCLUDES(m_mutex)
    {
        SnapshotGuard lock(m_mutex);
        return generation != m_generation;
    }

    void Run() EXCLUDES(m_mutex)
    {
        pthread_setname_np(pthread_self(), m_threadName.substr(0, 15).c_str());
        SnapshotGuard lock(m_mutex);
        for (;;) {
            while (!m_wantLoad && m_state != SnapshotState::Closed)
                m_cv.wait(m_mutex);
            if (m_state == SnapshotState::Closed) {
                m_running = false;
                m_cv.notify_all();
                return;
            }
            m_wantLoad = false;
            m_state = SnapshotState::Loading;
            const uint64_t generation = m_generation;

            std::shared_ptr<const Snapshot> built;
            m_mutex.unlock();
            try {
                built = m_load([this, generation] { return Superseded(generation); });
            } catch (...) {
                built.reset(); // the load logs its own failures; nothing leaves this thread
            }
            m_mutex.lock();

            if (generation != m_generation)
                continue; // superseded: a reload is pending, or unreachable/closed
            if (built) {
                m_snapshot = std::move(built);
                m_state = SnapshotState::Loaded;
                m_failures = 0;
                m_cv.notify_all();
                continue;
            }
            m_state = SnapshotState::Failed;
            ++m_failures;
            m_cv.notify_all();
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(SnapshotRetryDelayMs(m_failures, m_retryBaseMs, m_retryCapMs));
            while (generation == m_generation && std::chrono::steady_clock::now() < until)
                m_cv.wait_until(m_mutex, until);
            if (generation == m_generation)
                m_wantLoad = true; // the retry; waiters arriving now wait for it
        }
    }

    const std::string m_threadName;
    const Load m_load;
    const int64_t m_retryBaseMs;
    const int64_t m_retryCapMs;

    SnapshotMutex m_mutex;
    std::condition_variable_any m_cv;
    std::shared_ptr<const Snapshot> m_snapshot GUARDED_BY(m_mutex);
    SnapshotState m_state GUARDED_BY(m_mutex) = SnapshotState::Idle;
    uint64_t m_generation GUARDED_BY(m_mutex) = 0;
    uint32_t m_failures GUARDED_BY(m_mutex) = 0;
    bool m_wantLoad GUARDED_BY(m_mutex) = false;
    bool m_started GUARDED_BY(m_mutex) = false;
    bool m_running GUARDED_BY(m_mutex) = false;
    std::thread m_thread; // started once under m_mutex, joined by the owner
};

} // namespace ZEB
