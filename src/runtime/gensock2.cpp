// Generic sockets over the platform's socket layer.
//
// Each service thread builds its poll set under the log mutex, waits without
// it, and then handles the ready sockets under it again. A socket is looked up
// on its service's list by address and socket id before it is touched, so a
// socket closed (or freed) by another thread while the service waited is
// simply skipped. A socket the layer is working on carries a use count; a
// sockFree arriving meanwhile (from a callback, typically the disconnect
// callback) only marks it, and the memory is released when the layer is done.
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

static const char* const thisFileName = __FILE__;

using namespace gensock2_internal;

uint32_t SocketLogMask = 0;
const char* const SOCK_LOG_ERR = "SOCK_LOG_ERR";
const char* const SOCK_LOG_NERR = "SOCK_LOG_NERR";
const char* const SOCK_LOG_FLOW = "SOCK_LOG_FLOW";
const char* const SOCK_LOG_RX = "SOCK_LOG_RX";
const char* const SOCK_LOG_TX = "SOCK_LOG_TX";

// Process-wide state, under the log mutex.
static sock_ctx* s_ctxList = nullptr;
static uint32_t s_ctxCount = 0;
static uint32_t s_sockId = 0;
static bool s_started = false;

static const char* const reasonTexts[] = {
    "DISCONNECT REASON: UNKNOWN",
    "DISCONNECT REASON: CONNECT_FAILED",
    "DISCONNECT REASON: USR_REFUSED",
    "DISCONNECT REASON: SEND_FAILURE",
    "DISCONNECT REASON: RECV_FAILED",
    "DISCONNECT REASON: ACCEPT_FAILED",
    "DISCONNECT REASON: SOCKET CLOSED",
    "DISCONNECT REASON: TERMINATING",
    "DISCONNECT REASON: RESOURCES_ERROR",
    "DISCONNECT REASON: INTERNAL_ERROR",
    "DISCONNECT REASON: NORMAL_DISCONNECT",
    "DISCONNECT REASON: UNKNOWN",
    "DISCONNECT REASON: SEC_INTERNAL_ERROR",
    "DISCONNECT REASON: REKEY_FAILED",
    "DISCONNECT REASON: CERT_VERIFY_ERR",
    "DISCONNECT REASON: CERT_REVOKED",
    "DISCONNECT REASON: SEC_PARAM_ERR",
    "DISCONNECT REASON: CERT_NOT_YET_VALID",
    "DISCONNECT REASON: CERT_EXPIRED",
};

const char* sockDisconnectReasonText(int32_t reason)
{
    if (reason < 0 || reason >= static_cast<int32_t>(sizeof reasonTexts / sizeof reasonTexts[0]))
        return reasonTexts[0];
    return reasonTexts[reason];
}

int64_t gensock2_internal::now_seconds()
{
    int32_t usec = 0;
    return get_utc_time_now(&usec);
}

// ---------------------------------------------------------------- socket use and release
// Frees a socket whose sockFree has been asked for, once nothing holds it:
// no layer call in progress and, for a listener, no accepted socket left.
void gensock2_internal::sock_release(GEN_SOCK* gs)
{
    if (!gs->freePending || gs->inUse > 0 || (gs->role == GS_ROLE_LISTENING && gs->numActive > 0))
        return;
    SOCK_FLOW(gs->noLog, "%s: freeing GEN_SOCK 0x%p.", gs->name, static_cast<void*>(gs));
    if (gs->sockParams.sec.secFreeProc != nullptr)
        gs->sockParams.sec.secFreeProc(gs);
    CHK_FREE(gs);
}

GEN_SOCK* gensock2_internal::find_on_service(sock_service* svc, GEN_SOCK* ptr, uint32_t id)
{
    for (GEN_SOCK* gs = svc->sockList; gs != nullptr; gs = static_cast<GEN_SOCK*>(list_get_next(svc->sockList, gs)))
        if (gs == ptr && gs->sockId == id)
            return gs;
    return nullptr;
}

// ---------------------------------------------------------------- wake-up
static int sock_create_wakeup(sock_service* svc)
{
    sock_ctx* ctx = svc->ctx;
    int rc = net::wake_pair(svc->xCalledSock, svc->xCallingSock);
    if (rc != 0) {
        SOCK_ERR(ctx->noLog, "%s: XSocket socketpair() failed, errno=%d", ctx->name, rc);
        return 1;
    }
    SOCK_FLOW(ctx->noLog, "%s: XSocket socketpair() created, xCalledSock=%d xCallingSock=%d", ctx->name,
              svc->xCalledSock, svc->xCallingSock);
    return 0;
}

void gensock2_internal::sock_wake(sock_service* svc)
{
    gs_set_event_sem(svc->event);
    static const uint8_t byte = 1;
    size_t sent = 0;
    net::send_bytes(svc->xCalledSock, &byte, 1, sent);
    SOCK_FLOW(svc->ctx->noLog, "%s: XSocket sent %d wakeup bytes", svc->ctx->name, static_cast<int>(sent));
}

// Caller holds the log mutex.
void gensock2_internal::sock_read_wakeup(sock_service* svc)
{
    sock_ctx* ctx = svc->ctx;
    uint8_t buf[WAKE_READ_MAX];
    size_t got = 0;
    int rc = net::recv_bytes(svc->xCallingSock, buf, sizeof buf, got);
    bool quiet = ctx->noLog || std::strncmp(ctx->name, "SLOGIPC", 7) == 0;
    if (rc == 0 && got == 0)
        SOCK_ERR(quiet, "%s: XSocket disconnected detected by recv()", ctx->name);
    else if (rc == 0)
        SOCK_FLOW(quiet, "%s: XSocket received %d wakeup bytes", ctx->name, static_cast<int>(got));
}

// ---------------------------------------------------------------- services

// Starts a new service control and its thread; caller holds the log mutex.
static int sock_add_service_thread(sock_ctx* ctx, sock_service** svcOut)
{
    std::unique_ptr<sock_service> svc;
    try {
        svc = std::make_unique<sock_service>();
    } catch (const std::bad_alloc&) {
        SOCK_ERR(ctx->noLog, "%s: could not start Service thread error=%d", ctx->name, ENOMEM);
        return 1;
    }
    svc->ctx = ctx;
    svc->lastIdleCheck = stime_elapsed_ms();
    svc->event = gs_get_event_sem_ex(false, thisFileName, __LINE__);
    if (svc->event == nullptr) {
        SOCK_ERR(ctx->noLog, "%s: could not get service event", ctx->name);
        return 1;
    }
    if (sock_create_wakeup(svc.get()) != 0) {
        gs_free_event_sem(svc->event);
        return 1;
    }
    if (gs_start_thread(sock_service_thread, svc.get(), &svc->thread, &svc->threadId) != 0) {
        SOCK_ERR(ctx->noLog, "%s: could not start Service thread error=%d", ctx->name, errno);
        net::close_socket(svc->xCalledSock);
        net::close_socket(svc->xCallingSock);
        gs_free_event_sem(svc->event);
        return 1;
    }
    // The new thread waits for the log mutex before it looks at the service.
    *svcOut = svc.get();
    list_add_last(&ctx->servList, svc.release());
    return 0;
}

// Gives a socket to the first service with room; caller holds the log mutex.
int gensock2_internal::sock_add_to_service(GEN_SOCK* gs)
{
    sock_ctx* ctx = gs->ctx;
    gs->rxState = GS_RX_STATE_WAIT_HDR;
    gs->rxBuf = gs->hdrBuf;
    gs->rxExpected = gs->sockParams.hdrSize;
    gs->rxCount = 0;

    sock_service* svc = nullptr;
    for (sock_service* s = ctx->servList; s != nullptr; s = static_cast<sock_service*>(list_get_next(ctx->servList, s)))
        if (s->numSocks < GS_MAX_SOCKS_PER_SERVICE) {
            svc = s;
            break;
        }
    if (svc == nullptr) {
        int rc = ctx->terminating ? 1 : sock_add_service_thread(ctx, &svc);
        if (rc != 0) {
            SOCK_ERR(gs->noLog, "%s: Add GEN_SOCK to service list failed (error=%d)", gs->name, rc);
            gs->disconnectReason = GS_DISCONNECT_INTERNAL_ERROR;
            gs->listenSock = nullptr; // not counted at its listener
            return rc;
        }
    }
    if (gs->role == GS_ROLE_CALLED && gs->listenSock != nullptr)
        gs->listenSock->numActive++;
    list_add_last(&svc->sockList, gs);
    svc->numSocks++;
    gs->serv = svc;
    sock_wake(svc);
    SOCK_FLOW(gs->noLog, "%s: Added GEN_SOCK to service list", gs->name);
    return 0;
}

// ---------------------------------------------------------------- allocation
// Caller holds the log mutex. On failure the platform socket is left to the caller.
GEN_SOCK* gensock2_internal::sock_alloc(sock_ctx* ctx, const GEN_SOCK_PARAM* params, net::Socket fd, int32_t role, int32_t state)
{
    int32_t hdrSize = params->hdrSize;
    int32_t hdrAllocSize = params->hdrAllocSize;
    if (hdrSize < 1 || hdrSize > GS_MAX_HDR_ALLOC_SIZE || hdrAllocSize > GS_MAX_HDR_ALLOC_SIZE) {
        SOCK_ERR(ctx->noLog, "%s: invalid header size, hdrSize=%d hdrAllocSize=%d (maximum %d)", ctx->name,
                 static_cast<int>(hdrSize), static_cast<int>(hdrAllocSize), static_cast<int>(GS_MAX_HDR_ALLOC_SIZE));
        return nullptr;
    }
    if (hdrAllocSize < hdrSize) {
        hdrAllocSize = hdrSize;
        SOCK_FLOW(ctx->noLog, "Setting hdrAllocSize = %d", static_cast<int>(hdrAllocSize));
    }
    auto* gs = static_cast<GEN_SOCK*>(CHK_CALLOC(1, sizeof(GEN_SOCK)));
    if (gs == nullptr) {
        SOCK_ERR(ctx->noLog, "%s: could not allocate GEN_SOCK", ctx->name);
        return nullptr;
    }
    if (++s_sockId == 0)
        ++s_sockId;
    gs->sockId = s_sockId;
    gs->sockParams = *params;
    gs->sockParams.hdrAllocSize = hdrAllocSize;
    gs->role = role;
    gs->sockState = state;
    gs->ctx = ctx;
    gs->noLog = ctx->noLog;
    gs->hSock = fd;
    gs->timeCreated = now_seconds();
    gs->lastActivity = stime_elapsed_ms();
    gs->rxState = GS_RX_STATE_WAIT_HDR;
    gs->rxBuf = gs->hdrBuf;
    gs->rxExpected = hdrSize;
    std::snprintf(gs->name, sizeof gs->name, "%s sockId=%5.5" PRIu32 "%s", ctx->name, gs->sockId,
                  role == GS_ROLE_LISTENING ? "L" : "");

    const GEN_SOCK_PARAM& p = gs->sockParams;
    if (p.setSockOpts) {
        int rc = 0;
        if (role == GS_ROLE_LISTENING) {
            rc |= net::set_option(fd, net::Option::ReuseAddr, p.reuseAddr);
        } else {
            rc |= net::set_option(fd, net::Option::NoDelay, p.noDelay);
            rc |= net::set_option(fd, net::Option::KeepAlive, p.keepAlive);
            if (p.rcvBufSize > 0)
                rc |= net::set_option(fd, net::Option::RecvBufSize, p.rcvBufSize);
            if (p.sndBufSize > 0)
                rc |= net::set_option(fd, net::Option::SendBufSize, p.sndBufSize);
        }
        if (rc != 0)
            SOCK_NERR(gs->noLog, "%s: setsockopt() failed", gs->name);
    }
    net::set_nonblocking(fd);
    SOCK_FLOW(gs->noLog, "%s: allocated GEN_SOCK 0x%p, socket=%d.", gs->name, static_cast<void*>(gs), fd);
    return gs;
}

// Closes and frees a socket that failed while the layer set it up.
void gensock2_internal::sock_discard(GEN_SOCK* gs, int32_t reason)
{
    if (gs->disconnectReason == GS_DISCONNECT_UNKNOWN)
        gs->disconnectReason = reason;
    sockClose(gs);
    sockFree(gs);
}

int gensock2_internal::sock_connect_cb(GEN_SOCK* gs, bool indication)
{
    if (gs->sockParams.sec.secConnectProc != nullptr)
        return gs->sockParams.sec.secConnectProc(gs);
    gs_connect_fun fun = indication ? gs->sockParams.uSockConnectInd : gs->sockParams.uSockConnectConf;
    return fun != nullptr ? fun(gs) : 0;
}

// A connect callback refused: close with reason 2 (unless set) and free.
void gensock2_internal::sock_refused(GEN_SOCK* gs)
{
    if (gs->sockState != GS_STATE_CLOSED) {
        if (gs->disconnectReason == GS_DISCONNECT_UNKNOWN)
            gs->disconnectReason = GS_DISCONNECT_USR_REFUSED;
        sockClose(gs);
    }
    sockFree(gs);
}

void gensock2_internal::sock_close_with(GEN_SOCK* gs, int32_t reason)
{
    gs->disconnectReason = reason;
    sockClose(gs);
}

// ---------------------------------------------------------------- contexts
int sockStart(const char* name, sock_ctx* ctx, int noLog)
{
    SLOG_LOCK();
    if (!s_started) {
        s_started = true;
        SocketLogMask |= SOCK_LOG_ERR_MASK;
    }
    if (ctx == nullptr) {
        SOCK_ERR(false, "sockStart ERROR: sockCtx is NULL");
        SLOG_UNLOCK();
        return 1;
    }
    for (sock_ctx* c = s_ctxList; c != nullptr; c = static_cast<sock_ctx*>(list_get_next(s_ctxList, c)))
        if (c == ctx) {
            SOCK_ERR(false, "%s: sockStart() failed, context already started", ctx->name);
            SLOG_UNLOCK();
            return 1;
        }
    std::memset(ctx, 0, sizeof *ctx);
    ctx->ctxId = s_ctxCount++;
    std::snprintf(ctx->name, sizeof ctx->name, "%s(ctxId=%" PRIu32 ")", name != nullptr ? name : "", ctx->ctxId);
    ctx->noLog = noLog != 0 ? 1 : 0;
    ctx->selectTimeout = GS_SELECT_TIMEOUT_MS;
    list_add_last(&s_ctxList, ctx);
    SOCK_FLOW(ctx->noLog, "%s: sockStart() initialization pending...", ctx->name);
    sock_service* svc = nullptr;
    if (sock_add_service_thread(ctx, &svc) != 0) {
        list_unlink(&s_ctxList, ctx);
        SLOG_UNLOCK();
        return 1;
    }
    SOCK_FLOW(ctx->noLog, "%s: sockStart() successful", ctx->name);
    SLOG_UNLOCK();
    return 0;
}

int sockStartDefault(const char* name, sock_ctx* ctx)
{
    return sockStart(name, ctx, 0);
}

static bool ctx_registered(sock_ctx* ctx)
{
    for (sock_ctx* c = s_ctxList; c != nullptr; c = static_cast<sock_ctx*>(list_get_next(s_ctxList, c)))
        if (c == ctx)
            return true;
    return false;
}

int sockEnd(sock_ctx* ctx)
{
    if (!GS_ASSERT(ctx != nullptr))
        return 1;
    SLOG_LOCK();
    if (!ctx_registered(ctx)) {
        SLOG_UNLOCK();
        return 0;
    }
    // Waiting for the service threads while holding the log mutex (for
    // instance from a callback) would never end.
    if (slog_mutex.depth > 1) {
        SLOG_UNLOCK();
        GS_ASSERT_TEXT(false, "sockEnd called with the log mutex held");
        return 1;
    }
    const uint32_t self = GET_THREAD_ID();
    for (sock_service* s = ctx->servList; s != nullptr; s = static_cast<sock_service*>(list_get_next(ctx->servList, s)))
        if (s->threadId == self) {
            SLOG_UNLOCK();
            GS_ASSERT_TEXT(false, "sockEnd called on a service thread of its context");
            return 1;
        }
    ctx->terminating = 1;
    ctx->ending = 1;
    for (sock_service* s = ctx->servList; s != nullptr; s = static_cast<sock_service*>(list_get_next(ctx->servList, s)))
        sock_wake(s);
    SLOG_UNLOCK();

    // No service is added once the context is terminating.
    for (;;) {
        SLOG_LOCK();
        sock_service* svc = ctx->servList;
        SLOG_UNLOCK();
        if (svc == nullptr)
            break;
        gs_wait_thread(svc->thread, svc->threadId, GS_INFINITE);
        gs_close_thread(&svc->thread);
        SLOG_LOCK();
        list_unlink(&ctx->servList, svc);
        net::close_socket(svc->xCalledSock);
        net::close_socket(svc->xCallingSock);
        gs_free_event_sem(svc->event);
        SLOG_UNLOCK();
        std::unique_ptr<sock_service> owned(svc);
    }
    SLOG_LOCK();
    list_unlink(&s_ctxList, ctx);
    SLOG_UNLOCK();
    return 0;
}

// ---------------------------------------------------------------- listening and calling
int sockInitListen(sock_ctx* ctx, const GEN_SOCK_PARAM* params, uint16_t port, uint32_t maxActive, GEN_SOCK** pSockOut)
{
    if (!GS_ASSERT(ctx != nullptr && params != nullptr && pSockOut != nullptr))
        return 1;
    SLOG_LOCK();
    if (ctx->terminating) {
        SOCK_ERR(ctx->noLog, "%s: sockInitListen() failed, context is terminating", ctx->name);
        SLOG_UNLOCK();
        return 1;
    }
    net::Socket fd;
    int rc = net::tcp_socket(fd);
    if (rc != 0) {
        SOCK_ERR(ctx->noLog, "%s: socket() failed for listen socket, errno=%d", ctx->name, rc);
        SLOG_UNLOCK();
        return rc;
    }
    GEN_SOCK* gs = sock_alloc(ctx, params, fd, GS_ROLE_LISTENING, GS_STATE_LISTENING);
    if (gs == nullptr) {
        net::close_socket(fd);
        SLOG_UNLOCK();
        return 1;
    }
    SOCK_FLOW(gs->noLog, "%s: initializing listen socket", gs->name);
    int result = 0;
    {
        SockUse use(gs);
        gs->maxActive = maxActive;
        result = net::bind_ipv4(fd, gs->sockParams.listenAddr, port);
        if (result != 0) {
            SOCK_ERR(gs->noLog, "%s: listen socket bind() error on port=%u, errno=%d %s", gs->name,
                     static_cast<unsigned>(port), result, result == net::ERR_ADDRINUSE ? "(port in use)" : "");
            gs->sockState = GS_STATE_FAILED_LISTEN;
            sock_discard(gs, GS_DISCONNECT_UNKNOWN);
        } else {
            SOCK_FLOW(gs->noLog, "%s: listen socket bind() OK", gs->name);
            result = net::listen_socket(fd, gs->sockParams.listenBacklog);
            if (result != 0) {
                SOCK_ERR(gs->noLog, "%s: listen() failed, errno=%d", gs->name, result);
                gs->sockState = GS_STATE_FAILED_LISTEN;
                sock_discard(gs, GS_DISCONNECT_UNKNOWN);
            } else if ((result = sock_add_to_service(gs)) != 0) {
                sock_discard(gs, GS_DISCONNECT_INTERNAL_ERROR);
            } else {
                SOCK_NERR(gs->noLog, "%s: listen started on port=%d", gs->name, static_cast<int>(port));
                *pSockOut = gs;
            }
        }
    }
    SLOG_UNLOCK();
    return result;
}

int sockInitCalling(sock_ctx* ctx, const GEN_SOCK_PARAM* params, uint16_t port, const char* host, GEN_SOCK** pSockOut)
{
    if (!GS_ASSERT(ctx != nullptr && params != nullptr && host != nullptr && pSockOut != nullptr))
        return 1;
    // A numeric address first, otherwise the name through the resolver. The
    // resolver may wait on the network, so it runs before the log mutex is taken.
    uint32_t addr = 0;
    int lookupRc = net::parse_ipv4(host, addr);
    if (lookupRc != 0)
        lookupRc = net::resolve_ipv4(host, addr);

    SLOG_LOCK();
    SOCK_FLOW(ctx->noLog, "in sockInitCalling() to ipAddr=%s portNo=%u", host, static_cast<unsigned>(port));
    if (ctx->terminating) {
        SOCK_ERR(ctx->noLog, "sockInitCalling failed in context '%s' is terminating", ctx->name);
        SLOG_UNLOCK();
        return 1;
    }
    net::Socket fd;
    int rc = net::tcp_socket(fd);
    if (rc != 0) {
        SOCK_ERR(ctx->noLog, "socket() returned INVALID_SOCKET, errno=%d.", rc);
        SLOG_UNLOCK();
        return rc;
    }
    GEN_SOCK* gs = sock_alloc(ctx, params, fd, GS_ROLE_CALLING, GS_STATE_CALLING);
    if (gs == nullptr) {
        net::close_socket(fd);
        SLOG_UNLOCK();
        return 1;
    }
    SOCK_FLOW(gs->noLog, "%s: socket initialized", gs->name);
    int result = 0;
    {
        SockUse use(gs);
        if (lookupRc != 0) {
            SOCK_ERR(gs->noLog, "%s: gethostbyname() failed for host='%s'", gs->name, host);
            sock_discard(gs, GS_DISCONNECT_CONNECT_FAILED);
            result = 1;
        } else {
            rc = net::connect_ipv4(fd, addr, port);
            if (rc == 0) {
                SOCK_FLOW(gs->noLog, "%s: socket connected", gs->name);
                gs->sockState = GS_STATE_CONNECTED;
                gs->timeActive = now_seconds();
                result = sock_add_to_service(gs);
                if (result != 0) {
                    sock_discard(gs, GS_DISCONNECT_INTERNAL_ERROR);
                } else if (sock_connect_cb(gs, false) != 0) {
                    sock_refused(gs);
                    result = 1;
                } else {
                    *pSockOut = gs;
                }
            } else if (rc == net::ERR_WOULDBLOCK || rc == net::ERR_INPROGRESS) {
                result = sock_add_to_service(gs);
                if (result != 0)
                    sock_discard(gs, GS_DISCONNECT_INTERNAL_ERROR);
                else
                    *pSockOut = gs;
            } else {
                SOCK_ERR(gs->noLog, "%s: connect() to host=%s failed, port=%d, errno=%d", gs->name, host,
                         static_cast<int>(port), rc);
                sock_discard(gs, GS_DISCONNECT_CONNECT_FAILED);
                result = 1;
            }
        }
    }
    SLOG_UNLOCK();
    return result;
}

// ---------------------------------------------------------------- closing and freeing
int sockClose(GEN_SOCK* gs)
{
    if (!GS_ASSERT(gs != nullptr))
        return 1;
    SLOG_LOCK();
    SOCK_FLOW(gs->noLog, "%s: in sockClose()", gs->name);
    if (gs->sockState == GS_STATE_CLOSED) {
        SLOG_UNLOCK();
        return 0;
    }
    {
        SockUse use(gs);
        gs->sockState = GS_STATE_CLOSED;
        if (gs->serv != nullptr)
            sock_wake(gs->serv);
        net::close_socket(gs->hSock);
        gs->hSock = net::INVALID_SOCKET;

        // Received buffers of this socket still waiting in the context's queue.
        sock_ctx* ctx = gs->ctx;
        for (GEN_SOCK_DATA* b = ctx->rxQueue; b != nullptr;) {
            GEN_SOCK_DATA* next = static_cast<GEN_SOCK_DATA*>(list_get_next(ctx->rxQueue, b));
            if (b->pSock == gs) {
                list_unlink(&ctx->rxQueue, b);
                ctx->rxQueueCount--;
                if (gs->sockParams.uSockRxBufFree != nullptr)
                    gs->sockParams.uSockRxBufFree(gs, b);
                else
                    SOCK_ERR(gs->noLog, "Function pointer 'uSockRxBufFree' not set. Data buffer 0x%p can't be freed.",
                             static_cast<void*>(b));
            }
            b = next;
        }

        SOCK_FLOW(gs->noLog, "%s: preparing to free GEN_SOCK 0x%p.", gs->name, static_cast<void*>(gs));
        if (GEN_SOCK_DATA* half = gs->rxMsg) {
            gs->rxMsg = nullptr;
            half->rxComplete = 0;
            if (gs->sockParams.uSockRx != nullptr)
                gs->sockParams.uSockRx(gs, half);
            else if (gs->sockParams.uSockRxBufFree != nullptr)
                gs->sockParams.uSockRxBufFree(gs, half);
        }
        if (GEN_SOCK* listener = gs->listenSock) {
            gs->listenSock = nullptr;
            if (listener->numActive > 0)
                listener->numActive--;
            sock_release(listener); // a listener whose free waited for its accepted sockets
        }
        if (sock_service* svc = gs->serv) {
            list_unlink(&svc->sockList, gs);
            svc->numSocks--;
            gs->serv = nullptr;
        }
        if (!gs->disconnectNotified) {
            gs->disconnectNotified = 1;
            if (gs->sockParams.sec.secDisconnectProc != nullptr) {
                SOCK_FLOW(gs->noLog, "%s: calling secDisconnectProc()", gs->name);
                gs->sockParams.sec.secDisconnectProc(gs);
            } else if (gs->sockParams.uSockDisconnect != nullptr) {
                SOCK_FLOW(gs->noLog, "%s: calling uSockDisconnect()", gs->name);
                gs->sockParams.uSockDisconnect(gs);
            }
        }
    }
    SLOG_UNLOCK();
    return 0;
}

int sockFree(GEN_SOCK* gs)
{
    if (!GS_ASSERT(gs != nullptr))
        return 1;
    SLOG_LOCK();
    SOCK_FLOW(gs->noLog, "%s: in sockFree()", gs->name);
    if (gs->sockState != GS_STATE_CLOSED) {
        SOCK_ERR(gs->noLog, "%s: socket state not closed, can't free", gs->name);
        SLOG_UNLOCK();
        return 1;
    }
    if (!gs->freePending) {
        ++gs->inUse;
        sock_flush(gs);
        --gs->inUse;
        gs->freePending = 1;
        if (gs->role == GS_ROLE_LISTENING && gs->numActive > 0)
            SOCK_NERR(gs->noLog, "%s: Can't free listening GEN_SOCK 0x%p (pointer still in use)", gs->name,
                      static_cast<void*>(gs));
        sock_release(gs);
    }
    SLOG_UNLOCK();
    return 0;
}

// ---------------------------------------------------------------- user walk, peers, queues
void sockUsrFun(int (*fun)(GEN_SOCK* pSock), const char* reason)
{
    if (!GS_ASSERT(fun != nullptr))
        return;
    SLOG_LOCK();
    for (sock_ctx* ctx = s_ctxList; ctx != nullptr; ctx = static_cast<sock_ctx*>(list_get_next(s_ctxList, ctx))) {
        for (sock_service* svc = ctx->servList; svc != nullptr;
             svc = static_cast<sock_service*>(list_get_next(ctx->servList, svc))) {
            PollEntry socks[GS_MAX_SOCKS_PER_SERVICE];
            int n = 0;
            for (GEN_SOCK* gs = svc->sockList; gs != nullptr && n < GS_MAX_SOCKS_PER_SERVICE;
                 gs = static_cast<GEN_SOCK*>(list_get_next(svc->sockList, gs)))
                if (gs->sockParams.usr != nullptr)
                    socks[n++] = {gs, gs->sockId};
            for (int i = 0; i < n; ++i) {
                GEN_SOCK* gs = find_on_service(svc, socks[i].gs, socks[i].sockId);
                if (gs == nullptr)
                    continue;
                SockUse use(gs);
                if (fun(gs) != 0 && gs->sockState != GS_STATE_CLOSED) {
                    SOCK_NERR(gs->noLog, "%s: %s, closing socket.", gs->name, reason != nullptr ? reason : "");
                    sockClose(gs);
                }
            }
        }
    }
    SLOG_UNLOCK();
}

int sock_get_peer_addr(GEN_SOCK* gs, uint32_t* addr, char* addrText, uint16_t* port)
{
    if (!GS_ASSERT(gs != nullptr))
        return 1;
    SLOG_LOCK();
    uint32_t a = 0;
    uint16_t p = 0;
    int rc = net::peer_address(gs->hSock, a, p);
    SLOG_UNLOCK();
    if (rc != 0)
        return rc;
    if (addr != nullptr)
        *addr = a;
    if (port != nullptr)
        *port = p;
    if (addrText != nullptr) {
        char text[net::IPV4_TEXT_SIZE];
        net::ipv4_text(a, text);
        std::memcpy(addrText, text, sizeof text);
    }
    return 0;
}

int sock_rx_queue_put(sock_ctx* ctx, GEN_SOCK_DATA* buf)
{
    if (!GS_ASSERT(ctx != nullptr && buf != nullptr))
        return 1;
    SLOG_LOCK();
    list_add_last(&ctx->rxQueue, buf);
    ctx->rxQueueCount++;
    SLOG_UNLOCK();
    return 0;
}

GEN_SOCK_DATA* sock_rx_queue_get(sock_ctx* ctx)
{
    if (!GS_ASSERT(ctx != nullptr))
        return nullptr;
    SLOG_LOCK();
    auto* buf = static_cast<GEN_SOCK_DATA*>(list_get_first(&ctx->rxQueue));
    if (buf != nullptr)
        ctx->rxQueueCount--;
    SLOG_UNLOCK();
    return buf;
}


// ---------------------------------------------------------------- addresses
uint32_t convertIPAddr(const char* ipAddrStr, int allowNameLookup)
{
    if (ipAddrStr == nullptr || *ipAddrStr == '\0') {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__,
             "convertIPAddr: conversion failed, ipAddrStr=NULL or ipAddrStr is empty");
        return 0;
    }
    int dots = 0;
    for (const char* p = ipAddrStr; *p != '\0'; ++p)
        dots += *p == '.' ? 1 : 0;
    if (dots == 3) {
        uint32_t addr = 0;
        if (net::parse_ipv4(ipAddrStr, addr) == 0 && addr != 0 && addr != 0xFFFFFFFFu)
            return addr;
    }
    if (!allowNameLookup) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "convertIPAddr : IPAddr='%s'conversion error", ipAddrStr);
        return 0;
    }
    uint32_t addr = 0;
    int rc = net::resolve_ipv4(ipAddrStr, addr);
    if (rc != 0) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__,
             "convertIPAddr : gethostbyname IPAddr='%s'conversion errno=%d", ipAddrStr, rc);
        return 0;
    }
    return addr;
}
