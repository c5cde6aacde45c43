// Fixture of the Java-path tests of the server objects: libHOLTAR.so loaded in
// the embedded JVM, the bridge's log in "bridge.log" and the standard log in
// "main.log", the simulated registrar on the library's broker (one broker per
// test) and, on demand, the simulated session managers and HSDA, TSDA and
// GDA servers. The Java side names the broker "inproc://NAME".
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>

#include "inproc_door.h"
#include "java_objects.h"
#include "jvm.h"
#include "sim_bus.h"
#include "sim_gda.h"
#include "sim_hsda.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"
#include "sim_tsda.h"
#include "slog_fixture.h"

namespace holtar_test {

// Java classes in the slash form that FindClass expects; their static natives are the factories
// and calls the tests use.
inline const char* const HSDA_OBJECT = "com/norvex/DAIS/HSDAObject";
inline const char* const TSDA_OBJECT = "com/norvex/DAIS/TSDAObject";
inline const char* const GDA_OBJECT = "com/norvex/GDAExtensions/ExtendedGDAObject";
// Eight arguments, a string, an int and six strings, returning the new object's handle as a long;
// GDA_EXT_SIG adds a ninth string.
inline const char* const FACTORY_SIG = "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                                       "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)J";
inline const char* const GDA_EXT_SIG = "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                                       "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)J";
inline const char* const HANDLER_CLASS = "com/norvex/testing/RecordingConnHandler";
// Used for all three connection waits written to HOLTAR.ini and as HandlerWait's default time-out.
constexpr int32_t GENEROUS_WAIT_MS = 20000;

// One simulated data service: its session manager and its data server.
template <typename Server>
struct SimService {
    ZEBRegistrar::RegistrationServices::ServiceInfo info;
    std::unique_ptr<holtar_sim::SimSessionManager> manager;
    std::unique_ptr<Server> server;
};

class JavaBusTest : public JvmTest {
protected:
    void SetUp() override
    {
        JvmTest::SetUp();
        // Every local reference the test makes, such as those from Str, is freed together when
        // TearDown pops this frame, so helpers do not delete them one by one.
        ASSERT_EQ(env_->PushLocalFrame(1024), 0);
        broker_ = std::string("jp") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        simUrl_ = jvm::library_broker_url(broker_);
        javaUrl_ = "inproc://" + broker_;
        // HOLTAR.ini must exist before any server object connects, since it is read at every
        // connect.
        SetWaits(GENEROUS_WAIT_MS, GENEROUS_WAIT_MS, GENEROUS_WAIT_MS);
        // Log block 0 goes to bridge.log and block 1 to main.log, each with size 10000000 and
        // control 7; RegisterTotals later reads bridge.log.
        ASSERT_TRUE(InitFileLog(0, "bridge.log"));
        ASSERT_TRUE(InitFileLog(1, "main.log"));
        registrar_ = std::make_unique<holtar_sim::SimRegistrar>(simUrl_);
    }
    void TearDown() override
    {
        // Teardown runs opposite to creation: each service's server, then its manager, then the
        // registrar the managers were given, and finally the local frame.
        gda_.server.reset();
        gda_.manager.reset();
        tsda_.server.reset();
        tsda_.manager.reset();
        hsda_.server.reset();
        hsda_.manager.reset();
        registrar_.reset();
        env_->PopLocalFrame(nullptr);
        JvmTest::TearDown();
    }

    // The connection waits of "HOLTAR.ini", read at every connect.
    static void SetWaits(int32_t hsda, int32_t tsda, int32_t gda)
    {
        // The file is overwritten each time, and only the three wait keys are written.
        std::ofstream("HOLTAR.ini") << "[INIT_PARAM]\nHSDA_WAIT=" << hsda << "\nTSDA_WAIT=" << tsda
                                    << "\nGDA_WAIT=" << gda << "\n";
    }
    bool InitFileLog(int which, const char* name)
    {
        return jvm::call_static_boolean("com/norvex/common/LogControl", "_initFileLog", "(ILjava/lang/String;JJ)Z",
                                        which, Str(name), static_cast<jlong>(10000000), static_cast<jlong>(7)) ==
               JNI_TRUE;
    }

    // ---- the simulated services (n: the service number, its queue "svc.n")
    template <typename Server, typename Make>
    void Start(SimService<Server>& s, uint32_t n, const char* name, int16_t category, Make make)
    {
        s.info = holtar_sim::MakeService(n, name, category);
        s.manager = std::make_unique<holtar_sim::SimSessionManager>(simUrl_, s.info, registrar_.get());
        // The data server listens on the service path's queue name plus ".data".
        s.server = make(simUrl_, s.info.servicePath.GetQueueName() + ".data");
    }
    void StartHSDA()
    {
        Start(hsda_, 1, "hsda", 2, [](const std::string& url, const std::string& queue) {
            return std::make_unique<holtar_sim::SimHSDAServer>(url, queue);
        });
    }
    void StartTSDA()
    {
        Start(tsda_, 2, "tsda", 3, [](const std::string& url, const std::string& queue) {
            return std::make_unique<holtar_sim::SimTSDAServer>(url, queue);
        });
    }
    void StartGDA()
    {
        Start(gda_, 3, "gda", 1, [](const std::string& url, const std::string& queue) {
            return std::make_unique<holtar_sim::SimGdaServer>(url, queue, HOLTAR_SIM_GDA_MODEL);
        });
    }

    // ---- Java calls (strings in the test's local frame)
    jstring Str(const char* text) { return text == nullptr ? nullptr : env_->NewStringUTF(text); }
    jstring Str(const std::string& text) { return env_->NewStringUTF(text.c_str()); }
    static jvalue L(jobject o) { return java::L(o); }
    static jvalue J(jlong x) { return java::J(x); }
    static jvalue I(jint x) { return java::I(x); }
    static jvalue Z(bool x) { return java::Z(x); }
    // On a missing class or method this reports a non-fatal failure and returns null; the Call
    // helpers then skip the call and return 0, false or nullptr.
    jmethodID Static(const char* cls, const char* name, const char* sig, jclass& c)
    {
        c = env_->FindClass(cls);
        EXPECT_NE(c, nullptr) << cls;
        const jmethodID m = c != nullptr ? env_->GetStaticMethodID(c, name, sig) : nullptr;
        EXPECT_NE(m, nullptr) << name << sig;
        return m;
    }
    jlong CallLong(const char* cls, const char* name, const char* sig, std::initializer_list<jvalue> args)
    {
        jclass c = nullptr;
        const jmethodID m = Static(cls, name, sig, c);
        // The initializer_list's storage is contiguous, so begin() serves as the jvalue array that
        // the A-variants of the JNI calls take.
        const jlong r = m != nullptr ? env_->CallStaticLongMethodA(c, m, args.begin()) : 0;
        // The result is ignored and the exception stays pending for Thrown() to read and clear; it
        // has to be taken before the next JNI call, since JNI allows few calls while one is
        // pending.
        env_->ExceptionCheck();
        return r;
    }
    jboolean CallBool(const char* cls, const char* name, const char* sig, std::initializer_list<jvalue> args)
    {
        jclass c = nullptr;
        const jmethodID m = Static(cls, name, sig, c);
        const jboolean r = m != nullptr ? env_->CallStaticBooleanMethodA(c, m, args.begin()) : JNI_FALSE;
        env_->ExceptionCheck();
        return r;
    }
    jobject CallObject(const char* cls, const char* name, const char* sig, std::initializer_list<jvalue> args)
    {
        jclass c = nullptr;
        const jmethodID m = Static(cls, name, sig, c);
        jobject r = m != nullptr ? env_->CallStaticObjectMethodA(c, m, args.begin()) : nullptr;
        env_->ExceptionCheck();
        return r;
    }
    void CallVoid(const char* cls, const char* name, const char* sig, std::initializer_list<jvalue> args)
    {
        jclass c = nullptr;
        const jmethodID m = Static(cls, name, sig, c);
        if (m != nullptr)
            env_->CallStaticVoidMethodA(c, m, args.begin());
        env_->ExceptionCheck();
    }
    // The pending Java exception as "class: message", cleared ("" when none).
    std::string Thrown() { return jvm::take_exception(env_); }

    // ---- factories (serviceId and servicePath of a service record)
    static std::string IdOf(const ZEBRegistrar::RegistrationServices::ServiceInfo& s) { return s.id.ToString(); }
    static std::string PathOf(const ZEBRegistrar::RegistrationServices::ServiceInfo& s)
    {
        return s.servicePath.GetQueueName();
    }
    jlong NewHSDA(const ZEBRegistrar::RegistrationServices::ServiceInfo& s, int authType = 0,
                  const char* clientUser = nullptr)
    {
        // Argument order: Java's broker URL, authType, "MEDIATION", the service id and path, two
        // nulls and the optional client user.
        return CallLong(HSDA_OBJECT, "_GetPYLHSDAObject", FACTORY_SIG,
                        {L(Str(javaUrl_)), I(authType), L(Str("MEDIATION")), L(Str(IdOf(s))), L(Str(PathOf(s))),
                         L(nullptr), L(nullptr), L(Str(clientUser))});
    }
    jlong NewTSDA(const ZEBRegistrar::RegistrationServices::ServiceInfo& s, int authType = 0,
                  const std::string& initialContext = std::string())
    {
        // An empty initialContext means Java's own broker URL; any other text replaces that URL as
        // the first argument.
        return CallLong(TSDA_OBJECT, "_GetPYLTSDAObject", FACTORY_SIG,
                        {L(Str(initialContext.empty() ? javaUrl_ : initialContext)), I(authType), L(nullptr),
                         L(Str(IdOf(s))), L(Str(PathOf(s))), L(nullptr), L(nullptr), L(nullptr)});
    }
    // With clientInfo: _GetPYLExtendedGDAObjectext; without: _GetPYLExtendedGDAObject.
    jlong NewGDA(const ZEBRegistrar::RegistrationServices::ServiceInfo& s, int authType = 0,
                 const char* clientInfo = nullptr)
    {
        // The ext variant puts clientInfo in sixth place and moves "GDA.EVENTS" to seventh.
        if (clientInfo != nullptr)
            return CallLong(GDA_OBJECT, "_GetPYLExtendedGDAObjectext", GDA_EXT_SIG,
                            {L(Str(javaUrl_)), I(authType), L(nullptr), L(Str(IdOf(s))), L(Str(PathOf(s))),
                             L(Str(clientInfo)), L(Str("GDA.EVENTS")), L(nullptr), L(nullptr)});
        return CallLong(GDA_OBJECT, "_GetPYLExtendedGDAObject", FACTORY_SIG,
                        {L(Str(javaUrl_)), I(authType), L(nullptr), L(Str(IdOf(s))), L(Str(PathOf(s))),
                         L(Str("GDA.EVENTS")), L(nullptr), L(nullptr)});
    }

    // ---- Java handlers
    jobject NewHandler()
    {
        jclass c = env_->FindClass(HANDLER_CLASS);
        const jmethodID ctor = c != nullptr ? env_->GetMethodID(c, "<init>", "()V") : nullptr;
        // Null when the class or its no-argument constructor is missing; the Java exception is
        // then left pending.
        return ctor != nullptr ? env_->NewObject(c, ctor) : nullptr;
    }
    // Calls the handler's method named by what with the count and the time-out in ms and returns
    // what it reports; any exception is left pending for Thrown().
    jboolean HandlerWait(jobject handler, const char* what, int n, jlong ms = GENEROUS_WAIT_MS)
    {
        jclass c = env_->GetObjectClass(handler);
        const jmethodID m = env_->GetMethodID(c, what, "(IJ)Z");
        const jboolean r = env_->CallBooleanMethod(handler, m, static_cast<jint>(n), ms);
        env_->ExceptionCheck();
        return r;
    }
    // Calls a one-argument setter on the handler; any exception is taken at once and must be
    // empty.
    void HandlerSet(jobject handler, const char* what, const char* sig, jvalue value)
    {
        jclass c = env_->GetObjectClass(handler);
        const jmethodID m = env_->GetMethodID(c, what, sig);
        env_->CallVoidMethodA(handler, m, &value);
        EXPECT_EQ(Thrown(), "") << what;
    }
    std::string HandlerText(jobject handler, const char* what)
    {
        jclass c = env_->GetObjectClass(handler);
        const jmethodID m = env_->GetMethodID(c, what, "()Ljava/lang/String;");
        auto s = static_cast<jstring>(env_->CallObjectMethod(handler, m));
        env_->ExceptionCheck();
        return jvm::text_of(env_, s);
    }
    // A connection error for the client holding the service's newest session
    // (a lease that ran out is not given back): a heartbeat with no time left
    // ends its lease.
    static void BreakSession(holtar_sim::SimSessionManager& manager)
    {
        // The newest session is the one with the highest number; a heartbeat carrying 0 ends its
        // lease.
        const std::vector<int32_t> sessions = manager.Sessions();
        ASSERT_FALSE(sessions.empty());
        manager.SendHeartbeat(*std::max_element(sessions.begin(), sessions.end()), 0);
    }

    // Leaves the client of the service without a session, trying for a new
    // one that never comes: a client kept alive by a session box until the
    // process ends then has no session to give back at its end (which would
    // wait the request time-out for session managers long gone).
    template <typename Server>
    static void ParkClient(SimService<Server>& s)
    {
        // Drop is queued first, so the client's next session acquisition goes unanswered.
        s.manager->Push({holtar_sim::SimSessionManager::Action::Drop, 0});
        const auto acquisitions = [](const std::vector<holtar_sim::SimSessionManager::Seen>& seen) {
            // Acquisition requests are those with primitive 0; counting them before the break lets
            // the wait detect the client's new attempt.
            return std::count_if(seen.begin(), seen.end(), [](const auto& x) { return x.request.primitive == 0; });
        };
        const auto before = acquisitions(s.manager->Requests());
        BreakSession(*s.manager);
        EXPECT_TRUE(s.manager->WaitFor([&](const auto& seen) { return acquisitions(seen) > before; },
                                       GENEROUS_WAIT_MS));
    }

    // ---- the register's totals, from the stats line LogControl writes
    struct Totals {
        unsigned records = 0;
        std::string activeKB;
        unsigned created = 0;
        unsigned released = 0;
    };
    Totals RegisterTotals()
    {
        // bridge.log is read after this call, and the loop below keeps the last matching stats
        // line, which is the newest.
        EXPECT_EQ(jvm::call_static_boolean("com/norvex/common/LogControl", "_setLogMask", "(II)Z", 5, 1), JNI_TRUE);
        const std::string log = read_file("bridge.log");
        // Groups: 1 active objects, 2 their KB kept as text for exact comparison, 3 objects
        // created, 4 objects released.
        static const std::regex line(R"(ObjectRegister::stats - active objects: (\d+) \(([\d.]+)KB\); total # objects )"
                                     R"(created: (\d+) \([\d.]+KB\); total # objects released: (\d+))");
        // With no matching line, the counts stay 0 and activeKB stays empty.
        Totals t;
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
            t.records = static_cast<unsigned>(std::stoul((*it)[1]));
            t.activeKB = (*it)[2];
            t.created = static_cast<unsigned>(std::stoul((*it)[3]));
            t.released = static_cast<unsigned>(std::stoul((*it)[4]));
        }
        return t;
    }

    std::string broker_;
    std::string simUrl_;
    std::string javaUrl_;
    std::unique_ptr<holtar_sim::SimRegistrar> registrar_;
    SimService<holtar_sim::SimHSDAServer> hsda_;
    SimService<holtar_sim::SimTSDAServer> tsda_;
    SimService<holtar_sim::SimGdaServer> gda_;
};

}  // namespace holtar_test
