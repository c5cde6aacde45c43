// Reads, writes and data changes of aggregated groups: a recorder of the
// aggregated group's callback (write completions too) and the helpers that
// tell whether a value belongs to its item (the simulated server's values
// carry the number of the point they were made for).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "aghsda_fixture.h"
#include "hsda_recorder.h"
#include "log_capture.h"
#include "sim_hsda_points.h"

namespace aghsda_test {

// The aggregated group's callback: data changes and read completions as the
// client's recorder keeps them, write completions apart.
class IORecorder : public holtar_test::Recorder {
public:
    struct Write {
        uint64_t transaction = 0;
        std::vector<DAIS::ItemError> errors;
    };
    void on_write_complete(uint64_t transaction, const std::vector<DAIS::ItemError>& errors) override
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_writes.push_back(Write{transaction, errors});
    }
    bool WaitWrite(uint64_t transaction, Write& out, int64_t timeoutMs = kGenerousMs)
    {
        return Eventually(
            [&] {
                std::lock_guard<std::mutex> lock(m_writeMutex);
                for (const Write& w : m_writes)
                    if (w.transaction == transaction) {
                        out = w;
                        return true;
                    }
                return false;
            },
            timeoutMs);
    }

private:
    std::mutex m_writeMutex;
    std::vector<Write> m_writes;
};

// One item of a test: its remote server k and measurement m, and the
// client handle the test gave it.
struct Point {
    uint32_t k = 0;
    uint32_t m = 0;
    uint64_t clientHandle = 0;
};

// Whether every point (of server k; 0: every server) has a good report at or
// after index from.
inline bool Flowing(IORecorder& rec, const std::vector<Point>& points, size_t from, uint32_t k = 0)
{
    const auto reports = rec.Reports();
    std::set<uint64_t> seen;
    for (size_t i = from; i < reports.size(); ++i)
        if (!reports[i].read)
            for (const DAIS::DataAccess::IO::ItemState& s : reports[i].states)
                if (s.dais_quality.opc_quality == DAIS::QUALITY_GOOD)
                    seen.insert(s.client_handle);
    for (const Point& p : points)
        if ((k == 0 || p.k == k) && seen.count(p.clientHandle) == 0)
            return false;
    return true;
}

// Whether every point (of server k; 0: every server) was reported bad (any
// quality but good: the reset, or a new remote entry's first state) at or
// after index from.
inline bool Gap(IORecorder& rec, const std::vector<Point>& points, size_t from, uint32_t k = 0)
{
    const auto reports = rec.Reports();
    std::set<uint64_t> bad;
    for (size_t i = from; i < reports.size(); ++i)
        if (!reports[i].read)
            for (const DAIS::DataAccess::IO::ItemState& s : reports[i].states)
                if (s.dais_quality.opc_quality != DAIS::QUALITY_GOOD)
                    bad.insert(s.client_handle);
    for (const Point& p : points)
        if ((k == 0 || p.k == k) && bad.count(p.clientHandle) == 0)
            return false;
    return true;
}

// How often each client handle was reported with the reset value (null,
// quality 0) at or after index from.
inline std::map<uint64_t, int> Resets(IORecorder& rec, size_t from)
{
    std::map<uint64_t, int> count;
    const auto reports = rec.Reports();
    for (size_t i = from; i < reports.size(); ++i)
        if (!reports[i].read)
            for (const DAIS::DataAccess::IO::ItemState& s : reports[i].states)
                if (s.dais_quality.opc_quality == 0 && s.value.type == SimpleValue().type)
                    ++count[s.client_handle];
    return count;
}

// Holds an aggregated group's synchronous read where its answer is in and
// its values are not yet applied, until Let.
class ReadHold {
public:
    DAIS::DataAccess::Group::ManagerImpl::ApplyHook Hook()
    {
        return [this](const char* what) {
            if (std::string(what) != "sync read" || m_taken.exchange(true))
                return;
            m_reached.Set();
            (void)m_go.Wait(static_cast<uint32_t>(4 * kGenerousMs));
        };
    }
    bool WaitReached() { return m_reached.Wait(static_cast<uint32_t>(kGenerousMs)) == 0; }
    void Let() { m_go.Set(); }

private:
    std::atomic<bool> m_taken{false};
    TAVREL::SystemObjects::Event m_reached{false, true};
    TAVREL::SystemObjects::Event m_go{false, true};
};

// A synchronous read (from the device) of a group on a thread of its own.
class ReadAside {
public:
    ReadAside(DAIS::DataAccess::IO::SyncIO* g, const std::vector<uint64_t>& handles)
        : m_thread([this, g, handles] {
              try {
                  states = g->sync_read(1, handles, errors);
              } catch (const std::exception& e) {
                  ADD_FAILURE() << "read threw: " << e.what();
              }
          })
    {
    }
    ~ReadAside() { Join(); }
    ReadAside(const ReadAside&) = delete;
    ReadAside& operator=(const ReadAside&) = delete;
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // Read once Join returned.
    std::shared_ptr<std::vector<DAIS::DataAccess::IO::ItemState>> states;
    std::vector<DAIS::ItemError> errors;

private:
    std::thread m_thread;
};

class AgIOBus : public AgBus {
public:
    // Every path of the fixture served, the aggregated server made and its
    // group "G1" made with the points, rec connected as its callback; the
    // points' server handles in point order.
    HSDAagManagerImpl* MakeGroupOf(const std::vector<Point>& points, IORecorder& rec, std::vector<uint64_t>& handles)
    {
        ServeAll();
        MakeServer();
        HSDAagManagerImpl* g = MakeGroup("G1");
        handles = Create(g, points);
        Connection(g).cllbck(&rec);
        return g;
    }
    // Creates the points on the group; their server handles in point order.
    std::vector<uint64_t> Create(HSDAagManagerImpl* g, const std::vector<Point>& points, bool active = true)
    {
        std::vector<Description> entries;
        for (const Point& p : points)
            entries.push_back(Entry(Measurement(p.k, p.m), p.clientHandle, active));
        std::vector<DAIS::ItemError> errors;
        auto results = g->create_entries(entries, errors);
        EXPECT_TRUE(errors.empty());
        std::vector<uint64_t> handles;
        for (const Point& p : points)
            for (const auto& r : *results)
                if (r.client_handle == p.clientHandle)
                    handles.push_back(r.server_handle);
        return handles;
    }
    // Every group of g has its remote entries.
    bool Ready(HSDAagManagerImpl* g)
    {
        TAVREL::SystemObjects::Lock lock(m_server->GetMutex());
        for (AgGroup* a : g->GetGroups()) {
            if (!a->IsCreated() || a->GetStatus() != HSDAClient::DataAccess::Group::AgReady)
                return false;
            for (HSDAagItem* item : a->GetItems())
                if (item->m_remoteStatus != 0)
                    return false;
        }
        return true;
    }
    HSDAagItem* ItemOf(HSDAagManagerImpl* g, uint64_t clientHandle)
    {
        std::vector<DAIS::DataAccess::Group::CItem*> items;
        g->GetItems(items);
        for (auto* item : items)
            if (item->client_handle == clientHandle)
                return static_cast<HSDAagItem*>(item);
        return nullptr;
    }
    static const Point* PointOf(const std::vector<Point>& points, uint64_t clientHandle)
    {
        for (const Point& p : points)
            if (p.clientHandle == clientHandle)
                return &p;
        return nullptr;
    }
    // The point number the simulated servers give a point's values.
    static uint64_t NumberOf(const Point& p)
    {
        return holtar_sim::SimHSDAPoints::PointNumber(SimItemName(p.k, p.m));
    }
    // Empty when the state is a value of its own point (fraction .25 for a
    // read's answer, .5 for a subscription's); else what is wrong.
    static std::string Belongs(const std::vector<Point>& points, const DAIS::DataAccess::IO::ItemState& s,
                               double fraction)
    {
        const Point* p = PointOf(points, s.client_handle);
        if (p == nullptr)
            return "unknown client handle " + std::to_string(s.client_handle);
        if (s.value.type != SV_DOUBLE)
            return "handle " + std::to_string(s.client_handle) + " without a double value";
        const double v = s.value.v.double_value;
        if (holtar_sim::SimHSDAPoints::PointOfValue(v) != NumberOf(*p))
            return "handle " + std::to_string(s.client_handle) + " got a value of another point: " + std::to_string(v);
        if (fraction >= 0 && v - std::floor(v) != fraction)
            return "handle " + std::to_string(s.client_handle) + " value " + std::to_string(v);
        return std::string();
    }
    static DAIS::DataAccess::IO::ConnectionPoint& Connection(HSDAagManagerImpl* g)
    {
        return *static_cast<DAIS::DataAccess::IO::ConnectionPoint*>(g);
    }
    // Breaks a remote server's current path the way its client object
    // reports a lost connection.
    static void LoseCurrentPath(AgRemServer* r)
    {
        for (size_t i = 0; i < r->PathCount(); ++i)
            if (r->PathQueue(i) == r->CurrentQueue())
                r->HandleClientConnError(dynamic_cast<ZEB::ClientObject*>(r->PathObject(i)));
    }
};

// A destroy of a group right after a loss: when it ended and when every one
// of the texts was logged (watched from another thread while it runs; -1
// when not within the bound), in ms from the loss. Printed for the record.
struct DestroyAfterLoss {
    int64_t destroyMs = 0;
    int64_t loggedMs = -1;
};
inline DestroyAfterLoss TimeDestroyAfterLoss(DAIS::DataAccess::Group::Manager& g, holtar_test::LineCapture& capture,
                                             const std::vector<std::string>& texts,
                                             std::chrono::steady_clock::time_point lost)
{
    auto since = [lost] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lost).count();
    };
    DestroyAfterLoss out;
    std::atomic<int64_t> loggedMs{-1};
    {
        std::jthread watcher([&] {
            const auto logged = [&] {
                for (const std::string& text : texts)
                    if (!capture.has(text))
                        return false;
                return true;
            };
            if (Eventually(logged, 4 * kGenerousMs))
                loggedMs.store(since());
        });
        g.destroy();
        out.destroyMs = since();
    }
    out.loggedMs = loggedMs.load();
    std::printf("destroy after the loss: %lld ms; loss logged after %lld ms\n", static_cast<long long>(out.destroyMs),
                static_cast<long long>(out.loggedMs));
    return out;
}

} // namespace aghsda_test
