// The log-viewer channel tests' shared pieces: IpcLog (a log block of the
// test's own with the viewer channel listening on 127.0.0.1), connecting a test
// viewer and starting its lines, and a fake millisecond tick.
#pragma once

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
#include "fake_tick.h"
#include "slog_fixture.h"
#include "test_viewer.h"

namespace slogipc_test {

using holtar_test::Frame;
using holtar_test::SealSpec;
using holtar_test::TestViewer;
using holtar_test::ViewerKey;
using holtar_test::ViewerServer;

const char* const kKeys = "000102030405060708090a0b0c0d0e0f, 0F0E0D0C0B0A09080706050403020100";

// wait_until(pred): polls until pred holds; false after 10 s.
using holtar_test::wait_until;

inline bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline void set_text(char*& field, const char* value)
{
    std::free(field);
    field = value != nullptr ? ::strdup(value) : nullptr;
}

// A block of the test's own with the viewer channel: listening on a free
// loopback port in smart mode, application id "TestApp", editing on.
class IpcLog {
public:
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

    log_ctrl lc{};
};

// Connects a viewer and reads the connect messages (id, and capabilities when editing is on).
inline void connect_viewer(IpcLog& log, TestViewer& v, int rcvBuf = 0)
{
    ASSERT_TRUE(v.connect(log.port(), rcvBuf));
    Frame f;
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.type, 2u);
    EXPECT_EQ(f.body, "TestApp");
    if (log.lc.ipcEditLogCfg != 0) {
        ASSERT_TRUE(v.read_frame(f)) << v.error();
        EXPECT_EQ(f.type, 7u);
        EXPECT_EQ(f.body, "|EDIT_LOGCFG|");
    }
}

inline void start_lines(IpcLog& log, TestViewer& v, int32_t viewers = 1)
{
    ASSERT_TRUE(v.send_frame(SLOGIPC_MSG_START));
    ASSERT_TRUE(wait_until([&] { return log.delivering() == viewers; }));
}

inline void expect_line(TestViewer& v, const std::string& text)
{
    Frame f;
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.type, 0u);
    EXPECT_TRUE(ends_with(f.body, text)) << f.body;
}

// Fake millisecond tick while alive.
class FakeTick {
public:
    FakeTick()
    {
        holtar_test::gNow.store(1000);
        os::set_tick_source(holtar_test::fake_tick);
    }
    ~FakeTick() { os::set_tick_source(nullptr); }
    FakeTick(const FakeTick&) = delete;
    FakeTick& operator=(const FakeTick&) = delete;
    void advance(uint32_t ms) { holtar_test::gNow.fetch_add(ms); }
};

} // namespace slogipc_test
