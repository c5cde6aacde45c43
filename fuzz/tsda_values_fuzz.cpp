// Fuzz target of the historical data client as it takes what its server
// sends for values: one client object on the in-process broker, its schema
// loaded from the simulated server and a session with two items (one by ids,
// one by path) made (bus_harness.h). Each input then meets, in turn, a raw, a
// processed and an at-time read, an insert, a raw delete and an item
// attribute read, each pending until a message of the input answers it
// ("@@H@@" is its handle); what the messages leave pending fails. The same
// messages then answer, one each, the requests of a schema load.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/TSDA/Client/TSDAProtocol.h"
#include "Interfaces/TSDA/Client/TSDASchema.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "Interfaces/TSDA/Client/TSDASessionImpl.h"
#include "bus_harness.h"
#include "reply_dispatch.h"
#include "sim_tsda.h"

namespace {

using TSDAClient::TSDAServerImpl;
namespace HDA = DAIS::HDA;

DAIS::ResourceID Rid(uint32_t low)
{
    DAIS::ResourceID id;
    id.container.high = 1;
    id.fragment.low = low;
    return id;
}

HDA::TimeInterval Hour()
{
    HDA::TimeInterval interval;
    interval.start.time = 1765699200;
    interval.start.microseconds = 250;
    interval.end.time = interval.start.time + 3600;
    return interval;
}

HDA::ValueIO::Update UpdateOf(int64_t handle, int64_t seconds)
{
    HDA::ValueIO::Update u;
    u.server_handle = handle;
    u.item_value.simple_value.type = SV_DOUBLE;
    u.item_value.simple_value.v.double_value = 1.5;
    u.item_value.time_stamp.time = seconds;
    u.item_value.quality.opc_quality = 0xC0;
    return u;
}

template <class F> void Run(F call)
{
    try {
        call();
    } catch (const std::exception&) {
        // the client's refusal of what the server sent
    }
}

class Client {
public:
    Client()
        : m_bus("tsda_values", 1, "alpha", ZEBRegistrarED::CategoryHSDA),
          m_sim(std::make_unique<holtar_sim::SimTSDAServer>(m_bus.Url(), m_bus.DataQueue()))
    {
        m_object = GetTSDAObject(holtar_sim::MakeClientInfo(), m_bus.Target(), "operator1", 3);
        if (m_object == nullptr || m_object->WaitForConnection(static_cast<uint32_t>(holtar_fuzz::kBusWaitMs)) != 0)
            holtar_fuzz::Stuck("no connection");
        m_client = dynamic_cast<TSDAServerImpl*>(m_object);
        m_schema = m_client->WaitForSchema();
        if (!m_schema || m_schema->aggregates.empty() || m_schema->attributes.empty())
            holtar_fuzz::Stuck("no schema");
        m_session = m_client->create_historical_data_access_session("io");
        HDA::SetUp byId;
        byId.server_id.type = 0;
        byId.server_id.item.resource = Rid(7);
        byId.server_id.item.property = Rid(8);
        byId.client_handle = 101;
        HDA::SetUp byPath;
        byPath.server_id.type = 1;
        byPath.server_id.pathName = "Substation1/Bay1/P";
        byPath.client_handle = 102;
        std::vector<DAIS::ItemError> errors;
        const auto made = m_session->create({byId, byPath}, errors);
        if (!made || made->size() != 2)
            holtar_fuzz::Stuck("no items");
        m_handles = {(*made)[0].server_handle, (*made)[1].server_handle};
        // Once answered, so that what a first call asks once (the server's
        // status) is behind; the inputs and the seed meet the calls alike.
        Calls();
        if (!holtar_fuzz::CaptureDirectory().empty())
            m_capture = std::make_unique<holtar_fuzz::Capture>(m_bus.Broker());
    }
    ~Client()
    {
        m_sink.reset();
        m_session.reset();
        DestroyTSDAObject(&m_object);
        m_sim.reset();
    }

    // Every request the inputs meet, one after another.
    void Calls()
    {
        HDA::ValueIO::Home& values = *m_session->item_value_home();
        std::vector<DAIS::ItemError> errors;
        Run([&] { values.sync_read_raw(Hour(), 5, true, m_handles, errors); });
        DateTime fiveMinutes;
        fiveMinutes.time = 300;
        const uint32_t aggregate = m_schema->aggregates[0].aggregate_id;
        Run([&] {
            values.sync_read_processed(Hour(), fiveMinutes, {{m_handles[0], aggregate}, {m_handles[1], aggregate}},
                                       errors);
        });
        HDA::Times times(2);
        times[0].time = 1765699200;
        times[1].time = 1765699260;
        times[1].microseconds = 1;
        Run([&] { values.sync_read_at_time(times, m_handles, errors); });
        Run([&] { values.sync_insert({UpdateOf(m_handles[0], 1765699200), UpdateOf(m_handles[1], 1765699201)}); });
        Run([&] { values.sync_delete_raw(Hour(), m_handles); });
        std::vector<HDA::ItemAttributeIO::ItemAttributeError> attributeErrors;
        Run([&] {
            m_session->item_attribute_home()->sync_read_attribute(
                Hour(), m_handles[1], {m_schema->attributes[0].attribute_id, 999}, attributeErrors);
        });
    }

    // From now on nothing answers the client.
    void Silence()
    {
        m_sim.reset();
        m_sink = std::make_unique<holtar_fuzz::RequestSink>(m_bus.Url(), m_bus.DataQueue(), "ClientRequestHandle",
                                                            m_exchange);
    }

    void Converse(const std::vector<std::string>& messages)
    {
        m_caller.Converse(m_exchange, [this] { Calls(); }, messages,
                          {[this](const std::string& m, size_t) { holtar_fuzz::Deliver(*m_client, m); },
                           [this] { return m_client->Requests().PendingCount(); },
                           [this] { m_client->FreePendReqs("end of input"); }});
    }

    // Capture: the calls answered by the simulated server.
    void WriteSeed(const std::string& path)
    {
        holtar_fuzz::CaptureCalls(*m_capture, *m_sim, [this] { Calls(); }, path, holtar_fuzz::ReplyQueueOf(*m_client),
                                  "ClientRequestHandle", [](const auto& seen) { return seen.handle; });
    }

private:
    holtar_fuzz::Bus m_bus;
    std::unique_ptr<holtar_sim::SimTSDAServer> m_sim;
    std::unique_ptr<holtar_fuzz::Capture> m_capture;
    DAIS::TSDAObject* m_object = nullptr;
    TSDAServerImpl* m_client = nullptr;
    std::shared_ptr<const TSDAClient::TSDASchema> m_schema;
    std::shared_ptr<HDA::Session> m_session;
    std::vector<int64_t> m_handles;
    holtar_fuzz::Exchange m_exchange;
    std::unique_ptr<holtar_fuzz::RequestSink> m_sink;
    holtar_fuzz::Caller m_caller;
};


// A schema load whose requests the messages answer in turn.
void LoadSchema(const std::vector<std::string>& messages)
{
    size_t next = 0;
    TSDAClient::TSDASchemaSender send;
    send.browse = [&](OPCDAXML::HSDAReq&) {
        return holtar_fuzz::NextReply<OPCDAXML::HSDAResp>(messages, next, [](const std::string& message) {
            return TSDAClient::ClassifyTSDAMessage(message.data(), static_cast<int32_t>(message.size())).browse;
        });
    };
    send.sync = [&](OPCHDAXML::OPCHDAReq&) {
        return holtar_fuzz::NextReply<OPCHDAXML::OPCHDAResp>(messages, next, [](const std::string& message) {
            return TSDAClient::ClassifyTSDAMessage(message.data(), static_cast<int32_t>(message.size())).sync;
        });
    };
    Run([&] {
        TSDAClient::CResourceID schemaId;
        (void)TSDAClient::GetSchema(send, [] { return false; }, schemaId);
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zebCommLogMask |= ZEB_COMM_TSDA_ED_MASK;
    TSDAClient::RegisterTSDAFaultCodes();
    holtar_fuzz::StartClient<Client>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> messages = holtar_fuzz::SplitMessages(data, size);
    holtar_fuzz::TheClient<Client>()->Converse(messages);
    LoadSchema(messages);
    return 0;
}
