// A small log viewer for tests: connects to (or is called by) a log-viewer
// channel on 127.0.0.1 and speaks its frames. It keeps its own frame and seal
// code, written from the frame format and not shared with the library, so a
// fault cannot hide by being the same on both sides.
//
// Frame: magic (0x1F2E3D4C plain, 0x1F2E3D4D sealed), type, body length, all
// 32-bit big-endian; sealed frames then carry a 28-byte seal:
//   CRC-32 of the 12 header bytes, time (s since 1970), key index, check word
//   A (CRC-32 of those three words, each little-endian), check word B (the
//   same, big-endian), then A and B enciphered with XTEA under the key.
// CRC-32 here: reflected polynomial 0xEDB88320, initial value all ones, no
// final inversion. Types 0 and 10 carry 28 zero bytes instead of a seal.
//
// Every wait is bounded by the timeout given (default 10 s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net.h"

namespace holtar_test {

constexpr uint32_t kViewerMagic = 0x1F2E3D4C;
constexpr uint32_t kViewerSealedMagic = 0x1F2E3D4D;
constexpr uint32_t kViewerWaitMs = 10000;

uint32_t viewer_crc32(const void* data, size_t len);
void viewer_xtea_encipher(const uint32_t key[4], uint32_t v[2]);
void viewer_xtea_decipher(const uint32_t key[4], uint32_t v[2]);

struct ViewerKey {
    uint32_t w[4];
};
// "00112233445566778899aabbccddeeff" -> key words (big-endian).
ViewerKey viewer_key(const std::string& hex);

// Seconds since 1970 now.
uint32_t viewer_now();

struct Frame {
    uint32_t magic = 0;
    uint32_t type = 0;
    uint32_t len = 0;
    std::string header; // the 12 or 40 header bytes as received
    std::string body;
};

// Sealing for frames the viewer sends.
struct SealSpec {
    std::vector<ViewerKey> keys;
    uint32_t keyIndex = 0;
    uint32_t when = 0; // 0: now
};

// A frame's bytes; with seal, a sealed frame. lenOverride announces another body length.
std::string encode_frame(uint32_t type, const std::string& body, const SealSpec* seal = nullptr,
                         int64_t lenOverride = -1);
// Checks the seal of a received sealed frame; the reason when it fails.
bool check_seal(const Frame& f, const std::vector<ViewerKey>& keys, uint32_t windowSeconds, std::string* why);
// The big-endian count of a dropped-lines notice.
uint32_t notice_count(const Frame& f);

class TestViewer {
public:
    TestViewer() = default;
    explicit TestViewer(net::Socket connected) : s_(connected) {}
    ~TestViewer() { close(); }
    TestViewer(const TestViewer&) = delete;
    TestViewer& operator=(const TestViewer&) = delete;

    // Connects to 127.0.0.1:port. rcvBuf > 0 sets a small receive buffer first.
    bool connect(uint16_t port, int rcvBuf = 0);
    bool send(const std::string& bytes);
    bool send_frame(uint32_t type, const std::string& body = std::string(), const SealSpec* seal = nullptr)
    {
        return send(encode_frame(type, body, seal));
    }
    // The next frame; false on time-out, close or malformed data (see error()).
    bool read_frame(Frame& f, uint32_t timeoutMs = kViewerWaitMs);
    // Raw mode: reads until everything read so far holds text.
    bool read_until(const std::string& text, uint32_t timeoutMs = kViewerWaitMs);
    const std::string& raw() const { return raw_; }
    // True once the peer has closed the connection; whatever arrives meanwhile is dropped.
    bool wait_closed(uint32_t timeoutMs = kViewerWaitMs);
    void close();
    bool is_open() const { return s_ != net::INVALID_SOCKET; }
    const std::string& error() const { return error_; }

private:
    bool read_exact(std::string& out, size_t n, uint32_t timeoutMs);
    net::Socket s_ = net::INVALID_SOCKET;
    std::string raw_;
    std::string error_;
};

// A viewer waiting for the channel to call it.
class ViewerServer {
public:
    ViewerServer() = default;
    ~ViewerServer();
    ViewerServer(const ViewerServer&) = delete;
    ViewerServer& operator=(const ViewerServer&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port).
    bool listen(uint16_t port = 0);
    uint16_t port() const { return port_; }
    // The next call, or null when none came in time.
    std::unique_ptr<TestViewer> accept(uint32_t timeoutMs = kViewerWaitMs);
    void close();

private:
    net::Socket s_ = net::INVALID_SOCKET;
    uint16_t port_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago.
uint16_t free_loopback_port();
uint32_t loopback_addr();

} // namespace holtar_test
