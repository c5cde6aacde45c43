// The messaging transport tests' shared pieces: the PYLTransport fixture (one
// in-process broker per test, or the provider of HOLTAR_TEST_BROKER_URL with
// credentials in HOLTAR_TEST_BROKER_URL_USER and HOLTAR_TEST_BROKER_URL_PASSWORD,
// on queue names unique to the process), the Collector of LAP and session
// events, LapRef, RawPeer (a bus party on a connection of its own) and small helpers.
#pragma once

#include "Interfaces/Common/ZEBCommPYLImpl.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "log_capture.h"
#include "platform/pyl/inproc.h"

using namespace ZEBCommManagement;
using TAVREL::SystemObjects::Event;
using TAVREL::ValueNS::Value;
namespace inproc = pyl::inproc;

namespace pyl_transport_test {

inline constexpr auto kGenerous = std::chrono::seconds(10);

// Sets the bus-communication mask word while alive.
class CommMask {
public:
    explicit CommMask(uint32_t mask) : m_old(zebCommLogMask) { zebCommLogMask = mask; }
    ~CommMask() { zebCommLogMask = m_old; }

private:
    uint32_t m_old;
};

inline std::string envOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// What a sink saw of one message (the record lives only during the fire).
struct Seen {
    SAP replyTo;
    std::string body;
    PropertyList properties;
};

// Collects the messages and errors of LAPs and sessions.
class Collector : public LAPEventHandler,
                  public LAPErrorHandler,
                  public SessionEventHandler,
                  public SessionErrorHandler {
public:
    void HandleEvent(LAPEvent& event) override { record(event.GetMessage()); }
    void HandleEvent(SessionEvent& event) override { record(event.GetMessage()); }
    void HandleEvent(LAPError&) override { error(); }
    void HandleEvent(SessionErrorEvent&) override { error(); }

    size_t messageCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages.size();
    }
    std::vector<Seen> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    int errors() const { return m_errors.load(); }

    // Waits (10 s at most) until the condition holds; woken by every message
    // and error, and looks again every 10 ms for conditions nothing signals.
    bool waitFor(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + kGenerous;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return condition();
            m_signal.Wait(10);
        }
        return true;
    }
    bool waitMessages(size_t n)
    {
        return waitFor([&] { return messageCount() >= n; });
    }
    bool waitErrors(int n)
    {
        return waitFor([&] { return errors() >= n; });
    }

private:
    void record(LAPMessage* message)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back({message->GetReplyTo(),
                                  std::string(message->GetBody(), static_cast<size_t>(message->GetBodyLength())),
                                  message->GetProperties()});
        }
        m_signal.Set();
    }
    void error()
    {
        ++m_errors;
        m_signal.Set();
    }

    std::mutex m_mutex;
    std::vector<Seen> m_messages;
    std::atomic<int> m_errors{0};
    Event m_signal{false, true};
};

// Holds the creator's reference of a LAP and releases it at the end of scope.
class LapRef {
public:
    LapRef() = default;
    explicit LapRef(LocalAccessPoint* lap) : m_lap(lap) {}
    ~LapRef() { reset(); }
    LapRef(const LapRef&) = delete;
    LapRef& operator=(const LapRef&) = delete;
    void reset(LocalAccessPoint* lap = nullptr)
    {
        if (m_lap != nullptr)
            m_lap->Release();
        m_lap = lap;
    }
    LocalAccessPointPYLImpl* get() const { return dynamic_cast<LocalAccessPointPYLImpl*>(m_lap); }
    LocalAccessPointPYLImpl* operator->() const { return get(); }

private:
    LocalAccessPoint* m_lap = nullptr;
};

inline LocalAccessPoint* newTemporaryLap(const SAP& address = SAP(TransportPYL, ""))
{
    return std::make_unique<LocalAccessPointPYLImpl>(address, true, false, false).release();
}

inline LocalAccessPoint* newPermanentLap(const std::string& queue, bool fallback)
{
    return std::make_unique<LocalAccessPointPYLImpl>(SAP(TransportPYL, queue), fallback, true, false).release();
}

// "<exception class>:<text>", or "ok".
template <class F> std::string failure(F f)
{
    try {
        f();
        return "ok";
    } catch (const PYLError& e) {
        return std::string("PYLError:") + e.what();
    } catch (const LAPInUse& e) {
        return std::string("LAPInUse:") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error:") + e.what();
    }
}

inline bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A party on the bus that talks to the provider directly, on a connection of its own.
class RawPeer {
public:
    explicit RawPeer(const std::string& url)
    {
        pyl::InitialContext context(url);
        m_factory = context.lookup("ZEBQueueConnectionFactory");
        const std::string user = envOr("HOLTAR_TEST_BROKER_URL_USER", "");
        m_connection = url.rfind("inproc:", 0) == 0 || user.empty()
                           ? m_factory->createConnection()
                           : m_factory->createConnection(user, envOr("HOLTAR_TEST_BROKER_URL_PASSWORD", ""));
        m_connection.start();
        m_session = m_connection.createSession(false, pyl::Session::AutoAcknowledge);
    }
    ~RawPeer() { m_connection.close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void SendToTemporary(const std::string& name, const std::string& body)
    {
        pyl::MessageProducer producer =
            m_session.createProducer(pyl::Destination(pyl::Destination::TemporaryQueue, name));
        pyl::BytesMessage message = m_session.createBytesMessage();
        message.writeBytes(body.data(), body.size());
        producer.send(message, pyl::MessageProducer::NonPersistent, 4, 60000);
    }

    void SendTo(const std::string& queue, const std::string& body)
    {
        pyl::MessageProducer producer = m_session.createProducer(m_session.createQueue(queue));
        pyl::BytesMessage message = m_session.createBytesMessage();
        message.writeBytes(body.data(), body.size());
        producer.send(message, pyl::MessageProducer::NonPersistent, 4, 60000);
    }

    // Whether a queue made by the name of a temporary queue is that temporary queue.
    bool ReachesTemporaryQueuesByName()
    {
        const pyl::Destination temporary = m_session.createTemporaryQueue();
        pyl::MessageConsumer consumer = m_session.createConsumer(temporary);
        pyl::MessageProducer producer = m_session.createProducer(m_session.createQueue(temporary.getName()));
        pyl::BytesMessage message = m_session.createBytesMessage();
        message.writeBytes("?", 1);
        producer.send(message, pyl::MessageProducer::NonPersistent, 4, 60000);
        return !consumer.receive(2000).isNull();
    }

private:
    std::unique_ptr<pyl::ConnectionFactory> m_factory;
    pyl::Connection m_connection;
    pyl::Session m_session;
};

class PYLTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string external = envOr("HOLTAR_TEST_BROKER_URL", "");
        m_inproc = external.empty();
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_broker = "T" + test;
        m_url = m_inproc ? "inproc://" + m_broker : external;
        if (m_inproc) {
            inproc::Reset(m_broker);
            inproc::RecordConnections(m_broker, true);
        }
        // Queue names of the process, so that parallel runs on one broker do not meet.
        m_prefix = "holtar." + std::to_string(::getpid()) + "." + test + ".";

        InstallPYLTransport();
        ZEB::ZEBPYLConfig* config = ZEB::GetZEBPYLConfig();
        config->SetUseJNDI(true);
        config->SetProviderURL(m_url);
        config->SetUserID(m_inproc ? "" : envOr("HOLTAR_TEST_BROKER_URL_USER", ""));
        config->SetPassword(m_inproc ? "" : envOr("HOLTAR_TEST_BROKER_URL_PASSWORD", ""));
        config->MarkChanged();
    }
    void TearDown() override
    {
        DestroyCommManagement();
        TearDownConnection();
        if (m_inproc) {
            inproc::RecordSends(m_broker, false);
            inproc::Reset(m_broker);
        }
    }

    // Tests of fault injection and provider records need the in-process provider.
    bool needInproc() { return m_inproc; }
    std::string queue(const std::string& name) const { return m_prefix + name; }
    ZEB::ZEBPYLConfig& config() { return *ZEB::GetZEBPYLConfig(); }
    size_t connectionsMade() { return inproc::Connections(m_broker).size(); }

    bool m_inproc = true;
    std::string m_broker;
    std::string m_url;
    std::string m_prefix;
};

} // namespace pyl_transport_test

#define NEED_INPROC()                                                                                                  \
    do {                                                                                                               \
        if (!needInproc())                                                                                             \
            GTEST_SKIP() << "needs the in-process provider's test support";                                            \
    } while (0)
