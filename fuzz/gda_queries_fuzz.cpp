// Fuzz target of the model data client's queries and iterators as they take
// what the server sends: one client object on the in-process broker, made
// against the simulated GDA server and then left with no one answering it
// (bus_harness.h). Each input meets, one after another, an extent query whose
// iterator is read to its end and destroyed, a filtered, a related and a
// descendent query, a join (after the status its gate asks for) read through
// its iterator, a values query, identifier and URI look-ups, a version and a
// status request; each pending until a message answers it ("@@H@@" is its
// request id). What the messages leave pending fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "bus_harness.h"
#include "gda_compare_filter.h"
#include "sim_gda.h"

namespace {

using namespace GDA;
using DAFIdentifiers::ResourceID;

template <class F> void Run(F call)
{
    try {
        call();
    } catch (const std::exception&) {
        // the client's refusal of what the server sent
    }
}

// The batch each kind of iterator gives.
std::shared_ptr<DAFDescriptions::ResourceDescriptionSequence> BatchOf(DAFDescriptions::ResourceDescriptionIterator&)
{
    return nullptr;
}
std::shared_ptr<GDAExtendedQuery::ResourceDescriptionSequences>
BatchOf(GDAExtendedQuery::ResourceDescriptionSequenceIterator&)
{
    return nullptr;
}

// Reads an iterator to its end (a few batches at most) and destroys it.
template <class Iterator> void ReadAll(const std::shared_ptr<Iterator>& it)
{
    if (!it)
        return;
    Run([&] {
        (void)it->max_left();
        for (int i = 0; i < 4; ++i) {
            auto batch = BatchOf(*it);
            if (!it->next_n(7, batch))
                break;
        }
    });
    Run([&] { it->destroy(); });
}

class Client {
public:
    Client()
        : m_bus("gda_queries", 2, "model", ZEBRegistrarED::CategoryGDA),
          m_sim(std::make_unique<holtar_sim::SimGdaServer>(m_bus.Url(), m_bus.DataQueue(), HOLTAR_SIM_GDA_MODEL))
    {
        m_sim->SetCapabilities(31);
        m_object = GetGDAObject(m_bus.Target(), "", 3);
        if (m_object == nullptr || m_object->WaitForConnection(static_cast<uint32_t>(holtar_fuzz::kBusWaitMs)) != 0)
            holtar_fuzz::Stuck("no connection");
        m_client = dynamic_cast<GDAObjectImpl*>(m_object);
        m_name = Id("cim:IdentifiedObject.name");
        m_voltage = Id("cim:VoltageLevel.nominalVoltage");
        m_levels.property = Id("cim:VoltageLevel.Substation");
        m_levels.type = Id("cim:VoltageLevel");
        m_substation = Id("cim:Substation_1");
        m_breaker = Id("cim:Breaker");
        m_voltageLevel = Id("cim:VoltageLevel");
        m_substationClass = Id("cim:Substation");
        // Once answered, so that what a first call asks once (the server's
        // status) is behind; the inputs and the seed meet the calls alike.
        Calls();
        if (!holtar_fuzz::CaptureDirectory().empty())
            m_capture = std::make_unique<holtar_fuzz::Capture>(m_bus.Broker());
    }
    ~Client()
    {
        m_sink.reset();
        ReleaseGDAObject(m_object);
        m_sim.reset();
    }

    // Every request the inputs meet, one after another.
    void Calls()
    {
        ReadAll(Query([&] { return m_client->get_extent_values({m_name}, m_breaker); }));
        const auto filter = holtar_sim::CompareFilter(DAF_OP_Equals, m_voltage, 400.0);
        ReadAll(Query([&] { return m_client->get_filtered_extent_values({m_name}, m_voltageLevel, filter); }));
        ReadAll(Query([&] { return m_client->get_related_values({m_name}, m_levels, m_substation); }));
        DAFQuery::Association inverse = m_levels;
        inverse.inverse = true;
        ReadAll(Query([&] { return m_client->get_descendent_values({m_name}, {inverse}, {m_substation}); }));
        GDAExtendedQuery::Join join;
        join.joinType = 65536;
        join.association.leftClass = m_substationClass;
        join.association.assoc = inverse;
        join.leftProperties = {m_name};
        join.rightProperties = {m_name};
        ReadAll(Query([&] { return m_client->get_join_values({join}, GDAFilteredQuery::FilterNode()); }));
        Run([&] { (void)m_client->get_values(m_substation, {m_name, m_voltage}); });
        Run([&] { (void)m_client->get_resource_ids({"cim:Breaker", "cim:NoSuchThing"}); });
        Run([&] { (void)m_client->get_uris({m_substation, m_name}); });
        Run([&] { (void)m_client->current_version(); });
        Run([&] { (void)m_client->get_status(); });
    }

    // From now on nothing answers the client.
    void Silence()
    {
        m_sim.reset();
        m_sink = std::make_unique<holtar_fuzz::RequestSink>(m_bus.Url(), m_bus.DataQueue(), "ReqId", m_exchange);
    }

    void Converse(const std::vector<std::string>& messages)
    {
        m_caller.Converse(m_exchange, [this] { Calls(); }, messages,
                          {[this](const std::string& m, size_t) { holtar_fuzz::Deliver(*m_client, m); },
                           [this] { return m_client->PendingCount(); },
                           [this] { m_client->FailAllPendingRequests("end of input"); }});
    }

    // Capture: the calls answered by the simulated server.
    void WriteSeed(const std::string& path)
    {
        holtar_fuzz::CaptureCalls(*m_capture, *m_sim, [this] { Calls(); }, path, holtar_fuzz::ReplyQueueOf(*m_client),
                                  "ReqId", [](const auto& seen) { return std::to_string(seen.reqId); });
    }

private:
    ResourceID Id(const std::string& uri)
    {
        const holtar_sim::SimId id = m_sim->IdOf(uri);
        ResourceID out;
        out.container = {id.cntrLo, id.cntrHi};
        out.fragment = {id.fragLo, id.fragHi};
        return out;
    }
    template <class F> auto Query(F query) -> decltype(query())
    {
        decltype(query()) it;
        Run([&] { it = query(); });
        return it;
    }

    holtar_fuzz::Bus m_bus;
    std::unique_ptr<holtar_sim::SimGdaServer> m_sim;
    std::unique_ptr<holtar_fuzz::Capture> m_capture;
    ExtendedGDAObject* m_object = nullptr;
    GDAObjectImpl* m_client = nullptr;
    ResourceID m_name, m_voltage, m_substation, m_breaker, m_voltageLevel, m_substationClass;
    DAFQuery::Association m_levels;
    holtar_fuzz::Exchange m_exchange;
    std::unique_ptr<holtar_fuzz::RequestSink> m_sink;
    holtar_fuzz::Caller m_caller;
};


} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zebCommLogMask |= ZEB_COMM_GDA_MSG_MASK;
    holtar_fuzz::StartClient<Client>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    holtar_fuzz::TheClient<Client>()->Converse(holtar_fuzz::SplitMessages(data, size, 48));
    return 0;
}
