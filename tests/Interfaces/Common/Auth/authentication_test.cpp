// The authentication services: the user access file, the permission cache on a
// test clock, and the choice of service from the configuration.
#include "Interfaces/Common/Auth/ZEBAuthentication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "log_capture.h"
#include "slog_fixture.h"

using namespace ZEBSessManagement;

namespace {

// Shared test clock in seconds, read through testClock once SetAuthenticationClock installs it;
// tests move it forward with += to pass cache expiry.
std::atomic<int64_t> g_now{1800000000};
int64_t testClock()
{
    return g_now.load();
}

// Sets zebCommLogMask for its own scope and puts the previous mask back on destruction, so one
// test's log mask does not carry into the next.
class CommMask {
public:
    explicit CommMask(uint32_t mask) : m_old(zebCommLogMask) { zebCommLogMask = mask; }
    ~CommMask() { zebCommLogMask = m_old; }

private:
    uint32_t m_old;
};

// "<class>:<text>" of what call throws, or "ok".
std::string outcome(const std::function<void()>& call)
{
    // Only invalid_argument and runtime_error become strings; any other exception escapes outcome
    // and fails the test.
    try {
        call();
        return "ok";
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument:") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error:") + e.what();
    }
}

// Uses a namespace prefix on every element, lists alice's HSDA.1 twice, puts a non-ServerQueue
// element under alice that must be skipped, and gives bob a lower-case queue name.
const char* const kGoodFile = R"(<?xml version="1.0"?>
<ua:UserAccess xmlns:ua="urn:test">
  <ua:User name="alice">
    <ua:ServerQueue name="HSDA.1"/>
    <ua:ServerQueue name="TSDA.1"/>
    <ua:ServerQueue name="HSDA.1"/>
    <Comment>skipped</Comment>
  </ua:User>
  <ua:User name="bob">
    <ua:ServerQueue name="hsda.1"/>
  </ua:User>
</ua:UserAccess>
)";

class AuthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is reset here because earlier tests may have advanced it.
        g_now.store(1800000000);
        SetAuthenticationClock(&testClock);
    }
    void TearDown() override
    {
        // Services are released while the test clock is still installed, before it is removed and
        // the authentication type reset.
        ReleaseAll();
        SetAuthenticationClock(nullptr);
        ZEB::GetZEBConfig()->SetAuthenticationType(0);
    }
    // Calls release a fixed 16 times whatever the test acquired.
    static void ReleaseAll()
    {
        // Drops what a failed test may have left behind.
        for (int i = 0; i < 16; ++i)
            ReleaseAuthenticationService();
    }
};

} // namespace

TEST_F(AuthTest, UserAccessFileGrantsExactlyTheListedPairs)
{
    holtar_test::write_file("ua.xml", kGoodFile);
    // Built directly rather than through GetAuthenticationService, so the configured
    // authentication type plays no part here.
    FileAuthenticationServiceImpl service("ua.xml");
    struct Case {
        const char* user;
        const char* queue;
        uint32_t mask;
    } cases[] = {
        {"alice", "HSDA.1", 7},  {"alice", "TSDA.1", 7}, {"bob", "hsda.1", 7},
        {"bob", "HSDA.1", 0},   // letter case makes another queue
        {"Alice", "HSDA.1", 0}, // and another user
        {"alice", "Comment", 0}, {"carol", "HSDA.1", 0}, {"", "", 0},
    };
    // Limits logging to the NERR bit, under which refusals are logged; granted pairs log nothing,
    // so the log check below holds only for a mask of 0.
    CommMask mask(ZEB_COMM_NERR_MASK);
    for (const Case& c : cases) {
        holtar_test::LineCapture lines;
        // A listed pair gives 7 and anything else 0; e.g. bob/HSDA.1 gives 0 because only the
        // lower-case queue is listed for bob.
        EXPECT_EQ(service.check_access(c.user, c.queue), c.mask) << c.user << "/" << c.queue;
        EXPECT_EQ(lines.has("cannot be authenticated, access to queue"), c.mask == 0) << c.user << "/" << c.queue;
    }
    holtar_test::LineCapture lines;
    service.check_access("bob", "HSDA.1");
    // Captured lines read "<class>|<text>", so exactly one NERR line is expected for a single
    // refusal.
    EXPECT_EQ(lines.typed(), std::vector<std::string>{
                                 "ZEB_COMM_NERR|User bob cannot be authenticated, access to queue HSDA.1 not granted"});
}

TEST_F(AuthTest, BadUserAccessFilesGiveTheirErrors)
{
    struct Case {
        const char* name;
        const char* text; // null: no file
        const char* expected;
    } cases[] = {
        {"missing file", nullptr, "invalid_argument:File Not Found"},
        {"not xml", "<UserAccess><User name='a'>", "runtime_error:Invalid User Access file"},
        {"no user", "<UserAccess/>", "runtime_error:Invalid User Access file"},
        {"user without queue", "<UserAccess><User name='a'/></UserAccess>", "runtime_error:Invalid User Access file"},
        {"user without name", "<UserAccess><User><ServerQueue name='q'/></User></UserAccess>",
         "runtime_error:Invalid User Access file"},
        {"queue without name", "<UserAccess><User name='a'><ServerQueue/></User></UserAccess>",
         "runtime_error:Invalid User Access file"},
        {"empty user name", "<UserAccess><User name=''><ServerQueue name='q'/></User></UserAccess>",
         "runtime_error:Invalid User Access file"},
        {"duplicate user",
         "<UserAccess><User name='a'><ServerQueue name='q'/></User><User name='a'><ServerQueue name='r'/></User>"
         "</UserAccess>",
         "runtime_error:User a already exists"},
    };
    for (const Case& c : cases) {
        // The file name comes from the case index, e.g. the duplicate-user case at index 7 writes
        // "bad_7.xml".
        const std::string file = std::string("bad_") + std::to_string(&c - cases) + ".xml";
        if (c.text != nullptr)
            holtar_test::write_file(file, c.text);
        holtar_test::LineCapture lines;
        // Only the constructor runs; outcome reports the exception it throws, or "ok".
        EXPECT_EQ(outcome([&] { FileAuthenticationServiceImpl service(file); }), c.expected) << c.name;
        // Only the duplicate-user error is also required in the log.
        if (std::string(c.name) == "duplicate user") {
            EXPECT_TRUE(lines.has("User a already exists"));
        }
    }
}

TEST_F(AuthTest, OtherDocumentElementRefusesEveryPair)
{
    // A root element other than UserAccess loads without error but grants nothing.
    holtar_test::write_file("other.xml", "<Users><User name='a'><ServerQueue name='q'/></User></Users>");
    FileAuthenticationServiceImpl service("other.xml");
    EXPECT_EQ(service.check_access("a", "q"), 0u);
}

TEST_F(AuthTest, CacheTypesFollowTheTimeout)
{
    // Timeout -1 gives cache type 1: the set is accepted, yet nothing can be read back.
    UserPermissionsManager none(-1);
    none.SetUserPermissions("u", "q", 7);
    EXPECT_EQ(none.GetCacheType(), 1);
    EXPECT_EQ(outcome([&] { none.GetUserPermissions("u", "q"); }),
              "runtime_error:No permissions set for user against queue");

    // Timeout 0 gives type 2, which never expires: a hundred years on, the last value set, 0, is
    // still returned.
    UserPermissionsManager forever(0);
    EXPECT_EQ(forever.GetCacheType(), 2);
    forever.SetUserPermissions("u", "q", 7);
    forever.SetUserPermissions("u", "q", 0); // replaces
    g_now += 100LL * 365 * 24 * 3600;
    EXPECT_EQ(forever.GetUserPermissions("u", "q"), 0u);

    // With timeout 5 an entry lasts 300 clock seconds here: it is still held at +300 and gone at
    // +301.
    UserPermissionsManager expiring(5);
    EXPECT_EQ(expiring.GetCacheType(), 3);
    expiring.SetUserPermissions("u", "q", 7);
    g_now += 300; // exactly at the expiry: still held
    EXPECT_EQ(expiring.GetUserPermissions("u", "q"), 7u);
    // "v" is set at +300, only one second before expiry, yet is lost at +301 because expiry
    // empties the whole cache rather than ageing single entries.
    expiring.SetUserPermissions("v", "q", 7);
    g_now += 1; // past it: the whole cache is emptied and the timer restarts
    EXPECT_EQ(outcome([&] { expiring.GetUserPermissions("v", "q"); }),
              "runtime_error:No permissions set for user against queue");
    // The timer restarted at +301, so this entry is held at +601 and gone at +602.
    expiring.SetUserPermissions("u", "q", 7);
    g_now += 300;
    EXPECT_EQ(expiring.GetUserPermissions("u", "q"), 7u);
    g_now += 1;
    EXPECT_EQ(outcome([&] { expiring.GetUserPermissions("u", "q"); }),
              "runtime_error:No permissions set for user against queue");
}

TEST_F(AuthTest, ServiceFollowsTheConfiguredType)
{
    holtar_test::write_file("ua.xml", kGoodFile);
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    config->SetUserAccessFile("ua.xml");
    struct Case {
        int32_t type;
        uint32_t listed;
        uint32_t unlisted;
    } cases[] = {{0, 7, 7}, {2, 7, 0}, {3, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        config->SetAuthenticationType(c.type);
        AuthenticationService* service = GetAuthenticationService();
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->check_access("alice", "HSDA.1"), c.listed) << c.type;
        EXPECT_EQ(service->check_access("carol", "HSDA.1"), c.unlisted) << c.type;
        // Released on each pass so the next GetAuthenticationService builds a service for the next
        // type.
        ReleaseAuthenticationService();
    }
}

TEST_F(AuthTest, LastReleaseRereadsTheConfigurationAndTheFile)
{
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    config->SetAuthenticationType(2);
    config->SetUserAccessFile("ua.xml");
    holtar_test::write_file("ua.xml", kGoodFile);

    AuthenticationService* first = GetAuthenticationService();
    AuthenticationService* again = GetAuthenticationService();
    // A second Get returns the same instance and raises its reference count to 2.
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->GetRefCount(), 2);
    holtar_test::write_file("ua.xml",
                            "<UserAccess><User name='carol'><ServerQueue name='HSDA.1'/></User></UserAccess>");
    // This release leaves one reference, so the rewritten file is not read yet.
    ReleaseAuthenticationService();
    EXPECT_EQ(first->check_access("carol", "HSDA.1"), 0u); // read once per lifetime
    ReleaseAuthenticationService();

    // After the last release a new service is built and reads the current file, so carol is
    // granted and alice no longer is.
    AuthenticationService* next = GetAuthenticationService();
    EXPECT_EQ(next->check_access("carol", "HSDA.1"), 7u);
    EXPECT_EQ(next->check_access("alice", "HSDA.1"), 0u);
    ReleaseAuthenticationService();

    // A failed construction leaves nothing behind; the next call tries again.
    holtar_test::write_file("ua.xml", "<UserAccess/>");
    // Type 2 is still set and the file has no user, so Get throws.
    EXPECT_EQ(outcome([] { GetAuthenticationService(); }), "runtime_error:Invalid User Access file");
    config->SetAuthenticationType(0);
    // With type 0, a fresh service has a count of 1, showing the failed attempt kept no reference.
    AuthenticationService* granting = GetAuthenticationService();
    EXPECT_EQ(granting->check_access("anyone", "any"), 7u);
    EXPECT_EQ(granting->GetRefCount(), 1);
    ReleaseAuthenticationService();
}
