// The log-viewer channel's commands from a viewer: frame hunting, write and
// copy commands, configuration commands, and decoding bytes without a socket.
#include "slogipc_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_slogipc_commands_test {

using namespace slogipc_test;

namespace {

// ---------------------------------------------------------------- frames from the viewer
TEST(SlogIpc, OversizedFrameIsRefusedAndHuntingGoesOn)
{
    // The queueing hook holds each command until logcfgx_service_cmds carries it out.
    IpcLog log;
    log.lc.ipcCmdFun = slogipc_queue_cmd;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v);
    // A command announcing 1000000 body bytes (none follow), then a start.
    ASSERT_TRUE(v.send(holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "", nullptr, 1000000)));
    // This start only turns on delivery if decoding went on hunting after the refused header.
    start_lines(log, v);
    // The refused frame left nothing queued, so the poll has nothing to do and returns 0.
    EXPECT_EQ(logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
    // Refusing the frame did not close the connection.
    EXPECT_EQ(slogipc_count_viewers(&log.lc), 1);
    slogc(&log.lc, "still here");
    expect_line(v, "still here");
}

// A block with a log file and the command hook, as the logging service sets it up.
class CommandLog : public IpcLog {
public:
    // Listening, smart framing and a log file are all on, so the write, copy and delete commands
    // have a file to work on.
    explicit CommandLog(const char* fileName = "viewer.log") : IpcLog(LOG_IPC_LISTEN_EN | LOG_IPC_SMART | LOG_FILE_EN)
    {
        set_text(lc.fileName, fileName);
        lc.ipcCmdFun = slogipc_queue_cmd;
    }
    // Sends a command and carries it out; the poll's result and the reply type
    // (the reply itself in reply).
    std::pair<int, uint32_t> run(TestViewer& v, int32_t type, const std::string& body)
    {
        // Clearing first means a run that gets no reply shows no body left from an earlier one.
        reply = Frame{};
        if (!v.send_frame(static_cast<uint32_t>(type), body))
            return {-1, 0};
        // The poll repeats until it returns nonzero, meaning the command arrived and was handled.
        // -1 means the send failed and -2 that wait_until gave up.
        int result = 0;
        if (!wait_until([&] {
                // The call passes log_cfg.xml as the configuration path, 1 as the flag argument,
                // and the test's reload and unknown-command hooks, which stay null unless a test
                // sets them.
                result = logcfgx_service_cmds(&lc, "log_cfg.xml", nullptr, nullptr, 1, reload, unknown);
                return result != 0;
            }))
            return {-2, 0};
        // With no reply the type is 0, and the poll's result is still returned.
        if (!v.read_frame(reply))
            return {result, 0};
        return {result, reply.type};
    }
    void set_edit(uint32_t edit)
    {
        SLOG_LOCK();
        lc.ipcEditLogCfg = edit;
        SLOG_UNLOCK();
    }

    int32_t (*reload)(log_ctrl* lc, const char* path) = nullptr;
    slogipc_unknown_cmd_fun unknown = nullptr;
    Frame reply;
};

TEST(SlogIpc, WriteCommandsNeedEditingAndCopyTakesAPlainName)
{
    namespace fs = std::filesystem;
    // A fresh logs directory means copies and deletes are checked against only what this test
    // makes.
    fs::remove_all("logs");
    fs::create_directory("logs");
    CommandLog log("logs/viewer.log");
    // Editing starts off; each case then sets its own value before it runs.
    log.lc.ipcEditLogCfg = 0;
    ASSERT_EQ(log.start(), 0);
    slogc(&log.lc, "first line of the log");
    TestViewer v;
    connect_viewer(log, v);

    // result is the poll's return and reply is the frame type, where 5 answers OK (the type the
    // unknown hook's SLOGIPC_MSG_OK arrives as) and 6 refuses. Copy gives 6 and delete gives 8
    // whether refused or done, so only the reply type tells those apart. Replacing the
    // configuration gives 5 when refused.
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
        // With editing off, the log must still exist and no copy may have appeared.
        if (c.edit == 0) {
            EXPECT_TRUE(fs::exists("logs/viewer.log"));
            EXPECT_FALSE(fs::exists("logs/copy.log"));
        }
    }
    // None of the rejected copy names made a file outside logs or a subdirectory. The one accepted
    // name, a plain copy.log, landed beside the log.
    EXPECT_FALSE(fs::exists("x"));
    EXPECT_FALSE(fs::exists("logs/sub"));
    EXPECT_FALSE(fs::exists("copy.log"));
    ASSERT_TRUE(fs::exists("logs/copy.log"));
    // The copy holds the text written before the viewer connected.
    EXPECT_NE(holtar_test::read_file("logs/copy.log").find("first line of the log"), std::string::npos);
    // The viewer's text command went into the log file.
    EXPECT_NE(holtar_test::read_file("logs/viewer.log").find("note from the viewer"), std::string::npos);
    // The configuration file was never written.
    EXPECT_FALSE(fs::exists("log_cfg.xml"));

    // With editing on, delete removes the log itself.
    log.set_edit(1);
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_DEL_LOG, ""), std::make_pair(8, 5u));
    EXPECT_FALSE(fs::exists("logs/viewer.log"));
}

TEST(SlogIpc, SecondCommandWhileOneWaitsIsRefused)
{
    CommandLog log;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v);
    // Both frames arrive in one send, before any poll, so the second comes while the first still
    // waits.
    ASSERT_TRUE(v.send(holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "first command") +
                       holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "second command")));
    Frame f;
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.type, 6u); // the second, refused at once
    int result = 0;
    // The poll then carries out the waiting first command (result 10), and its OK reply follows
    // the refusal already read.
    ASSERT_TRUE(wait_until([&] {
        result = logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        return result != 0;
    }));
    EXPECT_EQ(result, 10);
    ASSERT_TRUE(v.read_frame(f)) << v.error();
    EXPECT_EQ(f.type, 5u);
    // Nothing is left queued after it.
    EXPECT_EQ(logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
    const std::string text = holtar_test::read_file("viewer.log");
    EXPECT_NE(text.find("first command"), std::string::npos);
    // The refused command was never written.
    EXPECT_EQ(text.find("second command"), std::string::npos);
}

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
    // The viewer has gone before the poll runs, so the queued command has no one to answer.
    ASSERT_TRUE(wait_until([&] { return slogipc_count_viewers(&log.lc) == 0; }));
    int result = 0;
    ASSERT_TRUE(wait_until([&] {
        result = logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        return result != 0;
    }));
    // The text command still runs and writes its text into the log.
    EXPECT_EQ(result, 10);
    EXPECT_NE(holtar_test::read_file("viewer.log").find("left behind"), std::string::npos);
}

// ---------------------------------------------------------------- configuration commands
std::atomic<int> reloadCalls{0};

// Succeeds when given the new text written beside the configuration file.
int32_t counting_reload(log_ctrl*, const char* path)
{
    // rfind at position 0 matches only at the start, so any path that is not log_cfg.xml plus a
    // dot and a suffix, or does not exist, gives 99.
    ++reloadCalls;
    const std::string name = path;
    return name.rfind("log_cfg.xml.", 0) == 0 && std::filesystem::exists(name) ? 0 : 99;
}

// Files left beside the configuration file.
std::vector<std::string> files_beside(const std::string& name)
{
    // Entries of the current directory named name plus a dot and anything, the same pattern
    // counting_reload accepts, so files left by a write can be found.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().rfind(name + ".", 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

int32_t failing_reload(log_ctrl*, const char*)
{
    // The nonzero result makes the reload count as failed.
    return 7;
}

int unknown_hook(log_ctrl*, const slogipc_cmd* cmd)
{
    // Answers the viewer itself with an OK frame of 7 body bytes; the 77 it returns becomes the
    // poll's result.
    slogipc_send_reply(cmd->sock, SLOGIPC_MSG_OK, 7, "handled");
    return 77;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains from is not
    // replaced again; >Off< to >On< flips each mask once.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

TEST(SlogIpc, ConfigurationCommandsReadWriteAndReloadTheFile)
{
    // Clearing the saved settings means the lookup below sees only what this test loads; they are
    // cleared again at the end.
    logcfg_free_saved();
    const std::string keys = "<LogIpcSealKeys>" + std::string(kKeys) + "</LogIpcSealKeys>";
    const std::string cfg = "<LOG_CFG>\n  <LogControl>\n    " + keys +
                            "\n  </LogControl>\n  <LogMasks><ViewerTest><VIEWER_FLOW>Off</VIEWER_FLOW></ViewerTest>"
                            "</LogMasks>\n</LOG_CFG>\n";
    // The seal keys in this file must survive an edit sent back without them.
    holtar_test::write_file("log_cfg.xml", cfg);
    CommandLog log;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v);

    // Reading returns the file, its seal keys taken out.
    const std::string shown = replace_all(cfg, keys, "<LogIpcSealKeys></LogIpcSealKeys>");
    // 2 is the poll's result for sending the configuration. The body is the file with its key
    // element emptied.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_GET_CFG, ""), std::make_pair(2, 5u));
    EXPECT_EQ(log.reply.body, shown);

    // Writing it back edited replaces the file, keeps its keys, and reloads it.
    const std::string edited = replace_all(shown, ">Off<", ">On<");
    // The viewer sends back the keyless text. The file written has the keys put back, and only the
    // mask changed.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_PUT_CFG, edited), std::make_pair(4, 5u));
    EXPECT_EQ(log.reply.body, "");
    EXPECT_EQ(holtar_test::read_file("log_cfg.xml"), replace_all(cfg, ">Off<", ">On<"));
    // The lookup and the value read happen under the lock, and the assertion only after unlocking,
    // so a failed ASSERT cannot return with the lock held.
    SLOG_LOCK();
    const logcfg_saved* flow = logcfg_lookup_saved("ViewerTest/VIEWER_FLOW");
    const auto flowValue = flow != nullptr ? flow->value : -1;
    SLOG_UNLOCK();
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flowValue, 1);

    // A reload hook takes the reload over; a reload that fails is reported to the viewer.
    log.reload = counting_reload;
    // The hook is called once and accepts the new file written beside the configuration, so the
    // original text replaces the edited one.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_PUT_CFG, cfg), std::make_pair(4, 5u));
    EXPECT_EQ(reloadCalls.load(), 1);
    EXPECT_EQ(holtar_test::read_file("log_cfg.xml"), cfg);
    // A text that does not load is answered FAILED and leaves the file as it
    // was, whether the hook or the built-in load refuses it.
    log.reload = failing_reload;
    // The hook's 7 rejects it: the result is 5 with a FAILED reply.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_PUT_CFG, "<LOG_CFG/>"), std::make_pair(5, 6u));
    EXPECT_EQ(holtar_test::read_file("log_cfg.xml"), cfg);
    log.reload = nullptr;
    // The built-in load refuses this unterminated XML.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_PUT_CFG, "<LOG_CFG><LogMasks>"), std::make_pair(5, 6u));
    EXPECT_EQ(holtar_test::read_file("log_cfg.xml"), cfg);
    // No file written beside the configuration outlasts the writes, whether they failed or passed.
    EXPECT_EQ(files_beside("log_cfg.xml"), std::vector<std::string>{});

    // The mask template.
    EXPECT_EQ(log.run(v, SLOGIPC_MSG_MASKS, ""), std::make_pair(12, 5u));
    int32_t len = 0;
    char* xml = logcfgx_masks_template(&len);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(log.reply.body, std::string(xml, static_cast<size_t>(len)));
    chk_free(xml, __FILE__, __LINE__);
    EXPECT_NE(log.reply.body.find("<SemaphoreLogMasks>"), std::string::npos);

    // An unknown command: refused, or answered by the unknown-command hook.
    EXPECT_EQ(log.run(v, 99, ""), std::make_pair(1, 6u));
    log.unknown = unknown_hook;
    EXPECT_EQ(log.run(v, 99, ""), std::make_pair(77, 5u));
    EXPECT_EQ(log.reply.body, "handled");

    // Without a configuration file to name, both configuration commands fail.
    ASSERT_TRUE(v.send_frame(SLOGIPC_MSG_PUT_CFG, cfg));
    int result = 0;
    ASSERT_TRUE(wait_until([&] {
        result = logcfgx_service_cmds(&log.lc, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
        return result != 0;
    }));
    EXPECT_EQ(result, 5);
    Frame f;
    ASSERT_TRUE(v.read_frame(f));
    EXPECT_EQ(f.type, 6u);
    logcfg_free_saved();
}

TEST(SlogIpc, CapabilitiesNameTheEventTraceWhileItIsEnabled)
{
    // With the event trace enabled, the capabilities frame sent on connecting also lists SEV.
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
        // Each connection first gets frame type 2, then the capabilities frame of type 7.
        EXPECT_EQ(f.type, 2u);
        ASSERT_TRUE(v.read_frame(f));
        EXPECT_EQ(f.type, 7u);
        EXPECT_EQ(f.body, c.caps);
    }
    // After the trace stops, connect_viewer's own check finds the list without SEV.
    ASSERT_EQ(sev_stop(false), 0);
    IpcLog log;
    ASSERT_EQ(log.start(), 0);
    TestViewer v;
    connect_viewer(log, v); // "|EDIT_LOGCFG|" alone again
}

// ---------------------------------------------------------------- receiving without a socket
std::vector<std::pair<int32_t, std::string>>& taken_cmds()
{
    // A function-local static holds the commands, as take_cmd is a plain function pointer and
    // cannot capture; each case clears it.
    static std::vector<std::pair<int32_t, std::string>> v;
    return v;
}

void take_cmd(slogipc_cmd* cmd)
{
    // Copies the type and len body bytes, then frees the command it was handed.
    taken_cmds().emplace_back(cmd->type, std::string(cmd->body.get(), static_cast<size_t>(cmd->len)));
    slogipc_cmd_free(cmd);
}

TEST(SlogIpc, DecodingBytesFollowsTheConnectionRules)
{
    const std::vector<ViewerKey> keys = {holtar_test::viewer_key("000102030405060708090a0b0c0d0e0f"),
                                         holtar_test::viewer_key("0F0E0D0C0B0A09080706050403020100")};
    // The seal uses key index 1. stale uses key 0 with a time 1000 seconds back, well past the
    // 60-second window each case sets.
    const SealSpec seal{keys, 1, 0};
    const SealSpec stale{keys, 0, holtar_test::viewer_now() - 1000};
    // Twelve bytes of junk fill one plain header, so they count as one discard.
    const std::string junk(12, 'x');
    const std::string text = holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "hello");
    // A header that does not fit is dropped whole and the search goes on behind
    // it, so these frames are made to fill whole headers of the other kind.
    const std::string sealedText = holtar_test::encode_frame(SLOGIPC_MSG_TEXT, "sealed!!", &seal); // 4 x 12 bytes
    const std::string plain40 = holtar_test::encode_frame(SLOGIPC_MSG_TEXT, std::string(28, 'p')); // 1 x 40 bytes
    // want is compared field by field: frames, discards, delivery, closed. For example, junk then
    // start then text gives 2 frames, 1 discard, delivery on, and not closed.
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
    // Each case gets a fresh zeroed block with smart framing, the case's seal mode, a 60-second
    // window and its own strdup copy of the keys. That copy is released with std::free after the
    // checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_ctrl lc{};
        lc.logCtrl = LOG_IPC_SMART;
        lc.ipcSealMode = c.sealMode;
        lc.ipcSealTimeWindow = 60;
        lc.ipcSealKeys = ::strdup(kKeys);
        lc.ipcCmdFun = take_cmd;
        taken_cmds().clear();
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        // Decodes every byte in one call with no socket. Text commands go to take_cmd, while start
        // and stop only switch delivery and are not handed on.
        slogipc_decode_result r = slogipc_decode_bytes(&lc, data, c.bytes.size());
        EXPECT_EQ(r.frames, c.want.frames);
        EXPECT_EQ(r.discards, c.want.discards);
        EXPECT_EQ(r.delivery, c.want.delivery);
        EXPECT_EQ(r.closed, c.want.closed);
        EXPECT_EQ(taken_cmds(), c.cmds);
        std::free(lc.ipcSealKeys);
    }
    // Sealed mode without keys refuses the connection; raw mode drops everything.
    log_ctrl lc{};
    lc.logCtrl = LOG_IPC_SMART;
    lc.ipcSealMode = 2;
    // Mode 2 with no keys reports closed even for zero bytes.
    EXPECT_EQ(slogipc_decode_bytes(&lc, nullptr, 0).closed, 1);
    // Without LOG_IPC_SMART the text frame is not decoded as a frame, and the hook gets nothing.
    lc.logCtrl = 0;
    lc.ipcCmdFun = take_cmd;
    taken_cmds().clear();
    EXPECT_EQ(slogipc_decode_bytes(&lc, reinterpret_cast<const uint8_t*>(text.data()), text.size()).frames, 0);
    EXPECT_TRUE(taken_cmds().empty());
}

} // namespace

}  // namespace file_slogipc_commands_test
