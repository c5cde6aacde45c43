/*
 * Reads one integer from an ini-style file by scanning it line by line. Each line is trimmed, and
 * blank lines or lines starting with ';' are skipped. A bracketed line decides whether the lines
 * after it belong to the wanted section. The first key=value line inside a matching section whose
 * key matches gives the result. Sections with the same name are all searched, in file order, until
 * the key is found.
 */
#include "platform/profile.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace os {
namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool same_text(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Decimal with an optional sign; stops at the first non-digit; saturates
// instead of overflowing.
int32_t parse_int(std::string_view s)
{
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Clamping at 2^31 keeps the accumulator bounded yet still lets "-2147483648" come out
        // exact; "+5000000000" clamps to 2^31, then to INT32_MAX (2147483647) at the end, and
        // "12ab" gives 12.
        if (value > INT64_C(0x80000000))
            value = INT64_C(0x80000000);
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t profile_get_int(const char* section, const char* key, int32_t defaultValue, const char* path)
{
    if (section == nullptr || key == nullptr || path == nullptr)
        return defaultValue;
    std::ifstream in(path);
    if (!in)
        return defaultValue;
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view text = trim(line);
        if (text.empty() || text.front() == ';')
            continue;
        if (text.front() == '[') {
            const size_t close = text.find(']');
            // A header without ']' ends the current section without starting one; "[ Main ]"
            // compares as "Main".
            inSection = close != std::string_view::npos && same_text(trim(text.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection)
            continue;
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos || !same_text(trim(text.substr(0, eq)), key))
            continue;
        return parse_int(trim(text.substr(eq + 1)));
    }
    return defaultValue;
}

}  // namespace os
