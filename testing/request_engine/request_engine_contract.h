// The suite every client of the request engine passes: its protocol's reader
// turns hand-written messages into verdicts, the engine applies them to its
// pending requests. Instantiate it once per protocol with an adapter:
//
//   struct Adapter {
//       using Reply = ...;
//       static constexpr int32_t kKind;                 // kind of the requests sent
//       // The client's reader over a message of each sort; nullopt where the
//       // protocol has no such message (the test then says why it skips).
//       static ZEB::Verdict<Reply> ReplyTo(int32_t id);  // a good reply to request id
//       static bool IsReplyTo(const Reply& reply, int32_t id);
//       static std::optional<ZEB::Verdict<Reply>> FaultFor(int32_t id);
//       static std::optional<ZEB::Verdict<Reply>> FaultWithoutId();
//       static ZEB::Verdict<Reply> UndecodableWithId(int32_t id);
//       static ZEB::Verdict<Reply> UndecodableWithoutId();
//       static const char* const kNoFaultReason;         // why FaultFor/FaultWithoutId give nullopt
//       // What the client does with them.
//       static std::string FaultWithIdText();            // the failure of the request a fault names
//       static constexpr bool kFaultIsProtocolError;     // ... reported as the peer's fault
//       static std::string FaultText();                  // every request's failure on a fault naming none
//       static constexpr Effect kUndecodableWithId, kUndecodableWithoutId;
//       static std::string UndecodableText();            // the failure text where they fail requests
//       static std::string LossText();                   // the client's text on a connection loss
//   };
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Registrar, RequestEngineContract, RegistrarAdapter);
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBRequestEngine.h"

namespace request_engine_contract {

// What a message that cannot be read does to the pending requests.
enum class Effect {
    None, // nothing: the requests wait for their own reply or their time-out
    One,  // the request whose id could be read fails
    All,  // every pending request fails
};

// What a reader's table test expects of one verdict: it answers nothing and
// fails request failedId alone with text (not as the peer's fault), or, with
// failedId 0, fails nothing.
template <class Reply>
void ExpectFailsOnly(const ZEB::Verdict<Reply>& verdict, int32_t failedId, const std::string& text)
{
    using Scope = typename ZEB::Verdict<Reply>::Scope;
    EXPECT_FALSE(verdict.answered);
    if (failedId == 0) {
        EXPECT_EQ(verdict.failScope, Scope::None);
        return;
    }
    EXPECT_EQ(verdict.failScope, Scope::One);
    EXPECT_EQ(verdict.failId, failedId);
    EXPECT_EQ(verdict.failText, text);
    EXPECT_FALSE(verdict.protocolError);
}

// A clock the test moves by hand.
inline std::atomic<int64_t> g_fakeNowMs{1000};
inline int64_t FakeNowMs()
{
    return g_fakeNowMs.load();
}

} // namespace request_engine_contract

template <class Adapter> class RequestEngineContract : public ::testing::Test {
protected:
    using Engine = ZEB::RequestEngine<typename Adapter::Reply>;
    using Ticket = typename Engine::Ticket;
    using Effect = request_engine_contract::Effect;

    Ticket Send() { return m_engine.Open(Adapter::kKind); }

    // The request's outcome as it stands, without waiting.
    ZEB::RequestOutcome Peek(const Ticket& ticket) { return m_engine.Await(ticket, 0); }

    void ExpectFailed(const Ticket& ticket, const std::string& text, bool protocolError = false)
    {
        ASSERT_EQ(Peek(ticket), ZEB::RequestOutcome::Failed) << "request " << ticket->Id();
        EXPECT_EQ(ticket->GetErrorText(), text);
        EXPECT_EQ(ticket->IsProtocolError(), protocolError);
    }

    void ExpectReplied(const Ticket& ticket)
    {
        ASSERT_EQ(Peek(ticket), ZEB::RequestOutcome::Replied) << "request " << ticket->Id();
        ASSERT_NE(ticket->GetReply(), nullptr);
        EXPECT_TRUE(Adapter::IsReplyTo(*ticket->GetReply(), ticket->Id())) << "request " << ticket->Id();
    }

    // A request still pending answers its own reply afterwards.
    void ExpectStillPending(const Ticket& ticket)
    {
        EXPECT_TRUE(m_engine.Dispatch(Adapter::ReplyTo(ticket->Id())).answerMatched) << "request " << ticket->Id();
        ExpectReplied(ticket);
    }

    Engine m_engine;
};

TYPED_TEST_SUITE_P(RequestEngineContract);

TYPED_TEST_P(RequestEngineContract, RepliesInReverseOrderReachTheirOwnRequests)
{
    std::vector<typename TestFixture::Ticket> tickets{this->Send(), this->Send(), this->Send()};
    for (auto it = tickets.rbegin(); it != tickets.rend(); ++it)
        EXPECT_TRUE(this->m_engine.Dispatch(TypeParam::ReplyTo((*it)->Id())).answerMatched);
    for (const auto& ticket : tickets)
        this->ExpectReplied(ticket);
    EXPECT_EQ(this->m_engine.PendingCount(), 0u);
}

TYPED_TEST_P(RequestEngineContract, TimedOutRequestLeavesAndItsLateReplyIsDropped)
{
    auto late = this->Send();
    auto waiting = this->Send();
    EXPECT_EQ(this->m_engine.Await(late, 0), ZEB::RequestOutcome::TimedOut);
    // The late reply, and one for an id never sent, meet nothing and touch
    // nothing else.
    EXPECT_FALSE(this->m_engine.Dispatch(TypeParam::ReplyTo(late->Id())).answerMatched);
    EXPECT_FALSE(this->m_engine.Dispatch(TypeParam::ReplyTo(waiting->Id() + 1000)).answerMatched);
    EXPECT_EQ(late->GetReply(), nullptr);
    EXPECT_EQ(this->m_engine.PendingCount(), 1u);
    this->ExpectStillPending(waiting);
}

TYPED_TEST_P(RequestEngineContract, FaultWithIdFailsOnlyItsRequest)
{
    auto first = this->Send();
    auto faulted = this->Send();
    auto fault = TypeParam::FaultFor(faulted->Id());
    if (!fault)
        GTEST_SKIP() << TypeParam::kNoFaultReason;
    this->m_engine.Dispatch(std::move(*fault));
    this->ExpectFailed(faulted, TypeParam::FaultWithIdText(), TypeParam::kFaultIsProtocolError);
    this->ExpectStillPending(first);
}

TYPED_TEST_P(RequestEngineContract, FaultWithoutIdFailsEveryRequest)
{
    auto first = this->Send();
    auto second = this->Send();
    auto fault = TypeParam::FaultWithoutId();
    if (!fault)
        GTEST_SKIP() << TypeParam::kNoFaultReason;
    this->m_engine.Dispatch(std::move(*fault));
    this->ExpectFailed(first, TypeParam::FaultText());
    this->ExpectFailed(second, TypeParam::FaultText());
    EXPECT_EQ(this->m_engine.PendingCount(), 0u);
}

TYPED_TEST_P(RequestEngineContract, UndecodableReplyEndsWhatTheProtocolSays)
{
    using Effect = request_engine_contract::Effect;
    struct Case {
        const char* name;
        bool readableId;
        Effect effect;
    };
    const Case cases[] = {{"with a readable id", true, TypeParam::kUndecodableWithId},
                          {"without a readable id", false, TypeParam::kUndecodableWithoutId}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto named = this->Send();
        auto other = this->Send();
        this->m_engine.Dispatch(c.readableId ? TypeParam::UndecodableWithId(named->Id())
                                             : TypeParam::UndecodableWithoutId());
        if (c.effect == Effect::None)
            this->ExpectStillPending(named);
        else
            this->ExpectFailed(named, TypeParam::UndecodableText());
        if (c.effect == Effect::All)
            this->ExpectFailed(other, TypeParam::UndecodableText());
        else
            this->ExpectStillPending(other);
        EXPECT_EQ(this->m_engine.PendingCount(), 0u);
    }
}

// Requests nobody waits for (polls, asynchronous requests, requests their
// caller gave up) end at their time-out, through their handler, as timed out;
// a late reply is then dropped and requests not yet due stay.
TYPED_TEST_P(RequestEngineContract, ARequestNobodyWaitsForEndsAtItsTimeOut)
{
    using request_engine_contract::g_fakeNowMs;
    this->m_engine.SetClock(&request_engine_contract::FakeNowMs);
    std::vector<std::string> ended;
    auto handler = [&](typename TestFixture::Engine::Record& record) {
        ended.push_back(std::to_string(record.Id()) + (record.IsTimedOut() ? " timed out" : " other"));
    };
    auto soon = this->m_engine.Open(TypeParam::kKind, handler, 1000);
    g_fakeNowMs += 500;
    auto later = this->m_engine.Open(TypeParam::kKind, handler, 1000);
    auto never = this->m_engine.Open(TypeParam::kKind); // its waiter times it out

    g_fakeNowMs += 499;
    EXPECT_EQ(this->m_engine.ExpireDue(), 0u);
    g_fakeNowMs += 1;
    EXPECT_EQ(this->m_engine.ExpireDue(), 1u);
    EXPECT_EQ(ended, std::vector<std::string>{std::to_string(soon->Id()) + " timed out"});
    EXPECT_EQ(this->Peek(soon), ZEB::RequestOutcome::TimedOut);
    EXPECT_FALSE(this->m_engine.Dispatch(TypeParam::ReplyTo(soon->Id())).answerMatched);

    g_fakeNowMs += 1000000;
    EXPECT_EQ(this->m_engine.ExpireDue(), 1u);
    EXPECT_EQ(ended.size(), 2u);
    EXPECT_EQ(this->Peek(later), ZEB::RequestOutcome::TimedOut);
    this->ExpectStillPending(never);
}

TYPED_TEST_P(RequestEngineContract, ConnectionLossFailsEveryRequestAndLaterRepliesAreDropped)
{
    auto first = this->Send();
    auto second = this->Send();
    this->m_engine.FailAll(TypeParam::LossText());
    this->ExpectFailed(first, TypeParam::LossText());
    this->ExpectFailed(second, TypeParam::LossText());
    EXPECT_FALSE(this->m_engine.Dispatch(TypeParam::ReplyTo(first->Id())).answerMatched);
    // The next request, on the rebuilt session, takes a new id and works.
    auto next = this->Send();
    EXPECT_NE(next->Id(), first->Id());
    EXPECT_NE(next->Id(), second->Id());
    this->ExpectStillPending(next);
}

REGISTER_TYPED_TEST_SUITE_P(RequestEngineContract, RepliesInReverseOrderReachTheirOwnRequests,
                            TimedOutRequestLeavesAndItsLateReplyIsDropped, FaultWithIdFailsOnlyItsRequest,
                            FaultWithoutIdFailsEveryRequest, UndecodableReplyEndsWhatTheProtocolSays,
                            ARequestNobodyWaitsForEndsAtItsTimeOut,
                            ConnectionLossFailsEveryRequestAndLaterRepliesAreDropped);
