// The connect functions of the plain factories: make the client object of one
// bus server, wait for its connection with the wait from the ini file and
// hand it over connected. Also the memory-status lines around a creation.
#pragma once

#include <atomic>
#include <string>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/GDA/Client/GDAObject.h"
#include "Interfaces/HSDA/Generic/DAISHSDAObject.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"

namespace HOLTAR {

// A connected HSDA client; throws std::runtime_error with the ladder's text
// ("runtime_error: initPYLHSDAZeb: Can't connect to HSDA Server - ...").
DAIS::HSDAObject* initPYLHSDAZeb(const std::string& serviceId, const std::string& servicePath,
                                 const std::string& clientUser);
// A connected TSDA client, or null (the reason logged).
DAIS::TSDAObject* initPYLTSDAZeb(const std::string& serviceId, const std::string& servicePath,
                                 const std::string& clientUser);
// A connected GDA client, or null (the reason logged).
GDA::ExtendedGDAObject* initPYLZeb(const std::string& serviceId, const std::string& servicePath,
                                   const std::string& eventQueue, const std::string& clientName);

// The connection-error handler of one connect: logs the error and ends the
// connect's wait at once.
class InitialClientConnErrorHandler : public ZEB::ClientConnErrorHandler {
public:
    // text: the line it logs; object: the client object being connected.
    InitialClientConnErrorHandler(const char* text, ZEB::ClientObjectBase* object) : text_(text), object_(object) {}
    void HandleEvent(ZEB::ClientConnError& event) override;
    // An error came (also one that came before the wait began).
    bool ErrorSeen() const { return errorSeen_.load(); }

private:
    const char* text_;
    ZEB::ClientObjectBase* object_;
    std::atomic<bool> errorSeen_{false};
};

class InitialHSDAClientConnErrorHandler : public InitialClientConnErrorHandler {
public:
    explicit InitialHSDAClientConnErrorHandler(ZEB::ClientObjectBase* object)
        : InitialClientConnErrorHandler("InitialHSDAClientConnErrorHandler::HandleEvent: Received connection error",
                                        object)
    {
    }
};

class InitialTSDAClientConnErrorHandler : public InitialClientConnErrorHandler {
public:
    explicit InitialTSDAClientConnErrorHandler(ZEB::ClientObjectBase* object)
        : InitialClientConnErrorHandler("InitialTSDAClientConnErrorHandler::HandleEvent: Received connection error",
                                        object)
    {
    }
};

// WaitForConnection of object for timeoutMs, ended early with -2 once
// handler has seen a connection error (even one whose CancelWait came before
// the wait began).
int WaitForConnectionOrError(ZEB::ClientObjectBase& object, const InitialClientConnErrorHandler* handler,
                             int32_t timeoutMs);

// "Memory status -<when>- : <operation>" under "SLOGALWAYS" in the standard
// log, then the heap report.
void MemoryStatus(const char* when, const char* operation);

}  // namespace HOLTAR
