// The plain factories through Java against the simulated bus in the JVM's
// process: the three kinds connect and announce themselves, the bus is
// configured once (and only successfully), and the failures of the connect
// reach Java as the factories say: an exception from HSDA, handle 0 from TSDA
// and GDA.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "java_bus_fixture.h"

namespace {

using namespace holtar_test;

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed since start, truncated; the steady clock is unaffected by wall-clock
// changes.
int64_t MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The client records a session manager saw in its GetSession requests.
std::vector<ZEBRegistrar::RegistrationServices::ClientInfo> Clients(holtar_sim::SimSessionManager& manager)
{
    std::vector<ZEBRegistrar::RegistrationServices::ClientInfo> out;
    for (const auto& seen : manager.Requests())
        if (seen.request.primitive == 0)
            out.push_back(seen.request.client);
    return out;
}

// No setup of its own: each test starts only the simulated servers it needs.
class Factories : public JavaBusTest {};

TEST_F(Factories, TheThreeKindsConnectAndAnnounceThemselves)
{
    StartHSDA();
    StartTSDA();
    StartGDA();
    // "operator1" is the client user the log line names.
    const jlong hsda = NewHSDA(hsda_.info, 0, "operator1");
    ASSERT_EQ(Thrown(), "");
    ASSERT_NE(hsda, 0);
    // Another initial context: the first configuration stays.
    const jlong tsda = NewTSDA(tsda_.info, 0, "inproc://elsewhere");
    ASSERT_EQ(Thrown(), "");
    ASSERT_NE(tsda, 0);
    // This name replaces the built-in client name; the plain GDA factory below announces the
    // built-in one.
    const jlong gda = NewGDA(gda_.info, 0, "Model viewer 7");
    ASSERT_EQ(Thrown(), "");
    ASSERT_NE(gda, 0);

    EXPECT_TRUE(CallBool(HSDA_OBJECT, "_validState", "(J)Z", {J(hsda)}));
    EXPECT_TRUE(CallBool(TSDA_OBJECT, "_validState", "(J)Z", {J(tsda)}));
    EXPECT_TRUE(CallBool(GDA_OBJECT, "_validState", "(J)Z", {J(gda)}));
    EXPECT_EQ(Thrown(), "");
    // The HSDA client's status, as the simulated server reports it.
    jobject reported = CallObject(HSDA_OBJECT, "_status", "(ZJ)Lcom/norvex/DAIS/ServerStatus;", {Z(false), J(hsda)});
    ASSERT_EQ(Thrown(), "");
    ASSERT_NE(reported, nullptr);
    jclass statusClass = env_->GetObjectClass(reported);
    auto vendor = static_cast<jstring>(
        env_->CallObjectMethod(reported, env_->GetMethodID(statusClass, "getVendor_info", "()Ljava/lang/String;")));
    EXPECT_EQ(Thrown(), "");
    EXPECT_EQ(jvm::text_of(env_, vendor), "HOLTAR simulated HSDA server");

    const auto hsdaClients = Clients(*hsda_.manager);
    ASSERT_EQ(hsdaClients.size(), 1u);
    EXPECT_EQ(hsdaClients[0].name, "HSDA call from HOLTAR DLL");
    EXPECT_EQ(hsdaClients[0].vendorId, "TAVREL, Inc.");
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(hsdaClients[0].description.rfind("Call from HOLTAR DLL [pid: ", 0), 0u) << hsdaClients[0].description;
    const auto tsdaClients = Clients(*tsda_.manager);
    ASSERT_EQ(tsdaClients.size(), 1u);
    EXPECT_EQ(tsdaClients[0].name, "TSDA Call from HOLTAR DLL");
    const auto gdaClients = Clients(*gda_.manager);
    ASSERT_EQ(gdaClients.size(), 1u);
    EXPECT_EQ(gdaClients[0].name, "Model viewer 7");

    CallVoid(HSDA_OBJECT, "_DestroyHSDAObject", "(ZJJJ)V", {Z(false), J(hsda), J(0), J(0)});
    CallVoid(TSDA_OBJECT, "_DestroyTSDAObject", "(ZJJJ)V", {Z(false), J(tsda), J(0), J(0)});
    CallVoid(GDA_OBJECT, "_DestroyExtendedGDAObject", "(JJJ)V", {J(gda), J(0), J(0)});
    EXPECT_EQ(Thrown(), "");

    // The plain GDA factory announces the built-in name.
    const jlong plainGda = NewGDA(gda_.info);
    ASSERT_NE(plainGda, 0) << Thrown();
    ASSERT_EQ(Clients(*gda_.manager).size(), 2u);
    EXPECT_EQ(Clients(*gda_.manager)[1].name, "GDA call from HOLTAR DLL");
    CallVoid(GDA_OBJECT, "_DestroyExtendedGDAObject", "(JJJ)V", {J(plainGda), J(0), J(0)});
    EXPECT_EQ(Thrown(), "");

    const std::string bridge = read_file("bridge.log");
    EXPECT_EQ(count_of(bridge, "Setting SetZEBConfig with ic=[" + javaUrl_ + "], auth=[0,MEDIATION], "
                               "user=[<empty>], pass=[<empty>]"),
              1u)
        << bridge;
    // The calls after the first configuration, for TSDA, the named GDA and the plain GDA, each
    // find it done: three lines.
    EXPECT_EQ(count_of(bridge, "SetZEBConfig called but already initialized"), 3u);
    EXPECT_EQ(count_of(bridge, "Calling GetHSDAObject with clientUser=[operator1]"), 1u);
    EXPECT_EQ(count_of(bridge, "Calling GetTSDAObject with no clientUser"), 1u);
    EXPECT_EQ(count_of(bridge, "GDAChangeEventQueue = GDA.EVENTS"), 2u);
    // Each creation between its memory-status lines, each line followed by the heap report.
    const std::string main = read_file("main.log");
    // at moves past each match, so each before line must precede its after line and each operation
    // must follow the previous one, in list order; a missing line ends the test at the ASSERT.
    size_t at = 0;
    for (const char* op : {"GetPYLHSDAObject", "GetPYLTSDAObject", "GetPYLExtendedGDAObjectext",
                           "GetPYLExtendedGDAObject"}) {
        for (const char* when : {"before", "after"}) {
            const std::string line = std::string("Memory status -") + when + "- : " + op;
            const size_t found = main.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << main;
            at = found + line.size();
        }
    }
    // Four operations times a before and an after line each: eight heap reports.
    EXPECT_EQ(count_of(main, "****** SLOG HEAP ******"), 8u);
}

TEST_F(Factories, NothingAnswersWithinTheWait)
{
    // All three waits at 500 ms keep the test short; the log lines below quote that wait.
    SetWaits(500, 500, 500);
    // A service whose queue no session manager consumes.
    const auto silent = holtar_sim::MakeService(9, "silent", 2);
    EXPECT_EQ(NewHSDA(silent), 0);
    const std::string thrown = Thrown();
    EXPECT_EQ(thrown.rfind("java.lang.Exception: runtime_error: Java_com_norvex_DAIS_HSDAObject__1GetPYLHSDAObject: "
                           "runtime_error: initPYLHSDAZeb: ",
                           0),
              0u)
        << thrown;
    const std::string ending = "Can't connect to HSDA Server - Wait timed out";
    // An ends-with test: compares the last min(size) characters, so a text shorter than the ending
    // fails the comparison instead of making substr throw.
    EXPECT_EQ(thrown.substr(thrown.size() - std::min(thrown.size(), ending.size())), ending) << thrown;
    // Unlike HSDA, the TSDA and GDA factories report the timeout only as handle 0 and a log line.
    EXPECT_EQ(NewTSDA(silent), 0);
    EXPECT_EQ(Thrown(), "");
    EXPECT_EQ(NewGDA(silent), 0);
    EXPECT_EQ(Thrown(), "");
    const std::string bridge = read_file("bridge.log");
    EXPECT_EQ(count_of(bridge, "Error:  Could not get HSDA Object. Wait( 500 ms) timed out"), 1u) << bridge;
    EXPECT_EQ(count_of(bridge, "Error:  Could not get TSDA Object. Wait( 500 ms) failed"), 1u);
    EXPECT_EQ(count_of(bridge, "Error:  Could not get GDA Object. Wait( 500 ms) failed"), 1u);
    EXPECT_EQ(count_of(bridge, "runtime_error: initPYLTSDAZeb: Can't connect to TSDA Server - Wait timed out"), 1u);
}

TEST_F(Factories, RefusedSessionEndsTheDataWaitsEarlyButNotTheModelWait)
{
    // Long waits for HSDA and TSDA, so that ending early shows.
    SetWaits(GENEROUS_WAIT_MS, GENEROUS_WAIT_MS, 500);
    StartHSDA();
    StartTSDA();
    StartGDA();
    // Each session manager answers its next GetSession with an error.
    for (auto* manager : {hsda_.manager.get(), tsda_.manager.get(), gda_.manager.get()})
        manager->Push({holtar_sim::SimSessionManager::Action::Error, 1});
    auto start = Clock::now();
    EXPECT_EQ(NewHSDA(hsda_.info), 0);
    const std::string thrown = Thrown();
    EXPECT_LT(MsSince(start), GENEROUS_WAIT_MS / 2);
    const std::string ending = "initPYLHSDAZeb: Can't connect to HSDA Server - Wait Failure";
    EXPECT_NE(thrown.find(ending), std::string::npos) << thrown;
    start = Clock::now();
    EXPECT_EQ(NewTSDA(tsda_.info), 0);
    EXPECT_EQ(Thrown(), "");
    EXPECT_LT(MsSince(start), GENEROUS_WAIT_MS / 2);
    start = Clock::now();
    EXPECT_EQ(NewGDA(gda_.info), 0);
    EXPECT_EQ(Thrown(), "");
    // The GDA factory still waits its full 500 ms despite the refusal.
    EXPECT_GE(MsSince(start), 500);
    const std::string bridge = read_file("bridge.log");
    EXPECT_EQ(count_of(bridge, "InitialHSDAClientConnErrorHandler::HandleEvent: Received connection error"), 1u)
        << bridge;
    EXPECT_EQ(count_of(bridge, "InitialTSDAClientConnErrorHandler::HandleEvent: Received connection error"), 1u);
    EXPECT_EQ(count_of(bridge, "Error:  Could not get HSDA Object. Wait Failure"), 1u);
    EXPECT_EQ(count_of(bridge, "Error:  Could not get TSDA Object. Wait Failure"), 1u);
    EXPECT_EQ(count_of(bridge, "Error:  Could not get GDA Object. Wait( 500 ms) failed"), 1u);
}

TEST_F(Factories, RefusedAuthenticationTypeLeavesTheConfigurationToALaterCall)
{
    StartHSDA();
    // Authentication type 3 is refused by every factory before any configuration is stored.
    const struct {
        const char* what;
        std::function<jlong()> make;
        const char* ending;
    } rows[] = {
        {"HSDA", [&] { return NewHSDA(hsda_.info, 3); },
         "Can't connect to HSDA Server - Failure initializing ZEB configuration"},
        {"TSDA", [&] { return NewTSDA(hsda_.info, 3); },
         "Error:  Could not get TSDA Object - Failure initializing ZEB configuration"},
        {"GDA", [&] { return NewGDA(hsda_.info, 3, "viewer"); },
         "Error:  Could not get GDA Object - Failure initializing ZEB configuration"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.make(), 0) << row.what;
        const std::string thrown = Thrown();
        const std::string ending = row.ending;
        EXPECT_EQ(thrown.substr(thrown.size() - std::min(thrown.size(), ending.size())), ending) << thrown;
    }
    // The first accepted type configures the process.
    const jlong hsda = NewHSDA(hsda_.info, 1);
    EXPECT_EQ(Thrown(), "");
    EXPECT_NE(hsda, 0);
    CallVoid(HSDA_OBJECT, "_DestroyHSDAObject", "(ZJJJ)V", {Z(false), J(hsda), J(0), J(0)});
    EXPECT_EQ(Thrown(), "");
    const std::string bridge = read_file("bridge.log");
    EXPECT_EQ(count_of(bridge, "Invalid AuthenticationType: 3"), 3u) << bridge;
    EXPECT_EQ(count_of(bridge, "HOLTAR::SetZEBConfig() failure"), 3u);
    EXPECT_EQ(count_of(bridge, "auth=[1,MEDIATION]"), 1u);
    EXPECT_EQ(count_of(bridge, "SetZEBConfig called but already initialized"), 0u);
}

}  // namespace
