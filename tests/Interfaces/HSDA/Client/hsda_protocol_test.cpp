// The real-time data client's reading of received messages, on the request
// engine's shared suite, from hand-written envelopes; and the kinds of the
// requests each reply and fault may end.
#include "Interfaces/HSDA/Client/HSDAProtocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestHandle.h"
#include "log_capture.h"
#include "request_engine_contract.h"

namespace {

using namespace HSDAClient;
using request_engine_contract::Effect;

// Receive and reply time attributes shared by every hand-written result element; they only need to
// be well formed, since no test here compares them.
const char* const kTimes = R"(RcvTime="2026-12-14T12:00:00Z" ReplyTime="2026-12-14T12:00:00Z")";

// Wraps a body in the envelope the classifier reads. The category defaults to "hsda"; the "reply
// of another category" case passes "tsda" and expects that reply to end nothing.
std::string Envelope(const std::string& body, const std::string& category = "hsda")
{
    return "<Envelope><Header><Common Cat=\"" + category +
           "\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/></Header><Body>" + body + "</Body></Envelope>";
}

// The detail is spliced in as given, so Fault("") is a fault that echoes no request. The code
// defaults to "receiver"; tests that pass "sender" expect it to arrive as fault code 2.
std::string Fault(const std::string& detail, const std::string& code = "receiver")
{
    return Envelope("<Fault><faultcode>" + code + "</faultcode><faultstring>refused</faultstring>" + detail +
                    "</Fault>");
}

// Passes the string's own byte count, so the classifier reads exactly the text built here.
ZEB::Verdict<HSDAResp> Read(const std::string& message)
{
    return ClassifyHSDAMessage(message.data(), static_cast<int32_t>(message.size()));
}

// The handle text the engine gives a request id; echoes and replies built with it match the
// requests the engine opened.
std::string H(int32_t id)
{
    return ZEB::FormatRequestHandle(id);
}

// A GetStatus reply whose product version names the request, so that each
// reply is told apart.
std::string StatusReply(const std::string& handle, const std::string& version)
{
    return "<GetStatusResponse><GetStatusResult " + std::string(kTimes) + " ClientRequestHandle=\"" + handle +
           "\"/><Status StartTime=\"2026-12-14T08:00:00Z\" ProductVersion=\"" + version +
           "\"/></GetStatusResponse>";
}

// Binds the shared RequestEngineContract suite to HSDA: the kind of request it opens, how to build
// each class of message, and the error texts each failure should carry.
struct HSDAAdapter {
    using Reply = HSDAResp;
    static constexpr int32_t kKind = kSyncRequest;
    // A fault marks the request it ends as a protocol error, which VerdictsByMessage also checks
    // through v.protocolError.
    static constexpr bool kFaultIsProtocolError = true;
    // A reply that cannot be read cannot be matched: every request fails.
    static constexpr Effect kUndecodableWithId = Effect::All;
    static constexpr Effect kUndecodableWithoutId = Effect::All;
    static constexpr const char* kNoFaultReason = "";

    // The id doubles as the product version, so IsReplyTo tells the reply to id 5 from the reply
    // to id 6 by content as well as by handle.
    static ZEB::Verdict<Reply> ReplyTo(int32_t id) { return Read(Envelope(StatusReply(H(id), std::to_string(id)))); }
    static bool IsReplyTo(const Reply& reply, int32_t id)
    {
        // Type 1 is the variant whose GetStatus member is filled; any other reply type is not a
        // reply to a GetStatus.
        return reply.type == 1 && reply.GetStatus.Result.ClientRequestHandle == H(id) &&
               reply.GetStatus.ProductVersion == std::to_string(id);
    }
    // The server echoes the request it could not serve in the detail.
    static std::optional<ZEB::Verdict<Reply>> FaultFor(int32_t id)
    {
        return Read(Fault("<Detail><GetStatus ClientRequestHandle=\"" + H(id) + "\"/></Detail>"));
    }
    static std::optional<ZEB::Verdict<Reply>> FaultWithoutId() { return Read(Fault("")); }
    // The handle can be read but the Status is missing, so the id is known yet the reply is
    // undecodable; kUndecodableWithId still expects every request to fail.
    static ZEB::Verdict<Reply> UndecodableWithId(int32_t id)
    {
        // A reply without its Status.
        return Read(Envelope("<GetStatusResponse><GetStatusResult " + std::string(kTimes) +
                             " ClientRequestHandle=\"" + H(id) + "\"/></GetStatusResponse>"));
    }
    // A truncated envelope: nothing, not even an id, can be read from it.
    static ZEB::Verdict<Reply> UndecodableWithoutId() { return Read("<Envelope><Header>not a reply"); }
    // Each text is a constant the protocol layer puts on a failed request; the suite compares
    // request errors with them.
    static std::string FaultWithIdText() { return kFaultResponseText; }
    static std::string FaultText() { return kFaultWithoutEchoText; }
    static std::string UndecodableText() { return kDecodeErrorText; }
    static std::string LossText() { return kUnreachableText; }
};

// Runs every typed test of the shared contract with this adapter, under the prefix HSDA.
INSTANTIATE_TYPED_TEST_SUITE_P(HSDA, RequestEngineContract, HSDAAdapter);

// What each message ends: the verdict's failure and answer, by scope, id and kind.
TEST(HSDAProtocol, VerdictsByMessage)
{
    using Scope = ZEB::Verdict<HSDAResp>::Scope;
    // One message and its expected verdict: the failure scope, the kind a Scope::One failure
    // names, and whether it answers a request and of which kind.
    struct Case {
        const char* name;
        std::string message;
        Scope fail;
        int32_t failKind;
        bool answered;
        int32_t answerKind;
    };
    // Every case uses id 0x2A (42), so failId and answerId are both checked against it.
    const std::string h = H(0x2A);
    // Write, Read and SubscriptionPolledRefresh echoes carry the handle inside Options; Browse and
    // GetStatus carry it as an attribute.
    const std::string options = "<Options ClientRequestHandle=\"" + h + "\"/>";
    // The reply element chooses the answered kind: Read is async, polled refresh is poll, cancel
    // is sync. A fault's echo element chooses the failed kind; an echo without a handle fails all;
    // garbage fails all.
    const Case cases[] = {
        {"Read reply", Envelope("<ReadResponse><ReadResult " + std::string(kTimes) + " ClientRequestHandle=\"" + h +
                                "\"/><RItemList/></ReadResponse>"),
         Scope::None, 0, true, kAsyncRequest},
        {"polled refresh reply",
         Envelope("<SubscriptionPolledRefreshResponse DataBufferOverflow=\"0\"><SubscriptionPolledRefreshResult " +
                  std::string(kTimes) + " ClientRequestHandle=\"" + h + "\"/></SubscriptionPolledRefreshResponse>"),
         Scope::None, 0, true, kPollRequest},
        {"cancel reply", Envelope("<SubscriptionCancelResponse ClientRequestHandle=\"" + h + "\"/>"), Scope::None, 0,
         true, kSyncRequest},
        {"fault echoing a Write", Fault("<Detail><Write ReturnValuesOnReply=\"0\">" + options + "<ItemList/></Write></Detail>"),
         Scope::One, kAsyncRequest, false, 0},
        {"fault echoing a poll", Fault("<Detail><SubscriptionPolledRefresh>" + options + "</SubscriptionPolledRefresh></Detail>"),
         Scope::One, kPollRequest, false, 0},
        {"fault echoing a Browse", Fault("<Detail><Browse ClientRequestHandle=\"" + h + "\"/></Detail>"), Scope::One,
         kSyncRequest, false, 0},
        {"fault echoing an unknown request", Fault("<Detail><Ping ClientRequestHandle=\"" + h + "\"/></Detail>"),
         Scope::None, 0, false, 0},
        {"fault whose echo cannot be read", Fault("<Detail><GetStatus/></Detail>"), Scope::All, 0, false, 0},
        {"reply of another category", Envelope(StatusReply(h, "1"), "tsda"), Scope::None, 0, false, 0},
        {"unknown reply element", Envelope("<Mystery ClientRequestHandle=\"" + h + "\"/>"), Scope::None, 0, false, 0},
        {"empty body", Envelope(""), Scope::None, 0, false, 0},
        {"reply with a foreign handle", Envelope(StatusReply("not-a-handle", "1")), Scope::None, 0, false, 0},
        {"garbage", "garbage", Scope::All, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZEB::Verdict<HSDAResp> v = Read(c.message);
        EXPECT_EQ(v.failScope, c.fail);
        // Only Scope::One failures name an id and a kind, and each of them is a protocol error
        // carrying kFaultResponseText.
        if (c.fail == Scope::One) {
            EXPECT_EQ(v.failId, 0x2A);
            EXPECT_EQ(v.failKind, c.failKind);
            EXPECT_TRUE(v.protocolError);
            EXPECT_EQ(v.failText, kFaultResponseText);
        }
        EXPECT_EQ(v.answered, c.answered);
        if (c.answered) {
            EXPECT_EQ(v.answerId, 0x2A);
            EXPECT_EQ(v.answerKind, c.answerKind);
        }
    }
}

// A fault ends only a request of the kind its echo names, and its code reaches that request.
TEST(HSDAProtocol, FaultOfAnotherKindLeavesTheRequestPending)
{
    ZEB::RequestEngine<HSDAResp> engine;
    auto read = engine.Open(kAsyncRequest);
    // A fault echoing a GetStatus under the Read's handle ends no Read.
    engine.Dispatch(Read(Fault("<Detail><GetStatus ClientRequestHandle=\"" + H(read->Id()) + "\"/></Detail>")));
    // The echo names GetStatus, a kSyncRequest, so the async Read stays pending even though the
    // handle matches.
    EXPECT_EQ(engine.PendingCount(), 1u);
    // This echo names Read, with the handle inside Options, and the code "sender".
    engine.Dispatch(Read(Fault("<Detail><Read><Options ClientRequestHandle=\"" + H(read->Id()) +
                               "\"/><ItemList/></Read></Detail>",
                               "sender")));
    // The fault has already been dispatched, so the outcome is Failed without waiting.
    ASSERT_EQ(engine.Await(read, 0), ZEB::RequestOutcome::Failed);
    EXPECT_TRUE(read->IsProtocolError());
    EXPECT_EQ(read->GetFaultCode(), 2);
    EXPECT_EQ(read->GetErrorText(), kFaultResponseText);
}

// A fault is one logged message; its code and string are continuation lines of it.
TEST(HSDAProtocol, AFaultIsLoggedWithItsCodeAndStringAsContinuationLines)
{
    // Enables ZEB_COMM_NERR_MASK so the fault is logged, and restores the saved mask before any
    // assertion can end the test early.
    const uint32_t mask = zebCommLogMask;
    zebCommLogMask |= ZEB_COMM_NERR_MASK;
    holtar_test::LineCapture log;
    (void)Read(Fault("", "sender"));
    zebCommLogMask = mask;
    const std::vector<std::string> lines = log.typed();
    // index_of gives a negative value when the line is absent, hence the ASSERT_GE on at.
    const int at = log.index_of("HSDA Interface Object: Message contains fault");
    ASSERT_GE(at, 0);
    ASSERT_GE(lines.size(), static_cast<size_t>(at) + 3);
    // Continuation lines begin with '|'; the head line, carrying the log type, does not.
    EXPECT_NE(lines[static_cast<size_t>(at)].front(), '|'); // a message with its log type
    EXPECT_EQ(lines[static_cast<size_t>(at) + 1], "|  Fault Code = 2");
    EXPECT_EQ(lines[static_cast<size_t>(at) + 2], "|  Fault String = refused");
}

TEST(HSDAProtocol, HandlesTravelWhereEachPrimitiveCarriesThem)
{
    // Sets and reads back the handle on each of the primitive types 1 to 8, since each primitive
    // keeps its handle in its own place.
    for (int16_t type = 1; type <= 8; ++type) {
        HSDAReq request;
        request.type = type;
        SetReqHandle(request, "0000ABCD");
        EXPECT_EQ(GetRequestHandle(request), "0000ABCD") << type;
    }
    std::string text;
    // Session 42 gives a SessionID header, the HSDA category and major version 1.
    const ZEBMessageED::HeaderInfo header = RequestEnvelope(42, text);
    EXPECT_EQ(std::string(header.header, static_cast<size_t>(header.headerLength)), "<SessionID>42</SessionID>");
    EXPECT_EQ(header.category, ZEBMessageED::CategoryHSDA);
    EXPECT_EQ(header.majorVersion, 1);
}

} // namespace
