// Fuzz target of the historical response reader: arbitrary bytes decoded as the
// answer of a historical server. A record that decoded is dumped and written
// again (which reads every text and list it holds); the sanitizers catch any read outside
// the input or the record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLDec.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLEnc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool dumping = [] {
        zebCommLogMask |= ZEB_COMM_TSDA_ED_MASK;
        return true;
    }();
    (void)dumping;
    if (size > 1000000)
        return 0;
    // An exact copy, so that any read past the input is caught.
    std::vector<char> input(data, data + size);
    OPCHDAResp record;
    if (!OPCHDAXML::DecodeTSDAResp(input.empty() ? nullptr : input.data(), static_cast<int32_t>(size), record))
        return 0;
    OPCHDAXML::DumpTSDAResp(record);
    std::vector<char> out(size * 4 + 65536);
    try {
        TAVREL::QvExtensions::BufferEncoder enc(out.data(), static_cast<int32_t>(out.size()));
        OPCHDAXML::CreateOPCHDARespEncoder(record)->Encode(enc);
        enc.Close();
    } catch (const TAVREL::QvExtensions::EncoderError&) {
        // A decoded value the writer refuses (an attribute over its limit) is no fault of the reader.
    }
    return 0;
}
