// The client of one model data (GDA) server on the bus. Its connection engine
// (the embedded client object) finds the service, holds a session with it and
// hands every reply to this object; each service operation becomes one DAF
// request, numbered and sent through the shared request/reply engine, and the
// calling thread waits for the reply with the same number, the configured
// request time-out, or a failure (fault, undecodable reply, connection loss,
// destruction). Made by CreateGDAObject and its entry functions, given back
// to ReleaseGDAObject or DestroyGDAObject.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/Common/ZEBRequestEngine.h"
#include "Interfaces/Common/ClientObject/ZEBClientShare.h"
#include "Interfaces/GDA/Client/GDAObject.h"
#include "Interfaces/GDA/Client/GDARecordConversion.h"
#include "Interfaces/GDA/XML/dafmsg.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace GDA {

// The owner of one DAF record: a decoded one (released through dafFreeMsg)
// or one built for sending (dafFreeEncodedMsg). Release hands the record on
// and leaves the holder empty.
class DafMsgHolder {
public:
    enum class Kind { Decoded, Encoded };

    DafMsgHolder() = default;
    DafMsgHolder(DAF_MSG* msg, Kind kind) : m_msg(msg), m_kind(kind) {}
    ~DafMsgHolder() { Reset(); }
    DafMsgHolder(DafMsgHolder&& other) noexcept : m_msg(other.m_msg), m_kind(other.m_kind) { other.m_msg = nullptr; }
    DafMsgHolder& operator=(DafMsgHolder&& other) noexcept;
    DafMsgHolder(const DafMsgHolder&) = delete;
    DafMsgHolder& operator=(const DafMsgHolder&) = delete;

    DAF_MSG* Get() const { return m_msg; }
    DAF_MSG* operator->() const { return m_msg; }
    explicit operator bool() const { return m_msg != nullptr; }
    DAF_MSG* Release();
    void Reset();

private:
    DAF_MSG* m_msg = nullptr;
    Kind m_kind = Kind::Decoded;
};

// The class of the reply that answers a request class (47 for 46), 0 for none.
int32_t ResponseClassOf(int32_t requestClass);
// The request id a record carries in its header, by its class; false for the
// change event, which carries none.
bool RequestIdOf(const DAF_MSG& msg, int32_t& reqId);

// The texts of the client's failures.
extern const char* const SessionCommErrorText; // "Session comm error or timeout"
extern const char* const FaultReceivedText;    // "Fault Message received from GDA Server: Request Encode problem?"
extern const char* const ReplyDecodeErrorText; // "Reply Decode Error"
extern const char* const RequestTimeoutText;   // "Request Timeout"
extern const char* const NoEventQueueText;     // "The name of the client Model Change Event queue is not set."

// The terminator reference and the creation guard (ZEBClientShare.h) are the
// first base of the client; the handle's connection calls go to the client
// object.
class GDAObjectImpl final : private ZEB::CreationHold,
                            public ZEB::ClientContainer,
                            public ZEB::ClientObjectServing<ExtendedGDAObject>,
                            public ZEB::ClientConnErrorHandler,
                            public RecordConversion {
public:
    using Engine = ZEB::RequestEngine<DafMsgHolder>;

    // Builds everything, starts the session thread and ends holding the
    // client object's mutex, so that the session thread waits until the
    // creator has released it (ReleaseCreationLock) and never reaches a
    // half-built object.
    GDAObjectImpl(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server, const std::string& eventQueueName,
                  uint16_t transportType);
    // Fails every waiting caller and waits until each has left.
    ~GDAObjectImpl() override;

    using ZEB::CreationHold::ReleaseCreationLock;

    // ---- the request path
    // Takes ownership of a request record (class set, body filled), numbers
    // it, sends it and waits for its reply, which the caller then owns.
    // Throws ZEB::GeneralError (time-out, failure, encoding) or
    // ZEBCommManagement::NetworkError (no session, failed send).
    DafMsgHolder SendSyncRequest(DAF_MSG* request);
    // Ends every pending request with no reply and the reason.
    void FailAllPendingRequests(const std::string& reason);
    size_t PendingCount() { return m_engine.PendingCount(); }
    // The size of the encode buffer (0 before the first request).
    int32_t EncodeBufferSize() EXCLUDES(m_sendMutex);
    const std::string& GetEventQueueName() const { return m_eventQueueName; }

    // ---- ClientContainer
    void DoProcessMessage(ZEBCommManagement::LAPMessage* message) override;
    void DoProcessEventMessage(ZEBCommManagement::LAPMessage* message) override;
    // Transport 3 only; any other is logged and refused with "Bad Transport Type".
    void PrepareLocalSAP() override;
    void GetTransportType(int16_t& type) override;
    void OnConnError() override {}
    // Tells the server again where to publish model-change events while a
    // callback is registered; an enabling already running is waited for
    // first.
    void OnConnRestore() override;
    // The reply path, for a message body read elsewhere.
    void ProcessReply(const char* body, int32_t length);

    // ---- connection-error handler
    using ZEB::ClientObject::HandleEvent;
    void HandleEvent(ZEB::ClientConnError& event) override { HandleClientConnError(event); }
    void HandleClientConnError(ZEB::ClientConnError& event);

    // ---- ClientObjectBase: forwarded to the client object, but for the wait.
    // Counted as a caller: destruction cancels the wait (-2).
    int WaitForConnection(uint32_t timeoutMs) override;

    // ---- result checks of the replies: the query, update, lookup and plain
    // mappings of a result code (and its error text) to the service errors.
    static void CheckQueryResult(const DAF_RESULT& result);
    static void CheckUpdateResult(const DAF_RESULT& result);
    static void CheckLookupResult(const DAF_RESULT& result);
    static void CheckResult(const DAF_RESULT& result);
    // The result of any reply that carries the common response header.
    static const DAF_RESULT& ResultOf(const DAF_MSG& reply);

    // ---- the iterators' requests on a server-side transaction
    int32_t IterMaxLeft(int32_t transId);
    // The next batch into out; true when the server reported more to follow.
    bool IterNextN(int32_t transId, int32_t howMany, std::shared_ptr<DAFDescriptions::ResourceDescriptionSequence>& out);
    bool IterNextN(int32_t transId, int32_t howMany,
                   std::shared_ptr<GDAExtendedQuery::ResourceDescriptionSequences>& out);
    // Ends the transaction; request failures are reported and swallowed.
    void IterDestroy(int32_t transId);

    // ---- model-change events
    // Returns at once while another enabling runs.
    void EnableEvents();
    void DisableEvents();
    // The capability word get_status filled (0: not yet).
    uint32_t Capabilities() const { return m_capabilities.load(); }
    // How many restarts of the server the status watch has seen (each one
    // followed by an enabling while a callback was registered).
    uint32_t ServerRestartsSeen() const { return m_restartsSeen.load(); }
    // How many connection restores have ended here (those with no callback
    // registered included): the client object runs one after it signals each
    // connection, so a caller can tell when that of the current one is over.
    uint32_t RestoresEnded() const { return m_restoresEnded.load(); }

    // ---- service operations
    std::shared_ptr<DAFIdentifiers::ResourceIDSequence> get_resource_ids(const DAFIdentifiers::URISequence&) override;
    std::shared_ptr<DAFIdentifiers::URISequence> get_uris(const DAFIdentifiers::ResourceIDSequence&) override;
    std::shared_ptr<DAFDescriptions::ResourceDescription> get_values(const DAFIdentifiers::ResourceID&,
                                                                     const DAFIdentifiers::ResourceIDSequence&) override;
    std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_extent_values(const DAFIdentifiers::ResourceIDSequence&, const DAFIdentifiers::ResourceID&) override;
    std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_related_values(const DAFIdentifiers::ResourceIDSequence&, const DAFQuery::Association&,
                       const DAFIdentifiers::ResourceID&) override;
    std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_descendent_values(const DAFIdentifiers::ResourceIDSequence&, const DAFQuery::AssociationSequence&,
                          const DAFIdentifiers::ResourceIDSequence&) override;
    std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_filtered_extent_values(const DAFIdentifiers::ResourceIDSequence&, const DAFIdentifiers::ResourceID&,
                               const GDAFilteredQuery::FilterNode&) override;
    std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_filtered_related_values(const DAFIdentifiers::ResourceIDSequence&, const DAFQuery::Association&,
                                const DAFIdentifiers::ResourceID&, const GDAFilteredQuery::FilterNode&) override;
    std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator>
    get_filtered_descendent_values(const DAFIdentifiers::ResourceIDSequence&, const DAFQuery::AssociationSequence&,
                                   const DAFIdentifiers::ResourceIDSequence&,
                                   const GDAFilteredQuery::FilterNode&) override;
    std::shared_ptr<DAFIdentifiers::ResourceIDSequence> create_resource_ids(const DAFIdentifiers::ResourceID&,
                                                                            int32_t) override;
    void apply_updates(const DAFUpdate::DifferenceModel&) override;
    void set_callback(GDAEvents::Callback*) override;
    GDAEvents::Callback* get_callback() override { return m_callback.load(); }
    uint32_t current_version() override;
    uint32_t replay_changes(uint32_t, bool) override;
    GDAServer::ServerStatus get_status() override;
    std::shared_ptr<GDAExtendedQuery::ResourceDescriptionSequenceIterator>
    get_join_values(const GDAExtendedQuery::JoinSequence&, const GDAFilteredQuery::FilterNode&) override;
    std::shared_ptr<DAFQuery::Schema> get_schema() override;
    std::shared_ptr<DAFQuery::Schema> get_schema_ex() override { return nullptr; }

private:
    // Callers inside a blocking operation, counted so that destruction can
    // fail them and wait until they have left.
    class CallerScope {
    public:
        explicit CallerScope(GDAObjectImpl& object);
        ~CallerScope();
        CallerScope(const CallerScope&) = delete;
        CallerScope& operator=(const CallerScope&) = delete;
        bool Admitted() const { return m_admitted; }

    private:
        GDAObjectImpl& m_object;
        bool m_admitted;
    };

    // Logs "Invalid state" and throws "Network Error" when not connected.
    void RequireValidState();
    // The query that answers with a transaction id, over a description iterator.
    std::shared_ptr<DAFDescriptions::ResourceDescriptionIterator> RunIteratorQuery(DAF_MSG* request);

    // One enabling, the enabling flag set by the caller; clears it. After a
    // restore it sends nothing when the callback is gone or the server was
    // told over the current connection already.
    void RunEnabling(bool afterRestore);
    // Takes the enabling flag, waiting for a running enabling to end; false
    // when destruction began meanwhile.
    bool AwaitEnablingFlag();

    // The status watch: while a callback is registered it asks the server
    // for its start time every retry interval (and right after every
    // enabling); a start time other than the one the server had when it was
    // told where to publish means the server restarted and forgot the event
    // queue, so the events are enabled again.
    class ServerWatchThread : public TAVREL::SystemObjects::Thread {
    public:
        explicit ServerWatchThread(GDAObjectImpl& owner) : m_owner(owner) { SetName("GDAServerWatch"); }
        ~ServerWatchThread() override { Stop(); }
        uint32_t Run() override;

    private:
        GDAObjectImpl& m_owner;
    };
    void StartServerWatch() noexcept;
    void RunServerWatch();
    // One look at the server's start time.
    void WatchServerOnce();
    // The server's start time from a status reply; false when the request
    // failed or the server answers the status with an error code.
    bool AskServerStart(DAF_DATE_TIME& start);
    // After an enabling told the server: its start time is taken afresh.
    void RetakeServerStart() EXCLUDES(m_watchMutex);

    // Encodes the request (growing the buffer as needed) and sends it.
    void SendRequest(const DAF_MSG& request) EXCLUDES(m_sendMutex);
    // Writes the envelope and the request into the buffer; the length.
    int32_t EncodeReq(const DAF_MSG& request, char* buffer, int32_t size);
    // A reply that decoded: matched to its request by number and class.
    void DeliverReply(DafMsgHolder reply);
    void ReplyUndecodable();

    const std::string m_eventQueueName;
    std::atomic<uint32_t> m_capabilities{0};
    // Request numbers and the pending requests.
    Engine m_engine;
    std::atomic<GDAEvents::Callback*> m_callback{nullptr};
    std::atomic<bool> m_enabling{false};
    TAVREL::SystemObjects::Event m_enablingEnded{false, true}; // auto-reset
    // The client object's connection over which the server was last told to
    // publish (0: none, or withdrawn since).
    std::atomic<uint32_t> m_enabledOn{0};
    TAVREL::SystemObjects::Mutex m_sendMutex;
    ZEBMessageED::EncodeBuffer m_encodeBuffer GUARDED_BY(m_sendMutex);
    const uint16_t m_transport;

    TAVREL::SystemObjects::Mutex m_callersMutex;
    int32_t m_callers GUARDED_BY(m_callersMutex) = 0;
    std::atomic<bool> m_closing{false};
    TAVREL::SystemObjects::Event m_callersLeft{false, true}; // auto-reset

    // The status watch (started with the first callback, ended by destruction).
    TAVREL::SystemObjects::Mutex m_watchMutex;
    bool m_startKnown GUARDED_BY(m_watchMutex) = false;
    DAF_DATE_TIME m_serverStart GUARDED_BY(m_watchMutex){};
    // Raised by every enabling: a start time asked before it is not recorded.
    uint32_t m_watchGeneration GUARDED_BY(m_watchMutex) = 0;
    std::atomic<uint32_t> m_restartsSeen{0};
    std::atomic<uint32_t> m_restoresEnded{0};
    TAVREL::SystemObjects::Event m_watchWake{false, true}; // auto-reset
    ServerWatchThread m_watchThread{*this};
};

} // namespace GDA

// ---- entry functions

// With the built-in client description ("GDA Client", 2.0.0).
GDA::ExtendedGDAObject* GetGDAObject(const ZEB::ServiceInfo& server, const std::string& eventQueueName,
                                     uint16_t transportType);
GDA::ExtendedGDAObject* GetExtendedGDAObject(const ZEB::ServiceInfo& server, const std::string& eventQueueName,
                                             uint16_t transportType);
GDA::ExtendedGDAObject* GetGDAObjectWithClient(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                                               const std::string& eventQueueName, uint16_t transportType);
// Builds the object and lets its session thread run; the caller waits for
// the connection through the handle.
GDA::ExtendedGDAObject* CreateGDAObject(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                                        const std::string& eventQueueName, uint16_t transportType);
// Deletes the object (null does nothing) and sets the pointer to null.
void ReleaseGDAObject(GDA::ExtendedGDAObject*& object);
// Deletes the object when it is one of these; the caller's pointer is left as it was.
void DestroyGDAObject(GDA::GDAObject*& object);

namespace GDA {
// The built-in client description of the entry functions that take none.
ZEB::ClientInfo DefaultGDAClientInfo();
} // namespace GDA
