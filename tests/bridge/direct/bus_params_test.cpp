// The bus parameters of the factories: the one successful configuration of
// the process, the client identity and service records, and the client
// description.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "bridge/BusParams.h"
#include "bridge_capture.h"

namespace {

using namespace HOLTAR;

TEST(BusParams, ConfiguresOnceAndOnlySuccessfully)
{
    holtar_test::BridgeCapture log;
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    ZEB::ZEBPYLConfig* pyl = ZEB::GetZEBPYLConfig();

    // A refused type configures nothing and leaves the step to a later call.
    EXPECT_FALSE(SetZEBConfig("inproc://first", 3, nullptr, nullptr, nullptr));
    EXPECT_EQ(log.count("HOLTAR FLOW|Setting SetZEBConfig with ic=[inproc://first], auth=[3,], user=[<empty>], "
                        "pass=[<empty>]"),
              1u);
    EXPECT_EQ(log.count("HOLTAR ERROR|Invalid AuthenticationType: 3"), 1u);
    EXPECT_EQ(pyl->GetProviderURL(), "");

    // The password of the initial context is masked; an empty password is given.
    EXPECT_TRUE(SetZEBConfig("amqp://bus:secret@host:5672", 1, "MEDIATION.Q", "operator", ""));
    EXPECT_EQ(log.count("HOLTAR FLOW|Setting SetZEBConfig with ic=[amqp://bus:******@host:5672], "
                        "auth=[1,MEDIATION.Q], user=[operator], pass=[******]"),
              1u);
    EXPECT_EQ(log.count("secret"), 0u);
    EXPECT_EQ(config->GetAuthenticationType(), 1);
    EXPECT_EQ(config->GetMediationQueue(), "MEDIATION.Q");
    EXPECT_EQ(pyl->GetProviderURL(), "amqp://bus:secret@host:5672");
    EXPECT_TRUE(pyl->GetUseJNDI());
    EXPECT_EQ(pyl->GetUserID(), "operator");
    EXPECT_EQ(pyl->GetPassword(), "");

    // Later calls change nothing.
    EXPECT_TRUE(SetZEBConfig("inproc://other", 2, "users.txt", nullptr, nullptr));
    EXPECT_TRUE(SetZEBConfig("inproc://other", 7, nullptr, nullptr, nullptr));
    EXPECT_EQ(log.count("HOLTAR FLOW|SetZEBConfig called but already initialized"), 2u);
    EXPECT_EQ(pyl->GetProviderURL(), "amqp://bus:secret@host:5672");
    EXPECT_EQ(config->GetAuthenticationType(), 1);
    EXPECT_EQ(config->GetUserAccessFile(), "");
}

TEST(BusParams, ClientAndServiceRecords)
{
    struct Row {
        ClientInfo client;
        std::string name;
        ZEBRegistrar::RegistrationServices::Version vendor;
    };
    const Row rows[] = {
        {HSDAClientInfo(), "HSDA call from HOLTAR DLL", {3, 0, 0}},
        {TSDAClientInfo(), "TSDA Call from HOLTAR DLL", {3, 0, 0}},
        {GDAClientInfo("model viewer"), "model viewer", {1, 0, 0}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.client.name, r.name);
        EXPECT_EQ(r.client.categoryVersion, (ZEBRegistrar::RegistrationServices::Version{1, 0, 0})) << r.name;
        EXPECT_EQ(r.client.vendorId, "TAVREL, Inc.") << r.name;
        EXPECT_EQ(r.client.vendorVersion, r.vendor) << r.name;
        EXPECT_EQ(r.client.description.rfind("Call from HOLTAR DLL [pid: ", 0), 0u) << r.name;
        EXPECT_TRUE(r.client.clientPath.IsEmpty());
        EXPECT_EQ(r.client.sessionId, 0);
    }

    const std::string id = "{0000000A-0000000B-0000000C-0000000D}";
    const ServiceInfo hsda = HSDAServiceInfo(id, "HSDA.Q");
    EXPECT_EQ(hsda.category, 2);
    EXPECT_EQ(hsda.name, "ZEB Adapter for OPC DA service");
    EXPECT_EQ(hsda.id.ToString(), id);
    EXPECT_EQ(hsda.categoryVersion, (ZEBRegistrar::RegistrationServices::Version{0, 0, 0}));
    EXPECT_EQ(hsda.servicePath.GetTransport(), 3);
    EXPECT_EQ(hsda.servicePath.GetQueueName(), "HSDA.Q");
    const ServiceInfo tsda = TSDAServiceInfo(id, "TSDA.Q");
    EXPECT_EQ(tsda.category, 2);
    EXPECT_EQ(tsda.name, "ZEB Adapter for OPC HDA service");
    EXPECT_EQ(tsda.servicePath.GetQueueName(), "TSDA.Q");
    const ServiceInfo gda = GDAServiceInfo(id, "GDA.Q");
    EXPECT_EQ(gda.category, 1);
    EXPECT_EQ(gda.name, "GDA Server for ZEB Store");
    EXPECT_EQ(gda.categoryVersion, (ZEBRegistrar::RegistrationServices::Version{1, 0, 0}));
    EXPECT_EQ(gda.servicePath.GetQueueName(), "GDA.Q");
    EXPECT_TRUE(GDAServiceInfo(id, "").servicePath.IsEmpty()) << "a GDA path only when given";
}

TEST(BusParams, ClientDescription)
{
    EXPECT_EQ(ClientDescriptionOf(4711, nullptr, nullptr), "Call from HOLTAR DLL [pid: 4711]");
    EXPECT_EQ(ClientDescriptionOf(4711, "ems-01", nullptr), "Call from HOLTAR DLL [pid: 4711] [hostname: ems-01]");
    const std::vector<std::string> two{"10.0.0.5", "192.168.1.9"};
    EXPECT_EQ(ClientDescriptionOf(4711, "ems-01", &two),
              "Call from HOLTAR DLL [pid: 4711] [hostname: ems-01] [IP Address: 10.0.0.5 192.168.1.9 ]");

    std::string text;
    BuildClientDescription(text);
    const std::string start = "Call from HOLTAR DLL [pid: " + std::to_string(::getpid()) + "] [hostname: ";
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(Call from HOLTAR DLL \[pid: \d+\] \[hostname: [^\]]+\])"
                                                  R"(( \[IP Address: (\d+\.\d+\.\d+\.\d+ )+\])?)")))
        << text;
}

}  // namespace
