#include "bridge/BusParams.h"

#include <unistd.h>

#include <cinttypes>
#include <mutex>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "bridge/JNILog.h"
#include "platform/net.h"
#include "platform/pyl/redact.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

std::mutex configMutex;
bool configured = false;  // under configMutex

const char* const VENDOR = "TAVREL, Inc.";

ClientInfo ClientRecord(const std::string& name, ZEBRegistrar::RegistrationServices::Version vendorVersion)
{
    ClientInfo c;
    c.categoryVersion = {1, 0, 0};
    c.name = name;
    BuildClientDescription(c.description);
    c.vendorId = VENDOR;
    c.vendorVersion = vendorVersion;
    return c;
}

ServiceInfo DataServiceRecord(const char* name, const std::string& serviceId, const std::string& servicePath)
{
    ServiceInfo s;
    s.category = 2;
    s.id.FromString(serviceId);
    s.name = name;
    s.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, servicePath);
    return s;
}

}  // namespace

bool SetZEBConfig(const char* initialContext, uint32_t authType, const char* authParam, const char* userName,
                  const char* password)
{
    std::lock_guard<std::mutex> lock(configMutex);
    if (configured) {
        JNI_LOG_FLOW("SetZEBConfig called but already initialized");
        return true;
    }
    const std::string context = initialContext != nullptr ? initialContext : "";
    // The initial context may carry a password ("amqp://user:secret@host"): logged masked.
    JNI_LOG_FLOW("Setting SetZEBConfig with ic=[%s], auth=[%" PRIu32 ",%s], user=[%s], pass=[%s]",
                 pyl::RedactUrl(context).c_str(), authType, authParam != nullptr ? authParam : "",
                 userName != nullptr ? userName : "<empty>", password != nullptr ? "******" : "<empty>");
    ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
    const std::string param = authParam != nullptr ? authParam : "";
    switch (authType) {
    case 0:
        break;
    case 1:
        config->SetMediationQueue(param);
        break;
    case 2:
        config->SetUserAccessFile(param);
        break;
    default:
        JNI_LOG_ERR("Invalid AuthenticationType: %" PRIu32, authType);
        return false;
    }
    config->SetAuthenticationType(static_cast<int32_t>(authType));
    ZEB::ZEBPYLConfig* pyl = ZEB::GetZEBPYLConfig();
    pyl->SetUseJNDI(true);
    pyl->SetProviderURL(context);
    if (userName != nullptr && *userName != '\0') {
        pyl->SetUserID(userName);
        pyl->SetPassword(password != nullptr ? password : "");
    }
    configured = true;
    return true;
}

std::string ClientDescriptionOf(int pid, const char* hostName, const std::vector<std::string>* addresses)
{
    std::string text = "Call from HOLTAR DLL";
    text += " [pid: " + std::to_string(pid) + "]";
    if (hostName == nullptr)
        return text;
    text += " [hostname: ";
    text += hostName;
    text += "]";
    if (addresses == nullptr)
        return text;
    text += " [IP Address: ";
    for (const std::string& a : *addresses)
        text += a + " ";
    text += "]";
    return text;
}

void BuildClientDescription(std::string& text)
{
    char host[256];
    const int pid = static_cast<int>(::getpid());
    if (net::host_name(host, sizeof host) != 0) {
        text = ClientDescriptionOf(pid, nullptr, nullptr);
        return;
    }
    std::vector<std::string> addresses;
    const bool resolved = net::host_ipv4_addresses(host, addresses) == 0;
    text = ClientDescriptionOf(pid, host, resolved ? &addresses : nullptr);
}

ClientInfo HSDAClientInfo()
{
    return ClientRecord("HSDA call from HOLTAR DLL", {3, 0, 0});
}

ClientInfo TSDAClientInfo()
{
    return ClientRecord("TSDA Call from HOLTAR DLL", {3, 0, 0});
}

ClientInfo GDAClientInfo(const std::string& clientName)
{
    return ClientRecord(clientName, {1, 0, 0});
}

ServiceInfo HSDAServiceInfo(const std::string& serviceId, const std::string& servicePath)
{
    return DataServiceRecord("ZEB Adapter for OPC DA service", serviceId, servicePath);
}

ServiceInfo TSDAServiceInfo(const std::string& serviceId, const std::string& servicePath)
{
    return DataServiceRecord("ZEB Adapter for OPC HDA service", serviceId, servicePath);
}

ServiceInfo GDAServiceInfo(const std::string& serviceId, const std::string& servicePath)
{
    ServiceInfo s;
    s.category = 1;
    s.categoryVersion = {1, 0, 0};
    s.id.FromString(serviceId);
    s.name = "GDA Server for ZEB Store";
    if (!servicePath.empty())
        s.servicePath = ZEBCommManagement::SAP(ZEBCommManagement::TransportPYL, servicePath);
    return s;
}

}  // namespace HOLTAR
