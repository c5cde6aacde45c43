/*
 * Converts between the library's identifier, value and description records and their Java
 * counterparts over JNI. Every converter runs its body inside ConverterFrame with a ConvertSteps
 * named after itself, and each step it takes (finding a class, a method or a constructor, making
 * an object, calling a method) gives null or false on failure, after which the converter returns
 * at once with null or false. get* builds a new Java object from a record, set* reads a Java
 * object into a record, and copy* clears an existing Java sequence and adds to it. Nested records
 * go through the converter of the inner type, so a description passes through property value,
 * simple value, its union and resource identifier down to two 64-bit halves.
 */
#include "bridge/JNIUtil.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/ConvertSteps.h"
#include "bridge/JavaException.h"
#include "bridge/NativeFrame.h"
#include "bridge/SequenceSteps.h"

// Given to each ConvertSteps made by Steps, together with the converter's own name.
static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

// Java class paths in the slash form JNI lookups take; each converter asks for its class again at
// every call.
const char* const ULONGLONG = "com/norvex/DAFIdentifiers/ULongLong";
const char* const RESOURCE_ID = "com/norvex/DAFIdentifiers/ResourceID";
const char* const URI_SEQUENCE = "com/norvex/DAFIdentifiers/URISequence";
const char* const RESOURCE_ID_SEQUENCE = "com/norvex/DAFIdentifiers/ResourceIDSequence";
const char* const DESCRIPTION_ITERATOR = "com/norvex/DAFDescriptions/ResourceDescriptionIterator";
const char* const DESCRIPTION_SEQUENCE_ITERATOR = "com/norvex/GDAExtendedQuery/ResourceDescriptionSequenceIterator";
const char* const SIMPLE_VALUE = "com/norvex/DAFDescriptions/SimpleValue";
const char* const SIMPLE_VALUE_TAGV = "com/norvex/DAFDescriptions/SimpleValue_tagV";
const char* const PROPERTY_VALUE = "com/norvex/DAFDescriptions/PropertyValue";
const char* const PROPERTY_VALUE_SEQUENCE = "com/norvex/DAFDescriptions/PropertyValueSequence";
const char* const DESCRIPTION = "com/norvex/DAFDescriptions/ResourceDescription";
const char* const DESCRIPTION_SEQUENCE = "com/norvex/DAFDescriptions/ResourceDescriptionSequence";
const char* const DESCRIPTION_SEQUENCES = "com/norvex/GDAExtendedQuery/ResourceDescriptionSequences";

// The getter and setter of an identifier's halves (whole literals: g++ 12 at
// -O2 takes a string built from pieces here for an out-of-bounds copy).
const char* const GET_ULONGLONG_SIG = "()Lcom/norvex/DAFIdentifiers/ULongLong;";
const char* const SET_ULONGLONG_SIG = "(Lcom/norvex/DAFIdentifiers/ULongLong;)V";

// Ties one converter's steps to its environment, its name and this file.
ConvertSteps Steps(JNIEnv* env, const char* function)
{
    return ConvertSteps(env, function, thisFileName);
}

// Keeps the low 32 bits of a Java long and drops the high 32, so -1 gives 0xFFFFFFFF and
// 0x100000005 gives 5.
uint32_t LowWord(jlong v)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
}

// A new iterator object holding handle.
jobject NewIterator(JNIEnv* env, const char* function, const char* path, const char* simpleName, int64_t handle)
{
    // The iterator class must have a constructor taking one long, which receives the native handle
    // unchanged.
    return ConverterFrame(env, function, [&]() -> jobject {
        const ConvertSteps s = Steps(env, function);
        LocalRef<jclass> cls = s.Class(path);
        if (!cls)
            return nullptr;
        const jmethodID ctor = s.Constructor(cls.get(), simpleName, "(J)V", "Can't find constructor (J)V");
        if (ctor == nullptr)
            return nullptr;
        // The text names the class, e.g. "can't create instance of ResourceDescriptionIterator".
        const std::string failure = std::string("can't create instance of ") + simpleName;
        return s.New(cls.get(), ctor, simpleName, {JLong(handle)}, failure.c_str()).release();
    });
}

}  // namespace

// Reads getHigh and getLow from a Java ULongLong into the two words of half. Both methods are
// found before either is called, and high is stored before getLow runs, so a failed getLow leaves
// half.high new and half.low old.
bool setULongLong(JNIEnv* env, jobject javaHalf, Word64& half)
{
    return ConverterFrame(env, "setULongLong", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setULongLong");
        LocalRef<jclass> cls = s.Class(ULONGLONG);
        if (!cls)
            return false;
        const jmethodID getHigh = s.Method(cls.get(), "getHigh", "()J", "getHigh method invalid");
        if (getHigh == nullptr)
            return false;
        const jmethodID getLow = s.Method(cls.get(), "getLow", "()J", "getLow method invalid");
        if (getLow == nullptr)
            return false;
        jlong high = 0;
        if (!s.CallLong(javaHalf, getHigh, Calling("ULongLong", "getHigh"), high))
            return false;
        half.high = LowWord(high);
        jlong low = 0;
        if (!s.CallLong(javaHalf, getLow, Calling("ULongLong", "getLow"), low))
            return false;
        half.low = LowWord(low);
        return true;
    });
}

// Both setters and the constructor are found before the object is made, so a missing method fails
// without making anything; each word is passed to its setter widened to a Java long.
jobject getULongLong(JNIEnv* env, const Word64& half)
{
    return ConverterFrame(env, "getULongLong", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getULongLong");
        LocalRef<jclass> cls = s.Class(ULONGLONG);
        if (!cls)
            return nullptr;
        const jmethodID setHigh = s.Method(cls.get(), "setHigh", "(J)V", "setHigh method invalid");
        if (setHigh == nullptr)
            return nullptr;
        const jmethodID setLow = s.Method(cls.get(), "setLow", "(J)V", "setLow method invalid");
        if (setLow == nullptr)
            return nullptr;
        const jmethodID ctor = s.Constructor(cls.get(), "ULongLong");
        if (ctor == nullptr)
            return nullptr;
        LocalRef<jobject> obj = s.New(cls.get(), ctor, "ULongLong");
        if (!obj)
            return nullptr;
        // high is set before low; if setLow fails, the half-set object is not returned.
        if (!s.CallVoid(obj.get(), setHigh, Calling("ULongLong", "setHigh"), {JLong(static_cast<jlong>(half.high))}))
            return nullptr;
        if (!s.CallVoid(obj.get(), setLow, Calling("ULongLong", "setLow"), {JLong(static_cast<jlong>(half.low))}))
            return nullptr;
        // release hands the finished object out of the LocalRef as the result.
        return obj.release();
    });
}

// Both getters are called before either half is converted, so a failing getter leaves id
// untouched; after that, a failing fragment conversion can leave id.fragment half written and
// id.container as it was.
bool setResourceId(JNIEnv* env, jobject javaId, ResourceID& id)
{
    return ConverterFrame(env, "setResourceId", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setResourceId");
        LocalRef<jclass> cls = s.Class(RESOURCE_ID);
        if (!cls)
            return false;
        const jmethodID getFragment = s.Method(cls.get(), "getFragment", GET_ULONGLONG_SIG);
        if (getFragment == nullptr)
            return false;
        const jmethodID getContainer = s.Method(cls.get(), "getContainer", GET_ULONGLONG_SIG);
        if (getContainer == nullptr)
            return false;
        LocalRef<jobject> fragment(env, nullptr);
        if (!s.CallObject(javaId, getFragment, Calling("ResourceID", "getFragment"), fragment))
            return false;
        LocalRef<jobject> container(env, nullptr);
        if (!s.CallObject(javaId, getContainer, Calling("ResourceID", "getContainer"), container))
            return false;
        // After a half's own failure, s.Fail is given a text naming which half it was.
        if (!setULongLong(env, fragment.get(), id.fragment))
            return s.Fail("Can't set setULongLong for fragment");
        if (!setULongLong(env, container.get(), id.container))
            return s.Fail("Can't set setULongLong for container");
        return true;
    });
}

// Finds both setters and the constructor before making the object, then converts and sets
// container before fragment; a failure at any step gives null, and the half-built object is not
// returned.
jobject getResourceId(JNIEnv* env, const ResourceID& id)
{
    return ConverterFrame(env, "getResourceId", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getResourceId");
        LocalRef<jclass> cls = s.Class(RESOURCE_ID);
        if (!cls)
            return nullptr;
        const jmethodID setContainer =
            s.Method(cls.get(), "setContainer", SET_ULONGLONG_SIG, "setContainer Method Id failed");
        if (setContainer == nullptr)
            return nullptr;
        const jmethodID setFragment =
            s.Method(cls.get(), "setFragment", SET_ULONGLONG_SIG, "setFragment Method Id failed");
        if (setFragment == nullptr)
            return nullptr;
        const jmethodID ctor = s.Constructor(cls.get(), "ResourceID");
        if (ctor == nullptr)
            return nullptr;
        LocalRef<jobject> obj = s.New(cls.get(), ctor, "ResourceID");
        if (!obj)
            return nullptr;
        // A failed half is reported as the failure of the setter that would take it.
        LocalRef<jobject> container(env, getULongLong(env, id.container));
        if (!container)
            return s.FailNull(Calling("ResourceID", "setContainer"));
        // The container setter has already run by the time the fragment is converted, so a
        // fragment failure comes after it.
        if (!s.CallVoid(obj.get(), setContainer, Calling("ResourceID", "setContainer"), {JObject(container.get())}))
            return nullptr;
        LocalRef<jobject> fragment(env, getULongLong(env, id.fragment));
        if (!fragment)
            return s.FailNull(Calling("ResourceID", "setFragment"));
        if (!s.CallVoid(obj.get(), setFragment, Calling("ResourceID", "setFragment"), {JObject(fragment.get())}))
            return nullptr;
        return obj.release();
    });
}

// Appends the strings of a Java URISequence to uris in index order without clearing it first. The
// count comes from one size call, so a count of zero or less adds nothing, and strings read before
// a failed get stay in uris.
bool getURIS(JNIEnv* env, jobject javaUris, URISequence& uris)
{
    return ConverterFrame(env, "getURIS", [&]() -> bool {
        const ConvertSteps s = Steps(env, "getURIS");
        LocalRef<jclass> cls = s.Class(URI_SEQUENCE);
        if (!cls)
            return false;
        const jmethodID size = s.Method(cls.get(), "size", "()I");
        if (size == nullptr)
            return false;
        const jmethodID get = s.Method(cls.get(), "get", "(I)Ljava/lang/String;");
        if (get == nullptr)
            return false;
        jint count = 0;
        if (!s.CallInt(javaUris, size, Calling("URISequence", "size"), count))
            return false;
        // Built once for all elements rather than once per get.
        const std::string getFailure = Calling("URISequence", "get");
        for (jint i = 0; i < count; ++i) {
            std::string uri;
            // Each index goes to get as its argument; the text lands in a local string and is
            // appended only after the call succeeds.
            if (!s.CallString(javaUris, get, getFailure, uri, {JInt(i)}))
                return false;
            uris.push_back(std::move(uri));
        }
        return true;
    });
}

// NewSequence receives the add signature the Java sequence takes, default options, the strings and
// a maker that turns each one into a new Java string.
jobject getURISequence(JNIEnv* env, const URISequence& uris)
{
    return ConverterFrame(env, "getURISequence", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getURISequence");
        LocalRef<jclass> cls = s.Class(URI_SEQUENCE);
        if (!cls)
            return nullptr;
        return NewSequence(s, cls.get(), "URISequence", "(Ljava/lang/String;)Z", {}, uris,
                           [&](const std::string& uri) { return NewJavaString(env, std::string_view(uri)); });
    });
}

// Each element becomes a fresh ResourceID that is appended only when its conversion succeeds; ids
// is not cleared, so elements read before a failure stay appended after what it already held.
bool setResourceIDSequence(JNIEnv* env, jobject javaIds, ResourceIDSequence& ids)
{
    return ConverterFrame(env, "setResourceIDSequence", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setResourceIDSequence");
        LocalRef<jclass> cls = s.Class(RESOURCE_ID_SEQUENCE);
        if (!cls)
            return false;
        return ReadSequence(s, cls.get(), javaIds, "ResourceIDSequence", "(I)Lcom/norvex/DAFIdentifiers/ResourceID;",
                            [&](jobject element) {
                                ResourceID id;
                                if (!setResourceId(env, element, id))
                                    return s.Fail("Can't setResource Id");
                                ids.push_back(id);
                                return true;
                            });
    });
}

// The only sequence builder here that passes its own text for a missing constructor; each
// identifier goes through getResourceId.
jobject getResourceIDSequence(JNIEnv* env, const ResourceIDSequence& ids)
{
    return ConverterFrame(env, "getResourceIDSequence", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getResourceIDSequence");
        LocalRef<jclass> cls = s.Class(RESOURCE_ID_SEQUENCE);
        if (!cls)
            return nullptr;
        return NewSequence(s, cls.get(), "ResourceIDSequence", "(Lcom/norvex/DAFIdentifiers/ResourceID;)Z",
                           {.ctorMissing = "Can't find constructor"}, ids, [&](const ResourceID& id) { return getResourceId(env, id); });
    });
}

// Wraps an existing native handle in a new Java iterator; nothing about the handle is checked.
jobject getResourceDescriptionIterator(JNIEnv* env, int64_t handle)
{
    return NewIterator(env, "getResourceDescriptionIterator", DESCRIPTION_ITERATOR, "ResourceDescriptionIterator",
                       handle);
}

jobject getResourceDescriptionSequenceIterator(JNIEnv* env, int64_t handle)
{
    return NewIterator(env, "getResourceDescriptionSequenceIterator", DESCRIPTION_SEQUENCE_ITERATOR,
                       "ResourceDescriptionSequenceIterator", handle);
}

// ------------------------------------------------------------ values

jobject getSimpleValue_tagV(JNIEnv* env, int32_t type, const SimpleValueData& v)
{
    // Builds the union object for one type code in two passes over type: the first picks the
    // setter name and signature, the second makes the value and calls that setter once. A code
    // with no case gives the union with no member set.
    return ConverterFrame(env, "getSimpleValue_tagV", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getSimpleValue_tagV");
        LocalRef<jclass> cls = s.Class(SIMPLE_VALUE_TAGV);
        if (!cls)
            return nullptr;
        const jmethodID ctor = s.Constructor(cls.get(), "SimpleValue_tagV", "()V", "Can't find constructor ()V");
        if (ctor == nullptr)
            return nullptr;
        LocalRef<jobject> obj = s.New(cls.get(), ctor, "SimpleValue_tagV");
        if (!obj)
            return nullptr;
        const char* setter = nullptr;
        const char* sig = nullptr;
        switch (type) {
            case SV_RESOURCE: setter = "setResource_value", sig = "(Lcom/norvex/DAFIdentifiers/ResourceID;)V"; break;
            case SV_URI: setter = "setUri_value", sig = "(Ljava/lang/String;)V"; break;
            case SV_STRING: setter = "setString_value", sig = "(Ljava/lang/String;)V"; break;
            case SV_BOOLEAN: setter = "setBoolean_value", sig = "(Z)V"; break;
            case SV_INT: setter = "setInt_value", sig = "(J)V"; break;
            case SV_UNSIGNED: setter = "setUnsigned_value", sig = "(J)V"; break;
            case SV_DOUBLE: setter = "setDouble_value", sig = "(D)V"; break;
            case SV_SEQ_RESOURCE: setter = "setResource_values", sig = "([Lcom/norvex/DAFIdentifiers/ResourceID;)V"; break;
            default: return obj.release();  // no value of this code crosses
        }
        // Only the selected type's setter is looked up, so a class lacking some setter fails only
        // for that type.
        const jmethodID m = s.Method(cls.get(), setter, sig);
        if (m == nullptr)
            return nullptr;
        // A callable rather than a string, so the same text serves CallVoidOr and the null check
        // after the switch.
        const auto failure = [setter] { return Calling("SimpleValue_tagV", setter); };
        // Object values: a value that could not be made is reported as the
        // failure of the setter that would take it.
        LocalRef<jobject> value(env, nullptr);
        // Scalar types return straight from their setter call; string, URI, identifier and array
        // values fall through to the shared null check and setter call below.
        switch (type) {
            case SV_RESOURCE: value.reset(getResourceId(env, v.resource_value)); break;
            case SV_URI: value.reset(NewJavaString(env, std::string_view(v.uri_value))); break;
            case SV_STRING: value.reset(NewJavaString(env, std::string_view(v.string_value))); break;
            case SV_BOOLEAN: return s.CallVoidOr(obj.get(), m, {JBool(v.boolean_value)}, failure) ? obj.release() : nullptr;
            // Both integer kinds are passed widened to a Java long.
            case SV_INT:
                return s.CallVoidOr(obj.get(), m, {JLong(static_cast<jlong>(v.int_value))}, failure) ? obj.release()
                                                                                                    : nullptr;
            case SV_UNSIGNED:
                return s.CallVoidOr(obj.get(), m, {JLong(static_cast<jlong>(v.unsigned_value))}, failure)
                           ? obj.release()
                           : nullptr;
            case SV_DOUBLE:
                return s.CallVoidOr(obj.get(), m, {JDouble(v.double_value)}, failure) ? obj.release() : nullptr;
            // Only SV_SEQ_RESOURCE reaches this branch, since the first switch returned for every
            // code it did not list.
            default: {  // SV_SEQ_RESOURCE
                LocalRef<jclass> idClass = s.Class(RESOURCE_ID);
                if (!idClass)
                    return nullptr;
                const std::string arrayText = std::string("Can't allocate array of ") + RESOURCE_ID;
                // jsize is a signed 32-bit length, so a sequence longer than INT32_MAX is refused
                // before the cast could wrap.
                if (v.resource_seq.size() > static_cast<size_t>(INT32_MAX))
                    return s.FailNull(arrayText);
                // The array starts with every slot null and is filled in order from index 0.
                value.reset(env->NewObjectArray(static_cast<jsize>(v.resource_seq.size()), idClass.get(), nullptr));
                // A pending exception and a null array both count as failure.
                if (env->ExceptionCheck() || !value) {
                    value.reset();
                    return s.FailNull(arrayText);
                }
                const std::string addText = std::string("Can't add element of type ") + RESOURCE_ID;
                jsize index = 0;
                for (const ResourceID& id : v.resource_seq) {
                    LocalRef<jobject> element(env, getResourceId(env, id));
                    if (!element)
                        return s.FailNull(addText);
                    // index counts up from 0 alongside the range loop, one slot per identifier.
                    env->SetObjectArrayElement(static_cast<jobjectArray>(value.get()), index++, element.get());
                    // Each store is checked for a pending exception before the next element is
                    // made.
                    if (!s.Check(addText))
                        return nullptr;
                }
                break;
            }
        }
        if (!value)
            return s.FailNull(failure());
        if (!s.CallVoidOr(obj.get(), m, {JObject(value.get())}, failure))
            return nullptr;
        return obj.release();
    });
}

// Reads only the member that type selects from the Java union into the matching field of the
// record, so the record's other fields keep whatever they held.
bool setSimpleValue_tagV(JNIEnv* env, jobject javaUnion, int32_t type, SimpleValueData& v)
{
    return ConverterFrame(env, "setSimpleValue_tagV", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setSimpleValue_tagV");
        LocalRef<jclass> cls = s.Class(SIMPLE_VALUE_TAGV);
        if (!cls)
            return false;
        const char* getter = nullptr;
        const char* sig = nullptr;
        switch (type) {
            case SV_RESOURCE: getter = "getResource_value", sig = "()Lcom/norvex/DAFIdentifiers/ResourceID;"; break;
            case SV_URI: getter = "getUri_value", sig = "()Ljava/lang/String;"; break;
            case SV_STRING: getter = "getString_value", sig = "()Ljava/lang/String;"; break;
            // The boolean getter uses the is prefix, unlike the others.
            case SV_BOOLEAN: getter = "isBoolean_value", sig = "()Z"; break;
            case SV_INT: getter = "getInt_value", sig = "()J"; break;
            case SV_UNSIGNED: getter = "getUnsigned_value", sig = "()J"; break;
            case SV_DOUBLE: getter = "getDouble_value", sig = "()D"; break;
            default: return true;  // nothing is read; the union keeps its content
        }
        // Only the getter of the selected member is looked up.
        const jmethodID m = s.Method(cls.get(), getter, sig);
        if (m == nullptr)
            return false;
        const std::string failure = Calling("SimpleValue_tagV", getter);
        switch (type) {
            case SV_BOOLEAN: {
                jboolean b = JNI_FALSE;
                if (!s.CallBoolean(javaUnion, m, failure, b))
                    return false;
                v.boolean_value = b != JNI_FALSE;
                return true;
            }
            case SV_INT:
            case SV_UNSIGNED: {
                jlong n = 0;
                if (!s.CallLong(javaUnion, m, failure, n))
                    return false;
                // Both integer types read a long and keep its low 32 bits; SV_INT then takes them
                // as signed, so a Java -1 or 4294967295 both give -1, while SV_UNSIGNED stores
                // 4294967295.
                if (type == SV_INT)
                    v.int_value = static_cast<int32_t>(LowWord(n));
                else
                    v.unsigned_value = LowWord(n);
                return true;
            }
            case SV_DOUBLE: return s.CallDouble(javaUnion, m, failure, v.double_value);
            default: break;
        }
        // Only the resource, URI and string types get this far.
        LocalRef<jobject> value(env, nullptr);
        if (!s.CallObject(javaUnion, m, failure, value))
            return false;
        if (type == SV_RESOURCE)
            return setResourceId(env, value.get(), v.resource_value) ? true : s.Fail("Can't set ResourceId");
        // A null text is refused like a failed call.
        std::string text;
        if (!value || !ReadJavaString(env, static_cast<jstring>(value.get()), text))
            return s.Fail(failure);
        (type == SV_URI ? v.uri_value : v.string_value) = std::move(text);
        return true;
    });
}

// Sets the type before building the union, so a failed setType stops before any union work; the
// same type code then chooses the union's member.
jobject getSimpleValue(JNIEnv* env, const SimpleValue& value)
{
    return ConverterFrame(env, "getSimpleValue", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getSimpleValue");
        LocalRef<jclass> cls = s.Class(SIMPLE_VALUE);
        if (!cls)
            return nullptr;
        const jmethodID setType = s.Method(cls.get(), "setType", "(I)V");
        if (setType == nullptr)
            return nullptr;
        const jmethodID setV = s.Method(cls.get(), "setV", "(Lcom/norvex/DAFDescriptions/SimpleValue_tagV;)V");
        if (setV == nullptr)
            return nullptr;
        const jmethodID ctor = s.Constructor(cls.get(), "SimpleValue");
        if (ctor == nullptr)
            return nullptr;
        LocalRef<jobject> obj = s.New(cls.get(), ctor, "SimpleValue");
        if (!obj)
            return nullptr;
        if (!s.CallVoidOr(obj.get(), setType, {JInt(value.type)}, [] { return Calling("SimpleValue", "setType"); }))
            return nullptr;
        // A null union from getSimpleValue_tagV is reported as setV's failure.
        LocalRef<jobject> v(env, getSimpleValue_tagV(env, value.type, value.v));
        if (!v)
            return s.FailNull(Calling("SimpleValue", "setV"));
        if (!s.CallVoidOr(obj.get(), setV, {JObject(v.get())}, [] { return Calling("SimpleValue", "setV"); }))
            return nullptr;
        return obj.release();
    });
}

// value.type is written before the union is read, so it stays changed when the union conversion
// fails; the record keeps the low 16 bits of getType as signed, e.g. 5 stays 5.
bool setSimpleValue(JNIEnv* env, jobject javaValue, SimpleValue& value)
{
    return ConverterFrame(env, "setSimpleValue", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setSimpleValue");
        LocalRef<jclass> cls = s.Class(SIMPLE_VALUE);
        if (!cls)
            return false;
        const jmethodID getType = s.Method(cls.get(), "getType", "()I");
        if (getType == nullptr)
            return false;
        const jmethodID getV = s.Method(cls.get(), "getV", "()Lcom/norvex/DAFDescriptions/SimpleValue_tagV;");
        if (getV == nullptr)
            return false;
        jint type = 0;
        if (!s.CallInt(javaValue, getType, Calling("SimpleValue", "getType"), type))
            return false;
        value.type = static_cast<int16_t>(type);
        LocalRef<jobject> v(env, nullptr);
        if (!s.CallObject(javaValue, getV, Calling("SimpleValue", "getV"), v))
            return false;
        // The union member is chosen by the int from getType.
        if (!setSimpleValue_tagV(env, v.get(), type, value.v))
            return s.Fail("Can't set SimpleValue_tagV");
        return true;
    });
}

// Sets the property identifier before the simple value; a nested object that cannot be made is
// reported as the failure of the setter that would take it, and gives null.
jobject getPropertyValue(JNIEnv* env, const PropertyValue& value)
{
    return ConverterFrame(env, "getPropertyValue", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getPropertyValue");
        LocalRef<jclass> cls = s.Class(PROPERTY_VALUE);
        if (!cls)
            return nullptr;
        const jmethodID setProperty = s.Method(cls.get(), "setProperty", "(Lcom/norvex/DAFIdentifiers/ResourceID;)V");
        if (setProperty == nullptr)
            return nullptr;
        const jmethodID setValue = s.Method(cls.get(), "setValue", "(Lcom/norvex/DAFDescriptions/SimpleValue;)V");
        if (setValue == nullptr)
            return nullptr;
        const jmethodID ctor = s.Constructor(cls.get(), "PropertyValue");
        if (ctor == nullptr)
            return nullptr;
        LocalRef<jobject> obj = s.New(cls.get(), ctor, "PropertyValue");
        if (!obj)
            return nullptr;
        // One text serves both the missing identifier and the failed setter call.
        const std::string propertyFailure = Calling("PropertyValue", "setProperty");
        LocalRef<jobject> property(env, getResourceId(env, value.property));
        if (!property)
            return s.FailNull(propertyFailure);
        if (!s.CallVoid(obj.get(), setProperty, propertyFailure, {JObject(property.get())}))
            return nullptr;
        const std::string valueFailure = Calling("PropertyValue", "setValue");
        LocalRef<jobject> simple(env, getSimpleValue(env, value.value));
        if (!simple)
            return s.FailNull(valueFailure);
        if (!s.CallVoid(obj.get(), setValue, valueFailure, {JObject(simple.get())}))
            return nullptr;
        return obj.release();
    });
}

// The property is converted fully before the value is asked for, so a failing value leaves
// value.property already written.
bool setPropertyValue(JNIEnv* env, jobject javaValue, PropertyValue& value)
{
    return ConverterFrame(env, "setPropertyValue", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setPropertyValue");
        LocalRef<jclass> cls = s.Class(PROPERTY_VALUE);
        if (!cls)
            return false;
        const jmethodID getProperty = s.Method(cls.get(), "getProperty", "()Lcom/norvex/DAFIdentifiers/ResourceID;");
        if (getProperty == nullptr)
            return false;
        const jmethodID getValue = s.Method(cls.get(), "getValue", "()Lcom/norvex/DAFDescriptions/SimpleValue;");
        if (getValue == nullptr)
            return false;
        LocalRef<jobject> property(env, nullptr);
        if (!s.CallObject(javaValue, getProperty, "Cant get property for PropertyValue", property))
            return false;
        if (!setResourceId(env, property.get(), value.property))
            return s.Fail("Cant set ResourceID in PropertyValue");
        LocalRef<jobject> simple(env, nullptr);
        if (!s.CallObject(javaValue, getValue, "Cant get value for PropertyValue", simple))
            return false;
        if (!setSimpleValue(env, simple.get(), value.value))
            return s.Fail("Cant set Value in PropertyValue");
        return true;
    });
}

jobject getPropertyValueSequence(JNIEnv* env, const PropertyValueSequence& values)
{
    return ConverterFrame(env, "getPropertyValueSequence", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getPropertyValueSequence");
        LocalRef<jclass> cls = s.Class(PROPERTY_VALUE_SEQUENCE);
        if (!cls)
            return nullptr;
        return NewSequence(s, cls.get(), "PropertyValueSequence", "(Lcom/norvex/DAFDescriptions/PropertyValue;)Z",
                           {}, values, [&](const PropertyValue& value) { return getPropertyValue(env, value); });
    });
}

// Appends to values without clearing; each element starts as a fresh PropertyValue, and elements
// read before a failure stay appended.
bool setPropertyValueSequence(JNIEnv* env, jobject javaValues, PropertyValueSequence& values)
{
    return ConverterFrame(env, "setPropertyValueSequence", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setPropertyValueSequence");
        LocalRef<jclass> cls = s.Class(PROPERTY_VALUE_SEQUENCE);
        if (!cls)
            return false;
        return ReadSequence(s, cls.get(), javaValues, "PropertyValueSequence",
                            "(I)Lcom/norvex/DAFDescriptions/PropertyValue;", [&](jobject element) {
                                PropertyValue value;
                                if (!setPropertyValue(env, element, value))
                                    return s.Fail("Can't set PropertyValueSequence");
                                values.push_back(std::move(value));
                                return true;
                            });
    });
}

// ------------------------------------------------------------ descriptions

jobject getResourceDescription(JNIEnv* env, const ResourceDescription& description)
{
    // Sets id before values; the property values become a new Java sequence built by
    // getPropertyValueSequence, and a failure in either part gives null with its setter's text.
    return ConverterFrame(env, "getResourceDescription", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getResourceDescription");
        LocalRef<jclass> cls = s.Class(DESCRIPTION);
        if (!cls)
            return nullptr;
        const jmethodID setId = s.Method(cls.get(), "setId", "(Lcom/norvex/DAFIdentifiers/ResourceID;)V");
        if (setId == nullptr)
            return nullptr;
        const jmethodID setValues =
            s.Method(cls.get(), "setValues", "(Lcom/norvex/DAFDescriptions/PropertyValueSequence;)V");
        if (setValues == nullptr)
            return nullptr;
        const jmethodID ctor = s.Constructor(cls.get(), "ResourceDescription");
        if (ctor == nullptr)
            return nullptr;
        LocalRef<jobject> obj = s.New(cls.get(), ctor, "ResourceDescription");
        if (!obj)
            return nullptr;
        LocalRef<jobject> id(env, getResourceId(env, description.id));
        // The same literal text serves the null identifier and the failed setId call.
        if (!id)
            return s.FailNull("Failure ResourceDescription.setId");
        if (!s.CallVoid(obj.get(), setId, "Failure ResourceDescription.setId", {JObject(id.get())}))
            return nullptr;
        LocalRef<jobject> values(env, getPropertyValueSequence(env, description.values));
        if (!values)
            return s.FailNull("Failure ResourceDescription.setValues");
        if (!s.CallVoid(obj.get(), setValues, "Failure ResourceDescription.setValues", {JObject(values.get())}))
            return nullptr;
        return obj.release();
    });
}

// id is converted before values are read; values are appended to description.values, which is not
// cleared, so a reused record gains the new values after its old ones.
bool setResourceDescription(JNIEnv* env, jobject javaDescription, ResourceDescription& description)
{
    return ConverterFrame(env, "setResourceDescription", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setResourceDescription");
        LocalRef<jclass> cls = s.Class(DESCRIPTION);
        if (!cls)
            return false;
        const jmethodID getId = s.Method(cls.get(), "getId", "()Lcom/norvex/DAFIdentifiers/ResourceID;");
        if (getId == nullptr)
            return false;
        const jmethodID getValues =
            s.Method(cls.get(), "getValues", "()Lcom/norvex/DAFDescriptions/PropertyValueSequence;");
        if (getValues == nullptr)
            return false;
        LocalRef<jobject> id(env, nullptr);
        if (!s.CallObject(javaDescription, getId, Calling("ResourceDescription", "getId"), id))
            return false;
        if (!setResourceId(env, id.get(), description.id))
            return s.Fail("Cant set Value in id");
        LocalRef<jobject> values(env, nullptr);
        if (!s.CallObject(javaDescription, getValues, Calling("ResourceDescription", "getValues"), values))
            return false;
        if (!setPropertyValueSequence(env, values.get(), description.values))
            return s.Fail("Cant set Value in values");
        return true;
    });
}

// Each element is read into a default-made ResourceDescription and appended only when that
// succeeds; descriptions is not cleared first.
bool setResourceDescriptionSequence(JNIEnv* env, jobject javaDescriptions, ResourceDescriptionSequence& descriptions)
{
    return ConverterFrame(env, "setResourceDescriptionSequence", [&]() -> bool {
        const ConvertSteps s = Steps(env, "setResourceDescriptionSequence");
        LocalRef<jclass> cls = s.Class(DESCRIPTION_SEQUENCE);
        if (!cls)
            return false;
        return ReadSequence(s, cls.get(), javaDescriptions, "ResourceDescriptionSequence",
                            "(I)Lcom/norvex/DAFDescriptions/ResourceDescription;", [&](jobject element) {
                                ResourceDescription description;
                                if (!setResourceDescription(env, element, description))
                                    return s.Fail("Can't set setResourceDescriptionSequence");
                                descriptions.push_back(std::move(description));
                                return true;
                            });
    });
}

// Clears the Java sequence before add is looked up, so a missing add method still leaves it empty.
// An empty pointer ends with the cleared sequence and true; otherwise each description is built by
// getResourceDescription and added in order.
bool copyResourceDescriptionSequence(JNIEnv* env, jobject javaDescriptions,
                                     const std::shared_ptr<ResourceDescriptionSequence>& descriptions)
{
    return ConverterFrame(env, "copyResourceDescriptionSequence", [&]() -> bool {
        const ConvertSteps s = Steps(env, "copyResourceDescriptionSequence");
        LocalRef<jclass> cls = s.Class(DESCRIPTION_SEQUENCE);
        if (!cls)
            return false;
        const jmethodID clear = s.Method(cls.get(), "clear", "()V");
        if (clear == nullptr)
            return false;
        if (!s.CallVoid(javaDescriptions, clear, Calling("ResourceDescriptionSequence", "clear")))
            return false;
        const jmethodID add = s.Method(cls.get(), "add", "(Lcom/norvex/DAFDescriptions/ResourceDescription;)Z");
        if (add == nullptr)
            return false;
        if (!descriptions)
            return true;
        // AddEach calls add once per description with the Java object getResourceDescription
        // builds.
        return AddEach(s, javaDescriptions, add, Calling("ResourceDescriptionSequence", "add"), *descriptions,
                       [&](const ResourceDescription& description) { return getResourceDescription(env, description); });
    });
}

// Makes an empty Java sequence with its no-argument constructor and fills it through
// copyResourceDescriptionSequence, so an empty pointer gives an empty Java sequence rather than
// null.
jobject getResourceDescriptionSequence(JNIEnv* env, const std::shared_ptr<ResourceDescriptionSequence>& descriptions)
{
    return ConverterFrame(env, "getResourceDescriptionSequence", [&]() -> jobject {
        const ConvertSteps s = Steps(env, "getResourceDescriptionSequence");
        LocalRef<jclass> cls = s.Class(DESCRIPTION_SEQUENCE);
        if (!cls)
            return nullptr;
        const jmethodID ctor =
            s.Constructor(cls.get(), "ResourceDescriptionSequence", "()V", "Can't find constructor ()V");
        if (ctor == nullptr)
            return nullptr;
        LocalRef<jobject> obj = s.New(cls.get(), ctor, "ResourceDescriptionSequence");
        if (!obj)
            return nullptr;
        // After the copy's own failure, this converter reports its own text, and the new object is
        // not returned.
        if (!copyResourceDescriptionSequence(env, obj.get(), descriptions))
            return s.FailNull("Failed to copyResourceDescriptionSequence");
        return obj.release();
    });
}

// Unlike the single-sequence copy, add is looked up before clear, so a missing add leaves the Java
// sequences untouched. Each inner pointer becomes a new Java sequence through
// getResourceDescriptionSequence, so an empty inner pointer adds an empty sequence.
bool copyResourceDescriptionSequences(JNIEnv* env, jobject javaSequences,
                                      const std::shared_ptr<ResourceDescriptionSequences>& sequences)
{
    return ConverterFrame(env, "copyResourceDescriptionSequences", [&]() -> bool {
        const ConvertSteps s = Steps(env, "copyResourceDescriptionSequences");
        LocalRef<jclass> cls = s.Class(DESCRIPTION_SEQUENCES);
        if (!cls)
            return false;
        const jmethodID add =
            s.Method(cls.get(), "add", "(Lcom/norvex/DAFDescriptions/ResourceDescriptionSequence;)Z");
        if (add == nullptr)
            return false;
        const jmethodID clear = s.Method(cls.get(), "clear", "()V");
        if (clear == nullptr)
            return false;
        if (!s.CallVoid(javaSequences, clear, Calling("ResourceDescriptionSequences", "clear")))
            return false;
        // An empty outer pointer leaves the Java sequences cleared and gives true.
        if (!sequences)
            return true;
        return AddEach(s, javaSequences, add, Calling("ResourceDescriptionSequences", "add"), *sequences,
                       [&](const std::shared_ptr<ResourceDescriptionSequence>& inner) {
                           return getResourceDescriptionSequence(env, inner);
                       });
    });
}

}  // namespace HOLTAR
