// The client object's delivery of replies and model-change events to its
// container, over the in-process provider with the simulated registrar and
// session manager: order, the end at shutdown, the event queue held by
// another consumer, and the event handlers added with or without a queue.
#include "Interfaces/Common/ClientObject/ZEBClientObject.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.h"

using namespace holtar_test;
namespace inproc = pyl::inproc;

namespace {

// Holds the message thread inside the container on one reply until released.
class Gate {
public:
    void Enter()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::milliseconds(kGenerousMs), [this] { return m_open; });
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kGenerousMs), [this] { return m_entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

class ClientDeliveryTest : public ClientObjectFixture {
protected:
    // Bodies the container was given, in order ("container:Message:" or
    // "container:EventMessage:" calls).
    std::vector<std::string> delivered(const std::string& prefix)
    {
        std::vector<std::string> bodies;
        for (const std::string& name : m_log.Names())
            if (name.rfind(prefix, 0) == 0)
                bodies.push_back(name.substr(prefix.size()));
        return bodies;
    }
    // Waits until the broker handed every message of the queue to its consumer.
    bool drained(const std::string& queue)
    {
        return eventually([&] { return inproc::QueueDepth(m_broker, queue) == 0; });
    }
};

const std::string kReply = "container:Message:";
const std::string kEvent = "container:EventMessage:";

// ------------------------------------------------------------------ replies

TEST_F(ClientDeliveryTest, RepliesQueuedWhileTheContainerIsBusyArriveInOrder)
{
    Gate gate;
    ClientGuard guard(m_client);
    client().SetMessageHook([&gate](const std::string& body) {
        if (body == "first")
            gate.Enter();
    });
    connect();
    RawPeer peer(m_url);
    const std::string queue = replyQueue();
    peer.SendToTemporary(queue, "first");
    ASSERT_TRUE(gate.WaitEntered());
    std::vector<std::string> expected = {"first"};
    for (int i = 1; i <= 10; ++i) {
        expected.push_back("r" + std::to_string(i));
        peer.SendToTemporary(queue, expected.back());
    }
    ASSERT_TRUE(drained(queue));
    gate.Open();
    ASSERT_TRUE(m_log.WaitCount(kReply + "r10", 1, kGenerousMs));
    EXPECT_EQ(delivered(kReply), expected);
    // All on the message thread: neither the test's thread nor a listener's
    // (the listener never waits for the container).
    std::thread::id thread;
    for (const CallLog::Call& call : m_log.Calls()) {
        if (call.what.rfind(kReply, 0) != 0)
            continue;
        if (thread == std::thread::id())
            thread = call.thread;
        EXPECT_EQ(call.thread, thread);
    }
    EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(ClientDeliveryTest, RepliesStillQueuedAtShutdownReachNobody)
{
    Gate gate;
    ClientGuard guard(m_client);
    client().SetMessageHook([&gate](const std::string& body) {
        if (body == "hold")
            gate.Enter();
    });
    connect();
    RawPeer peer(m_url);
    const std::string queue = replyQueue();
    peer.SendToTemporary(queue, "hold");
    ASSERT_TRUE(gate.WaitEntered());
    peer.SendToTemporary(queue, "late1");
    peer.SendToTemporary(queue, "late2");
    ASSERT_TRUE(drained(queue));
    // Shutdown waits for the delivery in progress, so it runs beside the
    // held one; the delivery is let go once the object is shutting down.
    std::thread shutdown([&] { client().Shutdown(); });
    const bool shuttingDown = eventually([&] { return client().IsShuttingDown(); });
    gate.Open();
    shutdown.join();
    ASSERT_TRUE(shuttingDown);
    // Replies keep arriving while the object goes.
    for (int i = 0; i < 200; ++i)
        peer.SendToTemporary(queue, "after" + std::to_string(i));
    m_client.reset(); // every thread has ended
    EXPECT_EQ(delivered(kReply), std::vector<std::string>{"hold"});
}

// ------------------------------------------------------------------ event queue

TEST_F(ClientDeliveryTest, EventQueueHeldElsewhereOpensOnceFreedAndClosesAtReconnection)
{
    const std::string events = "model.events";
    RecordingHandlers again(m_log, "again");
    ClientGuard guard(m_client);
    client().SetConnErrorHandler(&m_handlers);
    client().SetConnRestoreHandler(&m_handlers);
    connect();
    ASSERT_TRUE(waitRestores(1));
    client().SetEventCreatedHandler(&m_handlers);

    RawPeer peer(m_url);
    {
        pyl::MessageConsumer holder = peer.Hold(events);
        EXPECT_EQ(client().OpenEventQueue(events), nullptr);
        EXPECT_EQ(client().GetEventLAP(), nullptr);
        EXPECT_EQ(m_log.Count("container:EventCreated"), 0u);
        holder.close();
    }
    // Retried every interval: open soon after the holder let go.
    ASSERT_TRUE(m_log.WaitCount("handler:EventCreated", 1, kGenerousMs));
    EXPECT_NE(client().GetEventLAP(), nullptr);
    EXPECT_LT(m_log.Index("container:EventCreated", 1), m_log.Index("handler:EventCreated", 1));

    peer.SendToQueue(events, "e1");
    peer.SendToQueue(events, "e2");
    peer.SendToQueue(events, "e3");
    ASSERT_TRUE(m_log.WaitCount(kEvent + "e3", 1, kGenerousMs));
    EXPECT_EQ(delivered(kEvent), (std::vector<std::string>{"e1", "e2", "e3"}));
    EXPECT_TRUE(delivered(kReply).empty());
    // The event thread announced the queue and delivers its messages.
    const auto calls = m_log.Calls();
    const auto created = calls[static_cast<size_t>(m_log.Index("handler:EventCreated", 1))].thread;
    const auto first = calls[static_cast<size_t>(m_log.Index(kEvent + "e1", 1))].thread;
    EXPECT_EQ(created, first);
    EXPECT_NE(created, std::this_thread::get_id());

    // Added while open: told again, with the container first.
    client().SetEventCreatedHandler(&again);
    EXPECT_EQ(m_log.Count("again:EventCreated"), 1u);
    EXPECT_EQ(m_log.Count("container:EventCreated"), 2u);
    EXPECT_EQ(m_log.Count("handler:EventCreated"), 2u);

    // A reconnection closes the queue and gives it back.
    failReplyQueue();
    ASSERT_TRUE(m_log.WaitCount("handler:ConnError", 1, kGenerousMs));
    ASSERT_TRUE(waitRestores(2));
    EXPECT_EQ(client().GetEventLAP(), nullptr);
    {
        pyl::MessageConsumer holder;
        EXPECT_NO_THROW(holder = peer.Hold(events));
        holder.close();
    }
    // Until the owner opens it again.
    EXPECT_NE(client().OpenEventQueue(events), nullptr);
    EXPECT_NE(client().GetEventLAP(), nullptr);
    ASSERT_TRUE(m_log.WaitCount("handler:EventCreated", 3, kGenerousMs));
    peer.SendToQueue(events, "e4");
    ASSERT_TRUE(m_log.WaitCount(kEvent + "e4", 1, kGenerousMs));

    client().CloseEventQueue();
    EXPECT_EQ(client().GetEventLAP(), nullptr);
    client().RemoveEventCreatedHandler(&m_handlers);
    client().RemoveEventCreatedHandler(&again);
    client().RemoveConnErrorHandler(&m_handlers);
    client().RemoveConnRestoreHandler(&m_handlers);
}

TEST_F(ClientDeliveryTest, EventQueueFailureTellsOfTheLossAndKeepsTheQueue)
{
    ClientGuard guard(m_client);
    client().SetEventCreatedHandler(&m_handlers);
    connect();
    client().SetEventLostHandler(&m_handlers); // heard at once: no queue yet
    ZEBCommManagement::LocalAccessPoint* lap = client().OpenEventQueue("model.events");
    ASSERT_NE(lap, nullptr);
    ASSERT_TRUE(m_log.WaitCount("handler:EventCreated", 1, kGenerousMs));
    const size_t lostBefore = m_log.Count("handler:EventLost");

    inproc::FailNext(m_broker, inproc::Op::Receive, 1, "model.events");
    ASSERT_TRUE(m_log.WaitCount("handler:EventLost", lostBefore + 1, kGenerousMs));
    const size_t container = m_log.Count("container:EventLost");
    ASSERT_GE(container, 1u);
    EXPECT_LT(m_log.Index("container:EventLost", container), m_log.Index("handler:EventLost", lostBefore + 1));
    // Neither closed nor retried: the owner decides.
    EXPECT_EQ(client().GetEventLAP(), lap);
    client().RemoveEventCreatedHandler(&m_handlers);
    client().RemoveEventLostHandler(&m_handlers);
}

TEST_F(ClientDeliveryTest, EventLostHandlerAddedWithoutQueueHearsAtOnce)
{
    connect();
    client().SetEventLostHandler(&m_handlers);
    EXPECT_EQ(m_log.Count("container:EventLost"), 1u);
    EXPECT_EQ(m_log.Count("handler:EventLost"), 1u);
    EXPECT_LT(m_log.Index("container:EventLost", 1), m_log.Index("handler:EventLost", 1));

    // With the queue open nothing is lost.
    RecordingHandlers second(m_log, "second");
    ClientGuard guard(m_client);
    ASSERT_NE(client().OpenEventQueue("model.events"), nullptr);
    client().SetEventLostHandler(&second);
    EXPECT_EQ(m_log.Count("second:EventLost"), 0u);
    EXPECT_EQ(m_log.Count("container:EventLost"), 1u);
    client().RemoveEventLostHandler(&m_handlers);
    client().RemoveEventLostHandler(&second);
}

} // namespace
