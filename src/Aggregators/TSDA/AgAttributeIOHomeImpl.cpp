#include "Aggregators/TSDA/AgAttributeIOHomeImpl.h"

#include <stdexcept>

#include "Aggregators/Mapped/MappedTag.h"
#include "Aggregators/TSDA/AgRemServer.h"
#include "Aggregators/TSDA/AggregatedSessionImpl.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "runtime/sev_method_trace.h"
#include "runtime/slog.h"

namespace TSDAClient {
namespace HDA {
namespace ItemAttributeIO {

namespace {

const char thisFileName[] = "AgAttributeIOHomeImpl";

using DAIS::HDA::ItemAttributeIO::InvalidArgument;
using DAIS::HDA::ItemAttributeIO::InvalidServerHandle;

// The temporary remote item of one read: removed when the read ends, however
// it ends, on the path it was registered on (items exist only on the session
// of the path that made them). What the removal reports is dropped.
class TemporaryRemoteItem {
public:
    TemporaryRemoteItem(RemServer& path, int64_t handle) : m_path(path), m_handle(handle) {}
    ~TemporaryRemoteItem()
    {
        try {
            std::vector<DAIS::ItemError> errors;
            m_path.remove({m_handle}, errors);
        } catch (const std::exception& e) {
            TSDAAG_ERR_LOG("sync_read_attribute: could not remove the temporary remote item: %s", e.what());
        } catch (...) {
            TSDAAG_ERR_LOG("sync_read_attribute: could not remove the temporary remote item");
        }
    }
    TemporaryRemoteItem(const TemporaryRemoteItem&) = delete;
    TemporaryRemoteItem& operator=(const TemporaryRemoteItem&) = delete;

private:
    RemServer& m_path;
    const int64_t m_handle;
};

} // namespace

std::shared_ptr<std::vector<DAIS::HDA::ItemAttributeIO::TimeSeriesItem>>
AgAttributeIOHomeImpl::sync_read_attribute(const DAIS::HDA::TimeInterval& interval, int64_t serverHandle,
                                           const std::vector<uint32_t>& attributeIds,
                                           std::vector<DAIS::HDA::ItemAttributeIO::ItemAttributeError>& errors)
{
    SevMethodTrace trace("AgAttributeIOHomeImpl::TsdaClientHdaServer", thisFileName);
    AgRemServer* remote = m_session->GetAgServer(serverHandle);
    if (remote == nullptr)
        throw InvalidServerHandle("Invalid Server Handle");

    // The item as the remote server knows it, under the caller's client handle.
    DAIS::HDA::SetUp setup;
    const DAIS::HDA::CHDAISTag* hdaTag = m_session->FindHDATag(serverHandle);
    const DAIS::CMappedTag* mappedTag = hdaTag != nullptr ? hdaTag->GetMappedTag() : nullptr;
    if (mappedTag == nullptr) // removed since the remote server was found
        throw InvalidServerHandle("Invalid Server Handle");
    setup.server_id = mappedTag->GetIdentification();
    setup.client_handle = m_session->FindClientHandle(serverHandle);

    // One path for the whole call: a failover in the middle must neither read
    // a handle on a session that does not know it nor leave the item behind.
    RemServer* path = nullptr;
    int64_t remoteHandle = 0;
    try {
        path = &remote->FindLiveServer();
        std::vector<DAIS::ItemError> createErrors;
        std::shared_ptr<DAIS::HDA::Descriptions> made = path->create({setup}, createErrors);
        if (!made || made->empty())
            throw std::runtime_error(createErrors.empty() ? "no item registered" : createErrors.front().reason);
        remoteHandle = made->front().server_handle;
    } catch (const std::runtime_error& e) {
        TSDAAG_ERR_LOG("Remote Server:  %s", remote->GetName().c_str());
        TSDAAG_ERR_LOG("Runtime error during call to DAIS::HDA::DescriptionsSP::create:  %s", e.what());
        throw InvalidServerHandle("Session Create failed");
    }
    const TemporaryRemoteItem temporary(*path, remoteHandle);

    DAIS::HDA::ItemAttributeIO::Home* home = nullptr;
    try {
        home = path->GetAttributeHome();
        if (home == nullptr)
            throw std::runtime_error("no item attribute home");
    } catch (const std::runtime_error& e) {
        TSDAAG_ERR_LOG("sync_read_attribute: Unable to retrieve TSDA ItemAttributeIO::Home. Error:  %s", e.what());
        throw InvalidArgument("Session item_attribute_home failed");
    }
    return home->sync_read_attribute(interval, remoteHandle, attributeIds, errors);
}

uint64_t AgAttributeIOHomeImpl::async_read_attribute(const DAIS::HDA::TimeInterval&, int64_t,
                                                     const std::vector<uint32_t>&, uint64_t)
{
    throw ZEB::GeneralError("Function not supported");
}

} // namespace ItemAttributeIO
} // namespace HDA
} // namespace TSDAClient
