// The client object's connection cycle as decisions only. The client object's
// threads report what happened (an input) and do what the answer says (a set
// of effects); this class holds no lock, thread, clock or bus object, so every
// transition can be tested on its own. The client object calls it with its
// client mutex held.
#pragma once

#include <cstdint>

namespace ZEB {

// Connection states (GetConnState).
constexpr int16_t NOT_CONNECTED = 0;            // the session thread (re)starts its cycle
constexpr int16_t CREATE_MANAGEMENT_OBJECT = 1; // locating the service
constexpr int16_t ACQUIRE_SESSION = 2;          // acquiring a session
constexpr int16_t CREATE_COMM_SESSION = 3;      // building the reply queue and remote access point
constexpr int16_t CONNECTED = 4;
constexpr int16_t FAILED = 5; // the target service cannot be identified; no further attempt

class ConnectionCycle {
public:
    enum class Input : uint8_t {
        // The owner binds its container and the session thread is to run.
        Init,
        // The platform could not start the session thread.
        SessThreadNotStarted,
        // The owner shuts down; never undone.
        Shutdown,
        // The session thread begins a cycle: what an earlier one made goes back.
        CycleStart,
        // A pass of the cycle begins (before its wait).
        PassStart,
        // The pass goes on after its wait.
        AttemptStart,
        // The session-management object was made.
        ManagementObjectMade,
        // The target cannot be identified (not registered, several match, or
        // a name or id the registrar does not know).
        TargetUnidentifiable,
        // Making the session-management object failed otherwise.
        ManagementObjectNotMade,
        // acquire_session is about to be called.
        AcquireStart,
        AcquireFailed,
        // A session was acquired; the value is its id.
        SessionAcquired,
        // ClientSessAcquired was heard.
        SessAcquiredHeard,
        // A pass of the communication thread begins.
        CommAttemptStart,
        // The communication thread's bus session, reply queue and remote access
        // point stand.
        CommSessionBuilt,
        // The reply queue was taken away (cleanup).
        ReplyQueueGone,
        // ClientCommSessAcquired was heard.
        CommSessAcquiredHeard,
        // The communication stage is done (the event queue, when wanted, was tried).
        CommStageDone,
        // ConnError and Restore are serialised; a Restore is about to be fired.
        RestoreDue,
        // The message thread starts.
        MessageThreadStart,
        // The current session, bus session or session-management object
        // failed: the loss is told, and another cycle follows. Whether the
        // reporter is current is decided in the same step, under the same
        // lock: a report whose reporter a new cycle has given back by then
        // is a StaleLoss, however early it was made.
        Loss,
        // One that an earlier cycle already gave back failed.
        StaleLoss,
        // Another cycle is asked for (a failed send, or the owner's wish).
        Restart,
        // The session thread's cycle ended; when being stopped, StoppedCycleEnd.
        CycleEnd,
        StoppedCycleEnd,
    };

    // What the driver does; several may come together, in this order.
    enum Effect : uint32_t {
        NoEffect = 0,
        FireConnError = 1u << 0,
        // The reporting thread ends (its cycle, for the session thread).
        EndThread = 1u << 1,
        StartSessThread = 1u << 2,   // reaps an ended run first
        RunAgain = 1u << 3,          // the session thread runs another cycle
        MakeManagementObject = 1u << 4,
        DiscardManagementObject = 1u << 5,
        CancelWait = 1u << 6,
        FireSessAcquired = 1u << 7,
        StartCommThread = 1u << 8,
        PublishCommSession = 1u << 9, // the built session becomes the object's; then ClientCommSessAcquired
        DiscardCommSession = 1u << 10,
        Proceed = 1u << 11,           // the stage goes on (event queue, then CommStageDone)
        SignalConnected = 1u << 12,
        StartMessageThread = 1u << 13,
        FireConnRestore = 1u << 14,
    };
    using Effects = uint32_t;

    // Applies one input; value is the session id for SessionAcquired, unused otherwise.
    Effects On(Input input, int32_t value = 0);

    int16_t State() const { return m_state; }
    // 0 when no session with the service is held.
    int32_t SessionId() const { return m_sessionId; }
    // A session with the service and a reply queue exist.
    bool Valid() const { return m_sessionId != 0 && m_replyQueue; }
    bool ShuttingDown() const { return m_shuttingDown; }
    // A lease time-out for another session is none of this object's business.
    bool IsOwnSession(int32_t sessionId) const { return sessionId == m_sessionId; }

    // WaitForConnection: the result without waiting (0 connected, -2 failed
    // for good), or WaitNeeded.
    static constexpr int WaitNeeded = 1;
    int ResultBeforeWait() const;
    // The result once the connection event's wait returned waitResult (0
    // signalled, -1 time-out, -2 failure): a signal without a valid connection
    // is a cancelled wait.
    int ResultAfterWait(int waitResult) const;

private:
    int16_t m_state = NOT_CONNECTED;
    int32_t m_sessionId = 0;
    bool m_replyQueue = false;
    bool m_shuttingDown = false;
    bool m_managementObject = false;
    // ConnError is fired at the start of every later pass of this cycle once
    // acquire_session failed.
    bool m_errorDue = false;
    // The cycle gives back a session whose loss nobody was told (a failed
    // send, a restart): it tells it once, at its first pass.
    bool m_tellLoss = false;
    // The session thread runs (a restart then asks it for another cycle
    // instead of starting it), and whether another cycle is wanted.
    bool m_sessThreadActive = false;
    bool m_restartWanted = false;
};

} // namespace ZEB
