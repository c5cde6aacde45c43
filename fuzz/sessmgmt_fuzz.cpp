// Fuzz target of the session-management decoders: arbitrary bytes decoded as
// a request and as a reply. A decoded record is dumped and written again,
// which must succeed; what was written must decode, and writing that again
// must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/XML/SessManagement/ZEBSessManagementEDImpl.h"

namespace {

using namespace ZEBSessManagementED;

template <class Encoder, class Record> std::string Write(const Record& record, size_t inputSize)
{
    // Escaping at most sextuples a character; the fixed parts stay far below the margin.
    std::vector<char> buf(inputSize * 8 + 65536);
    TAVREL::QvExtensions::BufferEncoder enc(buf.data(), static_cast<int32_t>(buf.size()));
    Encoder body(record);
    try {
        body.Encode(enc);
    } catch (const std::runtime_error&) {
        std::abort(); // a decoded record that cannot be written
    }
    enc.Close();
    return std::string(buf.data(), static_cast<size_t>(enc.GetLength()));
}

template <class Record, class Encoder>
void Check(const char* text, size_t size, bool (*decode)(const char*, int32_t, Record&), void (*dump)(const Record&))
{
    Record record;
    if (!decode(text, static_cast<int32_t>(size), record))
        return;
    dump(record);
    const std::string first = Write<Encoder>(record, size);
    Record again;
    if (!decode(first.data(), static_cast<int32_t>(first.size()), again))
        std::abort();
    if (Write<Encoder>(again, size) != first)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool dumping = [] {
        zebCommLogMask |= ZEB_COMM_SESS_ED_MASK;
        return true;
    }();
    (void)dumping;
    if (size > 1000000)
        return 0;

    // An exact copy, so that any read past the input is caught.
    std::vector<char> input(data, data + size);
    const char* text = input.empty() ? "" : input.data();
    Check<SessMgtReq, ZEBSessManagementReqEncoder>(text, size, DecodeSessMgtRequest, DumpSessMgtReq);
    Check<SessMgtReply, ZEBSessManagementReplyEncoder>(text, size, DecodeSessMgtReply, DumpSessMgtReply);
    return 0;
}
