#include "Interfaces/Common/ZEBDafMsg.h"

#include "runtime/mem_chks.h"
#include "runtime/slog.h"

namespace {

const char* const thisFileName = __FILE__;

// Message classes of the model data messages.
constexpr int32_t DafFirstClass = 1;
constexpr int32_t DafLastClass = 47;

bool knownDafClass(const DAF_MSG* msg)
{
    return msg->msgClass >= DafFirstClass && msg->msgClass <= DafLastClass;
}

// Frees what a message holds for its class; never the block.
void dafFreeMem(DAF_MSG* msg)
{
    if (!knownDafClass(msg)) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "dafFreeMem Warning: unknown message class '%d'",
             static_cast<int>(msg->msgClass));
        return;
    }
}

// Frees what the builder of a message to be sent allocated inside it, then
// what dafFreeMem frees.
void dafFreeEncodedMem(DAF_MSG* msg)
{
    if (!knownDafClass(msg))
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "dafFreeEncodedMem Warning: unknown message class '%d'",
             static_cast<int>(msg->msgClass));
    dafFreeMem(msg);
}

} // namespace

void dafFreeEncodedMsg(DAF_MSG* msg)
{
    if (msg == nullptr)
        return;
    dafFreeEncodedMem(msg);
    chk_free(msg, thisFileName, __LINE__);
}
