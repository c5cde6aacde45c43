// The request engine on its own: the shared suite with a small protocol whose
// handles travel in their wire form (a fault that names a request ends it
// as the peer's fault; a reply that cannot be read ends what it names, or
// everything), then what no client suite reaches: the handle form, the id
// counter, waiters on other threads, requests nobody waits for, failed sends.
#include "Interfaces/Common/ZEBRequestEngine.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBRequestHandle.h"
#include "request_engine_contract.h"

namespace {

// A 60-second cap for waits that cross threads. A passing test never comes near it, so it only
// bounds a hang.
constexpr uint32_t kGenerousMs = 60000;
using request_engine_contract::Effect;

// ---- a small protocol: "reply HANDLE", "fault HANDLE", "fault",
// "garbled HANDLE", "garbled"; a handle is the id in its wire form.
struct ToyReply {
    // The id the reply answers. IsReplyTo compares it with the id the engine gave the request.
    int32_t id = 0;
};

// Reads only the first two whitespace-separated words. A leading word other than reply, fault or
// garbled leaves the verdict empty, and so does "reply" whose handle does not parse. For example,
// "fault 0000002A" fails request 42 alone, while "fault" fails every request.
ZEB::Verdict<ToyReply> Read(const std::string& message)
{
    ZEB::Verdict<ToyReply> verdict;
    std::istringstream in(message);
    std::string word;
    std::string handle;
    in >> word >> handle;
    int32_t id = 0;
    // A message with no second word leaves handle empty, so named is false and the fault or
    // garbled branch takes its FailAll path.
    const bool named = ZEB::ParseRequestHandle(handle, id);
    if (word == "reply" && named) {
        auto reply = std::make_unique<ToyReply>();
        reply->id = id;
        // The verdict takes ownership of the reply, keyed by the parsed id.
        verdict.Answer(id, std::move(reply));
    } else if (word == "fault") {
        // Only a fault that names a request passes the extra arguments true and 7. A garbled reply
        // with an id gives FailOne just the text.
        if (named)
            verdict.FailOne(id, "Fault Response received", true, 7);
        else
            verdict.FailAll("Fault Message received: Request Encode problem?");
    } else if (word == "garbled") {
        if (named)
            verdict.FailOne(id, "Response Decode Error");
        else
            verdict.FailAll("Response Decode Error");
    }
    return verdict;
}

// Wire form of an id, e.g. 42 becomes "0000002A", so every message built here goes through
// FormatRequestHandle and back through ParseRequestHandle.
std::string Handle(int32_t id)
{
    return ZEB::FormatRequestHandle(id);
}

// Traits the shared contract suite reads. Every verdict it asks for is built as text and parsed by
// Read, so each contract test also exercises the handle round trip. The text functions name the
// same literals Read puts into failures and must stay equal to them.
struct ToyAdapter {
    using Reply = ToyReply;
    static constexpr int32_t kKind = 0;
    static constexpr bool kFaultIsProtocolError = true;
    static constexpr Effect kUndecodableWithId = Effect::One;
    static constexpr Effect kUndecodableWithoutId = Effect::All;
    static constexpr const char* kNoFaultReason = "";

    static ZEB::Verdict<Reply> ReplyTo(int32_t id) { return Read("reply " + Handle(id)); }
    static bool IsReplyTo(const Reply& reply, int32_t id) { return reply.id == id; }
    static std::optional<ZEB::Verdict<Reply>> FaultFor(int32_t id) { return Read("fault " + Handle(id)); }
    static std::optional<ZEB::Verdict<Reply>> FaultWithoutId() { return Read("fault"); }
    static ZEB::Verdict<Reply> UndecodableWithId(int32_t id) { return Read("garbled " + Handle(id)); }
    static ZEB::Verdict<Reply> UndecodableWithoutId() { return Read("garbled"); }
    static std::string FaultWithIdText() { return "Fault Response received"; }
    static std::string FaultText() { return "Fault Message received: Request Encode problem?"; }
    static std::string UndecodableText() { return "Response Decode Error"; }
    static std::string LossText() { return "Server is unreachable"; }
};

} // namespace

// Runs the whole typed contract suite once with ToyAdapter, under the prefix Engine.
INSTANTIATE_TYPED_TEST_SUITE_P(Engine, RequestEngineContract, ToyAdapter);

namespace {

using Engine = ZEB::RequestEngine<ToyReply>;

// The result is zero-padded to eight digits, e.g. 0xABCDEF becomes "00ABCDEF". The largest id
// fills the eighth digit with 7.
TEST(RequestHandle, WireFormIsEightUpperCaseHexDigits)
{
    EXPECT_EQ(ZEB::FormatRequestHandle(1), "00000001");
    EXPECT_EQ(ZEB::FormatRequestHandle(0xABCDEF), "00ABCDEF");
    EXPECT_EQ(ZEB::FormatRequestHandle(std::numeric_limits<int32_t>::max()), "7FFFFFFF");
}

// A parse succeeds only for one to eight hex digits of either case whose value is 1 to 0x7FFFFFFF.
// A prefix, sign, space, ninth digit, zero or value with the top bit set is refused.
TEST(RequestHandle, OnlyAHexTokenOfAPositiveIdIsRead)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t id;
    };
    const Case cases[] = {
        {"0000002A", true, 42}, {"2a", true, 42},      {"7FFFFFFF", true, 0x7FFFFFFF},
        {"", false, 0},         {"00000000", false, 0}, {"80000000", false, 0}, // not an id the engine hands out
        {"FFFFFFFF", false, 0}, {"123456789", false, 0}, {"0x2A", false, 0},  {"-1", false, 0},
        {" 2A", false, 0},      {"2A ", false, 0},      {"2G", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The -5 sentinel shows that a refused parse leaves the output untouched.
        int32_t id = -5;
        EXPECT_EQ(ZEB::ParseRequestHandle(c.text, id), c.ok);
        EXPECT_EQ(id, c.ok ? c.id : -5);
    }
}

// Engine(max - 1) makes the next id max, then the counter wraps to 1, never to 0 or a negative. In
// the second engine, Begin(2) holds id 2 as pending, so the counter goes 1, then 3.
TEST(RequestEngine, IdsWrapToOneAndSkipThoseStillPending)
{
    Engine wrapping(std::numeric_limits<int32_t>::max() - 1);
    EXPECT_EQ(wrapping.NextId(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(wrapping.NextId(), 1);

    Engine engine;
    auto held = engine.Begin(2);
    EXPECT_EQ(engine.NextId(), 1);
    EXPECT_EQ(engine.NextId(), 3); // 2 still names a pending request
    // Open draws from the same counter that NextId advanced, so it gets 4.
    EXPECT_EQ(engine.Open()->Id(), 4);
}

TEST(RequestEngine, WaiterOnAnotherThreadGetsItsReply)
{
    Engine engine;
    auto ticket = engine.Open();
    auto waiter = std::async(std::launch::async, [&] { return engine.Await(ticket, kGenerousMs); });
    // Dispatch on this thread stores the reply and wakes the Await on the other thread.
    // answerMatched reports that a pending request took it.
    EXPECT_TRUE(engine.Dispatch(Read("reply " + Handle(ticket->Id()))).answerMatched);
    EXPECT_EQ(waiter.get(), ZEB::RequestOutcome::Replied);
    // GetReply only looks at the reply, while TakeReply moves it out of the ticket.
    ASSERT_NE(ticket->GetReply(), nullptr);
    EXPECT_EQ(ticket->TakeReply()->id, ticket->Id());
}

TEST(RequestEngine, ShutdownWaitsUntilTheLastRequestHasEnded)
{
    Engine engine;
    auto ticket = engine.Open();
    // WaitUntilIdle returns once no request is pending, and FailAll ends the only one. Await with
    // timeout 0 then returns at once, because the outcome is already stored.
    auto idle = std::async(std::launch::async, [&] { engine.WaitUntilIdle(kGenerousMs); });
    engine.FailAll("being destroyed");
    ASSERT_EQ(idle.wait_for(std::chrono::milliseconds(kGenerousMs)), std::future_status::ready);
    EXPECT_EQ(engine.Await(ticket, 0), ZEB::RequestOutcome::Failed);
}

TEST(RequestEngine, RequestsNobodyWaitsForEndThroughTheirHandler)
{
    Engine engine;
    std::vector<std::string> ended;
    // A handler given to Open is called when the request ends, whether by reply or by failure. The
    // expected order shows each call happens inside the Dispatch or FailAll that ended it.
    auto handler = [&](Engine::Record& record) {
        ended.push_back(record.GetReply() != nullptr ? "reply " + std::to_string(record.GetReply()->id)
                                                     : "failed " + record.GetErrorText());
    };
    auto replied = engine.Open(0, handler);
    auto lost = engine.Open(0, handler);
    engine.Dispatch(Read("reply " + Handle(replied->Id())));
    engine.FailAll("Server is unreachable");
    // The lost request has already ended, so this reply matches nothing and the handler is not
    // called a second time.
    engine.Dispatch(Read("reply " + Handle(lost->Id()))); // late: no second end
    EXPECT_EQ(ended, (std::vector<std::string>{"reply " + std::to_string(replied->Id()),
                                               "failed Server is unreachable"}));
}

TEST(RequestEngine, AnswerOfAnotherKindLeavesTheRequestPending)
{
    Engine engine;
    // Open(1) gives the request kind 1. A Complete or Fail carrying kind 2 returns false and
    // leaves the request pending for the matching kind.
    auto ticket = engine.Open(1);
    EXPECT_FALSE(engine.Complete(ticket->Id(), std::make_unique<ToyReply>(), 2));
    EXPECT_FALSE(engine.Fail(ticket->Id(), "other kind", 2));
    EXPECT_TRUE(engine.Complete(ticket->Id(), std::make_unique<ToyReply>(), 1));
    EXPECT_EQ(engine.Await(ticket, 0), ZEB::RequestOutcome::Replied);
}

TEST(RequestEngine, FailureVerdictOfAnotherKindLeavesTheRequestPending)
{
    Engine engine;
    auto ticket = engine.Open(1);
    ZEB::Verdict<ToyReply> other;
    // The fifth argument of FailOne is the kind. Only the kind-1 verdict sets failMatched, and its
    // text is the one kept.
    other.FailOne(ticket->Id(), "other kind", true, 7, 2);
    EXPECT_FALSE(engine.Dispatch(std::move(other)).failMatched);
    ZEB::Verdict<ToyReply> own;
    own.FailOne(ticket->Id(), "own kind", true, 7, 1);
    EXPECT_TRUE(engine.Dispatch(std::move(own)).failMatched);
    ASSERT_EQ(engine.Await(ticket, 0), ZEB::RequestOutcome::Failed);
    EXPECT_EQ(ticket->GetErrorText(), "own kind");
}

TEST(RequestEngine, FailedSendWithdrawsTheRequestAndRunsTheHook)
{
    Engine engine;
    int restarts = 0;
    engine.SetSendFailureHook([&] { ++restarts; });

    auto refused = engine.Open();
    // A send that returns false withdraws the request and runs the hook.
    EXPECT_FALSE(engine.Send(refused, [] { return false; }));
    auto thrown = engine.Open();
    // A throwing send also withdraws the request and runs the hook, then lets the exception out.
    // Two failed sends make restarts 2, and only the sent request stays pending.
    EXPECT_THROW(engine.Send(thrown, []() -> bool { throw std::runtime_error("link down"); }), std::runtime_error);
    auto sent = engine.Open();
    EXPECT_TRUE(engine.Send(sent, [] { return true; }));

    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(engine.PendingCount(), 1u);
    // The refused request was withdrawn, so a reply naming it matches nothing.
    EXPECT_FALSE(engine.Dispatch(Read("reply " + Handle(refused->Id()))).answerMatched);
    EXPECT_TRUE(engine.Dispatch(Read("reply " + Handle(sent->Id()))).answerMatched);
}

} // namespace
