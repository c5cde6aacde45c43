// Registrar codec: the log dumps of requests and replies.
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "log_capture.h"

namespace {

using namespace ZEBRegistrarED;
using holtar_test::LineCapture;

// Turns the registrar's encode/decode bit on (or off) for one test.
class RegEdMask {
public:
    explicit RegEdMask(bool on) : saved_(zebCommLogMask)
    {
        zebCommLogMask = on ? (saved_ | ZEB_COMM_REG_ED_MASK) : (saved_ & ~ZEB_COMM_REG_ED_MASK);
    }
    ~RegEdMask() { zebCommLogMask = saved_; }

private:
    uint32_t saved_;
};

ServiceInfo Service()
{
    ServiceInfo s;
    s.category = CategoryTSDA;
    s.categoryVersion = {1, 2, 3};
    s.id.w1 = 1;
    s.id.w2 = 2;
    s.id.w3 = 3;
    s.id.w4 = 4;
    s.name = "TSDA";
    s.description = "history";
    s.vendorId = "Norvex";
    s.vendorVersion = {4, 5, 6};
    s.servicePath = ZEBCommManagement::SAP("ZEB.TSDA");
    s.creationTime = 1700000000;
    return s;
}

const std::vector<std::string> serviceLines = {
    "    Service Info:",
    "      Service Category: TSDA",
    "      Category Version: 1.2.3",
    "      Service ID: {00000004-00000003-00000002-00000001}",
    "      Service Name: TSDA",
    "      Service Description: history",
    "      Vendor ID: Norvex",
    "      Vendor Version: 4.5.6",
    "      Service Path: ZEB.TSDA",
    "      User Description: ",
    "      Creation Time: 11-14-2023 22:13:20",
    "      Last Update Time: Not Present",
};

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(RegistrarDump, Requests)
{
    holtar_test::TzPin tz("UTC");
    RegEdMask mask(true);
    LineCapture log;

    RegistrarReq reg;
    reg.primitive = PrimRegister;
    reg.requestId = 3;
    reg.registerService = Service();
    reg.permanent = true;
    reg.mode = 1;
    DumpRegistrarRequest(reg);
    EXPECT_EQ(log.lines(), Join(Join({"Registrar Request:", "  Register Service:", "    Request ID: 3"}, serviceLines),
                                {"    Registration Type: Permanent", "    Registration Mode: 1"}));

    log.clear();
    RegistrarReq client;
    client.primitive = PrimDeregisterClient;
    client.requestId = 4;
    client.deregisterClientService = Service();
    client.deregisterClientClient.categoryVersion = {1, 0, 0};
    client.deregisterClientClient.name = "HOLTAR";
    client.deregisterClientClient.clientPath = ZEBCommManagement::SAP("TMP.1");
    client.deregisterClientClient.sessionId = 17;
    DumpRegistrarRequest(client);
    EXPECT_EQ(log.lines(), Join(Join({"Registrar Request:", "  Deregister Client:", "    Request ID: 4"}, serviceLines),
                                {"    Client Info:", "      Category Version: 1.0.0", "      Client Name: HOLTAR",
                                 "      Client Description: ", "      Vendor ID: ", "      Vendor Version: 0.0.0",
                                 "      Client Path: TMP.1", "      Session ID: 17"}));

    struct Case {
        const char* name;
        RegistrarReq request;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases(5);
    cases[0] = {"FindName",
                {},
                {"  Find Services by Name:", "    Request ID: 9", "    Service Category: All", "    Service Name: X"}};
    cases[0].request.primitive = PrimFindName;
    cases[0].request.findName = "X";
    cases[1] = {"FindPath",
                {},
                {"  Find Services by Path:", "    Request ID: 9",
                 "    Service ID: {00000000-00000000-00000000-00000007}", "   Service Path: ZEB.X"}};
    cases[1].request.primitive = PrimFindPath;
    cases[1].request.findPathId.w1 = 7;
    cases[1].request.findPath = ZEBCommManagement::SAP("ZEB.X");
    cases[2] = {"Heartbeat shows the request id it does not carry",
                {},
                {"  Heartbeat:", "    Request ID: 9", "    Service ID: {00000000-00000000-00000000-00000000}",
                 "    Service Path: "}};
    cases[2].request.primitive = PrimHeartbeat;
    cases[3] = {"FindCat of an unknown category",
                {},
                {"  Find Services by Category:", "    Request ID: 9", "    Service Category: "}};
    cases[3].request.primitive = PrimFindCat;
    cases[3].request.findCategory = 9;
    cases[4] = {"GetState",
                {},
                {"  Get Service State:", "    Request ID: 9", "    Service ID: {00000000-00000000-00000000-00000000}",
                 "    Service Path: Q"}};
    cases[4].request.primitive = PrimGetState;
    cases[4].request.statePath = ZEBCommManagement::SAP("Q");
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.request.requestId = 9;
        DumpRegistrarRequest(c.request);
        EXPECT_EQ(log.lines(), Join({"Registrar Request:"}, c.lines));
    }
}

TEST(RegistrarDump, Replies)
{
    holtar_test::TzPin tz("UTC");
    RegEdMask mask(true);
    LineCapture log;

    RegistrarReply find;
    find.primitive = ReplyFind;
    find.requestId = 8;
    find.services = {Service()};
    DumpRegistrarReply(find);
    EXPECT_EQ(log.lines(), Join({"Registrar Reply:", "    Request ID: 8", "    Error: Success"}, serviceLines));

    log.clear();
    find.error = LookupUnknownPath;
    DumpRegistrarReply(find);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Registrar Reply:", "    Request ID: 8", "    Error: Unknown Service Path"}));

    log.clear();
    RegistrarReply state;
    state.primitive = ReplyGetState;
    state.requestId = 2;
    state.state = true;
    DumpRegistrarReply(state);
    state.state = false;
    DumpRegistrarReply(state);
    state.error = RegBadPath;
    DumpRegistrarReply(state);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Registrar Reply:", "  Get State:", "    Request ID: 2", "    Error: Success",
                                        "    State: Running", "Registrar Reply:", "  Get State:", "    Request ID: 2",
                                        "    Error: Success", "    State: Not Running", "Registrar Reply:",
                                        "  Get State:", "    Request ID: 2", "    Error: Bad Path"}));

    log.clear();
    RegistrarReply reg;
    reg.primitive = ReplyDeregisterClient;
    reg.requestId = 1;
    reg.error = 7;
    DumpRegistrarReply(reg);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Registrar Reply:", "  Deregister Client:", "    Request ID: 1",
                                                     "    Error: "}));
}

TEST(RegistrarDump, TimesWithoutLocalFormStillMakeALine)
{
    holtar_test::TzPin tz("UTC");
    RegEdMask mask(true);
    LineCapture log;
    ServiceInfo s = Service();
    s.creationTime = INT64_MIN;
    s.lastUpdateTime = -1;
    DumpServiceInfo(s);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), serviceLines.size());
    EXPECT_EQ(lines[10].rfind("      Creation Time: ", 0), 0u);
    EXPECT_EQ(lines[11].rfind("      Last Update Time: ", 0), 0u);
}

TEST(RegistrarDump, SilentWhileTheBitIsOff)
{
    RegEdMask mask(false);
    LineCapture log;
    RegistrarReq req;
    req.registerService = Service();
    DumpRegistrarRequest(req);
    RegistrarReply reply;
    reply.primitive = ReplyFind;
    reply.services = {Service()};
    DumpRegistrarReply(reply);
    DumpServiceInfo(Service());
    DumpClientInfo(ClientInfo());
    EXPECT_EQ(log.size(), 0u);
}

} // namespace
