// Fuzz target of the log-viewer channel's receiving side: arbitrary bytes as
// they would arrive from a viewer's socket. The first byte picks the seal mode
// (its value modulo 3: plain frames, sealed frames, or fixed by the first
// frame); the rest goes through the frame hunt, the seal check and the frame
// handling, and every command found is then carried out by the command poll
// with editing allowed but no log file and no configuration file, so that no
// file can change.
//
// Seed frames are sealed with key 0 below at a fixed time; the time window is
// as wide as it goes, so they stay valid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/logcfgx.h"
#include "runtime/slogipc.h"

namespace {

constexpr const char* kKeys = "000102030405060708090a0b0c0d0e0f,0f0e0d0c0b0a09080706050403020100";
constexpr size_t kMaxCommands = 64; // carried out per input; the rest are only released

std::vector<std::unique_ptr<slogipc_cmd>>& commands()
{
    static std::vector<std::unique_ptr<slogipc_cmd>> v;
    return v;
}

void collect(slogipc_cmd* cmd)
{
    std::unique_ptr<slogipc_cmd> owned(cmd);
    if (commands().size() < kMaxCommands)
        commands().push_back(std::move(owned));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const int32_t sealModes[] = {0, 2, 1};
    log_ctrl lc{};
    lc.logCtrl = LOG_IPC_SMART;
    lc.ipcSealMode = sealModes[data[0] % 3];
    lc.ipcSealTimeWindow = INT32_MAX;
    lc.ipcSealKeys = ::strdup(kKeys);
    lc.ipcEditLogCfg = SLOGIPC_EDIT_LOGCFG;
    lc.ipcCmdFun = collect;

    const slogipc_decode_result r = slogipc_decode_bytes(&lc, data + 1, size - 1);
    if (r.frames < 0 || r.discards < 0 || r.delivery > 1 || r.closed > 1)
        std::abort();

    for (auto& cmd : commands()) {
        if (cmd->len < 0 || cmd->len >= SLOGIPC_MAX_BODY || cmd->body[static_cast<size_t>(cmd->len)] != '\0')
            std::abort();
        slogipc_queue_cmd(cmd.release());
        logcfgx_service_cmds(&lc, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    }
    commands().clear();

    slog_free_buffers(&lc);
    std::free(lc.ipcSealKeys);
    return 0;
}
