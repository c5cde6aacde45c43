// What the client object's source files share: names, trace records and the
// connection cycle's settings.
#pragma once

#include <cstdint>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "runtime/sev.h"

namespace ZEB {

using TAVREL::SystemObjects::Lock;
using Input = ConnectionCycle::Input;
using ZEBCommManagement::LAPMessage;
using ZEBCommManagement::LocalAccessPoint;
using ZEBCommManagement::SAP;
using ZEBCommManagement::Session;
using ZEBSessManagement::SessManagementObject;

namespace clientobj {

// Trace records: method entry and exit, a call out and its return, a failed call.
constexpr int32_t TraceEnter = SEV_METHOD_ENTRY;
constexpr int32_t TraceExit = SEV_METHOD_EXIT;
constexpr int32_t TraceCall = 0x6;
constexpr int32_t TraceBack = 0x7;
constexpr int32_t TraceException = 0x1;

// Each source file defines its own thisFileName.
#define CO_TRACE(code, value, name)                                                                                    \
    do {                                                                                                               \
        if (sev_trace_enabled())                                                                                       \
            sev_trace(code, value, name, thisFileName, __LINE__);                                                      \
    } while (0)

constexpr const char* kNoContainerLog = "Container instance must be set";
constexpr const char* kNoContainerError = "Container instance  must be set";
constexpr uint32_t DeliveryWaitMs = 1000;

// The pause between two attempts.
inline uint32_t RetryMs()
{
    const int32_t seconds = GetZEBConfig()->GetRetryInterval();
    return seconds > 0 ? static_cast<uint32_t>(seconds) * 1000u : 0u;
}

} // namespace clientobj
} // namespace ZEB
