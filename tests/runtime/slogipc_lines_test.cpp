// The log-viewer channel's frames, seal and lines: what a viewer gets on
// connecting, lines in each mode, and a viewer that stops reading.
#include "slogipc_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_slogipc_lines_test {

using namespace slogipc_test;

namespace {

// ---------------------------------------------------------------- frames and seal
TEST(SlogIpcSeal, CrcAndCipherMatchPublishedValues)
{
    // CRC-32 check value of "123456789" without the final inversion.
    EXPECT_EQ(slogipc_crc32("123456789", 9), 0x340BC6D9u);
    // The test viewer's own CRC must give the same value as the runtime's, so a frame checked on
    // either end of the connection is checked the same way.
    EXPECT_EQ(holtar_test::viewer_crc32("123456789", 9), 0x340BC6D9u);

    // Each case enciphers one two-word block under a key given as hex text and compares it with
    // the expected words, then deciphers it again and must get the plain words back. The round
    // trip shows that the viewer's encipher and decipher are inverses under each key.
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

// slogipc_parse_keys accepts keys of exactly 32 hex digits, separated by commas, semicolons,
// spaces or a newline, as the cases show. Null, empty and separator-only text succeed with zero
// keys. A wrong length or a non-hex digit makes the whole call fail.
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
        // n starts at -1, so a successful call that never writes the count shows up as a mismatch.
        int n = -1;
        EXPECT_EQ(slogipc_parse_keys(c.text, keys, 4, &n), c.ok) << (c.text ? c.text : "null");
        if (c.ok) {
            EXPECT_EQ(n, c.count) << (c.text ? c.text : "null");
        }
    }
    uint32_t one[1][4];
    int n = 0;
    // With room for only one key, a two-key text fails as a whole rather than keeping the first
    // key.
    EXPECT_FALSE(slogipc_parse_keys(kKeys, one, 1, &n)); // more keys than room
    EXPECT_TRUE(slogipc_parse_keys("000102030405060708090a0b0c0d0e0f", one, 1, &n));
    // The 32 digits fill four words, eight digits each, in the order they are written. Word 0
    // comes from the first eight digits and word 3 from the last eight.
    EXPECT_EQ(one[0][0], 0x00010203u);
    EXPECT_EQ(one[0][3], 0x0C0D0E0Fu);
}

// ---------------------------------------------------------------- connecting and lines
TEST(SlogIpc, ViewerGetsIdAndCapabilitiesAndNoLinesBeforeStart)
{
    // The default IpcLog listens on loopback in smart mode with editing on, so connect_viewer
    // expects both the id frame and the capabilities frame.
    IpcLog log;
    ASSERT_EQ(log.start(), 0);

    // Listening is on loopback only.
    uint32_t addr = 0;
    uint16_t port = 0;
    // The listening socket is read under the log lock, in the same way as every other read of
    // lc.ipc in these tests.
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
    // Waiting for the viewer to be counted makes sure "before start" is logged while the viewer is
    // connected but not yet started. The first line frame read afterwards must therefore be "after
    // start".
    ASSERT_TRUE(wait_until([&] { return slogipc_count_viewers(&log.lc) == 1; }));
    slog(&log.lc, "IPC_TEST", "dir/slogipc_test.cpp", 42, "before start");
    start_lines(log, v);
    slog(&log.lc, "IPC_TEST", "dir/slogipc_test.cpp", 42, "after start");
    Frame f;
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.magic, holtar_test::kViewerMagic);
    EXPECT_EQ(f.type, 0u);
    // A full slog line begins with a blank line, then the tag, the file name without its
    // directory, the line number and a hex value. rfind at position 0 tests this as a prefix.
    EXPECT_EQ(f.body.rfind("\r\n\r\nIPC_TEST (slogipc_test.cpp 42 0x", 0), 0u) << f.body;
    EXPECT_TRUE(ends_with(f.body, ") \r\n  after start")) << f.body;

    // slogc continues the current message: its frame holds only the "\r\n  " indent and the text,
    // with no header.
    slogc(&log.lc, "continued %d", 7);
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.body, "\r\n  continued 7");

    // Stop, a line the viewer does not get, start again.
    ASSERT_TRUE(v.send_frame(SLOGIPC_MSG_STOP));
    // Waiting until nobody is delivering makes sure "hidden" is logged after the stop has taken
    // effect, not while the stop is still on its way.
    ASSERT_TRUE(wait_until([&] { return log.delivering() == 0; }));
    slogc(&log.lc, "hidden");
    start_lines(log, v);
    slogc(&log.lc, "again");
    // The next frame is "again", which shows that "hidden" was never sent.
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.body, "\r\n  again");
}

// The cases list the frame types seen before the first line. An edit word of 2 still sends a
// type-7 frame, but with an empty body; only the value 1 names EDIT_LOGCFG. With noAppId set, or
// with no id text, neither frame is sent.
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
        // slog_start_ex is called directly because the noAppId flag cannot be passed through
        // start().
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
        // Frames are read up to the first line frame (type 0). Every non-line type before it is
        // recorded, and the loop leaves f holding the marker line.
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

// Without the LOG_IPC_SMART bit the viewer receives plain text: the application id between blank
// lines, then the lines. Bytes the viewer sends, even a well-formed frame, are discarded, and the
// connection stays open.
TEST(SlogIpc, RawModeSendsTextAndDiscardsInput)
{
    IpcLog log(LOG_IPC_LISTEN_EN);
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    ASSERT_TRUE(v.connect(log.port()));
    ASSERT_TRUE(v.read_until("\r\n\r\nTestApp\r\n\r\n"));
    ASSERT_TRUE(wait_until([&] { return slogipc_count_viewers(&log.lc) == 1; }));
    slogc(&log.lc, "raw line");
    ASSERT_TRUE(v.read_until("\r\n\r\nTestApp\r\n\r\n\r\n  raw line"));
    ASSERT_TRUE(v.send(holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "ignored") + "noise"));
    slogc(&log.lc, "second");
    ASSERT_TRUE(v.read_until("raw line\r\n  second"));
    EXPECT_EQ(slogipc_count_viewers(&log.lc), 1);
}

// Raw viewer with a queue limit of 5 and a 4096-byte receive buffer, so its socket backs up
// quickly.
TEST(SlogIpc, RawViewerThatStopsReadingIsToldOfDroppedLines)
{
    IpcLog log(LOG_IPC_LISTEN_EN);
    log.lc.ipcMaxQueCount = 5;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    ASSERT_TRUE(v.connect(log.port(), 4096));
    ASSERT_TRUE(wait_until([&] { return slogipc_count_viewers(&log.lc) == 1; }));
    const std::string pad(1500, 'z');
    int total = 0;
    // Logging goes on until the queue holds 6 entries (the limit plus one notice), with 100000
    // lines as a bound. The ten lines after that must not push it past 6.
    while (slogipc_max_queued_for_tests(&log.lc) < 6 && total < 100000)
        slogc(&log.lc, "R%06d %s", total++, pad.c_str());
    for (int i = 0; i < 10; ++i)
        slogc(&log.lc, "R%06d %s", total++, pad.c_str());
    EXPECT_LE(slogipc_max_queued_for_tests(&log.lc), 6);
    // In raw mode the dropped-lines notice arrives as text in the stream.
    ASSERT_TRUE(v.read_until(" log lines dropped ***"));
}

// 80 bytes make five 16-byte rows at offsets 00000, 00010, 00020, 00030 and 00040. With a line
// limit of 2, the viewer gets the first two rows, one "..." line and the last row. With a limit of
// 0 it gets all five rows.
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

    // The limit is changed under the log lock because the block is already running.
    SLOG_LOCK();
    log.lc.ipcLineCountLimit = 2;
    SLOG_UNLOCK();
    slog_hex(&log.lc, sizeof data, data);
    slogc(&log.lc, "end of dump");
    std::vector<std::string> got;
    Frame f;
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
    // The floor is 4 MiB, or the largest tcp_wmem value if that is larger; the value stays at 4
    // MiB when the file cannot be read. Example: 2 * 4194304 / 1500 = 5592, plus 1000 gives 6592
    // lines.
    size_t wmemMax = 4u << 20;
    std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
    size_t lo = 0, def = 0, hi = 0;
    if (in >> lo >> def >> hi && hi > wmemMax)
        wmemMax = hi;
    return static_cast<int>((2 * wmemMax) / lineSize + 1000);
}

// With a queue limit of 20, the queue tops out at 21 entries: 20 lines plus the single notice that
// counts the dropped ones.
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
    // The loop stops at `most` lines or, once the queue first filled at line fullAt, after 2 *
    // fullAt lines have been logged.
    for (; total < most && (fullAt < 0 || total < 2 * fullAt); ++total) {
        slogc(&log.lc, "L%06d %s", total, pad.c_str());
        const int32_t queued = slogipc_max_queued_for_tests(&log.lc);
        peak = queued > peak ? queued : peak;
        if (queued == 21 && fullAt < 0)
            fullAt = total;
    }
    EXPECT_GE(fullAt, 0);
    EXPECT_EQ(peak, 21);
    // Heartbeats do not pile up behind a viewer that does not read.
    slogipc_send_heartbeat(&log.lc);
    tick.advance(1000);
    slogipc_send_heartbeat(&log.lc);
    EXPECT_LE(slogipc_max_queued_for_tests(&log.lc), 22);

    // Reading again: every line arrives in order or is counted by the notice
    // that stands in its place.
    int next = 0;
    int notices = 0;
    Frame f;
    // Heartbeats are skipped. A notice moves `next` forward by the number of lines it counts. Any
    // other frame must be a line carrying exactly the next number.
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
        // The offset 4 skips the "\r\n  " indent, and 8 characters is the length of "L%06d ".
        ASSERT_EQ(f.body.substr(4, 8), want);
        ++next;
    }
    EXPECT_GE(notices, 1);
    EXPECT_EQ(next, total);
    // Once the backlog has been read, a new line arrives directly (past any heartbeats), so
    // delivery to this viewer has recovered.
    slogc(&log.lc, "after");
    do
        ASSERT_TRUE(v.read_frame(f)) << v.error();
    while (f.type == SLOGIPC_MSG_HEARTBEAT);
    EXPECT_EQ(f.body, "\r\n  after");
}

// Queue limit 10, so the queue is full at 11 entries; slog_end must then finish within 10 s even
// though the viewer never reads.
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

    // slog_end runs on its own thread so that a hang shows up as a timeout instead of blocking the
    // test.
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

} // namespace

}  // namespace file_slogipc_lines_test
