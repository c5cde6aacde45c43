// One redundant path to a remote TSDA server: a TSDA client object for that
// service path with one historical session on it, and the path's state as
// the client object's connection events set it (3 not connected, 1
// connected). The client object reconnects by itself; a restore marks the
// path usable again.
//
// Threads: the state is written by the client object's event threads and
// read by request threads without a lock. The client object and session are
// guarded by the connection's own mutex; forwarded calls run outside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace TSDAClient {
namespace HDA {

constexpr int32_t kRemNotConnected = 3;
constexpr int32_t kRemConnected = 1;

// How long a new connection waits for its first connect (60000 ms; tests shorten it).
void SetRemoteConnectWait(uint32_t milliseconds);
uint32_t GetRemoteConnectWait();

// The connect waits under way for one aggregated server, so that its
// destruction can end them at once.
class ConnectWaits {
public:
    // False once closed: the caller gives up.
    bool Begin(ZEB::ClientObjectBase* object);
    void End(ZEB::ClientObjectBase* object);
    // Ends every wait under way and refuses later ones.
    void Close();
    bool IsClosed();

private:
    TAVREL::SystemObjects::Mutex m_mutex{true};
    std::set<ZEB::ClientObjectBase*> m_waiting GUARDED_BY(m_mutex);
    bool m_closed GUARDED_BY(m_mutex) = false;
};

class RemServer : public ZEB::ClientConnErrorHandler, public ZEB::ClientConnRestoreHandler {
public:
    // The record names the service and this path; waits may be null.
    RemServer(const ZEB::ServiceInfo& record, const ZEB::ClientInfo& client, const std::string& clientUser,
              ConnectWaits* waits);
    // Disconnects, then drops the remote session.
    ~RemServer() override;
    RemServer(const RemServer&) = delete;
    RemServer& operator=(const RemServer&) = delete;

    // Makes the client object, waits for its connection (the result does not
    // matter: a path that comes later becomes usable then), subscribes to its
    // connection events and opens the session "TAVREL TSDA Aggregator". A
    // failure leaves no client object behind and passes on. Nothing when
    // already connected.
    void DoConnect();
    void DoCreateSession();
    // Destroys the remote session, then the client object.
    void DoDisconnect();

    void HandleEvent(ZEB::ClientConnError& event) override { HandleClientConnError(event); }
    void HandleEvent(ZEB::ClientConnRestore& event) override { HandleClientConnRestore(event); }
    void HandleClientConnError(ZEB::ClientConnError&) { m_state.store(kRemNotConnected); }
    void HandleClientConnRestore(ZEB::ClientConnRestore&) { m_state.store(kRemConnected); }

    int32_t GetState() const { return m_state.load(); }
    const ZEB::ServiceInfo& GetServiceInfo() const { return m_record; }
    std::string GetPath() const { return m_record.servicePath.GetQueueName(); }

    // Forwarded to the remote session; NetworkError "No server connection"
    // when the path has none.
    std::shared_ptr<DAIS::HDA::Descriptions> create(const DAIS::HDA::SetUps& setups,
                                                    std::vector<DAIS::ItemError>& errors);
    void remove(const std::vector<int64_t>& serverHandles, std::vector<DAIS::ItemError>& errors);
    DAIS::HDA::ValueIO::Home* GetValueHome();
    DAIS::HDA::ItemAttributeIO::Home* GetAttributeHome();
    // The remote session (null when none).
    std::shared_ptr<DAIS::HDA::Session> GetSession();
    // For tests and fuzzing: the client object (null when not made).
    DAIS::TSDAObject* GetObject()
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        return m_object;
    }

private:
    std::shared_ptr<DAIS::HDA::Session> RequireSession();
    // Withdraws the handlers and gives the client object back (mutex held).
    void ReleaseObject() REQUIRES(m_mutex);

    const ZEB::ServiceInfo m_record;
    const ZEB::ClientInfo m_client;
    const std::string m_clientUser;
    ConnectWaits* const m_waits;
    std::atomic<int32_t> m_state{kRemNotConnected};
    TAVREL::SystemObjects::Mutex m_mutex{true};
    DAIS::TSDAObject* m_object GUARDED_BY(m_mutex) = nullptr;
    std::shared_ptr<DAIS::HDA::Session> m_session GUARDED_BY(m_mutex);
};

} // namespace HDA
} // namespace TSDAClient
