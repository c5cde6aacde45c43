// The simulated registrar itself, checked with hand-written messages from a
// party that talks to the provider directly.
#include "sim_registrar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/pyl/inproc.h"

namespace {

using holtar_sim::SimRegistrar;

// Requests are wrapped in this envelope, and replies are compared literally against it. The
// simulator's replies must therefore carry exactly this header.
const std::string kHead = "<Envelope><Header><Common Cat=\"registrar\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/>"
                          "</Header><Body>";
const std::string kTail = "</Body></Envelope>";

// Talks to the provider directly, without the registrar client. It sends to the "ZEBREGISTRAR"
// queue with its own temporary queue as the reply address, then reads replies from that queue.
class RawClient {
public:
    explicit RawClient(const std::string& url)
    {
        pyl::InitialContext context(url);
        m_factory = context.lookup("ZEBQueueConnectionFactory");
        m_connection = m_factory->createConnection();
        m_connection.start();
        m_session = m_connection.createSession(false, pyl::Session::AutoAcknowledge);
        m_replyQueue = m_session.createTemporaryQueue();
        m_consumer = m_session.createConsumer(m_replyQueue);
        m_producer = m_session.createProducer(m_session.createQueue("ZEBREGISTRAR"));
    }
    // The connection closes when the client is destroyed. Copying is deleted, so only one object
    // ever closes it.
    ~RawClient() { m_connection.close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void Send(const std::string& body)
    {
        pyl::BytesMessage message = m_session.createBytesMessage();
        message.writeBytes(body.data(), body.size());
        message.setJMSReplyTo(m_replyQueue);
        m_producer.send(message, pyl::MessageProducer::NonPersistent, 4, 0);
    }
    // The next reply's text, or "" when none comes within timeoutMs.
    std::string Receive(int64_t timeoutMs)
    {
        pyl::BytesMessage message = m_consumer.receive(timeoutMs);
        // When no message arrives in time the result is the empty string, which no expected reply
        // equals.
        if (message.isNull())
            return std::string();
        // The buffer is sized to the body length, then cut to the number of bytes actually read.
        std::string text(message.getBodyLength(), '\0');
        size_t count = 0;
        message.readBytes(text.data(), text.size(), count);
        text.resize(count);
        return text;
    }

private:
    std::unique_ptr<pyl::ConnectionFactory> m_factory;
    pyl::Connection m_connection;
    pyl::Session m_session;
    pyl::Destination m_replyQueue;
    pyl::MessageConsumer m_consumer;
    pyl::MessageProducer m_producer;
};

TEST(SimRegistrar, AnswersHandWrittenRequests)
{
    // Its own broker, reset before and after. The inner scope ends the simulator and the client
    // before the final reset.
    const std::string broker = "SimHandWritten";
    pyl::inproc::Reset(broker);
    {
        SimRegistrar sim("inproc://" + broker);
        RawClient client("inproc://" + broker);
        const std::string service =
            "<ServiceInfo Cat=\"hsda\"><CatVersion><Major>1</Major></CatVersion>"
            "<ID><low64><low32>1</low32><high32>2</high32></low64><high64><low32>3</low32><high32>4</high32></high64>"
            "</ID><Name>HSDA1</Name><ServicePath Transport=\"JMS\"><Path>hsda.queue</Path></ServicePath>"
            "</ServiceInfo>";
        const std::string gusid = "<ID><low64><low32>1</low32><high32>2</high32></low64>"
                                  "<high64><low32>3</low32><high32>4</high32></high64></ID>";
        // Each request is sent and its reply awaited in turn, so the order matters. "HSDA1" is
        // searched for before it is registered, so the search gets unknownName; after Register the
        // simulator keeps the service. FindCat for gda finds nothing and gets an empty success
        // reply.
        const struct {
            std::string request;
            std::string reply;
        } cases[] = {
            {"<FindName ReqID=\"41\" Cat=\"hsda\" Name=\"HSDA1\"/>", "<FindReply ReqID=\"41\" Error=\"unknownName\"/>"},
            {"<Register ReqID=\"42\" Perm=\"0\">" + service + "</Register>",
             "<RegisterReply ReqID=\"42\" Error=\"success\"/>"},
            {"<GetState ReqID=\"43\">" + gusid +
                 "<ServicePath Transport=\"JMS\"><Path>hsda.queue</Path></ServicePath></GetState>",
             "<GetStateReply ReqID=\"43\" Error=\"success\" State=\"1\"/>"},
            {"<FindCat ReqID=\"44\" Cat=\"gda\"/>", "<FindReply ReqID=\"44\" Error=\"success\"></FindReply>"},
        };
        for (const auto& c : cases) {
            client.Send(kHead + c.request + kTail);
            EXPECT_EQ(client.Receive(10000), kHead + c.reply + kTail) << c.request;
        }
        ASSERT_EQ(sim.Services().size(), 1u);
        EXPECT_EQ(sim.Services()[0].name, "HSDA1");
        EXPECT_EQ(sim.Services()[0].servicePath.GetQueueName(), "hsda.queue");

        // A request it cannot read is counted and not answered; the next one is.
        client.Send("<Envelope>");
        client.Send(kHead + "<FindCat ReqID=\"45\" Cat=\"all\"/>" + kTail);
        const std::string reply = client.Receive(10000);
        // rfind from position 0 checks that the reply starts with this text, which includes the
        // registered service.
        EXPECT_EQ(reply.rfind(kHead + "<FindReply ReqID=\"45\" Error=\"success\"><ServiceInfo Cat=\"hsda\">", 0), 0u)
            << reply;
        EXPECT_EQ(sim.BadRequests(), 1);
        // Five requests: the four cases and request 45. The unreadable message is not among them.
        EXPECT_EQ(sim.Requests().size(), 5u);
    }
    pyl::inproc::Reset(broker);
}

} // namespace
