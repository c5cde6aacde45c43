// The log-viewer channel: the command poll that runs the viewers' commands.
#include "runtime/slogipc.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/net.h"
#include "runtime/glbsem.h"
#include "runtime/logcfgx.h"
#include "runtime/mem_chks.h"
#include "runtime/sev.h"
#include "runtime/slogfil.h"
#include "runtime/slogipc_internal.h"
#include "runtime/stime.h"
#include "runtime/time_str.h"

static const char* const thisFileName = __FILE__;

using namespace slogipc_internal;

// Moving the command into a unique_ptr deletes it, and so its body, when the function returns; a
// null command deletes nothing.
void slogipc_cmd_free(slogipc_cmd* cmd)
{
    std::unique_ptr<slogipc_cmd> owned(cmd);
}

// ---------------------------------------------------------------- the command poll
namespace {

// A plain file name: no directory part, not "." or "..".
bool plain_file_name(const char* name, int32_t len)
{
    // The length must equal strlen, so an empty name or a body with a terminator before its last
    // byte is refused.
    if (len <= 0 || static_cast<size_t>(len) != std::strlen(name))
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    // Slashes, backslashes and control characters are refused, so the copy cannot leave the log
    // file's directory.
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20)
            return false;
    return true;
}

// Copies the log file to a plain file name in the log file's directory; 0 success.
int copy_log(log_ctrl* lc, const slogipc_cmd& cmd)
{
    if (!plain_file_name(cmd.body.get(), cmd.len))
        return 1;
    std::string dest;
    {
        // The log file's name is read and the destination built under the log mutex; the copy
        // itself then runs without the lock.
        SLOG_GUARD();
        if (lc->fileName == nullptr || lc->fileName[0] == '\0')
            return 1;
        const std::string logPath = lc->fileName;
        const char* base = slog_base_name(lc->fileName);
        if (std::strcmp(base, cmd.body.get()) == 0)
            return 1; // never over the log file itself
        // The directory prefix is everything before the base name: "/var/log/app.log" with body
        // "x.log" gives "/var/log/" + "x.log" = "/var/log/x.log".
        dest = logPath.substr(0, static_cast<size_t>(base - lc->fileName)) + cmd.body.get();
    }
    if (dest.size() > SLOGFIL_MAX_PATH)
        return 1;
    return slogfil_copy(lc, dest.c_str());
}

bool editing_allowed(log_ctrl* lc)
{
    SLOG_GUARD();
    return (lc->ipcEditLogCfg & SLOGIPC_EDIT_LOGCFG) != 0;
}

// A chk_malloc'd reply body.
struct ReplyBody {
    // Owns a reply body from the configuration read or the mask template and frees it with
    // chk_free when the poll returns, after the reply has been sent.
    ReplyBody() = default;
    ~ReplyBody()
    {
        if (text != nullptr)
            chk_free(text, thisFileName, __LINE__);
    }
    ReplyBody(const ReplyBody&) = delete;
    ReplyBody& operator=(const ReplyBody&) = delete;
    char* text = nullptr;
    int32_t len = 0;
};

// Where the poll finds the configuration and how it reloads it.
struct CfgParams {
    const char* cfgFile;
    const char* dirPrefix;
    const char* maskSet;
    logcfgx_reload_fun reload;
};

bool has_text(const char* s)
{
    return s != nullptr && s[0] != '\0';
}

// Returns the poll's result code and sets ok, which chooses an OK or FAILED reply; replied is set
// only when the unknown-command hook answered the viewer itself. With no hook, an unknown type
// gives 1 and a FAILED reply.
int run_cmd(log_ctrl* lc, const slogipc_cmd& cmd, const CfgParams& cfg, slogipc_unknown_cmd_fun unknown,
            ReplyBody* body, bool* replied, bool* ok)
{
    *ok = false;
    *replied = false;
    switch (cmd.type) {
    case SLOGIPC_MSG_GET_CFG:
        *ok = has_text(cfg.cfgFile) && logcfgx_read_cfg_for_viewer(cfg.cfgFile, &body->text, &body->len) == 0;
        return *ok ? 2 : 3;
    case SLOGIPC_MSG_PUT_CFG:
        *ok =
            editing_allowed(lc) && has_text(cfg.cfgFile) &&
            logcfgx_replace_cfg(lc, cfg.cfgFile, cfg.dirPrefix, cfg.maskSet, cmd.body.get(), cmd.len, cfg.reload) == 0;
        return *ok ? 4 : 5;
    case SLOGIPC_MSG_MASKS:
        body->text = logcfgx_masks_template(&body->len);
        *ok = body->text != nullptr && body->len < SLOGIPC_MAX_BODY;
        return *ok ? 12 : 13;
    case SLOGIPC_MSG_COPY_LOG:
        *ok = editing_allowed(lc) && copy_log(lc, cmd) == 0;
        // The result is 6 either way; only the reply type tells the viewer whether the copy
        // worked.
        return 6;
    case SLOGIPC_MSG_DEL_LOG:
        *ok = editing_allowed(lc) && slogfil_delete(lc) == 0;
        return 8;
    case SLOGIPC_MSG_TEXT:
        // The viewer's text goes through "%s", so it is never used as a format string.
        slog(lc, SLOGALWAYS, thisFileName, __LINE__, "%s", cmd.body.get());
        *ok = true;
        return 10;
    case SLOGIPC_MSG_MEM:
        slog(lc, SLOGALWAYS, thisFileName, __LINE__, "MEMORY LOG COMMAND");
        chk_list_dump(nullptr);
        chk_heap_walk();
        *ok = true;
        return 10;
    case SLOGIPC_MSG_SEV_THREADS:
        *ok = sev_report_threads() == 0;
        return *ok ? 10 : 11;
    case SLOGIPC_MSG_SEV_STOP:
        *ok = sev_stop(false) == 0;
        return *ok ? 14 : 15;
    case SLOGIPC_MSG_SEV_THREADS_STOP:
        *ok = sev_report_and_stop(false) == 0;
        return *ok ? 18 : 19;
    case SLOGIPC_MSG_SEV_PAUSE:
        sev_pause_trace(true);
        *ok = true;
        return 12;
    case SLOGIPC_MSG_SEV_RESUME:
        sev_pause_trace(false);
        *ok = true;
        return 14;
    case SLOGIPC_MSG_SEV_CLONE:
        *ok = sev_clone_trace() == 0;
        return *ok ? 16 : 17;
    default:
        if (unknown != nullptr) {
            *replied = true;
            return unknown(lc, &cmd);
        }
        return 1;
    }
}

} // namespace

int logcfgx_service_cmds(log_ctrl* lc, const char* cfgFile, const char* dirPrefix, const char* maskSet, int callEnable,
                         int32_t (*reload)(log_ctrl* lc, const char* path), slogipc_unknown_cmd_fun unknown)
{
    if (lc == nullptr)
        return 0;
    // The call enable and the heartbeat are handled on every poll, even when no command is
    // pending.
    slogipc_set_call_enable(lc, callEnable);
    slogipc_send_heartbeat(lc);
    std::unique_ptr<slogipc_cmd> cmd;
    {
        SLOG_GUARD();
        // Taking the command and clearing the slot under the mutex frees the slot, so
        // slogipc_queue_cmd can accept the next command.
        cmd.reset(pendingCmd);
        pendingCmd = nullptr;
    }
    if (!cmd)
        return 0;
    bool replied = false;
    bool ok = false;
    int result = 1;
    ReplyBody body;
    // An exception from a handler becomes a FAILED reply; result keeps the value 1 it had before
    // the call.
    try {
        result = run_cmd(lc, *cmd, CfgParams{cfgFile, dirPrefix, maskSet, reload}, unknown, &body, &replied, &ok);
    } catch (...) {
        ok = false;
    }
    // The reply is framed under the log mutex and goes to the connection named by the command's
    // socket and connection number.
    if (!replied) {
        SLOG_GUARD();
        if (ok)
            reply_locked(cmd->sock, cmd->connId, SLOGIPC_MSG_OK, body.len, body.text);
        else
            reply_locked(cmd->sock, cmd->connId, SLOGIPC_MSG_FAILED, 0, nullptr);
    }
    return result;
}

int logcfgx_service_cmds_main(const char* cfgFile, const char* dirPrefix, const char* maskSet, int callEnable,
                              int32_t (*reload)(log_ctrl* lc, const char* path), slogipc_unknown_cmd_fun unknown)
{
    log_ctrl* lc;
    {
        SLOG_GUARD();
        // sLogCtrl is read under the mutex; when it is null, the poll returns 0 and does nothing.
        lc = sLogCtrl;
    }
    return logcfgx_service_cmds(lc, cfgFile, dirPrefix, maskSet, callEnable, reload, unknown);
}
