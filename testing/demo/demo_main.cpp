// The library's demo on the simulated bus: each part starts its simulated
// service, runs the library's client against it and prints what it sees;
// a summary closes the run. In-process by default; --broker runs on the
// RabbitMQ node whose address scripts/broker exported.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "demo_bus.h"
#include "runtime/glbtimer.h"

namespace {

// The parts in the order they run; the historical part goes between them
// when its client lands.
struct NamedPart {
    const char* name;
    holtar_demo::DemoPart run;
};
const NamedPart kParts[] = {
    {"real-time data (HSDA)", &holtar_demo::RunRealtimePart},
    {"historical data (TSDA)", &holtar_demo::RunHistoryPart},
    {"model data (GDA)", &holtar_demo::RunModelPart},
};

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

int Run(bool broker)
{
    std::string url = "inproc://demo";
    std::string simUrl = url;
    std::string user;
    std::string password;
    if (broker) {
        url = Env("HOLTAR_TEST_BROKER_URL");
        user = Env("HOLTAR_TEST_BROKER_URL_USER");
        password = Env("HOLTAR_TEST_BROKER_URL_PASSWORD");
        if (url.rfind("amqp://", 0) != 0 || user.empty()) {
            std::fprintf(stderr, "demo: --broker needs the node of scripts/broker (HOLTAR_TEST_BROKER_URL)\n");
            return 2;
        }
        simUrl = holtar_demo::UrlWithCredentials(url, user, password);
    }
    if (gs_timer_init(4, 10) != 0) {
        std::fprintf(stderr, "demo: the timer service did not start\n");
        return 1;
    }
    std::printf("HOLTAR demo on %s\n", broker ? url.c_str() : "the in-process broker");
    bool allOk = true;
    {
        holtar_demo::DemoBus bus(url, simUrl, user, password);
        for (const NamedPart& part : kParts) {
            std::printf("\n== %s ==\n", part.name);
            bool ok = false;
            try {
                ok = part.run(bus);
            } catch (const std::exception& e) {
                bus.Record(part.name, std::string("failed: ") + e.what(), false);
            }
            allOk = allOk && ok;
        }
        std::printf("\n== summary ==\n");
        for (const holtar_demo::SummaryLine& line : bus.Summary())
            std::printf("  [%s] %-18s %s\n", line.ok ? " ok " : "FAIL", line.part.c_str(), line.what.c_str());
        std::printf("%s\n",
                    allOk ? "demo finished: every part showed what it set out to" : "demo finished with failures");
    }
    gs_timer_cleanup(GS_INFINITE);
    return allOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool broker = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--broker") == 0) {
            broker = true;
        } else {
            std::fprintf(stderr, "usage: %s [--broker]\n", argv[0]);
            return 2;
        }
    }
    try {
        return Run(broker);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo: %s\n", e.what());
        return 1;
    }
}
