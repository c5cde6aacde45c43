// State and helpers shared by the generic socket layer's files: the service
// control, the use count that keeps a socket's memory, and the steps that
// opening, sending, closing and the service thread share. Only the layer's own
// files include this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gensock2.h"
#include "runtime/glbsem.h"
#include "runtime/slog.h"

// noLog: the socket is the log viewer's own, whose lines must not come back into it.
#define SOCK_ERR(noLog, ...) SLOG_BIT((noLog) ? 0u : SocketLogMask, SOCK_LOG_ERR_MASK, SOCK_LOG_ERR, __VA_ARGS__)
#define SOCK_NERR(noLog, ...) SLOG_BIT((noLog) ? 0u : SocketLogMask, SOCK_LOG_NERR_MASK, SOCK_LOG_NERR, __VA_ARGS__)
#define SOCK_FLOW(noLog, ...) SLOG_BIT((noLog) ? 0u : SocketLogMask, SOCK_LOG_FLOW_MASK, SOCK_LOG_FLOW, __VA_ARGS__)

// Service control: one per service thread.
struct sock_service {
    DBL_LNK l;
    int32_t numSocks = 0;
    GEN_SOCK* sockList = nullptr;
    double lastIdleCheck = 0;
    GS_EVENT event = nullptr;
    GS_THREAD thread;
    uint32_t threadId = 0;
    net::Socket xCalledSock = net::INVALID_SOCKET;  // written to wake the thread
    net::Socket xCallingSock = net::INVALID_SOCKET; // watched by the thread
    sock_ctx* ctx = nullptr;
};

constexpr uint32_t IDLE_CHECK_PERIOD_MS = 30000;
constexpr uint32_t EMPTY_SERVICE_WAIT_MS = 10000;
constexpr uint32_t POLL_FAILED_WAIT_MS = 1000;
constexpr int WAKE_READ_MAX = 100;
// Bytes read from one socket per round before the others get their turn; what
// is left is still readable in the next round.
constexpr size_t RX_ROUND_BUDGET = 256 * 1024;

namespace gensock2_internal {

int64_t now_seconds();
void sock_release(GEN_SOCK* gs);

// Keeps a socket's memory while the layer works on it.
class SockUse {
public:
    explicit SockUse(GEN_SOCK* gs) : gs_(gs) { ++gs_->inUse; }
    ~SockUse()
    {
        if (--gs_->inUse == 0)
            sock_release(gs_);
    }
    SockUse(const SockUse&) = delete;
    SockUse& operator=(const SockUse&) = delete;

private:
    GEN_SOCK* gs_;
};

GEN_SOCK* find_on_service(sock_service* svc, GEN_SOCK* ptr, uint32_t id);
void sock_wake(sock_service* svc);
// Caller holds the log mutex.
void sock_read_wakeup(sock_service* svc);
unsigned sock_service_thread(void* arg);
int sock_add_to_service(GEN_SOCK* gs);
GEN_SOCK* sock_alloc(sock_ctx* ctx, const GEN_SOCK_PARAM* params, net::Socket fd, int32_t role, int32_t state);
void sock_discard(GEN_SOCK* gs, int32_t reason);
int sock_connect_cb(GEN_SOCK* gs, bool indication);
void sock_refused(GEN_SOCK* gs);
void sock_close_with(GEN_SOCK* gs, int32_t reason);
void sock_flush(GEN_SOCK* gs);
int sock_drain(GEN_SOCK* gs);

struct PollEntry {
    GEN_SOCK* gs;
    uint32_t sockId;
};

} // namespace gensock2_internal
