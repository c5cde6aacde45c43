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
#include "runtime/stime.h"
#include "runtime/time_str.h"

static const char* const thisFileName = __FILE__;

namespace {

constexpr uint32_t DEST_BITS = LOG_MEM_EN | LOG_FILE_EN | LOG_IPC_LISTEN_EN | LOG_IPC_CALL_EN;
constexpr int END_WAIT_MS = 5000;
constexpr uint32_t END_SLEEP_MS = 20;
constexpr const char* CAP_EDIT = "|EDIT_LOGCFG|";
constexpr const char* CAP_SEV = "SEV|";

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

struct RxMsg {
    GEN_SOCK_DATA d{};
    std::vector<uint8_t> buf;
};

void put_be32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t get_be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// ---------------------------------------------------------------- seal
struct CrcTable {
    uint32_t v[256];
    constexpr CrcTable() : v()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};
constexpr CrcTable crcTable;

constexpr uint32_t XTEA_DELTA = 0x9E3779B9u;
constexpr int XTEA_CYCLES = 32;

void xtea_encode(const uint32_t key[4], uint32_t& v0, uint32_t& v1)
{
    uint32_t sum = 0;
    for (int i = 0; i < XTEA_CYCLES; ++i) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        sum += XTEA_DELTA;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    }
}

void xtea_decode(const uint32_t key[4], uint32_t& v0, uint32_t& v1)
{
    uint32_t sum = XTEA_DELTA * static_cast<uint32_t>(XTEA_CYCLES);
    for (int i = 0; i < XTEA_CYCLES; ++i) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        sum -= XTEA_DELTA;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    }
}

// The two check words of the seal's first three words: bytes of each word
// last to first, then in their order.
void check_words(uint32_t crc, uint32_t time, uint32_t keyIndex, uint32_t& reversed, uint32_t& ordered)
{
    uint8_t b[12];
    put_le32(b, crc);
    put_le32(b + 4, time);
    put_le32(b + 8, keyIndex);
    reversed = slogipc_crc32(b, sizeof b);
    put_be32(b, crc);
    put_be32(b + 4, time);
    put_be32(b + 8, keyIndex);
    ordered = slogipc_crc32(b, sizeof b);
}

struct KeyTable {
    uint32_t keys[SLOGIPC_MAX_KEYS][4];
    int count = 0;
};

// The block's key table; false when there is no usable table.
bool load_keys(const log_ctrl* lc, KeyTable& table)
{
    table.count = 0;
    return slogipc_parse_keys(lc->ipcSealKeys, table.keys, SLOGIPC_MAX_KEYS, &table.count) && table.count > 0;
}

uint32_t now_seconds()
{
    int32_t usec = 0;
    return static_cast<uint32_t>(get_utc_time_now(&usec));
}

} // namespace

// ---------------------------------------------------------------- connection records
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
    std::deque<std::unique_ptr<OutMsg>> queue;
    int32_t busy = 0;
    bool gone = false;
};

namespace {

void conn_release(slogipc_conn* c)
{
    if (--c->busy == 0 && c->gone)
        std::unique_ptr<slogipc_conn> owned(c);
}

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

// The block's connections at one moment, each kept while the snapshot lives.
class ConnSnapshot {
public:
    explicit ConnSnapshot(log_ctrl* lc)
    {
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
            channelList[i] = channelList[--channelCount];
            channelList[channelCount] = nullptr;
            return;
        }
}

// The open connection of a socket in any running channel (connId 0: any id).
slogipc_conn* find_conn(const GEN_SOCK* gs, uint32_t connId)
{
    for (int i = 0; i < channelCount; ++i)
        for (slogipc_conn* c = channelList[i]->ipc.connList; c != nullptr; c = c->next)
            if (c->sock == gs && (connId == 0 || c->id == connId) && conn_usable(c))
                return c;
    return nullptr;
}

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

// ---------------------------------------------------------------- messages
std::unique_ptr<OutMsg> new_msg(size_t size, MsgKind kind, int32_t type)
{
    auto m = std::make_unique<OutMsg>();
    m->buf.resize(size);
    m->kind = kind;
    m->type = type;
    m->d.data = m->buf.data();
    m->d.dataLen = static_cast<int32_t>(size);
    m->d.usr = m.get();
    return m;
}

// Writes the seal of a sealed frame whose 12 header bytes are in place.
bool write_seal(slogipc_conn* c, uint8_t* frame)
{
    KeyTable table;
    if (!load_keys(c->lc, table))
        return false;
    const uint32_t k = c->nextKey % static_cast<uint32_t>(table.count);
    c->nextKey = (k + 1) % static_cast<uint32_t>(table.count);
    const uint32_t crc = slogipc_crc32(frame, SLOGIPC_HDR_LEN);
    const uint32_t t = now_seconds();
    uint32_t reversed = 0;
    uint32_t ordered = 0;
    check_words(crc, t, k, reversed, ordered);
    uint8_t* s = frame + SLOGIPC_HDR_LEN;
    put_be32(s, crc);
    put_be32(s + 4, t);
    put_be32(s + 8, k);
    put_be32(s + 12, reversed);
    put_be32(s + 16, ordered);
    xtea_encode(table.keys[k], reversed, ordered);
    put_be32(s + 20, reversed);
    put_be32(s + 24, ordered);
    return true;
}

// A frame for the connection; null when a sealed frame cannot be sealed.
std::unique_ptr<OutMsg> make_frame(slogipc_conn* c, int32_t type, const void* body, int32_t len, MsgKind kind)
{
    const bool sealed = c->sealMode == 2;
    const int32_t hdrLen = sealed ? SLOGIPC_SEALED_HDR_LEN : SLOGIPC_HDR_LEN;
    auto m = new_msg(static_cast<size_t>(hdrLen) + static_cast<size_t>(len), kind, type);
    uint8_t* p = m->buf.data();
    put_be32(p, sealed ? SLOGIPC_MAGIC_SEALED : SLOGIPC_MAGIC);
    put_be32(p + 4, static_cast<uint32_t>(type));
    put_be32(p + 8, static_cast<uint32_t>(len));
    // Lines and dropped-lines notices carry an unused seal area.
    if (sealed && type != SLOGIPC_MSG_LINE && type != SLOGIPC_MSG_DROPPED && !write_seal(c, p))
        return nullptr;
    if (len > 0)
        std::memcpy(p + hdrLen, body, static_cast<size_t>(len));
    m->bodyOffset = hdrLen;
    return m;
}

std::unique_ptr<OutMsg> make_raw(const void* bytes, size_t len, MsgKind kind)
{
    auto m = new_msg(len, kind, -1);
    if (len > 0)
        std::memcpy(m->buf.data(), bytes, len);
    return m;
}

void set_raw_notice_text(OutMsg* m)
{
    char text[64];
    int n = std::snprintf(text, sizeof text, "\r\n*** %" PRIu32 " log lines dropped ***", m->dropped);
    m->buf.assign(text, text + n);
    m->d.data = m->buf.data();
    m->d.dataLen = n;
}

std::unique_ptr<OutMsg> make_notice(slogipc_conn* c)
{
    std::unique_ptr<OutMsg> m;
    if (c->lc->ipc.smartMode) {
        uint8_t count[4];
        put_be32(count, 1);
        m = make_frame(c, SLOGIPC_MSG_DROPPED, count, 4, MsgKind::Notice);
    } else {
        m = new_msg(0, MsgKind::Notice, -1);
    }
    if (m) {
        m->dropped = 1;
        if (!c->lc->ipc.smartMode)
            set_raw_notice_text(m.get());
    }
    return m;
}

// One more dropped line on the connection's notice.
void count_dropped(slogipc_conn* c)
{
    if (!c->queue.empty()) {
        OutMsg* last = c->queue.back().get();
        if (last->kind == MsgKind::Notice && last->d.bytesSent == 0) {
            last->dropped++;
            if (last->type == SLOGIPC_MSG_DROPPED)
                put_be32(last->buf.data() + last->bodyOffset, last->dropped);
            else
                set_raw_notice_text(last);
            return;
        }
    }
    if (auto n = make_notice(c))
        c->queue.push_back(std::move(n));
}

void queue_line(slogipc_conn* c, std::unique_ptr<OutMsg> m)
{
    const uint32_t limit = c->lc->ipcMaxQueCount != 0 ? c->lc->ipcMaxQueCount : SLOGIPC_DEF_MAX_QUE_COUNT;
    if (c->queue.size() >= limit)
        count_dropped(c);
    else
        c->queue.push_back(std::move(m));
}

// Behind the replies already at the front, ahead of every queued line.
void queue_control(slogipc_conn* c, std::unique_ptr<OutMsg> m)
{
    auto pos = c->queue.begin();
    if (pos != c->queue.end() && (*pos)->d.bytesSent > 0)
        ++pos;
    while (pos != c->queue.end() && (*pos)->kind == MsgKind::Control)
        ++pos;
    c->queue.insert(pos, std::move(m));
}

// Sends from the front of the queue while the socket takes messages whole.
void drain(slogipc_conn* c)
{
    ConnUse use(c);
    while (!c->gone && !c->queue.empty()) {
        OutMsg* m = c->queue.front().get();
        if (sockTx(c->sock, &m->d) != 0)
            return; // the connection is ending
        if (c->gone || m->d.dataLen > 0)
            return; // the rest goes when the socket is writable
        c->queue.pop_front();
    }
}

// ---------------------------------------------------------------- socket callbacks
log_ctrl* block_of(const GEN_SOCK* gs)
{
    return static_cast<log_ctrl*>(gs->sockParams.usr);
}

void send_connect_messages(log_ctrl* lc, slogipc_conn* c)
{
    if (lc->ipcNoAppId || lc->ipcAppId == nullptr || lc->ipcAppId[0] == '\0')
        return;
    const size_t idLen = std::strlen(lc->ipcAppId);
    if (lc->ipc.smartMode) {
        if (idLen >= static_cast<size_t>(SLOGIPC_MAX_BODY))
            return;
        if (auto m = make_frame(c, SLOGIPC_MSG_APP_ID, lc->ipcAppId, static_cast<int32_t>(idLen), MsgKind::Control))
            queue_control(c, std::move(m));
        if (lc->ipcEditLogCfg != 0) {
            std::string caps = (lc->ipcEditLogCfg & SLOGIPC_EDIT_LOGCFG) ? CAP_EDIT : "";
            if (sev_enabled())
                caps += CAP_SEV;
            if (auto m =
                    make_frame(c, SLOGIPC_MSG_CAPS, caps.data(), static_cast<int32_t>(caps.size()), MsgKind::Control))
                queue_control(c, std::move(m));
        }
    } else {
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
    if (lc == nullptr || lc->ipc.state != 1 || lc->ipc.lc != lc)
        return 1;
    try {
        Suspend suspend(lc);
        auto c = std::make_unique<slogipc_conn>();
        c->lc = lc;
        c->sock = gs;
        if (++lc->ipc.nextConnId == 0)
            ++lc->ipc.nextConnId;
        c->id = lc->ipc.nextConnId;
        if (!set_conn_kind(lc, c.get()))
            return 1;
        if (lc->ipc.smartMode)
            gs->sockParams.hdrSize = c->hdrLen;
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
        if (gs->role == GS_ROLE_CALLING) {
            if (gs == ipc.callingSock)
                ipc.callingSock = nullptr;
            else
                ipc.callGone = 1;
            ipc.nextCallTime = stime_elapsed_ms() + lc->ipcCallingBackoff;
        }
    }
    sockFree(gs);
}

bool verify_seal(const log_ctrl* lc, const uint8_t* hdr)
{
    KeyTable table;
    if (!load_keys(lc, table))
        return false;
    const uint8_t* s = hdr + SLOGIPC_HDR_LEN;
    const uint32_t crc = get_be32(s);
    const uint32_t t = get_be32(s + 4);
    const uint32_t k = get_be32(s + 8);
    const uint32_t reversed = get_be32(s + 12);
    const uint32_t ordered = get_be32(s + 16);
    uint32_t v0 = get_be32(s + 20);
    uint32_t v1 = get_be32(s + 24);
    if (k >= static_cast<uint32_t>(table.count))
        return false;
    xtea_decode(table.keys[k], v0, v1);
    if (v0 != reversed || v1 != ordered)
        return false;
    uint32_t wantReversed = 0;
    uint32_t wantOrdered = 0;
    check_words(crc, t, k, wantReversed, wantOrdered);
    if (wantReversed != reversed || wantOrdered != ordered)
        return false;
    if (crc != slogipc_crc32(hdr, SLOGIPC_HDR_LEN))
        return false;
    const int64_t window = lc->ipcSealTimeWindow > 1 ? lc->ipcSealTimeWindow : 1;
    const int64_t diff = static_cast<int64_t>(now_seconds()) - static_cast<int64_t>(t);
    return diff >= -window && diff <= window;
}

// The header check of a connection's frames, once *hdrSize bytes of a header
// (at least 12) are in hdr: a GS_HUNT_* state; with GS_HUNT_MORE *hdrSize is
// the size wanted now, with GS_HUNT_DONE *dataLenOut the body length.
int32_t hunt_frame(const log_ctrl* lc, slogipc_conn* c, const uint8_t* hdr, int32_t hdrLen, int32_t* hdrSize,
                   int32_t* dataLenOut)
{
    if (hdrLen < SLOGIPC_HDR_LEN)
        return GS_HUNT_DISCARD;
    const uint32_t magic = get_be32(hdr);
    if (c->sealMode < 0 && hdrLen == SLOGIPC_HDR_LEN) {
        // The first frame fixes the kind of the connection.
        if (magic == SLOGIPC_MAGIC_SEALED) {
            c->sealMode = 2;
            c->hdrLen = SLOGIPC_SEALED_HDR_LEN;
            c->magic = SLOGIPC_MAGIC_SEALED;
        } else if (magic == SLOGIPC_MAGIC) {
            c->sealMode = 0;
        } else {
            return GS_HUNT_DISCARD;
        }
    }
    if (hdrLen < c->hdrLen) {
        if (magic != c->magic)
            return GS_HUNT_DISCARD;
        *hdrSize = c->hdrLen;
        return GS_HUNT_MORE;
    }
    const uint32_t type = get_be32(hdr + 4);
    const uint32_t len = get_be32(hdr + 8);
    if (magic != c->magic || hdrLen != c->hdrLen || len >= static_cast<uint32_t>(SLOGIPC_MAX_BODY))
        return GS_HUNT_DISCARD;
    if (c->sealMode == 2 && type != static_cast<uint32_t>(SLOGIPC_MSG_LINE) &&
        type != static_cast<uint32_t>(SLOGIPC_MSG_DROPPED) && !verify_seal(lc, hdr))
        return GS_HUNT_ERROR; // closes the connection
    *dataLenOut = static_cast<int32_t>(len);
    return GS_HUNT_DONE;
}

void on_hunt(GEN_SOCK* gs, int32_t* huntState, uint8_t* hdr, int32_t hdrLen, int32_t* dataLenOut)
{
    log_ctrl* lc = block_of(gs);
    slogipc_conn* c = lc != nullptr && lc->ipc.smartMode ? conn_of_sock(lc, gs) : nullptr;
    if (c == nullptr) {
        *huntState = GS_HUNT_DISCARD; // raw mode: whatever the viewer sends is dropped
        return;
    }
    int32_t hdrSize = gs->sockParams.hdrSize;
    *huntState = hunt_frame(lc, c, hdr, hdrLen, &hdrSize, dataLenOut);
    gs->sockParams.hdrSize = hdrSize;
}

void on_rx_alloc(GEN_SOCK*, int32_t dataLen, GEN_SOCK_DATA** msgOut)
{
    *msgOut = nullptr;
    if (dataLen < 0)
        return;
    try {
        auto m = std::make_unique<RxMsg>();
        m->buf.resize(static_cast<size_t>(dataLen) > 0 ? static_cast<size_t>(dataLen) : 1);
        m->d.data = m->buf.data();
        m->d.dataLen = dataLen;
        m->d.usr = m.get();
        *msgOut = &m.release()->d;
    } catch (const std::bad_alloc&) {
    }
}

void on_rx_free(GEN_SOCK*, GEN_SOCK_DATA* msg)
{
    if (msg != nullptr)
        std::unique_ptr<RxMsg> owned(static_cast<RxMsg*>(msg->usr));
}

// A complete frame (header and body) of the connection of socket gs: turns
// delivery on or off, or goes to the block's receive or command hook.
void take_frame(log_ctrl* lc, GEN_SOCK* gs, slogipc_conn* c, const uint8_t* data, int32_t dataLen)
{
    if (dataLen < c->hdrLen)
        return;
    try {
        Suspend suspend(lc);
        const int32_t type = static_cast<int32_t>(get_be32(data + 4));
        const int32_t len = dataLen - c->hdrLen;
        if (lc->ipcRxFun != nullptr) {
            lc->ipcRxFun(lc, gs, reinterpret_cast<const char*>(data), dataLen);
            return;
        }
        switch (type) {
        case SLOGIPC_MSG_LINE:
        case SLOGIPC_MSG_STOP:
        case SLOGIPC_MSG_APP_ID:
        case SLOGIPC_MSG_STOP2:
        case SLOGIPC_MSG_CAPS:
        case SLOGIPC_MSG_DROPPED:
            c->delivery = 0;
            return;
        case SLOGIPC_MSG_START:
            c->delivery = 1;
            return;
        default:
            break;
        }
        if (lc->ipcCmdFun == nullptr)
            return;
        auto cmd = std::make_unique<slogipc_cmd>();
        cmd->lc = lc;
        cmd->sock = gs;
        cmd->connId = c->id;
        cmd->type = type;
        cmd->len = len;
        cmd->body = std::make_unique<char[]>(static_cast<size_t>(len) + 1);
        if (len > 0)
            std::memcpy(cmd->body.get(), data + c->hdrLen, static_cast<size_t>(len));
        cmd->body[static_cast<size_t>(len)] = '\0';
        lc->ipcCmdFun(cmd.release());
    } catch (...) {
    }
}

void on_rx(GEN_SOCK* gs, GEN_SOCK_DATA* msg)
{
    std::unique_ptr<RxMsg> owned(static_cast<RxMsg*>(msg->usr));
    log_ctrl* lc = block_of(gs);
    if (!msg->rxComplete || lc == nullptr || !lc->ipc.smartMode)
        return;
    if (slogipc_conn* c = conn_of_sock(lc, gs))
        take_frame(lc, gs, c, msg->data, msg->dataLen);
}

void on_writable(GEN_SOCK* gs)
{
    log_ctrl* lc = block_of(gs);
    if (lc == nullptr)
        return;
    if (slogipc_conn* c = conn_of_sock(lc, gs)) {
        Suspend suspend(lc);
        drain(c);
    }
}

GEN_SOCK_PARAM make_params(log_ctrl* lc)
{
    GEN_SOCK_PARAM p{};
    if (lc->ipc.smartMode) {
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
    ipc.callGone = 0;
    int rc = sockInitCalling(ipc.sockCtx, &params, lc->ipcCallingPort, lc->ipcCallingIp, &gs);
    if (rc != 0) {
        ipc.nextCallTime = stime_elapsed_ms() + lc->ipcCallingBackoff;
        return;
    }
    if (!ipc.callGone) // otherwise it already ended and was given back
        ipc.callingSock = gs;
}

// Replies to the connection of a socket (connId 0: whatever its number). Caller holds the log mutex.
int reply_locked(GEN_SOCK* sock, uint32_t connId, int32_t type, int32_t len, const void* body)
{
    if (len < 0 || len >= SLOGIPC_MAX_BODY || (len > 0 && body == nullptr))
        return 1;
    slogipc_conn* c = find_conn(sock, connId);
    if (c == nullptr)
        return 1;
    try {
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

constinit slogipc_cmd* pendingCmd = nullptr; // under the log mutex
constinit double nextHeartbeat = 0;          // under the log mutex

} // namespace

// ---------------------------------------------------------------- helpers shared with the tests
uint32_t slogipc_crc32(const void* data, size_t len)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i)
        c = crcTable.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}

bool slogipc_parse_keys(const char* text, uint32_t (*keys)[4], int maxKeys, int* count)
{
    *count = 0;
    if (text == nullptr)
        return true;
    const char* p = text;
    for (;;) {
        while (*p == ',' || *p == ';' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (*p == '\0')
            return true;
        if (*count >= maxKeys)
            return false;
        uint32_t key[4] = {};
        for (int i = 0; i < 32; ++i, ++p) {
            const char ch = *p;
            uint32_t v;
            if (ch >= '0' && ch <= '9')
                v = static_cast<uint32_t>(ch - '0');
            else if (ch >= 'a' && ch <= 'f')
                v = static_cast<uint32_t>(ch - 'a' + 10);
            else if (ch >= 'A' && ch <= 'F')
                v = static_cast<uint32_t>(ch - 'A' + 10);
            else
                return false;
            key[i / 8] = (key[i / 8] << 4) | v;
        }
        if (*p != '\0' && *p != ',' && *p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            return false;
        std::memcpy(keys[*count], key, sizeof key);
        ++*count;
    }
}

void slogipc_cmd_free(slogipc_cmd* cmd)
{
    std::unique_ptr<slogipc_cmd> owned(cmd);
}

// ---------------------------------------------------------------- start and end
int slogipc_start(log_ctrl* lc)
{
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

    std::unique_ptr<sock_ctx> ctx;
    try {
        ctx = std::make_unique<sock_ctx>();
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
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
        try_call_locked(lc);
    }
    return result;
}

// Waits, without the log mutex, until done() holds or the end's time is up.
template <typename Done> static void end_wait(double start, Done done)
{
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
            const size_t tlen = (text != nullptr && len > 0) ? strnlen(text, static_cast<size_t>(len)) : 0;
            std::string body;
            body.reserve(static_cast<size_t>(plen) + tlen);
            body.append(prefix, static_cast<size_t>(plen));
            body.append(text != nullptr ? text : "", tlen);
            if (body.size() >= static_cast<size_t>(SLOGIPC_MAX_BODY))
                body.resize(static_cast<size_t>(SLOGIPC_MAX_BODY) - 1);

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
    ipc.callEnable = ((lc->logCtrl & LOG_IPC_CALL_EN) && flag != 0) ? 1 : 0;
    if (!ipc.callEnable) {
        if (GEN_SOCK* gs = ipc.callingSock; gs != nullptr && running_owner(lc)) {
            Suspend suspend(lc);
            gs->disconnectReason = GS_DISCONNECT_NORMAL_DISCONNECT;
            sockClose(gs);
        }
        return;
    }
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
    std::unique_ptr<slogipc_cmd> owned(cmd);
    SLOG_GUARD();
    if (pendingCmd != nullptr) {
        reply_locked(owned->sock, owned->connId, SLOGIPC_MSG_FAILED, 0, nullptr);
        return;
    }
    pendingCmd = owned.release();
}

// ---------------------------------------------------------------- the command poll
namespace {

// A plain file name: no directory part, not "." or "..".
bool plain_file_name(const char* name, int32_t len)
{
    if (len <= 0 || static_cast<size_t>(len) != std::strlen(name))
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20)
            return false;
    return true;
}

// Copies the log file to a plain file name in the log file's directory; 0 success.
int copy_log(log_ctrl* lc, const slogipc_cmd& cmd)
{
    if (!plain_file_name(cmd.body.get(), cmd.len))
        return 1;
    std::string dest;
    {
        SLOG_GUARD();
        if (lc->fileName == nullptr || lc->fileName[0] == '\0')
            return 1;
        const std::string logPath = lc->fileName;
        const char* base = slog_base_name(lc->fileName);
        if (std::strcmp(base, cmd.body.get()) == 0)
            return 1; // never over the log file itself
        dest = logPath.substr(0, static_cast<size_t>(base - lc->fileName)) + cmd.body.get();
    }
    if (dest.size() > SLOGFIL_MAX_PATH)
        return 1;
    return slogfil_copy(lc, dest.c_str());
}

bool editing_allowed(log_ctrl* lc)
{
    SLOG_GUARD();
    return (lc->ipcEditLogCfg & SLOGIPC_EDIT_LOGCFG) != 0;
}

// A chk_malloc'd reply body.
struct ReplyBody {
    ReplyBody() = default;
    ~ReplyBody()
    {
        if (text != nullptr)
            chk_free(text, thisFileName, __LINE__);
    }
    ReplyBody(const ReplyBody&) = delete;
    ReplyBody& operator=(const ReplyBody&) = delete;
    char* text = nullptr;
    int32_t len = 0;
};

// Where the poll finds the configuration and how it reloads it.
struct CfgParams {
    const char* cfgFile;
    const char* dirPrefix;
    const char* maskSet;
    logcfgx_reload_fun reload;
};

bool has_text(const char* s)
{
    return s != nullptr && s[0] != '\0';
}

int run_cmd(log_ctrl* lc, const slogipc_cmd& cmd, const CfgParams& cfg, slogipc_unknown_cmd_fun unknown,
            ReplyBody* body, bool* replied, bool* ok)
{
    *ok = false;
    *replied = false;
    switch (cmd.type) {
    case SLOGIPC_MSG_GET_CFG:
        *ok = has_text(cfg.cfgFile) && logcfgx_read_cfg_for_viewer(cfg.cfgFile, &body->text, &body->len) == 0;
        return *ok ? 2 : 3;
    case SLOGIPC_MSG_PUT_CFG:
        *ok =
            editing_allowed(lc) && has_text(cfg.cfgFile) &&
            logcfgx_replace_cfg(lc, cfg.cfgFile, cfg.dirPrefix, cfg.maskSet, cmd.body.get(), cmd.len, cfg.reload) == 0;
        return *ok ? 4 : 5;
    case SLOGIPC_MSG_MASKS:
        body->text = logcfgx_masks_template(&body->len);
        *ok = body->text != nullptr && body->len < SLOGIPC_MAX_BODY;
        return *ok ? 12 : 13;
    case SLOGIPC_MSG_COPY_LOG:
        *ok = editing_allowed(lc) && copy_log(lc, cmd) == 0;
        return 6;
    case SLOGIPC_MSG_DEL_LOG:
        *ok = editing_allowed(lc) && slogfil_delete(lc) == 0;
        return 8;
    case SLOGIPC_MSG_TEXT:
        slog(lc, SLOGALWAYS, thisFileName, __LINE__, "%s", cmd.body.get());
        *ok = true;
        return 10;
    case SLOGIPC_MSG_MEM:
        slog(lc, SLOGALWAYS, thisFileName, __LINE__, "MEMORY LOG COMMAND");
        chk_list_dump(nullptr);
        chk_heap_walk();
        *ok = true;
        return 10;
    case SLOGIPC_MSG_SEV_THREADS:
        *ok = sev_report_threads() == 0;
        return *ok ? 10 : 11;
    case SLOGIPC_MSG_SEV_STOP:
        *ok = sev_stop(false) == 0;
        return *ok ? 14 : 15;
    case SLOGIPC_MSG_SEV_THREADS_STOP:
        *ok = sev_report_and_stop(false) == 0;
        return *ok ? 18 : 19;
    case SLOGIPC_MSG_SEV_PAUSE:
        sev_pause_trace(true);
        *ok = true;
        return 12;
    case SLOGIPC_MSG_SEV_RESUME:
        sev_pause_trace(false);
        *ok = true;
        return 14;
    case SLOGIPC_MSG_SEV_CLONE:
        *ok = sev_clone_trace() == 0;
        return *ok ? 16 : 17;
    default:
        if (unknown != nullptr) {
            *replied = true;
            return unknown(lc, &cmd);
        }
        return 1;
    }
}

} // namespace

int logcfgx_service_cmds(log_ctrl* lc, const char* cfgFile, const char* dirPrefix, const char* maskSet, int callEnable,
                         int32_t (*reload)(log_ctrl* lc, const char* path), slogipc_unknown_cmd_fun unknown)
{
    if (lc == nullptr)
        return 0;
    slogipc_set_call_enable(lc, callEnable);
    slogipc_send_heartbeat(lc);
    std::unique_ptr<slogipc_cmd> cmd;
    {
        SLOG_GUARD();
        cmd.reset(pendingCmd);
        pendingCmd = nullptr;
    }
    if (!cmd)
        return 0;
    bool replied = false;
    bool ok = false;
    int result = 1;
    ReplyBody body;
    try {
        result = run_cmd(lc, *cmd, CfgParams{cfgFile, dirPrefix, maskSet, reload}, unknown, &body, &replied, &ok);
    } catch (...) {
        ok = false;
    }
    if (!replied) {
        SLOG_GUARD();
        if (ok)
            reply_locked(cmd->sock, cmd->connId, SLOGIPC_MSG_OK, body.len, body.text);
        else
            reply_locked(cmd->sock, cmd->connId, SLOGIPC_MSG_FAILED, 0, nullptr);
    }
    return result;
}

int logcfgx_service_cmds_main(const char* cfgFile, const char* dirPrefix, const char* maskSet, int callEnable,
                              int32_t (*reload)(log_ctrl* lc, const char* path), slogipc_unknown_cmd_fun unknown)
{
    log_ctrl* lc;
    {
        SLOG_GUARD();
        lc = sLogCtrl;
    }
    return logcfgx_service_cmds(lc, cfgFile, dirPrefix, maskSet, callEnable, reload, unknown);
}

// ---------------------------------------------------------------- receiving without a socket
// Feeds the bytes through the same header hunt as the socket layer: a header
// is collected to the size asked for, a discarded header is dropped whole, and
// a body is read to the length its header announced.
slogipc_decode_result slogipc_decode_bytes(log_ctrl* lc, const uint8_t* data, size_t len)
{
    slogipc_decode_result r{};
    if (lc == nullptr || (data == nullptr && len > 0)) {
        r.closed = 1;
        return r;
    }
    SLOG_GUARD();
    if (!(lc->logCtrl & LOG_IPC_SMART))
        return r; // raw mode: whatever a viewer sends is dropped
    try {
        slogipc_conn c;
        c.lc = lc;
        c.id = 1;
        if (!set_conn_kind(lc, &c)) {
            r.closed = 1;
            return r;
        }
        int32_t hdrSize = c.hdrLen;
        int32_t expected = hdrSize;
        std::vector<uint8_t> frame;
        size_t pos = 0;
        for (;;) {
            const size_t need = static_cast<size_t>(expected) - frame.size();
            if (len - pos < need)
                break; // the rest of the header never came
            frame.insert(frame.end(), data + pos, data + pos + need);
            pos += need;
            int32_t bodyLen = 0;
            const int32_t state =
                hunt_frame(lc, &c, frame.data(), static_cast<int32_t>(frame.size()), &hdrSize, &bodyLen);
            if (state == GS_HUNT_MORE) {
                if (hdrSize <= static_cast<int32_t>(frame.size()) || hdrSize > SLOGIPC_SEALED_HDR_LEN) {
                    r.closed = 1;
                    break;
                }
                expected = hdrSize;
                continue;
            }
            if (state == GS_HUNT_DISCARD) {
                ++r.discards;
                frame.clear();
                expected = hdrSize;
                continue;
            }
            if (state != GS_HUNT_DONE) {
                r.closed = 1;
                break;
            }
            if (len - pos < static_cast<size_t>(bodyLen))
                break; // the rest of the body never came
            frame.insert(frame.end(), data + pos, data + pos + bodyLen);
            pos += static_cast<size_t>(bodyLen);
            ++r.frames;
            take_frame(lc, nullptr, &c, frame.data(), static_cast<int32_t>(frame.size()));
            frame.clear();
            expected = hdrSize;
        }
        r.delivery = c.delivery;
    } catch (const std::bad_alloc&) {
        r.closed = 1;
    }
    return r;
}

// ---------------------------------------------------------------- test support
int32_t slogipc_delivering_for_tests(log_ctrl* lc)
{
    SLOG_GUARD();
    int32_t n = 0;
    for (slogipc_conn* c = lc->ipc.connList; c != nullptr; c = c->next)
        n += (conn_usable(c) && c->delivery) ? 1 : 0;
    return n;
}

int32_t slogipc_max_queued_for_tests(log_ctrl* lc)
{
    SLOG_GUARD();
    size_t n = 0;
    for (slogipc_conn* c = lc->ipc.connList; c != nullptr; c = c->next)
        n = c->queue.size() > n ? c->queue.size() : n;
    return static_cast<int32_t>(n);
}
