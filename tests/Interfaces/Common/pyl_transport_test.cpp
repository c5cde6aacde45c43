// The messaging transport: the shared connection, local and remote access
// points. Runs against the in-process provider by default; with
// HOLTAR_TEST_BROKER_URL set (credentials in HOLTAR_TEST_BROKER_URL_USER and
// HOLTAR_TEST_BROKER_URL_PASSWORD) the tests that need no fault injection run
// against that provider, on queue names unique to the process.
#include "Interfaces/Common/ZEBCommPYLImpl.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

namespace {

constexpr auto kGenerous = std::chrono::seconds(10);

// Sets the bus-communication mask word while alive.
class CommMask {
public:
    explicit CommMask(uint32_t mask) : m_old(zebCommLogMask) { zebCommLogMask = mask; }
    ~CommMask() { zebCommLogMask = m_old; }

private:
    uint32_t m_old;
};

std::string envOr(const char* name, const std::string& fallback)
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

LocalAccessPoint* newTemporaryLap(const SAP& address = SAP(TransportPYL, ""))
{
    return std::make_unique<LocalAccessPointPYLImpl>(address, true, false, false).release();
}

LocalAccessPoint* newPermanentLap(const std::string& queue, bool fallback)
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

bool startsWith(const std::string& text, const std::string& prefix)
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

#define NEED_INPROC()                                                                                                  \
    do {                                                                                                               \
        if (!needInproc())                                                                                             \
            GTEST_SKIP() << "needs the in-process provider's test support";                                            \
    } while (0)

// ============================================================ shared connection

TEST_F(PYLTransport, EnsureConnectionBuildsOnlyWhenChanged)
{
    NEED_INPROC();
    // Unchanged: nothing is built.
    config().ClearChanged();
    EnsureConnection();
    EXPECT_EQ(connectionsMade(), 0u);

    config().MarkChanged();
    EnsureConnection();
    EXPECT_EQ(connectionsMade(), 1u);
    EXPECT_FALSE(config().IsChanged());
    EXPECT_NE(GetPYLConnection()->factory, nullptr);
    EXPECT_FALSE(GetPYLConnection()->connection.isNull());
    EnsureConnection();
    EXPECT_EQ(connectionsMade(), 1u);

    // A setting that changes leads to a rebuild, which closes the old connection.
    config().SetUseJNDI(false);
    EnsureConnection();
    EXPECT_EQ(connectionsMade(), 2u);
    EXPECT_EQ(inproc::GetCounters(m_broker).openConnections, 1);

    TearDownConnection();
    EXPECT_EQ(inproc::GetCounters(m_broker).openConnections, 0);
    EXPECT_EQ(GetPYLConnection()->factory, nullptr);
    TearDownConnection(); // a second teardown does nothing
    EXPECT_EQ(inproc::GetCounters(m_broker).openConnections, 0);
}

TEST_F(PYLTransport, FactoryPropertiesOnlyWithoutLookup)
{
    NEED_INPROC();
    EnsureConnection();
    auto records = inproc::Connections(m_broker);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].factoryProperties.empty());

    config().SetUseJNDI(false);
    EnsureConnection();
    records = inproc::Connections(m_broker);
    ASSERT_EQ(records.size(), 2u);
    const auto& p = records[1].factoryProperties;
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].name, "PYLC_CONNECTION_TYPE");
    EXPECT_TRUE(p[0].isInt);
    EXPECT_EQ(p[0].intValue, 1);
    EXPECT_EQ(p[1].name, "PYLC_VHK_CONNECTION_MODE");
    EXPECT_TRUE(p[1].isInt);
    EXPECT_EQ(p[1].intValue, 1);
    EXPECT_EQ(p[2].name, "PYLC_VHK_HOST_NAME");
    EXPECT_FALSE(p[2].isInt);
    EXPECT_EQ(p[2].stringValue, "");
    EXPECT_EQ(p[3].name, "PYLC_VHK_PORT");
    EXPECT_TRUE(p[3].isInt);
    EXPECT_EQ(p[3].intValue, 7276);
    EXPECT_EQ(p[4].name, "PYLC_VHK_QUEUE_MANAGER");
    EXPECT_FALSE(p[4].isInt);
    EXPECT_EQ(p[4].stringValue, "");
}

TEST_F(PYLTransport, CredentialsOnlyForANonEmptyUserAndNeverLogged)
{
    NEED_INPROC();
    CommMask all(0xFFFFFFFF);
    holtar_test::LineCapture lines;
    config().SetPassword("pw-not-for-logs");
    EnsureConnection();
    config().SetUserID("operator");
    EnsureConnection();
    // A failing build with credentials: its error lines and text hold no password either.
    inproc::RefuseConnections(m_broker, true);
    config().MarkChanged();
    const std::string failed = failure([] { EnsureConnection(); });
    inproc::RefuseConnections(m_broker, false);

    auto records = inproc::Connections(m_broker);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].withCredentials);
    EXPECT_TRUE(records[1].withCredentials);
    EXPECT_EQ(records[1].userId, "operator");
    EXPECT_TRUE(records[1].withPassword);
    EXPECT_TRUE(records[2].withCredentials);
    EXPECT_TRUE(startsWith(failed, "PYLError:PYL Exception: ")) << failed;
    EXPECT_EQ(failed.find("pw-not-for-logs"), std::string::npos);
    EXPECT_EQ(lines.count("pw-not-for-logs"), 0u);
    EXPECT_TRUE(lines.has("PYL Connection object created."));
}

// A TCP port on 127.0.0.1 that refuses connections: bound, never listening,
// so no other process can take it while the test runs.
class ClosedPort {
public:
    ClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("no local port");
        m_port = ntohs(addr.sin_port);
    }
    ~ClosedPort() { ::close(m_fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// Neither a password of the provider URL nor one given with the user id shows
// in any log line (standard or error log) or error text of a failed build, with
// either provider; the URL is logged with its password hidden.
TEST_F(PYLTransport, NoPasswordInAnyLogLineOrErrorTextOfAFailedBuild)
{
    CommMask all(0xFFFFFFFF);
    const ClosedPort closed;
    const std::string amqpAt = closed.hostPort();
    const std::string inprocBroker = "url-user:url-secret@" + m_broker;
    struct Case {
        std::string name;
        std::string url;
        std::string userId; // with password "call-secret" when not empty
        std::function<void()> inject;
        std::string shownUrl;
    };
    const std::vector<Case> cases = {
        {"inproc, URL credentials, refused", "inproc://" + inprocBroker, "",
         [&] { inproc::RefuseConnections(inprocBroker, true); }, "inproc://url-user:******@" + m_broker},
        {"inproc, both credentials, start fails", "inproc://" + inprocBroker, "operator",
         [&] { inproc::FailNext(inprocBroker, inproc::Op::Start); }, "inproc://url-user:******@" + m_broker},
        {"inproc, call credentials, refused", "inproc://" + m_broker, "operator",
         [&] { inproc::RefuseConnections(m_broker, true); }, "inproc://" + m_broker},
        {"amqp, URL credentials, closed port", "amqp://url-user:url-secret@" + amqpAt + "/", "", [] {},
         "amqp://url-user:******@" + amqpAt + "/"},
        {"amqp, call credentials, closed port", "amqp://" + amqpAt, "operator", [] {}, "amqp://" + amqpAt},
        {"amqp, both credentials, closed port", "amqp://url-user:url-secret@" + amqpAt, "operator", [] {},
         "amqp://url-user:******@" + amqpAt},
        {"amqp, escaped password, closed port", "amqp://url-user:url%2Dsecret@" + amqpAt, "", [] {},
         "amqp://url-user:******@" + amqpAt},
        {"amqp, malformed URL", "amqp://url-user:url-secret@host:port", "", [] {},
         "amqp://url-user:******@host:port"},
        {"amqp, password with a slash", "amqp://url-user:url/secret@" + amqpAt, "", [] {},
         "amqp://url-user:******@" + amqpAt},
        {"unknown scheme", "nosuch://url-user:url-secret@host", "operator", [] {}, "nosuch://url-user:******@host"},
    };
    for (const Case& c : cases) {
        holtar_test::LineCapture lines;
        config().SetProviderURL(c.url);
        config().SetUserID(c.userId);
        config().SetPassword(c.userId.empty() ? "" : "call-secret");
        config().MarkChanged();
        c.inject();
        const std::string failed = failure([] { EnsureConnection(); });
        inproc::RefuseConnections(inprocBroker, false);
        inproc::RefuseConnections(m_broker, false);

        EXPECT_TRUE(startsWith(failed, "PYLError:PYL Exception: ")) << c.name << ": " << failed;
        EXPECT_TRUE(lines.has("ICF = 'ZEBQueueConnectionFactory', URL = '" + c.shownUrl + "'")) << c.name;
        const std::vector<std::string> logged = lines.everyLog();
        EXPECT_FALSE(logged.empty()) << c.name;
        for (const std::string& text : logged) {
            for (const char* secret : {"secret", "url%2D"})
                EXPECT_EQ(text.find(secret), std::string::npos) << c.name << ": " << text;
        }
        for (const char* secret : {"secret", "url%2D"})
            EXPECT_EQ(failed.find(secret), std::string::npos) << c.name << ": " << failed;
        TearDownConnection();
    }
    inproc::Reset(inprocBroker);
}

// A connection with credentials in its URL that is lost later: the report
// logged from the exception listener hides the password too.
TEST_F(PYLTransport, NoPasswordInTheReportOfALostConnection)
{
    CommMask all(0xFFFFFFFF);
    const std::string broker = "url-user:url-secret@" + m_broker;
    inproc::Reset(broker);
    config().SetProviderURL("inproc://" + broker);
    config().SetUserID("operator");
    config().SetPassword("call-secret");
    config().MarkChanged();
    holtar_test::LineCapture lines;
    EnsureConnection();
    EXPECT_EQ(inproc::DropConnections(broker), 1);
    Collector waiter;
    ASSERT_TRUE(waiter.waitFor([&] { return config().IsChanged() && lines.has("Error String: "); }));
    EXPECT_TRUE(lines.has("connection to broker 'url-user:******@" + m_broker + "' lost"));
    for (const std::string& text : lines.everyLog())
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    TearDownConnection();
    inproc::Reset(broker);
}

// A build that fails at any step throws "PYL Exception: <provider text>", logs
// what the operator needs, stays marked changed, and the next call tries again.
TEST_F(PYLTransport, FailedBuildThrowsAndTheNextCallTriesAgain)
{
    NEED_INPROC();
    struct Case {
        const char* name;
        std::function<void()> inject;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"lookup", [&] { inproc::FailNext(m_broker, inproc::Op::Lookup); }, pyl::ErrInjected},
        {"connection", [&] { inproc::FailNext(m_broker, inproc::Op::Connection); }, pyl::ErrInjected},
        {"refused", [&] { inproc::RefuseConnections(m_broker, true); }, pyl::ErrConnectionRefused},
        {"start", [&] { inproc::FailNext(m_broker, inproc::Op::Start); }, pyl::ErrInjected},
    };
    for (const Case& c : cases) {
        holtar_test::LineCapture lines;
        config().MarkChanged();
        c.inject();
        std::string text;
        try {
            EnsureConnection();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const PYLError& e) {
            text = e.what();
        }
        EXPECT_TRUE(startsWith(text, "PYL Exception: ")) << c.name << ": " << text;
        EXPECT_GT(text.size(), std::string("PYL Exception: ").size()) << c.name;
        EXPECT_TRUE(lines.has("ICF = 'ZEBQueueConnectionFactory', URL = '" + m_url + "'")) << c.name;
        EXPECT_TRUE(lines.has("PYL Exception: Error Code " + std::to_string(c.code))) << c.name;
        EXPECT_TRUE(lines.has("Error String: " + text.substr(std::string("PYL Exception: ").size()))) << c.name;
        EXPECT_TRUE(config().IsChanged()) << c.name;

        inproc::RefuseConnections(m_broker, false);
        EXPECT_EQ(failure([] { EnsureConnection(); }), "ok") << c.name;
        EXPECT_FALSE(config().IsChanged()) << c.name;
        EXPECT_EQ(inproc::GetCounters(m_broker).openConnections, 1) << c.name;
    }
}

TEST_F(PYLTransport, UnusableProviderURLFailsTheBuild)
{
    config().SetProviderURL("");
    EXPECT_TRUE(startsWith(failure([] { EnsureConnection(); }), "PYLError:PYL Exception: "));
    config().SetProviderURL("nosuchscheme://x");
    EXPECT_TRUE(startsWith(failure([] { EnsureConnection(); }), "PYLError:PYL Exception: "));
    EXPECT_TRUE(config().IsChanged());
    // An access point then fails too, and marks the configuration changed again.
    EXPECT_TRUE(startsWith(failure([] { LapRef lap(newTemporaryLap()); }), "PYLError:PYL Exception: "));
    EXPECT_TRUE(config().IsChanged());
}

// ============================================================ round trip

// A request through a session's RAP to a named queue, with the session's
// temporary LAP as reply path; the server answers to the reply-to it got.
TEST_F(PYLTransport, RequestAndReplyRoundTrip)
{
    if (m_inproc)
        inproc::RecordSends(m_broker, true);
    CommMask mask(ZEB_COMM_ERR_MASK | ZEB_COMM_NERR_MASK);
    holtar_test::LineCapture lines;
    Management* mgmt = GetCommManagement();
    const std::string serverQueue = queue("SERVER");

    Collector server;
    LapRef serverLap(mgmt->OpenLocalAccessPoint(SAP(serverQueue), false, true, false));
    ASSERT_NE(serverLap.get(), nullptr);
    serverLap->AddEventHandler(&server);
    EXPECT_EQ(serverLap->GetSAP().GetQueueName(), serverQueue);
    EXPECT_TRUE(serverLap->IsPermanent());

    // The temporary LAP is known by the provider's name, whatever the address named.
    Collector client;
    LapRef clientLap(mgmt->CreateLocalAccessPoint(SAP(TransportPYL, "IGNORED"), false, false, false));
    ASSERT_NE(clientLap.get(), nullptr);
    EXPECT_EQ(clientLap->GetSAP().GetTransport(), TransportPYL);
    EXPECT_EQ(clientLap->GetSAP().GetQueueName(), clientLap->GetQueue().getName());
    EXPECT_TRUE(clientLap->GetQueue().isTemporary());
    EXPECT_NE(clientLap->GetSAP().GetQueueName(), "IGNORED");
    EXPECT_FALSE(clientLap->GetSAP().GetQueueName().empty());

    Session* session = mgmt->CreateSession(4);
    session->AttachLocalAccessPoint(clientLap.get());
    session->AddEventHandler(&client);
    // Only the part after the last "/" and before the last "?" names the queue.
    session->AttachRemoteAccessPoint(SAP("bus/services/" + serverQueue + "?persistent=no"));

    const std::string request = "<Request id=\"1\">read</Request>";
    PropertyList props;
    props.emplace_back("ZEBReqID", Value(int16_t(42)));
    props.emplace_back("ZEBServerQueue", Value(std::string("HSDA_1")));
    props.emplace_back("Flag", Value(true));
    props.emplace_back("Count", Value(uint32_t(7)));
    props.emplace_back("Ratio", Value(0.5));
    props.emplace_back("Negative", Value(int64_t(-5)));
    ASSERT_TRUE(session->Send(static_cast<int32_t>(request.size()), request.data(), props));
    EXPECT_EQ(lines.count("Only string and integer message properties are supported."), 2u);

    ASSERT_TRUE(server.waitMessages(1));
    const Seen got = server.messages()[0];
    EXPECT_EQ(got.body, request);
    EXPECT_EQ(got.replyTo.GetTransport(), TransportPYL);
    EXPECT_EQ(got.replyTo.GetQueueName(), clientLap->GetSAP().GetQueueName());
    ASSERT_EQ(got.properties.size(), 4u);
    const char* const names[] = {"ZEBReqID", "ZEBServerQueue", "Count", "Negative"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(got.properties[i].first, names[i]);
    EXPECT_EQ(got.properties[0].second.GetType(), TAVREL::ValueNS::TypeInteger32);
    EXPECT_EQ(got.properties[0].second.ToLong(), 42);
    EXPECT_EQ(got.properties[1].second.GetType(), TAVREL::ValueNS::TypeString);
    EXPECT_EQ(got.properties[1].second.ToString(), "HSDA_1");
    EXPECT_EQ(got.properties[2].second.ToLong(), 7);
    EXPECT_EQ(got.properties[3].second.ToLong(), -5);

    // A peer answers to the temporary queue named by the reply-to, without a reply-to of its own.
    const std::string reply = "<Reply id=\"1\"/>";
    RawPeer peer(m_url);
    peer.SendToTemporary(got.replyTo.GetQueueName(), reply);
    ASSERT_TRUE(client.waitMessages(1));
    EXPECT_EQ(client.messages()[0].body, reply);
    EXPECT_EQ(client.messages()[0].replyTo.GetTransport(), TransportNone);
    EXPECT_TRUE(client.messages()[0].properties.empty());

    if (m_inproc) {
        // The default traits reach the provider: priority 4, non-persistent, 60000 ms.
        auto sends = inproc::Sends(m_broker);
        ASSERT_EQ(sends.size(), 2u);
        EXPECT_EQ(sends[0].queue, serverQueue);
        EXPECT_EQ(sends[0].priority, 4);
        EXPECT_EQ(sends[0].deliveryMode, 1);
        EXPECT_EQ(sends[0].timeToLiveMs, 60000);
        EXPECT_EQ(sends[0].replyTo, clientLap->GetSAP().GetQueueName());
        EXPECT_EQ(sends[0].bodyLength, request.size());
        EXPECT_EQ(sends[1].replyTo, "");
    }
    EXPECT_EQ(server.errors() + client.errors(), 0);
    mgmt->ReleaseSession(session);
}

// A server of the bus answers through a RAP made from the reply-to address,
// that is by the temporary queue's name.
TEST_F(PYLTransport, ReplyThroughARapToATemporaryQueueName)
{
    {
        RawPeer probe(m_url);
        if (!probe.ReachesTemporaryQueuesByName())
            GTEST_SKIP() << "the provider cannot send to a temporary queue by its name";
    }
    Management* mgmt = GetCommManagement();
    Collector client;
    LapRef clientLap(mgmt->CreateLocalAccessPoint(SAP(TransportPYL, ""), false, false, false));
    clientLap->AddEventHandler(&client);
    std::unique_ptr<RemoteAccessPoint> replyRap(mgmt->CreateRemoteAccessPoint(clientLap->GetSAP()));
    const std::string reply = "<Reply id=\"2\"/>";
    ASSERT_TRUE(replyRap->Send(static_cast<int32_t>(reply.size()), reply.data(), nullptr));
    ASSERT_TRUE(client.waitMessages(1));
    EXPECT_EQ(client.messages()[0].body, reply);
    RemoteAccessPoint* released = replyRap.release();
    mgmt->ReleaseRemoteAccessPoint(released);
    EXPECT_EQ(released, nullptr);
}

TEST_F(PYLTransport, EmptyBodyAndBinaryBodyArriveWhole)
{
    Collector got;
    const std::string name = queue("BIN");
    LapRef lap(newPermanentLap(name, false));
    lap->AddEventHandler(&got);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, name));
    const std::string binary("a\0b\xff\n", 5);
    ASSERT_TRUE(rap.Send(0, nullptr, nullptr));
    ASSERT_TRUE(rap.Send(static_cast<int32_t>(binary.size()), binary.data(), lap.get()));
    ASSERT_TRUE(got.waitMessages(2));
    EXPECT_EQ(got.messages()[0].body, "");
    EXPECT_EQ(got.messages()[1].body, binary);
    EXPECT_EQ(got.messages()[1].replyTo.GetQueueName(), name);
    EXPECT_EQ(failure([&] { rap.Send(-1, "x", nullptr); }), "runtime_error:Invalid message data");
}

// ============================================================ remote access point

TEST_F(PYLTransport, TraitsMapToTheProvidersSendArguments)
{
    NEED_INPROC();
    inproc::RecordSends(m_broker, true);
    struct Case {
        int32_t priorityClass, deliveryClass, seconds;
        int32_t priority, mode;
        int64_t ttlMs;
    };
    const std::vector<Case> cases = {
        {-1, 2, 60, 4, 1, 60000}, {0, 1, 10, 0, 2, 10000}, {1, 0, 1, 5, 1, 1000},
        {2, 1, 0, 9, 2, 0},       {7, -3, 5, 4, 1, 5000},  {3, 2, 3600, 4, 1, 3600000},
    };
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("TRAITS")));
    MessageTraits* own = rap.GetMessageTraits();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetTimeToLive(), 60);
    EXPECT_EQ(own->GetPriority(), -1);
    EXPECT_EQ(own->GetDeliveryMode(), 2);

    MessageTraits traits;
    rap.SetMessageTraits(&traits);
    EXPECT_EQ(rap.GetMessageTraits(), &traits);
    for (const Case& c : cases) {
        traits.SetPriority(c.priorityClass);
        traits.SetDeliveryMode(c.deliveryClass);
        traits.SetTimeToLive(c.seconds);
        ASSERT_TRUE(rap.Send(1, "x", nullptr));
    }
    const auto sends = inproc::Sends(m_broker);
    ASSERT_EQ(sends.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(sends[i].priority, cases[i].priority) << i;
        EXPECT_EQ(sends[i].deliveryMode, cases[i].mode) << i;
        EXPECT_EQ(sends[i].timeToLiveMs, cases[i].ttlMs) << i;
    }

    holtar_test::LineCapture lines;
    EXPECT_EQ(failure([&] { rap.SetMessageTraits(nullptr); }), "runtime_error:Message Traits must be set");
    EXPECT_TRUE(lines.has("Message Traits must be set"));
    EXPECT_EQ(rap.GetMessageTraits(), &traits);
}

TEST_F(PYLTransport, QueueNameIsTheLastPartWithoutOptions)
{
    struct Case {
        std::string text;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"a/b/QUEUE?x=1", "QUEUE"},
        {"QUEUE", "QUEUE"},
        {"a/QUEUE", "QUEUE"},
        {"QUEUE?x?y", "QUEUE?x"},
        {"a?b/QUEUE", "QUEUE"},
        {"a/b/", ""},
        {"", ""},
        {"q://h/Q?opt", "Q"},
    };
    for (const Case& c : cases) {
        std::string name = "unset";
        EXPECT_TRUE(RemoteAccessPointPYLImpl::QueueNameOf(c.text, name)) << c.text;
        EXPECT_EQ(name, c.name) << c.text;
    }
    std::string name;
    EXPECT_TRUE(RemoteAccessPointPYLImpl::QueueNameOf(std::string(1023, 'q'), name));
    EXPECT_FALSE(RemoteAccessPointPYLImpl::QueueNameOf(std::string(1024, 'q'), name));

    // Too long a text is refused rather than cut into another queue's name.
    EXPECT_EQ(failure([] { RemoteAccessPointPYLImpl rap(SAP(std::string(1024, 'q'))); }),
              "PYLError:PYL queue name too long");

    if (m_inproc) {
        inproc::RecordSends(m_broker, true);
        RemoteAccessPointPYLImpl rap(SAP("bus/" + queue("NAMED") + "?opt=1"));
        EXPECT_EQ(rap.GetQueueName(), queue("NAMED"));
        ASSERT_TRUE(rap.Send(1, "x", nullptr));
        ASSERT_EQ(inproc::Sends(m_broker).size(), 1u);
        EXPECT_EQ(inproc::Sends(m_broker)[0].queue, queue("NAMED"));
    }
}

TEST_F(PYLTransport, ReplyLapOfAnotherTransportIsRefused)
{
    class ForeignLAP : public LocalAccessPointImpl {
    public:
        bool Open(const SAP&) override { return false; }
        bool Open(bool, bool, bool) override { return false; }
    };
    if (m_inproc)
        inproc::RecordSends(m_broker, true);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("CAST")));
    auto foreign = std::make_unique<ForeignLAP>();
    EXPECT_EQ(failure([&] { rap.Send(1, "x", foreign.get()); }), "runtime_error:Invalid cast");
    if (m_inproc) {
        EXPECT_TRUE(inproc::Sends(m_broker).empty());
    }
}

TEST_F(PYLTransport, IntegerPropertyOutOfRangeIsRefusedNotCut)
{
    if (m_inproc)
        inproc::RecordSends(m_broker, true);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("RANGE")));
    PropertyList props;
    props.emplace_back("Big", Value(int64_t(1) << 40));
    EXPECT_EQ(failure([&] { rap.Send(1, "x", nullptr, props); }), "runtime_error:Message property Big out of range");
    EXPECT_FALSE(config().IsChanged());
    if (m_inproc) {
        EXPECT_TRUE(inproc::Sends(m_broker).empty());
    }
}

// A provider failure while sending marks the configuration changed; the next
// access point made rebuilds the connection.
TEST_F(PYLTransport, SendFailureMarksChangedAndTheNextAccessPointRebuilds)
{
    NEED_INPROC();
    const std::string name = queue("SENDFAIL");
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, name));
    EXPECT_FALSE(config().IsChanged());
    inproc::FailNext(m_broker, inproc::Op::Send, 1, name);
    holtar_test::LineCapture lines;
    const std::string text = failure([&] { rap.Send(1, "x", nullptr); });
    EXPECT_TRUE(startsWith(text, "PYLError:PYL Exception: injected failure")) << text;
    EXPECT_TRUE(lines.has("PYL Exception on " + name + ": Message = injected failure"));
    EXPECT_TRUE(config().IsChanged());
    EXPECT_EQ(connectionsMade(), 1u);
    RemoteAccessPointPYLImpl next(SAP(TransportPYL, name));
    EXPECT_EQ(connectionsMade(), 2u);
    EXPECT_FALSE(config().IsChanged());
    EXPECT_TRUE(next.Send(1, "x", nullptr));
}

TEST_F(PYLTransport, RapThatCannotBeMadeThrowsAndMarksChanged)
{
    NEED_INPROC();
    struct Case {
        inproc::Op op;
        const char* name;
    };
    for (const Case& c : {Case{inproc::Op::Session, "session"}, Case{inproc::Op::Queue, "queue"},
                          Case{inproc::Op::Producer, "producer"}}) {
        config().MarkChanged();
        EnsureConnection();
        inproc::FailNext(m_broker, c.op);
        holtar_test::LineCapture lines;
        const std::string text = failure([&] { RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("RAPFAIL"))); });
        EXPECT_TRUE(startsWith(text, "PYLError:PYL Exception: injected failure")) << c.name << ": " << text;
        EXPECT_TRUE(lines.has("PYL Exception on " + queue("RAPFAIL") + ": injected failure")) << c.name;
        EXPECT_TRUE(config().IsChanged()) << c.name;
    }
    // Through the management, the maker's own text.
    inproc::FailNext(m_broker, inproc::Op::Producer);
    EXPECT_EQ(failure([&] { GetCommManagement()->CreateRemoteAccessPoint(SAP(queue("RAPFAIL"))); }),
              "PYLError:PYLError caught in CreateRemoteAccessPointPYL");
}

// Several threads send through one RAP at once; every message arrives.
TEST_F(PYLTransport, ConcurrentSendersLoseNothing)
{
    Collector got;
    const std::string name = queue("MANY");
    LapRef lap(newPermanentLap(name, false));
    lap->AddEventHandler(&got);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, name));
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string body = std::to_string(t) + ":" + std::to_string(i);
                PropertyList props;
                props.emplace_back("ZEBReqID", Value(int32_t(t * 1000 + i)));
                try {
                    rap.Send(static_cast<int32_t>(body.size()), body.data(), lap.get(), props);
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(got.waitMessages(kThreads * kEach));
    std::set<std::string> bodies;
    for (const Seen& s : got.messages()) {
        bodies.insert(s.body);
        ASSERT_EQ(s.properties.size(), 1u);
        EXPECT_EQ(s.body, std::to_string(s.properties[0].second.ToLong() / 1000) + ":" +
                              std::to_string(s.properties[0].second.ToLong() % 1000));
    }
    EXPECT_EQ(bodies.size(), static_cast<size_t>(kThreads * kEach));
}

// ============================================================ local access point

TEST_F(PYLTransport, PermanentLapFallsBackToTheCatchAllQueue)
{
    NEED_INPROC();
    // An empty queue name opens "ZEB*", with or without fallback.
    for (bool fallback : {true, false}) {
        LapRef lap(newPermanentLap("", fallback));
        EXPECT_EQ(lap->GetSAP().GetQueueName(), "ZEB*") << fallback;
        EXPECT_EQ(lap->GetQueue().getName(), "ZEB*") << fallback;
    }
    // The named queue fails: fallback opens "ZEB*" ...
    const std::string name = queue("EVENTS");
    inproc::FailNext(m_broker, inproc::Op::Consumer, 1, name);
    {
        LapRef lap(newPermanentLap(name, true));
        EXPECT_EQ(lap->GetSAP().GetQueueName(), "ZEB*");
    }
    // ... and without fallback the queue's error is thrown and the configuration marked.
    EnsureConnection();
    inproc::FailNext(m_broker, inproc::Op::Consumer, 1, name);
    holtar_test::LineCapture lines;
    EXPECT_EQ(failure([&] { LapRef lap(newPermanentLap(name, false)); }),
              "PYLError:PYL Exception: injected failure: create consumer");
    EXPECT_TRUE(config().IsChanged());
    EXPECT_TRUE(lines.has("PYL Exception: Error Code 14"));
    EXPECT_TRUE(lines.has("PYL Exception on " + name + ": injected failure: create consumer"));

    // A queue that has a consumer already: LAPInUse with or without
    // fallback (the queue opens once freed, so the caller retries instead of
    // listening on the catch-all queue), and the sound connection is not
    // marked for a rebuild (which would end the holder's LAP and every other).
    Collector holderErrors;
    LapRef holder(newPermanentLap(name, false));
    holder->AddErrorHandler(&holderErrors);
    for (bool fallback : {false, true}) {
        EXPECT_EQ(failure([&] { LapRef lap(newPermanentLap(name, fallback)); }),
                  "LAPInUse:PYL Exception: queue already has a consumer")
            << fallback;
        EXPECT_EQ(failure([&] { GetCommManagement()->OpenLocalAccessPoint(SAP(name), fallback, true, false); }),
                  "LAPInUse:PYL Exception: queue already has a consumer")
            << fallback;
    }
    EXPECT_FALSE(config().IsChanged());
    EXPECT_EQ(connectionsMade(), 2u);
    EXPECT_EQ(holderErrors.errors(), 0);
    holder.reset();
    // The fallback queue failing too: its error.
    inproc::FailNext(m_broker, inproc::Op::Consumer, 1, name);
    inproc::FailNext(m_broker, inproc::Op::Consumer, 1, "ZEB*");
    EXPECT_EQ(failure([&] { LapRef lap(newPermanentLap(name, true)); }),
              "PYLError:PYL Exception: injected failure: create consumer");
}

TEST_F(PYLTransport, MessagesWaitingOnAPermanentQueueWaitForTheFirstMessageSink)
{
    NEED_INPROC();
    // A permanent queue may hold messages when it is opened: the listener
    // takes the first one off and keeps it until a message sink is advised,
    // so that nothing is fired to nobody.
    const std::string name = queue("BACKLOG");
    Collector errors; // both outlive the LAP, whose listener calls them
    Collector got;
    LapRef lap(newPermanentLap(name, false));
    lap->AddErrorHandler(&errors);
    RawPeer peer(m_url);
    for (int i = 0; i < 5; ++i)
        peer.SendTo(name, "m" + std::to_string(i));
    ASSERT_TRUE(got.waitFor([&] { return inproc::QueueDepth(m_broker, name) == 4; }));
    // Held, not fired to nobody: the listener takes no second message. (A
    // listener that went on would empty the queue well within this time.)
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(inproc::QueueDepth(m_broker, name), 4);
        TAVREL::SystemObjects::Sleep(10);
    }
    lap->AddEventHandler(&got);
    ASSERT_TRUE(got.waitMessages(5));
    const std::vector<Seen> seen = got.messages();
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].body, "m" + std::to_string(i));
    EXPECT_EQ(errors.errors(), 0);
}

TEST_F(PYLTransport, TemporaryLapThatCannotBeMadeThrowsAndMarksChanged)
{
    NEED_INPROC();
    for (inproc::Op op : {inproc::Op::Session, inproc::Op::TemporaryQueue, inproc::Op::Consumer}) {
        EnsureConnection();
        inproc::FailNext(m_broker, op);
        holtar_test::LineCapture lines;
        const std::string text = failure([] { LapRef lap(newTemporaryLap()); });
        EXPECT_TRUE(startsWith(text, "PYLError:PYL Exception: injected failure")) << text;
        EXPECT_TRUE(lines.has("PYL Exception: injected failure"));
        EXPECT_TRUE(config().IsChanged());
    }
    inproc::FailNext(m_broker, inproc::Op::TemporaryQueue);
    EXPECT_EQ(failure([] { GetCommManagement()->CreateLocalAccessPoint(SAP(TransportPYL, ""), false, false, false); }),
              "PYLError:PYLError caught in CreateLocalAccessPointPYL");
}

TEST_F(PYLTransport, IdleLapIsDestroyedWithinAboutOneReceiveTimeOut)
{
    LapRef lap(newTemporaryLap());
    // Let the listener settle into its receive.
    TAVREL::SystemObjects::Sleep(50);
    const auto start = std::chrono::steady_clock::now();
    lap.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Generous for a loaded machine; a listener that ignored the stop would
    // block here without limit.
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(PYLTransport, FailedReceiveFiresOneErrorAndMarksChanged)
{
    NEED_INPROC();
    holtar_test::LineCapture lines;
    Collector got;
    const std::string name = queue("RECV");
    LapRef lap(newPermanentLap(name, false));
    lap->AddEventHandler(&got);
    lap->AddErrorHandler(&got);
    EXPECT_FALSE(config().IsChanged());
    inproc::FailNext(m_broker, inproc::Op::Receive, 1, name);
    ASSERT_TRUE(got.waitErrors(1));
    EXPECT_TRUE(config().IsChanged());
    EXPECT_TRUE(lines.has("PYL Exception on " + name + ": message = injected failure"));
    // The listener has ended: a message sent now stays on the queue.
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, name));
    rap.Send(1, "x", nullptr);
    lap.reset(); // joins the listener thread
    EXPECT_EQ(got.errors(), 1);
    EXPECT_EQ(got.messageCount(), 0u);
    EXPECT_EQ(inproc::QueueDepth(m_broker, name), 1);
}

// A dropped connection reaches each live LAP exactly once (though both the
// exception listener and each listener thread see it) and marks the
// configuration changed; the next LAP rebuilds the connection.
TEST_F(PYLTransport, DroppedConnectionFiresOneErrorPerLiveLap)
{
    NEED_INPROC();
    holtar_test::LineCapture lines;
    Management* mgmt = GetCommManagement();
    Collector a, b, c, sessionErrors;
    LapRef lapA(newTemporaryLap());
    LapRef lapB(newTemporaryLap());
    LapRef lapC(newPermanentLap(queue("PERM"), false));
    lapA->AddErrorHandler(&a);
    lapB->AddErrorHandler(&b);
    lapC->AddErrorHandler(&c);
    // A session on LAP A relays the error.
    Session* session = mgmt->CreateSession(3);
    session->AttachLocalAccessPoint(lapA.get());
    session->AddErrorHandler(&sessionErrors);

    const std::vector<std::string> queues = {lapA->GetSAP().GetQueueName(), lapB->GetSAP().GetQueueName(),
                                             lapC->GetSAP().GetQueueName()};
    EXPECT_EQ(inproc::DropConnections(m_broker), 1);
    ASSERT_TRUE(a.waitErrors(1));
    ASSERT_TRUE(b.waitErrors(1));
    ASSERT_TRUE(c.waitErrors(1));
    ASSERT_TRUE(sessionErrors.waitErrors(1));
    EXPECT_TRUE(config().IsChanged());
    // Both reporters have spoken: the exception listener ...
    ASSERT_TRUE(a.waitFor([&] { return lines.has("ExceptionListener received exception report:"); }));
    // ... and every listener thread.
    for (const std::string& q : queues)
        ASSERT_TRUE(a.waitFor([&] { return lines.has("PYL Exception on " + q + ": message = "); })) << q;

    // The next LAP rebuilds the connection and is the only live one.
    Collector d;
    LapRef lapD(newTemporaryLap());
    lapD->AddErrorHandler(&d);
    EXPECT_EQ(connectionsMade(), 2u);
    EXPECT_FALSE(config().IsChanged());
    EXPECT_EQ(inproc::DropConnections(m_broker), 1);
    ASSERT_TRUE(d.waitErrors(1));

    mgmt->ReleaseSession(session);
    lapA.reset();
    lapB.reset();
    lapC.reset();
    lapD.reset(); // every listener thread joined: no error can come late
    EXPECT_EQ(a.errors(), 1);
    EXPECT_EQ(b.errors(), 1);
    EXPECT_EQ(c.errors(), 1);
    EXPECT_EQ(d.errors(), 1);
    EXPECT_EQ(sessionErrors.errors(), 1);
}

// Access points of a connection that has been rebuilt since fail, and their
// owners hear of it, but the new connection is not marked for another rebuild.
TEST_F(PYLTransport, FailureOnAnEarlierConnectionKeepsTheCurrentOne)
{
    holtar_test::LineCapture lines;
    Collector oldErrors;
    LapRef oldLap(newTemporaryLap());
    oldLap->AddErrorHandler(&oldErrors);
    RemoteAccessPointPYLImpl oldRap(SAP(TransportPYL, queue("STALE")));

    // A rebuild closes the connection both were made on.
    config().MarkChanged();
    EnsureConnection();
    ASSERT_TRUE(oldErrors.waitErrors(1));
    EXPECT_TRUE(lines.has("Failure on an earlier PYL connection; the current one is kept"));
    EXPECT_FALSE(config().IsChanged());
    EXPECT_TRUE(startsWith(failure([&] { oldRap.Send(1, "x", nullptr); }), "PYLError:PYL Exception: "));
    EXPECT_FALSE(config().IsChanged());

    // The current connection still carries traffic.
    Collector got;
    LapRef lap(newPermanentLap(queue("STALE"), false));
    lap->AddEventHandler(&got);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("STALE")));
    ASSERT_TRUE(rap.Send(2, "ok", nullptr));
    ASSERT_TRUE(got.waitMessages(1));
    EXPECT_FALSE(config().IsChanged());
    oldLap.reset();
    EXPECT_EQ(oldErrors.errors(), 1);
}

// A LAP destroyed while the connection fails is never reached after it is gone.
TEST_F(PYLTransport, LapsComingAndGoingWhileTheConnectionDrops)
{
    NEED_INPROC();
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop.load()) {
            try {
                Collector errors;
                LapRef lap(newTemporaryLap());
                lap->AddErrorHandler(&errors);
            } catch (const PYLError&) {
                // The connection was dropped under the LAP; the next one rebuilds.
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        inproc::DropConnections(m_broker);
        TAVREL::SystemObjects::Sleep(5);
    }
    stop.store(true);
    churn.join();
    // The transport still works afterwards.
    Collector got;
    LapRef lap(newPermanentLap(queue("AFTER"), false));
    lap->AddEventHandler(&got);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("AFTER")));
    ASSERT_TRUE(rap.Send(2, "ok", nullptr));
    ASSERT_TRUE(got.waitMessages(1));
}

// An owner may release other access points while it hears of a loss: the
// release does not wait for the report it runs in, and the report does not
// reach an access point released meanwhile.
TEST_F(PYLTransport, OwnerReleasesAccessPointsWhileHearingOfALoss)
{
    NEED_INPROC();
    struct Releasing : LAPErrorHandler {
        std::vector<LapRef>* others;
        std::atomic<int> heard{0};
        std::atomic<bool> released{false};
        void HandleEvent(LAPError&) override
        {
            if (heard++ != 0)
                return;
            for (LapRef& other : *others)
                other.reset();
            released.store(true);
        }
    } releasing;
    std::vector<LapRef> others(4);
    Collector othersHeard;
    for (LapRef& other : others) {
        other.reset(newTemporaryLap());
        other->AddErrorHandler(&othersHeard);
    }
    releasing.others = &others;
    LapRef lap(newTemporaryLap());
    lap->AddErrorHandler(&releasing);
    EXPECT_EQ(inproc::DropConnections(m_broker), 1);
    ASSERT_TRUE(othersHeard.waitFor([&] { return releasing.released.load(); }));
    lap.reset();
    EXPECT_EQ(releasing.heard.load(), 1);
    EXPECT_LE(othersHeard.errors(), 4);
    // The transport still works afterwards.
    Collector got;
    LapRef after(newPermanentLap(queue("AFTER"), false));
    after->AddEventHandler(&got);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("AFTER")));
    ASSERT_TRUE(rap.Send(2, "ok", nullptr));
    ASSERT_TRUE(got.waitMessages(1));
}

// A sink that lets an exception out ends delivery on that LAP; its owners hear
// of it as of a failed receive.
TEST_F(PYLTransport, SinkErrorEndsTheListenerWithOneLapError)
{
    class Throwing : public LAPEventHandler {
    public:
        void HandleEvent(LAPEvent&) override { throw PYLError("sink failed"); }
    };
    holtar_test::LineCapture lines;
    Throwing thrower;
    Collector errors;
    const std::string name = queue("SINK");
    LapRef lap(newPermanentLap(name, false));
    lap->AddEventHandler(&thrower);
    lap->AddErrorHandler(&errors);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, name));
    ASSERT_TRUE(rap.Send(1, "x", nullptr));
    ASSERT_TRUE(errors.waitErrors(1));
    EXPECT_TRUE(lines.has("PYL Error detected."));
    EXPECT_TRUE(config().IsChanged());
    lap.reset();
    EXPECT_EQ(errors.errors(), 1);
}

TEST_F(PYLTransport, SecondStepOpenIsNotSupported)
{
    LapRef lap(newTemporaryLap());
    EXPECT_FALSE(lap->Open(SAP("Q")));
    EXPECT_FALSE(lap->Open(true, true, false));
    EXPECT_FALSE(lap->IsPermanent());
    EXPECT_FALSE(lap->IsPersistent());
}

} // namespace
