// Generic sockets: sending, queueing, draining and flushing.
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

// ---------------------------------------------------------------- sending
static bool transient_tx_error(int rc)
{
    return rc == net::ERR_WOULDBLOCK || rc == EINTR || rc == net::ERR_INPROGRESS || rc == net::ERR_NOBUFS ||
           rc == ETIMEDOUT;
}

static int sock_tx_once(GEN_SOCK* gs, GEN_SOCK_DATA* msg, int32_t* bytesSent);

int _sockTx(GEN_SOCK* gs, GEN_SOCK_DATA* msg, int32_t* bytesSent)
{
    // A failed check is logged through gs_assert_failed. Builds with NDEBUG then return 1 here,
    // and other builds abort in the default handler.
    if (!GS_ASSERT(gs != nullptr && msg != nullptr && bytesSent != nullptr))
        return 1;
    *bytesSent = 0;
    // Here dataLen is the count still to send and bytesSent is the offset already sent. *bytesSent
    // is zeroed first, so a rejected message reports 0.
    if (!GS_ASSERT(msg->dataLen >= 0 && msg->bytesSent >= 0 && (msg->dataLen == 0 || msg->data != nullptr)))
        return 1;
    // The log mutex is taken before the socket use and released after its scope ends, so the
    // SockUse destructor also runs under the mutex.
    SLOG_LOCK();
    int result = 0;
    {
        SockUse use(gs);
        result = sock_tx_once(gs, msg, bytesSent);
    }
    SLOG_UNLOCK();
    return result;
}

// The body of _sockTx. Caller holds the log mutex and a use of the socket.
static int sock_tx_once(GEN_SOCK* gs, GEN_SOCK_DATA* msg, int32_t* bytesSent)
{
    const int32_t len = msg->dataLen;
    SOCK_FLOW(gs->noLog, "%s: _sockTx() request to send %d bytes", gs->name, static_cast<int>(len));
    size_t sent = 0;
    // Sending starts at the message's offset. For example, after 60 of 100 bytes went out,
    // bytesSent is 60 and dataLen is 40, so this sends data+60 for 40 bytes.
    int rc = net::send_bytes(gs->hSock, msg->data + msg->bytesSent, static_cast<size_t>(len), sent);
    int result = 0;
    if (rc == 0) {
        SOCK_FLOW(gs->noLog, "%s: _sockTx() sent %d vs. %d requested", gs->name, static_cast<int>(sent),
                  static_cast<int>(len));
        *bytesSent = static_cast<int32_t>(sent);
        // lastActivity moves only when bytes actually left.
        if (sent > 0)
            gs->lastActivity = stime_elapsed_ms();
        // A short write is not an error. The function returns 0 with the partial count and marks
        // the socket as having data pending.
        if (static_cast<int32_t>(sent) < len) {
            gs->txPending = 1;
            if (gs->serv != nullptr)
                sock_wake(gs->serv);
        }
    } else if (transient_tx_error(rc)) {
        // The transient errors listed in transient_tx_error also return 0, with *bytesSent left at
        // 0, so the caller keeps the whole message for a later attempt.
        SOCK_NERR(gs->noLog, "%s: _sockTx sent 0, error (%d), no send buffers?", gs->name, rc);
        gs->txPending = 1;
        if (gs->serv != nullptr)
            sock_wake(gs->serv);
    } else {
        SOCK_ERR(gs->noLog, "%s: socket send() error (%d)", gs->name, rc);
        // Any other error closes the socket only while it is connected, and returns 1 either way.
        if (gs->sockState == GS_STATE_CONNECTED)
            sock_close_with(gs, GS_DISCONNECT_SEND_FAILURE);
        result = 1;
    }
    return result;
}

// One send of what the message still holds; advances it. Caller holds the log mutex.
static int sock_send_msg(GEN_SOCK* gs, GEN_SOCK_DATA* msg)
{
    int32_t sent = 0;
    // A security send hook, when set, replaces the plain send and must fill sent the same way.
    int rc = gs->sockParams.sec.secTxProc != nullptr ? gs->sockParams.sec.secTxProc(gs, msg, &sent)
                                                     : _sockTx(gs, msg, &sent);
    // The message advances only by a count that fits what remains. For 40 remaining, 25 moves the
    // offset by 25 and leaves 15; a reported 50 leaves the message unchanged.
    if (sent > 0 && sent <= msg->dataLen) {
        msg->bytesSent += sent;
        msg->dataLen -= sent;
    }
    return rc;
}

// Makes one send attempt with no queueing. A return of 0 with dataLen still above 0 means the
// caller must send the rest itself.
int sockTx(GEN_SOCK* gs, GEN_SOCK_DATA* msg)
{
    if (!GS_ASSERT(gs != nullptr && msg != nullptr))
        return 1;
    SLOG_LOCK();
    if (gs->sockState != GS_STATE_CONNECTED) {
        SOCK_ERR(gs->noLog, "%s: sockTx() failed, socket not connected sockState=%d", gs->name,
                 static_cast<int>(gs->sockState));
        SLOG_UNLOCK();
        return 1;
    }
    int rc;
    {
        SockUse use(gs);
        rc = sock_send_msg(gs, msg);
        // numSent counts whole messages, so it only grows once nothing is left.
        if (rc == 0 && msg->dataLen == 0)
            gs->numSent++;
    }
    SLOG_UNLOCK();
    return rc;
}

// Caller holds the log mutex and a use of the socket.
int gensock2_internal::sock_drain(GEN_SOCK* gs)
{
    // Sends the head message until the queue is empty, a send stops short, or the socket leaves
    // the connected state.
    while (gs->txQueue != nullptr && gs->sockState == GS_STATE_CONNECTED) {
        GEN_SOCK_DATA* msg = gs->txQueue;
        if (sock_send_msg(gs, msg) != 0) {
            SOCK_ERR(gs->noLog, "%s: sockTx() failed, emptying send queue.", gs->name);
            // A failed send discards the entire queue, not just the head message, and reports 1.
            sock_flush(gs);
            return 1;
        }
        // The partly sent head stays first with bytesSent above 0. sockTxQueueFirst relies on this
        // to keep urgent messages behind it.
        if (msg->dataLen > 0)
            return 0; // the rest goes once the socket is writable
        gs->numSent++;
        list_unlink(&gs->txQueue, msg);
        // countedInQueue stops a message from being subtracted twice. A zero count is logged
        // rather than wrapped below zero.
        if (msg->countedInQueue) {
            msg->countedInQueue = 0;
            if (gs->txCount == 0)
                SOCK_ERR(gs->noLog, "%s: tx queue count invalid.", gs->name);
            else
                gs->txCount--;
        }
        // The dequeued message is handed to the free hook when one is set; otherwise it is not
        // released here.
        if (gs->sockParams.uSockTxBufFree != nullptr)
            gs->sockParams.uSockTxBufFree(gs, msg);
    }
    return 0;
}

// The message belongs to the queue from here on, and is freed through the hook if the socket is
// not connected. With first set, given queue A (partly sent) then B, a new C lands between them as
// A, C, B.
int sockTxQueueFirst(GEN_SOCK* gs, GEN_SOCK_DATA* msg, int first)
{
    if (!GS_ASSERT(gs != nullptr && msg != nullptr))
        return 1;
    SLOG_LOCK();
    int rc;
    {
        SockUse use(gs);
        if (gs->sockState != GS_STATE_CONNECTED) {
            SOCK_ERR(gs->noLog, "%s: sockTx() failed, socket not connected sockState=%d", gs->name,
                     static_cast<int>(gs->sockState));
            if (gs->sockParams.uSockTxBufFree != nullptr)
                gs->sockParams.uSockTxBufFree(gs, msg);
            rc = 1;
        } else {
            msg->countedInQueue = 1;
            gs->txCount++;
            if (!first || gs->txQueue == nullptr)
                list_add_last(&gs->txQueue, msg);
            else if (gs->txQueue->bytesSent > 0)
                list_add_node_after(gs->txQueue, msg); // never split a message already under way
            else
                list_add_first(&gs->txQueue, msg);
            // Returns the drain result, which is 0 even when the new message is only partly sent.
            rc = sock_drain(gs);
        }
    }
    SLOG_UNLOCK();
    return rc;
}

int sockTxQueue(GEN_SOCK* gs, GEN_SOCK_DATA* msg)
{
    return sockTxQueueFirst(gs, msg, 0);
}

// Pushes out whatever is queued, for example once the socket becomes writable again.
int sockTxDrain(GEN_SOCK* gs)
{
    if (!GS_ASSERT(gs != nullptr))
        return 1;
    SLOG_LOCK();
    int rc;
    {
        SockUse use(gs);
        rc = sock_drain(gs);
    }
    SLOG_UNLOCK();
    return rc;
}

int sockTxFlush(GEN_SOCK* gs)
{
    if (!GS_ASSERT(gs != nullptr))
        return 1;
    SLOG_LOCK();
    {
        SockUse use(gs);
        // Always returns 0, whatever the queue held.
        sock_flush(gs);
    }
    SLOG_UNLOCK();
    return 0;
}

int32_t sockTxCount(GEN_SOCK* gs)
{
    if (!GS_ASSERT(gs != nullptr))
        return 0;
    SLOG_LOCK();
    // Reads the count under the log mutex only, without a socket use, and returns 0 for a null
    // socket.
    int32_t n = gs->txCount;
    SLOG_UNLOCK();
    return n;
}
