// POSIX implementation of the socket layer.
#include "platform/net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

// EAGAIN and EWOULDBLOCK both become ERR_WOULDBLOCK, and the preprocessor guard drops the second
// case label where the two constants are equal, which would otherwise be a duplicate label.
// EALREADY is grouped with EINPROGRESS, so a repeated connect on a pending socket reads like the
// first one. EBADF counts as ERR_NOTSOCK. Anything else passes through unchanged, e.g.
// ECONNREFUSED stays ECONNREFUSED.
int map_errno(int err)
{
    switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return ERR_WOULDBLOCK;
    case EINPROGRESS:
    case EALREADY:
        return ERR_INPROGRESS;
    case ENOTSOCK:
    case EBADF:
        return ERR_NOTSOCK;
    case EADDRINUSE:
        return ERR_ADDRINUSE;
    case ENOBUFS:
        return ERR_NOBUFS;
    default:
        return err;
    }
}

// Reads errno, so it must run directly after the failing call, before anything else that could
// overwrite errno.
static int last_error()
{
    return map_errno(errno);
}

int tcp_socket(Socket& out)
{
    out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    // On failure out is reset to INVALID_SOCKET, so a later close_socket on it does nothing.
    // SOCK_CLOEXEC is applied atomically at creation.
    return out < 0 ? (out = INVALID_SOCKET, last_error()) : 0;
}

int close_socket(Socket s)
{
    if (s == INVALID_SOCKET)
        return 0;
    // The descriptor is released even when close reports an error (EINTR
    // included), so it is never closed twice.
    return ::close(s) == 0 ? 0 : last_error();
}

int set_nonblocking(Socket s)
{
    // Read-modify-write: O_NONBLOCK is added to the existing status flags rather than replacing
    // them.
    int flags = ::fcntl(s, F_GETFL, 0);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0)
        return last_error();
    return 0;
}

int set_option(Socket s, Option opt, int value)
{
    // Every option except NoDelay lives at SOL_SOCKET, so only NoDelay switches the level to
    // IPPROTO_TCP. Every option is passed as an int.
    int level = SOL_SOCKET;
    int name = 0;
    switch (opt) {
    case Option::NoDelay:
        level = IPPROTO_TCP;
        name = TCP_NODELAY;
        break;
    case Option::KeepAlive:
        name = SO_KEEPALIVE;
        break;
    case Option::ReuseAddr:
        name = SO_REUSEADDR;
        break;
    case Option::RecvBufSize:
        name = SO_RCVBUF;
        break;
    case Option::SendBufSize:
        name = SO_SNDBUF;
        break;
    }
    return ::setsockopt(s, level, name, &value, sizeof value) == 0 ? 0 : last_error();
}

// addr is already in network order and is stored as is; only the port goes through htons, e.g.
// port 80 becomes the bytes 0x00 0x50.
static sockaddr_in make_addr(uint32_t addr, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons(port);
    return sa;
}

int bind_ipv4(Socket s, uint32_t addr, uint16_t port)
{
    sockaddr_in sa = make_addr(addr, port);
    return ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : last_error();
}

int listen_socket(Socket s, int backlog)
{
    // Any backlog of 0 or below, not only 0, selects SOMAXCONN.
    return ::listen(s, backlog > 0 ? backlog : SOMAXCONN) == 0 ? 0 : last_error();
}

int accept_socket(Socket listener, Socket& out, uint32_t& peerAddr, uint16_t& peerPort)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // accept4 sets non-blocking and close-on-exec on the new descriptor atomically. peerAddr and
    // peerPort are written only on success.
    out = ::accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (out < 0) {
        out = INVALID_SOCKET;
        return last_error();
    }
    peerAddr = sa.sin_addr.s_addr;
    peerPort = ntohs(sa.sin_port);
    return 0;
}

int connect_ipv4(Socket s, uint32_t addr, uint16_t port)
{
    sockaddr_in sa = make_addr(addr, port);
    // On a non-blocking socket the pending case arrives as ERR_INPROGRESS. Completion shows up
    // later as writability in poll_sockets, with the outcome read through pending_error.
    return ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : last_error();
}

int send_bytes(Socket s, const void* data, size_t len, size_t& sent)
{
    sent = 0;
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE result instead of SIGPIPE. A
    // partial send is a success with sent < len, and the caller must send the rest.
    ssize_t n = ::send(s, data, len, MSG_NOSIGNAL);
    if (n < 0)
        return last_error();
    sent = static_cast<size_t>(n);
    return 0;
}

int recv_bytes(Socket s, void* buf, size_t len, size_t& got)
{
    got = 0;
    // n == 0 (end of stream) is returned as success with got 0.
    ssize_t n = ::recv(s, buf, len, 0);
    if (n < 0)
        return last_error();
    got = static_cast<size_t>(n);
    return 0;
}

int pending_error(Socket s, int& err)
{
    int value = 0;
    socklen_t len = sizeof value;
    // SO_ERROR yields an errno value, which is mapped like a failed call. err 0 after a pending
    // connect means it succeeded.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &value, &len) != 0) {
        err = 0;
        return last_error();
    }
    err = map_errno(value);
    return 0;
}

// Shared by peer_address (peer true: getpeername) and local_address (getsockname). addr and port
// are left untouched on failure.
static int name_of(bool peer, Socket s, uint32_t& addr, uint16_t& port)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int rc = peer ? ::getpeername(s, reinterpret_cast<sockaddr*>(&sa), &len)
                  : ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc != 0)
        return last_error();
    addr = sa.sin_addr.s_addr;
    port = ntohs(sa.sin_port);
    return 0;
}

int peer_address(Socket s, uint32_t& addr, uint16_t& port)
{
    return name_of(true, s, addr, port);
}

int local_address(Socket s, uint32_t& addr, uint16_t& port)
{
    return name_of(false, s, addr, port);
}

int wake_pair(Socket& writeEnd, Socket& readEnd)
{
    int fds[2];
    // Both ends are non-blocking, so a writer on a full pair gets ERR_WOULDBLOCK and a draining
    // reader stops at empty. The two ends of a socketpair are symmetric; which one writes is only
    // convention.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        writeEnd = readEnd = INVALID_SOCKET;
        return last_error();
    }
    writeEnd = fds[0];
    readEnd = fds[1];
    return 0;
}

int poll_sockets(PollItem* items, size_t count, uint32_t timeoutMs, int& ready)
{
    ready = 0;
    // pollfd entries live in a fixed stack array, so more than 64 items is refused with EINVAL
    // before anything is touched.
    constexpr size_t MAX_ITEMS = 64;
    if (count > MAX_ITEMS)
        return EINVAL;
    pollfd fds[MAX_ITEMS];
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = items[i].fd;
        fds[i].events = static_cast<short>(((items[i].want & POLL_READ) ? POLLIN : 0) |
                                           ((items[i].want & POLL_WRITE) ? POLLOUT : 0));
        fds[i].revents = 0;
        // got is cleared before waiting, so every item has defined flags even when poll fails or
        // times out.
        items[i].got = 0;
    }
    // poll takes an int, so timeouts above INT_MAX become -1, an infinite wait (0xFFFFFFFF waits
    // forever). 0 only checks and returns.
    int timeout = timeoutMs > 0x7FFFFFFFu ? -1 : static_cast<int>(timeoutMs);
    int n = ::poll(fds, static_cast<nfds_t>(count), timeout);
    // An interrupted poll counts as success with ready 0 and every got 0, and the caller simply
    // polls again.
    if (n < 0)
        return errno == EINTR ? 0 : last_error();
    for (size_t i = 0; i < count; ++i) {
        short r = fds[i].revents;
        // Error, hang-up and invalid states are reported even though they cannot be requested
        // through want.
        items[i].got = static_cast<uint16_t>(((r & POLLIN) ? POLL_READ : 0) | ((r & POLLOUT) ? POLL_WRITE : 0) |
                                             ((r & POLLERR) ? POLL_ERROR : 0) | ((r & POLLHUP) ? POLL_HANGUP : 0) |
                                             ((r & POLLNVAL) ? POLL_INVALID : 0));
    }
    ready = n;
    return 0;
}

int parse_ipv4(const char* text, uint32_t& addr)
{
    in_addr a{};
    // inet_pton accepts only four decimal parts, so forms like "10.1" are rejected. addr is left
    // unchanged on failure.
    if (text == nullptr || ::inet_pton(AF_INET, text, &a) != 1)
        return EINVAL;
    addr = a.s_addr;
    return 0;
}

int resolve_ipv4(const char* host, uint32_t& addr)
{
    if (host == nullptr || *host == '\0')
        return EAI_NONAME;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host, nullptr, &hints, &list);
    // getaddrinfo returns its own EAI_* codes. For EAI_SYSTEM the real cause is in errno, so errno
    // is returned.
    if (rc != 0)
        return rc == EAI_SYSTEM ? errno : rc;
    // Preset so a list without an IPv4 entry fails like an unknown host. The first AF_INET entry
    // wins.
    rc = EAI_NONAME;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr != nullptr) {
            addr = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            rc = 0;
            break;
        }
    }
    ::freeaddrinfo(list);
    return rc;
}

void ipv4_text(uint32_t addr, char (&text)[IPV4_TEXT_SIZE])
{
    in_addr a{};
    a.s_addr = addr;
    if (::inet_ntop(AF_INET, &a, text, sizeof text) == nullptr)
        text[0] = '\0';
}

int host_name(char* buf, size_t capacity)
{
    if (buf == nullptr || capacity == 0)
        return EINVAL;
    if (::gethostname(buf, capacity) != 0) {
        // errno is saved before buf is touched.
        const int err = errno;
        buf[0] = '\0';
        return err;
    }
    // A truncated name may be left unterminated, so the last byte is forced to '\0'. With capacity
    // 8, at most 7 characters remain.
    buf[capacity - 1] = '\0';
    return 0;
}

int host_ipv4_addresses(const char* host, std::vector<std::string>& out)
{
    out.clear();
    if (host == nullptr || *host == '\0')
        return EAI_NONAME;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host, nullptr, &hints, &list);
    if (rc != 0)
        return rc == EAI_SYSTEM ? errno : rc;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addr == nullptr)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const in_addr a = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
        if (::inet_ntop(AF_INET, &a, text, sizeof text) == nullptr)
            continue;
        // A linear search keeps the first occurrence of each address, preserving the resolver's
        // order.
        if (std::find(out.begin(), out.end(), text) == out.end())
            out.emplace_back(text);
    }
    ::freeaddrinfo(list);
    // When every entry was filtered out, the result is EAI_NONAME, the same as an unknown host.
    return out.empty() ? EAI_NONAME : 0;
}

} // namespace net
