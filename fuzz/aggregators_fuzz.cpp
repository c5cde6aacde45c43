// Fuzz target of the aggregators as they take their remote servers' replies:
// the real-time and the historical aggregated servers over the aggregators'
// fixture mapping database, each with items on two remote servers served by
// simulated servers on the in-process broker (three paths each), which are
// then left with no one answering them (bus_harness.h). Each input meets, one
// after another: a device read and a write of the real-time aggregated group
// (forwarded to each item's remote group and gathered back), then raw,
// processed and at-time reads, an insert and an attribute read of the
// historical session (routed to each position's remote server). A message
// goes to the remote path the latest request went to ("@@H@@" is that
// request's handle); what the messages leave pending fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Aggregators/HSDA/AgRemServer.h"
#include "Aggregators/HSDA/HSDAagManagerImpl.h"
#include "Aggregators/HSDA/HSDAagServerImpl.h"
#include "Aggregators/TSDA/AggregatedServerImpl.h"
#include "Aggregators/TSDA/AggregatedSessionImpl.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/Client/ResourceID.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "bus_harness.h"
#include "db/scratch_db.h"
#include "mapdb/mapped_db.h"
#include "sim_hsda.h"
#include "sim_tsda.h"

namespace {

namespace HDA = DAIS::HDA;
using GDA::DAFIdentifiers::CResourceID;

template <class F> void Run(F call)
{
    try {
        call();
    } catch (const std::exception&) {
        // the aggregator's refusal of what a remote server sent
    }
}

std::string Hex8(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Measurement m of real-time remote server k, and bay y of substation s of
// historical remote server k (the fixture database's identifiers).
std::string Measurement(uint32_t k, uint32_t m)
{
    char text[64];
    std::snprintf(text, sizeof text, "{%04X0002-00000004-00000001-%08X}", k, (1u << 16) | m);
    return text;
}
std::string Bay(uint32_t k, uint32_t s, uint32_t y)
{
    char text[64];
    std::snprintf(text, sizeof text, "{%04X0010-00000000-00000000-%08X}", k, 1 + 3 + (s - 1) * 2 + y);
    return text;
}
constexpr char kHSDAValue[] = "{00000001-00000000-000000D1-00000001}";
constexpr char kTSDAValue[] = "{00000020-00000000-00000000-00000001}";

HDA::TimeInterval Hour()
{
    HDA::TimeInterval interval;
    interval.start.time = 1765699200;
    interval.end.time = interval.start.time + 3600;
    return interval;
}

// The remote servers' paths: two of server 1, one of server 2.
const char* const kHSDAQueues[] = {"HSDA1A", "HSDA1B", "HSDA2A"};
const char* const kTSDAQueues[] = {"TSDA1A", "TSDA1B", "TSDA2A"};

// A remote path: the queue its server takes requests on, and the client
// object the aggregator holds for it.
struct RemotePath {
    std::string queue;
    ZEB::ClientContainer* client = nullptr;
    std::function<size_t()> pending;
    std::function<void()> fail;
};

class Aggregators {
public:
    Aggregators() : m_bus("aggregators")
    {
        std::string why;
        if (!m_scratch.Create(1, &why) || !mapdb_test::CreateMapped(m_scratch, 1, m_db, "aggregators_fuzz.db").empty())
            holtar_fuzz::Stuck("no mapping database");
        HSDAClient::SetRemoteConnectWait(static_cast<uint32_t>(holtar_fuzz::kBusWaitMs));
        TSDAClient::HDA::SetRemoteConnectWait(static_cast<uint32_t>(holtar_fuzz::kBusWaitMs));
        for (const char* queue : kHSDAQueues)
            ServeHSDA(queue, queue[4] - '0');
        for (const char* queue : kTSDAQueues)
            ServeTSDA(queue);
        MakeRealTime();
        MakeHistorical();
        // Once answered, so that every remote path a call uses is made.
        if (!holtar_fuzz::CaptureDirectory().empty())
            m_capture = std::make_unique<holtar_fuzz::Capture>(m_bus.Broker());
        Calls();
        CollectPaths();
    }
    ~Aggregators()
    {
        // Answered again, so that what the remote paths ask at their end
        // (a subscription's cancel) is not left to its time-out.
        if (!m_sinks.empty()) {
            m_sinks.clear();
            for (const char* queue : kHSDAQueues)
                m_hsdaSims.push_back(std::make_unique<holtar_sim::SimHSDAServer>(m_bus.Url(), std::string(queue) + ".data"));
            for (const char* queue : kTSDAQueues)
                m_tsdaSims.push_back(std::make_unique<holtar_sim::SimTSDAServer>(m_bus.Url(), std::string(queue) + ".data"));
        }
        if (m_group)
            m_group->destroy();
        m_group.reset();
        if (m_hsdaSession)
            m_hsdaSession->destroy();
        m_hsdaSession.reset();
        if (m_hsda != nullptr)
            m_hsda->Release();
        m_tsdaSession.reset();
        if (m_tsda != nullptr)
            m_tsda->Release();
        m_hsdaSims.clear();
        m_tsdaSims.clear();
    }

    // Every request the inputs meet, one after another.
    void Calls()
    {
        std::vector<DAIS::ItemError> errors;
        Run([&] { (void)Group().sync_read(1, m_groupHandles, errors); });
        std::vector<DAIS::DataAccess::IO::ItemUpdate> updates(2);
        for (size_t i = 0; i < updates.size(); ++i) {
            updates[i].server_handle = m_groupHandles[i * 2];
            updates[i].value.type = SV_DOUBLE;
            updates[i].value.v.double_value = 12.5 + static_cast<double>(i);
        }
        Run([&] { (void)Group().sync_write(updates); });
        HDA::ValueIO::Home& values = *m_tsdaSession->item_value_home();
        std::vector<DAIS::ItemError> itemErrors;
        Run([&] { values.sync_read_raw(Hour(), 0, false, m_historyHandles, itemErrors); });
        DateTime resample;
        resample.time = 300;
        Run([&] {
            values.sync_read_processed(
                Hour(), resample, {{m_historyHandles[0], 3}, {m_historyHandles[1], 10}, {m_historyHandles[2], 3}},
                itemErrors);
        });
        HDA::Times times(1);
        times[0].time = 1765699260;
        Run([&] { values.sync_read_at_time(times, m_historyHandles, itemErrors); });
        HDA::ValueIO::Updates inserts(1);
        inserts[0].server_handle = m_historyHandles[1];
        inserts[0].item_value.simple_value.type = SV_DOUBLE;
        inserts[0].item_value.simple_value.v.double_value = 42.5;
        inserts[0].item_value.time_stamp.time = 1765699200;
        inserts[0].item_value.quality.opc_quality = 0xC0;
        Run([&] { values.sync_insert(inserts); });
        std::vector<HDA::ItemAttributeIO::ItemAttributeError> attributeErrors;
        Run([&] {
            m_tsdaSession->item_attribute_home()->sync_read_attribute(Hour(), m_historyHandles[0], {1, 2, 999},
                                                                      attributeErrors);
        });
    }

    // From now on nothing answers the remote paths.
    void Silence()
    {
        m_hsdaSims.clear();
        m_tsdaSims.clear();
        for (size_t i = 0; i < m_paths.size(); ++i)
            m_sinks.push_back(std::make_unique<holtar_fuzz::RequestSink>(m_bus.Url(), m_paths[i].queue + ".data",
                                                                         "ClientRequestHandle", m_exchange, i));
    }

    void Converse(const std::vector<std::string>& messages)
    {
        m_caller.Converse(m_exchange, [this] { Calls(); }, messages,
                          {[this](const std::string& m, size_t origin) {
                               holtar_fuzz::Deliver(*m_paths[origin].client, m);
                           },
                           [this] {
                               size_t pending = 0;
                               for (const RemotePath& path : m_paths)
                                   pending += path.pending();
                               return pending;
                           },
                           [this] {
                               for (const RemotePath& path : m_paths)
                                   path.fail();
                           }});
    }

    // Capture: what the simulated servers answered to the calls (each reply
    // answers the request sent last).
    void WriteSeed(const std::string& path)
    {
        std::vector<std::string> queues, handles;
        for (const RemotePath& remote : m_paths)
            queues.push_back(holtar_fuzz::ReplyQueueOf(*dynamic_cast<ZEB::ClientObject*>(remote.client)));
        for (auto& sim : m_hsdaSims) {
            for (const auto& seen : sim->Requests())
                handles.push_back(seen.handle);
        }
        for (auto& sim : m_tsdaSims) {
            for (const auto& seen : sim->Requests())
                handles.push_back(seen.handle);
        }
        m_capture->Write(path, queues, "ClientRequestHandle", handles, true);
    }

private:
    HSDAClient::DataAccess::Group::HSDAagManagerImpl& Group()
    {
        return *dynamic_cast<HSDAClient::DataAccess::Group::HSDAagManagerImpl*>(m_group.get());
    }

    void ServeHSDA(const std::string& queue, uint32_t k)
    {
        ZEBRegistrar::RegistrationServices::ServiceInfo service;
        service.category = 2;
        service.categoryVersion = {1, 0, 0};
        service.id.FromString("{0000B001-00000001-00000000-" + Hex8(k) + "}");
        service.name = "HSDA" + std::to_string(k);
        service.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, queue);
        auto sim = std::make_unique<holtar_sim::SimHSDAServer>(m_bus.Url(), queue + ".data");
        holtar_sim::SimHSDANames::Shape shape;
        shape.substations = 1;
        shape.bays = 1;
        shape.measurements = 10;
        shape.nameSpace = k;
        sim->SetNameSpace(shape);
        sim->KeepRequestBodies(false);
        m_hsdaSims.push_back(std::move(sim));
        m_bus.Serve(service);
    }
    void ServeTSDA(const std::string& queue)
    {
        ZEB::ServiceInfo service;
        service.category = 3;
        service.name = queue;
        service.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, queue);
        m_tsdaSims.push_back(std::make_unique<holtar_sim::SimTSDAServer>(m_bus.Url(), queue + ".data"));
        m_bus.Serve(service);
    }

    void MakeRealTime()
    {
        m_hsda = new HSDAClient::HSDAagServerImpl(holtar_sim::MakeClientInfo(), "HSDAMapped", m_db.dataSource,
                                                   m_db.user, m_db.password, '/', '/');
        m_hsdaSession = m_hsda->create_data_access_session("S1");
        DAIS::DataAccess::Group::State state;
        state.name = "G1";
        state.update_rate = 3600000;
        state.active = true;
        uint32_t revised = 0;
        m_group = m_hsdaSession->group_home()->create_group(state, revised);
        std::vector<DAIS::DataAccess::GroupEntry::Description> entries;
        for (const auto& [k, m] : {std::pair<uint32_t, uint32_t>{1, 1}, {2, 1}, {1, 2}, {2, 2}}) {
            DAIS::DataAccess::GroupEntry::Description d;
            d.server_item_id.type = 0;
            d.server_item_id.item = DAIS::ItemID{CResourceID(Measurement(k, m)), CResourceID(kHSDAValue)};
            d.client_handle = entries.size() + 1;
            d.active = true;
            entries.push_back(d);
        }
        std::vector<DAIS::ItemError> errors;
        const auto results = m_group->create_entries(entries, errors);
        if (!results || results->size() != entries.size())
            holtar_fuzz::Stuck("no aggregated items");
        for (const auto& r : *results)
            m_groupHandles.push_back(r.server_handle);
    }

    void MakeHistorical()
    {
        m_tsda = new TSDAClient::HDA::AggregatedServerImpl(holtar_sim::MakeClientInfo(), "", "TSDAHistory",
                                                           m_db.dataSource, m_db.user, m_db.password, '/', '/');
        m_tsdaSession = m_tsda->create_historical_data_access_session("values");
        HDA::SetUps setups;
        for (const auto& [k, y] : {std::pair<uint32_t, uint32_t>{2, 1}, {1, 1}, {2, 2}}) {
            HDA::SetUp setup;
            setup.server_id.type = 0;
            setup.server_id.item = DAIS::ItemID{CResourceID(Bay(k, 1, y)), CResourceID(kTSDAValue)};
            setup.client_handle = static_cast<int64_t>(setups.size()) + 11;
            setups.push_back(setup);
        }
        std::vector<DAIS::ItemError> errors;
        const auto made = m_tsdaSession->create(setups, errors);
        if (!made || made->size() != setups.size())
            holtar_fuzz::Stuck("no historical items");
        for (const auto& d : *made)
            m_historyHandles.push_back(d.server_handle);
    }

    void CollectPaths()
    {
        for (const char* uri : {"HSDA1A;HSDA1B", "HSDA2A"}) {
            HSDAClient::AgRemServer* remote = m_hsda->FindRemServer(uri);
            for (size_t i = 0; remote != nullptr && i < remote->PathCount(); ++i) {
                auto* client = dynamic_cast<HSDAClient::HSDAServerImpl*>(remote->PathObject(i));
                if (client == nullptr)
                    continue;
                m_paths.push_back({remote->PathQueue(i), client, [client] { return client->PendingRequestCount(); },
                                   [client] { client->FreePendReqs("end of input"); }});
            }
        }
        for (const char* uri : {"TSDA1A;TSDA1B", "TSDA2A"}) {
            TSDAClient::HDA::AgRemServer* remote = m_tsda->FindRemServer(uri);
            if (remote == nullptr)
                continue;
            for (const auto& path : remote->GetConnections()) {
                auto* client = dynamic_cast<TSDAClient::TSDAServerImpl*>(path->GetObject());
                if (client == nullptr)
                    continue;
                m_paths.push_back({path->GetPath(), client, [client] { return client->Requests().PendingCount(); },
                                   [client] { client->FreePendReqs("end of input"); }});
            }
        }
        if (m_paths.empty())
            holtar_fuzz::Stuck("no remote path is connected");
    }

    holtar_fuzz::Bus m_bus;
    db_test::ScratchDatabase m_scratch;
    mapdb_test::MappedDatabase m_db;
    std::vector<std::unique_ptr<holtar_sim::SimHSDAServer>> m_hsdaSims;
    std::vector<std::unique_ptr<holtar_sim::SimTSDAServer>> m_tsdaSims;
    std::unique_ptr<holtar_fuzz::Capture> m_capture;
    HSDAClient::HSDAagServerImpl* m_hsda = nullptr;
    std::shared_ptr<DAIS::DataAccess::Session> m_hsdaSession;
    std::shared_ptr<DAIS::DataAccess::Group::Manager> m_group;
    std::vector<uint64_t> m_groupHandles;
    TSDAClient::HDA::AggregatedServerImpl* m_tsda = nullptr;
    std::shared_ptr<HDA::Session> m_tsdaSession;
    std::vector<int64_t> m_historyHandles;
    std::vector<RemotePath> m_paths;
    holtar_fuzz::Exchange m_exchange;
    std::vector<std::unique_ptr<holtar_fuzz::RequestSink>> m_sinks;
    holtar_fuzz::Caller m_caller;
};

Aggregators* g_aggregators = nullptr;

void EndAggregators()
{
    delete g_aggregators;
    g_aggregators = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zebCommLogMask |= ZEB_COMM_HSDA_ED_MASK | ZEB_COMM_TSDA_ED_MASK;
    g_aggregators = new Aggregators();
    std::atexit(&EndAggregators);
    const std::string dir = holtar_fuzz::CaptureDirectory();
    if (!dir.empty()) {
        g_aggregators->WriteSeed(dir + "/sim_replies.xml");
        std::exit(0);
    }
    g_aggregators->Silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 200000)
        return 0;
    g_aggregators->Converse(holtar_fuzz::SplitMessages(data, size, 32));
    return 0;
}
