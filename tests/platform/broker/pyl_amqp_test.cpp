// The AMQP provider against the RabbitMQ node of scripts/test
// (HOLTAR_TEST_BROKER_URL with its _USER and _PASSWORD): what goes over the
// wire as other AMQP clients see it, credentials, queues nobody consumes yet,
// and several threads on one connection.
#include "platform/pyl/pyl.h"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kGenerousMs = 10000;

struct Broker {
    std::string url, user, password, host;
    int port = 0;
};

// The broker of the run, or none.
bool GetBroker(Broker& b)
{
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v == nullptr ? "" : v);
    };
    b.url = env("HOLTAR_TEST_BROKER_URL");
    b.user = env("HOLTAR_TEST_BROKER_URL_USER");
    b.password = env("HOLTAR_TEST_BROKER_URL_PASSWORD");
    // amqp://127.0.0.1:PORT as scripts/broker prints it
    std::size_t colon = b.url.rfind(':');
    if (b.url.compare(0, 7, "amqp://") != 0 || colon == std::string::npos || colon < 7)
        return false;
    b.host = b.url.substr(7, colon - 7);
    // atoi stops at the first non-digit and gives 0 for text without digits. A zero or negative
    // port returns false, and SetUp then skips the test.
    b.port = std::atoi(b.url.c_str() + colon + 1);
    return b.port > 0;
}

// The process id keeps names apart between test processes, and the atomic counter keeps them apart
// between calls and threads. For example, the third call in process 1234 with stem "x" gives
// "pylamqp.1234.3.x".
std::string UniqueName(const std::string& stem)
{
    static std::atomic<int> counter{0};
    return "pylamqp." + std::to_string(::getpid()) + "." + std::to_string(++counter) + "." + stem;
}

// Reads the whole body through a copy, so the const message passed in is not read from itself.
// readBytes is skipped for an empty body, and the count it reports in n is not used.
std::string Text(const pyl::BytesMessage& m)
{
    pyl::BytesMessage copy = m;
    std::string s(copy.getBodyLength(), '\0');
    std::size_t n = 0;
    if (!s.empty())
        copy.readBytes(s.data(), s.size(), n);
    return s;
}

// Uses the string's size rather than its C string, so embedded NUL bytes reach the body.
pyl::BytesMessage TextMessage(pyl::Session& s, const std::string& text)
{
    pyl::BytesMessage m = s.createBytesMessage();
    m.writeBytes(text.data(), text.size());
    return m;
}

// The result points into s without copying, so s must outlive every call that uses it and must not
// change. The const_cast is needed only because amqp_bytes_t holds a non-const pointer.
amqp_bytes_t Bytes(const std::string& s)
{
    amqp_bytes_t b;
    b.len = s.size();
    b.bytes = const_cast<char*>(s.data());
    return b;
}

// Copies exactly len bytes, so NULs and bytes such as 0xff are kept.
std::string Str(amqp_bytes_t b)
{
    return std::string(static_cast<const char*>(b.bytes), b.len);
}

// A plain rabbitmq-c client on channel 1, as another program on the bus would be.
class RawClient {
public:
    // The chain short-circuits, so ok_ is true only when the socket exists and opens, the login to
    // vhost "/" succeeds, and channel 1 opens. The login passes channel_max 0, frame_max 131072
    // and heartbeat 0.
    explicit RawClient(const Broker& b)
    {
        conn_ = amqp_new_connection();
        amqp_socket_t* socket = amqp_tcp_socket_new(conn_);
        ok_ = socket != nullptr && amqp_socket_open(socket, b.host.c_str(), b.port) == AMQP_STATUS_OK &&
              amqp_login(conn_, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, b.user.c_str(), b.password.c_str())
                      .reply_type == AMQP_RESPONSE_NORMAL;
        if (ok_) {
            amqp_channel_open(conn_, 1);
            ok_ = amqp_get_rpc_reply(conn_).reply_type == AMQP_RESPONSE_NORMAL;
        }
    }
    // Closes the channel and connection only after a successful login. The connection state is
    // destroyed in every case.
    ~RawClient()
    {
        if (ok_) {
            amqp_channel_close(conn_, 1, AMQP_REPLY_SUCCESS);
            amqp_connection_close(conn_, AMQP_REPLY_SUCCESS);
        }
        amqp_destroy_connection(conn_);
    }
    bool ok() const { return ok_; }
    amqp_connection_state_t conn() const { return conn_; }

    // Declares name as a durable queue with these arguments; false when the broker refuses.
    bool Declare(const std::string& name, bool durable, int32_t maxPriority)
    {
        // A one-entry argument table with x-max-priority as a 32-bit integer. The entry lives on
        // the stack for the length of the declare call.
        amqp_table_entry_t e;
        e.key = amqp_cstring_bytes("x-max-priority");
        e.value.kind = AMQP_FIELD_KIND_I32;
        e.value.value.i32 = maxPriority;
        amqp_table_t args{1, &e};
        // The arguments after the name are passive 0, the durable flag, exclusive 0 and
        // auto-delete 0. A redeclare that does not match the existing queue gets a broker error
        // instead of a normal reply.
        amqp_queue_declare(conn_, 1, Bytes(name), 0, durable, 0, 0, args);
        if (amqp_get_rpc_reply(conn_).reply_type == AMQP_RESPONSE_NORMAL)
            return true;
        // The broker closed the channel: open it again.
        amqp_channel_close_ok_t ok{0};
        // The broker's channel close is answered with close-ok before channel 1 is opened again,
        // so later calls on this client still have their channel.
        amqp_send_method(conn_, 1, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
        amqp_channel_open(conn_, 1);
        return false;
    }

private:
    amqp_connection_state_t conn_;
    bool ok_ = false;
};

// SetUp skips without a broker, otherwise it gives each test conn_ and session_. Every connection
// made by Connect is kept in open_ and closed in TearDown, and a close that throws there does not
// fail the test.
class PylAmqpBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GetBroker(broker_))
            GTEST_SKIP() << "no broker: HOLTAR_TEST_BROKER_URL is not set (scripts/broker start)";
        conn_ = Connect();
        session_ = conn_.createSession(false, 1);
    }
    void TearDown() override
    {
        for (pyl::Connection& c : open_) {
            try {
                c.close();
            } catch (const pyl::Exception&) {
            }
        }
    }

    pyl::Connection Connect()
    {
        pyl::InitialContext ctx(broker_.url);
        pyl::Connection c = ctx.lookup("ZEBQueueConnectionFactory")->createConnection(broker_.user, broker_.password);
        c.start();
        open_.push_back(c);
        return c;
    }

    Broker broker_;
    pyl::Connection conn_;
    pyl::Session session_;
    std::vector<pyl::Connection> open_;
};

// What we send is what another AMQP client reads: reply_to, delivery mode,
// priority, expiration, headers typed S and I in order, the body as is; and the
// queue is durable with maximum priority 9.
TEST_F(PylAmqpBroker, SentMessageAsAnotherClientReadsIt)
{
    RawClient raw(broker_);
    ASSERT_TRUE(raw.ok());
    const std::string name = UniqueName("wire-out");
    session_.createQueue(name);
    // Redeclaring with the same arguments is accepted only when the provider made the queue
    // durable with maximum priority 9. The non-durable redeclare that follows must be refused.
    EXPECT_TRUE(raw.Declare(name, true, 9)) << "durable queue with x-max-priority 9";
    EXPECT_FALSE(raw.Declare(name, false, 9)) << "declared durable";

    pyl::Destination replies = session_.createTemporaryQueue();
    // Five bytes, including a NUL and 0xff, check that the body passes through unchanged.
    const std::string body("<a>\0\xff", 5);
    pyl::BytesMessage m = TextMessage(session_, body);
    m.setStringProperty("Category", "HSDA");
    m.setIntProperty("ZEBReqID", -42);
    m.setJMSReplyTo(replies);
    // Persistent, priority 7 and time to live 60000 ms should arrive as delivery mode 2, priority
    // 7 and expiration "60000".
    session_.createProducer(pyl::Destination(pyl::Destination::Queue, name))
        .send(m, pyl::MessageProducer::Persistent, 7, 60000);

    // Uses no-ack (the sixth argument), so the delivery needs no acknowledgement.
    amqp_basic_consume(raw.conn(), 1, Bytes(name), amqp_empty_bytes, 0, 1, 0, amqp_empty_table);
    ASSERT_EQ(amqp_get_rpc_reply(raw.conn()).reply_type, AMQP_RESPONSE_NORMAL);
    amqp_envelope_t env;
    timeval tv{10, 0};
    // Lets rabbitmq-c reuse its frame memory before the blocking consume, which waits at most 10
    // s.
    amqp_maybe_release_buffers(raw.conn());
    ASSERT_EQ(amqp_consume_message(raw.conn(), &env, &tv, 0).reply_type, AMQP_RESPONSE_NORMAL);
    const amqp_basic_properties_t& p = env.message.properties;
    EXPECT_EQ(Str(env.message.body), body);
    ASSERT_TRUE(p._flags & AMQP_BASIC_DELIVERY_MODE_FLAG);
    EXPECT_EQ(p.delivery_mode, 2);
    ASSERT_TRUE(p._flags & AMQP_BASIC_PRIORITY_FLAG);
    EXPECT_EQ(p.priority, 7);
    ASSERT_TRUE(p._flags & AMQP_BASIC_EXPIRATION_FLAG);
    EXPECT_EQ(Str(p.expiration), "60000");
    ASSERT_TRUE(p._flags & AMQP_BASIC_REPLY_TO_FLAG);
    EXPECT_EQ(Str(p.reply_to), replies.getName());
    EXPECT_EQ(replies.getName().compare(0, 8, "amq.gen-"), 0) << replies.getName();
    ASSERT_TRUE(p._flags & AMQP_BASIC_HEADERS_FLAG);
    // Headers are read by position, which checks both their order and their AMQP kind.
    ASSERT_GE(p.headers.num_entries, 2);
    EXPECT_EQ(Str(p.headers.entries[0].key), "Category");
    EXPECT_EQ(p.headers.entries[0].value.kind, AMQP_FIELD_KIND_UTF8);
    EXPECT_EQ(Str(p.headers.entries[0].value.value.bytes), "HSDA");
    EXPECT_EQ(Str(p.headers.entries[1].key), "ZEBReqID");
    EXPECT_EQ(p.headers.entries[1].value.kind, AMQP_FIELD_KIND_I32);
    EXPECT_EQ(p.headers.entries[1].value.value.i32, -42);
    amqp_destroy_envelope(&env);
}

// What another AMQP client sends is read in header order; integer kinds that
// fit 32 bits read as integers (7), other kinds as other types; a server-named
// reply-to reads as a temporary queue, another name as a queue.
TEST_F(PylAmqpBroker, MessageFromAnotherClientReadsInOrder)
{
    RawClient raw(broker_);
    ASSERT_TRUE(raw.ok());
    const std::string name = UniqueName("wire-in");
    pyl::MessageConsumer consumer = session_.createConsumer(session_.createQueue(name));

    // Two rounds: a server-style name should read as a temporary queue, a plain name as an
    // ordinary queue.
    for (const std::string replyTo : {"amq.gen-abc", "plain.queue"}) {
        // Six headers cover string, 32-bit, 16-bit, boolean and 64-bit kinds. The key helper sets
        // only the name and kind, and each value is set on the line after it.
        amqp_table_entry_t h[6];
        auto key = [&](int i, const char* k, uint8_t kind) {
            h[i].key = amqp_cstring_bytes(k);
            h[i].value.kind = kind;
        };
        key(0, "S", AMQP_FIELD_KIND_UTF8);
        h[0].value.value.bytes = amqp_cstring_bytes("text");
        key(1, "I", AMQP_FIELD_KIND_I32);
        h[1].value.value.i32 = -5;
        key(2, "Short", AMQP_FIELD_KIND_I16);
        h[2].value.value.i16 = 7;
        key(3, "Flag", AMQP_FIELD_KIND_BOOLEAN);
        h[3].value.value.boolean = 1;
        key(4, "Long", AMQP_FIELD_KIND_I64);
        h[4].value.value.i64 = int64_t(1) << 40;
        key(5, "Last", AMQP_FIELD_KIND_UTF8);
        h[5].value.value.bytes = amqp_cstring_bytes("z");
        amqp_basic_properties_t p;
        // Zeroing the properties leaves only the two flagged fields in force.
        std::memset(&p, 0, sizeof p);
        p._flags = AMQP_BASIC_HEADERS_FLAG | AMQP_BASIC_REPLY_TO_FLAG;
        p.headers.num_entries = 6;
        p.headers.entries = h;
        p.reply_to = Bytes(replyTo);
        // Publishes to the default exchange, with the queue name as the routing key.
        ASSERT_EQ(amqp_basic_publish(raw.conn(), 1, amqp_empty_bytes, Bytes(name), 0, 0, &p, amqp_cstring_bytes("b")),
                  AMQP_STATUS_OK);

        pyl::BytesMessage r = consumer.receive(kGenerousMs);
        ASSERT_FALSE(r.isNull());
        EXPECT_EQ(Text(r), "b");
        struct Want {
            const char* name;
            int32_t type;
            std::string text;
        };
        // A 16-bit 7 reads as type 7, the same as the 32-bit -5. A 64-bit 1 << 40 = 1099511627776
        // does not fit 32 bits, so it reads as type 6.
        const Want want[] = {
            {"S", 5, "text"}, {"I", 7, "-5"}, {"Short", 7, "7"}, {"Flag", 1, "true"}, {"Long", 6, "1099511627776"},
            {"Last", 5, "z"}};
        pyl::Iterator it = r.getProperties();
        for (const Want& w : want) {
            ASSERT_TRUE(it.hasNext()) << w.name;
            pyl::Property prop = it.getNext();
            EXPECT_EQ(prop.name(), w.name);
            EXPECT_EQ(prop.getTypeId(), w.type) << w.name;
            EXPECT_EQ(prop.getString(), w.text) << w.name;
        }
        EXPECT_FALSE(it.hasNext());
        pyl::Destination d = r.getJMSReplyTo();
        EXPECT_EQ(d.getName(), replyTo);
        EXPECT_EQ(d.isTemporary(), replyTo == "amq.gen-abc");
    }
}

// A producer declares its queue too: what it sends before any consumer exists
// waits on the queue, also when the producer was made from a bare name.
TEST_F(PylAmqpBroker, SendToAQueueNobodyConsumesYetIsKept)
{
    const std::string name = UniqueName("nobody-yet");
    // The producer is made from a bare Destination, not from createQueue, so only the send itself
    // can have declared the queue.
    session_.createProducer(pyl::Destination(pyl::Destination::Queue, name))
        .send(TextMessage(session_, "waiting"), pyl::MessageProducer::NonPersistent, 4, 0);
    // A separate connection consumes only after the send, so the message must have waited on the
    // queue.
    pyl::Connection later = Connect();
    pyl::Session s2 = later.createSession(false, 1);
    pyl::BytesMessage r = s2.createConsumer(s2.createQueue(name)).receive(kGenerousMs);
    ASSERT_FALSE(r.isNull());
    EXPECT_EQ(Text(r), "waiting");
}

// A consumer takes messages ahead from the broker; those it has not handed out
// when it or its connection closes go back to the queue, in order, and those it
// handed out do not come again.
TEST_F(PylAmqpBroker, MessagesNotHandedOutGoBackToTheQueue)
{
    const std::string name = UniqueName("given-back");
    pyl::MessageProducer p = session_.createProducer(session_.createQueue(name));
    // Each round sends "0" to "4" to the same queue. The first round closes only the consumer, the
    // second the whole connection.
    for (bool closeConnection : {false, true}) {
        for (int i = 0; i < 5; ++i)
            p.send(TextMessage(session_, std::to_string(i)), pyl::MessageProducer::NonPersistent, 4, 0);
        pyl::Connection first = Connect();
        pyl::Session s1 = first.createSession(false, 1);
        pyl::MessageConsumer c1 = s1.createConsumer(s1.createQueue(name));
        // c1 hands out only "0", and any messages it took ahead must go back to the queue when it
        // closes.
        pyl::BytesMessage r = c1.receive(kGenerousMs);
        ASSERT_FALSE(r.isNull());
        EXPECT_EQ(Text(r), "0");
        if (closeConnection)
            first.close();
        else
            c1.close();

        pyl::Connection second = Connect();
        pyl::Session s2 = second.createSession(false, 1);
        pyl::MessageConsumer c2 = s2.createConsumer(s2.createQueue(name));
        std::string rest;
        // Waits the full bound until four messages are in. After that, 300 ms is enough to show
        // that nothing extra arrives, such as a second "0". The loop ends on the first null
        // receive.
        for (pyl::BytesMessage m = c2.receive(kGenerousMs); !m.isNull();
             m = c2.receive(rest.size() < 4 ? kGenerousMs : 300))
            rest += Text(m);
        EXPECT_EQ(rest, "1234") << (closeConnection ? "connection closed" : "consumer closed");
        c2.close();
    }
}

TEST_F(PylAmqpBroker, TemporaryQueueIsItsConnectionsOwn)
{
    // A temporary queue belongs to the connection that made it, so a consumer from another
    // connection must be refused with ErrQueueInUse.
    pyl::Destination mine = session_.createTemporaryQueue();
    pyl::Connection other = Connect();
    pyl::Session s2 = other.createSession(false, 1);
    try {
        s2.createConsumer(mine);
        ADD_FAILURE() << "another connection consumed a temporary queue";
    } catch (const pyl::Exception& e) {
        EXPECT_EQ(e.getErrorCode(), pyl::ErrQueueInUse) << e.getErrorString();
    }
    // The other connection still works after the refusal.
    pyl::MessageConsumer c = session_.createConsumer(mine);
    // A producer on the refused connection can still send to the temporary queue, and the owner's
    // consumer gets the message.
    s2.createProducer(mine).send(TextMessage(s2, "still fine"), 1, 4, 0);
    pyl::BytesMessage r = c.receive(kGenerousMs);
    ASSERT_FALSE(r.isNull());
    EXPECT_EQ(Text(r), "still fine");
}

TEST_F(PylAmqpBroker, CredentialsFromTheUrlOrTheCallButNeverInTexts)
{
    const std::string withUser = "amqp://" + broker_.user + ":" + broker_.password + "@" + broker_.url.substr(7);
    pyl::InitialContext ctx(withUser);
    std::unique_ptr<pyl::ConnectionFactory> factory = ctx.lookup("ZEBQueueConnectionFactory");
    // The call without arguments takes its credentials from the URL.
    pyl::Connection c = factory->createConnection();
    EXPECT_NO_THROW(c.createSession(false, 1).createTemporaryQueue());
    c.close();
    try {
        factory->createConnection(broker_.user, "not-the-password");
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const pyl::Exception& e) {
        EXPECT_EQ(e.getErrorCode(), pyl::ErrConnectionRefused);
        // Both the error string and the error data are searched, for the wrong password and for
        // the real one.
        const std::string text = e.getErrorString() + e.getErrorData();
        EXPECT_EQ(text.find("not-the-password"), std::string::npos) << text;
        EXPECT_EQ(text.find(broker_.password), std::string::npos) << text;
    }
}

// Requesters on several threads share one connection, each with its own reply
// queue, against a responder on another connection; every reply comes back to
// the thread that asked.
TEST_F(PylAmqpBroker, ThreadsShareOneConnection)
{
    // Four threads with fifty requests each must give 200 answers.
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    const std::string requests = UniqueName("requests");
    pyl::Connection serverConn = Connect();
    pyl::Session server = serverConn.createSession(false, 1);
    pyl::MessageConsumer serverIn = server.createConsumer(server.createQueue(requests));
    std::atomic<bool> stop{false};
    // Polls in 100 ms steps so that stop is seen soon after it is set. Each request's reply-to
    // gets "re:" plus its text, through a new producer each time.
    std::thread responder([&] {
        try {
            while (!stop) {
                pyl::BytesMessage q = serverIn.receive(100);
                if (q.isNull())
                    continue;
                pyl::BytesMessage a = TextMessage(server, "re:" + Text(q));
                server.createProducer(q.getJMSReplyTo()).send(a, 1, 4, 0);
            }
        } catch (const pyl::Exception& e) {
            ADD_FAILURE() << "responder: " << e.getErrorString();
        }
    });

    // The client threads share this one producer and conn_, while each thread has its own session.
    pyl::MessageProducer out = session_.createProducer(session_.createQueue(requests));
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([&, t] {
            try {
                pyl::Session s = conn_.createSession(false, 1);
                pyl::Destination mine = s.createTemporaryQueue();
                pyl::MessageConsumer in = s.createConsumer(mine);
                for (int i = 0; i < kEach; ++i) {
                    const std::string ask = std::to_string(t) + "/" + std::to_string(i);
                    pyl::BytesMessage m = TextMessage(s, ask);
                    m.setJMSReplyTo(mine);
                    out.send(m, 1, 4, 60000);
                    // Each thread waits for its reply before the next request, so it has at most
                    // one request outstanding, and a reply with other text fails the thread.
                    pyl::BytesMessage r = in.receive(kGenerousMs);
                    if (r.isNull() || Text(r) != "re:" + ask) {
                        ADD_FAILURE() << "thread " << t << " request " << i;
                        return;
                    }
                    ++answered;
                }
            } catch (const pyl::Exception& e) {
                ADD_FAILURE() << "client " << t << ": " << e.getErrorString();
            }
        });
    }
    for (auto& c : clients)
        c.join();
    // Stop is set only after every client has joined, so the responder serves all requests before
    // it ends.
    stop = true;
    responder.join();
    EXPECT_EQ(answered.load(), kThreads * kEach);
}

} // namespace
