// holtar-simbus: the demo's simulated bus as a process of its own, for
// programs of a user's own on a RabbitMQ node (scripts/simbus): the
// registrar, the real-time, historical and model services (each with its
// session manager) and the remote servers the aggregators reach over the
// mapping database that scripts/simbus makes. Writes what a program needs to
// connect to DIR/simbus.env, then runs until SIGTERM or SIGINT.
//
//   holtar-simbus --url amqp://127.0.0.1:PORT --user USER --dir DIR --mapdb sqlite:PATH
//
// The node's password comes from HOLTAR_SIMBUS_PASSWORD, never the command
// line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

#include "demo_bus.h"
#include "demo_services.h"
#include "mapdb/mapped_bus.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: holtar-simbus --url amqp://HOST:PORT --user USER --dir DIR --mapdb DATASOURCE\n"
                         "       (the password in HOLTAR_SIMBUS_PASSWORD)\n");
    return 2;
}

// A value for a shell's eval: single-quoted.
std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

int main(int argc, char** argv)
{
    std::string url;
    std::string user;
    std::string dir;
    std::string mapdb;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        std::string* slot = key == "--url" ? &url : key == "--user" ? &user : key == "--dir" ? &dir
                            : key == "--mapdb"                         ? &mapdb
                                                                       : nullptr;
        if (slot == nullptr)
            return Usage();
        *slot = argv[i + 1];
    }
    if (url.empty() || dir.empty() || mapdb.empty() || argc % 2 == 0)
        return Usage();
    const char* secret = std::getenv("HOLTAR_SIMBUS_PASSWORD");
    const std::string password = secret != nullptr ? secret : "";

    // Blocked before any thread starts, so that every thread leaves them to
    // the wait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        const std::string simUrl = holtar_demo::UrlWithCredentials(url, user, password);
        holtar_demo::DemoBus bus(url, simUrl, user, password);
        holtar_demo::RealtimeService realtime = holtar_demo::StartRealtimeService(bus);
        holtar_demo::HistoryService history = holtar_demo::StartHistoryService(bus);
        holtar_demo::ModelService model = holtar_demo::StartModelService(bus);
        // No path is lost here (the Java demo's short leases show that), so
        // the remote servers keep sessions alive as the services above do.
        auto remotes = std::make_unique<mapdb_test::MappedRemoteServers>(
            simUrl, &bus.Registrar(), holtar_sim::SimSessionManager::kKeepAlivePeriodMs,
            holtar_sim::SimSessionManager::kKeepAliveIntervalSeconds);
        remotes->ServeAllHSDA();
        remotes->ServeAllTSDA();

        // Written whole under a temporary name: the script reads it once it is there.
        const std::string env = dir + "/simbus.env";
        {
            std::ofstream out(env + ".tmp");
            out << "HOLTAR_BUS_URL=" << Quoted(url) << "\nHOLTAR_BUS_USER=" << Quoted(user) << '\n';
            const std::pair<const char*, const ZEBRegistrar::RegistrationServices::ServiceInfo*> services[] = {
                {"HSDA", &realtime.info}, {"TSDA", &history.info}, {"GDA", &model.info}};
            for (const auto& [kind, info] : services) {
                out << "HOLTAR_" << kind << "_ID=" << Quoted(info->id.ToString()) << '\n';
                out << "HOLTAR_" << kind << "_QUEUE=" << Quoted(info->servicePath.GetQueueName()) << '\n';
            }
            out << "HOLTAR_MAPDB=" << Quoted(mapdb) << '\n';
            if (!out.flush())
                throw std::runtime_error("cannot write " + env);
        }
        if (std::rename((env + ".tmp").c_str(), env.c_str()) != 0)
            throw std::runtime_error("cannot write " + env);

        int signal = 0;
        sigwait(&stopSignals, &signal);
        remotes.reset();
        model = {};
        history = {};
        realtime = {};
    } catch (const std::exception& e) {
        std::fprintf(stderr, "holtar-simbus: %s\n", e.what());
        return 1;
    }
    return 0;
}
