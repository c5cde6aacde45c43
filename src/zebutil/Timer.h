// Periodic timer on the timer service: a subclass supplies OnTimer, which runs
// every m_interval ms on a worker thread of the service once Start was called.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "runtime/glbtimer.h"
#include "runtime/slog.h"
#include "zebutil/SystemObjects.h"

namespace TAVREL {
namespace SystemObjects {

// Timer<GS_TIMER_PERIODIC>, written Timer<2>, is the only form.
//
// Rules for subclasses and users:
// - Set m_interval (ms, above 0) before Start.
// - OnTimer never takes this timer's Start/Stop mutex and never calls Start or
//   Stop of its own timer: Stop holds the mutex while it waits for OnTimer.
// - A subclass whose OnTimer uses the subclass's own members calls Stop in its
//   own destructor: the base destructor stops the timer only after those
//   members are gone.
template <uint32_t N> class Timer {
    static_assert(N == GS_TIMER_PERIODIC, "only the periodic timer exists");

public:
    Timer() : m_endEvent(false, true), m_mutex(true) {}
    virtual ~Timer() { Stop(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Makes OnTimer run every m_interval ms, the first time one interval from
    // now; does nothing while running. True when the timer runs on return;
    // false (after an assertion report) when m_interval is not above 0 or the
    // timer service refuses the timer.
    virtual bool Start() { return StartFirst(0); }

    // As Start, the first OnTimer firstMs from now (0: one interval).
    bool StartFirst(uint32_t firstMs)
    {
        if (!GS_ASSERT_TEXT(m_interval > 0, "m_interval > 0"))
            return false;
        Lock lock(m_mutex);
        if (m_pTimer.load() != nullptr)
            return true;
        // A signal left by a record freed without a wait (for instance by the
        // service's cleanup) must not end the next Stop's wait early.
        m_endEvent.Wait(0);
        GS_TIMER* tm = gs_timer_start_first(GS_TIMER_PERIODIC, firstMs, static_cast<uint32_t>(m_interval),
                                            &Timer::TimerCallback, this, m_endEvent.Handle());
        if (!GS_ASSERT_TEXT(tm != nullptr, "m_pTimer"))
            return false;
        m_pTimer.store(tm);
        return true;
    }

    // Stops the timer. On return no OnTimer of this object runs or will run.
    virtual void Stop()
    {
        Lock lock(m_mutex);
        GS_TIMER* tm = m_pTimer.load();
        if (tm != nullptr) {
            while (m_busy.load())
                Sleep(1000);
            // Wait only for a record the service still had: after its cleanup
            // nobody would signal the end event.
            if (gs_timer_end(tm) == 0)
                m_endEvent.Wait(INFINITE);
        }
        m_pTimer.store(nullptr);
    }

    // The tick; runs on a timer worker thread.
    virtual void OnTimer() = 0;

    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    bool IsRunning() const { return m_pTimer.load() != nullptr; }
    bool IsBusy() const { return m_busy.load(); }

    // Interval in ms, set by the owner before Start; must be above 0.
    int32_t m_interval = 0;

private:
    // The service's callback; the argument is the Timer.
    static int TimerCallback(void* arg)
    {
        auto* self = static_cast<Timer*>(arg);
        if (self->m_pTimer.load() == nullptr || self->m_busy.load())
            return 0;
        self->m_busy.store(true);
        try {
            self->OnTimer();
        } catch (const std::exception& e) {
            self->ReportException(e.what());
        } catch (...) {
            self->ReportException("unknown exception");
        }
        self->m_busy.store(false);
        return 0;
    }

    void ReportException(const char* what) noexcept
    {
        try {
            slog(sLogCtrl, SLOGALWAYS, __FILE__, __LINE__, "Timer '%s': exception in OnTimer: %s", m_name.c_str(),
                 what);
        } catch (...) {
        }
    }

    std::atomic<GS_TIMER*> m_pTimer{nullptr}; // null when not running
    std::atomic<bool> m_busy{false};          // true while OnTimer runs
    Event m_endEvent;                         // auto-reset; the record's end event
    std::string m_name;
    Mutex m_mutex; // serialises Start and Stop
};

} // namespace SystemObjects
} // namespace TAVREL
