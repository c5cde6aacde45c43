/*
 * Converts between DAIS library records and their Java counterparts in both directions. A
 * conversion to Java creates an object with the no-argument constructor and sets each field
 * through a setter. A conversion from Java binds an existing object and reads each field through a
 * getter. JavaRecord drives both: from a RecordClass of path and texts and a Member table, it
 * looks up the class and every method before any call. Each public function runs inside a
 * converter frame, nests the converters of its parts and stops at the first failing step,
 * returning null or false with that step's exception pending.
 */
#include "bridge/DAISJNIUtil.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "bridge/ConvertSteps.h"
#include "bridge/JNILog.h"
#include "bridge/JNIUtil.h"
#include "bridge/JavaException.h"
#include "bridge/NativeFrame.h"
#include "bridge/SequenceSteps.h"

// Named in the log lines this file writes, including those that ConvertSteps writes for converters
// made by Steps.
static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {
namespace dais {

using DAIS::ItemError;
using DAIS::DataAccess::GroupEntry::Description;
using DAIS::DataAccess::GroupEntry::Result;
using DAIS::DataAccess::IO::ItemState;
using DAIS::DataAccess::IO::ItemUpdate;

// JNI paths of the Java classes used below; the sequence classes (Results, ItemErrors, ItemStates,
// Descriptions, ItemUpdates) are read or built through the sequence helpers.
const char* const QUALITY = "com/norvex/DAIS/Quality";
const char* const DATE = "java/util/Date";
const char* const RESULT = "com/norvex/DAIS/DataAccess/GroupEntry/Result";
const char* const RESULTS = "com/norvex/DAIS/DataAccess/GroupEntry/Results";
const char* const ITEM_ERROR = "com/norvex/DAIS/ItemError";
const char* const ITEM_ERRORS = "com/norvex/DAIS/ItemErrors";
const char* const ITEM_STATE = "com/norvex/DAIS/DataAccess/IO/ItemState";
const char* const ITEM_STATES = "com/norvex/DAIS/DataAccess/IO/ItemStates";
const char* const SERVER_STATUS = "com/norvex/DAIS/ServerStatus";
const char* const ITEM_ID = "com/norvex/DAIS/ItemID";
const char* const TAG_ITEM = "com/norvex/DAIS/ServerItemIdentification_tagItem";
const char* const IDENTIFICATION = "com/norvex/DAIS/ServerItemIdentification";
const char* const DESCRIPTION = "com/norvex/DAIS/DataAccess/GroupEntry/Description";
const char* const DESCRIPTIONS = "com/norvex/DAIS/DataAccess/GroupEntry/Descriptions";
const char* const GROUP_STATE = "com/norvex/DAIS/DataAccess/Group/State";
const char* const ITEM_UPDATE = "com/norvex/DAIS/DataAccess/IO/ItemUpdate";
const char* const ITEM_UPDATES = "com/norvex/DAIS/DataAccess/IO/ItemUpdates";

// Signatures shared by several members of different record classes.
const char* const SIG_DATE_SETTER = "(Ljava/util/Date;)V";
const char* const SIG_STRING_SETTER = "(Ljava/lang/String;)V";
const char* const SIG_RESOURCE_ID_GETTER = "()Lcom/norvex/DAFIdentifiers/ResourceID;";

// Every converter in this file names its own function and this source file in its messages.
ConvertSteps Steps(JNIEnv* env, const char* function)
{
    return ConvertSteps(env, function, thisFileName);
}

// Handles are opaque: the same 64 bits on both sides.
jlong HandleToJava(uint64_t handle)
{
    // The bits are reinterpreted, not range-checked: a handle of 2^63 or more shows as a negative
    // long in Java, and HandleFromJava gives back the same 64 bits.
    return static_cast<jlong>(handle);
}
uint64_t HandleFromJava(jlong handle)
{
    return static_cast<uint64_t>(handle);
}
// An unsigned 32-bit word arrives in Java zero-extended.
jlong WordToJava(uint32_t word)
{
    // Zero extension: 0xFFFFFFFF arrives as 4294967295, not as -1.
    return static_cast<jlong>(word);
}
uint32_t Low32(jlong v)
{
    // Keeps the low 32 bits of a Java long: 4294967301 gives 5, and -1 gives 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
}
uint16_t Low16(jint v)
{
    // Keeps the low 16 bits; callers cast the result to int16_t, so 65535 becomes -1 and 65536
    // becomes 0.
    return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
}

// One Java method of a record class: its name and its JNI signature.
struct Member {
    const char* name;
    const char* sig;
};

// The texts of one Java record class: a member's call failure is callPrefix +
// member name + callSuffix.
struct RecordClass {
    const char* path;
    const char* classMissing;   // null: "Can't find class " + path
    // Also the message for a failed constructor call; when it is null, New falls back to its
    // default text with the path.
    const char* createFailure;  // the object was not created (library to Java)
    // Together with callSuffix, it wraps the member name in the text a failed member call reports.
    const char* callPrefix;
    const char* callSuffix;
};

// One Java record object: its class and members (in table order) looked up,
// then, for a conversion to Java, the object made with the no-argument
// constructor (looked up before the members). Calls fail with the class's texts.
template <size_t N>
class JavaRecord {
public:
    // Keeps references to s, c and members, so all three must outlive the record; the class and
    // the object start empty.
    JavaRecord(const ConvertSteps& s, const RecordClass& c, const std::array<Member, N>& members)
        : s_(s), c_(c), members_(members), cls_(s.env(), nullptr), obj_(s.env(), nullptr)
    {
    }

    // Library to Java: class, constructor, members, new object.
    bool Create()
    {
        // A missing class is reported with classMissing, or with "Can't find class " plus the path
        // when that is null.
        cls_ = s_.Class(c_.path, c_.classMissing);
        if (!cls_)
            return false;
        JNIEnv* env = s_.env();
        const jmethodID ctor = env->GetMethodID(cls_.get(), "<init>", "()V");
        // A missing constructor ends Create before any member is looked up, with a message that
        // carries the full path.
        if (env->ExceptionCheck() || ctor == nullptr)
            return s_.Fail(std::string("Can't find constructor ()V ") + c_.path);
        if (!LookUpMembers())
            return false;
        // The path stands in as the simple name, which only New's default text would show.
        obj_ = s_.New(cls_.get(), ctor, c_.path, {}, c_.createFailure);
        // True only when the object exists; it stays owned by the record until Release hands it
        // over.
        return static_cast<bool>(obj_);
    }
    // Java to library: class and members; calls go to from.
    bool Bind(jobject from)
    {
        cls_ = s_.Class(c_.path, c_.classMissing);
        if (!cls_)
            return false;
        // obj_ stays empty while bound, so a setter called on a bound record has no receiver and
        // fails; from is not owned and is never deleted here.
        obj_.reset();
        from_ = from;
        // A null from is accepted; the first getter then fails with its member's text.
        return LookUpMembers();
    }
    // After this, the record's destructor deletes only the class reference.
    jobject Release() { return obj_.release(); }

    // For example, RESULT_CLASS and member "setClient_handle" give "Failure calling
    // Result.setClient_handle()".
    std::string Failure(size_t i) const { return std::string(c_.callPrefix) + members_[i].name + c_.callSuffix; }

    // Setters of the created object.
    bool Set(size_t i, jvalue arg) const
    {
        // The failure text is built only if the call fails, through CallVoidOr's text callback.
        return s_.CallVoidOr(obj_.get(), ids_[i], {arg}, [&] { return Failure(i); });
    }
    bool SetLong(size_t i, jlong v) const { return Set(i, JLong(v)); }
    bool SetInt(size_t i, jint v) const { return Set(i, JInt(v)); }
    // An object a nested conversion made; null fails the setter's step without the call.
    bool SetObject(size_t i, jobject value) const { return value != nullptr ? Set(i, JObject(value)) : s_.Fail(Failure(i)); }
    // A Java string that could not be made arrives as null and fails through SetObject without the
    // call; the string's local reference is deleted once this returns.
    bool SetString(size_t i, const std::string& text) const
    {
        LocalRef<jstring> value(s_.env(), NewJavaString(s_.env(), std::string_view(text)));
        return SetObject(i, value.get());
    }

    // Getters of the bound Java object.
    bool GetLong(size_t i, jlong& out) const { return s_.CallLong(from_, ids_[i], Failure(i), out); }
    bool GetInt(size_t i, jint& out) const { return s_.CallInt(from_, ids_[i], Failure(i), out); }
    bool GetBoolean(size_t i, bool& out) const
    {
        jboolean b = JNI_FALSE;
        // out changes only on success; on failure it keeps whatever value it had before.
        if (!s_.CallBoolean(from_, ids_[i], Failure(i), b))
            return false;
        out = b != JNI_FALSE;
        return true;
    }
    bool GetObject(size_t i, LocalRef<jobject>& out) const { return s_.CallObject(from_, ids_[i], Failure(i), out); }
    bool GetString(size_t i, std::string& out) const { return s_.CallString(from_, ids_[i], Failure(i), out); }

private:
    bool LookUpMembers()
    {
        // The lookup stops at the first missing method, and the later ids stay null. No call uses
        // them, because the record has already reported failure.
        for (size_t i = 0; i < N; ++i) {
            ids_[i] = s_.Method(cls_.get(), members_[i].name, members_[i].sig);
            if (ids_[i] == nullptr)
                return false;
        }
        return true;
    }

    const ConvertSteps& s_;
    const RecordClass& c_;
    const std::array<Member, N>& members_;
    LocalRef<jclass> cls_;
    LocalRef<jobject> obj_;
    jobject from_ = nullptr;
    // One method id per member, in table order; the enums beside each table index into it.
    std::array<jmethodID, N> ids_{};
};

// ------------------------------------------------------------ to Java

const RecordClass QUALITY_CLASS{QUALITY, QUALITY, "Can't create instance of com/norvex/DAIS/Quality",
                                "Failure calling Quality.", ""};
// Indexes into QUALITY_MEMBERS, which must keep the table's order. Quality passes its own path as
// classMissing, so a missing class is reported by the bare path.
enum { Q_OPC, Q_USER };
const std::array<Member, 2> QUALITY_MEMBERS{{{"setOpc_quality", "(J)V"}, {"setUser_quality", "(J)V"}}};

// Result alone has a non-empty suffix, so its call failures read like "Failure calling
// Result.setAccess_rights()".
const RecordClass RESULT_CLASS{RESULT, nullptr, "Failed creating instance of Result", "Failure calling Result.", "()"};
enum { R_SERVER, R_CLIENT, R_RIGHTS, R_TYPE };
const std::array<Member, 4> RESULT_MEMBERS{{{"setServer_handle", "(J)V"},
                                            {"setClient_handle", "(J)V"},
                                            {"setAccess_rights", "(I)V"},
                                            {"setCanonical_data_type", "(I)V"}}};

const RecordClass ITEM_ERROR_CLASS{ITEM_ERROR, nullptr, "Failed creating instance of ItemError",
                                   "Failed calling ItemError.", ""};
// E_ERR is set from the unsigned 16-bit code, E_PATH and E_REASON through SetString.
enum { E_ERR, E_CLIENT, E_SERVER, E_PATH, E_REASON };
const std::array<Member, 5> ITEM_ERROR_MEMBERS{{{"setErr", "(I)V"},
                                                {"setClient_handle", "(J)V"},
                                                {"setServer_handle", "(J)V"},
                                                {"setPathname", SIG_STRING_SETTER},
                                                {"setReason", SIG_STRING_SETTER}}};

const RecordClass ITEM_STATE_CLASS{ITEM_STATE, nullptr, "Can't create instance of com/norvex/DAIS/DataAccess/IO/ItemState",
                                   "Failure calling ItemState.", ""};
// Three of the four setters take objects that nested conversions make, and only the client handle
// is a plain long.
enum { S_VALUE, S_TIME, S_QUALITY, S_CLIENT };
const std::array<Member, 4> ITEM_STATE_MEMBERS{{{"setValue", "(Lcom/norvex/DAFDescriptions/SimpleValue;)V"},
                                                {"setTime_stamp", SIG_DATE_SETTER},
                                                {"setDais_quality", "(Lcom/norvex/DAIS/Quality;)V"},
                                                {"setClient_handle", "(J)V"}}};

const RecordClass SERVER_STATUS_CLASS{SERVER_STATUS, nullptr, "Can't create instance of com/norvex/DAIS/ServerStatus",
                                      "Failure calling ServerStatus.", ""};
// Eight members: two dates, an int state, four zero-extended 32-bit words and a string.
enum { ST_START, ST_CURRENT, ST_STATE, ST_SESSIONS, ST_MAJOR, ST_MINOR, ST_BUILD, ST_VENDOR };
const std::array<Member, 8> SERVER_STATUS_MEMBERS{{{"setStart_time", SIG_DATE_SETTER},
                                                   {"setCurrent_time", SIG_DATE_SETTER},
                                                   {"setServer_state", "(I)V"},
                                                   {"setSession_count", "(J)V"},
                                                   {"setMajor_version", "(J)V"},
                                                   {"setMinor_version", "(J)V"},
                                                   {"setBuild_number", "(J)V"},
                                                   {"setVendor_info", SIG_STRING_SETTER}}};

// ------------------------------------------------------------ from Java

const RecordClass ITEM_ID_CLASS{ITEM_ID, nullptr, nullptr, "Failure calling ItemID.", ""};
// The from-Java classes have no createFailure, since they are only bound and never created.
enum { I_PROPERTY, I_RESOURCE };
const std::array<Member, 2> ITEM_ID_MEMBERS{{{"getProperty", SIG_RESOURCE_ID_GETTER},
                                             {"getResource", SIG_RESOURCE_ID_GETTER}}};

const RecordClass TAG_ITEM_CLASS{TAG_ITEM, nullptr, nullptr, "Failure on call to ServerItemIdentification_tagItem.",
                                 ""};
enum { T_ITEM, T_PATH };
const std::array<Member, 2> TAG_ITEM_MEMBERS{{{"getItem", "()Lcom/norvex/DAIS/ItemID;"},
                                              {"getPathName", "()Ljava/lang/String;"}}};

const RecordClass IDENTIFICATION_CLASS{IDENTIFICATION, nullptr, nullptr,
                                       "Failure calling method ServerItemIdentification.", ""};
// ID_I reads the nested tag item, whose converter writes into the same ServerItemIdentification
// record.
enum { ID_TYPE, ID_I };
const std::array<Member, 2> IDENTIFICATION_MEMBERS{{{"getType", "()I"},
                                                    {"getI", "()Lcom/norvex/DAIS/ServerItemIdentification_tagItem;"}}};

const RecordClass DESCRIPTION_CLASS{DESCRIPTION, nullptr, nullptr, "Failure calling Description.", ""};
// D_TYPE is read as an int and kept to its low 16 bits; D_ACTIVE is a boolean getter.
enum { D_ID, D_PATH, D_CLIENT, D_TYPE, D_ACTIVE };
const std::array<Member, 5> DESCRIPTION_MEMBERS{{{"getServer_item_id", "()Lcom/norvex/DAIS/ServerItemIdentification;"},
                                                 {"getAccess_path", "()Ljava/lang/String;"},
                                                 {"getClient_handle", "()J"},
                                                 {"getRequested_data_type", "()I"},
                                                 {"isActive", "()Z"}}};

const RecordClass ITEM_UPDATE_CLASS{ITEM_UPDATE, nullptr, nullptr, "Failure calling method ItemUpdate.", ""};
enum { U_SERVER, U_VALUE };
const std::array<Member, 2> ITEM_UPDATE_MEMBERS{{{"getServer_handle", "()J"},
                                                 {"getValue", "()Lcom/norvex/DAFDescriptions/SimpleValue;"}}};

// Milliseconds of a time stamp, truncated toward zero; a time past what a
// Java long holds in milliseconds is held at the nearest end.
jlong Milliseconds(const DateTime& time)
{
    // Room below the limit for the microseconds' part (at most 2^31 / 1000 ms).
    constexpr int64_t LIMIT = std::numeric_limits<int64_t>::max() / 1000 - 10000;
    // Seconds above LIMIT could overflow time * 1000 plus the microseconds' part, so they clamp to
    // the largest long.
    if (time.time > LIMIT)
        return std::numeric_limits<jlong>::max();
    // The same clamp below, to the most negative long.
    if (time.time < -LIMIT)
        return std::numeric_limits<jlong>::min();
    // Microseconds are divided before they are added: time 1 with 500999 microseconds gives 1000 +
    // 500 = 1500 ms, and the last 999 are dropped.
    return static_cast<jlong>(time.time * 1000 + time.microseconds / 1000);
}

}  // namespace dais
}  // namespace

using namespace dais;

jobject getDate(JNIEnv* env, const DateTime& time)
{
    return ConverterFrame(env, "getDate", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getDate");
        LocalRef<jclass> cls = s.Class(DATE);
        if (!cls)
            return nullptr;
        // Date's (J)V constructor takes milliseconds, which Milliseconds computes from the seconds
        // and microseconds.
        const jmethodID ctor = s.Constructor(cls.get(), DATE, "(J)V", "Can't find constructor (J)V");
        if (ctor == nullptr)
            return nullptr;
        // The new Date is released to the caller; the class reference is deleted when cls leaves
        // scope.
        return s.New(cls.get(), ctor, DATE, {JLong(Milliseconds(time))}, "Failure creating instance of java/util/Date")
            .release();
    });
}

jobject getQuality(JNIEnv* env, const DAIS::Quality& quality)
{
    return ConverterFrame(env, "getQuality", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getQuality");
        // N is deduced from the member table, so the record holds one method id per member.
        JavaRecord r(s, QUALITY_CLASS, QUALITY_MEMBERS);
        // The two quality words are unsigned 32-bit values and go in as zero-extended longs. The
        // || chain stops at the first failing step, so later setters are never called after a
        // failure.
        if (!r.Create() || !r.SetLong(Q_OPC, WordToJava(quality.opc_quality)) ||
            !r.SetLong(Q_USER, WordToJava(quality.user_quality)))
            return nullptr;
        return r.Release();
    });
}

jobject getDataAccess_GroupEntry_Result(JNIEnv* env, const Result& result)
{
    return ConverterFrame(env, "getDataAccess_GroupEntry_Result", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getDataAccess_GroupEntry_Result");
        JavaRecord r(s, RESULT_CLASS, RESULT_MEMBERS);
        // Handles keep all 64 bits; rights and data type are narrowed to jint by a plain cast.
        if (!r.Create() || !r.SetLong(R_SERVER, HandleToJava(result.server_handle)) ||
            !r.SetLong(R_CLIENT, HandleToJava(result.client_handle)) ||
            !r.SetInt(R_RIGHTS, static_cast<jint>(result.access_rights)) ||
            !r.SetInt(R_TYPE, static_cast<jint>(result.canonical_data_type)))
            return nullptr;
        return r.Release();
    });
}

jobject getDataAccess_GroupEntry_Results(JNIEnv* env, const std::vector<Result>& results)
{
    return ConverterFrame(env, "getDataAccess_GroupEntry_Results", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getDataAccess_GroupEntry_Results");
        LocalRef<jclass> cls = s.Class(RESULTS);
        if (!cls)
            return nullptr;
        // The string is built here because it carries the full path, and only its c_str goes to
        // NewSequence, so it must outlive that call.
        const std::string ctorMissing = std::string("Can't find constructor ()V ") + RESULTS;
        return NewSequence(s, cls.get(), "Results", "(Lcom/norvex/DAIS/DataAccess/GroupEntry/Result;)Z",
                           {.ctorMissing = ctorMissing.c_str(),
                            .createFailure = "Failed creating instance of Results",
                            .addFailure = "Failure in call to Results.add()"},
                           results, [&](const Result& result) { return getDataAccess_GroupEntry_Result(env, result); });
    });
}

jobject getItemError(JNIEnv* env, const ItemError& error)
{
    return ConverterFrame(env, "getItemError", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getItemError");
        JavaRecord r(s, ITEM_ERROR_CLASS, ITEM_ERROR_MEMBERS);
        // err is taken as an unsigned 16-bit value before widening, so a code with its top bit set
        // arrives positive (0x8001 as 32769).
        if (!r.Create() || !r.SetInt(E_ERR, static_cast<jint>(static_cast<uint16_t>(error.err))) ||
            !r.SetLong(E_CLIENT, HandleToJava(error.client_handle)) ||
            !r.SetLong(E_SERVER, HandleToJava(error.server_handle)) || !r.SetString(E_PATH, error.pathname) ||
            !r.SetString(E_REASON, error.reason))
            return nullptr;
        return r.Release();
    });
}

jobject getItemErrors(JNIEnv* env, const std::vector<ItemError>& errors)
{
    return ConverterFrame(env, "getItemErrors", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getItemErrors");
        LocalRef<jclass> cls = s.Class(ITEM_ERRORS);
        if (!cls)
            return nullptr;
        const std::string ctorMissing = std::string("Can't find constructor ()V ") + ITEM_ERRORS;
        // Counts elements for the flow log only; the lambda increments it once for each element it
        // converts.
        int position = 0;
        return NewSequence(s, cls.get(), "ItemErrors", "(Lcom/norvex/DAIS/ItemError;)Z",
                           {.ctorMissing = ctorMissing.c_str(),
                            .createFailure = "Failure creating instance of ItemErrors",
                            .addFailure = "Failure calling ItemErrors.add()"},
                           errors, [&](const ItemError& error) {
                               const unsigned code = static_cast<uint16_t>(error.err);
                               // %#04X prints a 0X prefix in a field of at least four characters:
                               // 31 shows as 0X1F and 5 as 0X05, and larger codes widen the field.
                               JNI_LOG_FLOW("ItemError[%d]=%#04X (%d), %s", position++, code, static_cast<int>(code),
                                            error.reason.c_str());
                               return getItemError(env, error);
                           });
    });
}

bool copyItemErrors(JNIEnv* env, jobject javaErrors, const std::vector<ItemError>& errors)
{
    return ConverterFrame(env, "copyItemErrors", [&]() -> bool {
        const ConvertSteps s = Steps(env, "copyItemErrors");
        LocalRef<jclass> cls = s.Class(ITEM_ERRORS);
        if (!cls)
            return false;
        // clear and add are both looked up before the list is touched, so a missing method leaves
        // the Java list as it was.
        const jmethodID clear = s.Method(cls.get(), "clear", "()V");
        if (clear == nullptr)
            return false;
        const jmethodID add = s.Method(cls.get(), "add", "(Lcom/norvex/DAIS/ItemError;)Z");
        if (add == nullptr)
            return false;
        // Once clear has run, a failing element leaves the list without its former contents.
        if (!s.CallVoid(javaErrors, clear, "Failure calling ItemErrors.clear()"))
            return false;
        return AddEach(s, javaErrors, add, "Failure calling ItemErrors.add()", errors,
                       [&](const ItemError& error) { return getItemError(env, error); });
    });
}

jobject getItemState(JNIEnv* env, const ItemState& state)
{
    return ConverterFrame(env, "getItemState", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getItemState");
        JavaRecord r(s, ITEM_STATE_CLASS, ITEM_STATE_MEMBERS);
        if (!r.Create())
            return nullptr;
        // A part that could not be converted fails its setter's step; no
        // later call is made with its exception pending.
        LocalRef<jobject> value(env, getSimpleValue(env, state.value));
        if (!r.SetObject(S_VALUE, value.get()))
            return nullptr;
        // The time stamp goes through getDate, so its milliseconds are clamped as they are there.
        LocalRef<jobject> time(env, getDate(env, state.time_stamp));
        if (!r.SetObject(S_TIME, time.get()))
            return nullptr;
        LocalRef<jobject> quality(env, getQuality(env, state.dais_quality));
        if (!r.SetObject(S_QUALITY, quality.get()))
            return nullptr;
        // The client handle is set last, after the three nested objects, and keeps all 64 bits.
        if (!r.SetLong(S_CLIENT, HandleToJava(state.client_handle)))
            return nullptr;
        return r.Release();
    });
}

jobject getItemStates(JNIEnv* env, const std::vector<ItemState>& states)
{
    return ConverterFrame(env, "getItemStates", [&]() -> jobject {
        // The states are passed to dumpItemStates before any JNI step, so they are dumped even
        // when the conversion then fails.
        dumpItemStates(states);
        const ConvertSteps s = Steps(env, "getItemStates");
        LocalRef<jclass> cls = s.Class(ITEM_STATES);
        if (!cls)
            return nullptr;
        const std::string ctorMissing = std::string("Can't find constructor ()V ") + ITEM_STATES;
        return NewSequence(s, cls.get(), "ItemStates", "(Lcom/norvex/DAIS/DataAccess/IO/ItemState;)Z",
                           {.ctorMissing = ctorMissing.c_str(),
                            .createFailure = "Failure creating instance of ItemStates",
                            .addFailure = "Failure calling ItemStates.add()"},
                           states, [&](const ItemState& state) { return getItemState(env, state); });
    });
}

jobject getServerStatus(JNIEnv* env, const DAIS::ServerStatus& status)
{
    return ConverterFrame(env, "getServerStatus", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getServerStatus");
        JavaRecord r(s, SERVER_STATUS_CLASS, SERVER_STATUS_MEMBERS);
        if (!r.Create())
            return nullptr;
        // Each date is converted only after the previous setter succeeded; both times go through
        // getDate and its clamping.
        LocalRef<jobject> start(env, getDate(env, status.start_time));
        if (!r.SetObject(ST_START, start.get()))
            return nullptr;
        LocalRef<jobject> current(env, getDate(env, status.current_time));
        if (!r.SetObject(ST_CURRENT, current.get()))
            return nullptr;
        // server_state is cast to jint directly, while the four 32-bit words are widened with zero
        // extension.
        if (!r.SetInt(ST_STATE, static_cast<jint>(status.server_state)) ||
            !r.SetLong(ST_SESSIONS, WordToJava(status.session_count)) ||
            !r.SetLong(ST_MAJOR, WordToJava(status.major_version)) ||
            !r.SetLong(ST_MINOR, WordToJava(status.minor_version)) ||
            !r.SetLong(ST_BUILD, WordToJava(status.build_number)) || !r.SetString(ST_VENDOR, status.vendor_info))
            return nullptr;
        return r.Release();
    });
}

bool setServerItemHandles(JNIEnv* env, jlongArray javaHandles, std::vector<uint64_t>& handles)
{
    return ConverterFrame(env, "setServerItemHandles", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setServerItemHandles");
        const char* const elementsFailure = "Failure getting server_handle elements";
        // A null array fails with the elements text before any JNI call.
        if (javaHandles == nullptr)
            return s.Fail(elementsFailure);
        // isCopy is not requested; the elements may be a copy or the array itself, and they are
        // only read.
        jlong* elements = env->GetLongArrayElements(javaHandles, nullptr);
        if (env->ExceptionCheck() || elements == nullptr)
            return s.Fail(elementsFailure);
        // Released (nothing written back) whatever follows; allowed with an exception pending.
        struct Release {
            JNIEnv* env;
            jlongArray array;
            jlong* elements;
            // JNI_ABORT frees any copy without writing it back, since the elements are only read.
            ~Release() { env->ReleaseLongArrayElements(array, elements, JNI_ABORT); }
        } release{env, javaHandles, elements};
        const jsize count = env->GetArrayLength(javaHandles);
        if (!s.Check("Failure getting server_handle length"))
            return false;
        // Handles are appended after what handles already holds; with 3 already present and a
        // 5-element array, it reserves 8.
        handles.reserve(handles.size() + static_cast<size_t>(count));
        for (jsize i = 0; i < count; ++i)
            handles.push_back(HandleFromJava(elements[i]));
        return true;
    });
}

bool setItemId(JNIEnv* env, jobject javaItemId, DAIS::ItemID& item)
{
    return ConverterFrame(env, "setItemId", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setItemId");
        JavaRecord r(s, ITEM_ID_CLASS, ITEM_ID_MEMBERS);
        // A null javaItemId binds without error, and the first getter then fails with "Failure
        // calling ItemID.getProperty".
        if (!r.Bind(javaItemId))
            return false;
        LocalRef<jobject> property(env, nullptr);
        if (!r.GetObject(I_PROPERTY, property))
            return false;
        // A failed nested conversion is followed by a second message naming the part; the resource
        // is fetched only after the property has been converted.
        if (!setResourceId(env, property.get(), item.property))
            return s.Fail("Can't set property ResourceID");
        LocalRef<jobject> resource(env, nullptr);
        if (!r.GetObject(I_RESOURCE, resource))
            return false;
        if (!setResourceId(env, resource.get(), item.resource))
            return s.Fail("Can't set resource ResourceID");
        return true;
    });
}

bool setServerItemIdentification_tagItem(JNIEnv* env, jobject javaTagItem, DAIS::ServerItemIdentification& id)
{
    return ConverterFrame(env, "setServerItemIdentification_tagItem", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setServerItemIdentification_tagItem");
        JavaRecord r(s, TAG_ITEM_CLASS, TAG_ITEM_MEMBERS);
        if (!r.Bind(javaTagItem))
            return false;
        LocalRef<jobject> item(env, nullptr);
        if (!r.GetObject(T_ITEM, item))
            return false;
        // The tag item's ItemID fills id.item, and its path name then goes into id.pathName of the
        // same record.
        if (!setItemId(env, item.get(), id.item))
            return s.Fail("Can't set ItemId");
        return r.GetString(T_PATH, id.pathName);
    });
}

bool setServerItemIdentification(JNIEnv* env, jobject javaId, DAIS::ServerItemIdentification& id)
{
    return ConverterFrame(env, "setServerItemIdentification", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setServerItemIdentification");
        JavaRecord r(s, IDENTIFICATION_CLASS, IDENTIFICATION_MEMBERS);
        if (!r.Bind(javaId))
            return false;
        jint type = 0;
        if (!r.GetInt(ID_TYPE, type))
            return false;
        // A Java type outside the 16-bit range wraps: 70000 becomes 4464.
        id.type = static_cast<int16_t>(Low16(type));
        LocalRef<jobject> tagItem(env, nullptr);
        if (!r.GetObject(ID_I, tagItem))
            return false;
        // The nested converter receives the whole id, not a member of it, and fills both its item
        // and its path name.
        if (!setServerItemIdentification_tagItem(env, tagItem.get(), id))
            return s.Fail("failed to set ServerItemIdentification_tagItem");
        return true;
    });
}

bool setDataAccess_GroupEntry_Description(JNIEnv* env, jobject javaDescription, Description& description)
{
    return ConverterFrame(env, "setDataAccess_GroupEntry_Description", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setDataAccess_GroupEntry_Description");
        JavaRecord r(s, DESCRIPTION_CLASS, DESCRIPTION_MEMBERS);
        if (!r.Bind(javaDescription))
            return false;
        LocalRef<jobject> id(env, nullptr);
        if (!r.GetObject(D_ID, id))
            return false;
        // The server item id is converted before the simple fields, so a failure there leaves the
        // rest of description unset.
        if (!setServerItemIdentification(env, id.get(), description.server_item_id))
            return s.Fail("failed to set ServerItemIdentification");
        // description is filled field by field; on failure it keeps whatever was read before the
        // failing step.
        if (!r.GetString(D_PATH, description.access_path))
            return false;
        jlong client = 0;
        if (!r.GetLong(D_CLIENT, client))
            return false;
        description.client_handle = HandleFromJava(client);
        jint type = 0;
        if (!r.GetInt(D_TYPE, type))
            return false;
        description.requested_data_type = static_cast<int16_t>(Low16(type));
        return r.GetBoolean(D_ACTIVE, description.active);
    });
}

bool setDataAccess_GroupEntry_Descriptions(JNIEnv* env, jobject javaDescriptions,
                                           std::vector<Description>& descriptions)
{
    return ConverterFrame(env, "setDataAccess_GroupEntry_Descriptions", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setDataAccess_GroupEntry_Descriptions");
        LocalRef<jclass> cls = s.Class(DESCRIPTIONS);
        if (!cls)
            return false;
        // Each element is converted into a fresh Description and appended only if it converts.
        // Elements read before a failure stay in descriptions.
        return ReadSequence(
            s, cls.get(), javaDescriptions, "Descriptions", "(I)Lcom/norvex/DAIS/DataAccess/GroupEntry/Description;",
            [&](jobject element) {
                Description description;
                if (!setDataAccess_GroupEntry_Description(env, element, description))
                    return s.Fail("Can't setResource DataAccess_GroupEntry_Description");
                descriptions.push_back(std::move(description));
                return true;
            },
            {.sizeFailure = "Failure calling Descriptions.size()", .getFailure = "Failure calling Descriptions.get(i)"});
    });
}

bool setDataAccess_Group_State(JNIEnv* env, jobject javaState, DAIS::DataAccess::Group::State& state)
{
    return ConverterFrame(env, "setDataAccess_Group_State", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setDataAccess_Group_State");
        LocalRef<jclass> cls = s.Class(GROUP_STATE);
        if (!cls)
            return false;
        // Getter by getter: each looked up, called and stored before the next.
        const auto method = [&](const char* name, const char* sig) { return s.Method(cls.get(), name, sig); };
        jmethodID m = method("getName", "()Ljava/lang/String;");
        // A null javaState fails in the first call step with its message, and no later getter is
        // looked up.
        if (m == nullptr || !s.CallString(javaState, m, "Failure calling State.getName", state.name))
            return false;
        jlong n = 0;
        m = method("getUpdate_rate", "()J");
        if (m == nullptr || !s.CallLong(javaState, m, "Failure calling State.getUpdate_rate", n))
            return false;
        // update_rate keeps the low 32 bits of the Java long: 4294967297 becomes 1.
        state.update_rate = Low32(n);
        jboolean active = JNI_FALSE;
        m = method("isActive", "()Z");
        if (m == nullptr || !s.CallBoolean(javaState, m, "Failure calling State.isActive", active))
            return false;
        state.active = active != JNI_FALSE;
        m = method("getTime_bias", "()J");
        if (m == nullptr || !s.CallLong(javaState, m, "Failure calling State.getNTime_bias", n))
            return false;
        // The low word is read as signed, so -60 survives the round trip: its low word 0xFFFFFFC4
        // becomes -60 again.
        state.time_bias = static_cast<int32_t>(Low32(n));
        m = method("getPercent_deadband", "()D");
        // CallDouble writes straight into percent_deadband, so the field may already have changed
        // when the call then fails.
        if (m == nullptr || !s.CallDouble(javaState, m, "Failure calling State.getPercent_deadband", state.percent_deadband))
            return false;
        m = method("getLocale_id", "()J");
        if (m == nullptr || !s.CallLong(javaState, m, "Failure calling State.getLocale_id", n))
            return false;
        // locale_id, like update_rate, keeps only the low 32 bits of the long.
        state.locale_id = Low32(n);
        return true;
    });
}

bool setItemUpdate(JNIEnv* env, jobject javaUpdate, ItemUpdate& update)
{
    return ConverterFrame(env, "setItemUpdate", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setItemUpdate");
        JavaRecord r(s, ITEM_UPDATE_CLASS, ITEM_UPDATE_MEMBERS);
        if (!r.Bind(javaUpdate))
            return false;
        jlong server = 0;
        if (!r.GetLong(U_SERVER, server))
            return false;
        // The server handle keeps all 64 bits of the Java long.
        update.server_handle = HandleFromJava(server);
        LocalRef<jobject> value(env, nullptr);
        if (!r.GetObject(U_VALUE, value))
            return false;
        // update.value is filled by setSimpleValue; a failure there adds this converter's own
        // message.
        if (!setSimpleValue(env, value.get(), update.value))
            return s.Fail("failed to set setSimpleValue");
        return true;
    });
}

bool setItemUpdates(JNIEnv* env, jobject javaUpdates, std::vector<ItemUpdate>& updates)
{
    return ConverterFrame(env, "setItemUpdates", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setItemUpdates");
        LocalRef<jclass> cls = s.Class(ITEM_UPDATES);
        if (!cls)
            return false;
        return ReadSequence(
            s, cls.get(), javaUpdates, "ItemUpdates", "(I)Lcom/norvex/DAIS/DataAccess/IO/ItemUpdate;",
            [&](jobject element) {
                // Each update is built fresh and appended only after it converts, so updates read
                // before a failure stay in updates.
                ItemUpdate update;
                if (!setItemUpdate(env, element, update))
                    return s.Fail("Can't setItemUpdate");
                updates.push_back(std::move(update));
                return true;
            },
            {.sizeFailure = "Failure calling ItemUpdates.size()", .getFailure = "Failure calling ItemUpdates.get()"});
    });
}

}  // namespace HOLTAR
