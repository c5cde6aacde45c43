#include "Interfaces/Common/ZEBCommon.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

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

namespace ZEB {

void ReportException(const char* prefix, const std::exception& e) noexcept
{
    if ((zebGenLogMask & ZEB_GEN_NERR_MASK) == 0)
        return;
    try {
        const char* const mangled = typeid(e).name();
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                         std::free);
        const char* const typeName = status == 0 && demangled ? demangled.get() : mangled;
        // One entry: no other thread's line comes between its three lines.
        SLOG_LOCK();
        slog(sLogCtrl, ZEB_GEN_NERR, thisFileName, __LINE__, "%s", prefix != nullptr ? prefix : "");
        slogc(sLogCtrl, "  Exception Type: %s", typeName);
        slogc(sLogCtrl, "  Reason: %s", e.what());
        SLOG_UNLOCK();
    } catch (...) {
        // A report never raises.
    }
}

} // namespace ZEB
