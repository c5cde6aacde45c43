// The log-viewer channel's connections: sealed frames, listening settings,
// calling a viewer with back-off, and heartbeats.
#include "slogipc_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_slogipc_connect_test {

using namespace slogipc_test;

namespace {

// Calls read on the block while SLOG_LOCK is held and returns what it read after unlocking.
template <typename T> T locked(T (*read)(log_ctrl*), log_ctrl* lc)
{
    SLOG_LOCK();
    T v = read(lc);
    SLOG_UNLOCK();
    return v;
}

GEN_SOCK* calling_sock(log_ctrl* lc)
{
    // A captureless lambda converts to the function pointer that locked takes.
    return locked<GEN_SOCK*>([](log_ctrl* l) { return l->ipc.callingSock; }, lc);
}

// ---------------------------------------------------------------- sealed frames
TEST(SlogIpc, SealedModeNeedsAKeyTable)
{
    IpcLog log;
    // Sealed-only mode with no key table: the connection is accepted, then closed before even the
    // greeting.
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
    // 60 is the seal time window, and the seal checks below use it too.
    log.lc.ipcSealTimeWindow = 60;
    set_text(log.lc.ipcSealKeys, kKeys);
    ASSERT_EQ(log.start(), 0);
    const std::vector<ViewerKey> keys = {holtar_test::viewer_key("000102030405060708090a0b0c0d0e0f"),
                                         holtar_test::viewer_key("0F0E0D0C0B0A09080706050403020100")};
    TestViewer v;
    ASSERT_TRUE(v.connect(log.port()));
    Frame f;
    std::string why;
    // Both greeting frames, the identifier and then the capabilities, must carry the sealed magic
    // and a seal that check_seal accepts under the same table and window.
    for (uint32_t type : {2u, 7u}) {
        ASSERT_TRUE(v.read_frame(f)) << v.error();
        EXPECT_EQ(f.magic, holtar_test::kViewerSealedMagic);
        EXPECT_EQ(f.type, type);
        EXPECT_TRUE(holtar_test::check_seal(f, keys, 60, &why)) << why;
    }
    // The keys are used in turn: the identifier under key 0, the capabilities under key 1.
    EXPECT_EQ(f.header.substr(20, 4), std::string("\0\0\0\1", 4));

    // This seal uses key index 1.
    SealSpec seal{keys, 1, 0};
    // A plain frame on a sealed connection is ignored.
    ASSERT_TRUE(v.send_frame(SLOGIPC_MSG_START));
    // Only the sealed start turns on delivery, so delivering() reaching 1 shows that the plain
    // start before it was dropped.
    ASSERT_TRUE(v.send_frame(SLOGIPC_MSG_START, "", &seal));
    ASSERT_TRUE(wait_until([&] { return log.delivering() == 1; }));
    slogc(&log.lc, "sealed line");
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.magic, holtar_test::kViewerSealedMagic);
    EXPECT_EQ(f.type, 0u);
    EXPECT_EQ(f.header.substr(12), std::string(28, '\0')); // lines carry no seal
    // Line bodies begin with CR LF and the two-space indent.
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
    // Each bad seal is tried on a new connection after its greeting is read; swapping the keys
    // puts the wrong one at index 0. The first viewer stays connected throughout, so the count
    // ends at 1.
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        TestViewer w;
        ASSERT_TRUE(w.connect(log.port()));
        ASSERT_TRUE(w.read_frame(f));
        ASSERT_TRUE(w.send_frame(SLOGIPC_MSG_START, "", &c.seal));
        EXPECT_TRUE(w.wait_closed());
    }
    EXPECT_EQ(slogipc_count_viewers(&log.lc), 1);
}

TEST(SlogIpc, FirstFrameFixesTheKindOfAConnection)
{
    IpcLog log;
    // Mode 1 accepts either kind of connection, with editing off.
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
    // Both must be delivering before the line is written, or it might reach only one of them.
    ASSERT_TRUE(wait_until([&] { return log.delivering() == 2; }));
    slogc(&log.lc, "to both");
    Frame f;
    ASSERT_TRUE(sealed.read_frame(f));
    EXPECT_EQ(f.type, 2u); // sent before the connection was fixed
    ASSERT_TRUE(sealed.read_frame(f));
    EXPECT_EQ(f.magic, holtar_test::kViewerSealedMagic);
    EXPECT_EQ(f.body, "\r\n  to both");
    ASSERT_TRUE(plain.read_frame(f));
    // The plain viewer also gets just one frame before its line, which carries the plain magic.
    ASSERT_TRUE(plain.read_frame(f));
    EXPECT_EQ(f.magic, holtar_test::kViewerMagic);
    EXPECT_EQ(f.body, "\r\n  to both");
}

// ---------------------------------------------------------------- listening and calling
TEST(SlogIpc, ListenSettings)
{
    // Another server holds a port, so the listener can be pointed at a port that is taken.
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
        // start returns the bind failure's code, yet the channel stays in state 1 and keeps a
        // listener only when the bind worked.
        EXPECT_EQ(log.start(), c.rc);
        SLOG_LOCK();
        EXPECT_EQ(log.lc.ipc.state, 1); // the channel runs on without a listener
        EXPECT_EQ(log.lc.ipc.listenSock != nullptr, c.rc == 0);
        SLOG_UNLOCK();
    }
}

TEST(SlogIpc, CallsAViewerWithBackOff)
{
    // The fake tick lets the test move the back-off clock by hand.
    FakeTick tick;
    ViewerServer server;
    ASSERT_TRUE(server.listen());
    // The counter is static so the captureless lambda given as disconnectFun can reach it; it is
    // reset because a static outlives one run.
    static std::atomic<int> disconnects{0};
    disconnects = 0;
    IpcLog log(LOG_IPC_CALL_EN | LOG_IPC_SMART);
    set_text(log.lc.ipcCallingIp, "127.0.0.1");
    log.lc.ipcCallingPort = server.port();
    // 5000 ticks must pass after a lost call before the next attempt.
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
    // The hang-up reaches disconnectFun and clears callingSock.
    ASSERT_TRUE(wait_until([&] { return disconnects == 1 && calling_sock(&log.lc) == nullptr; }));

    // No new call until the back-off has passed, however often it is tried.
    slogipc_try_call(&log.lc);
    // Writing a line also tries the call, and the back-off holds it back the same way.
    slogc(&log.lc, "a line tries a call too");
    EXPECT_EQ(calling_sock(&log.lc), nullptr);
    // At 4999 ticks the back-off has not passed; one more tick reaches 5000, and the call goes
    // out.
    tick.advance(4999);
    slogipc_try_call(&log.lc);
    EXPECT_EQ(calling_sock(&log.lc), nullptr);
    tick.advance(1);
    slogipc_try_call(&log.lc);
    EXPECT_NE(calling_sock(&log.lc), nullptr);

    auto v2 = server.accept();
    ASSERT_NE(v2, nullptr);
    ASSERT_TRUE(v2->read_frame(f));
    // The first frame read is the identifier; the second is the capabilities frame.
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
    // With the server closed the call is refused; that counts as a disconnect and starts the
    // back-off again. After 5000 more ticks another refused attempt adds a second disconnect.
    server.close();
    const int before = disconnects;
    slogipc_set_call_enable(&log.lc, 1);
    ASSERT_TRUE(wait_until([&] { return disconnects == before + 1 && calling_sock(&log.lc) == nullptr; }));
    slogipc_try_call(&log.lc);
    EXPECT_EQ(calling_sock(&log.lc), nullptr);
    tick.advance(5000);
    slogipc_try_call(&log.lc);
    EXPECT_TRUE(wait_until([&] { return disconnects == before + 2; }));
}

TEST(SlogIpc, HeartbeatsWhenDue)
{
    FakeTick tick;
    IpcLog log;
    // A heartbeat is due every 1000 ticks.
    log.lc.ipcHeartbeatTxPeriod = 1000;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v);
    start_lines(log, v);
    Frame f;
    // The first heartbeat goes at once, as type 11 with no body.
    slogipc_send_heartbeat(&log.lc);
    ASSERT_TRUE(v.read_frame(f));
    EXPECT_EQ(f.type, 11u);
    EXPECT_TRUE(f.body.empty());
    tick.advance(999);
    // 999 ticks later none is due, so the next frame read is the line.
    slogipc_send_heartbeat(&log.lc);
    slogc(&log.lc, "not yet");
    ASSERT_TRUE(v.read_frame(f));
    EXPECT_EQ(f.body, "\r\n  not yet");
    tick.advance(1);
    // The command poll sends a due heartbeat too.
    EXPECT_EQ(logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
    // The due heartbeat is sent even though the poll returned 0 because no command was waiting.
    ASSERT_TRUE(v.read_frame(f));
    EXPECT_EQ(f.type, 11u);
}

} // namespace

}  // namespace file_slogipc_connect_test
