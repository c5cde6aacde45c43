// The model-access methods through Java against the simulated GDA server in
// the JVM's process: identifiers, iterators paged batch by batch and released,
// join queries, the Java classes and texts of failures, updates and the
// model-change events on the newest Java callback.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "java_bus_fixture.h"

namespace {

using namespace holtar_test;

// Drives the bridge's model-access natives from Java against a simulated GDA server started in
// SetUp. The fixture builds Java argument objects through JNI: it finds the class, calls its
// no-argument constructor and then its setters. It passes them to static natives on GDA_OBJECT,
// always with the connection handle gda first, and reads iterator handles back through getHandle.
// Each test connects first and ends with Destroy. RegisterTotals().records is snapshotted to check
// that the GDA object, each open iterator and a registered callback each hold one box until
// released. The recording callback class reports deliveries through await, count and describe.
const char* const IDS = "com/norvex/DAFIdentifiers/ResourceIDSequence";
const char* const URIS = "com/norvex/DAFIdentifiers/URISequence";
const char* const DESCRIPTIONS = "com/norvex/DAFDescriptions/ResourceDescriptionSequence";
const char* const ITERATOR = "com/norvex/DAFDescriptions/ResourceDescriptionIterator";
const char* const SEQ_ITERATOR = "com/norvex/GDAExtendedQuery/ResourceDescriptionSequenceIterator";
const char* const RECORDER = "com/norvex/testing/RecordingModelCallback";
const char* const ID_SIG = "Lcom/norvex/DAFIdentifiers/ResourceID;";
const char* const EXPORT = "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1";

// Fixture whose wrappers all pass gda, so Connect (or a direct factory call that sets gda) must
// come before any of them.
class GdaMethods : public JavaBusTest {
protected:
    void SetUp() override
    {
        // On a fatal failure in the base setup, the server is not started and the test body sees
        // that failure.
        JavaBusTest::SetUp();
        if (HasFatalFailure())
            return;
        StartGDA();
    }
    // ASSERT_NE inside this void helper only returns from the helper, so a test keeps running
    // after a failed connect unless it checks HasFatalFailure itself.
    void Connect()
    {
        gda = NewGDA(gda_.info);
        ASSERT_NE(gda, 0) << Thrown();
    }

    // ---- Java objects
    jobject New(const char* cls)
    {
        // A missing class or constructor yields nullptr with a failed expectation naming the
        // class, rather than a JNI call on a null id.
        jclass c = env_->FindClass(cls);
        EXPECT_NE(c, nullptr) << cls;
        const jmethodID ctor = c != nullptr ? env_->GetMethodID(c, "<init>", "()V") : nullptr;
        return ctor != nullptr ? env_->NewObject(c, ctor) : nullptr;
    }
    // The single jvalue is passed by address as a one-element argument array; a Java exception
    // thrown by the setter fails the test with the setter's name.
    void Set(jobject obj, const char* name, const char* sig, jvalue value)
    {
        jclass c = env_->GetObjectClass(obj);
        const jmethodID m = env_->GetMethodID(c, name, sig);
        ASSERT_NE(m, nullptr) << name;
        env_->CallVoidMethodA(obj, m, &value);
        ASSERT_EQ(Thrown(), "") << name;
    }
    // args.begin() points at the initializer list's contiguous storage and serves as the jvalue
    // array; with no arguments it is never read.
    jobject Get(jobject obj, const char* name, const char* sig, std::initializer_list<jvalue> args = {})
    {
        jclass c = env_->GetObjectClass(obj);
        const jmethodID m = env_->GetMethodID(c, name, sig);
        EXPECT_NE(m, nullptr) << name;
        jobject r = m != nullptr ? env_->CallObjectMethodA(obj, m, args.begin()) : nullptr;
        EXPECT_EQ(Thrown(), "") << name;
        return r;
    }
    // Gives -1 when the method is not found, which no size or count check here expects.
    jint IntOf(jobject obj, const char* name)
    {
        jclass c = env_->GetObjectClass(obj);
        const jmethodID m = env_->GetMethodID(c, name, "()I");
        const jint r = m != nullptr ? env_->CallIntMethod(obj, m) : -1;
        EXPECT_EQ(Thrown(), "") << name;
        return r;
    }
    // The sequence classes are used as lists through add, size and get; a null element is accepted
    // and is used on purpose in Change and in the first batch.
    void Add(jobject list, jobject element)
    {
        jclass c = env_->GetObjectClass(list);
        const jmethodID m = env_->GetMethodID(c, "add", "(Ljava/lang/Object;)Z");
        env_->CallBooleanMethod(list, m, element);
        EXPECT_EQ(Thrown(), "");
    }
    jint Size(jobject list) { return IntOf(list, "size"); }
    // The index is passed through I() as the jvalue for get(int).
    jobject At(jobject list, jint i) { return Get(list, "get", "(I)Ljava/lang/Object;", {I(i)}); }
    // Each URI becomes a Java string through Str before being added.
    jobject Uris(std::initializer_list<const char*> uris)
    {
        jobject s = New(URIS);
        for (const char* u : uris)
            Add(s, Str(u));
        return s;
    }
    // The identifiers of uris, through the method under test.
    jobject Ids(std::initializer_list<const char*> uris)
    {
        return CallObject(GDA_OBJECT, "_get_resource_ids",
                          "(JLcom/norvex/DAFIdentifiers/URISequence;)Lcom/norvex/DAFIdentifiers/ResourceIDSequence;",
                          {J(gda), L(Uris(uris))});
    }
    // Resolves one URI and takes element 0 of the returned sequence.
    jobject Id(const char* uri) { return At(Ids({uri}), 0); }
    // Property and type share one setter signature built from ID_SIG; type may be null, as the
    // tail in the failure test uses, and inverse true follows the association backwards.
    jobject Association(jobject property, jobject type, bool inverse)
    {
        jobject a = New("com/norvex/DAFQuery/Association");
        const std::string setter = std::string("(") + ID_SIG + ")V";
        Set(a, "setProperty", setter.c_str(), L(property));
        Set(a, "setType", setter.c_str(), L(type));
        Set(a, "setInverse", "(Z)V", Z(inverse));
        return a;
    }

    // ---- the methods
    jobject Extent(jobject classId)
    {
        // Asks for the whole extent of classId with an empty property sequence and returns the
        // description iterator.
        return CallObject(GDA_OBJECT, "_get_extent_values",
                          "(JLcom/norvex/DAFIdentifiers/ResourceIDSequence;Lcom/norvex/DAFIdentifiers/ResourceID;)"
                          "Lcom/norvex/DAFDescriptions/ResourceDescriptionIterator;",
                          {J(gda), L(New(IDS)), L(classId)});
    }
    // properties: none asked sends no request.
    jobject Values(jobject resource, jobject properties)
    {
        return CallObject(GDA_OBJECT, "_get_values",
                          "(JLcom/norvex/DAFIdentifiers/ResourceID;Lcom/norvex/DAFIdentifiers/ResourceIDSequence;)"
                          "Lcom/norvex/DAFDescriptions/ResourceDescription;",
                          {J(gda), L(resource), L(properties)});
    }
    // A new empty filter is built on each call; the join needs the server capability set before
    // connecting, otherwise the native throws without sending a request.
    jobject JoinValues(jobject joins)
    {
        jobject filter = New("com/norvex/GDAFilteredQuery/FilterNode"); // kind 0: an empty node
        return CallObject(GDA_OBJECT, "_get_join_values",
                          "(JLcom/norvex/GDAExtendedQuery/JoinSequence;Lcom/norvex/GDAFilteredQuery/FilterNode;)"
                          "Lcom/norvex/GDAExtendedQuery/ResourceDescriptionSequenceIterator;",
                          {J(gda), L(joins), L(filter)});
    }
    jobject Joins()
    {
        // Each terminal with the breaker it belongs to.
        jobject assocJoin = New("com/norvex/GDAExtendedQuery/AssociationJoin");
        // The left class and the association go on an AssociationJoin, which Join_u then holds;
        // the join carries empty left and right property lists.
        Set(assocJoin, "setLeftClass", "(Lcom/norvex/DAFIdentifiers/ResourceID;)V", L(Id("cim:Terminal")));
        Set(assocJoin, "setAssoc", "(Lcom/norvex/DAFQuery/Association;)V",
            L(Association(Id("cim:Terminal.ConductingEquipment"), Id("cim:Breaker"), false)));
        // Built inside out: the union holder wraps the association join, the Join wraps the
        // holder, and the sequence holds that one Join.
        jobject u = New("com/norvex/GDAExtendedQuery/Join_u");
        Set(u, "setAssocJoin", "(Lcom/norvex/GDAExtendedQuery/AssociationJoin;)V", L(assocJoin));
        jobject join = New("com/norvex/GDAExtendedQuery/Join");
        Set(join, "setU", "(Lcom/norvex/GDAExtendedQuery/Join_u;)V", L(u));
        Set(join, "setLeftProperties", "(Lcom/norvex/DAFIdentifiers/ResourceIDSequence;)V", L(New(IDS)));
        Set(join, "setRightProperties", "(Lcom/norvex/DAFIdentifiers/ResourceIDSequence;)V", L(New(IDS)));
        jobject joins = New("com/norvex/GDAExtendedQuery/JoinSequence");
        Add(joins, join);
        return joins;
    }
    void ApplyUpdates(jobject model)
    {
        // Returns nothing; the outcome shows up as a pending Java exception read through Thrown().
        CallVoid(GDA_OBJECT, "_apply_updates", "(JLcom/norvex/DAFUpdate/DifferenceModel;)V", {J(gda), L(model)});
    }
    // A difference model whose forward differences name resource (null: an
    // element that can't be converted).
    jobject Change(jobject resource)
    {
        jobject descriptions = New(DESCRIPTIONS);
        jobject d = nullptr;
        // With a null resource, d stays null and a null element is added, so the model's
        // conversion fails before any request is sent.
        if (resource != nullptr) {
            d = New("com/norvex/DAFDescriptions/ResourceDescription");
            Set(d, "setId", "(Lcom/norvex/DAFIdentifiers/ResourceID;)V", L(resource));
            Set(d, "setValues", "(Lcom/norvex/DAFDescriptions/PropertyValueSequence;)V",
                L(New("com/norvex/DAFDescriptions/PropertyValueSequence")));
        }
        Add(descriptions, d);
        jobject model = New("com/norvex/DAFUpdate/DifferenceModel");
        Set(model, "setForwardDifferences", "(Lcom/norvex/DAFDescriptions/ResourceDescriptionSequence;)V",
            L(descriptions));
        return model;
    }
    void SetCallback(jobject callback)
    {
        // A null callback makes the native throw "No callback object given" without sending a
        // request.
        CallVoid(GDA_OBJECT, "_callback", "(JLcom/norvex/GDAEvents/Callback;)V", {J(gda), L(callback)});
    }
    // Destroys the GDA object; the two trailing longs are always passed as zero here.
    void Destroy() { CallVoid(GDA_OBJECT, "_DestroyExtendedGDAObject", "(JJJ)V", {J(gda), J(0), J(0)}); }

    // ---- iterators (cls: either iterator class; batch: its collection)
    static jlong HandleOf(JNIEnv* env, jobject iterator)
    {
        jclass c = env->GetObjectClass(iterator);
        // Reads the native handle kept in the Java iterator; the same value is passed to max_left,
        // next_n and destroy.
        const jlong handle = env->CallLongMethod(iterator, env->GetMethodID(c, "getHandle", "()J"));
        EXPECT_FALSE(env->ExceptionCheck());
        return handle;
    }
    // Returns how many results the iterator still holds.
    jlong MaxLeft(const char* cls, jlong handle) { return CallLong(cls, "max_left", "(J)J", {J(handle)}); }
    bool NextN(const char* cls, jlong handle, jlong count, jobject batch)
    {
        // The batch type follows the iterator class: ITERATOR gives
        // "(JJLcom/norvex/DAFDescriptions/ResourceDescriptionSequence;)Z", the sequence iterator
        // takes ResourceDescriptionSequences.
        const std::string sig =
            std::string("(JJL") +
            (std::string(cls) == ITERATOR ? DESCRIPTIONS : "com/norvex/GDAExtendedQuery/ResourceDescriptionSequences") +
            ";)Z";
        return CallBool(cls, "next_n", sig.c_str(), {J(handle), J(count), L(batch)}) == JNI_TRUE;
    }
    void DestroyIterator(const char* cls, jlong handle) { CallVoid(cls, "destroy", "(J)V", {J(handle)}); }
    // Counts every request the simulated server has recorded so far, of any class.
    size_t RequestCount() { return gda_.server->Requests().size(); }
    // Requests of one DAF class.
    size_t RequestCount(int32_t msgClass)
    {
        // Counts recorded requests whose msgClass matches, so a test can check whether one
        // particular method reached the server.
        size_t n = 0;
        for (const auto& seen : gda_.server->Requests())
            n += seen.msgClass == msgClass ? 1 : 0;
        return n;
    }
    bool RecorderWait(jobject recorder, int n)
    {
        // Waits up to GENEROUS_WAIT_MS for the recorder to hold n events and gives false on
        // timeout.
        return CallBoolOn(recorder, "await", "(IJ)Z", {I(n), J(GENEROUS_WAIT_MS)});
    }
    bool CallBoolOn(jobject obj, const char* name, const char* sig, std::initializer_list<jvalue> args)
    {
        jclass c = env_->GetObjectClass(obj);
        const jboolean r = env_->CallBooleanMethodA(obj, env_->GetMethodID(c, name, sig), args.begin());
        EXPECT_EQ(Thrown(), "") << name;
        return r == JNI_TRUE;
    }
    std::string Describe(jobject recorder, jint i)
    {
        // Returns the recorder's text for its i-th event.
        return jvm::text_of(env_, static_cast<jstring>(Get(recorder, "describe", "(I)Ljava/lang/String;", {I(i)})));
    }
    std::string Text(jobject obj, const char* name)
    {
        return jvm::text_of(env_, static_cast<jstring>(Get(obj, name, "()Ljava/lang/String;")));
    }

    // Zero until Connect or a factory call succeeds.
    jlong gda = 0;
};

TEST_F(GdaMethods, IteratorsPageTheResultsAndReleaseTheirBox)
{
    Connect();
    const Totals start = RegisterTotals();
    jobject iterator = Extent(Id("cim:Breaker"));
    ASSERT_NE(iterator, nullptr) << Thrown();
    const jlong handle = HandleOf(env_, iterator);
    // Opening the iterator registers exactly one box.
    EXPECT_EQ(RegisterTotals().records, start.records + 1);
    EXPECT_EQ(MaxLeft(ITERATOR, handle), 120);

    // The low 32 bits of the count are asked for; the collection holds only the latest batch.
    jobject batch = New(DESCRIPTIONS);
    // The pre-placed null element shows the collection is cleared before it is filled: the size
    // becomes 5, not 6.
    Add(batch, nullptr);
    EXPECT_TRUE(NextN(ITERATOR, handle, (jlong{1} << 32) + 5, batch));
    EXPECT_EQ(Size(batch), 5);
    std::vector<jint> sizes;
    bool more = true;
    // The size limit bounds the loop if next_n never reports the end.
    while (more && sizes.size() < 10) {
        more = NextN(ITERATOR, handle, 50, batch);
        sizes.push_back(Size(batch));
    }
    // 5 + 50 + 50 + 15 = 120, matching max_left; the call that hands out the last 15 already
    // returns false, which ends the loop.
    EXPECT_EQ(sizes, (std::vector<jint>{50, 50, 15}));
    EXPECT_EQ(Thrown(), "");

    // Exhausted: nothing more, and no request for it.
    const size_t requests = RequestCount();
    EXPECT_FALSE(NextN(ITERATOR, handle, 50, batch));
    EXPECT_EQ(Size(batch), 0);
    EXPECT_EQ(MaxLeft(ITERATOR, handle), 0);
    EXPECT_EQ(RequestCount(), requests);

    // The first destroy releases the box, so records return to the start value while the GDA
    // object stays open.
    DestroyIterator(ITERATOR, handle);
    EXPECT_EQ(Thrown(), "");
    EXPECT_EQ(RequestCount(), requests);
    EXPECT_EQ(RegisterTotals().records, start.records);
    const std::string refused =
        "java.lang.Exception: runtime_error: Java_com_norvex_DAFDescriptions_ResourceDescriptionIterator_";
    // The handle is no longer registered, so a second destroy and any later next_n are refused;
    // "next_1n" is the JNI name encoding of the underscore in next_n.
    DestroyIterator(ITERATOR, handle);
    EXPECT_EQ(Thrown(), refused + "destroy: Invalid handle: ResourceDescriptionIteratorSP");
    NextN(ITERATOR, handle, 1, batch);
    EXPECT_EQ(Thrown(), refused + "next_1n: Invalid handle: ResourceDescriptionIteratorSP");
    Destroy();
    EXPECT_EQ(Thrown(), "");
}

TEST_F(GdaMethods, JoinQueriesGiveSequenceBatchesAndOpenIteratorsEndWithTheirObject)
{
    // This capability value lets the join query through; without it the join is refused before
    // sending, as in the failure table.
    gda_.server->SetCapabilities(31);
    Connect();
    const Totals start = RegisterTotals();
    jobject iterator = JoinValues(Joins());
    ASSERT_NE(iterator, nullptr) << Thrown();
    const jlong handle = HandleOf(env_, iterator);
    EXPECT_EQ(MaxLeft(SEQ_ITERATOR, handle), 240);
    jobject batch = New("com/norvex/GDAExtendedQuery/ResourceDescriptionSequences");
    EXPECT_TRUE(NextN(SEQ_ITERATOR, handle, 100, batch));
    ASSERT_EQ(Size(batch), 100);
    // Each element of the batch is itself a sequence of two descriptions.
    EXPECT_EQ(Size(At(batch, 0)), 2) << "a terminal and its breaker";

    // An extent left open as well: both end with the GDA object, whose
    // destroy ends their transactions; their boxes wait for Java's destroy.
    jobject extent = Extent(Id("cim:Substation"));
    ASSERT_NE(extent, nullptr) << Thrown();
    Destroy();
    EXPECT_EQ(Thrown(), "");
    EXPECT_EQ(RegisterTotals().records, start.records + 1); // the two boxes, the GDA object gone
    // The box survives the GDA object's destroy, but its transaction is gone, so paging throws the
    // message below.
    NextN(SEQ_ITERATOR, handle, 100, batch);
    EXPECT_EQ(Thrown(), "java.lang.Exception: runtime_error: "
                        "Java_com_norvex_GDAExtendedQuery_ResourceDescriptionSequenceIterator_next_1n: "
                        "The GDA object of this iterator has been destroyed");
    // Java's destroy is still needed for each box; afterwards only the GDA object's share is
    // missing from start, giving start minus one.
    DestroyIterator(SEQ_ITERATOR, handle);
    DestroyIterator(ITERATOR, HandleOf(env_, extent));
    EXPECT_EQ(Thrown(), "");
    EXPECT_EQ(RegisterTotals().records, start.records - 1);
}

TEST_F(GdaMethods, FailuresReachJavaAsTheirClassesWithTheExportsName)
{
    Connect();
    jobject unknown = New("com/norvex/DAFIdentifiers/ResourceID"); // its halves null: fails to convert
    // Ask with a fragment the model does not hold.
    jobject stranger = Id("cim:Breaker_1_1_1");
    jobject fragment = Get(stranger, "getFragment", "()Lcom/norvex/DAFIdentifiers/ULongLong;");
    Set(fragment, "setLow", "(J)V", J(999999));
    jobject names = Ids({"cim:IdentifiedObject.name"});
    jobject joins = Joins();
    // Entry traces on.
    EXPECT_EQ(
        jvm::call_static_boolean("com/norvex/common/LogControl", "_setLogMask", "(II)Z", 4, static_cast<jint>(0x07)),
        JNI_TRUE);

    // One failure case; the checks compare the thrown text's beginning, whether a request of
    // msgClass went out, and for conversion failures the log's entry traces.
    struct Row {
        const char* what;
        std::function<void()> call;
        std::string thrown; // its beginning
        int32_t msgClass;   // the request the method sends
        bool sent;          // whether it went out
    };
    // In EXPORT, "__1" encodes the native method's leading underscore, so "_get_values" shows up
    // as prefix + "get_1values".
    const std::string prefix = std::string(EXPORT);
    const Row rows[] = {
        {"an unknown resource", [&] { Values(stranger, names); },
         "com.norvex.DAFQuery.UnknownResource: unknown resource: " + prefix + "get_1values: ", 11, true},
        {"a lookup failure",
         [&] {
             gda_.server->Push(holtar_sim::SimGdaServer::Step::Result(1, "no such URI"));
             Ids({"cim:Nowhere"});
         },
         "com.norvex.DAFIdentifiers.LookupError: lookup error: " + prefix + "get_1resource_1ids: no such URI", 7, true},
        {"a join without the capability", [&] { JoinValues(joins); },
         "java.lang.Exception: runtime_error: " + prefix +
             "get_1join_1values: GDA Server does not support Extended Query Service",
         25, false},
        {"an update that can't be converted", [&] { ApplyUpdates(Change(nullptr)); },
         "java.lang.Exception: failed to set DifferenceModel", 37, false},
        {"a resource that can't be converted", [&] { Values(unknown, names); },
         "java.lang.Exception: failed to set setResourceId", 11, false},
        {"a null callback", [&] { SetCallback(nullptr); },
         "java.lang.Exception: runtime_error: " + prefix + "callback: No callback object given", 39, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Request and log counts are snapshotted per row, so each row is judged only by what its
        // own call added.
        const size_t requests = RequestCount(row.msgClass);
        const std::string entry = std::string("-> ") + EXPORT;
        const size_t entries = count_of(read_file("bridge.log"), entry);
        row.call();
        const std::string thrown = Thrown();
        // Only the beginning is compared, since the first row's text goes on after its trailing ":
        // ".
        EXPECT_EQ(thrown.substr(0, row.thrown.size()), row.thrown) << thrown;
        EXPECT_EQ(RequestCount(row.msgClass) > requests, row.sent);
        // Selects the two conversion rows: their arguments fail to convert before the export
        // writes its entry trace.
        if (std::string(row.what).find("converted") != std::string::npos) {
            EXPECT_EQ(count_of(read_file("bridge.log"), entry), entries) << "no entry trace";
        }
    }

    gda_.server->SetVersion(0xFFFFFFFFu);
    // 0xFFFFFFFF reaches Java as 4294967295, not as -1.
    EXPECT_EQ(CallLong(GDA_OBJECT, "_current_version", "(J)J", {J(gda)}), 4294967295LL);

    // The client reports no tail: the caller's sequence ends up empty.
    jobject path = New("com/norvex/DAFQuery/AssociationSequence");
    Add(path, Association(Id("cim:VoltageLevel.Substation"), Id("cim:VoltageLevel"), true));
    jobject tail = New("com/norvex/DAFQuery/AssociationSequence");
    // Its type is null.
    Add(tail, Association(Id("cim:VoltageLevel.Substation"), nullptr, false));
    jobject iterator =
        CallObject(GDA_OBJECT, "_get_descendent_values",
                   "(JLcom/norvex/DAFIdentifiers/ResourceIDSequence;Lcom/norvex/DAFQuery/AssociationSequence;"
                   "Lcom/norvex/DAFIdentifiers/ResourceIDSequence;Lcom/norvex/DAFQuery/AssociationSequence;)"
                   "Lcom/norvex/DAFDescriptions/ResourceDescriptionIterator;",
                   {J(gda), L(New(IDS)), L(path), L(Ids({"cim:Substation_1"})), L(tail)});
    ASSERT_NE(iterator, nullptr) << Thrown();
    // The tail passed in is emptied by the call.
    EXPECT_EQ(Size(tail), 0);
    DestroyIterator(ITERATOR, HandleOf(env_, iterator));
    Destroy();
    EXPECT_EQ(Thrown(), "");
}

TEST_F(GdaMethods, ChangeEventsReachOnlyTheNewestCallback)
{
    Connect();
    const Totals start = RegisterTotals();
    jobject first = New(RECORDER);
    SetCallback(first);
    ASSERT_EQ(Thrown(), "");
    // An update makes the server publish a change, the version past 2^31.
    gda_.server->SetVersion(0xFFFFFFFEu);
    ApplyUpdates(Change(Id("cim:Breaker_1_1_1")));
    ASSERT_EQ(Thrown(), "");
    ASSERT_TRUE(RecorderWait(first, 1));
    // Both versions beyond 2^31 are reported as unsigned values rather than negative ones.
    EXPECT_EQ(Describe(first, 0), "CHANGED|4294967295|4294967294|1");

    // A second callback: the first is released at once and hears no more.
    jobject second = New(RECORDER);
    SetCallback(second);
    ASSERT_EQ(Thrown(), "");
    // Only one callback box counts once the second replaces the first.
    EXPECT_EQ(RegisterTotals().records, start.records + 1);
    // One change naming two resources.
    gda_.server->PublishChange("", {"cim:Breaker_1_1_2", "cim:Breaker_1_1_1"}, {1, 5});
    ASSERT_TRUE(RecorderWait(second, 1));
    // The first recorder still holds only the first event.
    EXPECT_EQ(IntOf(first, "count"), 1);

    // A callback that throws is logged and gets the next event.
    Set(second, "setThrowing", "(Z)V", Z(true));
    gda_.server->PublishChange("", {"cim:Breaker_1_1_2"}, {2});
    gda_.server->PublishChange("", {"cim:Breaker_1_1_2"}, {3});
    // Waits for both throwing deliveries on top of the earlier one.
    ASSERT_TRUE(RecorderWait(second, 2));

    // Its event thread stopped, every delivery has been logged.
    Destroy();
    EXPECT_EQ(Thrown(), "");
    // Destroy releases the callback's box as well as the GDA object's.
    EXPECT_EQ(RegisterTotals().records, start.records - 1);
    const jint heard = IntOf(second, "count");
    // The second recorder heard at least the event before throwing was set and the two after it.
    EXPECT_GE(heard, 3);
    // Every delivery after the first one threw, so the log holds one failure line for each of
    // them: heard minus one.
    EXPECT_EQ(count_of(read_file("bridge.log"),
                       "Failure on calling method Callback.on_event(Lcom/norvex/GDAEvents/ResourceChangeEvent;)V"),
              static_cast<size_t>(heard - 1));
}

TEST_F(GdaMethods, DestroyFromInsideItsOwnModelEventIsRefused)
{
    Connect();
    jobject recorder = New(RECORDER);
    // The recorder calls the destroy native with this handle from inside its event handler and
    // keeps the outcome as text.
    Set(recorder, "destroyOnEvent", "(J)V", J(gda));
    SetCallback(recorder);
    ASSERT_EQ(Thrown(), "");
    gda_.server->PublishChange("", {"cim:Breaker_1_1_1"}, {2});
    ASSERT_TRUE(RecorderWait(recorder, 1));
    EXPECT_EQ(Text(recorder, "destroyOutcome"),
              "runtime_error: " + std::string(EXPORT) +
                  "DestroyExtendedGDAObject: Destroy refused inside a model-change event of the same object");
    // Reset to zero before the test's own Destroy.
    Set(recorder, "destroyOnEvent", "(J)V", J(0));
    Destroy();
    EXPECT_EQ(Thrown(), "");
}

TEST_F(GdaMethods, CallbackWithoutAnEventQueueStaysRegisteredWithEventsOff)
{
    // Connects through the factory directly with several null arguments, so no client model-change
    // event queue name is set, as the expected message shows.
    gda = CallLong(GDA_OBJECT, "_GetPYLExtendedGDAObject", FACTORY_SIG,
                   {L(Str(javaUrl_)), I(0), L(nullptr), L(Str(IdOf(gda_.info))), L(Str(PathOf(gda_.info))), L(nullptr),
                    L(nullptr), L(nullptr)});
    ASSERT_NE(gda, 0) << Thrown();
    const Totals start = RegisterTotals();
    SetCallback(New(RECORDER));
    EXPECT_EQ(Thrown(), "java.lang.Exception: runtime_error: " + std::string(EXPORT) +
                            "callback: The name of the client Model Change Event queue is not set.");
    // The callback still holds its box even though the call threw.
    EXPECT_EQ(RegisterTotals().records, start.records + 1);
    // No callback request went out to the server.
    EXPECT_EQ(RequestCount(39), 0u);
    Destroy();
    EXPECT_EQ(Thrown(), "");
    EXPECT_EQ(RegisterTotals().records, start.records - 1);
}

TEST_F(GdaMethods, IdentifiersRelationsAndFiltersThroughJava)
{
    Connect();
    jobject ids = Ids({"cim:Breaker_1_1_1", "cim:Substation_1"});
    ASSERT_NE(ids, nullptr) << Thrown();
    jobject uris = CallObject(
        GDA_OBJECT, "_get_uris",
        "(JLcom/norvex/DAFIdentifiers/ResourceIDSequence;)Lcom/norvex/DAFIdentifiers/URISequence;", {J(gda), L(ids)});
    ASSERT_NE(uris, nullptr) << Thrown();
    ASSERT_EQ(Size(uris), 2);
    // Element 1 maps back to the second URI given, so the order is kept.
    EXPECT_EQ(jvm::text_of(env_, static_cast<jstring>(At(uris, 1))), "cim:Substation_1");
    jobject created =
        CallObject(GDA_OBJECT, "_create_resource_ids",
                   "(JLcom/norvex/DAFIdentifiers/ResourceID;I)Lcom/norvex/DAFIdentifiers/ResourceIDSequence;",
                   {J(gda), L(Id("cim:Breaker")), I(3)});
    ASSERT_NE(created, nullptr) << Thrown();
    // Asking for 3 new identifiers of the class gives a sequence of 3.
    EXPECT_EQ(Size(created), 3);

    // The voltage levels of a substation: the association followed backwards.
    jobject related = CallObject(
        GDA_OBJECT, "_get_related_values",
        "(JLcom/norvex/DAFIdentifiers/ResourceIDSequence;Lcom/norvex/DAFQuery/Association;"
        "Lcom/norvex/DAFIdentifiers/ResourceID;)Lcom/norvex/DAFDescriptions/ResourceDescriptionIterator;",
        {J(gda), L(New(IDS)), L(Association(Id("cim:VoltageLevel.Substation"), Id("cim:VoltageLevel"), true)),
         L(Id("cim:Substation_1"))});
    ASSERT_NE(related, nullptr) << Thrown();
    // The backward association gives at least one result for the substation.
    EXPECT_GT(MaxLeft(ITERATOR, HandleOf(env_, related)), 0);
    DestroyIterator(ITERATOR, HandleOf(env_, related));

    // Breakers without a rated current: none, where the extent holds 120.
    jobject property = New("com/norvex/GDAFilteredQuery/PropertyFilterNode");
    Set(property, "setClass_id", "(Lcom/norvex/DAFIdentifiers/ResourceID;)V", L(Id("cim:Breaker")));
    Set(property, "setProperty_id", "(Lcom/norvex/DAFIdentifiers/ResourceID;)V", L(Id("cim:Switch.ratedCurrent")));
    jobject leafMembers = New("com/norvex/GDAFilteredQuery/FilterNode_n");
    Set(leafMembers, "setProperty_node", "(Lcom/norvex/GDAFilteredQuery/PropertyFilterNode;)V", L(property));
    jobject leaf = New("com/norvex/GDAFilteredQuery/FilterNode");
    // The leaf node carries a property filter that names the class and the property.
    Set(leaf, "setType", "(I)V", I(2));
    Set(leaf, "setN", "(Lcom/norvex/GDAFilteredQuery/FilterNode_n;)V", L(leafMembers));
    jobject operands = New("com/norvex/GDAFilteredQuery/FilterNodes");
    Add(operands, leaf);
    jobject isNull = New("com/norvex/GDAFilteredQuery/OpFilterNode");
    // The operator node holds one operand, the leaf; the root below wraps it through FilterNode_n.
    Set(isNull, "setOp", "(I)V", I(11));
    Set(isNull, "setNodes", "(Lcom/norvex/GDAFilteredQuery/FilterNodes;)V", L(operands));
    jobject rootMembers = New("com/norvex/GDAFilteredQuery/FilterNode_n");
    Set(rootMembers, "setOp_node", "(Lcom/norvex/GDAFilteredQuery/OpFilterNode;)V", L(isNull));
    jobject root = New("com/norvex/GDAFilteredQuery/FilterNode");
    Set(root, "setType", "(I)V", I(1));
    Set(root, "setN", "(Lcom/norvex/GDAFilteredQuery/FilterNode_n;)V", L(rootMembers));
    jobject filtered =
        CallObject(GDA_OBJECT, "_get_filtered_extent_values",
                   "(JLcom/norvex/DAFIdentifiers/ResourceIDSequence;Lcom/norvex/DAFIdentifiers/ResourceID;"
                   "Lcom/norvex/GDAFilteredQuery/FilterNode;)Lcom/norvex/DAFDescriptions/ResourceDescriptionIterator;",
                   {J(gda), L(New(IDS)), L(Id("cim:Breaker")), L(root)});
    ASSERT_NE(filtered, nullptr) << Thrown();
    // The filtered iterator opens with nothing left, against 120 in the plain extent.
    EXPECT_EQ(MaxLeft(ITERATOR, HandleOf(env_, filtered)), 0);
    DestroyIterator(ITERATOR, HandleOf(env_, filtered));
    Destroy();
    EXPECT_EQ(Thrown(), "");
}

} // namespace
