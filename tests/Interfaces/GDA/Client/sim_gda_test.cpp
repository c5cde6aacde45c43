// The simulated model data server's own behaviour, read through the library's
// reader: change events on a named queue and on the enabled path, and a
// dropped connection that it builds again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Interfaces/GDA/XML/dafdec.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "client_fixture.h"
#include "sim_gda.h"

namespace {

using holtar_sim::SimGdaServer;
using holtar_test::kGenerousMs;

// Deleter that hands each record from dafDecodeMsg to dafFreeMsg, so an ASSERT that returns early
// still frees it.
struct MsgFree {
    void operator()(DAF_MSG* m) const { dafFreeMsg(m); }
};
using MsgPtr = std::unique_ptr<DAF_MSG, MsgFree>;

// Reads the DAF record out of one received envelope (null when it does not read).
MsgPtr ReadEnvelope(pyl::BytesMessage message)
{
    // The buffer is sized to the body length and then trimmed to the count that readBytes reports.
    std::string text(message.getBodyLength(), '\0');
    size_t count = 0;
    message.readBytes(text.data(), text.size(), count);
    text.resize(count);
    ZEBMessageED::HeaderInfo envelope;
    // Only an envelope that decodes, has the GDA category and carries a body goes on to the DAF
    // reader. Anything else returns null, which the tests assert against.
    if (!ZEBMessageED::DecodeMessage(text.data(), static_cast<int32_t>(text.size()), envelope) ||
        envelope.category != ZEBMessageED::CategoryGDA || envelope.body == nullptr)
        return nullptr;
    DAF_MSG* msg = nullptr;
    const int rc = dafDecodeMsg(&msg, envelope.bodyLength, envelope.body);
    // Ownership is taken before rc is checked, so a record that dafDecodeMsg leaves behind on
    // failure is still freed.
    MsgPtr owned(msg);
    return rc == 0 ? std::move(owned) : nullptr;
}

class SimGda : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test uses a broker name built from its own name, and Reset clears any in-process
        // state under that name before the server and peer attach.
        m_broker = std::string("SG") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_url = "inproc://" + m_broker;
        pyl::inproc::Reset(m_broker);
        m_server = std::make_unique<SimGdaServer>(m_url, "gda.data", HOLTAR_SIM_GDA_MODEL);
        m_peer = std::make_unique<holtar_test::RawPeer>(m_url);
    }
    void TearDown() override
    {
        // The peer and then the server are released in reverse order of creation, and the broker
        // is reset so nothing lingers for a later test.
        m_peer.reset();
        m_server.reset();
        pyl::inproc::Reset(m_broker);
    }

    std::string m_broker;
    std::string m_url;
    std::unique_ptr<SimGdaServer> m_server;
    std::unique_ptr<holtar_test::RawPeer> m_peer;
};

TEST_F(SimGda, PublishesChangeEventsOnNamedQueues)
{
    // The consumer is taken from Hold before PublishChange, so it exists when the event is sent to
    // that queue.
    pyl::MessageConsumer named = m_peer->Hold("changes.named");
    const uint32_t before = m_server->Version();
    // Verbs 2 and 5 must decode as Changed and Deleted. The event's version must be one past the
    // version read before publishing, with originalVersion equal to that earlier version.
    m_server->PublishChange("changes.named", {"cim:Breaker_1_1_1", "cim:Substation_3"}, {2, 5});
    MsgPtr event = ReadEnvelope(named.receive(kGenerousMs));
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(event->msgClass, DAF_PubChangeEvent);
    const DAF_PUB_CHANGE_EVENT& e = event->body.pubChangeEvent;
    ASSERT_EQ(e.affected.count, 2);
    EXPECT_EQ(e.affected.ids[0].fragLo, m_server->IdOf("cim:Breaker_1_1_1").fragLo);
    EXPECT_EQ(e.affected.ids[1].fragLo, m_server->IdOf("cim:Substation_3").fragLo);
    ASSERT_EQ(e.verbs.count, 2);
    EXPECT_EQ(e.verbs.verbs[0], DAF_VERB_Changed);
    EXPECT_EQ(e.verbs.verbs[1], DAF_VERB_Deleted);
    EXPECT_EQ(e.originalVersion, before);
    EXPECT_EQ(e.version, before + 1);

    // Enabling names the path the events without a queue go to.
    pyl::MessageConsumer enabled = m_peer->Hold("changes.enabled");
    // A raw enable-events request naming the path. WaitFor confirms the server recorded it, and
    // eventually waits until EventPath reports the path before anything is published.
    m_peer->SendToQueue("gda.data", SimGdaServer::Envelope("<ZebDafMsg><Hdr Ver=\"\" Src=\"\" Dst=\"\"/>"
                                                           "<DReqEnableEvents><OpReq CliId=\"0\" ReqId=\"7\"/>"
                                                           "<Path>changes.enabled</Path></DReqEnableEvents></ZebDafMsg>"));
    ASSERT_TRUE(m_server->WaitFor([](const auto& seen) { return seen.size() == 1; }, kGenerousMs));
    ASSERT_TRUE(holtar_test::eventually([&] { return m_server->EventPath() == "changes.enabled"; }));
    // An empty queue name makes the server send to the enabled path, and verb 1 reads back as
    // Created.
    m_server->PublishChange("", {"cim:Terminal_1_1_1_1"}, {1});
    MsgPtr second = ReadEnvelope(enabled.receive(kGenerousMs));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->body.pubChangeEvent.verbs.verbs[0], DAF_VERB_Created);
    // No bad requests means the enable request was read in full.
    EXPECT_EQ(m_server->BadRequests(), 0);
}

TEST_F(SimGda, CountsWhatItCannotRead)
{
    // The first body is not XML, and the second is well-formed but is a response rather than a
    // request. Both count as bad, and neither appears in Requests.
    m_peer->SendToQueue("gda.data", "<Envelope><Body>not xml");
    m_peer->SendToQueue("gda.data", SimGdaServer::Envelope("<ZebDafMsg><Hdr/><RespGetStatus/></ZebDafMsg>"));
    EXPECT_TRUE(holtar_test::eventually([&] { return m_server->BadRequests() == 2; }));
    EXPECT_TRUE(m_server->Requests().empty());
}

TEST_F(SimGda, DropsItsConnectionAndBuildsItAgain)
{
    // The queued action makes the server drop its connection on the next request. Connects
    // reaching 2 shows it connected again. Two recorded requests show that both the one that
    // triggered the drop and the one sent afterwards were taken in.
    m_server->Push({SimGdaServer::Action::DropConnection});
    const std::string request = SimGdaServer::Envelope(
        "<ZebDafMsg><Hdr Ver=\"\" Src=\"\" Dst=\"\"/><DReqGetCurrentVersion><OpReq CliId=\"0\" ReqId=\"1\"/>"
        "</DReqGetCurrentVersion></ZebDafMsg>");
    m_peer->SendToQueue("gda.data", request);
    EXPECT_TRUE(holtar_test::eventually([&] { return m_server->Connects() == 2; }));
    m_peer->SendToQueue("gda.data", request);
    EXPECT_TRUE(m_server->WaitFor([](const auto& seen) { return seen.size() == 2; }, kGenerousMs));
}

} // namespace
