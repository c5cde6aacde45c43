/*
 * Tests ZEBPYLConfig, the settings object for the messaging transport. It checks the defaults, the
 * way a file provider URL is normalised, when setters raise the changed mark, the refusal of a
 * registrar address with the wrong transport, and thread behaviour of both the process-wide
 * instance and concurrent setters and getters. A setter raises the mark only when the value it
 * stores differs from the current one. MarkChanged also raises the mark, and ClearChanged lowers
 * it.
 */
#include "Interfaces/Common/ZEBPYLConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"

using ZEB::ZEBPYLConfig;
using ZEBCommManagement::SAP;

namespace {

TEST(PYLConfig, FreshObjectHoldsTheDefaults)
{
    ZEBPYLConfig config;
    EXPECT_EQ(config.GetProviderURL(), "");
    EXPECT_EQ(config.GetConnectionFactoryName(), "ZEBQueueConnectionFactory");
    EXPECT_EQ(config.GetHostName(), "");
    EXPECT_EQ(config.GetPort(), 7276);
    EXPECT_EQ(config.GetQueueManager(), "");
    EXPECT_EQ(config.GetConnectionMode(), 1);
    EXPECT_EQ(config.GetRegistrarAddress().GetTransport(), 3);
    EXPECT_EQ(config.GetRegistrarAddress().GetQueueName(), "ZEBREGISTRAR");
    // A fresh object starts unchanged even though its fields already hold values.
    EXPECT_FALSE(config.IsChanged());
    EXPECT_TRUE(config.GetUseJNDI());
    EXPECT_EQ(config.GetUserID(), "");
    EXPECT_EQ(config.GetPassword(), "");
}

TEST(PYLConfig, ProviderURLDropsOneSlashOfFileURLs)
{
    struct Case {
        std::string given;
        std::string stored;
    };
    // Each URL is set on a fresh object; since every one differs from the empty default, each must
    // also raise the mark.
    const std::vector<Case> cases = {
        {"file:///x", "file://x"},
        {"file:///var/lib/dir", "file://var/lib/dir"},
        {"file://x", "file://x"},
        {"inproc://BUS", "inproc://BUS"},
        {"amqp://127.0.0.1:5672", "amqp://127.0.0.1:5672"},
        // Only the slash of the "file:///" itself goes, wherever it stands.
        {"ctx:file:///x", "ctx:file://x"},
    };
    for (const Case& c : cases) {
        ZEBPYLConfig config;
        config.SetProviderURL(c.given);
        EXPECT_EQ(config.GetProviderURL(), c.stored) << c.given;
        EXPECT_TRUE(config.IsChanged()) << c.given;
    }
}

// Each setter marks changed when the value differs and leaves the mark alone
// when it is equal.
TEST(PYLConfig, SettersMarkChangedOnlyForADifferentValue)
{
    struct Setter {
        const char* name;
        std::function<void(ZEBPYLConfig&)> setOther;
        std::function<void(ZEBPYLConfig&)> setDefault;
    };
    const std::vector<Setter> setters = {
        {"url", [](ZEBPYLConfig& c) { c.SetProviderURL("file:///x"); }, [](ZEBPYLConfig& c) { c.SetProviderURL(""); }},
        {"lookup", [](ZEBPYLConfig& c) { c.SetUseJNDI(false); }, [](ZEBPYLConfig& c) { c.SetUseJNDI(true); }},
        {"user", [](ZEBPYLConfig& c) { c.SetUserID("operator"); }, [](ZEBPYLConfig& c) { c.SetUserID(""); }},
        {"password", [](ZEBPYLConfig& c) { c.SetPassword("s3cret"); }, [](ZEBPYLConfig& c) { c.SetPassword(""); }},
        {"registrar", [](ZEBPYLConfig& c) { c.SetRegistrarAddress(SAP("REG2")); },
         [](ZEBPYLConfig& c) { c.SetRegistrarAddress(SAP("ZEBREGISTRAR")); }},
    };
    for (const Setter& s : setters) {
        ZEBPYLConfig config;
        // Setting the default first shows that an equal value leaves the mark clear. The steps
        // then trace a change, the same value again after ClearChanged, and a return to the
        // default.
        s.setDefault(config);
        EXPECT_FALSE(config.IsChanged()) << s.name << ": the default again";
        s.setOther(config);
        EXPECT_TRUE(config.IsChanged()) << s.name;
        // Needed because the mark would otherwise still be set from the first change.
        config.ClearChanged();
        s.setOther(config);
        EXPECT_FALSE(config.IsChanged()) << s.name << ": the same value again";
        s.setDefault(config);
        EXPECT_TRUE(config.IsChanged()) << s.name << ": back to the default";
    }
}

TEST(PYLConfig, SameFileURLAgainDoesNotMarkChanged)
{
    ZEBPYLConfig config;
    config.SetProviderURL("file:///x");
    config.ClearChanged();
    config.SetProviderURL("file:///x");
    EXPECT_FALSE(config.IsChanged());
    config.SetProviderURL("file://x");
    EXPECT_FALSE(config.IsChanged());
}

TEST(PYLConfig, BridgeConfigurationMarksChangedOnlyWhenSomethingDiffers)
{
    // A URL and a user: the first access point then builds the connection.
    ZEBPYLConfig configured;
    // true matches the default, so the mark stays clear.
    configured.SetUseJNDI(true);
    EXPECT_FALSE(configured.IsChanged());
    configured.SetProviderURL("inproc://BUS");
    configured.SetUserID("operator");
    configured.SetPassword("pw");
    EXPECT_TRUE(configured.IsChanged());
    EXPECT_EQ(configured.GetUserID(), "operator");
    EXPECT_EQ(configured.GetPassword(), "pw");

    // No URL and no user: nothing differs from the defaults.
    ZEBPYLConfig empty;
    empty.SetUseJNDI(true);
    empty.SetProviderURL("");
    // An empty URL equals the default, so the object is still unchanged.
    EXPECT_FALSE(empty.IsChanged());
}

TEST(PYLConfig, MarkAndClear)
{
    ZEBPYLConfig config;
    config.MarkChanged();
    EXPECT_TRUE(config.IsChanged());
    // Marking twice keeps the mark set; it is a flag, not a count.
    config.MarkChanged();
    EXPECT_TRUE(config.IsChanged());
    config.ClearChanged();
    EXPECT_FALSE(config.IsChanged());
}

TEST(PYLConfig, RegistrarAddressNeedsTheMessagingTransport)
{
    holtar_test::LineCapture lines;
    ZEBPYLConfig config;
    // A default SAP is refused with a runtime_error whose text is also logged; the stored address
    // and the mark stay as they were.
    try {
        config.SetRegistrarAddress(SAP());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Transport Type must be set to PYL");
    }
    EXPECT_TRUE(lines.has("Transport Type must be set to PYL"));
    EXPECT_EQ(config.GetRegistrarAddress().GetQueueName(), "ZEBREGISTRAR");
    EXPECT_FALSE(config.IsChanged());

    // A new queue is stored with transport 3; the same queue changes nothing.
    config.SetRegistrarAddress(SAP(3, "ZEBREGISTRAR"));
    EXPECT_FALSE(config.IsChanged());
    config.SetRegistrarAddress(SAP(3, "REGISTRAR2"));
    EXPECT_TRUE(config.IsChanged());
    EXPECT_EQ(config.GetRegistrarAddress().GetTransport(), 3);
    EXPECT_EQ(config.GetRegistrarAddress().GetQueueName(), "REGISTRAR2");
}

TEST(PYLConfig, ProcessWideObjectIsMadeOnceEvenWhenThreadsRace)
{
    std::vector<ZEBPYLConfig*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Eight threads race on the first call, and every one must receive the same pointer.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ZEB::GetZEBPYLConfig(); });
    for (auto& t : threads)
        t.join();
    std::set<ZEBPYLConfig*> distinct(seen.begin(), seen.end());
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_NE(*distinct.begin(), nullptr);
    EXPECT_EQ(ZEB::GetZEBPYLConfig(), *distinct.begin());
}

// Setters and getters may run on different threads at once (the bridge
// configures while transport threads read); under ThreadSanitizer this shows
// a getter without the lock.
TEST(PYLConfig, ConcurrentSetAndGet)
{
    ZEBPYLConfig config;
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            config.SetPassword(i % 2 ? "alpha" : "beta");
            config.SetUserID(i % 2 ? "u1" : "u2");
            config.SetProviderURL(i % 2 ? "inproc://A" : "inproc://B");
        }
    });
    for (int i = 0; i < 200; ++i) {
        const std::string password = config.GetPassword();
        // A read may come before the first write, while the password is still empty, but it must
        // always be one whole stored value.
        EXPECT_TRUE(password.empty() || password == "alpha" || password == "beta") << password;
        // Clearing the mark while the writer is raising it puts the mark itself under contention
        // too.
        config.ClearChanged();
    }
    writer.join();
    // The last round set the odd values.
    EXPECT_EQ(config.GetPassword(), "alpha");
    EXPECT_EQ(config.GetUserID(), "u1");
    EXPECT_EQ(config.GetProviderURL(), "inproc://A");
}

} // namespace
