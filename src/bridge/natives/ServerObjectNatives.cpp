// Native methods of the server objects DAIS.HSDAObject and DAIS.TSDAObject and
// the life-cycle methods of GDAExtensions.ExtendedGDAObject: connection state,
// connection handlers, sessions and destroy. The aggregated branches take
// handles of the aggregated factories, which the register refuses until they
// exist.
#include <jni.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "bridge/JavaException.h"
#include "bridge/NativeFrame.h"
#include "bridge/ServerConnect.h"
#include "bridge/ServerObjects.h"
#include "platform/export.h"

using namespace HOLTAR;

namespace {

std::string SessionName(JNIEnv* env, jstring name)
{
    std::string text;
    if (name != nullptr && !ReadJavaString(env, name, text))
        throw std::runtime_error("failure converting the session name");
    return text;
}

// A handle of an aggregated factory; none is registered yet.
[[noreturn]] void RefuseAggregated(jlong handle, const HandleKind& kind)
{
    TheObjectRegister().lookup(handle, kind);
    throw std::runtime_error(std::string("Aggregated server objects are not available: ") + kind.name);
}

void DestroyHSDA(void* object)
{
    auto* hsda = static_cast<DAIS::HSDAObject*>(object);
    DestroyHSDAObject(hsda);
}

void DestroyTSDA(void* object)
{
    auto* tsda = static_cast<DAIS::TSDAObject*>(object);
    DestroyTSDAObject(&tsda);
}

void ReleaseGDA(void* object)
{
    auto* gda = static_cast<GDA::ExtendedGDAObject*>(object);
    ReleaseGDAObject(gda);
}

jboolean ValidState(JNIEnv* env, const char* exportName, jlong handle, const HandleKind& kind)
{
    return NativeFrame(env, exportName, [&]() -> jboolean {
        const ServerCall call(handle, kind);
        return call.Connection().validState() ? JNI_TRUE : JNI_FALSE;
    });
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- DAIS.HSDAObject

HOLTAR_EXPORT jboolean JNICALL Java_com_norvex_DAIS_HSDAObject__1validState(JNIEnv* env, jclass, jlong handle)
{
    return ValidState(env, "Java_com_norvex_DAIS_HSDAObject__1validState", handle, Kind::HSDAObject);
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_HSDAObject__1SetConnErrorHandler(JNIEnv* env, jclass, jlong handle,
                                                                                 jobject handler)
{
    return NativeFrame(env, "Java_com_norvex_DAIS_HSDAObject__1SetConnErrorHandler",
                       [&] { return SetConnErrorHandler(env, handle, Kind::HSDAObject, handler); });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_HSDAObject__1SetConnRestoreHandler(JNIEnv* env, jclass,
                                                                                   jlong handle, jobject handler)
{
    return NativeFrame(env, "Java_com_norvex_DAIS_HSDAObject__1SetConnRestoreHandler",
                       [&] { return SetConnRestoreHandler(env, handle, Kind::HSDAObject, handler); });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_HSDAObject__1create_1data_1access_1session(JNIEnv* env, jclass,
                                                                                           jboolean aggregated,
                                                                                           jlong handle, jstring name)
{
    return NativeFrame<Catches<DAIS::DataAccess::Group::DuplicateName>>(
        env, "Java_com_norvex_DAIS_HSDAObject__1create_1data_1access_1session", [&]() -> jlong {
            if (aggregated)
                RefuseAggregated(handle, Kind::AggregatedHSDA);
            const ServerCall call(handle, Kind::HSDAObject);
            MemoryStatus("before", "create_data_access_session");
            auto box = std::make_shared<SessionBox>();
            box->dataAccess = call.DataAccess().create_data_access_session(SessionName(env, name));
            MemoryStatus("after", "create_data_access_session");
            if (!box->dataAccess)
                throw std::runtime_error("No data access session was made");
            return RegisterSession(std::move(box));
        });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_DAIS_HSDAObject__1DestroyHSDAObject(JNIEnv* env, jclass,
                                                                              jboolean aggregated, jlong handle,
                                                                              jlong errorHandler, jlong restoreHandler)
{
    NativeFrame(env, "Java_com_norvex_DAIS_HSDAObject__1DestroyHSDAObject", [&] {
        if (aggregated)
            RefuseAggregated(handle, Kind::AggregatedHSDA);
        DestroyServerObject(handle, Kind::HSDAObject, errorHandler, restoreHandler, &DestroyHSDA);
    });
}

// ---------------------------------------------------------------- DAIS.TSDAObject

HOLTAR_EXPORT jboolean JNICALL Java_com_norvex_DAIS_TSDAObject__1validState(JNIEnv* env, jclass, jlong handle)
{
    return ValidState(env, "Java_com_norvex_DAIS_TSDAObject__1validState", handle, Kind::TSDAObject);
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_TSDAObject__1SetConnErrorHandler(JNIEnv* env, jclass, jlong handle,
                                                                                 jobject handler)
{
    return NativeFrame(env, "Java_com_norvex_DAIS_TSDAObject__1SetConnErrorHandler",
                       [&] { return SetConnErrorHandler(env, handle, Kind::TSDAObject, handler); });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_TSDAObject__1SetConnRestoreHandler(JNIEnv* env, jclass,
                                                                                   jlong handle, jobject handler)
{
    return NativeFrame(env, "Java_com_norvex_DAIS_TSDAObject__1SetConnRestoreHandler",
                       [&] { return SetConnRestoreHandler(env, handle, Kind::TSDAObject, handler); });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_TSDAObject__1create_1historical_1data_1access_1session(
    JNIEnv* env, jclass, jboolean aggregated, jlong handle, jstring name)
{
    return NativeFrame<Catches<DAIS::DataAccess::Group::DuplicateName>>(
        env, "Java_com_norvex_DAIS_TSDAObject__1create_1historical_1data_1access_1session", [&]() -> jlong {
            if (aggregated)
                RefuseAggregated(handle, Kind::AggregatedTSDA);
            const ServerCall call(handle, Kind::TSDAObject);
            MemoryStatus("before", "create_historical_data_access_session");
            auto box = std::make_shared<SessionBox>();
            box->historical = call.Historical().create_historical_data_access_session(SessionName(env, name));
            MemoryStatus("after", "create_historical_data_access_session");
            if (!box->historical)
                throw std::runtime_error("No historical session was made");
            return RegisterSession(std::move(box));
        });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_DAIS_TSDAObject__1DestroyTSDAObject(JNIEnv* env, jclass,
                                                                              jboolean aggregated, jlong handle,
                                                                              jlong errorHandler, jlong restoreHandler)
{
    NativeFrame(env, "Java_com_norvex_DAIS_TSDAObject__1DestroyTSDAObject", [&] {
        if (aggregated)
            RefuseAggregated(handle, Kind::AggregatedTSDA);
        DestroyServerObject(handle, Kind::TSDAObject, errorHandler, restoreHandler, &DestroyTSDA);
    });
}

// ---------------------------------------------------------------- GDAExtensions.ExtendedGDAObject

HOLTAR_EXPORT jboolean JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1validState(JNIEnv* env, jclass,
                                                                                           jlong handle)
{
    return ValidState(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1validState", handle,
                      Kind::ExtendedGDAObject);
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1setConnErrorHandler(JNIEnv* env,
                                                                                                 jclass,
                                                                                                 jlong handle,
                                                                                                 jobject handler)
{
    return NativeFrame(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1setConnErrorHandler",
                       [&] { return SetConnErrorHandler(env, handle, Kind::ExtendedGDAObject, handler); });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1setConnRestoreHandler(JNIEnv* env,
                                                                                                   jclass,
                                                                                                   jlong handle,
                                                                                                   jobject handler)
{
    return NativeFrame(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1setConnRestoreHandler",
                       [&] { return SetConnRestoreHandler(env, handle, Kind::ExtendedGDAObject, handler); });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1DestroyExtendedGDAObject(
    JNIEnv* env, jclass, jlong handle, jlong errorHandler, jlong restoreHandler)
{
    NativeFrame(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1DestroyExtendedGDAObject", [&] {
        DestroyServerObject(handle, Kind::ExtendedGDAObject, errorHandler, restoreHandler, &ReleaseGDA);
    });
}

}  // extern "C"
