// The in-process provider: the provider contract, plus its fault injection,
// records and broker-level behaviour; and the provider registry.
#include "platform/pyl/inproc.h"
#include "platform/pyl/provider.h"
#include "pyl_contract/pyl_contract.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

INSTANTIATE_TEST_SUITE_P(Inproc, PylContract, ::testing::Values(pyl_contract::Target{"inproc://contract", "", ""}));

namespace {

using namespace std::chrono_literals;
namespace inproc = pyl::inproc;

constexpr int64_t kGenerousMs = 10000;

template <class F> int32_t ErrorOf(F&& f)
{
    try {
        f();
    } catch (const pyl::Exception& e) {
        return e.getErrorCode();
    }
    return 0;
}

pyl::BytesMessage TextMessage(pyl::Session& s, const std::string& text)
{
    pyl::BytesMessage m = s.createBytesMessage();
    m.writeBytes(text.data(), text.size());
    return m;
}

std::string Text(pyl::BytesMessage m)
{
    std::string out(m.getBodyLength(), '\0');
    std::size_t n = 0;
    m.readBytes(out.data(), out.size(), n);
    return out;
}

// Each test uses its own broker, named after the test.
std::string BrokerName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Hands each exception-listener call to the test: the exception, and the
// thread it came on.
class RecordingListener : public pyl::ExceptionListener {
public:
    void onException(std::unique_ptr<pyl::Exception> e) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.push_back(e->getErrorCode());
        threads_.push_back(std::this_thread::get_id());
        cv_.notify_all();
    }
    // Waits (generously) for the n-th call.
    bool WaitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(kGenerousMs), [&] { return codes_.size() >= n; });
    }
    std::vector<int32_t> Codes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return codes_;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<int32_t> codes_;
    std::vector<std::thread::id> threads_;
};

class InprocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        broker_ = BrokerName();
        inproc::Reset(broker_);
        inproc::RecordConnections(broker_, true);
        conn_ = Connect();
        session_ = conn_.createSession(false, 1);
    }
    void TearDown() override
    {
        for (auto& c : conns_) {
            c.setExceptionListener(nullptr);
            c.close();
        }
    }
    pyl::Connection Connect()
    {
        pyl::InitialContext ctx("inproc://" + broker_);
        pyl::Connection c = ctx.lookup("ZEBQueueConnectionFactory")->createConnection();
        conns_.push_back(c);
        c.start();
        return c;
    }

    std::string broker_;
    pyl::Connection conn_;
    pyl::Session session_;
    std::vector<pyl::Connection> conns_;
};

// Every operation with a fault hook fails once with ErrInjected when armed,
// and works again on the next call.
TEST_F(InprocTest, InjectedFaultFailsExactlyTheNextCallOfItsOperation)
{
    pyl::Destination q = session_.createQueue("Q");
    pyl::MessageProducer producer = session_.createProducer(q);
    pyl::MessageConsumer consumer = session_.createConsumer(q);
    pyl::BytesMessage m = TextMessage(session_, "m");
    const std::string url = "inproc://" + broker_;
    struct Case {
        inproc::Op op;
        const char* name;
        std::function<void()> call;
    };
    int created = 0;
    const Case cases[] = {
        {inproc::Op::Lookup, "lookup", [&] { pyl::InitialContext(url).lookup("F"); }},
        {inproc::Op::Connection, "connection",
         [&] { conns_.push_back(pyl::InitialContext(url).lookup("F")->createConnection()); }},
        {inproc::Op::Start, "start", [&] { conn_.start(); }},
        {inproc::Op::Session, "session", [&] { conn_.createSession(false, 1); }},
        {inproc::Op::Queue, "queue", [&] { session_.createQueue("Q2"); }},
        {inproc::Op::TemporaryQueue, "temporary queue", [&] { session_.createTemporaryQueue(); }},
        {inproc::Op::Consumer, "consumer",
         [&] { session_.createConsumer(session_.createQueue("C" + std::to_string(++created))); }},
        {inproc::Op::Producer, "producer", [&] { session_.createProducer(q); }},
        {inproc::Op::Message, "message", [&] { session_.createBytesMessage(); }},
        {inproc::Op::Send, "send", [&] { producer.send(m, 1, 4, 0); }},
        {inproc::Op::Receive, "receive", [&] { consumer.receive(0); }},
    };
    for (const Case& c : cases) {
        inproc::FailNext(broker_, c.op);
        EXPECT_EQ(ErrorOf(c.call), pyl::ErrInjected) << c.name;
        EXPECT_EQ(ErrorOf(c.call), 0) << c.name;
    }
    // A count fails that many calls.
    inproc::FailNext(broker_, inproc::Op::Send, 2);
    EXPECT_EQ(ErrorOf([&] { producer.send(m, 1, 4, 0); }), pyl::ErrInjected);
    EXPECT_EQ(ErrorOf([&] { producer.send(m, 1, 4, 0); }), pyl::ErrInjected);
    EXPECT_EQ(ErrorOf([&] { producer.send(m, 1, 4, 0); }), 0);
}

TEST_F(InprocTest, QueueBoundFaultHitsOnlyThatQueue)
{
    inproc::FailNext(broker_, inproc::Op::Queue, 1, "NAMED");
    EXPECT_EQ(ErrorOf([&] { session_.createQueue("OTHER"); }), 0);
    EXPECT_EQ(ErrorOf([&] { session_.createQueue("NAMED"); }), pyl::ErrInjected);
    EXPECT_EQ(ErrorOf([&] { session_.createQueue("NAMED"); }), 0);

    pyl::MessageConsumer a = session_.createConsumer(session_.createQueue("A"));
    pyl::MessageConsumer b = session_.createConsumer(session_.createQueue("B"));
    inproc::FailNext(broker_, inproc::Op::Receive, 1, "B");
    EXPECT_EQ(ErrorOf([&] { a.receive(0); }), 0);
    try {
        b.receive(0);
        ADD_FAILURE() << "receive on B did not fail";
    } catch (const pyl::Exception& e) {
        EXPECT_EQ(e.getErrorCode(), pyl::ErrInjected);
        EXPECT_EQ(e.getErrorData(), "B");
        EXPECT_NE(e.getErrorString().find("receive"), std::string::npos);
    }
}

TEST_F(InprocTest, RefusedConnectionsAreRecordedWithCredentialsAndProperties)
{
    pyl::InitialContext ctx("inproc://" + broker_);
    std::unique_ptr<pyl::ConnectionFactory> f = ctx.lookup("ZEBQueueConnectionFactory");
    f->setIntProperty("PYLC_CONNECTION_TYPE", 1);
    f->setStringProperty("PYLC_VHK_HOST_NAME", "bus-host");
    f->setIntProperty("PYLC_VHK_PORT", 7276);

    inproc::RefuseConnections(broker_, true);
    try {
        f->createConnection("operator", "s3cret-pw");
        ADD_FAILURE() << "connection not refused";
    } catch (const pyl::Exception& e) {
        EXPECT_EQ(e.getErrorCode(), pyl::ErrConnectionRefused);
        EXPECT_EQ(std::string(e.getErrorString() + e.getErrorData()).find("s3cret-pw"), std::string::npos);
    }
    inproc::RefuseConnections(broker_, false);
    conns_.push_back(f->createConnection("operator", "s3cret-pw"));

    std::vector<inproc::ConnectionRecord> r = inproc::Connections(broker_);
    ASSERT_EQ(r.size(), 3u); // the fixture's, the refused one, the accepted one
    EXPECT_FALSE(r[0].withCredentials);
    EXPECT_FALSE(r[0].refused);
    EXPECT_TRUE(r[0].factoryProperties.empty());
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(r[i].refused, i == 1);
        EXPECT_TRUE(r[i].withCredentials);
        EXPECT_EQ(r[i].userId, "operator");
        EXPECT_TRUE(r[i].withPassword);
        ASSERT_EQ(r[i].factoryProperties.size(), 3u);
        EXPECT_EQ(r[i].factoryProperties[0].name, "PYLC_CONNECTION_TYPE");
        EXPECT_TRUE(r[i].factoryProperties[0].isInt);
        EXPECT_EQ(r[i].factoryProperties[0].intValue, 1);
        EXPECT_EQ(r[i].factoryProperties[1].name, "PYLC_VHK_HOST_NAME");
        EXPECT_FALSE(r[i].factoryProperties[1].isInt);
        EXPECT_EQ(r[i].factoryProperties[1].stringValue, "bus-host");
        EXPECT_EQ(r[i].factoryProperties[2].intValue, 7276);
    }
}

// Recording is off until a test turns it on, keeps only the last
// kMaxConnectionRecords calls, and Reset turns it off again.
TEST(InprocRecords, ConnectionsAreRecordedOnlyWhenAskedAndBounded)
{
    const std::string broker = "InprocRecords.bounded";
    inproc::Reset(broker);
    pyl::InitialContext ctx("inproc://" + broker);
    std::unique_ptr<pyl::ConnectionFactory> f = ctx.lookup("F");
    f->createConnection("off", "pw").close();
    EXPECT_TRUE(inproc::Connections(broker).empty());

    inproc::RecordConnections(broker, true);
    const std::size_t made = inproc::kMaxConnectionRecords + 3;
    for (std::size_t i = 0; i < made; ++i)
        f->createConnection("user" + std::to_string(i), i % 2 == 0 ? "pw" : "").close();
    std::vector<inproc::ConnectionRecord> r = inproc::Connections(broker);
    ASSERT_EQ(r.size(), inproc::kMaxConnectionRecords);
    EXPECT_EQ(r.front().userId, "user3"); // the oldest went first
    EXPECT_EQ(r.back().userId, "user" + std::to_string(made - 1));
    EXPECT_FALSE(r.front().withPassword);
    EXPECT_TRUE(r.back().withPassword);

    inproc::Reset(broker);
    f->createConnection().close();
    EXPECT_TRUE(inproc::Connections(broker).empty());
}

// A dropped connection: its listener is called once, on the provider's
// thread; a receive already waiting fails, and so does everything after; its
// temporary queues go and its consumers' queues take new consumers; messages
// on permanent queues stay.
TEST_F(InprocTest, DroppedConnectionCallsListenerAndFailsEveryReceive)
{
    RecordingListener listener;
    conn_.setExceptionListener(&listener);
    pyl::Destination q = session_.createQueue("EVENTS");
    pyl::Destination tmp = session_.createTemporaryQueue();
    pyl::MessageConsumer waiting = session_.createConsumer(q);
    pyl::MessageConsumer tmpConsumer = session_.createConsumer(tmp);

    std::promise<int32_t> waitingCode;
    std::thread receiver([&] { waitingCode.set_value(ErrorOf([&] { waiting.receive(kGenerousMs * 6); })); });
    pyl::Connection other = Connect();
    pyl::Session s2 = other.createSession(false, 1);
    // Drop both; the listener is only on the first.
    EXPECT_EQ(inproc::DropConnections(broker_), 2);
    receiver.join();
    EXPECT_EQ(waitingCode.get_future().get(), pyl::ErrConnectionLost);

    ASSERT_TRUE(listener.WaitFor(1));
    EXPECT_EQ(listener.Codes(), std::vector<int32_t>{pyl::ErrConnectionLost});
    EXPECT_NE(listener.Threads()[0], std::this_thread::get_id());
    EXPECT_NE(listener.Threads()[0], receiver.get_id());

    EXPECT_EQ(ErrorOf([&] { tmpConsumer.receive(0); }), pyl::ErrConnectionLost);
    EXPECT_EQ(ErrorOf([&] { session_.createQueue("X"); }), pyl::ErrConnectionLost);
    EXPECT_EQ(ErrorOf([&] { conn_.createSession(false, 1); }), pyl::ErrConnectionLost);
    EXPECT_EQ(ErrorOf([&] { s2.createBytesMessage(); }), pyl::ErrConnectionLost);
    EXPECT_EQ(inproc::QueueDepth(broker_, tmp.getName()), -1);
    EXPECT_EQ(inproc::GetCounters(broker_).openConnections, 0);

    // A new connection takes over the permanent queue; a reply to the gone
    // temporary queue is dropped and counted.
    pyl::Connection fresh = Connect();
    pyl::Session s3 = fresh.createSession(false, 1);
    pyl::MessageConsumer takeover = s3.createConsumer(s3.createQueue("EVENTS"));
    s3.createProducer(q).send(TextMessage(s3, "still here"), 1, 4, 0);
    s3.createProducer(tmp).send(TextMessage(s3, "nobody"), 1, 4, 0);
    pyl::BytesMessage r = takeover.receive(kGenerousMs);
    ASSERT_FALSE(r.isNull());
    EXPECT_EQ(Text(r), "still here");
    EXPECT_EQ(inproc::GetCounters(broker_).undeliverable, 1);
    // Closing a dropped connection is harmless and calls no listener again.
    conn_.close();
    EXPECT_EQ(listener.Codes().size(), 1u);
}

// A listener being removed while its callback runs: the removal returns only
// after the callback has ended, so the caller may delete the listener.
TEST_F(InprocTest, RemovingTheListenerWaitsForARunningCallback)
{
    struct BlockingListener : pyl::ExceptionListener {
        std::promise<void> entered;
        std::shared_future<void> release;
        std::atomic<bool> done{false};
        void onException(std::unique_ptr<pyl::Exception>) override
        {
            entered.set_value();
            release.wait();
            done = true;
        }
    };
    std::promise<void> release;
    auto listener = std::make_unique<BlockingListener>();
    listener->release = release.get_future().share();
    conn_.setExceptionListener(listener.get());
    inproc::DropConnections(broker_);
    listener->entered.get_future().wait();

    std::atomic<bool> doneWhenRemoved{false};
    std::thread remover([&] {
        conn_.setExceptionListener(nullptr);
        doneWhenRemoved = listener->done.load();
    });
    std::this_thread::sleep_for(20ms); // lets the remover reach its wait (not needed for the outcome)
    release.set_value();
    remover.join();
    EXPECT_TRUE(doneWhenRemoved.load());
    listener.reset();
}

TEST_F(InprocTest, ListenerMayRemoveItselfFromItsCallback)
{
    struct SelfRemoving : pyl::ExceptionListener {
        pyl::Connection conn;
        std::promise<void> done;
        void onException(std::unique_ptr<pyl::Exception>) override
        {
            conn.setExceptionListener(nullptr);
            done.set_value();
        }
    } listener;
    listener.conn = conn_;
    conn_.setExceptionListener(&listener);
    inproc::DropConnections(broker_);
    EXPECT_EQ(listener.done.get_future().wait_for(std::chrono::milliseconds(kGenerousMs)), std::future_status::ready);
    listener.conn = pyl::Connection();
}

TEST_F(InprocTest, RestartKeepsOnlyPersistentMessages)
{
    pyl::Destination q = session_.createQueue("DURABLE");
    pyl::MessageProducer p = session_.createProducer(q);
    p.send(TextMessage(session_, "n1"), pyl::MessageProducer::NonPersistent, 4, 0);
    p.send(TextMessage(session_, "p1"), pyl::MessageProducer::Persistent, 4, 0);
    p.send(TextMessage(session_, "n2"), pyl::MessageProducer::NonPersistent, 9, 0);
    p.send(TextMessage(session_, "p2"), pyl::MessageProducer::Persistent, 0, 0);
    inproc::Restart(broker_);
    EXPECT_EQ(ErrorOf([&] { p.send(TextMessage(session_, "x"), 1, 4, 0); }), pyl::ErrConnectionLost);
    EXPECT_EQ(inproc::QueueDepth(broker_, "DURABLE"), 2);

    pyl::Connection fresh = Connect();
    pyl::Session s = fresh.createSession(false, 1);
    pyl::MessageConsumer c = s.createConsumer(s.createQueue("DURABLE"));
    pyl::BytesMessage a = c.receive(kGenerousMs);
    pyl::BytesMessage b = c.receive(kGenerousMs);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(Text(a), "p1");
    EXPECT_EQ(Text(b), "p2");
    EXPECT_TRUE(c.receive(0).isNull());
}

TEST_F(InprocTest, SendRecordsAndCounters)
{
    pyl::Destination q = session_.createQueue("REQ");
    pyl::Destination tmp = session_.createTemporaryQueue();
    pyl::MessageProducer p = session_.createProducer(q);
    p.send(TextMessage(session_, "unrecorded"), 1, 4, 0);
    inproc::RecordSends(broker_, true);
    pyl::BytesMessage m = TextMessage(session_, "hello");
    m.setJMSReplyTo(tmp);
    p.send(m, pyl::MessageProducer::Persistent, 9, 60000);
    p.send(TextMessage(session_, "gone soon"), 1, 0, 1);

    std::vector<inproc::SendRecord> s = inproc::Sends(broker_);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].queue, "REQ");
    EXPECT_EQ(s[0].deliveryMode, 2);
    EXPECT_EQ(s[0].priority, 9);
    EXPECT_EQ(s[0].timeToLiveMs, 60000);
    EXPECT_EQ(s[0].bodyLength, 5u);
    EXPECT_EQ(s[0].replyTo, tmp.getName());
    EXPECT_EQ(s[1].replyTo, "");
    EXPECT_EQ(inproc::QueueDepth(broker_, "REQ"), 3);
    EXPECT_EQ(inproc::QueueDepth(broker_, tmp.getName()), 0);
    EXPECT_EQ(inproc::QueueDepth(broker_, "NONE"), -1);

    std::this_thread::sleep_for(20ms); // the 1 ms message expires
    pyl::MessageConsumer c = session_.createConsumer(q);
    EXPECT_FALSE(c.receive(kGenerousMs).isNull());
    EXPECT_FALSE(c.receive(kGenerousMs).isNull());
    EXPECT_TRUE(c.receive(0).isNull());
    inproc::Counters n = inproc::GetCounters(broker_);
    EXPECT_EQ(n.sent, 3);
    EXPECT_EQ(n.delivered, 2);
    EXPECT_EQ(n.expired, 1);
    EXPECT_EQ(n.openConnections, 1);
}

TEST_F(InprocTest, ClosingAConnectionDeletesItsTemporaryQueues)
{
    pyl::Connection other = Connect();
    pyl::Session s = other.createSession(false, 1);
    pyl::Destination tmp = s.createTemporaryQueue();
    EXPECT_EQ(inproc::QueueDepth(broker_, tmp.getName()), 0);
    other.close();
    EXPECT_EQ(inproc::QueueDepth(broker_, tmp.getName()), -1);
    EXPECT_EQ(ErrorOf([&] { session_.createConsumer(tmp); }), pyl::ErrInvalidDestination);
}

TEST_F(InprocTest, DroppingTheLastHandlesFreesTheConsumer)
{
    pyl::Destination q = session_.createQueue("Q");
    {
        pyl::Session s = conn_.createSession(false, 1);
        pyl::MessageConsumer c = s.createConsumer(q);
    }
    EXPECT_EQ(ErrorOf([&] { session_.createConsumer(q); }), 0);
}

TEST_F(InprocTest, BrokersAreSeparatedByName)
{
    session_.createProducer(session_.createQueue("SHARED")).send(TextMessage(session_, "a"), 1, 4, 0);
    pyl::InitialContext ctx("inproc://" + broker_ + ".other");
    pyl::Connection c = ctx.lookup("ZEBQueueConnectionFactory")->createConnection();
    conns_.push_back(c);
    c.start();
    pyl::Session s = c.createSession(false, 1);
    EXPECT_TRUE(s.createConsumer(s.createQueue("SHARED")).receive(0).isNull());
    EXPECT_EQ(inproc::QueueDepth(broker_, "SHARED"), 1);
}

TEST(PylRegistry, ProviderIsChosenByTheUrlScheme)
{
    struct Case {
        const char* url;
        int32_t code;
    };
    for (const Case& c :
         {Case{"", pyl::ErrInvalidUrl}, Case{"inproc", pyl::ErrInvalidUrl}, Case{"://x", pyl::ErrInvalidUrl},
          Case{"1x://y", pyl::ErrInvalidUrl}, Case{"nosuch://host", pyl::ErrNoProvider}, Case{"INPROC://Registry", 0},
          Case{"inproc://", 0}}) {
        EXPECT_EQ(ErrorOf([&] { pyl::InitialContext{c.url}; }), c.code) << c.url;
    }
    EXPECT_EQ(ErrorOf([] { pyl::InitialContext("inproc://Registry").lookup(""); }), pyl::ErrNameNotFound);

    // A registered provider serves its scheme (here: an alias of a broker).
    inproc::Reset("Registry.alias");
    inproc::RecordConnections("Registry.alias", true);
    pyl::provider::RegisterProvider(
        "Alias", [](const pyl::String&) { return pyl::provider::OpenContext("inproc://Registry.alias"); });
    pyl::Connection c = pyl::InitialContext("alias://anything").lookup("F")->createConnection();
    EXPECT_EQ(inproc::Connections("Registry.alias").size(), 1u);
    c.close();
}

TEST(PylRegistry, RedactUrlHidesThePassword)
{
    using pyl::provider::RedactUrl;
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"amqp://user:pw@host:5672/vhost", "amqp://user:******@host:5672/vhost"},
        {"amqp://user:pw@host", "amqp://user:******@host"},
        {"amqp://user:p%40w@[::1]:5672/?heartbeat=5", "amqp://user:******@[::1]:5672/?heartbeat=5"},
        {"amqp://user:p@w@host", "amqp://user:******@host"},
        {"amqp://user:@host", "amqp://user:******@host"},
        {"inproc://user:pw@broker", "inproc://user:******@broker"},
        // A password with a character that ends the host part early.
        {"amqp://user:p/w@host/vhost", "amqp://user:******@host/vhost"},
        {"amqp://user:p?w@host", "amqp://user:******@host"},
        {"amqp://user:p#w@host", "amqp://user:******@host"},
        // Nothing to hide.
        {"amqp://host:5672", "amqp://host:5672"},
        {"amqp://host:5672/v@x", "amqp://host:5672/v@x"},
        {"amqp://user@host:5672", "amqp://user@host:5672"},
        {"amqp://[::1]:5672/vhost", "amqp://[::1]:5672/vhost"},
        {"file:///a/b@c:d", "file:///a/b@c:d"},
        {"inproc://broker", "inproc://broker"},
        {"user:pw@host", "user:******@host"}, // scheme left out
        {"host:5672", "host:5672"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RedactUrl(c.url), c.shown) << c.url;
    try {
        pyl::InitialContext("nosuch://user:topsecret@host");
        ADD_FAILURE();
    } catch (const pyl::Exception& e) {
        EXPECT_EQ(e.getErrorData().find("topsecret"), std::string::npos);
    }
}

TEST(PylException, CarriesCodeTextDataAndLinkedException)
{
    pyl::Exception inner(pyl::ErrConnectionLost, "socket closed", "peer reset");
    pyl::Exception outer(pyl::ErrGeneral, "send failed", "queue A", inner);
    pyl::Exception copy = outer;
    EXPECT_EQ(copy.getErrorCode(), pyl::ErrGeneral);
    EXPECT_EQ(copy.getErrorString(), "send failed");
    EXPECT_STREQ(copy.what(), "send failed");
    EXPECT_EQ(copy.getErrorData(), "queue A");
    ASSERT_NE(copy.getLinkedException(), nullptr);
    EXPECT_EQ(copy.getLinkedException()->getErrorString(), "socket closed");
    EXPECT_EQ(copy.getLinkedException()->getLinkedException(), nullptr);
    EXPECT_EQ(inner.getLinkedException(), nullptr);
}

TEST(PylDestination, TextFormsAndNull)
{
    EXPECT_EQ(pyl::Destination(pyl::Destination::Queue, "A").toString(), "queue://A");
    EXPECT_EQ(pyl::Destination(pyl::Destination::TemporaryQueue, "T").toString(), "temporary-queue://T");
    EXPECT_EQ(pyl::Destination().toString(), "null");
    EXPECT_TRUE(pyl::Destination().isNull());
}

} // namespace
