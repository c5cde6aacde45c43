// Fuzz target of the text conversions between the library (UTF-8) and the
// Java VM (UTF-16), which need no VM: the input read as UTF-8 and, its bytes
// paired, as UTF-16. What comes out must be valid in the other encoding,
// every unit or byte of the input accounted for, and a text without
// replacements must come back as it went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/TextCodec.h"

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Valid UTF-16: every surrogate paired.
bool ValidUtf16(const std::u16string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i])) {
            if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1]))
                return false;
            ++i;
        } else if (IsLowSurrogate(text[i])) {
            return false;
        }
    }
    return true;
}

// Valid UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF): the
// number of characters, or -1.
long Utf8Characters(const std::string& text)
{
    long count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t n;
        uint32_t c;
        if (b < 0x80) {
            n = 1;
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            n = 2;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            n = 3;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            n = 4;
            c = b & 0x07;
        } else {
            return -1;
        }
        if (i + n > text.size())
            return -1;
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80)
                return -1;
            c = (c << 6) | (t & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return -1;
        i += n;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // UTF-8 in: valid UTF-16 out, no longer than the input in units, and back
    // unchanged when nothing was replaced.
    const std::u16string wide = HOLTAR::Utf8ToUtf16(bytes);
    if (!ValidUtf16(wide) || wide.size() > size)
        std::abort();
    const std::string narrow = HOLTAR::Utf16ToUtf8(wide.data(), wide.size());
    if (Utf8Characters(narrow) < 0)
        std::abort();
    if (wide.find(u'\xFFFD') == std::u16string::npos && narrow != bytes)
        std::abort();

    // UTF-16 in: valid UTF-8 out, one character for each pair or lone unit,
    // and back unchanged when nothing was replaced.
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const std::string utf8 = HOLTAR::Utf16ToUtf8(units.data(), units.size());
    const long characters = Utf8Characters(utf8);
    if (characters < 0 || static_cast<size_t>(characters) > units.size() ||
        static_cast<size_t>(characters) * 2 < units.size())
        std::abort();
    const std::u16string back = HOLTAR::Utf8ToUtf16(utf8);
    if (ValidUtf16(units) && back != units)
        std::abort();
    return 0;
}
