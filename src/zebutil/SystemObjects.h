// System objects: the library's locks, events and threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/glbsem.h"

namespace TAVREL {
namespace SystemObjects {

constexpr uint32_t INFINITE = GS_INFINITE;

// Recursive, process-local lock.
class Mutex {
public:
    explicit Mutex(bool create = true);
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Create();
    // True when the lock was obtained; false on a mutex that was never created.
    bool Lock(uint32_t timeoutMs = INFINITE);
    // Releases one level; does nothing when this object holds no lock.
    void Unlock();
    bool IsCreated() const { return m_created; }
    int32_t LockCount() const { return m_lockCount; }

private:
    GS_MUTEX m_os;
    bool m_created = false;
    int32_t m_lockCount = 0;
};

// The mutex for templates that want no locking.
class NullMutex {
public:
    explicit NullMutex(bool = true) {}
    void Create() {}
    bool Lock(uint32_t = INFINITE) { return true; }
    void Unlock() {}
};

// Scope guard: locks at construction, releases at destruction.
template <class M>
class BasicLock {
public:
    explicit BasicLock(M& m) : m_mutex(&m), m_locked(m.Lock(INFINITE)) {}
    ~BasicLock()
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

}  // namespace SystemObjects
}  // namespace TAVREL
