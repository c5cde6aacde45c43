// Thin TCP/IPv4 socket layer over POSIX sockets: the only place that includes
// the operating system's socket headers. Every descriptor is made
// close-on-exec; sends never raise SIGPIPE.
//
// Results are 0 for success or an error number. Where callers and logs keep a
// documented code (address in use, would block, in progress, not a socket, no
// buffer space), errno is mapped to that code; any other errno is passed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

using Socket = int;
constexpr Socket INVALID_SOCKET = -1;

// Documented error codes.
constexpr int ERR_WOULDBLOCK = 10035;
constexpr int ERR_INPROGRESS = 10036;
constexpr int ERR_NOTSOCK = 10038;
constexpr int ERR_ADDRINUSE = 10048;
constexpr int ERR_NOBUFS = 10055;

// errno -> documented code where one exists, else errno unchanged.
int map_errno(int err);

// A stream socket for TCP over IPv4.
int tcp_socket(Socket& out);
// Closes the descriptor (nothing for INVALID_SOCKET).
int close_socket(Socket s);
int set_nonblocking(Socket s);

enum class Option { NoDelay, KeepAlive, ReuseAddr, RecvBufSize, SendBufSize };
int set_option(Socket s, Option opt, int value);

// addr in network byte order; 0 binds every local address.
int bind_ipv4(Socket s, uint32_t addr, uint16_t port);
// backlog 0: the platform's maximum.
int listen_socket(Socket s, int backlog);
// The accepted socket is non-blocking; peer address in network order.
int accept_socket(Socket listener, Socket& out, uint32_t& peerAddr, uint16_t& peerPort);
// On a non-blocking socket ERR_INPROGRESS means the connection is pending.
int connect_ipv4(Socket s, uint32_t addr, uint16_t port);
// One send; sent receives the bytes taken (0 on error).
int send_bytes(Socket s, const void* data, size_t len, size_t& sent);
// One receive; got 0 with result 0 means the peer closed the connection.
int recv_bytes(Socket s, void* buf, size_t len, size_t& got);
// The socket's pending error (SO_ERROR), mapped; 0 when none.
int pending_error(Socket s, int& err);
int peer_address(Socket s, uint32_t& addr, uint16_t& port);
int local_address(Socket s, uint32_t& addr, uint16_t& port);

// A connected pair of local stream sockets, both non-blocking, used to wake a
// thread that waits in poll_sockets: write to writeEnd, watch readEnd.
int wake_pair(Socket& writeEnd, Socket& readEnd);

// Readiness flags of poll_sockets.
constexpr uint16_t POLL_READ = 0x1;
constexpr uint16_t POLL_WRITE = 0x2;
constexpr uint16_t POLL_ERROR = 0x4;    // reported only
constexpr uint16_t POLL_HANGUP = 0x8;   // reported only
constexpr uint16_t POLL_INVALID = 0x10; // reported only: not an open descriptor

struct PollItem {
    Socket fd;
    uint16_t want; // POLL_READ / POLL_WRITE
    uint16_t got;  // filled in
};
// Waits until an item is ready or timeoutMs passes. ready receives the number
// of items with flags; an interrupted wait returns 0 with ready 0.
int poll_sockets(PollItem* items, size_t count, uint32_t timeoutMs, int& ready);

// Strict dotted-decimal IPv4 text -> address in network order; 0 or EINVAL.
int parse_ipv4(const char* text, uint32_t& addr);
// The first IPv4 address of a host name (the platform resolver); 0, or the
// resolver's error code (errno for a system error).
int resolve_ipv4(const char* host, uint32_t& addr);
// Dotted text of an address in network order.
constexpr size_t IPV4_TEXT_SIZE = 16;
void ipv4_text(uint32_t addr, char (&text)[IPV4_TEXT_SIZE]);

// The host's own name (gethostname into buf of capacity bytes, always
// terminated); 0, or errno.
int host_name(char* buf, size_t capacity);
// Every IPv4 address of a host name, as dotted text, in the resolver's order
// and each once; 0 with at least one address, or the resolver's error code
// (errno for a system error).
int host_ipv4_addresses(const char* host, std::vector<std::string>& out);

} // namespace net
