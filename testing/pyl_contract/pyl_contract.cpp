// The pyl provider contract: what the bus transport relies on from every
// provider (see provider.h for the rules these tests hold a provider to).
#include "pyl_contract/pyl_contract.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "platform/pyl/provider.h"

// Lets a test binary that links this suite without instantiating it pass, instead of gtest
// reporting the suite as never instantiated.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PylContract);

namespace pyl_contract {

// gtest uses this overload to print a parameter in its output, so only the redacted URL and the
// user name appear there.
void PrintTo(const Target& target, std::ostream* os)
{
    *os << pyl::provider::RedactUrl(target.url);  // test output never shows a password
    if (!target.user.empty())
        *os << " (user " << target.user << ")";
}

// Gives at most one target. An empty vector lets an instantiation through ::testing::ValuesIn
// produce no tests when the variable is unset. An unset var_USER leaves user empty, and Connect
// then connects without credentials.
std::vector<Target> TargetsFromEnv(const std::string& var)
{
    const char* url = std::getenv(var.c_str());
    if (url == nullptr || *url == '\0')
        return {};
    Target t;
    t.url = url;
    // The temporary string built by the concatenation lives until the end of the full expression,
    // which covers the getenv call.
    if (const char* user = std::getenv((var + "_USER").c_str()))
        t.user = user;
    if (const char* password = std::getenv((var + "_PASSWORD").c_str()))
        t.password = password;
    return {t};
}

} // namespace pyl_contract

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// 10 s: long enough that a healthy provider never hits it, while a hung one still ends the test
// instead of blocking forever.
constexpr int64_t kGenerousMs = 10000; // bounds waits that must succeed

// Counts exception-listener calls; none is expected on a healthy connection.
class CountingListener : public pyl::ExceptionListener {
public:
    // Atomic so that increments from whatever thread the provider calls from, and the read in
    // TearDown, are well defined.
    void onException(std::unique_ptr<pyl::Exception>) override { ++calls; }
    std::atomic<int> calls{0};
};

// One listener shared by every connection of every test. As a function-local static it outlives
// all connections that hold a pointer to it. SetUp resets its count and TearDown checks it.
CountingListener& Listener()
{
    static CountingListener listener;
    return listener;
}

// Reads from a local copy because the parameter is const and readBytes is called on a non-const
// message. An empty body skips the read, so count stays 0 and matches size 0. For a 5-byte body,
// count must come back as 5.
std::vector<uint8_t> Body(const pyl::BytesMessage& m)
{
    pyl::BytesMessage copy = m;
    std::vector<uint8_t> out(copy.getBodyLength());
    std::size_t count = 0;
    if (!out.empty())
        copy.readBytes(out.data(), out.size(), count);
    EXPECT_EQ(count, out.size());
    return out;
}

// Keeps every byte, including embedded zeros, so a comparison with the expected text is exact.
std::string Text(const pyl::BytesMessage& m)
{
    std::vector<uint8_t> b = Body(m);
    return std::string(b.begin(), b.end());
}

// Makes a message on session s whose body is exactly the bytes of text, with no terminating zero.
pyl::BytesMessage TextMessage(pyl::Session& s, const std::string& text)
{
    pyl::BytesMessage m = s.createBytesMessage();
    m.writeBytes(text.data(), text.size());
    return m;
}

// Runs f, expecting a pyl::Exception; returns its code (0 when none was thrown).
template <class F> int32_t ErrorOf(F&& f)
{
    try {
        f();
    } catch (const pyl::Exception& e) {
        return e.getErrorCode();
    }
    return 0;
}

} // namespace

void PylContract::SetUp()
{
    // The count is cleared before the connection is made, so calls left over from an earlier
    // test's connections are not charged to this one.
    Listener().calls = 0;
    // Connect also records the connection in extra_, so TearDown closes conn_ along with any extra
    // connections.
    conn_ = Connect();
    session_ = conn_.createSession(false, pyl::Session::AutoAcknowledge);
}

void PylContract::TearDown()
{
    // The listener is detached before each close, so notifications caused by closing are not
    // counted. A failing close is swallowed so the remaining connections still get closed.
    for (pyl::Connection& c : extra_) {
        try {
            c.setExceptionListener(nullptr);
            c.close();
        } catch (const pyl::Exception&) {
        }
    }
    extra_.clear();
    // Runs after every connection is closed. Any call counted during the test, on any of its
    // connections, fails it here.
    EXPECT_EQ(Listener().calls.load(), 0) << "exception listener called on a healthy connection";
}

pyl::Connection PylContract::Connect()
{
    const pyl_contract::Target& t = GetParam();
    pyl::InitialContext ctx(t.url);
    std::unique_ptr<pyl::ConnectionFactory> factory = ctx.lookup("ZEBQueueConnectionFactory");
    // Credentials are passed only when a user is set; an empty user selects the no-credential
    // overload.
    pyl::Connection c = t.user.empty() ? factory->createConnection() : factory->createConnection(t.user, t.password);
    // Recorded before the listener is set and start is called, so if either throws, TearDown still
    // closes the connection.
    extra_.push_back(c);
    c.setExceptionListener(&Listener());
    c.start();
    return c;
}

std::string PylContract::UniqueName(const std::string& stem)
{
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes on one shared broker apart, and the counter
    // keeps repeated calls apart, e.g. "pylct.4242.3.roundtrip".
    return "pylct." + std::to_string(::getpid()) + "." + std::to_string(++counter) + "." + stem;
}

// A message keeps its body byte for byte and its string and integer
// properties in the order they were set, with their type ids.
TEST_P(PylContract, RoundTripKeepsBodyAndPropertiesInOrder)
{
    pyl::Destination q = session_.createQueue(UniqueName("roundtrip"));
    pyl::MessageConsumer consumer = session_.createConsumer(q);
    pyl::MessageProducer producer = session_.createProducer(q);

    // Includes a zero, bytes with the high bit set and a newline, so any text-style handling of
    // the body shows up as a mismatch.
    const std::vector<uint8_t> body = {'<', 'a', '>', 0, 0xff, 0x80, '\n', 'z'};
    pyl::BytesMessage m = session_.createBytesMessage();
    // Written in two pieces, 3 bytes then 5, so the second write must append rather than replace.
    m.writeBytes(body.data(), 3);
    m.writeBytes(body.data() + 3, body.size() - 3);
    m.setStringProperty("Category", "HSDA");
    m.setIntProperty("Version", 2);
    m.setStringProperty("Empty", "");
    m.setIntProperty("Min", std::numeric_limits<int32_t>::min());
    m.setIntProperty("Max", std::numeric_limits<int32_t>::max());
    // Overwriting an existing name keeps its first position, so the expected order below lists
    // Version second with -7.
    m.setIntProperty("Version", -7); // replaces the value, keeps the place
    producer.send(m, pyl::MessageProducer::NonPersistent, 4, 60000);

    pyl::BytesMessage r = consumer.receive(kGenerousMs);
    ASSERT_FALSE(r.isNull());
    ASSERT_EQ(r.getBodyLength(), body.size());
    // Read in pieces: counts add up and the end reads nothing.
    uint8_t buf[16] = {};
    std::size_t n1 = 0, n2 = 0, n3 = 0;
    // With 8 bytes and a 16-byte buffer, the first read asks for 5 and gets n1 = 5. The second
    // asks for 11 and gets the remaining 3. The third, at the end, gets 0. This checks that
    // partial reads resume where the last one stopped.
    r.readBytes(buf, 5, n1);
    r.readBytes(buf + n1, sizeof buf - n1, n2);
    r.readBytes(buf, sizeof buf, n3);
    EXPECT_EQ(n1, 5u);
    EXPECT_EQ(n1 + n2, body.size());
    EXPECT_EQ(n3, 0u);
    EXPECT_EQ(std::memcmp(buf, body.data(), body.size()), 0);

    struct Want {
        const char* name;
        int32_t type;
        std::string text;
        int32_t value;
    };
    const Want want[] = {{"Category", pyl::Property::TypeString, "HSDA", 0},
                         {"Version", pyl::Property::TypeInteger, "", -7},
                         {"Empty", pyl::Property::TypeString, "", 0},
                         {"Min", pyl::Property::TypeInteger, "", std::numeric_limits<int32_t>::min()},
                         {"Max", pyl::Property::TypeInteger, "", std::numeric_limits<int32_t>::max()}};
    pyl::Iterator it = r.getProperties();
    ASSERT_FALSE(it.isNull());
    for (const Want& w : want) {
        ASSERT_TRUE(it.hasNext()) << w.name;
        pyl::Property p = it.getNext();
        EXPECT_EQ(p.name(), w.name);
        ASSERT_EQ(p.getTypeId(), w.type) << w.name;
        if (w.type == pyl::Property::TypeString)
            EXPECT_EQ(p.getString(), w.text) << w.name;
        else
            EXPECT_EQ(p.getInt(), w.value) << w.name;
    }
    EXPECT_FALSE(it.hasNext());
    // No reply-to was set on the sent message, so the received one must report a null destination.
    EXPECT_TRUE(r.getJMSReplyTo().isNull());
}

TEST_P(PylContract, EmptyAndLargeBodiesArriveWhole)
{
    pyl::Destination q = session_.createQueue(UniqueName("sizes"));
    pyl::MessageConsumer consumer = session_.createConsumer(q);
    pyl::MessageProducer producer = session_.createProducer(q);
    // Covers an empty body, a single byte, and two bodies larger than a typical frame or buffer
    // (150000 bytes and 1 MiB).
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(150000), std::size_t(1) << 20}) {
        std::vector<uint8_t> body(size);
        for (std::size_t i = 0; i < size; ++i)
            body[i] = static_cast<uint8_t>(i * 31 + 7);
        pyl::BytesMessage m = session_.createBytesMessage();
        m.writeBytes(body.data(), body.size());
        producer.send(m, pyl::MessageProducer::NonPersistent, 4, 0);
        pyl::BytesMessage r = consumer.receive(kGenerousMs);
        ASSERT_FALSE(r.isNull()) << size;
        EXPECT_EQ(Body(r), body) << size;
    }
}

// The request/reply pattern of the bus: the reply-to of a request names the
// requester's temporary queue, which the responder (another connection) sends to.
TEST_P(PylContract, ReplyToCarriesTemporaryQueueToAnotherConnection)
{
    // The responder uses its own connection, made through Connect so TearDown closes it, to show
    // that a reply-to destination is usable outside the session that created it.
    pyl::Connection serverConn = Connect();
    pyl::Session server = serverConn.createSession(false, 1);
    pyl::Destination requests = server.createQueue(UniqueName("requests"));
    pyl::MessageConsumer serverIn = server.createConsumer(requests);

    pyl::Destination replies = session_.createTemporaryQueue();
    ASSERT_FALSE(replies.isNull());
    ASSERT_FALSE(replies.getName().empty());
    pyl::MessageConsumer clientIn = session_.createConsumer(replies);
    pyl::BytesMessage request = TextMessage(session_, "request");
    request.setJMSReplyTo(replies);
    session_.createProducer(requests).send(request, pyl::MessageProducer::NonPersistent, 4, 60000);

    pyl::BytesMessage got = serverIn.receive(kGenerousMs);
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(Text(got), "request");
    pyl::Destination replyTo = got.getJMSReplyTo();
    ASSERT_FALSE(replyTo.isNull());
    // Only the name is compared, because the server holds a destination decoded from the message,
    // not the client's handle.
    EXPECT_EQ(replyTo.getName(), replies.getName());

    server.createProducer(replyTo).send(TextMessage(server, "reply"), pyl::MessageProducer::NonPersistent, 4, 60000);
    pyl::BytesMessage reply = clientIn.receive(kGenerousMs);
    ASSERT_FALSE(reply.isNull());
    EXPECT_EQ(Text(reply), "reply");
}

TEST_P(PylContract, QueueMadeFromATemporaryQueuesNameReachesThatQueue)
{
    // Replies travel by name: a server that only knows the reply queue's name
    // makes a destination from it and must reach the waiting temporary queue.
    pyl::Destination replies = session_.createTemporaryQueue();
    pyl::MessageConsumer clientIn = session_.createConsumer(replies);

    pyl::Connection serverConn = Connect();
    pyl::Session server = serverConn.createSession(false, 1);
    // A plain queue made from the temporary queue's name must resolve to that same queue and not
    // create a new, separate one.
    pyl::Destination byName = server.createQueue(replies.getName());
    ASSERT_FALSE(byName.isNull());
    EXPECT_EQ(byName.getName(), replies.getName());
    server.createProducer(byName).send(TextMessage(server, "reply"), pyl::MessageProducer::NonPersistent, 4, 60000);

    pyl::BytesMessage reply = clientIn.receive(kGenerousMs);
    ASSERT_FALSE(reply.isNull());
    EXPECT_EQ(Text(reply), "reply");
}

TEST_P(PylContract, TemporaryQueuesHaveUniqueNamesAndKeepTheirOwnMessages)
{
    pyl::Connection other = Connect();
    pyl::Session s2 = other.createSession(false, 1);
    pyl::Destination a = session_.createTemporaryQueue();
    pyl::Destination b = session_.createTemporaryQueue();
    pyl::Destination c = s2.createTemporaryQueue();
    // Names must differ both within one session and across connections. Otherwise replies meant
    // for one requester could reach another.
    EXPECT_NE(a.getName(), b.getName());
    EXPECT_NE(a.getName(), c.getName());
    EXPECT_NE(b.getName(), c.getName());

    pyl::MessageConsumer ca = session_.createConsumer(a);
    pyl::MessageConsumer cc = s2.createConsumer(c);
    // Sent from the other connection to a, and from this one to c.
    s2.createProducer(a).send(TextMessage(s2, "to a"), 1, 4, 0);
    session_.createProducer(c).send(TextMessage(session_, "to c"), 1, 4, 0);
    pyl::BytesMessage ra = ca.receive(kGenerousMs);
    pyl::BytesMessage rc = cc.receive(kGenerousMs);
    ASSERT_FALSE(ra.isNull());
    ASSERT_FALSE(rc.isNull());
    EXPECT_EQ(Text(ra), "to a");
    EXPECT_EQ(Text(rc), "to c");
    // A zero timeout returns at once. A null result here shows that each queue received only its
    // own message, exactly once.
    EXPECT_TRUE(ca.receive(0).isNull());
    EXPECT_TRUE(cc.receive(0).isNull());
}

TEST_P(PylContract, ReceiveOnAnEmptyQueueReturnsNullWithinItsTimeout)
{
    pyl::MessageConsumer consumer = session_.createConsumer(session_.createQueue(UniqueName("empty")));
    // A negative timeout must not mean "wait forever". Every value here, including -5, must return
    // null well within the 10 s bound.
    for (int64_t timeout : {int64_t(-5), int64_t(0), int64_t(1), int64_t(100)}) {
        Clock::time_point t0 = Clock::now();
        EXPECT_TRUE(consumer.receive(timeout).isNull()) << timeout;
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kGenerousMs)) << timeout;
    }
}

TEST_P(PylContract, WaitingReceiveReturnsTheMessageThatArrives)
{
    pyl::Destination q = session_.createQueue(UniqueName("wake"));
    pyl::MessageConsumer consumer = session_.createConsumer(q);
    pyl::BytesMessage got;
    // The lambda assigns got by reference. The join below orders that write before the reads after
    // it.
    std::thread receiver([&] { got = consumer.receive(kGenerousMs); });
    std::this_thread::sleep_for(20ms); // lets the receive start waiting (not needed for the outcome)
    pyl::Connection other = Connect();
    pyl::Session s2 = other.createSession(false, 1);
    // The message is sent on a different connection, so the waiting receive has to be woken by a
    // delivery that arrives through the provider.
    s2.createProducer(q).send(TextMessage(s2, "wake up"), 1, 4, 0);
    receiver.join();
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(Text(got), "wake up");
}

TEST_P(PylContract, HigherPriorityFirstAndSendingOrderWithinAPriority)
{
    pyl::Destination q = session_.createQueue(UniqueName("priority"));
    pyl::MessageProducer producer = session_.createProducer(q);
    // Expected delivery is c and e (priority 9, in send order), then f (5), then b and d (4), then
    // a (0), which gives "cefbda".
    const std::pair<int32_t, const char*> sent[] = {{0, "a"}, {4, "b"}, {9, "c"}, {4, "d"}, {9, "e"}, {5, "f"}};
    for (auto& [priority, text] : sent)
        producer.send(TextMessage(session_, text), 1, priority, 0);
    // The consumer comes after the sends, so every message waits on the queue.
    pyl::MessageConsumer consumer = session_.createConsumer(q);
    std::string order;
    for (std::size_t i = 0; i < std::size(sent); ++i) {
        pyl::BytesMessage r = consumer.receive(kGenerousMs);
        ASSERT_FALSE(r.isNull());
        order += Text(r);
    }
    EXPECT_EQ(order, "cefbda");
}

TEST_P(PylContract, ExpiredMessagesAreNeverDelivered)
{
    pyl::Destination q = session_.createQueue(UniqueName("ttl"));
    pyl::MessageProducer producer = session_.createProducer(q);
    // Time-to-live is in ms, and 0 means no expiry. "short high" has priority 9, so if an expired
    // message were delivered it would come first.
    producer.send(TextMessage(session_, "short"), 1, 4, 1);
    producer.send(TextMessage(session_, "forever"), 1, 4, 0);
    // Sent with the other delivery mode and a 10-minute time-to-live, so expiry is checked across
    // both modes.
    producer.send(TextMessage(session_, "long"), 2, 4, 600000);
    producer.send(TextMessage(session_, "short high"), 1, 9, 1);
    // Let the 1 ms messages expire (sleeping only guarantees time has passed).
    std::this_thread::sleep_for(50ms);
    pyl::MessageConsumer consumer = session_.createConsumer(q);
    std::vector<std::string> got;
    for (;;) {
        // Waits the full bound for the two messages that must arrive, then only 200 ms for any
        // stray third one, so the test ends quickly once the queue is empty.
        pyl::BytesMessage r = consumer.receive(got.size() < 2 ? kGenerousMs : 200);
        if (r.isNull())
            break;
        got.push_back(Text(r));
    }
    // Both survivors have priority 4, so they arrive in send order.
    EXPECT_EQ(got, (std::vector<std::string>{"forever", "long"}));
}

TEST_P(PylContract, PersistentAndNonPersistentMessagesAreDelivered)
{
    pyl::Destination q = session_.createQueue(UniqueName("modes"));
    pyl::MessageConsumer consumer = session_.createConsumer(q);
    pyl::MessageProducer producer = session_.createProducer(q);
    producer.send(TextMessage(session_, "persistent"), pyl::MessageProducer::Persistent, 4, 60000);
    producer.send(TextMessage(session_, "non-persistent"), pyl::MessageProducer::NonPersistent, 4, 60000);
    pyl::BytesMessage a = consumer.receive(kGenerousMs);
    pyl::BytesMessage b = consumer.receive(kGenerousMs);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(Text(a), "persistent");
    EXPECT_EQ(Text(b), "non-persistent");
}

// Consumers are exclusive: a second consumer on a queue with an open one is
// refused, from the same session or another connection, until the first closes.
TEST_P(PylContract, SecondConsumerOnAQueueIsRefusedUntilTheFirstCloses)
{
    std::string name = UniqueName("exclusive");
    pyl::Destination q = session_.createQueue(name);
    pyl::MessageConsumer first = session_.createConsumer(q);
    pyl::Connection other = Connect();
    pyl::Session s2 = other.createSession(false, 1);
    // Refused from the first consumer's own session, and also from another connection that names
    // the queue by string.
    EXPECT_EQ(ErrorOf([&] { session_.createConsumer(q); }), pyl::ErrQueueInUse);
    EXPECT_EQ(ErrorOf([&] { s2.createConsumer(s2.createQueue(name)); }), pyl::ErrQueueInUse);

    first.close();
    // After the close, a consumer from the other connection takes over. The message sent from this
    // connection must reach it.
    pyl::MessageConsumer second = s2.createConsumer(s2.createQueue(name));
    session_.createProducer(q).send(TextMessage(session_, "to second"), 1, 4, 0);
    pyl::BytesMessage r = second.receive(kGenerousMs);
    ASSERT_FALSE(r.isNull());
    EXPECT_EQ(Text(r), "to second");
}

TEST_P(PylContract, ClosedObjectsRefuseWorkAndCloseTwiceIsHarmless)
{
    pyl::Destination q = session_.createQueue(UniqueName("closed"));
    pyl::MessageConsumer consumer = session_.createConsumer(q);
    consumer.close();
    // A second close must not throw; a throw here would end the test with an unexpected exception.
    consumer.close();
    EXPECT_NE(ErrorOf([&] { consumer.receive(0); }), 0);

    pyl::Session s2 = conn_.createSession(false, 1);
    pyl::MessageConsumer c2 = s2.createConsumer(s2.createQueue(UniqueName("closed2")));
    pyl::MessageProducer p2 = s2.createProducer(q);
    s2.close();
    s2.close();
    // Closing a session must also close the consumer and producer it created.
    EXPECT_NE(ErrorOf([&] { c2.receive(0); }), 0);
    EXPECT_NE(ErrorOf([&] { s2.createTemporaryQueue(); }), 0);
    // The message is built on the still-open session_, so only the closed producer p2 can be the
    // cause of the error.
    EXPECT_NE(ErrorOf([&] { p2.send(TextMessage(session_, "x"), 1, 4, 0); }), 0);
    // The queue of a closed session's consumer takes a new consumer.
    EXPECT_NO_THROW(session_.createConsumer(q));
}

TEST_P(PylContract, ClosingTheConnectionFailsAWaitingReceive)
{
    pyl::Connection other = Connect();
    pyl::Session s2 = other.createSession(false, 1);
    pyl::MessageConsumer consumer = s2.createConsumer(s2.createQueue(UniqueName("closing")));
    // Starts at -1 so a result of 0 can only come from a receive that returned normally.
    std::atomic<int32_t> code{-1};
    Clock::time_point t0 = Clock::now();
    // The 60 s timeout is far longer than the 30 s bound checked below, so passing shows the close
    // woke the receive early.
    std::thread receiver([&] { code = ErrorOf([&] { consumer.receive(kGenerousMs * 6); }); });
    std::this_thread::sleep_for(50ms); // lets the receive start waiting (not needed for the outcome)
    // Detached first so the closing connection's own notification is not counted by TearDown.
    other.setExceptionListener(nullptr);
    other.close();
    receiver.join();
    EXPECT_NE(code.load(), 0) << "receive returned normally after its connection closed";
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kGenerousMs * 3));
    EXPECT_NE(ErrorOf([&] { s2.createQueue("x"); }), 0);
    EXPECT_NE(ErrorOf([&] { other.createSession(false, 1); }), 0);
    // Closing an already closed connection must not throw; TearDown closes it a third time.
    EXPECT_NO_THROW(other.close());
}

// A listener thread blocks in receive and is stopped by closing its consumer
// from another thread: the receive must fail soon, not wait out its time-out.
TEST_P(PylContract, ClosingTheConsumerFailsAWaitingReceive)
{
    pyl::MessageConsumer consumer = session_.createConsumer(session_.createQueue(UniqueName("consumer-close")));
    std::atomic<int32_t> code{-1};
    Clock::time_point t0 = Clock::now();
    // Same timing scheme as the connection-close test: a 60 s receive that must fail within 30 s.
    std::thread receiver([&] { code = ErrorOf([&] { consumer.receive(kGenerousMs * 6); }); });
    std::this_thread::sleep_for(50ms); // lets the receive start waiting (not needed for the outcome)
    consumer.close();
    receiver.join();
    EXPECT_NE(code.load(), 0) << "receive returned normally after its consumer closed";
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kGenerousMs * 3));
}

// A message handed over to send arrives whole; the sender's handle is null
// afterwards, and a second handle of the same message keeps it unchanged.
TEST_P(PylContract, HandedOverMessageArrivesWholeAndOtherHandlesKeepIt)
{
    pyl::Destination q = session_.createQueue(UniqueName("handover"));
    pyl::MessageConsumer consumer = session_.createConsumer(q);
    pyl::MessageProducer producer = session_.createProducer(q);
    const std::string big(200000, 'x');
    // First pass: a 200000-byte body and no second handle. Second pass: a short body with other
    // holding a second handle to the same message.
    for (bool shared : {false, true}) {
        pyl::BytesMessage m = TextMessage(session_, shared ? "kept" : big);
        m.setStringProperty("P", shared ? "s" : "o");
        m.setJMSReplyTo(q);
        pyl::BytesMessage other = shared ? m : pyl::BytesMessage();
        // Handing over with std::move leaves the local handle null, which the next line checks.
        producer.send(std::move(m), 1, 4, 0);
        EXPECT_TRUE(m.isNull());
        pyl::BytesMessage r = consumer.receive(kGenerousMs);
        ASSERT_FALSE(r.isNull()) << shared;
        EXPECT_EQ(Text(r), shared ? "kept" : big);
        // The message has a single property, so the first entry from the iterator is P.
        EXPECT_EQ(r.getProperties().getNext().getString(), shared ? "s" : "o");
        EXPECT_EQ(r.getJMSReplyTo(), q);
        if (shared) {
            EXPECT_EQ(Text(other), "kept");
            // The body is changed through the remaining handle after the send. The received copy
            // must keep its 4 bytes.
            other.writeBytes("+", 1);
            EXPECT_EQ(r.getBodyLength(), 4u) << "the sent message shares its body with the sender's handle";
        }
    }
}

TEST_P(PylContract, StoppedConnectionDeliversOnlyOnceStarted)
{
    pyl::Destination q = session_.createQueue(UniqueName("stopped"));
    pyl::MessageConsumer consumer = session_.createConsumer(q);
    pyl::MessageProducer producer = session_.createProducer(q);
    // Stopping only pauses delivery; the send below must still succeed and the message must wait
    // on the queue.
    conn_.stop();
    producer.send(TextMessage(session_, "one"), 1, 4, 0);
    // 100 ms without a message while stopped. A delivery here would mean stop had no effect.
    EXPECT_TRUE(consumer.receive(100).isNull());
    conn_.start();
    pyl::BytesMessage r = consumer.receive(kGenerousMs);
    ASSERT_FALSE(r.isNull());
    EXPECT_EQ(Text(r), "one");
}

// Several threads create messages and send on one session and one producer at
// once (as the transport's remote access point does); each message arrives
// exactly once and every sender's messages in its order.
TEST_P(PylContract, ConcurrentSendersOnOneSessionLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    pyl::Destination q = session_.createQueue(UniqueName("concurrent"));
    pyl::Connection other = Connect();
    pyl::Session s2 = other.createSession(false, 1);
    // All four threads share this one producer and session s2. The consumer is on a different
    // connection.
    pyl::MessageProducer producer = s2.createProducer(q);
    pyl::MessageConsumer consumer = session_.createConsumer(q);

    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                pyl::BytesMessage m = s2.createBytesMessage();
                // Sender is set before Seq, and the check below reads them in that order, relying
                // on properties keeping their order.
                m.setIntProperty("Sender", t);
                m.setIntProperty("Seq", i);
                m.writeBytes(&i, sizeof i);
                producer.send(m, 1, 4, 0);
            }
        });
    }
    std::map<int32_t, int32_t> next;
    int received = 0;
    // A null receive breaks out instead of asserting. An early return with the sender threads
    // still joinable would call std::terminate. The loop also stops at the first missing message
    // rather than waiting 10 s for each.
    for (; received < kThreads * kEach; ++received) {
        pyl::BytesMessage r = consumer.receive(kGenerousMs);
        if (r.isNull())
            break;
        pyl::Iterator it = r.getProperties();
        int32_t sender = it.getNext().getInt();
        int32_t seq = it.getNext().getInt();
        // next[sender] starts at 0, so each sender's messages must arrive as 0, 1, 2, ... with no
        // gap, duplicate or reordering.
        EXPECT_EQ(seq, next[sender]++) << "sender " << sender;
    }
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(received, kThreads * kEach);
    // After all 400 messages, nothing further may be waiting.
    EXPECT_TRUE(consumer.receive(0).isNull());
}

TEST_P(PylContract, SentMessageIsACopy)
{
    pyl::Destination q = session_.createQueue(UniqueName("copy"));
    pyl::MessageConsumer consumer = session_.createConsumer(q);
    pyl::MessageProducer producer = session_.createProducer(q);
    pyl::BytesMessage m = TextMessage(session_, "first");
    m.setStringProperty("P", "1");
    producer.send(m, 1, 4, 0);
    // Changing the message after the first send must not affect the one already queued. The second
    // send carries "first+" and P = 2.
    m.writeBytes("+", 1);
    m.setStringProperty("P", "2");
    producer.send(m, 1, 4, 0);
    pyl::BytesMessage a = consumer.receive(kGenerousMs);
    pyl::BytesMessage b = consumer.receive(kGenerousMs);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(Text(a), "first");
    // Setting P again keeps its position, so the first property of each received message is P.
    EXPECT_EQ(a.getProperties().getNext().getString(), "1");
    EXPECT_EQ(Text(b), "first+");
    EXPECT_EQ(b.getProperties().getNext().getString(), "2");
}

TEST_P(PylContract, InvalidArgumentsAndNullHandlesAreRefused)
{
    pyl::Destination q = session_.createQueue(UniqueName("args"));
    pyl::MessageProducer producer = session_.createProducer(q);
    pyl::BytesMessage m = TextMessage(session_, "x");
    struct Case {
        int32_t mode, priority;
        int64_t ttl;
    };
    // Mode 0 and 3, priority -1 and 10, and time-to-live -1 are refused. This shows valid modes
    // run 1 to 2 and priorities 0 to 9.
    for (const Case& c : {Case{0, 4, 0}, Case{3, 4, 0}, Case{1, -1, 0}, Case{1, 10, 0}, Case{2, 4, -1}}) {
        EXPECT_EQ(ErrorOf([&] { producer.send(m, c.mode, c.priority, c.ttl); }), pyl::ErrInvalidArgument)
            << c.mode << "/" << c.priority << "/" << c.ttl;
    }
    // Transacted sessions and acknowledge mode 2 are both refused.
    EXPECT_EQ(ErrorOf([&] { conn_.createSession(true, 1); }), pyl::ErrInvalidArgument);
    EXPECT_EQ(ErrorOf([&] { conn_.createSession(false, 2); }), pyl::ErrInvalidArgument);
    EXPECT_EQ(ErrorOf([&] { session_.createQueue(""); }), pyl::ErrInvalidDestination);
    EXPECT_EQ(ErrorOf([&] { session_.createConsumer(pyl::Destination()); }), pyl::ErrInvalidDestination);
    // 2^31 = 2147483648 is one past the int32 maximum, and -2^31-1 is one below its minimum. Both
    // must be refused, not wrapped around.
    EXPECT_EQ(ErrorOf([&] { m.setIntProperty("Big", int64_t(1) << 31); }), pyl::ErrInvalidArgument);
    EXPECT_EQ(ErrorOf([&] { m.setIntProperty("Small", -(int64_t(1) << 31) - 1); }), pyl::ErrInvalidArgument);
    // m has no properties, so asking the iterator for an element fails with the general error.
    EXPECT_EQ(ErrorOf([&] { m.getProperties().getNext(); }), pyl::ErrGeneral);

    // Default-constructed handles are null. Each call on them must fail with ErrNullHandle rather
    // than crash.
    pyl::Connection nc;
    pyl::Session ns;
    pyl::MessageConsumer nmc;
    pyl::MessageProducer nmp;
    pyl::BytesMessage nm;
    pyl::Iterator ni;
    EXPECT_TRUE(nc.isNull() && ns.isNull() && nmc.isNull() && nmp.isNull() && nm.isNull() && ni.isNull());
    EXPECT_EQ(ErrorOf([&] { nc.start(); }), pyl::ErrNullHandle);
    EXPECT_EQ(ErrorOf([&] { ns.createTemporaryQueue(); }), pyl::ErrNullHandle);
    EXPECT_EQ(ErrorOf([&] { nmc.receive(0); }), pyl::ErrNullHandle);
    EXPECT_EQ(ErrorOf([&] { nmp.send(m, 1, 4, 0); }), pyl::ErrNullHandle);
    // A null message passed to a valid producer is also refused with the null-handle code.
    EXPECT_EQ(ErrorOf([&] { producer.send(nm, 1, 4, 0); }), pyl::ErrNullHandle);
    EXPECT_EQ(ErrorOf([&] { nm.getBodyLength(); }), pyl::ErrNullHandle);
    EXPECT_EQ(ErrorOf([&] { ni.hasNext(); }), pyl::ErrNullHandle);
    EXPECT_EQ(ErrorOf([&] { pyl::Destination().getName(); }), pyl::ErrNullHandle);
}
