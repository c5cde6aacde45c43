// The aggregators of the fuzz targets that drive them: the real-time and the
// historical aggregated servers over the aggregators' fixture mapping
// database, each with items on two remote servers served by simulated servers
// on the in-process broker (three paths each), which are then left with no one
// answering them (bus_harness.h). Converse hands an input's messages to the
// remote paths while the calls below run: a device read and a write of the
// real-time aggregated group (forwarded to each item's remote group and
// gathered back), then raw, processed and at-time reads, an insert and an
// attribute read of the historical session (routed to each position's remote
// server). A message goes to the remote path the latest request went to
// ("@@H@@" is that request's handle); what the messages leave pending fails.
#pragma once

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
#include "mapdb/mapped_bus.h"
#include "mapdb/mapped_db.h"

namespace holtar_fuzz {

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

inline HDA::TimeInterval Hour()
{
    HDA::TimeInterval interval;
    interval.start.time = 1765699200;
    interval.end.time = interval.start.time + 3600;
    return interval;
}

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
        m_remotes.ServeAllHSDA();
        m_remotes.ServeAllTSDA();
        MakeRealTime();
        MakeHistorical();
        // Once answered, so that every remote path a call uses is made and
        // what a first call asks once is behind: the inputs and the seed meet
        // the calls alike.
        Calls();
        CollectPaths();
        if (!holtar_fuzz::CaptureDirectory().empty())
            m_capture = std::make_unique<holtar_fuzz::Capture>(m_bus.Broker());
    }
    ~Aggregators()
    {
        // Answered again, so that what the remote paths ask at their end
        // (a subscription's cancel) is not left to its time-out.
        m_sinks.clear();
        for (const RemotePath& path : m_paths) {
            m_remotes.ReturnPath(path.queue);
            // What went to the sink since the last input (a remote group's
            // poll) ends here rather than at its time-out.
            path.fail();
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
        for (size_t i = 0; i < m_paths.size(); ++i) {
            if (!m_remotes.DropServer(m_paths[i].queue, holtar_fuzz::kBusWaitMs))
                holtar_fuzz::Stuck("a remote server stayed on the bus");
            m_sinks.push_back(std::make_unique<holtar_fuzz::RequestSink>(m_bus.Url(), m_paths[i].queue + ".data",
                                                                         "ClientRequestHandle", m_exchange, i));
        }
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
        Calls();
        std::vector<std::string> queues, handles;
        for (const RemotePath& remote : m_paths)
            queues.push_back(holtar_fuzz::ReplyQueueOf(*dynamic_cast<ZEB::ClientObject*>(remote.client)));
        for (const RemotePath& remote : m_paths) {
            if (holtar_sim::SimHSDAServer* sim = m_remotes.HSDA(remote.queue)) {
                for (const auto& seen : sim->Requests())
                    handles.push_back(seen.handle);
            }
            if (holtar_sim::SimTSDAServer* sim = m_remotes.TSDA(remote.queue)) {
                for (const auto& seen : sim->Requests())
                    handles.push_back(seen.handle);
            }
        }
        m_capture->Write(path, queues, "ClientRequestHandle", handles, true);
    }

    // The sessions, for the calls that stay local (browsing).
    DAIS::DataAccess::Session& RealTimeSession() { return *m_hsdaSession; }
    HDA::Session& HistoricalSession() { return *m_tsdaSession; }

private:
    HSDAClient::DataAccess::Group::HSDAagManagerImpl& Group()
    {
        return *dynamic_cast<HSDAClient::DataAccess::Group::HSDAagManagerImpl*>(m_group.get());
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
            d.server_item_id.item = DAIS::ItemID{CResourceID(mapdb_test::MappedMeasurement(k, m)),
                                                  CResourceID(mapdb_test::kMappedValueProperty)};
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
            setup.server_id.item = DAIS::ItemID{CResourceID(mapdb_test::MappedBay(k, 1, y)),
                                                 CResourceID(mapdb_test::kMappedBayValue)};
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
    mapdb_test::MappedRemoteServers m_remotes{m_bus.Url(), m_bus.Registrar()};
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

} // namespace holtar_fuzz
