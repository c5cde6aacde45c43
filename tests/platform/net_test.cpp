// The socket layer on loopback: documented error codes at the boundary, the
// wake-up pair seen by poll, non-blocking connect and accept, name lookup.
#include "platform/net.h"
#include "generous_wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Parses the loopback text with the library's own parser, so expected addresses come from
// parse_ipv4 rather than a hand-written constant.
uint32_t loopback()
{
    uint32_t a = 0;
    EXPECT_EQ(net::parse_ipv4("127.0.0.1", a), 0);
    return a;
}

// Closes its handle when the scope ends, including after a failed ASSERT returns early; a handle
// still set to INVALID_SOCKET is passed to close_socket as well.
struct Sock {
    net::Socket s = net::INVALID_SOCKET;
    ~Sock() { net::close_socket(s); }
};

TEST(Net, DocumentedCodesAtTheBoundary)
{
    // Each listed POSIX code maps to the library's own code; ECONNREFUSED shows that an unlisted
    // code comes back unchanged.
    EXPECT_EQ(net::map_errno(EAGAIN), net::ERR_WOULDBLOCK);
    EXPECT_EQ(net::map_errno(EINPROGRESS), net::ERR_INPROGRESS);
    EXPECT_EQ(net::map_errno(EADDRINUSE), net::ERR_ADDRINUSE);
    EXPECT_EQ(net::map_errno(ENOTSOCK), net::ERR_NOTSOCK);
    EXPECT_EQ(net::map_errno(ENOBUFS), net::ERR_NOBUFS);
    EXPECT_EQ(net::map_errno(ECONNREFUSED), ECONNREFUSED) << "others pass through";

    // A port that is taken reports 10048; an empty socket would block.
    Sock a, b;
    ASSERT_EQ(net::tcp_socket(a.s), 0);
    // Port 0 lets the system pick a free port, which local_address then reads back for the second
    // bind.
    ASSERT_EQ(net::bind_ipv4(a.s, loopback(), 0), 0);
    ASSERT_EQ(net::listen_socket(a.s, 0), 0);
    uint32_t addr = 0;
    uint16_t port = 0;
    ASSERT_EQ(net::local_address(a.s, addr, port), 0);
    ASSERT_EQ(net::tcp_socket(b.s), 0);
    EXPECT_EQ(net::bind_ipv4(b.s, loopback(), port), net::ERR_ADDRINUSE);
    Sock accepted;
    uint32_t peer = 0;
    uint16_t peerPort = 0;
    // Nothing ever connects, so a blocking accept would wait forever; in non-blocking mode it must
    // report ERR_WOULDBLOCK and leave the output handle invalid.
    ASSERT_EQ(net::set_nonblocking(a.s), 0);
    EXPECT_EQ(net::accept_socket(a.s, accepted.s, peer, peerPort), net::ERR_WOULDBLOCK);
    EXPECT_EQ(accepted.s, net::INVALID_SOCKET);
}

TEST(Net, NonBlockingConnectAcceptAndTransfer)
{
    Sock l, c, s;
    ASSERT_EQ(net::tcp_socket(l.s), 0);
    ASSERT_EQ(net::bind_ipv4(l.s, loopback(), 0), 0);
    ASSERT_EQ(net::listen_socket(l.s, 0), 0);
    uint32_t addr = 0;
    uint16_t port = 0;
    ASSERT_EQ(net::local_address(l.s, addr, port), 0);

    ASSERT_EQ(net::tcp_socket(c.s), 0);
    ASSERT_EQ(net::set_nonblocking(c.s), 0);
    // On loopback a non-blocking connect may finish at once or report that it is still in
    // progress; both are accepted.
    int rc = net::connect_ipv4(c.s, loopback(), port);
    ASSERT_TRUE(rc == 0 || rc == net::ERR_INPROGRESS) << rc;
    net::PollItem items[] = {{c.s, net::POLL_WRITE, 0}, {l.s, net::POLL_READ, 0}};
    // Polls until the client is writable and the listener readable, at most 10 rounds, so a
    // connect that never completes ends the loop and fails at the checks below.
    for (int round = 0; round < 10 && !((items[0].got & net::POLL_WRITE) && (items[1].got & net::POLL_READ)); ++round) {
        int ready = 0;
        ASSERT_EQ(net::poll_sockets(items, 2, kGenerous, ready), 0);
    }
    int err = -1;
    // pending_error reports the deferred result of the non-blocking connect; 0 means it succeeded.
    ASSERT_EQ(net::pending_error(c.s, err), 0);
    EXPECT_EQ(err, 0);

    uint32_t peer = 0;
    uint16_t peerPort = 0;
    ASSERT_EQ(net::accept_socket(l.s, s.s, peer, peerPort), 0);
    EXPECT_EQ(peer, loopback());
    uint32_t localAddr = 0;
    uint16_t localPort = 0;
    ASSERT_EQ(net::local_address(c.s, localAddr, localPort), 0);
    // The peer port from accept must equal the client's own local port, so accept reports the far
    // end and not its own.
    EXPECT_EQ(peerPort, localPort);

    size_t n = 0;
    ASSERT_EQ(net::send_bytes(c.s, "abc", 3, n), 0);
    EXPECT_EQ(n, 3u);
    net::PollItem rd[] = {{s.s, net::POLL_READ, 0}};
    int ready = 0;
    ASSERT_EQ(net::poll_sockets(rd, 1, kGenerous, ready), 0);
    char buf[8] = {};
    ASSERT_EQ(net::recv_bytes(s.s, buf, sizeof buf, n), 0);
    EXPECT_EQ(std::string(buf, n), "abc");
    // The buffer is drained, so a second read reports ERR_WOULDBLOCK: the accepted socket does not
    // block either.
    EXPECT_EQ(net::recv_bytes(s.s, buf, sizeof buf, n), net::ERR_WOULDBLOCK);

    // The peer's close reads as 0 bytes; sending to it never raises SIGPIPE.
    net::close_socket(c.s);
    // Cleared so the Sock destructor does not close the same handle a second time.
    c.s = net::INVALID_SOCKET;
    ASSERT_EQ(net::poll_sockets(rd, 1, kGenerous, ready), 0);
    ASSERT_EQ(net::recv_bytes(s.s, buf, sizeof buf, n), 0);
    EXPECT_EQ(n, 0u);
    int sendRc = 0;
    // Sends to a closed peer can still succeed while data is buffered, so up to 100 tries are made
    // until one fails.
    for (int i = 0; i < 100 && sendRc == 0; ++i)
        sendRc = net::send_bytes(s.s, "x", 1, n);
    EXPECT_NE(sendRc, 0);
}

TEST(Net, WakePairWakesPoll)
{
    Sock w, r;
    ASSERT_EQ(net::wake_pair(w.s, r.s), 0);
    net::PollItem items[] = {{r.s, net::POLL_READ, 0}};
    int ready = -1;
    // Timeout 0 polls without waiting; nothing has been written yet, so no item is ready and got
    // stays 0.
    ASSERT_EQ(net::poll_sockets(items, 1, 0, ready), 0);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(items[0].got, 0);
    size_t n = 0;
    ASSERT_EQ(net::send_bytes(w.s, "\1\1", 2, n), 0);
    ASSERT_EQ(net::poll_sockets(items, 1, kGenerous, ready), 0);
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(items[0].got & net::POLL_READ);
    char buf[100];
    // Both written bytes arrive in a single read.
    ASSERT_EQ(net::recv_bytes(r.s, buf, sizeof buf, n), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(net::recv_bytes(r.s, buf, sizeof buf, n), net::ERR_WOULDBLOCK) << "non-blocking";
}

TEST(Net, AddressTextAndLookup)
{
    uint32_t a = 0;
    EXPECT_EQ(net::parse_ipv4("10.1.2.3", a), 0);
    char text[net::IPV4_TEXT_SIZE];
    net::ipv4_text(a, text);
    EXPECT_STREQ(text, "10.1.2.3");
    // Three parts, an octet above 255, a host name, empty text and a leading space are each
    // refused with EINVAL.
    for (const char* bad : {"10.1.2", "10.1.2.256", "host.example", "", " 10.1.2.3"})
        EXPECT_EQ(net::parse_ipv4(bad, a), EINVAL) << bad;
    // Unlike parse_ipv4, resolve_ipv4 looks names up, so localhost yields the loopback address.
    EXPECT_EQ(net::resolve_ipv4("localhost", a), 0);
    EXPECT_EQ(a, loopback());
    EXPECT_NE(net::resolve_ipv4("", a), 0);
}

TEST(Net, HostNameAndItsAddresses)
{
    char name[256];
    ASSERT_EQ(net::host_name(name, sizeof name), 0);
    EXPECT_GT(std::strlen(name), 0u);
    char tiny[1] = {'x'};
    // A one-byte buffer has room only for the terminator; only its contents are checked, not the
    // return code.
    net::host_name(tiny, sizeof tiny);
    EXPECT_EQ(tiny[0], '\0') << "always terminated";
    EXPECT_EQ(net::host_name(nullptr, 10), EINVAL);

    // Seeded with a stale entry to show the call replaces the vector's contents instead of
    // appending to them.
    std::vector<std::string> addresses{"stale"};
    ASSERT_EQ(net::host_ipv4_addresses("localhost", addresses), 0);
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses.front(), "127.0.0.1");
    for (const std::string& a : addresses) {
        uint32_t parsed = 0;
        EXPECT_EQ(net::parse_ipv4(a.c_str(), parsed), 0) << a;
        EXPECT_EQ(std::count(addresses.begin(), addresses.end(), a), 1) << "each address once: " << a;
    }
    // A failing lookup also clears the addresses left by the previous call.
    EXPECT_NE(net::host_ipv4_addresses("", addresses), 0);
    EXPECT_TRUE(addresses.empty());
    // The .invalid top-level domain is reserved and never resolves.
    EXPECT_NE(net::host_ipv4_addresses("no-such-host.invalid", addresses), 0);
}

} // namespace

