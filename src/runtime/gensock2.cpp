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

// ---------------------------------------------------------------- send queue
// Caller holds the log mutex and a use of the socket.
void gensock2_internal::sock_flush(GEN_SOCK* gs)
{
    while (GEN_SOCK_DATA* msg = static_cast<GEN_SOCK_DATA*>(list_get_first(&gs->txQueue))) {
        msg->countedInQueue = 0;
        if (gs->sockParams.uSockTxBufFree != nullptr)
            gs->sockParams.uSockTxBufFree(gs, msg);
    }
    gs->txCount = 0;
}

// ---------------------------------------------------------------- peers, received buffers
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
