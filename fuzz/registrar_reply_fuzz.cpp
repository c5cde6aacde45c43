// Fuzz target of the registrar client's reply queue: arbitrary bytes received
// as a message, read by the client's protocol and applied to its pending
// requests (reply_dispatch.h); a reply that ends a request has its error read
// the way each kind of request reads it, and its services copied out.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/ZEBRegistrar/Client/ZEBRegistrarProtocol.h"
#include "reply_dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const holtar_fuzz::ReplyInput input(data, size, ZEB_COMM_REG_ED_MASK | ZEB_COMM_REG_MSG_MASK);
    if (input.Skipped())
        return 0;
    for (const auto& reply :
         holtar_fuzz::DispatchWithPending(ZEBRegistrar::ClassifyRegistrarMessage(input.Body(), input.Size()))) {
        for (auto check : {ZEBRegistrar::CheckRegistrationError, ZEBRegistrar::CheckLookupError,
                           ZEBRegistrar::CheckLifecycleError}) {
            try {
                check(*reply);
            } catch (const std::exception&) {
                // the error the registrar reported
            }
        }
        const auto services = reply->services;
        (void)services;
    }
    return 0;
}
