// The log-viewer channel: frames and raw messages, and each connection's send
// queue with its dropped-lines notice.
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

} // namespace slogipc_internal
