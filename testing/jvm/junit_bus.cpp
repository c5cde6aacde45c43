// The natives of com.norvex.testing.SimulatedServers, the simulated bus of the
// JUnit tests that drive libHOLTAR.so from Java: a registrar with a session
// manager and a data server for real-time (HSDA) and model (GDA) data, in the
// JVM's process on the broker inside the loaded library (library_door.h).
#include <jni.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"
#include "jni_text.h"
#include "library_door.h"
#include "sim_data_service.h"
#include "sim_gda.h"
#include "sim_hsda.h"
#include "sim_registrar.h"

namespace {

// Stopped in the reverse order of their start.
struct Servers {
    std::unique_ptr<holtar_sim::SimRegistrar> registrar;
    holtar_sim::SimDataService<holtar_sim::SimHSDAServer> hsda;
    holtar_sim::SimDataService<holtar_sim::SimGdaServer> gda;
};

std::mutex g_serversMutex;
std::unique_ptr<Servers> g_servers;  // guarded by g_serversMutex

// The id and queue of the HSDA service, then of the GDA service.
jobjectArray RecordsOf(JNIEnv* env, const Servers& servers)
{
    const std::string texts[] = {servers.hsda.info.id.ToString(), servers.hsda.info.servicePath.GetQueueName(),
                                 servers.gda.info.id.ToString(), servers.gda.info.servicePath.GetQueueName()};
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray out = stringClass != nullptr ? env->NewObjectArray(4, stringClass, nullptr) : nullptr;
    for (jsize i = 0; out != nullptr && i < 4; ++i) {
        jstring s = env->NewStringUTF(texts[i].c_str());
        if (s == nullptr)
            return nullptr;
        env->SetObjectArrayElement(out, i, s);
        env->DeleteLocalRef(s);
    }
    return out;
}

}  // namespace

// start(library, broker): the services on the broker "inproc://<broker>" of
// the libHOLTAR.so loaded from library.
extern "C" JNIEXPORT jobjectArray JNICALL Java_com_norvex_testing_SimulatedServers_start(JNIEnv* env, jclass,
                                                                                        jstring library,
                                                                                        jstring broker)
{
    const std::string libraryPath = holtar_test::jvm::jni_text(env, library);
    const std::string url = "holtarlib://" + holtar_test::jvm::jni_text(env, broker);
    std::lock_guard<std::mutex> lock(g_serversMutex);
    if (g_servers != nullptr) {
        holtar_test::jvm::throw_illegal_state(env, "the simulated servers are running already");
        return nullptr;
    }
    try {
        std::string error;
        if (!holtar_test::jvm::open_library_door(libraryPath, error)) {
            holtar_test::jvm::throw_illegal_state(env, error);
            return nullptr;
        }
        auto servers = std::make_unique<Servers>();
        servers->registrar = std::make_unique<holtar_sim::SimRegistrar>(url);
        servers->hsda = holtar_sim::StartDataService<holtar_sim::SimHSDAServer>(
            url, *servers->registrar, 1, "hsda", ZEBRegistrarED::CategoryHSDA, "junit.svc.",
            [](const std::string& u, const std::string& queue) {
                return std::make_unique<holtar_sim::SimHSDAServer>(u, queue);
            });
        servers->hsda.server->SetNameSpace(holtar_sim::SimHSDANames::Shape{2, 2, 5});
        servers->gda = holtar_sim::StartDataService<holtar_sim::SimGdaServer>(
            url, *servers->registrar, 3, "gda", ZEBRegistrarED::CategoryGDA, "junit.svc.",
            [](const std::string& u, const std::string& queue) {
                return std::make_unique<holtar_sim::SimGdaServer>(u, queue, HOLTAR_SIM_GDA_MODEL);
            });
        jobjectArray records = RecordsOf(env, *servers);
        if (records != nullptr)
            g_servers = std::move(servers);
        return records;
    } catch (const std::exception& e) {
        holtar_test::jvm::throw_illegal_state(env, std::string("the simulated servers did not start: ") + e.what());
    }
    return nullptr;
}

extern "C" JNIEXPORT void JNICALL Java_com_norvex_testing_SimulatedServers_stop(JNIEnv*, jclass)
{
    std::unique_ptr<Servers> servers;
    {
        std::lock_guard<std::mutex> lock(g_serversMutex);
        servers = std::move(g_servers);
    }
    servers.reset();
}
