// String helpers shared by the runtime libraries.
#include "runtime/str_util.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/slog.h"

// Source name passed to slog for messages logged here.
static const char* const thisFileName = __FILE__;

// ---------------------------------------------------------------- bounded copies
int strncat_safe(char* dest, const char* src, size_t maxLen)
{
    if (dest == nullptr || src == nullptr)
        return 1;
    // maxLen bounds the whole text, not what is appended: dest "ab", maxLen 4 and src "xyz" give
    // "abxy", so dest needs maxLen + 1 bytes. Truncation still returns 0; only null arguments or a
    // dest already maxLen long return 1.
    size_t cur = strlen(dest);
    if (cur >= maxLen)
        return 1;
    size_t room = maxLen - cur;
    size_t n = strnlen(src, room);
    memcpy(dest + cur, src, n);
    dest[cur + n] = '\0';
    return 0;
}

char* strncpy_term(char* dest, const char* src, size_t n)
{
    // Copies at most n characters of src (none when null), then terminates both after the copy and
    // at dest[n], so dest needs n + 1 bytes; returns the terminator after the copied text.
    size_t len = src == nullptr ? 0 : strnlen(src, n);
    if (len > 0)
        memcpy(dest, src, len);
    dest[len] = '\0';
    dest[n] = '\0';
    return dest + len;
}

const char* text_find_n(const char* text, const char* pattern, size_t n)
{
    if (text == nullptr || pattern == nullptr)
        return nullptr;
    size_t patLen = strlen(pattern);
    if (patLen == 0)
        return text;
    // A match must end within the first n characters: for "abcdef" and "cd", n 3 finds nothing
    // while n 4 returns text + 2. An empty pattern matches at text itself.
    for (size_t i = 0; text[i] != '\0' && i + patLen <= n; ++i) {
        if (strncmp(text + i, pattern, patLen) == 0)
            return text + i;
    }
    return nullptr;
}

bool text_is_blank(const char* text)
{
    // Null is not blank; an empty text is.
    if (text == nullptr)
        return false;
    for (; *text != '\0'; ++text) {
        if (!isspace(static_cast<unsigned char>(*text)))
            return false;
    }
    return true;
}

bool text_equals_nocase(const char* a, const char* b)
{
    // Folds only ASCII A-Z, so other letters must match exactly; both pointers must be non-null,
    // and the final test makes a mere prefix unequal.
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// ---------------------------------------------------------------- hex
int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hex_to_u32(const char* text, size_t n, uint32_t* value)
{
    // Accepts 1 to 8 hex digits with no prefix or blanks; *value is written only on success.
    if (text == nullptr || n == 0 || n > 8)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = hex_digit_value(text[i]);
        if (d < 0)
            return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

int hex_to_bytes(uint8_t* buf, uint32_t* count, uint32_t maxBytes, const char* text)
{
    uint32_t n = 0;
    int high = -1; // pending first digit of a pair
    int rc = 0;
    if (text == nullptr || buf == nullptr) {
        rc = 1;
    } else {
        // White space is skipped anywhere, even between the two digits of a byte: "0a 1B" and "0
        // a1b" both give 0A 1B.
        for (const char* p = text; *p != '\0'; ++p) {
            if (isspace(static_cast<unsigned char>(*p)))
                continue;
            int v = hex_digit_value(*p);
            if (v < 0) {
                rc = 1;
                break;
            }
            if (high < 0) {
                high = v;
                continue;
            }
            // A further full pair beyond maxBytes fails, leaving the first maxBytes bytes in buf.
            if (n >= maxBytes) {
                rc = 1;
                break;
            }
            buf[n++] = static_cast<uint8_t>((high << 4) | v);
            high = -1;
        }
        if (rc == 0 && high >= 0)
            rc = 1; // odd number of digits
    }
    // count gets the bytes written even on failure: "abc" stores one byte, then fails for the odd
    // digit.
    if (count != nullptr)
        *count = n;
    return rc;
}

void bytes_to_hex(char* buf, const uint8_t* bytes, uint32_t count, int noBlank)
{
    static const char digits[] = "0123456789ABCDEF";
    char* out = buf;
    for (uint32_t i = 0; i < count; ++i) {
        // Only noBlank equal to 1 drops the blanks; buf needs 3 * count bytes with blanks (at
        // least 1) or 2 * count + 1 without, and count 0 gives "".
        if (i > 0 && noBlank != 1)
            *out++ = ' ';
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0xF];
    }
    *out = '\0';
}

// ---------------------------------------------------------------- files and tokens
int read_value_from_file(const char* path, const char* key, char* dest, size_t destSize)
{
    // destSize must be 1..255 so the value fits the line buffer; the result is 1 when some line
    // holds key.
    if (path == nullptr || *path == '\0' || key == nullptr || *key == '\0' || dest == nullptr || destSize == 0 ||
        destSize >= 256)
        return 0;
    FILE* fp = fopen(path, "r");
    if (fp == nullptr)
        return 0;
    int found = 0;
    size_t keyLen = strlen(key);
    char line[256]; // at most 254 characters, the line break and the terminator
    while (fgets(line, 255, fp) != nullptr) {
        size_t len = strlen(line);
        bool complete = len > 0 && line[len - 1] == '\n';
        if (!complete && !feof(fp)) {
            // Overlong line: skip its rest so it is not read as lines of its own.
            int c;
            while ((c = fgetc(fp)) != EOF && c != '\n') {
            }
        }
        // LF and CR LF endings are both stripped before matching.
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
            line[--len] = '\0';
        // key may stand anywhere in a line and the value is all that follows its first occurrence;
        // each later matching line overwrites dest, so the last one wins.
        const char* hit = strstr(line, key);
        if (hit != nullptr) {
            strncpy_term(dest, hit + keyLen, destSize - 1);
            found = 1;
        }
    }
    fclose(fp);
    return found;
}

char* get_next_string(char** pos, const char* delimiters)
{
    // Splits *pos in place, writing terminators into the text, and advances *pos past each token;
    // *pos becomes null once the text is used up or a quoted token is malformed. Example: "a,b"
    // with "," yields "a", then "b", then null.
    if (pos == nullptr || *pos == nullptr || delimiters == nullptr)
        return nullptr;
    char* p = *pos;
    if (*p == '\0') {
        *pos = nullptr;
        return nullptr;
    }
    // A token starting with a double quote runs to the next one, keeping delimiters inside it;
    // after the closing quote only a delimiter or the end is allowed.
    if (*p == '"') {
        char* start = p + 1;
        char* end = strchr(start, '"');
        if (end == nullptr) {
            *pos = nullptr; // no closing quote: nothing more to split
            return nullptr;
        }
        char after = end[1];
        if (after == '\0') {
            *end = '\0';
            *pos = end + 1;
            return start;
        }
        if (strchr(delimiters, after) == nullptr) {
            slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__,
                 "get_next_string ERROR: '%c' after ending quote. Expecting delimiter.", after);
            *pos = nullptr;
            return nullptr;
        }
        *end = '\0';
        *pos = end + 2;
        return start;
    }
    char* delim = strpbrk(p, delimiters);
    // With no delimiter left, *pos points at the terminator, so the next call returns null and
    // clears *pos.
    if (delim == nullptr) {
        *pos = p + strlen(p);
    } else {
        *delim = '\0';
        *pos = delim + 1;
    }
    return p;
}

// ---------------------------------------------------------------- text to number
static bool rest_is_space(const char* p)
{
    for (; *p != '\0'; ++p) {
        if (!isspace(static_cast<unsigned char>(*p)))
            return false;
    }
    return true;
}

// Parses a signed decimal within [lo, hi]. value receives the result clamped to
// the range (as a 32-bit conversion would saturate). True on success.
static bool parse_signed(const char* text, int64_t lo, int64_t hi, int64_t* value)
{
    *value = 0;
    if (text == nullptr)
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    // strtoll skips leading white space and rest_is_space allows trailing white space; a value
    // beyond [lo, hi] still yields the clamped value, e.g. "3000000000" for 32 bits gives
    // INT32_MAX and false.
    bool ok = end != text && errno != ERANGE && rest_is_space(end);
    if (v < lo) {
        v = lo;
        ok = false;
    } else if (v > hi) {
        v = hi;
        ok = false;
    }
    *value = v;
    return ok;
}

// Parses an unsigned decimal up to hi; any '-' fails.
static bool parse_unsigned(const char* text, uint64_t hi, uint64_t* value)
{
    *value = 0;
    // Any '-' fails, because strtoull would accept a negative text and return its wrapped value.
    if (text == nullptr || strchr(text, '-') != nullptr)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (end == text || errno == ERANGE || v > hi || !rest_is_space(end))
        return false;
    *value = v;
    return true;
}

int text_to_long(const char* text, int32_t* out)
{
    int64_t v;
    // Unlike the other converters, *out is written even on failure, with the clamped value or 0.
    bool ok = parse_signed(text, INT32_MIN, INT32_MAX, &v);
    *out = static_cast<int32_t>(v);
    return ok ? 0 : 1;
}

int text_to_ulong(const char* text, uint32_t* out)
{
    uint64_t v;
    if (!parse_unsigned(text, UINT32_MAX, &v))
        return 1;
    *out = static_cast<uint32_t>(v);
    return 0;
}

template <class T> static int text_to_signed(const char* text, T* out, int64_t lo, int64_t hi)
{
    int64_t v;
    if (!parse_signed(text, lo, hi, &v))
        return 1;
    *out = static_cast<T>(v);
    return 0;
}

template <class T> static int text_to_unsigned(const char* text, T* out, uint64_t hi)
{
    uint64_t v;
    if (!parse_unsigned(text, hi, &v))
        return 1;
    *out = static_cast<T>(v);
    return 0;
}

int text_to_int(const char* text, int* out)
{
    return text_to_signed(text, out, INT32_MIN, INT32_MAX);
}

int text_to_int32(const char* text, int32_t* out)
{
    return text_to_signed(text, out, INT32_MIN, INT32_MAX);
}

int text_to_uint(const char* text, unsigned* out)
{
    uint32_t v;
    if (text_to_ulong(text, &v) != 0)
        return 1;
    *out = v;
    return 0;
}

int text_to_uint32(const char* text, uint32_t* out)
{
    return text_to_ulong(text, out);
}

int text_to_int16(const char* text, int16_t* out)
{
    return text_to_signed(text, out, INT16_MIN, INT16_MAX);
}

int text_to_uint16(const char* text, uint16_t* out)
{
    return text_to_unsigned(text, out, UINT16_MAX);
}

int text_to_int8(const char* text, int8_t* out)
{
    return text_to_signed(text, out, INT8_MIN, INT8_MAX);
}

int text_to_uint8(const char* text, uint8_t* out)
{
    return text_to_unsigned(text, out, UINT8_MAX);
}

// Decimal floating point only: no "inf", "nan" or hex forms.
static bool parse_double(const char* text, double* value)
{
    if (text == nullptr)
        return false;
    char* end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (end == text || !rest_is_space(end))
        return false;
    bool digit = false;
    // Every character before end must be a digit, sign, point, exponent letter or white space,
    // which rules out "inf", "nan" and hex forms; at least one digit is needed.
    for (const char* p = text; p < end; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E' && !isspace(static_cast<unsigned char>(c)))
            return false;
    }
    if (!digit)
        return false;
    if (errno == ERANGE && std::isinf(v))
        return false; // overflow; an underflow to (nearly) zero is accepted
    *value = v;
    return true;
}

int text_to_float(const char* text, float* out)
{
    double v;
    // Beyond the largest finite float the text fails rather than becoming infinity.
    if (!parse_double(text, &v) || std::fabs(v) > 3.4028235e38)
        return 1;
    *out = static_cast<float>(v);
    return 0;
}

int text_to_double(const char* text, double* out)
{
    double v;
    if (!parse_double(text, &v))
        return 1;
    *out = v;
    return 0;
}

// ---------------------------------------------------------------- number to text
template <class T> static char* int_text(T value, char* buf)
{
    // buf needs 21 bytes: the longest values, UINT64_MAX and INT64_MIN, take 20 characters plus
    // the terminator.
    auto res = std::to_chars(buf, buf + 21, value);
    *res.ptr = '\0';
    return buf;
}

char* int8_to_str(int8_t value, char* buf)
{
    return int_text(static_cast<int>(value), buf);
}

char* uint8_to_str(uint8_t value, char* buf)
{
    return int_text(static_cast<unsigned>(value), buf);
}

char* int16_to_str(int16_t value, char* buf)
{
    return int_text(static_cast<int>(value), buf);
}

char* uint16_to_str(uint16_t value, char* buf)
{
    return int_text(static_cast<unsigned>(value), buf);
}

char* int32_to_str(int32_t value, char* buf)
{
    return int_text(value, buf);
}

char* uint32_to_str(uint32_t value, char* buf)
{
    return int_text(value, buf);
}

char* long_to_str(int32_t value, char* buf)
{
    return int_text(value, buf);
}

char* ulong_to_str(uint32_t value, char* buf)
{
    return int_text(value, buf);
}

char* int_to_str(int value, char* buf)
{
    return int_text(value, buf);
}

char* uint_to_str(unsigned value, char* buf)
{
    return int_text(value, buf);
}

// ---------------------------------------------------------------- 64-bit values
uint64_t u64_make(uint32_t low, uint32_t high)
{
    return (static_cast<uint64_t>(high) << 32) | low;
}

int64_t s64_make(uint32_t low, int32_t high)
{
    // Reinterprets the 64-bit pattern, so high -1 with low 0xFFFFFFFF gives -1.
    return static_cast<int64_t>(u64_make(low, static_cast<uint32_t>(high)));
}

uint32_t u64_get_low(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

uint32_t u64_get_high(uint64_t value)
{
    return static_cast<uint32_t>(value >> 32);
}

uint32_t s64_get_low(int64_t value)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(value));
}

int32_t s64_get_high(int64_t value)
{
    // Shifts the unsigned pattern and reinterprets the top half, keeping its sign bit.
    return static_cast<int32_t>(static_cast<uint64_t>(value) >> 32);
}

void u64_set_low(uint64_t* value, uint32_t low)
{
    *value = u64_make(low, u64_get_high(*value));
}

void u64_set_high(uint64_t* value, uint32_t high)
{
    *value = u64_make(u64_get_low(*value), high);
}

void s64_set_low(int64_t* value, uint32_t low)
{
    *value = s64_make(low, s64_get_high(*value));
}

void s64_set_high(int64_t* value, int32_t high)
{
    *value = s64_make(s64_get_low(*value), high);
}

// Digits behind any white space and sign; wraps modulo 2^64 like the shifts it stands for.
static uint64_t u64_digits(const char* p)
{
    uint64_t v = 0;
    // A 0x or 0X prefix selects hex, otherwise decimal; reading stops at the first non-digit, and
    // no digits gives 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (p += 2; hex_digit_value(*p) >= 0; ++p)
            v = (v << 4) | static_cast<uint64_t>(hex_digit_value(*p));
    } else {
        for (; *p >= '0' && *p <= '9'; ++p)
            v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    return v;
}

static const char* skip_space(const char* p)
{
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

uint64_t u64_from_str(const char* text)
{
    if (text == nullptr)
        return 0;
    return u64_digits(skip_space(text));
}

int64_t s64_from_str(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = skip_space(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint64_t mag = u64_digits(p);
    // Negates in unsigned arithmetic, so "-9223372036854775808" gives INT64_MIN and "-0x10" gives
    // -16.
    return static_cast<int64_t>(negative ? (~mag + 1) : mag);
}

// Writes the lowest `width` decimal digits of value with leading zeros.
static void fixed_digits(uint64_t value, char* buf, int width)
{
    // Fills from the right, dropping any digits beyond width; buf needs width + 1 bytes.
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    buf[width] = '\0';
}

char* u64_to_str20(uint64_t value, char* buf)
{
    // UINT64_MAX has exactly 20 digits, so nothing is dropped; buf needs 21 bytes.
    fixed_digits(value, buf, 20);
    return buf;
}

static uint64_t magnitude(int64_t value)
{
    uint64_t u = static_cast<uint64_t>(value);
    // ~u + 1 is two's complement negation in unsigned arithmetic, valid for INT64_MIN too.
    return value < 0 ? ~u + 1 : u;
}

char* s64_to_str20(int64_t value, char* buf)
{
    // The first character is the sign, '-' or '0', followed by 19 digits: -42 gives
    // "-0000000000000000042"; buf needs 21 bytes.
    buf[0] = value < 0 ? '-' : '0';
    fixed_digits(magnitude(value), buf + 1, 19);
    return buf;
}

char* u64_to_str(uint64_t value, char* buf)
{
    return int_text(value, buf);
}

char* s64_to_str(int64_t value, char* buf)
{
    return int_text(value, buf);
}
