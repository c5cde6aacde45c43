/*
 * Tests the XML encoder over a fixed-size buffer and over a file: how much fits in the buffer, the
 * first error staying in place, indentation, escaping, value formats, the one-line element
 * writers, nesting limits, logging and durations. Each case builds an Enc, which starts an encode
 * over a buffer pre-filled with 'x', then calls writers that append at the control block's write
 * pointer and nest level, and finally compares the zero-terminated text, the byte count, errCode
 * and the captured log. Process-wide switches such as the indent flag, overrun-as-flow and the log
 * mask are set around a case and put back afterwards.
 */
#include "runtime/qv_enc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "runtime/slog.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_qv_enc_test {

namespace {

using holtar_test::LineCapture;
using holtar_test::TzPin;

// A control block over a buffer of the given size, with the global switches
// and the log mask restored afterwards.
class Enc {
public:
    // The 'x' fill makes any byte the encoder did not write show up in bytes(). The indent flag is
    // restored before any writer runs, so these tests rely on the encode reading it once, at
    // start.
    explicit Enc(int32_t size, bool indent = false) : buf_(static_cast<size_t>(size), 'x')
    {
        savedIndent_ = qv_enc_indent;
        // Cases OR extra bits into the global log mask after construction, and the destructor puts
        // the saved mask back so the next case starts clean.
        savedMask_ = QvLogMask;
        qv_enc_indent = indent;
        ctrl_ = qv_start_encode(buf_.data(), size);
        qv_enc_indent = savedIndent_;
    }
    ~Enc()
    {
        // Ends the encode only when starting it returned a control block.
        if (ctrl_ != nullptr)
            qv_end_encode(ctrl_);
        QvLogMask = savedMask_;
    }
    QV_ENC_CTRL* c() { return ctrl_; }
    // Reads the buffer as a C string, so the result stops at the terminator the encoder keeps
    // after its output. The 'x' fill would otherwise run on to the end.
    std::string text() const { return buf_.data(); }
    // Counts the bytes between the buffer start and the write pointer, not counting the
    // terminator.
    long written() const { return ctrl_->wrPtr - ctrl_->bufStart; }
    const std::vector<char>& bytes() const { return buf_; }

private:
    std::vector<char> buf_;
    QV_ENC_CTRL* ctrl_;
    bool savedIndent_;
    uint32_t savedMask_;
};

// Ten bytes hold nine characters plus a terminator: "<a>" takes 3, "abcde" brings it to 8 and "f"
// to 9. "g" would need a tenth character with no room left for the zero, so it sets
// QV_XML_BUFFER_OVER_MAX and logs one error line.
TEST(QvEnc, TenByteBufferKeepsNineCharactersAndTheFirstError)
{
    LineCapture log;
    Enc e(10);
    qv_write_element(e.c(), "a", 0, nullptr, false, false);
    qv_wr_string(e.c(), "abcde");
    qv_wr_string(e.c(), "f");
    EXPECT_EQ(e.c()->errCode, 0);
    EXPECT_EQ(e.text(), "<a>abcdef");
    qv_wr_string(e.c(), "g");
    EXPECT_EQ(e.c()->errCode, QV_XML_BUFFER_OVER_MAX);
    EXPECT_EQ(log.typed().back(), "QV_LOG_ERR|XML encode buffer overrun");
    // Every later call, end tags included, changes nothing.
    const size_t logged = log.typed().size();
    // Once errCode is set, writers return without writing, so the end tag leaves the nest level at
    // 1 and no further log line appears.
    qv_wr_end_element(e.c());
    qv_wr_int(e.c(), 1);
    qv_wr_xtime(e.c(), nullptr);
    EXPECT_EQ(e.c()->errCode, QV_XML_BUFFER_OVER_MAX);
    EXPECT_EQ(e.text(), "<a>abcdef");
    EXPECT_EQ(e.written(), 9);
    EXPECT_EQ(e.c()->elNestLevel, 1);
    EXPECT_EQ(log.typed().size(), logged);
}

// After "<a>", 12 bytes leave room for 8 more characters and a terminator. The 10-character start
// tag fails as a whole, leaving no partial output and no new nest level.
TEST(QvEnc, FailedCallLeavesPositionAtItsStart)
{
    Enc e(12);
    qv_write_element(e.c(), "a", 0, nullptr, false, false);
    const QV_ATTR_PAIR attr{"x", "1"};
    qv_write_element(e.c(), "bb", 1, &attr, false, false); // "<bb x="1">" needs 10 more
    EXPECT_EQ(e.c()->errCode, QV_XML_BUFFER_OVER_MAX);
    EXPECT_EQ(e.written(), 3);
    EXPECT_EQ(e.text(), "<a>");
    EXPECT_EQ(e.c()->elNestLevel, 1);
}

// With qv_log_overrun_as_flow set, an overrun still sets the error code but is logged at flow
// level, so it stays silent while the flow bit is clear.
TEST(QvEnc, OverrunAsFlowIsNotAnError)
{
    LineCapture log;
    const bool saved = qv_log_overrun_as_flow;
    qv_log_overrun_as_flow = true;
    {
        Enc e(4);
        qv_wr_string(e.c(), "long");
        EXPECT_EQ(e.c()->errCode, QV_XML_BUFFER_OVER_MAX);
        EXPECT_TRUE(log.typed().empty()); // flow bit off by default, and never an error
    }
    {
        Enc e(4);
        // The bit is set inside the block, so this Enc's destructor clears it again.
        QvLogMask |= QV_LOG_FLOW_MASK;
        qv_wr_string(e.c(), "long");
        EXPECT_EQ(log.typed().back(), "QV_LOG_FLOW|XML encode buffer overrun");
    }
    qv_log_overrun_as_flow = saved;
}

// With indent on, each start and end tag sits on its own line with one tab per open level. A value
// element, an empty element (last argument true gives "<d/>") and a comment each take one line.
// The comment's own trailing newline is not doubled.
TEST(QvEnc, IndentedDocumentHasOneTagPerLine)
{
    Enc e(256, true);
    qv_write_element(e.c(), "a", 0, nullptr, false, false);
    qv_write_element(e.c(), "b", 0, nullptr, false, false);
    qv_wr_int_el(e.c(), "c", 1, 0, nullptr);
    qv_write_element(e.c(), "d", 0, nullptr, false, true);
    qv_wr_comment(e.c(), "note\n");
    qv_wr_end_element(e.c());
    qv_wr_end_element(e.c());
    EXPECT_EQ(e.c()->errCode, 0);
    EXPECT_EQ(e.text(), "<a>\n"
                        "\t<b>\n"
                        "\t\t<c>1</c>\n"
                        "\t\t<d/>\n"
                        "\t\t<!--note-->\n"
                        "\t</b>\n"
                        "</a>\n");
    EXPECT_EQ(e.c()->elNestLevel, 0);
}

// Text and attribute values both escape all five special characters. The attrs array is reused for
// the empty element "e". Raw mode and CDATA copy their text unescaped.
TEST(QvEnc, EscapingOfTextAndAttributes)
{
    Enc e(512);
    const QV_ATTR_PAIR attrs[] = {{"v", "<&\"\""}, {"w", "it's"}};
    qv_write_element(e.c(), "r", 2, attrs, false, false);
    qv_wr_string(e.c(), "'\"&<> plain");
    qv_write_element(e.c(), "e", 1, attrs, false, true);
    const char withZero[] = {'a', '<', '\0', 'b'};
    qv_wr_nstring(e.c(), withZero, 4); // escaped text ends at its first zero byte
    // Raw mode is a field of the control block, so it stays on until cleared. Clearing it here
    // keeps later text escaped.
    e.c()->rawText = true;
    qv_wr_string(e.c(), "<raw&>");
    e.c()->rawText = false;
    qv_wr_cdata(e.c(), "<x>&", 4);
    qv_wr_end_element(e.c());
    EXPECT_EQ(e.c()->errCode, 0);
    EXPECT_EQ(e.text(), "<r v=\"&lt;&amp;&quot;&quot;\" w=\"it&apos;s\">"
                        "&apos;&quot;&amp;&lt;&gt; plain"
                        "<e v=\"&lt;&amp;&quot;&quot;\"/>"
                        "a&lt;"
                        "<raw&>"
                        "<![CDATA[<x>&]]>"
                        "</r>");

    // Raw n-counted text copies every byte, zeros included.
    Enc raw(16);
    // In raw mode the counted writer copies all 4 bytes, including the zero. The fifth byte is the
    // terminator the encoder adds, replacing the 'x' fill.
    raw.c()->rawText = true;
    qv_wr_nstring(raw.c(), withZero, 4);
    EXPECT_EQ(raw.written(), 4);
    EXPECT_EQ(std::string(raw.bytes().data(), 5), std::string("a<\0b\0", 5));
}

// The time zone is pinned so local-time output is fixed. The same seconds value prints as 21:00
// here, while the UTC writer in ElementWritersKeepOneLine gives 12:00Z.
TEST(QvEnc, ValuesAndComments)
{
    TzPin tz("JST-9");
    Enc e(1024);
    const uint8_t bits[] = {0xA5, 0xC0};
    // Bits are taken most significant first: 0xA5 gives 10100101, and the top two bits of 0xC0
    // give 11, so 10 bits print "1010010111".
    qv_wr_bitstring(e.c(), 10, bits);
    qv_wr_string(e.c(), "|");
    qv_wr_int(e.c(), -12);
    qv_wr_string(e.c(), "|");
    qv_wr_uint(e.c(), 4000000000u);
    qv_wr_string(e.c(), "|");
    qv_wr_ulong(e.c(), 4294967295u);
    qv_wr_string(e.c(), "|");
    qv_wr_uint32_hex(e.c(), 0xBEEFu);
    qv_wr_string(e.c(), "|");
    qv_wr_double(e.c(), 1.5);
    qv_wr_string(e.c(), "|");
    qv_wr_double(e.c(), -1.0 / 3.0);
    qv_wr_string(e.c(), "|");
    qv_wr_float(e.c(), 0.25f);
    qv_wr_string(e.c(), "|");
    qv_wr_long(e.c(), -2147483647 - 1);
    qv_wr_string(e.c(), "|");
    // Booleans print as "1" and "0"; these two calls produce the "10" in the expected text.
    qv_wr_bool(e.c(), true);
    qv_wr_bool(e.c(), false);
    qv_wr_string(e.c(), "|");
    qv_wr_time(e.c(), 1301486400); // local time in Tokyo
    qv_wr_string(e.c(), "|");
    // A time that cannot be converted prints "TIME INVALID" and does not set errCode.
    qv_wr_time(e.c(), INT64_MAX);
    qv_wr_string(e.c(), "|");
    // Standard tm fields: tm_year 111 is 2011 and tm_mon 2 is March, so the output is "03-30-2011
    // 01:02:03", printed without any time-zone shift.
    std::tm tm{};
    tm.tm_year = 111;
    tm.tm_mon = 2;
    tm.tm_mday = 30;
    tm.tm_hour = 1;
    tm.tm_min = 2;
    tm.tm_sec = 3;
    qv_wr_tm(e.c(), &tm);
    // Without indent, comments get no line feed, and an empty comment still writes both
    // delimiters.
    qv_wr_comment(e.c(), "no line feed");
    qv_wr_comment(e.c(), "");
    EXPECT_EQ(e.c()->errCode, 0);
    EXPECT_EQ(e.text(), "1010010111|-12|4000000000|4294967295|0x0000beef|1.500000000000000e+00|"
                        "-3.333333333333333e-01|0.250000|-2147483648|10|03-30-2011 21:00:00|TIME INVALID|"
                        "03-30-2011 01:02:03<!--no line feed--><!---->");
}

// At nest level 0 the element writers add no tab, but with indent on each one ends its line. The
// counted writer takes only 2 of "xyz", 3 bits of 0x80 give "100", and hex values keep eight
// digits.
TEST(QvEnc, ElementWritersKeepOneLine)
{
    Enc e(1024, true);
    const QV_ATTR_PAIR unit{"unit", "s"};
    qv_duration d{};
    d.seconds = 6;
    const qv_date_time when{1301486400, 0, 0, false, true};
    const uint8_t bits[] = {0x80};
    qv_wr_string_el(e.c(), "s", "a&b", 1, &unit);
    qv_wr_nstring_el(e.c(), "n", "xyz", 2, 0, nullptr);
    qv_wr_bitstring_el(e.c(), "bits", 3, bits, 0, nullptr);
    qv_wr_uint_el(e.c(), "u", 7, 0, nullptr);
    qv_wr_ulong_el(e.c(), "ul", 8, 0, nullptr);
    qv_wr_uint32_hex_el(e.c(), "h", 255, 0, nullptr);
    qv_wr_double_el(e.c(), "d", 0.0, 0, nullptr);
    qv_wr_float_el(e.c(), "f", 2.0f, 0, nullptr);
    qv_wr_long_el(e.c(), "l", -1, 0, nullptr);
    qv_wr_bool_el(e.c(), "b", true, 0, nullptr);
    qv_wr_duration_el(e.c(), "dur", &d, 1, &unit);
    qv_wr_xtime_el(e.c(), "t", &when, 0, nullptr);
    qv_wr_cdata_el(e.c(), "c", "<&>", 3, 0, nullptr);
    EXPECT_EQ(e.c()->errCode, 0);
    EXPECT_EQ(e.text(), "<s unit=\"s\">a&amp;b</s>\n"
                        "<n>xy</n>\n"
                        "<bits>100</bits>\n"
                        "<u>7</u>\n"
                        "<ul>8</ul>\n"
                        "<h>0x000000ff</h>\n"
                        "<d>0.000000000000000e+00</d>\n"
                        "<f>2.000000</f>\n"
                        "<l>-1</l>\n"
                        "<b>1</b>\n"
                        "<dur unit=\"s\">PT6S</dur>\n"
                        "<t>2011-03-30T12:00:00Z</t>\n"
                        "<c><![CDATA[<&>]]></c>\n");
    EXPECT_EQ(e.c()->elNestLevel, 0);
}

// Setting the third field of the date-time to 5000 makes its conversion fail. This sets
// QV_ENC_ERROR, writes nothing after the escaped "<", and logs at the non-error level.
TEST(QvEnc, DateTimeFailureIsRecorded)
{
    LineCapture log;
    Enc e(64);
    qv_wr_string(e.c(), "<");
    const qv_date_time bad{1301486400, 0, 5000, false, true};
    qv_wr_xtime(e.c(), &bad);
    EXPECT_EQ(e.c()->errCode, QV_ENC_ERROR);
    EXPECT_EQ(e.text(), "&lt;");
    EXPECT_EQ(log.typed().back(), "QV_LOG_NERR|ERROR: Value to String date/time conversion ");
}

// A nest level past QV_MAX_NEST_LEVEL, a name longer than QV_MAX_ELEMENT_NAME_LEN and an end tag
// with nothing open are all reported as QV_XML_BUFFER_OVER_MAX, and none of them writes anything.
TEST(QvEnc, LimitsOfTheOpenElementNamesAreErrors)
{
    {
        Enc e(4096);
        for (int i = 0; i < QV_MAX_NEST_LEVEL; ++i)
            qv_write_element(e.c(), "n", 0, nullptr, false, false);
        EXPECT_EQ(e.c()->errCode, 0);
        const long before = e.written();
        qv_write_element(e.c(), "n", 0, nullptr, false, false);
        EXPECT_EQ(e.c()->errCode, QV_XML_BUFFER_OVER_MAX);
        EXPECT_EQ(e.written(), before);
    }
    {
        Enc e(4096);
        const std::string longName(QV_MAX_ELEMENT_NAME_LEN + 1, 'n');
        qv_write_element(e.c(), longName.c_str(), 0, nullptr, false, false);
        EXPECT_EQ(e.c()->errCode, QV_XML_BUFFER_OVER_MAX);
        EXPECT_EQ(e.text(), "");
    }
    {
        Enc e(64);
        qv_wr_end_element(e.c());
        EXPECT_EQ(e.c()->errCode, QV_XML_BUFFER_OVER_MAX);
    }
}

// Encode logging gives one line per writer, holding its name and what it wrote. CDATA adds no line
// and no flow line appears here, so exactly two are expected.
TEST(QvEnc, EncodeLinesAreLoggedWithTheWriterName)
{
    LineCapture log;
    Enc e(64);
    QvLogMask |= QV_LOG_ENC_MASK | QV_LOG_FLOW_MASK;
    qv_write_element(e.c(), "a", 0, nullptr, false, false);
    qv_wr_int(e.c(), 5);
    qv_wr_cdata(e.c(), "x", 1);
    ASSERT_EQ(log.typed().size(), 2u);
    EXPECT_EQ(log.typed()[0], "QV_LOG_ENC|qv_write_element: <a>");
    EXPECT_EQ(log.typed()[1], "QV_LOG_ENC|qv_wr_int: 5");
}

// Cases are positional: a 1 in the first value gives the leading "-", and 30 in the sixth prints
// as minutes. A nonzero last-but-one value prints as six fractional digits after the seconds. A
// date-only duration omits "T", and an all-zero one prints "PT0S".
TEST(QvEnc, Durations)
{
    struct Case {
        qv_duration d;
        const char* text;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 1}, "P1Y2M3DT4H5M6.000007S"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 1}, "PT0S"},
        {{1, 0, 0, 0, 0, 30, 0, 0, 1}, "-PT30M"},
        {{0, 0, 0, 0, 0, 0, 0, 500000, 1}, "PT0.500000S"},
        {{0, 0, 0, 2, 0, 0, 0, 0, 1}, "P2D"},
        {{0, -1, 0, 0, -5, 0, 0, 0, 1}, "PT0S"}, // negative parts count as absent
    };
    for (const Case& c : cases) {
        char buf[100];
        EXPECT_EQ(qv_duration_to_string(buf, sizeof buf, &c.d), 0);
        EXPECT_STREQ(buf, c.text);
    }
    // A 6-byte buffer keeps 5 characters and a terminator, so the first case is cut after "P1Y2M".
    char small[6];
    qv_duration_to_string(small, sizeof small, &cases[0].d);
    EXPECT_STREQ(small, "P1Y2M");
}

// A file encode takes the indent flag when it starts, just as the buffer encode does.
// qv_end_encode writes out the output and returns 0, and an unopenable path returns null and logs
// errno 2 (no such file or directory).
TEST(QvEnc, FileMode)
{
    const bool saved = qv_enc_indent;
    qv_enc_indent = true;
    QV_ENC_CTRL* c = qv_start_encode_file("out.xml");
    qv_enc_indent = saved;
    ASSERT_NE(c, nullptr);
    qv_write_element(c, "a", 0, nullptr, false, false);
    qv_wr_string_el(c, "b", "x<y", 0, nullptr);
    qv_wr_end_element(c);
    EXPECT_EQ(qv_end_encode(c), 0);
    std::ifstream in("out.xml");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "<a>\n\t<b>x&lt;y</b>\n</a>\n");

    LineCapture log;
    EXPECT_EQ(qv_start_encode_file("no/such/dir/out.xml"), nullptr);
    EXPECT_EQ(log.typed().back(), "QV_LOG_ERR|XML File (no/such/dir/out.xml) Open Error (errno=2)");
}

TEST(QvEnc, FileWriteErrorIsReported)
{
    // /dev/full accepts the open and fails every write.
    QV_ENC_CTRL* c = qv_start_encode_file("/dev/full");
    // Skipped where the device is missing, since the open then fails before any write.
    if (c == nullptr)
        GTEST_SKIP() << "/dev/full not available";
    qv_write_element(c, "a", 0, nullptr, false, false);
    EXPECT_EQ(qv_end_encode(c), QV_ENC_ERROR); // the buffered bytes fail on close
}

} // namespace

}  // namespace file_qv_enc_test
