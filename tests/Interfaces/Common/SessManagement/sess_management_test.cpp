// The session-management client against the simulated registrar and session
// manager, over the in-process messaging provider (each test its own broker),
// and against the session manager of the demo's simulated bus.
// The lease clock is a test clock moved by hand; the 1000 ms tick is real,
// and each tick that sees the clock moved sends a heartbeat, which the tests
// wait for to know that a tick has run.
#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "Interfaces/ZEBRegistrar/Client/ZEBRegistrarImpl.h"
#include "demo_services.h"
#include "platform/pyl/inproc.h"
#include "runtime/glbtimer.h"
#include "sim_bus.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"

using namespace ZEBSessManagement;
using namespace ZEBSessManagementED;
using holtar_sim::SimRegistrar;
using holtar_sim::SimSessionManager;
namespace inproc = pyl::inproc;

namespace {

constexpr int64_t kGenerousMs = 10000;
constexpr int64_t kStart = 1800000000;
constexpr int32_t kSessionTimeout = 3; // heartbeats every second
std::atomic<int64_t> g_now{kStart};

int64_t testClock()
{
    return g_now.load();
}

using holtar_sim::MakeService;

// "<error class>:<text>", or "ok".
std::string outcome(const std::function<void()>& call)
{
    try {
        call();
        return "ok";
    } catch (const ZEBSessManagement::ManagementError& e) {
        return std::string("ManagementError:") + e.what();
    } catch (const ResourcesError& e) {
        return std::string("ResourcesError:") + e.what();
    } catch (const UnknownSessionID& e) {
        return std::string("UnknownSessionID:") + e.what();
    } catch (const ZEB::GeneralError& e) {
        return std::string("GeneralError:") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error:") + e.what();
    }
}

size_t count(const std::vector<SimSessionManager::Seen>& seen, int16_t primitive)
{
    size_t n = 0;
    for (const auto& s : seen)
        n += s.request.primitive == primitive ? 1 : 0;
    return n;
}

// The Heartbeats of one session among the requests.
size_t heartbeatsOf(const std::vector<SimSessionManager::Seen>& seen, int32_t sessionId)
{
    size_t n = 0;
    for (const auto& s : seen)
        n += s.request.primitive == PrimHeartbeat && s.request.heartbeatSessionId == sessionId ? 1 : 0;
    return n;
}

// Polls a condition of the object under test with a generous bound.
bool eventually(const std::function<bool()>& done, int64_t timeoutMs = kGenerousMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Records lease ends; may run a reaction on the timer thread.
class TimeoutSink : public SessTimeoutErrorHandler {
public:
    void HandleEvent(SessTimeoutError& event) override
    {
        if (react)
            react(event.GetSessionID());
        ids.push_back(event.GetSessionID());
        fired.Set();
    }
    std::function<void(int32_t)> react;
    std::vector<int32_t> ids; // read after fired
    TAVREL::SystemObjects::Event fired{false, true};
};

// A broker of the test's own, the timer service and the lease clock held at
// kStart; what runs on the broker is the derived fixture's.
class LeaseClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_broker = std::string("S") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_url = "inproc://" + m_broker;
        inproc::Reset(m_broker);
        gs_timer_reset_for_tests();
        ASSERT_EQ(gs_timer_init(4, 10), 0);
        g_now.store(kStart);
        SetClock(&testClock);
        ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(10);
        ZEB::GetZEBConfig()->SetSessionTimeout(kSessionTimeout);
    }
    void TearDown() override
    {
        inproc::Reset(m_broker);
        gs_timer_cleanup(GS_INFINITE);
        gs_timer_reset_for_tests();
        SetClock(nullptr);
    }

    std::string m_broker;
    std::string m_url;
};

class SessManagementTest : public LeaseClockTest {
protected:
    void SetUp() override
    {
        LeaseClockTest::SetUp();
        holtar_sim::UseProvider(m_url);
        m_registrar = std::make_unique<SimRegistrar>(m_url);
        m_service = MakeService(1, "alpha", ZEBRegistrarED::CategoryHSDA);
        m_manager = std::make_unique<SimSessionManager>(m_url, m_service, m_registrar.get());
    }
    void TearDown() override
    {
        m_object.reset();
        m_manager.reset();
        holtar_sim::TearDownBus();
        m_registrar.reset();
        LeaseClockTest::TearDown();
    }
    SessManagementObjectImpl& object()
    {
        if (!m_object) {
            ServiceInfo target;
            target.name = "alpha";
            target.category = ZEBRegistrarED::CategoryHSDA;
            m_object = std::make_unique<SessManagementObjectImpl>(ZEBCommManagement::TransportPYL, target);
        }
        return *m_object;
    }
    int32_t acquire(const std::string& user = "")
    {
        SAP path;
        int32_t id = -1;
        object().acquire_session(ZEBRegistrarED::CategoryHSDA, holtar_sim::MakeClientInfo(), path, user, id);
        return id;
    }
    bool waitHeartbeats(size_t n)
    {
        return m_manager->WaitFor([n](const auto& seen) { return count(seen, PrimHeartbeat) >= n; }, kGenerousMs);
    }
    // Moves the lease clock and waits for the heartbeat of the tick that sees it.
    void step(int64_t toOffset, size_t heartbeatsSoFar)
    {
        g_now.store(kStart + toOffset);
        ASSERT_TRUE(waitHeartbeats(heartbeatsSoFar + 1));
    }

    ServiceInfo m_service;
    std::unique_ptr<SimRegistrar> m_registrar;
    std::unique_ptr<SimSessionManager> m_manager;
    std::unique_ptr<SessManagementObjectImpl> m_object;
};

// ------------------------------------------------------------------ locating

TEST_F(SessManagementTest, LocateServiceFindsExactlyOne)
{
    const ServiceInfo beta = MakeService(2, "beta", ZEBRegistrarED::CategoryHSDA);
    m_registrar->AddService(beta);
    m_registrar->AddService(MakeService(3, "alpha", ZEBRegistrarED::CategoryTSDA));
    m_registrar->AddService(MakeService(4, "gamma", ZEBRegistrarED::CategoryGDA));
    ServiceInfo byPath;
    byPath.id = {9, 9, 9, 9}; // unknown to the registrar
    byPath.servicePath = SAP(ZEBCommManagement::TransportPYL, "given.q");
    ServiceInfo byId;
    byId.id = beta.id;
    ServiceInfo byCat;
    byCat.category = ZEBRegistrarED::CategoryGDA;
    ServiceInfo byName;
    byName.name = "beta";
    byName.category = ZEBRegistrarED::CategoryHSDA;
    ServiceInfo none;
    none.category = ZEBRegistrarED::CategoryGES;
    ServiceInfo twoByCat;
    twoByCat.category = ZEBRegistrarED::CategoryHSDA;
    ServiceInfo twoByName;
    twoByName.name = "alpha";
    twoByName.category = ZEBRegistrarED::CategoryAll;
    struct Case {
        const char* name;
        ServiceInfo target;
        std::string expected; // the located queue, or the error
        size_t registrarRequests;
    };
    const std::vector<Case> cases = {
        {"id and path", byPath, "given.q", 0},
        {"by id", byId, "svc.2", 1},
        {"by category", byCat, "svc.4", 1},
        {"by name", byName, "svc.2", 1},
        {"no match", none, "ManagementError:No such service exists", 1},
        {"two by category", twoByCat,
         "ManagementError:Multiple services match search criteria, more information required", 1},
        {"two by name", twoByName, "ManagementError:Multiple services match search criteria, more information required",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = m_registrar->Requests().size();
        std::string located;
        const std::string result = outcome(
            [&] { located = LocateService(ZEBCommManagement::TransportPYL, c.target).servicePath.GetQueueName(); });
        EXPECT_EQ(result == "ok" ? located : result, c.expected);
        EXPECT_EQ(m_registrar->Requests().size() - before, c.registrarRequests);
    }
    // Only the messaging transport exists.
    EXPECT_EQ(outcome([&] { LocateService(2, byId); }), "runtime_error:Bad Transport Type");
    // Construction fails alike, and the error is this module's own final one.
    EXPECT_EQ(outcome([&] { GetManagementObject(ZEBCommManagement::TransportPYL, none); }),
              "ManagementError:No such service exists");
}

// ------------------------------------------------------------------ acquiring and releasing

TEST_F(SessManagementTest, AcquireReturnsSessionAndPathAndSendsCredentialOnlyForAUser)
{
    SAP path;
    int32_t id = -1;
    object().acquire_session(ZEBRegistrarED::CategoryHSDA, holtar_sim::MakeClientInfo(), path, "operator1", id);
    EXPECT_EQ(id, 100);
    EXPECT_EQ(path.GetTransport(), ZEBCommManagement::TransportPYL);
    EXPECT_EQ(path.GetQueueName(), "svc.1.data");
    EXPECT_EQ(object().get_service_info().servicePath.GetQueueName(), "svc.1");
    ASSERT_TRUE(waitHeartbeats(1)); // sent at acquisition

    object().acquire_session(ZEBRegistrarED::CategoryHSDA, holtar_sim::MakeClientInfo(), path, id);
    EXPECT_EQ(id, 101);
    ASSERT_TRUE(waitHeartbeats(2));

    const auto seen = m_manager->Requests();
    const std::string replyQueue = object().GetReplyAddress().GetQueueName();
    ASSERT_FALSE(replyQueue.empty());
    ASSERT_EQ(seen.size(), 4u);
    const auto& named = seen[0];
    EXPECT_EQ(named.request.primitive, PrimGetSession);
    EXPECT_EQ(named.request.category, ZEBRegistrarED::CategoryHSDA);
    EXPECT_EQ(named.request.client.clientPath.GetQueueName(), replyQueue);
    EXPECT_EQ(named.replyTo, replyQueue);
    const std::vector<std::pair<std::string, std::string>> properties = {
        {"QELCredentialType", "Username"},
        {"QELCredentialValue", "operator1"},
        {"ZEBReqID", std::to_string(named.request.requestId)},
        {"ZEBReplyToQueue", replyQueue}};
    EXPECT_EQ(named.properties, properties);
    EXPECT_EQ(seen[1].request.primitive, PrimHeartbeat);
    EXPECT_EQ(seen[1].request.heartbeatSessionId, 100);
    EXPECT_EQ(seen[1].request.heartbeatInterval, kSessionTimeout);
    EXPECT_EQ(seen[2].request.primitive, PrimGetSession);
    EXPECT_TRUE(seen[2].properties.empty());
}

TEST_F(SessManagementTest, ServicePathFollowsTheReplyToOnlyWhenThereIsOne)
{
    m_manager->SetDataQueue("body.q", "");
    SAP path;
    int32_t id = -1;
    object().acquire_session(ZEBRegistrarED::CategoryHSDA, holtar_sim::MakeClientInfo(), path, id);
    EXPECT_EQ(path.GetQueueName(), "body.q");
    m_manager->SetDataQueue("body.q", "answered.q");
    object().acquire_session(ZEBRegistrarED::CategoryHSDA, holtar_sim::MakeClientInfo(), path, id);
    EXPECT_EQ(path.GetQueueName(), "answered.q");
}

TEST_F(SessManagementTest, ReleaseSendsOnceAndNothingForUnknownIds)
{
    const int32_t id = acquire();
    object().release_session(id);
    EXPECT_TRUE(m_manager->Sessions().empty());
    SessionEntry entry;
    EXPECT_FALSE(object().GetSessionEntry(id, entry));
    object().release_session(id);  // no longer held
    object().release_session(555); // never held
    acquire();                     // anything sent before arrives before it
    const auto seen = m_manager->Requests();
    EXPECT_EQ(count(seen, PrimReleaseSession), 1u);
    EXPECT_EQ(count(seen, PrimGetSession), 2u);
}

// ------------------------------------------------------------------ failures

TEST_F(SessManagementTest, FailedRequestsGiveTheirErrorsAndLeaveTheObjectUsable)
{
    using Action = SimSessionManager::Action;
    struct Case {
        const char* name;
        std::function<void()> script;
        std::string expected;
    };
    SimSessionManager& m = *m_manager;
    const std::string fault =
        "GeneralError:Fault Message received from remote Session Manager: Request Encode problem?";
    const std::vector<Case> cases = {
        {"resources",
         [&] {
             m.Push({Action::Error, ErrResources});
         },
         "ResourcesError:Insufficient resources to create a session"},
        {"unknown session",
         [&] {
             m.Push({Action::Error, ErrUnknownSession});
         },
         "UnknownSessionID:Unknown Session ID"},
        {"other",
         [&] {
             m.Push({Action::Error, ErrOther});
         },
         "GeneralError:Non-specific register error"},
        {"fault naming the request",
         [&] {
             m.Push({Action::Fault, 0});
         },
         fault},
        {"fault naming nothing",
         [&] {
             m.Push({Action::FaultNoId, 0});
         },
         fault},
        {"garbage",
         [&] {
             m.Push({Action::Garbage, 0});
         },
         "GeneralError:Confirmed Request Timeout"},
        {"silent", [&] { m.SetSilent(true); }, "GeneralError:Confirmed Request Timeout"},
    };
    ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        EXPECT_EQ(outcome([&] { acquire(); }), c.expected);
        m.SetSilent(false);
        EXPECT_EQ(object().PendingCount(), 0u);
    }
    ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(10);
    EXPECT_EQ(outcome([&] { acquire(); }), "ok");
    // Only the granted session is held.
    EXPECT_EQ(m.Sessions().size(), 1u);
}

TEST_F(SessManagementTest, FaultFailsOnlyTheRequestItCarriesBack)
{
    using Action = SimSessionManager::Action;
    const int32_t held = acquire();
    // A release faulted while a second acquisition waits: only the release fails.
    m_manager->Push({Action::Fault, 0});
    EXPECT_EQ(outcome([&] { object().release_session(held); }),
              "GeneralError:Fault Message received from remote Session Manager: Request Encode problem?");
    EXPECT_EQ(outcome([&] { acquire(); }), "ok");
}

TEST_F(SessManagementTest, ReplyThatNamesItsRequestButCannotBeDecodedFailsItAtOnce)
{
    // A time-out far beyond the wait below: the failure has to come from the
    // reply, not from the time-out.
    constexpr int32_t kLongTimeoutSeconds = 3600;
    static_assert(kLongTimeoutSeconds * int64_t{1000} > 100 * kGenerousMs);
    ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(kLongTimeoutSeconds);
    m_manager->Push({SimSessionManager::Action::Undecodable, 0});
    SessManagementObjectImpl& managed = object();
    auto call = std::async(std::launch::async, [this] { return outcome([this] { acquire(); }); });
    if (call.wait_for(std::chrono::milliseconds(kGenerousMs)) != std::future_status::ready) {
        inproc::DropConnections(m_broker); // ends the wait, so that the test can end
        FAIL() << "the request waits for its time-out";
    }
    EXPECT_EQ(call.get(), "GeneralError:Reply Decode Error");
    EXPECT_EQ(managed.PendingCount(), 0u);
    // The object goes on: the next acquisition gets its session.
    EXPECT_EQ(outcome([&] { acquire(); }), "ok");
}

// ------------------------------------------------------------------ heartbeats and leases

TEST_F(SessManagementTest, HeartbeatsAtAcquisitionAndEveryThirdOfTheTimeout)
{
    const int32_t id = acquire();
    ASSERT_TRUE(waitHeartbeats(1));
    step(1, 1);
    step(2, 2);
    step(3, 3);
    const auto seen = m_manager->Requests();
    EXPECT_EQ(count(seen, PrimHeartbeat), 4u);
    for (const auto& s : seen) {
        if (s.request.primitive == PrimHeartbeat) {
            EXPECT_EQ(s.request.heartbeatSessionId, id);
        }
    }
}

TEST_F(SessManagementTest, LeaseEndsOnceWithoutServiceHeartbeatsAndTheEntryGoes)
{
    TimeoutSink sink;
    object().SessTimeoutErrorSource::Advise(&sink);
    SessManagementObjectImpl* o = &object();
    // Released between the tick that ends the lease and the one that erases it.
    sink.react = [o](int32_t expired) { o->release_session(expired); };
    const int32_t id = acquire();
    SessionEntry entry;
    ASSERT_TRUE(object().GetSessionEntry(id, entry));
    EXPECT_EQ(entry.expiry, kStart + kSessionTimeout + 60);
    EXPECT_FALSE(entry.expired);

    g_now.store(kStart + kSessionTimeout + 60);
    ASSERT_EQ(sink.fired.Wait(kGenerousMs), 0);
    ASSERT_TRUE(eventually([&] { return !object().GetSessionEntry(id, entry); }));
    EXPECT_EQ(sink.ids, std::vector<int32_t>{id});

    acquire(); // anything sent before arrives before it
    EXPECT_EQ(count(m_manager->Requests(), PrimReleaseSession), 0u);
    object().SessTimeoutErrorSource::Unadvise(&sink);
}

TEST_F(SessManagementTest, ServiceHeartbeatExtendsTheLease)
{
    TimeoutSink sink;
    object().SessTimeoutErrorSource::Advise(&sink);
    const int32_t id = acquire();
    ASSERT_TRUE(waitHeartbeats(1));
    m_manager->SendHeartbeat(id, 100);
    SessionEntry entry;
    ASSERT_TRUE(eventually([&] { return object().GetSessionEntry(id, entry) && entry.expiry == kStart + 100; }));

    // Two ticks past the first lease: the second heartbeat proves the first
    // tick, expiry check included, has ended.
    step(kSessionTimeout + 60, 1);
    step(kSessionTimeout + 61, 2);
    ASSERT_TRUE(object().GetSessionEntry(id, entry));
    EXPECT_FALSE(entry.expired);
    EXPECT_TRUE(sink.ids.empty());

    g_now.store(kStart + 100);
    ASSERT_EQ(sink.fired.Wait(kGenerousMs), 0);
    EXPECT_EQ(sink.ids, std::vector<int32_t>{id});
    object().SessTimeoutErrorSource::Unadvise(&sink);
}

// ------------------------------------------------------------------ the demo bus

// The demo's simulated bus (the one scripts/simbus and the demos run) with its
// real-time service, on the test's broker.
class DemoBusLeaseTest : public LeaseClockTest {
protected:
    void SetUp() override
    {
        LeaseClockTest::SetUp();
        m_bus = std::make_unique<holtar_demo::DemoBus>(m_url, m_url, "", "");
        m_realtime = holtar_demo::StartRealtimeService(*m_bus);
    }
    void TearDown() override
    {
        m_realtime = {};
        m_bus.reset();
        ZEB::GetZEBConfig()->SetSessionTimeout(kSessionTimeout);
        LeaseClockTest::TearDown();
    }

    std::unique_ptr<holtar_demo::DemoBus> m_bus;
    holtar_demo::RealtimeService m_realtime;
};

// A session held on the demo bus outlives its first lease (session time-out
// + 60 s): the service's heartbeats move its expiry on. Without them every
// program on the bus lost its connection two minutes after connecting. For
// the default session time-out and the short one of the tests.
TEST_F(DemoBusLeaseTest, HeldSessionOutlivesItsFirstLease)
{
    SimSessionManager& manager = *m_realtime.manager;
    for (const int32_t timeout : {60, kSessionTimeout}) {
        SCOPED_TRACE("session time-out " + std::to_string(timeout));
        ZEB::GetZEBConfig()->SetSessionTimeout(timeout);
        g_now.store(kStart);
        ServiceInfo target;
        target.name = m_realtime.info.name;
        target.category = ZEBRegistrarED::CategoryHSDA;
        TimeoutSink sink; // outlives the object that fires into it
        SessManagementObjectImpl object(ZEBCommManagement::TransportPYL, target);
        object.SessTimeoutErrorSource::Advise(&sink);
        SAP path;
        int32_t id = -1;
        object.acquire_session(ZEBRegistrarED::CategoryHSDA, holtar_sim::MakeClientInfo(), path, "", id);
        SessionEntry entry;
        ASSERT_TRUE(object.GetSessionEntry(id, entry));
        const int64_t firstExpiry = entry.expiry;
        ASSERT_EQ(firstExpiry, kStart + timeout + 60);

        // The object's own heartbeats as the manager got them: the
        // acquisition's, then one from each tick that sees the clock moved on
        // by a third of the time-out.
        size_t beats = 1;
        const auto step = [&](int64_t to) {
            g_now.store(to);
            ++beats;
            return manager.WaitFor([&](const auto& seen) { return heartbeatsOf(seen, id) >= beats; }, kGenerousMs);
        };
        // Just before the first expiry, a heartbeat of the service's own moves it on.
        ASSERT_TRUE(step(firstExpiry - 1));
        ASSERT_TRUE(eventually([&] { return object.GetSessionEntry(id, entry) && entry.expiry > firstExpiry; },
                               4 * kGenerousMs))
            << "the service sent no heartbeat";
        // Two ticks past the first expiry: the second proves the first, expiry
        // check included, has ended.
        const int64_t past = firstExpiry - 1 + timeout / 3;
        ASSERT_LT(past + timeout / 3, entry.expiry);
        ASSERT_TRUE(step(past));
        ASSERT_TRUE(step(past + timeout / 3));
        ASSERT_TRUE(object.GetSessionEntry(id, entry));
        EXPECT_FALSE(entry.expired);
        EXPECT_TRUE(sink.ids.empty());
    }
}

} // namespace
