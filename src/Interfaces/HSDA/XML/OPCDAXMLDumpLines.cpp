// Dump lines the real-time and the historical codecs show alike.
#include "Interfaces/HSDA/XML/OPCDAXMLDumpLines.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "runtime/time_str.h"

namespace OPCDAXML {

// Formats into a 256-byte stack buffer first. vsnprintf returns the length the full text needs,
// without the terminator, so only a longer text costs a heap string. A negative result, which is a
// formatting failure, drops the line without any message.
void DumpLine(DumpLineFn line, const char* fmt, ...)
{
    char small[256];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0)
        return;
    // The test is strictly less-than because n equal to 256 means the terminator did not fit and
    // the buffer holds a cut text. For example, a 300-character line gives n = 300, so a 301-byte
    // string is formatted again.
    if (static_cast<size_t>(n) < sizeof small) {
        line(small);
        return;
    }
    // A long value: formatted again into a buffer of its size.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up args, so the list must be started afresh before the second pass.
    va_start(args, fmt);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    va_end(args);
    line(text.c_str());
}

std::string DumpTimeText(int64_t seconds, int32_t microseconds, bool fraction)
{
    // Starts empty so the text stays empty unless format_local_time writes into buf.
    char buf[64] = "";
    format_local_time(seconds, buf, sizeof buf);
    std::string text = buf;
    if (fraction) {
        // Appended in two steps: g++ 12 at -O3 warns falsely on "." + string.
        text += '.';
        // The microseconds are written as a plain decimal without padding: 5 gives ".5" and 250000
        // gives ".250000".
        text += std::to_string(microseconds);
    }
    return text;
}

const char* DumpQualityText(uint32_t field)
{
    switch (field) {
    case 0x00: return "Bad";
    case 0x04: return "Bad - Configuration";
    case 0x08: return "Bad - Not Connected";
    case 0x0C: return "Bad - Device Failure";
    case 0x10: return "Bad - Sensor Failure";
    case 0x14: return "Bad - Last Known Value";
    case 0x18: return "Bad - Comm Failure";
    case 0x1C: return "Bad - Out Of Service";
    case 0x40: return "Uncertain";
    case 0x44: return "Uncertain - Last Usable Value";
    case 0x50: return "Uncertain - Sensor Not Accurate";
    case 0x54: return "Uncertain - EU Exceeded";
    case 0x58: return "Uncertain - Sub Normal";
    case 0xC0: return "Good";
    case 0xD8: return "Good - Local Override";
    // Any field not listed gives null, which DumpQualityFieldLines takes as "write no Quality
    // line".
    default: return nullptr;
    }
}

void DumpValueLines(DumpLineFn line, const char* p, const SimpleValue& value)
{
    // Each line starts with the caller's prefix p, so a nested dump indents by passing a longer
    // prefix. A type outside the seven writes no line at all.
    switch (value.type) {
    case SV_NULL: DumpLine(line, "%sType: Null", p); break;
    case SV_STRING:
        DumpLine(line, "%sType: String", p);
        // Printed through c_str, so the line ends at the string's first NUL byte.
        DumpLine(line, "%sValue: %s", p, value.v.string_value.c_str());
        break;
    case SV_BOOLEAN:
        DumpLine(line, "%sType: Boolean", p);
        DumpLine(line, "%sValue: %s", p, BoolText(value.v.boolean_value));
        break;
    case SV_INT:
        DumpLine(line, "%sType: Int", p);
        DumpLine(line, "%sValue: %" PRId32, p, value.v.int_value);
        break;
    case SV_UNSIGNED:
        DumpLine(line, "%sType: Unsigned", p);
        DumpLine(line, "%sValue: %" PRIu32, p, value.v.unsigned_value);
        break;
    case SV_DOUBLE:
        DumpLine(line, "%sType: Double", p);
        DumpLine(line, "%sValue: %g", p, value.v.double_value);
        break;
    case SV_DATETIME:
        DumpLine(line, "%sType: DateTime", p);
        DumpLine(line, "%sValue: %s", p,
                 DumpTimeText(value.v.date_time_value.time, value.v.date_time_value.microseconds, true).c_str());
        break;
    default: break;
    }
}

void DumpQualityFieldLines(DumpLineFn line, const char* p, uint32_t quality)
{
    // Indexed by the masked limit field, so the four entries must cover every value
    // LIMIT_FIELD_MASK can leave.
    static const char* const limits[] = {"None", "Low", "High", "Constant"};
    if (const char* text = DumpQualityText(quality & QUALITY_FIELD_MASK))
        DumpLine(line, "%sQuality: %s", p, text);
    DumpLine(line, "%sLimits: %s", p, limits[quality & LIMIT_FIELD_MASK]);
}

void DumpVendorQualityLine(DumpLineFn line, const char* p, uint32_t vendorField)
{
    // Printed in upper-case hex: a field of 26 shows as "0x1A".
    if (vendorField != 0)
        DumpLine(line, "%sUser Quality: 0x%" PRIX32, p, vendorField);
}

void DumpReplyBaseLines(DumpLineFn line, const ReplyBase& r, const char* state, DumpTimeRule rule)
{
    DumpLine(line, "    Reply Base:");
    // The rule decides whether a time of 0, or a negative one, counts as absent; a present time is
    // shown with its microseconds.
    if (DumpShows(r.RcvTime, rule))
        DumpLine(line, "      Receive Time: %s", DumpTimeText(r.RcvTime, true).c_str());
    else
        DumpLine(line, "      Receive Time: Not Present");
    if (DumpShows(r.ReplyTime, rule))
        DumpLine(line, "      Reply Time: %s", DumpTimeText(r.ReplyTime, true).c_str());
    else
        DumpLine(line, "      Reply Time: Not Present");
    DumpLine(line, "      Client Req Handle: %s", r.ClientRequestHandle.c_str());
    // The state comes in as text, so each format names its own server states.
    DumpLine(line, "      Server State: %s", state);
}

} // namespace OPCDAXML
