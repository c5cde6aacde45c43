#include "zebutil/ReusableThread.h"

#include <exception>

#include "runtime/glbsem.h"
#include "runtime/slog.h"

namespace TAVREL {
namespace SystemObjects {

namespace {

const char* const thisFileName = __FILE__;

void logRunException(const std::string& name, const char* what) noexcept
{
    try {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Thread '%s' (id 0x%08x): exception in Run: %s",
             name.c_str(), GET_THREAD_ID(), what);
    } catch (...) {
    }
}

} // namespace

ReusableThread::~ReusableThread()
{
    End();
}

Event* ReusableThread::GetRunEndEvent() const
{
    Lock lock(m_runMutex);
    return m_runEnd.get();
}

bool ReusableThread::OnThisThread() const
{
    const uint32_t id = GetThreadId();
    return id != 0 && id == GET_THREAD_ID();
}

bool ReusableThread::Start()
{
    Lock control(m_controlMutex);
    bool loopEnded;
    {
        Lock lock(m_runMutex);
        if (m_busy)
            return true;
        loopEnded = m_loopEnded;
        m_loopEnded = false;
        m_busy = true;
        m_due = true;
        m_ending = false;
        m_runStopping.store(false);
        // No run uses the previous ones any more.
        m_runEnd = std::make_unique<Event>(true, true);
        m_runDone = std::make_unique<Event>(true, true);
    }
    // A platform thread whose Run has returned (an End on the thread itself)
    // is reaped before a new one is made.
    if (loopEnded)
        (void)Thread::Wait(INFINITE);
    if (IsRunning()) {
        m_wake.Set();
        return true;
    }
    if (Thread::Start())
        return true;
    Lock lock(m_runMutex);
    m_busy = false;
    m_due = false;
    m_runDone->Set();
    return false;
}

bool ReusableThread::Stop()
{
    Lock control(m_controlMutex);
    Event* done;
    {
        Lock lock(m_runMutex);
        if (!m_busy)
            return true;
        m_runStopping.store(true);
        m_runEnd->Set();
        done = m_runDone.get();
    }
    // A run due and not yet begun begins and sees its end event at once, as a
    // thread stopped right after its start does.
    if (!OnThisThread())
        (void)done->Wait(INFINITE);
    return true;
}

void ReusableThread::End()
{
    Lock control(m_controlMutex);
    Stop();
    {
        Lock lock(m_runMutex);
        m_ending = true;
    }
    m_wake.Set();
    if (OnThisThread())
        return; // Run returns once this run is over
    Thread::Stop();
    Lock lock(m_runMutex);
    m_ending = false;
    m_loopEnded = false;
}

uint32_t ReusableThread::Run()
{
    for (;;) {
        bool run;
        {
            Lock lock(m_runMutex);
            if (m_ending && !m_due) {
                m_loopEnded = true;
                return 0;
            }
            run = m_due;
            m_due = false;
        }
        if (!run) {
            (void)m_wake.Wait(INFINITE);
            continue;
        }
        m_runsBegun.fetch_add(1);
        try {
            RunOnce();
        } catch (const std::exception& e) {
            logRunException(GetName(), e.what());
        } catch (...) {
            logRunException(GetName(), "unknown exception");
        }
        Lock lock(m_runMutex);
        m_busy = false;
        m_runDone->Set();
    }
}

} // namespace SystemObjects
} // namespace TAVREL
