// Resource identifier.
#include "Interfaces/GDA/Client/ResourceID.h"

#include <cinttypes>
#include <cstdio>

#include "runtime/str_util.h"

namespace GDA {
namespace DAFIdentifiers {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads one hexadecimal number at pos: leading white space skipped, then at
// most maxDigits digits (0: no limit). An over-long number keeps its low 32
// bits, so leading zeros never matter. False when no digit stands there.
bool ReadHex(const std::string& text, size_t& pos, size_t maxDigits, uint32_t& out)
{
    // White space may also stand between the groups of the plain form, so "00000001 00000002"
    // reads the same as "0000000100000002".
    while (pos < text.size() && IsSpace(text[pos]))
        ++pos;
    uint32_t value = 0;
    size_t digits = 0;
    while (pos < text.size() && (maxDigits == 0 || digits < maxDigits)) {
        int d = hex_digit_value(text[pos]);
        if (d < 0)
            break;
        // Each digit shifts the earlier ones four bits up; past eight digits the top ones fall
        // off, so "1FFFFFFFF" reads as FFFFFFFF.
        value = (value << 4) | static_cast<uint32_t>(d);
        ++digits;
        ++pos;
    }
    // On failure out is left as it was, which keeps the caller's word at zero; pos has already
    // moved past any white space.
    if (digits == 0)
        return false;
    out = value;
    return true;
}

// The high word supplies the upper 32 bits, the reverse of Split below.
uint64_t Join(const Word64& w) { return (static_cast<uint64_t>(w.high) << 32) | w.low; }

void Split(uint64_t v, Word64& w)
{
    w.low = static_cast<uint32_t>(v);
    w.high = static_cast<uint32_t>(v >> 32);
}

}  // namespace

bool Equals(const ResourceID& a, const ResourceID& b)
{
    return a.container.low == b.container.low && a.container.high == b.container.high &&
           a.fragment.low == b.fragment.low && a.fragment.high == b.fragment.high;
}

bool Less(const ResourceID& a, const ResourceID& b)
{
    if (a.container.high != b.container.high)
        return a.container.high < b.container.high;
    if (a.container.low != b.container.low)
        return a.container.low < b.container.low;
    if (a.fragment.high != b.fragment.high)
        return a.fragment.high < b.fragment.high;
    return a.fragment.low < b.fragment.low;
}

CResourceID::CResourceID(const std::string& text)
{
    // Words in text order: the high word of container comes first, as ToString and ToHexString
    // write them.
    uint32_t* words[4] = {&container.high, &container.low, &fragment.high, &fragment.low};
    size_t pos = 0;
    if (!text.empty() && text[0] == '{') {
        // Each number follows one separator character, which is not examined.
        for (uint32_t* word : words) {
            if (pos >= text.size())
                return;
            // The opening brace counts as the separator before the first number; a missing digit
            // after any separator stops parsing with the earlier words already set.
            ++pos;
            if (!ReadHex(text, pos, 0, *word))
                return;
        }
        return;
    }
    // Each group takes at most eight digits, so the 32-digit text of ToHexString splits into four
    // words: "00000001000000020000000300000004" gives container high 1, low 2, fragment high 3,
    // low 4.
    for (uint32_t* word : words) {
        if (!ReadHex(text, pos, 8, *word))
            return;
    }
}

CResourceID& CResourceID::operator=(const ResourceID& other)
{
    ResourceID::operator=(other);
    return *this;
}

CResourceID& CResourceID::operator=(const uint8_t* bytes)
{
    FromBytes(bytes);
    return *this;
}

void CResourceID::FromBytes(const uint8_t* bytes)
{
    uint64_t c = 0;
    uint64_t f = 0;
    // Most significant byte first: bytes[0] becomes the top byte of container and bytes[8] the top
    // byte of fragment; bytes must hold at least 16.
    for (int i = 0; i < 8; ++i) {
        c = (c << 8) | bytes[i];
        f = (f << 8) | bytes[8 + i];
    }
    Split(c, container);
    Split(f, fragment);
}

void CResourceID::ToBytes(uint8_t* bytes) const
{
    uint64_t c = Join(container);
    uint64_t f = Join(fragment);
    // Filled from the last byte backwards, each step taking the low byte and shifting it away,
    // which mirrors FromBytes.
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<uint8_t>(c);
        bytes[8 + i] = static_cast<uint8_t>(f);
        c >>= 8;
        f >>= 8;
    }
}

bool CResourceID::IsNull() const
{
    return container.low == 0 && container.high == 0 && fragment.low == 0 && fragment.high == 0;
}

std::string CResourceID::ToString() const
{
    char buf[48];
    // Every word is padded to eight upper-case digits, so the text is always 37 characters and
    // fits the buffer.
    std::snprintf(buf, sizeof buf, "{%08" PRIX32 "-%08" PRIX32 "-%08" PRIX32 "-%08" PRIX32 "}", container.high,
                  container.low, fragment.high, fragment.low);
    return buf;
}

std::string CResourceID::ToHexString() const
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08" PRIX32 "%08" PRIX32 "%08" PRIX32 "%08" PRIX32, container.high, container.low,
                  fragment.high, fragment.low);
    return buf;
}

}  // namespace DAFIdentifiers
}  // namespace GDA
