/*
 * Keeps one connection path to a remote TSDA server. DoConnect makes a client object, waits for
 * its first connect, subscribes this object to its error and restore events and opens the
 * historical session; DoDisconnect undoes this in reverse order. The client object and session sit
 * under m_mutex, but each remote call works on a copy taken under the lock, so slow remote work
 * never holds it. ConnectWaits lets the owning aggregated server cancel connect waits still
 * running when it closes.
 */
#include "Aggregators/TSDA/RemServer.h"

#include <utility>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "runtime/sev_method_trace.h"

namespace TSDAClient {
namespace HDA {

namespace {

const char thisFileName[] = "RemServer";
const char kRemoteSessionName[] = "TAVREL TSDA Aggregator";
const char kNoConnection[] = "No server connection";

// Atomic because tests may change it while connect threads read it; each DoConnect reads it
// afresh, so a change applies only to later connects.
std::atomic<uint32_t> g_connectWaitMs{60000};

using TAVREL::SystemObjects::Lock;

// Withdraws the handlers from a client object and gives it back.
void DropClientObject(DAIS::TSDAObject*& object, RemServer* handlers)
{
    if (object == nullptr)
        return;
    // Handlers are withdrawn before the object is destroyed, so no event reaches this RemServer
    // during or after the destruction.
    object->RemoveConnErrorHandler(handlers);
    object->RemoveConnRestoreHandler(handlers);
    DestroyTSDAObject(&object);
}

} // namespace

void SetRemoteConnectWait(uint32_t milliseconds)
{
    g_connectWaitMs.store(milliseconds);
}

uint32_t GetRemoteConnectWait()
{
    return g_connectWaitMs.load();
}

// ---------------------------------------------------------------------------
// ConnectWaits

bool ConnectWaits::Begin(ZEB::ClientObjectBase* object)
{
    // Registration and the closed check share the lock with Close, so a wait is either registered
    // before Close and gets cancelled, or is refused.
    Lock lock(m_mutex);
    if (m_closed)
        return false;
    m_waiting.insert(object);
    return true;
}

void ConnectWaits::End(ZEB::ClientObjectBase* object)
{
    Lock lock(m_mutex);
    m_waiting.erase(object);
}

void ConnectWaits::Close()
{
    Lock lock(m_mutex);
    // Waits are only cancelled here; each waiter still calls End itself once its wait returns.
    m_closed = true;
    for (ZEB::ClientObjectBase* object : m_waiting)
        object->CancelWait();
}

bool ConnectWaits::IsClosed()
{
    Lock lock(m_mutex);
    return m_closed;
}

// ---------------------------------------------------------------------------
// RemServer

RemServer::RemServer(const ZEB::ServiceInfo& record, const ZEB::ClientInfo& client, const std::string& clientUser,
                     ConnectWaits* waits)
    : m_record(record), m_client(client), m_clientUser(clientUser), m_waits(waits)
{
}

RemServer::~RemServer()
{
    // Called before the lock is taken here, since DoDisconnect takes m_mutex itself.
    DoDisconnect();
    Lock lock(m_mutex);
    m_session.reset();
}

void RemServer::DoConnect()
{
    SevMethodTrace trace("RemServer::DoConnect", thisFileName);
    {
        Lock lock(m_mutex);
        // Already connected: a second DoConnect returns at once.
        if (m_object != nullptr)
            return;
    }
    DAIS::TSDAObject* object = GetTSDAObject(m_client, m_record, m_clientUser, ZEBCommManagement::TransportPYL);
    try {
        // With no registry the wait always runs; with one, a refused Begin skips the wait and the
        // closed check below throws.
        if (m_waits == nullptr || m_waits->Begin(object)) {
            object->WaitForConnection(GetRemoteConnectWait());
            if (m_waits != nullptr)
                m_waits->End(object);
        }
        // Also catches a Close that arrived during the wait, whose cancelled wait returned early.
        if (m_waits != nullptr && m_waits->IsClosed())
            throw ZEBCommManagement::NetworkError(kNoConnection); // the aggregated server is going
        object->SetConnErrorHandler(this);
        object->SetConnRestoreHandler(this);
        {
            Lock lock(m_mutex);
            m_object = object;
        }
        DoCreateSession();
    } catch (...) {
        Lock lock(m_mutex);
        m_object = nullptr;
        m_state.store(kRemNotConnected);
        DropClientObject(object, this);
        throw;
    }
}

void RemServer::DoCreateSession()
{
    SevMethodTrace trace("RemServer::DoCreateSession", thisFileName);
    DAIS::TSDAObject* object = nullptr;
    {
        Lock lock(m_mutex);
        // Copied out so the remote session is created without holding m_mutex.
        object = m_object;
    }
    if (object == nullptr)
        throw ZEBCommManagement::NetworkError(kNoConnection);
    std::shared_ptr<DAIS::HDA::Session> session = object->create_historical_data_access_session(kRemoteSessionName);
    Lock lock(m_mutex);
    m_session = std::move(session);
}

void RemServer::DoDisconnect()
{
    SevMethodTrace trace("RemServer::DoDisconnect", thisFileName);
    // The remote session is destroyed outside the lock; the client object is released under it
    // afterwards.
    std::shared_ptr<DAIS::HDA::Session> session;
    {
        Lock lock(m_mutex);
        session = m_session;
    }
    if (session)
        session->destroy();
    Lock lock(m_mutex);
    ReleaseObject();
}

void RemServer::ReleaseObject()
{
    DropClientObject(m_object, this);
    // Set directly, since no error event can arrive from an object whose handlers are gone.
    m_state.store(kRemNotConnected);
}

std::shared_ptr<DAIS::HDA::Session> RemServer::GetSession()
{
    Lock lock(m_mutex);
    return m_session;
}

std::shared_ptr<DAIS::HDA::Session> RemServer::RequireSession()
{
    // A copy of the shared pointer keeps the session alive for the forwarded call even if the
    // destructor resets m_session meanwhile.
    std::shared_ptr<DAIS::HDA::Session> session = GetSession();
    if (!session)
        throw ZEBCommManagement::NetworkError(kNoConnection);
    return session;
}

std::shared_ptr<DAIS::HDA::Descriptions> RemServer::create(const DAIS::HDA::SetUps& setups,
                                                           std::vector<DAIS::ItemError>& errors)
{
    return RequireSession()->create(setups, errors);
}

void RemServer::remove(const std::vector<int64_t>& serverHandles, std::vector<DAIS::ItemError>& errors)
{
    RequireSession()->remove(serverHandles, errors);
}

DAIS::HDA::ValueIO::Home* RemServer::GetValueHome()
{
    return RequireSession()->item_value_home();
}

DAIS::HDA::ItemAttributeIO::Home* RemServer::GetAttributeHome()
{
    return RequireSession()->item_attribute_home();
}

} // namespace HDA
} // namespace TSDAClient
