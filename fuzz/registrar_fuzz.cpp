// Fuzz target of the registrar decoders: arbitrary bytes decoded as a
// registrar request and as a registrar reply. A decoded record is dumped and
// written again, which must succeed (every value a decoder accepts is
// writable, but for a name beyond the attribute limit once escaped); what was
// written must decode, and writing that again must give the same bytes
// (except for times the XML time reader cannot read back).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarDec.h"
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"

namespace {

using namespace ZEBRegistrarED;

// The written body; false when the writer refused the record with the
// encoder's limit error, which only a record that may hit a limit may get.
bool Write(ZEBMessageED::ZEBBodyEncoder& body, size_t inputSize, bool mayHitLimit, std::string& out)
{
    // Escaping at most sextuples a character, and the optional parts a
    // writer always adds stay far below the margin.
    std::vector<char> buf(inputSize * 8 + 65536);
    TAVREL::QvExtensions::BufferEncoder enc(buf.data(), static_cast<int32_t>(buf.size()));
    try {
        body.Encode(enc);
    } catch (const TAVREL::QvExtensions::EncoderError& e) {
        if (!mayHitLimit || e.GetErrorCode() != QV_ENC_ERROR)
            std::abort();
        return false;
    } catch (const std::runtime_error&) {
        std::abort(); // a decoded record that cannot be written
    }
    enc.Close();
    out.assign(buf.data(), static_cast<size_t>(enc.GetLength()));
    return true;
}

// The reader takes raw markup characters in attribute values that the writer
// escapes, so a FindName's name read near the reader's limit may be too long
// to write back.
bool MayHitLimit(const RegistrarReq& r)
{
    return r.primitive == PrimFindName;
}

bool MayHitLimit(const RegistrarReply&)
{
    return false;
}

// The XML time reader has a calendar of its own (no February 29 in the year
// 4000, nothing before 1970), so a time outside these bounds does not read
// back as written; records holding one are only written once.
constexpr int64_t firstUnstableTime = 64065686400; // 4000-02-29T00:00:00Z

bool TimesReadBack(const ServiceInfo& s)
{
    for (int64_t t : {s.creationTime, s.lastUpdateTime}) {
        if (t < 0 || t >= firstUnstableTime)
            return false;
    }
    return true;
}

bool TimesReadBack(const RegistrarReq& r)
{
    return TimesReadBack(r.registerService) && TimesReadBack(r.registerClientService) &&
           TimesReadBack(r.deregisterClientService);
}

bool TimesReadBack(const RegistrarReply& r)
{
    for (const ServiceInfo& s : r.services) {
        if (!TimesReadBack(s))
            return false;
    }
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
    if (!Write(*makeEncoder(record), size, MayHitLimit(record), first) || !TimesReadBack(record))
        return;
    Record again;
    if (!decode(first.data(), static_cast<int32_t>(first.size()), again))
        std::abort();
    std::string second;
    if (!Write(*makeEncoder(again), size, false, second) || first != second)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool dumping = [] {
        zebCommLogMask |= ZEB_COMM_REG_ED_MASK;
        return true;
    }();
    (void)dumping;
    if (size > 1000000)
        return 0;

    // An exact copy, so that any read past the input is caught.
    std::vector<char> input(data, data + size);
    const char* text = input.empty() ? "" : input.data();
    Check<RegistrarReq>(text, size, DecodeRegistrarRequest, CreateRegistrarReqEncoder, DumpRegistrarRequest);
    Check<RegistrarReply>(text, size, DecodeRegistrarReply, CreateRegistrarReplyEncoder, DumpRegistrarReply);
    return 0;
}
