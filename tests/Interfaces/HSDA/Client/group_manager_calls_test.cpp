// The real-time data group manager's remaining calls against the simulated
// HSDA server, as the Java side makes them: asynchronous writes with their
// completion, validation without creating, new client handles and data types,
// the entry iterator, enabling reports, deactivating items, the refusals of
// asynchronous calls, a request the client fails and a reply of no expected
// kind, and the trace of destroy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Client/HSDAGroupImpl.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "client_fixture.h"
#include "hsda_client_fixture.h"
#include "log_capture.h"
#include "runtime/sev.h"
#include "sim_hsda.h"

namespace {

using DAIS::DataAccess::GroupEntry::Description;
using DAIS::DataAccess::GroupEntry::DetailedDescription;
using DAIS::DataAccess::IO::ItemState;
using HSDAClient::DataAccess::Group::HSDAManagerImpl;
using holtar_sim::SimHSDAServer;
using holtar_test::kGenerousMs;

// Every callback delivery, in order, with its transaction and contents.
class Deliveries : public DAIS::DataAccess::IO::Callback {
public:
    // One delivery as the test saw it. States and errors are copied, so they can be inspected
    // after the callback has returned.
    struct Call {
        std::string kind; // "data", "read" or "write"
        uint64_t transaction = 0;
        std::vector<ItemState> states;
        std::vector<DAIS::ItemError> errors;
    };
    // Data changes carry no errors, so an empty error list is stored.
    void on_data_change(uint64_t tid, bool, const std::vector<ItemState>& states) override
    {
        Add({"data", tid, states, {}});
    }
    void on_read_complete(uint64_t tid, bool, const std::vector<ItemState>& states,
                          const std::vector<DAIS::ItemError>& errors) override
    {
        Add({"read", tid, states, errors});
    }
    // Write completions carry no states, so only the errors are kept.
    void on_write_complete(uint64_t tid, const std::vector<DAIS::ItemError>& errors) override
    {
        Add({"write", tid, {}, errors});
    }
    void on_cancel_complete(uint64_t) override {}

    // The first call of that kind (and, when given, with that many states)
    // from position from on, waiting for it.
    Call WaitFor(const std::string& kind, size_t from = 0, size_t states = SIZE_MAX)
    {
        // Holds the mutex for the whole wait. Add notifies under the same mutex, so no delivery
        // can slip in between the check and the wait.
        std::unique_lock<std::mutex> lock(m_mutex);
        Call found;
        // The predicate rescans from `from` after each notification and copies the first match
        // out. On timeout the EXPECT fails and a default Call is returned, so callers that go on
        // to index its lists guard them with ASSERT.
        EXPECT_TRUE(m_cv.wait_for(lock, std::chrono::milliseconds(kGenerousMs), [&] {
            for (size_t i = from; i < m_calls.size(); ++i)
                if (m_calls[i].kind == kind && (states == SIZE_MAX || m_calls[i].states.size() == states)) {
                    found = m_calls[i];
                    return true;
                }
            return false;
        })) << "no " << kind << " call";
        return found;
    }
    // The call of that kind with that transaction, waiting for it.
    Call WaitForTransaction(const std::string& kind, uint64_t transaction)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Call found;
        // Unlike WaitFor, this search starts from the first delivery, so a call that arrived
        // before the wait began is still found.
        EXPECT_TRUE(m_cv.wait_for(lock, std::chrono::milliseconds(kGenerousMs), [&] {
            for (const Call& c : m_calls)
                if (c.kind == kind && c.transaction == transaction) {
                    found = c;
                    return true;
                }
            return false;
        })) << "no " << kind << " call of transaction " << transaction;
        return found;
    }
    // The count serves as the `from` position for a later WaitFor, so that only deliveries made
    // after this point are matched.
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size();
    }

private:
    // Appends and wakes every waiter while holding the lock; both WaitFor and WaitForTransaction
    // re-check their predicate against the full list.
    void Add(Call call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Call> m_calls;
};

// What a call threw: "<kind>: <text>", or "" when it returned.
std::string Thrown(const std::function<void()>& call)
{
    // NotConnected and NotActive are caught before std::runtime_error, so the prefix names the
    // most specific of these three types. Any other exception passes through to the test.
    try {
        call();
    } catch (const DAIS::DataAccess::IO::AsyncIO::NotConnected& e) {
        return std::string("NotConnected: ") + e.what();
    } catch (const DAIS::DataAccess::IO::AsyncIO::NotActive& e) {
        return std::string("NotActive: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    // An empty string means the call returned, which is how the refusal table marks an accepted
    // call.
    return std::string();
}

class HSDAGroupCalls : public holtar_test::HSDAClientFixture {
protected:
    void TearDown() override
    {
        // The group is destroyed and released before the fixture's own TearDown runs.
        if (m_group) {
            m_group->destroy();
            m_group.reset();
        }
        HSDAClientFixture::TearDown();
    }
    // A group at an hour's rate (the test drives what it needs), its callback
    // connected unless told otherwise.
    void MakeGroup(bool active = true, bool connect = true)
    {
        DAIS::DataAccess::Group::State state;
        state.name = "Calls";
        // 3600000 ms is one hour, so no timed poll fires while a test runs; every report a test
        // waits for comes from its own calls.
        state.update_rate = 3600000;
        state.active = active;
        uint32_t revised = 0;
        m_group = std::make_unique<HSDAManagerImpl>(state, revised, m_client);
        // The group is started before the callback is connected. With connect false the group has
        // no callback, which the refusal test relies on to get NotConnected.
        m_group->Start();
        if (connect)
            m_group->cllbck(&m_calls);
    }
    // Entries by path name over tags of canonical type double, client
    // handles 101, 102, ..., active unless named in inactive.
    std::vector<Description> Entries(const std::vector<std::string>& names, const std::string& inactive = "")
    {
        std::vector<Description> entries;
        // The counter starts at 100 and is pre-incremented, so the first entry gets handle 101,
        // the second 102, and so on. The tests depend on this numbering.
        uint64_t handle = 100;
        for (const std::string& name : names) {
            Description d;
            d.server_item_id.type = 1;
            d.server_item_id.pathName = name;
            d.client_handle = ++handle;
            d.active = name != inactive;
            // The client's tag table is changed under the client's mutex. A tag already present is
            // left as it is; a new one is added with type double and access rights 3, the values
            // that results are expected to report.
            TAVREL::SystemObjects::Lock lock(m_client->GetMutex());
            if (m_client->FindTag(d.server_item_id) == nullptr)
                m_client->AddTag(d.server_item_id, SV_DOUBLE, 3);
            entries.push_back(d);
        }
        return entries;
    }
    std::vector<uint64_t> Add(const std::vector<std::string>& names, const std::string& inactive = "")
    {
        std::vector<DAIS::ItemError> errors;
        // Fails the test on any error and returns the server handles in the order of the results.
        auto results = m_group->create_entries(Entries(names, inactive), errors);
        EXPECT_TRUE(errors.empty());
        std::vector<uint64_t> handles;
        for (const auto& r : *results)
            handles.push_back(r.server_handle);
        return handles;
    }
    // Every entry as the iterator describes it, in pages of two.
    std::vector<DetailedDescription> Listed()
    {
        auto it = m_group->new_iterator();
        std::vector<DetailedDescription> all;
        // The cap of 100 pages (200 entries) keeps a faulty next_n that always reports more from
        // looping forever.
        for (int pages = 0; pages < 100; ++pages) {
            std::vector<DetailedDescription> page;
            const bool more = it->next_n(2, page);
            EXPECT_LE(page.size(), 2u);
            all.insert(all.end(), page.begin(), page.end());
            if (!more)
                break;
        }
        return all;
    }
    // The cached state of one entry.
    ItemState Cached(uint64_t handle)
    {
        std::vector<DAIS::ItemError> errors;
        // Source 0 reads the group's cache without a request to the server. This is the path the
        // tests call a cache read, as opposed to source 1, a device read.
        auto states = m_group->sync_read(0, {handle}, errors);
        EXPECT_EQ(states->size(), 1u);
        return states->empty() ? ItemState() : states->front();
    }

    Deliveries m_calls;
    std::unique_ptr<HSDAManagerImpl> m_group;
};

TEST_F(HSDAGroupCalls, AsyncWriteCompletesThroughOnWriteCompleteWithTheItemsResults)
{
    m_sim->WithPoints([](holtar_sim::SimHSDAPoints& p) {
        // The simulated server refuses writes to W.Denied. The lambda returns 0 only because
        // WithPoints passes back whatever its function returns.
        p.SetResult("W.Denied", "E_ACCESS_DENIED");
        return 0;
    });
    MakeGroup();
    const auto handles = Add({"W.Good", "W.Denied"});
    ASSERT_EQ(handles.size(), 2u);
    std::vector<DAIS::DataAccess::IO::ItemUpdate> updates(2);
    for (size_t i = 0; i < updates.size(); ++i) {
        updates[i].server_handle = handles[i];
        updates[i].value.type = SV_DOUBLE;
        updates[i].value.v.double_value = 12.5;
    }
    const uint64_t cancelId = m_group->async_write(updates, 77);
    EXPECT_NE(cancelId, 0u);
    // WaitFor returns on the first write completion, and it must carry the transaction given to
    // async_write, not the cancel id.
    const Deliveries::Call done = m_calls.WaitFor("write");
    EXPECT_EQ(done.transaction, 77u);
    // Only the refused item appears among the errors. Error 1, "Bad Access Rights", is reported
    // with the second entry's handles (client 102).
    ASSERT_EQ(done.errors.size(), 1u);
    EXPECT_EQ(done.errors[0].err, 1);
    EXPECT_EQ(done.errors[0].reason, "Bad Access Rights");
    EXPECT_EQ(done.errors[0].client_handle, 102u);
    EXPECT_EQ(done.errors[0].server_handle, handles[1]);
    EXPECT_EQ(std::stod(m_sim->WithPoints([](holtar_sim::SimHSDAPoints& p) { return p.Written("W.Good"); })), 12.5);
    const auto writes = Seen("Write");
    ASSERT_EQ(writes.size(), 1u);
    // The client still sends the write for W.Denied; the refusal comes back from the simulated
    // server rather than being decided beforehand.
    EXPECT_NE(writes[0].body.find("ItemName=\"W.Denied\""), std::string::npos) << writes[0].body;
}

TEST_F(HSDAGroupCalls, ValidateEntriesChecksTypesAndCreatesNothing)
{
    MakeGroup();
    std::vector<Description> entries = Entries({"V.One", "V.Two", "V.Three"});
    entries[1].requested_data_type = 8; // a text for a double: refused
    entries[2].requested_data_type = 5;
    // The error list starts with one stale element, so the size check below also shows that
    // validate_entries clears it first.
    std::vector<DAIS::ItemError> errors{DAIS::ItemError()}; // cleared first
    auto results = m_group->validate_entries(entries, errors);
    // Only accepted entries get results: 101 and 103. The one asking for type 8 is reported
    // instead as error 6.
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0].client_handle, 101u);
    EXPECT_EQ((*results)[0].canonical_data_type, SV_DOUBLE);
    EXPECT_EQ((*results)[0].access_rights, 3u);
    EXPECT_EQ((*results)[1].client_handle, 103u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].err, 6);
    EXPECT_EQ(errors[0].client_handle, 102u);
    EXPECT_EQ(errors[0].reason, "No conversion between requested type and canonical type or type not supported");
    EXPECT_TRUE(Listed().empty());
    // Validation creates nothing: the iterator lists no entries and no Subscribe request reaches
    // the server.
    EXPECT_TRUE(Seen("Subscribe").empty());
}

TEST_F(HSDAGroupCalls, ClientHandlesAndDataTypesChangeOnlyForKnownItems)
{
    MakeGroup();
    const auto handles = Add({"H.One", "H.Two"});
    ASSERT_EQ(handles.size(), 2u);
    // XOR with a constant gives a handle that differs from a real one, and the group is expected
    // not to know it.
    const uint64_t never = handles[0] ^ 0x5A5A0000u;

    // Errors are returned only for unknown server handles (error 9), carrying the client handle
    // that was asked for. The known handle takes 901 silently.
    auto handleErrors = m_group->set_client_handles({{handles[0], 901}, {never, 904}});
    ASSERT_EQ(handleErrors->size(), 1u);
    EXPECT_EQ((*handleErrors)[0].err, 9);
    EXPECT_EQ((*handleErrors)[0].server_handle, never);
    EXPECT_EQ((*handleErrors)[0].client_handle, 904u);

    // Type 5 on the first item is accepted. Type 8 on the second is refused as error 6 "Bad Type",
    // and the unknown handle as error 9, in input order.
    auto typeErrors = m_group->set_datatypes({{handles[0], 5}, {handles[1], 8}, {never, 5}});
    ASSERT_EQ(typeErrors->size(), 2u);
    EXPECT_EQ((*typeErrors)[0].err, 6);
    EXPECT_EQ((*typeErrors)[0].reason, "Bad Type");
    EXPECT_EQ((*typeErrors)[0].client_handle, 102u);
    EXPECT_EQ((*typeErrors)[1].err, 9);

    const auto listed = Listed();
    ASSERT_EQ(listed.size(), 2u);
    for (const DetailedDescription& d : listed) {
        if (d.server_handle == handles[0]) {
            EXPECT_EQ(d.client_handle, 901u);
            EXPECT_EQ(d.requested_data_type, 5);
        } else {
            EXPECT_EQ(d.client_handle, 102u);
            // Refused: it keeps the type it was created with (none asked: its canonical type).
            EXPECT_EQ(d.requested_data_type, d.canonical_data_type);
        }
    }
    // The new handle is the one reports carry.
    EXPECT_EQ(Cached(handles[0]).client_handle, 901u);
}

TEST_F(HSDAGroupCalls, TheEntryIteratorPagesResetsClonesAndEnds)
{
    MakeGroup();
    // Handles 101 to 103 name I.A to I.C, and I.B (handle 102) is created inactive.
    const auto handles = Add({"I.A", "I.B", "I.C"}, "I.B");
    auto it = m_group->new_iterator();
    std::vector<DetailedDescription> first;
    // next_n returns true while entries remain after the page, so three entries in pages of two
    // give true and then false.
    EXPECT_TRUE(it->next_n(2, first));
    std::vector<DetailedDescription> rest;
    EXPECT_FALSE(it->next_n(2, rest));
    ASSERT_EQ(first.size() + rest.size(), 3u);
    std::vector<DetailedDescription> all = first;
    all.insert(all.end(), rest.begin(), rest.end());
    std::vector<uint64_t> seen;
    for (const DetailedDescription& d : all) {
        seen.push_back(d.server_handle);
        EXPECT_EQ(d.pathname, "I." + std::string(1, static_cast<char>('A' + (d.client_handle - 101))));
        EXPECT_EQ(d.active, d.client_handle != 102u);
        EXPECT_EQ(d.canonical_data_type, SV_DOUBLE);
    }
    // Both lists are sorted, since the order in which the iterator yields entries is not checked,
    // only which entries it yields.
    std::sort(seen.begin(), seen.end());
    std::vector<uint64_t> expected = handles;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);

    // reset and clone start again at the first entry.
    it->reset();
    std::vector<DetailedDescription> again;
    // After reset, one call of ten yields all three entries and returns false because nothing
    // remains.
    EXPECT_FALSE(it->next_n(10, again));
    EXPECT_EQ(again.size(), 3u);
    auto copy = it->clone();
    std::vector<DetailedDescription> cloned;
    // A clone taken from the reset iterator starts at the same first entry.
    EXPECT_TRUE(copy->next_n(1, cloned));
    ASSERT_EQ(cloned.size(), 1u);
    EXPECT_EQ(cloned[0].server_handle, again[0].server_handle);

    // Once destroyed, the iterator refuses further calls with a runtime_error. The clone taken
    // earlier is not affected and still pages to its end.
    it->destroy();
    std::vector<DetailedDescription> after;
    EXPECT_EQ(Thrown([&] { it->next_n(1, after); }), "runtime_error: Group Manager already destroyed");
    EXPECT_EQ(Thrown([&] { it->reset(); }), "runtime_error: Group Manager already destroyed");
    EXPECT_FALSE(copy->next_n(5, cloned)); // the clone lives on
    EXPECT_EQ(cloned.size(), 3u);
}

TEST_F(HSDAGroupCalls, EnablingAgainReportsEveryActiveItem)
{
    MakeGroup();
    Add({"E.One", "E.Two", "E.Off"}, "E.Off");
    // Two states because E.Off is inactive. This waits for the first report of the two active
    // items.
    m_calls.WaitFor("data", 0, 2); // the initial values
    // Waits for the initial requests to finish, so the report counted after enabling comes from
    // enabled(true) and not from a late initial answer.
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0; }));
    m_group->enabled(false);
    EXPECT_FALSE(m_group->is_enabled());
    const size_t before = m_calls.Count();
    m_group->enabled(true);
    EXPECT_TRUE(m_group->is_enabled());
    const Deliveries::Call resumed = m_calls.WaitFor("data", before);
    ASSERT_EQ(resumed.states.size(), 2u); // every active item, unchanged ones too; the inactive one left out
    // Handle 103 is E.Off, the inactive item, which must not be reported.
    for (const ItemState& s : resumed.states)
        EXPECT_NE(s.client_handle, 103u);
}

TEST_F(HSDAGroupCalls, SetInactiveStateTurnsItemsOutOfService)
{
    MakeGroup();
    const auto handles = Add({"N.One", "N.Two"});
    m_calls.WaitFor("data", 0, 2); // the initial values
    const uint64_t never = handles[0] ^ 0x5A5A0000u;
    // Known handles are deactivated without an error; the unknown one comes back as error 9 with
    // its own server handle.
    auto errors = m_group->set_inactive_state({handles[0], never});
    ASSERT_EQ(errors->size(), 1u);
    EXPECT_EQ((*errors)[0].err, 9);
    EXPECT_EQ((*errors)[0].server_handle, never);

    // The deactivated item's cached quality becomes 0x1C, while the active one keeps 0xC0, the
    // good quality.
    EXPECT_EQ(Cached(handles[0]).dais_quality.opc_quality, 0x1Cu);
    EXPECT_EQ(Cached(handles[1]).dais_quality.opc_quality, 0xC0u);
    for (const DetailedDescription& d : Listed())
        EXPECT_EQ(d.active, d.server_handle != handles[0]);
    // A refresh reads the active item and reports both, the other out of service.
    const size_t reads = Seen("Read").size();
    // Source 1 refreshes from the device with transaction 6. The report is found by its
    // transaction rather than by its position.
    m_group->refresh(1, 6);
    const Deliveries::Call refreshed = m_calls.WaitForTransaction("data", 6);
    ASSERT_EQ(refreshed.states.size(), 2u);
    for (const ItemState& s : refreshed.states)
        EXPECT_EQ(s.dais_quality.opc_quality, s.client_handle == 101u ? 0x1Cu : 0xC0u);
    const auto sent = Seen("Read");
    ASSERT_GT(sent.size(), reads);
    // The refresh's read asks for the active item alone (another read may be counted beside it).
    bool activeOnly = false;
    for (size_t i = reads; i < sent.size(); ++i)
        activeOnly = activeOnly || (sent[i].body.find("N.One") == std::string::npos &&
                                    sent[i].body.find("N.Two") != std::string::npos);
    EXPECT_TRUE(activeOnly);
}

TEST_F(HSDAGroupCalls, AsyncCallsAreRefusedWithoutACallbackOrFromAnIdleCache)
{
    // An inactive group with no callback. Each case below sets the callback itself, so the outcome
    // does not depend on the cases before it.
    MakeGroup(false, false);
    const auto handles = Add({"R.One"});
    std::vector<DAIS::DataAccess::IO::ItemUpdate> updates(1);
    updates[0].server_handle = handles[0];
    updates[0].value.type = SV_DOUBLE;
    const std::string notConnected = "NotConnected: Callback object not connected";
    const std::string notActive = "NotActive: Group inactive or no active items";
    struct Case {
        const char* name;
        bool callback;
        std::function<void()> call;
        std::string refusal; // empty: accepted
    };
    const Case cases[] = {
        {"read without callback", false, [&] { m_group->async_read(handles, 1, 1); }, notConnected},
        {"write without callback", false, [&] { m_group->async_write(updates, 2); }, notConnected},
        {"refresh without callback", false, [&] { m_group->refresh(1, 3); }, notConnected},
        {"cache read of an inactive group", true, [&] { m_group->async_read(handles, 0, 4); }, notActive},
        {"cache refresh of an inactive group", true, [&] { m_group->refresh(0, 5); }, notActive},
        {"device read of an inactive group", true, [&] { m_group->async_read(handles, 1, 6); }, ""},
        {"write to an inactive group", true, [&] { m_group->async_write(updates, 7); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Connecting or clearing the callback before each call makes that case's refusal depend on
        // its own callback flag.
        m_group->cllbck(c.callback ? &m_calls : nullptr);
        // From the table: without a callback every call is NotConnected; on an inactive group the
        // cache calls (source 0) are NotActive, while a device read and a write are accepted.
        EXPECT_EQ(Thrown(c.call), c.refusal);
    }
    // Active, but without an active item, the cache is refused as well.
    DAIS::DataAccess::Group::State state = m_group->get_state();
    state.active = true;
    (void)m_group->set_state(state);
    // An empty error list confirms that every item was deactivated. The group is now active but
    // has no active item, which refuses the cache just as an inactive group does.
    ASSERT_TRUE(m_group->set_inactive_state(handles)->empty());
    EXPECT_EQ(Thrown([&] { m_group->async_read(handles, 0, 8); }), notActive);
    EXPECT_EQ(Thrown([&] { m_group->refresh(0, 9); }), notActive);
}

// A read the client fails (its reply could not be decoded) completes with
// error 8 for every item; a reply of no read or write kind is refused.
TEST_F(HSDAGroupCalls, FailedAndUnexpectedRepliesOfGroupRequests)
{
    MakeGroup();
    const auto handles = Add({"F.One", "F.Two"});
    // Waits for the initial read to be answered first, so that the undecodable reply pushed next
    // answers the read below instead.
    ASSERT_TRUE(holtar_test::eventually([&] { return m_client->PendingRequestCount() == 0 && !Seen("Read").empty(); }));
    const size_t before = m_calls.Count();
    m_sim->Push(SimHSDAServer::Action::Garbage);
    m_group->async_read(handles, 1, 31);
    const Deliveries::Call failed = m_calls.WaitFor("read", before);
    EXPECT_EQ(failed.transaction, 31u);
    // A failed read delivers no states, only errors: error 8 for each item, each with the
    // internal-problems reason.
    EXPECT_TRUE(failed.states.empty());
    std::vector<uint64_t> named;
    for (const DAIS::ItemError& e : failed.errors) {
        EXPECT_EQ(e.err, 8);
        if (e.reason == "Request could not be satisfied due to internal problems")
            named.push_back(e.server_handle);
    }
    std::sort(named.begin(), named.end());
    std::vector<uint64_t> expected = handles;
    std::sort(expected.begin(), expected.end());
    // The sorted server handles named by those errors must equal the group's handles, one per
    // item.
    EXPECT_EQ(named, expected); // one such error for each item of the read

    // Captures log lines, so the test can check that the refusal below is also logged.
    holtar_test::LineCapture lines;
    OPCDAXML::HSDAResp status;
    // A status reply is neither of a read kind nor of a write kind, which is what
    // ProcessAsyncResponse refuses.
    status.type = OPCDAXML::HSDA_GET_STATUS;
    EXPECT_EQ(Thrown([&] { m_group->ProcessAsyncResponse(status, nullptr); }),
              "runtime_error: Unexpected Async Response");
    EXPECT_TRUE(lines.has("Unexpected Async Response"));
}

// destroy traces each step of its wind-down, the group's name after each.
TEST_F(HSDAGroupCalls, DestroyTracesItsSteps)
{
    SEV_SETTINGS settings;
    {
        // The ofstream lives in its own block, so the file is closed and flushed before
        // sev_read_config reads it.
        std::ofstream("HoltarSev.cfg") << "SevEnable=On\nTraceEnable=On\nTraceFile=destroy.sev\n";
    }
    ASSERT_EQ(sev_read_config("./HoltarSev.cfg", "./", &settings), 0);
    ASSERT_EQ(sev_init(&settings), 0);
    MakeGroup();
    Add({"T.One"});
    m_group->destroy();
    m_group.reset();
    // Tracing is stopped before the trace file is read.
    ASSERT_EQ(sev_stop(false), 0);

    std::ifstream in("destroy.sev", std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    // The steps must appear in this order: each search starts where the previous match ended.
    for (const char* step : {"all threads stopped", "no pending requests", "no cancelled requests",
                             "no completed requests"}) {
        const std::string text = std::string("ManagerImpl::destroy - ") + step + " Calls";
        // Each text ends with a NUL in the trace, so matching text plus '\0' requires the group
        // name "Calls" to end the record.
        const size_t found = trace.find(text + '\0', at);
        ASSERT_NE(found, std::string::npos) << text;
        at = found + text.size();
    }
    // Only the configuration file is removed; destroy.sev is left in place.
    std::remove("HoltarSev.cfg");
}

} // namespace
