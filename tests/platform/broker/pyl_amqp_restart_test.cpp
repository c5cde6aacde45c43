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

    pyl::Connection Connect(const std::string& query = std::string())
    {
        pyl::InitialContext ctx(broker_->url(query));
        pyl::Connection c =
            ctx.lookup("ZEBQueueConnectionFactory")->createConnection(broker_->user(), broker_->password());
        c.start();
        return c;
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
// heartbeat (1 s here: the connection fails after two silent intervals).
TEST_F(PylAmqpRestart, SilentBrokerFailsTheConnectionPastTheHeartbeat)
{
    LoseTheBroker(
        "?heartbeat=1",
        [&] {
            paused_ = true;
            return broker_->Pause();
        },
        30s);
    ASSERT_TRUE(broker_->Resume());
    paused_ = false;
    ExpectRoundTrip();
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
