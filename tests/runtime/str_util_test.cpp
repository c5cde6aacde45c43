/*
 * Checks the string helpers: strict text-to-number conversions, bounded copy, append and search,
 * and ASCII case-insensitive comparison. It also covers hex and 64-bit number text, reading a
 * keyed value from a file, and splitting quoted tokens. The number conversions share one table:
 * conv adapts each typed function to a double result, so a single loop checks the return code and,
 * only on success, the value. Conversions return 0 on success and 1 on failure. Of those tried on
 * failure, text_to_long writes its output while the others leave it alone.
 */
#include "runtime/str_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Batched with the folder's other files: this file's names stay its own.
namespace file_str_util_test {

namespace {

// Runs one text_to_* conversion; the value is widened to double for the table.
using Conv = int (*)(const char* text, double* value);

// Calls F into a zeroed T and widens the result. The value is copied out whether or not F
// succeeded, so callers read it only when the code is 0.
template <class T, int (*F)(const char*, T*)> int conv(const char* text, double* value)
{
    T v{};
    int rc = F(text, &v);
    *value = static_cast<double>(v);
    return rc;
}

struct TextCase {
    const char* name;
    Conv fn;
    const char* text;
    int rc;
    // Expected value after widening to double; ignored for failing cases.
    double value; // checked on success
};

TEST(TextTo, RangesBlanksLettersAndSigns)
{
    const Conv u16 = conv<uint16_t, text_to_uint16>;
    const Conv s16 = conv<int16_t, text_to_int16>;
    const Conv u8 = conv<uint8_t, text_to_uint8>;
    const Conv s8 = conv<int8_t, text_to_int8>;
    // ulong and long are checked through 32-bit types, so their limits match uint32 and int32.
    const Conv ul = conv<uint32_t, text_to_ulong>;
    const Conv u32 = conv<uint32_t, text_to_uint32>;
    const Conv ui = conv<unsigned, text_to_uint>;
    const Conv s32 = conv<int32_t, text_to_int32>;
    const Conv si = conv<int, text_to_int>;
    const Conv sl = conv<int32_t, text_to_long>;
    const Conv f = conv<float, text_to_float>;
    const Conv d = conv<double, text_to_double>;
    // Accepted: leading and trailing blanks, including tab and newline, and a leading plus.
    // Refused: inner blanks, trailing letters, any minus on an unsigned type even "-0", and
    // exponents for integers. Floating types also refuse inf, nan, hex and out-of-range values.
    // 3.4028235e38 is accepted because it rounds to the largest float, whose exact value widened
    // to double is 3.4028234663852886e38; 3.5e38 lies past it.
    const TextCase cases[] = {
        {"uint16 max", u16, "65535", 0, 65535},
        {"uint16 over", u16, "65536", 1, 0},
        {"uint16 blanks around", u16, "  12  ", 0, 12},
        {"uint16 tab and newline", u16, "12\t\n", 0, 12},
        {"uint16 letter behind", u16, "12a", 1, 0},
        {"uint16 inner blank", u16, "1 2", 1, 0},
        {"uint16 minus", u16, "-1", 1, 0},
        {"uint16 empty", u16, "", 1, 0},
        {"uint16 blank only", u16, "   ", 1, 0},
        {"uint16 null", u16, nullptr, 1, 0},
        {"int16 min", s16, "-32768", 0, -32768},
        {"int16 max", s16, "32767", 0, 32767},
        {"int16 under", s16, "-32769", 1, 0},
        {"int16 over", s16, "32768", 1, 0},
        {"uint8 max", u8, "255", 0, 255},
        {"uint8 over", u8, "256", 1, 0},
        {"int8 min", s8, "-128", 0, -128},
        {"int8 over", s8, "128", 1, 0},
        {"ulong max", ul, "4294967295", 0, 4294967295.0},
        {"ulong over", ul, "4294967296", 1, 0},
        {"ulong minus zero", ul, "-0", 1, 0},
        {"ulong minus behind", ul, "5-", 1, 0},
        {"ulong plus", ul, "+7", 0, 7},
        {"uint32 huge", u32, "99999999999999999999999", 1, 0},
        {"uint minus", ui, "-3", 1, 0},
        {"int32 max", s32, "2147483647", 0, 2147483647},
        {"int32 min", s32, "-2147483648", 0, -2147483648.0},
        {"int32 over", s32, "2147483648", 1, 0},
        {"int letters", si, "abc", 1, 0},
        {"int exponent", si, "1e3", 1, 0},
        {"long min", sl, "-2147483648", 0, -2147483648.0},
        {"float max", f, "3.4028235e38", 0, 3.4028234663852886e38},
        {"float over", f, "3.5e38", 1, 0},
        {"float negative over", f, "-3.5e38", 1, 0},
        {"float blanks", f, " 1.5 ", 0, 1.5},
        {"float no digits", f, ".", 1, 0},
        {"float inf", f, "inf", 1, 0},
        {"double nan", d, "nan", 1, 0},
        {"double hex", d, "0x10", 1, 0},
        {"double exponent", d, "-2.5e-3", 0, -2.5e-3},
        {"double overflow", d, "1e400", 1, 0},
        {"double letter behind", d, "1.0x", 1, 0},
    };
    for (const auto& c : cases) {
        double v = 0;
        // The case name goes into the message so a failing row can be found.
        EXPECT_EQ(c.fn(c.text, &v), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(v, c.value) << c.name;
        }
    }
}

TEST(TextTo, OutputOnFailure)
{
    int32_t l = 5;
    // An over-large long is clamped to INT32_MAX and text with no number yields 0, both with code
    // 1.
    EXPECT_EQ(text_to_long("99999999999", &l), 1);
    EXPECT_EQ(l, INT32_MAX); // written even on failure
    EXPECT_EQ(text_to_long("x", &l), 1);
    EXPECT_EQ(l, 0);
    int32_t i = 5;
    EXPECT_EQ(text_to_int32("99999999999", &i), 1);
    EXPECT_EQ(i, 5); // written only on success
    uint16_t u = 5;
    EXPECT_EQ(text_to_uint16("70000", &u), 1);
    EXPECT_EQ(u, 5);
}

TEST(StrUtil, BoundedCopiesAndSearch)
{
    char buf[16] = "abc";
    // The limit 6 is the total length. "abc" plus "defgh" is cut to "abcdef" and still returns 0,
    // while appending to a string already at the limit returns 1 and changes nothing.
    EXPECT_EQ(strncat_safe(buf, "defgh", 6), 0);
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_EQ(strncat_safe(buf, "x", 6), 1);
    EXPECT_STREQ(buf, "abcdef");

    char dst[8];
    // Filling with # makes a missing terminator show as stray characters.
    memset(dst, '#', sizeof dst);
    // At most 5 characters are copied, a terminator is always written, and the return value points
    // at that terminator.
    char* end = strncpy_term(dst, "hello world", 5);
    EXPECT_STREQ(dst, "hello");
    EXPECT_EQ(end, dst + 5);
    end = strncpy_term(dst, "hi", 5);
    EXPECT_STREQ(dst, "hi");
    EXPECT_EQ(end, dst + 2);
    // The terminator from the first copy at index 5 is still there; the shorter copy wrote its own
    // at index 2.
    EXPECT_EQ(dst[5], '\0');

    const char* text = "abcdef";
    // A match must end within the first n characters: "cd" spans indices 2 and 3, inside 4, but
    // "de" ends at index 4.
    EXPECT_EQ(text_find_n(text, "cd", 4), text + 2);
    EXPECT_EQ(text_find_n(text, "de", 4), nullptr); // would end beyond n
    EXPECT_EQ(text_find_n(text, "", 0), text);
    EXPECT_EQ(text_find_n(text, "xyz", 100), nullptr);

    EXPECT_TRUE(text_is_blank(""));
    EXPECT_TRUE(text_is_blank(" \t\r\n"));
    EXPECT_FALSE(text_is_blank(" x "));
    // Null counts as not blank, while the empty string counts as blank.
    EXPECT_FALSE(text_is_blank(nullptr));
}

TEST(StrUtil, EqualsIgnoringAsciiCase)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"On", "on", true},   {"OFF", "off", true}, {"yEs", "YES", true}, {"", "", true},
        {"On", "Onx", false}, {"Onx", "On", false}, {"On", "", false},    {"on", "of", false},
        // Only ASCII letters fold: '@' and '`' sit next to 'A' and 'a'.
        {"@", "`", false},    {"[", "{", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_equals_nocase(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
}

TEST(StrUtil, HexRoundTrip)
{
    uint8_t bytes[4] = {};
    uint32_t n = 0;
    // Blanks between digit pairs are skipped, upper- and lower-case digits both read, and n
    // receives the byte count.
    EXPECT_EQ(hex_to_bytes(bytes, &n, 4, "0a 1B"), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0x1B);
    EXPECT_EQ(hex_to_bytes(bytes, &n, 4, "0a1"), 1);    // odd number of digits
    EXPECT_EQ(hex_to_bytes(bytes, &n, 4, "0g"), 1);     // not a hex digit
    EXPECT_EQ(hex_to_bytes(bytes, &n, 2, "010203"), 1); // more than the maximum

    const uint8_t data[] = {0x00, 0x7F, 0x80, 0xFF, 0xA5};
    char text[16];
    // The last argument chooses the form: 0 puts a blank between bytes, 1 writes them packed, as
    // the later call shows.
    bytes_to_hex(text, data, 5, 0);
    EXPECT_STREQ(text, "00 7F 80 FF A5");
    uint8_t back[5];
    // The spaced form reads back into the same five bytes.
    EXPECT_EQ(hex_to_bytes(back, &n, 5, text), 0);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(memcmp(back, data, 5), 0);
    bytes_to_hex(text, data, 5, 1);
    EXPECT_STREQ(text, "007F80FFA5");
}

TEST(StrUtil, SixtyFourBitTextForms)
{
    char buf[21];
    // The 20-digit forms zero-pad to the width of UINT64_MAX; a negative value puts its sign in
    // place of a leading digit.
    EXPECT_STREQ(u64_to_str20(5, buf), "00000000000000000005");
    EXPECT_STREQ(u64_to_str20(UINT64_MAX, buf), "18446744073709551615");
    EXPECT_STREQ(s64_to_str20(42, buf), "00000000000000000042");
    EXPECT_STREQ(s64_to_str20(INT64_MIN, buf), "-9223372036854775808");
    EXPECT_STREQ(s64_to_str(INT64_MIN, buf), "-9223372036854775808");
    EXPECT_STREQ(u64_to_str(0, buf), "0");

    // Round trips through padded text show that leading zeros still read as decimal: 0xF writes as
    // ...0015 and reads back as 15, not as octal 13.
    for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{0xF}, uint64_t{0x123456789ABCDEF0}, UINT64_MAX}) {
        EXPECT_EQ(u64_from_str(u64_to_str20(v, buf)), v) << buf;
        EXPECT_EQ(u64_from_str(u64_to_str(v, buf)), v) << buf;
    }
    for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{1234567890123}, INT64_MIN, INT64_MAX}) {
        EXPECT_EQ(s64_from_str(s64_to_str20(v, buf)), v) << buf;
        EXPECT_EQ(s64_from_str(s64_to_str(v, buf)), v) << buf;
    }

    // Parsing skips leading blanks and takes a 0x or 0X prefix as hex. It stops at the first
    // character that is not a digit of the base and returns 0 for null.
    EXPECT_EQ(u64_from_str("0x1F"), 31u);
    EXPECT_EQ(u64_from_str("  0XffZ"), 255u);
    EXPECT_EQ(u64_from_str("12ab"), 12u);
    EXPECT_EQ(u64_from_str(nullptr), 0u);
    EXPECT_EQ(s64_from_str(" +17"), 17);
    EXPECT_EQ(s64_from_str("-0x10"), -16);

    // The low half comes first: u64_make(low, high).
    uint64_t u = u64_make(0x89ABCDEF, 0x01234567);
    EXPECT_EQ(u, 0x0123456789ABCDEFull);
    EXPECT_EQ(u64_get_low(u), 0x89ABCDEFu);
    EXPECT_EQ(u64_get_high(u), 0x01234567u);
    u64_set_high(&u, 0xFFFFFFFF);
    EXPECT_EQ(u, 0xFFFFFFFF89ABCDEFull);
    // Low 0xFFFFFFFF with high -1 sets all bits, which is -1; clearing the low half then leaves -1
    // × 2^32.
    int64_t s = s64_make(0xFFFFFFFF, -1);
    EXPECT_EQ(s, -1);
    s64_set_low(&s, 0);
    EXPECT_EQ(s, -(int64_t{1} << 32));
    EXPECT_EQ(s64_get_high(s), -1);

    EXPECT_STREQ(int8_to_str(-128, buf), "-128");
    EXPECT_STREQ(uint16_to_str(65535, buf), "65535");
    EXPECT_STREQ(long_to_str(INT32_MIN, buf), "-2147483648");
    EXPECT_STREQ(ulong_to_str(UINT32_MAX, buf), "4294967295");
}

TEST(StrUtil, ReadValueFromFile)
{
    // Writes the fixture into the working directory. It holds a key with an empty value, a later
    // Name= line ending in CR LF, and a line of 300 x characters followed by Name=cut.
    std::ofstream("values.txt") << "Name=first\nKeyAtEnd=\nName=second\r\n" << std::string(300, 'x') << "Name=cut\n";
    char out[32] = "unchanged";
    // Code 1 means found, and the CR before the line break is not part of the value.
    EXPECT_EQ(read_value_from_file("values.txt", "Name=", out, sizeof out), 1);
    EXPECT_STREQ(out, "second"); // the last match wins; text beyond 254 characters of a line is not read
    // A key with nothing after it is found and gives an empty value.
    EXPECT_EQ(read_value_from_file("values.txt", "KeyAtEnd=", out, sizeof out), 1);
    EXPECT_STREQ(out, "");
    // A 4-byte output keeps three characters and the terminator.
    EXPECT_EQ(read_value_from_file("values.txt", "Name=", out, 4), 1);
    EXPECT_STREQ(out, "sec");
    // Both a missing key and a missing file give 0.
    EXPECT_EQ(read_value_from_file("values.txt", "Missing", out, sizeof out), 0);
    EXPECT_EQ(read_value_from_file("absent.txt", "Name=", out, sizeof out), 0);
    char big[256];
    EXPECT_EQ(read_value_from_file("values.txt", "Name=", big, sizeof big), 0);
}

TEST(StrUtil, GetNextStringSplitsQuotedTokens)
{
    // The quoted token keeps its comma and adjacent separators give an empty token. After the last
    // token pos becomes null, which ends the loop.
    char text[] = "a,\"b,c\",,d";
    char* pos = text;
    std::vector<std::string> tokens;
    while (char* t = get_next_string(&pos, ","))
        tokens.emplace_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b,c", "", "d"}));
    EXPECT_EQ(pos, nullptr);

    // Text between a closing quote and the separator is refused: null is returned and pos is set
    // to null.
    char bad[] = "\"x\"y,z";
    pos = bad;
    EXPECT_EQ(get_next_string(&pos, ","), nullptr);
    EXPECT_EQ(pos, nullptr);
}

} // namespace

}  // namespace file_str_util_test
