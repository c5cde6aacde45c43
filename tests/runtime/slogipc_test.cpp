// The log-viewer channel against the test viewer on 127.0.0.1.
#include "runtime/slogipc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "platform/os.h"
#include "runtime/logcfgx.h"
#include "runtime/mem_chks.h"
#include "runtime/sev.h"
#include "runtime/sloghex.h"
#include "runtime/slogfil.h"
#include "slog_fixture.h"
#include "test_viewer.h"

namespace {

using holtar_test::Frame;
using holtar_test::SealSpec;
using holtar_test::TestViewer;
using holtar_test::ViewerKey;
using holtar_test::ViewerServer;

// Two keys as comma-separated hex text, parsed into a table of two.
const char* const kKeys = "000102030405060708090a0b0c0d0e0f, 0F0E0D0C0B0A09080706050403020100";

// Waits until pred holds; false after 10 s.
template <typename Pred> bool wait_for(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Calls read on lc under the log lock and returns the value it produced.
template <typename T> T locked(T (*read)(log_ctrl*), log_ctrl* lc)
{
    SLOG_LOCK();
    T v = read(lc);
    SLOG_UNLOCK();
    return v;
}

// The captureless lambda converts to the function pointer that locked expects; T is named
// explicitly because it cannot be deduced from a lambda.
GEN_SOCK* calling_sock(log_ctrl* lc)
{
    return locked<GEN_SOCK*>([](log_ctrl* l) { return l->ipc.callingSock; }, lc);
}

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Frees the old text and stores a heap copy of the new one, or null. The same call both sets and
// clears the block's string fields, which are later freed with std::free.
void set_text(char*& field, const char* value)
{
    std::free(field);
    field = value != nullptr ? ::strdup(value) : nullptr;
}

// A block of the test's own with the viewer channel: listening on a free
// loopback port in smart mode, application id "TestApp", editing on.
class IpcLog {
public:
    // Both back ends are registered before any field is set. The port is a free loopback port, and
    // the port actually in use is read back from ipcListenPortUsed after start.
    explicit IpcLog(uint32_t bits = LOG_IPC_LISTEN_EN | LOG_IPC_SMART)
    {
        slogfil_register();
        slogipc_register();
        lc.logCtrl = bits;
        lc.fileCtrl = FIL_CTRL_MSG_HDR_EN | FIL_CTRL_NO_LOG_HDR;
        lc.ipcListenPort = holtar_test::free_loopback_port();
        lc.ipcEditLogCfg = SLOGIPC_EDIT_LOGCFG;
        set_text(lc.ipcAppId, "TestApp");
    }
    // The channel and file are ended, then the buffers freed, then every string field a test may
    // have set is released.
    ~IpcLog()
    {
        slog_end(&lc);
        slogfil_close(&lc);
        slog_free_buffers(&lc);
        for (char** t : {&lc.fileName, &lc.ipcAppId, &lc.ipcCallingIp, &lc.ipcBindIp, &lc.ipcSealKeys})
            set_text(*t, nullptr);
    }
    IpcLog(const IpcLog&) = delete;
    IpcLog& operator=(const IpcLog&) = delete;

    int start(int32_t maxMsgSize = 4000) { return slog_start(&lc, maxMsgSize); }
    uint16_t port() const { return lc.ipcListenPortUsed; }
    int32_t delivering() { return slogipc_delivering_for_tests(&lc); }

    // lc is value-initialised, so every setting a test does not touch starts at zero.
    log_ctrl lc{};
};

// Connects a viewer and reads the connect messages (id, and capabilities when editing is on).
void connect_viewer(IpcLog& log, TestViewer& v, int rcvBuf = 0)
{
    // rcvBuf goes to the viewer's connect; the tests that want a viewer which backs up pass 4096.
    ASSERT_TRUE(v.connect(log.port(), rcvBuf));
    Frame f;
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.type, 2u);
    EXPECT_EQ(f.body, "TestApp");
    // The capabilities frame is expected only when the edit word is nonzero, which matches
    // ConnectMessagesFollowTheSettings. Its body is checked for "|EDIT_LOGCFG|" alone, so the
    // event trace must be off when this helper is used.
    if (log.lc.ipcEditLogCfg != 0) {
        ASSERT_TRUE(v.read_frame(f)) << v.error();
        EXPECT_EQ(f.type, 7u);
        EXPECT_EQ(f.body, "|EDIT_LOGCFG|");
    }
}

// Sends a start frame and waits until the channel counts `viewers` delivering, so lines logged
// after this call reach the viewer.
void start_lines(IpcLog& log, TestViewer& v, int32_t viewers = 1)
{
    ASSERT_TRUE(v.send_frame(SLOGIPC_MSG_START));
    ASSERT_TRUE(wait_for([&] { return log.delivering() == viewers; }));
}

// Expects the next frame to be a line (type 0) that ends with text, since lines carry an indent or
// header before the text.
void expect_line(TestViewer& v, const std::string& text)
{
    Frame f;
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.type, 0u);
    EXPECT_TRUE(ends_with(f.body, text)) << f.body;
}

// Fake millisecond tick while alive.
class FakeTick {
public:
    // The clock starts at 1000 and is shared by every FakeTick through now(). The destructor
    // passes null to os::set_tick_source, which restores the real tick for later tests.
    FakeTick()
    {
        now().store(1000);
        os::set_tick_source([] { return now().load(); });
    }
    ~FakeTick() { os::set_tick_source(nullptr); }
    FakeTick(const FakeTick&) = delete;
    FakeTick& operator=(const FakeTick&) = delete;
    void advance(uint32_t ms) { now().fetch_add(ms); }

private:
    static std::atomic<uint32_t>& now()
    {
        static std::atomic<uint32_t> t{0};
        return t;
    }
};

// ---------------------------------------------------------------- frames and seal
TEST(SlogIpcSeal, CrcAndCipherMatchPublishedValues)
{
    // CRC-32 check value of "123456789" without the final inversion.
    EXPECT_EQ(slogipc_crc32("123456789", 9), 0x340BC6D9u);
    // The test viewer's CRC agrees with the runtime's, so both ends check frames the same way.
    EXPECT_EQ(holtar_test::viewer_crc32("123456789", 9), 0x340BC6D9u);

    // Each case enciphers a two-word block under a hex-text key, compares it with the expected
    // words, then deciphers it back to the plain words.
    struct Case {
        const char* key;
        uint32_t plain[2];
        uint32_t cipher[2];
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", {0x41424344, 0x45464748}, {0x497DF3D0, 0x72612CB5}},
        {"000102030405060708090a0b0c0d0e0f", {0x41414141, 0x41414141}, {0xE78F2D13, 0x744341D8}},
        {"00000000000000000000000000000000", {0x41424344, 0x45464748}, {0xA0390589, 0xF8B8EFA5}},
    };
    for (const Case& c : cases) {
        ViewerKey k = holtar_test::viewer_key(c.key);
        uint32_t v[2] = {c.plain[0], c.plain[1]};
        holtar_test::viewer_xtea_encipher(k.w, v);
        EXPECT_EQ(v[0], c.cipher[0]) << c.key;
        EXPECT_EQ(v[1], c.cipher[1]) << c.key;
        holtar_test::viewer_xtea_decipher(k.w, v);
        EXPECT_EQ(v[0], c.plain[0]);
        EXPECT_EQ(v[1], c.plain[1]);
    }
}

// Keys must be exactly 32 hex digits, separated by commas, semicolons, spaces or a newline. Null,
// empty and separator-only text succeed with zero keys, and any bad key fails the whole text.
TEST(SlogIpcSeal, KeyTableText)
{
    struct Case {
        const char* text;
        bool ok;
        int count;
    } cases[] = {
        {nullptr, true, 0},
        {"", true, 0},
        {" , ", true, 0},
        {"000102030405060708090a0b0c0d0e0f", true, 1},
        {kKeys, true, 2},
        {"000102030405060708090a0b0c0d0e0f;FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\n", true, 2},
        {"000102030405060708090a0b0c0d0e0", false, 0},   // 31 digits
        {"000102030405060708090a0b0c0d0e0f0", false, 0}, // 33 digits
        {"00010203040506070809xa0b0c0d0e0f", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t keys[4][4];
        // n starts at -1 so that a success which leaves the count unwritten is caught.
        int n = -1;
        EXPECT_EQ(slogipc_parse_keys(c.text, keys, 4, &n), c.ok) << (c.text ? c.text : "null");
        if (c.ok) {
            EXPECT_EQ(n, c.count) << (c.text ? c.text : "null");
        }
    }
    uint32_t one[1][4];
    int n = 0;
    // Two keys do not fit a one-row table, so the call fails rather than keeping the first key.
    EXPECT_FALSE(slogipc_parse_keys(kKeys, one, 1, &n)); // more keys than room
    EXPECT_TRUE(slogipc_parse_keys("000102030405060708090a0b0c0d0e0f", one, 1, &n));
    // Each word is taken from eight digits in the order they are written: word 0 from the first
    // eight, word 3 from the last eight.
    EXPECT_EQ(one[0][0], 0x00010203u);
    EXPECT_EQ(one[0][3], 0x0C0D0E0Fu);
}

// ---------------------------------------------------------------- connecting and lines
TEST(SlogIpc, ViewerGetsIdAndCapabilitiesAndNoLinesBeforeStart)
{
    IpcLog log;
    ASSERT_EQ(log.start(), 0);

    // Listening is on loopback only.
    uint32_t addr = 0;
    uint16_t port = 0;
    // The listening socket is read under the log lock; its local address must be loopback and its
    // port the one configured.
    SLOG_LOCK();
    const bool listening = log.lc.ipc.listenSock != nullptr;
    if (listening) {
        EXPECT_EQ(net::local_address(log.lc.ipc.listenSock->hSock, addr, port), 0);
    }
    SLOG_UNLOCK();
    ASSERT_TRUE(listening);
    EXPECT_EQ(addr, holtar_test::loopback_addr());
    EXPECT_EQ(port, log.lc.ipcListenPort);

    TestViewer v;
    connect_viewer(log, v);
    // The viewer is counted but not started, so "before start" must never arrive and the first
    // line read is "after start".
    ASSERT_TRUE(wait_for([&] { return slogipc_count_viewers(&log.lc) == 1; }));
    slog(&log.lc, "IPC_TEST", "dir/slogipc_test.cpp", 42, "before start");
    start_lines(log, v);
    slog(&log.lc, "IPC_TEST", "dir/slogipc_test.cpp", 42, "after start");
    Frame f;
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.magic, holtar_test::kViewerMagic);
    EXPECT_EQ(f.type, 0u);
    // The prefix checked here is a blank line, the tag, the file name without "dir/", the line
    // number and a hex value.
    EXPECT_EQ(f.body.rfind("\r\n\r\nIPC_TEST (slogipc_test.cpp 42 0x", 0), 0u) << f.body;
    EXPECT_TRUE(ends_with(f.body, ") \r\n  after start")) << f.body;

    slogc(&log.lc, "continued %d", 7);
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.body, "\r\n  continued 7");

    // Stop, a line the viewer does not get, start again.
    ASSERT_TRUE(v.send_frame(SLOGIPC_MSG_STOP));
    // Waiting for delivery to stop before logging "hidden" keeps the check from depending on
    // timing.
    ASSERT_TRUE(wait_for([&] { return log.delivering() == 0; }));
    slogc(&log.lc, "hidden");
    start_lines(log, v);
    slogc(&log.lc, "again");
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.body, "\r\n  again");
}

// Frame types seen before the first line, per setting. An edit word of 2 sends an empty
// capabilities frame; noAppId, or no id text, suppresses both connect frames.
TEST(SlogIpc, ConnectMessagesFollowTheSettings)
{
    struct Case {
        const char* name;
        uint8_t noAppId;
        const char* appId;
        uint32_t edit;
        std::vector<uint32_t> types; // frames before the first line
        std::string caps;
    } cases[] = {
        {"id and editing", 0, "TestApp", 1, {2, 7}, "|EDIT_LOGCFG|"},
        {"no editing", 0, "TestApp", 0, {2}, ""},
        {"edit word without the edit bit", 0, "TestApp", 2, {2, 7}, ""},
        {"no id flag", 1, "TestApp", 1, {}, ""},
        {"no id set", 0, nullptr, 1, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IpcLog log;
        log.lc.ipcEditLogCfg = c.edit;
        set_text(log.lc.ipcAppId, c.appId);
        // noAppId can only be given through slog_start_ex, so the parameter block is filled here.
        slog_start_params p{};
        p.lc = &log.lc;
        p.maxMsgSize = 1000;
        p.noAppId = c.noAppId;
        ASSERT_EQ(slog_start_ex(&p), 0);
        TestViewer v;
        ASSERT_TRUE(v.connect(log.port()));
        start_lines(log, v);
        slogc(&log.lc, "marker");
        std::vector<uint32_t> types;
        Frame f;
        // Types are collected until the first line frame; f is left holding the marker line.
        while (v.read_frame(f) && f.type != 0) {
            types.push_back(f.type);
            if (f.type == 7) {
                EXPECT_EQ(f.body, c.caps);
            }
        }
        EXPECT_EQ(f.body, "\r\n  marker");
        EXPECT_EQ(types, c.types);
    }
}

// Raw mode (no LOG_IPC_SMART): the id and the lines arrive as plain text, and a frame followed by
// noise sent by the viewer is discarded without closing the connection.
TEST(SlogIpc, RawModeSendsTextAndDiscardsInput)
{
    IpcLog log(LOG_IPC_LISTEN_EN);
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    ASSERT_TRUE(v.connect(log.port()));
    ASSERT_TRUE(v.read_until("\r\n\r\nTestApp\r\n\r\n"));
    ASSERT_TRUE(wait_for([&] { return slogipc_count_viewers(&log.lc) == 1; }));
    slogc(&log.lc, "raw line");
    ASSERT_TRUE(v.read_until("\r\n\r\nTestApp\r\n\r\n\r\n  raw line"));
    ASSERT_TRUE(v.send(holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "ignored") + "noise"));
    slogc(&log.lc, "second");
    ASSERT_TRUE(v.read_until("raw line\r\n  second"));
    EXPECT_EQ(slogipc_count_viewers(&log.lc), 1);
}

// Queue limit 5 and a 4096-byte receive buffer; the queue peaks at 6, the limit plus the notice.
TEST(SlogIpc, RawViewerThatStopsReadingIsToldOfDroppedLines)
{
    IpcLog log(LOG_IPC_LISTEN_EN);
    log.lc.ipcMaxQueCount = 5;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    ASSERT_TRUE(v.connect(log.port(), 4096));
    ASSERT_TRUE(wait_for([&] { return slogipc_count_viewers(&log.lc) == 1; }));
    const std::string pad(1500, 'z');
    int total = 0;
    // Stops once the queue holds 6, or after 100000 lines; the next ten lines must not raise it.
    while (slogipc_max_queued_for_tests(&log.lc) < 6 && total < 100000)
        slogc(&log.lc, "R%06d %s", total++, pad.c_str());
    for (int i = 0; i < 10; ++i)
        slogc(&log.lc, "R%06d %s", total++, pad.c_str());
    EXPECT_LE(slogipc_max_queued_for_tests(&log.lc), 6);
    ASSERT_TRUE(v.read_until(" log lines dropped ***"));
}

// 80 bytes give five 16-byte rows; a line limit of 2 keeps rows 00000 and 00010, a "..." line and
// the last row 00040. A limit of 0 keeps all five.
TEST(SlogIpc, HexDumpReachesViewersWithinTheLineLimit)
{
    IpcLog log;
    log.lc.ipcEditLogCfg = 0;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v);
    start_lines(log, v);
    uint8_t data[80];
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = static_cast<uint8_t>('A' + i % 26);

    // Changed under the log lock because the block is running.
    SLOG_LOCK();
    log.lc.ipcLineCountLimit = 2;
    SLOG_UNLOCK();
    slog_hex(&log.lc, sizeof data, data);
    slogc(&log.lc, "end of dump");
    std::vector<std::string> got;
    Frame f;
    // The first 11 characters hold the indent and the row offset only.
    while (v.read_frame(f) && f.body != "\r\n  end of dump")
        got.push_back(f.body.substr(0, 11));
    EXPECT_EQ(got, (std::vector<std::string>{"\r\n  00000  ", "\r\n  00010  ", "\r\n    ...", "\r\n  00040  "}));

    SLOG_LOCK();
    log.lc.ipcLineCountLimit = 0;
    SLOG_UNLOCK();
    slog_hex(&log.lc, sizeof data, data);
    slogc(&log.lc, "end of dump");
    got.clear();
    while (v.read_frame(f) && f.body != "\r\n  end of dump")
        got.push_back(f.body.substr(0, 9));
    EXPECT_EQ(got.size(), 5u);
}

// ---------------------------------------------------------------- a viewer that does not read
// Lines queued for one viewer once its socket stops taking data: more than
// the platform can buffer between the two ends.
int lines_to_fill(size_t lineSize)
{
    // Takes 4 MiB, or tcp_wmem's largest value when that is larger; e.g. 2 * 4194304 / 1500 + 1000
    // = 6592 lines for 1500-byte lines.
    size_t wmemMax = 4u << 20;
    std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
    size_t lo = 0, def = 0, hi = 0;
    if (in >> lo >> def >> hi && hi > wmemMax)
        wmemMax = hi;
    return static_cast<int>((2 * wmemMax) / lineSize + 1000);
}

// Queue limit 20, so 21 means the queue is full: 20 lines plus one notice.
TEST(SlogIpc, ViewerThatStopsReadingGetsTheQueueLimitThenOneNotice)
{
    FakeTick tick;
    IpcLog log;
    log.lc.ipcMaxQueCount = 20;
    log.lc.ipcHeartbeatTxPeriod = 1000;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v, 4096);
    start_lines(log, v);

    // Log until the viewer's queue is full, then as much again: the queue
    // never holds more than the limit and one notice.
    const std::string pad(1500, 'x');
    const int most = lines_to_fill(pad.size());
    int total = 0;
    int32_t peak = 0;
    int fullAt = -1;
    // Ends at `most`, or at twice the line index where the queue first reached 21.
    for (; total < most && (fullAt < 0 || total < 2 * fullAt); ++total) {
        slogc(&log.lc, "L%06d %s", total, pad.c_str());
        const int32_t queued = slogipc_max_queued_for_tests(&log.lc);
        peak = queued > peak ? queued : peak;
        // Records the first line at which the queue held the limit plus the notice.
        if (queued == 21 && fullAt < 0)
            fullAt = total;
    }
    EXPECT_GE(fullAt, 0);
    EXPECT_EQ(peak, 21);
    // Heartbeats do not pile up behind a viewer that does not read.
    slogipc_send_heartbeat(&log.lc);
    // A full period passes between the two heartbeats; the queue may grow by one at most.
    tick.advance(1000);
    slogipc_send_heartbeat(&log.lc);
    EXPECT_LE(slogipc_max_queued_for_tests(&log.lc), 22);

    // Reading again: every line arrives in order or is counted by the notice
    // that stands in its place.
    int next = 0;
    int notices = 0;
    Frame f;
    // Skips heartbeats, advances over the lines each notice counts, and otherwise requires the
    // next numbered line in order.
    while (next < total) {
        ASSERT_TRUE(v.read_frame(f)) << v.error() << " after line " << next;
        if (f.type == SLOGIPC_MSG_HEARTBEAT)
            continue;
        if (f.type == SLOGIPC_MSG_DROPPED) {
            ++notices;
            const uint32_t dropped = holtar_test::notice_count(f);
            EXPECT_GE(dropped, 1u);
            next += static_cast<int>(dropped);
            continue;
        }
        ASSERT_EQ(f.type, 0u);
        char want[16];
        std::snprintf(want, sizeof want, "L%06d ", next);
        // Skips the 4-character indent and compares the 8 characters of "L%06d ".
        ASSERT_EQ(f.body.substr(4, 8), want);
        ++next;
    }
    EXPECT_GE(notices, 1);
    EXPECT_EQ(next, total);
    // After the backlog a new line comes straight through, past any heartbeats.
    slogc(&log.lc, "after");
    do
        ASSERT_TRUE(v.read_frame(f)) << v.error();
    while (f.type == SLOGIPC_MSG_HEARTBEAT);
    EXPECT_EQ(f.body, "\r\n  after");
}

// Queue limit 10, filled to 11; slog_end must return within 10 s, clear the channel state, and
// close the viewer.
TEST(SlogIpc, EndReturnsPromptlyWithASilentViewer)
{
    IpcLog log;
    log.lc.ipcMaxQueCount = 10;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v, 4096);
    start_lines(log, v);
    const std::string pad(1500, 'y');
    // Until the socket takes no more and the queue is full (how much the
    // socket takes first depends on the kernel and the machine's load).
    const int most = 4 * lines_to_fill(pad.size());
    for (int i = 0; i < most && slogipc_max_queued_for_tests(&log.lc) < 11; ++i)
        slogc(&log.lc, "%s", pad.c_str());
    ASSERT_EQ(slogipc_max_queued_for_tests(&log.lc), 11);

    // Run on another thread so that a hang fails the wait instead of stopping the test.
    auto ended = std::async(std::launch::async, [&] { return slog_end(&log.lc); });
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(ended.get(), 0);
    EXPECT_EQ(slogipc_count_viewers(&log.lc), 0);
    SLOG_LOCK();
    EXPECT_EQ(log.lc.ipc.state, 0);
    EXPECT_EQ(log.lc.ipc.connList, nullptr);
    EXPECT_EQ(log.lc.ipc.sockCtx, nullptr);
    SLOG_UNLOCK();
    EXPECT_TRUE(v.wait_closed());
    EXPECT_EQ(slogipc_end(&log.lc), 0); // a second end
}

// ---------------------------------------------------------------- frames from the viewer
TEST(SlogIpc, OversizedFrameIsRefusedAndHuntingGoesOn)
{
    // slogipc_queue_cmd is the command hook, so commands wait in a queue until
    // logcfgx_service_cmds runs them.
    IpcLog log;
    log.lc.ipcCmdFun = slogipc_queue_cmd;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v);
    // A command announcing 1000000 body bytes (none follow), then a start.
    ASSERT_TRUE(v.send(holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "", nullptr, 1000000)));
    // The start still reaches the channel: the oversized header is dropped and the search for the
    // next header carries on behind it.
    start_lines(log, v);
    // The poll returns 0 because no command was queued; the oversized frame never became one.
    EXPECT_EQ(logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
    // The oversized frame does not close the connection.
    EXPECT_EQ(slogipc_count_viewers(&log.lc), 1);
    slogc(&log.lc, "still here");
    expect_line(v, "still here");
}

// A block with a log file and the command hook, as the logging service sets it up.
class CommandLog : public IpcLog {
public:
    // Adds file logging with the given name and the command hook, so commands can write to, copy
    // and delete a real log file.
    explicit CommandLog(const char* fileName = "viewer.log") : IpcLog(LOG_IPC_LISTEN_EN | LOG_IPC_SMART | LOG_FILE_EN)
    {
        set_text(lc.fileName, fileName);
        lc.ipcCmdFun = slogipc_queue_cmd;
    }
    // Sends a command and carries it out; the poll's result and the reply type
    // (the reply itself in reply).
    std::pair<int, uint32_t> run(TestViewer& v, int32_t type, const std::string& body)
    {
        // reply is cleared first, so when no reply arrives it reads as an empty frame with type 0.
        reply = Frame{};
        // -1 means the frame could not be sent.
        if (!v.send_frame(static_cast<uint32_t>(type), body))
            return {-1, 0};
        int result = 0;
        // A poll result of 0 means nothing has been carried out yet, so the poll is repeated until
        // it returns nonzero, or -2 after 10 s. The configuration path given is "log_cfg.xml", and
        // the current reload and unknown hooks are passed in.
        if (!wait_for([&] {
                result = logcfgx_service_cmds(&lc, "log_cfg.xml", nullptr, nullptr, 1, reload, unknown);
                return result != 0;
            }))
            return {-2, 0};
        // If no reply frame can be read, the pair still carries the poll's result, with type 0.
        if (!v.read_frame(reply))
            return {result, 0};
        return {result, reply.type};
    }
    // The edit word is changed under the log lock because the block is already started.
    void set_edit(uint32_t edit)
    {
        SLOG_LOCK();
        lc.ipcEditLogCfg = edit;
        SLOG_UNLOCK();
    }

    // Null leaves the reload to the built-in load; a hook takes it over.
    int32_t (*reload)(log_ctrl* lc, const char* path) = nullptr;
    // Called for command types the poll does not know; null means they are refused.
    slogipc_unknown_cmd_fun unknown = nullptr;
    // The last reply frame read by run, for tests that check its body.
    Frame reply;
};

TEST(SlogIpc, WriteCommandsNeedEditingAndCopyTakesAPlainName)
{
    namespace fs = std::filesystem;
    // Starts from an empty logs directory so that files from an earlier run cannot satisfy the
    // exists checks.
    fs::remove_all("logs");
    fs::create_directory("logs");
    CommandLog log("logs/viewer.log");
    log.lc.ipcEditLogCfg = 0;
    ASSERT_EQ(log.start(), 0);
    // Written before the viewer connects, so a copy of the log must contain it.
    slogc(&log.lc, "first line of the log");
    TestViewer v;
    connect_viewer(log, v);

    // result depends on the command, not on whether it was refused: a copy gives 6 both times. The
    // reply type tells the outcome, 5 for the cases carried out and 6 for those refused.
    struct Case {
        const char* name;
        uint32_t edit;
        int32_t type;
        std::string body;
        int result;
        uint32_t reply;
    } cases[] = {
        {"replace configuration, no editing", 0, SLOGIPC_MSG_PUT_CFG, "<LOG_CFG/>", 5, 6},
        {"copy, no editing", 0, SLOGIPC_MSG_COPY_LOG, "copy.log", 6, 6},
        {"delete, no editing", 0, SLOGIPC_MSG_DEL_LOG, "", 8, 6},
        {"copy to a parent", 1, SLOGIPC_MSG_COPY_LOG, "../x", 6, 6},
        {"copy to an absolute path", 1, SLOGIPC_MSG_COPY_LOG, "/tmp/x", 6, 6},
        {"copy into a directory", 1, SLOGIPC_MSG_COPY_LOG, "sub/x", 6, 6},
        {"copy to '..'", 1, SLOGIPC_MSG_COPY_LOG, "..", 6, 6},
        {"copy with no name", 1, SLOGIPC_MSG_COPY_LOG, "", 6, 6},
        {"copy over the log itself", 1, SLOGIPC_MSG_COPY_LOG, "viewer.log", 6, 6},
        {"copy to a plain name", 1, SLOGIPC_MSG_COPY_LOG, "copy.log", 6, 5},
        {"send a configuration that does not exist", 1, SLOGIPC_MSG_GET_CFG, "", 3, 6},
        {"write text", 1, SLOGIPC_MSG_TEXT, "note from the viewer", 10, 5},
        {"pause the trace", 1, SLOGIPC_MSG_SEV_PAUSE, "", 12, 5},
        {"resume the trace", 1, SLOGIPC_MSG_SEV_RESUME, "", 14, 5},
        {"unknown", 1, 99, "", 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.set_edit(c.edit);
        EXPECT_EQ(log.run(v, c.type, c.body), std::make_pair(c.result, c.reply));
        // A refused command leaves the log in place and creates no copy.
        if (c.edit == 0) {
            EXPECT_TRUE(fs::exists("logs/viewer.log"));
            EXPECT_FALSE(fs::exists("logs/copy.log"));
        }
    }
    // None of the refused copy names produced a file, whether resolved against the log's directory
    // or the working directory.
    EXPECT_FALSE(fs::exists("x"));
    EXPECT_FALSE(fs::exists("logs/sub"));
    EXPECT_FALSE(fs::exists("copy.log"));
    ASSERT_TRUE(fs::exists("logs/copy.log"));
    EXPECT_NE(holtar_test::read_file("logs/copy.log").find("first line of the log"), std::string::npos);
    EXPECT_NE(holtar_test::read_file("logs/viewer.log").find("note from the viewer"), std::string::npos);
    // The configuration file was never written.
    EXPECT_FALSE(fs::exists("log_cfg.xml"));

    // Delete comes last so the other cases still had the log; with editing on it removes the file
    // and replies 5.
    log.set_edit(1);
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_DEL_LOG, ""), std::make_pair(8, 5u));
    EXPECT_FALSE(fs::exists("logs/viewer.log"));
}

// Both commands go out in one send. The second is refused with type 6 before the poll runs, while
// the first still waits in the queue.
TEST(SlogIpc, SecondCommandWhileOneWaitsIsRefused)
{
    CommandLog log;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v);
    ASSERT_TRUE(v.send(holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "first command") +
                       holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "second command")));
    Frame f;
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.type, 6u); // the second, refused at once
    int result = 0;
    ASSERT_TRUE(wait_for([&] {
        result = logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        return result != 0;
    }));
    // 10 is the result of the text command, which is carried out by this poll and then answered
    // with type 5.
    EXPECT_EQ(result, 10);
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.type, 5u);
    // The queue is empty again, and only the first text reached the file.
    EXPECT_EQ(logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
    const std::string text = holtar_test::read_file("viewer.log");
    EXPECT_NE(text.find("first command"), std::string::npos);
    EXPECT_EQ(text.find("second command"), std::string::npos);
}

// The viewer closes right after sending; its command stays queued and is carried out with no one
// left to reply to.
TEST(SlogIpc, CommandOfAViewerThatLeftIsCarriedOutWithoutReply)
{
    CommandLog log;
    ASSERT_EQ(log.start(), 0);
    {
        TestViewer v;
        connect_viewer(log, v);
        // The command arrives ahead of the viewer's close on the same stream.
        ASSERT_TRUE(v.send_frame(SLOGIPC_MSG_TEXT, "left behind"));
    }
    ASSERT_TRUE(wait_for([&] { return slogipc_count_viewers(&log.lc) == 0; }));
    int result = 0;
    ASSERT_TRUE(wait_for([&] {
        result = logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        return result != 0;
    }));
    EXPECT_EQ(result, 10);
    EXPECT_NE(holtar_test::read_file("viewer.log").find("left behind"), std::string::npos);
}

// ---------------------------------------------------------------- configuration commands
std::atomic<int> reloadCalls{0};

// Succeeds when given the new text written beside the configuration file.
int32_t counting_reload(log_ctrl*, const char* path)
{
    // Counts every call so the test can see that the hook replaced the built-in load.
    ++reloadCalls;
    const std::string name = path;
    // Returns 0 only for a path that starts with "log_cfg.xml." and exists, that is, the new text
    // written beside the configuration file; anything else returns 99.
    return name.rfind("log_cfg.xml.", 0) == 0 && std::filesystem::exists(name) ? 0 : 99;
}

// Files left beside the configuration file.
std::vector<std::string> files_beside(const std::string& name)
{
    std::vector<std::string> found;
    // Entry names in the working directory that begin with name plus a dot; an empty result means
    // nothing was left behind.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().rfind(name + ".", 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

int32_t failing_reload(log_ctrl*, const char*)
{
    // A nonzero return makes the write fail without replacing the file.
    return 7;
}

int unknown_hook(log_ctrl*, const slogipc_cmd* cmd)
{
    // Answers on the command's own socket with an OK frame and a 7-byte body, and returns 77,
    // which the poll passes on as its result.
    slogipc_send_reply(cmd->sock, SLOGIPC_MSG_OK, 7, "handled");
    return 77;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

TEST(SlogIpc, ConfigurationCommandsReadWriteAndReloadTheFile)
{
    // Clears saved mask values so that the lookup below sees only what this test loads.
    logcfg_free_saved();
    const std::string keys = "<LogIpcSealKeys>" + std::string(kKeys) + "</LogIpcSealKeys>";
    const std::string cfg = "<LOG_CFG>\n  <LogControl>\n    " + keys +
                            "\n  </LogControl>\n  <LogMasks><ViewerTest><VIEWER_FLOW>Off</VIEWER_FLOW></ViewerTest>"
                            "</LogMasks>\n</LOG_CFG>\n";
    holtar_test::write_file("log_cfg.xml", cfg);
    CommandLog log;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v);

    // Reading returns the file, its seal keys taken out.
    const std::string shown = replace_all(cfg, keys, "<LogIpcSealKeys></LogIpcSealKeys>");
    // GET_CFG replies with the file text, but the seal-key element comes back empty.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_GET_CFG, ""), std::make_pair(2, 5u));
    EXPECT_EQ(log.reply.body, shown);

    // Writing it back edited replaces the file, keeps its keys, and reloads it.
    const std::string edited = replace_all(shown, ">Off<", ">On<");
    // The edited text is sent with empty keys, yet the file ends up as the original with Off
    // changed to On, so the stored keys are kept on write.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_PUT_CFG, edited), std::make_pair(4, 5u));
    EXPECT_EQ(log.reply.body, "");
    EXPECT_EQ(holtar_test::read_file("log_cfg.xml"), replace_all(cfg, ">Off<", ">On<"));
    // After the reload the saved mask value for ViewerTest/VIEWER_FLOW is 1, the value for On; it
    // is read under the lock and checked after unlocking.
    SLOG_LOCK();
    const logcfg_saved* flow = logcfg_lookup_saved("ViewerTest/VIEWER_FLOW");
    const auto flowValue = flow != nullptr ? flow->value : -1;
    SLOG_UNLOCK();
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flowValue, 1);

    // A reload hook takes the reload over; a reload that fails is reported to the viewer.
    log.reload = counting_reload;
    // counting_reload accepts the text written beside the file, so the write succeeds with one
    // hook call and the file holds cfg again.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_PUT_CFG, cfg), std::make_pair(4, 5u));
    EXPECT_EQ(reloadCalls.load(), 1);
    EXPECT_EQ(holtar_test::read_file("log_cfg.xml"), cfg);
    // A text that does not load is answered FAILED and leaves the file as it
    // was, whether the hook or the built-in load refuses it.
    log.reload = failing_reload;
    // The failing hook gives result 5 and reply type 6, and the file is left unchanged.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_PUT_CFG, "<LOG_CFG/>"), std::make_pair(5, 6u));
    EXPECT_EQ(holtar_test::read_file("log_cfg.xml"), cfg);
    log.reload = nullptr;
    // Unfinished XML fails in the built-in load the same way.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_PUT_CFG, "<LOG_CFG><LogMasks>"), std::make_pair(5, 6u));
    EXPECT_EQ(holtar_test::read_file("log_cfg.xml"), cfg);
    // A failed write leaves no temporary file next to the configuration.
    EXPECT_EQ(files_beside("log_cfg.xml"), std::vector<std::string>{});

    // The mask template.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_MASKS, ""), std::make_pair(12, 5u));
    // The reply body must match the template byte for byte. The template is freed with chk_free,
    // giving the caller's file and line.
    int32_t len = 0;
    char* xml = logcfgx_masks_template(&len);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(log.reply.body, std::string(xml, static_cast<size_t>(len)));
    chk_free(xml, __FILE__, __LINE__);
    EXPECT_NE(log.reply.body.find("<SemaphoreLogMasks>"), std::string::npos);

    // An unknown command: refused, or answered by the unknown-command hook.
    EXPECT_EQ(log.run(v, 99, ""), std::make_pair(1, 6u));
    log.unknown = unknown_hook;
    // With the hook set, the unknown command is answered by it: result 77 and an OK reply carrying
    // "handled".
    EXPECT_EQ(log.run(v, 99, ""), std::make_pair(77, 5u));
    EXPECT_EQ(log.reply.body, "handled");

    // Without a configuration file to name, both configuration commands fail.
    ASSERT_TRUE(v.send_frame(SLOGIPC_MSG_PUT_CFG, cfg));
    int result = 0;
    ASSERT_TRUE(wait_for([&] {
        // The configuration path is null here, so the write fails with result 5 and reply type 6.
        result = logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
        return result != 0;
    }));
    EXPECT_EQ(result, 5);
    Frame f;
    ASSERT_TRUE(v.read_frame(f));
    EXPECT_EQ(f.type, 6u);
    // Clears the saved values so that later tests start empty.
    logcfg_free_saved();
}

TEST(SlogIpc, CapabilitiesNameTheEventTraceWhileItIsEnabled)
{
    // Only sevEnabled is set before sev_init; sev_stop at the end turns the trace off again for
    // the tests that follow.
    SEV_SETTINGS settings;
    settings.sevEnabled = true;
    ASSERT_EQ(sev_init(&settings), 0);
    ASSERT_TRUE(sev_enabled());
    struct Case {
        uint32_t edit;
        const char* caps;
    } cases[] = {{SLOGIPC_EDIT_LOGCFG, "|EDIT_LOGCFG|SEV|"}, {2, "SEV|"}};
    for (const Case& c : cases) {
        IpcLog log;
        log.lc.ipcEditLogCfg = c.edit;
        ASSERT_EQ(log.start(), 0);
        TestViewer v;
        ASSERT_TRUE(v.connect(log.port()));
        Frame f;
        ASSERT_TRUE(v.read_frame(f));
        EXPECT_EQ(f.type, 2u);
        ASSERT_TRUE(v.read_frame(f));
        EXPECT_EQ(f.type, 7u);
        EXPECT_EQ(f.body, c.caps);
    }
    ASSERT_EQ(sev_stop(false), 0);
    IpcLog log;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    // After the trace stops, the capabilities go back to "|EDIT_LOGCFG|", which connect_viewer
    // checks.
    connect_viewer(log, v); // "|EDIT_LOGCFG|" alone again
}

// ---------------------------------------------------------------- receiving without a socket
std::vector<std::pair<int32_t, std::string>>& taken_cmds()
{
    // Commands taken by take_cmd, in order; each decode case clears it first.
    static std::vector<std::pair<int32_t, std::string>> v;
    return v;
}

void take_cmd(slogipc_cmd* cmd)
{
    // Copies the type and body, then frees the command, which take_cmd receives to keep or free.
    taken_cmds().emplace_back(cmd->type, std::string(cmd->body.get(), static_cast<size_t>(cmd->len)));
    slogipc_cmd_free(cmd);
}

TEST(SlogIpc, DecodingBytesFollowsTheConnectionRules)
{
    const std::vector<ViewerKey> keys = {holtar_test::viewer_key("000102030405060708090a0b0c0d0e0f"),
                                         holtar_test::viewer_key("0F0E0D0C0B0A09080706050403020100")};
    // A seal under key index 1; stale uses a time 1000 before the viewer's now, well outside the
    // 60 window that each case sets.
    const SealSpec seal{keys, 1, 0};
    const SealSpec stale{keys, 0, holtar_test::viewer_now() - 1000};
    const std::string junk(12, 'x');
    const std::string text = holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "hello");
    // A header that does not fit is dropped whole and the search goes on behind
    // it, so these frames are made to fill whole headers of the other kind.
    const std::string sealedText = holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "sealed!!", &seal); // 4 x 12 bytes
    const std::string plain40 = holtar_test::encode_frame(SLOGIPC_MSG_TEXT, std::string(28, 'p')); // 1 x 40 bytes
    // want is {frames, discards, delivery, closed}. For example, 12 bytes of junk make one
    // discard, the start sets delivery to 1, and only the text frame reaches the hook.
    struct Case {
        const char* name;
        int32_t sealMode;
        std::string bytes;
        slogipc_decode_result want;
        std::vector<std::pair<int32_t, std::string>> cmds;
    } cases[] = {
        {"plain frames after junk",
         0,
         junk + holtar_test::encode_frame(SLOGIPC_MSG_START, "") + text,
         {2, 1, 1, 0},
         {{SLOGIPC_MSG_TEXT, "hello"}}},
        {"start then stop",
         0,
         holtar_test::encode_frame(SLOGIPC_MSG_START, "") + holtar_test::encode_frame(1, ""),
         {2, 0, 0, 0},
         {}},
        {"announced body never comes", 0, text.substr(0, text.size() - 1), {0, 0, 0, 0}, {}},
        {"body of a million bytes",
         0,
         holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "", nullptr, 1000000) + text,
         {1, 1, 0, 0},
         {{SLOGIPC_MSG_TEXT, "hello"}}},
        {"sealed frame on a plain connection", 0, sealedText + text, {1, 4, 0, 0}, {{SLOGIPC_MSG_TEXT, "hello"}}},
        {"plain frame on a sealed connection", 2, plain40 + sealedText, {1, 1, 0, 0}, {{SLOGIPC_MSG_TEXT, "sealed!!"}}},
        {"stale seal closes",
         2,
         holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "old", &stale) + sealedText,
         {0, 0, 0, 1},
         {}},
        {"first frame fixes the kind", 1, sealedText + plain40, {1, 1, 0, 0}, {{SLOGIPC_MSG_TEXT, "sealed!!"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case decodes into a fresh zeroed block in smart mode, with its own seal mode, a 60
        // window, its own copy of the key text and take_cmd as the hook.
        log_ctrl lc{};
        lc.logCtrl = LOG_IPC_SMART;
        lc.ipcSealMode = c.sealMode;
        lc.ipcSealTimeWindow = 60;
        lc.ipcSealKeys = ::strdup(kKeys);
        lc.ipcCmdFun = take_cmd;
        taken_cmds().clear();
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        slogipc_decode_result r = slogipc_decode_bytes(&lc, data, c.bytes.size());
        EXPECT_EQ(r.frames, c.want.frames);
        EXPECT_EQ(r.discards, c.want.discards);
        EXPECT_EQ(r.delivery, c.want.delivery);
        EXPECT_EQ(r.closed, c.want.closed);
        EXPECT_EQ(taken_cmds(), c.cmds);
        // The key text was duplicated for this case and is freed here.
        std::free(lc.ipcSealKeys);
    }
    // Sealed mode without keys refuses the connection; raw mode drops everything.
    log_ctrl lc{};
    lc.logCtrl = LOG_IPC_SMART;
    lc.ipcSealMode = 2;
    // Sealed mode with no keys closes even on empty input.
    EXPECT_EQ(slogipc_decode_bytes(&lc, nullptr, 0).closed, 1);
    // With logCtrl 0 (raw), a well-formed frame counts as no frame and nothing reaches the hook.
    lc.logCtrl = 0;
    lc.ipcCmdFun = take_cmd;
    taken_cmds().clear();
    EXPECT_EQ(slogipc_decode_bytes(&lc, reinterpret_cast<const uint8_t*>(text.data()), text.size()).frames, 0);
    EXPECT_TRUE(taken_cmds().empty());
}

// ---------------------------------------------------------------- sealed frames
TEST(SlogIpc, SealedModeNeedsAKeyTable)
{
    // With seal mode 2 and no key table, the connection is closed before a single byte is sent.
    IpcLog log;
    log.lc.ipcSealMode = 2;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    ASSERT_TRUE(v.connect(log.port()));
    EXPECT_TRUE(v.wait_closed());
    EXPECT_TRUE(v.raw().empty());
    EXPECT_EQ(slogipc_count_viewers(&log.lc), 0);
}

TEST(SlogIpc, SealedFramesAreSealedAndChecked)
{
    IpcLog log;
    log.lc.ipcSealMode = 2;
    log.lc.ipcSealTimeWindow = 60;
    set_text(log.lc.ipcSealKeys, kKeys);
    ASSERT_EQ(log.start(), 0);
    const std::vector<ViewerKey> keys = {holtar_test::viewer_key("000102030405060708090a0b0c0d0e0f"),
                                         holtar_test::viewer_key("0F0E0D0C0B0A09080706050403020100")};
    TestViewer v;
    ASSERT_TRUE(v.connect(log.port()));
    Frame f;
    std::string why;
    // The id and capabilities frames both arrive sealed and pass the viewer's check with a 60
    // window.
    for (uint32_t type : {2u, 7u}) {
        ASSERT_TRUE(v.read_frame(f)) << v.error();
        EXPECT_EQ(f.magic, holtar_test::kViewerSealedMagic);
        EXPECT_EQ(f.type, type);
        EXPECT_TRUE(holtar_test::check_seal(f, keys, 60, &why)) << why;
    }
    // The keys are used in turn: the identifier under key 0, the capabilities under key 1.
    EXPECT_EQ(f.header.substr(20, 4), std::string("\0\0\0\1", 4));

    // Sealed under key index 1 with time 0.
    SealSpec seal{keys, 1, 0};
    // A plain frame on a sealed connection is ignored.
    ASSERT_TRUE(v.send_frame(SLOGIPC_MSG_START));
    // Only the sealed start counts: the plain one sent first is ignored, and delivering reaches 1.
    ASSERT_TRUE(v.send_frame(SLOGIPC_MSG_START, "", &seal));
    ASSERT_TRUE(wait_for([&] { return log.delivering() == 1; }));
    slogc(&log.lc, "sealed line");
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.magic, holtar_test::kViewerSealedMagic);
    EXPECT_EQ(f.type, 0u);
    EXPECT_EQ(f.header.substr(12), std::string(28, '\0')); // lines carry no seal
    EXPECT_EQ(f.body, "\r\n  sealed line");

    // A seal made under the wrong key, or too long ago, closes the connection.
    struct Case {
        const char* name;
        SealSpec seal;
    } bad[] = {
        {"stale", {keys, 0, holtar_test::viewer_now() - 1000}},
        {"wrong key", {{keys[1], keys[0]}, 0, 0}},
        {"index outside the table", {keys, 2, 0}},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        TestViewer w;
        ASSERT_TRUE(w.connect(log.port()));
        // Each bad viewer reads its first connect frame, sends a start with a bad seal, and is
        // closed. The first viewer remains the only one counted.
        ASSERT_TRUE(w.read_frame(f));
        ASSERT_TRUE(w.send_frame(SLOGIPC_MSG_START, "", &c.seal));
        EXPECT_TRUE(w.wait_closed());
    }
    EXPECT_EQ(slogipc_count_viewers(&log.lc), 1);
}

TEST(SlogIpc, FirstFrameFixesTheKindOfAConnection)
{
    IpcLog log;
    // Seal mode 1 accepts either kind, and each connection's first frame decides which. Editing is
    // off, so only the id frame comes before the line.
    log.lc.ipcSealMode = 1;
    log.lc.ipcEditLogCfg = 0;
    set_text(log.lc.ipcSealKeys, kKeys);
    ASSERT_EQ(log.start(), 0);
    const std::vector<ViewerKey> keys = {holtar_test::viewer_key("000102030405060708090a0b0c0d0e0f"),
                                         holtar_test::viewer_key("0F0E0D0C0B0A09080706050403020100")};
    TestViewer sealed;
    TestViewer plain;
    ASSERT_TRUE(sealed.connect(log.port()));
    ASSERT_TRUE(plain.connect(log.port()));
    SealSpec seal{keys, 0, 0};
    ASSERT_TRUE(sealed.send_frame(SLOGIPC_MSG_START, "", &seal));
    ASSERT_TRUE(plain.send_frame(SLOGIPC_MSG_START));
    ASSERT_TRUE(wait_for([&] { return log.delivering() == 2; }));
    slogc(&log.lc, "to both");
    Frame f;
    ASSERT_TRUE(sealed.read_frame(f));
    // Both viewers read the plain id frame first, then the line in their own kind.
    EXPECT_EQ(f.type, 2u); // sent before the connection was fixed
    ASSERT_TRUE(sealed.read_frame(f));
    EXPECT_EQ(f.magic, holtar_test::kViewerSealedMagic);
    EXPECT_EQ(f.body, "\r\n  to both");
    ASSERT_TRUE(plain.read_frame(f));
    ASSERT_TRUE(plain.read_frame(f));
    EXPECT_EQ(f.magic, holtar_test::kViewerMagic);
    EXPECT_EQ(f.body, "\r\n  to both");
}

// ---------------------------------------------------------------- listening and calling
TEST(SlogIpc, ListenSettings)
{
    // taken holds a port open so that the first case can ask for a port already in use.
    ViewerServer taken;
    ASSERT_TRUE(taken.listen());
    struct Case {
        const char* name;
        bool portTaken;
        const char* bindIp;
        int rc;
    } cases[] = {
        {"port in use", true, nullptr, net::ERR_ADDRINUSE},
        {"bad bind address", false, "not-an-address", EINVAL},
        {"loopback given", false, "127.0.0.1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IpcLog log;
        if (c.portTaken)
            log.lc.ipcListenPort = taken.port();
        set_text(log.lc.ipcBindIp, c.bindIp);
        EXPECT_EQ(log.start(), c.rc);
        SLOG_LOCK();
        // A failed listen returns its error from start but leaves the channel running, with no
        // listening socket.
        EXPECT_EQ(log.lc.ipc.state, 1); // the channel runs on without a listener
        EXPECT_EQ(log.lc.ipc.listenSock != nullptr, c.rc == 0);
        SLOG_UNLOCK();
    }
}

TEST(SlogIpc, CallsAViewerWithBackOff)
{
    FakeTick tick;
    ViewerServer server;
    ASSERT_TRUE(server.listen());
    // Static because the disconnect callback is a captureless lambda converted to a function
    // pointer, which cannot capture a local.
    static std::atomic<int> disconnects{0};
    disconnects = 0;
    IpcLog log(LOG_IPC_CALL_EN | LOG_IPC_SMART);
    set_text(log.lc.ipcCallingIp, "127.0.0.1");
    log.lc.ipcCallingPort = server.port();
    log.lc.ipcCallingBackoff = 5000;
    slog_start_params p{};
    p.lc = &log.lc;
    p.maxMsgSize = 1000;
    p.disconnectFun = [](log_ctrl*, void*) { disconnects++; };
    ASSERT_EQ(slog_start_ex(&p), 0);

    // The first call comes at once; the viewer hangs up.
    auto v1 = server.accept();
    ASSERT_NE(v1, nullptr);
    Frame f;
    ASSERT_TRUE(v1->read_frame(f)) << v1->error();
    EXPECT_EQ(f.type, 2u);
    v1->close();
    // Waits for both the disconnect callback and the cleared calling socket before testing the
    // back-off.
    ASSERT_TRUE(wait_for([&] { return disconnects == 1 && calling_sock(&log.lc) == nullptr; }));

    // No new call until the back-off has passed, however often it is tried.
    slogipc_try_call(&log.lc);
    slogc(&log.lc, "a line tries a call too");
    EXPECT_EQ(calling_sock(&log.lc), nullptr);
    // With a back-off of 5000: 4999 ticks later there is still no call, and 1 tick more (5000 in
    // all) lets slogipc_try_call connect.
    tick.advance(4999);
    slogipc_try_call(&log.lc);
    EXPECT_EQ(calling_sock(&log.lc), nullptr);
    tick.advance(1);
    slogipc_try_call(&log.lc);
    EXPECT_NE(calling_sock(&log.lc), nullptr);

    auto v2 = server.accept();
    ASSERT_NE(v2, nullptr);
    // The id frame, then the capabilities frame, type 7.
    ASSERT_TRUE(v2->read_frame(f));
    ASSERT_TRUE(v2->read_frame(f));
    EXPECT_EQ(f.type, 7u);
    start_lines(log, *v2);
    slogc(&log.lc, "to the called viewer");
    expect_line(*v2, "to the called viewer");

    // Call enable off closes the call; on again calls at once.
    slogipc_set_call_enable(&log.lc, 0);
    EXPECT_TRUE(v2->wait_closed());
    EXPECT_EQ(calling_sock(&log.lc), nullptr);
    slogipc_set_call_enable(&log.lc, 1);
    auto v3 = server.accept();
    ASSERT_NE(v3, nullptr);

    // Nobody listening: the refused call backs off as well.
    slogipc_set_call_enable(&log.lc, 0);
    ASSERT_TRUE(v3->wait_closed());
    server.close();
    const int before = disconnects;
    slogipc_set_call_enable(&log.lc, 1);
    // A refused call counts as a disconnect too, and its socket is cleared.
    ASSERT_TRUE(wait_for([&] { return disconnects == before + 1 && calling_sock(&log.lc) == nullptr; }));
    // Right after the refusal no call is made; 5000 ticks later a call is tried, is refused again
    // and is counted.
    slogipc_try_call(&log.lc);
    EXPECT_EQ(calling_sock(&log.lc), nullptr);
    tick.advance(5000);
    slogipc_try_call(&log.lc);
    EXPECT_TRUE(wait_for([&] { return disconnects == before + 2; }));
}

TEST(SlogIpc, HeartbeatsWhenDue)
{
    FakeTick tick;
    IpcLog log;
    // A period of 1000 ticks: the first heartbeat goes out at once, 999 ticks later none is due,
    // and at 1000 one is due again.
    log.lc.ipcHeartbeatTxPeriod = 1000;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v);
    start_lines(log, v);
    Frame f;
    slogipc_send_heartbeat(&log.lc);
    ASSERT_TRUE(v.read_frame(f));
    // A heartbeat is a type-11 frame with an empty body.
    EXPECT_EQ(f.type, 11u);
    EXPECT_TRUE(f.body.empty());
    tick.advance(999);
    slogipc_send_heartbeat(&log.lc);
    slogc(&log.lc, "not yet");
    ASSERT_TRUE(v.read_frame(f));
    // The line arrives next, which shows that no heartbeat was sent at 999 ticks.
    EXPECT_EQ(f.body, "\r\n  not yet");
    tick.advance(1);
    // The command poll sends a due heartbeat too.
    EXPECT_EQ(logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
    ASSERT_TRUE(v.read_frame(f));
    EXPECT_EQ(f.type, 11u);
}

} // namespace
