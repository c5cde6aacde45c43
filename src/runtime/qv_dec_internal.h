// Helpers shared by the XML reader's scanner and its getters: the error
// record, the log macros and the scanner's character classes. Only the
// reader's own files include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/qv_dec.h"
#include "runtime/slog.h"

namespace qv_dec_internal {

// ---------------------------------------------------------------- small helpers
inline bool can_continue(const QV_DEC_CTRL* ctrl)
{
    return ctrl->errCode == QV_PARSING_OK || ctrl->errCode == QV_CONVERSION_ERROR;
}

// Records an error. The first error that stops the parse is kept: a later
// one never overwrites it (a conversion error may be replaced).
inline void set_error(QV_DEC_CTRL* ctrl, int32_t code)
{
    if (can_continue(ctrl))
        ctrl->errCode = code;
}

#define QV_LOG_DEC_(...) SLOG_BIT(QvLogMask, QV_LOG_DEC_MASK, QV_LOG_DEC, __VA_ARGS__)
#define QV_LOG_FLOW_(...) SLOG_BIT(QvLogMask, QV_LOG_FLOW_MASK, QV_LOG_FLOW, __VA_ARGS__)
#define QV_LOG_ERR_(...) SLOG_BIT(QvLogMask, QV_LOG_ERR_MASK, QV_LOG_ERR, __VA_ARGS__)
#define QV_LOG_NERR_(...) SLOG_BIT(QvLogMask, QV_LOG_NERR_MASK, QV_LOG_NERR, __VA_ARGS__)

// Character classes of the scanner.
enum : uint8_t {
    C_TAG_END = 0x1,  // ends a start-tag name: '>', ' ', '/', '\n', '\t', '\r'
    C_ETAG_END = 0x2, // ends an end-tag name: '>' and white space
    C_ATTR_END = 0x4, // ends an attribute name: '=', ' ', '>'
    C_DROP = 0x8,     // dropped inside attribute names and values: '\t', '\n', '\r'
    C_SPACE = 0x10,   // white space
    C_VALUE = 0x20,   // needs a look inside attribute values: quotes, '&' and the dropped characters
    C_ANAME = 0x40,   // needs a look inside attribute names: C_ATTR_END, C_DROP and ':'
};

struct CharClass {
    uint8_t c[256];
    constexpr CharClass() : c{}
    {
        for (unsigned char ch : {'>', ' ', '/', '\n', '\t', '\r'})
            c[ch] |= C_TAG_END;
        for (unsigned char ch : {'>', ' ', '\n', '\t', '\r'})
            c[ch] |= C_ETAG_END;
        for (unsigned char ch : {'=', ' ', '>'})
            c[ch] |= C_ATTR_END;
        for (unsigned char ch : {'\t', '\n', '\r'})
            c[ch] |= C_DROP;
        for (unsigned char ch : {' ', '\t', '\n', '\r'})
            c[ch] |= C_SPACE;
        for (unsigned char ch : {'"', '\'', '&', '\t', '\n', '\r'})
            c[ch] |= C_VALUE;
        for (unsigned char ch : {'=', ' ', '>', '\t', '\n', '\r', ':'})
            c[ch] |= C_ANAME;
    }
};
inline constexpr CharClass charClass;

inline bool is(char ch, uint8_t cls)
{
    return (charClass.c[static_cast<unsigned char>(ch)] & cls) != 0;
}

inline const char* skip_space(const char* p, const char* end)
{
    while (p < end && is(*p, C_SPACE))
        ++p;
    return p;
}

// Whether two terminated names are equal. Names are short: comparing them in
// line costs less than a library call per element and attribute.
inline bool same_name(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (*a == '\0')
            return true;
    }
}

// Whether any of the eight bytes of w is below n (n at most 128): lets the
// scanner pass eight plain characters with one test. Exact for "any"; which
// byte it was is found one by one.
inline bool any_byte_below(uint64_t w, unsigned n)
{
    constexpr uint64_t ones = 0x0101010101010101ULL;
    return ((w - ones * n) & ~w & (ones * 0x80)) != 0;
}

inline bool starts_with(const char* p, const char* end, const char* lit, size_t n)
{
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, lit, n) == 0;
}

// Replaces the five predefined entities; dest may equal source. Returns the
// length written.
size_t decode_entities(char* dest, const char* src, size_t n);

} // namespace qv_dec_internal
