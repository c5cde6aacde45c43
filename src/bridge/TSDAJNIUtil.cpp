/*
 * Converts between Java objects of the HDA classes and the native DAIS::HDA records through JNI.
 * Readers look up a class and its getters, call them and fill native fields. Writers make a new
 * Java object with its no-argument constructor and call its setters. Collections go through
 * ReadSequence and NewSequence, with one element converter each. Every entry point runs inside
 * NativeFrame or ConverterFrame with a ConvertSteps whose failure texts carry the function name,
 * and it returns false or null on failure. Nested records call the other entry points, for example
 * setUpdates to setUpdate to setItem_value to setQuality, setSimpleValue and setDateTime.
 */
#include "bridge/TSDAJNIUtil.h"

#include <atomic>
#include <ctime>
#include <initializer_list>
#include <string>

#include "bridge/ConvertSteps.h"
#include "bridge/DAISJNIUtil.h"
#include "bridge/JNILog.h"
#include "bridge/JNIUtil.h"
#include "bridge/NativeFrame.h"
#include "bridge/SequenceSteps.h"
#include "runtime/tm_fields.h"

// Given to every ConvertSteps through HdaSteps, so failure reports name this file.
static const char* const thisFileName = __FILE__;

namespace HOLTAR {

using DAIS::HDA::Description;
using DAIS::HDA::Descriptions;
using DAIS::HDA::SetUp;
using DAIS::HDA::SetUps;
using DAIS::HDA::Value;
using DAIS::HDA::Values;
using DAIS::HDA::ValueIO::ProcessedRef;
using DAIS::HDA::ValueIO::ProcessedRefs;
using DAIS::HDA::ValueIO::TimeSeries;
using DAIS::HDA::ValueIO::TimeSeriesItem;
using DAIS::HDA::ValueIO::Update;
using DAIS::HDA::ValueIO::Updates;

namespace {

// Class names in the JNI internal form, with slashes instead of dots.
const char* const HDA_QUALITY = "com/norvex/DAIS/Quality";
const char* const HDA_DATE = "java/util/Date";
const char* const HDA_CALENDAR = "java/util/Calendar";
const char* const HDA_TIME_INTERVAL = "com/norvex/DAIS/HDA/TimeInterval";
const char* const HDA_PROCESSED_REF = "com/norvex/DAIS/HDA/ValueIO/ProcessedRef";
const char* const HDA_PROCESSED_REFS = "com/norvex/DAIS/HDA/ValueIO/ProcessedRefs";
const char* const HDA_SET_UP = "com/norvex/DAIS/HDA/SetUp";
const char* const HDA_SET_UPS = "com/norvex/DAIS/HDA/SetUps";
const char* const HDA_VALUE = "com/norvex/DAIS/HDA/Value";
const char* const HDA_VALUES = "com/norvex/DAIS/HDA/Values";
const char* const HDA_UPDATE = "com/norvex/DAIS/HDA/ValueIO/Update";
const char* const HDA_UPDATES = "com/norvex/DAIS/HDA/ValueIO/Updates";
const char* const HDA_DESCRIPTION = "com/norvex/DAIS/HDA/Description";
const char* const HDA_DESCRIPTIONS = "com/norvex/DAIS/HDA/Descriptions";
const char* const HDA_SERIES_ITEM = "com/norvex/DAIS/HDA/ValueIO/TimeSeriesItem";
const char* const HDA_SERIES = "com/norvex/DAIS/HDA/ValueIO/TimeSeries";

// Texts of the collections made for Java.
const char* const HDA_NO_CTOR = "GetMethodID <init> failed";
const char* const HDA_NO_OBJECT = "NewObject failed";
const char* const HDA_ADD_FAILED = "CallBooleanMethod failed";

// Binds the function name that failure reports carry for one converter.
ConvertSteps HdaSteps(JNIEnv* env, const char* function)
{
    return ConvertSteps(env, function, thisFileName);
}

// Keeps only the low 32 bits of a Java long: 0x100000005 gives 5 and -1 gives 4294967295.
uint32_t HdaLow32(jlong v)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
}

// One method to look up: its name and its JNI signature.
struct HdaMember {
    const char* name;
    const char* sig;
};

// The members of cls looked up in order into ids; false after a failed look-up.
template <size_t N>
bool HdaLookUp(const ConvertSteps& s, jclass cls, const HdaMember (&members)[N], jmethodID (&ids)[N])
{
    for (size_t i = 0; i < N; ++i) {
        ids[i] = s.Method(cls, members[i].name, members[i].sig);
        if (ids[i] == nullptr)
            return false;
    }
    return true;
}

// A new object of cls (its members already looked up): the no-argument
// constructor looked up last, then the object made.
LocalRef<jobject> HdaNew(const ConvertSteps& s, jclass cls)
{
    // The constructor is looked up after the members, so a missing setter is reported before a
    // missing constructor. On failure a null LocalRef comes back, which callers test with !obj.
    const jmethodID ctor = s.Constructor(cls, "", "()V", HDA_NO_CTOR);
    if (ctor == nullptr)
        return LocalRef<jobject>(s.env(), nullptr);
    return s.New(cls, ctor, "", {}, HDA_NO_OBJECT);
}

bool LibraryBreakDown(int64_t seconds, DateTimeCalendar& out)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    // gmtime_r gives the UTC fields and returns null when the seconds cannot be represented in
    // struct tm.
    if (gmtime_r(&t, &tm) == nullptr)
        return false;
    out = tm_fields_copy<DateTimeCalendar>(tm);
    return true;
}

// Atomic, so a test that swaps the function while other threads convert always sees a whole
// pointer.
std::atomic<BreakDownSeconds> breakDownSeconds{&LibraryBreakDown};

}  // namespace

BreakDownSeconds SetBreakDownSecondsForTest(BreakDownSeconds breakDown)
{
    // Returns the function in use before the swap; a null argument puts the library function back.
    return breakDownSeconds.exchange(breakDown != nullptr ? breakDown : &LibraryBreakDown);
}

// ------------------------------------------------------------ time

bool setQuality(JNIEnv* env, jobject javaQuality, DAIS::Quality& quality)
{
    return NativeFrame(env, "setQuality", [&]() -> bool {
        const ConvertSteps s = HdaSteps(env, "setQuality");
        LocalRef<jclass> cls = s.Class(HDA_QUALITY, "Cannot find class com/norvex/DAIS/Quality");
        if (!cls)
            return false;
        // m[0] and m[1] follow the order of the brace list: the OPC word, then the user word. Both
        // are cut to 32 bits by HdaLow32.
        jmethodID m[2];
        if (!HdaLookUp(s, cls.get(), {{"getOpc_quality", "()J"}, {"getUser_quality", "()J"}}, m))
            return false;
        jlong word = 0;
        if (!s.CallLong(javaQuality, m[0], "Failure calling Quality.getOpc_quality", word))
            return false;
        quality.opc_quality = HdaLow32(word);
        if (!s.CallLong(javaQuality, m[1], "Failure calling Quality.getUser_quality", word))
            return false;
        quality.user_quality = HdaLow32(word);
        return true;
    });
}

bool setDateTime(JNIEnv* env, jobject javaDate, DateTime& time)
{
    return NativeFrame(env, "setDateTime", [&]() -> bool {
        const ConvertSteps s = HdaSteps(env, "setDateTime");
        LocalRef<jclass> cls = s.Class(HDA_DATE);
        if (!cls)
            return false;
        const jmethodID getTime = s.Method(cls.get(), "getTime", "()J", "Can't find method getTime()J");
        if (getTime == nullptr)
            return false;
        jlong ms = 0;
        if (!s.CallLong(javaDate, getTime, "Failure calling Date.getTime", ms))
            return false;
        // Floor division: a time before 1970 keeps its microseconds between 0 and 999000.
        int64_t seconds = ms / 1000;
        int64_t rest = ms % 1000;
        // For example, ms = -1500 truncates to seconds -1 and rest -500, which this corrects to
        // seconds -2 and rest 500, giving 500000 microseconds; -2 s plus 0.5 s is -1.5 s.
        if (rest < 0) {
            seconds -= 1;
            rest += 1000;
        }
        time.time = seconds;
        // rest is between 0 and 999 here, so the product is between 0 and 999000 and fits in
        // int32.
        time.microseconds = static_cast<int32_t>(rest * 1000);
        DateTimeCalendar calendar;
        // A failed breakdown does not fail the conversion: the calendar is reset to a
        // default-constructed one and logged, while time and microseconds stay set.
        if (!breakDownSeconds.load()(seconds, calendar)) {
            calendar = DateTimeCalendar();
            JNI_LOG_FLOW("Unable to set date_time_tm field of DateTime struct...");
        }
        time.tm = calendar;
        return true;
    });
}

// Whole seconds only: the milliseconds below a second are dropped.
bool settime_t(JNIEnv* env, jobject javaCalendar, int64_t& seconds)
{
    return ConverterFrame(env, "settime_t", [&]() -> bool {
        const ConvertSteps s = HdaSteps(env, "settime_t");
        LocalRef<jclass> cls = s.Class(HDA_CALENDAR);
        if (!cls)
            return false;
        const jmethodID getMillis = s.Method(cls.get(), "getTimeInMillis", "()J");
        if (getMillis == nullptr)
            return false;
        jlong ms = 0;
        if (!s.CallLong(javaCalendar, getMillis, "CallLongMethod failed", ms))
            return false;
        // Unlike setDateTime, -1500 ms gives -1 here, not -2.
        seconds = ms / 1000;  // toward zero
        return true;
    });
}

bool setTimeInterval(JNIEnv* env, jobject javaInterval, DAIS::HDA::TimeInterval& interval)
{
    return ConverterFrame(env, "setTimeInterval", [&]() -> bool {
        const ConvertSteps s = HdaSteps(env, "setTimeInterval");
        LocalRef<jclass> cls = s.Class(HDA_TIME_INTERVAL);
        if (!cls)
            return false;
        jmethodID m[2];
        if (!HdaLookUp(s, cls.get(), {{"getStart", "()Ljava/util/Calendar;"}, {"getEnd", "()Ljava/util/Calendar;"}},
                       m))
            return false;
        // Both bounds are fetched before either is converted, so a failed getter ends the
        // conversion before any field of interval is written.
        LocalRef<jobject> start(env, nullptr);
        if (!s.CallObject(javaInterval, m[0], "CallObjectMethod (sDate) failed", start))
            return false;
        LocalRef<jobject> end(env, nullptr);
        if (!s.CallObject(javaInterval, m[1], "CallObjectMethod (eDate) failed", end))
            return false;
        // A bound that is null fails inside settime_t, whose text the outer one replaces.
        if (!settime_t(env, start.get(), interval.start.time) || !settime_t(env, end.get(), interval.end.time))
            return s.Fail("failed to set settime_t ");
        // settime_t gives whole seconds, so the microseconds of both bounds are set to zero.
        interval.start.microseconds = 0;
        interval.end.microseconds = 0;
        return true;
    });
}

// ------------------------------------------------------------ records from Java

bool getProcessedRef(JNIEnv* env, jobject javaRef, ProcessedRef& ref)
{
    return ConverterFrame(env, "getProcessedRef", [&]() -> bool {
        const ConvertSteps s = HdaSteps(env, "getProcessedRef");
        LocalRef<jclass> cls = s.Class(HDA_PROCESSED_REF);
        if (!cls)
            return false;
        // The constructor is looked up as the class's check, never called.
        if (s.Constructor(cls.get(), "", "()V", HDA_NO_CTOR) == nullptr)
            return false;
        jmethodID m[2];
        if (!HdaLookUp(s, cls.get(), {{"getAggregate_id", "()J"}, {"getServer_handle", "()J"}}, m))
            return false;
        jlong v = 0;
        if (!s.CallLong(javaRef, m[0], "CallLongMethod (aggregate id) failed", v))
            return false;
        // The aggregate id keeps only its low 32 bits.
        ref.aggregate_id = HdaLow32(v);
        if (!s.CallLong(javaRef, m[1], "CallLongMethod (sever handle) failed", v))
            return false;
        ref.server_handle = static_cast<int64_t>(v);  // all 64 bits: handles are opaque
        return true;
    });
}

// Elements are appended: anything already in refs stays in front of them.
bool setProcessedRefs(JNIEnv* env, jobject javaRefs, ProcessedRefs& refs)
{
    return ConverterFrame(env, "setProcessedRefs", [&]() -> bool {
        const ConvertSteps s = HdaSteps(env, "setProcessedRefs");
        LocalRef<jclass> cls = s.Class(HDA_PROCESSED_REFS);
        if (!cls)
            return false;
        // One text serves both a failed get call and a failed element conversion.
        const char* const refused = "Can't setResource setProcessedRef";
        return ReadSequence(
            s, cls.get(), javaRefs, "ProcessedRefs", "(I)Lcom/norvex/DAIS/HDA/ValueIO/ProcessedRef;",
            [&](jobject element) {
                ProcessedRef ref;
                if (!getProcessedRef(env, element, ref))
                    return s.Fail(refused);
                refs.push_back(ref);
                return true;
            },
            {.sizeFailure = "CallIntMethod failed", .getFailure = refused});
    });
}

// The server id is converted by setServerItemIdentification; a failed getter call and a failed
// conversion both report idRefused.
bool set_DAIS_HDA_SetUp(JNIEnv* env, jobject javaSetUp, SetUp& setUp)
{
    return ConverterFrame(env, "set_DAIS_HDA_SetUp", [&]() -> bool {
        const ConvertSteps s = HdaSteps(env, "set_DAIS_HDA_SetUp");
        LocalRef<jclass> cls = s.Class(HDA_SET_UP);
        if (!cls)
            return false;
        jmethodID m[2];
        if (!HdaLookUp(s, cls.get(),
                       {{"getServer_id", "()Lcom/norvex/DAIS/ServerItemIdentification;"}, {"getClient_handle", "()J"}},
                       m))
            return false;
        const char* const idRefused = "failed to setServerItemIdentification";
        LocalRef<jobject> id(env, nullptr);
        if (!s.CallObject(javaSetUp, m[0], idRefused, id))
            return false;
        if (!setServerItemIdentification(env, id.get(), setUp.server_id))
            return s.Fail(idRefused);
        jlong client = 0;
        if (!s.CallLong(javaSetUp, m[1], "CallLongMethod failed", client))
            return false;
        setUp.client_handle = static_cast<int64_t>(client);
        return true;
    });
}

bool set_DAIS_HDA_SetUps(JNIEnv* env, jobject javaSetUps, SetUps& setUps)
{
    return ConverterFrame(env, "set_DAIS_HDA_SetUps", [&]() -> bool {
        const ConvertSteps s = HdaSteps(env, "set_DAIS_HDA_SetUps");
        LocalRef<jclass> cls = s.Class(HDA_SET_UPS);
        if (!cls)
            return false;
        const char* const refused = "Can't setResource set_DAIS_HDA_SetUp";
        // ReadSequence calls size and get(int) with the given signature and hands each element to
        // the lambda; converted set-ups are moved onto the end of setUps.
        return ReadSequence(
            s, cls.get(), javaSetUps, "SetUps", "(I)Lcom/norvex/DAIS/HDA/SetUp;",
            [&](jobject element) {
                SetUp setUp;
                if (!set_DAIS_HDA_SetUp(env, element, setUp))
                    return s.Fail(refused);
                setUps.push_back(std::move(setUp));
                return true;
            },
            {.sizeFailure = "CallIntMethod failed", .getFailure = refused});
    });
}

// Quality is filled in place. The simple value and the time stamp go through copies that are
// assigned only after their conversion succeeds, so a failure in one of them leaves that field as
// it was.
bool setItem_value(JNIEnv* env, jobject javaValue, Value& value)
{
    return NativeFrame(env, "setItem_value", [&]() -> bool {
        const ConvertSteps s = HdaSteps(env, "setItem_value");
        LocalRef<jclass> cls = s.Class(HDA_VALUE);
        if (!cls)
            return false;
        jmethodID m[3];
        if (!HdaLookUp(s, cls.get(),
                       {{"getQuality", "()Lcom/norvex/DAIS/Quality;"},
                        {"getSimple_value", "()Lcom/norvex/DAFDescriptions/SimpleValue;"},
                        {"getTime_stamp", "()Ljava/util/Date;"}},
                       m))
            return false;
        // One local reference is reused for all three parts, each fetched just before its
        // conversion.
        LocalRef<jobject> part(env, nullptr);
        if (!s.CallObject(javaValue, m[0], "Failure calling Value.getQuality", part))
            return false;
        if (!setQuality(env, part.get(), value.quality))
            return s.Fail("Can't set Quality");
        if (!s.CallObject(javaValue, m[1], "Failure calling Value.getSimple_value", part))
            return false;
        SimpleValue simple = value.simple_value;
        if (!setSimpleValue(env, part.get(), simple))
            return s.Fail("Can't set SimpleValue");
        value.simple_value = simple;
        if (!s.CallObject(javaValue, m[2], "Failure calling Value.getTime_stamp", part))
            return false;
        DateTime time = value.time_stamp;
        if (!setDateTime(env, part.get(), time))
            return s.Fail("Can't set Time_stamp");
        value.time_stamp = time;
        return true;
    });
}

// The server handle is written before the value is read, and item_value is filled in place, so a
// failure can leave update partly set.
bool setUpdate(JNIEnv* env, jobject javaUpdate, Update& update)
{
    return NativeFrame(env, "setUpdate", [&]() -> bool {
        const ConvertSteps s = HdaSteps(env, "setUpdate");
        LocalRef<jclass> cls = s.Class(HDA_UPDATE);
        if (!cls)
            return false;
        jmethodID m[2];
        if (!HdaLookUp(s, cls.get(), {{"getServer_handle", "()J"}, {"getItem_value", "()Lcom/norvex/DAIS/HDA/Value;"}},
                       m))
            return false;
        jlong server = 0;
        if (!s.CallLong(javaUpdate, m[0], "Failure calling method Update.getServer_handle", server))
            return false;
        update.server_handle = static_cast<int64_t>(server);
        LocalRef<jobject> value(env, nullptr);
        if (!s.CallObject(javaUpdate, m[1], "Failure calling method Update.getItem_value", value))
            return false;
        if (!setItem_value(env, value.get(), update.item_value))
            return s.Fail("failed to set setItem_Value");
        return true;
    });
}

// The element failure text is replaced with "Can't setUpdate", and the size and get failures have
// texts of their own.
bool setUpdates(JNIEnv* env, jobject javaUpdates, Updates& updates)
{
    return NativeFrame(env, "setUpdates", [&]() -> bool {
        const ConvertSteps s = HdaSteps(env, "setUpdates");
        LocalRef<jclass> cls = s.Class(HDA_UPDATES);
        if (!cls)
            return false;
        return ReadSequence(
            s, cls.get(), javaUpdates, "Updates", "(I)Lcom/norvex/DAIS/HDA/ValueIO/Update;",
            [&](jobject element) {
                Update update;
                if (!setUpdate(env, element, update))
                    return s.Fail("Can't setUpdate");
                updates.push_back(std::move(update));
                return true;
            },
            {.sizeFailure = "Failure calling Updates.size()", .getFailure = "Failure calling Updates.get()"});
    });
}

// ------------------------------------------------------------ records to Java

jobject get_DAIS_HDA_Description(JNIEnv* env, const Description& description)
{
    return ConverterFrame(env, "get_DAIS_HDA_Description", [&]() -> jobject {
        const ConvertSteps s = HdaSteps(env, "get_DAIS_HDA_Description");
        LocalRef<jclass> cls = s.Class(HDA_DESCRIPTION);
        if (!cls)
            return nullptr;
        jmethodID m[2];
        if (!HdaLookUp(s, cls.get(), {{"setServer_handle", "(J)V"}, {"setClient_handle", "(J)V"}}, m))
            return nullptr;
        LocalRef<jobject> obj = HdaNew(s, cls.get());
        // Setters run in lookup order; the first failure returns null, and the LocalRef drops the
        // new object.
        if (!obj ||
            !s.CallVoid(obj.get(), m[0], "CallVoidMethod (server handle) failed",
                        {JLong(static_cast<jlong>(description.server_handle))}) ||
            !s.CallVoid(obj.get(), m[1], "CallVoidMethod (client handle) failed",
                        {JLong(static_cast<jlong>(description.client_handle))}))
            return nullptr;
        // release hands the reference to the caller, so the LocalRef does not delete the object
        // being returned.
        return obj.release();
    });
}

jobject get_DAIS_HDA_Descriptions(JNIEnv* env, const Descriptions& descriptions)
{
    return ConverterFrame(env, "get_DAIS_HDA_Descriptions", [&]() -> jobject {
        const ConvertSteps s = HdaSteps(env, "get_DAIS_HDA_Descriptions");
        LocalRef<jclass> cls = s.Class(HDA_DESCRIPTIONS);
        if (!cls)
            return nullptr;
        // NewSequence builds the collection and adds each converted element with the boolean add
        // method; descriptions pass ItemFailure::Keep(), while values pass ItemFailure::Fail with
        // a text.
        return NewSequence(
            s, cls.get(), "Descriptions", "(Lcom/norvex/DAIS/HDA/Description;)Z",
            {.ctorMissing = HDA_NO_CTOR, .createFailure = HDA_NO_OBJECT, .addFailure = HDA_ADD_FAILED}, descriptions,
            [&](const Description& d) { return get_DAIS_HDA_Description(env, d); }, ItemFailure::Keep());
    });
}

jobject getItem_value(JNIEnv* env, const Value& value)
{
    return ConverterFrame(env, "getItem_value", [&]() -> jobject {
        const ConvertSteps s = HdaSteps(env, "getItem_value");
        LocalRef<jclass> cls = s.Class(HDA_VALUE);
        if (!cls)
            return nullptr;
        jmethodID m[3];
        if (!HdaLookUp(s, cls.get(),
                       {{"setSimple_value", "(Lcom/norvex/DAFDescriptions/SimpleValue;)V"},
                        {"setTime_stamp", "(Ljava/util/Date;)V"},
                        {"setQuality", "(Lcom/norvex/DAIS/Quality;)V"}},
                       m))
            return nullptr;
        // The object is made before any part is converted, so a missing constructor fails before
        // getSimpleValue runs.
        LocalRef<jobject> obj = HdaNew(s, cls.get());
        if (!obj)
            return nullptr;
        // A part that could not be converted ends the value with its own
        // exception pending: no setter is called after it.
        LocalRef<jobject> part(env, getSimpleValue(env, value.simple_value));
        if (!part || !s.CallVoid(obj.get(), m[0], "CallVoidMethod (set simple) failed", {JObject(part.get())}))
            return nullptr;
        // reset swaps the previous part's reference for the time stamp's.
        part.reset(getDate(env, value.time_stamp));
        if (!part || !s.CallVoid(obj.get(), m[1], "CallVoidMethod (set timestamp) failed", {JObject(part.get())}))
            return nullptr;
        part.reset(getQuality(env, value.quality));
        if (!part || !s.CallVoid(obj.get(), m[2], "CallVoidMethod (set quality) failed", {JObject(part.get())}))
            return nullptr;
        return obj.release();
    });
}

jobject getItem_values(JNIEnv* env, const Values& values)
{
    return ConverterFrame(env, "getItem_values", [&]() -> jobject {
        const ConvertSteps s = HdaSteps(env, "getItem_values");
        LocalRef<jclass> cls = s.Class(HDA_VALUES);
        if (!cls)
            return nullptr;
        return NewSequence(
            s, cls.get(), "Values", "(Lcom/norvex/DAIS/HDA/Value;)Z",
            {.ctorMissing = HDA_NO_CTOR, .createFailure = HDA_NO_OBJECT, .addFailure = HDA_ADD_FAILED}, values,
            [&](const Value& v) { return getItem_value(env, v); }, ItemFailure::Fail("Out of memory..."));
    });
}

jobject getTimeSeriesItem(JNIEnv* env, const TimeSeriesItem& item)
{
    return ConverterFrame(env, "getTimeSeriesItem", [&]() -> jobject {
        const ConvertSteps s = HdaSteps(env, "getTimeSeriesItem");
        LocalRef<jclass> cls = s.Class(HDA_SERIES_ITEM);
        if (!cls)
            return nullptr;
        jmethodID m[3];
        if (!HdaLookUp(s, cls.get(),
                       {{"setClient_handle", "(J)V"},
                        {"setAggregate_id", "(J)V"},
                        {"setItem_values", "(Lcom/norvex/DAIS/HDA/Values;)V"}},
                       m))
            return nullptr;
        // The aggregate id is widened to jlong for a setter taking a long, the counterpart of
        // HdaLow32 on the way in.
        LocalRef<jobject> obj = HdaNew(s, cls.get());
        if (!obj ||
            !s.CallVoid(obj.get(), m[0], "CallVoidMethod (client handle) failed",
                        {JLong(static_cast<jlong>(item.client_handle))}) ||
            !s.CallVoid(obj.get(), m[1], "CallVoidMethod (aggregate id) failed",
                        {JLong(static_cast<jlong>(item.aggregate_id))}))
            return nullptr;
        // Values that could not be converted end the item with their exception pending.
        LocalRef<jobject> values(env, getItem_values(env, item.item_values));
        if (!values || !s.CallVoid(obj.get(), m[2], "CallVoidMethod (set item) failed", {JObject(values.get())}))
            return nullptr;
        return obj.release();
    });
}

jobject getTimeSeries(JNIEnv* env, const TimeSeries& series)
{
    return ConverterFrame(env, "getTimeSeries", [&]() -> jobject {
        const ConvertSteps s = HdaSteps(env, "getTimeSeries");
        LocalRef<jclass> cls = s.Class(HDA_SERIES);
        if (!cls)
            return nullptr;
        // Each item goes through getTimeSeriesItem, which in turn builds its whole Values
        // collection.
        return NewSequence(
            s, cls.get(), "TimeSeries", "(Lcom/norvex/DAIS/HDA/ValueIO/TimeSeriesItem;)Z",
            {.ctorMissing = HDA_NO_CTOR, .createFailure = HDA_NO_OBJECT, .addFailure = HDA_ADD_FAILED}, series,
            [&](const TimeSeriesItem& item) { return getTimeSeriesItem(env, item); }, ItemFailure::Keep());
    });
}

}  // namespace HOLTAR
