// Shared check of the real-time data message fuzz targets: a decoded record
// is dumped and written again; what was written must decode, and writing that
// again must give the same bytes. A record the writer refuses with its limit
// error (a text beyond the writer's limits once escaped, a time without a
// text form) is only decoded and dumped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

template <class Record, class Decode, class MakeEncoder>
void Check(const char* text, size_t size, Decode decode, MakeEncoder makeEncoder, void (*dump)(const Record&))
{
    Record record;
    if (!decode(text, static_cast<int32_t>(size), record))
        return;
    dump(record);
    std::string first;
    if (record.type == 0 || !Write(*makeEncoder(record), size, first))
        return;
    Record again;
    if (!decode(first.data(), static_cast<int32_t>(first.size()), again) || again.type != record.type)
        std::abort();
    std::string second;
    if (!Write(*makeEncoder(again), size, second) || first != second)
        std::abort();
}

} // namespace hsda_fuzz
