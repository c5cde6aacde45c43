// The real-time data client of fuzz_hsda_group, shared with its replay test:
// one client object on the in-process broker with a group of three items
// subscribed at the simulated server (bus_harness.h). Each input finds a read
// from the device, a write and the group's poll of its subscription pending
// (the server leaves them unanswered), and its messages go to the client's
// reply handling: "@@H0@@" is the read's handle, "@@H1@@" the write's,
// "@@H2@@" the poll's. What is still pending after the last message fails,
// as at a connection loss. The same messages then answer, one each, the
// requests of a schema load.
//
// The poll is whichever the group has outstanding: the one the input's turn
// of the ping timer sent, or one its resubscribe thread sent on its own after
// a new subscription (a poll reply reporting the subscription invalid is
// followed, after a back-off, by a Subscribe and a poll at once).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Client/HSDAGroupImpl.h"
#include "Interfaces/HSDA/Client/HSDAProtocol.h"
#include "Interfaces/HSDA/Client/HSDASchema.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "bus_harness.h"
#include "reply_dispatch.h"
#include "sim_hsda.h"

namespace holtar_fuzz {

// Counts the completions the capture waits for.
class HSDACompletions : public DAIS::DataAccess::IO::Callback {
public:
    void on_data_change(uint64_t, bool, const std::vector<DAIS::DataAccess::IO::ItemState>&) override {}
    void on_read_complete(uint64_t, bool, const std::vector<DAIS::DataAccess::IO::ItemState>&,
                          const std::vector<DAIS::ItemError>&) override
    {
        Count();
    }
    void on_write_complete(uint64_t, const std::vector<DAIS::ItemError>&) override { Count(); }
    void on_cancel_complete(uint64_t) override {}
    void WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(kBusWaitMs), [&] { return m_count >= n; }))
            Stuck("no completion");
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

class HSDAGroupClient {
public:
    using HSDAManagerImpl = HSDAClient::DataAccess::Group::HSDAManagerImpl;
    using SimHSDAServer = holtar_sim::SimHSDAServer;

    // The primitives of the read, the write and the poll, in the order of their tokens.
    static constexpr const char* kRoots[] = {"Read", "Write", "SubscriptionPolledRefresh"};

    HSDAGroupClient()
        : m_bus("hsda_group", 1, "alpha", ZEBRegistrarED::CategoryHSDA),
          m_sim(std::make_unique<SimHSDAServer>(m_bus.Url(), m_bus.DataQueue()))
    {
        m_sim->KeepRequestBodies(false);
        if (!CaptureDirectory().empty())
            m_capture = std::make_unique<Capture>(m_bus.Broker());
        m_object = GetHSDAObject(holtar_sim::MakeClientInfo(), m_bus.Target(), "operator1", 3);
        if (m_object == nullptr || m_object->WaitForConnection(static_cast<uint32_t>(kBusWaitMs)) != 0)
            Stuck("no connection");
        m_client = dynamic_cast<HSDAClient::HSDAServerImpl*>(m_object);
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
            Stuck("the group did not subscribe");
        for (const auto& result : *results)
            m_handles.push_back(result.server_handle);
    }
    ~HSDAGroupClient()
    {
        m_group->destroy();
        m_group.reset();
        DestroyHSDAObject(m_object);
        m_sim.reset();
    }
    HSDAGroupClient(const HSDAGroupClient&) = delete;
    HSDAGroupClient& operator=(const HSDAGroupClient&) = delete;

    // The read and the write sent, and the ping timer's turn run; the handles
    // of the read, the write and the poll outstanding, in that order (empty
    // where there is none). With silent set the server leaves each of them
    // unanswered, and any poll the group sends on its own meanwhile.
    std::vector<std::string> Send(bool silent)
    {
        if (silent) {
            // One step waits for each primitive, never more: a poll is not
            // sent while the group has no subscription, and its step stays.
            for (const char* root : kRoots) {
                if (m_sim->StepsFor(root) != 0)
                    continue;
                SimHSDAServer::Step step;
                step.action = SimHSDAServer::Action::Silent;
                step.onlyRoot = root;
                m_sim->Push(step);
            }
        }
        // What the server saw before: a poll the resubscribe thread sent
        // after the last input ended is outstanding still.
        (void)Take();
        const bool pollBefore = m_group->IsPollOutstanding();
        m_group->async_read(m_handles, 1, 11);
        std::vector<DAIS::DataAccess::IO::ItemUpdate> updates(2);
        updates[0].server_handle = m_handles[0];
        updates[0].value.type = SV_DOUBLE;
        updates[0].value.v.double_value = 4242.5;
        updates[1].server_handle = m_handles[2];
        updates[1].value.type = SV_DOUBLE;
        updates[1].value.v.double_value = -1;
        m_group->async_write(updates, 12);
        m_group->RunPingTimer();
        std::vector<std::string> handles(3);
        std::string poll; // the latest the server saw since the look above
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
        for (;;) {
            // Read before the requests are taken: a poll that ended since it
            // was read is among them.
            const bool outstanding = m_group->IsPollOutstanding();
            for (const auto& seen : Take()) {
                for (size_t i = 0; i < 2; ++i) {
                    if (seen.root == kRoots[i] && handles[i].empty())
                        handles[i] = seen.handle;
                }
                if (seen.root == kRoots[2])
                    poll = seen.handle;
            }
            // A poll sent from here on (by this turn, or by the resubscribe
            // thread this turn woke) reaches the server: it is waited for. One
            // outstanding from before was seen before, or is on its way.
            const bool pollComing = outstanding && !pollBefore && poll.empty();
            if (!handles[0].empty() && !handles[1].empty() && !pollComing)
                break;
            if (std::chrono::steady_clock::now() >= deadline)
                Stuck("a request was not sent");
            // A short wait, then a new look: the poll may also end unsent.
            (void)m_sim->WaitRequests(1, 100);
        }
        if (!poll.empty())
            handles[2] = poll;
        else if (m_group->IsPollOutstanding())
            handles[2] = m_lastPoll;
        return handles;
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
        m_capture->Write(path, {ReplyQueueOf(*m_client)}, "ClientRequestHandle", handles);
    }

    // For the replay test.
    HSDAManagerImpl& Group() { return *m_group; }
    SimHSDAServer& Sim() { return *m_sim; }

private:
    // The requests the server saw since the last look; the latest poll kept.
    std::vector<SimHSDAServer::Seen> Take()
    {
        std::vector<SimHSDAServer::Seen> seen = m_sim->TakeRequests();
        for (const auto& request : seen) {
            if (request.root == kRoots[2])
                m_lastPoll = request.handle;
        }
        return seen;
    }

    Bus m_bus;
    std::unique_ptr<SimHSDAServer> m_sim;
    std::unique_ptr<Capture> m_capture;
    DAIS::HSDAObject* m_object = nullptr;
    HSDAClient::HSDAServerImpl* m_client = nullptr;
    HSDACompletions m_completions;
    std::unique_ptr<HSDAManagerImpl> m_group;
    std::vector<uint64_t> m_handles;
    std::string m_lastPoll; // the handle of the latest poll the server saw
};

// A schema load whose requests the messages answer in turn.
inline void LoadHSDASchema(const std::vector<std::string>& messages)
{
    size_t next = 0;
    const HSDAClient::SchemaSender send = [&](OPCDAXML::HSDAReq&) {
        return NextReply<OPCDAXML::HSDAResp>(messages, next, [](const std::string& message) {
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

// One input of the target.
inline void RunHSDAGroupInput(HSDAGroupClient& client, const uint8_t* data, size_t size)
{
    const std::vector<std::string> messages = SplitMessages(data, size);
    Exchange exchange;
    exchange.Begin();
    for (const std::string& handle : client.Send(true))
        exchange.Sent(handle);
    for (const std::string& message : messages)
        client.Deliver(exchange.Fill(message));
    client.FailPending();
    LoadHSDASchema(messages);
}

} // namespace holtar_fuzz
