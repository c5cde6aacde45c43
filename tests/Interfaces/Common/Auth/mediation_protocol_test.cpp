// The mediation service's reading of reply properties, on the request
// engine's shared suite and on what only it has (a reply ends only a
// question of its own kind), from hand-built property lists.
#include "Interfaces/Common/Auth/ZEBMediationProtocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Interfaces/Common/Auth/ZEBAuthentication.h"
#include "request_engine_contract.h"

namespace {

using ZEBCommManagement::PropertyList;
using ZEBSessManagement::MediationReply;
using request_engine_contract::Effect;
using TAVREL::ValueNS::Value;

// Tests how the mediation service's reply properties are read into verdicts, both through the
// request engine's shared contract suite and in cases only this service has. Read wraps
// ClassifyMediationMessage, and CacheTimeoutReply builds well-formed cache time-out answers by
// hand. MediationAdapter tells the shared suite how to make replies, how to recognise them, and
// which effects to expect. The two local tests check that a pending question is ended only by a
// reply of its own kind, and that a lookup's result becomes either full permissions or none.
ZEB::Verdict<MediationReply> Read(const PropertyList& properties)
{
    return ZEBSessManagement::ClassifyMediationMessage(properties);
}

// A cache time-out answer; the minutes are the request id plus 100, so that
// each reply is told apart.
PropertyList CacheTimeoutReply(int32_t id)
{
    return {{"QELRequestType", Value("getUserCacheTimeout")},
            {"QELRequestID", Value(id)},
            {"QELErrorCode", Value(0)},
            {"UserCacheTimeout", Value(id + 100)}};
}

// The constants tell the shared suite what to expect. Fault cases return no verdict, because this
// protocol has no fault message.
struct MediationAdapter {
    using Reply = MediationReply;
    static constexpr int32_t kKind = ZEBSessManagement::kMediationCacheTimeout;
    static constexpr bool kFaultIsProtocolError = false;
    // A reply without its error code or its request id is dropped.
    static constexpr Effect kUndecodableWithId = Effect::None;
    // Here the id is present but given as text rather than a number, so the reply is dropped like
    // one that has no id at all.
    static constexpr Effect kUndecodableWithoutId = Effect::None;
    static constexpr const char* kNoFaultReason =
        "the mediation service answers in message properties and has no fault message";

    static ZEB::Verdict<Reply> ReplyTo(int32_t id) { return Read(CacheTimeoutReply(id)); }
    // Matches on the minutes that CacheTimeoutReply derives from the id; for example, id 7 gives a
    // result of 107.
    static bool IsReplyTo(const Reply& reply, int32_t id) { return reply.result == id + 100; }
    static std::optional<ZEB::Verdict<Reply>> FaultFor(int32_t) { return std::nullopt; }
    static std::optional<ZEB::Verdict<Reply>> FaultWithoutId() { return std::nullopt; }
    static ZEB::Verdict<Reply> UndecodableWithId(int32_t id)
    {
        // The error code is left out, so the reply cannot be decoded even though it carries a
        // valid request id.
        return Read({{"QELRequestType", Value("getUserCacheTimeout")}, {"QELRequestID", Value(id)}});
    }
    static ZEB::Verdict<Reply> UndecodableWithoutId()
    {
        return Read({{"QELRequestType", Value("getUserCacheTimeout")}, {"QELRequestID", Value("seven")},
                     {"QELErrorCode", Value(0)}});
    }
    static std::string FaultWithIdText() { return ""; }
    static std::string FaultText() { return ""; }
    static std::string UndecodableText() { return ""; }
    static std::string LossText() { return ZEBSessManagement::kMediationLossText; }
};

} // namespace

// Runs every test of the shared RequestEngineContract suite against this adapter, under the name
// Mediation.
INSTANTIATE_TYPED_TEST_SUITE_P(Mediation, RequestEngineContract, MediationAdapter);

namespace {

TEST(MediationProtocol, ReplyEndsOnlyAQuestionOfItsOwnKind)
{
    ZEB::RequestEngine<MediationReply> engine;
    auto lookup = engine.Open(ZEBSessManagement::kMediationLookup);
    // The cache time-out reply carries the lookup's id but is of another kind, so it is not
    // matched and the lookup stays pending.
    EXPECT_FALSE(engine.Dispatch(Read(CacheTimeoutReply(lookup->Id()))).answerMatched);
    EXPECT_EQ(engine.PendingCount(), 1u);

    const PropertyList refused{{"QELRequestType", Value("usernameLookup")},
                               {"QELRequestID", Value(lookup->Id())},
                               {"QELErrorCode", Value(3)},
                               {"QELErrorMessage", Value("unknown user")}};
    // A lookup reply with a non-zero error code does end the question. The outcome is Failed, and
    // the error text is taken from QELErrorMessage.
    EXPECT_TRUE(engine.Dispatch(Read(refused)).answerMatched);
    ASSERT_EQ(engine.Await(lookup, 0), ZEB::RequestOutcome::Failed);
    EXPECT_EQ(lookup->GetErrorText(), "unknown user");
}

TEST(MediationProtocol, LookupResultIsAllOrNothing)
{
    struct Case {
        const char* name;
        PropertyList extra;
        uint32_t mask;
    };
    const Case cases[] = {
        {"granted", {{"QELRequestResult", Value(1)}}, ZEBSessManagement::PermissionsFull},
        {"any non-zero result grants", {{"QELRequestResult", Value(5)}}, ZEBSessManagement::PermissionsFull},
        {"refused", {{"QELRequestResult", Value(0)}}, ZEBSessManagement::PermissionsNone},
        {"no result", {}, ZEBSessManagement::PermissionsNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyList reply{{"qelrequesttype", Value("USERNAMELOOKUP")}, // names are read in any case
                           {"QELRequestID", Value(9)},
                           {"QELErrorCode", Value(0)}};
        // Each case's extra properties are appended after the three common ones. An empty list
        // leaves QELRequestResult out entirely.
        reply.insert(reply.end(), c.extra.begin(), c.extra.end());
        ZEB::Verdict<MediationReply> verdict = Read(reply);
        ASSERT_TRUE(verdict.answered);
        ASSERT_NE(verdict.reply, nullptr);
        EXPECT_EQ(verdict.answerKind, ZEBSessManagement::kMediationLookup);
        // The result becomes a mask: any non-zero value gives PermissionsFull, while zero or a
        // missing result gives PermissionsNone.
        EXPECT_EQ(static_cast<uint32_t>(verdict.reply->result), c.mask);
    }
}

} // namespace
