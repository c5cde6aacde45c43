// Reads, writes and data changes of aggregated groups: the gathering of
// remote answers into a request, reads and writes over two remote servers
// with their failures, and a subscription's values over two servers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Aggregators/HSDA/AgRequest.h"
#include "aghsda_io_fixture.h"
#include "log_capture.h"

namespace aghsda_test {
namespace {

using HSDAClient::DataAccess::Group::AgRequest;
using DAIS::DataAccess::IO::ItemState;

class AgIO : public AgIOBus {
protected:
    // An asynchronous read of the aggregated group and its completion.
    holtar_test::Recorder::Report AsyncRead(HSDAagManagerImpl* g, IORecorder& rec, const std::vector<uint64_t>& handles,
                                            uint64_t transaction)
    {
        (void)g->async_read(handles, 1, transaction);
        const int at = rec.WaitFor([&](const holtar_test::Recorder::Report& r) {
            return r.read && r.transaction == transaction;
        });
        EXPECT_GE(at, 0) << "read " << transaction << " never completed";
        return at >= 0 ? rec.Reports()[static_cast<size_t>(at)] : holtar_test::Recorder::Report{};
    }
    IORecorder::Write AsyncWrite(HSDAagManagerImpl* g, IORecorder& rec, const std::vector<uint64_t>& handles,
                                 double value, uint64_t transaction)
    {
        std::vector<DAIS::DataAccess::IO::ItemUpdate> updates(handles.size());
        for (size_t i = 0; i < handles.size(); ++i) {
            updates[i].server_handle = handles[i];
            updates[i].value.type = SV_DOUBLE;
            updates[i].value.v.double_value = value;
        }
        (void)g->async_write(updates, transaction);
        IORecorder::Write out;
        EXPECT_TRUE(rec.WaitWrite(transaction, out)) << "write " << transaction << " never completed";
        return out;
    }
    static std::map<uint64_t, DAIS::ItemError> ErrorsByHandle(const std::vector<DAIS::ItemError>& errors)
    {
        std::map<uint64_t, DAIS::ItemError> out;
        for (const auto& e : errors)
            out[e.client_handle] = e;
        return out;
    }
    std::string Written(const std::string& queue, const Point& p)
    {
        return Path(queue).data->WithPoints(
            [&](holtar_sim::SimHSDAPoints& points) { return points.Written(SimItemName(p.k, p.m)); });
    }
};

INSTANTIATE_TEST_SUITE_P(Providers, AgIO, ::testing::ValuesIn(db_test::AllTargets()), agmapped_test::ProviderName);

// A request that only notes its completion.
class NotedRequest : public DAIS::Request {
public:
    using DAIS::Request::Request;
    void Notify() override { completed = true; }
    bool completed = false;
};

// The gathering as a remote group's answers drive it: only tokens of the
// forward reach the request, errors only without the all-good flag, an item
// the answer leaves out gets error 8, and a transaction is gathered once.
TEST_P(AgIO, GatheringTakesOnlyTheForwardsItemsAndHonoursTheAllGoodFlag)
{
    ServeAll();
    MakeServer();
    auto* g = MakeGroup("G1");
    Create(g, {{1, 1, 11}, {1, 2, 12}});
    ASSERT_TRUE(Eventually([&] { return Ready(g); }));
    AgRemServer* r = Remote("HSDA1A;HSDA1B");
    HSDAagItem* one = ItemOf(g, 11);
    HSDAagItem* two = ItemOf(g, 12);
    uint64_t tokenOne = 0;
    uint64_t tokenTwo = 0;
    {
        TAVREL::SystemObjects::Lock lock(m_server->GetMutex());
        tokenOne = one->m_token;
        tokenTwo = two->m_token;
    }
    ASSERT_NE(tokenOne, 0u);
    constexpr uint64_t kUnknownToken = 0x7FFFFFFF;

    struct Case {
        const char* name;
        bool write;
        bool allGood;
        bool answered;  // the answer names the request's item
        size_t results; // kept states
        size_t errors;  // kept errors
        int16_t code;   // of the kept error
    };
    const Case cases[] = {
        {"read with errors", false, false, true, 1, 1, 5},
        {"read all good", false, true, true, 1, 0, 0},
        {"read leaving the item out", false, true, false, 0, 1, 8},
        {"write", true, false, true, 0, 1, 5},
    };
    uint64_t transaction = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Item one is the request's; two is the server's but not the
        // request's; the third token is nobody's.
        NotedRequest request(g, ++transaction);
        DAIS::TagState requested(one->GetTag(), one);
        requested.client_handle = 11;
        request.m_items.push_back(requested);
        auto* forwarded = new AgRequest(&request, transaction);
        AgRemServer::Forward forward;
        forward.request = forwarded;
        forward.tokens[tokenOne] = AgRemServer::Sent{0, one};
        r->AddForward(std::move(forward));
        forwarded->Release(); // the fan-out's reference

        std::vector<ItemState> states(3);
        std::vector<DAIS::ItemError> errors(3);
        const uint64_t tokens[] = {c.answered ? tokenOne : kUnknownToken, tokenTwo, kUnknownToken};
        for (size_t i = 0; i < 3; ++i) {
            states[i].client_handle = tokens[i];
            states[i].value.type = SV_DOUBLE;
            states[i].value.v.double_value = 100.0 + static_cast<double>(i);
            states[i].dais_quality.opc_quality = DAIS::QUALITY_GOOD;
            errors[i].client_handle = tokens[i];
            errors[i].err = static_cast<int16_t>(5 + i);
            errors[i].reason = "remote reason";
        }
        if (c.write)
            r->on_write_complete(transaction, errors);
        else
            r->on_read_complete(transaction, c.allGood, states, errors);
        EXPECT_TRUE(request.completed);
        ASSERT_EQ(request.m_results.size(), c.results);
        if (c.results != 0) {
            EXPECT_EQ(request.m_results[0].GetItem(), one);
            EXPECT_EQ(request.m_results[0].client_handle, 11u);
            EXPECT_EQ(request.m_results[0].value.v.double_value, 100.0);
        }
        ASSERT_EQ(request.m_errors.size(), c.errors);
        if (c.errors != 0) {
            EXPECT_EQ(request.m_errors[0].GetItem(), one);
            EXPECT_EQ(request.m_errors[0].client_handle, 11u);
            EXPECT_EQ(request.m_errors[0].err, c.code);
            EXPECT_EQ(request.m_errors[0].reason, c.code == 8 ? "Not Connected" : "remote reason");
        }
        // Gathered already: logged and ignored.
        holtar_test::LineCapture capture;
        r->on_read_complete(transaction, false, states, errors);
        EXPECT_TRUE(capture.has("Transaction not found"));
        EXPECT_EQ(request.m_results.size(), c.results);
    }
}

TEST_P(AgIO, SyncAndAsyncReadsAndWritesReachEachItemsOwnServer)
{
    ServeAll();
    MakeServer();
    auto* g = MakeGroup("G1");
    std::vector<Point> points;
    for (uint32_t m = 1; m <= 4; ++m) {
        points.push_back({1, m, 10 + m});
        points.push_back({2, m, 20 + m});
    }
    const std::vector<uint64_t> handles = Create(g, points);
    ASSERT_EQ(handles.size(), points.size());
    ASSERT_TRUE(Eventually([&] { return Ready(g); }));
    IORecorder rec;
    Connection(g).cllbck(&rec);

    const auto read = AsyncRead(g, rec, handles, 1);
    EXPECT_TRUE(read.errors.empty());
    ASSERT_EQ(read.states.size(), points.size());
    std::set<uint64_t> seen;
    for (const ItemState& s : read.states) {
        EXPECT_EQ(Belongs(points, s, 0.25), "");
        seen.insert(s.client_handle);
    }
    EXPECT_EQ(seen.size(), points.size());

    std::vector<DAIS::ItemError> errors;
    auto states = g->sync_read(1, handles, errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(states->size(), points.size());
    for (const ItemState& s : *states)
        EXPECT_EQ(Belongs(points, s, 0.25), "");

    // Each value reaches the server of its item only.
    const auto write = AsyncWrite(g, rec, {handles[0], handles[1]}, 4242.5, 2);
    EXPECT_TRUE(write.errors.empty());
    EXPECT_EQ(std::stod(Written("HSDA1A", points[0])), 4242.5);
    EXPECT_EQ(std::stod(Written("HSDA2A", points[1])), 4242.5);
    EXPECT_EQ(Written("HSDA2A", points[0]), "");
    EXPECT_EQ(Written("HSDA1A", points[1]), "");
    std::vector<DAIS::DataAccess::IO::ItemUpdate> updates(1);
    updates[0].server_handle = handles[3];
    updates[0].value.type = SV_DOUBLE;
    updates[0].value.v.double_value = 7.5;
    EXPECT_TRUE(g->sync_write(updates)->empty());
    EXPECT_EQ(std::stod(Written("HSDA2A", points[3])), 7.5);
    Connection(g).cllbck(nullptr);
}

// Reads and writes over two remote servers while the second one fails: its
// callback withdrawn (the remote call throws), its connection lost, and a
// group made while it is down.
TEST_P(AgIO, FailuresOfOneServerGiveItsItemsErrorsOrQualityEight)
{
    ServeAll();
    MakeServer();
    auto* g = MakeGroup("G1");
    const std::vector<Point> points = {{1, 1, 11}, {1, 2, 12}, {2, 1, 21}, {2, 2, 22}};
    const std::vector<uint64_t> handles = Create(g, points);
    ASSERT_TRUE(Eventually([&] { return Ready(g); }));
    AgRemServer* r2 = Remote("HSDA2A");
    AgGroup* second = g->FindGroup(r2);
    ASSERT_NE(second, nullptr);
    IORecorder rec;
    Connection(g).cllbck(&rec);
    uint64_t transaction = 0;

    {
        SCOPED_TRACE("a read touching no item of a group sends it nothing");
        // After the remote groups' own initial reads.
        ASSERT_TRUE(Eventually([&] { return Path("HSDA1A").Count("Read") >= 1 && Path("HSDA2A").Count("Read") >= 1; }));
        const size_t before = Path("HSDA2A").Count("Read");
        const auto read = AsyncRead(g, rec, {handles[0], handles[1]}, ++transaction);
        ASSERT_EQ(read.states.size(), 2u);
        for (const ItemState& s : read.states)
            EXPECT_EQ(Belongs(points, s, 0.25), "");
        EXPECT_EQ(Path("HSDA2A").Count("Read"), before);
    }

    // The remote engine refuses the read: the remote text reaches the items.
    auto* remotePoint = dynamic_cast<DAIS::DataAccess::IO::ConnectionPoint*>(second->GetRemoteGroup().get());
    ASSERT_NE(remotePoint, nullptr);
    remotePoint->cllbck(nullptr);
    const struct Case {
        const char* name;
        std::function<void()> breakIt;
        const char* reason;
    } cases[] = {
        {"the remote call throws", [] {}, "Callback object not connected"},
        {"the server's connection is lost", [&] { LoseCurrentPath(r2); }, "Not Connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        ASSERT_TRUE(Eventually([&] { return std::string(c.reason) != "Not Connected" || !r2->IsConnected(); }));
        const auto read = AsyncRead(g, rec, handles, ++transaction);
        ASSERT_EQ(read.states.size(), 2u);
        for (const ItemState& s : read.states)
            EXPECT_EQ(Belongs(points, s, 0.25), "");
        auto errors = ErrorsByHandle(read.errors);
        ASSERT_EQ(errors.size(), 2u);
        for (uint64_t h : {21u, 22u}) {
            EXPECT_EQ(errors[h].err, 8);
            EXPECT_EQ(errors[h].reason, c.reason);
        }
        const auto write = AsyncWrite(g, rec, {handles[2]}, 1.5, ++transaction);
        ASSERT_EQ(write.errors.size(), 1u);
        EXPECT_EQ(write.errors[0].client_handle, 21u);
        EXPECT_EQ(write.errors[0].err, 8);
        EXPECT_EQ(write.errors[0].reason, c.reason);
    }

    // A group made while its server is down never creates its entries: a
    // read of its items only completes at the fan-out's end, at quality 8.
    // A group left creating its entries is waited for no longer than its
    // request time-out (1 s here), then its items fail the same way, with a
    // line in the error log.
    auto* late = MakeGroup("G2");
    const std::vector<Point> latePoints = {{2, 3, 23}, {2, 4, 24}};
    const std::vector<uint64_t> lateHandles = Create(late, latePoints);
    ASSERT_EQ(late->GetGroups().size(), 1u);
    AgGroup* lateGroup = late->GetGroups()[0];
    EXPECT_EQ(lateGroup->GetStatus(), HSDAClient::DataAccess::Group::AgFailed);
    IORecorder lateRec;
    Connection(late).cllbck(&lateRec);
    for (const int32_t status : {HSDAClient::DataAccess::Group::AgFailed, HSDAClient::DataAccess::Group::AgPending}) {
        const bool pending = status == HSDAClient::DataAccess::Group::AgPending;
        SCOPED_TRACE(pending ? "a group left creating its entries" : "a group that failed to create its entries");
        if (pending)
            late->SetSyncTimeout(1);
        lateGroup->SetStatus(status);
        holtar_test::LineCapture capture;
        const auto read = AsyncRead(late, lateRec, lateHandles, ++transaction);
        EXPECT_TRUE(read.errors.empty());
        ASSERT_EQ(read.states.size(), 2u);
        for (const ItemState& s : read.states)
            EXPECT_EQ(s.dais_quality.opc_quality, DAIS::QUALITY_BAD_NOT_CONNECTED);
        EXPECT_EQ(capture.has(lateGroup->GetLogName() + " still creating its entries; its items fail"), pending);
        if (!pending) {
            std::vector<DAIS::ItemError> syncErrors;
            auto states = late->sync_read(1, lateHandles, syncErrors);
            ASSERT_EQ(states->size(), 2u);
            for (const ItemState& s : *states)
                EXPECT_EQ(s.dais_quality.opc_quality, DAIS::QUALITY_BAD_NOT_CONNECTED);
        }
        const auto write = AsyncWrite(late, lateRec, lateHandles, 2.5, ++transaction);
        auto errors = ErrorsByHandle(write.errors);
        ASSERT_EQ(errors.size(), 2u);
        for (uint64_t h : {23u, 24u}) {
            EXPECT_EQ(errors[h].err, 9);
            EXPECT_EQ(errors[h].reason, "create_entry failed");
        }
    }
    lateGroup->SetStatus(HSDAClient::DataAccess::Group::AgFailed);
    Connection(late).cllbck(nullptr);
    Connection(g).cllbck(nullptr);
}

// A subscription at 1 s over two servers reports each item's changing
// values, each its own; a data change while the group is inactive still
// reaches the engine, and reports of items not in the server's groups are
// dropped.
TEST_P(AgIO, ASubscriptionReportsEachItemsOwnChangingValues)
{
    ServeAll();
    MakeServer();
    auto* g = MakeGroup("G1", 1000);
    std::vector<Point> points;
    for (uint32_t m = 1; m <= 3; ++m) {
        points.push_back({1, m, 10 + m});
        points.push_back({2, m, 20 + m});
    }
    const std::vector<uint64_t> handles = Create(g, points);
    IORecorder rec;
    Connection(g).cllbck(&rec);
    std::map<uint64_t, std::set<double>> values;
    std::string wrong;
    auto collect = [&] {
        for (const auto& report : rec.Reports()) {
            if (report.read)
                continue;
            for (const ItemState& s : report.states) {
                if (s.dais_quality.opc_quality != DAIS::QUALITY_GOOD)
                    continue;
                // Polled values (.5), or the remote groups' initial reads (.25).
                const std::string w = Belongs(points, s, -1);
                if (!w.empty() && wrong.empty())
                    wrong = w;
                values[s.client_handle].insert(s.value.v.double_value);
            }
        }
    };
    ASSERT_TRUE(Eventually([&] {
        values.clear();
        collect();
        if (values.size() != points.size())
            return false;
        for (const auto& entry : values)
            if (entry.second.size() < 2)
                return false;
        return true;
    })) << values.size() << " items reported";
    EXPECT_EQ(wrong, "");

    // Inactive: what a remote group still reports goes into the items.
    DAIS::DataAccess::Group::State state = g->get_state();
    state.active = false;
    g->set_state(state);
    AgRemServer* r1 = Remote("HSDA1A;HSDA1B");
    HSDAagItem* first = ItemOf(g, points[0].clientHandle);
    uint64_t token = 0;
    {
        TAVREL::SystemObjects::Lock lock(m_server->GetMutex());
        token = first->m_token;
    }
    std::vector<ItemState> change(2);
    change[0].client_handle = token;
    change[1].client_handle = 0x7FFFFFFF; // no item of this server: dropped
    for (ItemState& s : change) {
        s.value.type = SV_DOUBLE;
        s.value.v.double_value = 31337.0;
        s.dais_quality.opc_quality = DAIS::QUALITY_GOOD;
    }
    std::vector<DAIS::ItemError> errors;
    std::shared_ptr<std::vector<ItemState>> cached;
    // Injected again until no report of the remote group that was on its
    // way before the deactivation comes after it.
    EXPECT_TRUE(Eventually([&] {
        r1->on_data_change(0, true, change);
        r1->on_data_change(0, true, {});
        cached = g->sync_read(0, {handles[0], handles[2]}, errors);
        return cached->size() == 2 && (*cached)[0].value.v.double_value == 31337.0;
    }));
    EXPECT_NE((*cached)[1].value.v.double_value, 31337.0);
    Connection(g).cllbck(nullptr);
}

} // namespace
} // namespace aghsda_test
