// The client of one remote real-time data server on the bus: a generic DAIS
// server whose connection engine (the embedded client object) finds the
// service, holds a session with it and hands every reply to this object.
// Made by GetHSDAObject, given back to DestroyHSDAObject.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/Common/ClientObject/ZEBClientShare.h"
#include "Interfaces/Common/ZEBSnapshotLoader.h"
#include "Interfaces/HSDA/Client/HSDAHomes.h"
#include "Interfaces/HSDA/Client/HSDASchema.h"
#include "Interfaces/Common/ZEBRequestEngine.h"
#include "Interfaces/HSDA/Client/HSDAManagerLink.h"
#include "Interfaces/HSDA/Generic/DAISHSDAObject.h"
#include "Interfaces/HSDA/Generic/DAISServerImpl.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "zebutil/Owner.h"
#include "zebutil/SystemObjects.h"

namespace HSDAClient {

class HSDAServerImpl;

// Ends the client's unanswered group requests and polls at their time-out.
class RequestTimer : public TAVREL::SystemObjects::OwnedTimer<HSDAServerImpl> {
public:
    RequestTimer()
    {
        SetName("HSDARequestTimer");
        m_interval = 1000;
    }
    ~RequestTimer() override { Stop(); }
    void OnTimer() override;
};

// The terminator reference and the creation guard (ZEBClientShare.h) are the
// first base of the client; the server interface's connection calls go to
// the client object.
class HSDAServerImpl final : private ZEB::CreationHold,
                             public ZEB::ClientContainer,
                             public DAIS::ServerImpl,
                             public ZEB::ClientObjectServing<DAIS::HSDAObject>,
                             public ZEB::ClientConnErrorHandler,
                             public ZEB::ClientConnRestoreHandler,
                             public HSDASchemaSource {
public:
    // Builds everything and ends holding the client object's mutex, so that
    // the session thread (started here) waits; the factory releases it once
    // the object is complete.
    HSDAServerImpl(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server, const std::string& clientUser,
                   int16_t transportType);
    ~HSDAServerImpl() override;

    // ClientContainer
    void DoProcessMessage(ZEBCommManagement::LAPMessage* message) override;
    // Transport check before each reply queue: kinds 2 and 3 are served over
    // transport 3; any other is logged and refused with "Bad Transport Type".
    void PrepareLocalSAP() override { CheckTransport(); }
    void GetTransportType(int16_t& type) override { type = ZEBCommManagement::TransportPYL; }
    void OnConnError() override {}
    void OnConnRestore() override {}
    void CheckTransport();

    // ServerImpl hooks
    // Resolves entries through the item home of the internal session
    // (HSDAItemTranslate.cpp).
    void TranslateItemID(std::vector<DAIS::DataAccess::GroupEntry::Description>& entries,
                         std::vector<DAIS::ItemError>& errors,
                         std::vector<DAIS::DataAccess::GroupEntry::Result>& results,
                         std::vector<const DAIS::DataAccess::GroupEntry::Description*>& accepted) override;
    void ExecuteWrite(DAIS::WriteRequest* request) override;
    void ExecuteRead(DAIS::ReadRequest* request) override;
    void GetStatus() override;
    std::shared_ptr<DAIS::DataAccess::Session> CreateSessionObject(const std::string& name) override;
    std::shared_ptr<DAIS::DataAccess::Session> CreateSessionObject(const std::string& name,
                                                                   const std::string& view) override;
    void GetViews(std::vector<std::string>& views) override;

    // Server (both copies answer alike)
    DAIS::ServerStatus status() override { return ServerImpl::status(); }
    int16_t server_kind() override { return 1; }
    std::shared_ptr<DAIS::DataAccess::Session> create_data_access_session(const std::string& name) override
    {
        return ServerImpl::create_data_access_session(name);
    }
    std::shared_ptr<DAIS::DataAccess::Session> create_data_access_session(const std::string& name,
                                                                          const std::string& view) override
    {
        return ServerImpl::create_data_access_session(name, view);
    }
    std::shared_ptr<std::vector<std::string>> get_views() override { return ServerImpl::get_views(); }
    DAIS::Inspection* inspection() override { return ServerImpl::inspection(); }

    // Connection events (on the client object's firing thread).
    using ZEB::ClientObject::HandleEvent;
    using DAIS::ServerImpl::HandleEvent;
    void HandleEvent(ZEB::ClientConnError& event) override { HandleClientConnError(event); }
    void HandleEvent(ZEB::ClientConnRestore& event) override { HandleClientConnRestore(event); }
    void HandleClientConnError(ZEB::ClientConnError& event);
    void HandleClientConnRestore(ZEB::ClientConnRestore& event);

    // Fills the server status from a GetStatus reply (under the server mutex).
    void ApplyStatusReply(const OPCDAXML::GetStatusResp& reply);

    // ---- request path
    // Every request gets the handle of its pending entry (eight upper-case
    // hexadecimal digits), is listed, encoded in its envelope and sent to the
    // server; its reply is matched by the handle it carries back.
    //
    // Sends a request the caller waits for (GetStatus, Subscribe,
    // SubscriptionCancel, Browse, GetProperties) and returns its reply. Throws
    // NetworkError when not connected or the send failed,
    // DAIS::Server::GeneralError on the request time-out ("Request Timeout")
    // or a failure of every request, DAIS::Server::ProtocolError when the
    // server answered with a fault ("Fault Response received").
    std::unique_ptr<HSDAResp> SendSyncRequest(HSDAReq& request);
    // Sends a group Read or Write; its ending goes to the request's group
    // manager, which must be an HSDA group manager.
    void SendAsyncRequest(HSDAReq& request, DAIS::Request* groupRequest);
    // Sends a manager's SubscriptionPolledRefresh (no connection test: the
    // manager makes its own); its ending goes to the manager with generation.
    void SendPollRequest(HSDAReq& request, HSDAManagerLink* manager, uint64_t generation);
    // Fails every outstanding request with the text.
    void FreePendReqs(const std::string& text);
    // Ends the group reads, writes and polls (nobody waits for them here)
    // unanswered at the request time-out; run every second by the request
    // timer, and by tests. How many ended.
    size_t ExpireRequests();
    // For tests: the clock of those time-outs (before the requests are sent).
    void SetRequestClock(ZEB::RequestClock clock);
    size_t PendingRequestCount() { return m_requests.PendingCount(); }
    // The current encode buffer's size (0 before the first request).
    int32_t EncodeBufferSize() EXCLUDES(GetClientMutex());

    // Group managers that may receive the endings of their requests.
    void AddManager(HSDAManagerLink* manager) EXCLUDES(GetMutex());
    // Waits for an ending being handed to the manager on another thread.
    void RemoveManager(HSDAManagerLink* manager) EXCLUDES(GetMutex());
    bool IsManagerRegistered(const HSDAManagerLink* manager) EXCLUDES(GetMutex());

    bool IsUnreachable() const { return m_unreachable.load(); }
    bool IsSchemaLoaded() { return m_schema->Peek().state == ZEB::SnapshotState::Loaded; }

    // ---- schema
    // The schema snapshot once loaded (waits while a load is due or runs);
    // throws NetworkError "HSDA Server is unreachable." after a connection
    // error, DAIS::Server::GeneralError when the last load failed (a retry
    // follows) or the object is going away.
    std::shared_ptr<const HSDASchema> WaitForSchema() override;
    // Loads that failed since the last success.
    uint32_t SchemaLoadFailures() { return m_schema->Failures(); }

    // The factory's end of the creation guard.
    using ZEB::CreationHold::ReleaseCreationLock;

    // The session "OPCDAServerProxyInternalSession", made on first use and
    // kept until the object goes; never handed to callers.
    std::shared_ptr<DAIS::DataAccess::Session> InternalSession() EXCLUDES(m_internalSessionMutex);

private:
    void Initialize();
    // Lists a request under a new handle written into it, and sends it; on a
    // failed send the request leaves the list and the error passes on.
    ZEB::RequestEngine<HSDAResp>::Ticket ListAndSend(
        HSDAReq& request, int32_t kind, ZEB::PendingRequest<HSDAResp>::EndHandler onEnd,
        uint32_t timeoutMs = ZEB::RequestEngine<HSDAResp>::kNoTimeout);
    void LogTimedOut();
    // Encodes and sends one request, holding the client mutex throughout.
    void SendRequest(const HSDAReq& request) EXCLUDES(GetClientMutex());
    // The envelope with the request into the encode buffer; its length.
    int32_t EncodeReq(const HSDAReq& request) REQUIRES(GetClientMutex());

    // The pending requests (its lock is taken before the server mutex).
    ZEB::RequestEngine<HSDAResp> m_requests;
    ZEBMessageED::EncodeBuffer m_encodeBuffer GUARDED_BY(GetClientMutex());
    std::vector<HSDAManagerLink*> m_managers GUARDED_BY(GetMutex());
    // Endings being handed to managers, so that RemoveManager can wait for them.
    struct ManagerCall {
        const HSDAManagerLink* manager;
        uint32_t thread;
    };
    std::vector<ManagerCall> m_managerCalls GUARDED_BY(GetMutex());
    TAVREL::SystemObjects::Event m_managerCallEnded;
    // Runs call while the manager is registered, counted in m_managerCalls;
    // false (call not run) when it is not registered.
    bool WithRegisteredManager(HSDAManagerLink* manager, const std::function<void()>& call) EXCLUDES(GetMutex());

    // One whole schema load on the schema thread.
    std::shared_ptr<const HSDASchema> LoadSchemaOnce(const std::function<bool()>& abandoned);

    // After the request table it expires; the destructor stops it first.
    RequestTimer m_requestTimer;
    std::atomic<bool> m_unreachable{false};
    // Kept across loads when the server gives none; only the schema thread
    // touches it.
    CResourceID m_classModelId;
    std::unique_ptr<ZEB::SnapshotLoader<HSDASchema>> m_schema;
    // Taken before the server mutex (the session's creation takes that).
    TAVREL::SystemObjects::Mutex m_internalSessionMutex;
    std::shared_ptr<DAIS::DataAccess::Session> m_internalSession GUARDED_BY(m_internalSessionMutex);
};

// Server state of the DAIS status from the reply's state code.
uint32_t ServerStateFromReply(int16_t state);
// Reads "major<sep>minor<sep>build" (unsigned numbers, one separator
// character each); fields whose number cannot be read keep their value.
void ParseProductVersion(const std::string& text, DAIS::ServerStatus& status);

// A thread that destroys one object and then signals its completion event;
// it deletes itself when it ends.
class HSDADestroyerThread : public TAVREL::SystemObjects::Thread {
public:
    HSDADestroyerThread(DAIS::HSDAObject* object, TAVREL::SystemObjects::Event* done);
    uint32_t Run() override;

private:
    DAIS::HSDAObject* m_object;
    TAVREL::SystemObjects::Event* m_done;
};

// The schema retry back-off of objects made afterwards (tests shorten it).
void SetSchemaRetryDelays(int64_t baseMs, int64_t capMs);

// Called by the factory once the object is built and before the session
// thread is released (tests observe the creation guard through it).
using CreationObserver = void (*)(HSDAServerImpl& object);
void SetCreationObserver(CreationObserver observer);

} // namespace HSDAClient

// Factories: the object's connection management and server interface. The
// caller waits for the connection itself (WaitForConnection) and gives the
// object back to DestroyHSDAObject.
DAIS::HSDAObject* GetHSDAObject(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server, int16_t transportType);
DAIS::HSDAObject* GetHSDAObject(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                                const std::string& clientUser, int16_t transportType);
DAIS::HSDAObject* GetHSDAObject(const ZEB::ServiceInfo& server, int16_t transportType);
DAIS::HSDAObject* GetHSDAObject(const ZEB::ServiceInfo& server, const std::string& clientUser, int16_t transportType);
// Drops the caller's reference (null does nothing); the pointer is null afterwards.
void DestroyHSDAObject(DAIS::HSDAObject*& object);
// The same on a thread of its own: returns at once with the pointer null and
// sets done (when given) once the reference is dropped.
void DestroyHSDAObjectAsync(DAIS::HSDAObject*& object, TAVREL::SystemObjects::Event* done = nullptr);
