/*
 * Formats item states as single log lines and writes them to the bridge's flow log. dumpItemStates
 * checks the flow bit once, then builds each line through ItemStateLine. That line joins a
 * length-bounded value text, both quality words with their class names and the time stamp in UTC.
 */
#include "bridge/ItemStateDump.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "bridge/JNILog.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

// A value text longer than this is cut (at a character boundary), so that a
// long string value cannot overrun the log's line buffer.
constexpr size_t DUMP_VALUE_TEXT_MAX = 1000;

std::string BoundedValueText(const SimpleValue& value)
{
    std::string text = GDA::DAFDescriptions::CSimpleValue(value).ToString();
    if (text.size() <= DUMP_VALUE_TEXT_MAX)
        return text;
    // Steps back off UTF-8 continuation bytes so no character is split: if byte 1000 continues a
    // character starting at byte 998, the cut moves to 998 and that whole character is dropped.
    size_t cut = DUMP_VALUE_TEXT_MAX;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a UTF-8 sequence
    text.resize(cut);
    return text;
}

std::string TimeText(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    char buf[64];
    // A time gmtime_r cannot break down, or text too long for the buffer, gives the placeholder;
    // %x and %X follow the current locale.
    if (gmtime_r(&t, &tm) == nullptr || std::strftime(buf, sizeof buf, "%x %X UTC", &tm) == 0)
        return "-unknown timestamp-";
    return buf;
}

}  // namespace

const char* QualityClassName(uint32_t quality)
{
    static const char* const NAMES[] = {"BAD", "UNCERTAIN", "N/A!!", "GOOD"};
    // Bits 6-7 index the table: 0xC0 gives GOOD, 0x40 UNCERTAIN, 0x00 BAD.
    return NAMES[(quality >> 6) & 0x3u];
}

std::string ItemStateLine(size_t position, size_t count, const DAIS::DataAccess::IO::ItemState& state)
{
    const std::string value = BoundedValueText(state.value);
    const std::string time = TimeText(state.time_stamp.time);
    const uint32_t opc = state.dais_quality.opc_quality;
    const uint32_t user = state.dais_quality.user_quality;
    // Leaves 256 bytes beyond the two variable texts for the fixed text and numbers.
    std::string line(value.size() + time.size() + 256, '\0');
    const int n = std::snprintf(line.data(), line.size(),
                                "[%u/%u] Client handle: 0x%" PRIx64 "; Value: '%s'; Quality: OPC = 0x%" PRIx32
                                "(%" PRIu32 ") = %s, User = 0x%" PRIx32 "(%" PRIu32 ") = %s; Timestamp: %" PRIu64
                                ":%" PRIu32 " = %s",
                                static_cast<unsigned>(position), static_cast<unsigned>(count), state.client_handle,
                                value.c_str(), opc, opc, QualityClassName(opc), user, user, QualityClassName(user),
                                static_cast<uint64_t>(state.time_stamp.time),
                                static_cast<uint32_t>(state.time_stamp.microseconds), time.c_str());
    // snprintf reports the length it wanted, so the size is capped at the buffer less its
    // terminator; a negative result leaves an empty line.
    line.resize(n > 0 ? std::min(static_cast<size_t>(n), line.size() - 1) : 0);
    return line;
}

void dumpItemStates(const std::vector<DAIS::DataAccess::IO::ItemState>& states)
{
    // Checked once here so no line is formatted while flow logging is off.
    if ((JNILogMask.load(std::memory_order_relaxed) & JNI_LOG_FLOW_MASK) == 0)
        return;
    for (size_t i = 0; i < states.size(); ++i)
        JNI_LOG_FLOW("%s", ItemStateLine(i + 1, states.size(), states[i]).c_str());
}

}  // namespace HOLTAR
