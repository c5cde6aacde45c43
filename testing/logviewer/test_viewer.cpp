/*
 * Builds and parses log-viewer frames and drives a viewer's side of a TCP connection on 127.0.0.1.
 * encode_frame writes the big-endian header and, when sealed, a 28-byte seal made with the CRC-32
 * and XTEA helpers; check_seal recomputes the same words from a received 40-byte header.
 * TestViewer reads whole frames with read_frame, which builds on read_exact, or raw text with
 * read_until. Each wait polls the socket against a deadline on the steady clock. ViewerServer
 * listens for the channel to call and hands each accepted socket to a new TestViewer.
 */
#include "test_viewer.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace holtar_test {

namespace {

using Clock = std::chrono::steady_clock;

// Appends v most significant byte first: 0x01020304 gives the bytes 01 02 03 04.
void put32(std::string& s, uint32_t v)
{
    s.push_back(static_cast<char>(v >> 24));
    s.push_back(static_cast<char>(v >> 16));
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

uint32_t get32(const std::string& s, size_t at)
{
    // Reads the four bytes at at back into a word in the order put32 wrote them; the caller must
    // make sure at + 4 does not pass the end of s.
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// Each word least significant byte first, 12 bytes in all: 0x01020304 gives 04 03 02 01. Check
// word A is the CRC-32 of this form.
std::string le_words(uint32_t a, uint32_t b, uint32_t c)
{
    std::string s;
    for (uint32_t w : {a, b, c})
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>(w >> (8 * i)));
    return s;
}

// The same three words in header byte order, the input of check word B.
std::string be_words(uint32_t a, uint32_t b, uint32_t c)
{
    std::string s;
    put32(s, a);
    put32(s, b);
    put32(s, c);
    return s;
}

// Clamps a deadline that has passed to 0, so the poll that follows returns at once instead of
// getting a negative wait.
uint32_t remaining_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

} // namespace

uint32_t viewer_crc32(const void* data, size_t len)
{
    const auto* p = static_cast<const unsigned char*>(data);
    // Starts from all ones and is returned without inverting, so an empty input yields 0xFFFFFFFF.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

void viewer_xtea_encipher(const uint32_t key[4], uint32_t v[2])
{
    const uint32_t delta = 0x9E3779B9u;
    uint32_t y = v[0], z = v[1], sum = 0;
    // 32 cycles, each updating both halves; the key word is chosen from sum before and after it
    // steps.
    for (int n = 0; n < 32; ++n) {
        y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
        sum += delta;
        z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
    }
    v[0] = y;
    v[1] = z;
}

void viewer_xtea_decipher(const uint32_t key[4], uint32_t v[2])
{
    const uint32_t delta = 0x9E3779B9u;
    // Starts from the sum the enciphering loop ends with and runs its steps in reverse order, so
    // it undoes viewer_xtea_encipher under the same key.
    uint32_t y = v[0], z = v[1], sum = delta * 32u;
    for (int n = 0; n < 32; ++n) {
        z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
        sum -= delta;
        y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
    }
    v[0] = y;
    v[1] = z;
}

ViewerKey viewer_key(const std::string& hex)
{
    // Takes four groups of eight hex digits from the start of hex; each group becomes one word
    // with its first digit most significant.
    ViewerKey k{};
    for (int i = 0; i < 4; ++i)
        k.w[i] = static_cast<uint32_t>(std::stoul(hex.substr(static_cast<size_t>(i) * 8, 8), nullptr, 16));
    return k;
}

uint32_t viewer_now()
{
    return static_cast<uint32_t>(std::time(nullptr));
}

std::string encode_frame(uint32_t type, const std::string& body, const SealSpec* seal, int64_t lenOverride)
{
    std::string f;
    put32(f, seal != nullptr ? kViewerSealedMagic : kViewerMagic);
    put32(f, type);
    // A negative lenOverride announces the real body length; any other value is written as given
    // while the real body still follows, so a frame can announce a length that differs from what
    // is sent.
    put32(f, lenOverride >= 0 ? static_cast<uint32_t>(lenOverride) : static_cast<uint32_t>(body.size()));
    if (seal != nullptr) {
        // Frames of type 0 or 10, and any sealed frame without keys, keep the sealed magic but
        // carry 28 zero bytes.
        if (type == 0 || type == 10 || seal->keys.empty()) {
            f.append(28, '\0');
        } else {
            // f holds exactly the 12 header bytes at this point, so the CRC covers magic, type and
            // length.
            const uint32_t crc = viewer_crc32(f.data(), 12);
            const uint32_t when = seal->when != 0 ? seal->when : viewer_now();
            const uint32_t k = seal->keyIndex;
            const uint32_t a = viewer_crc32(le_words(crc, when, k).data(), 12);
            const uint32_t b = viewer_crc32(be_words(crc, when, k).data(), 12);
            uint32_t v[2] = {a, b};
            // The key is chosen modulo the table size while the header carries keyIndex itself:
            // with two keys, index 5 enciphers under keys[1], yet check_seal reads 5 and rejects
            // it as outside the table.
            viewer_xtea_encipher(seal->keys[k % seal->keys.size()].w, v);
            put32(f, crc);
            put32(f, when);
            put32(f, k);
            put32(f, a);
            put32(f, b);
            put32(f, v[0]);
            put32(f, v[1]);
        }
    }
    return f + body;
}

bool check_seal(const Frame& f, const std::vector<ViewerKey>& keys, uint32_t windowSeconds, std::string* why)
{
    auto fail = [&](const char* text) {
        if (why != nullptr)
            *why = text;
        return false;
    };
    // Only a sealed frame read by read_frame has the 40 header bytes that the offsets below read.
    if (f.magic != kViewerSealedMagic || f.header.size() != 40)
        return fail("not a sealed frame");
    const uint32_t crc = get32(f.header, 12), when = get32(f.header, 16), k = get32(f.header, 20);
    const uint32_t a = get32(f.header, 24), b = get32(f.header, 28);
    uint32_t v[2] = {get32(f.header, 32), get32(f.header, 36)};
    // Checked before keys is indexed, since the index comes from the received bytes.
    if (k >= keys.size())
        return fail("key index outside the table");
    viewer_xtea_decipher(keys[k].w, v);
    // Deciphering the last two words must give back the plain check words A and B.
    if (v[0] != a || v[1] != b)
        return fail("enciphered words do not match");
    if (a != viewer_crc32(le_words(crc, when, k).data(), 12) || b != viewer_crc32(be_words(crc, when, k).data(), 12))
        return fail("check words do not match");
    // The CRC is compared against the first 12 header bytes as they were received.
    if (crc != viewer_crc32(f.header.data(), 12))
        return fail("header CRC differs");
    // A signed 64-bit difference, so a time ahead of the clock gives a negative value instead of
    // wrapping; with a window of 30, a time 31 seconds old or 31 seconds ahead fails.
    const int64_t diff = static_cast<int64_t>(viewer_now()) - static_cast<int64_t>(when);
    if (diff > windowSeconds || diff < -static_cast<int64_t>(windowSeconds))
        return fail("time outside the window");
    return true;
}

uint32_t notice_count(const Frame& f)
{
    // 0xFFFFFFFF marks a body that is not exactly one word.
    return f.body.size() == 4 ? get32(f.body, 0) : 0xFFFFFFFFu;
}

// ---------------------------------------------------------------- TestViewer
bool TestViewer::connect(uint16_t port, int rcvBuf)
{
    // Drops any earlier socket, so one viewer can connect again.
    close();
    if (net::tcp_socket(s_) != 0)
        return false;
    // Set before connecting, so the buffer size is already in place when the connection is made.
    if (rcvBuf > 0)
        net::set_option(s_, net::Option::RecvBufSize, rcvBuf);
    if (net::connect_ipv4(s_, loopback_addr(), port) != 0) {
        close();
        return false;
    }
    return true;
}

bool TestViewer::send(const std::string& bytes)
{
    // One deadline of kViewerWaitMs covers the whole message, not each partial send.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kViewerWaitMs);
    size_t done = 0;
    while (done < bytes.size()) {
        size_t sent = 0;
        int rc = net::send_bytes(s_, bytes.data() + done, bytes.size() - done, sent);
        if (rc == net::ERR_WOULDBLOCK) {
            net::PollItem item{s_, net::POLL_WRITE, 0};
            int ready = 0;
            // False when the poll fails or the deadline has passed, even if the socket became
            // writable at that moment.
            if (net::poll_sockets(&item, 1, remaining_ms(deadline), ready) != 0 || remaining_ms(deadline) == 0)
                return false;
            continue;
        }
        if (rc != 0)
            return false;
        // send_bytes may take only part of the data; the rest is sent from done on.
        done += sent;
    }
    return true;
}

bool TestViewer::read_exact(std::string& out, size_t n, uint32_t timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    out.clear();
    while (out.size() < n) {
        net::PollItem item{s_, net::POLL_READ, 0};
        int ready = 0;
        if (net::poll_sockets(&item, 1, remaining_ms(deadline), ready) != 0) {
            error_ = "poll failed";
            return false;
        }
        if (ready == 0) {
            if (remaining_ms(deadline) == 0) {
                error_ = "time-out";
                return false;
            }
            continue;
        }
        char buf[65536];
        // Never asks for more than is still wanted, so bytes of the next frame stay in the socket
        // for the next call.
        size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
        size_t got = 0;
        int rc = net::recv_bytes(s_, buf, want, got);
        if (rc == net::ERR_WOULDBLOCK)
            continue;
        // A successful receive of zero bytes means the peer closed.
        if (rc != 0 || got == 0) {
            error_ = "connection closed";
            return false;
        }
        out.append(buf, got);
    }
    return true;
}

bool TestViewer::read_frame(Frame& f, uint32_t timeoutMs)
{
    // Reset so that a failed read leaves no fields of an earlier frame.
    f = Frame{};
    if (!read_exact(f.header, 12, timeoutMs))
        return false;
    f.magic = get32(f.header, 0);
    f.type = get32(f.header, 4);
    f.len = get32(f.header, 8);
    if (f.magic != kViewerMagic && f.magic != kViewerSealedMagic) {
        error_ = "bad magic";
        return false;
    }
    // Bodies of up to 999,999 bytes are accepted; a larger announced length fails before any of
    // its body is read.
    if (f.len >= 1000000) {
        error_ = "bad length";
        return false;
    }
    if (f.magic == kViewerSealedMagic) {
        std::string seal;
        // Appending the seal makes header the 40 bytes check_seal needs. Each read_exact gets the
        // full timeoutMs, so one frame can take up to three times that.
        if (!read_exact(seal, 28, timeoutMs))
            return false;
        f.header += seal;
    }
    return read_exact(f.body, f.len, timeoutMs);
}

bool TestViewer::read_until(const std::string& text, uint32_t timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // raw_ keeps everything read across calls and is searched whole, so text that arrived earlier
    // satisfies the call at once.
    while (raw_.find(text) == std::string::npos) {
        net::PollItem item{s_, net::POLL_READ, 0};
        int ready = 0;
        if (net::poll_sockets(&item, 1, remaining_ms(deadline), ready) != 0)
            return false;
        if (ready == 0) {
            if (remaining_ms(deadline) == 0)
                return false;
            continue;
        }
        char buf[4096];
        size_t got = 0;
        int rc = net::recv_bytes(s_, buf, sizeof buf, got);
        if (rc == net::ERR_WOULDBLOCK)
            continue;
        if (rc != 0 || got == 0)
            return false;
        raw_.append(buf, got);
    }
    return true;
}

bool TestViewer::wait_closed(uint32_t timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Reads and throws away data until the peer closes; false only on poll failure or time-out.
    for (;;) {
        net::PollItem item{s_, net::POLL_READ, 0};
        int ready = 0;
        if (net::poll_sockets(&item, 1, remaining_ms(deadline), ready) != 0)
            return false;
        if (ready == 0) {
            if (remaining_ms(deadline) == 0)
                return false;
            continue;
        }
        char buf[65536];
        size_t got = 0;
        int rc = net::recv_bytes(s_, buf, sizeof buf, got);
        if (rc == net::ERR_WOULDBLOCK)
            continue;
        // A receive error counts as closed, as does a clean end of stream.
        if (rc != 0 || got == 0)
            return true;
    }
}

void TestViewer::close()
{
    net::close_socket(s_);
    // Marks the socket invalid so that is_open reports false.
    s_ = net::INVALID_SOCKET;
}

// ---------------------------------------------------------------- ViewerServer
ViewerServer::~ViewerServer()
{
    close();
}

bool ViewerServer::listen(uint16_t port)
{
    // Closes any earlier listening socket first.
    close();
    if (net::tcp_socket(s_) != 0)
        return false;
    uint32_t addr = 0;
    uint16_t bound = 0;
    // With port 0 the system picks a port; local_address reports the one bound, which port() then
    // returns.
    if (net::bind_ipv4(s_, loopback_addr(), port) != 0 || net::listen_socket(s_, 16) != 0 ||
        net::local_address(s_, addr, bound) != 0) {
        close();
        return false;
    }
    port_ = bound;
    return true;
}

std::unique_ptr<TestViewer> ViewerServer::accept(uint32_t timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        net::PollItem item{s_, net::POLL_READ, 0};
        int ready = 0;
        if (net::poll_sockets(&item, 1, remaining_ms(deadline), ready) != 0)
            return nullptr;
        if (ready > 0) {
            net::Socket fd = net::INVALID_SOCKET;
            uint32_t peer = 0;
            uint16_t peerPort = 0;
            // A failed accept does not end the wait; the loop polls again until the deadline. The
            // peer's address is not kept.
            if (net::accept_socket(s_, fd, peer, peerPort) == 0)
                return std::make_unique<TestViewer>(fd);
        }
        if (remaining_ms(deadline) == 0)
            return nullptr;
    }
}

void ViewerServer::close()
{
    net::close_socket(s_);
    s_ = net::INVALID_SOCKET;
}

uint32_t loopback_addr()
{
    uint32_t addr = 0;
    net::parse_ipv4("127.0.0.1", addr);
    return addr;
}

uint16_t free_loopback_port()
{
    // Binds port 0 to learn a free port and then closes the socket, so another process may take
    // the port before it is used; 0 when any step fails.
    net::Socket s = net::INVALID_SOCKET;
    if (net::tcp_socket(s) != 0)
        return 0;
    uint32_t addr = 0;
    uint16_t port = 0;
    if (net::bind_ipv4(s, loopback_addr(), 0) != 0 || net::local_address(s, addr, port) != 0)
        port = 0;
    net::close_socket(s);
    return port;
}

} // namespace holtar_test
