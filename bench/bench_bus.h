// The in-process bus a benchmark runs the library against: a broker of its
// own name, the timer service, the registrar and, for every service served,
// its session manager and a simulated server. Made afresh per repetition or
// per program; torn down servers first, then the library's bus objects, the
// registrar, the broker and the timers, so that the next one starts clean.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim_bus.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"

namespace benchbus {

class Bus {
public:
    // requestTimeoutS: the library's request time-out for the bus's clients.
    Bus(const std::string& broker, int32_t requestTimeoutS);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Short connection retries, confirmations and session leases (1 s, 10 s,
    // 3 s), as the subscription benchmarks run.
    void ShortRetries();

    // Serves a service: its session manager and a simulated server (an
    // HSDA, TSDA or GDA one) on "<queue>.data".
    template <class Sim>
    Sim& Serve(const ZEBRegistrar::RegistrationServices::ServiceInfo& service)
    {
        auto sim = std::make_shared<Sim>(m_url, service.servicePath.GetQueueName() + ".data");
        m_sims.push_back(sim);
        AddManager(service);
        return *sim;
    }

    const std::string& Url() const { return m_url; }

private:
    void AddManager(const ZEBRegistrar::RegistrationServices::ServiceInfo& service);

    const std::string m_broker;
    const std::string m_url;
    std::unique_ptr<holtar_sim::SimRegistrar> m_registrar;
    std::vector<std::unique_ptr<holtar_sim::SimSessionManager>> m_managers;
    std::vector<std::shared_ptr<void>> m_sims; // whatever their kind
};

} // namespace benchbus
