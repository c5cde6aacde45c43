// The registrar client's reading of received messages, on the request engine's
// shared suite, from hand-written envelopes.
#include "Interfaces/ZEBRegistrar/Client/ZEBRegistrarProtocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Interfaces/Common/ZEBRequestHandle.h"
#include "request_engine_contract.h"

namespace {

using ZEBRegistrarED::RegistrarReply;
using request_engine_contract::Effect;

const std::string kIdXml = "<ID><low64><low32>1</low32><high32>2</high32></low64>"
                           "<high64><low32>3</low32><high32>4</high32></high64></ID>";

std::string Envelope(const std::string& body)
{
    return "<Envelope><Header><Common Cat=\"registrar\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/></Header><Body>" +
           body + "</Body></Envelope>";
}

std::string Fault(const std::string& detail)
{
    return Envelope("<Fault><faultcode>sender</faultcode><faultstring>Request could not be processed</faultstring>" +
                    detail + "</Fault>");
}

ZEB::Verdict<RegistrarReply> Read(const std::string& message)
{
    return ZEBRegistrar::ClassifyRegistrarMessage(message.data(), static_cast<int32_t>(message.size()));
}

std::string Id(int32_t id)
{
    return std::to_string(id);
}

struct RegistrarAdapter {
    using Reply = RegistrarReply;
    static constexpr int32_t kKind = 0;
    static constexpr bool kFaultIsProtocolError = false;
    // A reply it cannot read fails the request it names at once; a message
    // that names none is dropped, and the requests wait for their own reply.
    static constexpr Effect kUndecodableWithId = Effect::One;
    static constexpr Effect kUndecodableWithoutId = Effect::None;
    static constexpr const char* kNoFaultReason = "";

    // The state reply carries the id back in its state, so that each reply is told apart.
    static ZEB::Verdict<Reply> ReplyTo(int32_t id)
    {
        return Read(Envelope("<GetStateReply ReqID=\"" + Id(id) + "\" Error=\"success\" State=\"" +
                             std::string(id % 2 != 0 ? "1" : "0") + "\"/>"));
    }
    static bool IsReplyTo(const Reply& reply, int32_t id) { return reply.requestId == id && reply.state == (id % 2 != 0); }
    // The registrar echoes the request it could not serve in the fault detail.
    static std::optional<ZEB::Verdict<Reply>> FaultFor(int32_t id)
    {
        return Read(Fault("<Detail><GetState ReqID=\"" + Id(id) + "\">" + kIdXml +
                          "<ServicePath Transport=\"null\"><Path></Path></ServicePath></GetState></Detail>"));
    }
    // A heartbeat names no request that awaits a reply.
    static std::optional<ZEB::Verdict<Reply>> FaultWithoutId()
    {
        return Read(Fault("<Detail><Heartbeat>" + kIdXml +
                          "<ServicePath Transport=\"null\"><Path></Path></ServicePath></Heartbeat></Detail>"));
    }
    static ZEB::Verdict<Reply> UndecodableWithId(int32_t id)
    {
        // A reply without its error code.
        return Read(Envelope("<GetStateReply ReqID=\"" + Id(id) + "\" State=\"1\"/>"));
    }
    static ZEB::Verdict<Reply> UndecodableWithoutId() { return Read("<Envelope><Header>not a registrar reply"); }
    static std::string FaultWithIdText() { return ZEBRegistrar::kRegistrarFaultText; }
    static std::string FaultText() { return ZEBRegistrar::kRegistrarFaultText; }
    static std::string UndecodableText() { return ZEB::kReplyDecodeErrorText; }
    static std::string LossText() { return ZEBRegistrar::kRegistrarLossText; }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Registrar, RequestEngineContract, RegistrarAdapter);

namespace {

// Of the bodies that cannot be decoded, a reply whose request id was read
// fails that request; nothing else tells a request and nothing fails.
TEST(RegistrarProtocol, UndecodableReplyFailsTheRequestItNamesAndNothingElse)
{
    struct Case {
        const char* name;
        std::string body;
        int32_t failedId; // 0: nothing fails
    };
    const Case cases[] = {
        {"reply without its error code", "<RegisterReply ReqID=\"7\"/>", 7},
        {"error word outside its table", "<GetStateReply ReqID=\"8\" Error=\"sideways\" State=\"1\"/>", 8},
        {"reply with an unreadable child", "<FindReply ReqID=\"9\" Error=\"success\"><ServiceInfo/></FindReply>", 9},
        {"request id that is no number", "<GetStateReply ReqID=\"seven\" State=\"1\"/>", 0},
        {"reply without a request id", "<GetStateReply State=\"1\"/>", 0},
        {"request id no request has", "<GetStateReply ReqID=\"0\" State=\"1\"/>", 0},
        {"a request, not a reply", "<GetState ReqID=\"7\"/>", 0},
        {"no registrar element", "<Nothing ReqID=\"7\"/>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request_engine_contract::ExpectFailsOnly(Read(Envelope(c.body)), c.failedId, "Reply Decode Error");
    }
}

} // namespace
