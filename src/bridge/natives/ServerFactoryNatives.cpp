// The factories of the plain server objects: DAIS.HSDAObject._GetPYLHSDAObject,
// DAIS.TSDAObject._GetPYLTSDAObject and the two of
// GDAExtensions.ExtendedGDAObject. Each configures the bus once per process,
// connects a client object of one bus server and returns its handle (0 when
// a TSDA or GDA connect failed; a failed HSDA connect throws).
#include <jni.h>

#include <stdexcept>
#include <string>

#include "bridge/BusParams.h"
#include "bridge/JNILog.h"
#include "bridge/NativeFrame.h"
#include "bridge/ServerConnect.h"
#include "bridge/ServerObjects.h"
#include "platform/export.h"

static const char* const thisFileName = __FILE__;

using namespace HOLTAR;

namespace {

// One string argument copied into its 256-byte buffer; a Java null is kept
// apart from an empty text.
struct FactoryArg {
    char text[256] = {};
    bool given = false;
    const char* OrNull() const { return given ? text : nullptr; }
    std::string Str() const { return text; }
};

void CopyFactoryArg(JNIEnv* env, jstring value, FactoryArg& out, const char* name)
{
    out.given = value != nullptr;
    if (!CopyJavaString(env, value, out.text, sizeof out.text, name))
        throw std::runtime_error(std::string("failure converting ") + name);
}

// The bus arguments every factory takes.
struct BusArgs {
    FactoryArg initialContext, authParam, userName, password;
};

void ConfigureBus(const BusArgs& a, jint authType, const char* failure)
{
    if (!SetZEBConfig(a.initialContext.OrNull(), static_cast<uint32_t>(authType), a.authParam.OrNull(),
                      a.userName.OrNull(), a.password.OrNull())) {
        JNI_LOG_ERR("HOLTAR::SetZEBConfig() failure");
        throw std::runtime_error(failure);
    }
}

// The two GDA factories; clientInfo null for the one without it.
jlong MakeGDAObject(JNIEnv* env, const char* exportName, const char* operation, jstring initialContext,
                    jint authType, jstring authParam, jstring serviceId, jstring servicePath, const jstring* clientInfo,
                    jstring eventQueue, jstring userName, jstring password)
{
    return NativeFrame(env, exportName, [&]() -> jlong {
        BusArgs bus;
        FactoryArg id, path, info, queue;
        CopyFactoryArg(env, initialContext, bus.initialContext, "initialContext");
        CopyFactoryArg(env, authParam, bus.authParam, "authParam");
        CopyFactoryArg(env, serviceId, id, "serviceId");
        CopyFactoryArg(env, servicePath, path, "servicePath");
        if (clientInfo != nullptr)
            CopyFactoryArg(env, *clientInfo, info, "clientInfo");
        CopyFactoryArg(env, eventQueue, queue, "eventQueue");
        JNI_LOG_FLOW("GDAChangeEventQueue = %s", queue.text);
        CopyFactoryArg(env, userName, bus.userName, "userName");
        CopyFactoryArg(env, password, bus.password, "password");
        ConfigureBus(bus, authType, "Error:  Could not get GDA Object - Failure initializing ZEB configuration");
        MemoryStatus("before", operation);
        GDA::ExtendedGDAObject* object = initPYLZeb(id.Str(), path.Str(), queue.Str(),
                                                    clientInfo != nullptr ? info.Str() : "GDA call from HOLTAR DLL");
        MemoryStatus("after", operation);
        return object != nullptr ? RegisterServerObject(object, Kind::ExtendedGDAObject) : 0;
    });
}

}  // namespace

extern "C" {

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_HSDAObject__1GetPYLHSDAObject(
    JNIEnv* env, jclass, jstring initialContext, jint authType, jstring authParam, jstring serviceId,
    jstring servicePath, jstring userName, jstring password, jstring clientUser)
{
    return NativeFrame(env, "Java_com_norvex_DAIS_HSDAObject__1GetPYLHSDAObject", [&]() -> jlong {
        BusArgs bus;
        FactoryArg id, path, user;
        CopyFactoryArg(env, initialContext, bus.initialContext, "initialContext");
        CopyFactoryArg(env, authParam, bus.authParam, "authParam");
        CopyFactoryArg(env, serviceId, id, "serviceId");
        CopyFactoryArg(env, servicePath, path, "servicePath");
        CopyFactoryArg(env, userName, bus.userName, "userName");
        CopyFactoryArg(env, password, bus.password, "password");
        CopyFactoryArg(env, clientUser, user, "clientUser");
        ConfigureBus(bus, authType, "Can't connect to HSDA Server - Failure initializing ZEB configuration");
        MemoryStatus("before", "GetPYLHSDAObject");
        DAIS::HSDAObject* object = initPYLHSDAZeb(id.Str(), path.Str(), user.Str());
        MemoryStatus("after", "GetPYLHSDAObject");
        return object != nullptr ? RegisterServerObject(object, Kind::HSDAObject) : 0;
    });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_TSDAObject__1GetPYLTSDAObject(
    JNIEnv* env, jclass, jstring initialContext, jint authType, jstring authParam, jstring serviceId,
    jstring servicePath, jstring userName, jstring password, jstring clientUser)
{
    return NativeFrame(env, "Java_com_norvex_DAIS_TSDAObject__1GetPYLTSDAObject", [&]() -> jlong {
        BusArgs bus;
        FactoryArg id, path, user;
        CopyFactoryArg(env, initialContext, bus.initialContext, "initialContext");
        CopyFactoryArg(env, authParam, bus.authParam, "authParam");
        CopyFactoryArg(env, serviceId, id, "serviceId");
        CopyFactoryArg(env, servicePath, path, "servicePath");
        CopyFactoryArg(env, userName, bus.userName, "userName");
        CopyFactoryArg(env, password, bus.password, "password");
        CopyFactoryArg(env, clientUser, user, "clientUser");
        ConfigureBus(bus, authType, "Error:  Could not get TSDA Object - Failure initializing ZEB configuration");
        MemoryStatus("before", "GetPYLTSDAObject");
        DAIS::TSDAObject* object = initPYLTSDAZeb(id.Str(), path.Str(), user.Str());
        MemoryStatus("after", "GetPYLTSDAObject");
        return object != nullptr ? RegisterServerObject(object, Kind::TSDAObject) : 0;
    });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1GetPYLExtendedGDAObject(
    JNIEnv* env, jclass, jstring initialContext, jint authType, jstring authParam, jstring serviceId,
    jstring servicePath, jstring eventQueue, jstring userName, jstring password)
{
    return MakeGDAObject(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1GetPYLExtendedGDAObject",
                         "GetPYLExtendedGDAObject", initialContext, authType, authParam, serviceId, servicePath,
                         nullptr, eventQueue, userName, password);
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1GetPYLExtendedGDAObjectext(
    JNIEnv* env, jclass, jstring initialContext, jint authType, jstring authParam, jstring serviceId,
    jstring servicePath, jstring clientInfo, jstring eventQueue, jstring userName, jstring password)
{
    return MakeGDAObject(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1GetPYLExtendedGDAObjectext",
                         "GetPYLExtendedGDAObjectext", initialContext, authType, authParam, serviceId, servicePath,
                         &clientInfo, eventQueue, userName, password);
}

}  // extern "C"
