// The natives of the Java demo's demo.SimulatedBus: the demo's simulated
// bus (registrar, session managers, HSDA, TSDA and GDA servers) started and
// stopped in the JVM's process; for the aggregated part, the mapping
// database's remote servers (two paths for some) and the loss of a path. In-process the services reach the broker
// inside libHOLTAR.so through its door; over RabbitMQ they connect to the
// node the library uses.
#include <jni.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "demo_bus.h"
#include "demo_services.h"
#include "jni_text.h"
#include "library_door.h"
#include "mapdb/mapped_bus.h"
#include "mapdb/mapped_db.h"

namespace {

struct RunningBus {
    std::unique_ptr<holtar_demo::DemoBus> bus;
    holtar_demo::RealtimeService realtime;
    holtar_demo::HistoryService history;
    holtar_demo::ModelService model;
    std::unique_ptr<mapdb_test::MappedRemoteServers> remotes;

    ~RunningBus()
    {
        remotes.reset();
        model = {};
        history = {};
        realtime = {};
        bus.reset();
    }
};

std::mutex g_busMutex;
std::unique_ptr<RunningBus> g_bus; // guarded by g_busMutex

// The three services' records as Java sees them: name, id and queue of each.
jobjectArray Records(JNIEnv* env, const RunningBus& running)
{
    const ZEBRegistrar::RegistrationServices::ServiceInfo* infos[] = {&running.realtime.info, &running.history.info,
                                                                      &running.model.info};
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr)
        return nullptr;
    jobjectArray out = env->NewObjectArray(9, stringClass, nullptr);
    jsize i = 0;
    for (const auto* info : infos) {
        for (const std::string& text : {info->name, info->id.ToString(), info->servicePath.GetQueueName()}) {
            if (out == nullptr)
                return nullptr;
            jstring s = env->NewStringUTF(text.c_str());
            if (s == nullptr)
                return nullptr;
            env->SetObjectArrayElement(out, i++, s);
            env->DeleteLocalRef(s);
        }
    }
    return out;
}

} // namespace

// start(library, url, user, password): url "inproc://NAME" runs the services
// on the library's broker NAME (library: the path libHOLTAR.so was loaded
// from); an "amqp://" url runs them on that node with the credentials.
extern "C" JNIEXPORT jobjectArray JNICALL Java_demo_SimulatedBus_start(JNIEnv* env, jclass, jstring library,
                                                                      jstring url, jstring user, jstring password)
{
    const std::string libraryPath = holtar_test::jvm::jni_text(env, library);
    const std::string busUrl = holtar_test::jvm::jni_text(env, url);
    const std::string busUser = holtar_test::jvm::jni_text(env, user);
    const std::string busPassword = holtar_test::jvm::jni_text(env, password);
    std::lock_guard<std::mutex> lock(g_busMutex);
    if (g_bus != nullptr) {
        holtar_test::jvm::throw_illegal_state(env, "the simulated bus is running already");
        return nullptr;
    }
    try {
        std::string simUrl;
        std::string providerUrl = busUrl;
        const std::string inproc = "inproc://";
        if (busUrl.rfind(inproc, 0) == 0) {
            std::string error;
            if (!holtar_test::jvm::open_library_door(libraryPath, error)) {
                holtar_test::jvm::throw_illegal_state(env, error);
                return nullptr;
            }
            simUrl = "holtarlib://" + busUrl.substr(inproc.size());
            providerUrl = simUrl;
        } else {
            simUrl = holtar_demo::UrlWithCredentials(busUrl, busUser, busPassword);
        }
        auto running = std::make_unique<RunningBus>();
        running->bus = std::make_unique<holtar_demo::DemoBus>(providerUrl, simUrl, busUser, busPassword);
        running->realtime = holtar_demo::StartRealtimeService(*running->bus);
        running->history = holtar_demo::StartHistoryService(*running->bus);
        running->model = holtar_demo::StartModelService(*running->bus);
        jobjectArray records = Records(env, *running);
        if (records != nullptr)
            g_bus = std::move(running);
        return records;
    } catch (const std::exception& e) {
        holtar_test::jvm::throw_illegal_state(env, std::string("the simulated bus did not start: ") + e.what());
    }
    return nullptr;
}

// startAggregatedServers(directory): the mapping database "mapped.db" made in
// directory by holtar-mapdb-create, and the remote servers it names on the
// running bus (real-time "HSDA1" on paths HSDA1A and HSDA1B, "HSDA2" on
// HSDA2A; historical "TSDA1" on TSDA1A and TSDA1B, "TSDA2" on TSDA2A). The
// database's data source text.
extern "C" JNIEXPORT jstring JNICALL Java_demo_SimulatedBus_startAggregatedServers(JNIEnv* env, jclass, jstring directory)
{
    const std::string dir = holtar_test::jvm::jni_text(env, directory);
    std::lock_guard<std::mutex> lock(g_busMutex);
    if (g_bus == nullptr || g_bus->remotes != nullptr) {
        holtar_test::jvm::throw_illegal_state(env, "the simulated bus is not running, or its remote servers run already");
        return nullptr;
    }
    try {
        db_test::ScratchDatabase unused;
        mapdb_test::MappedDatabase db;
        const std::string error = mapdb_test::CreateMapped(unused, 1, db, dir + "/mapped.db");
        if (!error.empty()) {
            holtar_test::jvm::throw_illegal_state(env, error);
            return nullptr;
        }
        // The remote servers' own short leases (mapped_bus.h): the loss of a
        // path the demo shows (silencePathNow) is told within seconds.
        auto remotes = std::make_unique<mapdb_test::MappedRemoteServers>(g_bus->bus->SimUrl(), &g_bus->bus->Registrar());
        remotes->ServeAllHSDA();
        remotes->ServeAllTSDA();
        g_bus->remotes = std::move(remotes);
        return env->NewStringUTF(db.dataSource.c_str());
    } catch (const std::exception& e) {
        holtar_test::jvm::throw_illegal_state(env, std::string("the remote servers did not start: ") + e.what());
    }
    return nullptr;
}

// silencePathNow(queue) / dropPathServerNow(queue): the two halves of a
// path's loss: its session manager falls silent, so that the session held
// there runs out; its simulated server leaves the bus. False when that did
// not happen within 20 s.
extern "C" JNIEXPORT jboolean JNICALL Java_demo_SimulatedBus_silencePathNow(JNIEnv* env, jclass, jstring queue)
{
    const std::string name = holtar_test::jvm::jni_text(env, queue);
    std::lock_guard<std::mutex> lock(g_busMutex);
    if (g_bus == nullptr || g_bus->remotes == nullptr)
        return JNI_FALSE;
    return g_bus->remotes->SilenceManager(name, 20000) ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT jboolean JNICALL Java_demo_SimulatedBus_dropPathServerNow(JNIEnv* env, jclass, jstring queue)
{
    const std::string name = holtar_test::jvm::jni_text(env, queue);
    std::lock_guard<std::mutex> lock(g_busMutex);
    if (g_bus == nullptr || g_bus->remotes == nullptr)
        return JNI_FALSE;
    return g_bus->remotes->DropServer(name, 20000) ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT void JNICALL Java_demo_SimulatedBus_stop(JNIEnv*, jclass)
{
    std::unique_ptr<RunningBus> running;
    {
        std::lock_guard<std::mutex> lock(g_busMutex);
        running = std::move(g_bus);
    }
    // With the aggregated part's remote servers up, the bus stays to the
    // process's end, as a real bus outlives its clients: the library's shared
    // aggregated servers live until its unload and give their sessions back
    // there.
    if (running != nullptr && running->remotes != nullptr) {
        static auto* const kept = std::make_unique<std::vector<std::unique_ptr<RunningBus>>>().release();
        kept->push_back(std::move(running));
    }
    running.reset();
}
