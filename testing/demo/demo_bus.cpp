/*
 * The constructor selects the provider, sets the retry interval and request timeout in the global
 * configuration, and then creates the registrar on the simulation URL. The destructor tears the
 * bus down before releasing the registrar. Record appends summary lines in call order.
 */
#include "demo_bus.h"

#include "Interfaces/Common/ZEBConfig.h"
#include "sim_bus.h"

namespace holtar_demo {

DemoBus::DemoBus(const std::string& url, const std::string& simUrl, const std::string& user,
                 const std::string& password)
    : m_simUrl(simUrl)
{
    holtar_sim::UseProvider(url, user, password);
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    config->SetRetryInterval(1);
    config->SetRequestTimeout(20);
    m_registrar = std::make_unique<holtar_sim::SimRegistrar>(simUrl);
}

DemoBus::~DemoBus()
{
    holtar_sim::TearDownBus();
    m_registrar.reset();
}

std::string UrlWithCredentials(const std::string& url, const std::string& user, const std::string& password)
{
    const std::string scheme = "amqp://";
    if (url.rfind(scheme, 0) != 0)
        return url;
    return scheme + user + ":" + password + "@" + url.substr(scheme.size());
}

void DemoBus::Record(const std::string& part, const std::string& what, bool ok)
{
    m_summary.push_back({part, what, ok});
}

} // namespace holtar_demo
