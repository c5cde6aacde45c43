// The client of one remote historical data server on the bus: its
// connection engine (the embedded client object) finds the service, holds a
// session with it and hands every reply to this object. Made by
// GetTSDAObject, given back to DestroyTSDAObject.
//
// The object counts references: the creator holds the first, and every
// session, iterator or browser made from it holds one more (TSDAServerHold),
// so that DestroyTSDAObject never leaves one of them with a dangling pointer;
// the object goes with the last reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/Common/ClientObject/ZEBClientShare.h"
#include "Interfaces/Common/ZEBRequestEngine.h"
#include "Interfaces/Common/ZEBSnapshotLoader.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "Interfaces/TSDA/Client/TSDASchema.h"
#include "Interfaces/TSDA/XML/OPCHDAXML.h"
#include "zebutil/RefCount.h"
#include "zebutil/SystemObjects.h"

namespace TSDAClient {

// The terminator reference and the creation guard (ZEBClientShare.h) are the
// first base of the client; the server interface's connection calls go to
// the client object.
class TSDAServerImpl final : private ZEB::CreationHold,
                             public TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex>,
                             public ZEB::ClientContainer,
                             public ZEB::ClientObjectServing<DAIS::TSDAObject>,
                             public ZEB::ClientConnErrorHandler,
                             public ZEB::ClientConnRestoreHandler,
                             public TSDASchemaSource {
public:
    // Builds everything and ends holding the client object's mutex, so that
    // the session thread (started here) waits; the factory releases it once
    // the object is complete.
    TSDAServerImpl(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server, const std::string& clientUser,
                   int16_t transportType);
    ~TSDAServerImpl() override;

    // ClientContainer
    // Hands each reply, fault or unreadable message to the pending requests
    // it ends (on the client object's message thread).
    void DoProcessMessage(ZEBCommManagement::LAPMessage* message) override;
    // Transport check before each reply queue: kinds 2 and 3 are served over
    // transport 3; any other is logged and refused with "Bad Transport Type".
    void PrepareLocalSAP() override { CheckTransport(); }
    void GetTransportType(int16_t& type) override { type = ZEBCommManagement::TransportPYL; }
    void OnConnError() override {}
    void OnConnRestore() override {}
    void CheckTransport();

    // HDAServer
    // Network Error without a connection. The status and the maximum number
    // of values come from a GetStatus round trip (the maximum is cached).
    DAIS::ServerStatus status() override;
    int16_t server_kind() override { return 4; }
    // A session that serves only the type and property homes of the schema.
    std::shared_ptr<DAIS::DataAccess::Session> create_data_access_session(const std::string& name) override;
    // GeneralError "Data Access Views not supported".
    std::shared_ptr<DAIS::DataAccess::Session> create_data_access_session(const std::string& name,
                                                                          const std::string& view) override;
    // An empty list: the server offers no views.
    std::shared_ptr<std::vector<std::string>> get_views() override;
    DAIS::Inspection* inspection() override { return nullptr; }
    // A historical session with its own item registry.
    std::shared_ptr<DAIS::HDA::Session> create_historical_data_access_session(const std::string& name) override;
    // InvalidView "Views not supported".
    std::shared_ptr<DAIS::HDA::Session> create_historical_data_access_session(const std::string& name,
                                                                              const std::string& view) override;
    int32_t max_returned_values() override;

    // Connection events (on the client object's firing thread).
    using ZEB::ClientObject::HandleEvent;
    void HandleEvent(ZEB::ClientConnError& event) override { HandleClientConnError(event); }
    void HandleEvent(ZEB::ClientConnRestore& event) override { HandleClientConnRestore(event); }
    // Marks the server unreachable and the schema not loaded (schema waits
    // end at once) and fails every outstanding request, the schema load's
    // too, with "TSDA Server is unreachable.".
    void HandleClientConnError(ZEB::ClientConnError& event);
    // The server is reachable again; the schema is loaded unless it is
    // loaded or loading ("TSDASchemaThread").
    void HandleClientConnRestore(ZEB::ClientConnRestore& event);

    // Historical requests (category tsda) and browse requests (category
    // hsda): sent, waited for within the bus's request time-out and answered
    // with the reply. Throws NetworkError "TSDA Server is unreachable."
    // without a connection, "Message could not be sent" when the send fails
    // (the session is acquired anew); GeneralError "Request Timeout",
    // "Encode Error: message too big", or the text of a failure of every
    // request; a fault answering the request: ProtocolFault (historical,
    // with its code) or ProtocolError (browse), "Fault Response received".
    std::unique_ptr<OPCHDAResp> SendSyncRequest(OPCHDAReq& request);
    std::unique_ptr<HSDAResp> SendBrowseRequest(HSDAReq& request);
    // The encode buffer's present size (it grows on demand, never shrinks).
    int32_t EncodeBufferSize() EXCLUDES(GetClientMutex());

    // Ends every outstanding request (historical, then browse) with the text.
    void FreePendReqs(const std::string& reason);
    // The outstanding requests: historical requests and the real-time
    // message set's browse requests.
    ZEB::RequestEngine<OPCHDAResp>& Requests() { return m_requests; }
    ZEB::RequestEngine<HSDAResp>& BrowseRequests() { return m_browseRequests; }

    // The status record from a GetStatus reply: server state ("up" 0,
    // "indeterminate" 2, anything else 1), start time, present time in whole
    // seconds, versions from the product version text, vendor text. The
    // session count is left alone.
    DAIS::ServerStatus ApplyStatusReply(const OPCHDAXML::GetStatusResp& reply);
    // The cached MaxReturnValues (0: none cached).
    int32_t CachedMaxReturnValues() const { return m_maxReturnValues.load(); }

    bool IsUnreachable() const { return m_unreachable.load(); }

    // ---- schema
    // The schema snapshot once loaded (waits while a load is due or runs).
    // Throws NetworkError "TSDA Server is unreachable." while the server is
    // unreachable and when the last load failed (its cause is logged); the
    // failed load is retried with back-off.
    std::shared_ptr<const TSDASchema> WaitForSchema() override;
    bool IsSchemaReady() { return m_schema->Peek().state == ZEB::SnapshotState::Loaded; }
    // Loads that failed since the last success.
    uint32_t SchemaLoadFailures() { return m_schema->Failures(); }

    // The factory's end of the creation guard.
    using ZEB::CreationHold::ReleaseCreationLock;

private:
    void Initialize();
    std::unique_ptr<OPCHDAResp> AskStatus();
    template <class Request> void SendRequest(const Request& request);
    int32_t EncodeReq(const OPCHDAReq& request) REQUIRES(GetClientMutex());
    int32_t EncodeReq(const HSDAReq& request) REQUIRES(GetClientMutex());
    // One whole schema load on the schema thread; null when it failed.
    std::shared_ptr<const TSDASchema> LoadSchemaOnce(const std::function<bool()>& abandoned);

    ZEB::RequestEngine<OPCHDAResp> m_requests;
    ZEB::RequestEngine<HSDAResp> m_browseRequests;
    ZEBMessageED::EncodeBuffer m_encodeBuffer GUARDED_BY(GetClientMutex());
    TAVREL::SystemObjects::Mutex m_statusMutex{true};
    DAIS::ServerStatus m_status GUARDED_BY(m_statusMutex);
    std::atomic<int32_t> m_maxReturnValues{0};
    std::atomic<bool> m_unreachable{false};
    // Kept across loads when the server gives none; only the schema thread
    // touches it.
    CResourceID m_schemaId;
    TAVREL::SystemObjects::Mutex m_schemaFailureMutex{true};
    std::string m_schemaFailure GUARDED_BY(m_schemaFailureMutex); // the last failed load's cause
    std::unique_ptr<ZEB::SnapshotLoader<TSDASchema>> m_schema;
};

// A reference on a TSDA client object for as long as it lives: what sessions,
// iterators and browsers hold so that the object outlives them.
class TSDAServerHold {
public:
    explicit TSDAServerHold(TSDAServerImpl& server) : m_server(&server) { m_server->AddRef(); }
    ~TSDAServerHold() { m_server->Release(); }
    TSDAServerHold(const TSDAServerHold&) = delete;
    TSDAServerHold& operator=(const TSDAServerHold&) = delete;
    TSDAServerImpl& Get() const { return *m_server; }

private:
    TSDAServerImpl* m_server;
};

// Server state of the status record from the reply's state code.
uint32_t ServerStateFromReply(int16_t state);

// The schema retry back-off of objects made afterwards (tests shorten it).
void SetSchemaRetryDelays(int64_t baseMs, int64_t capMs);

// Called by the factory once the object is built and before the session
// thread is released (tests observe the creation guard through it).
using CreationObserver = void (*)(TSDAServerImpl& object);
void SetCreationObserver(CreationObserver observer);

} // namespace TSDAClient

// Factories: the caller passes transport type 3 and the service's
// description, waits for the connection itself (WaitForConnection) and gives
// the object back to DestroyTSDAObject. The forms without a client
// description use the TSDA client's own.
DAIS::TSDAObject* GetTSDAObject(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                                const std::string& clientUser, int16_t transportType);
DAIS::TSDAObject* GetTSDAObjectNoUser(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                                      int16_t transportType);
DAIS::TSDAObject* GetTSDAObject(const ZEB::ServiceInfo& server, const std::string& clientUser, int16_t transportType);
DAIS::TSDAObject* GetTSDAObjectNoUser(const ZEB::ServiceInfo& server, int16_t transportType);
// Drops the creator's reference when *object is a TSDA client object (null or
// any other object: nothing is destroyed); *object is null afterwards and the
// result 0. While sessions or browsers made from the object live, it stays
// until the last of them goes, and the log says so.
int DestroyTSDAObject(DAIS::TSDAObject** object);
