/*
 * Checks the hex dump and text-block writers, first through a line-capture hook and then in real
 * log files. Each dump line has a five-digit hex offset, sixteen bytes in two groups of eight, and
 * the same bytes as text between asterisks. Short lines are padded so the text column always
 * starts 57 characters in. Text blocks are cut at each newline and every 75 characters. The file
 * tests check that fileCtrl comes back unchanged after a dump, that dump lines get no header of
 * their own, and that a wrapping file never wraps inside a dump; the last test reaches the dump
 * through the XML encoder's flow logging.
 */
#include "runtime/sloghex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log_capture.h"
#include "runtime/qv_enc.h"
#include "slog_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_sloghex_test {

namespace {

using holtar_test::FileLog;
using holtar_test::LineCapture;

// Padding of n spaces that brings short lines to the text column; for example, one byte needs 48
// blanks after its two hex digits, since 2 + 48 = 23 + 2 + 23 + 2.
std::string blanks(size_t n)
{
    return std::string(n, ' ');
}

// The thread id as the log header prints it (eight zero-padded hex digits after 0x), so the
// expected file text can be built.
std::string tid()
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(GET_THREAD_ID()));
    return buf;
}

const char TWENTY[] = "ABCDEFGHIJKLMNOP\x00\x7f%Q"; // 20 bytes
// On the second line, four bytes take 11 characters and 39 blanks bring them to the same 50
// characters after the offset as a full line; NUL, 0x7F and % all show as dots.
const std::vector<std::string> TWENTY_LINES = {
    "00000  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  *ABCDEFGHIJKLMNOP*",
    "00010  00 7F 25 51" + blanks(39) + "*...Q*",
};

TEST(SlogHex, TwentyBytesGiveTwoContinuationLines)
{
    LineCapture cap; // the built-in main block has no destination: only the hook sees the lines
    slog_hex(sLogCtrl, 20, TWENTY);
    // The typed form puts each line's log type in front of a bar, and that type is empty here.
    EXPECT_EQ(cap.typed(), (std::vector<std::string>{"|" + TWENTY_LINES[0], "|" + TWENTY_LINES[1]}));
}

TEST(SlogHex, LineLayout)
{
    struct Case {
        std::string data;
        std::vector<std::string> lines;
    };
    // The cases sit at the group edges: eight bytes end before the extra gap and a ninth starts
    // after it (27 against 23 blanks), while a seventeenth byte opens a second line at offset
    // 00010.
    const Case cases[] = {
        {"%", {"00000  25" + blanks(48) + "*.*"}},
        {"01234567", {"00000  30 31 32 33 34 35 36 37" + blanks(27) + "*01234567*"}},
        {"012345678", {"00000  30 31 32 33 34 35 36 37  38" + blanks(23) + "*012345678*"}},
        {"\xff\x80\t\n~ ", {"00000  FF 80 09 0A 7E 20" + blanks(33) + "*....~ *"}},
        {std::string(17, 'z'),
         {"00000  7A 7A 7A 7A 7A 7A 7A 7A  7A 7A 7A 7A 7A 7A 7A 7A  *zzzzzzzzzzzzzzzz*",
          "00010  7A" + blanks(48) + "*z*"}},
    };
    for (const auto& c : cases) {
        LineCapture cap;
        slog_hex(sLogCtrl, c.data.size(), c.data.data());
        // Printing the data on failure tells the failing case apart.
        EXPECT_EQ(cap.lines(), c.lines) << c.data;
    }
}

TEST(SlogHex, NothingToWrite)
{
    LineCapture cap;
    // Zero length, null data, a null block, and a null or empty text each write nothing.
    slog_hex(sLogCtrl, 0, "x");
    slog_hex(sLogCtrl, 5, nullptr);
    slog_hex(nullptr, 5, "abcde");
    slog_text_block(sLogCtrl, nullptr);
    slog_text_block(sLogCtrl, "");
    EXPECT_EQ(cap.size(), 0u);

    // No destination and no hook: nothing, and the block is left as it was.
    log_ctrl lc{};
    lc.fileCtrl = FIL_CTRL_MSG_HDR_EN | FIL_CTRL_WIPE_EN;
    slog_hex(&lc, 5, "abcde");
    slog_text_block(&lc, "abc");
    EXPECT_EQ(lc.fileCtrl, FIL_CTRL_MSG_HDR_EN | FIL_CTRL_WIPE_EN);
    EXPECT_EQ(lc.msgBuf, nullptr);
}

TEST(SlogHex, DumpGoesToTheFileWithoutHeaders)
{
    const uint32_t fileCtrl = FIL_CTRL_MSG_HDR_EN | FIL_CTRL_NO_LOG_HDR;
    FileLog log("hex.log", LOG_FILE_EN, fileCtrl);
    slog(log.lc(), "T", "f.cpp", 1, "head");
    slog_hex(log.lc(), 20, TWENTY);
    slog(log.lc(), "T", "f.cpp", 2, "tail");
    slogfil_close(log.lc());
    // The slog messages get their header and indented text, while each dump line between them gets
    // only the two-space indent.
    EXPECT_EQ(log.contents(), "\n\nT (f.cpp 1 " + tid() + ") \n  head" + "\n  " + TWENTY_LINES[0] + "\n  " +
                                  TWENTY_LINES[1] + "\n\nT (f.cpp 2 " + tid() + ") \n  tail");
    // The dump hands fileCtrl back exactly as it was given, header bits included.
    EXPECT_EQ(log.lc()->fileCtrl, fileCtrl);
}

// A wrapping file wraps only before the first line of a dump, never inside it.
TEST(SlogHex, DumpIsNotSplitByAWrap)
{
    const uint32_t fileCtrl = FIL_CTRL_WRAP_EN | FIL_CTRL_WIPE_EN | FIL_CTRL_MSG_HDR_EN | FIL_CTRL_NO_LOG_HDR;
    // 300 is the wrap size; the file starts well under it, so nothing wraps before the dump
    // begins.
    FileLog log("wrap.log", LOG_FILE_EN, fileCtrl, 300);
    slog(log.lc(), "T", "f.cpp", 1, "head");
    const std::string head = "\n\nT (f.cpp 1 " + tid() + ") \n  head";
    unsigned char data[128];
    for (int i = 0; i < 128; ++i)
        data[i] = static_cast<unsigned char>(i);
    slog_hex(log.lc(), sizeof data, data); // 8 lines of 78 bytes: passes 300 after the fourth
    EXPECT_EQ(log.lc()->fileCtrl, fileCtrl);
    // Flushing lets contents() see what the stream still buffers.
    std::fflush(log.lc()->fp);
    std::string text = log.contents();
    // Each dump line is a 3-byte indent plus 75 characters, so eight lines add exactly 624 bytes
    // and no wrap banner falls among them.
    ASSERT_EQ(text.size(), head.size() + 8 * 78);
    EXPECT_EQ(text.substr(0, head.size()), head);
    for (int i = 0; i < 8; ++i) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "\n  %05X  ", i * 16);
        EXPECT_EQ(text.substr(head.size() + static_cast<size_t>(i) * 78, 10), offset);
    }
    // This is the text column of the last line (bytes 0x70 to 0x7F), with 0x7F shown as a dot.
    EXPECT_EQ(text.substr(text.size() - 18), "*pqrstuvwxyz{|}~.*");

    // The next line wraps.
    slog(log.lc(), "T", "f.cpp", 2, "after");
    std::fflush(log.lc()->fp);
    text = log.contents();
    // rfind at position 0 checks that the file now begins with the wrap banner, written over its
    // start.
    EXPECT_EQ(text.rfind("\n" + std::string(59, '*') + "\n          FILE WRAPPED ", 0), 0u);
    // The dump's last line, past what the banner and the new message overwrote, is still at the
    // end.
    EXPECT_EQ(text.substr(text.size() - 18), "*pqrstuvwxyz{|}~.*");
}

TEST(SlogHex, TextBlockLines)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string x160(160, 'x');
    // 160 characters with no newline split into 75, 75 and 10. A trailing newline adds no empty
    // line, while a lone newline gives one. Tab and % stay, and the other control and high bytes
    // become dots.
    const Case cases[] = {
        {x160, {std::string(75, 'x'), std::string(75, 'x'), std::string(10, 'x')}},
        {"ab\ncd\n", {"ab", "cd"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"t\tab\x01\r%d\x7f\xe9", {"t\tab..%d.."}},
    };
    for (const auto& c : cases) {
        LineCapture cap;
        slog_text_block(sLogCtrl, c.text.c_str());
        // Checking the count on its own shows a missing or extra line apart from a changed one.
        EXPECT_EQ(cap.typed().size(), c.lines.size()) << c.text;
        EXPECT_EQ(cap.lines(), c.lines) << c.text;
    }
}

TEST(SlogHex, TextBlockToFileAndRingKeepsBits)
{
    const uint32_t fileCtrl = FIL_CTRL_MSG_HDR_EN | FIL_CTRL_NO_LOG_HDR;
    FileLog log("text.log", LOG_FILE_EN, fileCtrl);
    slog_text_block(log.lc(), "one\ntwo");
    slogfil_close(log.lc());
    // Text-block lines get the same two-space indent as dump lines and no header.
    EXPECT_EQ(log.contents(), "\n  one\n  two");
    EXPECT_EQ(log.lc()->fileCtrl, fileCtrl);
}

TEST(SlogHex, EncoderDumpsTheEncodedBytes)
{
    LineCapture cap;
    const uint32_t savedMask = QvLogMask;
    // Setting the flow mask makes qv_end_encode log a message and dump its buffer; the old mask is
    // put back before the checks.
    QvLogMask |= QV_LOG_FLOW_MASK;
    char buf[64];
    QV_ENC_CTRL* ctrl = qv_start_encode(buf, sizeof buf);
    ASSERT_NE(ctrl, nullptr);
    // The false and then true flag write the opening and then the closing tag of element a, seven
    // bytes in all.
    qv_write_element(ctrl, "a", 0, nullptr, false, false);
    qv_write_element(ctrl, "a", 0, nullptr, true, false);
    EXPECT_EQ(qv_end_encode(ctrl), 0);
    QvLogMask = savedMask;
    // Seven bytes take 20 hex characters, and 30 blanks pad them to the text column.
    EXPECT_EQ(cap.typed(), (std::vector<std::string>{"QV_LOG_FLOW|Encode XML Complete:",
                                                     "|00000  3C 61 3E 3C 2F 61 3E" + blanks(30) + "*<a></a>*"}));
}

} // namespace

}  // namespace file_sloghex_test
