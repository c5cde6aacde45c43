// Generic sockets: closing a socket (its queued buffers, its listener, its
// service and the disconnect callback) and freeing it.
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

// Stores the reason before closing so the disconnect callback can read it from disconnectReason.
// On a socket that is already closed the new reason is still stored, but no second callback
// follows.
void gensock2_internal::sock_close_with(GEN_SOCK* gs, int32_t reason)
{
    gs->disconnectReason = reason;
    sockClose(gs);
}

// ---------------------------------------------------------------- closing and freeing
int sockClose(GEN_SOCK* gs)
{
    if (!GS_ASSERT(gs != nullptr))
        return 1;
    SLOG_LOCK();
    SOCK_FLOW(gs->noLog, "%s: in sockClose()", gs->name);
    // A second sockClose returns 0 here, so no queue is walked and no callback is called again.
    if (gs->sockState == GS_STATE_CLOSED) {
        SLOG_UNLOCK();
        return 0;
    }
    {
        // While this use is held, inUse stays above zero, so sock_release will not free the
        // memory. This covers a sockFree made from a callback below, typically the disconnect
        // callback.
        SockUse use(gs);
        // The state is set to closed before any callback runs, so a sockClose made from one of
        // them returns at the check above. The service is woken so it stops waiting on the handle
        // closed next.
        gs->sockState = GS_STATE_CLOSED;
        if (gs->serv != nullptr)
            sock_wake(gs->serv);
        net::close_socket(gs->hSock);
        gs->hSock = net::INVALID_SOCKET;

        // Received buffers of this socket still waiting in the context's queue.
        sock_ctx* ctx = gs->ctx;
        // next is read before b is unlinked, because following the list from an unlinked buffer
        // would no longer work. Only buffers whose pSock is this socket are taken out and counted
        // off.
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
        // A partly received message goes to uSockRx with rxComplete 0 and then belongs to the
        // user. Without uSockRx it is freed through uSockRxBufFree instead.
        if (GEN_SOCK_DATA* half = gs->rxMsg) {
            gs->rxMsg = nullptr;
            half->rxComplete = 0;
            if (gs->sockParams.uSockRx != nullptr)
                gs->sockParams.uSockRx(gs, half);
            else if (gs->sockParams.uSockRxBufFree != nullptr)
                gs->sockParams.uSockRxBufFree(gs, half);
        }
        // Clearing listenSock first means the listener is counted down at most once. The zero
        // check keeps numActive from wrapping below 0.
        if (GEN_SOCK* listener = gs->listenSock) {
            gs->listenSock = nullptr;
            if (listener->numActive > 0)
                listener->numActive--;
            sock_release(listener); // a listener whose free waited for its accepted sockets
        }
        // Once unlinked, a service's find_on_service lookup no longer finds this socket, so a
        // service that was waiting skips it.
        if (sock_service* svc = gs->serv) {
            list_unlink(&svc->sockList, gs);
            svc->numSocks--;
            gs->serv = nullptr;
        }
        // disconnectNotified limits the disconnect callback to one call per socket. When
        // secDisconnectProc is set it is called instead of uSockDisconnect, not as well.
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
    // An open socket is refused with 1; the user must close it (sockClose) first.
    if (gs->sockState != GS_STATE_CLOSED) {
        SOCK_ERR(gs->noLog, "%s: socket state not closed, can't free", gs->name);
        SLOG_UNLOCK();
        return 1;
    }
    // freePending makes a repeated sockFree a no-op. The transmit queue is flushed with a use
    // held, as sock_flush requires. sock_release then frees the socket at once unless a use is
    // still held or a listener still has accepted sockets; in that case the last sockClose or the
    // end of the layer's use frees it.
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
