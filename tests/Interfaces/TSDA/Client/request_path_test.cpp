// The historical data client's request path against the simulated TSDA
// server on the in-process broker: status and maximum returned values,
// faults of both categories, decode errors, time-outs, ReadModified and
// updates, the encode buffer's growth, a failed send and a connection loss
// under a waiting request.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/TSDA/Client/TSDAProtocol.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "tsda_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_request_path_test {

namespace {

using holtar_sim::SimTSDAServer;
using holtar_test::kGenerousMs;
using TSDAClient::TSDAServerImpl;
using Action = SimTSDAServer::Action;

class RestoreCounter : public ZEB::ClientConnRestoreHandler {
public:
    void HandleEvent(ZEB::ClientConnRestore&) override { log.Add("restore"); }
    holtar_test::CallLog log;
};

// How one request ended: the error kind ("fault", "protocol", "general",
// "network" or empty), its text and fault code.
struct Outcome {
    std::string error;
    std::string text;
    uint16_t code = 0;
};

template <class Call> Outcome Attempt(Call call)
{
    Outcome out;
    try {
        call();
    } catch (const TSDAClient::ProtocolFault& e) {
        out = {"fault", e.what(), e.Code()};
    } catch (const DAIS::Server::ProtocolError& e) {
        out = {"protocol", e.what(), 0};
    } catch (const DAIS::Server::GeneralError& e) {
        out = {"general", e.what(), 0};
    } catch (const ZEBCommManagement::NetworkError& e) {
        out = {"network", e.what(), 0};
    }
    return out;
}

OPCHDAReq Sync(int16_t type)
{
    OPCHDAReq request;
    request.type = type;
    return request;
}

HSDAReq Browse()
{
    HSDAReq request;
    request.type = OPCDAXML::HSDA_BROWSE;
    return request;
}

class TSDARequestPath : public holtar_test::TSDAFixture {
protected:
    // Connected, with the schema loaded: the load's requests are over
    // before a test scripts its own.
    TSDAServerImpl& Connect()
    {
        TSDAServerImpl& object = TSDAFixture::Connect();
        EXPECT_NO_THROW(object.WaitForSchema());
        return object;
    }
    void PushFault(const std::string& code, bool echo = true)
    {
        SimTSDAServer::Step step;
        step.action = Action::Fault;
        step.faultCode = code;
        step.echo = echo;
        m_sim->Push(step);
    }
};

TEST_F(TSDARequestPath, StatusMapsTheServerStateAndMaxReturnValuesIsCachedUnlessZero)
{
    TSDAServerImpl& object = Connect();
    struct Case {
        const char* state;
        uint32_t expected;
    };
    for (const Case& c : {Case{"up", 0}, Case{"indeterminate", 2}, Case{"down", 1}}) {
        SCOPED_TRACE(c.state);
        m_sim->SetStatus(c.state, 500);
        const DAIS::ServerStatus status = object.status();
        EXPECT_EQ(status.server_state, c.expected);
        EXPECT_EQ(status.vendor_info, "HOLTAR simulated TSDA server");
        EXPECT_EQ(status.major_version, 3u);
    }
    // Each request went in a tsda envelope under the session id with a handle of its own.
    const auto seen = m_sim->Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].category, "tsda");
    EXPECT_EQ(seen[0].sessionId, std::to_string(object.GetSessionID()));
    EXPECT_NE(seen[0].handle, seen[1].handle);

    // The status cached 500; a later change is not asked for.
    m_sim->SetStatus("up", 700);
    EXPECT_EQ(object.max_returned_values(), 500);
    EXPECT_EQ(m_sim->Requests().size(), 3u);

    // A cached 0 is asked again each time.
    m_sim->SetStatus("up", 0);
    (void)object.status();
    EXPECT_EQ(object.max_returned_values(), 0);
    m_sim->SetStatus("up", 800);
    EXPECT_EQ(object.max_returned_values(), 800);
    EXPECT_EQ(m_sim->Requests().size(), 6u);
}

TEST_F(TSDARequestPath, FaultsEndTheirRequestWithTheKindOfTheirCategory)
{
    TSDAServerImpl& object = Connect();
    struct Case {
        const char* name;
        std::string code;
        bool echo;
        bool browse;
        std::string error;
        std::string text;
        uint16_t faultCode;
    };
    const Case cases[] = {
        {"fault echoing an Insert", "E_MAXEXCEEDED", true, false, "fault", "Fault Response received", 219},
        {"fault echoing an Insert, another code", "E_DATAEXISTS", true, false, "fault", "Fault Response received", 229},
        {"fault echoing a Browse", "E_FAIL", true, true, "protocol", "Fault Response received", 0},
        {"fault without detail", "E_FAIL", false, false, "general",
         "Fault Message received from TSDA Server: Request Encode problem?", 0},
        {"browse fault without detail", "E_FAIL", false, true, "general",
         "Fault Message received from TSDA Server: Request Encode problem?", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushFault(c.code, c.echo);
        const Outcome out = Attempt([&] {
            if (c.browse) {
                HSDAReq request = Browse();
                object.SendBrowseRequest(request);
            } else {
                OPCHDAReq request = Sync(OPCHDAXML::HDA_INSERT);
                object.SendSyncRequest(request);
            }
        });
        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.code, c.faultCode);
    }
    // 219 reads as its table row.
    DAIS::ItemError error;
    TSDAClient::ResultIDToItemError(error, 219);
    EXPECT_EQ(error.reason, "Maximum number of values exceeded");
}

TEST_F(TSDARequestPath, GarbageAndSilenceGiveTheirTexts)
{
    TSDAServerImpl& object = Connect();
    m_sim->Push(Action::Garbage);
    OPCHDAReq status = Sync(OPCHDAXML::HDA_GET_STATUS);
    Outcome out = Attempt([&] { object.SendSyncRequest(status); });
    EXPECT_EQ(out.error, "general");
    EXPECT_EQ(out.text, "Response Decode Error");

    ZEB::GetZEBConfig()->SetRequestTimeout(0); // read at each request
    m_sim->Push(Action::Silent);
    out = Attempt([&] { object.SendSyncRequest(status); });
    EXPECT_EQ(out.error, "general");
    EXPECT_EQ(out.text, "Request Timeout");
    ZEB::GetZEBConfig()->SetRequestTimeout(static_cast<int32_t>(kGenerousMs / 1000));

    // The path still works afterwards.
    EXPECT_NO_THROW(object.status());
}

TEST_F(TSDARequestPath, ReadModifiedUpdatesAndBrowsesComplete)
{
    TSDAServerImpl& object = Connect();
    OPCHDAReq modified = Sync(OPCHDAXML::HDA_READ_MODIFIED);
    modified.ReadModified.ItemList.Items.resize(1);
    modified.ReadModified.ItemList.Items[0].ItemName = "Flow";
    modified.ReadModified.ItemList.Items[0].ClientItemHandle = "1";
    auto reply = object.SendSyncRequest(modified);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, OPCHDAXML::HDA_READ_MODIFIED);
    ASSERT_EQ(reply->ReadModifiedResponse.Items.size(), 1u);
    EXPECT_FALSE(reply->ReadModifiedResponse.Items[0].Values.empty());

    OPCHDAReq insert = Sync(OPCHDAXML::HDA_INSERT);
    insert.Insert.ItemList.Items.resize(1);
    insert.Insert.ItemList.Items[0].ItemName = "Flow";
    insert.Insert.ItemList.Items[0].ClientItemHandle = "2";
    reply = object.SendSyncRequest(insert);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, OPCHDAXML::HDA_UPDATE_RESPONSE);
    EXPECT_EQ(m_sim->Edits().count("Flow"), 1u);

    HSDAReq browse = Browse();
    auto browsed = object.SendBrowseRequest(browse);
    ASSERT_TRUE(browsed);
    EXPECT_EQ(browsed->type, OPCDAXML::HSDA_BROWSE);
    EXPECT_EQ(m_sim->Requests().back().category, "hsda");
}

TEST_F(TSDARequestPath, TheEncodeBufferGrowsForALargeRequest)
{
    TSDAServerImpl& object = Connect();
    HSDAReq large = Browse();
    large.Browse.PropertyNames.assign(1000, std::string(200, 'p'));
    EXPECT_TRUE(object.SendBrowseRequest(large));
    EXPECT_GT(m_sim->Requests().back().bytes, 150000u);
    EXPECT_EQ(object.EncodeBufferSize(), 250000);
    // Kept for the requests that follow.
    OPCHDAReq status = Sync(OPCHDAXML::HDA_GET_STATUS);
    EXPECT_TRUE(object.SendSyncRequest(status));
    EXPECT_EQ(object.EncodeBufferSize(), 250000);

    // Beyond the largest buffer: refused, unlisted, nothing sent.
    HSDAReq huge = Browse();
    huge.Browse.PropertyNames.assign(21000, std::string(200, 'p'));
    const Outcome refused = Attempt([&] { object.SendBrowseRequest(huge); });
    EXPECT_EQ(refused.error, "general");
    EXPECT_EQ(refused.text, "Encode Error: message too big");
    EXPECT_EQ(object.EncodeBufferSize(), 4150000);
    EXPECT_EQ(object.BrowseRequests().PendingCount(), 0u);
    EXPECT_EQ(m_sim->Requests().size(), 2u);
}

// A send that fails gives the session up, with its reply queue: the requests
// waiting on it end at once (no reply can reach them any more), not at their
// time-out; the new session serves requests and loads the schema again, as
// after any loss.
TEST_F(TSDARequestPath, ASendFailureEndsTheWaitingRequestsAndRestartsTheSession)
{
    TSDAServerImpl& object = Connect();
    const int32_t schemaRequests = m_sim->SchemaRequests();
    RestoreCounter restores;
    object.SetConnRestoreHandler(&restores); // connected: hears a restore at once
    ASSERT_TRUE(restores.log.WaitCount("restore", 1, kGenerousMs));
    m_sim->Push(Action::Silent);
    Outcome waiting;
    std::jthread waiter([&] {
        OPCHDAReq status = Sync(OPCHDAXML::HDA_GET_STATUS);
        waiting = Attempt([&] { object.SendSyncRequest(status); });
    });
    ASSERT_TRUE(m_sim->WaitRequests(1, kGenerousMs));
    ASSERT_TRUE(holtar_test::eventually([&] { return object.Requests().PendingCount() == 1; }));

    pyl::inproc::FailNext(m_broker, pyl::inproc::Op::Send, 1, DataQueue());
    OPCHDAReq status = Sync(OPCHDAXML::HDA_GET_STATUS);
    const Outcome out = Attempt([&] { object.SendSyncRequest(status); });
    EXPECT_EQ(out.error, "network");
    EXPECT_EQ(out.text, "Message could not be sent");
    waiter.join(); // the request time-out is a minute
    EXPECT_EQ(waiting.error, "general");
    EXPECT_EQ(waiting.text, "TSDA Server is unreachable.");
    EXPECT_EQ(object.Requests().PendingCount(), 0u);

    ASSERT_TRUE(restores.log.WaitCount("restore", 2, kGenerousMs));
    ASSERT_EQ(object.WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    EXPECT_NO_THROW(object.status());
    ASSERT_TRUE(holtar_test::eventually([&] { return object.IsSchemaReady(); }));
    EXPECT_GT(m_sim->SchemaRequests(), schemaRequests);
    object.RemoveConnRestoreHandler(&restores);
}

TEST_F(TSDARequestPath, AConnectionLossEndsTheWaitingRequests)
{
    TSDAServerImpl& object = Connect();
    m_sim->Push(Action::Silent);
    m_sim->Push(Action::Silent);
    Outcome historical;
    Outcome browse;
    std::jthread first([&] {
        OPCHDAReq status = Sync(OPCHDAXML::HDA_GET_STATUS);
        historical = Attempt([&] { object.SendSyncRequest(status); });
    });
    std::jthread second([&] {
        HSDAReq request = Browse();
        browse = Attempt([&] { object.SendBrowseRequest(request); });
    });
    ASSERT_TRUE(m_sim->WaitRequests(2, kGenerousMs));
    // Both are listed once the server has them.
    ASSERT_TRUE(holtar_test::eventually([&] {
        return object.Requests().PendingCount() == 1 && object.BrowseRequests().PendingCount() == 1;
    }));
    ASSERT_TRUE(Reconnect(object));
    first.join();
    second.join();
    EXPECT_EQ(historical.error, "general");
    EXPECT_EQ(historical.text, "TSDA Server is unreachable.");
    EXPECT_EQ(browse.error, "general");
    EXPECT_EQ(browse.text, "TSDA Server is unreachable.");
}

} // namespace

}  // namespace file_request_path_test
