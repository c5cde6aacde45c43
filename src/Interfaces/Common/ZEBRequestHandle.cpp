#include "Interfaces/Common/ZEBRequestHandle.h"

#include <cinttypes>
#include <cstdio>

namespace ZEB {

std::string FormatRequestHandle(int32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIX32, static_cast<uint32_t>(id));
    return text;
}

bool ParseRequestHandle(std::string_view text, int32_t& id)
{
    if (text.empty() || text.size() > 8)
        return false;
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else
            return false;
        value = value * 16u + digit;
    }
    if (value == 0 || value > 0x7FFFFFFFu)
        return false;
    id = static_cast<int32_t>(value);
    return true;
}

} // namespace ZEB
