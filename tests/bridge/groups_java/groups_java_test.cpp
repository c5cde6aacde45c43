// Real-time groups through Java against the simulated HSDA server in the
// JVM's process: a session's group home, a group's entries by path name and
// by item id, value changes and completions at the Java callback, synchronous
// reads and writes, cancelling, the refused calls, faults of the Java
// callback and the register's totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/GDA/Client/ResourceID.h"
#include "java_bus_fixture.h"

namespace {

using namespace holtar_test;
using holtar_sim::SimHSDANames;

// JNI class names in slash form for the classes whose static natives the helpers call: HOME
// natives take the session's group home handle, MANAGER natives take a group handle, and OBJECTS
// and RECORDER are test-side Java helpers.
const char* const SESSION = "com/norvex/DAIS/DataAccess/Session";
const char* const HOME = "com/norvex/DAIS/DataAccess/Group/Home";
const char* const MANAGER = "com/norvex/DAIS/DataAccess/Group/Manager";
const char* const OBJECTS = "com/norvex/testing/GroupObjects";
const char* const RECORDER = "com/norvex/testing/RecordingCallback";
// Prefix of the exported JNI symbol of every Manager native; appending the rest of the mangled
// name, with "_" written as "_1", gives the text the errors and trace lines use, e.g. exportOf +
// "set_1state" for _set_state.
const char* const MANAGER_EXPORT = "Java_com_norvex_DAIS_DataAccess_Group_Manager__1";

// Type descriptors spliced into method signatures through Sig, so each signature names the Java
// classes exactly as JNI expects.
const char* const STATE_SIG = "Lcom/norvex/DAIS/DataAccess/Group/State;";
const char* const DESCRIPTIONS_SIG = "Lcom/norvex/DAIS/DataAccess/GroupEntry/Descriptions;";
const char* const RESULTS_SIG = "Lcom/norvex/DAIS/DataAccess/GroupEntry/Results;";
const char* const ERRORS_SIG = "Lcom/norvex/DAIS/ItemErrors;";
const char* const STATES_SIG = "Lcom/norvex/DAIS/DataAccess/IO/ItemStates;";
const char* const UPDATES_SIG = "Lcom/norvex/DAIS/DataAccess/IO/ItemUpdates;";
// Line the bridge writes to bridge.log each time the Java on_data_change throws; one test counts
// it against the recorder's own call count.
const char* const INVOKE_DATA_CHANGE = "Failed to invoke method on_data_change(...)";

// Joins the parts in order, e.g. Sig({"(J", STATE_SIG, "J)J"}) gives
// "(JLcom/norvex/DAIS/DataAccess/Group/State;J)J"; callers take .c_str() of the temporary inside
// the call's full expression, so the pointer lives until that call returns.
std::string Sig(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += p;
    return s;
}

class Groups : public JavaBusTest {
protected:
    // Order matters: the namespace shape is set before the HSDA object connects, the session needs
    // the HSDA handle and the home needs the session; a failed ASSERT stops SetUp but TearDown
    // still runs, which is why it checks each handle for zero.
    void SetUp() override
    {
        JavaBusTest::SetUp();
        StartHSDA();
        hsda_.server->SetNameSpace(SimHSDANames::Shape{2, 2, 5});
        hsda = NewHSDA(hsda_.info);
        ASSERT_NE(hsda, 0) << Thrown();
        session = CallLong(HSDA_OBJECT, "_create_data_access_session", "(ZJLjava/lang/String;)J",
                           {Z(false), J(hsda), L(Str("operator console"))});
        ASSERT_NE(session, 0) << Thrown();
        home = CallLong(SESSION, "_group_home", "(J)J", {J(session)});
        ASSERT_NE(home, 0) << Thrown();
    }
    // Teardown runs in reverse order of creation: groups, then session, then the HSDA object.
    void TearDown() override
    {
        for (jlong g : groups_)
            CallVoid(MANAGER, "_destroy", "(J)V", {J(g)});
        // Discards whatever the group destroys left pending, so the final check covers only the
        // session and HSDA destroys.
        Thrown();
        if (session != 0)
            CallVoid(SESSION, "_destroy", "(J)V", {J(session)});
        if (hsda != 0)
            CallVoid(HSDA_OBJECT, "_DestroyHSDAObject", "(ZJJJ)V", {Z(false), J(hsda), J(0), J(0)});
        EXPECT_EQ(Thrown(), "") << "at the end";
        JavaBusTest::TearDown();
    }

    // ---- Java objects
    jobject State(const char* name, jlong rate, bool active = true)
    {
        // Rates are given in milliseconds, as the "feeders" group at 1000 shows ("1 s").
        return CallObject(OBJECTS, "state", Sig({"(Ljava/lang/String;JZ)", STATE_SIG}).c_str(),
                          {L(Str(name)), J(rate), Z(active)});
    }
    // Returns null when the class or its no-argument constructor is missing; the Java error
    // FindClass or GetMethodID raises stays pending for the next Thrown().
    jobject New(const char* cls)
    {
        jclass c = env_->FindClass(cls);
        const jmethodID ctor = c != nullptr ? env_->GetMethodID(c, "<init>", "()V") : nullptr;
        return ctor != nullptr ? env_->NewObject(c, ctor) : nullptr;
    }
    void AddByPath(jobject descriptions, const char* path, jlong clientHandle)
    {
        CallVoid(OBJECTS, "addByPath", Sig({"(", DESCRIPTIONS_SIG, "Ljava/lang/String;J)V"}).c_str(),
                 {L(descriptions), L(Str(path)), J(clientHandle)});
    }
    // Packs the item's resource id and the id of the first item property into eight longs:
    // resource container high/low, resource fragment high/low, then the same four for the
    // property; ItemProperties().at(0) throws std::out_of_range if the namespace lists none.
    void AddById(jobject descriptions, const SimHSDANames::Node& node, jlong clientHandle)
    {
        const GDA::DAFIdentifiers::CResourceID resource(
            hsda_.server->WithNames([&](const SimHSDANames& names) { return names.Id(node); }));
        const GDA::DAFIdentifiers::CResourceID property(
            hsda_.server->WithNames([](const SimHSDANames& names) { return names.ItemProperties().at(0).id; }));
        const jlong words[8] = {resource.container.high, resource.container.low,  resource.fragment.high,
                                resource.fragment.low,   property.container.high, property.container.low,
                                property.fragment.high,  property.fragment.low};
        jlongArray array = env_->NewLongArray(8);
        env_->SetLongArrayRegion(array, 0, 8, words);
        CallVoid(OBJECTS, "addById", Sig({"(", DESCRIPTIONS_SIG, "[JJ)V"}).c_str(),
                 {L(descriptions), L(array), J(clientHandle)});
    }
    // initializer_list storage is contiguous, so begin() serves directly as the source buffer.
    jlongArray Longs(std::initializer_list<jlong> values)
    {
        jlongArray array = env_->NewLongArray(static_cast<jsize>(values.size()));
        env_->SetLongArrayRegion(array, 0, static_cast<jsize>(values.size()), values.begin());
        return array;
    }
    // A null array, as ArrayOf returns after a Java exception, gives an empty vector, so a
    // comparison with an expected list fails instead of crashing.
    std::vector<jlong> LongsOf(jobject array)
    {
        if (array == nullptr)
            return {};
        auto a = static_cast<jlongArray>(array);
        std::vector<jlong> out(static_cast<size_t>(env_->GetArrayLength(a)));
        env_->GetLongArrayRegion(a, 0, static_cast<jsize>(out.size()), out.data());
        return out;
    }
    std::vector<jdouble> DoublesOf(jobject array)
    {
        if (array == nullptr)
            return {};
        auto a = static_cast<jdoubleArray>(array);
        std::vector<jdouble> out(static_cast<size_t>(env_->GetArrayLength(a)));
        env_->GetDoubleArrayRegion(a, 0, static_cast<jsize>(out.size()), out.data());
        return out;
    }
    std::vector<jint> IntsOf(jobject array)
    {
        if (array == nullptr)
            return {};
        auto a = static_cast<jintArray>(array);
        std::vector<jint> out(static_cast<size_t>(env_->GetArrayLength(a)));
        env_->GetIntArrayRegion(a, 0, static_cast<jsize>(out.size()), out.data());
        return out;
    }
    // A static GroupObjects reader of one collection.
    jobject Read(const char* what, jobject collection, const char* collectionSig, const char* result)
    {
        // E.g. Read("codes", errors, ERRORS_SIG, "[I") calls GroupObjects.codes(ItemErrors)
        // returning int[].
        return CallObject(OBJECTS, what, Sig({"(", collectionSig, ")", result}).c_str(), {L(collection)});
    }
    // Returns -1 for a null list and -2 when size() threw, both distinct from any real size; the
    // exception is left pending for Thrown().
    jint Size(jobject list)
    {
        if (list == nullptr)
            return -1;
        jclass c = env_->GetObjectClass(list);
        const jint n = env_->CallIntMethod(list, env_->GetMethodID(c, "size", "()I"));
        return env_->ExceptionCheck() ? -2 : n;
    }

    // ---- the natives
    jlong CreateGroup(jobject state, jlong rate = 0)
    {
        const jlong g =
            CallLong(HOME, "_create_group", Sig({"(J", STATE_SIG, "J)J"}).c_str(), {J(home), L(state), J(rate)});
        if (g != 0)
            groups_.push_back(g);
        return g;
    }
    // The handle is removed whether or not the destroy succeeded, so TearDown never repeats a
    // destroy a test already made; a second Destroy of the same handle is the test's own call.
    void Destroy(jlong group)
    {
        CallVoid(MANAGER, "_destroy", "(J)V", {J(group)});
        groups_.erase(std::remove(groups_.begin(), groups_.end(), group), groups_.end());
    }
    // Entries that fail go into errors and are left out of the results, as the main test shows:
    // three descriptions, results for client handles 1 and 3 and one error.
    jobject CreateEntries(jlong group, jobject descriptions, jobject errors)
    {
        return CallObject(MANAGER, "_create_entries",
                          Sig({"(J", DESCRIPTIONS_SIG, ERRORS_SIG, ")", RESULTS_SIG}).c_str(),
                          {J(group), L(descriptions), L(errors)});
    }
    jlong SetState(jlong group, jobject state)
    {
        return CallLong(MANAGER, "_set_state", Sig({"(J", STATE_SIG, ")J"}).c_str(), {J(group), L(state)});
    }
    jobject SyncRead(jlong group, jint source, jlongArray handles, jobject errors)
    {
        return CallObject(MANAGER, "_sync_read", Sig({"(JI[J", ERRORS_SIG, ")", STATES_SIG}).c_str(),
                          {J(group), I(source), L(handles), L(errors)});
    }
    jobject SyncWrite(jlong group, jobject updates)
    {
        return CallObject(MANAGER, "_sync_write", Sig({"(J", UPDATES_SIG, ")", ERRORS_SIG}).c_str(),
                          {J(group), L(updates)});
    }
    // The returned id is the one Cancel takes.
    jlong AsyncRead(jlong group, jlongArray handles, jint source, jint tid)
    {
        return CallLong(MANAGER, "_async_read", "(J[JII)J", {J(group), L(handles), I(source), I(tid)});
    }
    jlong AsyncWrite(jlong group, jobject updates, jint tid)
    {
        return CallLong(MANAGER, "_async_write", Sig({"(J", UPDATES_SIG, "I)J"}).c_str(),
                        {J(group), L(updates), I(tid)});
    }
    jlong Refresh(jlong group, jint source, jint tid)
    {
        return CallLong(MANAGER, "_refresh", "(JII)J", {J(group), I(source), I(tid)});
    }
    void Cancel(jlong group, jlong id) { CallVoid(MANAGER, "_cancel", "(JJ)V", {J(group), J(id)}); }
    void Install(jlong group, jobject callback)
    {
        CallVoid(MANAGER, "_cllbck", "(JLcom/norvex/DAIS/DataAccess/IO/Callback;)V", {J(group), L(callback)});
    }

    // ---- the recording callback
    jboolean Await(jobject recorder, const char* what, int n) { return HandlerWait(recorder, what, n); }
    // Calls a no-argument int getter; ExceptionCheck's answer is not used, so an exception stays
    // pending and shows up at the next Thrown() check.
    jint IntOf(jobject recorder, const char* what)
    {
        jclass c = env_->GetObjectClass(recorder);
        const jint r = env_->CallIntMethod(recorder, env_->GetMethodID(c, what, "()I"));
        env_->ExceptionCheck();
        return r;
    }
    // Null after a Java exception, which LongsOf and the other readers turn into an empty vector.
    jobject ArrayOf(jobject recorder, const char* what, const char* sig)
    {
        jclass c = env_->GetObjectClass(recorder);
        jobject r = env_->CallObjectMethod(recorder, env_->GetMethodID(c, what, sig));
        return env_->ExceptionCheck() ? nullptr : r;
    }
    // Blocks in Java for at most GENEROUS_WAIT_MS; if that call throws, the exception text is
    // returned in place of the outcome.
    std::string DestroyOutcome(jobject recorder)
    {
        jclass c = env_->GetObjectClass(recorder);
        auto s = static_cast<jstring>(env_->CallObjectMethod(
            recorder, env_->GetMethodID(c, "awaitDestroyOutcome", "(J)Ljava/lang/String;"), jlong{GENEROUS_WAIT_MS}));
        return env_->ExceptionCheck() ? Thrown() : jvm::text_of(env_, s);
    }
    // Waits for changes until handle 1 was reported with two different values.
    bool SeesChangingValues(jobject recorder)
    {
        std::set<double> seen;
        // Up to 30 waits of one change each; after each wait it reads the recorder's parallel
        // handle and value arrays, pairing them only up to the shorter length, and adds the values
        // of handle 1 to the set, e.g. 10.0, 10.0, 11.5 ends after the third wait with two values;
        // a timed-out wait returns false at once.
        for (int i = 0; i < 30 && seen.size() < 2; ++i) {
            if (!Await(recorder, "awaitChanges", 1))
                return false;
            const std::vector<jlong> handles = LongsOf(ArrayOf(recorder, "changeHandles", "()[J"));
            const std::vector<jdouble> values = DoublesOf(ArrayOf(recorder, "changeValues", "()[D"));
            for (size_t k = 0; k < handles.size() && k < values.size(); ++k)
                if (handles[k] == 1)
                    seen.insert(values[k]);
        }
        return seen.size() >= 2;
    }

    // A group "feeders" at 1 s with two items: path M001 (client handle 1)
    // and, by id, the last measurement (client handle 3); their server handles.
    jlong FeedersGroup(std::vector<jlong>& serverHandles)
    {
        const jlong group = CreateGroup(State("feeders", 1000), 1000);
        EXPECT_NE(group, 0) << Thrown();
        jobject descriptions = New("com/norvex/DAIS/DataAccess/GroupEntry/Descriptions");
        AddByPath(descriptions, "Grid.S001.B01.M001.value", 1);
        AddById(descriptions, SimHSDANames::Node{SimHSDANames::Measurement, 2, 2, 5}, 3);
        jobject errors = New("com/norvex/DAIS/ItemErrors");
        jobject results = CreateEntries(group, descriptions, errors);
        EXPECT_EQ(Thrown(), "");
        EXPECT_EQ(Size(errors), 0);
        serverHandles = LongsOf(Read("serverHandles", results, RESULTS_SIG, "[J"));
        return group;
    }

    // Zero until SetUp obtains each handle; TearDown skips a zero one.
    jlong hsda = 0;
    jlong session = 0;
    jlong home = 0;
    // Groups created and not yet destroyed through Destroy.
    std::vector<jlong> groups_;
};

TEST_F(Groups, MainRoadFromJava)
{
    // Asking again for the session's home yields the same handle.
    EXPECT_EQ(CallLong(SESSION, "_group_home", "(J)J", {J(session)}), home) << "the same home";
    // Taken before the group exists, so the end totals compare one whole group life: no record
    // left, the same active memory, and exactly two objects created and two released.
    const Totals start = RegisterTotals();

    const jlong group = CreateGroup(State("feeders", 1000), 1000);
    ASSERT_NE(group, 0) << Thrown();
    // Entries by path name and by item id; an unknown path fails alone.
    jobject descriptions = New("com/norvex/DAIS/DataAccess/GroupEntry/Descriptions");
    AddByPath(descriptions, "Grid.S001.B01.M001.value", 1);
    // M009 names no point, so this entry alone fails, with code 5.
    AddByPath(descriptions, "Grid.S001.B01.M009.value", 2);
    AddById(descriptions, SimHSDANames::Node{SimHSDANames::Measurement, 2, 2, 5}, 3);
    jobject errors = New("com/norvex/DAIS/ItemErrors");
    jobject results = CreateEntries(group, descriptions, errors);
    ASSERT_EQ(Thrown(), "");
    EXPECT_EQ(LongsOf(Read("clientHandles", results, RESULTS_SIG, "[J")), (std::vector<jlong>{1, 3}));
    const std::vector<jlong> handles = LongsOf(Read("serverHandles", results, RESULTS_SIG, "[J"));
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(IntsOf(Read("codes", errors, ERRORS_SIG, "[I")), std::vector<jint>{5});
    EXPECT_EQ(jvm::text_of(env_, static_cast<jstring>(Read("describe", errors, ERRORS_SIG, "Ljava/lang/String;"))),
              "5 Unknown Pathname\n");

    // Changing values at the Java callback, under the entries' client handles.
    jobject recorder = New(RECORDER);
    Install(group, recorder);
    ASSERT_EQ(Thrown(), "");
    EXPECT_TRUE(SeesChangingValues(recorder));
    const std::vector<jlong> reported = LongsOf(ArrayOf(recorder, "changeHandles", "()[J"));
    EXPECT_EQ(std::set<jlong>(reported.begin(), reported.end()), (std::set<jlong>{1, 3}));

    // A device read; an unknown handle among known ones adds one error 9.
    jobject readErrors = New("com/norvex/DAIS/ItemErrors");
    // 987654 is no server handle of this group: the two known handles still yield states, in
    // request order, and the unknown one yields one code 9 naming it.
    jobject states = SyncRead(group, 1, Longs({handles[0], 987654, handles[1]}), readErrors);
    ASSERT_EQ(Thrown(), "");
    EXPECT_EQ(LongsOf(Read("clientHandles", states, STATES_SIG, "[J")), (std::vector<jlong>{1, 3}));
    EXPECT_EQ(IntsOf(Read("codes", readErrors, ERRORS_SIG, "[I")), std::vector<jint>{9});
    EXPECT_EQ(LongsOf(Read("serverHandles", readErrors, ERRORS_SIG, "[J")), std::vector<jlong>{987654});

    // A write reaches the server.
    jdoubleArray values = env_->NewDoubleArray(1);
    const jdouble written = 42.5;
    env_->SetDoubleArrayRegion(values, 0, 1, &written);
    jobject updates =
        CallObject(OBJECTS, "updates", Sig({"([J[D)", UPDATES_SIG}).c_str(), {L(Longs({handles[0]})), L(values)});
    jobject writeErrors = SyncWrite(group, updates);
    ASSERT_EQ(Thrown(), "");
    EXPECT_EQ(Size(writeErrors), 0);
    // The server records the written value as text, hence std::stod before the comparison.
    EXPECT_EQ(std::stod(hsda_.server->WithPoints(
                  [](const holtar_sim::SimHSDAPoints& p) { return p.Written("Grid.S001.B01.M001.value"); })),
              42.5);

    // An asynchronous read completes at the callback with the Java transaction id.
    EXPECT_NE(AsyncRead(group, Longs({handles[0], handles[1]}), 1, 1234), 0);
    ASSERT_EQ(Thrown(), "");
    ASSERT_TRUE(Await(recorder, "awaitReads", 1));
    EXPECT_EQ(IntOf(recorder, "readTransactionId"), 1234);
    EXPECT_EQ(IntOf(recorder, "readStates"), 2);

    // A read whose answer is held is cancelled: its answer reaches nobody.
    hsda_.server->Push(holtar_sim::SimHSDAServer::Action::Hold, "Read");
    const jlong cancelId = AsyncRead(group, Longs({handles[0]}), 1, 55);
    ASSERT_TRUE(hsda_.server->WaitHeld(1, GENEROUS_WAIT_MS));
    Cancel(group, cancelId);
    EXPECT_EQ(Thrown(), "");
    // One held answer is released; the next read with id 56 is then the one the recorder sees,
    // showing that the answer for 55 never reached it.
    EXPECT_EQ(hsda_.server->ReleaseHeld(false), 1u);
    EXPECT_NE(AsyncRead(group, Longs({handles[1]}), 1, 56), 0);
    ASSERT_TRUE(Await(recorder, "awaitReads", 1));
    EXPECT_EQ(IntOf(recorder, "readTransactionId"), 56);

    // The destroy withdraws and deletes the callback object and the box.
    Destroy(group);
    EXPECT_EQ(Thrown(), "");
    const Totals end = RegisterTotals();
    EXPECT_EQ(end.records, start.records);
    EXPECT_EQ(end.activeKB, start.activeKB);
    EXPECT_EQ(end.created, start.created + 2);
    EXPECT_EQ(end.released, start.released + 2);
    const std::string main = read_file("main.log");
    // If either line is missing, find gives npos and the ordering check fails.
    EXPECT_LT(main.find("Memory status -before- : create_group"), main.find("Memory status -after- : create_group"));
    EXPECT_EQ(count_of(read_file("bridge.log"), "Object mismatch"), 0u);
}

TEST_F(Groups, CaseTable)
{
    std::vector<jlong> handles;
    const jlong group = FeedersGroup(handles);
    ASSERT_EQ(handles.size(), 2u);
    const std::string exportOf = std::string(MANAGER_EXPORT);
    jobject throwingState = New("com/norvex/testing/ThrowingState");
    // One row per call: run returns the value compared with result, and thrown is the exact text
    // Thrown() must give afterwards, "" for nothing thrown.
    struct Case {
        const char* call;
        std::function<jlong()> run;
        jlong result;
        std::string thrown;
    };
    const std::vector<Case> cases{
        {"_refresh with source 2", [&] { return Refresh(group, 2, 1); }, 0, ""},
        {"_async_read with source 2", [&] { return AsyncRead(group, Longs({handles[0]}), 2, 1); }, 0, ""},
        {"_set_state with 5 ms", [&] { return SetState(group, State("feeders", 5)); }, 10, ""},
        {"_create_entries with no descriptions",
         [&] {
             jobject errors = New("com/norvex/DAIS/ItemErrors");
             jobject results = CreateEntries(group, New("com/norvex/DAIS/DataAccess/GroupEntry/Descriptions"), errors);
             // Results and errors must both exist and be empty to give 0; a null list gives -100
             // or -1 per list and cannot pass.
             return jlong{Size(results) * 100 + Size(errors)};
         },
         0, ""},
        {"_set_state with a state that cannot be read", [&] { return SetState(group, throwingState); }, 0,
         "java.lang.Exception: failed to set DataAccess_Group_State "},
        {"_create_group with a state that cannot be read", [&] { return CreateGroup(throwingState); }, 0,
         "java.lang.Exception: failed to set DataAccess_Group_State"},
        {"_async_read before any callback", [&] { return AsyncRead(group, Longs({handles[0]}), 1, 1); }, 0,
         "com.norvex.DAIS.DataAccess.IO.NotConnected: not connected: " + exportOf +
             "async_1read: Callback object not connected"},
        {"_cancel of an unknown id",
         [&] {
             Cancel(group, 424242);
             return jlong{0};
         },
         0, "com.norvex.DAIS.InvalidCancelID: invalid cancel id: " + exportOf + "cancel: Invalid Cancel ID"},
        {"_cllbck without a callback object",
         [&] {
             Install(group, nullptr);
             return jlong{0};
         },
         0, "java.lang.Exception: runtime_error: " + exportOf + "cllbck: No callback object given"},
        {"_sync_read with source 2",
         [&] {
             jobject errors = New("com/norvex/DAIS/ItemErrors");
             jobject states = SyncRead(group, 2, Longs({handles[0], 99}), errors);
             return jlong{Size(states) * 100 + Size(errors)};
         },
         0, ""},
    };
    // The trace bit on: a conversion refused before the frame writes no trace line.
    ASSERT_EQ(jvm::call_static_boolean("com/norvex/common/LogControl", "_setLogMask", "(II)Z", 4, 0x07), JNI_TRUE);
    for (const Case& c : cases) {
        // Thrown() after each row also clears what that row threw, so rows do not leak exceptions
        // into one another.
        EXPECT_EQ(c.run(), c.result) << c.call;
        EXPECT_EQ(Thrown(), c.thrown) << c.call;
    }
    const std::string bridge = read_file("bridge.log");
    // Two _set_state rows exist, but only the 5 ms one writes lines; the one with the unreadable
    // state writes none, and neither does the _create_group row.
    EXPECT_EQ(count_of(bridge, exportOf + "set_1state"), 2u) << "only the 5 ms call is traced, in and out";
    EXPECT_EQ(count_of(bridge, "Java_com_norvex_DAIS_DataAccess_Group_Home__1create_1group"), 0u);

    // A handle after its destroy, and a second destroy: refused.
    Destroy(group);
    EXPECT_EQ(Thrown(), "");
    // The handle has already left groups_, so this second destroy and the refresh below hit a
    // handle the bridge no longer knows.
    Destroy(group);
    EXPECT_EQ(Thrown(), "java.lang.Exception: runtime_error: " + exportOf + "destroy: Invalid handle: ManagerSP");
    EXPECT_EQ(Refresh(group, 1, 1), 0);
    EXPECT_EQ(Thrown(), "java.lang.Exception: runtime_error: " + exportOf + "refresh: Invalid handle: ManagerSP");
}

TEST_F(Groups, ThrowingCallbackIsLoggedPerCallAndHearsTheNextChanges)
{
    std::vector<jlong> handles;
    const jlong group = FeedersGroup(handles);
    jobject recorder = New(RECORDER);
    // The recorder now throws from each change report while still counting it.
    HandlerSet(recorder, "setThrowing", "(Z)V", Z(true));
    // Its first report runs on this thread: nothing is left pending here.
    Install(group, recorder);
    EXPECT_EQ(Thrown(), "");
    EXPECT_TRUE(SeesChangingValues(recorder));
    // Destroy comes before the count is read, so the count and the log describe the same finished
    // set of calls.
    Destroy(group);
    EXPECT_EQ(Thrown(), "");
    const jint calls = IntOf(recorder, "changeCount");
    EXPECT_GE(calls, 2);
    // Each throwing call is logged exactly once: as many failure lines as recorded calls.
    EXPECT_EQ(count_of(read_file("bridge.log"), INVOKE_DATA_CHANGE), static_cast<size_t>(calls));
}

TEST_F(Groups, SecondCallbackTakesOverAndTheFirstIsReleased)
{
    std::vector<jlong> handles;
    const jlong group = FeedersGroup(handles);
    jobject first = New(RECORDER);
    jobject second = New(RECORDER);
    Install(group, first);
    ASSERT_EQ(Thrown(), "");
    // Waiting for one change proves the first callback is live before the swap.
    ASSERT_TRUE(Await(first, "awaitChanges", 1));
    // Snapshot after the first install, so the totals below measure only the swap: one object
    // created for the second callback and one released, the first.
    const Totals before = RegisterTotals();
    Install(group, second);
    ASSERT_EQ(Thrown(), "");
    // No call of the first one runs once the second is installed.
    const jint firstCalls = IntOf(first, "changeCount");
    EXPECT_TRUE(SeesChangingValues(second));
    EXPECT_EQ(IntOf(first, "changeCount"), firstCalls);
    const Totals after = RegisterTotals();
    EXPECT_EQ(after.records, before.records);
    EXPECT_EQ(after.created, before.created + 1);
    EXPECT_EQ(after.released, before.released + 1);
    // An asynchronous call right after the swap finds a callback connected;
    // the refresh's values come as a change under its transaction id.
    EXPECT_NE(Refresh(group, 1, 9), 0);
    EXPECT_EQ(Thrown(), "");
    bool refreshed = false;
    // Up to 30 changes, stopping early at a timed-out wait, until one carries transaction id 9.
    for (int i = 0; i < 30 && !refreshed && Await(second, "awaitChanges", 1); ++i)
        refreshed = IntOf(second, "changeTransactionId") == 9;
    EXPECT_TRUE(refreshed);
}

TEST_F(Groups, DestroyFromInsideItsOwnCallbackIsRefusedAtOnce)
{
    std::vector<jlong> handles;
    const jlong group = FeedersGroup(handles);
    jobject recorder = New(RECORDER);
    Install(group, recorder);
    ASSERT_EQ(Thrown(), "");
    ASSERT_TRUE(Await(recorder, "awaitChanges", 1));
    // The next change, on a library thread, tries to destroy its own group.
    HandlerSet(recorder, "destroyOnChange", "(J)V", J(group));
    EXPECT_EQ(DestroyOutcome(recorder), "runtime_error: " + std::string(MANAGER_EXPORT) +
                                            "destroy: _destroy called from inside the group's own callback");
    // Changes still arrive; after the callback returned the destroy goes through.
    EXPECT_TRUE(Await(recorder, "awaitChanges", 1));
    Destroy(group);
    EXPECT_EQ(Thrown(), "");
    // After the destroy the handle is unknown, so the refresh returns 0 and throws.
    EXPECT_EQ(Refresh(group, 1, 1), 0);
    EXPECT_NE(Thrown(), "");
}

} // namespace
