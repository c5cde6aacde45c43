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
    const holtar_fuzz::ReplyInput input(data, size, ZEB_COMM_SESS_ED_MASK | ZEB_COMM_SESS_MSG_MASK);
    if (input.Skipped())
        return 0;
    std::optional<ZEBSessManagementED::SessMgtReq> heartbeat;
    const int marker = 0; // stands for the client object named in the log
    auto verdict = ZEBSessManagement::ClassifySessMgtMessage(input.Body(), input.Size(), "sessmgr.reply.1",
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
