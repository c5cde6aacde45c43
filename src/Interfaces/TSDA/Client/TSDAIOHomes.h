// The value and item-attribute I/O homes of a historical session: the
// synchronous reads, updates and deletes, each one request to the server
// waited for on the caller's thread. The asynchronous and playback forms are
// refused ("Function not supported").
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "Interfaces/TSDA/Client/TSDASyncOnlyHome.h"
#include "Interfaces/TSDA/XML/OPCHDAXML.h"

namespace TSDAClient {
namespace HDA {

// Forward declarations are enough, because the homes only hold a pointer to the session and take
// refs by reference.
class TSDASessionImpl;
class RequestItemRefs;

// "Function not supported"
extern const char* const kNotSupportedText;

namespace ValueIO {

// SyncOnlyHome supplies the refused asynchronous and playback methods; this class adds the
// synchronous reads, updates and deletes.
class HomeImpl final : public SyncOnlyHome {
public:
    // The session must outlive this home; the home never deletes it.
    explicit HomeImpl(TSDASessionImpl* session) : m_session(session) {}
    // Returns the session this home sends its requests through.
    TSDASessionImpl* Session() const { return m_session; }

    // SyncRead
    std::shared_ptr<DAIS::HDA::ValueIO::TimeSeries> sync_read_raw(const DAIS::HDA::TimeInterval& interval,
                                                                  uint32_t numValues, bool bounds,
                                                                  const std::vector<int64_t>& serverHandles,
                                                                  std::vector<DAIS::ItemError>& errors) override;
    // Like sync_read_raw, this returns the time series and reports per-item failures through the
    // errors out parameter instead of throwing.
    std::shared_ptr<DAIS::HDA::ValueIO::TimeSeries> sync_read_processed(const DAIS::HDA::TimeInterval& interval,
                                                                        const DateTime& resampleInterval,
                                                                        const DAIS::HDA::ValueIO::ProcessedRefs& refs,
                                                                        std::vector<DAIS::ItemError>& errors) override;
    std::shared_ptr<DAIS::HDA::ValueIO::TimeSeries> sync_read_at_time(const DAIS::HDA::Times& times,
                                                                      const std::vector<int64_t>& serverHandles,
                                                                      std::vector<DAIS::ItemError>& errors) override;
    // Returns null, so no extension home is offered.
    void* extension_home() override { return nullptr; }

    // SyncUpdate
    std::shared_ptr<std::vector<DAIS::ItemError>> sync_insert(const DAIS::HDA::ValueIO::Updates& updates) override;
    // Each update form returns its per-item errors in a new shared vector rather than through an
    // out parameter.
    std::shared_ptr<std::vector<DAIS::ItemError>> sync_replace(const DAIS::HDA::ValueIO::Updates& updates) override;
    std::shared_ptr<std::vector<DAIS::ItemError>>
    sync_insert_replace(const DAIS::HDA::ValueIO::Updates& updates) override;
    // Deletes the raw values in the interval for each handle; per-item errors come back in the
    // returned vector.
    std::shared_ptr<std::vector<DAIS::ItemError>> sync_delete_raw(const DAIS::HDA::TimeInterval& interval,
                                                                  const std::vector<int64_t>& serverHandles) override;
    std::shared_ptr<std::vector<DAIS::ItemError>>
    sync_delete_at_time(const DAIS::HDA::Times& times, const std::vector<int64_t>& serverHandles) override;

private:
    // The time series of the answer's items, errors appended.
    std::shared_ptr<DAIS::HDA::ValueIO::TimeSeries> ProcessReadResponse(const OPCHDAXML::ReadResp& body,
                                                                        const RequestItemRefs& refs,
                                                                        std::vector<DAIS::ItemError>& errors);
    // Adds one error entry for each failed item in the reply, matched through the refs of the
    // request.
    void ProcessUpdateResponse(const OPCHDAXML::ReadResp& body, const RequestItemRefs& refs,
                               std::vector<DAIS::ItemError>& errors);
    // Insert (12), Replace (13) or InsertReplace (14).
    std::shared_ptr<std::vector<DAIS::ItemError>> Update(int16_t type, const char* name,
                                                         const DAIS::HDA::ValueIO::Updates& updates);

    TSDASessionImpl* m_session; // not owned: the session owns this home
};

} // namespace ValueIO

namespace ItemAttributeIO {

// Derives directly from the DAIS attribute home; only the synchronous read is served.
class HomeImpl final : public DAIS::HDA::ItemAttributeIO::Home {
public:
    // The session must outlive this home; the home never deletes it.
    explicit HomeImpl(TSDASessionImpl* session) : m_session(session) {}
    TSDASessionImpl* Session() const { return m_session; }

    // Reads several attributes of a single item, identified by its server handle, over the
    // interval; per-attribute failures go into errors.
    std::shared_ptr<std::vector<DAIS::HDA::ItemAttributeIO::TimeSeriesItem>>
    sync_read_attribute(const DAIS::HDA::TimeInterval& interval, int64_t serverHandle,
                        const std::vector<uint32_t>& attributeIds,
                        std::vector<DAIS::HDA::ItemAttributeIO::ItemAttributeError>& errors) override;
    // Refused.
    uint64_t async_read_attribute(const DAIS::HDA::TimeInterval&, int64_t, const std::vector<uint32_t>&,
                                  uint64_t) override;

private:
    // Fills the result and the errors from the reply, matched through the refs of the request.
    void ProcessReadResponse(const OPCHDAXML::ReadResp& body, const RequestItemRefs& refs,
                             std::vector<DAIS::HDA::ItemAttributeIO::TimeSeriesItem>& result,
                             std::vector<DAIS::HDA::ItemAttributeIO::ItemAttributeError>& errors);

    TSDASessionImpl* m_session; // not owned: the session owns this home
};

} // namespace ItemAttributeIO

} // namespace HDA
} // namespace TSDAClient
