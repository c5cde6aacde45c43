// The session-management client's reading of received messages, on the
// request engine's shared suite and on what only it does (the session
// manager's heartbeats, the queue a granted session's traffic goes to), from
// hand-written envelopes.
#include "Interfaces/Common/SessManagement/ZEBSessManagementProtocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Interfaces/Common/ZEBRequestHandle.h"
#include "request_engine_contract.h"

namespace {

using namespace ZEBSessManagementED;
using request_engine_contract::Effect;

std::string Envelope(const std::string& body)
{
    return "<Envelope><Header><Common Cat=\"management\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/></Header><Body>" +
           body + "</Body></Envelope>";
}

std::string Fault(const std::string& detail)
{
    return Envelope("<Fault><faultcode>sender</faultcode><faultstring>Request could not be processed</faultstring>" +
                    detail + "</Fault>");
}

ZEB::Verdict<SessMgtReply> Read(const std::string& message, const std::string& replyTo = "",
                                std::optional<SessMgtReq>* heartbeat = nullptr)
{
    std::optional<SessMgtReq> ignored;
    return ZEBSessManagement::ClassifySessMgtMessage(message.data(), static_cast<int32_t>(message.size()), replyTo,
                                                     nullptr, heartbeat != nullptr ? *heartbeat : ignored);
}

std::string Id(int32_t id)
{
    return std::to_string(id);
}

// A granted session; its id is the request id times ten, so that each reply is told apart.
std::string Granted(int32_t id)
{
    return "<GetSessionReply ReqID=\"" + Id(id) +
           "\" Error=\"success\"><ServicePath Transport=\"JMS\"><Path>ZEB.HSDA1.data</Path></ServicePath>"
           "<SessionID>" +
           Id(id * 10) + "</SessionID></GetSessionReply>";
}

struct SessManagementAdapter {
    using Reply = SessMgtReply;
    static constexpr int32_t kKind = 0;
    static constexpr bool kFaultIsProtocolError = false;
    // A reply it cannot read fails the request it names at once; a message
    // that names none is dropped, and the requests wait for their own reply.
    static constexpr Effect kUndecodableWithId = Effect::One;
    static constexpr Effect kUndecodableWithoutId = Effect::None;
    static constexpr const char* kNoFaultReason = "";

    static ZEB::Verdict<Reply> ReplyTo(int32_t id) { return Read(Envelope(Granted(id))); }
    static bool IsReplyTo(const Reply& reply, int32_t id) { return reply.requestId == id && reply.sessionId == id * 10; }
    // The session manager echoes the request it could not serve in the fault detail.
    static std::optional<ZEB::Verdict<Reply>> FaultFor(int32_t id)
    {
        return Read(Fault("<Detail><ReleaseSession ReqID=\"" + Id(id) +
                          "\"><SessionID>1234</SessionID></ReleaseSession></Detail>"));
    }
    // A heartbeat awaits no reply and names no request.
    static std::optional<ZEB::Verdict<Reply>> FaultWithoutId()
    {
        return Read(Fault("<Detail><Heartbeat Interval=\"60\"><SessionID>1234</SessionID></Heartbeat></Detail>"));
    }
    static ZEB::Verdict<Reply> UndecodableWithId(int32_t id)
    {
        return Read(Envelope("<ReleaseSessionReply ReqID=\"" + Id(id) + "\"/>")); // no error code
    }
    static ZEB::Verdict<Reply> UndecodableWithoutId() { return Read("<Envelope><Header>not a management reply"); }
    static std::string FaultWithIdText() { return ZEBSessManagement::kSessManagementFaultText; }
    static std::string FaultText() { return ZEBSessManagement::kSessManagementFaultText; }
    static std::string UndecodableText() { return ZEB::kReplyDecodeErrorText; }
    static std::string LossText() { return ZEBSessManagement::kSessManagementLossText; }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(SessManagement, RequestEngineContract, SessManagementAdapter);

namespace {

TEST(SessManagementProtocol, GrantedSessionTrafficGoesToTheQueueThatAnswered)
{
    struct Case {
        const char* name;
        std::string body;
        std::string replyTo;
        std::string expectedPath;
    };
    const Case cases[] = {
        {"answering queue named", Granted(4), "ZEB.HSDA1.answer", "ZEB.HSDA1.answer"},
        {"no answering queue", Granted(4), "", "ZEB.HSDA1.data"},
        {"refused session keeps its reply as it is", "<GetSessionReply ReqID=\"4\" Error=\"resources\"/>",
         "ZEB.HSDA1.answer", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZEB::Verdict<SessMgtReply> verdict = Read(Envelope(c.body), c.replyTo);
        ASSERT_TRUE(verdict.answered);
        ASSERT_NE(verdict.reply, nullptr);
        EXPECT_EQ(verdict.answerId, 4);
        EXPECT_EQ(verdict.reply->servicePath.GetQueueName(), c.expectedPath);
    }
}

// Of the bodies that cannot be decoded, a reply whose request id was read
// fails that request; nothing else tells a request and nothing fails (a
// malformed heartbeat of the session manager is no reply).
TEST(SessManagementProtocol, UndecodableReplyFailsTheRequestItNamesAndNothingElse)
{
    struct Case {
        const char* name;
        std::string body;
        int32_t failedId; // 0: nothing fails
    };
    const Case cases[] = {
        {"reply without its error code", "<ReleaseSessionReply ReqID=\"7\"/>", 7},
        {"error word outside its table", "<GetSessionReply ReqID=\"8\" Error=\"sideways\"/>", 8},
        {"session id that is no number",
         "<GetSessionReply ReqID=\"9\" Error=\"success\"><SessionID>many</SessionID></GetSessionReply>", 9},
        {"request id that is no number", "<ReleaseSessionReply ReqID=\"seven\" Error=\"success\"/>", 0},
        {"reply without a request id", "<ReleaseSessionReply Error=\"success\"/>", 0},
        {"request id no request has", "<ReleaseSessionReply ReqID=\"-3\"/>", 0},
        {"heartbeat without its session", "<Heartbeat Interval=\"45\"/>", 0},
        {"a request, not a reply", "<ReleaseSession ReqID=\"7\"/>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SessMgtReq> heartbeat;
        request_engine_contract::ExpectFailsOnly(Read(Envelope(c.body), "", &heartbeat), c.failedId,
                                                 "Reply Decode Error");
        EXPECT_FALSE(heartbeat.has_value());
    }
}

TEST(SessManagementProtocol, HeartbeatOfTheSessionManagerIsHandedBackAndAnswersNothing)
{
    std::optional<SessMgtReq> heartbeat;
    ZEB::Verdict<SessMgtReply> verdict =
        Read(Envelope("<Heartbeat Interval=\"45\"><SessionID>1234</SessionID></Heartbeat>"), "", &heartbeat);
    EXPECT_FALSE(verdict.answered);
    EXPECT_EQ(verdict.failScope, ZEB::Verdict<SessMgtReply>::Scope::None);
    ASSERT_TRUE(heartbeat.has_value());
    EXPECT_EQ(heartbeat->heartbeatSessionId, 1234);
    EXPECT_EQ(heartbeat->heartbeatInterval, 45);
}

} // namespace
