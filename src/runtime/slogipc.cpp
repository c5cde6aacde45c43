// The log-viewer channel over the generic socket layer.
//
// Every connection has a send queue of its own: log lines (droppable) go to
// its end until ipcMaxQueCount messages wait, after which further lines are
// counted in one dropped-lines notice; replies, connect messages and
// heartbeats go ahead of the queued lines. A message under way is never split.
//
// Connection records live on their block's list. A record taken off the list
// (its viewer went away) is freed only once no caller up the stack still uses
// it, since a send can end the connection from inside the call.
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

namespace slogipc_internal {

// Each waiting phase of slogipc_end takes at most 5000 ms, checking every 20 ms, which is at most
// 250 checks.
constexpr int END_WAIT_MS = 5000;
constexpr uint32_t END_SLEEP_MS = 20;
// Capability texts are joined, for example "|EDIT_LOGCFG|SEV|", or "SEV|" alone.
constexpr const char* CAP_EDIT = "|EDIT_LOGCFG|";
constexpr const char* CAP_SEV = "SEV|";

} // namespace slogipc_internal

using namespace slogipc_internal;

// ---------------------------------------------------------------- connection records
namespace slogipc_internal {

void conn_release(slogipc_conn* c)
{
    // A record still on its block's list stays alive when its use count reaches zero. Only one
    // already taken off the list is freed here.
    if (--c->busy == 0 && c->gone)
        std::unique_ptr<slogipc_conn> owned(c);
}

// The block's connections at one moment, each kept while the snapshot lives.
class ConnSnapshot {
public:
    explicit ConnSnapshot(log_ctrl* lc)
    {
        // Counting first lets reserve throw before any use count is raised. After that, push_back
        // cannot reallocate, so every raised count is in v_ for the destructor to release.
        size_t n = 0;
        for (slogipc_conn* c = lc->ipc.connList; c != nullptr; c = c->next)
            ++n;
        v_.reserve(n);
        for (slogipc_conn* c = lc->ipc.connList; c != nullptr; c = c->next) {
            ++c->busy;
            v_.push_back(c);
        }
    }
    ~ConnSnapshot()
    {
        for (slogipc_conn* c : v_)
            conn_release(c);
    }
    ConnSnapshot(const ConnSnapshot&) = delete;
    ConnSnapshot& operator=(const ConnSnapshot&) = delete;
    const std::vector<slogipc_conn*>& all() const { return v_; }

private:
    std::vector<slogipc_conn*> v_;
};

bool conn_usable(const slogipc_conn* c)
{
    return !c->gone && c->open == 1;
}

// Takes a record off its block's list; freed now or when its last user is done.
void conn_remove(slogipc_conn* c)
{
    slogipc_state& ipc = c->lc->ipc;
    // The walk goes through pointers to links, so removing the head of the list is handled like
    // any other record.
    for (slogipc_conn** p = &ipc.connList; *p != nullptr; p = &(*p)->next)
        if (*p == c) {
            *p = c->next;
            break;
        }
    c->next = nullptr;
    c->gone = true;
    c->open = 0;
    if (c->busy == 0)
        std::unique_ptr<slogipc_conn> owned(c);
}

slogipc_conn* conn_of_sock(log_ctrl* lc, const GEN_SOCK* gs)
{
    for (slogipc_conn* c = lc->ipc.connList; c != nullptr; c = c->next)
        if (c->sock == gs)
            return c;
    return nullptr;
}

// Blocks whose channel runs (or ends); under the log mutex. Constant-
// initialised and never destroyed, so logging at process exit stays safe.
constexpr int MAX_CHANNELS = 32;
// A fixed array needs no allocation and no destructor at exit.
constinit log_ctrl* channelList[MAX_CHANNELS] = {};
constinit int channelCount = 0;

bool channel_add(log_ctrl* lc)
{
    if (channelCount >= MAX_CHANNELS)
        return false;
    channelList[channelCount++] = lc;
    return true;
}

void channel_remove(log_ctrl* lc)
{
    for (int i = 0; i < channelCount; ++i)
        if (channelList[i] == lc) {
            // The last entry fills the hole, so the order is not kept. Example: [A, B, C] without
            // A becomes [C, B].
            channelList[i] = channelList[--channelCount];
            channelList[channelCount] = nullptr;
            return;
        }
}

// The open connection of a socket in any running channel (connId 0: any id).
slogipc_conn* find_conn(const GEN_SOCK* gs, uint32_t connId)
{
    // A reply carries only its socket, so every running channel is searched.
    for (int i = 0; i < channelCount; ++i)
        for (slogipc_conn* c = channelList[i]->ipc.connList; c != nullptr; c = c->next)
            if (c->sock == gs && (connId == 0 || c->id == connId) && conn_usable(c))
                return c;
    return nullptr;
}

// ---------------------------------------------------------------- socket callbacks
log_ctrl* block_of(const GEN_SOCK* gs)
{
    // usr is set to the block in make_params.
    return static_cast<log_ctrl*>(gs->sockParams.usr);
}

void send_connect_messages(log_ctrl* lc, slogipc_conn* c)
{
    // Without an app id nothing is queued and nothing is drained.
    if (lc->ipcNoAppId || lc->ipcAppId == nullptr || lc->ipcAppId[0] == '\0')
        return;
    const size_t idLen = std::strlen(lc->ipcAppId);
    if (lc->ipc.smartMode) {
        if (idLen >= static_cast<size_t>(SLOGIPC_MAX_BODY))
            return;
        if (auto m = make_frame(c, SLOGIPC_MSG_APP_ID, lc->ipcAppId, static_cast<int32_t>(idLen), MsgKind::Control))
            queue_control(c, std::move(m));
        if (lc->ipcEditLogCfg != 0) {
            // An ipcEditLogCfg without the edit bit, with severities off, still sends a
            // capabilities frame with an empty body.
            std::string caps = (lc->ipcEditLogCfg & SLOGIPC_EDIT_LOGCFG) ? CAP_EDIT : "";
            if (sev_enabled())
                caps += CAP_SEV;
            if (auto m =
                    make_frame(c, SLOGIPC_MSG_CAPS, caps.data(), static_cast<int32_t>(caps.size()), MsgKind::Control))
                queue_control(c, std::move(m));
        }
    } else {
        // In raw mode the app id goes between two blank lines, as plain text.
        std::string text = "\r\n\r\n";
        text += lc->ipcAppId;
        text += "\r\n\r\n";
        queue_control(c, make_raw(text.data(), text.size(), MsgKind::Control));
    }
    drain(c);
}

// The kind of frames a new connection takes, from the seal mode; false when
// sealed frames are wanted and there is no key table.
bool set_conn_kind(const log_ctrl* lc, slogipc_conn* c)
{
    // The key table is loaded only to check that keys exist. It is dropped again at once.
    if (lc->ipcSealMode == 0) {
        c->sealMode = 0;
    } else if (lc->ipcSealMode == 2) {
        KeyTable table;
        if (!load_keys(lc, table))
            return false;
        c->sealMode = 2;
        c->hdrLen = SLOGIPC_SEALED_HDR_LEN;
        c->magic = SLOGIPC_MAGIC_SEALED;
    } else {
        c->sealMode = -1;
    }
    return true;
}

int on_connect(GEN_SOCK* gs)
{
    log_ctrl* lc = block_of(gs);
    // Connections are refused while the channel is ending (state 2) or when the block carries
    // another block's channel state.
    if (lc == nullptr || lc->ipc.state != 1 || lc->ipc.lc != lc)
        return 1;
    try {
        Suspend suspend(lc);
        auto c = std::make_unique<slogipc_conn>();
        c->lc = lc;
        c->sock = gs;
        // Ids skip 0 when they wrap around, because 0 stands for any id in find_conn.
        if (++lc->ipc.nextConnId == 0)
            ++lc->ipc.nextConnId;
        c->id = lc->ipc.nextConnId;
        if (!set_conn_kind(lc, c.get()))
            return 1;
        // In smart mode each socket reads the header length of its own connection, which is longer
        // for sealed frames.
        if (lc->ipc.smartMode)
            gs->sockParams.hdrSize = c->hdrLen;
        // From here the list owns the record. It is appended at the tail, so the list keeps
        // connection order. ConnUse keeps it alive while sending, since a send may end the
        // connection, and gone is checked before the callback.
        slogipc_conn* conn = c.release();
        slogipc_conn** tail = &lc->ipc.connList;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = conn;
        ConnUse use(conn);
        send_connect_messages(lc, conn);
        if (!conn->gone && lc->ipcConnectFun != nullptr)
            lc->ipcConnectFun(lc, gs);
        return 0;
    } catch (...) {
        return 1;
    }
}

void on_disconnect(GEN_SOCK* gs)
{
    log_ctrl* lc = block_of(gs);
    if (lc != nullptr) {
        Suspend suspend(lc);
        if (slogipc_conn* c = conn_of_sock(lc, gs))
            conn_remove(c);
        if (lc->ipcDisconnectFun != nullptr)
            lc->ipcDisconnectFun(lc, gs);
        slogipc_state& ipc = lc->ipc;
        if (gs == ipc.listenSock)
            ipc.listenSock = nullptr;
        // callGone covers a calling socket that ends inside sockInitCalling, before
        // try_call_locked has stored it. It stops a pointer that has already been given back from
        // being kept.
        if (gs->role == GS_ROLE_CALLING) {
            if (gs == ipc.callingSock)
                ipc.callingSock = nullptr;
            else
                ipc.callGone = 1;
            // Example: a backoff of 3000 ms means no new call before the current time plus 3000
            // ms.
            ipc.nextCallTime = stime_elapsed_ms() + lc->ipcCallingBackoff;
        }
    }
    // The socket is handed back in every case, even without a block.
    sockFree(gs);
}

void on_writable(GEN_SOCK* gs)
{
    log_ctrl* lc = block_of(gs);
    if (lc == nullptr)
        return;
    if (slogipc_conn* c = conn_of_sock(lc, gs)) {
        Suspend suspend(lc);
        // Queued messages held back earlier go out once the socket can take data again.
        drain(c);
    }
}

GEN_SOCK_PARAM make_params(log_ctrl* lc)
{
    GEN_SOCK_PARAM p{};
    if (lc->ipc.smartMode) {
        // A raw connection reads one byte at a time. A smart one first reads the plain header, and
        // room is allocated for the sealed header.
        p.hdrSize = SLOGIPC_HDR_LEN; // a sealed connection asks for the rest of its header
        p.hdrAllocSize = SLOGIPC_SEALED_HDR_LEN;
    } else {
        p.hdrSize = 1;
        p.hdrAllocSize = 1;
    }
    p.setSockOpts = 1;
    p.noDelay = 1;
    p.keepAlive = 1;
    // As on the original platform, a restarted process may listen again at
    // once on a port whose old connections are still timing out.
    p.reuseAddr = 1;
    // Accepted and placed calls share one handler, so both kinds of connection get the same
    // record.
    p.uSockConnectInd = on_connect;
    p.uSockConnectConf = on_connect;
    p.uSockDisconnect = on_disconnect;
    p.uSockHunt = on_hunt;
    p.uSockRx = on_rx;
    p.uSockRxBufAlloc = on_rx_alloc;
    p.uSockRxBufFree = on_rx_free;
    p.uSockWritable = on_writable;
    p.usr = lc;
    return p;
}

bool running_owner(const log_ctrl* lc)
{
    // Checking ipc.lc rejects a block that was copied from a running one and carries its state.
    return lc->ipc.state == 1 && lc->ipc.lc == lc;
}

// Caller holds the log mutex.
void try_call_locked(log_ctrl* lc)
{
    slogipc_state& ipc = lc->ipc;
    if (!running_owner(lc) || !ipc.callEnable || ipc.callingSock != nullptr)
        return;
    if (lc->ipcCallingIp == nullptr || lc->ipcCallingIp[0] == '\0')
        return;
    const double now = stime_elapsed_ms();
    if (now < ipc.nextCallTime)
        return;
    Suspend suspend(lc);
    GEN_SOCK_PARAM params = make_params(lc);
    GEN_SOCK* gs = nullptr;
    // callGone is reset first, so afterwards it reflects only this attempt.
    ipc.callGone = 0;
    int rc = sockInitCalling(ipc.sockCtx, &params, lc->ipcCallingPort, lc->ipcCallingIp, &gs);
    if (rc != 0) {
        // A failed call waits one backoff before the next try.
        ipc.nextCallTime = stime_elapsed_ms() + lc->ipcCallingBackoff;
        return;
    }
    if (!ipc.callGone) // otherwise it already ended and was given back
        ipc.callingSock = gs;
}

// Replies to the connection of a socket (connId 0: whatever its number). Caller holds the log mutex.
int reply_locked(GEN_SOCK* sock, uint32_t connId, int32_t type, int32_t len, const void* body)
{
    // Bodies run from 0 to SLOGIPC_MAX_BODY - 1 bytes, and a non-empty one needs data.
    if (len < 0 || len >= SLOGIPC_MAX_BODY || (len > 0 && body == nullptr))
        return 1;
    slogipc_conn* c = find_conn(sock, connId);
    if (c == nullptr)
        return 1;
    try {
        // The record stays alive even if drain ends the connection during the reply.
        ConnUse use(c);
        Suspend suspend(c->lc);
        auto m = make_frame(c, type, body, len, MsgKind::Control);
        if (!m)
            return 1;
        queue_control(c, std::move(m));
        drain(c);
        return 0;
    } catch (...) {
        return 1;
    }
}

// A single slot: slogipc_queue_cmd refuses a second command while one waits.
constinit slogipc_cmd* pendingCmd = nullptr; // under the log mutex
// This schedule is shared by all blocks, not kept per block.
constinit double nextHeartbeat = 0;          // under the log mutex

} // namespace slogipc_internal

// ---------------------------------------------------------------- start and end
int slogipc_start(log_ctrl* lc)
{
    // Returns 0 when the channel is off or already running, 1 while it is ending, and otherwise an
    // error code from allocation, sockStart or listening.
    if (lc == nullptr)
        return 1;
    SLOG_GUARD();
    if (!(lc->logCtrl & (LOG_IPC_LISTEN_EN | LOG_IPC_CALL_EN)))
        return 0;
    slogipc_state& ipc = lc->ipc;
    if (ipc.lc == lc && ipc.state == 2)
        return 1;
    if (ipc.lc == lc && ipc.state == 1)
        return 0;
    // A block copied from a running one carries the other's state: start afresh.
    ipc = slogipc_state{};
    ipc.lc = lc;
    ipc.smartMode = (lc->logCtrl & LOG_IPC_SMART) ? 1 : 0;
    if (lc->ipcMaxQueCount == 0)
        lc->ipcMaxQueCount = SLOGIPC_DEF_MAX_QUE_COUNT;

    // The context belongs to ipc only after sockStart succeeds. On any earlier return the
    // unique_ptr frees it.
    std::unique_ptr<sock_ctx> ctx;
    try {
        ctx = std::make_unique<sock_ctx>();
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    // Checking here means channel_add cannot fail once the socket layer has started.
    if (channelCount >= MAX_CHANNELS)
        return ENOMEM;
    int rc = sockStart("SLOGIPC", ctx.get(), 1);
    if (rc != 0)
        return rc;
    ipc.sockCtx = ctx.release();
    ipc.state = 1;
    channel_add(lc);

    int result = 0;
    if (lc->logCtrl & LOG_IPC_LISTEN_EN) {
        if (lc->ipcListenPort == 0)
            lc->ipcListenPort = SLOGIPC_DEF_LISTEN_PORT;
        if (lc->ipcNumListenPorts == 0)
            lc->ipcNumListenPorts = SLOGIPC_DEF_NUM_LISTEN_PORTS;
        if (lc->ipcMaxListenConn == 0)
            lc->ipcMaxListenConn = SLOGIPC_DEF_MAX_LISTEN_CONN;
        GEN_SOCK_PARAM params = make_params(lc);
        const char* bindIp = (lc->ipcBindIp != nullptr && lc->ipcBindIp[0] != '\0') ? lc->ipcBindIp : "127.0.0.1";
        if (net::parse_ipv4(bindIp, params.listenAddr) != 0) {
            result = EINVAL;
        } else {
            Suspend suspend(lc);
            const uint32_t first = lc->ipcListenPort;
            // Example: port 5000 with 3 ports tries 5000, 5001 and 5002. It stops at the first
            // success or at the first error other than address-in-use, and never goes above 65535.
            // If every port is busy, result keeps the last error.
            const uint32_t last = first + lc->ipcNumListenPorts - 1;
            for (uint32_t port = first; port <= last && port <= 0xFFFF; ++port) {
                GEN_SOCK* gs = nullptr;
                result = sockInitListen(ipc.sockCtx, &params, static_cast<uint16_t>(port), lc->ipcMaxListenConn, &gs);
                if (result == 0) {
                    ipc.listenSock = gs;
                    lc->ipcListenPortUsed = static_cast<uint16_t>(port);
                    break;
                }
                if (result != net::ERR_ADDRINUSE)
                    break;
            }
        }
    }
    if (lc->logCtrl & LOG_IPC_CALL_EN) {
        if (lc->ipcCallingBackoff == 0)
            lc->ipcCallingBackoff = SLOGIPC_DEF_CALLING_BACKOFF;
        ipc.callingSock = nullptr;
        ipc.nextCallTime = 0;
        ipc.callEnable = 1;
        // nextCallTime 0 lets the first call start at once.
        try_call_locked(lc);
    }
    // Only listening sets the result. A call that fails is retried later instead of being
    // reported.
    return result;
}

// Waits, without the log mutex, until done() holds or the end's time is up.
template <typename Done> static void end_wait(double start, Done done)
{
    // The mutex is held only while done() reads the state and is free during each sleep. The
    // elapsed-time check ends the wait when sleeps run long.
    for (int i = 0; i < END_WAIT_MS / static_cast<int>(END_SLEEP_MS); ++i) {
        SLOG_LOCK();
        bool finished = done();
        SLOG_UNLOCK();
        if (finished || stime_elapsed_ms() - start >= END_WAIT_MS)
            return;
        stime_sleep(END_SLEEP_MS);
    }
}

int slogipc_end(log_ctrl* lc)
{
    if (lc == nullptr)
        return 1;
    slogipc_state& ipc = lc->ipc;
    SLOG_LOCK();
    if (!running_owner(lc)) {
        SLOG_UNLOCK();
        return 0;
    }
    // State 2 makes running_owner false, so new lines, replies through sends and new connections
    // stop before any socket is closed.
    ipc.state = 2;
    const double start = stime_elapsed_ms();
    if (GEN_SOCK* gs = ipc.listenSock) {
        gs->disconnectReason = GS_DISCONNECT_NORMAL_DISCONNECT;
        sockClose(gs);
    }
    SLOG_UNLOCK();
    end_wait(start, [&] { return ipc.listenSock == nullptr; });

    SLOG_LOCK();
    {
        // Sockets are collected before closing, because a close can run on_disconnect and unlink
        // records from the list being walked.
        std::vector<GEN_SOCK*> socks;
        try {
            for (slogipc_conn* c = ipc.connList; c != nullptr; c = c->next) {
                c->open = 2;
                socks.push_back(c->sock);
            }
            if (ipc.callingSock != nullptr && conn_of_sock(lc, ipc.callingSock) == nullptr)
                socks.push_back(ipc.callingSock); // a call still being set up
        } catch (const std::bad_alloc&) {
        }
        for (GEN_SOCK* gs : socks) {
            gs->disconnectReason = GS_DISCONNECT_NORMAL_DISCONNECT;
            sockClose(gs);
        }
    }
    SLOG_UNLOCK();
    end_wait(start, [&] { return ipc.connList == nullptr && ipc.callingSock == nullptr; });

    SLOG_LOCK();
    sock_ctx* ctx = ipc.sockCtx;
    SLOG_UNLOCK();
    // sockEnd runs without the log mutex. The context is freed only when it succeeds, while the
    // state is reset and the block leaves the channel list either way.
    int rc = sockEnd(ctx);
    SLOG_LOCK();
    if (rc == 0) {
        std::unique_ptr<sock_ctx> owned(ctx);
        ipc.sockCtx = nullptr;
    }
    ipc.listenSock = nullptr;
    ipc.callingSock = nullptr;
    ipc.state = 0;
    channel_remove(lc);
    SLOG_UNLOCK();
    return rc;
}

// ---------------------------------------------------------------- sending
void slogipc_register()
{
    static constexpr slog_sink sink{slogipc_send_line, slogipc_start, slogipc_end, nullptr, nullptr};
    slog_register_sink(SLOG_SINK_IPC, &sink);
}

void slogipc_send_line(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line,
                       int32_t len, const char* text)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    if (!running_owner(lc))
        return;
    if (lc->ipc.connList != nullptr) {
        try {
            Suspend suspend(lc);
            const bool smart = lc->ipc.smartMode != 0;
            char prefix[SLOG_PREFIX_SIZE];
            const int plen = slog_build_prefix(lc, logType, logTypeText, srcFile, line, "\r\n", slog_time_text(),
                                               prefix, static_cast<int>(sizeof prefix));
            // The text ends at len bytes or at its first terminator, whichever comes first.
            const size_t tlen = (text != nullptr && len > 0) ? strnlen(text, static_cast<size_t>(len)) : 0;
            std::string body;
            body.reserve(static_cast<size_t>(plen) + tlen);
            body.append(prefix, static_cast<size_t>(plen));
            body.append(text != nullptr ? text : "", tlen);
            // Over-long bodies are cut to SLOGIPC_MAX_BODY - 1 bytes, the largest size make_frame
            // and reply_locked accept.
            if (body.size() >= static_cast<size_t>(SLOGIPC_MAX_BODY))
                body.resize(static_cast<size_t>(SLOGIPC_MAX_BODY) - 1);

            // All connections get the line queued before any is drained. The snapshot keeps every
            // record alive while a drain ends its connection.
            ConnSnapshot snap(lc);
            for (slogipc_conn* c : snap.all()) {
                if (!conn_usable(c) || (smart && !c->delivery))
                    continue;
                auto m = smart ? make_frame(c, SLOGIPC_MSG_LINE, body.data(), static_cast<int32_t>(body.size()),
                                            MsgKind::Line)
                               : make_raw(body.data(), body.size(), MsgKind::Line);
                if (m)
                    queue_line(c, std::move(m));
            }
            for (slogipc_conn* c : snap.all())
                if (conn_usable(c) && (!smart || c->delivery))
                    drain(c);
        } catch (...) {
        }
    }
    // Each line is also a chance to place a call whose backoff has run out.
    if (lc->ipc.callEnable)
        try_call_locked(lc);
}

int slogipc_send_reply(GEN_SOCK* sock, int32_t type, int32_t len, const void* body)
{
    SLOG_GUARD();
    return reply_locked(sock, 0, type, len, body);
}

void slogipc_send_raw(log_ctrl* lc, int32_t len, const void* bytes, int force)
{
    if (lc == nullptr || len <= 0 || bytes == nullptr)
        return;
    SLOG_GUARD();
    if (!running_owner(lc))
        return;
    try {
        Suspend suspend(lc);
        const bool smart = lc->ipc.smartMode != 0;
        ConnSnapshot snap(lc);
        for (slogipc_conn* c : snap.all()) {
            if (!conn_usable(c) || (smart && !c->delivery && !force))
                continue;
            // Raw bytes are queued without a frame, even in smart mode. force also reaches smart
            // connections that do not take delivery.
            queue_line(c, make_raw(bytes, static_cast<size_t>(len), MsgKind::Line));
            drain(c);
        }
    } catch (...) {
    }
}

void slogipc_set_call_enable(log_ctrl* lc, int flag)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    slogipc_state& ipc = lc->ipc;
    // Calling stays off unless LOG_IPC_CALL_EN is set, whatever flag says.
    ipc.callEnable = ((lc->logCtrl & LOG_IPC_CALL_EN) && flag != 0) ? 1 : 0;
    if (!ipc.callEnable) {
        if (GEN_SOCK* gs = ipc.callingSock; gs != nullptr && running_owner(lc)) {
            Suspend suspend(lc);
            gs->disconnectReason = GS_DISCONNECT_NORMAL_DISCONNECT;
            sockClose(gs);
        }
        return;
    }
    // Enabling clears the backoff, so a call is tried at once.
    ipc.nextCallTime = 0;
    try_call_locked(lc);
}

void slogipc_try_call(log_ctrl* lc)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    try_call_locked(lc);
}

void slogipc_send_heartbeat(log_ctrl* lc)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    if (!running_owner(lc) || !lc->ipc.smartMode || !(lc->ipcHeartbeatTxPeriod >= 1))
        return;
    const double now = stime_elapsed_ms();
    if (now < nextHeartbeat)
        return;
    // Example: a period of 1000 ms at time 5000 means no heartbeat before 6000.
    nextHeartbeat = now + lc->ipcHeartbeatTxPeriod;
    try {
        Suspend suspend(lc);
        ConnSnapshot snap(lc);
        for (slogipc_conn* c : snap.all()) {
            if (!conn_usable(c))
                continue;
            // One unsent heartbeat is enough: a viewer that does not read
            // must not pile them up.
            bool waiting = false;
            for (const auto& m : c->queue)
                waiting = waiting || (m->type == SLOGIPC_MSG_HEARTBEAT && m->d.bytesSent == 0);
            if (!waiting) {
                if (auto m = make_frame(c, SLOGIPC_MSG_HEARTBEAT, nullptr, 0, MsgKind::Control))
                    queue_control(c, std::move(m));
            }
            // Draining runs even when no heartbeat was added, so a stalled queue gets another
            // chance.
            drain(c);
        }
    } catch (...) {
    }
}

int32_t slogipc_count_viewers(log_ctrl* lc)
{
    if (lc == nullptr)
        return 0;
    SLOG_GUARD();
    if (!running_owner(lc))
        return 0;
    int32_t n = 0;
    for (slogipc_conn* c = lc->ipc.connList; c != nullptr; c = c->next)
        n += conn_usable(c) ? 1 : 0;
    return n;
}

void slogipc_queue_cmd(slogipc_cmd* cmd)
{
    if (cmd == nullptr)
        return;
    // The command is owned from here. If the slot is taken, the sender gets a FAILED reply and the
    // command is deleted on return.
    std::unique_ptr<slogipc_cmd> owned(cmd);
    SLOG_GUARD();
    if (pendingCmd != nullptr) {
        reply_locked(owned->sock, owned->connId, SLOGIPC_MSG_FAILED, 0, nullptr);
        return;
    }
    pendingCmd = owned.release();
}

// ---------------------------------------------------------------- test support
int32_t slogipc_delivering_for_tests(log_ctrl* lc)
{
    SLOG_GUARD();
    int32_t n = 0;
    // Counts the usable connections that take delivery, with no check that the channel runs.
    for (slogipc_conn* c = lc->ipc.connList; c != nullptr; c = c->next)
        n += (conn_usable(c) && c->delivery) ? 1 : 0;
    return n;
}

int32_t slogipc_max_queued_for_tests(log_ctrl* lc)
{
    SLOG_GUARD();
    size_t n = 0;
    // The longest send queue of any listed connection, usable or not.
    for (slogipc_conn* c = lc->ipc.connList; c != nullptr; c = c->next)
        n = c->queue.size() > n ? c->queue.size() : n;
    return static_cast<int32_t>(n);
}
