#include "Interfaces/Common/ClientObject/ZEBConnectionCycle.h"

namespace ZEB {

ConnectionCycle::Effects ConnectionCycle::On(Input input, int32_t value)
{
    switch (input) {
    case Input::Init:
        m_sessThreadActive = true;
        m_restartWanted = false;
        return StartSessThread;

    case Input::SessThreadNotStarted:
        m_sessThreadActive = false;
        return NoEffect;

    case Input::Shutdown:
        m_shuttingDown = true;
        return NoEffect;

    case Input::CycleStart:
        // A session still held here is given back without its loss having
        // been told (a loss report clears the id): this cycle tells it, so
        // that the requests and subscriptions on it end at once.
        m_tellLoss = m_sessionId != 0 && !m_shuttingDown;
        m_state = NOT_CONNECTED;
        m_sessionId = 0;
        m_managementObject = false;
        m_errorDue = false;
        // Losses reported so far concern what this cycle gives back.
        m_restartWanted = false;
        return NoEffect;

    case Input::PassStart: {
        const bool fire = m_errorDue || m_tellLoss;
        m_tellLoss = false;
        return fire ? FireConnError : NoEffect;
    }

    case Input::AttemptStart:
        if (m_shuttingDown)
            return EndThread;
        if (m_managementObject)
            return NoEffect;
        m_state = CREATE_MANAGEMENT_OBJECT;
        return MakeManagementObject;

    case Input::ManagementObjectMade:
        if (m_shuttingDown)
            return DiscardManagementObject | EndThread;
        m_managementObject = true;
        return NoEffect;

    case Input::TargetUnidentifiable:
        m_state = FAILED;
        return CancelWait | EndThread;

    case Input::ManagementObjectNotMade:
        // Retried after the interval; an error due stays due.
        return NoEffect;

    case Input::AcquireStart:
        m_state = ACQUIRE_SESSION;
        return NoEffect;

    case Input::AcquireFailed:
        m_managementObject = false;
        m_restartWanted = false;
        m_errorDue = true;
        return DiscardManagementObject;

    case Input::SessionAcquired:
        // Kept even when shutting down, so that the session is given back.
        m_sessionId = value;
        return m_shuttingDown ? EndThread : FireSessAcquired;

    case Input::SessAcquiredHeard:
        if (m_replyQueue || m_shuttingDown)
            return NoEffect;
        return StartCommThread;

    case Input::CommAttemptStart:
        if (m_shuttingDown)
            return EndThread;
        m_state = CREATE_COMM_SESSION;
        return NoEffect;

    case Input::CommSessionBuilt:
        // Shut down, or the session was lost meanwhile (a new cycle follows).
        if (m_shuttingDown || m_sessionId == 0)
            return DiscardCommSession | EndThread;
        m_replyQueue = true;
        return PublishCommSession;

    case Input::ReplyQueueGone:
        m_replyQueue = false;
        return NoEffect;

    case Input::CommSessAcquiredHeard:
        if (m_shuttingDown || !Valid())
            return NoEffect;
        return Proceed;

    case Input::CommStageDone:
        if (m_sessionId == 0)
            return NoEffect;
        m_state = CONNECTED;
        return SignalConnected | StartMessageThread;

    case Input::RestoreDue:
        // A loss reported meanwhile has told its ConnError: no restore
        // follows it until the next connection.
        return m_sessionId != 0 ? FireConnRestore : NoEffect;

    case Input::MessageThreadStart:
        if (Valid())
            m_state = CONNECTED;
        return NoEffect;

    case Input::Loss: {
        if (m_shuttingDown)
            return NoEffect;
        // One loss can be reported by several parties: the first one that
        // finds a session tells the container and the handlers.
        const bool hadSession = m_sessionId != 0;
        m_sessionId = 0;
        // The restart is decided here too, not in a later step: a cycle
        // begun meanwhile by another report would be asked to run again
        // and give back its fresh session.
        return (hadSession ? FireConnError : NoEffect) | On(Input::Restart);
    }

    case Input::StaleLoss:
        // Concerns nothing that still stands.
        return NoEffect;

    case Input::Restart:
        if (m_shuttingDown || m_state == FAILED)
            return NoEffect;
        if (m_sessThreadActive) {
            // The running thread starts another cycle when this one ends.
            m_restartWanted = true;
            return NoEffect;
        }
        m_sessThreadActive = true;
        m_restartWanted = false;
        return StartSessThread;

    case Input::CycleEnd:
        if (m_restartWanted && !m_shuttingDown && m_state != FAILED) {
            m_restartWanted = false;
            return RunAgain;
        }
        m_restartWanted = false;
        m_sessThreadActive = false;
        return EndThread;

    case Input::StoppedCycleEnd:
        m_restartWanted = false;
        m_sessThreadActive = false;
        return EndThread;
    }
    return NoEffect;
}

int ConnectionCycle::ResultBeforeWait() const
{
    if (m_state == CONNECTED && Valid())
        return 0;
    if (m_state == FAILED)
        return -2;
    return WaitNeeded;
}

int ConnectionCycle::ResultAfterWait(int waitResult) const
{
    if (waitResult == 0 && !Valid())
        return -2;
    return waitResult;
}

} // namespace ZEB
