// A value I/O home that offers only the synchronous forms: every operation
// of the asynchronous read and update interfaces and of playback is refused
// with ZEB::GeneralError "Function not supported". The bases of the homes
// that read and write on the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"

namespace TSDAClient {
namespace HDA {
namespace ValueIO {

class SyncOnlyHome : public DAIS::HDA::ValueIO::Home {
public:
    uint64_t async_read_raw(const DAIS::HDA::TimeInterval&, uint32_t, bool, const std::vector<int64_t>&,
                            uint64_t) override;
    uint64_t async_read_processed(const DAIS::HDA::TimeInterval&, const DateTime&,
                                  const DAIS::HDA::ValueIO::ProcessedRefs&, uint64_t) override;
    uint64_t async_read_at_time(const DAIS::HDA::Times&, const std::vector<int64_t>&, uint64_t) override;
    uint64_t async_advise_raw(const DateTime&, const DateTime&, const std::vector<int64_t>&, uint64_t) override;
    uint64_t async_advise_processed(const DateTime&, const DateTime&, const DAIS::HDA::ValueIO::ProcessedRefs&,
                                    uint64_t) override;
    uint64_t async_insert(const DAIS::HDA::ValueIO::Updates&, uint64_t) override;
    uint64_t async_replace(const DAIS::HDA::ValueIO::Updates&, uint64_t) override;
    uint64_t async_insert_replace(const DAIS::HDA::ValueIO::Updates&, uint64_t) override;
    uint64_t async_delete_raw(const DAIS::HDA::TimeInterval&, const std::vector<int64_t>&, uint64_t) override;
    uint64_t async_delete_at_time(const DAIS::HDA::Times&, const std::vector<int64_t>&, uint64_t) override;
    uint64_t playback_raw(const DAIS::HDA::TimeInterval&, uint32_t, const DateTime&, const DateTime&,
                          const std::vector<int64_t>&, uint64_t) override;
    uint64_t playback_processed(const DAIS::HDA::TimeInterval&, const DateTime&, uint32_t, const DateTime&,
                                const DAIS::HDA::ValueIO::ProcessedRefs&, uint64_t) override;
};

} // namespace ValueIO
} // namespace HDA
} // namespace TSDAClient
