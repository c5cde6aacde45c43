// The model data part of the demo: a simulated GDA server over the CIM model
// fixture, and the library's GDA client asking it for the extent of a class,
// a filtered query and a related query, then applying an update and hearing
// the model-change event it causes.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "demo_bus.h"
#include "demo_services.h"
#include "gda_compare_filter.h"
#include "sim_bus.h"

namespace holtar_demo {

namespace {

using namespace GDA;
using DAFIdentifiers::ResourceID;

// Labels every record this part leaves on the bus, so the bus can tell which part a result belongs
// to.
const char* const kPart = "model data";
// Bounds both the wait for the GDA connection and the wait for the change event after the update.
constexpr uint32_t kWaitMs = 20000;

// Hands the first change event to the thread that waits for it.
class ChangeWaiter : public GDAEvents::Callback {
public:
    // Runs on whichever thread delivers events; it appends under the mutex and wakes the waiter.
    // Later events are kept too, but Wait only ever hands out the front one.
    void on_event(const GDAEvents::ResourceChangeEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    bool Wait(GDAEvents::ResourceChangeEvent& out)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked before sleeping, so an event that arrived before Wait was
        // called returns at once; it also absorbs spurious wakeups. After kWaitMs with nothing
        // queued the answer is false.
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return !m_events.empty(); }))
            return false;
        // The front event is copied, not removed, so a second Wait would return the same event
        // again.
        out = m_events.front();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<GDAEvents::ResourceChangeEvent> m_events;
};

// Renders a SimpleValue for printing: strings as they are, doubles with %g (220.0 prints as
// "220"), ints in decimal, and any other type as its numeric type tag.
std::string Text(const SimpleValue& value)
{
    switch (value.type) {
    case SV_STRING:
        return value.v.string_value;
    case SV_DOUBLE: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", value.v.double_value);
        return buf;
    }
    case SV_INT:
        return std::to_string(value.v.int_value);
    default:
        return "(value of type " + std::to_string(value.type) + ")";
    }
}

// Linear search of the description's property values by identifier equality; the first match wins,
// and an absent property prints as "-".
std::string ValueOf(const DAFDescriptions::ResourceDescription& desc, const ResourceID& property)
{
    for (const auto& pv : desc.values)
        if (DAFIdentifiers::Equals(pv.property, property))
            return Text(pv.value);
    return "-";
}

// Every description of an iterator, fetched in pages.
DAFDescriptions::ResourceDescriptionSequence ReadAll(DAFDescriptions::ResourceDescriptionIterator& it, int32_t page,
                                                     int32_t& pages)
{
    DAFDescriptions::ResourceDescriptionSequence all;
    std::shared_ptr<DAFDescriptions::ResourceDescriptionSequence> batch;
    pages = 0;
    bool more = true;
    // Calls next_n until it answers false, appending every non-null batch. pages counts every
    // call, including the last one.
    while (more) {
        more = it.next_n(page, batch);
        ++pages;
        if (batch)
            all.insert(all.end(), batch->begin(), batch->end());
    }
    return all;
}

void ShowSome(const DAFDescriptions::ResourceDescriptionSequence& descs, const std::vector<ResourceID>& properties,
              const std::vector<std::string>& names, size_t most)
{
    // Prints at most `most` rows, pairing properties with names by index, so names must be at
    // least as long as properties.
    for (size_t i = 0; i < descs.size() && i < most; ++i) {
        std::printf("    ");
        for (size_t p = 0; p < properties.size(); ++p)
            std::printf("%s%s=%s", p == 0 ? "" : ", ", names[p].c_str(), ValueOf(descs[i], properties[p]).c_str());
        std::printf("\n");
    }
    // With 10 descriptions and most 3, this prints "... and 7 more".
    if (descs.size() > most)
        std::printf("    ... and %zu more\n", descs.size() - most);
}

const char* VerbName(GDAEvents::Verb verb)
{
    static const char* const names[] = {"CREATED", "CHANGED", "CLOSED", "CANCELED", "DELETED"};
    // Verbs 1 to 5 index names[0] to names[4]; anything else, including the 0 passed when an event
    // has no verbs, gives "?".
    return verb >= 1 && verb <= 5 ? names[verb - 1] : "?";
}

bool RunQueries(DemoBus& bus, ExtendedGDAObject& gda)
{
    const GDAServer::ServerStatus status = gda.get_status();
    std::printf("  server: %s %d.%d.%d, capabilities 0x%x\n", status.vendor_info.c_str(), status.major_version,
                status.minor_version, status.build_number, status.capabilities);

    // The indices read below rely on the answer keeping this order and holding at least eight
    // identifiers.
    const std::vector<std::string> uris = {"cim:Breaker",
                                           "cim:VoltageLevel",
                                           "cim:IdentifiedObject.name",
                                           "cim:VoltageLevel.nominalVoltage",
                                           "cim:VoltageLevel.Substation",
                                           "cim:Substation_2",
                                           "cim:Breaker_1_1_1",
                                           "cim:Switch.ratedCurrent"};
    const auto ids = gda.get_resource_ids(uris);
    const ResourceID& breaker = (*ids)[0];
    const ResourceID& voltageLevel = (*ids)[1];
    const ResourceID& name = (*ids)[2];
    const ResourceID& nominal = (*ids)[3];
    const ResourceID& inSubstation = (*ids)[4];
    const ResourceID& substation2 = (*ids)[5];
    const ResourceID& breaker111 = (*ids)[6];
    const ResourceID& rated = (*ids)[7];
    std::printf("  resolved %zu URIs to resource identifiers\n", ids->size());

    // The extent of a class, paged 50 at a time.
    int32_t pages = 0;
    auto breakers = gda.get_extent_values({name, rated}, breaker);
    // Read before any page is fetched, so it is the server's count as reported before paging
    // started.
    const int32_t left = breakers->max_left();
    // pages is reused and overwritten by every later ReadAll.
    const auto all = ReadAll(*breakers, 50, pages);
    std::printf("\n  extent of cim:Breaker: %d on the server, %zu read in %d pages of 50\n", left, all.size(), pages);
    ShowSome(all, {name, rated}, {"name", "ratedCurrent"}, 3);
    bus.Record(kPart, "extent of cim:Breaker: " + std::to_string(all.size()) + " breakers in " + std::to_string(pages) +
                          " pages");

    // A filtered query: voltage levels of 220 kV and above.
    auto high =
        gda.get_filtered_extent_values({name, nominal}, voltageLevel,
                                       holtar_sim::CompareFilter(DAF_OP_GreaterEquals, nominal, 220.0));
    // The filter compares nominalVoltage against 220.0, so a level of exactly 220 kV is included.
    const auto highLevels = ReadAll(*high, 10, pages);
    std::printf("\n  voltage levels with nominalVoltage >= 220: %zu\n", highLevels.size());
    ShowSome(highLevels, {name, nominal}, {"name", "nominalVoltage"}, 4);
    bus.Record(kPart, "filtered query: " + std::to_string(highLevels.size()) + " voltage levels >= 220 kV");

    // A related query: the voltage levels of one substation.
    DAFQuery::Association levelsOf;
    levelsOf.property = inSubstation;
    levelsOf.type = voltageLevel;
    // The association is followed backwards: from substation2 to the voltage levels whose
    // VoltageLevel.Substation refers to it.
    levelsOf.inverse = true;
    auto related = gda.get_related_values({name, nominal}, levelsOf, substation2);
    const auto levels = ReadAll(*related, 10, pages);
    std::printf("\n  voltage levels of cim:Substation_2: %zu\n", levels.size());
    ShowSome(levels, {name, nominal}, {"name", "nominalVoltage"}, 10);
    bus.Record(kPart, "related query: " + std::to_string(levels.size()) + " voltage levels of Substation 2");

    // An update, and the change event the server publishes for it.
    ChangeWaiter waiter;
    // Set before apply_updates so an event published while the update runs is still caught by the
    // waiter.
    gda.set_callback(&waiter);
    const uint32_t before = gda.current_version();
    DAFUpdate::DifferenceModel model;
    DAFDescriptions::ResourceDescription rename;
    rename.id = breaker111;
    DAFDescriptions::PropertyValue pv;
    pv.property = name;
    pv.value.type = SV_STRING;
    pv.value.v.string_value = "BRK 1-1-1 (renamed by the demo)";
    rename.values.push_back(pv);
    // The forward difference is a description that carries only the name property, so only the
    // name of Breaker_1_1_1 changes.
    model.forwardDifferences.push_back(rename);
    std::printf("\n  model version %u; renaming cim:Breaker_1_1_1\n", before);
    gda.apply_updates(model);
    GDAEvents::ResourceChangeEvent event;
    const bool heard = waiter.Wait(event);
    // Cleared before returning because the waiter is a local that is destroyed at the end of this
    // function.
    gda.set_callback(nullptr);
    if (!heard) {
        bus.Record(kPart, "no model-change event after the update", false);
        return false;
    }
    // The affected identifiers are turned back into URIs and paired with verbs by index, stopping
    // at the shorter of the two lists.
    const auto affected = gda.get_uris(event.affected);
    for (size_t i = 0; i < affected->size() && i < event.verbs.size(); ++i)
        std::printf("  change event: %s %s (version %u -> %u)\n", (*affected)[i].c_str(), VerbName(event.verbs[i]),
                    event.original_version, event.current_version);
    const auto now = gda.get_values(breaker111, {name});
    std::printf("  name now: %s\n", ValueOf(*now, name).c_str());
    // Guards both empty lists: "?" when no URI came back, and verb 0, which VerbName prints as
    // "?", when there are no verbs.
    bus.Record(kPart, "update heard as a change event: " + (affected->empty() ? "?" : (*affected)[0]) + " " +
                          VerbName(event.verbs.empty() ? 0 : event.verbs[0]) + ", version " +
                          std::to_string(event.original_version) + " -> " + std::to_string(event.current_version));
    return true;
}

} // namespace

bool RunModelPart(DemoBus& bus)
{
    // Holding started until return keeps the simulated server up while the client queries it.
    const ModelService started = StartModelService(bus);
    const auto& service = started.info;
    std::printf("  simulated GDA server \"%s\" with %zu model resources\n", service.name.c_str(),
                started.server->ResourceCount());

    ZEB::ServiceInfo target;
    target.name = service.name;
    target.category = ZEBRegistrarED::CategoryGDA;
    // The object is released at the end whatever happens, since exceptions from the queries are
    // caught inside the try.
    ExtendedGDAObject* gda = GetGDAObject(target, "demo.gda.events", 3);
    bool ok = false;
    try {
        // A non-zero answer means no connection within kWaitMs.
        if (gda->WaitForConnection(kWaitMs) != 0) {
            bus.Record(kPart, "no connection to the GDA service", false);
        } else {
            std::printf("  connected to the GDA service\n");
            ok = RunQueries(bus, *gda);
        }
    } catch (const std::exception& e) {
        bus.Record(kPart, std::string("failed: ") + e.what(), false);
    }
    ReleaseGDAObject(gda);
    return ok;
}

} // namespace holtar_demo
