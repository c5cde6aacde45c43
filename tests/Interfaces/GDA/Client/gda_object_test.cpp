// The model data client object against the simulated registrar, session
// manager and GDA server on the in-process broker: request numbering and
// headers, reply matching (order, class, late replies), time-outs, faults,
// undecodable replies, connection loss, send failure, the growing encode
// buffer, the entry functions and destruction under waiting callers.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "client_fixture.h"
#include "log_capture.h"
#include "platform/pyl/inproc.h"
#include "sim_gda.h"

namespace {

using GDA::DafMsgHolder;
using GDA::GDAObjectImpl;
using holtar_sim::SimGdaServer;
using holtar_test::eventually;
using holtar_test::kGenerousMs;

// The outcome of one request: the reply's class, or the error's type and text.
struct Outcome {
    // Set only when SendSyncRequest returned; it stays 0 whenever an error was caught.
    int32_t replyClass = 0;
    std::string error;     // empty: replied
    // Set by the first catch in Send that matches: GeneralError, then NetworkError, then any other
    // std::exception.
    std::string errorType; // "general", "network", "other"
    // The reply returned by SendSyncRequest; left empty when an error was caught.
    DafMsgHolder reply;
};

// A request record that keeps the texts it points at.
struct Request {
    DAF_MSG* msg = nullptr;
    // The uri strings are kept here because body.uris points into them, so the message can be used
    // only while its Request lives.
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

Request ResourceIdsRequest(const std::vector<std::string>& uris)
{
    Request r;
    r.texts = uris;
    r.msg = dafNewMsg(DAF_DReqGetResourceIDs);
    DAF_REQ_GET_RESOURCE_IDS& body = r.msg->body.reqGetResourceIDs;
    // An empty list allocates no sequence, so count and uris stay as dafNewMsg set them.
    if (!uris.empty()) {
        // dafNewSeq sizes the sequence and sets count; EXPECT rather than ASSERT, because a fatal
        // assertion cannot leave a function that returns a value.
        EXPECT_TRUE(dafNewSeq(static_cast<int32_t>(uris.size()), body.count, body.uris));
        for (size_t i = 0; i < uris.size(); ++i)
            body.uris[i] = r.texts[i].data();
    }
    return r;
}

DAF_MSG* SimpleRequest(int32_t msgClass)
{
    return dafNewMsg(msgClass);
}

// Turns each result or thrown error into data, so tests on any thread can compare texts after the
// call. The catch order matters: both ZEB error types are caught before the std::exception
// fallback, so errorType tells them apart.
Outcome Send(GDAObjectImpl& object, DAF_MSG* request)
{
    Outcome out;
    try {
        out.reply = object.SendSyncRequest(request);
        out.replyClass = out.reply->msgClass;
    } catch (const ZEB::GeneralError& e) {
        out.error = e.what();
        out.errorType = "general";
    } catch (const ZEBCommManagement::NetworkError& e) {
        out.error = e.what();
        out.errorType = "network";
    } catch (const std::exception& e) {
        out.error = e.what();
        out.errorType = "other";
    }
    return out;
}

class GDAClientObject : public holtar_test::ClientObjectFixture {
protected:
    // Order matters: the base fixture first, then the log mask and time-out, then the service, its
    // session manager and the server.
    void SetUp() override
    {
        holtar_test::ClientObjectFixture::SetUp();
        // Saved so TearDown can restore the global mask; without that, later tests would inherit
        // the flow logging.
        m_savedMask = zebCommLogMask;
        zebCommLogMask |= ZEB_COMM_FLOW_MASK; // the flow lines the tests look for
        // kGenerousMs is in milliseconds and the setting is in seconds; the integer division drops
        // any remainder.
        ZEB::GetZEBConfig()->SetRequestTimeout(static_cast<int32_t>(kGenerousMs / 1000));
        // A model data service with its own session manager; its data queue
        // is the one the simulated server consumes.
        m_manager.reset();
        m_service = holtar_sim::MakeService(2, "model", ZEBRegistrarED::CategoryGDA);
        m_manager = std::make_unique<holtar_sim::SimSessionManager>(m_url, m_service, m_registrar.get());
        // The server consumes the service queue name plus ".data"; the send-failure test fails
        // sends on that same queue.
        m_server = std::make_unique<SimGdaServer>(m_url, m_service.servicePath.GetQueueName() + ".data",
                                                  HOLTAR_SIM_GDA_MODEL);
    }
    // The object is released while the server and broker still exist, and the saved log mask is
    // restored last.
    void TearDown() override
    {
        // ReleaseGDAObject nulls the handle and accepts null, so tests that released already or
        // never made an object also pass through here.
        ReleaseGDAObject(m_object);
        m_server.reset();
        holtar_test::ClientObjectFixture::TearDown();
        zebCommLogMask = m_savedMask;
    }

    // Name and category must match the service built in SetUp, or the registrar has nothing to
    // resolve.
    ZEB::ServiceInfo Target()
    {
        ZEB::ServiceInfo target;
        target.name = "model";
        target.category = ZEBRegistrarED::CategoryGDA;
        return target;
    }
    // The object, made and connected.
    GDAObjectImpl& Connected()
    {
        // Transport kind 3 is the only one served (see TransportCheck); the empty text leaves no
        // event queue name.
        m_object = GetGDAObject(Target(), "", 3);
        EXPECT_NE(m_object, nullptr);
        // 0 means a session stands; tests send requests only after this.
        EXPECT_EQ(m_object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
        return Impl();
    }
    // The handle is the extended interface; the cast reaches the implementation's inspection
    // methods. A null handle or failed cast would be dereferenced here.
    GDAObjectImpl& Impl() { return *dynamic_cast<GDAObjectImpl*>(m_object); }
    std::string ReplyQueue()
    {
        // The client mutex is held so the session is not replaced while its queue name is read.
        TAVREL::SystemObjects::Lock lock(Impl().GetClientMutex());
        ZEBCommManagement::Session* session = Impl().GetSession();
        // Empty when there is no session or access point yet, for example while the connection is
        // being built again.
        if (session == nullptr || session->GetLocalAccessPoint() == nullptr)
            return std::string();
        // Replies arrive on this local queue, which is why FailNext and SendRaw target it to
        // disturb replies.
        return session->GetLocalAccessPoint()->GetSAP().GetQueueName();
    }
    // A request on a thread of its own whose answer the server holds.
    std::future<Outcome> HeldRequest(size_t heldBefore)
    {
        // The Hold step is queued and applies to the next request the server takes.
        m_server->Push({SimGdaServer::Action::Hold});
        GDAObjectImpl& object = Impl();
        // The lambda holds the object by reference, so the returned future must be finished before
        // the object is released.
        auto future = std::async(std::launch::async, [&object] { return Send(object, SimpleRequest(DAF_DReqGetCurrentVersion)); });
        // heldBefore lets a caller who already has held requests wait for exactly one more: with 1
        // held, this waits until 2.
        EXPECT_TRUE(eventually([&] { return m_server->HeldCount() == heldBefore + 1; }));
        return future;
    }

    std::unique_ptr<SimGdaServer> m_server;
    GDA::ExtendedGDAObject* m_object = nullptr;
    uint32_t m_savedMask = 0;
};

TEST_F(GDAClientObject, RequestsCarryConsecutiveIdsAndTheSessionAsProvider)
{
    GDAObjectImpl& object = Connected();
    for (int i = 0; i < 3; ++i) {
        Outcome out = Send(object, SimpleRequest(DAF_DReqGetCurrentVersion));
        ASSERT_EQ(out.error, "");
        EXPECT_EQ(out.replyClass, DAF_RespGetCurrentVersion);
        // The returned version is the one the server reports.
        EXPECT_EQ(out.reply->body.respGetCurrentVersion.version, m_server->Version());
    }
    const auto seen = m_server->Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_GT(object.GetSessionID(), 0);
    for (size_t i = 0; i < seen.size(); ++i) {
        // On a fresh object request ids start at 1 and rise by one per request, so the three sends
        // carry 1, 2 and 3.
        EXPECT_EQ(seen[i].reqId, static_cast<int32_t>(i + 1));
        EXPECT_EQ(seen[i].cliId, 0);
        EXPECT_EQ(seen[i].provId, object.GetSessionID());
        EXPECT_EQ(seen[i].category, "gda");
        EXPECT_EQ(seen[i].version, "2.0.0");
        EXPECT_EQ(seen[i].msgClass, DAF_DReqGetCurrentVersion);
    }
    // Each answered request has left the pending table.
    EXPECT_EQ(object.PendingCount(), 0u);
    // The built-in client description went to the session manager.
    const auto sessions = m_manager->Requests();
    ASSERT_FALSE(sessions.empty());
    // GetGDAObject was given no client information, so the built-in description is sent.
    EXPECT_EQ(sessions.front().request.client.name, "GDA Client");
    EXPECT_EQ(sessions.front().request.client.vendorId, "Tavrel, Inc.");
}

// The server's answers, written from its own templates, read back through the
// library's reader into the records the services use.
TEST_F(GDAClientObject, AnswersOfTheModelReadBack)
{
    GDAObjectImpl& object = Connected();
    EXPECT_GT(m_server->ResourceCount(), 300u);

    Outcome status = Send(object, SimpleRequest(DAF_DReqGetStatus));
    ASSERT_EQ(status.error, "");
    EXPECT_EQ(status.reply->body.respGetStatus.serverState, DAF_STATE_Running);
    EXPECT_EQ(status.reply->body.respGetStatus.majorVersion, 3);
    EXPECT_EQ(status.reply->body.respGetStatus.capabilities,
              DAF_CAP_Query | DAF_CAP_FilteredQuery | DAF_CAP_Update | DAF_CAP_Events);

    // A known resource, an unknown uri and a class name; each answer sits at the position of its
    // uri.
    Request ids = ResourceIdsRequest({"cim:Breaker_2_1_3", "cim:NoSuchThing", "cim:Breaker"});
    Outcome resolved = Send(object, ids.msg);
    ASSERT_EQ(resolved.error, "");
    const DAF_RESP_GET_RESOURCE_IDS& r = resolved.reply->body.respGetResourceIDs;
    ASSERT_EQ(r.count, 3);
    const holtar_sim::SimId breaker = m_server->IdOf("cim:Breaker_2_1_3");
    EXPECT_EQ(r.ids[0].fragLo, breaker.fragLo);
    EXPECT_EQ(r.ids[0].cntrLo, breaker.cntrLo);
    EXPECT_EQ(r.results[0].code, DAF_RC_Success);
    // An unknown uri gets its own result code; the request as a whole still succeeds.
    EXPECT_EQ(r.results[1].code, DAF_RC_UnknownResource);
    EXPECT_EQ(r.ids[2].fragLo, m_server->IdOf("cim:Breaker").fragLo);

    // The values of one breaker: its name, container, state and rating.
    DAF_MSG* values = dafNewMsg(DAF_DReqGetValues);
    // The aggregate fills the id in the order cntrLo, cntrHi, fragLo, fragHi.
    values->body.reqGetValues.resId = {breaker.cntrLo, breaker.cntrHi, breaker.fragLo, breaker.fragHi};
    Outcome described = Send(object, values);
    ASSERT_EQ(described.error, "");
    GDA::DAFDescriptions::ResourceDescription desc;
    // Converts the wire description into the record the services hand out.
    GDA::RecordConversion::FromDafDescription(desc, described.reply->body.respGetValues.desc);
    EXPECT_EQ(desc.id.fragment.low, breaker.fragLo);
    ASSERT_EQ(desc.values.size(), 4u);
    // Each of the four expected values is counted once, whatever order the values come in.
    int found = 0;
    for (const auto& pv : desc.values) {
        if (pv.value.type == SV_STRING && pv.value.v.string_value == "BRK 2-1-3")
            ++found;
        if (pv.value.type == SV_RESOURCE && pv.value.v.resource_value.fragment.low ==
                                                m_server->IdOf("cim:VoltageLevel_2_1").fragLo)
            ++found;
        if (pv.value.type == SV_INT && pv.value.v.int_value == 1750)
            ++found;
        if (pv.value.type == SV_BOOLEAN && !pv.value.v.boolean_value)
            ++found;
    }
    EXPECT_EQ(found, 4);

    // The extent of the substations, paged through its transaction.
    DAF_MSG* extent = dafNewMsg(DAF_DReqGetExtentValues);
    const holtar_sim::SimId sub = m_server->IdOf("cim:Substation");
    extent->body.reqGetExtentValues.classId = {sub.cntrLo, sub.cntrHi, sub.fragLo, sub.fragHi};
    Outcome opened = Send(object, extent);
    ASSERT_EQ(opened.error, "");
    // The transaction id from the opening reply is used by every page request and by the destroy
    // request.
    const int32_t trans = opened.reply->body.respGetExtentValues.transId;
    EXPECT_GT(trans, 0);
    std::vector<int32_t> pageSizes;
    std::vector<int32_t> codes;
    // Pages of 5: the extent holds 8 substations, so the pages carry 5, 3 and 0, with MoreFollows
    // after the first and Success after the second.
    for (int page = 0; page < 3; ++page) {
        DAF_MSG* next = dafNewMsg(DAF_DReqGetDescriptions);
        next->body.reqGetDescriptions.transId = trans;
        next->body.reqGetDescriptions.records = 5;
        Outcome got = Send(object, next);
        ASSERT_EQ(got.error, "");
        pageSizes.push_back(got.reply->body.respGetDescriptions.descs.count);
        codes.push_back(got.reply->body.respGetDescriptions.resp.result.code);
    }
    EXPECT_EQ(pageSizes, (std::vector<int32_t>{5, 3, 0}));
    EXPECT_EQ(codes[0], DAF_RC_MoreFollows);
    EXPECT_EQ(codes[1], DAF_RC_Success);
    // The transaction is ended explicitly, and the server answers Success.
    DAF_MSG* end = dafNewMsg(DAF_DReqDestroyTransaction);
    end->body.reqDestroyTransaction.transId = trans;
    Outcome ended = Send(object, end);
    ASSERT_EQ(ended.error, "");
    EXPECT_EQ(ended.reply->body.respDestroyTransaction.resp.result.code, DAF_RC_Success);
}

TEST_F(GDAClientObject, ConcurrentRequestsAnsweredInReverseOrderGetTheirOwnReplies)
{
    GDAObjectImpl& object = Connected();
    // One Hold step for each of the two requests.
    m_server->Push({SimGdaServer::Action::Hold});
    m_server->Push({SimGdaServer::Action::Hold});
    auto ask = [&object](const std::string& uri) {
        Request r = ResourceIdsRequest({uri});
        return Send(object, r.msg);
    };
    auto first = std::async(std::launch::async, ask, std::string("cim:Substation_1"));
    // Waiting until the first request reaches the server fixes the order in which the server
    // receives them.
    ASSERT_TRUE(eventually([&] { return m_server->Requests().size() == 1; }));
    auto second = std::async(std::launch::async, ask, std::string("cim:Substation_2"));
    ASSERT_TRUE(eventually([&] { return m_server->HeldCount() == 2; }));
    // Both held answers go out at once; each caller must still get the reply that belongs to its
    // own request.
    m_server->ReleaseHeld(true);
    Outcome a = first.get();
    Outcome b = second.get();
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(a.reply->body.respGetResourceIDs.ids[0].fragLo, m_server->IdOf("cim:Substation_1").fragLo);
    EXPECT_EQ(b.reply->body.respGetResourceIDs.ids[0].fragLo, m_server->IdOf("cim:Substation_2").fragLo);
    // Both entries were removed once matched.
    EXPECT_EQ(object.PendingCount(), 0u);
}

TEST_F(GDAClientObject, SilenceTimesOutAndTheLateReplyIsDropped)
{
    GDAObjectImpl& object = Connected();
    // A one-second time-out makes the held request fail quickly.
    ZEB::GetZEBConfig()->SetRequestTimeout(1);
    holtar_test::LineCapture lines;
    m_server->Push({SimGdaServer::Action::Hold});
    Outcome out = Send(object, SimpleRequest(DAF_DReqGetCurrentVersion));
    EXPECT_EQ(out.errorType, "general");
    EXPECT_EQ(out.error, "Request Timeout");
    // The first request on this object carries id 1.
    EXPECT_TRUE(lines.has("GDA Interface Object: Request timed out for Req ID 1"));
    // The timed-out request has left the pending table, so its late reply finds no entry.
    EXPECT_EQ(object.PendingCount(), 0u);

    m_server->ReleaseHeld(false);
    // The late reply with id 1 is logged as not found and dropped.
    EXPECT_TRUE(eventually([&] { return lines.has("GDA Interface Object: Req ID 1 not found"); }));
    ZEB::GetZEBConfig()->SetRequestTimeout(static_cast<int32_t>(kGenerousMs / 1000));
    Outcome next = Send(object, SimpleRequest(DAF_DReqGetCurrentVersion));
    EXPECT_EQ(next.error, "");
    // Numbering goes on after a time-out: the next request carries id 2.
    EXPECT_EQ(next.reply->body.respGetCurrentVersion.resp.reqId, 2);
}

// A reply of another class than the request's response class ends only that
// request, as undecodable; a change event on the reply queue is ignored.
TEST_F(GDAClientObject, AReplyOfTheWrongClassFailsOnlyItsRequest)
{
    GDAObjectImpl& object = Connected();
    // This request stays held throughout, to show that wrong replies and events do not touch it.
    auto waiting = HeldRequest(0);
    for (int32_t replyClass : {0, 44, 47}) {
        // For each listed class, the server answers the next request with a reply of that class
        // instead of the right one.
        m_server->Push({SimGdaServer::Action::WrongClass, 0, replyClass});
        Outcome wrong = Send(object, SimpleRequest(replyClass == 44 ? DAF_DReqGetStatus : DAF_DReqGetCurrentVersion));
        EXPECT_EQ(wrong.error, "Reply Decode Error") << replyClass;
        // Only the request that got the wrong reply ends; the held one is still pending.
        EXPECT_EQ(object.PendingCount(), 1u) << replyClass;
    }
    holtar_test::LineCapture lines;
    // A change event sent straight to the reply queue is logged as received and otherwise ignored.
    m_server->SendRaw(ReplyQueue(), SimGdaServer::Envelope(
                                        "<ZebDafMsg><Hdr Ver=\"\" Src=\"\" Dst=\"\"/><PubChangeEvent><OpPub><ProvName>p"
                                        "</ProvName></OpPub><Affected/><Verbs/><Version>1</Version><OriginalVersion>1"
                                        "</OriginalVersion></PubChangeEvent></ZebDafMsg>"));
    // The receive log line is the only sign that the message was processed.
    ASSERT_TRUE(eventually([&] { return lines.has("GDA Interface Object: Message Received"); }));
    EXPECT_EQ(object.PendingCount(), 1u);
    m_server->ReleaseHeld(false);
    Outcome held = waiting.get();
    EXPECT_EQ(held.error, "");
    EXPECT_EQ(held.replyClass, DAF_RespGetCurrentVersion);
}

// An envelope of another category, or one without a body, is ignored: even a
// body that would not decode fails no pending request.
TEST_F(GDAClientObject, EnvelopesOfAnotherCategoryOrWithoutBodyAreIgnored)
{
    GDAObjectImpl& object = Connected();
    auto waiting = HeldRequest(0);
    std::string other = SimGdaServer::Envelope("<ZebDafMsg><Mystery/></ZebDafMsg>");
    // Changes the category from gda to hsda by replacing the 9-character text Cat="gda" in place.
    other.replace(other.find("Cat=\"gda\""), 9, "Cat=\"hsda\"");
    // The header is valid for gda, but the Body is empty.
    const std::string bodiless = "<Envelope><Header><Common Cat=\"gda\" Major=\"2\" Minor=\"0\" Subminor=\"0\"/>"
                                 "</Header><Body></Body></Envelope>";
    for (const std::string& message : {other, bodiless}) {
        SCOPED_TRACE(message);
        holtar_test::LineCapture lines;
        m_server->SendRaw(ReplyQueue(), message);
        ASSERT_TRUE(eventually([&] { return lines.has("GDA Interface Object: Message Received"); }));
        // Neither message gets as far as decoding, so no decode failure is logged.
        EXPECT_FALSE(lines.has("GDA Interface Object: Message could not be decoded"));
        EXPECT_EQ(object.PendingCount(), 1u);
    }
    m_server->ReleaseHeld(false);
    Outcome held = waiting.get();
    EXPECT_EQ(held.error, "");
    EXPECT_EQ(held.replyClass, DAF_RespGetCurrentVersion);
}

// Each failure that names no request wakes every waiting caller with its text.
TEST_F(GDAClientObject, FailuresWakeEveryWaiter)
{
    GDAObjectImpl& object = Connected();
    struct Case {
        const char* name;
        // The failure under test, the text every waiting caller must get, and the log line it must
        // leave.
        SimGdaServer::Action action; // for a second request; Drop: the reply queue fails instead
        const char* text;
        const char* logLine;
    };
    const Case cases[] = {
        {"fault", SimGdaServer::Action::Fault, "Fault Message received from GDA Server: Request Encode problem?",
         "GDA Interface Object: Message contains fault"},
        {"garbage", SimGdaServer::Action::Garbage, "Reply Decode Error",
         "GDA Interface Object: Message could not be decoded"},
        {"bad body", SimGdaServer::Action::BadBody, "Reply Decode Error",
         "GDA Interface Object: Message could not be decoded"},
        {"connection loss", SimGdaServer::Action::Drop, "Session comm error or timeout",
         "GDA Interface Object: Connection to server lost or being established"},
    };
    for (const Case& c : cases) {
        // After the connection-loss case, the session must be standing again before the next case
        // starts.
        ASSERT_EQ(object.WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0) << c.name;
        holtar_test::LineCapture lines;
        // The server's current held count is the base, because earlier held answers that were
        // never released stay counted.
        auto waiting = HeldRequest(m_server->HeldCount());
        Outcome second;
        if (c.action == SimGdaServer::Action::Drop) {
            // No second request: one failed receive on the reply queue is reported as a lost
            // connection.
            pyl::inproc::FailNext(m_broker, pyl::inproc::Op::Receive, 1, ReplyQueue());
        } else {
            m_server->Push({c.action});
            // A fault, garbage or bad body names no request, so both this request and the held one
            // end with the same text.
            second = Send(object, SimpleRequest(DAF_DReqGetCurrentVersion));
            EXPECT_EQ(second.error, c.text) << c.name;
        }
        Outcome first = waiting.get();
        EXPECT_EQ(first.errorType, "general") << c.name;
        EXPECT_EQ(first.error, c.text) << c.name;
        EXPECT_TRUE(lines.has(c.logLine)) << c.name;
        // The reason is logged after "reason = ".
        EXPECT_TRUE(lines.has(std::string("reason = ") + c.text)) << c.name;
        // Every waiter was removed, whichever failure ended it.
        EXPECT_EQ(object.PendingCount(), 0u) << c.name;
    }
}

TEST_F(GDAClientObject, WithoutAConnectionARequestFailsAtOnce)
{
    // With no session manager, no session is ever granted.
    m_manager.reset(); // the service cannot be reached
    m_object = GetGDAObject(Target(), "", 3);
    // Without waiting for a connection, the request fails at once with a network error rather than
    // at its time-out.
    Outcome out = Send(Impl(), SimpleRequest(DAF_DReqGetStatus));
    EXPECT_EQ(out.errorType, "network");
    EXPECT_EQ(out.error, "Network Error");
    EXPECT_EQ(Impl().PendingCount(), 0u);
    // Nothing reached the server.
    EXPECT_TRUE(m_server->Requests().empty());
}

// A failed send gives the session up, with the reply queue where the replies
// of the waiting requests would come: they end at once, not at their time-out
// (a minute here), and the connection is made again.
TEST_F(GDAClientObject, AFailedSendEndsTheWaitingRequestsAndRestartsTheConnection)
{
    GDAObjectImpl& object = Connected();
    // The number of session requests so far, so that a new session request can be detected.
    const size_t sessionsBefore = m_manager->Requests().size();
    auto waiting = HeldRequest(0);
    holtar_test::LineCapture lines;
    // One send to the server's data queue fails.
    pyl::inproc::FailNext(m_broker, pyl::inproc::Op::Send, 1, m_service.servicePath.GetQueueName() + ".data");
    Outcome out = Send(object, SimpleRequest(DAF_DReqGetCurrentVersion));
    EXPECT_EQ(out.errorType, "network");
    // The caller whose send failed gets a network error; the held caller gets a general error.
    EXPECT_EQ(out.error, "Message could not be sent");
    EXPECT_TRUE(lines.has("GDA Interface Object: Message could not be sent due to network errors"));
    Outcome first = waiting.get();
    EXPECT_EQ(first.errorType, "general");
    EXPECT_EQ(first.error, "Session comm error or timeout");
    EXPECT_EQ(object.PendingCount(), 0u);
    // The session is acquired again, and requests go through once it stands.
    EXPECT_TRUE(m_manager->WaitFor([&](const auto& seen) { return seen.size() > sessionsBefore; }, kGenerousMs));
    // Retried, because the new session may not stand on the first try.
    EXPECT_TRUE(eventually([&] {
        return object.WaitForConnection(static_cast<uint32_t>(kGenerousMs)) == 0 &&
               Send(object, SimpleRequest(DAF_DReqGetCurrentVersion)).error.empty();
    }));
}

TEST_F(GDAClientObject, TheEncodeBufferGrowsOnceAndStays)
{
    GDAObjectImpl& object = Connected();
    // No encode buffer exists until the first request is encoded.
    EXPECT_EQ(object.EncodeBufferSize(), 0);
    Outcome small = Send(object, SimpleRequest(DAF_DReqGetCurrentVersion));
    ASSERT_EQ(small.error, "");
    // The first encode sets up a buffer of 150000.
    EXPECT_EQ(object.EncodeBufferSize(), 150000);
    std::vector<std::string> uris;
    for (int i = 0; i < 1800; ++i)
        uris.push_back("cim:Unknown_" + std::to_string(i) + std::string(120, 'x'));
    for (int round = 0; round < 2; ++round) {
        Request big = ResourceIdsRequest(uris);
        Outcome out = Send(object, big.msg);
        ASSERT_EQ(out.error, "") << round;
        EXPECT_EQ(out.reply->body.respGetResourceIDs.count, 1800) << round;
        // The buffer grows to 350000 in the first round and keeps that size in the second.
        EXPECT_EQ(object.EncodeBufferSize(), 350000) << round;
    }
    // The last request took more than 250000 bytes, which would not fit the first buffer.
    EXPECT_GT(m_server->Requests().back().bytes, 250000u);
}

// A request that does not fit even the largest buffer fails without being
// sent and leaves nothing pending; the object goes on serving.
TEST_F(GDAClientObject, ARequestPastTheSizeLimitFails)
{
    GDAObjectImpl& object = Connected();
    holtar_test::LineCapture lines;
    // 4300 uris of 1000 characters give 4.3 million characters, more than the largest buffer of
    // 4150000.
    std::vector<std::string> uris(4300, std::string(1000, 'u'));
    Request huge = ResourceIdsRequest(uris);
    Outcome out = Send(object, huge.msg);
    EXPECT_EQ(out.errorType, "general");
    EXPECT_EQ(out.error, "Encode Error: message too big");
    EXPECT_TRUE(lines.has("GDA Interface Object: Encode Error: message too big"));
    EXPECT_EQ(object.PendingCount(), 0u);
    // The buffer is left at its largest size after the failure.
    EXPECT_EQ(object.EncodeBufferSize(), 4150000);
    // The oversized request never reached the server.
    EXPECT_TRUE(m_server->Requests().empty());
    // The object still serves normal requests.
    Outcome next = Send(object, SimpleRequest(DAF_DReqGetCurrentVersion));
    EXPECT_EQ(next.error, "");
}

TEST_F(GDAClientObject, DestroyingTheObjectEndsItsWaitingCallers)
{
    Connected();
    auto waiting = HeldRequest(0);
    holtar_test::LineCapture lines;
    // The object is released while a caller is waiting on its held request.
    ReleaseGDAObject(m_object);
    // ReleaseGDAObject nulls the caller's handle.
    EXPECT_EQ(m_object, nullptr);
    Outcome out = waiting.get();
    EXPECT_EQ(out.errorType, "general");
    EXPECT_EQ(out.error, "Session comm error or timeout");
    EXPECT_TRUE(lines.has("GDA Object destroyed"));
}

TEST_F(GDAClientObject, DestroyingTheObjectEndsAConnectionWait)
{
    // The manager stays silent, so the connection wait can end only by its time-out or by the
    // release.
    m_manager->SetSilent(true); // no session is ever granted
    m_object = GetGDAObject(Target(), "", 3);
    GDA::ExtendedGDAObject* handle = m_object;
    // The promise proves only that the waiter thread started, not that it is already inside
    // WaitForConnection.
    std::promise<void> entered;
    auto waiter = std::async(std::launch::async, [handle, &entered] {
        entered.set_value();
        // Ten times the usual time-out, so only the release can end the wait within the test.
        return handle->WaitForConnection(static_cast<uint32_t>(kGenerousMs * 10));
    });
    entered.get_future().wait();
    ReleaseGDAObject(m_object);
    const int result = waiter.get();
    // A nonzero result means no connection was made.
    EXPECT_NE(result, 0);
}

TEST_F(GDAClientObject, EntryFunctionsAndHandles)
{
    // The event queue name given here is read back from the implementation.
    GDA::ExtendedGDAObject* released = GetExtendedGDAObject(Target(), "events.q", 3);
    ASSERT_NE(released, nullptr);
    auto* impl = dynamic_cast<GDAObjectImpl*>(released);
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->GetEventQueueName(), "events.q");
    // The handle reaches each service and the connection interface of the one object.
    GDA::DAFQuery::ResourceQueryService* query = released;
    GDA::GDAEvents::EventService* events = released;
    // The static_cast to GDAObject selects the route through which the connection base is reached.
    ZEB::ClientObjectBase* connection = static_cast<GDA::GDAObject*>(released);
    EXPECT_EQ(dynamic_cast<GDA::ExtendedGDAObject*>(query), released);
    EXPECT_EQ(dynamic_cast<GDA::ExtendedGDAObject*>(events), released);
    EXPECT_EQ(dynamic_cast<GDA::ExtendedGDAObject*>(connection), released);
    EXPECT_EQ(events->get_callback(), nullptr);
    // Null, because no schema has been fetched.
    EXPECT_EQ(released->get_schema_ex(), nullptr);
    ReleaseGDAObject(released);
    EXPECT_EQ(released, nullptr);
    // Releasing a null handle does nothing.
    ReleaseGDAObject(released); // null: nothing

    // Unlike ReleaseGDAObject, DestroyGDAObject leaves the caller's pointer unchanged.
    GDA::GDAObject* destroyed = GetGDAObjectWithClient(holtar_test::MakeClientInfo(), Target(), "", 3);
    GDA::GDAObject* const before = destroyed;
    DestroyGDAObject(destroyed);
    EXPECT_EQ(destroyed, before); // the caller's pointer is left as it was
    GDA::GDAObject* none = nullptr;
    DestroyGDAObject(none);
}

// Only transport 3 is served: the check the communication thread runs before
// its reply queue, and the transport query, refuse any other.
TEST_F(GDAClientObject, TransportCheck)
{
    for (uint16_t kind : {uint16_t(3), uint16_t(2), uint16_t(5)}) {
        GDA::ExtendedGDAObject* object = GetGDAObject(Target(), "", kind);
        auto& impl = *dynamic_cast<GDAObjectImpl*>(object);
        holtar_test::LineCapture lines;
        std::string prepared = "none";
        std::string queried = "none";
        // Both calls run on a thread of their own, as the communication thread would make them.
        std::thread comm([&] {
            try {
                impl.PrepareLocalSAP();
            } catch (const std::runtime_error& e) {
                prepared = e.what();
            }
            try {
                int16_t type = 0;
                impl.GetTransportType(type);
                // Reached only for kind 3; any other kind throws before the check.
                EXPECT_EQ(type, 3);
            } catch (const std::runtime_error& e) {
                queried = e.what();
            }
        });
        comm.join();
        // For any kind other than 3, both calls throw with the text "Bad Transport Type".
        const char* expected = kind == 3 ? "none" : "Bad Transport Type";
        EXPECT_EQ(prepared, expected) << kind;
        EXPECT_EQ(queried, expected) << kind;
        EXPECT_EQ(lines.has("Bad Transport Type"), kind != 3) << kind;
        // Each object made in the loop is released here, because m_object is not used for them.
        ReleaseGDAObject(object);
    }
}

} // namespace
