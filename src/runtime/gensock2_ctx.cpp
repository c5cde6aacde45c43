// Generic sockets: contexts and their service threads (starting, ending, giving
// a socket to a service) and the walk of a user function over every socket.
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

// Process-wide state, under the log mutex.
static sock_ctx* s_ctxList = nullptr;
// Context ids come from this counter, which only grows, so an id is not handed out again after
// sockEnd.
static uint32_t s_ctxCount = 0;
// Only the first sockStart of the process turns on error logging in SocketLogMask.
static bool s_started = false;

// ---------------------------------------------------------------- wake-up
static int sock_create_wakeup(sock_service* svc)
{
    sock_ctx* ctx = svc->ctx;
    // sock_wake writes one byte to xCalledSock and sock_read_wakeup drains xCallingSock. A failure
    // code from the pair is logged as errno.
    int rc = net::wake_pair(svc->xCalledSock, svc->xCallingSock);
    if (rc != 0) {
        SOCK_ERR(ctx->noLog, "%s: XSocket socketpair() failed, errno=%d", ctx->name, rc);
        return 1;
    }
    SOCK_FLOW(ctx->noLog, "%s: XSocket socketpair() created, xCalledSock=%d xCallingSock=%d", ctx->name,
              svc->xCalledSock, svc->xCallingSock);
    return 0;
}

// ---------------------------------------------------------------- services

// Starts a new service control and its thread; caller holds the log mutex.
static int sock_add_service_thread(sock_ctx* ctx, sock_service** svcOut)
{
    // The unique_ptr deletes the service on every early return below. It gives up ownership only
    // when the service is put on the context's list.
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
    // From here the context's service list owns the service; sockEnd deletes it after its thread
    // has ended.
    list_add_last(&ctx->servList, svc.release());
    return 0;
}

// Gives a socket to the first service with room; caller holds the log mutex.
int gensock2_internal::sock_add_to_service(GEN_SOCK* gs)
{
    sock_ctx* ctx = gs->ctx;
    // Receiving starts with the header: bytes go to hdrBuf until hdrSize of them have arrived.
    gs->rxState = GS_RX_STATE_WAIT_HDR;
    gs->rxBuf = gs->hdrBuf;
    gs->rxExpected = gs->sockParams.hdrSize;
    gs->rxCount = 0;

    sock_service* svc = nullptr;
    // First fit in list order, at most 63 sockets per service. With one full service, the 64th
    // socket starts a second service thread.
    for (sock_service* s = ctx->servList; s != nullptr; s = static_cast<sock_service*>(list_get_next(ctx->servList, s)))
        if (s->numSocks < GS_MAX_SOCKS_PER_SERVICE) {
            svc = s;
            break;
        }
    if (svc == nullptr) {
        // A terminating context never gets a new service, which lets sockEnd's wait loop run out;
        // the result is then 1.
        int rc = ctx->terminating ? 1 : sock_add_service_thread(ctx, &svc);
        if (rc != 0) {
            SOCK_ERR(gs->noLog, "%s: Add GEN_SOCK to service list failed (error=%d)", gs->name, rc);
            gs->disconnectReason = GS_DISCONNECT_INTERNAL_ERROR;
            // listenSock is cleared because numActive was not yet raised for this socket, so
            // sockClose must not count the listener down.
            gs->listenSock = nullptr; // not counted at its listener
            return rc;
        }
    }
    // The listener counts an accepted socket only once it has a service, matching the count-down
    // in sockClose.
    if (gs->role == GS_ROLE_CALLED && gs->listenSock != nullptr)
        gs->listenSock->numActive++;
    list_add_last(&svc->sockList, gs);
    svc->numSocks++;
    gs->serv = svc;
    // The service is woken so it takes the new socket into its poll set instead of waiting out its
    // timeout.
    sock_wake(svc);
    SOCK_FLOW(gs->noLog, "%s: Added GEN_SOCK to service list", gs->name);
    return 0;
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
    // A context that is already started is refused before the memset, which would wipe its lists
    // and services.
    for (sock_ctx* c = s_ctxList; c != nullptr; c = static_cast<sock_ctx*>(list_get_next(s_ctxList, c)))
        if (c == ctx) {
            SOCK_ERR(false, "%s: sockStart() failed, context already started", ctx->name);
            SLOG_UNLOCK();
            return 1;
        }
    std::memset(ctx, 0, sizeof *ctx);
    ctx->ctxId = s_ctxCount++;
    // For example, name "srv" with ctxId 2 gives "srv(ctxId=2)". A null name gives "(ctxId=2)".
    // Longer names are cut to fit the 96-byte field.
    std::snprintf(ctx->name, sizeof ctx->name, "%s(ctxId=%" PRIu32 ")", name != nullptr ? name : "", ctx->ctxId);
    ctx->noLog = noLog != 0 ? 1 : 0;
    ctx->selectTimeout = GS_SELECT_TIMEOUT_MS;
    list_add_last(&s_ctxList, ctx);
    SOCK_FLOW(ctx->noLog, "%s: sockStart() initialization pending...", ctx->name);
    sock_service* svc = nullptr;
    // If the first service cannot start, the context is taken off the list again, and a later
    // sockEnd on it returns 0. Its id stays used.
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
    // A context that was never started or has already ended returns 0, so a second sockEnd does
    // nothing.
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
    // A service thread of this context would be waiting for itself in the loop below.
    const uint32_t self = GET_THREAD_ID();
    for (sock_service* s = ctx->servList; s != nullptr; s = static_cast<sock_service*>(list_get_next(ctx->servList, s)))
        if (s->threadId == self) {
            SLOG_UNLOCK();
            GS_ASSERT_TEXT(false, "sockEnd called on a service thread of its context");
            return 1;
        }
    // After the flags are set, every service is woken so it sees them at once instead of after its
    // select timeout.
    ctx->terminating = 1;
    ctx->ending = 1;
    for (sock_service* s = ctx->servList; s != nullptr; s = static_cast<sock_service*>(list_get_next(ctx->servList, s)))
        sock_wake(s);
    SLOG_UNLOCK();

    // No service is added once the context is terminating.
    for (;;) {
        SLOG_LOCK();
        // Only the head is read under the mutex. The wait runs without it, because the service
        // thread needs the mutex to finish.
        sock_service* svc = ctx->servList;
        SLOG_UNLOCK();
        if (svc == nullptr)
            break;
        gs_wait_thread(svc->thread, svc->threadId, GS_INFINITE);
        gs_close_thread(&svc->thread);
        SLOG_LOCK();
        // The service is unlinked and its wake pair and event are released only after its thread
        // has ended. The unique_ptr then deletes it at the end of the pass.
        list_unlink(&ctx->servList, svc);
        net::close_socket(svc->xCalledSock);
        net::close_socket(svc->xCallingSock);
        gs_free_event_sem(svc->event);
        SLOG_UNLOCK();
        std::unique_ptr<sock_service> owned(svc);
    }
    SLOG_LOCK();
    // The context leaves the process list last. From then on, sockStart may fill it again.
    list_unlink(&s_ctxList, ctx);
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
            // Pointer and id pairs are collected first, because fun may close or free sockets and
            // so change the list. Each pair is looked up again before use and skipped if it is
            // gone or its id no longer matches.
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
                // The use held around fun and sockClose keeps a sockFree made inside them from
                // releasing the memory while the socket is still being touched here.
                SockUse use(gs);
                // Only a socket that is still open is closed. A socket that fun closed itself is
                // left as is.
                if (fun(gs) != 0 && gs->sockState != GS_STATE_CLOSED) {
                    SOCK_NERR(gs->noLog, "%s: %s, closing socket.", gs->name, reason != nullptr ? reason : "");
                    sockClose(gs);
                }
            }
        }
    }
    SLOG_UNLOCK();
}
