// The item-attribute I/O home of an aggregated historical session: the
// attribute read of one item goes to the remote TSDA server that serves it,
// through a temporary remote item registered for the one call. Stateless
// between calls; runs on the caller's thread and blocks for the remote read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"

namespace TSDAClient {
namespace HDA {

class AggregatedSessionImpl;

namespace ItemAttributeIO {

class AgAttributeIOHomeImpl final : public DAIS::HDA::ItemAttributeIO::Home {
public:
    // session: the owning session, which outlives its homes.
    explicit AgAttributeIOHomeImpl(AggregatedSessionImpl* session) : m_session(session) {}

    // Registers the item on one live path of its remote server with the
    // caller's client handle, reads it there with the caller's interval,
    // attribute ids and errors list, and removes it again whatever the read
    // did; the remote result comes back unchanged (its series and errors
    // carry the caller's client handle). Fails with InvalidServerHandle
    // "Invalid Server Handle" for a handle without remote server (nothing
    // sent), InvalidServerHandle "Session Create failed" when the item cannot
    // be registered remotely (no live path included), InvalidArgument
    // "Session item_attribute_home failed" when the remote home cannot be
    // had; a failed remote read's exception passes unchanged.
    std::shared_ptr<std::vector<DAIS::HDA::ItemAttributeIO::TimeSeriesItem>>
    sync_read_attribute(const DAIS::HDA::TimeInterval& interval, int64_t serverHandle,
                        const std::vector<uint32_t>& attributeIds,
                        std::vector<DAIS::HDA::ItemAttributeIO::ItemAttributeError>& errors) override;

    // Refused: ZEB::GeneralError "Function not supported".
    uint64_t async_read_attribute(const DAIS::HDA::TimeInterval& interval, int64_t serverHandle,
                                  const std::vector<uint32_t>& attributeIds, uint64_t transactionId) override;

private:
    AggregatedSessionImpl* const m_session; // not owned
};

} // namespace ItemAttributeIO
} // namespace HDA
} // namespace TSDAClient
