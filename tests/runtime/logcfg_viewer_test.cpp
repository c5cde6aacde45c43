// The log configuration's viewer-facing side: the listen address and seal keys
// of LogControl, and the seal keys kept out of the log and out of what viewers get.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "log_capture.h"
#include "runtime/logcfgx.h"
#include "runtime/mem_chks.h"
#include "runtime/qv_dec.h"
#include "slog_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_logcfg_viewer_test {

namespace {

using holtar_test::LineCapture;
using holtar_test::read_file;
using holtar_test::write_file;

const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kKey2 = "ffeeddccbbaa99887766554433221100";

// A block owned by the test; its texts are malloc'd as the loader expects.
struct Block {
    log_ctrl lc{};
    Block() { slog_start(&lc, 2000); }
    ~Block()
    {
        slog_free_buffers(&lc);
        for (char* t : {lc.fileName, lc.memFileName, lc.ipcAppId, lc.ipcCallingIp, lc.ipcBindIp, lc.ipcSealKeys})
            std::free(t);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

std::string text_of(const char* t)
{
    return t != nullptr ? t : "<null>";
}

class LogCfgViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logcfg_free_saved();
        masks_ = {LogCfgLogMask, QvLogMask};
    }
    void TearDown() override
    {
        logcfg_free_saved();
        LogCfgLogMask = masks_[0];
        QvLogMask = masks_[1];
    }
    std::vector<uint32_t> masks_;
};

// True when some line holds 12 consecutive characters of the key (a hex dump shows
// at most 16 characters of text on a line).
bool key_shown(const std::vector<std::string>& lines, const std::string& key)
{
    for (const std::string& l : lines)
        for (size_t i = 0; i + 12 <= key.size(); ++i)
            if (l.find(key.substr(i, 12)) != std::string::npos)
                return true;
    return false;
}

TEST_F(LogCfgViewerTest, ListenAddressAndSealKeysAreLoadedAndReplaced)
{
    Block b;
    write_file("cfg.xml", "<LOG_CFG><LogControl><LogIpcBindIp>0.0.0.0</LogIpcBindIp><LogIpcSealKeys>" + kKey +
                              "</LogIpcSealKeys></LogControl></LOG_CFG>");
    ASSERT_EQ(logcfgx_exx(&b.lc, "cfg.xml", nullptr, 0, 1, nullptr), QV_PARSING_OK);
    EXPECT_EQ(text_of(b.lc.ipcBindIp), "0.0.0.0");
    EXPECT_EQ(text_of(b.lc.ipcSealKeys), kKey);

    // A reload leaves them; a load replaces them (the old texts are freed: the
    // leak checker would tell).
    write_file("cfg.xml", "<LOG_CFG><LogControl><LogIpcBindIp>127.0.0.2</LogIpcBindIp><LogIpcSealKeys>" + kKey2 +
                              "</LogIpcSealKeys></LogControl></LOG_CFG>");
    ASSERT_EQ(logcfgx_exx(&b.lc, "cfg.xml", nullptr, 1, 1, nullptr), QV_PARSING_OK);
    EXPECT_EQ(text_of(b.lc.ipcBindIp), "0.0.0.0");
    ASSERT_EQ(logcfgx_exx(&b.lc, "cfg.xml", nullptr, 0, 1, nullptr), QV_PARSING_OK);
    EXPECT_EQ(text_of(b.lc.ipcBindIp), "127.0.0.2");
    EXPECT_EQ(text_of(b.lc.ipcSealKeys), kKey2);
}

TEST_F(LogCfgViewerTest, SealKeysNeverReachTheLog)
{
    Block b;
    LineCapture lines;
    // The settings trace (LOGCFG_FLOW, switched on ahead of LogControl).
    write_file("cfg.xml", "<LOG_CFG><LogMasks><LOGCFG><LOGCFG_FLOW>On</LOGCFG_FLOW><LOGCFG_CFG>On</LOGCFG_CFG></LOGCFG>"
                          "</LogMasks><LogControl><LogIpcBindIp>127.0.0.3</LogIpcBindIp><LogIpcSealKeys>" +
                              kKey + "</LogIpcSealKeys></LogControl></LOG_CFG>");
    ASSERT_EQ(logcfgx_exx(&b.lc, "cfg.xml", nullptr, 0, 1, nullptr), QV_PARSING_OK);
    EXPECT_EQ(text_of(b.lc.ipcSealKeys), kKey);
    EXPECT_TRUE(lines.has("LogControl/LogIpcBindIp (Listen address)"));
    EXPECT_TRUE(lines.has("'127.0.0.3'"));
    EXPECT_TRUE(lines.has("LogControl/LogIpcSealKeys (Seal keys)"));
    EXPECT_TRUE(lines.has("'(not shown)'"));
    EXPECT_TRUE(lines.has("Logging configuration complete"));
    EXPECT_FALSE(key_shown(lines.lines(), kKey));

    // A file that fails is read again with the decoder tracing the whole text;
    // the keys are taken out of that text, and the block keeps the ones it has.
    lines.clear();
    write_file("cfg.xml", "<LOG_CFG><LogControl><LogIpcSealKeys>" + kKey2 +
                              "</LogIpcSealKeys><LogFileEnable>On</LogFileEnable></LogControl><LogMasks><Broken>");
    EXPECT_NE(logcfgx_exx(&b.lc, "cfg.xml", nullptr, 0, 1, nullptr), QV_PARSING_OK);
    EXPECT_TRUE(lines.has("ERROR Parsing Logging Configuration File"));
    EXPECT_TRUE(lines.has("Start Decoding XML"));
    EXPECT_FALSE(key_shown(lines.lines(), kKey2));
    EXPECT_EQ(text_of(b.lc.ipcSealKeys), kKey2); // taken over by the first pass
}

TEST_F(LogCfgViewerTest, ViewersGetTheFileWithoutItsKeys)
{
    struct Case {
        const char* name;
        std::string file;
        std::string shown;
    } cases[] = {
        {"element", "<LOG_CFG><LogControl><LogIpcSealKeys>" + kKey + "</LogIpcSealKeys></LogControl></LOG_CFG>",
         "<LOG_CFG><LogControl><LogIpcSealKeys></LogIpcSealKeys></LogControl></LOG_CFG>"},
        {"blanks in the tags", "<LogIpcSealKeys >\n " + kKey + "\n</LogIpcSealKeys >",
         "<LogIpcSealKeys ></LogIpcSealKeys >"},
        {"twice", "<LogIpcSealKeys>a</LogIpcSealKeys><X/><LogIpcSealKeys>b</LogIpcSealKeys>",
         "<LogIpcSealKeys></LogIpcSealKeys><X/><LogIpcSealKeys></LogIpcSealKeys>"},
        {"empty and self-closing", "<LogIpcSealKeys/><LogIpcSealKeys></LogIpcSealKeys>",
         "<LogIpcSealKeys/><LogIpcSealKeys></LogIpcSealKeys>"},
        {"other names untouched", "<LogIpcSealKeysOld>x</LogIpcSealKeysOld><LogIpcCallingIp>y</LogIpcCallingIp>",
         "<LogIpcSealKeysOld>x</LogIpcSealKeysOld><LogIpcCallingIp>y</LogIpcCallingIp>"},
        {"no end tag", "<LogIpcSealKeys>" + kKey + "<more/>", "<LogIpcSealKeys>"},
        {"start tag cut short", "<A/><LogIpcSealKeys", "<A/><LogIpcSealKeys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("cfg.xml", c.file);
        char* text = nullptr;
        int32_t len = -1;
        ASSERT_EQ(logcfgx_read_cfg_for_viewer("cfg.xml", &text, &len), 0);
        EXPECT_EQ(std::string(text, static_cast<size_t>(len)), c.shown);
        EXPECT_EQ(text[len], '\0');
        chk_free(text, __FILE__, __LINE__);
    }
    char* text = nullptr;
    int32_t len = -1;
    EXPECT_EQ(logcfgx_read_cfg_for_viewer("missing.xml", &text, &len), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(len, 0);
}

int32_t ok_reload(log_ctrl*, const char*)
{
    return 0;
}

TEST_F(LogCfgViewerTest, AConfigurationWrittenBackKeepsTheKeysItLeftEmpty)
{
    const std::string withKeys = "<LOG_CFG><LogControl><LogIpcSealKeys>" + kKey + "</LogIpcSealKeys></LogControl>";
    struct Case {
        const char* name;
        std::string before; // the file being replaced
        std::string text;   // what the viewer sends
        std::string after;  // the file written
    } cases[] = {
        {"empty element keeps the keys", withKeys, "<LOG_CFG><LogIpcSealKeys></LogIpcSealKeys><New/>",
         "<LOG_CFG><LogIpcSealKeys>" + kKey + "</LogIpcSealKeys><New/>"},
        {"blank value keeps them too", withKeys, "<LogIpcSealKeys> \n</LogIpcSealKeys>",
         "<LogIpcSealKeys>" + kKey + "</LogIpcSealKeys>"},
        {"self-closing element keeps them", withKeys, "<LogIpcSealKeys/>",
         "<LogIpcSealKeys>" + kKey + "</LogIpcSealKeys>"},
        {"new keys replace them", withKeys, "<LogIpcSealKeys>" + kKey2 + "</LogIpcSealKeys>",
         "<LogIpcSealKeys>" + kKey2 + "</LogIpcSealKeys>"},
        {"no element leaves none", withKeys, "<LOG_CFG/>", "<LOG_CFG/>"},
        {"the last keys of the old file count",
         "<LogIpcSealKeys>" + kKey2 + "</LogIpcSealKeys><LogIpcSealKeys>" + kKey + "</LogIpcSealKeys>",
         "<LogIpcSealKeys/>", "<LogIpcSealKeys>" + kKey + "</LogIpcSealKeys>"},
        {"old file without keys", "<LOG_CFG/>", "<LogIpcSealKeys></LogIpcSealKeys>",
         "<LogIpcSealKeys></LogIpcSealKeys>"},
        {"old keys without an end tag are not taken", "<LogIpcSealKeys>" + kKey, "<LogIpcSealKeys/>",
         "<LogIpcSealKeys/>"},
    };
    Block b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("cfg.xml", c.before);
        EXPECT_EQ(logcfgx_replace_cfg(&b.lc, "cfg.xml", nullptr, nullptr, c.text.data(),
                                      static_cast<int32_t>(c.text.size()), ok_reload),
                  0);
        EXPECT_EQ(read_file("cfg.xml"), c.after);
    }
    // A new file: the text as it is.
    const std::string fresh = "<LogIpcSealKeys/>";
    EXPECT_EQ(logcfgx_replace_cfg(&b.lc, "fresh.xml", nullptr, nullptr, fresh.data(),
                                  static_cast<int32_t>(fresh.size()), ok_reload),
              0);
    EXPECT_EQ(read_file("fresh.xml"), fresh);
}

} // namespace

}  // namespace file_logcfg_viewer_test
