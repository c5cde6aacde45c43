// The real-time data client's request path against the simulated HSDA server
// on the in-process broker: replies matched by handle, faults, time-outs,
// failures of every pending request, the growing encode buffer, send
// failures and connection loss, and the endings handed to group managers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/Client/HSDAProtocol.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "Interfaces/HSDA/Generic/DAISManagerCore.h"
#include "client_fixture.h"
#include "log_capture.h"
#include "platform/pyl/inproc.h"
#include "sim_hsda.h"

namespace {

using HSDAClient::HSDAServerImpl;
using holtar_sim::SimHSDAServer;
using holtar_test::kGenerousMs;
using Action = SimHSDAServer::Action;

// Prefix of the log line the object writes for each message it takes in. WaitReceived counts these
// lines, so a test knows that a reply it expects to be dropped has already been handled.
const char* const kReceived = "HSDA Interface Object: Message Received:";

// How one request ended.
struct Outcome {
    std::string error; // "general", "protocol", "network" or empty
    std::string text;
    // Stays null whenever one of the three caught exceptions ended the request.
    std::unique_ptr<HSDAResp> reply;
};

// Runs one synchronous request and turns each caught exception kind into an Outcome, so tests
// compare kind and text instead of writing try blocks. ProtocolError is tried before GeneralError,
// so a protocol fault is reported as "protocol" even if it were also a GeneralError. Any other
// exception passes through to the test.
Outcome Call(HSDAServerImpl& object, HSDAReq request)
{
    Outcome out;
    try {
        out.reply = object.SendSyncRequest(request);
    } catch (const DAIS::Server::ProtocolError& e) {
        out.error = "protocol";
        out.text = e.what();
    } catch (const DAIS::Server::GeneralError& e) {
        out.error = "general";
        out.text = e.what();
    } catch (const ZEBCommManagement::NetworkError& e) {
        out.error = "network";
        out.text = e.what();
    }
    return out;
}

// Only the type is set; every other field keeps its default, which is enough for the simulated
// server to answer.
HSDAReq Request(int16_t type)
{
    HSDAReq request;
    request.type = type;
    return request;
}

// A request on a thread of its own.
class Pending {
public:
    Pending(HSDAServerImpl& object, HSDAReq request)
        : m_thread([this, &object, request] { m_outcome = Call(object, request); })
    {
    }
    // A std::thread that is still joinable when destroyed calls std::terminate, so the destructor
    // joins even when the test never asked for the result.
    ~Pending()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Blocks until the request has ended. A second call finds the thread no longer joinable and
    // returns the same outcome at once.
    Outcome& Result()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_outcome;
    }

private:
    Outcome m_outcome;
    std::thread m_thread;
};

// Records one "restore" per connection-restore event, so a test can wait for the first or a later
// connection cycle.
class RestoreCounter : public ZEB::ClientConnRestoreHandler {
public:
    void HandleEvent(ZEB::ClientConnRestore&) override { log.Add("restore"); }
    holtar_test::CallLog log;
};

// A group manager of this client, recording the endings it is handed.
class FakeManager : public DAIS::DataAccess::Group::ManagerCore, public HSDAClient::HSDAManagerLink {
public:
    explicit FakeManager(DAIS::ServerImpl* server) : ManagerCore(server) {}

    void ExecuteRead(DAIS::ReadRequest*) override { log.Add("execute-read"); }
    void ExecuteWrite(DAIS::WriteRequest*) override { log.Add("execute-write"); }
    void ProcessAsyncResponse(const HSDAResp& reply, DAIS::Request*) override
    {
        log.Add("reply:" + std::to_string(reply.type) + ":" + std::to_string(reply.Read.Items.size()));
    }
    void AbandonRequest(DAIS::Request*) override { log.Add("abandon"); }
    void FailRequest(DAIS::Request*) override { log.Add("fail"); }
    void RequestTimedOut(DAIS::Request*) override { log.Add("timed-out"); }
    void ProcessPollResponse(const HSDAResp& reply, uint64_t generation) override
    {
        log.Add("poll:" + std::to_string(reply.SubPolledRefresh.ReplyLists.size()) + ":" + std::to_string(generation));
        throw std::runtime_error("Buffer overflow"); // logged; the message thread goes on
    }
    void AbandonPoll(uint64_t generation) override { log.Add("abandon-poll:" + std::to_string(generation)); }
    void FailPoll(uint64_t generation) override { log.Add("fail-poll:" + std::to_string(generation)); }
    void PollTimedOut(uint64_t generation) override { log.Add("poll-timed-out:" + std::to_string(generation)); }

    // The remaining overrides answer neutrally: no items, no outstanding or cancelled request to
    // take, and completions ignored. Only the endings above are observed.
    std::string GetGroupName() const override { return "G"; }
    DAIS::DataAccess::Group::CItem* FindItem(uint64_t) override { return nullptr; }
    void GetItems(std::vector<DAIS::DataAccess::Group::CItem*>&) override {}
    bool TakeOutstandingRequest(DAIS::Request*) override { return false; }
    void QueueCompletedRequest(DAIS::Request*) override {}
    bool DeleteCancelledRequest(DAIS::Request*) override { return false; }
    void ReadCompleted(DAIS::AsyncReadRequest*, int16_t) override {}
    void ReadFailed(DAIS::AsyncReadRequest*, int16_t) override {}
    void WriteCompleted(DAIS::AsyncWriteRequest*) override {}
    void WriteFailed(DAIS::AsyncWriteRequest*) override {}

    holtar_test::CallLog log;
};

// Milliseconds on the test's own request clock. It is atomic because the client's threads read it
// through FakeNow while the test thread moves it forward.
std::atomic<int64_t> g_nowMs{0};
int64_t FakeNow()
{
    return g_nowMs.load();
}

// A group request tied to the FakeManager. Notify does nothing because endings are observed in the
// manager's log.
class FakeRequest : public DAIS::Request {
public:
    explicit FakeRequest(FakeManager* manager) : Request(manager, 1) {}
    void Notify() override {}
};

class HSDARequestPath : public holtar_test::ClientObjectFixture {
protected:
    void SetUp() override
    {
        ClientObjectFixture::SetUp();
        zebCommLogMask |= ZEB_COMM_HSDA_ED_MASK; // before any thread of the test runs
        // The configured time-out is in whole seconds, hence the division. Tests that shorten it
        // must put it back, because it is read at each request.
        ZEB::GetZEBConfig()->SetRequestTimeout(static_cast<int32_t>(kGenerousMs / 1000));
        // The simulated server answers on the same data queue the session manager hands out as the
        // service path.
        m_sim = std::make_unique<SimHSDAServer>(m_url, DataQueue());
    }
    void TearDown() override
    {
        // The object is destroyed while the simulated server still exists, and the shared time-out
        // is reset afterwards so the next test starts from the same configuration.
        DestroyHSDAObject(m_object);
        m_sim.reset();
        ZEB::GetZEBConfig()->SetRequestTimeout(1200);
        ClientObjectFixture::TearDown();
    }
    HSDAServerImpl& Connect()
    {
        ZEB::ServiceInfo target;
        target.name = "alpha";
        target.category = ZEBRegistrarED::CategoryHSDA;
        m_object = GetHSDAObject(holtar_test::MakeClientInfo(), target, "operator1", 3);
        // A return of 0 means the connection came up within the bound.
        EXPECT_EQ(m_object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
        HSDAServerImpl& object = *dynamic_cast<HSDAServerImpl*>(m_object);
        // The schema load after the connection ends before the test's requests.
        EXPECT_NO_THROW(object.WaitForSchema());
        // Clearing the capture drops the schema load's messages, so counts of kReceived start at
        // this test's own traffic.
        m_lines.clear();
        return object;
    }
    // The queue the session manager hands out as the service path.
    std::string DataQueue() { return m_service.servicePath.GetQueueName() + ".data"; }
    // Waits until n messages reached the object's message handling.
    bool WaitReceived(size_t n)
    {
        // Polls the predicate until it holds or the helper gives up, and returns which happened.
        return holtar_test::eventually([&] { return m_lines.count(kReceived) >= n; });
    }
    void Push(Action action)
    {
        m_sim->Push(action);
    }

    holtar_test::LineCapture m_lines;
    std::unique_ptr<SimHSDAServer> m_sim;
    DAIS::HSDAObject* m_object = nullptr;
};

TEST_F(HSDARequestPath, GetStatusFillsTheServerStatus)
{
    HSDAServerImpl& object = Connect();
    struct Case {
        const char* state;
        uint32_t expected;
    };
    // States the client does not know, including an empty one, map to the same value as
    // "commFault".
    const Case cases[] = {{"running", 0}, {"noConfig", 2}, {"suspended", 3}, {"test", 4}, {"commFault", 1}, {"", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The version string is split on its dots: "2.1.7" gives major 2, minor 1, build 7.
        m_sim->SetStatus(c.state, "2.1.7");
        const DAIS::ServerStatus status = object.status();
        EXPECT_EQ(status.server_state, c.expected);
        EXPECT_EQ(status.major_version, 2u);
        EXPECT_EQ(status.minor_version, 1u);
        EXPECT_EQ(status.build_number, 7u);
        EXPECT_EQ(status.vendor_info, "HOLTAR simulated HSDA server");
    }
    // Each request carried its own handle, in the hsda envelope under the session id.
    const auto seen = m_sim->Requests();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].root, "GetStatus");
        EXPECT_EQ(seen[i].category, "hsda");
        EXPECT_EQ(seen[i].sessionId, std::to_string(object.GetSessionID()));
        // Each handle is eight uppercase hex digits, and consecutive requests never reuse one.
        EXPECT_EQ(seen[i].handle.size(), 8u);
        EXPECT_EQ(seen[i].handle.find_first_not_of("0123456789ABCDEF"), std::string::npos) << seen[i].handle;
        if (i > 0) {
            EXPECT_NE(seen[i].handle, seen[i - 1].handle);
        }
    }
    // Every reply was matched to its request, so nothing is left waiting.
    EXPECT_EQ(object.PendingRequestCount(), 0u);
}

TEST_F(HSDARequestPath, SilenceTimesOutAndALateReplyIsDropped)
{
    HSDAServerImpl& object = Connect();
    ZEB::GetZEBConfig()->SetRequestTimeout(1); // read at each request
    // The server takes the request and never answers, so the call ends only when the one-second
    // time-out passes.
    Push(Action::Silent);
    Outcome silent = Call(object, Request(OPCDAXML::HSDA_BROWSE));
    EXPECT_EQ(silent.error, "general");
    EXPECT_EQ(silent.text, "Request Timeout");

    SimHSDAServer::Step late;
    late.action = Action::Delay;
    // 2500 ms is well past the one-second time-out, so the reply arrives after the request has
    // already been given up.
    late.delayMs = 2500;
    m_sim->Push(late);
    Outcome timedOut = Call(object, Request(OPCDAXML::HSDA_BROWSE));
    EXPECT_EQ(timedOut.text, "Request Timeout");
    ASSERT_TRUE(WaitReceived(1)); // the late reply, found no request
    EXPECT_EQ(object.PendingRequestCount(), 0u);

    ZEB::GetZEBConfig()->SetRequestTimeout(static_cast<int32_t>(kGenerousMs / 1000));
    Outcome next = Call(object, Request(OPCDAXML::HSDA_BROWSE));
    ASSERT_TRUE(next.reply) << next.text;
    // The handle of the answered request is the last one sent, which shows the late reply was not
    // delivered here in its place.
    EXPECT_EQ(next.reply->Browse.Result.ClientRequestHandle, m_sim->Requests().back().handle);
}

TEST_F(HSDARequestPath, ASecondReplyIsDropped)
{
    HSDAServerImpl& object = Connect();
    // The server answers the next request twice. The first copy completes status(); the second
    // finds no request with its handle.
    Push(Action::Twice);
    m_sim->SetStatus("suspended", "1.0.0");
    EXPECT_EQ(object.status().server_state, 3u);
    // Waiting for both messages before the next request ensures that the duplicate cannot arrive
    // while that request is pending.
    ASSERT_TRUE(WaitReceived(2));
    // The next request gets its own reply, not the duplicate.
    m_sim->SetStatus("test", "1.0.0");
    EXPECT_EQ(object.status().server_state, 4u);
    EXPECT_EQ(object.PendingRequestCount(), 0u);
}

TEST_F(HSDARequestPath, RepliesInReverseOrderReachTheirOwnCallers)
{
    HSDAServerImpl& object = Connect();
    // Both requests are held by the server. WaitHeld between the two sends fixes the order, so
    // seen[0] is the status request and seen[1] the browse.
    Push(Action::Hold);
    Push(Action::Hold);
    Pending status(object, Request(OPCDAXML::HSDA_GET_STATUS));
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
    Pending browse(object, Request(OPCDAXML::HSDA_BROWSE));
    ASSERT_TRUE(m_sim->WaitHeld(2, kGenerousMs));
    // Releasing in reverse order sends the browse reply first; each caller must still get the
    // reply that carries its own handle.
    EXPECT_EQ(m_sim->ReleaseHeld(true), 2u);
    const auto seen = m_sim->Requests();
    Outcome& s = status.Result();
    Outcome& b = browse.Result();
    ASSERT_TRUE(s.reply) << s.text;
    ASSERT_TRUE(b.reply) << b.text;
    EXPECT_EQ(s.reply->type, OPCDAXML::HSDA_GET_STATUS);
    EXPECT_EQ(s.reply->GetStatus.Result.ClientRequestHandle, seen[0].handle);
    EXPECT_EQ(b.reply->type, OPCDAXML::HSDA_BROWSE);
    EXPECT_EQ(b.reply->Browse.Result.ClientRequestHandle, seen[1].handle);
    EXPECT_EQ(b.reply->Browse.Elements.size(), 2u);
}

TEST_F(HSDARequestPath, AFaultEchoingTheRequestFailsOnlyItsCaller)
{
    HSDAServerImpl& object = Connect();
    Push(Action::Hold);
    // This fault echoes the request it answers, so only the status request fails, with a protocol
    // error. The held browse stays pending, as the count of 1 shows.
    SimHSDAServer::Step fault;
    fault.action = Action::Fault;
    fault.faultCode = "E_FAIL";
    m_sim->Push(fault);
    Pending browse(object, Request(OPCDAXML::HSDA_BROWSE));
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
    Outcome status = Call(object, Request(OPCDAXML::HSDA_GET_STATUS));
    EXPECT_EQ(status.error, "protocol");
    EXPECT_EQ(status.text, "Fault Response received");
    EXPECT_EQ(object.PendingRequestCount(), 1u);
    // Releasing in order lets the browse finish normally after the other request's fault.
    m_sim->ReleaseHeld(false);
    ASSERT_TRUE(browse.Result().reply) << browse.Result().text;
}

// A message that names no request, or cannot be read, fails every pending request.
TEST_F(HSDARequestPath, FailuresOfEveryPendingRequest)
{
    HSDAServerImpl& object = Connect();
    struct Case {
        const char* name;
        SimHSDAServer::Step step;
        const char* text;
    };
    SimHSDAServer::Step noEcho;
    noEcho.action = Action::Fault;
    noEcho.echo = false;
    SimHSDAServer::Step garbage;
    garbage.action = Action::Garbage;
    SimHSDAServer::Step badBody;
    badBody.action = Action::BadBody;
    const Case cases[] = {
        {"fault without the request", noEcho, "Fault Message received from HSDA Server: Request Encode problem?"},
        {"a body that is not XML", garbage, "Response Decode Error"},
        {"a reply that breaks the format", badBody, "Response Decode Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = m_sim->Requests().size();
        // Silent keeps the browse pending; c.step then answers the status request that follows.
        Push(Action::Silent);
        m_sim->Push(c.step);
        Pending waiting(object, Request(OPCDAXML::HSDA_BROWSE));
        // The browse must have reached the server, and so be pending, before the failing request
        // goes out; otherwise it would not be among the requests that fail.
        ASSERT_TRUE(m_sim->WaitRequests(before + 1, kGenerousMs));
        Outcome failing = Call(object, Request(OPCDAXML::HSDA_GET_STATUS));
        EXPECT_EQ(failing.error, "general");
        EXPECT_EQ(failing.text, c.text);
        EXPECT_EQ(waiting.Result().error, "general");
        EXPECT_EQ(waiting.Result().text, c.text);
        EXPECT_EQ(object.PendingRequestCount(), 0u);
    }
}

// Replies that are not ours, or of no known primitive, are dropped: the
// request waits for its own time-out.
TEST_F(HSDARequestPath, RepliesThatAnswerNothingAreDropped)
{
    HSDAServerImpl& object = Connect();
    // With a one-second time-out, each unmatched reply leaves its request to time out quickly.
    ZEB::GetZEBConfig()->SetRequestTimeout(1);
    size_t received = 0;
    for (Action action : {Action::ForeignHandle, Action::WrongCategory, Action::UnknownRoot}) {
        SCOPED_TRACE(static_cast<int>(action));
        Push(action);
        Outcome out = Call(object, Request(OPCDAXML::HSDA_GET_STATUS));
        EXPECT_EQ(out.text, "Request Timeout");
        // The count of received messages is cumulative over the loop, so each turn waits for one
        // more. This ensures the stray reply was handled before the next request starts.
        ASSERT_TRUE(WaitReceived(++received));
        EXPECT_EQ(object.PendingRequestCount(), 0u);
    }
    EXPECT_TRUE(m_lines.has("Unrecognized primitive"));
}

TEST_F(HSDARequestPath, DestroyingTheObjectFailsAWaitingRequest)
{
    HSDAServerImpl& object = Connect();
    Push(Action::Silent);
    Pending waiting(object, Request(OPCDAXML::HSDA_GET_STATUS));
    ASSERT_TRUE(m_sim->WaitRequests(1, kGenerousMs));
    // The destroy must find the request pending; reaching the server alone does not show the
    // object has listed it yet.
    ASSERT_TRUE(holtar_test::eventually([&] { return object.PendingRequestCount() == 1; }));
    DestroyHSDAObject(m_object);
    EXPECT_EQ(waiting.Result().error, "general");
    EXPECT_EQ(waiting.Result().text, "HSDA Object being destroyed");
}

TEST_F(HSDARequestPath, NothingIsSentWhileDisconnected)
{
    m_manager.reset(); // the service cannot be reached
    ZEB::ServiceInfo target;
    target.name = "alpha";
    target.category = ZEBRegistrarED::CategoryHSDA;
    // This overload takes no client info or user, and no service is there to answer it.
    m_object = GetHSDAObject(target, 3);
    auto& object = *dynamic_cast<HSDAServerImpl*>(m_object);
    try {
        // status() reports the unreachable server with its own text, which differs from the one
        // SendSyncRequest gives.
        object.status();
        FAIL() << "no error";
    } catch (const ZEBCommManagement::NetworkError& e) {
        EXPECT_STREQ(e.what(), "Network Error");
    }
    Outcome browse = Call(object, Request(OPCDAXML::HSDA_BROWSE));
    EXPECT_EQ(browse.error, "network");
    EXPECT_EQ(browse.text, "HSDA Server is unreachable.");
    EXPECT_EQ(object.PendingRequestCount(), 0u);
    // Neither request reached the simulated server.
    EXPECT_TRUE(m_sim->Requests().empty());
}

TEST_F(HSDARequestPath, TheEncodeBufferGrowsForALargeRequest)
{
    HSDAServerImpl& object = Connect();
    // A capture started here counts only log lines written from this point on.
    holtar_test::LineCapture lines;
    HSDAReq large = Request(OPCDAXML::HSDA_BROWSE);
    // 1000 names of 200 characters make about 200,000 bytes. The encoded request tops 150,000
    // bytes, and the buffer is left at 250000.
    large.Browse.PropertyNames.assign(1000, std::string(200, 'p'));
    Outcome out = Call(object, large);
    ASSERT_TRUE(out.reply) << out.text;
    EXPECT_EQ(lines.count("Encode Error: message too big"), 0u); // a regrowth is no error
    EXPECT_GT(m_sim->Requests().back().bytes, 150000u);
    EXPECT_EQ(object.EncodeBufferSize(), 250000);
    // Kept for the requests that follow.
    ASSERT_TRUE(Call(object, Request(OPCDAXML::HSDA_GET_STATUS)).reply);
    EXPECT_EQ(object.EncodeBufferSize(), 250000);

    // Beyond the largest buffer: refused, unlisted, nothing sent.
    HSDAReq huge = Request(OPCDAXML::HSDA_BROWSE);
    // 21000 names of 200 characters make about 4,200,000 bytes. That is beyond the 4150000 the
    // buffer is left at, so the request is refused before anything is sent.
    huge.Browse.PropertyNames.assign(21000, std::string(200, 'p'));
    Outcome refused = Call(object, huge);
    EXPECT_EQ(refused.error, "general");
    EXPECT_EQ(refused.text, "Encode Error: message too big");
    EXPECT_EQ(lines.count("Encode Error: message too big"), 1u);
    EXPECT_EQ(object.EncodeBufferSize(), 4150000);
    EXPECT_EQ(object.PendingRequestCount(), 0u);
    // Only the large and the status request reached the server; the refused one did not.
    EXPECT_EQ(m_sim->Requests().size(), 2u);
}

TEST_F(HSDARequestPath, ASendFailureRestartsTheSession)
{
    HSDAServerImpl& object = Connect();
    RestoreCounter restores;
    object.SetConnRestoreHandler(&restores); // connected: hears a restore at once
    ASSERT_TRUE(restores.log.WaitCount("restore", 1, kGenerousMs));
    // Only the next send on the data queue fails, so the send in the following connection cycle
    // goes through.
    pyl::inproc::FailNext(m_broker, pyl::inproc::Op::Send, 1, DataQueue());
    Outcome out = Call(object, Request(OPCDAXML::HSDA_GET_STATUS));
    EXPECT_EQ(out.error, "network");
    EXPECT_EQ(out.text, "Message could not be sent");
    EXPECT_EQ(object.PendingRequestCount(), 0u);
    // A new connection cycle; then requests go out again.
    ASSERT_TRUE(restores.log.WaitCount("restore", 2, kGenerousMs));
    ASSERT_EQ(object.WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    EXPECT_TRUE(Call(object, Request(OPCDAXML::HSDA_GET_STATUS)).reply);
    object.RemoveConnRestoreHandler(&restores);
}

TEST_F(HSDARequestPath, ConnectionLossFailsAWaitingRequest)
{
    HSDAServerImpl& object = Connect();
    Push(Action::Silent);
    Pending waiting(object, Request(OPCDAXML::HSDA_GET_STATUS));
    ASSERT_TRUE(m_sim->WaitRequests(1, kGenerousMs));
    std::string queue;
    {
        // The session's reply queue name is read under the client mutex.
        TAVREL::SystemObjects::Lock lock(object.GetClientMutex());
        queue = object.GetSession()->GetLocalAccessPoint()->GetSAP().GetQueueName();
    }
    // A failed receive on the reply queue counts as a connection loss. The waiting request fails
    // with a text that, unlike the disconnected case, has no final period.
    pyl::inproc::FailNext(m_broker, pyl::inproc::Op::Receive, 1, queue);
    EXPECT_EQ(waiting.Result().error, "general");
    EXPECT_EQ(waiting.Result().text, "HSDA Server is unreachable");
}

// A server that leaves the broker for a while answers what waited in its queue.
TEST_F(HSDARequestPath, ARequestWaitsForAServerThatComesBack)
{
    HSDAServerImpl& object = Connect();
    // A connect count is taken before the drop, so the check at the end can show exactly one
    // reconnection.
    const int32_t connects = m_sim->Connects();
    ASSERT_TRUE(m_sim->Drop(kGenerousMs));
    Pending waiting(object, Request(OPCDAXML::HSDA_GET_STATUS));
    ASSERT_TRUE(holtar_test::eventually([&] { return object.PendingRequestCount() == 1; }));
    // The request waits in the server's queue; the server has seen nothing yet.
    EXPECT_TRUE(m_sim->Requests().empty());
    m_sim->Restore();
    ASSERT_TRUE(waiting.Result().reply) << waiting.Result().text;
    EXPECT_EQ(m_sim->Connects(), connects + 1);
}

TEST_F(HSDARequestPath, GroupRequestsAndPollsEndAtTheirManager)
{
    HSDAServerImpl& object = Connect();
    FakeManager manager(&object);
    // Endings reach a manager only while it is registered with the object.
    object.AddManager(&manager);
    FakeRequest groupRequest(&manager);

    HSDAReq read = Request(OPCDAXML::HSDA_READ);
    // With two items, the read reply's token ends in ":2".
    read.Read.Items.push_back({"", 0, "A", "1", 0});
    read.Read.Items.push_back({"", 0, "B", "2", 0});
    object.SendAsyncRequest(read, &groupRequest);
    ASSERT_TRUE(manager.log.WaitCount("reply:2:2", 1, kGenerousMs));

    HSDAReq poll = Request(OPCDAXML::HSDA_SUB_POLLED_REFRESH);
    poll.SubPolledRefresh.ServerSubHandles = {"SUB1"}; // unknown to the server: no item list
    // The generation 7 is handed back unchanged with each ending of this poll. ProcessPollResponse
    // throws, and the client logs that, as checked at the end.
    object.SendPollRequest(poll, &manager, 7);
    ASSERT_TRUE(manager.log.WaitCount("poll:0:7", 1, kGenerousMs));

    // Faults echoing each request.
    Push(Action::Fault);
    object.SendAsyncRequest(read, &groupRequest);
    ASSERT_TRUE(manager.log.WaitCount("abandon", 1, kGenerousMs));
    Push(Action::Fault);
    object.SendPollRequest(poll, &manager, 7);
    ASSERT_TRUE(manager.log.WaitCount("abandon-poll:7", 1, kGenerousMs));

    // Outstanding ones fail with every pending request.
    Push(Action::Silent);
    Push(Action::Silent);
    object.SendAsyncRequest(read, &groupRequest);
    object.SendPollRequest(poll, &manager, 7);
    // Six requests so far: two answered, two faulted, and the two silent ones still pending.
    ASSERT_TRUE(m_sim->WaitRequests(6, kGenerousMs));
    // FreePendReqs ends each pending request; the group request and the poll each reach their
    // manager as a failure, once each.
    object.FreePendReqs("gone");
    EXPECT_EQ(manager.log.Count("fail"), 1u);
    EXPECT_EQ(manager.log.Count("fail-poll:7"), 1u);

    // Unanswered ones end at the request time-out (the test's clock), not
    // only at a connection loss; a waited-for request is its waiter's.
    g_nowMs = 5000;
    object.SetRequestClock(&FakeNow);
    Push(Action::Silent);
    Push(Action::Silent);
    object.SendAsyncRequest(read, &groupRequest);
    object.SendPollRequest(poll, &manager, 7);
    ASSERT_TRUE(m_sim->WaitRequests(8, kGenerousMs));
    // One millisecond short of the time-out nothing expires. One more millisecond ends both
    // requests.
    g_nowMs += kGenerousMs - 1;
    EXPECT_EQ(object.ExpireRequests(), 0u);
    g_nowMs += 1;
    (void)object.ExpireRequests(); // or the client's own tick, on the same clock
    EXPECT_TRUE(manager.log.WaitCount("timed-out", 1, kGenerousMs));
    EXPECT_TRUE(manager.log.WaitCount("poll-timed-out:7", 1, kGenerousMs));
    EXPECT_EQ(object.PendingRequestCount(), 0u);
    EXPECT_TRUE(m_lines.has("Request timed out"));

    // A manager no longer registered hears nothing; its reply is still taken off.
    object.RemoveManager(&manager);
    const size_t received = m_lines.count(kReceived);
    object.SendPollRequest(poll, &manager, 7);
    ASSERT_TRUE(WaitReceived(received + 1));
    EXPECT_TRUE(holtar_test::eventually([&] { return object.PendingRequestCount() == 0; }));
    // The count is still 1, from the first poll.
    EXPECT_EQ(manager.log.Count("poll:0:7"), 1u);
    // This line comes from the first poll, whose handler threw; the message thread went on to
    // handle every later reply.
    EXPECT_TRUE(m_lines.has("HSDA Interface Object: ProcessPollResponse failed: Buffer overflow"));
}

} // namespace
