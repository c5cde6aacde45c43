/*
 * Tests the in-memory log ring that slog writes to when LOG_MEM_EN is set: how many characters a
 * line keeps, which lines survive once the ring wraps, how full rings are dumped to a file, and
 * how stored lines are formatted. Each test builds a MemLog, writes through slog, slogc, slogx or
 * slog_hex, then reads back with slogmem_count and slogmem_get_line, or compares the dump file via
 * dump_text. A qmem pool sized once per suite backs every ring, and each test starts with no dump
 * file on disk.
 */
#include "runtime/slogmem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/qmem.h"
#include "runtime/sloghex.h"
#include "slog_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_slogmem_test {

namespace {

using holtar_test::read_file;

// Star rule that frames each dump banner; the count must match the one the dump writes.
const std::string STARS(59, '*');
constexpr char DUMP_FILE[] = "memdump.log";

// A block that logs to the memory ring only (no time stamps unless asked).
class MemLog {
public:
    // The ring is not built here: the tests show memList stays empty until the first slog call.
    MemLog(int32_t items, uint32_t memCtrl, uint32_t logCtrl = LOG_MEM_EN)
    {
        slogmem_register();
        lc_.logCtrl = logCtrl;
        lc_.memItems = items;
        lc_.memCtrl = memCtrl;
        // Heap copy so the destructor and DumpNeedsARingAndAWritableFile can free and replace it
        // with std::free.
        lc_.memFileName = ::strdup(DUMP_FILE);
        slog_start(&lc_, 1000);
    }
    ~MemLog()
    {
        // Releases the ring before the file name it may still refer to.
        slog_free_buffers(&lc_);
        std::free(lc_.memFileName);
    }
    // A copy would share memFileName and free it twice.
    MemLog(const MemLog&) = delete;
    MemLog& operator=(const MemLog&) = delete;

    log_ctrl* lc() { return &lc_; }

    // Every stored line, oldest first, as slogmem_get_line gives it.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        // The count is read on every pass, so it must not change while the lines are being read.
        for (int32_t i = 0; i < slogmem_count(&lc_); ++i) {
            const char* l = slogmem_get_line(&lc_, i);
            // A null line becomes "<null>", because building a std::string from a null pointer is
            // undefined and a visible marker reads better in a failure message.
            out.push_back(l != nullptr ? l : "<null>");
        }
        return out;
    }

private:
    log_ctrl lc_{};
};

// The dump file with the date of each banner replaced by "<when>".
std::string dump_text()
{
    const std::string text = read_file(DUMP_FILE);
    // Matches a banner date such as a weekday, a month, a space-padded day, a time and a year, so
    // the expected text does not depend on when the test runs.
    const std::regex when(R"(MEMORY LOG LIST [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}\n)");
    return std::regex_replace(text, when, "MEMORY LOG LIST <when>\n");
}

// Leading blank lines, a centred title between two star rules, and no trailing newline: each
// dumped entry brings its own leading newline or none.
const std::string BANNER = "\n\n" + STARS + "\n          MEMORY LOG LIST <when>\n" + STARS;

class SlogMem : public ::testing::Test {
protected:
    // The pool is process-wide and sized by its first user: make it large
    // enough for every ring of this test program first.
    static void SetUpTestSuite() { ASSERT_EQ(qmem_init(4 * SLOGMEM_MAX_ITEMS), 0); }
    // Tests that expect no dump file depend on this removal.
    void SetUp() override { std::filesystem::remove(DUMP_FILE); }
};

TEST_F(SlogMem, MessagesAreStoredUpTo124Characters)
{
    MemLog log(10, 0);
    // Lengths on both sides of the 124-character limit, plus the empty message.
    const size_t lengths[] = {0, 1, 123, 124, 125, 200};
    for (size_t len : lengths)
        slog(log.lc(), "T", "f.cpp", 1, "%s", std::string(len, 'm').c_str());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), std::size(lengths));
    for (size_t i = 0; i < std::size(lengths); ++i)
        EXPECT_EQ(lines[i], std::string(std::min<size_t>(lengths[i], 124), 'm')) << "length " << lengths[i];

    // A 200-character message keeps exactly its first 124 characters.
    std::string msg;
    // Cycling through a..z shows whether the head or the tail of the text was kept.
    for (int i = 0; i < 200; ++i)
        msg += static_cast<char>('a' + i % 26);
    slog(log.lc(), "T", "f.cpp", 1, "%s", msg.c_str());
    EXPECT_EQ(log.lines().back(), msg.substr(0, 124));
}

TEST_F(SlogMem, RingKeepsTheNewestLinesOldestFirst)
{
    MemLog log(3, 0);
    EXPECT_EQ(slogmem_count(log.lc()), 0);
    EXPECT_EQ(slogmem_get_line(log.lc(), 0), nullptr); // not set up
    slog(log.lc(), "T", "f.cpp", 1, "l1");
    slog(log.lc(), "T", "f.cpp", 1, "l2");
    EXPECT_EQ(slogmem_count(log.lc()), 2);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"l1", "l2"}));
    EXPECT_EQ(slogmem_get_line(log.lc(), 2), nullptr); // unused slot

    // Writes l3 to l7, seven lines in all into three slots, so only l5, l6 and l7 remain.
    for (int i = 3; i <= 7; ++i)
        slog(log.lc(), "T", "f.cpp", 1, "l%d", i);
    EXPECT_EQ(slogmem_count(log.lc()), 3);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"l5", "l6", "l7"}));
    EXPECT_EQ(slogmem_get_line(log.lc(), 3), nullptr);
    EXPECT_EQ(slogmem_get_line(log.lc(), -1), nullptr);
    EXPECT_FALSE(std::filesystem::exists(DUMP_FILE)); // no dump without MemoryFileDump

    // Clearing empties the ring but leaves it set up, so the next line lands in slot 0.
    slogmem_clear(log.lc());
    EXPECT_EQ(slogmem_count(log.lc()), 0);
    EXPECT_EQ(slogmem_get_line(log.lc(), 0), nullptr);
    slog(log.lc(), "T", "f.cpp", 1, "l8");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"l8"}));
}

// With three slots and MemoryFileDump, the line that would fill the ring dumps
// the lines before it, and is then the first line of the emptied ring.
TEST_F(SlogMem, FullRingIsDumpedAndTheCurrentLineStartsTheNextRound)
{
    // Trace: one and two take slots 0 and 1; three would fill slot 2, so one and two are dumped
    // and three starts the ring again. The header shows f.cpp without its directory.
    MemLog log(3, MEM_CTRL_AUTODUMP | MEM_CTRL_HDR_EN);
    slog(log.lc(), "T", "src/f.cpp", 1, "one");
    slog(log.lc(), "T", "src/f.cpp", 2, "two");
    EXPECT_FALSE(std::filesystem::exists(DUMP_FILE));

    slog(log.lc(), "T", "src/f.cpp", 3, "three");
    EXPECT_EQ(dump_text(), BANNER + "\nT (f.cpp 1) \n  one"
                                    "\nT (f.cpp 2) \n  two");
    EXPECT_EQ(slogmem_count(log.lc()), 1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"three"}));

    slog(log.lc(), "T", "src/f.cpp", 4, "four");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"three", "four"}));

    slog(log.lc(), "T", "src/f.cpp", 5, "five");
    // The second dump is appended after the first, banner and all, so the file is never truncated
    // between dumps.
    EXPECT_EQ(dump_text(), BANNER +
                               "\nT (f.cpp 1) \n  one"
                               "\nT (f.cpp 2) \n  two" +
                               BANNER +
                               "\nT (f.cpp 3) \n  three"
                               "\nT (f.cpp 4) \n  four");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"five"}));
}

TEST_F(SlogMem, OneSlotRingDumpsEveryPreviousLine)
{
    // Without MEM_CTRL_HDR_EN the dumped lines have no header, newline or indent, so they join
    // straight onto the banner.
    MemLog log(1, MEM_CTRL_AUTODUMP);
    slog(log.lc(), "T", "f.cpp", 1, "a");
    slog(log.lc(), "T", "f.cpp", 1, "b");
    slog(log.lc(), "T", "f.cpp", 1, "c");
    // The first line finds the single slot already at the end: an empty dump.
    EXPECT_EQ(dump_text(), BANNER + BANNER + "a" + BANNER + "b");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"c"}));
}

TEST_F(SlogMem, DumpLayoutFollowsTheHeaderBits)
{
    struct Case {
        const char* name;
        uint32_t logCtrl;
        uint32_t memCtrl;
        std::string expected;
    };
    // The cases show a continuation line indented by two spaces, slogx with a null file printing
    // "LogType: 5", and LOG_NO_HEADER_CR dropping the break after the header.
    const Case cases[] = {
        {"header data", LOG_MEM_EN, MEM_CTRL_HDR_EN, "\nT (f.cpp 7) \n  a\n  b\nLogType: 5 \n  c"},
        {"no header break", LOG_MEM_EN | LOG_NO_HEADER_CR, MEM_CTRL_HDR_EN, "T (f.cpp 7) a  bLogType: 5 c"},
        {"no type, no file", LOG_MEM_EN | LOG_NO_LOGTYPE | LOG_NO_FILENAME, MEM_CTRL_HDR_EN, "\n\n  a\n  b\n\n  c"},
        {"no header data", LOG_MEM_EN, 0, "a  bc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(DUMP_FILE);
        MemLog log(10, c.memCtrl, c.logCtrl);
        // Both separator kinds are stripped: only f.cpp reaches the header.
        slog(log.lc(), "T", "dir\\sub/f.cpp", 7, "a");
        slogc(log.lc(), "b");
        slogx(log.lc(), 5, nullptr, 0, "c");
        slogmem_dump(log.lc());
        EXPECT_EQ(dump_text(), BANNER + c.expected);
    }
}

TEST_F(SlogMem, TimeStampsAppearInTheDumpAndTheLines)
{
    MemLog log(10, MEM_CTRL_HDR_EN, LOG_MEM_EN | LOG_TIME_EN);
    slog(log.lc(), "T", "f.cpp", 7, "a");
    slogc(log.lc(), "b");
    slogmem_dump(log.lc());
    // Date, time and milliseconds; the dump's header starts with this, while the stored line
    // itself uses only the time part.
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";
    const std::string text = dump_text();
    ASSERT_EQ(text.substr(0, BANNER.size()), BANNER);
    const std::regex expected("\n\n" + stamp + R"( T \(f\.cpp 7\) \n  a\n  b)");
    EXPECT_TRUE(std::regex_match(text.substr(BANNER.size()), expected)) << text;

    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // A stored typed line starts with the time of day and ": "; the continuation gets four spaces.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d:\d\d:\d\d\.\d{3}: a)"))) << lines[0];
    EXPECT_EQ(lines[1], "    b");
}

TEST_F(SlogMem, LinesAreFormattedByKind)
{
    struct Case {
        const char* name;
        uint32_t logCtrl;
        uint32_t memCtrl;
        std::vector<std::string> expected; // typed line, continuation, hex dump line
    };
    // One hex dump row for the single byte 'A': offset, byte value, padding, then the printable
    // text between stars.
    const std::string hex = "00000  41" + std::string(48, ' ') + "*A*";
    const Case cases[] = {
        {"no time", LOG_MEM_EN, MEM_CTRL_HDR_EN, {"a", "    b", "    " + hex}},
        {"time, no header data", LOG_MEM_EN | LOG_TIME_EN, 0, {"             a", "             b", "    " + hex}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemLog log(10, c.memCtrl, c.logCtrl);
        slog(log.lc(), "T", "f.cpp", 7, "a");
        slogc(log.lc(), "b");
        slog_hex(log.lc(), 1, "A");
        EXPECT_EQ(log.lines(), c.expected);
        // Reading the lines must leave memCtrl as it was set up.
        EXPECT_EQ(log.lc()->memCtrl, c.memCtrl); // the dump gives its bits back
    }
}

TEST_F(SlogMem, SetUpProblemsGoToStandardError)
{
    {
        // A zero-item ring is refused on the first log call, reported on standard error, and stays
        // unbuilt.
        MemLog log(0, 0);
        testing::internal::CaptureStderr();
        slog(log.lc(), "T", "f.cpp", 1, "x");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n Memory Logging Problem - 0 Items");
        EXPECT_EQ(slogmem_count(log.lc()), 0);
        EXPECT_EQ(log.lc()->memList, nullptr);
    }
    {
        // A too-large size is clamped to SLOGMEM_MAX_ITEMS and the ring still works at that size.
        MemLog log(SLOGMEM_MAX_ITEMS + 1, 0);
        testing::internal::CaptureStderr();
        slog(log.lc(), "T", "f.cpp", 1, "x");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n Memory Logging Problem - Too Many Items");
        EXPECT_EQ(log.lc()->memItems, SLOGMEM_MAX_ITEMS);
        for (int i = 0; i < SLOGMEM_MAX_ITEMS + 10; ++i)
            slog(log.lc(), "T", "f.cpp", 1, "%d", i);
        EXPECT_EQ(slogmem_count(log.lc()), SLOGMEM_MAX_ITEMS);
        // After x and then 0 up to SLOGMEM_MAX_ITEMS + 9, the newest slot holds that last number,
        // which the test expects to be 1174.
        EXPECT_STREQ(slogmem_get_line(log.lc(), SLOGMEM_MAX_ITEMS - 1), "1174");
    }
}

// A reload may change memItems under a live ring; the ring keeps its size.
TEST_F(SlogMem, RingKeepsItsSizeWhenMemItemsChanges)
{
    // The ring takes its three slots from memItems when the first line is logged.
    MemLog log(3, 0);
    slog(log.lc(), "T", "f.cpp", 1, "l0");
    log.lc()->memItems = 100;
    for (int i = 1; i < 10; ++i)
        slog(log.lc(), "T", "f.cpp", 1, "l%d", i);
    // Ten lines l0 to l9 through three slots keep l7, l8 and l9, so raising memItems did not grow
    // the ring.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"l7", "l8", "l9"}));
    log.lc()->memItems = 0;
    // Zero items does not tear down a live ring either; l10 pushes out l7.
    slog(log.lc(), "T", "f.cpp", 1, "l10");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"l8", "l9", "l10"}));
}

// Log-type text and source file are the caller's and may be gone by the dump.
TEST_F(SlogMem, CallerTextsAreCopied)
{
    MemLog log(10, MEM_CTRL_HDR_EN);
    {
        std::string type = "DYN_TYPE";
        std::string file = "/tmp/dyn_file.cpp";
        slog(log.lc(), type.c_str(), file.c_str(), 3, "m");
        // Overwriting the caller's strings before the dump shows the ring holds its own copies.
        type.assign(100, 'z');
        file.assign(100, 'z');
    }
    slogmem_dump(log.lc());
    EXPECT_EQ(dump_text(), BANNER + "\nDYN_TYPE (dyn_file.cpp 3) \n  m");
}

TEST_F(SlogMem, DumpNeedsARingAndAWritableFile)
{
    MemLog log(3, 0);
    // No line has been logged, so there is no ring and the dump writes no file.
    slogmem_dump(log.lc());
    EXPECT_FALSE(std::filesystem::exists(DUMP_FILE));

    slog(log.lc(), "T", "f.cpp", 1, "x");
    std::free(log.lc()->memFileName);
    log.lc()->memFileName = ::strdup("no_such_dir/mem.log");
    slogmem_dump(log.lc()); // skipped silently
    std::free(log.lc()->memFileName);
    log.lc()->memFileName = nullptr;
    // A null file name is skipped as well; neither failed dump disturbs the stored line.
    slogmem_dump(log.lc());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"x"}));
}

TEST_F(SlogMem, FreeBuffersReleasesTheRing)
{
    MemLog log(3, 0);
    slog(log.lc(), "T", "f.cpp", 1, "x");
    ASSERT_NE(log.lc()->memList, nullptr);
    slog_free_buffers(log.lc());
    EXPECT_EQ(log.lc()->memList, nullptr);
    // The INIT bit is cleared, so the next log call builds a new ring instead of reusing the freed
    // one.
    EXPECT_EQ(log.lc()->memState & MEM_STATE_INIT, 0u);
    EXPECT_EQ(slogmem_count(log.lc()), 0);
    // Logging again sets a fresh ring up.
    slog(log.lc(), "T", "f.cpp", 1, "y");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"y"}));
}

TEST_F(SlogMem, ConcurrentWritersKeepTheirOrder)
{
    constexpr int THREADS = 4;
    constexpr int LINES = 200;
    // Every one of the 800 lines must fit without wrapping for the per-thread order check to see
    // all of them.
    MemLog log(SLOGMEM_MAX_ITEMS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < LINES; ++i)
                slog(log.lc(), "T", "f.cpp", 1, "%d %d", t, i);
        });
    for (auto& th : threads)
        th.join();
    ASSERT_EQ(slogmem_count(log.lc()), THREADS * LINES);
    // Threads may interleave, but each thread's indices must appear as 0, 1, 2 and so on, with
    // none lost or swapped.
    int next[THREADS] = {};
    for (const auto& l : log.lines()) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(l.c_str(), "%d %d", &t, &i), 2) << l;
        ASSERT_TRUE(t >= 0 && t < THREADS);
        EXPECT_EQ(i, next[t]++);
    }
}

} // namespace

}  // namespace file_slogmem_test
