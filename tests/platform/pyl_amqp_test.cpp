// The AMQP provider where no broker is needed: URL forms, credentials, factory
// properties and the texts of refusals (never the password). Nothing listens on
// 127.0.0.1 ports 1 and 2, so connecting there is refused at once.
#include "platform/pyl/pyl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs f, expecting a pyl::Exception; gives it (code 0 when none was thrown).
template <class F> pyl::Exception Failure(F&& f)
{
    try {
        f();
    } catch (const pyl::Exception& e) {
        return e;
    }
    return pyl::Exception(0, "no exception");
}

std::string AllText(const pyl::Exception& e)
{
    return e.getErrorString() + "|" + e.getErrorData();
}

TEST(PylAmqp, MalformedUrlsAreRefusedWithoutTheirPassword)
{
    const char* urls[] = {"amqp://",
                          "amqp://user:pw-secret@",
                          "amqp://user:pw-secret@:5672",
                          "amqp://host:0",
                          "amqp://host:70000",
                          "amqp://host:12x",
                          "amqp://[::1",
                          "amqp://[::1]x",
                          "amqp://user:pw-secret@host/%zz",
                          "amqp://host?heartbeat=many",
                          "amqp://host?heartbeat=70000"};
    for (const char* url : urls) {
        pyl::Exception e = Failure([&] { pyl::InitialContext ctx(url); });
        EXPECT_EQ(e.getErrorCode(), pyl::ErrInvalidUrl) << url;
        EXPECT_EQ(AllText(e).find("pw-secret"), std::string::npos) << url << ": " << AllText(e);
    }
}

TEST(PylAmqp, WellFormedUrlsGiveAFactory)
{
    const char* urls[] = {"amqp://127.0.0.1", "AMQP://127.0.0.1:5672/", "amqp://u:p@localhost:5672/%2f",
                          "amqp://[::1]:5672/vhost?heartbeat=5&channel_max=9", "amqp://u@h"};
    for (const char* url : urls) {
        EXPECT_NO_THROW({
            pyl::InitialContext ctx(url);
            ctx.lookup("ZEBQueueConnectionFactory");
        }) << url;
    }
    pyl::InitialContext ctx("amqp://127.0.0.1");
    EXPECT_EQ(Failure([&] { ctx.lookup(""); }).getErrorCode(), pyl::ErrNameNotFound);
}

TEST(PylAmqp, RefusedConnectionNamesTheBrokerButNeverThePassword)
{
    pyl::InitialContext ctx("amqp://url-user:url-secret@127.0.0.1:1/");
    std::unique_ptr<pyl::ConnectionFactory> factory = ctx.lookup("ZEBQueueConnectionFactory");
    for (bool fromUrl : {true, false}) {
        pyl::Exception e = Failure([&] {
            if (fromUrl)
                factory->createConnection();
            else
                factory->createConnection("user", "call-secret");
        });
        EXPECT_EQ(e.getErrorCode(), pyl::ErrConnectionRefused) << AllText(e);
        EXPECT_NE(AllText(e).find("127.0.0.1:1"), std::string::npos) << AllText(e);
        EXPECT_EQ(AllText(e).find("secret"), std::string::npos) << AllText(e);
    }
}

TEST(PylAmqp, ConnectionWithoutAnyCredentialsIsRefused)
{
    pyl::InitialContext ctx("amqp://127.0.0.1:1");
    pyl::Exception e = Failure([&] { ctx.lookup("ZEBQueueConnectionFactory")->createConnection(); });
    EXPECT_EQ(e.getErrorCode(), pyl::ErrConnectionRefused);
    EXPECT_NE(e.getErrorString().find("no credentials"), std::string::npos) << e.getErrorString();
}

// Built from properties, the factory takes host and port from them; the other
// settings of the original client are accepted and mean nothing here.
TEST(PylAmqp, FactoryPropertiesGiveHostAndPort)
{
    pyl::InitialContext ctx("amqp://u:p@localhost:1");
    std::unique_ptr<pyl::ConnectionFactory> factory = ctx.lookup("ZEBQueueConnectionFactory");
    factory->setIntProperty("PYLC_CONNECTION_TYPE", 1);
    factory->setIntProperty("PYLC_VHK_CONNECTION_MODE", 0);
    factory->setStringProperty("PYLC_VHK_HOST_NAME", "127.0.0.1");
    factory->setIntProperty("PYLC_VHK_PORT", 2);
    factory->setStringProperty("PYLC_VHK_QUEUE_MANAGER", "QM");
    pyl::Exception e = Failure([&] { factory->createConnection(); });
    EXPECT_EQ(e.getErrorCode(), pyl::ErrConnectionRefused);
    EXPECT_NE(e.getErrorString().find("127.0.0.1:2"), std::string::npos) << e.getErrorString();

    EXPECT_EQ(Failure([&] { factory->setIntProperty("PYLC_VHK_PORT", 70000); }).getErrorCode(),
              pyl::ErrInvalidArgument);
    // An empty host or port 0 keeps what the URL says.
    factory->setStringProperty("PYLC_VHK_HOST_NAME", "");
    factory->setIntProperty("PYLC_VHK_PORT", 0);
    e = Failure([&] { factory->createConnection(); });
    EXPECT_NE(e.getErrorString().find("127.0.0.1:2"), std::string::npos) << e.getErrorString();
}

} // namespace
