// The value I/O home of an aggregated historical session. Each synchronous
// read or update is split by remote server: every handle (or update) of the
// caller is traced to the remote server of its item, the positions are
// grouped per remote server in the order of each group's first position,
// each group is registered as temporary items on one live path of its
// remote server, read or written there with one call, and the answers are
// translated back to the caller's handles and merged. The temporary items
// are removed again on every path out of a group, a failure included.
//
// Positions that reach no remote server get error 9 "Inavlid Mapped Tag";
// positions of a remote server without a connected path get error 8
// "Internal Server Error: Server not in Valid State". Reads put these in the
// caller's error list, updates in the returned one. The asynchronous and
// playback forms are refused ("Function not supported").
//
// Threads: no state between calls and no lock of its own; calls run on the
// caller's thread and block for the remote calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/TSDA/Client/TSDASyncOnlyHome.h"

namespace TSDAClient {
namespace HDA {

class AggregatedSessionImpl;

namespace ValueIO {

class AggregatedValueIOImpl final : public SyncOnlyHome {
public:
    // The owning session; not owned (the session owns its home).
    explicit AggregatedValueIOImpl(AggregatedSessionImpl* session) : m_session(session) {}

    // What a read hands to the common processing. Fields a read kind does
    // not use refer to empty defaults.
    struct SyncReadArgs {
        int32_t syncReadArgType; // 0 raw, 1 processed, 2 at time
        std::vector<DAIS::ItemError>& errors;
        const DateTime& resampleInterval;           // processed
        const DAIS::HDA::Times& times;              // at time
        const std::vector<uint32_t>& aggregateIds;  // processed: one per handle
        const std::vector<int64_t>& serverHandles;  // the caller's, in request order
        const DAIS::HDA::TimeInterval& interval;    // raw and processed
        bool bounds;                                // raw
        uint32_t numValues;                         // raw
    };

    // --- SyncRead: the caller's error list is cleared first; the series
    // lists one group's items after the other's, each with the caller's
    // client handle.
    std::shared_ptr<DAIS::HDA::ValueIO::TimeSeries> sync_read_raw(const DAIS::HDA::TimeInterval& interval,
                                                                  uint32_t numValues, bool bounds,
                                                                  const std::vector<int64_t>& serverHandles,
                                                                  std::vector<DAIS::ItemError>& errors) override;
    // Each position's aggregate id is passed on unchanged (the remote server checks it).
    std::shared_ptr<DAIS::HDA::ValueIO::TimeSeries> sync_read_processed(const DAIS::HDA::TimeInterval& interval,
                                                                        const DateTime& resampleInterval,
                                                                        const DAIS::HDA::ValueIO::ProcessedRefs& refs,
                                                                        std::vector<DAIS::ItemError>& errors) override;
    std::shared_ptr<DAIS::HDA::ValueIO::TimeSeries> sync_read_at_time(const DAIS::HDA::Times& times,
                                                                      const std::vector<int64_t>& serverHandles,
                                                                      std::vector<DAIS::ItemError>& errors) override;
    void* extension_home() override { return nullptr; }

    // --- SyncUpdate: the errors of every position, translated.
    std::shared_ptr<std::vector<DAIS::ItemError>> sync_insert(const DAIS::HDA::ValueIO::Updates& updates) override;
    std::shared_ptr<std::vector<DAIS::ItemError>> sync_replace(const DAIS::HDA::ValueIO::Updates& updates) override;
    std::shared_ptr<std::vector<DAIS::ItemError>>
    sync_insert_replace(const DAIS::HDA::ValueIO::Updates& updates) override;
    std::shared_ptr<std::vector<DAIS::ItemError>> sync_delete_raw(const DAIS::HDA::TimeInterval& interval,
                                                                  const std::vector<int64_t>& serverHandles) override;
    std::shared_ptr<std::vector<DAIS::ItemError>>
    sync_delete_at_time(const DAIS::HDA::Times& times, const std::vector<int64_t>& serverHandles) override;

    AggregatedSessionImpl* GetSessionImpl() const { return m_session; }

    // The caller's server handle at a position: kinds 1 and 2 (deletes) take
    // it from the handles, 3 to 5 (insert, replace, insert-replace) from the
    // update; any other kind gives 0, as does a position out of range.
    static int64_t SetServerHandle(int32_t kind, size_t position, const DAIS::HDA::ValueIO::Updates& updates,
                                   const std::vector<int64_t>& handles);

private:
    std::shared_ptr<DAIS::HDA::ValueIO::TimeSeries> SyncReadCommonProcessing(SyncReadArgs& args);
    // kind: 1 delete raw, 2 delete at time, 3 insert, 4 replace, 5 insert-replace.
    std::shared_ptr<std::vector<DAIS::ItemError>> SyncCommonUpdateProcessing(
        int32_t kind, const char* name, const DAIS::HDA::TimeInterval& interval, const DAIS::HDA::Times& times,
        const std::vector<int64_t>& handles, const DAIS::HDA::ValueIO::Updates& updates);

    AggregatedSessionImpl* const m_session;
};

} // namespace ValueIO
} // namespace HDA
} // namespace TSDAClient
