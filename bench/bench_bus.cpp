/*
 * Builds and tears down the benchmarks' in-process bus: construction resets the named broker and
 * timers, sets the lease clock, provider and request time-out, then makes the registrar;
 * destruction undoes this in reverse dependency order.
 */
#include "bench_bus.h"

#include "Interfaces/Common/ZEBConfig.h"
#include "client_fixture.h"
#include "platform/pyl/inproc.h"
#include "runtime/glbtimer.h"

namespace benchbus {

Bus::Bus(const std::string& broker, int32_t requestTimeoutS) : m_broker(broker), m_url("inproc://" + broker)
{
    // Clears whatever a previous bus of this broker name left behind.
    pyl::inproc::Reset(m_broker);
    gs_timer_reset_for_tests();
    gs_timer_init(4, 10);
    ZEBSessManagement::SetClock(&holtar_test::leaseClock);
    holtar_sim::UseProvider(m_url);
    ZEB::GetZEBConfig()->SetRequestTimeout(requestTimeoutS);
    m_registrar = std::make_unique<holtar_sim::SimRegistrar>(m_url);
}

Bus::~Bus()
{
    m_sims.clear();
    m_managers.clear();
    holtar_sim::TearDownBus();
    // Managers keep a raw pointer to the registrar, so they are cleared above before it is reset.
    m_registrar.reset();
    pyl::inproc::Reset(m_broker);
    gs_timer_cleanup(GS_INFINITE);
    gs_timer_reset_for_tests();
    ZEBSessManagement::SetClock(nullptr);
}

void Bus::ShortRetries()
{
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    config->SetRetryInterval(1);
    config->SetConfirmedRequestTimeout(10);
    config->SetSessionTimeout(3);
}

void Bus::AddManager(const ZEBRegistrar::RegistrationServices::ServiceInfo& service)
{
    m_managers.push_back(std::make_unique<holtar_sim::SimSessionManager>(m_url, service, m_registrar.get()));
}

} // namespace benchbus
