// The factories of the plain server objects: DAIS.HSDAObject._GetPYLHSDAObject,
// DAIS.TSDAObject._GetPYLTSDAObject and the two of
// GDAExtensions.ExtendedGDAObject. Each configures the bus once per process,
// connects a client object of one bus server and returns its handle (0 when
// a TSDA or GDA connect failed; a failed HSDA connect throws). Also the
// factories of the aggregated objects, DAIS.HSDAObject._GetPYLAggregatedHSDAObject
// and DAIS.TSDAObject._GetPYLAggregatedTSDAObject, which get the client user's
// wrapper of the shared aggregated server on a worker thread of their own.
#include <jni.h>

#include <stdexcept>
#include <string>

#include "bridge/AggregatedConnect.h"
#include "bridge/AggregatedHandles.h"
#include "bridge/BusParams.h"
#include "bridge/JNILog.h"
#include "bridge/JavaException.h"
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
    // Zero-filled, so a buffer the copy never writes reads as an empty text.
    char text[256] = {};
    // False only for a Java null; the buffer is still handed to the copy in that case.
    bool given = false;
    // A Java null reaches the bus configuration as a null pointer, which keeps an absent value
    // apart from an empty one.
    const char* OrNull() const { return given ? text : nullptr; }
    // Unlike OrNull, this does not keep null apart: callers get the buffer's text either way.
    std::string Str() const { return text; }
};

// given is set before the copy, so it matches the Java argument even when the copy fails. A failed
// copy throws out of the calling block with the argument's name, so later arguments are not copied
// and the bus is not configured.
void CopyFactoryArg(JNIEnv* env, jstring value, FactoryArg& out, const char* name)
{
    out.given = value != nullptr;
    if (!CopyJavaString(env, value, out.text, sizeof out.text, name))
        throw std::runtime_error(std::string("failure converting ") + name);
}

// The bus arguments every factory takes.
struct BusArgs {
    // The four texts that the bus configuration takes, kept apart from each factory's own
    // arguments.
    FactoryArg initialContext, authParam, userName, password;
};

// A failure is logged here and thrown with the factory's own message, so the caller's block stops
// before any connect. authType is reinterpreted as unsigned, so a negative Java int arrives as a
// large value.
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
    // Goes to the connect call, not to the bus configuration.
    jstring clientUser;
};

// The HSDA and TSDA factories: the arguments copied, the bus configured, the
// client object made between the memory-status lines and registered.
jlong MakeDataServerObject(JNIEnv* env, const char* exportName, const char* operation, const DataFactoryArgs& a,
                           const char* configFailure,
                           const void* (*connect)(const std::string& id, const std::string& path, const std::string& user),
                           const HandleKind& kind)
{
    // Every argument is copied before the bus is configured, so a bad string fails the call
    // without touching the configuration. A null object yields 0 with no exception raised in this
    // block; otherwise the object is registered under the given kind and its handle returned.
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
        // The object comes back untyped, so the kind passed in is what records which server it is.
        const void* object = connect(id.Str(), path.Str(), user.Str());
        MemoryStatus("after", operation);
        return object != nullptr ? RegisterServerObject(object, kind) : 0;
    });
}

// clientInfo is a pointer so that the factory with no such Java parameter can pass null. Arguments
// are copied in Java order, and the bus is configured before the connect.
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
        // Without clientInfo the info buffer is never copied into or read.
        if (clientInfo != nullptr)
            CopyFactoryArg(env, *clientInfo, info, "clientInfo");
        CopyFactoryArg(env, eventQueue, queue, "eventQueue");
        // Logged right after its copy and before the bus is configured, so it appears even when
        // configuration fails.
        JNI_LOG_FLOW("GDAChangeEventQueue = %s", queue.text);
        CopyFactoryArg(env, userName, bus.userName, "userName");
        CopyFactoryArg(env, password, bus.password, "password");
        ConfigureBus(bus, authType, "Error:  Could not get GDA Object - Failure initializing ZEB configuration");
        MemoryStatus("before", operation);
        GDA::ExtendedGDAObject* object = initPYLZeb(id.Str(), path.Str(), queue.Str(),
                                                    clientInfo != nullptr ? info.Str() : "GDA call from HOLTAR DLL");
        MemoryStatus("after", operation);
        // Registered as an ExtendedGDAObject whichever of the two GDA factories ran; a null object
        // gives 0.
        return object != nullptr ? RegisterServerObject(object, Kind::ExtendedGDAObject) : 0;
    });
}

// The Java arguments of the aggregated factories, in their order; name is the
// model pair (HSDA) or the application (TSDA).
struct AggregatedFactoryArgs {
    jstring initialContext;
    jint authType;
    jstring authParam;
    jstring name;
    jstring dataSource;
    jstring dbUser;
    jstring dbPassword;
    jstring userName;
    jstring password;
    jstring clientUser;
};

// The aggregated factories: the arguments copied, the bus configured, the
// worker run with its block between the memory-status lines, and its result
// registered; no result: the block's error text thrown as it stands.
jlong MakeAggregatedObject(JNIEnv* env, const char* exportName, const char* operation,
                           const AggregatedFactoryArgs& a, const char* configFailure, unsigned (*worker)(void*),
                           jlong (*registerResult)(void* result))
{
    // Works like the data factories, except that the connection data goes into a block that the
    // worker leaves holding either a result or an error text.
    return NativeFrame(env, exportName, [&]() -> jlong {
        BusArgs bus;
        FactoryArg name, dataSource, dbUser, dbPassword, user;
        CopyFactoryArg(env, a.initialContext, bus.initialContext, "initialContext");
        CopyFactoryArg(env, a.authParam, bus.authParam, "authParam");
        CopyFactoryArg(env, a.name, name, "name");
        CopyFactoryArg(env, a.dataSource, dataSource, "dataSource");
        CopyFactoryArg(env, a.dbUser, dbUser, "dbUser");
        CopyFactoryArg(env, a.dbPassword, dbPassword, "dbPassword");
        CopyFactoryArg(env, a.userName, bus.userName, "userName");
        CopyFactoryArg(env, a.password, bus.password, "password");
        CopyFactoryArg(env, a.clientUser, user, "clientUser");
        ConfigureBus(bus, a.authType, configFailure);
        AggregatedConnectBlock block;
        // Passes the buffers' texts, not OrNull, so a Java null among these arrives as the
        // buffer's text rather than as a null pointer.
        FillAggregatedConnectBlock(block, name.text, dataSource.text, dbUser.text, dbPassword.text, user.text);
        MemoryStatus("before", operation);
        // The block is read right after this call, so it must hold the worker's outcome by then.
        RunAggregatedConnect(worker, block);
        MemoryStatus("after", operation);
        // The result is untyped; registerResult casts it to the server type of its own factory.
        if (block.result != nullptr)
            return registerResult(block.result);
        JNI_LOG_ERR("%s", block.error);
        // Unlike a null from the data factories, a missing aggregated result becomes a Java
        // exception named by the export. The 0 is returned alongside the pending exception.
        ThrowJavaException(env, exportName, block.error, "java/lang/Exception");
        return 0;
    });
}

}  // namespace

extern "C" {

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_HSDAObject__1GetPYLHSDAObject(
    JNIEnv* env, jclass, jstring initialContext, jint authType, jstring authParam, jstring serviceId,
    jstring servicePath, jstring userName, jstring password, jstring clientUser)
{
    // The captureless lambda converts to the connect function pointer and erases the HSDA object's
    // type to const void*. Kind::HSDAObject is what records it for the register.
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
    // Same shape as the HSDA factory; only the connect, the configuration failure text and the
    // kind differ.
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
    // Passing nullptr for clientInfo selects the fixed client text.
    return MakeGDAObject(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1GetPYLExtendedGDAObject",
                         "GetPYLExtendedGDAObject", initialContext, authType, authParam, serviceId, servicePath,
                         nullptr, eventQueue, userName, password);
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_GDAExtensions_ExtendedGDAObject__1GetPYLExtendedGDAObjectext(
    JNIEnv* env, jclass, jstring initialContext, jint authType, jstring authParam, jstring serviceId,
    jstring servicePath, jstring clientInfo, jstring eventQueue, jstring userName, jstring password)
{
    // The address of the parameter clientInfo stays valid for the whole call, which covers every
    // use MakeGDAObject makes of it.
    return MakeGDAObject(env, "Java_com_norvex_GDAExtensions_ExtendedGDAObject__1GetPYLExtendedGDAObjectext",
                         "GetPYLExtendedGDAObjectext", initialContext, authType, authParam, serviceId, servicePath,
                         &clientInfo, eventQueue, userName, password);
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_HSDAObject__1GetPYLAggregatedHSDAObject(
    JNIEnv* env, jclass, jstring initialContext, jint authType, jstring authParam, jstring pairName,
    jstring dataSource, jstring dbUser, jstring dbPassword, jstring userName, jstring password, jstring clientUser)
{
    // pairName fills the name field. The worker and the cast in the lambda must agree that the
    // result is a DAIS::Server.
    return MakeAggregatedObject(env, "Java_com_norvex_DAIS_HSDAObject__1GetPYLAggregatedHSDAObject",
                                "GetPYLAggregatedHSDAObject",
                                {initialContext, authType, authParam, pairName, dataSource, dbUser, dbPassword,
                                 userName, password, clientUser},
                                "Can't connect to HSDA Server - Failure initializing ZEB configuration",
                                &callPYLHSDAAggregate, [](void* result) -> jlong {
                                    return RegisterAggregatedHSDA(static_cast<DAIS::Server*>(result));
                                });
}

HOLTAR_EXPORT jlong JNICALL Java_com_norvex_DAIS_TSDAObject__1GetPYLAggregatedTSDAObject(
    JNIEnv* env, jclass, jstring initialContext, jint authType, jstring authParam, jstring appName,
    jstring dataSource, jstring dbUser, jstring dbPassword, jstring userName, jstring password, jstring clientUser)
{
    // appName fills the name field; here the result is taken as a DAIS::HDAServer.
    return MakeAggregatedObject(env, "Java_com_norvex_DAIS_TSDAObject__1GetPYLAggregatedTSDAObject",
                                "GetPYLAggregatedTSDAObject",
                                {initialContext, authType, authParam, appName, dataSource, dbUser, dbPassword,
                                 userName, password, clientUser},
                                "Error:  Could not get TSDA Object - Failure initializing ZEB configuration",
                                &callPYLTSDAAggregate, [](void* result) -> jlong {
                                    return RegisterAggregatedTSDA(static_cast<DAIS::HDAServer*>(result));
                                });
}

}  // extern "C"
