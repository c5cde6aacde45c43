// The real-time data client object: creation with its guard, connection
// events, status from a GetStatus reply, and destruction in order.
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"

#include <atomic>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/HSDA/Client/HSDAProtocol.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "runtime/slog.h"

namespace HSDAClient {

namespace {

// File tag passed to slog when a schema load throws.
const char* const thisFileName = "Interfaces/HSDA/Client/HSDAServerImpl";

using Factory = ZEB::ClientFactory<HSDAServerImpl>;
using SchemaLoaders = ZEB::SchemaLoaders<HSDASchema>;

} // namespace

void RequestTimer::OnTimer()
{
    // The timer fires every 1000 ms. Initialize sets the owner before starting the timer, so ticks
    // always find it.
    if (HSDAServerImpl* owner = GetOwner())
        owner->ExpireRequests();
}

// ---- HSDAServerImpl

HSDAServerImpl::HSDAServerImpl(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                               const std::string& clientUser, int16_t transportType)
    : DAIS::ServerImpl(1), ClientObjectServing(client, server, clientUser, transportType),
      m_schema(SchemaLoaders::Make("HSDASchemaThread", [this](const std::function<bool()>& abandoned) {
          // Each load runs on the loader's "HSDASchemaThread". abandoned lets LoadSchema stop
          // between requests.
          return LoadSchemaOnce(abandoned);
      }))
{
    Initialize();
}

// The creation lock is taken here and released by the factory (ReleaseCreationLock),
// across functions, which the lock analysis cannot follow.
void HSDAServerImpl::Initialize() NO_THREAD_SAFETY_ANALYSIS
{
    // Only result codes of 200 and above are registered as user fault codes with the message
    // encoder. Lower codes are skipped.
    for (const auto& entry : OPCDAXML::ResultCodeNames())
        if (entry.code >= 200)
            ZEBMessageED::RegisterUserFaultCode({entry.name, entry.code});
    // The library's reference, then the creation guard (in that order).
    StartClient(*this, this);
    // The owner is set before Start so that the first tick already reaches ExpireRequests.
    m_requestTimer.SetOwner(this);
    m_requestTimer.Start();
    ZEB_COMM_HSDA_ED_LOG("HSDA Object instantiated successfully");
}

HSDAServerImpl::~HSDAServerImpl()
{
    ReleaseCreationLock(); // a constructor that threw after locking
    m_requestTimer.Stop();
    ZEB::ClientObject::Shutdown();
    RemoveConnErrorHandler(this);
    RemoveConnRestoreHandler(this);
    // The callback fails every outstanding request with kDestroyedText. This ends any synchronous
    // request the loader's load may be waiting on.
    SchemaLoaders::Stop(*m_schema, [this] { FreePendReqs(kDestroyedText); });
    {
        // The internal session leaves the server's sessions while the server is whole.
        std::shared_ptr<DAIS::DataAccess::Session> internal;
        {
            TAVREL::SystemObjects::Lock lock(m_internalSessionMutex);
            // The session is swapped out under the mutex and reset after the mutex is released.
            // Its destruction therefore never runs while m_internalSessionMutex is held.
            internal.swap(m_internalSession);
        }
        internal.reset();
    }
    ZEB_COMM_HSDA_ED_LOG("HSDA Object destroyed");
    // The client object's destructor stops its threads and gives back the
    // session; the terminator reference goes after that (TerminatorHold).
}

void HSDAServerImpl::CheckTransport()
{
    PrepareReplySAP(true);
}

void HSDAServerImpl::HandleClientConnError(ZEB::ClientConnError&)
{
    // Setting the flag first makes WaitForSchema throw NetworkError at once instead of waiting.
    // Pending requests are then failed with kUnreachableText.
    m_unreachable.store(true);
    m_schema->Unreachable();
    FreePendReqs(kUnreachableText);
}

void HSDAServerImpl::HandleClientConnRestore(ZEB::ClientConnRestore&)
{
    // The flag is cleared before Reload, so a WaitForSchema after restore waits for the new load
    // instead of throwing.
    m_unreachable.store(false);
    m_schema->Reload(); // after every connection, even when loaded
}

std::shared_ptr<const HSDASchema> HSDAServerImpl::LoadSchemaOnce(const std::function<bool()>& abandoned)
{
    try {
        // m_classModelId is passed by reference, so an id read in an earlier load is kept when a
        // later reply carries none.
        return LoadSchema([this](HSDAReq& request) { return SendSyncRequest(request); }, abandoned, m_classModelId);
    } catch (const std::exception&) {
        // The cause was logged where it arose (request path or schema reader).
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "GetSchema threw an exception");
    }
    // An abandoned load and a thrown one both come back as null to the loader.
    return nullptr;
}

std::shared_ptr<const HSDASchema> HSDAServerImpl::WaitForSchema()
{
    if (m_unreachable.load())
        throw ZEBCommManagement::NetworkError("HSDA Server is unreachable.");
    // Wait blocks while a load is due or running. An Unreachable state, set through
    // HandleClientConnError, maps to NetworkError. Any other state that is not Loaded or Closed,
    // such as a failed load, gives GeneralError.
    const auto result = m_schema->Wait();
    switch (result.state) {
    case ZEB::SnapshotState::Loaded: return result.snapshot;
    case ZEB::SnapshotState::Unreachable: throw ZEBCommManagement::NetworkError("HSDA Server is unreachable.");
    case ZEB::SnapshotState::Closed: throw DAIS::Server::GeneralError(kDestroyedText);
    default: throw DAIS::Server::GeneralError("HSDA schema could not be loaded");
    }
}

void HSDAServerImpl::GetStatus()
{
    // An invalid client object throws before any request is listed.
    if (!ZEB::ClientObject::validState())
        throw ZEBCommManagement::NetworkError("Network Error");
    HSDAReq request;
    request.type = OPCDAXML::HSDA_GET_STATUS;
    std::unique_ptr<HSDAResp> reply = SendSyncRequest(request);
    // The GetStatus part of the reply is read only after its type is confirmed.
    if (reply->type != OPCDAXML::HSDA_GET_STATUS)
        throw DAIS::Server::GeneralError("Unexpected response to GetStatus");
    ApplyStatusReply(reply->GetStatus);
}

void HSDAServerImpl::GetViews(std::vector<std::string>& views)
{
    // Always exactly one view, whatever the server offers.
    views.assign(1, kClassModelView);
}

void HSDAServerImpl::ApplyStatusReply(const OPCDAXML::GetStatusResp& reply)
{
    // All fields are written in one UpdateStatus call, so readers see them change together.
    UpdateStatus([&](DAIS::ServerStatus& status) {
        status.server_state = ServerStateFromReply(reply.Result.ServerState);
        status.start_time.time = reply.StartTime.date_time;
        status.start_time.microseconds = reply.StartTime.microseconds;
        ParseProductVersion(reply.ProductVersion, status);
        status.vendor_info = reply.VendorInfo;
    });
}

uint32_t ServerStateFromReply(int16_t state)
{
    // For example, SERVER_STATE_SUSPENDED gives 3, while a failed or unknown code gives 1.
    switch (state) {
    case OPCDAXML::SERVER_STATE_RUNNING: return 0;
    case OPCDAXML::SERVER_STATE_NO_CONFIG: return 2;
    case OPCDAXML::SERVER_STATE_SUSPENDED: return 3;
    case OPCDAXML::SERVER_STATE_TEST: return 4;
    default: return 1; // failed, commFault and any other code
    }
}

void ParseProductVersion(const std::string& text, DAIS::ServerStatus& status)
{
    ZEB::ParseVersionText(text, status.major_version, status.minor_version, status.build_number);
}

// ---- destroyer thread

HSDADestroyerThread::HSDADestroyerThread(DAIS::HSDAObject* object, TAVREL::SystemObjects::Event* done)
    : m_object(object), m_done(done)
{
    SetName("HSDADestroyerThread");
    // The thread deletes itself on exit, which is why DestroyHSDAObjectAsync releases its
    // unique_ptr after Start.
    SetDeleteOnExit(true);
}

uint32_t HSDADestroyerThread::Run()
{
    // Copied to a local because DestroyHSDAObject nulls the reference it is given.
    DAIS::HSDAObject* object = m_object;
    DestroyHSDAObject(object);
    // done is set only after the reference has been dropped.
    if (m_done != nullptr)
        m_done->Set();
    return 0;
}

void SetSchemaRetryDelays(int64_t baseMs, int64_t capMs)
{
    SchemaLoaders::SetDelays(baseMs, capMs);
}

void SetCreationObserver(CreationObserver observer)
{
    Factory::SetObserver(observer);
}

} // namespace HSDAClient

DAIS::HSDAObject* GetHSDAObject(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server, int16_t transportType)
{
    // Overloads without a user pass an empty clientUser. Overloads without ClientInfo use
    // BuiltInClientInfo("HSDA", 1).
    return HSDAClient::Factory::Create(client, server, std::string(), transportType);
}

DAIS::HSDAObject* GetHSDAObject(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                                const std::string& clientUser, int16_t transportType)
{
    return HSDAClient::Factory::Create(client, server, clientUser, transportType);
}

DAIS::HSDAObject* GetHSDAObject(const ZEB::ServiceInfo& server, int16_t transportType)
{
    return HSDAClient::Factory::Create(ZEB::BuiltInClientInfo("HSDA", 1), server, std::string(), transportType);
}

DAIS::HSDAObject* GetHSDAObject(const ZEB::ServiceInfo& server, const std::string& clientUser, int16_t transportType)
{
    return HSDAClient::Factory::Create(ZEB::BuiltInClientInfo("HSDA", 1), server, clientUser, transportType);
}

void DestroyHSDAObject(DAIS::HSDAObject*& object)
{
    DAIS::HSDAObject* target = object;
    // The caller's pointer is nulled even when the target is null. An object that is not an
    // HSDAServerImpl is only forgotten, not released.
    object = nullptr;
    if (target == nullptr)
        return;
    if (auto* impl = dynamic_cast<HSDAClient::HSDAServerImpl*>(target))
        impl->Release();
}

void DestroyHSDAObjectAsync(DAIS::HSDAObject*& object, TAVREL::SystemObjects::Event* done)
{
    DAIS::HSDAObject* target = object;
    object = nullptr;
    // A null target is accepted: the thread's DestroyHSDAObject does nothing and then sets done.
    auto thread = std::make_unique<HSDAClient::HSDADestroyerThread>(target, done);
    if (thread->Start()) {
        thread.release(); // the thread deletes itself when it ends
        return;
    }
    // No thread could be started: destroy here rather than leak the object.
    DestroyHSDAObject(target);
    // done is set here too, so waiters are released in both paths.
    if (done != nullptr)
        done->Set();
}
