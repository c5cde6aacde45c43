// A thread whose platform thread outlives one run of its body. Start hands
// the body a run (the platform thread is made at the first Start and waits,
// parked, between runs); Stop ends the current run and waits for it; End ends
// the platform thread too. An owner that restarts a thread at every
// reconnect keeps one platform thread this way: each new platform thread
// costs a new stack and, in the C library, a per-thread allocation area
// that keeps memory of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "zebutil/SystemObjects.h"

namespace TAVREL {
namespace SystemObjects {

class ReusableThread : public Thread {
public:
    ReusableThread() = default;
    // Ends the platform thread. A subclass whose RunOnce uses its own members
    // calls End in its own destructor.
    ~ReusableThread() override;

    // Hands the body a run: true when one is under way (also when one was
    // already); false when the platform cannot start a thread.
    bool Start() override;
    // Ends the current run: its end event is set and the call waits until
    // the body returned. The platform thread stays for the next run. On the
    // thread itself it only asks, as Thread::Stop does.
    bool Stop() override;
    // Ends the run and the platform thread; the next Start makes a new one.
    void End();

    // The current run was asked to end (by Stop or End).
    bool IsStopping() const { return m_runStopping.load(); }
    // Set when the current run is asked to end; new for every run, valid
    // while it lasts.
    Event* GetRunEndEvent() const;
    // Runs begun so far (for tests).
    uint64_t RunsBegun() const { return m_runsBegun.load(); }

protected:
    // One run of the body; returns soon after the run's end event is set. An
    // exception is logged and ends the run only.
    virtual void RunOnce() = 0;

private:
    uint32_t Run() final;
    bool OnThisThread() const;

    // Serialises Start, Stop and End, as Thread's own mutex does for it.
    Mutex m_controlMutex ACQUIRED_BEFORE(m_runMutex){true};
    mutable Mutex m_runMutex{true};
    std::unique_ptr<Event> m_runEnd GUARDED_BY(m_runMutex);  // manual-reset
    std::unique_ptr<Event> m_runDone GUARDED_BY(m_runMutex); // manual-reset, set when the run is over
    Event m_wake{false, true};                               // auto-reset: a run or the end is due
    bool m_busy GUARDED_BY(m_runMutex) = false;              // a run is due or under way
    bool m_due GUARDED_BY(m_runMutex) = false;               // a run is due, not yet begun
    bool m_ending GUARDED_BY(m_runMutex) = false;
    bool m_loopEnded GUARDED_BY(m_runMutex) = false; // Run has returned or is returning
    std::atomic<bool> m_runStopping{false};
    std::atomic<uint64_t> m_runsBegun{0};
};

} // namespace SystemObjects
} // namespace TAVREL
