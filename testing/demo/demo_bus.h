// The simulated bus the demo runs on: the provider (the in-process broker,
// or a RabbitMQ node), the registrar, and a place for each part of the demo
// to record what it showed for the closing summary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim_registrar.h"

namespace holtar_demo {

struct SummaryLine {
    std::string part;
    std::string what;
    bool ok = true;
};

class DemoBus {
public:
    // url: the library's provider URL; simUrl: the one the simulated
    // services connect with (with the node's credentials over RabbitMQ).
    DemoBus(const std::string& url, const std::string& simUrl, const std::string& user, const std::string& password);
    ~DemoBus();
    DemoBus(const DemoBus&) = delete;
    DemoBus& operator=(const DemoBus&) = delete;

    const std::string& SimUrl() const { return m_simUrl; }
    holtar_sim::SimRegistrar& Registrar() { return *m_registrar; }
    void Record(const std::string& part, const std::string& what, bool ok = true);
    const std::vector<SummaryLine>& Summary() const { return m_summary; }

private:
    std::string m_simUrl;
    std::unique_ptr<holtar_sim::SimRegistrar> m_registrar;
    std::vector<SummaryLine> m_summary;
};

// The RabbitMQ node's URL with the user and password in it, the form the
// simulated services connect with; any other URL unchanged.
std::string UrlWithCredentials(const std::string& url, const std::string& user, const std::string& password);

// One part of the demo; false when it could not show what it set out to.
using DemoPart = bool (*)(DemoBus& bus);

// The real-time part: the simulated HSDA server, browsing its name space and
// a subscribed group's value changes.
bool RunRealtimePart(DemoBus& bus);
// The model data part: the simulated GDA server, queries and a change event.
bool RunModelPart(DemoBus& bus);
// The historical data part: raw and processed reads of an hour.
bool RunHistoryPart(DemoBus& bus);

} // namespace holtar_demo
