// Fuzz target of the session-management client's reply queue: arbitrary
// bytes received as a message from the session manager, read by the client's
// protocol and applied to its pending requests (reply_dispatch.h); a reply
// that ends a request has its error read (a heartbeat of the session manager
// is read on the way).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "Interfaces/Common/SessManagement/ZEBSessManagementProtocol.h"
#include "Interfaces/Common/ZEBLog.h"
#include "reply_dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool logging = [] {
        zebCommLogMask |= ZEB_COMM_SESS_ED_MASK | ZEB_COMM_SESS_MSG_MASK;
        return true;
    }();
    (void)logging;
    if (size > 1000000)
        return 0;
    // An exact copy, so that any read past the input is caught.
    std::vector<char> input(data, data + size);
    const char* body = input.empty() ? "" : input.data();
    std::optional<ZEBSessManagementED::SessMgtReq> heartbeat;
    const int marker = 0; // stands for the client object named in the log
    auto verdict = ZEBSessManagement::ClassifySessMgtMessage(body, static_cast<int32_t>(size), "sessmgr.reply.1",
                                                              &marker, heartbeat);
    for (const auto& reply : holtar_fuzz::DispatchWithPending(std::move(verdict))) {
        try {
            ZEBSessManagement::CheckSessMgtError(*reply);
        } catch (const std::exception&) {
            // the error the session manager reported
        }
    }
    return 0;
}
