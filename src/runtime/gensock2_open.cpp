// Generic sockets: allocating a socket, listening and calling, and the
// steps that give up on a socket the layer was setting up.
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

// Creates generic sockets. sock_alloc builds and configures a GEN_SOCK around a platform socket
// the caller already made. sockInitListen and sockInitCalling use it to open a listening or an
// outgoing TCP socket and hand it to a service thread through sock_add_to_service. Both entry
// points work under the log mutex and hold a SockUse on the new socket for the rest of the setup.
// sock_discard and sock_refused are the two ways to give up on a socket during setup.
// sock_connect_cb picks between the security layer's connect hook and the user's indication or
// confirmation callback.
static const char* const thisFileName = __FILE__;

using namespace gensock2_internal;

// Process-wide, under the log mutex.
static uint32_t s_sockId = 0;

// ---------------------------------------------------------------- allocation
// Caller holds the log mutex. On failure the platform socket is left to the caller.
GEN_SOCK* gensock2_internal::sock_alloc(sock_ctx* ctx, const GEN_SOCK_PARAM* params, net::Socket fd, int32_t role, int32_t state)
{
    int32_t hdrSize = params->hdrSize;
    int32_t hdrAllocSize = params->hdrAllocSize;
    // hdrSize must be at least 1 and both sizes at most GS_MAX_HDR_ALLOC_SIZE. A hdrAllocSize
    // below hdrSize passes this check and is raised just after, e.g. hdrSize 6 with hdrAllocSize 0
    // becomes 6 and 6.
    if (hdrSize < 1 || hdrSize > GS_MAX_HDR_ALLOC_SIZE || hdrAllocSize > GS_MAX_HDR_ALLOC_SIZE) {
        SOCK_ERR(ctx->noLog, "%s: invalid header size, hdrSize=%d hdrAllocSize=%d (maximum %d)", ctx->name,
                 static_cast<int>(hdrSize), static_cast<int>(hdrAllocSize), static_cast<int>(GS_MAX_HDR_ALLOC_SIZE));
        return nullptr;
    }
    if (hdrAllocSize < hdrSize) {
        hdrAllocSize = hdrSize;
        SOCK_FLOW(ctx->noLog, "Setting hdrAllocSize = %d", static_cast<int>(hdrAllocSize));
    }
    // CHK_CALLOC zero-fills the structure, so each field not set below starts as zero bytes,
    // including inUse and rxCount.
    auto* gs = static_cast<GEN_SOCK*>(CHK_CALLOC(1, sizeof(GEN_SOCK)));
    if (gs == nullptr) {
        SOCK_ERR(ctx->noLog, "%s: could not allocate GEN_SOCK", ctx->name);
        return nullptr;
    }
    // Ids wrap around but skip zero: after 4294967295 the next id is 1. The service thread saves
    // this id next to the pointer and passes both when it looks a socket up again.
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
    // Receiving starts in the header-wait state, reading hdrSize bytes into the socket's own
    // header buffer.
    gs->rxBuf = gs->hdrBuf;
    gs->rxExpected = hdrSize;
    // The name is the context name, the id padded to at least five digits, and an L for a
    // listener, e.g. id 42 on a listener gives "sockId=00042L".
    std::snprintf(gs->name, sizeof gs->name, "%s sockId=%5.5" PRIu32 "%s", ctx->name, gs->sockId,
                  role == GS_ROLE_LISTENING ? "L" : "");

    const GEN_SOCK_PARAM& p = gs->sockParams;
    // Options are set only when the parameters ask for it. A listener gets only address reuse,
    // while the other sockets get no-delay and keep-alive, plus buffer sizes when those are
    // positive. Failures are ORed together and logged once, and setup carries on.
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
    // Each socket the layer allocates is made non-blocking, which is why connect and recv can
    // report would-block.
    net::set_nonblocking(fd);
    SOCK_FLOW(gs->noLog, "%s: allocated GEN_SOCK 0x%p, socket=%d.", gs->name, static_cast<void*>(gs), fd);
    return gs;
}

// Closes and frees a socket that failed while the layer set it up.
void gensock2_internal::sock_discard(GEN_SOCK* gs, int32_t reason)
{
    // An earlier, more specific reason is kept; the given reason only fills an unknown one.
    if (gs->disconnectReason == GS_DISCONNECT_UNKNOWN)
        gs->disconnectReason = reason;
    sockClose(gs);
    sockFree(gs);
}

int gensock2_internal::sock_connect_cb(GEN_SOCK* gs, bool indication)
{
    // A security connect hook, when set, replaces both user callbacks. With neither set, the
    // connection counts as accepted and 0 is returned.
    if (gs->sockParams.sec.secConnectProc != nullptr)
        return gs->sockParams.sec.secConnectProc(gs);
    gs_connect_fun fun = indication ? gs->sockParams.uSockConnectInd : gs->sockParams.uSockConnectConf;
    return fun != nullptr ? fun(gs) : 0;
}

// A connect callback refused: close with reason 2 (unless set) and free.
void gensock2_internal::sock_refused(GEN_SOCK* gs)
{
    // A socket already in the closed state is freed without another close.
    if (gs->sockState != GS_STATE_CLOSED) {
        if (gs->disconnectReason == GS_DISCONNECT_UNKNOWN)
            gs->disconnectReason = GS_DISCONNECT_USR_REFUSED;
        sockClose(gs);
    }
    sockFree(gs);
}

// ---------------------------------------------------------------- listening and calling
int sockInitListen(sock_ctx* ctx, const GEN_SOCK_PARAM* params, uint16_t port, uint32_t maxActive, GEN_SOCK** pSockOut)
{
    // Returns 1 for a bad argument, a terminating context or a failed allocation, and the platform
    // error when the socket cannot be created. Otherwise it returns the bind, listen or add
    // result; *pSockOut is written only on success.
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
        // On failure sock_alloc leaves the platform socket to the caller, so it is closed here.
        net::close_socket(fd);
        SLOG_UNLOCK();
        return 1;
    }
    SOCK_FLOW(gs->noLog, "%s: initializing listen socket", gs->name);
    int result = 0;
    {
        // The use keeps the GEN_SOCK counted while sock_discard may free it inside this scope.
        // When the scope ends the count drops, and sock_release runs if it reaches zero.
        SockUse use(gs);
        gs->maxActive = maxActive;
        result = net::bind_ipv4(fd, gs->sockParams.listenAddr, port);
        if (result != 0) {
            SOCK_ERR(gs->noLog, "%s: listen socket bind() error on port=%u, errno=%d %s", gs->name,
                     static_cast<unsigned>(port), result, result == net::ERR_ADDRINUSE ? "(port in use)" : "");
            // A bind failure, like a listen failure below, marks the socket FAILED LISTEN and
            // discards it with no specific reason.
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
    // A non-numeric host fails parse_ipv4 and goes to the resolver. A lookup failure is reported
    // only after the socket exists, so it is logged under the socket's name and closed with the
    // connect-failed reason.
    int lookupRc = net::parse_ipv4(host, addr);
    if (lookupRc != 0)
        lookupRc = net::resolve_ipv4(host, addr);

    // Everything from here on runs under the log mutex, which is released on each return path.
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
            // The socket is non-blocking, so connect usually reports would-block or in-progress
            // rather than success.
            rc = net::connect_ipv4(fd, addr, port);
            // Connected at once: the state and active time are set, the socket joins a service,
            // and then the confirmation callback runs. A refusal frees the socket and returns 1
            // with *pSockOut unset.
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
                // Still connecting: the socket stays in the calling state and is returned at once.
                // The service thread polls it for writability, and sock_connect_done finishes the
                // connect.
                result = sock_add_to_service(gs);
                if (result != 0)
                    sock_discard(gs, GS_DISCONNECT_INTERNAL_ERROR);
                else
                    *pSockOut = gs;
            } else {
                // Any other connect error discards the socket with the connect-failed reason and
                // returns 1.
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
