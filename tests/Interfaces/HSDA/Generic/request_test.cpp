// Group read and write requests: builders, synchronous waits against a server
// that answers on another thread, time-outs with late answers, asynchronous
// completion and cancellation.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "fake_server.h"
#include "runtime/glbsem.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_request_test {

namespace {

using namespace hsdatest;
using DAIS::DataAccess::Group::CItem;
using TAVREL::SystemObjects::Event;
using TAVREL::SystemObjects::Lock;

// Answers every request from a thread of its own: the items' states come back
// as results with a good quality and the value 100 + position.
class AnsweringServer : public FakeServer {
public:
    // The answering threads lock this server's mutex, so they are joined before the server goes
    // away.
    ~AnsweringServer() override { Join(); }
    void Join()
    {
        for (auto& t : m_threads)
            t.join();
        // Clearing after joining lets Join run again and lets later Answer calls start new
        // threads.
        m_threads.clear();
    }
    void Answer(Request* request)
    {
        m_threads.emplace_back([request] {
            {
                // Results are filled while holding the server's mutex, and the lock is released
                // before Complete runs.
                Lock lock(request->GetManager()->GetServer()->GetMutex());
                // Results are numbered by position: the first item answers 100, the second 101.
                int32_t n = 100;
                for (DAIS::TagState& state : request->m_items) {
                    DAIS::TagState result = state;
                    result.value.type = SV_INT;
                    result.value.v.int_value = n++;
                    result.dais_quality = {0xC0, 0};
                    request->m_results.push_back(result);
                }
            }
            request->Complete();
        });
    }

private:
    std::vector<std::thread> m_threads;
};

class Requests : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            items.push_back(manager.AddItem(ByPath("i" + std::to_string(i)), SV_INT, 0, true, 10 + i));
    }
    int32_t Outstanding(CItem* item)
    {
        // Answering threads change m_outstanding, so it is read under the same mutex.
        Lock lock(server->GetMutex());
        return item->m_outstanding;
    }

    ServerPtr<AnsweringServer> server{new AnsweringServer()};
    FakeManager manager{server.get()};
    std::vector<CItem*> items;
};

TEST_F(Requests, SyncReadCompletedOnAnotherThread)
{
    server->onExecute = [this](Request* r) { server->Answer(r); };
    std::vector<DAIS::ItemError> errors;
    const uint64_t unknown = 0x5555;
    auto request = manager.MakeSyncReadRequest(
        {items[0]->GetServerHandle(), unknown, items[2]->GetServerHandle()}, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].err, 9);
    EXPECT_EQ(errors[0].server_handle, unknown);
    EXPECT_EQ(errors[0].client_handle, 0u);
    EXPECT_EQ(errors[0].pathname, "");
    EXPECT_EQ(errors[0].reason, "");
    ASSERT_EQ(request->m_items.size(), 2u);
    EXPECT_EQ(request->GetTransactionId(), 0u);

    // On success the caller keeps the request, and results follow item order: i0 gets 100 and i2
    // gets 101.
    DAIS::ExecuteSync(request);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->m_results.size(), 2u);
    EXPECT_EQ(request->m_results[0].GetItem(), items[0]);
    EXPECT_EQ(request->m_results[0].client_handle, 10u);
    EXPECT_EQ(request->m_results[0].value.v.int_value, 100);
    EXPECT_EQ(request->m_results[1].GetItem(), items[2]);
    EXPECT_EQ(request->m_results[1].value.v.int_value, 101);
    for (CItem* item : items)
        EXPECT_EQ(Outstanding(item), 0);
}

TEST_F(Requests, SyncReadTimesOutAndTheLateAnswerFreesTheRequest)
{
    // The handler only records the request and never answers, so the one-unit wait has to expire.
    manager.syncTimeout = 1;
    Request* sent = nullptr;
    server->onExecute = [&](Request* r) { sent = r; };
    std::vector<DAIS::ItemError> errors;
    auto request = manager.MakeSyncReadRequest({items[0]->GetServerHandle(), items[1]->GetServerHandle()}, errors);
    try {
        DAIS::ExecuteSync(request);
        ADD_FAILURE() << "no time-out";
    } catch (const DAIS::Server::GeneralError& e) {
        EXPECT_STREQ(e.what(), "Sync Request timed out");
    }
    // After the time-out the request is still alive and marked abandoned, and its items still
    // count it as outstanding.
    EXPECT_FALSE(request) << "the completion owns an abandoned request";
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(sent->IsAbandoned()) << "unanswered, so still alive";
    EXPECT_EQ(Outstanding(items[0]), 1);
    // The late answer deletes it (the sanitizers see a leak or a double delete).
    server->Answer(sent);
    // Join waits for the late answer's thread before the counts are read.
    server->Join();
    EXPECT_EQ(Outstanding(items[0]), 0);
    EXPECT_EQ(Outstanding(items[1]), 0);
}

TEST_F(Requests, AnswerRacingTheTimeOutHasOneOwner)
{
    // A zero time-out gives up at once, so the wait and the answer meet.
    manager.syncTimeout = 0;
    server->onExecute = [this](Request* r) { server->Answer(r); };
    int timedOut = 0;
    // Many rounds give both orders of wait and answer a chance. Either way there is one owner: on
    // success the caller keeps a live request, and on a time-out its pointer is empty.
    for (int i = 0; i < 200; ++i) {
        std::vector<DAIS::ItemError> errors;
        DAIS::DataAccess::IO::ItemUpdate update;
        update.server_handle = items[0]->GetServerHandle();
        update.value.type = SV_INT;
        update.value.v.int_value = i;
        auto request = manager.MakeSyncWriteRequest({update}, errors);
        ASSERT_EQ(request->m_items.size(), 1u);
        try {
            DAIS::ExecuteSync(request);
            EXPECT_TRUE(request);
            EXPECT_FALSE(request->IsAbandoned());
        } catch (const DAIS::Server::GeneralError&) {
            EXPECT_FALSE(request);
            ++timedOut;
        }
    }
    // Late answers may still be running, so the threads are joined before the count is read.
    server->Join();
    EXPECT_EQ(Outstanding(items[0]), 0);
    // The number of time-outs depends on scheduling, so it is only recorded, not checked.
    RecordProperty("timed_out", timedOut);
}

TEST_F(Requests, FailedSendLowersTheCounts)
{
    // Sending throws, and both the sync and async paths must undo the item counts they raised.
    server->onExecute = [](Request*) { throw std::runtime_error("HSDA Server is unreachable."); };
    std::vector<DAIS::ItemError> errors;
    auto request = manager.MakeSyncReadRequest({items[0]->GetServerHandle()}, errors);
    EXPECT_THROW(DAIS::ExecuteSync(request), std::runtime_error);
    EXPECT_TRUE(request) << "a request that was never sent stays the caller's";
    EXPECT_EQ(Outstanding(items[0]), 0);

    DAIS::DataAccess::IO::ItemUpdate update;
    update.server_handle = items[1]->GetServerHandle();
    update.value.type = SV_INT;
    auto write = manager.MakeAsyncWriteRequest({update}, 5);
    ASSERT_EQ(write->m_items.size(), 1u);
    EXPECT_THROW(write->Execute(), std::runtime_error);
    EXPECT_EQ(Outstanding(items[1]), 0);
}

TEST_F(Requests, WritesGoOutInTheItemsType)
{
    // A boolean item with client handle 50 is added for the text-to-boolean write.
    CItem* flag = manager.AddItem(ByPath("flag"), SV_BOOLEAN, 0, true, 50);
    SimpleValue text;
    text.type = SV_STRING;
    text.v.string_value = "True";
    SimpleValue bad = text;
    bad.v.string_value = "twelve";
    std::vector<DAIS::ItemError> errors;
    auto request = manager.MakeSyncWriteRequest(
        {{flag->GetServerHandle(), text}, {items[0]->GetServerHandle(), bad}, {0x77, text}}, errors);
    ASSERT_EQ(request->m_items.size(), 1u);
    EXPECT_EQ(request->m_items[0].value.type, SV_BOOLEAN);
    EXPECT_TRUE(request->m_items[0].value.v.boolean_value);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].err, 6);
    EXPECT_EQ(errors[0].reason, "Bad Type");
    EXPECT_EQ(errors[0].client_handle, 10u);
    EXPECT_EQ(errors[0].pathname, "i0");
    EXPECT_EQ(errors[1].err, 9);
    EXPECT_EQ(errors[1].reason, "");

    // The async builder keeps its errors on the request. The unknown handle gets the reason
    // "Invalid Item Handle" and no item, while the sync builder leaves that reason empty.
    auto async = manager.MakeAsyncWriteRequest({{items[0]->GetServerHandle(), bad}, {0x77, text}}, 8);
    EXPECT_TRUE(async->m_items.empty());
    ASSERT_EQ(async->m_errors.size(), 2u);
    EXPECT_EQ(async->m_errors[0].err, 6);
    EXPECT_EQ(async->m_errors[0].GetItem(), items[0]);
    EXPECT_EQ(async->m_errors[1].err, 9);
    EXPECT_EQ(async->m_errors[1].reason, "Invalid Item Handle");
    EXPECT_EQ(async->m_errors[1].GetItem(), nullptr);
    EXPECT_EQ(async->m_errors[1].server_handle, 0x77u);
}

TEST_F(Requests, AsyncReadFromTheCacheCompletesWithoutTheServer)
{
    bool sent = false;
    server->onExecute = [&](Request*) { sent = true; };
    auto request = manager.MakeAsyncReadRequest({items[0]->GetServerHandle(), 0x99}, 42, 2);
    EXPECT_EQ(request->GetKind(), DAIS::READ_CLIENT);
    EXPECT_EQ(request->GetTransactionId(), 42u);
    ASSERT_EQ(request->m_errors.size(), 1u);
    EXPECT_EQ(request->m_errors[0].reason, "Invalid Item Handle");
    // The request is put in the manager's outstanding list before Execute. After completion,
    // completed owns the same pointer, so release hands it over.
    manager.outstanding.push_back(request.get());
    Request* raw = request.release();
    raw->Execute();
    EXPECT_FALSE(sent);
    ASSERT_EQ(manager.completed.size(), 1u);
    EXPECT_EQ(manager.completed[0].get(), raw);
    EXPECT_EQ(Outstanding(items[0]), 0);
    // Both reports go to the manager's log as "read 0" and "read failed 0".
    raw->ReportSuccess();
    raw->ReportFailure();
    EXPECT_EQ(manager.reports, (std::vector<std::string>{"read 0", "read failed 0"}));
}

TEST_F(Requests, AsyncCompletionOfACancelledRequest)
{
    Request* sent = nullptr;
    server->onExecute = [&](Request* r) { sent = r; };
    // Cancelled meanwhile: the cancelled-request deletion takes it.
    auto request = manager.MakeAsyncReadRequest({items[0]->GetServerHandle()}, 1, DAIS::SOURCE_DEVICE);
    // Released because the completion path takes ownership; raw must not be used after Complete.
    Request* raw = request.release();
    raw->Execute();
    EXPECT_EQ(sent, raw);
    EXPECT_EQ(Outstanding(items[0]), 1);
    manager.cancelled.push_back(raw);
    // Complete finds the request in the cancelled list, removes it and deletes it, so completed
    // stays empty and the count falls back to 0.
    raw->Complete();
    EXPECT_TRUE(manager.cancelled.empty());
    EXPECT_TRUE(manager.completed.empty());
    EXPECT_EQ(Outstanding(items[0]), 0);

    // In no list at all: reported as an internal error, and left to the caller.
    static std::string reported;
    // reported is static so a lambda without captures can write it and convert to the handler
    // pointer type; the old handler is put back after.
    gs_assert_handler previous = gs_set_assert_handler([](const char* expr, const char*, int) { reported = expr; });
    auto lost = manager.MakeAsyncWriteRequest({}, 2);
    // Completing a request in no list fires the assertion and leaves the request with lost, which
    // deletes it at the end of the test.
    lost->Complete();
    gs_set_assert_handler(previous);
    EXPECT_EQ(reported, "DeleteCancelledRequest (pRequest)");
    EXPECT_TRUE(manager.completed.empty());
}

TEST_F(Requests, GroupWideRequests)
{
    // idle is inactive. The initial-value flag is set under the mutex on it and on one active
    // item, so the active state decides which flagged items are taken.
    CItem* idle = manager.AddItem(ByPath("idle"), SV_INT, 0, false);
    {
        Lock lock(server->GetMutex());
        items[1]->m_initialValueNeeded = true;
        idle->m_initialValueNeeded = true;
    }
    auto refresh = manager.MakeRefreshRequest(3, DAIS::SOURCE_DEVICE);
    EXPECT_EQ(refresh->GetKind(), DAIS::READ_REFRESH);
    EXPECT_EQ(refresh->m_items.size(), 3u) << "every active item";
    auto poll = manager.MakePollRequest();
    EXPECT_EQ(poll->m_items.size(), 3u);
    auto initial = manager.MakeInitialValueRequest();
    EXPECT_EQ(initial->GetKind(), DAIS::READ_INITIAL);
    EXPECT_EQ(initial->GetDataSource(), DAIS::SOURCE_DEVICE);
    ASSERT_EQ(initial->m_items.size(), 1u);
    EXPECT_EQ(initial->m_items[0].GetItem(), items[1]);
    // The first initial-value request clears the flag, so a second one finds nothing.
    EXPECT_TRUE(manager.MakeInitialValueRequest()->m_items.empty()) << "taken once";

    FakeManager empty(server.get(), "empty");
    EXPECT_TRUE(empty.MakeRefreshRequest(0, 2)->m_items.empty());
}

}  // namespace

}  // namespace file_request_test
