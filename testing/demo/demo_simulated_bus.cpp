// The natives of the Java demo's demo.SimulatedBus: the demo's simulated
// bus (registrar, session managers, HSDA, TSDA and GDA servers) started and
// stopped in the JVM's process. In-process the services reach the broker
// inside libHOLTAR.so through its door; over RabbitMQ they connect to the
// node the library uses.
#include <jni.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "demo_bus.h"
#include "demo_services.h"
#include "jni_text.h"
#include "library_door.h"

namespace {

struct RunningBus {
    std::unique_ptr<holtar_demo::DemoBus> bus;
    holtar_demo::RealtimeService realtime;
    holtar_demo::HistoryService history;
    holtar_demo::ModelService model;

    ~RunningBus()
    {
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

extern "C" JNIEXPORT void JNICALL Java_demo_SimulatedBus_stop(JNIEnv*, jclass)
{
    std::unique_ptr<RunningBus> running;
    {
        std::lock_guard<std::mutex> lock(g_busMutex);
        running = std::move(g_bus);
    }
    running.reset();
}
