// The real-time part of the demo: a simulated HSDA server with a generated
// name space of 100,000 points, and the library's HSDA client browsing it,
// subscribing a group of measurements at 1 s and printing the value changes
// it receives for a few seconds, then items, updates per second and latency.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "demo_bus.h"
#include "demo_services.h"
#include "sim_bus.h"

namespace holtar_demo {

namespace {

namespace DA = DAIS::DataAccess;
using GDA::DAFIdentifiers::CResourceID;

// Labels every record this part leaves on the bus.
const char* const kPart = "real-time data";
constexpr uint32_t kWaitMs = 20000;
// The group update rate requested; the server's revised rate is what gets printed.
constexpr uint32_t kRateMs = 1000;
constexpr int kWatchSeconds = 5;
// The number of changes printed per callback; the rest are only counted.
constexpr size_t kRowsPerReport = 6;

// Wall-clock microseconds since the epoch, the same base as the server's time stamps, so the two
// can be subtracted to get latency.
int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Formats the UTC time of day with milliseconds: us = 3723456789 gives 3723 s, which is 01:02:03,
// and 3723456 % 1000 = 456 ms, so the text is "01:02:03.456".
std::string Clock(int64_t us)
{
    const time_t seconds = static_cast<time_t>(us / 1000000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>((us / 1000) % 1000));
    return text;
}

// Prints every data change as table rows and keeps the figures of the summary.
class ChangePrinter : public DA::IO::Callback {
public:
    // Maps client handles to the short names printed in the item column.
    explicit ChangePrinter(std::map<uint64_t, std::string> names) : m_names(std::move(names)) {}

    // The time is taken before the lock, so waiting on the mutex does not count as latency.
    // Outside the watching window, changes are neither printed nor counted.
    void on_data_change(uint64_t, bool, const std::vector<DA::IO::ItemState>& states) override
    {
        const int64_t now = NowUs();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_watching)
            return;
        size_t shown = 0;
        for (const DA::IO::ItemState& s : states) {
            ++m_updates;
            // Seconds and microseconds combined: time 100 with microseconds 250000 gives 100250000
            // us.
            const int64_t stamp = s.time_stamp.time * 1000000 + s.time_stamp.microseconds;
            // A zero stamp counts as 0 latency, and clock skew that would give a negative value is
            // clamped to 0; both still count toward the mean.
            const int64_t latencyUs = stamp > 0 ? std::max<int64_t>(now - stamp, 0) : 0;
            m_latencySumUs += latencyUs;
            m_latencyMaxUs = std::max(m_latencyMaxUs, latencyUs);
            // Every state is counted, but only the first kRowsPerReport are printed: 10 states
            // give 6 rows and then "... and 4 more changes".
            if (shown++ >= kRowsPerReport)
                continue;
            const auto name = m_names.find(s.client_handle);
            std::printf("  %-12s  %-28s  %10.1f  0x%02" PRIX32 "  %6.1f ms\n", Clock(now).c_str(),
                        name != m_names.end() ? name->second.c_str() : "?", s.value.v.double_value,
                        s.dais_quality.opc_quality, static_cast<double>(latencyUs) / 1000.0);
        }
        if (states.size() > kRowsPerReport)
            std::printf("  %-12s  ... and %zu more changes in this report\n", "", states.size() - kRowsPerReport);
        // Flushed so rows appear as reports arrive, even when stdout is a pipe.
        std::fflush(stdout);
    }
    // Reads, writes and cancels are never issued by this demo, so their completions are ignored.
    void on_read_complete(uint64_t, bool, const std::vector<DA::IO::ItemState>&,
                          const std::vector<DAIS::ItemError>&) override
    {
    }
    void on_write_complete(uint64_t, const std::vector<DAIS::ItemError>&) override {}
    void on_cancel_complete(uint64_t) override {}

    void Watch(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_watching = on;
    }
    // mean = sum / 1000 / updates, so 30000 us over 20 updates is 1.5 ms; it is 0 when nothing was
    // counted.
    void Figures(uint64_t& updates, double& meanMs, double& maxMs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        updates = m_updates;
        meanMs = m_updates > 0 ? static_cast<double>(m_latencySumUs) / 1000.0 / static_cast<double>(m_updates) : 0;
        maxMs = static_cast<double>(m_latencyMaxUs) / 1000.0;
    }

private:
    // Const after construction, so on_data_change reads it without any locking concern.
    const std::map<uint64_t, std::string> m_names;
    std::mutex m_mutex;
    bool m_watching = false;
    uint64_t m_updates = 0;
    int64_t m_latencySumUs = 0;
    int64_t m_latencyMaxUs = 0;
};

// The first count children of a node, with how many there are in all.
std::vector<DAIS::Node::Description> Children(DA::Node::Home& nodes, const DAIS::ResourceID& parent, uint32_t page,
                                              size_t& total, int& pages)
{
    std::vector<DAIS::Node::Description> all;
    // Every page is appended to all. pages starts at 1 and grows for each call that answers true,
    // and total is simply the size of the result.
    const auto it = nodes.find_by_parent(parent, "");
    pages = 1;
    while (it->next_n(page, all))
        ++pages;
    total = all.size();
    return all;
}

bool Browse(DemoBus& bus, DA::Session& session, std::vector<std::string>& paths)
{
    DA::Node::Home& nodes = *session.node_home();
    DA::Item::Home& items = *session.item_home();
    const DAIS::ResourceID root = nodes.get_root();
    const auto rootNode = nodes.find(root);
    std::printf("  root %s \"%s\" (%s)\n", CResourceID(root).ToString().c_str(), rootNode->label.c_str(),
                rootNode->description.c_str());

    size_t total = 0;
    int pages = 0;
    // at(0) and at(1) throw std::out_of_range when there are fewer than two substations;
    // RunRealtimePart catches that and records the failure.
    const auto substations = Children(nodes, root, 40, total, pages);
    std::printf("  %zu substations, browsed in %d pages of 40: %s, %s, ... %s\n", total, pages,
                substations.at(0).label.c_str(), substations.at(1).label.c_str(), substations.back().label.c_str());
    const auto bays = Children(nodes, substations[0].resourceID, 100, total, pages);
    std::printf("  %s has %zu bays; ", substations[0].label.c_str(), total);
    // Throws when the first substation has no bays.
    const auto measurements = Children(nodes, bays.at(0).resourceID, 100, total, pages);
    std::printf("%s has %zu measurements\n", bays[0].label.c_str(), total);
    bus.Record(kPart, "browsed " + std::to_string(substations.size()) + " substations, " + std::to_string(bays.size()) +
                          " bays, " + std::to_string(measurements.size()) + " measurements");

    // The items of one measurement, with their current values.
    std::vector<DA::Item::Description> props;
    // Only the first call is made, so at most 10 items of the first measurement are shown.
    items.find_by_parent(measurements.at(0).resourceID, "", 0, 0)->next_n(10, props);
    const auto firstPath = nodes.get_pathnames({measurements[0].resourceID});
    std::printf("  items of %s:", firstPath->empty() ? "?" : (*firstPath)[0].c_str());
    for (const DA::Item::Description& d : props) {
        // Any type other than double or string is printed as its int value.
        if (d.value.type == SV_DOUBLE)
            std::printf("  %s=%.1f", d.name.c_str(), d.value.v.double_value);
        else if (d.value.type == SV_STRING)
            std::printf("  %s=%s", d.name.c_str(), d.value.v.string_value.c_str());
        else
            std::printf("  %s=%d", d.name.c_str(), d.value.v.int_value);
    }
    std::printf("\n");

    // The value items of the first bays' measurements: the group below.
    for (size_t b = 0; b < 2 && b < bays.size(); ++b) {
        size_t n = 0;
        const auto ms = Children(nodes, bays[b].resourceID, 100, n, pages);
        std::vector<DAIS::ResourceID> resources;
        for (size_t m = 0; m < ms.size() && m < 10; ++m)
            resources.push_back(ms[m].resourceID);
        const auto names = nodes.get_pathnames(resources);
        for (const std::string& p : *names)
            paths.push_back(p + ".value");
    }
    // False when nothing was found, which skips Subscribe through the && in the caller.
    return !paths.empty();
}

bool Subscribe(DemoBus& bus, DA::Session& session, const std::vector<std::string>& paths)
{
    // Half of the entries by path name, half by item id, as a caller may have either.
    std::map<uint64_t, std::string> names;
    std::vector<DA::GroupEntry::Description> entries;
    // Only the second half is resolved: with 20 paths, half is 10 and paths[10..19] are looked up.
    const auto ids =
        session.item_home()->get_ids(std::vector<std::string>(paths.begin() + paths.size() / 2, paths.end()));
    for (size_t i = 0; i < paths.size(); ++i) {
        DA::GroupEntry::Description d;
        // Client handles run from 1 to the number of paths and are keys into names.
        d.client_handle = i + 1;
        d.active = true;
        const size_t half = paths.size() / 2;
        // Should get_ids return fewer ids than the second half has entries, the extra entries fall
        // back to being named by path.
        if (i < half || i - half >= ids->size()) {
            d.server_item_id.type = 1;
            d.server_item_id.pathName = paths[i];
        } else {
            d.server_item_id.type = 0;
            d.server_item_id.item = (*ids)[i - half];
        }
        entries.push_back(d);
        // Drops everything up to the first dot, so "A.B.value" is shown as "B.value".
        const size_t cut = paths[i].find('.');
        names[d.client_handle] = cut == std::string::npos ? paths[i] : paths[i].substr(cut + 1);
    }
    // Lives on the stack, so it is unregistered at the end of the function, before it goes out of
    // scope.
    ChangePrinter printer(names);

    DA::Group::State state;
    state.name = "demo feeders";
    state.update_rate = kRateMs;
    state.active = true;
    uint32_t revised = 0;
    // revised receives the rate the server granted, and that rate is the one printed.
    std::shared_ptr<DA::Group::Manager> group = session.group_home()->create_group(state, revised);
    bool ok = false;
    try {
        // Registered before the entries exist; any change that arrives before Watch(true) is
        // dropped by the printer.
        dynamic_cast<DA::IO::ConnectionPoint&>(*group).cllbck(&printer);
        std::vector<DAIS::ItemError> errors;
        const auto results = group->create_entries(entries, errors);
        // The split between path names and item ids is computed from paths, not from how many ids
        // get_ids actually resolved.
        std::printf("\n  group \"%s\" at %u ms: %zu items subscribed (%zu by path name, %zu by item id), %zu refused\n",
                    state.name.c_str(), revised, results->size(), paths.size() / 2, paths.size() - paths.size() / 2,
                    errors.size());
        std::printf("\n  %-12s  %-28s  %10s  %-4s  %9s\n", "time (UTC)", "item", "value", "qual", "latency");
        std::printf("  (latency: from the server's time stamp of a value to its callback)\n");
        const int64_t start = NowUs();
        printer.Watch(true);
        std::this_thread::sleep_for(std::chrono::seconds(kWatchSeconds)); // the demo's watching time
        printer.Watch(false);
        // The window is measured rather than assumed to be kWatchSeconds, so the per-second rate
        // uses the real length.
        const double seconds = static_cast<double>(NowUs() - start) / 1e6;
        uint64_t updates = 0;
        double meanMs = 0, maxMs = 0;
        printer.Figures(updates, meanMs, maxMs);
        char line[160];
        std::snprintf(line, sizeof line,
                      "%zu items, %" PRIu64 " updates in %.1f s (%.1f per second), latency mean %.1f ms, max %.1f ms",
                      results->size(), updates, seconds, static_cast<double>(updates) / seconds, meanMs, maxMs);
        std::printf("\n  %s\n", line);
        // Success needs at least one subscribed item and at least one counted update.
        ok = updates > 0 && !results->empty();
        bus.Record(kPart, ok ? line : "no value changes arrived", ok);
    } catch (const std::exception& e) {
        bus.Record(kPart, std::string("failed: ") + e.what(), false);
    }
    // Runs on both the normal path and the exception path, before the printer is destroyed.
    dynamic_cast<DA::IO::ConnectionPoint&>(*group).cllbck(nullptr);
    group->destroy();
    return ok;
}

} // namespace

bool RunRealtimePart(DemoBus& bus)
{
    // Held until return so the simulated server keeps running during the browse and the
    // subscription.
    const RealtimeService started = StartRealtimeService(bus);
    const auto& service = started.info;
    std::printf("  simulated HSDA server \"%s\" with %" PRIu64 " points\n", service.name.c_str(),
                started.server->WithNames([](const holtar_sim::SimHSDANames& names) { return names.Points(); }));

    ZEB::ServiceInfo target;
    target.name = service.name;
    target.category = ZEBRegistrarED::CategoryHSDA;
    DAIS::HSDAObject* hsda = GetHSDAObject(target, "demo.hsda", 3);
    bool ok = false;
    try {
        if (hsda->WaitForConnection(kWaitMs) != 0) {
            bus.Record(kPart, "no connection to the HSDA service", false);
        } else {
            const DAIS::ServerStatus status = hsda->status();
            std::printf("  connected: %s %u.%u.%u\n", status.vendor_info.c_str(), status.major_version,
                        status.minor_version, status.build_number);
            std::shared_ptr<DA::Session> session = hsda->create_data_access_session("demo");
            std::vector<std::string> paths;
            // Subscribe runs only if Browse found paths to subscribe.
            ok = Browse(bus, *session, paths) && Subscribe(bus, *session, paths);
            session->destroy();
        }
    } catch (const std::exception& e) {
        bus.Record(kPart, std::string("failed: ") + e.what(), false);
    }
    // Reached whether the part succeeded, failed or threw.
    DestroyHSDAObject(hsda);
    return ok;
}

} // namespace holtar_demo
