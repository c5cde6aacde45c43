// Generic sockets: the service thread that accepts, connects, reads, delivers
// and closes idle sockets.
#include "runtime/gensock2.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/gensock2_internal.h"
#include "runtime/glbsem.h"
#include "runtime/mem_chks.h"
#include "runtime/slog.h"
#include "runtime/stime.h"
#include "runtime/time_str.h"

// Runs one service thread per sock_service. Each round it polls the wakeup socket and the
// service's sockets, then with the log mutex held it accepts on listeners, completes outgoing
// connects, reads and frames messages, calls writable hooks and closes idle sockets. The mutex is
// released only while polling or waiting, so socket state and user callbacks are handled under it.
// Framing goes sock_receive, then sock_hunt (the user sizes the body and allocates), then
// sock_deliver. Ready sockets are looked up again by pointer and saved id and held with a SockUse
// while serviced.
static const char* const thisFileName = __FILE__;

using namespace gensock2_internal;

// ---------------------------------------------------------------- the service thread
// Restarts the header hunt; false when the header size has become invalid.
static bool sock_restart_hunt(GEN_SOCK* gs)
{
    // Returns false when hdrSize lies outside 1..hdrAllocSize, e.g. hdrSize 8 with hdrAllocSize 6.
    // hdrSize is read again here because the hunt can make the header length grow.
    gs->rxState = GS_RX_STATE_WAIT_HDR;
    gs->rxBuf = gs->hdrBuf;
    gs->rxCount = 0;
    gs->rxExpected = gs->sockParams.hdrSize;
    return gs->rxExpected >= 1 && gs->rxExpected <= gs->sockParams.hdrAllocSize;
}

static void sock_rx_error(GEN_SOCK* gs, const char* what)
{
    SOCK_ERR(gs->noLog, "%s: %s, closing socket.", gs->name, what);
    sock_close_with(gs, GS_DISCONNECT_RECV_FAILED);
}

// Hands the completed message to the user and hunts again.
static void sock_deliver(GEN_SOCK* gs)
{
    // The message is detached and the hunt restarted before the callback runs, so the callback
    // already sees the socket waiting for the next header. Without uSockRx, the buffer goes back
    // through uSockRxBufFree.
    GEN_SOCK_DATA* msg = gs->rxMsg;
    gs->rxMsg = nullptr;
    gs->numRecv++;
    msg->rxComplete = 1;
    bool ok = sock_restart_hunt(gs);
    if (gs->sockParams.uSockRx != nullptr)
        gs->sockParams.uSockRx(gs, msg);
    else if (gs->sockParams.uSockRxBufFree != nullptr)
        gs->sockParams.uSockRxBufFree(gs, msg);
    // A bad header size is reported only after delivery, and only if the callback left the socket
    // connected.
    if (!ok && gs->sockState == GS_STATE_CONNECTED)
        sock_rx_error(gs, "invalid header size");
}

// The header is complete: ask the user what it means.
static void sock_hunt(GEN_SOCK* gs)
{
    if (gs->sockParams.uSockHunt == nullptr || gs->sockParams.uSockRxBufAlloc == nullptr) {
        sock_rx_error(gs, "uSockHunt or uSockRxBufAlloc not set");
        return;
    }
    int32_t huntState = GS_HUNT_MORE;
    int32_t bodyLen = 0;
    // hdrLen is the number of header bytes read so far, which equals rxExpected when this is
    // called.
    const int32_t hdrLen = gs->rxCount;
    // The hunt callback may close the socket, so the state is checked before any of its answers
    // are used.
    gs->sockParams.uSockHunt(gs, &huntState, gs->hdrBuf, hdrLen, &bodyLen);
    if (gs->sockState != GS_STATE_CONNECTED)
        return;
    switch (huntState) {
    // MORE asks for a longer header: hdrSize must now exceed the bytes already read and fit
    // hdrAllocSize, e.g. 4 raised to 8 with hdrAllocSize 16. rxCount is kept, so reading resumes
    // at byte 4 of the header buffer.
    case GS_HUNT_MORE: {
        const int32_t want = gs->sockParams.hdrSize;
        if (want <= hdrLen || want > gs->sockParams.hdrAllocSize) {
            sock_rx_error(gs, "invalid header size");
            return;
        }
        gs->rxExpected = want;
        return;
    }
    case GS_HUNT_DISCARD:
        if (!sock_restart_hunt(gs))
            sock_rx_error(gs, "invalid header size");
        return;
    case GS_HUNT_DONE: {
        // The body length must keep hdrLen + bodyLen within int32, so total cannot overflow; with
        // a 4-byte header the body may be at most INT32_MAX - 4.
        if (bodyLen < 0 || bodyLen > INT32_MAX - hdrLen) {
            sock_rx_error(gs, "invalid message length");
            return;
        }
        SOCK_FLOW(gs->noLog, "%s: hunt complete, expecting %d more bytes", gs->name, static_cast<int>(bodyLen));
        const int32_t total = hdrLen + bodyLen;
        GEN_SOCK_DATA* msg = nullptr;
        // The allocation callback may also close the socket, and any buffer it returned is then
        // given back.
        gs->sockParams.uSockRxBufAlloc(gs, total, &msg);
        if (gs->sockState != GS_STATE_CONNECTED) {
            if (msg != nullptr && gs->sockParams.uSockRxBufFree != nullptr)
                gs->sockParams.uSockRxBufFree(gs, msg);
            return;
        }
        if (msg == nullptr || (total > 0 && msg->data == nullptr)) {
            SOCK_ERR(gs->noLog, "%s: could not allocate a receive buffer of %d bytes, closing socket.", gs->name,
                     static_cast<int>(total));
            if (msg != nullptr && gs->sockParams.uSockRxBufFree != nullptr)
                gs->sockParams.uSockRxBufFree(gs, msg);
            sock_close_with(gs, GS_DISCONNECT_RESOURCES_ERROR);
            return;
        }
        msg->dataLen = total;
        msg->bytesSent = 0;
        msg->rxComplete = 0;
        msg->pSock = gs;
        // The header is copied to the front of the message, and the body is read right after it.
        // rxCount stays at hdrLen while rxExpected becomes the total, so a 4-byte header with a
        // 100-byte body continues reading at offset 4 up to 104.
        std::memcpy(msg->data, gs->hdrBuf, static_cast<size_t>(hdrLen));
        gs->rxMsg = msg;
        if (bodyLen == 0) {
            sock_deliver(gs);
        } else {
            gs->rxState = GS_RX_STATE_WAIT_DATA;
            gs->rxBuf = msg->data;
            gs->rxExpected = total;
        }
        return;
    }
    default:
        sock_rx_error(gs, "header hunt error");
        return;
    }
}

static bool transient_rx_error(int rc)
{
    // These codes end reading for this round without closing, and the socket is polled again.
    return rc == net::ERR_WOULDBLOCK || rc == EINTR || rc == net::ERR_INPROGRESS || rc == ETIMEDOUT;
}

// Reads what the socket holds. Caller holds the log mutex and a use of the socket.
static void sock_receive(GEN_SOCK* gs)
{
    // A security receive hook takes over reading entirely. A nonzero result closes the socket
    // unless it is already closed.
    if (gs->sockParams.sec.secRxProc != nullptr) {
        if (gs->sockParams.sec.secRxProc(gs) != 0 && gs->sockState == GS_STATE_CONNECTED)
            sock_close_with(gs, GS_DISCONNECT_RECV_FAILED);
        return;
    }
    // The budget caps the bytes read in one call across several messages. For example, at 64 KiB
    // per recv, four reads use up the 256 KiB, and then the other ready sockets get their turn.
    size_t budget = RX_ROUND_BUDGET;
    while (gs->sockState == GS_STATE_CONNECTED && !gs->sockParams.pauseRecv && budget > 0) {
        // want is only what the current header or body still lacks, so one read never runs into
        // the next message.
        const size_t want = static_cast<size_t>(gs->rxExpected - gs->rxCount);
        size_t got = 0;
        int rc = net::recv_bytes(gs->hSock, gs->rxBuf + gs->rxCount, want, got);
        if (rc != 0) {
            if (transient_rx_error(rc))
                return;
            SOCK_ERR(gs->noLog, "%s: Socket error detected by recv() errno=%d", gs->name, rc);
            sock_close_with(gs, GS_DISCONNECT_RECV_FAILED);
            return;
        }
        // A zero-byte read without an error means the peer closed the connection.
        if (got == 0) {
            SOCK_NERR(gs->noLog, "%s: Socket disconnect detected by recv()", gs->name);
            sock_close_with(gs, GS_DISCONNECT_SOCKET_CLOSED);
            return;
        }
        SOCK_FLOW(gs->noLog, "%s: received %d bytes", gs->name, static_cast<int>(got));
        gs->lastActivity = stime_elapsed_ms();
        gs->rxCount += static_cast<int32_t>(got);
        // The budget stops at zero instead of wrapping when a read is larger than what is left.
        budget = got < budget ? budget - got : 0;
        if (gs->rxCount < gs->rxExpected)
            continue;
        if (gs->rxState == GS_RX_STATE_WAIT_HDR) {
            sock_hunt(gs);
        } else {
            SOCK_FLOW(gs->noLog, "%s: got body", gs->name);
            sock_deliver(gs);
        }
    }
}

static void sock_writable(GEN_SOCK* gs)
{
    if (gs->sockParams.sec.secWritableProc != nullptr)
        gs->sockParams.sec.secWritableProc(gs);
    else if (gs->sockParams.uSockWritable != nullptr)
        gs->sockParams.uSockWritable(gs);
    else
        sock_drain(gs); // without a writable callback the layer sends its queue on
}

static void sock_accept(GEN_SOCK* listener)
{
    sock_ctx* ctx = listener->ctx;
    net::Socket fd;
    uint32_t peerAddr = 0;
    uint16_t peerPort = 0;
    int rc = net::accept_socket(listener->hSock, fd, peerAddr, peerPort);
    // A failure other than would-block or an interruption only records a reason on the listener;
    // the listener stays open.
    if (rc != 0) {
        if (rc == net::ERR_WOULDBLOCK || rc == EINTR)
            return; // the connection went away before it was taken
        SOCK_ERR(listener->noLog, "%s: socket accept() error (errno=%d)", listener->name, rc);
        listener->disconnectReason = GS_DISCONNECT_ACCEPT_FAILED;
        return;
    }
    if (ctx->terminating) {
        SOCK_NERR(listener->noLog, "%s: can't accept socket connection, context is terminating", listener->name);
        net::close_socket(fd);
        return;
    }
    char addrText[net::IPV4_TEXT_SIZE];
    net::ipv4_text(peerAddr, addrText);
    SOCK_NERR(listener->noLog, "%s: accepted connection (socket=%d) from IP Address=%s Port=%u", listener->name, fd,
              addrText, static_cast<unsigned>(peerPort));
    // maxActive 0 means no limit. With maxActive 3 and 3 sockets active, a fourth connection is
    // closed at once.
    if (listener->maxActive != 0 && listener->numActive >= listener->maxActive) {
        SOCK_NERR(listener->noLog, "%s: cannot process new socket connection, reached maxActive=%d socket connections",
                  listener->name, static_cast<int>(listener->maxActive));
        net::close_socket(fd);
        return;
    }
    // The called socket takes the listener's parameters and starts connected. maxActive is cleared
    // because only sock_accept reads it, and only on listeners.
    GEN_SOCK* gs = sock_alloc(ctx, &listener->sockParams, fd, GS_ROLE_CALLED, GS_STATE_CONNECTED);
    if (gs == nullptr) {
        net::close_socket(fd);
        return;
    }
    SockUse use(gs);
    gs->peerAddr = peerAddr;
    gs->peerPort = peerPort;
    gs->listenSock = listener;
    gs->maxActive = 0;
    gs->timeActive = now_seconds();
    if (sock_add_to_service(gs) != 0) {
        sock_discard(gs, GS_DISCONNECT_INTERNAL_ERROR);
        return;
    }
    // The indication callback runs only after the socket has joined a service, and a refusal
    // closes and frees it.
    if (sock_connect_cb(gs, true) != 0)
        sock_refused(gs);
}

// A calling socket's connection completed or failed.
static void sock_connect_done(GEN_SOCK* gs, uint16_t got)
{
    // A failure to read the pending error counts as the error itself. Success needs both no error
    // and a writable event, so an error or hangup event alone is a failed connect.
    int err = 0;
    int rc = net::pending_error(gs->hSock, err);
    if (rc != 0)
        err = rc;
    if (err == 0 && (got & net::POLL_WRITE)) {
        SOCK_FLOW(gs->noLog, "%s: socket connected", gs->name);
        gs->sockState = GS_STATE_CONNECTED;
        gs->timeActive = now_seconds();
        gs->lastActivity = stime_elapsed_ms();
        if (sock_connect_cb(gs, false) != 0)
            sock_refused(gs);
        return;
    }
    SOCK_ERR(gs->noLog, "%s: socket Connect Failed. Error = %d", gs->name, err);
    sock_close_with(gs, GS_DISCONNECT_CONNECT_FAILED);
}

// One ready socket. Caller holds the log mutex and a use of the socket.
static void sock_service_one(GEN_SOCK* gs, uint16_t got)
{
    switch (gs->sockState) {
    case GS_STATE_CONNECTED:
        // Hangup, error and invalid events also go to the read path, so recv reports the closed or
        // failed socket and it is closed.
        if ((got & (net::POLL_READ | net::POLL_HANGUP | net::POLL_ERROR | net::POLL_INVALID)) &&
            !gs->sockParams.pauseRecv) {
            sock_receive(gs);
            if (gs->sockState != GS_STATE_CONNECTED)
                return;
        }
        // txPending is cleared before the writable hook runs. The hook or sock_drain must set it
        // again for the socket to be polled for writability once more.
        if (gs->txPending && (got & net::POLL_WRITE)) {
            SOCK_FLOW(gs->noLog, "%s: socket is Writable", gs->name);
            gs->txPending = 0;
            sock_writable(gs);
        }
        return;
    case GS_STATE_CONNECTING:
    case GS_STATE_CALLING:
        sock_connect_done(gs, got);
        return;
    case GS_STATE_LISTENING:
        if (got & net::POLL_READ)
            sock_accept(gs);
        return;
    default:
        return;
    }
}

// Closes the sockets idle for maxIdleTime. Caller holds the log mutex.
static void sock_idle_check(sock_service* svc)
{
    sock_ctx* ctx = svc->ctx;
    // maxIdleTime is compared with elapsed milliseconds and logged divided by 1000, and 0 turns
    // the check off. The check runs at most once per IDLE_CHECK_PERIOD_MS.
    if (ctx->maxIdleTime == 0)
        return;
    const double now = stime_elapsed_ms();
    if (now - svc->lastIdleCheck < IDLE_CHECK_PERIOD_MS)
        return;
    svc->lastIdleCheck = now;
    // Candidates are gathered first and each is looked up again before closing, so the list is not
    // walked while sockets on it are closed.
    PollEntry idle[GS_MAX_SOCKS_PER_SERVICE];
    int n = 0;
    for (GEN_SOCK* gs = svc->sockList; gs != nullptr && n < GS_MAX_SOCKS_PER_SERVICE;
         gs = static_cast<GEN_SOCK*>(list_get_next(svc->sockList, gs)))
        if (gs->role != GS_ROLE_LISTENING && now - gs->lastActivity >= ctx->maxIdleTime)
            idle[n++] = {gs, gs->sockId};
    for (int i = 0; i < n; ++i) {
        GEN_SOCK* gs = find_on_service(svc, idle[i].gs, idle[i].sockId);
        if (gs == nullptr)
            continue;
        SockUse use(gs);
        SOCK_NERR(gs->noLog, "%s: closing idle socket, maxIdleTime=%u seconds reached.", gs->name,
                  static_cast<unsigned>(ctx->maxIdleTime / 1000));
        sockClose(gs);
    }
}

// Holds the log mutex in a scope and can let it go and take it again.
class SCOPED_CAPABILITY LogMutexHold {
public:
    // The bodies keep a held flag the analysis cannot follow; it checks the users.
    LogMutexHold() ACQUIRE(slog_mutex) NO_THREAD_SAFETY_ANALYSIS { lock(); }
    // Unlocks only when held, so leaving the scope while unlocked, normally or by an exception,
    // never releases the mutex twice.
    ~LogMutexHold() RELEASE() NO_THREAD_SAFETY_ANALYSIS
    {
        if (held_)
            SLOG_UNLOCK();
    }
    LogMutexHold(const LogMutexHold&) = delete;
    LogMutexHold& operator=(const LogMutexHold&) = delete;
    void lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS
    {
        SLOG_LOCK();
        held_ = true;
    }
    void unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS
    {
        held_ = false;
        SLOG_UNLOCK();
    }

private:
    bool held_ = false;
};

static void sock_service_loop(sock_service* svc)
{
    sock_ctx* ctx = svc->ctx;
    LogMutexHold hold;
    SOCK_FLOW(ctx->noLog, "%s: sockServiceThread started", ctx->name);

    // Slot 0 is always the wakeup socket. Slots from 1 pair a poll item with the socket pointer
    // and id saved during the walk.
    net::PollItem items[GS_MAX_SOCKS_PER_SERVICE + 1];
    PollEntry entries[GS_MAX_SOCKS_PER_SERVICE + 1];
    while (!ctx->ending) {
        size_t n = 0;
        items[n++] = {svc->xCallingSock, net::POLL_READ, 0};
        int numSocks = 0;
        // At most GS_MAX_SOCKS_PER_SERVICE sockets are polled per round, and numSocks counts only
        // the ones walked.
        for (GEN_SOCK* gs = svc->sockList; gs != nullptr && n <= GS_MAX_SOCKS_PER_SERVICE;
             gs = static_cast<GEN_SOCK*>(list_get_next(svc->sockList, gs))) {
            ++numSocks;
            uint16_t want = 0;
            switch (gs->sockState) {
            case GS_STATE_CONNECTED:
                want = static_cast<uint16_t>((gs->sockParams.pauseRecv ? 0 : net::POLL_READ) |
                                             (gs->txPending ? net::POLL_WRITE : 0));
                break;
            case GS_STATE_CONNECTING:
            case GS_STATE_CALLING:
                want = net::POLL_WRITE;
                break;
            case GS_STATE_LISTENING:
                want = net::POLL_READ;
                break;
            default:
                break;
            }
            // A socket that wants nothing, e.g. connected with receiving paused and nothing
            // queued, is skipped but still counted, so the service does not take the empty wait.
            if (want == 0)
                continue;
            entries[n] = {gs, gs->sockId};
            items[n++] = {gs->hSock, want, 0};
        }
        // The timeout is read while the mutex is still held. The mutex is then released for the
        // poll, so other threads can work on the sockets meanwhile.
        const uint32_t timeout = ctx->selectTimeout;
        hold.unlock();

        // With no sockets on the service, the thread waits on the event instead of polling the
        // wakeup socket alone.
        if (numSocks == 0) {
            gs_wait_event_sem(svc->event, EMPTY_SERVICE_WAIT_MS, thisFileName, __LINE__);
            hold.lock();
            continue;
        }
        int ready = 0;
        int rc = net::poll_sockets(items, n, timeout, ready);
        hold.lock();
        // A poll failure is logged, at flow level only for the not-a-socket case. The thread then
        // waits briefly on the event before the next round.
        if (rc != 0) {
            if (rc == net::ERR_NOTSOCK)
                SOCK_FLOW(ctx->noLog,
                          "%s: select() call failed. Expected if one or more sockets closed by another thread, "
                          "errno=%d",
                          ctx->name, rc);
            else
                SOCK_ERR(ctx->noLog, "%s: select() call failed, errno=%d", ctx->name, rc);
            hold.unlock();
            gs_wait_event_sem(svc->event, POLL_FAILED_WAIT_MS, thisFileName, __LINE__);
            hold.lock();
            continue;
        }
        for (size_t i = 1; i < n; ++i) {
            if (items[i].got == 0)
                continue;
            // The socket may have been closed during the poll, so it is looked up again with its
            // saved id and skipped if that fails.
            GEN_SOCK* gs = find_on_service(svc, entries[i].gs, entries[i].sockId);
            if (gs == nullptr)
                continue; // closed meanwhile
            SockUse use(gs);
            sock_service_one(gs, items[i].got);
        }
        // The wakeup socket is read after the ready sockets, and the idle check runs every round
        // whether or not anything was ready.
        if (items[0].got != 0)
            sock_read_wakeup(svc);
        sock_idle_check(svc);
    }

    // The context ends: close what is left.
    while (GEN_SOCK* gs = svc->sockList) {
        // The loop runs until sockList is empty, closing the head socket each time with the
        // terminating reason.
        SockUse use(gs);
        sock_close_with(gs, GS_DISCONNECT_TERMINATING);
    }
    SOCK_FLOW(ctx->noLog, "%s: sockServiceThread ended", ctx->name);
}

unsigned gensock2_internal::sock_service_thread(void* arg)
{
    auto* svc = static_cast<sock_service*>(arg);
    // An exception escaping the loop ends the thread. By then LogMutexHold's destructor has
    // released the mutex, so it is taken again just to log.
    try {
        sock_service_loop(svc);
    } catch (...) {
        // Only a callback can throw; the log mutex is already released.
        SLOG_LOCK();
        SOCK_ERR(svc->ctx->noLog, "%s: sockServiceThread ended by an exception from a callback", svc->ctx->name);
        SLOG_UNLOCK();
    }
    return 0;
}
