// Generic sockets over loopback: framed messages through the header hunt,
// service threads of 63 sockets, disconnect reasons, the accept maximum, the
// transmit queue, idle closing and address conversion. Traffic goes to
// 127.0.0.1 only; listeners take ephemeral ports.
#include "runtime/gensock2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assert_guard.h"
#include "log_capture.h"
#include "platform/net.h"
#include "platform/os.h"
#include "runtime/slog.h"
#include "runtime/stime.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_gensock2_test {

namespace {

// Upper bound for every Peer::wait; a condition that is still false after this long fails the
// test.
constexpr auto kWait = std::chrono::seconds(10);

// Test frames: 4-byte magic and 4-byte big-endian body length. The long magic
// announces a 12-byte header (the hunt raises the header size), the error
// magic makes the hunt fail; anything else is skipped.
constexpr uint32_t kMagic = 0x1F2E3D4C;
// A long-magic frame carries four zero bytes after the length, so its header is kHdrLong = 12
// bytes instead of kHdr = 8.
constexpr uint32_t kMagicLong = 0x1F2E3D4D;
constexpr uint32_t kMagicError = 0x0BADF00D;
constexpr int32_t kHdr = 8;
constexpr int32_t kHdrLong = 12;

// Reads four bytes most significant first: bytes 00 00 01 00 give 256.
uint32_t be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void put_be32(std::string& s, uint32_t v)
{
    // Writes the most significant byte first, the inverse of be32.
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// frame("hello") is magic (4) + length 5 (4) + "hello" = 13 bytes; with kMagicLong it becomes 17
// bytes and the body starts at offset 12.
std::string frame(const std::string& body, uint32_t magic = kMagic)
{
    std::string s;
    put_be32(s, magic);
    put_be32(s, static_cast<uint32_t>(body.size()));
    if (magic == kMagicLong)
        s.append(4, '\0');
    return s + body;
}

// The loopback address as parse_ipv4 returns it, used both for binding and as the expected
// convertIPAddr result.
uint32_t htonl_loopback()
{
    uint32_t addr = 0;
    net::parse_ipv4("127.0.0.1", addr);
    return addr;
}

// A deterministic, mostly non-repeating text: i=0 gives 'a' and i=1 gives 'h', and the i/251 term
// shifts the phase, so lost or reordered chunks of a large body show up in the comparison.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// The GEN_SOCK_DATA handed to the layer points into bytes; Peer::rxBufs owns the whole buffer
// until on_rx or on_rx_free erases it.
struct RxBuf {
    GEN_SOCK_DATA d{};
    std::vector<uint8_t> bytes;
};

// d.data points into bytes, and the fixture's txMsgs keeps every TxMsg alive to the end of the
// test, so a queued message never outlives its storage.
struct TxMsg {
    GEN_SOCK_DATA d{};
    std::string bytes;
};

// What one side's callbacks saw. The callbacks run on service threads with the
// log mutex held; the test reads through wait() and snapshot accessors.
struct Peer {
    // Guards every field below; changed() wakes any wait() to test its predicate again.
    std::mutex m;
    std::condition_variable cv;
    int connects = 0;
    std::vector<GEN_SOCK*> live; // connected and not yet disconnected
    std::vector<int32_t> reasons;
    std::vector<std::string> bodies;
    int incomplete = 0;
    int txFreed = 0;
    int rxFreed = 0;
    bool refuse = false;
    bool queueRx = false; // park received messages on the context's queue
    // Keyed by the address of the buffer's GEN_SOCK_DATA, so the callbacks can find the owning
    // RxBuf from the pointer the layer passes back.
    std::map<GEN_SOCK_DATA*, std::unique_ptr<RxBuf>> rxBufs;

    // The predicate runs with m held and is rechecked on each notify; the result is false if kWait
    // passes first.
    template <typename Pred> bool wait(Pred pred)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, kWait, [&] { return pred(*this); });
    }
    // Runs f under the lock and returns its result, which gives the test consistent snapshots of
    // fields the callbacks change.
    template <typename F> auto with(F f)
    {
        std::lock_guard<std::mutex> l(m);
        return f(*this);
    }
    void changed() { cv.notify_all(); }
};

// usr carries the Peer set by params(), which tells the shared callbacks which side they are
// serving.
Peer* peer_of(GEN_SOCK* gs)
{
    return static_cast<Peer*>(gs->sockParams.usr);
}

// Serves as both the connect indication on accepted sockets and the confirmation on calling ones.
// Refused attempts are still counted, but the socket is not added to live; a return of 1 makes the
// layer close it with GS_DISCONNECT_USR_REFUSED.
int on_connect(GEN_SOCK* gs)
{
    Peer* p = peer_of(gs);
    std::lock_guard<std::mutex> l(p->m);
    p->connects++;
    if (p->refuse)
        return 1;
    p->live.push_back(gs);
    p->changed();
    return 0;
}

void on_disconnect(GEN_SOCK* gs)
{
    Peer* p = peer_of(gs);
    {
        std::lock_guard<std::mutex> l(p->m);
        p->reasons.push_back(gs->disconnectReason);
        std::erase(p->live, gs);
        p->changed();
    }
    // Freed while the layer is still inside sockClose for it.
    EXPECT_EQ(sockFree(gs), 0);
}

// The layer calls this with len header bytes. A long magic seen at len 8 raises hdrSize to 12 and
// asks for more, so the second call has len 12 and falls through; the error magic fails the
// socket, other magics discard the header ("GARBAGE!"), and kMagic or kMagicLong set the body
// length from bytes 4..7.
void on_hunt(GEN_SOCK* gs, int32_t* state, uint8_t* hdr, int32_t len, int32_t* bodyLen)
{
    EXPECT_EQ(*state, GS_HUNT_MORE);
    const uint32_t magic = be32(hdr);
    if (magic == kMagicLong && len == kHdr) {
        gs->sockParams.hdrSize = kHdrLong;
        *state = GS_HUNT_MORE;
        return;
    }
    // Restores the 8-byte hunt so the next message starts with a short header again.
    gs->sockParams.hdrSize = kHdr;
    if (magic == kMagicError) {
        *state = GS_HUNT_ERROR;
        return;
    }
    if (magic != kMagic && magic != kMagicLong) {
        *state = GS_HUNT_DISCARD;
        return;
    }
    *bodyLen = static_cast<int32_t>(be32(hdr + 4));
    *state = GS_HUNT_DONE;
}

// Allocates exactly len bytes and registers them in rxBufs; tests count rxBufs to see that an
// allocation happened, even for a message not yet complete.
void on_alloc(GEN_SOCK* gs, int32_t len, GEN_SOCK_DATA** out)
{
    Peer* p = peer_of(gs);
    auto buf = std::make_unique<RxBuf>();
    buf->bytes.resize(static_cast<size_t>(len));
    buf->d.data = buf->bytes.data();
    *out = &buf->d;
    std::lock_guard<std::mutex> l(p->m);
    p->rxBufs[&buf->d] = std::move(buf);
    p->changed();
}

// In queueRx mode a complete message is parked on the context queue and stays in rxBufs. Otherwise
// the body is taken from the end of the data because the header can be 8 or 12 bytes: "long
// header" has dataLen 23, bodyLen 11, offset 12.
void on_rx(GEN_SOCK* gs, GEN_SOCK_DATA* msg)
{
    Peer* p = peer_of(gs);
    EXPECT_EQ(msg->pSock, gs);
    std::lock_guard<std::mutex> l(p->m);
    if (p->queueRx && msg->rxComplete) {
        sock_rx_queue_put(gs->ctx, msg);
        p->changed();
        return;
    }
    if (!msg->rxComplete) {
        p->incomplete++;
    } else {
        const uint32_t bodyLen = be32(msg->data + 4);
        p->bodies.emplace_back(reinterpret_cast<const char*>(msg->data) + msg->dataLen - bodyLen, bodyLen);
    }
    // The message has been handed over, so its buffer is released here.
    p->rxBufs.erase(msg);
    p->changed();
}

// Receives buffers the layer gives back without delivering them, such as messages still parked
// when the socket closes.
void on_rx_free(GEN_SOCK* gs, GEN_SOCK_DATA* msg)
{
    Peer* p = peer_of(gs);
    std::lock_guard<std::mutex> l(p->m);
    p->rxFreed++;
    p->rxBufs.erase(msg);
    p->changed();
}

// Only counts; the bytes belong to the fixture's txMsgs.
void on_tx_free(GEN_SOCK* gs, GEN_SOCK_DATA*)
{
    Peer* p = peer_of(gs);
    std::lock_guard<std::mutex> l(p->m);
    p->txFreed++;
    p->changed();
}

class GenSock : public ::testing::Test {
protected:
    // Two independent contexts, so calling and accepted sockets are served by separate service
    // threads.
    void SetUp() override
    {
        // Set before any service thread runs.
        SocketLogMask = SOCK_LOG_ERR_MASK | SOCK_LOG_NERR_MASK;
        ASSERT_EQ(sockStart("server", &sctx, 0), 0);
        ASSERT_EQ(sockStart("client", &cctx, 0), 0);
    }
    void TearDown() override
    {
        sockEnd(&cctx);
        sockEnd(&sctx);
    }

    // hdrAllocSize is 12 so that a header buffer can hold the long header when on_hunt raises
    // hdrSize.
    static GEN_SOCK_PARAM params(Peer& peer)
    {
        GEN_SOCK_PARAM p{};
        p.hdrSize = kHdr;
        p.hdrAllocSize = kHdrLong;
        p.setSockOpts = 1;
        p.noDelay = 1;
        p.keepAlive = 1;
        p.reuseAddr = 1;
        p.uSockConnectInd = on_connect;
        p.uSockConnectConf = on_connect;
        p.uSockDisconnect = on_disconnect;
        p.uSockHunt = on_hunt;
        p.uSockRx = on_rx;
        p.uSockRxBufAlloc = on_alloc;
        p.uSockRxBufFree = on_rx_free;
        p.uSockTxBufFree = on_tx_free;
        p.usr = &peer;
        return p;
    }

    // Listens on an ephemeral port; returns the port.
    uint16_t listen(uint32_t maxActive = 0, const GEN_SOCK_PARAM* p = nullptr)
    {
        GEN_SOCK_PARAM def = params(server);
        // Port 0 lets the system pick a free port, which is read back from the listening socket.
        EXPECT_EQ(sockInitListen(&sctx, p != nullptr ? p : &def, 0, maxActive, &listener), 0);
        uint32_t addr = 0;
        uint16_t port = 0;
        EXPECT_EQ(net::local_address(listener->hSock, addr, port), 0);
        return port;
    }

    // The socket may still be connecting on return; callers wait for the connect callbacks.
    GEN_SOCK* call(uint16_t port, const char* host = "127.0.0.1")
    {
        GEN_SOCK_PARAM p = params(client);
        GEN_SOCK* gs = nullptr;
        EXPECT_EQ(sockInitCalling(&cctx, &p, port, host, &gs), 0);
        return gs;
    }

    // Connects n clients and waits until both sides see them.
    void connect(uint16_t port, int n)
    {
        // Counts are taken relative to their earlier values, so connect can be called again on the
        // same fixture.
        const int before = client.with([](Peer& p) { return p.connects; });
        const int beforeServer = server.with([](Peer& p) { return p.connects; });
        for (int i = 0; i < n; ++i)
            call(port);
        ASSERT_TRUE(client.wait([&](Peer& p) { return p.connects == before + n; }));
        ASSERT_TRUE(server.wait([&](Peer& p) { return p.connects == beforeServer + n; }));
    }

    GEN_SOCK_DATA* msg(const std::string& bytes) { return &txmsg(bytes)->d; }
    TxMsg* txmsg(const std::string& bytes)
    {
        auto m = std::make_unique<TxMsg>();
        m->bytes = bytes;
        m->d.data = reinterpret_cast<uint8_t*>(m->bytes.data());
        m->d.dataLen = static_cast<int32_t>(m->bytes.size());
        txMsgs.push_back(std::move(m));
        return txMsgs.back().get();
    }

    std::vector<GEN_SOCK*> live(Peer& p)
    {
        return p.with([](Peer& q) { return q.live; });
    }

    static int dump_count(const holtar_test::LineCapture& cap, const std::string& line)
    {
        int n = 0;
        for (const auto& l : cap.lines())
            n += l == line ? 1 : 0;
        return n;
    }

    // Declared before the contexts so that they outlive the service threads.
    Peer server;
    Peer client;
    std::deque<std::unique_ptr<TxMsg>> txMsgs;
    sock_ctx sctx{};
    sock_ctx cctx{};
    GEN_SOCK* listener = nullptr;
};

TEST_F(GenSock, ListenAndCallDeliverFramedMessagesBothWays)
{
    holtar_test::LineCapture cap;
    const uint16_t port = listen();
    GEN_SOCK* cs = call(port);
    ASSERT_NE(cs, nullptr);
    ASSERT_TRUE(client.wait([](Peer& p) { return p.live.size() == 1; }));
    ASSERT_TRUE(server.wait([](Peer& p) { return p.live.size() == 1; }));

    const std::string big = pattern(3 * 1024 * 1024); // many partial sends and reads
    const std::vector<std::string> sent = {"hello", "", "long header", big, "last"};
    ASSERT_EQ(sockTxQueue(cs, msg(frame(sent[0]))), 0);
    // Exactly kHdr bytes with an unknown magic, so the hunt discards one whole header and the next
    // frame starts cleanly.
    ASSERT_EQ(sockTxQueue(cs, msg("GARBAGE!")), 0); // one header's worth, skipped by the hunt
    ASSERT_EQ(sockTxQueue(cs, msg(frame(sent[1]))), 0);
    ASSERT_EQ(sockTxQueue(cs, msg(frame(sent[2], kMagicLong))), 0);
    ASSERT_EQ(sockTxQueue(cs, msg(frame(sent[3]))), 0);
    ASSERT_EQ(sockTxQueue(cs, msg(frame(sent[4]))), 0);

    // Five bodies arrive, the empty one included, while all six queued sends, garbage included,
    // are released through on_tx_free.
    ASSERT_TRUE(server.wait([&](Peer& p) { return p.bodies.size() == sent.size(); }));
    EXPECT_EQ(server.with([](Peer& p) { return p.bodies; }), sent);
    ASSERT_TRUE(client.wait([](Peer& p) { return p.txFreed == 6; }));
    EXPECT_EQ(sockTxCount(cs), 0);

    // The accepted side answers with a direct send.
    GEN_SOCK* ss = live(server).at(0);
    TxMsg* reply = txmsg(frame("pong"));
    // A direct send that completes before returning: dataLen drops to 0 and bytesSent equals 8 + 4
    // = 12.
    ASSERT_EQ(sockTx(ss, &reply->d), 0);
    EXPECT_EQ(reply->d.dataLen, 0);
    EXPECT_EQ(reply->d.bytesSent, static_cast<int32_t>(reply->bytes.size()));
    ASSERT_TRUE(client.wait([](Peer& p) { return p.bodies.size() == 1; }));
    EXPECT_EQ(client.with([](Peer& p) { return p.bodies; }), std::vector<std::string>{"pong"});

    char text[net::IPV4_TEXT_SIZE] = {};
    uint16_t peerPort = 0;
    ASSERT_EQ(sock_get_peer_addr(ss, nullptr, text, &peerPort), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_NE(peerPort, 0);

    // An open socket is not freed.
    EXPECT_EQ(sockFree(cs), 1);
    EXPECT_TRUE(cap.has("socket state not closed, can't free"));
    std::vector<std::string> errors;
    for (const auto& l : cap.typed())
        if (l.starts_with("SOCK_LOG_ERR|"))
            errors.push_back(l);
    ASSERT_EQ(errors.size(), 1u) << "no error but the refused free: " << errors.back();
    EXPECT_NE(errors[0].find("can't free"), std::string::npos);
}

// Each service thread takes 63 sockets, so the 64th calling socket needs a second one.
TEST_F(GenSock, SixtyFourthSocketStartsSecondServiceThread)
{
    const uint16_t port = listen();
    connect(port, 63);
    {
        holtar_test::LineCapture cap;
        sock_dump_state(&cctx);
        EXPECT_EQ(dump_count(cap, "  Service Control List (1)"), 1);
        EXPECT_EQ(dump_count(cap, "        63 sockets"), 1);
    }
    connect(port, 1);
    holtar_test::LineCapture cap;
    sock_dump_state(&cctx);
    EXPECT_EQ(dump_count(cap, "GEN_SOCK STATE for context 'client(ctxId=" + std::to_string(cctx.ctxId) + ")':"), 1);
    EXPECT_EQ(dump_count(cap, "  Service Control List (2)"), 1);
    EXPECT_EQ(dump_count(cap, "        63 sockets"), 1);
    EXPECT_EQ(dump_count(cap, "        1 sockets"), 1);
    EXPECT_EQ(dump_count(cap, "              Role : Calling"), 64);
    EXPECT_EQ(dump_count(cap, "              State: CONNECTED"), 64);
    cap.clear();
    // The server holds the listener plus 64 accepted sockets, 65 in all, split 63 and 2.
    sock_dump_state(&sctx); // the listener and 64 accepted sockets
    EXPECT_EQ(dump_count(cap, "  Service Control List (2)"), 1);
    EXPECT_EQ(dump_count(cap, "        63 sockets"), 1);
    EXPECT_EQ(dump_count(cap, "        2 sockets"), 1);
    EXPECT_EQ(dump_count(cap, "              Role : Lisening"), 1);

    // Every socket of both services carries traffic.
    for (GEN_SOCK* gs : live(client))
        ASSERT_EQ(sockTxQueue(gs, msg(frame("ping"))), 0);
    ASSERT_TRUE(server.wait([](Peer& p) { return p.bodies.size() == 64; }));

    // sockEnd closes each remaining socket with GS_DISCONNECT_TERMINATING before it returns; on
    // the server that includes the listener, hence 65 reasons.
    ASSERT_EQ(sockEnd(&cctx), 0);
    EXPECT_EQ(client.with([](Peer& p) { return p.reasons; }), std::vector<int32_t>(64, GS_DISCONNECT_TERMINATING));
    ASSERT_EQ(sockEnd(&sctx), 0);
    EXPECT_EQ(server.with([](Peer& p) { return p.reasons.size(); }), 65u);
}

TEST_F(GenSock, PeerCloseGivesOneDisconnectWithItsReason)
{
    const uint16_t port = listen();
    connect(port, 1);
    server.with([](Peer& p) { return p.queueRx = true; });
    GEN_SOCK* cs = live(client).at(0);

    // Two messages parked on the server context's queue, then half a message.
    ASSERT_EQ(sockTxQueue(cs, msg(frame("one") + frame("two"))), 0);
    ASSERT_TRUE(server.wait([](Peer& p) { return p.rxBufs.size() == 2; }));
    // Header plus 10 of the 100 body bytes, 18 in all: the hunt completes and allocates the body
    // buffer, but the message never completes.
    ASSERT_EQ(sockTxQueue(cs, msg(frame(std::string(100, 'x')).substr(0, kHdr + 10))), 0);
    ASSERT_TRUE(server.wait([](Peer& p) { return p.rxBufs.size() == 3; })); // the body's buffer

    // The service threads read disconnectReason under the log lock, so it is written under it too.
    SLOG_LOCK();
    cs->disconnectReason = GS_DISCONNECT_NORMAL_DISCONNECT;
    SLOG_UNLOCK();
    // The disconnect callback has already run when sockClose returns, so reasons can be checked
    // without waiting; cs is freed and must not be used again.
    ASSERT_EQ(sockClose(cs), 0); // its disconnect callback frees it
    EXPECT_EQ(client.with([](Peer& p) { return p.reasons; }), std::vector<int32_t>{GS_DISCONNECT_NORMAL_DISCONNECT});

    ASSERT_TRUE(server.wait([](Peer& p) { return !p.reasons.empty(); }));
    // On peer close the server hands over the incomplete message with rxComplete false and returns
    // the two parked buffers through on_rx_free, leaving the context queue empty.
    EXPECT_EQ(server.with([](Peer& p) { return p.incomplete; }), 1) << "the half message is handed over";
    EXPECT_EQ(server.with([](Peer& p) { return p.rxFreed; }), 2) << "parked buffers go back to the user";
    EXPECT_EQ(sock_rx_queue_get(&sctx), nullptr);
    EXPECT_EQ(server.with([](Peer& p) { return p.rxBufs.size(); }), 0u);

    ASSERT_EQ(sockEnd(&cctx), 0);
    ASSERT_EQ(sockEnd(&sctx), 0);
    EXPECT_EQ(client.with([](Peer& p) { return p.reasons.size(); }), 1u);
    // The accepted socket once (peer closed), then the listener at the end.
    EXPECT_EQ(server.with([](Peer& p) { return p.reasons; }),
              (std::vector<int32_t>{GS_DISCONNECT_SOCKET_CLOSED, GS_DISCONNECT_TERMINATING}));
}

TEST_F(GenSock, HuntErrorAndRefusedConnectionClose)
{
    const uint16_t port = listen();
    connect(port, 1);
    // The error magic makes the hunt fail, so the server closes with GS_DISCONNECT_RECV_FAILED and
    // the client sees GS_DISCONNECT_SOCKET_CLOSED.
    ASSERT_EQ(sockTxQueue(live(client).at(0), msg(frame("", kMagicError))), 0);
    ASSERT_TRUE(server.wait([](Peer& p) { return p.reasons.size() == 1; }));
    EXPECT_EQ(server.with([](Peer& p) { return p.reasons[0]; }), GS_DISCONNECT_RECV_FAILED);
    ASSERT_TRUE(client.wait([](Peer& p) { return p.reasons.size() == 1; }));
    EXPECT_EQ(client.with([](Peer& p) { return p.reasons[0]; }), GS_DISCONNECT_SOCKET_CLOSED);

    // A refusing connect indication closes the accepted socket with reason 2.
    server.with([](Peer& p) { return p.refuse = true; });
    call(port);
    ASSERT_TRUE(server.wait([](Peer& p) { return p.reasons.size() == 2; }));
    EXPECT_EQ(server.with([](Peer& p) { return p.reasons[1]; }), GS_DISCONNECT_USR_REFUSED);
    ASSERT_TRUE(client.wait([](Peer& p) { return p.reasons.size() == 2; }));
}

TEST_F(GenSock, AcceptMaximumClosesTheExtraConnection)
{
    holtar_test::LineCapture cap;
    // maxActive = 10 caps the accepted sockets of this listener.
    const uint16_t port = listen(10);
    connect(port, 10);

    // The server closes the extra connection without a connect indication, so its connects stay at
    // 10 while the client sees a disconnect.
    call(port); // the eleventh
    ASSERT_TRUE(client.wait([](Peer& p) { return p.reasons.size() == 1; }));
    EXPECT_TRUE(cap.has("cannot process new socket connection, reached maxActive=10 socket connections"));
    EXPECT_EQ(server.with([](Peer& p) { return p.connects; }), 10);
    EXPECT_EQ(client.with([](Peer& p) { return p.live.size(); }), 10u);

    // A closed accepted socket makes room again.
    sockClose(live(client).at(0));
    ASSERT_TRUE(server.wait([](Peer& p) { return p.reasons.size() == 1; }));
    connect(port, 1);
    EXPECT_EQ(server.with([](Peer& p) { return p.live.size(); }), 10u);
}

TEST_F(GenSock, ListenOnPortInUseReturnsAddressInUse)
{
    holtar_test::LineCapture cap;
    const uint16_t port = listen();
    GEN_SOCK_PARAM p = params(server);
    GEN_SOCK* second = nullptr;
    // Binding the same port again fails with net::ERR_ADDRINUSE, and the out pointer stays null.
    EXPECT_EQ(sockInitListen(&sctx, &p, port, 0, &second), net::ERR_ADDRINUSE);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(cap.has("listen socket bind() error on port=" + std::to_string(port) + ", errno=10048 (port in use)"));
}

TEST_F(GenSock, CallToClosedPortFailsWithConnectFailed)
{
    // A port that was free a moment ago; nothing listens on it.
    net::Socket probe;
    // Binding port 0 and closing at once yields a port number with no listener behind it.
    ASSERT_EQ(net::tcp_socket(probe), 0);
    ASSERT_EQ(net::bind_ipv4(probe, htonl_loopback(), 0), 0);
    uint32_t addr = 0;
    uint16_t port = 0;
    ASSERT_EQ(net::local_address(probe, addr, port), 0);
    net::close_socket(probe);

    GEN_SOCK_PARAM p = params(client);
    GEN_SOCK* gs = nullptr;
    const int rc = sockInitCalling(&cctx, &p, port, "127.0.0.1", &gs);
    // Refused at once (1) or while pending (0); either way one disconnect, reason 1.
    EXPECT_TRUE(rc == 0 || rc == 1) << rc;
    ASSERT_TRUE(client.wait([](Peer& q) { return q.reasons.size() == 1; }));
    EXPECT_EQ(client.with([](Peer& q) { return q.reasons[0]; }), GS_DISCONNECT_CONNECT_FAILED);
    // A failed call never reaches the connect confirmation.
    EXPECT_EQ(client.with([](Peer& q) { return q.connects; }), 0);
}

TEST_F(GenSock, CallByHostName)
{
    const uint16_t port = listen();
    // Host names are resolved for calling sockets.
    ASSERT_NE(call(port, "localhost"), nullptr);
    ASSERT_TRUE(server.wait([](Peer& p) { return p.live.size() == 1; }));
}

TEST_F(GenSock, QueueFirstNeverSplitsAMessageUnderWay)
{
    // The server does not read at first, so the big message stays half sent.
    // Small socket buffers on both sides keep most of it queued.
    GEN_SOCK_PARAM sp = params(server);
    // pauseRecv keeps the accepted socket from reading, and the 64 KiB buffers stop the 8 MiB
    // message from fitting in the kernel, so part of it stays queued.
    sp.pauseRecv = 1;
    sp.rcvBufSize = 64 * 1024;
    const uint16_t port = listen(0, &sp);
    GEN_SOCK_PARAM cp = params(client);
    cp.sndBufSize = 64 * 1024;
    GEN_SOCK* cs = nullptr;
    ASSERT_EQ(sockInitCalling(&cctx, &cp, port, "127.0.0.1", &cs), 0);
    ASSERT_TRUE(client.wait([](Peer& p) { return p.live.size() == 1; }));
    ASSERT_TRUE(server.wait([](Peer& p) { return p.live.size() == 1; }));
    const std::string big = pattern(8 * 1024 * 1024);
    TxMsg* a = txmsg(frame(big));
    ASSERT_EQ(sockTxQueue(cs, &a->d), 0);
    // The service thread updates bytesSent and dataLen under the log lock, so they are read under
    // it.
    SLOG_LOCK();
    const int32_t aSent = a->d.bytesSent;
    const int32_t aLeft = a->d.dataLen;
    SLOG_UNLOCK();
    ASSERT_GT(aSent, 0);
    ASSERT_GT(aLeft, 0) << "the socket buffers took it all";
    // Put at the front of the queue, yet the half-sent message keeps its place, so the bodies
    // arrive as big then "urgent".
    ASSERT_EQ(sockTxQueueFirst(cs, msg(frame("urgent")), 1), 0);
    EXPECT_EQ(sockTxCount(cs), 2);

    // Reading resumes with the next round of the server's service.
    SLOG_LOCK();
    // Clearing pauseRecv alone does not wake the service; the new connection below gives it a
    // round.
    live(server).at(0)->sockParams.pauseRecv = 0;
    SLOG_UNLOCK();
    call(port);
    ASSERT_TRUE(server.wait([](Peer& p) { return p.bodies.size() == 2; }));
    EXPECT_EQ(server.with([](Peer& p) { return p.bodies; }), (std::vector<std::string>{big, "urgent"}));
    ASSERT_TRUE(client.wait([](Peer& p) { return p.txFreed == 2; }));
    EXPECT_EQ(sockTxCount(cs), 0);
}

TEST_F(GenSock, UserFunctionClosesChosenSockets)
{
    holtar_test::LineCapture cap;
    const uint16_t port = listen();
    connect(port, 2);
    // Static so that the capture-less lambda can convert to a function pointer; a return of 1
    // closes that socket.
    static Peer* target;
    target = &client;
    sockUsrFun([](GEN_SOCK* gs) { return gs->sockParams.usr == target ? 1 : 0; }, "shutting down");
    // sockUsrFun closes the chosen sockets before returning, logging its text for each of the two
    // client sockets.
    EXPECT_EQ(client.with([](Peer& p) { return p.reasons.size(); }), 2u);
    EXPECT_EQ(cap.count("shutting down, closing socket."), 2u);
    ASSERT_TRUE(server.wait([](Peer& p) { return p.reasons.size() == 2; }));
    EXPECT_EQ(server.with([](Peer& p) { return p.live.size(); }), 0u);
}

// Atomic because service threads read the tick while the test advances it.
std::atomic<uint32_t> fakeTick{1000};
uint32_t fake_tick()
{
    return fakeTick.load();
}

TEST(GenSockIdle, IdleSocketIsClosedAfterMaxIdleTime)
{
    // Time now comes from fakeTick; stime is reset so it picks up the new source, and both are
    // restored at the end.
    os::set_tick_source(fake_tick);
    stime_reset_for_tests();
    SocketLogMask = SOCK_LOG_ERR_MASK | SOCK_LOG_NERR_MASK;
    holtar_test::LineCapture cap;
    Peer server, client;
    sock_ctx sctx{}, cctx{};
    ASSERT_EQ(sockStart("idle server", &sctx, 0), 0);
    ASSERT_EQ(sockStart("idle client", &cctx, 0), 0);
    SLOG_LOCK();
    // 5000 is logged as 5 seconds, so maxIdleTime is in milliseconds.
    sctx.maxIdleTime = 5000;
    SLOG_UNLOCK();

    GEN_SOCK_PARAM p{};
    p.hdrSize = kHdr;
    p.uSockConnectInd = on_connect;
    p.uSockConnectConf = on_connect;
    p.uSockDisconnect = on_disconnect;
    p.uSockHunt = on_hunt;
    p.uSockRx = on_rx;
    p.uSockRxBufAlloc = on_alloc;
    p.usr = &server;
    GEN_SOCK* l = nullptr;
    ASSERT_EQ(sockInitListen(&sctx, &p, 0, 0, &l), 0);
    uint32_t addr = 0;
    uint16_t port = 0;
    ASSERT_EQ(net::local_address(l->hSock, addr, port), 0);
    // The same parameters serve both sides; only usr changes.
    p.usr = &client;
    GEN_SOCK* first = nullptr;
    ASSERT_EQ(sockInitCalling(&cctx, &p, port, "127.0.0.1", &first), 0);
    ASSERT_TRUE(server.wait([](Peer& q) { return q.connects == 1; }));

    // Past the check period and the idle time; the next connection gives the
    // server's service a round, which closes the idle socket but not the new one.
    fakeTick += 40000;
    GEN_SOCK* second = nullptr;
    ASSERT_EQ(sockInitCalling(&cctx, &p, port, "127.0.0.1", &second), 0);
    ASSERT_TRUE(server.wait([](Peer& q) { return q.reasons.size() == 1; }));
    EXPECT_TRUE(cap.has("closing idle socket, maxIdleTime=5 seconds reached."));
    ASSERT_TRUE(server.wait([](Peer& q) { return q.connects == 2; }));
    // The tick does not advance after the jump, so the second socket is not idle and stays open.
    EXPECT_EQ(server.with([](Peer& q) { return q.live.size(); }), 1u);
    ASSERT_TRUE(client.wait([](Peer& q) { return q.reasons.size() == 1; }));

    sockEnd(&cctx);
    sockEnd(&sctx);
    os::set_tick_source(nullptr);
    stime_reset_for_tests();
}

TEST(GenSockCtx, StartRejectsNullAndEndIsRepeatable)
{
    holtar_test::LineCapture cap;
    // A null context is refused with 1 and one log line.
    EXPECT_EQ(sockStart("x", nullptr, 0), 1);
    EXPECT_TRUE(cap.has("sockStart ERROR: sockCtx is NULL"));
    sock_ctx ctx{};
    ASSERT_EQ(sockStartDefault("plain", &ctx), 0);
    // The context name gets "(ctxId=N)" appended.
    EXPECT_EQ(std::string(ctx.name), "plain(ctxId=" + std::to_string(ctx.ctxId) + ")");
    EXPECT_EQ(sockEnd(&ctx), 0);
    // A second sockEnd on an ended context still returns 0.
    EXPECT_EQ(sockEnd(&ctx), 0);
    // A terminated context takes no new sockets.
    GEN_SOCK_PARAM p{};
    p.hdrSize = kHdr;
    GEN_SOCK* gs = nullptr;
    EXPECT_EQ(sockInitListen(&ctx, &p, 0, 0, &gs), 1);
    EXPECT_EQ(gs, nullptr);
}

TEST(GenSockCtx, NoLogContextWritesNothing)
{
    SocketLogMask = SOCK_LOG_ERR_MASK | SOCK_LOG_NERR_MASK | SOCK_LOG_FLOW_MASK;
    holtar_test::LineCapture cap;
    sock_ctx ctx{};
    // Started under this name with the third argument set, the context writes no log line, even
    // with the flow mask on.
    ASSERT_EQ(sockStart("SLOGIPC", &ctx, 1), 0);
    GEN_SOCK_PARAM p{};
    p.hdrSize = kHdr;
    GEN_SOCK* gs = nullptr;
    ASSERT_EQ(sockInitListen(&ctx, &p, 0, 0, &gs), 0);
    ASSERT_EQ(sockEnd(&ctx), 0);
    SLOG_LOCK();
    // sockEnd closes the listener but leaves it allocated, so it is freed here.
    EXPECT_EQ(gs->sockState, GS_STATE_CLOSED);
    SLOG_UNLOCK();
    EXPECT_EQ(sockFree(gs), 0);
    EXPECT_EQ(cap.size(), 0u);
}

// convertIPAddr returns 0 on failure; lookup = 1 also permits name resolution, which is why
// "localhost" works only then.
TEST(GenSockAddr, ConvertIPAddr)
{
    const uint32_t loopback = htonl_loopback();
    struct Case {
        const char* text;
        int lookup;
        uint32_t expected;
        const char* line; // logged failure, or null
    } cases[] = {
        {"127.0.0.1", 0, loopback, nullptr},
        {"255.255.255.255", 0, 0, "convertIPAddr : IPAddr='255.255.255.255'conversion error"},
        {"0.0.0.0", 0, 0, "convertIPAddr : IPAddr='0.0.0.0'conversion error"},
        {"localhost", 0, 0, "convertIPAddr : IPAddr='localhost'conversion error"},
        {"localhost", 1, loopback, nullptr},
        {"", 1, 0, "convertIPAddr: conversion failed, ipAddrStr=NULL or ipAddrStr is empty"},
        {nullptr, 0, 0, "convertIPAddr: conversion failed, ipAddrStr=NULL or ipAddrStr is empty"},
    };
    // Each case must log exactly its one expected line, or nothing when no line is given.
    for (const Case& c : cases) {
        holtar_test::LineCapture cap;
        EXPECT_EQ(convertIPAddr(c.text, c.lookup), c.expected) << (c.text ? c.text : "(null)");
        if (c.line != nullptr)
            EXPECT_EQ(cap.typed(), std::vector<std::string>{std::string("SLOGALWAYS|") + c.line});
        else
            EXPECT_EQ(cap.size(), 0u);
    }
}

} // namespace

}  // namespace file_gensock2_test
