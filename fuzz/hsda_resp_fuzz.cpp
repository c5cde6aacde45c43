// Fuzz target of the real-time data response reader: arbitrary bytes decoded
// as a response body, dumped, written and read again (hsda_fuzz_check.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"
#include "hsda_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool dumping = [] {
        zebCommLogMask |= ZEB_COMM_HSDA_ED_MASK;
        return true;
    }();
    (void)dumping;
    if (size > 1000000)
        return 0;
    // An exact copy, so that any read past the input is caught.
    std::vector<char> input(data, data + size);
    const char* text = input.empty() ? "" : input.data();
    hsda_fuzz::Check<OPCDAXML::HSDAResp>(text, size, OPCDAXML::DecodeHSDAResp, OPCDAXML::CreateHSDARespEncoder,
                                         OPCDAXML::DumpHSDAResp);
    return 0;
}
