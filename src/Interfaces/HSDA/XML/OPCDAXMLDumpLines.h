// Dump lines the real-time and the historical codecs show alike: a simple
// value, a quality's OPC DA part, request options, a reply base and OPC
// errors, and the texts of times. Each codec passes its own line writer, so
// that its dump keeps its log's rule (the real-time dump writes every line once
// it has begun, the historical one checks its bit on every line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/HSDA/XML/OPCDAXML.h"

namespace OPCDAXML {

// Writes one finished continuation line of a dump.
using DumpLineFn = void (*)(const char* text);

// Formats a line and hands it to the writer.
void DumpLine(DumpLineFn line, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The local time "%m-%d-%Y %H:%M:%S" of the seconds, with ".microseconds" when
// fraction is set; empty when it does not convert.
std::string DumpTimeText(int64_t seconds, int32_t microseconds, bool fraction);
inline std::string DumpTimeText(const qv_date_time& t, bool fraction)
{
    return DumpTimeText(t.date_time, t.microseconds, fraction);
}

// The dump's words for an OPC DA quality (quality word & 0xFC); null for a
// value without them.
const char* DumpQualityText(uint32_t field);

// When a dump shows a time: the real-time dumps show every time but 0, the
// historical ones only times after 1970-01-01T00:00:00.
enum class DumpTimeRule { NonZero, Positive };
inline bool DumpShows(const qv_date_time& t, DumpTimeRule rule)
{
    return rule == DumpTimeRule::NonZero ? t.date_time != 0 : t.date_time > 0;
}

// "<prefix>Type: ..." then, but for null, "<prefix>Value: ..."; nothing for a
// type outside the seven.
void DumpValueLines(DumpLineFn line, const char* prefix, const SimpleValue& value);

// "<prefix>Quality: ..." (when the quality field has words) and
// "<prefix>Limits: ..." of a quality word's low byte.
void DumpQualityFieldLines(DumpLineFn line, const char* prefix, uint32_t quality);

// "<prefix>User Quality: 0x..." when the vendor field is set.
void DumpVendorQualityLine(DumpLineFn line, const char* prefix, uint32_t vendorField);

// "    Reply Base:" and its four lines; state is the server state's text.
void DumpReplyBaseLines(DumpLineFn line, const ReplyBase& base, const char* state, DumpTimeRule rule);

// "    Request Options:" and its seven lines (either format's options).
template <class Options> void DumpOptionLines(DumpLineFn line, const Options& o, DumpTimeRule rule)
{
    DumpLine(line, "    Request Options:");
    DumpLine(line, "      Return Error Text: %s", BoolText(o.ReturnErrorText));
    DumpLine(line, "      Return Diagnostic Info: %s", BoolText(o.ReturnDiagnosticInfo));
    DumpLine(line, "      Return Item Time: %s", BoolText(o.ReturnItemTime));
    DumpLine(line, "      Return Item Path: %s", BoolText(o.ReturnItemPath));
    DumpLine(line, "      Return Item Name: %s", BoolText(o.ReturnItemName));
    if (DumpShows(o.RequestDeadline, rule))
        DumpLine(line, "      Req Deadline: %s", DumpTimeText(o.RequestDeadline, false).c_str());
    else
        DumpLine(line, "      Req Deadline: not present");
    DumpLine(line, "      Client Req Handle: %s", o.ClientRequestHandle.c_str());
}

// "    OPC Errors:" and two lines under "      OPC Error:" for each (either
// format's errors, named by its result codes).
template <class Error>
void DumpErrorLines(DumpLineFn line, const std::vector<Error>& errors, const char* (*idName)(int16_t))
{
    DumpLine(line, "    OPC Errors:");
    for (const auto& e : errors) {
        DumpLine(line, "      OPC Error:");
        DumpLine(line, "        Text: %s", e.Text.c_str());
        DumpLine(line, "        ID: %s", idName(e.ID));
    }
}

} // namespace OPCDAXML
