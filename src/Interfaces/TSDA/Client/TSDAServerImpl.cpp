// The historical data client object: creation with its guard, connection
// events, status from a GetStatus reply, views refused, and destruction in
// order.
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"

#include <cinttypes>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/TSDA/Client/TSDADataAccessSession.h"
#include "Interfaces/TSDA/Client/TSDAProtocol.h"
#include "Interfaces/TSDA/Client/TSDASessionImpl.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "runtime/slog.h"
#include "runtime/time_str.h"

namespace TSDAClient {

namespace {

// The source name the logging macros report in this file.
const char* const thisFileName = "Interfaces/TSDA/Client/TSDAServerImpl";

using Factory = ZEB::ClientFactory<TSDAServerImpl>;
using SchemaLoaders = ZEB::SchemaLoaders<TSDASchema>;

} // namespace

// The schema loader is given a callback that runs LoadSchemaOnce on this object; Initialize runs
// last, once every member exists.
TSDAServerImpl::TSDAServerImpl(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                               const std::string& clientUser, int16_t transportType)
    : TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex>(true),
      ClientObjectServing(client, server, clientUser, transportType),
      m_schema(SchemaLoaders::Make("TSDASchemaThread", [this](const std::function<bool()>& abandoned) {
          return LoadSchemaOnce(abandoned);
      }))
{
    Initialize();
}

void TSDAServerImpl::Initialize()
{
    // Fault codes are registered before StartClient, so they exist before any request can go out.
    RegisterTSDAFaultCodes();
    // The library's reference, then the creation guard (in that order).
    StartClient(*this, this);
    {
        TAVREL::SystemObjects::Lock lock(m_statusMutex);
        m_status.session_count = 0;
    }
    ZEB_COMM_TSDA_ED_LOG("TSDA Object instantiated successfully");
}

// The steps run in this order: release the creation lock, shut the client down, unhook the
// connection handlers so no event reaches a dying object, then stop the loader. Stopping fails
// pending requests with kDestroyedText, so waiting callers wake.
TSDAServerImpl::~TSDAServerImpl()
{
    ReleaseCreationLock(); // a constructor that threw after locking
    ZEB::ClientObject::Shutdown();
    RemoveConnErrorHandler(this);
    RemoveConnRestoreHandler(this);
    SchemaLoaders::Stop(*m_schema, [this] { FreePendReqs(kDestroyedText); });
    ZEB_COMM_TSDA_ED_LOG("TSDA Object destroyed");
    // The client object's destructor stops its threads and gives back the
    // session; the terminator reference goes after that (TerminatorHold).
}

void TSDAServerImpl::CheckTransport()
{
    // Passes true to PrepareReplySAP.
    PrepareReplySAP(true);
}

// Fails both tables, historical and browse, with the same reason.
void TSDAServerImpl::FreePendReqs(const std::string& reason)
{
    m_requests.FailAll(reason);
    m_browseRequests.FailAll(reason);
}

void TSDAServerImpl::HandleClientConnError(ZEB::ClientConnError&)
{
    // The flag is set first, so a WaitForSchema that starts now throws at once instead of waiting
    // on a load that cannot finish.
    m_unreachable.store(true);
    m_schema->Unreachable();
    FreePendReqs(kUnreachableText);
}

void TSDAServerImpl::HandleClientConnRestore(ZEB::ClientConnRestore&)
{
    // Cleared before the reload is asked for, so WaitForSchema waits for the new load instead of
    // throwing.
    m_unreachable.store(false);
    m_schema->LoadUnlessCurrent();
}

// Returns null on any failure. The cause is recorded for WaitForSchema's log only when the load
// was not abandoned; an abandoned load leaves the previous cause in place.
std::shared_ptr<const TSDASchema> TSDAServerImpl::LoadSchemaOnce(const std::function<bool()>& abandoned)
{
    TSDASchemaSender sender;
    sender.browse = [this](HSDAReq& request) { return SendBrowseRequest(request); };
    sender.sync = [this](OPCHDAReq& request) { return SendSyncRequest(request); };
    std::string cause;
    try {
        // m_schemaId is passed by reference, so an id read once is reused when a later reply has
        // none.
        return GetSchema(sender, abandoned, m_schemaId);
    } catch (const std::exception& e) {
        cause = e.what();
    } catch (...) {
        cause = "unknown failure";
    }
    if (abandoned())
        return nullptr; // the connection went, or the object goes: no failure of the server's
    ZEB_COMM_ERR_LOG("TSDA schema could not be loaded: %s", cause.c_str());
    TAVREL::SystemObjects::Lock lock(m_schemaFailureMutex);
    m_schemaFailure = cause;
    return nullptr;
}

std::shared_ptr<const TSDASchema> TSDAServerImpl::WaitForSchema()
{
    if (m_unreachable.load())
        throw ZEBCommManagement::NetworkError(kUnreachableText);
    // Any state other than Loaded ends in NetworkError; only Failed also logs the recorded cause.
    const auto result = m_schema->Wait();
    if (result.state == ZEB::SnapshotState::Loaded)
        return result.snapshot;
    if (result.state == ZEB::SnapshotState::Failed) {
        // Callers know only a ready schema or an unreachable server.
        TAVREL::SystemObjects::Lock lock(m_schemaFailureMutex);
        ZEB_COMM_NERR_LOG("TSDA schema not loaded (%s): the server counts as unreachable", m_schemaFailure.c_str());
    }
    throw ZEBCommManagement::NetworkError(kUnreachableText);
}

// Shared by status and max_returned_values; a reply of another type is refused so its
// GetStatusResponse is never read.
std::unique_ptr<OPCHDAResp> TSDAServerImpl::AskStatus()
{
    if (!validState())
        throw ZEBCommManagement::NetworkError("Network Error");
    OPCHDAReq request;
    request.type = OPCHDAXML::HDA_GET_STATUS;
    auto reply = SendSyncRequest(request);
    if (reply->type != OPCHDAXML::HDA_GET_STATUS)
        throw DAIS::Server::GeneralError("Unexpected reply to GetStatus");
    return reply;
}

DAIS::ServerStatus TSDAServerImpl::status()
{
    const auto reply = AskStatus();
    // The limit is cached from every status call, so a later max_returned_values needs no request.
    m_maxReturnValues.store(reply->GetStatusResponse.MaxReturnValues);
    return ApplyStatusReply(reply->GetStatusResponse);
}

int32_t TSDAServerImpl::max_returned_values()
{
    // A cached 0 (no limit, or never asked) is asked again.
    const int32_t cached = m_maxReturnValues.load();
    // A server that answers 0 is asked again on every call.
    if (cached != 0)
        return cached;
    const auto reply = AskStatus();
    m_maxReturnValues.store(reply->GetStatusResponse.MaxReturnValues);
    return reply->GetStatusResponse.MaxReturnValues;
}

std::shared_ptr<DAIS::DataAccess::Session> TSDAServerImpl::create_data_access_session(const std::string& name)
{
    // The session keeps a reference to this object.
    return std::make_shared<HDA::HSDASessionImpl>(name, *this);
}

std::shared_ptr<DAIS::DataAccess::Session> TSDAServerImpl::create_data_access_session(const std::string&,
                                                                                      const std::string&)
{
    throw DAIS::Server::GeneralError("Data Access Views not supported");
}

std::shared_ptr<std::vector<std::string>> TSDAServerImpl::get_views()
{
    // An empty list: no views are offered.
    return std::make_shared<std::vector<std::string>>();
}

std::shared_ptr<DAIS::HDA::Session> TSDAServerImpl::create_historical_data_access_session(const std::string& name)
{
    return std::make_shared<HDA::TSDASessionImpl>(name, *this);
}

std::shared_ptr<DAIS::HDA::Session> TSDAServerImpl::create_historical_data_access_session(const std::string&,
                                                                                          const std::string&)
{
    throw DAIS::Server::InvalidView("Views not supported");
}

// The start time comes from the server and the current time from the local UTC clock. The fields
// are written under m_statusMutex, and a copy of the whole record is returned.
DAIS::ServerStatus TSDAServerImpl::ApplyStatusReply(const OPCHDAXML::GetStatusResp& reply)
{
    int32_t microseconds = 0;
    const int64_t now = get_utc_time_now(&microseconds);
    TAVREL::SystemObjects::Lock lock(m_statusMutex);
    m_status.server_state = ServerStateFromReply(reply.Reply.ServerState);
    m_status.start_time.time = reply.StartTime.date_time;
    m_status.start_time.microseconds = reply.StartTime.microseconds;
    m_status.current_time.time = now;
    m_status.current_time.microseconds = 0;
    ZEB::ParseVersionText(reply.ProductVersion, m_status.major_version, m_status.minor_version,
                          m_status.build_number);
    m_status.vendor_info = reply.VendorInfo;
    return m_status;
}

// Up maps to 0, indeterminate to 2, and every other code to 1.
uint32_t ServerStateFromReply(int16_t state)
{
    switch (state) {
    case OPCHDAXML::HDA_SERVER_UP: return 0;
    case OPCHDAXML::HDA_SERVER_INDETERMINATE: return 2;
    default: return 1; // down and any other code
    }
}

void SetSchemaRetryDelays(int64_t baseMs, int64_t capMs)
{
    SchemaLoaders::SetDelays(baseMs, capMs);
}

void SetCreationObserver(CreationObserver observer)
{
    Factory::SetObserver(observer);
}

} // namespace TSDAClient

DAIS::TSDAObject* GetTSDAObject(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                                const std::string& clientUser, int16_t transportType)
{
    // Each entry point creates through the factory; the NoUser forms pass an empty user, and the
    // forms without client info pass BuiltInClientInfo("TSDA", 1).
    return TSDAClient::Factory::Create(client, server, clientUser, transportType);
}

DAIS::TSDAObject* GetTSDAObjectNoUser(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                                      int16_t transportType)
{
    return TSDAClient::Factory::Create(client, server, std::string(), transportType);
}

DAIS::TSDAObject* GetTSDAObject(const ZEB::ServiceInfo& server, const std::string& clientUser, int16_t transportType)
{
    return TSDAClient::Factory::Create(ZEB::BuiltInClientInfo("TSDA", 1), server, clientUser, transportType);
}

DAIS::TSDAObject* GetTSDAObjectNoUser(const ZEB::ServiceInfo& server, int16_t transportType)
{
    return TSDAClient::Factory::Create(ZEB::BuiltInClientInfo("TSDA", 1), server, std::string(), transportType);
}

// Returns 0 on every path. A null argument or an object of another type is ignored.
int DestroyTSDAObject(DAIS::TSDAObject** object)
{
    if (object == nullptr)
        return 0;
    // The caller's pointer is cleared before the reference is released, so the caller cannot use
    // it after this call.
    DAIS::TSDAObject* target = *object;
    *object = nullptr;
    auto* impl = dynamic_cast<TSDAClient::TSDAServerImpl*>(target);
    if (impl == nullptr)
        return 0;
    // Release answers the references still held. While any remain, the object stays alive and
    // destruction happens when the last one goes.
    const int32_t left = impl->Release();
    if (left > 0) {
        // Declared here because this function is outside the namespace that holds the file's other
        // thisFileName, and the log macro needs one.
        const char* const thisFileName = "Interfaces/TSDA/Client/TSDAServerImpl";
        ZEB_COMM_NERR_LOG("TSDA Object destruction deferred: %" PRId32
                          " sessions, iterators or browsers made from it still live",
                          left);
    }
    return 0;
}
