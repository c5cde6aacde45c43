// Fuzz target of the bus envelope decoder: arbitrary bytes decoded as an
// envelope. A decoded envelope must describe spans inside the input; it is
// then dumped and encoded again from the decoded record (header, detail and
// body written back unchanged), which must succeed for every category the
// encoder knows and must never write past its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Interfaces/XML/ZEBMessageED.h"

namespace {

void check_span(const char* p, int32_t len, const char* begin, size_t size)
{
    if (p == nullptr) {
        if (len != 0)
            std::abort();
        return;
    }
    if (len < 0 || p < begin || p + len > begin + size)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        ZEBMessageED::RegisterUserFaultCodes({{"E_ACCESS_DENIED", 200}, {"E_UNKNOWNITEMNAME", 216}});
        return true;
    }();
    (void)registered;
    if (size > 1000000)
        return 0;

    // An exact copy, so that any read past the input is caught.
    std::vector<char> input(data, data + size);
    const char* text = input.empty() ? "" : input.data();
    ZEBMessageED::HeaderInfo h;
    if (!ZEBMessageED::DecodeMessage(text, static_cast<int32_t>(size), h))
        return 0;
    check_span(h.header, h.headerLength, text, size);
    check_span(h.detail, h.detailLength, text, size);
    check_span(h.body, h.bodyLength, text, size);

    ZEBMessageED::LogMessageEnvelope(h);

    // Written back: a known category with a known fault code always fits a
    // buffer large enough for the input and the fixed parts around it.
    std::vector<char> out(size * 6 + 400);
    int32_t length = -1;
    const bool ok = ZEBMessageED::EncodeMessage(h, out.data(), static_cast<int32_t>(out.size()), length, nullptr);
    const bool codeKnown = !h.fault || (h.faultCode >= 1 && h.faultCode <= 4) ||
                           ZEBMessageED::FindUserFaultCodeByCode(h.faultCode).has_value();
    if (ok != (h.category >= 1 && h.category <= 6 && codeKnown))
        std::abort();
    if (ok && (length < 0 || static_cast<size_t>(length) >= out.size()))
        std::abort();
    return 0;
}
