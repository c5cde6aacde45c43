// The value I/O home of aggregated sessions against real TSDA clients and
// simulated TSDA servers on the in-process broker: requests split per remote
// server and merged back with the caller's handles, the per-position errors,
// failures of remote calls, and no temporary item left on a remote session
// after any call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Aggregators/TSDA/AggregatedValueIOImpl.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/TSDA/Client/TSDASessionImpl.h"
#include "agtsda_fixture.h"
#include "log_capture.h"

namespace agtsda_test {
namespace {

using DAIS::HDA::ValueIO::Home;
using TSDAClient::HDA::ValueIO::AggregatedValueIOImpl;
using Errors = std::vector<DAIS::ItemError>;
using Handles = std::vector<int64_t>;

// Start of the read interval; Interval spans 600 seconds from it, updates are stamped 120 seconds
// in, and point reads and deletes use 60 seconds in.
constexpr int64_t kStart = 1767225600; // 2026-01-01, 10 minutes of history read
// Remote servers are found by their paths joined with a semicolon, so FindRemServer is given these
// names.
constexpr char kUri1[] = "TSDA1A;TSDA1B";
constexpr char kUri2[] = "TSDA2A";
constexpr char kNoMappedTag[] = "Inavlid Mapped Tag";
// Reasons used with WithReason to pick errors out of a result; the comparison is exact, so these
// must match the returned text.
constexpr char kNotValid[] = "Internal Server Error: Server not in Valid State";

DAIS::HDA::TimeInterval Interval()
{
    DAIS::HDA::TimeInterval interval;
    interval.start.time = kStart;
    interval.end.time = kStart + 600;
    return interval;
}

// One update per handle, all with the same double value and time stamp, so a read back can find
// the written value.
DAIS::HDA::ValueIO::Updates UpdatesOf(const Handles& handles, double value = 1.5)
{
    DAIS::HDA::ValueIO::Updates updates;
    for (int64_t handle : handles) {
        DAIS::HDA::ValueIO::Update& u = updates.emplace_back();
        u.server_handle = handle;
        u.item_value.simple_value.type = SV_DOUBLE;
        u.item_value.simple_value.v.double_value = value;
        u.item_value.time_stamp.time = kStart + 120;
        u.item_value.quality.opc_quality = 0xC0;
    }
    return updates;
}

// What a call gave: its per-item errors (the caller's list for reads, the
// result for updates) and, for reads, the client handles of the series.
struct Outcome {
    Errors errors;
    std::vector<int64_t> clients;
};

// The series is taken as it is; a null series fails the check and yields no client handles, while
// the caller's error list is kept as given.
Outcome FromSeries(const std::shared_ptr<DAIS::HDA::ValueIO::TimeSeries>& series, Errors errors)
{
    Outcome out{std::move(errors), {}};
    EXPECT_TRUE(series);
    if (series) {
        for (const auto& item : *series)
            out.clients.push_back(item.client_handle);
    }
    return out;
}

// A null result is reported and turned into an empty error list, so the caller's checks still run.
Outcome FromErrors(const std::shared_ptr<Errors>& errors)
{
    EXPECT_TRUE(errors);
    return Outcome{errors ? *errors : Errors{}, {}};
}

// Every synchronous operation, by name, with the request it sends remotely.
struct Operation {
    const char* name;
    // Root name of the request as the simulated server records it; Seen counts requests by it.
    const char* request;
    // Only reads return a series, whose client order can be checked.
    bool read;
    std::function<Outcome(Home&, const Handles&)> run;
};

const std::vector<Operation>& Operations()
{
    // Static, so the table is built once for all tests; the writes return their errors instead of
    // filling a list the caller passes.
    static const std::vector<Operation> operations = {
        {"sync_read_raw", "ReadRaw", true,
         [](Home& home, const Handles& handles) {
             Errors errors(1); // cleared first
             auto series = home.sync_read_raw(Interval(), 0, false, handles, errors);
             return FromSeries(series, errors);
         }},
        {"sync_read_processed", "ReadProcessed", true,
         [](Home& home, const Handles& handles) {
             DAIS::HDA::ValueIO::ProcessedRefs refs;
             for (int64_t handle : handles)
                 refs.push_back({handle, 3});
             DateTime resample;
             resample.time = 300;
             Errors errors(1);
             auto series = home.sync_read_processed(Interval(), resample, refs, errors);
             return FromSeries(series, errors);
         }},
        {"sync_read_at_time", "ReadAtTime", true,
         [](Home& home, const Handles& handles) {
             DateTime at;
             at.time = kStart + 60;
             Errors errors(1);
             auto series = home.sync_read_at_time({at}, handles, errors);
             return FromSeries(series, errors);
         }},
        {"sync_insert", "Insert", false,
         [](Home& home, const Handles& handles) { return FromErrors(home.sync_insert(UpdatesOf(handles))); }},
        {"sync_replace", "Replace", false,
         [](Home& home, const Handles& handles) { return FromErrors(home.sync_replace(UpdatesOf(handles))); }},
        {"sync_insert_replace", "InsertReplace", false,
         [](Home& home, const Handles& handles) { return FromErrors(home.sync_insert_replace(UpdatesOf(handles))); }},
        {"sync_delete_raw", "DeleteRaw", false,
         [](Home& home, const Handles& handles) { return FromErrors(home.sync_delete_raw(Interval(), handles)); }},
        {"sync_delete_at_time", "DeleteAtTime", false,
         [](Home& home, const Handles& handles) {
             DateTime at;
             at.time = kStart + 60;
             return FromErrors(home.sync_delete_at_time({at}, handles));
         }},
    };
    return operations;
}

// The errors with that reason.
Errors WithReason(const Errors& errors, const std::string& reason)
{
    Errors out;
    for (const DAIS::ItemError& error : errors)
        if (error.reason == reason)
            out.push_back(error);
    return out;
}

class AgValueIO : public AgBus {
protected:
    // The session is released before the base teardown runs.
    void TearDown() override
    {
        session_.reset();
        AgBus::TearDown();
    }

    AggregatedSessionImpl& Session()
    {
        if (!session_)
            session_ = std::dynamic_pointer_cast<AggregatedSessionImpl>(
                Server().create_historical_data_access_session("values"));
        return *session_;
    }
    // The session's value home; the session is created on first use.
    Home& Values() { return *Session().item_value_home(); }

    // Registers the bays' values under the client handles; their server handles.
    Handles Register(const std::vector<std::pair<std::string, int64_t>>& items)
    {
        DAIS::HDA::SetUps setups;
        for (const auto& [bay, client] : items)
            setups.push_back(ById(bay, client));
        Errors errors;
        auto made = Session().create(setups, errors);
        EXPECT_TRUE(errors.empty());
        Handles handles;
        for (const auto& description : *made)
            handles.push_back(description.server_handle);
        EXPECT_EQ(items.size(), handles.size());
        return handles;
    }
    // The bay without bus server, registered past the aggregated session's check.
    int64_t RegisterOrphan(int64_t client)
    {
        Errors errors;
        // Calls the base create, skipping the aggregated session's check, which would make the
        // whole create throw for this bay.
        auto made = Session().MappedHDAISSessionImpl::create({ById(kOrphanBay, client)}, errors);
        EXPECT_EQ(1u, made->size());
        return made->empty() ? 0 : made->front().server_handle;
    }

    // The items registered on every remote session of the remote servers made so far.
    size_t LeftOnRemotes()
    {
        size_t left = 0;
        // Only remote servers already made are counted; a name FindRemServer does not know gives
        // null and is skipped.
        for (const char* uri : {kUri1, kUri2}) {
            AgRemServer* remote = Server().FindRemServer(uri);
            if (remote == nullptr)
                continue;
            for (const auto& path : remote->GetConnections()) {
                // A path whose session is absent or is not a TSDA client session adds nothing.
                auto session = std::dynamic_pointer_cast<TSDAClient::HDA::TSDASessionImpl>(path->GetSession());
                if (session)
                    left += session->ItemCount();
            }
        }
        return left;
    }
    // The requests of that name a path's server saw, and how many items each held.
    std::vector<size_t> Seen(const std::string& queue, const std::string& root)
    {
        std::vector<size_t> items;
        for (const auto& seen : paths_.at(queue).server->Requests()) {
            if (seen.root != root)
                continue;
            size_t n = 0;
            // Counts occurrences of ClientItemHandle= in the body, one per item in the request;
            // searching again from at + 1 moves past the match just found.
            for (size_t at = seen.body.find("ClientItemHandle="); at != std::string::npos;
                 at = seen.body.find("ClientItemHandle=", at + 1))
                ++n;
            items.push_back(n);
        }
        return items;
    }
    size_t RequestCount()
    {
        // Total of every request seen on every path, used to show that an empty call sends
        // nothing.
        size_t n = 0;
        for (auto& [queue, path] : paths_)
            n += path.server->Requests().size();
        return n;
    }
    // Makes the remote servers of the handles now (while the paths are up).
    void Connect(const Handles& handles)
    {
        // Resolving each handle makes its remote server while the paths are up, so later calls
        // need no connect; a failed ASSERT here returns only from this helper.
        for (int64_t handle : handles)
            ASSERT_NE(nullptr, Session().GetAgServer(handle));
    }

    std::shared_ptr<AggregatedSessionImpl> session_;
};

TEST_F(AgValueIO, GroupsFollowTheirFirstPositionAndCarryTheCallersClientHandles)
{
    for (const char* queue : {"TSDA1A", "TSDA1B", "TSDA2A"})
        Serve(queue);
    // Two items of TSDA2 around one of TSDA1.
    const Handles handles = Register({{Bay(2, 1, 1), 11}, {Bay(1, 1, 1), 12}, {Bay(2, 1, 2), 13}});
    // Two stale entries; a successful read must leave the list empty.
    Errors errors(2);
    auto series = Values().sync_read_raw(Interval(), 0, false, handles, errors);
    EXPECT_TRUE(errors.empty());
    // Results come per group in the order of each group's first position: TSDA2's group starts at
    // position 0 and holds clients 11 and 13, then TSDA1's group with 12.
    ASSERT_EQ(3u, series->size());
    EXPECT_EQ(11, series->at(0).client_handle);
    EXPECT_EQ(13, series->at(1).client_handle);
    EXPECT_EQ(12, series->at(2).client_handle);
    for (const auto& item : *series)
        EXPECT_EQ(10u, item.item_values.size()) << item.client_handle;
    // TSDA2A got one read holding two items, TSDA1A one read with one item, and TSDA1B none.
    EXPECT_EQ(std::vector<size_t>{2}, Seen("TSDA2A", "ReadRaw")) << "one read with both set-ups";
    EXPECT_EQ(std::vector<size_t>{1}, Seen("TSDA1A", "ReadRaw"));
    EXPECT_TRUE(Seen("TSDA1B", "ReadRaw").empty()) << "the first live path serves";
    EXPECT_EQ(0u, LeftOnRemotes());

    // A processed read: each position's aggregate id goes out unchanged;
    // one the remote server does not know comes back as its error, with the
    // caller's handles.
    DateTime resample;
    resample.time = 300;
    // The middle position asks for aggregate 10; only it fails, its error carrying client 12 and
    // the caller's server handle, while the other two come back in group order.
    auto processed =
        Values().sync_read_processed(Interval(), resample, {{handles[0], 3}, {handles[1], 10}, {handles[2], 3}}, errors);
    ASSERT_EQ(2u, processed->size());
    EXPECT_EQ(11, processed->at(0).client_handle);
    EXPECT_EQ(13, processed->at(1).client_handle);
    EXPECT_EQ(3u, processed->at(0).aggregate_id);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("Invalid Aggregate ID", errors[0].reason);
    EXPECT_EQ(12u, errors[0].client_handle);
    EXPECT_EQ(static_cast<uint64_t>(handles[1]), errors[0].server_handle);
    EXPECT_EQ(0u, LeftOnRemotes());

    // An insert writes the caller's value under the remote item; it reads back.
    auto inserted = Values().sync_insert(UpdatesOf({handles[1]}, 42.5));
    // Only the absence of the not-valid error is checked in the insert result.
    EXPECT_TRUE(WithReason(*inserted, kNotValid).empty());
    auto back = Values().sync_read_raw(Interval(), 0, false, {handles[1]}, errors);
    ASSERT_EQ(1u, back->size());
    ASSERT_EQ(10u, back->at(0).item_values.size());
    EXPECT_EQ(42.5, back->at(0).item_values[2].simple_value.v.double_value);
    EXPECT_EQ(0u, LeftOnRemotes());
}

TEST_F(AgValueIO, EveryOperationRoutesEachPositionAndLeavesNoRemoteItem)
{
    for (const char* queue : {"TSDA1A", "TSDA1B", "TSDA2A"})
        Serve(queue);
    const Handles valid = Register({{Bay(1, 2, 1), 21}, {Bay(2, 2, 1), 22}});
    const int64_t orphan = RegisterOrphan(23);
    Connect(valid);
    // A zero handle, an item whose mapped tag has no remote server, one item of each remote server.
    const Handles handles = {0, valid[1], orphan, valid[0]};

    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        // Nothing asked: nothing sent, nothing answered.
        const size_t before = RequestCount();
        Outcome none = op.run(Values(), {});
        EXPECT_TRUE(none.errors.empty());
        EXPECT_TRUE(none.clients.empty());
        EXPECT_EQ(before, RequestCount());

        const size_t sent1 = Seen("TSDA1A", op.request).size();
        const size_t sent2 = Seen("TSDA2A", op.request).size();
        Outcome out = op.run(Values(), handles);
        // The zero handle and the orphan each give an error with this reason; the zero handle's
        // has client and server handle 0, the orphan's keeps client 23 and its own server handle.
        const Errors unmapped = WithReason(out.errors, kNoMappedTag);
        ASSERT_EQ(2u, unmapped.size());
        EXPECT_EQ(9, unmapped[0].err);
        EXPECT_EQ(0u, unmapped[0].client_handle);
        EXPECT_EQ(0u, unmapped[0].server_handle);
        EXPECT_EQ("", unmapped[0].pathname);
        EXPECT_EQ(9, unmapped[1].err);
        EXPECT_EQ(23u, unmapped[1].client_handle);
        EXPECT_EQ(static_cast<uint64_t>(orphan), unmapped[1].server_handle);
        EXPECT_EQ(2u, out.errors.size()) << "no other error";
        if (op.read) {
            // valid[1] of TSDA2 (client 22) sits at position 1, before valid[0] of TSDA1 (client
            // 21) at position 3, so TSDA2's group comes first.
            EXPECT_EQ((std::vector<int64_t>{22, 21}), out.clients) << "TSDA2's group came first";
        }
        // Each remote server gets exactly one request per operation; the two positions without a
        // remote server are left out of both.
        EXPECT_EQ(sent1 + 1, Seen("TSDA1A", op.request).size());
        EXPECT_EQ(sent2 + 1, Seen("TSDA2A", op.request).size());
        EXPECT_EQ(0u, LeftOnRemotes());
    }
}

TEST_F(AgValueIO, ARemoteServerWithoutLivePathFailsOnlyItsPositions)
{
    Serve("TSDA1A");
    Serve("TSDA1B");
    const Handles handles = Register({{Bay(2, 1, 1), 31}, {Bay(1, 1, 1), 32}, {Bay(2, 3, 2), 33}});
    // The TSDA1 remote server is made before the wait is shortened, so only TSDA2's connect runs
    // under the short wait.
    Connect({handles[1]});
    // TSDA2 is served nowhere: its remote server is made without a live path.
    TSDAClient::HDA::SetRemoteConnectWait(300);
    Connect({handles[0]});
    ASSERT_FALSE(Server().FindRemServer(kUri2)->IsConnected());

    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        Outcome out = op.run(Values(), handles);
        // Both TSDA2 positions, 0 and 2, fail with the not-valid reason and their own handles;
        // position 1 is still served.
        const Errors down = WithReason(out.errors, kNotValid);
        ASSERT_EQ(2u, down.size());
        EXPECT_EQ(8, down[0].err);
        EXPECT_EQ(31u, down[0].client_handle);
        EXPECT_EQ(static_cast<uint64_t>(handles[0]), down[0].server_handle);
        EXPECT_EQ(8, down[1].err);
        EXPECT_EQ(33u, down[1].client_handle);
        EXPECT_EQ(static_cast<uint64_t>(handles[2]), down[1].server_handle);
        EXPECT_EQ(2u, out.errors.size()) << "no other error";
        if (op.read) {
            EXPECT_EQ(std::vector<int64_t>{32}, out.clients) << "the other group is read";
        }
        // Seen counts from the start of the test and every operation sends a different request
        // name, so exactly one of each kind reached TSDA1A.
        EXPECT_EQ(1u, Seen("TSDA1A", op.request).size());
        EXPECT_EQ(0u, LeftOnRemotes());
    }
}

TEST_F(AgValueIO, AFailedRemoteCallIsLoggedThrownOnAndLeavesNoRemoteItem)
{
    SimPath& path = Serve("TSDA1A");
    Serve("TSDA1B");
    path.server->SetStatus("up", 5); // at most 5 values a read
    const Handles handles = Register({{Bay(1, 1, 1), 41}, {Bay(1, 2, 2), 42}});
    Errors errors;
    // A first read shows both paths answer before any fault is queued.
    ASSERT_EQ(2u, Values().sync_read_at_time({DateTime{}}, handles, errors)->size()) << "the paths answer";

    struct Case {
        const char* what;
        std::function<void()> call;
        const char* line; // the second log line
    };
    const std::vector<Case> cases = {
        {"a raw read refusing the number of values",
         [&] { Values().sync_read_raw(Interval(), 10, false, handles, errors); },
         "sync_read_raw failure error:  Maximum number of Values exceeded"},
        {"a refused read at time",
         [&] {
             // The fault is pushed onto TSDA1A, the first live path, so the next call fails there.
             path.server->Push(holtar_sim::SimTSDAServer::Action::Fault);
             Values().sync_read_at_time({DateTime{}}, handles, errors);
         },
         "sync_read_at_time failure error:  "},
        {"a refused insert",
         [&] {
             path.server->Push(holtar_sim::SimTSDAServer::Action::Fault);
             Values().sync_insert(UpdatesOf(handles));
         },
         "sync_inserterror:  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        holtar_test::LineCapture capture;
        bool maximum = false;
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const DAIS::HDA::ValueIO::SyncRead::MaximumNumberOfValuesExceeded&) {
            maximum = true;
        } catch (const std::runtime_error& e) {
            // For the other cases the log must hold the case's line followed directly by the
            // exception's message.
            EXPECT_TRUE(capture.has(c.line + std::string(e.what()))) << e.what();
        }
        // Only the case whose line mentions Maximum may end in MaximumNumberOfValuesExceeded, and
        // that case must.
        EXPECT_EQ(maximum, std::string(c.line).find("Maximum") != std::string::npos);
        // The remote server's name line must be logged before the failure line.
        const int first = capture.index_of("Remote Server:  TSDA1A;TSDA1B");
        EXPECT_GE(first, 0);
        EXPECT_LT(first, capture.index_of(c.line)) << "the server's line first";
        EXPECT_EQ(0u, LeftOnRemotes());
    }
}

TEST_F(AgValueIO, AsynchronousAndPlaybackFormsAreRefused)
{
    Home& home = Values();
    const DAIS::HDA::TimeInterval interval = Interval();
    // Every asynchronous and playback entry point, even with empty arguments, must throw
    // GeneralError with the same message.
    const std::vector<std::function<void()>> calls = {
        [&] { home.async_read_raw(interval, 1, false, {}, 1); },
        [&] { home.async_read_processed(interval, DateTime{}, {}, 1); },
        [&] { home.async_read_at_time({}, {}, 1); },
        [&] { home.async_advise_raw(DateTime{}, DateTime{}, {}, 1); },
        [&] { home.async_advise_processed(DateTime{}, DateTime{}, {}, 1); },
        [&] { home.async_insert({}, 1); },
        [&] { home.async_replace({}, 1); },
        [&] { home.async_insert_replace({}, 1); },
        [&] { home.async_delete_raw(interval, {}, 1); },
        [&] { home.async_delete_at_time({}, {}, 1); },
        [&] { home.playback_raw(interval, 1, DateTime{}, DateTime{}, {}, 1); },
        [&] { home.playback_processed(interval, DateTime{}, 1, DateTime{}, {}, 1); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            ADD_FAILURE() << "operation " << i << " accepted";
        } catch (const ZEB::GeneralError& e) {
            EXPECT_STREQ("Function not supported", e.what()) << i;
        }
    }
    EXPECT_EQ(nullptr, home.extension_home());

    // A home without its session refuses every call.
    AggregatedValueIOImpl orphaned(nullptr);
    holtar_test::LineCapture capture;
    for (const Operation& op : Operations()) {
        try {
            op.run(orphaned, {});
            ADD_FAILURE() << op.name;
        } catch (const ZEB::GeneralError& e) {
            EXPECT_STREQ("AggregatedValueIOImpl::GetSessionImpl failed; owning session not found", e.what());
        }
    }
    EXPECT_EQ(Operations().size(), capture.count("AggregatedValueIOImpl::GetSessionImpl failed"));
}

} // namespace
} // namespace agtsda_test
