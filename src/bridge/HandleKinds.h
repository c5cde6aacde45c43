// The kinds of native handles handed to Java: each kind's register name and
// nominal size, as they appear in the register's lines.
#pragma once

#include <cstdint>

namespace HOLTAR {

struct HandleKind {
    const char* name;
    uint32_t size;
};

namespace Kind {
inline constexpr HandleKind HSDAObject{"HSDAObject", 8};
inline constexpr HandleKind AggregatedHSDA{"DAIS::Server", 4};
inline constexpr HandleKind TSDAObject{"TSDAObject", 8};
inline constexpr HandleKind AggregatedTSDA{"DAIS::HDAServer", 4};
inline constexpr HandleKind ExtendedGDAObject{"ExtendedGDAObject", 36};
inline constexpr HandleKind Session{"SessionSP", 8};
inline constexpr HandleKind Manager{"ManagerSP", 8};
inline constexpr HandleKind DescriptionIterator{"ResourceDescriptionIteratorSP", 8};
inline constexpr HandleKind DescriptionSequenceIterator{"ResourceDescriptionSequenceIteratorSP", 8};
inline constexpr HandleKind ConnErrorHandler{"ClientConnErrorHandlerImpl", 40};
inline constexpr HandleKind ConnRestoreHandler{"ClientConnRestoreHandlerImpl", 40};
inline constexpr HandleKind CallBackJNI{"CallBackJNI", 40};
inline constexpr HandleKind CallBackHOLTAR{"CallBackHOLTAR", 40};
// A session's group home and value I/O home: registered with their session
// by the first call that asks for them, released with it; no bytes counted.
inline constexpr HandleKind GroupHome{"Group::Home", 0};
inline constexpr HandleKind ValueIOHome{"ValueIO::Home", 0};
}  // namespace Kind

// The kind a server-object method expects for its aggregated flag.
inline const HandleKind& HSDAKind(bool aggregated)
{
    return aggregated ? Kind::AggregatedHSDA : Kind::HSDAObject;
}
inline const HandleKind& TSDAKind(bool aggregated)
{
    return aggregated ? Kind::AggregatedTSDA : Kind::TSDAObject;
}

// The handle of an address (the full 64-bit address) and back.
inline int64_t HandleOf(const void* address)
{
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(address));
}
inline const void* AddressOf(int64_t handle)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(handle));
}

}  // namespace HOLTAR
