// The AMQP provider when its broker goes away: stopped, killed or silent past
// the heartbeat, the connection fails once (exception listener, then
// ErrConnectionLost everywhere) and nothing reconnects by itself; a new
// connection works once the broker is back. Persistent messages on durable
// queues survive a restart. Runs a RabbitMQ node of its own (scripts/broker).
#include "platform/pyl/pyl.h"
#include "private_broker_test.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int64_t kGenerousMs = 10000;

class CountingListener : public pyl::ExceptionListener {
public:
    void onException(std::unique_ptr<pyl::Exception> e) override
    {
        std::lock_guard<std::mutex> lock(m_);
        ++calls_;
        code_ = e->getErrorCode();
        cv_.notify_all();
    }
    // Waits for the first call; false when none came in time.
    bool WaitCalled(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, bound, [&] { return calls_ > 0; });
    }
    int calls()
    {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }
    int32_t code()
    {
        std::lock_guard<std::mutex> lock(m_);
        return code_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int calls_ = 0;
    int32_t code_ = 0;
};

template <class F> int32_t ErrorOf(F&& f)
{
    try {
        f();
    } catch (const pyl::Exception& e) {
        return e.getErrorCode();
    }
    return 0;
}

std::string Text(const pyl::BytesMessage& m)
{
    pyl::BytesMessage copy = m;
    std::string s(copy.getBodyLength(), '\0');
    std::size_t n = 0;
    if (!s.empty())
        copy.readBytes(s.data(), s.size(), n);
    return s;
}

pyl::BytesMessage TextMessage(pyl::Session& s, const std::string& text)
{
    pyl::BytesMessage m = s.createBytesMessage();
    m.writeBytes(text.data(), text.size());
    return m;
}

// The processes of the connections the node accepted, as its log names them ("<0.702.0>").
std::vector<std::string> AcceptedConnections(const std::vector<std::string>& log)
{
    const std::string accepting = "accepting AMQP connection ";
    std::vector<std::string> processes;
    for (const std::string& line : log) {
        const std::size_t at = line.find(accepting);
        if (at == std::string::npos)
            continue;
        const std::size_t from = at + accepting.size();
        processes.push_back(line.substr(from, line.find(' ', from) - from));
    }
    return processes;
}

class PylAmqpRestart : public holtar_test::PrivateBrokerTest {
protected:
    void TearDown() override
    {
        if (broker_ && paused_)
            broker_->Resume();
        if (broker_ && down_) {
            EXPECT_TRUE(broker_->Start()) << broker_->error();
        }
    }

    // A connection to the running node. Its login is bounded by a few seconds
    // (the provider's connect bound), which a node sharing its cores with a
    // build can run past: tried again for up to a minute, as a client would.
    pyl::Connection Connect(const std::string& query = std::string())
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            try {
                pyl::InitialContext ctx(broker_->url(query));
                pyl::Connection c =
                    ctx.lookup("ZEBQueueConnectionFactory")->createConnection(broker_->user(), broker_->password());
                c.start();
                return c;
            } catch (const pyl::Exception& e) {
                if (e.getErrorCode() != pyl::ErrConnectionRefused || std::chrono::steady_clock::now() > deadline)
                    throw;
            }
        }
    }

    // After a failure: a waiting receive ended with ErrConnectionLost, and so do
    // sends, new sessions and new consumers; close is harmless.
    void ExpectFailedEverywhere(pyl::Connection& c, pyl::Session& s, pyl::MessageProducer& p,
                                std::atomic<int32_t>& waitingReceive)
    {
        EXPECT_EQ(waitingReceive.load(), pyl::ErrConnectionLost);
        EXPECT_EQ(ErrorOf([&] { p.send(TextMessage(s, "after"), 1, 4, 0); }), pyl::ErrConnectionLost);
        EXPECT_EQ(ErrorOf([&] { s.createTemporaryQueue(); }), pyl::ErrConnectionLost);
        EXPECT_EQ(ErrorOf([&] { c.createSession(false, 1); }), pyl::ErrConnectionLost);
        EXPECT_NO_THROW(c.close());
    }

    // A round trip on a fresh connection.
    void ExpectRoundTrip()
    {
        pyl::Connection c = Connect();
        pyl::Session s = c.createSession(false, 1);
        pyl::Destination q = s.createTemporaryQueue();
        pyl::MessageConsumer in = s.createConsumer(q);
        s.createProducer(q).send(TextMessage(s, "again"), 1, 4, 0);
        pyl::BytesMessage r = in.receive(kGenerousMs);
        ASSERT_FALSE(r.isNull());
        EXPECT_EQ(Text(r), "again");
        c.close();
    }

    // Runs the scenario: a listening consumer, then lose(), then the checks.
    template <class Lose> void LoseTheBroker(const std::string& query, Lose lose, std::chrono::milliseconds bound)
    {
        CountingListener listener;
        pyl::Connection c = Connect(query);
        c.setExceptionListener(&listener);
        pyl::Session s = c.createSession(false, 1);
        pyl::Destination q = s.createTemporaryQueue();
        pyl::MessageConsumer in = s.createConsumer(q);
        pyl::MessageProducer p = s.createProducer(q);
        std::atomic<int32_t> waitingReceive{-1};
        std::thread receiver([&] { waitingReceive = ErrorOf([&] { in.receive(kGenerousMs * 9); }); });

        const bool lost = lose();
        const bool called = lost && listener.WaitCalled(bound);
        if (!called)
            c.close(); // ends the waiting receive
        receiver.join();
        ASSERT_TRUE(lost) << broker_->error();
        ASSERT_TRUE(called) << "exception listener not called";
        EXPECT_EQ(listener.code(), pyl::ErrConnectionLost);
        ExpectFailedEverywhere(c, s, p, waitingReceive);
        c.setExceptionListener(nullptr);
        EXPECT_EQ(listener.calls(), 1);
    }

    bool down_ = false;
    bool paused_ = false;
};

TEST_F(PylAmqpRestart, StoppedBrokerFailsTheConnectionOnceAndANewOneWorksWhenItIsBack)
{
    LoseTheBroker(
        "",
        [&] {
            down_ = true;
            return broker_->Stop();
        },
        30s);
    ASSERT_TRUE(broker_->Start()) << broker_->error();
    down_ = false;
    ExpectRoundTrip();
}

TEST_F(PylAmqpRestart, KilledBrokerFailsTheConnection)
{
    LoseTheBroker(
        "",
        [&] {
            down_ = true;
            return broker_->Kill();
        },
        30s);
    ASSERT_TRUE(broker_->Start()) << broker_->error();
    down_ = false;
    ExpectRoundTrip();
}

// A broker that keeps its socket open but says nothing is found out by the
// heartbeat (1 s here: the connection fails after two silent intervals, with
// a receive waiting on it; the bound leaves a loaded machine a few seconds more).
TEST_F(PylAmqpRestart, SilentBrokerFailsTheConnectionPastTheHeartbeat)
{
    LoseTheBroker(
        "?heartbeat=1",
        [&] {
            paused_ = true;
            return broker_->Pause();
        },
        10s);
    ASSERT_TRUE(broker_->Resume());
    paused_ = false;
    ExpectRoundTrip();
}

// A receive that waits three heartbeats on a connection carrying nothing else
// reads the socket itself: the broker's heartbeats it reads there keep the
// connection alive, and its queue still delivers afterwards. (5 s: the node,
// which sends one every half interval, may be starved for seconds by a build.)
TEST_F(PylAmqpRestart, AQuietConnectionOutlivesThreeHeartbeats)
{
    constexpr int kHeartbeatS = 5;
    const std::size_t logMark = broker_->LogLines(0).size();
    CountingListener listener;
    pyl::Connection c = Connect("?heartbeat=" + std::to_string(kHeartbeatS));
    c.setExceptionListener(&listener);
    pyl::Session s = c.createSession(false, 1);
    pyl::Destination q = s.createTemporaryQueue();
    pyl::MessageConsumer in = s.createConsumer(q);

    EXPECT_TRUE(in.receive(3 * kHeartbeatS * 1000 + 500).isNull());
    s.createProducer(q).send(TextMessage(s, "still here"), 1, 4, 0);
    pyl::BytesMessage r = in.receive(kGenerousMs);
    ASSERT_FALSE(r.isNull()) << "the quiet connection's queue no longer delivers";
    EXPECT_EQ(Text(r), "still here");

    EXPECT_EQ(listener.calls(), 0) << "the quiet connection was failed";
    c.setExceptionListener(nullptr);
    c.close();
    // Nor did the node see it dropped. It logs a drop under the connection's
    // own process; the latest one it accepted is this test's, and an earlier
    // test's connection may still be logging its end.
    const std::vector<std::string> log = broker_->LogLines(logMark);
    const std::vector<std::string> opened = AcceptedConnections(log);
    ASSERT_FALSE(opened.empty()) << "the node did not log the connection's opening";
    for (const std::string& line : log) {
        if (line.find("] " + opened.back() + " ") != std::string::npos) {
            EXPECT_EQ(line.find("unexpectedly closed"), std::string::npos) << line;
        }
    }
}

TEST_F(PylAmqpRestart, PersistentMessageOnADurableQueueSurvivesARestart)
{
    const std::string name = "pylrestart." + std::to_string(::getpid()) + ".durable";
    {
        pyl::Connection c = Connect();
        pyl::Session s = c.createSession(false, 1);
        pyl::MessageProducer p = s.createProducer(s.createQueue(name));
        p.send(TextMessage(s, "kept"), pyl::MessageProducer::Persistent, 4, 0);
        p.send(TextMessage(s, "maybe"), pyl::MessageProducer::NonPersistent, 4, 0);
        c.close();
    }
    down_ = true;
    ASSERT_TRUE(broker_->Stop()) << broker_->error();
    ASSERT_TRUE(broker_->Start()) << broker_->error();
    down_ = false;

    pyl::Connection c = Connect();
    pyl::Session s = c.createSession(false, 1);
    pyl::MessageConsumer in = s.createConsumer(s.createQueue(name));
    pyl::BytesMessage r = in.receive(kGenerousMs);
    ASSERT_FALSE(r.isNull()) << "the persistent message did not survive";
    EXPECT_EQ(Text(r), "kept");
    // A non-persistent message need not survive; nothing else may appear.
    for (pyl::BytesMessage more = in.receive(500); !more.isNull(); more = in.receive(500))
        EXPECT_EQ(Text(more), "maybe");
    c.close();
}

} // namespace
