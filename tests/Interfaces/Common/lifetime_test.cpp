// The library's lifetime: the Terminator made at load, its reference count,
// the initialise and terminate entries, and the teardown when the last
// reference goes, in process and at the real unload (process exit).
//
// Each test case runs in a fresh process under ctest, so each starts just
// after the library's load.
#include "Interfaces/Common/ZEBConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBCommManagementImpl.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestEngine.h"
#include "log_capture.h"
#include "slog_fixture.h"
#include "runtime/glbtimer.h"
#include "zebutil/Timer.h"

using namespace ZEBCommManagement;

namespace {

constexpr uint32_t kGenerous = 10000;

// What the fakes saw, in order.
std::mutex gJournalMutex;
std::vector<std::string> gJournal;
void note(const std::string& what)
{
    std::lock_guard<std::mutex> g(gJournalMutex);
    gJournal.push_back(what);
}
std::vector<std::string> journal()
{
    std::lock_guard<std::mutex> g(gJournalMutex);
    return gJournal;
}

class FakeLAP : public LocalAccessPointImpl {
public:
    bool Open(const SAP&) override { return false; }
    bool Open(bool, bool, bool) override { return false; }
};

// Installed as the process-wide management; the teardown deletes it.
class FakeManagement : public Management {
public:
    ~FakeManagement() override { note("management destroyed"); }
    Session* CreateSession(int16_t) override { return nullptr; }
    void ReleaseSession(Session*& session) override { session = nullptr; }
    LocalAccessPoint* CreateLocalAccessPoint(const SAP&, bool, bool, bool) override
    {
        return std::make_unique<FakeLAP>().release(); // held by its reference count
    }
    LocalAccessPoint* OpenLocalAccessPoint(const SAP&, bool, bool, bool) override { return nullptr; }
    void ReleaseLocalAccessPoint(LocalAccessPoint*& lap) override
    {
        note("reply queue given back");
        lap->Release();
        lap = nullptr;
    }
    RemoteAccessPoint* CreateRemoteAccessPoint(const SAP&) override { return nullptr; }
    void ReleaseRemoteAccessPoint(RemoteAccessPoint*& rap) override { rap = nullptr; }
};

void fakeRegistrarDestroyer(int16_t transport)
{
    note("registrar destroyed for transport " + std::to_string(transport));
}

// Turns on the general flow bit while alive.
class GeneralFlow {
public:
    GeneralFlow() : m_old(zebGenLogMask) { zebGenLogMask |= ZEB_GEN_FLOW_MASK; }
    ~GeneralFlow() { zebGenLogMask = m_old; }

private:
    uint32_t m_old;
};

// The teardown's lines under the general bits, in order.
std::vector<std::string> teardownLines(const holtar_test::LineCapture& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines.typed())
        if (l.rfind("ZEB_GEN_", 0) == 0)
            out.push_back(l);
    return out;
}

const std::vector<std::string> kTeardownInOrder = {
    "ZEB_GEN_FLOW|Terminator: destroying the registrar client",
    "ZEB_GEN_FLOW|Terminator: destroying the bus configuration",
    "ZEB_GEN_FLOW|Terminator: destroying the communication management",
    "ZEB_GEN_FLOW|Terminator: tearing down the messaging connection",
    "ZEB_GEN_FLOW|Terminator: stopping the timer service",
    "ZEB_GEN_FLOW|Terminator: bus library torn down",
};

int noop(void*)
{
    return 0;
}

// True when the timer service takes a new timer (which is then ended again).
bool timerServiceRunning()
{
    GS_TIMER* tm = gs_timer_start(GS_TIMER_PERIODIC, 1000, noop, nullptr);
    if (tm == nullptr)
        return false;
    gs_timer_end(tm);
    return true;
}

TEST(LifetimeTest, OneClientRaisesAndLowersTheCountAndNothingIsTornDown)
{
    GeneralFlow flow;
    holtar_test::LineCapture lines;
    ZEB::GetZEBConfig()->SetRetryInterval(1);

    EXPECT_EQ(ZEB::AddTerminatorRef(), 2) << "the load's reference plus the client's";
    EXPECT_EQ(ZEB::ReleaseTerminatorRef(), 1);

    EXPECT_TRUE(teardownLines(lines).empty());
    EXPECT_EQ(ZEB::GetZEBConfig()->GetRetryInterval(), 1) << "the configuration is still the same";
    EXPECT_TRUE(timerServiceRunning());
}

TEST(LifetimeTest, TheFirstInitialiseAfterLoadingAddsNoReferenceLaterOnesDo)
{
    ZEB::Initialize();
    EXPECT_EQ(ZEB::AddTerminatorRef(), 2);
    EXPECT_EQ(ZEB::ReleaseTerminatorRef(), 1);

    ZEB::Initialize();
    EXPECT_EQ(ZEB::AddTerminatorRef(), 3);
    EXPECT_EQ(ZEB::ReleaseTerminatorRef(), 2);
    ZEB::Terminate();
    EXPECT_EQ(ZEB::AddTerminatorRef(), 2) << "terminate dropped the second initialise's reference";
    EXPECT_EQ(ZEB::ReleaseTerminatorRef(), 1);
}

TEST(LifetimeTest, TheLastReleaseTearsDownInOrderAndInitialiseStartsAgain)
{
    auto fake = std::make_unique<FakeManagement>();
    Management::SetInstance(fake.release()); // deleted by the teardown
    ZEB::SetRegistrarDestroyer(fakeRegistrarDestroyer);
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    config->SetRequestTimeout(5);
    LocalAccessPoint* handedOut = config->GetAllocPolicy()->Allocate(TransportPYL);
    ASSERT_NE(handedOut, nullptr);

    {
        GeneralFlow flow;
        holtar_test::LineCapture lines;
        EXPECT_EQ(ZEB::ReleaseTerminatorRef(), 0);
        EXPECT_EQ(teardownLines(lines), kTeardownInOrder);
    }
    EXPECT_EQ(journal(), (std::vector<std::string>{
                             "registrar destroyed for transport 3",
                             "reply queue given back", // with the configuration's policy
                             "management destroyed",
                         }));
    EXPECT_EQ(Management::PeekInstance(), nullptr);
    EXPECT_FALSE(timerServiceRunning());
    EXPECT_EQ(ZEB::GetZEBConfig()->GetRequestTimeout(), 1200) << "a new configuration with the defaults";

    // No Terminator: the reference operations touch nothing.
    EXPECT_EQ(ZEB::AddTerminatorRef(), 0);
    EXPECT_EQ(ZEB::ReleaseTerminatorRef(), 0);

    // Initialise makes a new one and starts the timer service again.
    ZEB::Initialize();
    ZEB::Initialize();
    EXPECT_TRUE(timerServiceRunning());
    EXPECT_EQ(ZEB::AddTerminatorRef(), 3);
    EXPECT_EQ(ZEB::ReleaseTerminatorRef(), 2);
    ZEB::Terminate();
    {
        GeneralFlow flow;
        holtar_test::LineCapture lines;
        ZEB::Terminate();
        EXPECT_EQ(teardownLines(lines), kTeardownInOrder);
    }
    EXPECT_FALSE(timerServiceRunning());
    ZEB::SetRegistrarDestroyer(nullptr);
}

TEST(LifetimeTest, AConfigurationMadeAgainAfterTheTeardownReusesTheLoggers)
{
    ZEB::ZEBStandardLogger* standard = ZEB::GetStandardLogger();
    TAVREL::Logger::Logger* error = ZEB::GetErrorLogger();
    ASSERT_NE(standard, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(ZEB::ReleaseTerminatorRef(), 0);

    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    EXPECT_EQ(config->GetStandardLogger(), standard);
    EXPECT_EQ(config->GetErrorLogger(), error);
    EXPECT_EQ(sLogCtrl, standard->Ctrl());
    EXPECT_EQ(sErrLogCtrl, error->Ctrl());
    ZEB::Initialize(); // the timer service again, for the unload
    ZEB::Terminate();
}

// ---- the real unload: the process exits and the library's statics go.

// Prints every main-log line to stderr, where the death test reads it.
void toStderr(log_ctrl* lc, const char*, int32_t, const char* type, const char*, int, int32_t, const char* msg)
{
    if (lc == sLogCtrl)
        std::fprintf(stderr, "%s|%s\n", type != nullptr ? type : "", msg != nullptr ? msg : "");
}

void printingRegistrarDestroyer(int16_t transport)
{
    std::fprintf(stderr, "registrar destroyed for transport %d\n", static_cast<int>(transport));
}

// A timer whose callback never returns.
class StuckTimer : public TAVREL::SystemObjects::Timer<GS_TIMER_PERIODIC> {
public:
    void OnTimer() override
    {
        entered.Set();
        never.Wait(TAVREL::SystemObjects::INFINITE);
    }
    TAVREL::SystemObjects::Event entered{true, true};
    TAVREL::SystemObjects::Event never{true, true};
};
// Never destroyed: its destructor would wait for the callback.
StuckTimer* gStuck = nullptr;

TEST(LifetimeDeathTest, UnloadTearsDownInOrderAndLeavesAStuckTimerThreadBehind)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            slog_line_hook = toStderr;
            zebGenLogMask |= ZEB_GEN_FLOW_MASK;
            ZEB::SetRegistrarDestroyer(printingRegistrarDestroyer);
            gStuck = std::make_unique<StuckTimer>().release();
            gStuck->m_interval = 10;
            gStuck->Start();
            if (gStuck->entered.Wait(kGenerous) != 0)
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "Terminator: destroying the registrar client\n"
        "registrar destroyed for transport 3\n"
        "ZEB_GEN_FLOW\\|Terminator: destroying the bus configuration\n"
        "ZEB_GEN_FLOW\\|Terminator: destroying the communication management\n"
        "ZEB_GEN_FLOW\\|Terminator: tearing down the messaging connection\n"
        "ZEB_GEN_FLOW\\|Terminator: stopping the timer service\n"
        "(.*\n)*"
        "ZEB_GEN_ERR\\|Terminator: timer service threads did not end within 5000 ms and are left running\n"
        "ZEB_GEN_FLOW\\|Terminator: bus library torn down\n");
}

// The layers above end their objects first: each step once, the last
// installed first, and a client reference a step drops lets the teardown run.
void firstStep()
{
    std::fprintf(stderr, "first step\n");
}
void secondStep()
{
    std::fprintf(stderr, "second step\n");
    ZEB::ReleaseTerminatorRef();
}

TEST(LifetimeDeathTest, UnloadRunsTheInstalledStepsBeforeTheTeardown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            slog_line_hook = toStderr;
            zebGenLogMask |= ZEB_GEN_FLOW_MASK;
            ZEB::AddTerminatorRef(); // a client the second step ends
            if (!ZEB::AddUnloadStep(firstStep) || !ZEB::AddUnloadStep(secondStep) ||
                !ZEB::AddUnloadStep(firstStep))
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^second step\nfirst step\nZEB_GEN_FLOW\\|Terminator: destroying the registrar client\n(.*\n)*"
        "ZEB_GEN_FLOW\\|Terminator: bus library torn down\n$");
}

// A static first used after a step was installed, and the step installed
// again after it (as a layer does once it has made an object whose end uses
// such statics): the step still finds the static, destroyed only after it.
std::atomic<bool> gProbeAlive{false};
struct UnloadProbe {
    UnloadProbe() { gProbeAlive.store(true); }
    ~UnloadProbe()
    {
        gProbeAlive.store(false);
        std::fprintf(stderr, "probe destroyed\n");
    }
};
void touchProbe()
{
    static UnloadProbe probe;
}
void probeStep()
{
    std::fprintf(stderr, gProbeAlive.load() ? "step sees the probe\n" : "step after the probe\n");
}

TEST(LifetimeDeathTest, UnloadStepsRunBeforeTheStaticsMadeBeforeTheirLastInstall)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!ZEB::AddUnloadStep(probeStep))
                std::_Exit(3);
            touchProbe();
            if (!ZEB::AddUnloadStep(probeStep))
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "step sees the probe\nprobe destroyed\n");
}

// A bus request made by a step (a session given back after the bus is gone)
// waits briefly, not its time-out of two minutes.
struct UnloadReply {};
void requestStep()
{
    ZEB::RequestEngine<UnloadReply> engine;
    const auto ticket = engine.Begin(engine.NextId());
    const auto start = std::chrono::steady_clock::now();
    const ZEB::RequestOutcome outcome = engine.Await(ticket, 120000);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%s after %s\n", outcome == ZEB::RequestOutcome::TimedOut ? "timed out" : "answered",
                 waited <= static_cast<int64_t>(ZEB::UnloadReplyWaitMs) + 30000 ? "a short wait" : "a long wait");
}

TEST(LifetimeDeathTest, BusRequestsDuringTheUnloadWaitBriefly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!ZEB::AddUnloadStep(requestStep))
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "timed out after a short wait\n");
}

TEST(LifetimeDeathTest, UnloadWithAClientStillHoldingTheTerminatorTearsNothingDown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            slog_line_hook = toStderr;
            zebGenLogMask |= ZEB_GEN_FLOW_MASK;
            ZEB::AddTerminatorRef();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^ZEB_GEN_NERR\\|Library unloaded while 1 client object\\(s\\) still hold the Terminator\n$");
}

TEST(LifetimeDeathTest, UnloadWritesTheTeardownToTheStandardLogAndStopsTheLogService)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The re-run child starts in a directory of its own: it is handed the
    // parent's through the environment.
    const char* const given = std::getenv("HOLTAR_TEST_UNLOAD_DIR");
    const std::string dir = given != nullptr ? given : std::filesystem::current_path().string();
    ::setenv("HOLTAR_TEST_UNLOAD_DIR", dir.c_str(), 1);
    holtar_test::write_file("log.xml", "<LOG_CFG><LogControl><LogFileEnable>On</LogFileEnable>"
                                       "<LogFileName>ZEBStandard.log</LogFileName></LogControl></LOG_CFG>");
    EXPECT_EXIT(
        {
            ZEB::GetErrorLogger();
            ZEB::StartLogging(dir + "/log.xml", dir);
            zebGenLogMask |= ZEB_GEN_FLOW_MASK; // after the categories were configured
            if (ZEB::GetLogService() == nullptr || !ZEB::GetLogService()->IsStarted())
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("HOLTAR_TEST_UNLOAD_DIR");
    const std::string text = holtar_test::read_file(dir + "/ZEBStandard.log");
    EXPECT_NE(text.find("Terminator: stopping the timer service"), std::string::npos) << text;
    EXPECT_NE(text.find("Terminator: bus library torn down"), std::string::npos) << text;
}

} // namespace
