// Library texts are UTF-8, the VM's strings UTF-16: the two conversions,
// each turning what is not valid in its input into U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace HOLTAR {

// UTF-8 to UTF-16: each byte that does not start or continue a valid,
// shortest-form sequence of a scalar value becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 to standard UTF-8 (a character outside the basic plane as one 4-byte
// sequence, NUL as one byte); an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* text, size_t length);

}  // namespace HOLTAR
