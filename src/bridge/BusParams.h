// The bus parameters a factory hands to the process-wide configuration once,
// and the client identity and service records the factories build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBServiceInfo.h"

namespace HOLTAR {

using ZEBRegistrar::RegistrationServices::ClientInfo;
using ZEBRegistrar::RegistrationServices::ServiceInfo;

// Configures the bus and the messaging layer exactly once per process, and
// only successfully: authType 0 none, 1 authParam is the mediation queue,
// 2 the user-access file; any other is refused (false) and leaves the process
// unconfigured, so that a later call can configure it. Once configured every
// call returns true and changes nothing. The messaging user and password are
// set only when userName is not empty. Null texts stand for Java nulls.
bool SetZEBConfig(const char* initialContext, uint32_t authType, const char* authParam, const char* userName,
                  const char* password);

// The client description: "Call from HOLTAR DLL [pid: N]", then
// " [hostname: H]" when the host name can be read and " [IP Address: a b ]"
// when it resolves.
void BuildClientDescription(std::string& text);
// The same from given parts: hostName null when it cannot be read, addresses
// null when it does not resolve.
std::string ClientDescriptionOf(int pid, const char* hostName, const std::vector<std::string>* addresses);

// The client identities of the three kinds of server object (the GDA one
// under clientName).
ClientInfo HSDAClientInfo();
ClientInfo TSDAClientInfo();
ClientInfo GDAClientInfo(const std::string& clientName);

// The service records of the plain factories: the id from serviceId's text,
// the service path (transport 3) from servicePath (GDA: only when not empty).
ServiceInfo HSDAServiceInfo(const std::string& serviceId, const std::string& servicePath);
ServiceInfo TSDAServiceInfo(const std::string& serviceId, const std::string& servicePath);
ServiceInfo GDAServiceInfo(const std::string& serviceId, const std::string& servicePath);

}  // namespace HOLTAR
