// The server objects' methods through Java against the simulated bus in the
// JVM's process: connection handlers (heard from the client's threads,
// removed and deleted by the destroy), sessions, the register's totals, and
// the handles the register refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "java_bus_fixture.h"

namespace {

using namespace holtar_test;

// JNI descriptor for both handler setters' error form: a long object handle and a Java
// ClientConnErrorHandler in, a long handle for the registered handler out.
const char* const SET_ERROR_SIG = "(JLcom/norvex/ZEB/ClientConnErrorHandler;)J";
const char* const SET_RESTORE_SIG = "(JLcom/norvex/ZEB/ClientConnRestoreHandler;)J";

// The fixture turns the JNI calls this file repeats into one-line helpers; each helper leaves any
// Java exception for the caller to read with Thrown().
class ServerMethods : public JavaBusTest {
protected:
    jlong SetError(const char* cls, jlong handle, jobject handler)
    {
        // The GDA class spells its native setters with a lower-case "set", the HSDA and TSDA
        // classes with "Set"; comparing std::string contents, not pointers, lets any equal class
        // name pick the GDA spelling.
        const bool gda = std::string(cls) == GDA_OBJECT;
        return CallLong(cls, gda ? "_setConnErrorHandler" : "_SetConnErrorHandler", SET_ERROR_SIG,
                        {J(handle), L(handler)});
    }
    jlong SetRestore(const char* cls, jlong handle, jobject handler)
    {
        const bool gda = std::string(cls) == GDA_OBJECT;
        return CallLong(cls, gda ? "_setConnRestoreHandler" : "_SetConnRestoreHandler", SET_RESTORE_SIG,
                        {J(handle), L(handler)});
    }
    // The Java signature takes the aggregated flag first, then the object handle, the error
    // handler's handle and the restore handler's handle; a handler handle of 0 leaves that kind of
    // handler untouched, as the last part of the first test shows.
    void DestroyHSDA(jlong handle, jlong error, jlong restore, bool aggregated = false)
    {
        CallVoid(HSDA_OBJECT, "_DestroyHSDAObject", "(ZJJJ)V", {Z(aggregated), J(handle), J(error), J(restore)});
    }
    // Creates a named data-access session on the HSDA object and returns its handle; a second
    // session with a name already in use returns 0 and throws, as SessionsAndTheirMemoryStatus
    // expects.
    jlong Session(jlong handle, const char* name, bool aggregated = false)
    {
        return CallLong(HSDA_OBJECT, "_create_data_access_session", "(ZJLjava/lang/String;)J",
                        {Z(aggregated), J(handle), L(Str(name))});
    }
};

TEST_F(ServerMethods, HandlersHearTheClientAndTheDestroyRemovesThem)
{
    StartHSDA();
    // Later totals are compared with this snapshot, so records and counts left by earlier tests in
    // the process do not matter.
    const Totals start = RegisterTotals();
    const jlong hsda = NewHSDA(hsda_.info);
    ASSERT_NE(hsda, 0) << Thrown();
    jobject first = NewHandler();
    jobject second = NewHandler();
    jobject restorer = NewHandler();
    const jlong firstHandle = SetError(HSDA_OBJECT, hsda, first);
    // Two error handlers on one object are registered side by side and get distinct handles, so
    // the destroy can be given either one.
    const jlong secondHandle = SetError(HSDA_OBJECT, hsda, second);
    const jlong restoreHandle = SetRestore(HSDA_OBJECT, hsda, restorer);
    ASSERT_EQ(Thrown(), "");
    EXPECT_NE(firstHandle, secondHandle);
    // Connected already: the restore handler hears one at once, on the calling thread.
    EXPECT_TRUE(HandlerWait(restorer, "awaitRestores", 1, 0));
    EXPECT_EQ(HandlerText(restorer, "lastThread"), "main");

    // Breaking the simulated session makes the client report an error; both error handlers must
    // hear it, on a client thread rather than the test's main thread.
    BreakSession(*hsda_.manager);
    EXPECT_TRUE(HandlerWait(first, "awaitErrors", 1));
    EXPECT_TRUE(HandlerWait(second, "awaitErrors", 1));
    EXPECT_NE(HandlerText(first, "lastThread"), "main");
    // The client connects again by itself.
    EXPECT_TRUE(HandlerWait(restorer, "awaitRestores", 1));

    // Only the first error handler and the restorer are handed over, so these two and the object
    // are what the destroy releases.
    DestroyHSDA(hsda, firstHandle, restoreHandle);
    EXPECT_EQ(Thrown(), "");
    // The second handler, whose handle the destroy was not given, stays allocated.
    const Totals end = RegisterTotals();
    // Four items were created (the object, two error handlers and the restorer) and three
    // released, leaving one record: the second error handler. activeKB is matched as a fixed
    // string rather than against start.
    EXPECT_EQ(end.records, start.records + 1);
    EXPECT_EQ(end.activeKB, "0.04");
    EXPECT_EQ(end.created, start.created + 4);
    EXPECT_EQ(end.released, start.released + 3);
    // bridge.log must hold no "Object mismatch" line from the removal of handlers that were really
    // set on this object.
    EXPECT_EQ(count_of(read_file("bridge.log"), "Object mismatch"), 0u);
    // Its handle belongs to no live object.
    DestroyHSDA(hsda, secondHandle, 0);
    // The refusal names HSDAObject: the object handle is checked before the handler handle, and
    // the object is already gone.
    EXPECT_EQ(Thrown(), "java.lang.Exception: runtime_error: Java_com_norvex_DAIS_HSDAObject__1DestroyHSDAObject: "
                        "Invalid handle: HSDAObject");

    // With both handler handles 0 no handler is touched.
    const Totals before = RegisterTotals();
    const jlong other = NewHSDA(hsda_.info);
    ASSERT_NE(other, 0) << Thrown();
    // With both handler handles 0, only the object itself is created and released, so records and
    // active memory return to the snapshot taken before.
    DestroyHSDA(other, 0, 0);
    EXPECT_EQ(Thrown(), "");
    const Totals after = RegisterTotals();
    EXPECT_EQ(after.records, before.records);
    EXPECT_EQ(after.activeKB, before.activeKB);
    EXPECT_EQ(after.created, before.created + 1);
    EXPECT_EQ(after.released, before.released + 1);
}

TEST_F(ServerMethods, ThrowingJavaHandlerGetsTheNextEventAndLeavesNothingPending)
{
    StartHSDA();
    const jlong hsda = NewHSDA(hsda_.info);
    ASSERT_NE(hsda, 0) << Thrown();
    jobject handler = NewHandler();
    // The Java handler is told to throw from each callback it receives; the checks below show the
    // bridge goes on delivering events to it.
    HandlerSet(handler, "setThrowing", "(Z)V", Z(true));
    const jlong errorHandle = SetError(HSDA_OBJECT, hsda, handler);
    // The restore heard at once throws on this thread: the method still returns its handle.
    const jlong restoreHandle = SetRestore(HSDA_OBJECT, hsda, handler);
    EXPECT_EQ(Thrown(), "");
    EXPECT_NE(restoreHandle, 0);
    // The restore heard while registering has already run by the time SetRestore returns.
    ASSERT_TRUE(HandlerWait(handler, "awaitRestores", 1, 0));
    // The error it throws at does not keep it from the restore that follows.
    BreakSession(*hsda_.manager);
    ASSERT_TRUE(HandlerWait(handler, "awaitErrors", 1));
    ASSERT_TRUE(HandlerWait(handler, "awaitRestores", 1));
    // Throwing from the callbacks does not invalidate either handle, so the destroy accepts both
    // without a Java exception.
    DestroyHSDA(hsda, errorHandle, restoreHandle);
    EXPECT_EQ(Thrown(), "");
    const std::string bridge = read_file("bridge.log");
    EXPECT_EQ(count_of(bridge, "Failed to invoke method HandleErrorEvent(...)"), 1u) << bridge;
    // Two restore failures are logged: the one delivered during registration and the one after the
    // client reconnects.
    EXPECT_EQ(count_of(bridge, "Failed to invoke method HandleRestoreEvent(...)"), 2u);
}

TEST_F(ServerMethods, DestroyFromInsideItsOwnConnectionEventIsRefused)
{
    StartHSDA();
    const jlong hsda = NewHSDA(hsda_.info);
    ASSERT_NE(hsda, 0) << Thrown();
    jobject handler = NewHandler();
    // The Java handler is told to call the destroy on this same object from inside its error
    // callback and to keep the outcome as text.
    HandlerSet(handler, "destroyOnError", "(J)V", J(hsda));
    const jlong errorHandle = SetError(HSDA_OBJECT, hsda, handler);
    BreakSession(*hsda_.manager);
    ASSERT_TRUE(HandlerWait(handler, "awaitErrors", 1));
    // The outcome holds the exception's message alone, without the "java.lang.Exception: " prefix
    // that Thrown() reports.
    EXPECT_EQ(HandlerText(handler, "destroyOutcome"),
              "runtime_error: Java_com_norvex_DAIS_HSDAObject__1DestroyHSDAObject: Destroy refused inside a "
              "connection event of the same object: HSDAObject");
    // Nothing hung, and the object is still there.
    EXPECT_TRUE(CallBool(HSDA_OBJECT, "_validState", "(J)Z", {J(hsda)}) == JNI_TRUE || Thrown().empty());
    // The refused destroy left the object and its error handler in place, so a normal destroy
    // still succeeds here.
    DestroyHSDA(hsda, errorHandle, 0);
    EXPECT_EQ(Thrown(), "");
}

TEST_F(ServerMethods, SessionsAndTheirMemoryStatus)
{
    StartHSDA();
    StartTSDA();
    const jlong hsda = NewHSDA(hsda_.info);
    const jlong tsda = NewTSDA(tsda_.info);
    ASSERT_NE(hsda, 0) << Thrown();
    ASSERT_NE(tsda, 0) << Thrown();
    const Totals before = RegisterTotals();
    const jlong session = Session(hsda, "ops");
    EXPECT_EQ(Thrown(), "");
    EXPECT_NE(session, 0);
    // The duplicate name is refused with 0 and a Java exception; the first session stays valid.
    EXPECT_EQ(Session(hsda, "ops"), 0);
    EXPECT_EQ(Thrown(), "java.lang.Exception: runtime_error: "
                        "Java_com_norvex_DAIS_HSDAObject__1create_1data_1access_1session: A Data Access session with "
                        "this name already exists");
    const jlong historical = CallLong(TSDA_OBJECT, "_create_historical_data_access_session",
                                      "(ZJLjava/lang/String;)J", {Z(false), J(tsda), L(Str("history"))});
    EXPECT_EQ(Thrown(), "");
    EXPECT_NE(historical, 0);
    const Totals after = RegisterTotals();
    // One record per session: the data-access session and the historical one.
    EXPECT_EQ(after.records, before.records + 2);
    EXPECT_EQ(after.created, before.created + 2);
    const std::string main = read_file("main.log");
    // find returns each text's first occurrence, so for each operation the first "before" line
    // must come ahead of the first "after" line.
    for (const char* op : {"create_data_access_session", "create_historical_data_access_session"}) {
        const size_t b = main.find(std::string("Memory status -before- : ") + op);
        const size_t a = main.find(std::string("Memory status -after- : ") + op);
        EXPECT_NE(b, std::string::npos) << op;
        EXPECT_NE(a, std::string::npos) << op;
        EXPECT_LT(b, a) << op;
    }
    EXPECT_EQ(count_of(main, "Memory status -before- : create_data_access_session"), 2u);
    // The refused session wrote its "before" line but stops before writing an "after" line.
    EXPECT_EQ(count_of(main, "Memory status -after- : create_data_access_session"), 1u) << "the refused one has none";

    // The TSDA object's handlers are removed before it goes; the sessions keep it.
    jobject handler = NewHandler();
    const jlong errorHandle = SetError(TSDA_OBJECT, tsda, handler);
    const jlong restoreHandle = SetRestore(TSDA_OBJECT, tsda, handler);
    EXPECT_EQ(Thrown(), "");
    // Both handlers are handed to the destroy, so they go with the TSDA object.
    CallVoid(TSDA_OBJECT, "_DestroyTSDAObject", "(ZJJJ)V", {Z(false), J(tsda), J(errorHandle), J(restoreHandle)});
    EXPECT_EQ(Thrown(), "");
    DestroyHSDA(hsda, 0, 0);
    EXPECT_EQ(Thrown(), "");
    const Totals end = RegisterTotals();
    // The two handler records added after the snapshot and the two server objects all go, a net of
    // two records below it; the released count of four is the objects plus the handlers.
    EXPECT_EQ(end.records, after.records - 2) << "the two server objects; the session boxes stay";
    EXPECT_EQ(end.released, after.released + 4);
    // No session-box release exists yet: the historical session keeps its
    // (reference-counted) client to the end.
    ParkClient(tsda_);
}

TEST_F(ServerMethods, RefusedHandles)
{
    StartHSDA();
    StartTSDA();
    const jlong hsda = NewHSDA(hsda_.info);
    const jlong tsda = NewTSDA(tsda_.info);
    ASSERT_NE(hsda, 0) << Thrown();
    ASSERT_NE(tsda, 0) << Thrown();
    const jlong session = Session(hsda, "s");
    jobject handler = NewHandler();
    // A handler registered on the TSDA object, offered later to the HSDA destroy as another
    // object's handler.
    const jlong tsdaHandler = SetError(TSDA_OBJECT, tsda, handler);
    // A restore handler's handle, offered later in the error-handler position to check that the
    // kind of handler is checked too.
    const jlong restoreHandle = SetRestore(HSDA_OBJECT, hsda, handler);
    ASSERT_EQ(Thrown(), "");
    const std::string hsdaPrefix = "java.lang.Exception: runtime_error: Java_com_norvex_DAIS_HSDAObject__1";
    // Each row pairs a call that must be refused with the exact exception text Thrown() must then
    // report.
    const struct {
        const char* what;
        std::function<void()> call;
        std::string thrown;
    } rows[] = {
        {"zero handle", [&] { CallBool(HSDA_OBJECT, "_validState", "(J)Z", {J(0)}); },
         hsdaPrefix + "validState: Invalid handle: HSDAObject"},
        {"session as server", [&] { CallBool(HSDA_OBJECT, "_validState", "(J)Z", {J(session)}); },
         hsdaPrefix + "validState: Invalid handle: HSDAObject"},
        {"HSDA handle to TSDA", [&] { CallBool(TSDA_OBJECT, "_validState", "(J)Z", {J(hsda)}); },
         "java.lang.Exception: runtime_error: Java_com_norvex_DAIS_TSDAObject__1validState: Invalid handle: "
         "TSDAObject"},
        {"HSDA handle to GDA", [&] { SetError(GDA_OBJECT, hsda, handler); },
         "java.lang.Exception: runtime_error: Java_com_norvex_GDAExtensions_ExtendedGDAObject__1setConnErrorHandler: "
         "Invalid handle: ExtendedGDAObject"},
        {"aggregated flag on a plain handle", [&] { Session(hsda, "t", true); },
         hsdaPrefix + "create_1data_1access_1session: Invalid handle: DAIS::Server"},
        {"no handler object", [&] { SetError(HSDA_OBJECT, hsda, nullptr); },
         hsdaPrefix + "SetConnErrorHandler: No handler object given for ClientConnErrorHandlerImpl"},
        {"restore handler as error handler", [&] { DestroyHSDA(hsda, restoreHandle, 0); },
         hsdaPrefix + "DestroyHSDAObject: Invalid handle: ClientConnErrorHandlerImpl"},
        {"another object's handler", [&] { DestroyHSDA(hsda, tsdaHandler, 0); },
         hsdaPrefix + "DestroyHSDAObject: Handler not set on this object: ClientConnErrorHandlerImpl"},
        {"aggregated status",
         [&] { CallObject(HSDA_OBJECT, "_status", "(ZJ)Lcom/norvex/DAIS/ServerStatus;", {Z(true), J(hsda)}); },
         hsdaPrefix + "status: Invalid handle: DAIS::Server"},
        {"aggregated destroy", [&] { DestroyHSDA(hsda, 0, 0, true); },
         hsdaPrefix + "DestroyHSDAObject: Invalid handle: DAIS::Server"},
    };
    // Rows run in order against the same live objects, so a row that changed them would show up in
    // the rows after it and in the checks that follow the loop.
    for (const auto& row : rows) {
        row.call();
        EXPECT_EQ(Thrown(), row.thrown) << row.what;
    }
    // The refused destroys changed nothing: the object works and goes once.
    EXPECT_TRUE(CallBool(HSDA_OBJECT, "_validState", "(J)Z", {J(hsda)}));
    // The restore handler is released with the object; its error handler was never set here, hence
    // 0.
    DestroyHSDA(hsda, 0, restoreHandle);
    EXPECT_EQ(Thrown(), "");
    DestroyHSDA(hsda, 0, 0);
    // The object's handle is gone once destroyed, so a second destroy and validState are both
    // refused.
    EXPECT_EQ(Thrown(), hsdaPrefix + "DestroyHSDAObject: Invalid handle: HSDAObject");
    CallBool(HSDA_OBJECT, "_validState", "(J)Z", {J(hsda)});
    EXPECT_EQ(Thrown(), hsdaPrefix + "validState: Invalid handle: HSDAObject");
    // The TSDA object goes with the error handler the rows offered to the HSDA object.
    CallVoid(TSDA_OBJECT, "_DestroyTSDAObject", "(ZJJJ)V", {Z(false), J(tsda), J(tsdaHandler), J(0)});
    EXPECT_EQ(Thrown(), "");
}

}  // namespace
