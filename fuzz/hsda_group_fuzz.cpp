// Fuzz target of the real-time data client as it applies what its server
// sends: one client object on the in-process broker with a group of three
// items subscribed at the simulated server (bus_harness.h). Each input finds
// a read from the device, a write and a poll of the subscription pending
// (the server leaves them unanswered), and its messages go to the client's
// reply handling: "@@H0@@" is the read's handle, "@@H1@@" the write's,
// "@@H2@@" the poll's. What is still pending after the last message fails,
// as at a connection loss. The same messages then answer, one each, the
// requests of a schema load.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/Client/HSDAGroupImpl.h"
#include "Interfaces/HSDA/Client/HSDAProtocol.h"
#include "Interfaces/HSDA/Client/HSDASchema.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "bus_harness.h"
#include "reply_dispatch.h"
#include "sim_hsda.h"

namespace {

using HSDAClient::HSDAServerImpl;
using HSDAClient::DataAccess::Group::HSDAManagerImpl;
using holtar_sim::SimHSDAServer;
namespace IO = DAIS::DataAccess::IO;

const char* const kRoots[] = {"Read", "Write", "SubscriptionPolledRefresh"};

// Counts the completions the capture waits for.
class Completions : public IO::Callback {
public:
    void on_data_change(uint64_t, bool, const std::vector<IO::ItemState>&) override {}
    void on_read_complete(uint64_t, bool, const std::vector<IO::ItemState>&, const std::vector<DAIS::ItemError>&) override
    {
        Count();
    }
    void on_write_complete(uint64_t, const std::vector<DAIS::ItemError>&) override { Count(); }
    void on_cancel_complete(uint64_t) override {}
    void WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(holtar_fuzz::kBusWaitMs), [&] { return m_count >= n; }))
            holtar_fuzz::Stuck("no completion");
    }

private:
    void Count()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_count;
        }
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

class Client {
public:
    Client()
        : m_bus("hsda_group", 1, "alpha", ZEBRegistrarED::CategoryHSDA),
          m_sim(std::make_unique<SimHSDAServer>(m_bus.Url(), m_bus.DataQueue()))
    {
        m_sim->KeepRequestBodies(false);
        if (!holtar_fuzz::CaptureDirectory().empty())
            m_capture = std::make_unique<holtar_fuzz::Capture>(m_bus.Broker());
        m_object = GetHSDAObject(holtar_sim::MakeClientInfo(), m_bus.Target(), "operator1", 3);
        if (m_object == nullptr || m_object->WaitForConnection(static_cast<uint32_t>(holtar_fuzz::kBusWaitMs)) != 0)
            holtar_fuzz::Stuck("no connection");
        m_client = dynamic_cast<HSDAServerImpl*>(m_object);
        DAIS::DataAccess::Group::State state;
        state.name = "G1";
        state.update_rate = 3600000; // polled by the harness alone
        state.active = true;
        uint32_t revised = 0;
        m_group = std::make_unique<HSDAManagerImpl>(state, revised, m_client);
        m_group->Start();
        m_group->cllbck(&m_completions);
        std::vector<DAIS::DataAccess::GroupEntry::Description> entries;
        for (const char* name : {"Area1.Flow", "Area1.Level", "Area1.Count"}) {
            DAIS::DataAccess::GroupEntry::Description d;
            d.server_item_id.type = 1;
            d.server_item_id.pathName = name;
            d.client_handle = entries.size() + 101;
            d.active = true;
            d.requested_data_type = entries.size() == 2 ? SV_STRING : SV_DOUBLE;
            {
                TAVREL::SystemObjects::Lock lock(m_client->GetMutex());
                if (m_client->FindTag(d.server_item_id) == nullptr)
                    m_client->AddTag(d.server_item_id, SV_DOUBLE, 3);
            }
            entries.push_back(d);
        }
        std::vector<DAIS::ItemError> errors;
        const auto results = m_group->create_entries(entries, errors);
        if (!results || results->size() != entries.size() || !m_group->IsSubscribed())
            holtar_fuzz::Stuck("the group did not subscribe");
        for (const auto& result : *results)
            m_handles.push_back(result.server_handle);
    }
    ~Client()
    {
        m_group->destroy();
        m_group.reset();
        DestroyHSDAObject(m_object);
        m_sim.reset();
    }

    // The read, the write and the poll, sent; their handles in that order
    // (empty where nothing was sent). With silent set the server leaves them
    // unanswered.
    std::vector<std::string> Send(bool silent)
    {
        m_sim->ClearRequests();
        if (silent) {
            for (const char* root : kRoots) {
                SimHSDAServer::Step step;
                step.action = SimHSDAServer::Action::Silent;
                step.onlyRoot = root;
                m_sim->Push(step);
            }
        }
        m_group->async_read(m_handles, 1, 11);
        std::vector<IO::ItemUpdate> updates(2);
        updates[0].server_handle = m_handles[0];
        updates[0].value.type = SV_DOUBLE;
        updates[0].value.v.double_value = 4242.5;
        updates[1].server_handle = m_handles[2];
        updates[1].value.type = SV_DOUBLE;
        updates[1].value.v.double_value = -1;
        m_group->async_write(updates, 12);
        m_group->RunPingTimer();
        const bool polled = m_group->IsPollOutstanding();
        std::vector<std::string> handles(3);
        for (size_t n = 1;; ++n) {
            if (!m_sim->WaitRequests(n, holtar_fuzz::kBusWaitMs))
                holtar_fuzz::Stuck("a request was not sent");
            for (const auto& seen : m_sim->Requests()) {
                for (size_t i = 0; i < 3; ++i) {
                    if (seen.root == kRoots[i] && handles[i].empty())
                        handles[i] = seen.handle;
                }
            }
            if (!handles[0].empty() && !handles[1].empty() && (!polled || !handles[2].empty()))
                return handles;
        }
    }

    void Deliver(const std::string& message) { holtar_fuzz::Deliver(*m_client, message); }
    void FailPending() { m_client->FreePendReqs("end of input"); }
    // The server keeps answering what the inputs do not meet (a subscription
    // renewed); Send leaves the inputs' requests unanswered.
    void Silence() {}
    // Capture: the server's own answers to the read, the write and the poll,
    // after those of the connection, the subscription and the schema.
    void WriteSeed(const std::string& path)
    {
        const std::vector<std::string> handles = Send(false);
        m_completions.WaitFor(2);
        m_capture->Write(path, {holtar_fuzz::ReplyQueueOf(*m_client)}, "ClientRequestHandle", handles);
    }

private:
    holtar_fuzz::Bus m_bus;
    std::unique_ptr<SimHSDAServer> m_sim;
    std::unique_ptr<holtar_fuzz::Capture> m_capture;
    DAIS::HSDAObject* m_object = nullptr;
    HSDAServerImpl* m_client = nullptr;
    Completions m_completions;
    std::unique_ptr<HSDAManagerImpl> m_group;
    std::vector<uint64_t> m_handles;
};


// A schema load whose requests the messages answer in turn.
void LoadSchema(const std::vector<std::string>& messages)
{
    size_t next = 0;
    const HSDAClient::SchemaSender send = [&](OPCDAXML::HSDAReq&) {
        return holtar_fuzz::NextReply<OPCDAXML::HSDAResp>(messages, next, [](const std::string& message) {
            return HSDAClient::ClassifyHSDAMessage(message.data(), static_cast<int32_t>(message.size()));
        });
    };
    try {
        HSDAClient::CResourceID classModelId;
        (void)HSDAClient::LoadSchema(send, [] { return false; }, classModelId);
    } catch (const std::exception&) {
        // the load's refusal of what the server sent
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zebCommLogMask |= ZEB_COMM_HSDA_ED_MASK;
    holtar_fuzz::StartClient<Client>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> messages = holtar_fuzz::SplitMessages(data, size);
    holtar_fuzz::Exchange exchange;
    exchange.Begin();
    for (const std::string& handle : holtar_fuzz::TheClient<Client>()->Send(true))
        exchange.Sent(handle);
    for (const std::string& message : messages)
        holtar_fuzz::TheClient<Client>()->Deliver(exchange.Fill(message));
    holtar_fuzz::TheClient<Client>()->FailPending();
    LoadSchema(messages);
    return 0;
}
