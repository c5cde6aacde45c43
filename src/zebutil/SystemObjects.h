// System objects: the library's locks, events and threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread_annotations.h"
#include "runtime/glbsem.h"

namespace TAVREL {
namespace SystemObjects {

constexpr uint32_t INFINITE = GS_INFINITE;

// Recursive, process-local lock.
class CAPABILITY("mutex") Mutex {
public:
    explicit Mutex(bool create = true);
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Create();
    // True when the lock was obtained; false on a mutex that was never created
    // (a violated precondition, reported as an assertion).
    bool Lock(uint32_t timeoutMs = INFINITE) ACQUIRE();
    // Releases one level; does nothing when this object holds no lock.
    void Unlock() RELEASE();
    bool IsCreated() const { return m_created; }
    int32_t LockCount() const { return m_lockCount; }

private:
    GS_MUTEX m_os;
    bool m_created = false;
    int32_t m_lockCount = 0;
};

// The mutex for templates that want no locking. A capability too, so that
// templates over either kind of mutex annotate their members once.
class CAPABILITY("mutex") NullMutex {
public:
    explicit NullMutex(bool = true) {}
    void Create() {}
    bool Lock(uint32_t = INFINITE) ACQUIRE() { return true; }
    void Unlock() RELEASE() {}
};

// Scope guard: locks at construction, releases at destruction.
template <class M>
class SCOPED_CAPABILITY BasicLock {
public:
    explicit BasicLock(M& m) ACQUIRE(m) : m_mutex(&m), m_locked(m.Lock(INFINITE)) {}
    // Releases only what the constructor obtained, which the analysis cannot follow.
    ~BasicLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS
    {
        if (m_locked)
            m_mutex->Unlock();
    }
    BasicLock(const BasicLock&) = delete;
    BasicLock& operator=(const BasicLock&) = delete;
    bool IsLocked() const { return m_locked; }

private:
    M* m_mutex;
    bool m_locked;
};

using Lock = BasicLock<Mutex>;
using NullLock = BasicLock<NullMutex>;

// Wait-and-signal object. Wait returns 0 signalled, -1 time-out, -2 failure.
class Event {
public:
    explicit Event(bool manualReset = false, bool create = true);
    virtual ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Create();
    int Wait(uint32_t timeoutMs = INFINITE);
    void Set();
    bool IsNull() const { return m_event == nullptr; }
    bool IsManualReset() const { return m_manual; }
    GS_EVENT Handle() const { return m_event; }

private:
    GS_EVENT m_event = nullptr;
    bool m_manual;
    bool m_created = false;
};

using EventList = std::vector<Event*>;

// Position of the event that ended the wait (lowest position when several are
// signalled; only that one's auto-reset signal is consumed), -1 on time-out,
// -2 on failure, an empty list or more than 64 events.
int WaitForMultipleEvents(const EventList& events, uint32_t timeoutMs = INFINITE);

// Base of the library's long-running threads. A subclass supplies Run; Start
// returns once the new thread is running, Stop signals the terminate event and
// waits for the thread to end. A stopped (or self-ended) object may be started
// again.
//
// Rules for subclasses and users:
// - Run never takes this object's start/stop mutex; it returns soon after the
//   terminate event (m_pTermEvent) is signalled.
// - Stop and Wait are not called on the thread itself.
// - A subclass whose Run uses the subclass's own members calls Stop in its own
//   destructor: the base destructor stops the thread only after those members
//   are gone.
// - An OnExit override does its own work before calling the base version:
//   once the base version has run, the owner may delete the object.
// - With delete on exit set, the thread owns the object once Start has
//   returned true: nobody else touches, stops or deletes it.
class Thread {
public:
    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread unless it runs already and returns once it runs. False
    // (and not running) when the platform cannot start a thread.
    virtual bool Start();
    // True when no thread runs or the thread ended within timeoutMs (its handle
    // is then released); false on time-out, keeping the handle.
    virtual bool Wait(uint32_t timeoutMs = INFINITE);
    // Runs on the ending thread when Run returned without a Stop in progress;
    // the base version releases the handle, so the object no longer runs.
    virtual bool OnExit();
    // Ends a running thread (terminate event, then a wait without limit) and
    // discards the events; the next Start makes fresh ones. Always true.
    virtual bool Stop();
    // The thread's body.
    virtual uint32_t Run() = 0;

    Event* GetStartEvent() const { return m_pStartEvent.get(); }
    bool IsStopping() const { return m_stopping.load(); }
    // Gives the calling platform thread this object's name (first 15
    // characters reach the platform; the full name stays here).
    void ApplyName();
    bool IsRunning() const;
    uint32_t GetThreadId() const;
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    void SetDeleteOnExit(bool deleteOnExit) { m_deleteOnExit.store(deleteOnExit); }
    bool GetDeleteOnExit() const { return m_deleteOnExit.load(); }

protected:
    // Terminate event (manual-reset); null only between a Stop and the next Start.
    std::unique_ptr<Event> m_pTermEvent;

private:
    static unsigned entryPoint(void* arg);
    void runGuarded();
    void onExitGuarded();
    // Closes and clears the platform handle (detached when the thread still runs).
    void forgetHandle();

    GS_THREAD m_h GUARDED_BY(m_handleMutex);
    uint32_t m_id GUARDED_BY(m_handleMutex) = 0;
    std::unique_ptr<Event> m_pStartEvent;
    std::string m_name;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_deleteOnExit{false};
    Mutex m_mutex ACQUIRED_BEFORE(m_handleMutex);  // serialises Start and Stop
    mutable Mutex m_handleMutex;  // guards handle and id against the ending thread
};

// A thread-local pointer slot.
class Tls {
public:
    Tls();
    virtual ~Tls();
    Tls(const Tls&) = delete;
    Tls& operator=(const Tls&) = delete;

    void SetValue(void* value);
    // The calling thread's pointer; null when it never stored one or there is no slot.
    void* GetValue() const;
    // Platform slot index; all ones when none could be had.
    uint32_t Index() const { return m_index; }

private:
    os::TlsSlot m_slot;
    uint32_t m_index;
};

// Blocks the caller for ms milliseconds.
void Sleep(uint32_t ms);

}  // namespace SystemObjects
}  // namespace TAVREL
