// Fuzz target of the model data message reader: arbitrary bytes decoded as a
// ZebDafMsg document. Whatever the reader returns, the record it hands over
// is dumped (which reads every array entry and text it holds), written again
// when it decoded whole, and released; the sanitizers and the leak checker
// catch any read or write outside the record and any block left behind.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/XML/dafdec.h"
#include "Interfaces/GDA/XML/dafenc.h"
#include "Interfaces/GDA/XML/daflog.h"
#include "runtime/qv_enc.h"

namespace {

bool carriesFilter(int32_t msgClass)
{
    return msgClass == DAF_DReqGetFilteredExtentValues || msgClass == DAF_DReqGetFilteredRelatedValues ||
           msgClass == DAF_DReqGetFilteredDescendentValues || msgClass == DAF_DReqGetJoinValues;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool dumping = [] {
        zebCommLogMask |= ZEB_COMM_GDA_ED_MASK;
        return true;
    }();
    (void)dumping;
    if (size > 1000000)
        return 0;

    // An exact copy, so that any read past the input is caught.
    std::vector<char> input(data, data + size);
    DAF_MSG* msg = nullptr;
    const int rc = dafDecodeMsg(&msg, static_cast<int32_t>(size), input.empty() ? nullptr : input.data());
    if (msg == nullptr)
        return 0;
    dafLogMsg(msg);
    if (rc == 0) {
        std::vector<char> out(size * 8 + 65536);
        QV_ENC_CTRL ctrl;
        qv_init_encode(&ctrl, out.data(), static_cast<int32_t>(out.size()));
        try {
            dafEncodeMsg(msg, &ctrl);
        } catch (const std::runtime_error&) {
            // Only a filter tree may refuse to be written: the reader keeps an
            // operator with no child or more than two, which the writer refuses.
            if (!carriesFilter(msg->msgClass))
                __builtin_trap();
        }
    }
    dafFreeMsg(msg);
    return 0;
}
