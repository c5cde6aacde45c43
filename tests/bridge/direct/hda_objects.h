// Building the historical Java objects of the bridge's tests: dates,
// calendars, qualities, intervals, values, updates, processed references and
// set-ups (by path). Each call checks its JNI steps as java_objects.h does.
#pragma once

#include <jni.h>

#include "bridge/JNIUtil.h"
#include "java_objects.h"

namespace holtar_test::hda {

inline jobject date(JNIEnv* env, jlong ms)
{
    jclass c = java::checked(env, env->FindClass("java/util/Date"));
    const jmethodID ctor = java::checked(env, env->GetMethodID(c, "<init>", "(J)V"));
    jobject d = java::checked(env, env->NewObject(c, ctor, ms));
    env->DeleteLocalRef(c);
    return d;
}

inline jobject calendar(JNIEnv* env, jlong ms)
{
    jobject c = java::make(env, "java/util/GregorianCalendar");
    java::call(env, c, "setTimeInMillis", "(J)V", {java::J(ms)});
    return c;
}

inline jobject quality(JNIEnv* env, jlong opc, jlong user)
{
    jobject q = java::make(env, "com/norvex/DAIS/Quality");
    java::call(env, q, "setOpc_quality", "(J)V", {java::J(opc)});
    java::call(env, q, "setUser_quality", "(J)V", {java::J(user)});
    return q;
}

inline jobject interval(JNIEnv* env, jobject start, jobject end)
{
    jobject i = java::make(env, "com/norvex/DAIS/HDA/TimeInterval");
    java::call(env, i, "setStart", "(Ljava/util/Calendar;)V", {java::L(start)});
    java::call(env, i, "setEnd", "(Ljava/util/Calendar;)V", {java::L(end)});
    return i;
}

inline jobject processed_ref(JNIEnv* env, jlong aggregate, jlong server)
{
    jobject r = java::make(env, "com/norvex/DAIS/HDA/ValueIO/ProcessedRef");
    java::call(env, r, "setAggregate_id", "(J)V", {java::J(aggregate)});
    java::call(env, r, "setServer_handle", "(J)V", {java::J(server)});
    return r;
}

// A Java value of class cls (a test subclass whose getter throws, say); any part may be null.
inline jobject value(JNIEnv* env, jobject simple, jobject time, jobject q,
                     const char* cls = "com/norvex/DAIS/HDA/Value")
{
    jobject v = java::make(env, cls);
    java::call(env, v, "setSimple_value", "(Lcom/norvex/DAFDescriptions/SimpleValue;)V", {java::L(simple)});
    java::call(env, v, "setTime_stamp", "(Ljava/util/Date;)V", {java::L(time)});
    java::call(env, v, "setQuality", "(Lcom/norvex/DAIS/Quality;)V", {java::L(q)});
    return v;
}

// A double at ms with quality 0xC0.
inline jobject double_value(JNIEnv* env, double d, jlong ms)
{
    SimpleValue sv;
    sv.type = SV_DOUBLE;
    sv.v.double_value = d;
    return value(env, HOLTAR::getSimpleValue(env, sv), date(env, ms), quality(env, 0xC0, 0));
}

inline jobject update(JNIEnv* env, jlong server, jobject v)
{
    jobject u = java::make(env, "com/norvex/DAIS/HDA/ValueIO/Update");
    java::call(env, u, "setServer_handle", "(J)V", {java::J(server)});
    java::call(env, u, "setItem_value", "(Lcom/norvex/DAIS/HDA/Value;)V", {java::L(v)});
    return u;
}

// An identification by path (type 1, null identifiers).
inline jobject path_id(JNIEnv* env, const char* path)
{
    jobject item = java::make(env, "com/norvex/DAIS/ItemID");
    const char* const idSetter = "(Lcom/norvex/DAFIdentifiers/ResourceID;)V";
    java::call(env, item, "setProperty", idSetter, {java::L(HOLTAR::getResourceId(env, HOLTAR::ResourceID{}))});
    java::call(env, item, "setResource", idSetter, {java::L(HOLTAR::getResourceId(env, HOLTAR::ResourceID{}))});
    jobject tag = java::make(env, "com/norvex/DAIS/ServerItemIdentification_tagItem");
    java::call(env, tag, "setItem", "(Lcom/norvex/DAIS/ItemID;)V", {java::L(item)});
    java::call(env, tag, "setPathName", "(Ljava/lang/String;)V", {java::L(env->NewStringUTF(path))});
    jobject id = java::make(env, "com/norvex/DAIS/ServerItemIdentification");
    java::call(env, id, "setType", "(I)V", {java::I(1)});
    java::call(env, id, "setI", "(Lcom/norvex/DAIS/ServerItemIdentification_tagItem;)V", {java::L(tag)});
    return id;
}

inline jobject set_up(JNIEnv* env, jobject id, jlong client)
{
    jobject s = java::make(env, "com/norvex/DAIS/HDA/SetUp");
    java::call(env, s, "setServer_id", "(Lcom/norvex/DAIS/ServerItemIdentification;)V", {java::L(id)});
    java::call(env, s, "setClient_handle", "(J)V", {java::J(client)});
    return s;
}

}  // namespace holtar_test::hda
