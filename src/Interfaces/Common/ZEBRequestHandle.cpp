/*
 * Writes request ids as fixed-width hexadecimal handles and reads them back, refusing zero and
 * values above the largest int32_t.
 */
#include "Interfaces/Common/ZEBRequestHandle.h"

#include <cinttypes>
#include <cstdio>

#include "runtime/str_util.h"

namespace ZEB {

const char* const kReplyDecodeErrorText = "Reply Decode Error";

std::string FormatRequestHandle(int32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIX32, static_cast<uint32_t>(id));
    return text;
}

bool ParseRequestHandle(std::string_view text, int32_t& id)
{
    uint32_t value = 0;
    // 80000000 and above would turn negative through the cast, so they fail here.
    if (!hex_to_u32(text.data(), text.size(), &value) || value == 0 || value > 0x7FFFFFFFu)
        return false;
    id = static_cast<int32_t>(value);
    return true;
}

} // namespace ZEB
