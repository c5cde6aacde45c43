// The messaging transport's shared connection: when it is built, with which
// factory properties and credentials, what a failed build throws and logs, and
// that no password reaches a log line or an error text.
#include "pyl_transport_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace pyl_transport_test;

namespace {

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

} // namespace
