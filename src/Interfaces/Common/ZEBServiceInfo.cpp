// Service and client records: the text form of a service id.
#include "Interfaces/Common/ZEBServiceInfo.h"

#include <cinttypes>
#include <cstdio>

namespace ZEBRegistrar {
namespace RegistrationServices {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One separator character, then a hexadecimal number of at least one digit
// that fits 32 bits. Advances pos past what was read; false leaves word alone.
bool ReadWord(const std::string& text, size_t& pos, uint32_t& word)
{
    if (pos >= text.size())
        return false;
    ++pos; // the separator, whatever it is
    uint64_t value = 0;
    size_t digits = 0;
    while (pos < text.size()) {
        const int d = HexDigit(text[pos]);
        if (d < 0)
            break;
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > UINT32_MAX)
            return false;
        ++pos;
        ++digits;
    }
    if (digits == 0)
        return false;
    word = static_cast<uint32_t>(value);
    return true;
}

} // namespace

void GUSID::FromString(const std::string& text)
{
    if (text.empty()) {
        Clear();
        return;
    }
    size_t pos = 0;
    for (uint32_t* word : {&w4, &w3, &w2, &w1}) {
        if (!ReadWord(text, pos, *word))
            return;
    }
}

std::string GUSID::ToString() const
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08" PRIX32 "-%08" PRIX32 "-%08" PRIX32 "-%08" PRIX32 "}", w4, w3, w2, w1);
    return buf;
}

} // namespace RegistrationServices
} // namespace ZEBRegistrar
