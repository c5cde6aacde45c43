// Aggregated historical sessions: registration after the per-user check,
// removal, the end of a session, the homes and the look-ups by handle. No
// remote server is needed for any of it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Aggregators/Mapped/UserPermission.h"
#include "Aggregators/Mapped/MappedTag.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBLog.h"
#include "agtsda_fixture.h"
#include "log_capture.h"

namespace agtsda_test {
namespace {

// Shutdown callback that records each reason in call order, so a test can check both the text and
// how many times it was called.
class RecordingShutdown : public DAIS::ShutdownCallback {
public:
    void shutdown(const std::string& reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};

// Sink for session-destroyed events: counts them atomically and keeps the session of the last one,
// which is only compared by address afterwards.
class EndCounter : public DAIS::HDA::SessionDestroyedSink {
public:
    void HandleEvent(DAIS::HDA::SessionDestroyed& event) override
    {
        ++count;
        last = event.session;
    }
    std::atomic<int> count{0};
    DAIS::HDA::Session* last = nullptr;
};

class AgSession : public AgDB {
protected:
    // Releases the server and sets authentication type 0 again, undoing GrantOnly so the next test
    // starts without the per-user check.
    void TearDown() override
    {
        server_.reset();
        ZEB::GetZEBConfig()->SetAuthenticationType(0);
    }
    AggregatedServerImpl& Server()
    {
        // The server is built from db_ on first use and reused for the rest of the test.
        if (!server_)
            server_ = BuildServer(db_);
        return *server_;
    }
    std::shared_ptr<AggregatedSessionImpl> Open(const std::string& name = "s")
    {
        return std::dynamic_pointer_cast<AggregatedSessionImpl>(Server().create_historical_data_access_session(name));
    }
    // The path of the tag of a bay's value.
    std::string PathOf(const std::string& bay)
    {
        // Gives an empty string when the item's resource ID has no tag; callers assert a non-empty
        // path before using it.
        DAIS::CTag* tag = Server().FindTagByResourceID(Item(bay));
        return tag == nullptr ? std::string() : tag->GetPathName();
    }
    // Users allowed on a queue each, through the user access file (type 2).
    void GrantOnly(const std::string& user, const std::string& queue)
    {
        const std::string file = "user_access.xml";
        // The file is written in the working directory and overwritten on each call; with type 2
        // set below, the tests expect users missing from it to be refused.
        std::ofstream(file) << "<UserAccess><User name='" << user << "'><ServerQueue name='" << queue
                            << "'/></User></UserAccess>";
        ZEB::GetZEBConfig()->SetUserAccessFile(file);
        ZEB::GetZEBConfig()->SetAuthenticationType(2);
    }

    ServerPtr server_;
};

// Every test runs once per database target from AllTargets, each instance named by ProviderName.
INSTANTIATE_TEST_SUITE_P(Providers, AgSession, ::testing::ValuesIn(db_test::AllTargets()), ProviderName);

TEST_P(AgSession, CreateRegistersKnownItemsAndNamesTheRest)
{
    auto session = Open();
    EXPECT_EQ(4, session->session_kind());
    const std::string bay1 = Bay(1, 1, 1), bay2 = Bay(2, 3, 2);
    DAIS::HDA::SetUp byPath;
    byPath.server_id.type = 1;
    byPath.server_id.pathName = PathOf(bay2);
    byPath.client_handle = 40;
    ASSERT_FALSE(byPath.server_id.pathName.empty());
    // The same path set-up, but with identification type 2, so it has no tag and is expected back
    // as an error.
    DAIS::HDA::SetUp wrongKind = byPath;
    wrongKind.server_id.type = 2;
    wrongKind.client_handle = 50;

    struct Case {
        const char* name;
        DAIS::HDA::SetUps setups;
        std::vector<int64_t> registered;            // client handles, in order
        std::vector<std::pair<int64_t, int>> errors; // client handle, code
    };
    // In the first case the unknown middle item is reported while the items before and after it
    // are still registered, in order.
    const Case cases[] = {
        {"second of three unknown",
         {ById(bay1, 10), ById("{00010010-00000000-00000000-0000FFFF}", 20), ById(bay2, 30)},
         {10, 30},
         {{20, 2}}},
        // Without a user on the thread every item is granted; an
        // identification of neither kind has no tag and is refused.
        {"by path, and a kind of neither", {byPath, wrongKind}, {40}, {{50, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with one entry that create must keep, since its errors are appended; the
        // placeholder is erased before comparing.
        std::vector<DAIS::ItemError> errors{DAIS::ItemError{}};
        auto made = session->create(c.setups, errors);
        errors.erase(errors.begin()); // appended after what the caller held
        std::vector<int64_t> clients;
        for (const DAIS::HDA::Description& d : *made) {
            clients.push_back(d.client_handle);
            // Every registered server handle must resolve back to its client handle and to a tag
            // that has a mapped tag.
            EXPECT_EQ(d.client_handle, session->FindClientHandle(d.server_handle));
            EXPECT_NE(nullptr, session->FindHDATag(d.server_handle)->GetMappedTag());
        }
        EXPECT_EQ(c.registered, clients);
        ASSERT_EQ(c.errors.size(), errors.size());
        for (size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(c.errors[i].first, static_cast<int64_t>(errors[i].client_handle));
            EXPECT_EQ(c.errors[i].second, errors[i].err);
            EXPECT_EQ("Unknown Item ID", errors[i].reason);
            EXPECT_EQ("", errors[i].pathname);
        }
    }
}

TEST_P(AgSession, AUserWithoutRightsOnABusServerIsRefusedItsItems)
{
    GrantOnly("alice", "TSDA1A");
    auto session = Open();
    // The empty user is expected to skip the check, so both items are granted.
    const std::vector<std::string> users = {"alice", "bob", ""};
    for (const std::string& user : users) {
        SCOPED_TRACE("user '" + user + "'");
        // Each iteration sets its own user on this thread for the create below.
        Aggregators::ThreadContextRecord record{&user};
        Aggregators::ScopedThreadUser scope(record);
        std::vector<DAIS::ItemError> errors;
        auto made = session->create({ById(Bay(1, 1, 1), 1), ById(Bay(2, 1, 1), 2)}, errors);
        std::vector<int64_t> clients, refused;
        for (const auto& d : *made)
            clients.push_back(d.client_handle);
        for (const auto& e : errors) {
            refused.push_back(static_cast<int64_t>(e.client_handle));
            EXPECT_EQ(1, e.err);
            EXPECT_EQ("User is not allowed to access this item", e.reason);
        }
        // alice may use TSDA1A only, so item 1 of bus server 1 passes and item 2 of bus server 2
        // is refused; bob has no entry, so both are refused.
        if (user == "alice") {
            EXPECT_EQ(std::vector<int64_t>{1}, clients);
            EXPECT_EQ(std::vector<int64_t>{2}, refused);
        } else if (user == "bob") {
            EXPECT_TRUE(clients.empty());
            EXPECT_EQ((std::vector<int64_t>{1, 2}), refused);
        } else {
            EXPECT_EQ((std::vector<int64_t>{1, 2}), clients) << "an empty user is granted";
        }
    }
}

TEST_P(AgSession, AnItemWithoutBusServerFailsTheWholeCreate)
{
    auto session = Open();
    holtar_test::LineCapture capture;
    std::vector<DAIS::ItemError> errors;
    try {
        // The orphan sits between two valid items; the whole call throws, and the count afterwards
        // shows that neither valid item stayed registered.
        session->create({ById(Bay(1, 1, 1), 1), ById(kOrphanBay, 2), ById(Bay(1, 1, 2), 3)}, errors);
        ADD_FAILURE() << "created";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("ZEBServer root instance not found. System may be improperly configured", e.what());
    }
    EXPECT_TRUE(capture.has("ZEBServer root instance not found. System may be improperly configured"));
    EXPECT_EQ(0u, session->RegisteredCount());
}

TEST_P(AgSession, RemoveNamesUnknownHandlesAndDropsTheKnownOnes)
{
    auto session = Open();
    std::vector<DAIS::ItemError> errors;
    auto made = session->create({ById(Bay(1, 1, 1), 1), ById(Bay(1, 1, 2), 2)}, errors);
    ASSERT_EQ(2u, made->size());
    // One past a real handle, assumed not issued by this session.
    const int64_t unknown = made->at(0).server_handle + 1;
    // A stale entry before the call; the size check after it shows remove clears the list before
    // adding its own errors.
    errors.push_back(DAIS::ItemError{});
    // The zero handle also produces an entry, with server handle 0.
    session->remove({made->at(0).server_handle, unknown, 0}, errors);
    ASSERT_EQ(2u, errors.size()) << "the list is cleared first";
    EXPECT_EQ(9, errors[0].err);
    EXPECT_EQ(static_cast<uint64_t>(unknown), errors[0].server_handle);
    EXPECT_EQ("Invalid Server Handle", errors[0].reason);
    EXPECT_EQ(0u, errors[1].server_handle);
    EXPECT_EQ(1u, session->RegisteredCount());
    // A removed handle resolves to client handle 0, the same value an unknown handle gives.
    EXPECT_EQ(0, session->FindClientHandle(made->at(0).server_handle));
    EXPECT_EQ(2, session->FindClientHandle(made->at(1).server_handle));
    EXPECT_TRUE(session->validate({DAIS::HDA::ValidateEntry{}})->empty());
}

TEST_P(AgSession, HandlesAreLookedUpNeverFollowed)
{
    auto session = Open("a");
    auto other = Open("b");
    std::vector<DAIS::ItemError> errors;
    const int64_t theirs = other->create({ById(Bay(1, 1, 1), 5)}, errors)->at(0).server_handle;
    // Another session's handle, an unissued value and -1 are each looked up in this session's own
    // table: each must give 0 and nullptr, and no look-up may create a remote server.
    for (int64_t handle : {int64_t{0}, theirs, int64_t{0x1234}, int64_t{-1}}) {
        EXPECT_EQ(0, session->FindClientHandle(handle)) << handle;
        EXPECT_EQ(nullptr, session->GetAgServer(handle)) << handle;
    }
    EXPECT_EQ(0u, Server().RemServerCount());

    // An item registered without its mapped tag has no remote server.
    holtar_test::LineCapture capture;
    // Calls the base class create directly, past the aggregated session's check, so an item with
    // no mapped tag still gets a handle; its remote server look-up then logs the error and gives
    // nullptr.
    auto unmapped = session->MappedHDAISSessionImpl::create({ById("{00010010-00000000-00000000-0000FFFF}", 9)}, errors);
    ASSERT_EQ(1u, unmapped->size());
    EXPECT_EQ(nullptr, session->GetAgServer(unmapped->at(0).server_handle));
    EXPECT_TRUE(capture.has("Invalid Mapped Tag"));
}

TEST_P(AgSession, DestroyTellsOnceAndADroppedSessionStillAnnouncesItsEnd)
{
    RecordingShutdown told;
    EndCounter ends;
    auto session = Open("one");
    session->set_shutdown_callback(&told);
    EXPECT_EQ(&told, session->shutdown_callback());
    session->Advise(&ends);
    // Called twice; the callback reason and the destroyed event are each expected exactly once.
    session->destroy();
    session->destroy();
    EXPECT_EQ(std::vector<std::string>{"Session destroyed via destroy() method"}, told.reasons);
    EXPECT_EQ(1, ends.count.load());
    EXPECT_EQ(session.get(), ends.last);
    EXPECT_TRUE(session->IsDestroyed());
    session->Unadvise(&ends);

    RecordingShutdown untold;
    EndCounter dropped;
    auto second = Open("two");
    second->set_shutdown_callback(&untold);
    second->Advise(&dropped);
    const DAIS::HDA::Session* address = second.get();
    // Dropping the last reference without destroy still raises the destroyed event with the old
    // address, but the shutdown callback is not called.
    second.reset();
    EXPECT_EQ(1, dropped.count.load());
    EXPECT_EQ(address, dropped.last);
    EXPECT_TRUE(untold.reasons.empty());
    // Neither session is counted any more, so both names can be given to new sessions.
    EXPECT_EQ(0u, Server().SessionCount()) << "both names free again";
    EXPECT_TRUE(Server().create_historical_data_access_session("one"));
    EXPECT_TRUE(Server().create_historical_data_access_session("two"));
}

TEST_P(AgSession, StatusAndHomesNotOfferedAreNullEveryTime)
{
    auto session = Open("homes");
    const DAIS::SessionStatus status = session->status();
    EXPECT_EQ("homes", status.name);
    EXPECT_EQ(0, status.current_time.microseconds);
    EXPECT_EQ(status.start_time.time, status.last_update_time.time);
    EXPECT_EQ(0, status.group_count);
    EXPECT_EQ(-1, status.reserved);

    // Flow logging is on only while the homes are fetched, so the counts below cover exactly these
    // calls.
    const uint32_t saved = TSDAagLogMask;
    TSDAagLogMask = TSDAAG_LOG_FLOW_MASK;
    holtar_test::LineCapture capture;
    DAIS::HDA::ValueIO::Home* const valueHome = session->item_value_home();
    EXPECT_NE(nullptr, valueHome);
    // Two rounds: the homes not offered are null each time and the value home pointer never
    // changes.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(nullptr, session->modified_item_value_home());
        EXPECT_EQ(nullptr, session->annotation_home());
        EXPECT_EQ(valueHome, session->item_value_home());
        EXPECT_EQ(nullptr, valueHome->extension_home());
    }
    TSDAagLogMask = saved;
    // The attribute home is made once; a browser is new on every call.
    ASSERT_NE(nullptr, session->item_attribute_home());
    EXPECT_EQ(session->item_attribute_home(), session->item_attribute_home());
    EXPECT_NE(session->create_browser(::DateTime{}), session->create_browser(::DateTime{}));
    // Each of the two null homes logs its name and the not-implemented line on each call, so two
    // rounds give 2 + 2 = 4 not-implemented lines.
    EXPECT_EQ(2u, capture.count("AggregatedSessionImpl::do_modified_item_value_home"));
    EXPECT_EQ(2u, capture.count("AggregatedSessionImpl::do_annotation_home"));
    EXPECT_EQ(4u, capture.count("   Not implemented. You are in trouble!"));
    // One line although the value home was fetched three times (once before the loop and once per
    // round), so it is built once and then returned again.
    EXPECT_EQ(1u, capture.count("AggregatedSessionImpl::do_item_value_home")) << "the value home is made once";
}

TEST_P(AgSession, RepeatedRegistrationsOfOneItemLeaveNoTagBehind)
{
    auto session = Open();
    // Baseline of tags the server keeps, taken before any registration.
    const size_t kept = Server().KeptTagCount();
    std::vector<DAIS::ItemError> errors;
    std::vector<int64_t> handles;
    for (int i = 0; i < 5; ++i)
        handles.push_back(session->create({ById(Bay(1, 2, 1), i)}, errors)->at(0).server_handle);
    // Five creates of one item give five distinct handles, yet the server keeps only one more tag,
    // the one of the first registration.
    EXPECT_EQ(5u, std::set<int64_t>(handles.begin(), handles.end()).size()) << "a tag per registration";
    EXPECT_EQ(kept + 1, Server().KeptTagCount()) << "the server keeps the first";
    // Two of the five are removed here; the other three are left for the session's end to free.
    session->remove({handles[1], handles[2]}, errors);
    EXPECT_TRUE(errors.empty());
    // The rest go with the session; AddressSanitizer reports any tag left.
}

TEST_P(AgSession, SessionsOfSeveralThreadsRegisterAtOnce)
{
    // alice may use TSDA1A only; threads 0 and 2 run as alice, threads 1 and 3 without a user.
    GrantOnly("alice", "TSDA1A");
    AggregatedServerImpl& server = Server();
    constexpr int kThreads = 4;
    std::vector<std::shared_ptr<AggregatedSessionImpl>> sessions;
    for (int i = 0; i < kThreads; ++i)
        sessions.push_back(Open("t" + std::to_string(i)));
    std::atomic<int> registered{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const std::string user = i % 2 == 0 ? "alice" : "";
            Aggregators::ThreadContextRecord record{&user};
            Aggregators::ScopedThreadUser scope(record);
            for (int round = 0; round < 20; ++round) {
                std::vector<DAIS::ItemError> errors;
                // Each round registers one item of bus server 1 and one of bus server 2, then
                // removes whatever was made, so no handle builds up across rounds.
                auto made = sessions[i]->create({ById(Bay(1, 1 + round % 3, 1), round), ById(Bay(2, 1, 1), -round)},
                                                errors);
                registered += static_cast<int>(made->size());
                refused += static_cast<int>(errors.size());
                std::vector<int64_t> handles;
                for (const auto& d : *made)
                    handles.push_back(d.server_handle);
                sessions[i]->remove(handles, errors);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // The two threads without a user register both items for 20 rounds, 2 * 40; the two alice
    // threads register one per round, 2 * 20, and their refused second items give the 2 * 20
    // errors.
    EXPECT_EQ(2 * 20 + 2 * 40, registered.load());
    EXPECT_EQ(2 * 20, refused.load()) << "alice's items of the second bus server";
    EXPECT_EQ(static_cast<size_t>(kThreads), server.SessionCount());
}

} // namespace
} // namespace agtsda_test
