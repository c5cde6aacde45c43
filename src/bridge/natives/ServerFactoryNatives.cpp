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
// The Java arguments of the HSDA and TSDA factories, in their order.
struct DataFactoryArgs {
    jstring initialContext;
    jint authType;
    jstring authParam;
    jstring serviceId;
    jstring servicePath;
    jstring userName;
    jstring password;
    jstring clientUser;
};

// The HSDA and TSDA factories: the arguments copied, the bus configured, the
// client object made between the memory-status lines and registered.
jlong MakeDataServerObject(JNIEnv* env, const char* exportName, const char* operation, const DataFactoryArgs& a,
                           const char* configFailure,
                           const void* (*connect)(const std::string& id, const std::string& path, const std::string& user),
                           const HandleKind& kind)
{
    return NativeFrame(env, exportName, [&]() -> jlong {
        BusArgs bus;
        FactoryArg id, path, user;
        CopyFactoryArg(env, a.initialContext, bus.initialContext, "initialContext");
        CopyFactoryArg(env, a.authParam, bus.authParam, "authParam");
        CopyFactoryArg(env, a.serviceId, id, "serviceId");
        CopyFactoryArg(env, a.servicePath, path, "servicePath");
        CopyFactoryArg(env, a.userName, bus.userName, "userName");
        CopyFactoryArg(env, a.password, bus.password, "password");
        CopyFactoryArg(env, a.clientUser, user, "clientUser");
        ConfigureBus(bus, a.authType, configFailure);
        MemoryStatus("before", operation);
        const void* object = connect(id.Str(), path.Str(), user.Str());
        MemoryStatus("after", operation);
        return object != nullptr ? RegisterServerObject(object, kind) : 0;
    });
}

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
    return MakeDataServerObject(env, "Java_com_norvex_DAIS_HSDAObject__1GetPYLHSDAObject", "GetPYLHSDAObject",
                                {initialContext, authType, authParam, serviceId, servicePath, userName, password,
                                 clientUser},
                                "Can't connect to HSDA Server - Failure initializing ZEB configuration",
                                [](const std::string& id, const std::string& path, const std::string& user) -> const void* {
                                    return initPYLHSDAZeb(id, path, user);
                                },
                                Kind::HSDAObject);
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_TSDAObject__1GetPYLTSDAObject(
    JNIEnv* env, jclass, jstring initialContext, jint authType, jstring authParam, jstring serviceId,
    jstring servicePath, jstring userName, jstring password, jstring clientUser)
{
    return MakeDataServerObject(env, "Java_com_norvex_DAIS_TSDAObject__1GetPYLTSDAObject", "GetPYLTSDAObject",
                                {initialContext, authType, authParam, serviceId, servicePath, userName, password,
                                 clientUser},
                                "Error:  Could not get TSDA Object - Failure initializing ZEB configuration",
                                [](const std::string& id, const std::string& path, const std::string& user) -> const void* {
                                    return initPYLTSDAZeb(id, path, user);
                                },
                                Kind::TSDAObject);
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
