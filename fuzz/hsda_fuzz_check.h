// Shared check of the real-time data message fuzz targets: a decoded record
// is dumped and written again; what was written must decode, and writing that
// again must give the same bytes. A record the writer refuses with its limit
// error (a text beyond the writer's limits once escaped, a time without a
// text form) is only decoded and dumped; one holding a time the XML time
// reader does not read back as written, or read from an input holding a NUL
// byte (no XML character: the reader keeps it in element text, the writer
// ends the text there), is written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"
#include "runtime/qv_enc.h"

namespace hsda_fuzz {

// The written body; false when the writer refused the record with its limit error.
inline bool Write(ZEBMessageED::ZEBBodyEncoder& body, size_t inputSize, std::string& out)
{
    // Escaping at most sextuples a character, and a number or a time written
    // again stays within the margin.
    std::vector<char> buf(inputSize * 8 + 65536);
    TAVREL::QvExtensions::BufferEncoder enc(buf.data(), static_cast<int32_t>(buf.size()));
    try {
        body.Encode(enc);
    } catch (const TAVREL::QvExtensions::EncoderError& e) {
        if (e.GetErrorCode() != QV_ENC_ERROR)
            std::abort();
        return false;
    } catch (const std::runtime_error&) {
        std::abort(); // a decoded record that cannot be written
    }
    enc.Close();
    out.assign(buf.data(), static_cast<size_t>(enc.GetLength()));
    return true;
}

// The XML time reader has a calendar of its own (no February 29 in the year
// 4000, nothing before 1970), so a time outside these bounds does not read
// back as written.
constexpr int64_t kFirstUnstableTime = 64065686400; // 4000-02-29T00:00:00Z

inline bool Stable(int64_t t) { return t >= 0 && t < kFirstUnstableTime; }
inline bool Stable(const qv_date_time& t) { return Stable(t.date_time); }
inline bool Stable(const SimpleValue& v) { return v.type != SV_DATETIME || Stable(v.v.date_time_value.time); }
inline bool Stable(const OPCDAXML::ItemValue& i) { return Stable(i.Timestamp) && Stable(i.Value); }
inline bool Stable(const OPCDAXML::ItemProperty& p) { return Stable(p.Value); }
inline bool Stable(const OPCDAXML::ReplyBase& b) { return Stable(b.RcvTime) && Stable(b.ReplyTime); }
bool Stable(const OPCDAXML::BrowseElement& e);
bool Stable(const OPCDAXML::PropertyReplyList& l);
bool Stable(const OPCDAXML::SubPolledRefreshReplyItemList& l);

template <class T> bool AllStable(const std::vector<T>& list)
{
    for (const T& entry : list)
        if (!Stable(entry))
            return false;
    return true;
}

inline bool Stable(const OPCDAXML::BrowseElement& e) { return AllStable(e.Properties); }
inline bool Stable(const OPCDAXML::PropertyReplyList& l) { return AllStable(l.Properties); }
inline bool Stable(const OPCDAXML::SubPolledRefreshReplyItemList& l) { return AllStable(l.Items); }

inline bool TimesReadBack(const HSDAReq& r)
{
    return AllStable(r.Write.Items) && Stable(r.SubPolledRefresh.HoldTime);
}

inline bool TimesReadBack(const HSDAResp& r)
{
    return Stable(r.GetStatus.Result) && Stable(r.GetStatus.StartTime) && Stable(r.Read.Result) &&
           AllStable(r.Read.Items) && Stable(r.Write.Result) && AllStable(r.Write.Items) &&
           Stable(r.Subscribe.Result) && AllStable(r.Subscribe.Items) && Stable(r.SubPolledRefresh.Result) &&
           AllStable(r.SubPolledRefresh.ReplyLists) && Stable(r.Browse.Result) && AllStable(r.Browse.Elements) &&
           Stable(r.GetProperties.Result) && AllStable(r.GetProperties.PropertyLists);
}

template <class Record, class Decode, class MakeEncoder>
void Check(const char* text, size_t size, Decode decode, MakeEncoder makeEncoder, void (*dump)(const Record&))
{
    Record record;
    if (!decode(text, static_cast<int32_t>(size), record))
        return;
    dump(record);
    std::string first;
    if (record.type == 0 || !Write(*makeEncoder(record), size, first) || !TimesReadBack(record) ||
        std::memchr(text, '\0', size) != nullptr)
        return;
    Record again;
    if (!decode(first.data(), static_cast<int32_t>(first.size()), again) || again.type != record.type)
        std::abort();
    std::string second;
    if (!Write(*makeEncoder(again), size, second) || first != second)
        std::abort();
}

} // namespace hsda_fuzz
