/*
 * Exercises the file sink: wrapping within a size bound behind a single end marker, restarting
 * through the position file, deriving that file's name, opening with or without the old file and
 * the start banner, flush settings, plain and ordered copies, and reporting of failed opens and
 * closes and deletion. The fixture sets a time zone with daylight-saving rules and resets process
 * state before each test. write_numbered logs lines with zero-padded numbers and varying lengths,
 * so numbers_in can read their order back and numbered_line can rebuild a line's exact text for
 * comparison.
 */
#include "runtime/slogfil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "slog_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_slogfil_test {

namespace {

using holtar_test::count_of;
using holtar_test::FileLog;
using holtar_test::read_file;
using holtar_test::write_file;

// The row of 59 asterisks that frames the markers and banners. MARKER is the block the sink writes
// after the newest line of a wrapped file.
const std::string STARS(59, '*');
const std::string MARKER = "\n\n" + STARS + "\n          OLDEST DATA STARTS BELOW\n" + STARS + "\n\n";
const std::string MARKER_WORDS = "OLDEST DATA STARTS BELOW";
// The wrap size these tests pass to the sink; contents may exceed it by at most one line and the
// marker.
constexpr uint32_t FILE_SIZE = 4000;
constexpr size_t MAX_LINE = 100; // longest numbered line below, prefix included

// Wrapping with wipe and message headers, the setting most of these tests use.
const uint32_t WRAP_WIPE = FIL_CTRL_WRAP_EN | FIL_CTRL_WIPE_EN | FIL_CTRL_MSG_HDR_EN;

// A typed line as the file shows it.
std::string line_text(const std::string& msg, int line = 1)
{
    char head[64];
    std::snprintf(head, sizeof head, "\n\nT (f.cpp %d 0x%08x) \n  ", line, static_cast<unsigned>(GET_THREAD_ID()));
    return head + msg;
}

std::string numbered_msg(int n)
{
    char msg[16];
    // "line %05d " is 11 characters and fits in 16 with its terminator. The n % 37 trailing x's
    // vary line lengths from 11 to 47 characters; for example n = 40 adds 3.
    std::snprintf(msg, sizeof msg, "line %05d ", n);
    return msg + std::string(static_cast<size_t>(n % 37), 'x');
}

std::string numbered_line(int n)
{
    return line_text(numbered_msg(n), n);
}

void write_numbered(log_ctrl* lc, int from, int to)
{
    // The line number passed is n, so each header carries the same number as its message.
    for (int n = from; n < to; ++n)
        slog(lc, "T", "f.cpp", n, "%s", numbered_msg(n).c_str());
}

std::vector<int> numbers_in(const std::string& text)
{
    std::vector<int> found;
    // Collects every five-digit line number in the order it appears in the text.
    const std::regex number(R"(line (\d{5}))");
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
        found.push_back(std::stoi((*it)[1].str()));
    return found;
}

// The classic 24-character local time text with its line break.
std::string asctime_at(std::time_t at)
{
    // asctime_r writes the 24 characters plus a newline and a terminator, which fit in 32.
    std::tm tm{};
    ::localtime_r(&at, &tm);
    char buf[32];
    ::asctime_r(&tm, buf);
    return buf;
}

// Whether text is the local time of a second within [from - 1, to + 1]: the
// banner reads a finer clock than time(), which may lag it by a tick.
bool asctime_within(const std::string& text, std::time_t from, std::time_t to)
{
    // Tries each second from from - 1 to to + 1, so a stamp one tick outside the time() readings
    // still matches.
    for (std::time_t t = from - 1; t <= to + 1; ++t)
        if (asctime_at(t) == text)
            return true;
    return false;
}

class SlogFil : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
        slog_reset_process_state_for_tests();
    }
};

// ---------------------------------------------------------------- wrapping
TEST_F(SlogFil, WrapAndWipeKeepSizeBoundAndOneEndMarker)
{
    FileLog log("wrap.log", LOG_FILE_EN, WRAP_WIPE, FILE_SIZE);
    for (int n = 0; n < 600; ++n) {
        write_numbered(log.lc(), n, n + 1);
        std::string text = log.contents();
        // After every single line the file must stay within the size, one line and one marker, and
        // hold the marker exactly when FIL_STATE_WRAPPED is set.
        ASSERT_LE(text.size(), FILE_SIZE + MAX_LINE + MARKER.size()) << "after line " << n;
        ASSERT_EQ(count_of(text, MARKER_WORDS), (log.lc()->fileState & FIL_STATE_WRAPPED) ? 1u : 0u)
            << "after line " << n;
    }
    std::string text = log.contents();
    EXPECT_EQ(log.lc()->fileState, FIL_STATE_OPEN | FIL_STATE_WRAPPED);
    // A wrapped file begins with the FILE WRAPPED banner. The marker sits at wrapPos, and the
    // newest line, 599, ends right before it.
    EXPECT_TRUE(text.starts_with("\n" + STARS + "\n          FILE WRAPPED ")) << text.substr(0, 100);
    size_t wrapPos = static_cast<size_t>(log.lc()->wrapPos);
    EXPECT_EQ(text.substr(wrapPos, MARKER.size()), MARKER);
    std::string newest = numbered_line(599);
    EXPECT_EQ(text.substr(wrapPos - newest.size(), newest.size()), newest);
}

TEST_F(SlogFil, WithoutWipeRestartContinuesAtEndThenWraps)
{
    // Wrap without wipe: the file still wraps (the state flag is set) but no end marker is
    // written.
    const uint32_t ctrl = FIL_CTRL_WRAP_EN | FIL_CTRL_MSG_HDR_EN;
    {
        FileLog log("nowipe.log", LOG_FILE_EN, ctrl, FILE_SIZE);
        write_numbered(log.lc(), 0, 200);
        EXPECT_TRUE(log.lc()->fileState & FIL_STATE_WRAPPED);
        EXPECT_EQ(count_of(log.contents(), MARKER_WORDS), 0u);
    }
    std::string before = read_file("nowipe.log");
    // The start banner is off for this reopening, so the first line lands right after the old text
    // and the contents can be compared exactly.
    FileLog log("nowipe.log", LOG_FILE_EN, ctrl | FIL_CTRL_NO_LOG_HDR, FILE_SIZE);
    slog(log.lc(), "T", "f.cpp", 1, "after restart A");
    EXPECT_EQ(log.contents(), before + line_text("after restart A"));
    // This line no longer fits, so writing goes back to the front behind the FILE WRAPPED banner.
    // Line A then remains the file's last text.
    slog(log.lc(), "T", "f.cpp", 1, "after restart B");
    std::string text = log.contents();
    EXPECT_TRUE(text.starts_with("\n" + STARS + "\n          FILE WRAPPED ")) << text.substr(0, 100);
    EXPECT_NE(text.find(STARS + line_text("after restart B")), std::string::npos);
    EXPECT_TRUE(text.ends_with(line_text("after restart A"))) << "the file was cut behind the newest line";
}

// ---------------------------------------------------------------- restart and position file
TEST_F(SlogFil, RestartContinuesAtOldestDataThroughPositionFile)
{
    int32_t wrapPos = 0;
    {
        FileLog log("restart.log", LOG_FILE_EN, WRAP_WIPE, FILE_SIZE);
        write_numbered(log.lc(), 0, 300);
        wrapPos = log.lc()->wrapPos;
        ASSERT_GT(wrapPos, 0);
        // slog_end writes wrapPos to restart_log.sli for the next start to read.
        EXPECT_EQ(slog_end(log.lc()), 0);
    }
    EXPECT_EQ(read_file("restart_log.sli"), std::to_string(wrapPos));

    // On reopening, the sink reads the position file and continues at the old wrapPos instead of
    // the file's end.
    FileLog log("restart.log", LOG_FILE_EN, WRAP_WIPE, FILE_SIZE);
    write_numbered(log.lc(), 300, 301);
    std::string text = log.contents();
    EXPECT_EQ(log.lc()->fileState, FIL_STATE_OPEN | FIL_STATE_WRAPPED);
    // The LOGGING STARTED banner is written at the old wrapPos, over the old marker, and a single
    // marker again follows the newest line.
    EXPECT_EQ(text.substr(static_cast<size_t>(wrapPos), 2 + STARS.size() + 27),
              "\n\n" + STARS + "\n          LOGGING STARTED ")
        << "the start banner replaces the end marker";
    EXPECT_EQ(count_of(text, MARKER_WORDS), 1u);
    std::string newest = numbered_line(300);
    EXPECT_EQ(text.substr(static_cast<size_t>(log.lc()->wrapPos) - newest.size(), newest.size() + MARKER.size()),
              newest + MARKER);
}

TEST_F(SlogFil, PositionFileWithoutMarkerIsIgnored)
{
    int32_t wrapPos = 0;
    {
        FileLog log("pos.log", LOG_FILE_EN, WRAP_WIPE, FILE_SIZE);
        write_numbered(log.lc(), 0, 300);
        wrapPos = log.lc()->wrapPos;
    }
    // The 2 + 59 + 1 skips the marker's two leading newlines, its row of stars and that row's
    // newline.
    const int64_t scanned = wrapPos + 2 + 59 + 1; // the marker's text line
    struct Case {
        const char* name;
        const char* sli; // null: no position file
        int64_t expected;
    };
    const std::string exact = std::to_string(wrapPos);
    const std::string off = std::to_string(wrapPos + 7);
    const Case cases[] = {
        {"exact", exact.c_str(), wrapPos},     {"no marker there", off.c_str(), scanned},
        {"beyond the end", "999999", scanned}, {"not a number", "garbage", scanned},
        {"negative", "-5", scanned},           {"missing", nullptr, scanned},
    };
    // The block needs only a file name here, from which the position file name pos_log.sli
    // follows.
    log_ctrl lc{};
    lc.fileName = const_cast<char*>("pos.log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove("pos_log.sli");
        if (c.sli)
            write_file("pos_log.sli", c.sli);
        FILE* fp = std::fopen("pos.log", "rb");
        ASSERT_NE(fp, nullptr);
        // slogfil_find_oldest trusts the position file only when the marker is found at that
        // offset. Otherwise it scans the file and returns the offset of the marker's text line.
        EXPECT_EQ(slogfil_find_oldest(&lc, fp), c.expected);
        std::fclose(fp);
    }

    // A restart with the stale position file continues where the scan says.
    write_file("pos_log.sli", off);
    FileLog log("pos.log", LOG_FILE_EN, WRAP_WIPE, FILE_SIZE);
    write_numbered(log.lc(), 300, 301);
    // The banner lands at the offset the scan found, not at the one in the position file.
    EXPECT_EQ(log.contents().substr(static_cast<size_t>(scanned), 2 + STARS.size() + 27),
              "\n\n" + STARS + "\n          LOGGING STARTED ");
}

// The name is the log name with each '.' turned into '_', other characters such as '/' kept, and
// ".sli" appended. An empty or null name fails with 1. A buffer of 14 is one short of
// "tavrel_log.sli" and its terminator, and 15 fits.
TEST_F(SlogFil, PositionFileName)
{
    struct Case {
        const char* fileName;
        size_t bufSize;
        int rc;
        const char* expected;
    } cases[] = {
        {"tavrel.log", 260, 0, "tavrel_log.sli"},
        {"./logs.d/zeb.std.log", 260, 0, "_/logs_d/zeb_std_log.sli"},
        {"", 260, 1, nullptr},
        {nullptr, 260, 1, nullptr},
        {"tavrel.log", 14, 1, nullptr},
        {"tavrel.log", 15, 0, "tavrel_log.sli"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName ? c.fileName : "<null>");
        log_ctrl lc{};
        lc.fileName = const_cast<char*>(c.fileName);
        char buf[300];
        ASSERT_EQ(slogfil_sli_name(&lc, buf, c.bufSize), c.rc);
        if (c.expected) {
            EXPECT_STREQ(buf, c.expected);
        }
    }
    // A 255-character name gives 259 characters and is accepted, while 256 gives 260 and fails
    // even though the 300-byte buffer would hold it.
    std::string longest(255, 'a'), tooLong(256, 'a');
    char buf[300];
    log_ctrl lc{};
    lc.fileName = longest.data();
    EXPECT_EQ(slogfil_sli_name(&lc, buf, sizeof buf), 0) << "259 characters";
    lc.fileName = tooLong.data();
    EXPECT_EQ(slogfil_sli_name(&lc, buf, sizeof buf), 1) << "260 characters";
}

// ---------------------------------------------------------------- opening
TEST_F(SlogFil, OpeningHonoursDestroyOldFileAndBannerBit)
{
    struct Case {
        const char* name;
        uint32_t fileCtrl;
        bool keepsOld;
        bool banner;
    } cases[] = {
        {"append with banner", 0, true, true},
        {"destroy old file", FIL_CTRL_NO_APPEND, false, true},
        {"no banner", FIL_CTRL_NO_LOG_HDR, true, false},
        {"destroy, no banner", FIL_CTRL_NO_APPEND | FIL_CTRL_NO_LOG_HDR, false, false},
    };
    // The banner is a blank line, the row of stars, the indented LOGGING STARTED with the
    // 24-character asctime text and its newline, and the stars again.
    const std::regex banner(R"(\n\n\*{59}\n          LOGGING STARTED (.{24}\n)\*{59})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("open.log", "old content\n");
        // time() readings on both sides bracket the second the banner should show.
        const std::time_t before = std::time(nullptr);
        FileLog log("open.log", LOG_FILE_EN, FIL_CTRL_MSG_HDR_EN | FIL_CTRL_WRAP_EN | c.fileCtrl, 1000);
        slog(log.lc(), "T", "f.cpp", 1, "new");
        const std::time_t after = std::time(nullptr);
        std::string text = log.contents();
        // A fresh file of 1000 bytes holding one line is open but not wrapped.
        EXPECT_EQ(log.lc()->fileState, FIL_STATE_OPEN);

        std::string rest = text;
        if (c.keepsOld) {
            ASSERT_TRUE(rest.starts_with("old content\n")) << text;
            // Drops the 12 characters of "old content\n", so the rest can be matched from the
            // front.
            rest = rest.substr(12);
        }
        std::smatch m;
        if (c.banner) {
            ASSERT_TRUE(std::regex_search(rest, m, banner, std::regex_constants::match_continuous)) << text;
            EXPECT_TRUE(asctime_within(m[1].str(), before, after)) << m[1].str();
            rest = rest.substr(static_cast<size_t>(m.length()));
        }
        EXPECT_EQ(rest, line_text("new")) << text;
    }
}

TEST_F(SlogFil, HardFlushAndUnbufferedKeepEveryLineInTheFile)
{
    // With hard flush and unbuffered output each line is in the file as soon as slog returns, and
    // the stream stays open between lines.
    FileLog log("hard.log", LOG_FILE_EN,
                FIL_CTRL_MSG_HDR_EN | FIL_CTRL_NO_LOG_HDR | FIL_CTRL_HARD_FLUSH | FIL_CTRL_SETBUF_EN |
                    FIL_CTRL_WRAP_EN | FIL_CTRL_WIPE_EN,
                1000);
    std::string expected;
    for (const char* word : {"A", "B", "C"}) {
        slog(log.lc(), "T", "f.cpp", 1, "%s", word);
        expected += line_text(word);
        EXPECT_EQ(log.contents(), expected);
        EXPECT_NE(log.lc()->fp, nullptr);
        EXPECT_EQ(log.lc()->fileState, FIL_STATE_OPEN);
    }
}

// ---------------------------------------------------------------- copies
TEST_F(SlogFil, OrderedCopyYieldsLinesOldestFirst)
{
    FileLog log("copy.log", LOG_FILE_EN, WRAP_WIPE, FILE_SIZE);
    write_numbered(log.lc(), 0, 20);
    // A file that never wrapped is copied whole by the ordered copy too.
    ASSERT_EQ(slogfil_copy_ordered(log.lc(), "never_wrapped.log"), 0);
    EXPECT_EQ(read_file("never_wrapped.log"), log.contents()) << "a file that never wrapped is copied whole";

    write_numbered(log.lc(), 20, 600);
    int32_t wrapPos = log.lc()->wrapPos;
    // slogfil_copy copies the file byte for byte, marker and wrap order included.
    ASSERT_EQ(slogfil_copy(log.lc(), "plain.log"), 0);
    EXPECT_EQ(read_file("plain.log"), log.contents());
    // The ordered copy starts at the oldest data and ends with the newest line, so the line
    // numbers rise throughout.
    ASSERT_EQ(slogfil_copy_ordered(log.lc(), "ordered.log"), 0);

    std::vector<int> numbers = numbers_in(read_file("ordered.log"));
    ASSERT_GT(numbers.size(), 30u);
    for (size_t i = 1; i < numbers.size(); ++i)
        ASSERT_LT(numbers[i - 1], numbers[i]) << "at " << i;
    EXPECT_EQ(numbers.back(), 599);
    // No position file is written while logging runs: the scan finds the marker's text line.
    EXPECT_TRUE(read_file("ordered.log").starts_with(MARKER.substr(2 + 59 + 1)))
        << "the oldest data begins behind the marker";

    // Logging goes on where it stood before the copies.
    write_numbered(log.lc(), 600, 601);
    std::string text = log.contents();
    // The next line overwrites from the wrapPos recorded before the copies, and the marker moves
    // behind it, so the copies did not move the write position.
    EXPECT_EQ(text.substr(static_cast<size_t>(wrapPos), numbered_line(600).size() + MARKER.size()),
              numbered_line(600) + MARKER);
    EXPECT_EQ(count_of(text, MARKER_WORDS), 1u);
}

// ---------------------------------------------------------------- errors, close and delete
TEST_F(SlogFil, FailedOpenIsReportedAndRetriedWithNextLine)
{
    // The directory "later" does not exist yet, so the first line cannot open the file.
    FileLog log("later/x.log");
    ::testing::internal::CaptureStderr();
    slog(log.lc(), "T", "f.cpp", 1, "lost");
    // The failure goes to stderr with the file name and the system's error text, and the line is
    // lost.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\n*** LOG FILE OPEN ERROR (later/x.log) : No such file or directory\n");
    EXPECT_EQ(log.lc()->fileState & FIL_STATE_OPEN, 0u);

    // Once the directory exists, the next line tries the open again and succeeds.
    std::filesystem::create_directory("later");
    slog(log.lc(), "T", "f.cpp", 1, "after restart A");
    EXPECT_EQ(log.contents(), line_text("after restart A"));
}

TEST_F(SlogFil, FailedCloseIsReportedAndFileOpensAgain)
{
    FileLog log("close.log");
    slog(log.lc(), "T", "f.cpp", 1, "after restart A");
    ASSERT_NE(log.lc()->fp, nullptr);
    ::testing::internal::CaptureStderr();
    ::close(fileno(log.lc()->fp)); // makes the stream's close fail
    // Closing the descriptor underneath makes fclose fail with EBADF, which slogfil_close reports
    // on stderr.
    slogfil_close(log.lc());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\n *** LOG FILE CLOSE PROBLEM (close.log) : Bad file descriptor\n");
    EXPECT_EQ(log.lc()->fp, nullptr) << "the stream is gone either way";
    EXPECT_EQ(log.lc()->fileState & FIL_STATE_OPEN, 0u);
    slog(log.lc(), "T", "f.cpp", 1, "after restart B");
    // The reopened file is appended to, so line A stays in front of line B.
    EXPECT_EQ(log.contents(), line_text("after restart A") + line_text("after restart B"))
        << "the next line opens the file anew";
}

TEST_F(SlogFil, DeleteClosesAndRemoves)
{
    FileLog log("del.log");
    slog(log.lc(), "T", "f.cpp", 1, "after restart A");
    // slogfil_delete closes the stream and removes the file. A second call fails with 1 because no
    // file is left to remove.
    EXPECT_EQ(slogfil_delete(log.lc()), 0);
    EXPECT_FALSE(std::filesystem::exists("del.log"));
    EXPECT_EQ(log.lc()->fp, nullptr);
    EXPECT_EQ(log.lc()->fileState & FIL_STATE_OPEN, 0u);
    EXPECT_EQ(slogfil_delete(log.lc()), 1);
    slog(log.lc(), "T", "f.cpp", 1, "after restart B");
    // The next line creates the file again, so it holds only line B.
    EXPECT_EQ(log.contents(), line_text("after restart B"));
}

} // namespace

}  // namespace file_slogfil_test
