// The log-viewer channel: receiving frames (header hunt, seal check, the
// viewer's commands and replies), from the socket or from bytes handed over.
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
#include "runtime/slogipc_internal.h"
#include "runtime/stime.h"
#include "runtime/time_str.h"

namespace slogipc_internal {

struct RxMsg {
    GEN_SOCK_DATA d{};
    std::vector<uint8_t> buf;
};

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

} // namespace slogipc_internal

using namespace slogipc_internal;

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
