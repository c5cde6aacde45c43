// Records and helpers shared by the files of the log-viewer channel: the
// outgoing message, the connection record with its use count, the seal's key
// table, and the steps that connecting, sending and receiving share. Only the
// channel's own files include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "runtime/gensock2.h"
#include "runtime/slog.h"
#include "runtime/slogipc.h"

namespace slogipc_internal {

constexpr uint32_t DEST_BITS = LOG_MEM_EN | LOG_FILE_EN | LOG_IPC_LISTEN_EN | LOG_IPC_CALL_EN;

enum class MsgKind : uint8_t {
    Line,    // droppable
    Notice,  // counts dropped lines; travels with the lines
    Control, // replies, connect messages, heartbeats: ahead of the lines
};

struct OutMsg {
    GEN_SOCK_DATA d{};
    std::vector<uint8_t> buf;
    MsgKind kind = MsgKind::Line;
    int32_t type = -1; // frame type; -1 for raw text
    uint32_t dropped = 0;
    int32_t bodyOffset = 0;
};

void put_be32(uint8_t* p, uint32_t v);
uint32_t get_be32(const uint8_t* p);
void put_le32(uint8_t* p, uint32_t v);

struct KeyTable {
    uint32_t keys[SLOGIPC_MAX_KEYS][4];
    int count = 0;
};

void xtea_encode(const uint32_t key[4], uint32_t& v0, uint32_t& v1);
void check_words(uint32_t crc, uint32_t time, uint32_t keyIndex, uint32_t& reversed, uint32_t& ordered);
bool load_keys(const log_ctrl* lc, KeyTable& table);
uint32_t now_seconds();

} // namespace slogipc_internal

struct slogipc_conn {
    slogipc_conn* next = nullptr;
    log_ctrl* lc = nullptr;
    GEN_SOCK* sock = nullptr;
    uint32_t id = 0;
    int32_t sealMode = 0; // 0 plain, 2 sealed, -1 taken from the first frame received
    int32_t hdrLen = SLOGIPC_HDR_LEN;
    uint32_t magic = SLOGIPC_MAGIC;
    uint8_t open = 1; // 1 open, 2 closing
    uint8_t delivery = 0;
    uint32_t nextKey = 0;
    std::deque<std::unique_ptr<slogipc_internal::OutMsg>> queue;
    int32_t busy = 0;
    bool gone = false;
};

namespace slogipc_internal {

void conn_release(slogipc_conn* c);

// Keeps a connection record while a caller works on it.
class ConnUse {
public:
    explicit ConnUse(slogipc_conn* c) : c_(c) { ++c_->busy; }
    ~ConnUse() { conn_release(c_); }
    ConnUse(const ConnUse&) = delete;
    ConnUse& operator=(const ConnUse&) = delete;

private:
    slogipc_conn* c_;
};

// While alive, the block's destinations and the line hook are off, so that
// nothing logged meanwhile comes back into the channel.
class Suspend {
public:
    explicit Suspend(log_ctrl* lc) : lc_(lc), bits_(lc->logCtrl & DEST_BITS), hook_(slog_line_hook)
    {
        lc_->logCtrl &= ~DEST_BITS;
        slog_line_hook = nullptr;
    }
    ~Suspend()
    {
        lc_->logCtrl |= bits_;
        slog_line_hook = hook_;
    }
    Suspend(const Suspend&) = delete;
    Suspend& operator=(const Suspend&) = delete;

private:
    log_ctrl* lc_;
    uint32_t bits_;
    slog_line_hook_fun hook_;
};

slogipc_conn* conn_of_sock(log_ctrl* lc, const GEN_SOCK* gs);
log_ctrl* block_of(const GEN_SOCK* gs);
bool set_conn_kind(const log_ctrl* lc, slogipc_conn* c);
bool write_seal(slogipc_conn* c, uint8_t* frame);
bool verify_seal(const log_ctrl* lc, const uint8_t* hdr);
std::unique_ptr<OutMsg> make_frame(slogipc_conn* c, int32_t type, const void* body, int32_t len, MsgKind kind);
std::unique_ptr<OutMsg> make_raw(const void* bytes, size_t len, MsgKind kind);
void queue_line(slogipc_conn* c, std::unique_ptr<OutMsg> m);
void queue_control(slogipc_conn* c, std::unique_ptr<OutMsg> m);
void drain(slogipc_conn* c);
void on_hunt(GEN_SOCK* gs, int32_t* huntState, uint8_t* hdr, int32_t hdrLen, int32_t* dataLenOut);
void on_rx_alloc(GEN_SOCK*, int32_t dataLen, GEN_SOCK_DATA** msgOut);
void on_rx_free(GEN_SOCK*, GEN_SOCK_DATA* msg);
void on_rx(GEN_SOCK* gs, GEN_SOCK_DATA* msg);
int reply_locked(GEN_SOCK* sock, uint32_t connId, int32_t type, int32_t len, const void* body);

extern slogipc_cmd* pendingCmd; // under the log mutex

} // namespace slogipc_internal
