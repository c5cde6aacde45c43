/*
 * Runs one remote server's worker loop: it connects every path first, then waits on its work and
 * stop events with a one-second timeout, running queued command codes in posting order, retrying a
 * failed group load on idle wakes and disconnecting every path on stop. The queue mutex is held
 * only to push, pop or clear codes, never while a command runs.
 */
#include "Aggregators/HSDA/AgRemServerThread.h"

#include <cerrno>

#include "Aggregators/HSDA/AgDecisions.h"
#include "Aggregators/HSDA/AgRemServer.h"
#include "Aggregators/HSDA/AgSeams.h"
#include "Interfaces/Common/ZEBLog.h"

namespace {
const char* const thisFileName = "AgRemServerThread.cpp";
constexpr uint32_t kWakeMs = 1000;
} // namespace

namespace HSDAClient {

using TAVREL::SystemObjects::Lock;

AgRemServerThread::AgRemServerThread(AgRemServer& server) : m_server(server) {}

void AgRemServerThread::Post(int32_t code)
{
    {
        Lock lock(m_queueMutex);
        m_queue.push_back(code);
    }
    // Signalled after the mutex is released; the event resets itself, so several posts can cause
    // one wake, which RunQueued answers by draining the whole queue.
    m_work.Set();
}

bool AgRemServerThread::Take(int32_t& code)
{
    Lock lock(m_queueMutex);
    if (m_queue.empty())
        return false;
    code = m_queue.front();
    m_queue.pop_front();
    return true;
}

size_t AgRemServerThread::QueuedCommands()
{
    Lock lock(m_queueMutex);
    return m_queue.size();
}

void AgRemServerThread::Discard()
{
    Lock lock(m_queueMutex);
    m_queue.clear();
}

void AgRemServerThread::RunQueued()
{
    int32_t code = 0;
    while (Take(code)) {
        // Taken even while stopping so the queue still empties, but not run.
        if (IsStopping() || m_server.IsStopping())
            continue; // taken and dropped
        if (IsRemoteCommand(code))
            m_server.RunCommand(code);
    }
}

uint32_t AgRemServerThread::Run()
{
    ApplyName();
    m_server.RunCommand(CmdConnectAll);
    TAVREL::SystemObjects::EventList events{&m_work, m_pTermEvent.get()};
    for (bool done = false; !done;) {
        const int result = WorkerWaitForEvents(events, kWakeMs);
        switch (ClassifyWake(result)) {
        case WorkerWake::RunCommands:
            RunQueued();
            break;
        case WorkerWake::Stop:
            m_server.RunCommand(CmdDisconnectAll);
            done = true;
            break;
        case WorkerWake::WaitFailed: {
            // Saved before the log calls can change it.
            const int error = errno;
            m_server.LogServerLine();
            HSDAAG_ERR_CONT("  Thread Wait Error = %d", error);
            done = true;
            break;
        }
        case WorkerWake::Idle:
            if (!IsStopping() && !m_server.IsStopping())
                m_server.RetryLoad();
            break;
        }
    }
    Discard();
    return 0;
}

} // namespace HSDAClient
