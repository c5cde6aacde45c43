// Native methods of the server objects DAIS.HSDAObject and DAIS.TSDAObject and
// the life-cycle methods of GDAExtensions.ExtendedGDAObject: connection state,
// the HSDA status, connection handlers, sessions and destroy. The aggregated
// branches take handles of the aggregated factories; a flag that does not
// match the handle's kind is refused by the register.
#include <jni.h>

#include <stdexcept>
#include <string>

#include "bridge/AggregatedHandles.h"
#include "bridge/DAISJNIUtil.h"
#include "bridge/JavaException.h"
#include "bridge/NativeFrame.h"
#include "bridge/ServerObjects.h"
#include "platform/export.h"

using namespace HOLTAR;

namespace {

// A Java null gives an empty name rather than a failure. Only a failed conversion throws, out of
// the calling frame's block.
std::string SessionName(JNIEnv* env, jstring name)
{
    std::string text;
    if (name != nullptr && !ReadJavaString(env, name, text))
        throw std::runtime_error("failure converting the session name");
    return text;
}

// Shared by the three validState exports. They take no aggregated flag, so the handle is always
// looked up under the fixed plain kind that each one passes.
jboolean ValidState(JNIEnv* env, const char* exportName, jlong handle, const HandleKind& kind)
{
    return NativeFrame(env, exportName, [&]() -> jboolean {
        // The handle is resolved against the kind before the connection is asked for its state.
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

HOLTAR_EXPORT jobject JNICALL Java_com_norvex_DAIS_HSDAObject__1status(JNIEnv* env, jclass, jboolean aggregated,
                                                                     jlong handle)
{
    return NativeFrame(env, "Java_com_norvex_DAIS_HSDAObject__1status", [&]() -> jobject {
        // HSDAKind turns the flag into the plain or the aggregated kind, so handles from both HSDA
        // factories are accepted here.
        const ServerCall call(handle, HSDAKind(aggregated));
        const DAIS::ServerStatus status = call.DataAccess().status();
        // Null with the converter's exception pending when it failed.
        return getServerStatus(env, status);
    });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_HSDAObject__1SetConnErrorHandler(JNIEnv* env, jclass, jlong handle,
                                                                                 jobject handler)
{
    // This method has no aggregated flag, so the handler is always set under the plain HSDA kind.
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
    // Unlike the other calls in this file, DuplicateName is listed for the frame through Catches.
    // Reading the name inside the block sends a conversion failure through the same frame.
    return NativeFrame<Catches<DAIS::DataAccess::Group::DuplicateName>>(
        env, "Java_com_norvex_DAIS_HSDAObject__1create_1data_1access_1session", [&]() -> jlong {
            return CreateDataAccessSession(handle, HSDAKind(aggregated), SessionName(env, name));
        });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_DAIS_HSDAObject__1DestroyHSDAObject(JNIEnv* env, jclass,
                                                                              jboolean aggregated, jlong handle,
                                                                              jlong errorHandler, jlong restoreHandler)
{
    // Runs inside a frame even though it returns nothing, so a failure in the release or the
    // destroy still goes through the frame.
    NativeFrame(env, "Java_com_norvex_DAIS_HSDAObject__1DestroyHSDAObject", [&] {
        // An aggregated handle is released without its handler handles.
        if (aggregated)
            ReleaseAggregatedHSDA(handle);
        else
            DestroyHSDAServer(handle, errorHandler, restoreHandler);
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
    // As for HSDA, the handler is always set under the plain TSDA kind.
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
    // Same as the HSDA session, but with the TSDA kinds and a historical session.
    return NativeFrame<Catches<DAIS::DataAccess::Group::DuplicateName>>(
        env, "Java_com_norvex_DAIS_TSDAObject__1create_1historical_1data_1access_1session", [&]() -> jlong {
            return CreateHistoricalSession(handle, TSDAKind(aggregated), SessionName(env, name));
        });
}

HOLTAR_EXPORT void JNICALL Java_com_norvex_DAIS_TSDAObject__1DestroyTSDAObject(JNIEnv* env, jclass,
                                                                              jboolean aggregated, jlong handle,
                                                                              jlong errorHandler, jlong restoreHandler)
{
    NativeFrame(env, "Java_com_norvex_DAIS_TSDAObject__1DestroyTSDAObject", [&] {
        // As for HSDA, the handler handles are passed only to the plain destroy.
        if (aggregated)
            ReleaseAggregatedTSDA(handle);
        else
            DestroyTSDAServer(handle, errorHandler, restoreHandler);
    });
}

// ---------------------------------------------------------------- GDAExtensions.ExtendedGDAObject

HOLTAR_EXPORT jboolean JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1validState(JNIEnv* env, jclass,
                                                                                           jlong handle)
{
    // The GDA object is only ever looked up under its plain kind, so neither this method nor those
    // below take an aggregated flag.
    return ValidState(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1validState", handle,
                      Kind::ExtendedGDAObject);
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1setConnErrorHandler(JNIEnv* env,
                                                                                                 jclass,
                                                                                                 jlong handle,
                                                                                                 jobject handler)
{
    // Set under the ExtendedGDAObject kind, the only kind the GDA factories register.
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
    // Always the plain destroy, because the GDA factories register no aggregated objects.
    NativeFrame(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1DestroyExtendedGDAObject", [&] {
        DestroyGDAServer(handle, errorHandler, restoreHandler);
    });
}

}  // extern "C"
