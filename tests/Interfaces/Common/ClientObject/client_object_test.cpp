// The client object's connection cycle against the simulated registrar and
// session manager over the in-process provider: waiting for the connection,
// the final failure for an unknown service, losses of every kind and the
// restore after them, and the order in which container and handlers hear of it.
#include "Interfaces/Common/ClientObject/ZEBClientObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBPYLConfig.h"
#include "client_fixture.h"
#include "log_capture.h"

using namespace holtar_test;
using holtar_sim::SimRegistrar;
using holtar_sim::SimSessionManager;
namespace inproc = pyl::inproc;

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class ClientObjectTest : public ClientObjectFixture {};

// The platform ids of the process's threads of the given names (as the
// platform has them, cut to 15 characters).
std::set<long> threadsNamed(const std::set<std::string>& names)
{
    std::set<long> ids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (names.count(name) != 0)
            ids.insert(std::stol(entry.path().filename().string()));
    }
    return ids;
}

// ------------------------------------------------------------------ connecting

TEST_F(ClientObjectTest, ConnectsAcquiresWithTheUserAndReleasesTheSessionAtDestruction)
{
    client().SetConnErrorHandler(&m_handlers);
    client().SetConnRestoreHandler(&m_handlers);
    connect();
    EXPECT_EQ(client().GetConnState(), ZEB::CONNECTED);
    EXPECT_TRUE(client().validState());
    EXPECT_EQ(client().GetSessionID(), 100);
    EXPECT_FALSE(replyQueue().empty());
    // The located service, as the registrar knows it.
    EXPECT_EQ(client().GetServerDescription().servicePath.GetQueueName(), "svc.1");
    EXPECT_EQ(client().GetServerDescription().id, m_service.id);

    // Handlers first, then the container.
    ASSERT_TRUE(waitRestores(1));
    EXPECT_LT(m_log.Index("handler:ConnRestore", 1), m_log.Index("container:ConnRestore", 1));
    EXPECT_EQ(m_log.Count("handler:ConnError") + m_log.Count("container:ConnError"), 0u);

    // Connected: no wait at all (a wait on the event would take the whole minute).
    const auto start = Clock::now();
    EXPECT_EQ(client().WaitForConnection(60000), 0);
    EXPECT_LT(msSince(start), 30000);

    // The session was acquired for the user, who travels as the credential.
    const auto seen = m_manager->Requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].request.primitive, ZEBSessManagementED::PrimGetSession);
    bool credential = false;
    for (const auto& [name, value] : seen[0].properties)
        credential = credential || (name == "QELCredentialValue" && value == "operator1");
    EXPECT_TRUE(credential);

    client().RemoveConnErrorHandler(&m_handlers);
    client().RemoveConnRestoreHandler(&m_handlers);
    m_client.reset();
    ASSERT_TRUE(m_manager->WaitFor(
        [](const auto& s) {
            for (const auto& r : s)
                if (r.request.primitive == ZEBSessManagementED::PrimReleaseSession)
                    return true;
            return false;
        },
        kGenerousMs));
    EXPECT_TRUE(eventually([&] { return m_manager->Sessions().empty(); }));
}

TEST_F(ClientObjectTest, WaitTimesOutWhileTheRegistrarDoesNotAnswerAndConnectsLater)
{
    ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(1);
    m_registrar->Push({SimRegistrar::Action::Drop});
    m_registrar->Push({SimRegistrar::Action::Drop});
    client().SetConnErrorHandler(&m_handlers);
    ASSERT_EQ(client().Init(), 0);
    client().CancelWait(); // nobody waits: no signal is left for the wait below
    EXPECT_EQ(client().WaitForConnection(1000), -1);
    EXPECT_NE(client().GetConnState(), ZEB::CONNECTED);
    EXPECT_NE(client().GetConnState(), ZEB::FAILED);
    EXPECT_FALSE(client().validState());

    // Retried every interval, without events, until the registrar answers.
    EXPECT_EQ(client().WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    EXPECT_GE(m_registrar->Requests().size(), 3u);
    EXPECT_EQ(m_log.Count("handler:ConnError") + m_log.Count("container:ConnError"), 0u);
    client().RemoveConnErrorHandler(&m_handlers);
}

TEST_F(ClientObjectTest, ServiceTheRegistrarCannotIdentifyFailsSoonAndForGood)
{
    struct Case {
        const char* name;
        std::string targetName;
        int16_t category;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"none of the category", "", ZEBRegistrarED::CategoryGES, [] {}},
        {"unknown name", "nobody", ZEBRegistrarED::CategoryHSDA, [] {}},
        {"several of the name", "alpha", ZEBRegistrarED::CategoryHSDA,
         [&] { m_registrar->AddService(MakeService(2, "alpha", ZEBRegistrarED::CategoryHSDA)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        m_log.Clear();
        const size_t before = m_registrar->Requests().size();
        client(c.targetName, c.category).SetConnErrorHandler(&m_handlers);
        ASSERT_EQ(client().Init(), 0);
        auto start = Clock::now();
        EXPECT_EQ(client().WaitForConnection(static_cast<uint32_t>(kGenerousMs * 2)), -2);
        EXPECT_LT(msSince(start), kGenerousMs);
        EXPECT_EQ(client().GetConnState(), ZEB::FAILED);
        EXPECT_FALSE(client().validState());
        // Already failed: -2 without waiting.
        start = Clock::now();
        EXPECT_EQ(client().WaitForConnection(60000), -2);
        EXPECT_LT(msSince(start), 30000);
        // No further attempt (one would come after the 1 s interval), no event.
        EXPECT_FALSE(m_registrar->WaitRequests(before + 2, 2500));
        EXPECT_EQ(m_registrar->Requests().size(), before + 1);
        EXPECT_EQ(m_log.Count("handler:ConnError") + m_log.Count("container:ConnError"), 0u);
        client().RemoveConnErrorHandler(&m_handlers);
        m_client.reset();
    }
}

TEST_F(ClientObjectTest, RefusedSessionFiresConnErrorWhoseHandlerCancelsTheWait)
{
    // The locate reply comes late, so that the wait has begun when the
    // session manager refuses the session.
    m_registrar->Push({SimRegistrar::Action::Delay, 0, 1500});
    m_manager->Push({SimSessionManager::Action::Error, ZEBSessManagementED::ErrResources});
    RecordingHandlers canceller(m_log, "handler");
    canceller.onError = [](ZEB::ClientConnError& event) { event.GetClientObject()->CancelWait(); };
    ClientGuard guard(m_client);
    client().SetConnErrorHandler(&canceller);
    ASSERT_EQ(client().Init(), 0);
    EXPECT_EQ(client().WaitForConnection(static_cast<uint32_t>(kGenerousMs)), -2);
    // The handler notes its call after it cancelled.
    ASSERT_TRUE(m_log.WaitCount("handler:ConnError", 1, kGenerousMs));
    // The container hears first.
    EXPECT_LT(m_log.Index("container:ConnError", 1), m_log.Index("handler:ConnError", 1));
    EXPECT_EQ(canceller.ValidAtError(), std::vector<bool>{false});
    client().RemoveConnErrorHandler(&canceller);

    // The next attempt gets a session; the refused attempt left nothing held.
    EXPECT_EQ(client().WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    EXPECT_TRUE(client().validState());
    EXPECT_EQ(m_manager->Sessions().size(), 1u);
}

TEST_F(ClientObjectTest, ReplyQueueAddressAcceptsTransportsTwoAndThreeOnly)
{
    struct Case {
        int16_t transport;
        std::string expected;
    };
    const std::vector<Case> cases = {{3, "ok"}, {2, "ok"}, {0, "Bad Transport Type"}, {7, "Bad Transport Type"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transport);
        TestClient object(MakeClientInfo(), ZEB::ServiceInfo(), "operator1", m_log, c.transport);
        LineCapture lines;
        std::string result = "ok";
        try {
            TAVREL::SystemObjects::Lock lock(object.GetClientMutex());
            object.PrepareLocalSAP();
        } catch (const std::runtime_error& e) {
            result = e.what();
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(lines.has("Bad Transport Type"), c.expected != "ok");
        int16_t type = 0;
        object.GetTransportType(type);
        EXPECT_EQ(type, 3);
    }
}

// ------------------------------------------------------------------ losses

TEST_F(ClientObjectTest, LossInvalidatesAtOnceAndTheCycleRestoresTheConnection)
{
    struct Case {
        const char* name;
        std::function<void()> lose;
    };
    const std::vector<Case> cases = {
        {"reply queue fails", [&] { failReplyQueue(); }},
        // Every connection fails (the simulated services rebuild theirs): the
        // reply queue and the session-management object report the one loss each.
        {"every connection dropped", [&] { EXPECT_GE(inproc::DropConnections(m_broker), 1); }},
        {"lease ends", [&] { leaseNow().store(leaseNow().load() + 3600); }},
    };
    client().SetConnErrorHandler(&m_handlers);
    client().SetConnRestoreHandler(&m_handlers);
    connect();
    ASSERT_TRUE(waitRestores(1));
    size_t losses = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.lose();
        ++losses;
        ASSERT_TRUE(m_log.WaitCount("handler:ConnError", losses, kGenerousMs));
        ASSERT_TRUE(waitRestores(losses + 1));
        // Container first for the error, handlers first for the restore.
        EXPECT_LT(m_log.Index("container:ConnError", losses), m_log.Index("handler:ConnError", losses));
        EXPECT_LT(m_log.Index("handler:ConnError", losses), m_log.Index("handler:ConnRestore", losses + 1));
        EXPECT_LT(m_log.Index("handler:ConnRestore", losses + 1), m_log.Index("container:ConnRestore", losses + 1));
        // One loss, one error.
        EXPECT_EQ(m_log.Count("container:ConnError"), losses);
        EXPECT_EQ(m_log.Count("handler:ConnError"), losses);
        EXPECT_EQ(client().GetConnState(), ZEB::CONNECTED);
        EXPECT_TRUE(client().validState());
        EXPECT_NE(client().GetSessionID(), 0);
        EXPECT_EQ(client().WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
        // Replies reach the container again, through the new reply queue.
        RawPeer peer(m_url);
        const std::string reply = std::string("after ") + c.name;
        peer.SendToTemporary(replyQueue(), reply);
        EXPECT_TRUE(m_log.WaitCount("container:Message:" + reply, 1, kGenerousMs));
    }
    // Invalid by the time anyone heard of each loss.
    EXPECT_EQ(m_handlers.ValidAtError(), std::vector<bool>(cases.size(), false));
    client().RemoveConnErrorHandler(&m_handlers);
    client().RemoveConnRestoreHandler(&m_handlers);
}

// A reconnect runs the cycle on the threads the first connection made: the
// session, communication and message threads are kept, not made anew.
TEST_F(ClientObjectTest, ReconnectsKeepTheThreadsOfTheCycle)
{
    const std::set<std::string> names = {"SessThread", "ClientCommSessT", "ClientMessageTh"};
    connect();
    ASSERT_TRUE(waitRestores(1));
    const std::set<long> first = threadsNamed(names);
    EXPECT_EQ(first.size(), 3u);
    for (size_t loss = 1; loss <= 3; ++loss) {
        SCOPED_TRACE(loss);
        failReplyQueue();
        ASSERT_TRUE(waitRestores(loss + 1));
        EXPECT_EQ(threadsNamed(names), first);
    }
}

TEST_F(ClientObjectTest, ALossWhileTheContainerRestoresIsReportedAtOnce)
{
    // The container's restore work may open queues and send, which takes
    // locks a loss report holds on its way here: the report must not wait
    // for that work, and the next connection runs it again.
    std::atomic<bool> first{true};
    std::atomic<bool> heardDuringRestore{false};
    client().SetRestoreHook([&] {
        if (!first.exchange(false))
            return;
        failReplyQueue();
        heardDuringRestore.store(m_log.WaitCount("container:ConnError", 1, kGenerousMs));
    });
    // Not connect(): the wait for the first connection ends with its restore, which this
    // connection does not survive, so the wait may report the loss.
    ASSERT_EQ(client().Init(), 0);
    ASSERT_TRUE(waitRestores(2));
    EXPECT_TRUE(heardDuringRestore.load());
    EXPECT_EQ(m_log.Count("container:ConnError"), 1u);
    client().SetRestoreHook(nullptr);
}

// A restart (what a data client does after a failed send) gives the session
// up: the next cycle tells the loss once, before the restore, so that what
// stood on it (requests, subscriptions) ends at once and is made again.
TEST_F(ClientObjectTest, ARestartTellsTheLossOfTheSessionOnceBeforeTheRestore)
{
    client().SetConnErrorHandler(&m_handlers);
    client().SetConnRestoreHandler(&m_handlers);
    connect();
    ASSERT_TRUE(waitRestores(1));
    const int32_t first = client().GetSessionID();
    const std::string firstQueue = replyQueue();
    client().RestartSessThread();
    ASSERT_TRUE(waitRestores(2));
    EXPECT_EQ(client().GetConnState(), ZEB::CONNECTED);
    EXPECT_TRUE(client().validState());
    EXPECT_NE(client().GetSessionID(), first);
    EXPECT_NE(replyQueue(), firstQueue);
    EXPECT_EQ(m_log.Count("handler:ConnError"), 1u);
    EXPECT_EQ(m_log.Count("container:ConnError"), 1u);
    EXPECT_LT(m_log.Index("handler:ConnError", 1), m_log.Index("handler:ConnRestore", 2));
    client().RemoveConnErrorHandler(&m_handlers);
    client().RemoveConnRestoreHandler(&m_handlers);
}

// Each connection of a failed broker reports the loss on its own, so a second
// report of one loss can reach the object at any point of the cycle that the
// first one started. The second report is delivered from a log hook at a
// given line of that cycle: before it begins (the session thread has just
// started) or once it has given back the old session (it destroys the old
// session-management object). Either way one ConnError is told, one new
// session acquired, and no further cycle gives that session back.
namespace second_report {
std::atomic<ZEB::ClientObject*> client{nullptr};
std::atomic<ZEBCommManagement::Session*> oldSession{nullptr};
std::atomic<const char*> trigger{nullptr};
std::atomic<bool> delivered{false};

// Called by the log with its lock held.
void Hook(log_ctrl*, const char*, int32_t, const char*, const char*, int, int32_t, const char* msg)
    REQUIRES(slog_mutex)
{
    const char* line = trigger.load();
    if (msg == nullptr || line == nullptr || std::strstr(msg, line) == nullptr)
        return;
    ZEBCommManagement::Session* session = oldSession.exchange(nullptr);
    if (session == nullptr)
        return;
    // Delivered outside the log's lock, as a real report is: the client
    // object logs while it holds its own mutex. The hook is the last step of
    // the line, so the log needs nothing while it is released.
    SLOG_UNLOCK();
    ZEBCommManagement::SessionErrorEvent report(session);
    client.load()->HandleEvent(report);
    delivered.store(true);
    SLOG_LOCK();
}
} // namespace second_report

TEST_F(ClientObjectTest, ALossReportedTwiceGivesOneNewConnectionWhereverTheSecondReportComes)
{
    const struct {
        const char* name;
        const char* line;
    } orders[] = {
        {"before the new cycle begins", "Client Object: Session Thread started"},
        {"once the new cycle gave the old session back", "Session Management Object: Session Management Object"},
    };
    const auto sessionsAcquired = [&] {
        size_t n = 0;
        for (const auto& seen : m_manager->Requests())
            n += seen.request.primitive == ZEBSessManagementED::PrimGetSession ? 1 : 0;
        return n;
    };
    // The client's threads read the mask: it changes only while none runs.
    const uint32_t mask = zebCommLogMask;
    zebCommLogMask |= ZEB_COMM_SESS_ED_MASK;
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        m_log.Clear();
        const size_t acquiredBefore = sessionsAcquired();
        connect();
        ASSERT_TRUE(waitRestores(1));
        const int32_t first = client().GetSessionID();
        ZEBCommManagement::Session* session;
        {
            TAVREL::SystemObjects::Lock lock(client().GetClientMutex());
            session = client().GetSession();
        }
        second_report::oldSession.store(session);
        second_report::delivered.store(false);
        second_report::client.store(&client());
        second_report::trigger.store(order.line);
        {
            SLOG_GUARD();
            slog_line_hook = &second_report::Hook;
        }
        ZEBCommManagement::SessionErrorEvent report(session);
        client().HandleEvent(report);
        const bool restored = waitRestores(2);
        {
            SLOG_GUARD();
            slog_line_hook = nullptr;
        }
        ASSERT_TRUE(restored);
        EXPECT_TRUE(second_report::delivered.load());
        const int32_t second = client().GetSessionID();
        EXPECT_NE(second, first);
        // A further cycle would follow at once, acquiring a third session; none comes.
        EXPECT_FALSE(m_log.WaitCount("container:ConnRestore", 3, 2000));
        EXPECT_EQ(sessionsAcquired() - acquiredBefore, 2u);
        EXPECT_TRUE(client().validState());
        EXPECT_EQ(client().GetSessionID(), second);
        EXPECT_EQ(m_log.Count("container:ConnError"), 1u);
        m_client.reset();
    }
    zebCommLogMask = mask;
}

// Which loss reports count, decided on the test's thread: one from a bus
// session the object does not hold changes nothing; one from its current
// session is a loss, told at once, and a new connection follows.
TEST_F(ClientObjectTest, ALossReportCountsOnlyForTheCurrentSession)
{
    connect();
    ASSERT_TRUE(waitRestores(1));
    ZEBCommManagement::Management* management = ZEBCommManagement::GetCommManagement();
    ZEBCommManagement::Session* other = management->CreateSession(ZEBRegistrarED::CategoryHSDA);
    ZEBCommManagement::SessionErrorEvent stale(other);
    client().HandleEvent(stale);
    management->ReleaseSession(other);
    EXPECT_EQ(m_log.Count("container:ConnError"), 0u);
    EXPECT_TRUE(client().validState());

    ZEBCommManagement::Session* current;
    {
        TAVREL::SystemObjects::Lock lock(client().GetClientMutex());
        current = client().GetSession();
    }
    ZEBCommManagement::SessionErrorEvent lost(current);
    client().HandleEvent(lost);
    EXPECT_EQ(m_log.Count("container:ConnError"), 1u);
    EXPECT_TRUE(waitRestores(2));
    EXPECT_EQ(m_log.Count("container:ConnError"), 1u);
}

TEST_F(ClientObjectTest, LeaseEndOfAnotherSessionChangesNothing)
{
    client().SetConnErrorHandler(&m_handlers);
    connect();
    const int32_t id = client().GetSessionID();
    {
        LineCapture lines;
        ZEBSessManagement::SessTimeoutError foreign(nullptr, id + 1);
        client().HandleEvent(foreign);
        EXPECT_EQ(lines.count("Session Timeout Error Event received"), 0u);
    }
    EXPECT_EQ(client().GetConnState(), ZEB::CONNECTED);
    EXPECT_TRUE(client().validState());
    EXPECT_EQ(client().GetSessionID(), id);
    EXPECT_EQ(m_log.Count("container:ConnError") + m_log.Count("handler:ConnError"), 0u);
    client().RemoveConnErrorHandler(&m_handlers);
}

// ------------------------------------------------------------------ handlers

TEST_F(ClientObjectTest, RestoreHandlerAddedWhileConnectedHearsItAloneAndAtOnce)
{
    ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(1);
    RecordingHandlers early(m_log, "early"), late(m_log, "late"), lost(m_log, "lost");
    ClientGuard guard(m_client);
    client().SetConnRestoreHandler(&early); // not connected yet
    EXPECT_EQ(m_log.Count("early:ConnRestore"), 0u);
    connect();
    // The wait for the connection ended after its restore was told.
    EXPECT_EQ(m_log.Count("early:ConnRestore"), 1u);

    client().SetConnRestoreHandler(&late);
    EXPECT_EQ(m_log.Count("late:ConnRestore"), 1u);
    EXPECT_EQ(m_log.Count("early:ConnRestore"), 1u);
    // The container's restore work runs after the wait has ended, once.
    ASSERT_TRUE(waitRestores(1));
    EXPECT_EQ(m_log.Count("container:ConnRestore"), 1u);

    // Lost, and kept from reconnecting: a handler added now hears nothing yet.
    m_manager->SetSilent(true);
    client().SetConnErrorHandler(&m_handlers);
    failReplyQueue();
    ASSERT_TRUE(m_log.WaitCount("handler:ConnError", 1, kGenerousMs));
    client().SetConnRestoreHandler(&lost);
    EXPECT_EQ(m_log.Count("lost:ConnRestore"), 0u);
    m_manager->SetSilent(false);
    ASSERT_TRUE(waitRestores(2));
    EXPECT_EQ(m_log.Count("lost:ConnRestore"), 1u);
    EXPECT_EQ(m_log.Count("late:ConnRestore"), 2u);
    EXPECT_EQ(m_log.Count("early:ConnRestore"), 2u);
    for (RecordingHandlers* h : {&early, &late, &lost})
        client().RemoveConnRestoreHandler(h);
    client().RemoveConnErrorHandler(&m_handlers);
}

// ------------------------------------------------------------------ shutdown

TEST_F(ClientObjectTest, AfterShutdownNoErrorAndNoContainerCall)
{
    RecordingHandlers lost(m_log, "lost");
    ClientGuard guard(m_client);
    client().SetConnErrorHandler(&m_handlers);
    connect();
    ASSERT_TRUE(waitRestores(1));
    const size_t calls = m_log.Calls().size();
    client().Shutdown();
    // Would otherwise reach the container and the handler at once.
    client().SetEventLostHandler(&lost);
    // A failure of the reply queue after the shutdown (the listener marks the
    // configuration changed) reaches neither the container nor the handlers.
    failReplyQueue();
    ASSERT_TRUE(eventually([&] { return ZEB::GetZEBPYLConfig()->IsChanged(); }));
    client().RemoveConnErrorHandler(&m_handlers);
    client().RemoveEventLostHandler(&lost);
    m_client.reset();
    EXPECT_EQ(m_log.Calls().size(), calls) << ::testing::PrintToString(m_log.Names());
}

TEST_F(ClientObjectTest, DestroyedWhileConnectingEndsInOrder)
{
    ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(1);
    struct Case {
        const char* name;
        std::function<void()> stall;
        std::function<bool()> stalled;
    };
    const std::vector<Case> cases = {
        {"locating", [&] { m_registrar->Push({SimRegistrar::Action::Drop}); },
         [&] { return m_registrar->WaitRequests(1, kGenerousMs); }},
        {"acquiring", [&] { m_manager->SetSilent(true); },
         [&] { return m_manager->WaitFor([](const auto& s) { return !s.empty(); }, kGenerousMs); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        c.stall();
        ASSERT_EQ(client().Init(), 0);
        ASSERT_TRUE(c.stalled());
        m_client.reset();
        EXPECT_TRUE(m_log.Names().empty()) << ::testing::PrintToString(m_log.Names());
    }
}

TEST_F(ClientObjectTest, DestroyedWhileAcquiringEndsBeforeTheRequestTimeOut)
{
    // The acquisition would wait a minute for the silent session manager.
    ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(60);
    m_manager->SetSilent(true);
    ASSERT_EQ(client().Init(), 0);
    ASSERT_TRUE(m_manager->WaitFor([](const auto& s) { return !s.empty(); }, kGenerousMs));
    const auto start = std::chrono::steady_clock::now();
    m_client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(m_log.Names().empty()) << ::testing::PrintToString(m_log.Names());
}

} // namespace
