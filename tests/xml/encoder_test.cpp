// Encoder classes: typed writes into a buffer or a file, the errors they throw
// and the limits they check.
#include "zebutil/QvExtensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assert_guard.h"
#include "log_capture.h"
#include "slog_fixture.h"

namespace {

using namespace TAVREL::QvExtensions;

// An encoder over a buffer of its own, with the text written so far.
struct Buf {
    // The buffer is filled with '#' rather than zeros, so text() finds a terminating '\0' only if
    // the encoder wrote one.
    explicit Buf(int32_t size) : data(static_cast<size_t>(size), '#'), enc(data.data(), size) {}
    // Reads up to the first '\0', which must come from the encoder, since the filler contains
    // none.
    std::string text() const { return data.data(); }
    std::vector<char> data;
    BufferEncoder enc;
};

TEST(Encoder, OverflowThrowsCode7AndKeepsTheLengthWrittenBefore)
{
    Buf b(64);
    b.enc.StartElement("msg");
    b.enc.WriteElement("id", 12);
    try {
        // The 100-character text cannot fit in what is left of the 64-byte buffer.
        b.enc.WriteText(std::string(100, 'x'));
        FAIL() << "no exception";
    } catch (const EncoderError& e) {
        EXPECT_EQ(e.GetErrorCode(), 7);
        EXPECT_STREQ(e.what(), "Encode error encountered");
        // A copy keeps the error code of the original exception.
        EncoderError copy(e);
        EXPECT_EQ(copy.GetErrorCode(), 7);
    }
    b.enc.Close();
    // 16 is 5 for "<msg>" plus 11 for "<id>12</id>"; nothing of the failed write counts, and Close
    // writes no end tag for msg.
    EXPECT_EQ(b.enc.GetLength(), 16);
    EXPECT_EQ(b.text(), "<msg><id>12</id>");
    // A second Close changes nothing.
    b.enc.Close();
    EXPECT_EQ(b.enc.GetLength(), 16);
}

TEST(Encoder, WritesHandWrittenDocument)
{
    Buf b(1000);
    b.enc.StartElement("root", {{"v", "1.0"}});
    // Attribute values are escaped, so & becomes &amp;.
    b.enc.EmptyElement("e", {{"id", 5}, {"name", "a&b"}});
    // A bool is written as 1.
    b.enc.WriteElement("flag", true);
    b.enc.WriteElement("u16", static_cast<uint16_t>(65535));
    b.enc.WriteElement("i16", static_cast<int16_t>(-5));
    b.enc.WriteElement("u32", 4000000000u);
    // With raw set to false the text is escaped, and the attribute list goes on the start tag.
    b.enc.WriteElement("s", "x<y", false, {{"lang", "en"}});
    b.enc.WriteElement("raw", "<a/>", true);
    // The length argument cuts "abcdef" to its first three characters.
    b.enc.WriteElement("n", "abcdef", 3, false);
    // CDATA content is written unescaped between the CDATA markers.
    b.enc.WriteCDataElement("c", "1<2", 3);
    b.enc.StartElement("mixed");
    b.enc.WriteValue(static_cast<uint16_t>(65535));
    b.enc.WriteText(" & ");
    b.enc.WriteValue(-7);
    b.enc.WriteText(std::string("<b/>"), true);
    b.enc.WriteCData("]", 1);
    b.enc.WriteComment("note");
    // The two EndElement calls close mixed and then root, in the reverse order they were opened.
    b.enc.EndElement();
    b.enc.EndElement();
    b.enc.Close();
    const std::string expected = "<root v=\"1.0\"><e id=\"5\" name=\"a&amp;b\"/><flag>1</flag><u16>65535</u16>"
                                 "<i16>-5</i16><u32>4000000000</u32><s lang=\"en\">x&lt;y</s><raw><a/></raw>"
                                 "<n>abc</n><c><![CDATA[1<2]]></c><mixed>65535 &amp; -7<b/><![CDATA[]]]><!--note-->"
                                 "</mixed></root>";
    EXPECT_EQ(b.text(), expected);
    // The length matches the text exactly, so the terminating '\0' is not counted.
    EXPECT_EQ(b.enc.GetLength(), static_cast<int32_t>(expected.size()));
}

TEST(Encoder, RawFlagHoldsForOneCallOnly)
{
    Buf b(200);
    b.enc.StartElement("a");
    b.enc.WriteText("<x/>", true);
    b.enc.WriteText("<x/>");
    b.enc.EndElement();
    b.enc.Close();
    // The raw flag on the first call does not carry over: the second, identical text is escaped.
    EXPECT_EQ(b.text(), "<a><x/>&lt;x/&gt;</a>");
}

TEST(Encoder, AttributeValueTexts)
{
    qv_duration d{};
    d.hours = 2;
    d.minutes = 3;
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    // tm_mon counts from zero, so 1 is the second month, printed as 02.
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 13;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    qv_date_time t{};
    // 86400 seconds is one whole day after the Unix epoch; with tz_present set, the text ends in
    // Z.
    t.date_time = 86400;
    t.tz_present = true;
    EXPECT_EQ(AttributeValue(1.5f).GetValue(), "1.5");
    // Written with six significant digits, so 1234567 comes out in exponent form.
    EXPECT_EQ(AttributeValue(1234567.0).GetValue(), "1.23457e+06");
    EXPECT_EQ(AttributeValue(0.1).GetValue(), "0.1");
    EXPECT_EQ(AttributeValue(false).GetValue(), "0");
    EXPECT_EQ(AttributeValue(-3).GetValue(), "-3");
    EXPECT_EQ(AttributeValue(4294967295u).GetValue(), "4294967295");
    // The length 2 keeps only the first two characters.
    EXPECT_EQ(AttributeValue("abcdef", 2).GetValue(), "ab");
    // Two hours and three minutes become PT2H3M; the zero seconds are left out.
    EXPECT_EQ(AttributeValue(d).GetValue(), "PT2H3M");
    // A std::tm is written month-day-year, followed by the time.
    EXPECT_EQ(AttributeValue(tm).GetValue(), "02-29-2024 13:05:09");
    EXPECT_EQ(AttributeValue(t).GetValue(), "1970-01-02T00:00:00Z");
    // Pairs of (string, string) and (string, int) convert into list entries.
    AttributeList list;
    list.push_back(std::pair<std::string, std::string>("a", "b"));
    list.push_back(std::pair<std::string, int>("n", 3));
    // The (string, int) pair becomes an entry whose value is the text "3".
    EXPECT_EQ(list[1].second.GetValue(), "3");
}

TEST(Encoder, DataBeyondTheLimitsThrowsInsteadOfStopping)
{
    holtar_test::LineCapture log;
    holtar_test::AssertCounter asserts;
    AttributeList many;
    // 21 attributes, named a0 through a20, one more than the limit.
    for (int i = 0; i < 21; ++i)
        many.emplace_back("a" + std::to_string(i), i);
    struct Case {
        const char* what;
        std::string name;
        AttributeList attrs;
    };
    const std::vector<Case> cases = {
        {"attribute value over 1000", "e", {{"v", std::string(1001, 'v')}}},
        {"attribute value of 1000 no reader takes", "e", {{"v", std::string(1000, 'v')}}},
        {"attribute value over the reader's limit once escaped", "e", {{"v", std::string(200, '&')}}},
        {"element name over 100", std::string(101, 'n'), {}},
        {"attribute name over 100", "e", {{std::string(101, 'a'), 1}}},
        {"21 attributes", "e", many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buf b(5000);
        b.enc.StartElement("r");
        try {
            b.enc.EmptyElement(c.name, c.attrs);
            ADD_FAILURE() << "no exception";
        } catch (const EncoderError& e) {
            // Each limit fails with code 1, not the overflow code 7.
            EXPECT_EQ(e.GetErrorCode(), 1);
        }
        b.enc.Close();
        // A refused element leaves nothing after "<r>" in the buffer.
        EXPECT_EQ(b.text(), "<r>");
    }
    // The limits themselves are allowed.
    Buf b(5000);
    AttributeList twenty(many.begin(), many.begin() + 20);
    b.enc.EmptyElement(std::string(100, 'n'), twenty);
    b.enc.EmptyElement("e", {{std::string(100, 'a'), std::string(999, 'v')}});
    // 199 & characters escape to 995, just within the limit.
    b.enc.EmptyElement("e", {{"x", std::string(199, '&')}}); // 995 characters once escaped
    b.enc.Close();
    EXPECT_GT(b.enc.GetLength(), 2000);
    // The limits are enforced by throwing; none of these calls fired an assertion.
    EXPECT_EQ(asserts.failures(), 0);
}

TEST(Encoder, UnconvertibleDateTimeThrows)
{
    qv_date_time bad{};
    // INT64_MAX seconds cannot be turned into a date, so building the value throws.
    bad.date_time = INT64_MAX;
    bad.tz_present = true;
    EXPECT_THROW(AttributeValue{bad}, EncoderError);
    Buf b(100);
    try {
        // WriteElement throws the same code 1 as the attribute path.
        b.enc.WriteElement("t", bad);
        ADD_FAILURE() << "no exception";
    } catch (const EncoderError& e) {
        EXPECT_EQ(e.GetErrorCode(), 1);
    }
}

TEST(Encoder, WriteAfterCloseIsReportedAndThrows)
{
    holtar_test::AssertCounter asserts;
    Buf b(100);
    b.enc.EmptyElement("a");
    b.enc.Close();
    // After Close the encoder's control block is gone: the call fails the assertion on it and then
    // throws.
    EXPECT_THROW(b.enc.EmptyElement("b"), EncoderError);
    EXPECT_EQ(asserts.failures(), 1);
    EXPECT_EQ(asserts.last(), "m_pEncCtrl");
    // The buffer still holds only what was written before Close.
    EXPECT_EQ(b.text(), "<a/>");
}

TEST(Encoder, ResetStartsOverOnANewBuffer)
{
    std::vector<char> first(100), second(100);
    BufferEncoder enc(first.data(), 100);
    enc.EmptyElement("one");
    // Reset moves writing to the new buffer; the first buffer keeps its finished text.
    enc.Reset(second.data(), 100);
    enc.EmptyElement("two");
    enc.Close();
    // 6 is the length of "<two/>" alone; the first buffer's text is not counted.
    EXPECT_EQ(enc.GetLength(), 6);
    EXPECT_STREQ(first.data(), "<one/>");
    EXPECT_STREQ(second.data(), "<two/>");
}

TEST(Encoder, DestroyedWithoutCloseFreesItsControlBlock)
{
    // Under the leak checker a control block left behind fails the run.
    std::vector<char> buf(100);
    for (int i = 0; i < 3; ++i) {
        BufferEncoder enc(buf.data(), 100);
        enc.EmptyElement("x");
    }
    SUCCEED();
}

TEST(Encoder, FileEncoderWritesAnIndentedFile)
{
    {
        FileEncoder f("out.xml");
        f.StartElement("root", {{"v", 1}});
        f.WriteElement("a", 1);
        f.EmptyElement("b");
        f.StartElement("c");
        f.WriteElement("d", "x&y");
        f.EndElement();
        f.EndElement();
        f.Close();
        // A second Close on the file encoder does nothing.
        f.Close();
    }
    EXPECT_EQ(holtar_test::read_file("out.xml"),
              "<root v=\"1\">\n\t<a>1</a>\n\t<b/>\n\t<c>\n\t\t<d>x&amp;y</d>\n\t</c>\n</root>\n");
    // The process-wide switch is untouched: buffer encoders stay on one line.
    EXPECT_FALSE(qv_enc_indent);

    FileEncoder f("first.xml");
    f.EmptyElement("one");
    // Reset finishes the first file, which ends up holding its complete text, and starts writing
    // the second.
    f.Reset("second.xml");
    f.EmptyElement("two");
    f.Close();
    EXPECT_EQ(holtar_test::read_file("first.xml"), "<one/>\n");
    EXPECT_EQ(holtar_test::read_file("second.xml"), "<two/>\n");
}

TEST(Encoder, FileEncoderThatCannotOpenThrows)
{
    holtar_test::LineCapture log;
    try {
        // The directory does not exist, so opening the file fails inside the constructor.
        FileEncoder f("no-such-dir/out.xml");
        FAIL() << "no exception";
    } catch (const EncoderError& e) {
        EXPECT_EQ(e.GetErrorCode(), 1);
    }
    // The log line names the path that could not be opened.
    EXPECT_TRUE(log.has("XML File (no-such-dir/out.xml) Open Error"));
}

} // namespace
