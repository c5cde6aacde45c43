// Fixture of the client object's tests over the in-process messaging provider
// (each test a broker of its own): the simulated registrar and one simulated
// session manager for the service "alpha", a retry interval of 1 s, the lease
// clock held still (leases end only when a test moves it), and a raw peer on
// the broker that sends to queues and holds queues the way another process would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"
#include "platform/pyl/inproc.h"
#include "platform/pyl/pyl.h"
#include "runtime/glbtimer.h"
#include "sim_bus.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"
#include "test_client.h"

namespace holtar_test {

constexpr int64_t kGenerousMs = 20000;
constexpr int64_t kLeaseStart = 1800000000;

inline std::atomic<int64_t>& leaseNow()
{
    static std::atomic<int64_t> now{kLeaseStart};
    return now;
}

inline int64_t leaseClock()
{
    return leaseNow().load();
}

using holtar_sim::MakeClientInfo;
using holtar_sim::MakeService;

// Polls a condition with a generous bound.
inline bool eventually(const std::function<bool()>& done, int64_t timeoutMs = kGenerousMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The name of the object's reply queue (empty without one).
inline std::string ReplyQueueOf(ZEB::ClientObject& object)
{
    TAVREL::SystemObjects::Lock lock(object.GetClientMutex());
    ZEBCommManagement::Session* session = object.GetSession();
    if (session == nullptr || session->GetLocalAccessPoint() == nullptr)
        return std::string();
    return session->GetLocalAccessPoint()->GetSAP().GetQueueName();
}

// Cuts the object's connection as a lost link would (its reply queue fails on
// the broker of that name); true once the loss has been told (ConnError) and
// the restore of the next connection has been heard. Handlers advised after
// the object's own hear both after it, so the object has handled them by then.
// Heard rather than watched: the whole reconnection can pass between two looks
// at a state such as "unreachable".
inline bool CutReplyQueue(ZEB::ClientObject& object, const std::string& broker)
{
    const std::string queue = ReplyQueueOf(object);
    if (queue.empty())
        return false;
    CallLog log;
    RecordingHandlers probe(log, "cut");
    object.SetConnErrorHandler(&probe);
    object.SetConnRestoreHandler(&probe); // connected: hears a restore at once
    const size_t restores = log.Count("cut:ConnRestore");
    pyl::inproc::FailNext(broker, pyl::inproc::Op::Receive, 1, queue);
    const bool cut = log.WaitCount("cut:ConnError", 1, kGenerousMs) &&
                     log.WaitCount("cut:ConnRestore", restores + 1, kGenerousMs) &&
                     log.Index("cut:ConnRestore", restores + 1) > log.Index("cut:ConnError", 1);
    object.RemoveConnErrorHandler(&probe);
    object.RemoveConnRestoreHandler(&probe);
    return cut;
}

// Another party on the broker, on a connection of its own.
class RawPeer {
public:
    explicit RawPeer(const std::string& url)
    {
        pyl::InitialContext context(url);
        m_factory = context.lookup("ZEBQueueConnectionFactory");
        m_connection = m_factory->createConnection();
        m_connection.start();
        m_session = m_connection.createSession(false, pyl::Session::AutoAcknowledge);
    }
    ~RawPeer()
    {
        try {
            m_connection.close();
        } catch (const pyl::Exception&) {
        }
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void Send(const pyl::Destination& to, const std::string& body)
    {
        pyl::MessageProducer producer = m_session.createProducer(to);
        pyl::BytesMessage message = m_session.createBytesMessage();
        message.writeBytes(body.data(), body.size());
        producer.send(message, pyl::MessageProducer::NonPersistent, 4, 0);
    }
    void SendToTemporary(const std::string& queue, const std::string& body)
    {
        Send(pyl::Destination(pyl::Destination::TemporaryQueue, queue), body);
    }
    void SendToQueue(const std::string& queue, const std::string& body)
    {
        Send(pyl::Destination(pyl::Destination::Queue, queue), body);
    }
    // Consumes the permanent queue, so that nobody else can.
    pyl::MessageConsumer Hold(const std::string& queue)
    {
        return m_session.createConsumer(m_session.createQueue(queue));
    }

private:
    std::unique_ptr<pyl::ConnectionFactory> m_factory;
    pyl::Connection m_connection;
    pyl::Session m_session;
};

// Destroys the client object when it goes: declared after a test's own
// handlers, it ends the client before they go, whatever way the test ends.
class ClientGuard {
public:
    explicit ClientGuard(std::unique_ptr<TestClient>& client) : m_client(client) {}
    ~ClientGuard() { m_client.reset(); }
    ClientGuard(const ClientGuard&) = delete;
    ClientGuard& operator=(const ClientGuard&) = delete;

private:
    std::unique_ptr<TestClient>& m_client;
};

class ClientObjectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_broker = std::string("CO") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_url = "inproc://" + m_broker;
        pyl::inproc::Reset(m_broker);
        gs_timer_reset_for_tests();
        ASSERT_EQ(gs_timer_init(4, 10), 0);
        leaseNow().store(kLeaseStart);
        ZEBSessManagement::SetClock(&leaseClock);
        holtar_sim::UseProvider(m_url);
        ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
        config->SetRetryInterval(1);
        config->SetConfirmedRequestTimeout(10);
        config->SetSessionTimeout(3);
        m_registrar = std::make_unique<holtar_sim::SimRegistrar>(m_url);
        m_service = MakeService(1, "alpha", ZEBRegistrarED::CategoryHSDA);
        m_manager = std::make_unique<holtar_sim::SimSessionManager>(m_url, m_service, m_registrar.get());
    }
    void TearDown() override
    {
        m_client.reset();
        m_manager.reset();
        holtar_sim::TearDownBus();
        m_registrar.reset();
        pyl::inproc::Reset(m_broker);
        gs_timer_cleanup(GS_INFINITE);
        gs_timer_reset_for_tests();
        ZEBSessManagement::SetClock(nullptr);
    }

    // The client object under test (made on the first call), for the service
    // of that name and category (by category alone when the name is empty);
    // not yet initialised.
    TestClient& client(const std::string& serviceName = "alpha", int16_t category = ZEBRegistrarED::CategoryHSDA)
    {
        if (!m_client) {
            ZEB::ServiceInfo target;
            target.name = serviceName;
            target.category = category;
            m_client = std::make_unique<TestClient>(MakeClientInfo(), target, "operator1", m_log);
        }
        return *m_client;
    }
    // Initialises the client and waits until it is connected.
    void connect()
    {
        ASSERT_EQ(client().Init(), 0);
        ASSERT_EQ(client().WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    }
    // The name of the client's reply queue (empty without one).
    std::string replyQueue() { return ReplyQueueOf(client()); }
    // Breaks the client's reply queue as a lost link would: a session error.
    void failReplyQueue()
    {
        const std::string queue = replyQueue();
        ASSERT_FALSE(queue.empty());
        pyl::inproc::FailNext(m_broker, pyl::inproc::Op::Receive, 1, queue);
    }
    // Waits for the nth restore of the container (handlers hear it first).
    bool waitRestores(size_t n) { return m_log.WaitCount("container:ConnRestore", n, kGenerousMs); }

    std::string m_broker;
    std::string m_url;
    ZEB::ServiceInfo m_service;
    std::unique_ptr<holtar_sim::SimRegistrar> m_registrar;
    std::unique_ptr<holtar_sim::SimSessionManager> m_manager;
    CallLog m_log;
    RecordingHandlers m_handlers{m_log, "handler"};
    std::unique_ptr<TestClient> m_client;
};

} // namespace holtar_test
