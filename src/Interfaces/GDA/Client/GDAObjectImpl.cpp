// The model data client object: creation with its guard, the request path on
// the request/reply engine, reply matching, failures and destruction.
#include "Interfaces/GDA/Client/GDAObjectImpl.h"
#include "Interfaces/GDA/Client/GDASchema.h"

#include <cinttypes>
#include <stdexcept>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/XML/dafdec.h"
#include "Interfaces/GDA/XML/dafenc.h"
#include "Interfaces/GDA/XML/daflog.h"
#include "runtime/slog.h"

namespace GDA {

const char* const SessionCommErrorText = "Session comm error or timeout";
const char* const FaultReceivedText = "Fault Message received from GDA Server: Request Encode problem?";
const char* const ReplyDecodeErrorText = "Reply Decode Error";
const char* const RequestTimeoutText = "Request Timeout";

namespace {

const char* const thisFileName = "Interfaces/GDA/Client/GDAObjectImpl";

// The envelope of every request: category GDA, version 2.0.0.
constexpr int32_t kGdaMajorVersion = 2;

// How often destruction looks again for callers that have not left yet.
constexpr uint32_t kCallerPollMs = 50;

} // namespace

// ---- DafMsgHolder

DafMsgHolder& DafMsgHolder::operator=(DafMsgHolder&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_msg = other.m_msg;
        m_kind = other.m_kind;
        other.m_msg = nullptr;
    }
    return *this;
}

DAF_MSG* DafMsgHolder::Release()
{
    DAF_MSG* msg = m_msg;
    m_msg = nullptr;
    return msg;
}

void DafMsgHolder::Reset()
{
    DAF_MSG* msg = Release();
    if (msg == nullptr)
        return;
    if (m_kind == Kind::Decoded)
        dafFreeMsg(msg);
    else
        dafFreeEncodedMsg(msg);
}

// ---- classes and ids

int32_t ResponseClassOf(int32_t requestClass)
{
    if (requestClass == DAF_DReqReplayChanges)
        return DAF_RespReplayChanges;
    if (requestClass >= DAF_DReqConnect && requestClass <= DAF_DReqGetCurrentVersion && requestClass % 2 == 1)
        return requestClass + 1;
    return 0;
}

bool RequestIdOf(const DAF_MSG& msg, int32_t& reqId)
{
    // Every class but connect, its reply and the change event opens with its
    // request header (requests) or its response header (replies).
    const int32_t c = msg.msgClass;
    if (c == DAF_PubChangeEvent || c < DAF_FirstClass || c > DAF_LastClass)
        return false;
    if (c == DAF_DReqConnect)
        reqId = msg.body.reqConnect.reqId;
    else if (c == DAF_RespConnect)
        reqId = msg.body.respConnect.reqId;
    else if (c == DAF_DReqReplayChanges)
        reqId = msg.body.reqReplayChanges.req.reqId;
    else if (c == DAF_RespReplayChanges)
        reqId = msg.body.respReplayChanges.resp.reqId;
    else if (c % 2 == 1)
        reqId = msg.body.reqGetStatus.req.reqId;
    else
        reqId = msg.body.respDisconnect.resp.reqId;
    return true;
}

namespace {

// Fills the request header of a request record; false for a class that is
// not a request.
bool FillRequestHeader(DAF_MSG& msg, int32_t provId, int32_t reqId)
{
    if (ResponseClassOf(msg.msgClass) == 0)
        return false;
    if (msg.msgClass == DAF_DReqConnect) {
        msg.body.reqConnect.cliId = 0;
        msg.body.reqConnect.reqId = reqId;
        return true;
    }
    DAF_REQ_HDR& header =
        msg.msgClass == DAF_DReqReplayChanges ? msg.body.reqReplayChanges.req : msg.body.reqGetStatus.req;
    header.cliId = 0;
    header.provId = provId;
    header.reqId = reqId;
    return true;
}

} // namespace

// ---- construction and destruction

ZEB::ClientInfo DefaultGDAClientInfo()
{
    return ZEB::BuiltInClientInfo("GDA", 2);
}

// The creation lock is taken here and released by the creator
// (ReleaseCreationLock), across functions, which the lock analysis cannot follow.
GDAObjectImpl::GDAObjectImpl(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                             const std::string& eventQueueName, uint16_t transportType) NO_THREAD_SAFETY_ANALYSIS
    : ClientObjectServing(client, server, static_cast<int16_t>(transportType)),
      m_eventQueueName(eventQueueName),
      m_transport(transportType)
{
    ZEB_COMM_FLOW_LOG("GDA Object instantiated successfully");
    // The library's reference, then the creation guard (in that order).
    StartClient(*this, this);
}

GDAObjectImpl::~GDAObjectImpl()
{
    ReleaseCreationLock();
    // From here on no caller is admitted; those inside are failed and waited for.
    m_closing.store(true);
    // Failed before Shutdown, which waits for the client object's threads: a
    // restore under way there may be waiting for a reply. A request listed
    // from now on sees the closing flag and is not sent.
    FailAllPendingRequests(SessionCommErrorText);
    // The status watch sees the closing flag when woken; a request of its
    // own was failed above or is refused.
    m_watchWake.Set();
    m_watchThread.Stop();
    ZEB::ClientObject::Shutdown();
    ZEB::ClientObject::RemoveConnErrorHandler(this);
    FailAllPendingRequests(SessionCommErrorText);
    for (;;) {
        {
            TAVREL::SystemObjects::Lock lock(m_callersMutex);
            if (m_callers == 0)
                break;
        }
        // A caller may have listed its request after the failure above, or
        // may be waiting for the connection.
        ZEB::ClientObject::CancelWait();
        FailAllPendingRequests(SessionCommErrorText);
        m_callersLeft.Wait(kCallerPollMs);
    }
    ZEB_COMM_FLOW_LOG("GDA Object destroyed");
    // The client object's destructor stops its threads and gives back the
    // session; the terminator reference goes after that (first base).
}

GDAObjectImpl::CallerScope::CallerScope(GDAObjectImpl& object) : m_object(object), m_admitted(false)
{
    TAVREL::SystemObjects::Lock lock(m_object.m_callersMutex);
    if (m_object.m_closing.load())
        return;
    ++m_object.m_callers;
    m_admitted = true;
}

GDAObjectImpl::CallerScope::~CallerScope()
{
    if (!m_admitted)
        return;
    TAVREL::SystemObjects::Lock lock(m_object.m_callersMutex);
    if (--m_object.m_callers == 0 && m_object.m_closing.load())
        m_object.m_callersLeft.Set();
}

int GDAObjectImpl::WaitForConnection(uint32_t timeoutMs)
{
    CallerScope caller(*this);
    if (!caller.Admitted())
        return -2;
    return ZEB::ClientObject::WaitForConnection(timeoutMs);
}

// ---- the request path

DafMsgHolder GDAObjectImpl::SendSyncRequest(DAF_MSG* request)
{
    ZEB::EncodedDafMsgOwner owned(request);
    if (owned == nullptr)
        throw std::invalid_argument("No request");
    CallerScope caller(*this);
    if (!caller.Admitted())
        throw ZEB::GeneralError(SessionCommErrorText);
    ZEB_COMM_FLOW_LOG("GDA Interface Object: Issuing a GDA Primitive:");
    if (ResponseClassOf(owned->msgClass) == 0)
        throw std::invalid_argument("Not a request class");

    const Engine::Ticket ticket = m_engine.Open(owned->msgClass);
    const int32_t reqId = ticket->Id();
    FillRequestHeader(*owned, GetSessionID(), reqId);
    dafLogMsg(owned.get());
    if (m_closing.load()) {
        // Listed after destruction failed the table: it is not sent.
        m_engine.Withdraw(ticket);
        throw ZEB::GeneralError(SessionCommErrorText);
    }
    // What the send throws has withdrawn the request already.
    m_engine.Send(ticket, [&] {
        SendRequest(*owned);
        return true;
    });
    owned.reset(); // encoded and sent: the record is no longer needed

    const int32_t seconds = ZEB::GetZEBConfig()->GetRequestTimeout();
    const uint32_t timeoutMs = seconds > 0 ? static_cast<uint32_t>(seconds) * 1000u : 0u;
    switch (m_engine.Await(ticket, timeoutMs)) {
    case ZEB::RequestOutcome::Replied: {
        Engine::ReplyPtr reply = ticket->TakeReply();
        return std::move(*reply);
    }
    case ZEB::RequestOutcome::TimedOut:
        ZEB_COMM_NERR_LOG("GDA Interface Object: Request timed out for Req ID %" PRId32, reqId);
        throw ZEB::GeneralError(RequestTimeoutText);
    case ZEB::RequestOutcome::Failed:
    default:
        ZEB_COMM_NERR_LOG("GDA Interface Object: Request failed for Req ID %" PRId32 ", reason = %s", reqId,
                          ticket->GetErrorText().c_str());
        throw ZEB::GeneralError(ticket->GetErrorText());
    }
}

void GDAObjectImpl::SendRequest(const DAF_MSG& request)
{
    {
        TAVREL::SystemObjects::Lock lock(GetClientMutex());
        if (GetSession() == nullptr)
            throw ZEBCommManagement::NetworkError("Network Error");
    }
    TAVREL::SystemObjects::Lock sendLock(m_sendMutex);
    const int32_t length = m_encodeBuffer.Encode(
        [&](char* buffer, int32_t size) { return EncodeReq(request, buffer, size); },
        [] { ZEB_COMM_ERR_LOG("GDA Interface Object: Encode Error: message too big"); });
    try {
        TAVREL::SystemObjects::Lock lock(GetClientMutex());
        ZEBCommManagement::Session* session = GetSession();
        if (session == nullptr)
            throw ZEBCommManagement::NetworkError("Network Error");
        session->Send(length, m_encodeBuffer.Data());
        return;
    } catch (const ZEBCommManagement::NetworkError&) {
        throw;
    } catch (const std::runtime_error& e) {
        ZEB::ReportException("Send () failed:", e);
    }
    ZEB_COMM_FLOW_LOG("GDA Interface Object: Message could not be sent due to network errors");
    // The connection is acquired again from the start. The loss is told
    // first, so that the requests waiting on the dropped session (whose
    // reply queue goes with it) fail at once.
    ZEB::ClientObject::RestartSessThread();
    throw ZEBCommManagement::NetworkError("Message could not be sent");
}

int32_t GDAObjectImpl::EncodeReq(const DAF_MSG& request, char* buffer, int32_t size)
{
    ZEBMessageED::HeaderInfo header;
    header.category = ZEBMessageED::CategoryGDA;
    header.majorVersion = kGdaMajorVersion;
    std::unique_ptr<GDAED::GDAMessageEncoder> body = CreateGDAMessageEncoder(&request);
    int32_t length = 0;
    if (ZEBMessageED::EncodeMessage(header, buffer, size, length, body.get())) {
        if ((zebCommLogMask & ZEB_COMM_GDA_MSG_MASK) != 0)
            slog_xml(sLogCtrl, SLOGXML, thisFileName, __LINE__, length, buffer);
        return length;
    }
    ZEB_COMM_ERR_LOG("%s", ZEBMessageED::EncodeTooBigText);
    throw ZEB::GeneralError(ZEBMessageED::EncodeTooBigText);
}

int32_t GDAObjectImpl::EncodeBufferSize()
{
    TAVREL::SystemObjects::Lock lock(m_sendMutex);
    return m_encodeBuffer.Size();
}

void GDAObjectImpl::FailAllPendingRequests(const std::string& reason)
{
    m_engine.FailAll(reason);
}

// ---- replies

void GDAObjectImpl::DoProcessMessage(ZEBCommManagement::LAPMessage* message)
{
    if (message != nullptr)
        ProcessReply(message->GetBody(), message->GetBodyLength());
}

void GDAObjectImpl::ProcessReply(const char* body, int32_t length)
{
    ZEBMessageED::HeaderInfo envelope;
    if (body == nullptr || length <= 0 || !ZEBMessageED::DecodeMessage(body, length, envelope)) {
        ReplyUndecodable();
        return;
    }
    ZEB_COMM_FLOW_LOG("GDA Interface Object: Message Received");
    if ((zebCommLogMask & ZEB_COMM_GDA_MSG_MASK) != 0)
        ZEBMessageED::LogMessageEnvelope(envelope);
    if (envelope.fault) {
        ZEB_COMM_NERR_LOG("GDA Interface Object: Message contains fault");
        FailAllPendingRequests(FaultReceivedText);
    }
    if (envelope.category != ZEBMessageED::CategoryGDA || envelope.body == nullptr || envelope.bodyLength <= 0)
        return;
    DAF_MSG* decoded = nullptr;
    const int rc = dafDecodeMsg(&decoded, envelope.bodyLength, envelope.body);
    DafMsgHolder reply(decoded, DafMsgHolder::Kind::Decoded);
    if (rc != 0 || !reply) {
        ReplyUndecodable();
        return;
    }
    dafLogMsg(reply.Get());
    DeliverReply(std::move(reply));
}

void GDAObjectImpl::DeliverReply(DafMsgHolder reply)
{
    const int32_t replyClass = reply->msgClass;
    int32_t reqId = 0;
    // A change event answers nothing; read as a reply it would be read
    // through another class's layout.
    if (!RequestIdOf(*reply.Get(), reqId))
        return;
    // Only the response class of the request completes it; any other class
    // with its number ends it as undecodable.
    const int32_t requestClass = replyClass == DAF_RespReplayChanges ? DAF_DReqReplayChanges : replyClass - 1;
    const bool isResponse = ResponseClassOf(requestClass) == replyClass;
    if (isResponse && m_engine.Complete(reqId, std::make_unique<DafMsgHolder>(std::move(reply)), requestClass))
        return;
    if (m_engine.Fail(reqId, ReplyDecodeErrorText)) {
        ZEB_COMM_NERR_LOG("GDA Interface Object: Reply class %" PRId32 " does not answer Req ID %" PRId32, replyClass,
                          reqId);
        return;
    }
    ZEB_COMM_NERR_LOG("GDA Interface Object: Req ID %" PRId32 " not found", reqId);
}

void GDAObjectImpl::ReplyUndecodable()
{
    ZEB_COMM_NERR_LOG("GDA Interface Object: Message could not be decoded");
    FailAllPendingRequests(ReplyDecodeErrorText);
}

// ---- container and connection events

void GDAObjectImpl::PrepareLocalSAP()
{
    PrepareReplySAP(false);
}

void GDAObjectImpl::GetTransportType(int16_t& type)
{
    if (m_transport != ZEBCommManagement::TransportPYL) {
        ZEB_COMM_ERR_LOG("Bad Transport Type");
        throw std::runtime_error("Bad Transport Type");
    }
    type = ZEBCommManagement::TransportPYL;
}

void GDAObjectImpl::HandleClientConnError(ZEB::ClientConnError&)
{
    ZEB_COMM_FLOW_LOG("GDA Interface Object: Connection to server lost or being established");
    FailAllPendingRequests(SessionCommErrorText);
}

// ---- the schema service (built from this object's own queries)

std::shared_ptr<DAFQuery::Schema> GDAObjectImpl::get_schema()
{
    return DAFQuery::BuildSchema(*this, *this);
}

} // namespace GDA

// ---- entry functions

GDA::ExtendedGDAObject* CreateGDAObject(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                                        const std::string& eventQueueName, uint16_t transportType)
{
    return ZEB::ClientFactory<GDA::GDAObjectImpl>::Create(client, server, eventQueueName, transportType);
}

GDA::ExtendedGDAObject* GetGDAObjectWithClient(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& server,
                                               const std::string& eventQueueName, uint16_t transportType)
{
    return CreateGDAObject(client, server, eventQueueName, transportType);
}

GDA::ExtendedGDAObject* GetGDAObject(const ZEB::ServiceInfo& server, const std::string& eventQueueName,
                                     uint16_t transportType)
{
    return CreateGDAObject(GDA::DefaultGDAClientInfo(), server, eventQueueName, transportType);
}

GDA::ExtendedGDAObject* GetExtendedGDAObject(const ZEB::ServiceInfo& server, const std::string& eventQueueName,
                                             uint16_t transportType)
{
    return GetGDAObject(server, eventQueueName, transportType);
}

void ReleaseGDAObject(GDA::ExtendedGDAObject*& object)
{
    GDA::ExtendedGDAObject* target = object;
    object = nullptr;
    delete target;
}

void DestroyGDAObject(GDA::GDAObject*& object)
{
    if (auto* handle = dynamic_cast<GDA::ExtendedGDAObject*>(object)) {
        GDA::ExtendedGDAObject* target = handle;
        ReleaseGDAObject(target);
    }
}
