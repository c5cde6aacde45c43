// The connection cycle's decisions, without threads, bus or time: each case
// drives a fresh cycle through its steps and checks the last step's effects
// and the cycle's state after it.
#include "Interfaces/Common/ClientObject/ZEBConnectionCycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ZEB::ConnectionCycle;
using In = ConnectionCycle::Input;
using Effects = ConnectionCycle::Effects;

// The session id the tests feed with SessionAcquired; the cases expect SessionId() to return it
// while the session is held and 0 once a loss has dropped it.
constexpr int32_t kSession = 7;

// One input for ConnectionCycle::On with its value, which these tests set only for SessionAcquired
// (the acquired session id) and leave at 0 for every other input.
struct Step {
    In input;
    int32_t value = 0;
};
using Steps = std::vector<Step>;

// Takes the left sequence by value, so joining never changes the named prefixes below; kLocated (5
// steps) + 2 steps gives a new 7-step sequence and kLocated stays at 5.
Steps operator+(Steps a, const Steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The session thread's first pass up to a session-management object.
const Steps kLocated = {{In::Init}, {In::CycleStart}, {In::PassStart}, {In::AttemptStart}, {In::ManagementObjectMade}};
// ... up to a session acquired.
const Steps kAcquired = kLocated + Steps{{In::AcquireStart}, {In::SessionAcquired, kSession}};
// ... up to the connection.
const Steps kConnected = kAcquired + Steps{{In::SessAcquiredHeard},     {In::CommAttemptStart},
                                           {In::CommSessionBuilt},      {In::CommSessAcquiredHeard},
                                           {In::CommStageDone},         {In::RestoreDue},
                                           {In::MessageThreadStart}};

// A table row for Check: effects are only those of the final step, while state, sessionId and
// valid are read from the cycle after all steps.
struct Case {
    const char* name;
    Steps steps;
    Effects effects; // of the last step
    int16_t state;
    int32_t sessionId;
    bool valid;
};

// Keeps only the last step's effects and drops the rest, so a case that checks an effect must end
// on the step that produces it; an empty sequence returns NoEffect.
Effects Drive(ConnectionCycle& cycle, const Steps& steps)
{
    Effects last = ConnectionCycle::NoEffect;
    for (const Step& step : steps)
        last = cycle.On(step.input, step.value);
    return last;
}

// Each case runs on its own freshly built cycle, so no state carries from one row into the next.
void Check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionCycle cycle;
        EXPECT_EQ(Drive(cycle, c.steps), c.effects);
        EXPECT_EQ(cycle.State(), c.state);
        EXPECT_EQ(cycle.SessionId(), c.sessionId);
        EXPECT_EQ(cycle.Valid(), c.valid);
    }
}

using C = ConnectionCycle;

// Unlike Check, this walk checks the effects and state after every step of a first connection,
// from Init to the end of the session thread's cycle.
TEST(ConnectionCycle, FirstConnectionStepByStep)
{
    struct Expect {
        Step step;
        Effects effects;
        int16_t state;
    };
    // The state changes only at AttemptStart, AcquireStart, CommAttemptStart and CommStageDone.
    // CommStageDone yields two effects joined with |, which shows Effects is a bit mask, compared
    // here as a whole value.
    const std::vector<Expect> walk = {
        {{In::Init}, C::StartSessThread, ZEB::NOT_CONNECTED},
        {{In::CycleStart}, C::NoEffect, ZEB::NOT_CONNECTED},
        {{In::PassStart}, C::NoEffect, ZEB::NOT_CONNECTED},
        {{In::AttemptStart}, C::MakeManagementObject, ZEB::CREATE_MANAGEMENT_OBJECT},
        {{In::ManagementObjectMade}, C::NoEffect, ZEB::CREATE_MANAGEMENT_OBJECT},
        {{In::AcquireStart}, C::NoEffect, ZEB::ACQUIRE_SESSION},
        {{In::SessionAcquired, kSession}, C::FireSessAcquired, ZEB::ACQUIRE_SESSION},
        {{In::SessAcquiredHeard}, C::StartCommThread, ZEB::ACQUIRE_SESSION},
        {{In::CommAttemptStart}, C::NoEffect, ZEB::CREATE_COMM_SESSION},
        {{In::CommSessionBuilt}, C::PublishCommSession, ZEB::CREATE_COMM_SESSION},
        {{In::CommSessAcquiredHeard}, C::Proceed, ZEB::CREATE_COMM_SESSION},
        {{In::CommStageDone}, C::SignalConnected | C::StartMessageThread, ZEB::CONNECTED},
        {{In::RestoreDue}, C::FireConnRestore, ZEB::CONNECTED},
        {{In::MessageThreadStart}, C::NoEffect, ZEB::CONNECTED},
        {{In::CycleEnd}, C::EndThread, ZEB::CONNECTED},
    };
    ConnectionCycle cycle;
    for (const Expect& e : walk) {
        // The input is printed as its number, so a failure names the step by its enum value.
        SCOPED_TRACE(static_cast<int>(e.step.input));
        EXPECT_EQ(cycle.On(e.step.input, e.step.value), e.effects);
        EXPECT_EQ(cycle.State(), e.state);
    }
    // Still valid after CycleEnd: ending the session thread's cycle keeps the session and the
    // connection.
    EXPECT_TRUE(cycle.Valid());
    EXPECT_EQ(cycle.SessionId(), kSession);
}

TEST(ConnectionCycle, LocatingAndAcquiring)
{
    // An acquire failure splits its effects over two steps: the management object is discarded at
    // AcquireFailed, and ConnError fires only at the next PassStart. It stays due across failed
    // locates, and CycleStart clears it. Shutdown turns the next attempt into EndThread but keeps
    // an id acquired in the meantime, so that session can still be given back.
    Check({
        {"a second pass keeps the management object", kLocated + Steps{{In::PassStart}, {In::AttemptStart}},
         C::NoEffect, ZEB::CREATE_MANAGEMENT_OBJECT, 0, false},
        {"target unidentifiable: failed for good, waiter released", kLocated + Steps{{In::TargetUnidentifiable}},
         C::CancelWait | C::EndThread, ZEB::FAILED, 0, false},
        {"other failure to locate: retried without error", Steps{{In::Init}, {In::CycleStart}, {In::PassStart},
                                                                  {In::AttemptStart}, {In::ManagementObjectNotMade},
                                                                  {In::PassStart}},
         C::NoEffect, ZEB::CREATE_MANAGEMENT_OBJECT, 0, false},
        {"acquire failed: the object goes back", kLocated + Steps{{In::AcquireStart}, {In::AcquireFailed}},
         C::DiscardManagementObject, ZEB::ACQUIRE_SESSION, 0, false},
        {"acquire failed: ConnError before the next pass",
         kLocated + Steps{{In::AcquireStart}, {In::AcquireFailed}, {In::PassStart}}, C::FireConnError,
         ZEB::ACQUIRE_SESSION, 0, false},
        {"acquire failed: a new object is made on the next pass",
         kLocated + Steps{{In::AcquireStart}, {In::AcquireFailed}, {In::PassStart}, {In::AttemptStart}},
         C::MakeManagementObject, ZEB::CREATE_MANAGEMENT_OBJECT, 0, false},
        {"acquire failed: the error stays due while locating fails",
         kLocated + Steps{{In::AcquireStart}, {In::AcquireFailed}, {In::PassStart}, {In::AttemptStart},
                          {In::ManagementObjectNotMade}, {In::PassStart}},
         C::FireConnError, ZEB::CREATE_MANAGEMENT_OBJECT, 0, false},
        {"a new cycle forgets the due error",
         kLocated + Steps{{In::AcquireStart}, {In::AcquireFailed}, {In::CycleStart}, {In::PassStart}}, C::NoEffect,
         ZEB::NOT_CONNECTED, 0, false},
        {"shut down while locating: the new object goes back", Steps{{In::Init}, {In::CycleStart},
                                                                     {In::AttemptStart}, {In::Shutdown},
                                                                     {In::ManagementObjectMade}},
         C::DiscardManagementObject | C::EndThread, ZEB::CREATE_MANAGEMENT_OBJECT, 0, false},
        {"shut down before a pass", Steps{{In::Init}, {In::CycleStart}, {In::Shutdown}, {In::AttemptStart}},
         C::EndThread, ZEB::NOT_CONNECTED, 0, false},
        {"shut down while acquiring: the session is kept to be given back",
         kLocated + Steps{{In::AcquireStart}, {In::Shutdown}, {In::SessionAcquired, kSession}}, C::EndThread,
         ZEB::ACQUIRE_SESSION, kSession, false},
    });
}

TEST(ConnectionCycle, CommunicationStage)
{
    // The session id separates the two ways of ending a communication build: a Loss resets it to
    // 0, while Shutdown keeps kSession. Both discard the built communication session instead of
    // publishing it. Valid goes false after ReplyQueueGone even though the state stays CONNECTED.
    Check({
        {"no second communication thread once a reply queue stands",
         kConnected + Steps{{In::SessAcquiredHeard}}, C::NoEffect, ZEB::CONNECTED, kSession, true},
        {"no communication thread when shutting down", kAcquired + Steps{{In::Shutdown}, {In::SessAcquiredHeard}},
         C::NoEffect, ZEB::ACQUIRE_SESSION, kSession, false},
        {"shut down before a pass of the communication thread",
         kAcquired + Steps{{In::SessAcquiredHeard}, {In::Shutdown}, {In::CommAttemptStart}}, C::EndThread,
         ZEB::ACQUIRE_SESSION, kSession, false},
        {"session lost while building: nothing is published",
         kAcquired + Steps{{In::SessAcquiredHeard}, {In::CommAttemptStart}, {In::Loss}, {In::CommSessionBuilt}},
         C::DiscardCommSession | C::EndThread, ZEB::CREATE_COMM_SESSION, 0, false},
        {"shut down while building: nothing is published",
         kAcquired + Steps{{In::SessAcquiredHeard}, {In::CommAttemptStart}, {In::Shutdown}, {In::CommSessionBuilt}},
         C::DiscardCommSession | C::EndThread, ZEB::CREATE_COMM_SESSION, kSession, false},
        {"stage acquired heard after a loss: not connected",
         kAcquired + Steps{{In::SessAcquiredHeard}, {In::CommAttemptStart}, {In::CommSessionBuilt}, {In::Loss},
                           {In::CommSessAcquiredHeard}},
         C::NoEffect, ZEB::CREATE_COMM_SESSION, 0, false},
        {"loss while the event queue was tried: no connection signalled",
         kAcquired + Steps{{In::SessAcquiredHeard}, {In::CommAttemptStart}, {In::CommSessionBuilt},
                           {In::CommSessAcquiredHeard}, {In::Loss}, {In::CommStageDone}},
         C::NoEffect, ZEB::CREATE_COMM_SESSION, 0, false},
        {"loss before the restore: no restore follows the error",
         kAcquired + Steps{{In::SessAcquiredHeard}, {In::CommAttemptStart}, {In::CommSessionBuilt},
                           {In::CommSessAcquiredHeard}, {In::CommStageDone}, {In::Loss}, {In::RestoreDue}},
         C::NoEffect, ZEB::CONNECTED, 0, false},
        {"reply queue taken away: no longer valid", kConnected + Steps{{In::ReplyQueueGone}}, C::NoEffect,
         ZEB::CONNECTED, kSession, false},
        {"message thread start without a valid connection leaves the state",
         kAcquired + Steps{{In::SessAcquiredHeard}, {In::CommAttemptStart}, {In::MessageThreadStart}}, C::NoEffect,
         ZEB::CREATE_COMM_SESSION, kSession, false},
    });
}

TEST(ConnectionCycle, LossesAndRestarts)
{
    // Connected, the session thread's cycle over (it ends once the session is acquired).
    const Steps kIdle = kConnected + Steps{{In::CycleEnd}};
    // Only the first Loss of a held session fires ConnError and starts the session thread; a
    // repeat before CycleStart yields NoEffect. A Restart during a running cycle gives RunAgain at
    // CycleEnd instead of a second start. A restart that gives up a held session reports it once,
    // at the next cycle's first PassStart. That report is skipped when a Loss has already reported
    // it, when no session was held, or after Shutdown.
    Check({
        {"loss of a held session: ConnError, and the session thread starts", kIdle + Steps{{In::Loss}},
         C::FireConnError | C::StartSessThread, ZEB::CONNECTED, 0, false},
        {"a second report of the same loss before the new cycle: nothing", kIdle + Steps{{In::Loss}, {In::Loss}},
         C::NoEffect, ZEB::CONNECTED, 0, false},
        {"loss with no session held: another cycle, without ConnError", kLocated + Steps{{In::Loss}, {In::CycleEnd}},
         C::RunAgain, ZEB::CREATE_MANAGEMENT_OBJECT, 0, false},
        {"report from an earlier cycle's resource: ignored", kConnected + Steps{{In::StaleLoss}}, C::NoEffect,
         ZEB::CONNECTED, kSession, true},
        {"loss after shutdown: ignored", kConnected + Steps{{In::Shutdown}, {In::Loss}}, C::NoEffect, ZEB::CONNECTED,
         kSession, true},
        {"restart while the session thread ends: started again", kIdle + Steps{{In::Restart}}, C::StartSessThread,
         ZEB::CONNECTED, kSession, true},
        {"restart while it runs: no second start", kAcquired + Steps{{In::Restart}}, C::NoEffect,
         ZEB::ACQUIRE_SESSION, kSession, false},
        {"restart while it runs: another cycle when this one ends",
         kAcquired + Steps{{In::Restart}, {In::CycleEnd}}, C::RunAgain, ZEB::ACQUIRE_SESSION, kSession, false},
        {"the next cycle starts clean", kIdle + Steps{{In::Loss}, {In::CycleStart}}, C::NoEffect,
         ZEB::NOT_CONNECTED, 0, false},
        {"losses before a cycle begins concern what it gives back",
         kAcquired + Steps{{In::Restart}, {In::CycleStart}, {In::CycleEnd}}, C::EndThread, ZEB::NOT_CONNECTED, 0,
         false},
        {"no further cycle when the thread is being stopped",
         kAcquired + Steps{{In::Restart}, {In::StoppedCycleEnd}}, C::EndThread, ZEB::ACQUIRE_SESSION, kSession,
         false},
        {"no further cycle after shutdown", kAcquired + Steps{{In::Restart}, {In::Shutdown}, {In::CycleEnd}},
         C::EndThread, ZEB::ACQUIRE_SESSION, kSession, false},
        {"no restart after shutdown", kIdle + Steps{{In::Shutdown}, {In::Restart}}, C::NoEffect, ZEB::CONNECTED,
         kSession, true},
        {"no restart once failed", kLocated + Steps{{In::TargetUnidentifiable}, {In::CycleEnd}, {In::Restart}},
         C::NoEffect, ZEB::FAILED, 0, false},
        {"no further cycle once failed",
         kLocated + Steps{{In::Restart}, {In::TargetUnidentifiable}, {In::CycleEnd}}, C::EndThread, ZEB::FAILED, 0,
         false},
        // Whatever stood on a session given back untold (requests, subscriptions) ends at once.
        {"a restart that gives back a held session tells its loss at the next cycle's first pass",
         kIdle + Steps{{In::Restart}, {In::CycleStart}, {In::PassStart}}, C::FireConnError, ZEB::NOT_CONNECTED, 0,
         false},
        {"... once",
         kIdle + Steps{{In::Restart}, {In::CycleStart}, {In::PassStart}, {In::AttemptStart},
                       {In::ManagementObjectNotMade}, {In::PassStart}},
         C::NoEffect, ZEB::CREATE_MANAGEMENT_OBJECT, 0, false},
        {"a loss report that told it first: not told again",
         kIdle + Steps{{In::Restart}, {In::Loss}, {In::CycleStart}, {In::PassStart}}, C::NoEffect,
         ZEB::NOT_CONNECTED, 0, false},
        {"a cycle run again gives back the session it acquired: told",
         kAcquired + Steps{{In::Restart}, {In::CycleEnd}, {In::CycleStart}, {In::PassStart}}, C::FireConnError,
         ZEB::NOT_CONNECTED, 0, false},
        {"a restart without a session tells nothing",
         kLocated + Steps{{In::Restart}, {In::CycleEnd}, {In::CycleStart}, {In::PassStart}}, C::NoEffect,
         ZEB::NOT_CONNECTED, 0, false},
        {"nothing is told after shutdown",
         kIdle + Steps{{In::Restart}, {In::Shutdown}, {In::CycleStart}, {In::PassStart}}, C::NoEffect,
         ZEB::NOT_CONNECTED, 0, false},
        {"a thread that could not start can be started by the next restart",
         Steps{{In::Init}, {In::SessThreadNotStarted}, {In::Restart}}, C::StartSessThread, ZEB::NOT_CONNECTED, 0,
         false},
    });
}

// One loss reported twice (each connection of a failed broker reports it,
// about a millisecond apart): the first report tells it and starts one new
// cycle. The second either comes before that cycle begins, and concerns what
// the cycle gives back, or finds its reporter given back by then (a stale
// report, decided with the loss in one step). Either way it tells nothing
// more, and the new cycle runs once and keeps its session.
TEST(ConnectionCycle, ALossReportedTwiceGivesOneNewConnectionInEitherOrder)
{
    // A different id for the new cycle's session, so the final SessionId() shows that the new
    // session, not the lost one, is the one kept.
    constexpr int32_t kNext = kSession + 1;
    const Steps kIdle = kConnected + Steps{{In::CycleEnd}};
    // Covers the new cycle from its start to SessAcquiredHeard, where the communication thread
    // would be started.
    const Steps kNewCycle = {{In::CycleStart}, {In::PassStart}, {In::AttemptStart}, {In::ManagementObjectMade},
                             {In::AcquireStart}, {In::SessionAcquired, kNext}, {In::SessAcquiredHeard}};
    // Starts with CycleEnd because the session thread's cycle ends once the session is acquired,
    // while the communication stage carries on to the restore.
    const Steps kNewCommStage = {{In::CycleEnd},           {In::CommAttemptStart}, {In::CommSessionBuilt},
                                 {In::CommSessAcquiredHeard}, {In::CommStageDone},  {In::RestoreDue},
                                 {In::MessageThreadStart}};
    // The second order leaves out kNewCycle's first step (begin() + 1), because CycleStart is
    // already given before the StaleLoss it must come ahead of.
    const struct {
        const char* name;
        Steps steps;
    } orders[] = {
        {"the second before the new cycle begins",
         kIdle + Steps{{In::Loss}, {In::Loss}} + kNewCycle + kNewCommStage},
        {"the second once the new cycle gave its reporter back",
         kIdle + Steps{{In::Loss}, {In::CycleStart}, {In::StaleLoss}} +
             Steps(kNewCycle.begin() + 1, kNewCycle.end()) + kNewCommStage},
        {"the second once the new connection stands",
         kIdle + Steps{{In::Loss}} + kNewCycle + kNewCommStage + Steps{{In::StaleLoss}}},
    };
    // Every order begins with kIdle, so each order drives that prefix first and records effects
    // only from index kIdle.size() on, the steps after the first connection stood.
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        ConnectionCycle cycle;
        Drive(cycle, kIdle);
        std::vector<Effects> effects;
        for (std::size_t i = kIdle.size(); i < order.steps.size(); ++i)
            effects.push_back(cycle.On(order.steps[i].input, order.steps[i].value));
        // Counts steps whose effects include the given bit, not bits in total; a step yielding
        // FireConnError | StartSessThread adds one to each count.
        const auto count = [&](Effects effect) {
            std::size_t n = 0;
            for (Effects e : effects)
                n += (e & effect) != 0 ? 1 : 0;
            return n;
        };
        // Exactly one ConnError and one session-thread start, no extra cycle, and a single
        // restore, wherever the second report falls.
        EXPECT_EQ(count(C::FireConnError), 1u);
        EXPECT_EQ(count(C::StartSessThread), 1u);
        EXPECT_EQ(count(C::RunAgain), 0u);
        EXPECT_EQ(count(C::FireConnRestore), 1u);
        EXPECT_EQ(cycle.State(), ZEB::CONNECTED);
        EXPECT_EQ(cycle.SessionId(), kNext);
        EXPECT_TRUE(cycle.Valid());
    }
}

TEST(ConnectionCycle, WaitResults)
{
    // before is ResultBeforeWait() with no wait at all; afterSignal is ResultAfterWait(0), the
    // result once the wait reported the event signalled.
    struct WaitCase {
        const char* name;
        Steps steps;
        int before;     // without waiting
        int afterSignal; // once the event was signalled
    };
    // In the third case the state is still CONNECTED, yet a wait is needed and a signalled wait
    // gives -2: the results follow whether the connection is valid, not the state value. A failed
    // cycle gives -2 without waiting.
    const std::vector<WaitCase> cases = {
        {"connected", kConnected, 0, 0},
        {"not yet connected", kAcquired, C::WaitNeeded, -2},
        {"connected state but the session lost", kConnected + Steps{{In::Loss}}, C::WaitNeeded, -2},
        {"failed for good", kLocated + Steps{{In::TargetUnidentifiable}}, -2, -2},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionCycle cycle;
        Drive(cycle, c.steps);
        EXPECT_EQ(cycle.ResultBeforeWait(), c.before);
        EXPECT_EQ(cycle.ResultAfterWait(0), c.afterSignal);
        // The wait's own results -1 and -2 come back unchanged in every case, whatever the cycle's
        // state.
        EXPECT_EQ(cycle.ResultAfterWait(-1), -1);
        EXPECT_EQ(cycle.ResultAfterWait(-2), -2);
    }
}

// IsOwnSession is true only for the id the cycle holds; kSession + 1 stands for another session's
// lease ending, which must not count as this cycle's loss.
TEST(ConnectionCycle, OnlyItsOwnLeaseConcernsIt)
{
    ConnectionCycle cycle;
    Drive(cycle, kConnected);
    EXPECT_TRUE(cycle.IsOwnSession(kSession));
    EXPECT_FALSE(cycle.IsOwnSession(kSession + 1));
}

} // namespace
