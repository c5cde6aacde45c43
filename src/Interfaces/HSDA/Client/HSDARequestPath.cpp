// The real-time data client's request path: handles, the table of pending
// requests (the request engine), encoding into the grown-on-demand buffer,
// sending through the client object's session, replies, faults, time-outs and
// the failure of every pending request.
#include <algorithm>
#include <functional>
#include <limits>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestHandle.h"
#include "Interfaces/HSDA/Client/HSDAProtocol.h"
#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "Interfaces/HSDA/Generic/DAISManagerCore.h"
#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"
#include "runtime/sev.h"
#include "runtime/slog.h"

namespace HSDAClient {

namespace {

const char* const thisFileName = "Interfaces/HSDA/Client/HSDARequestPath";
const char* const kNotConnectedText = "HSDA Server is unreachable.";

using Record = ZEB::PendingRequest<HSDAResp>;

// Trace records of the request path: method entry and exit, a failure.
constexpr int32_t TraceEnter = SEV_METHOD_ENTRY;
constexpr int32_t TraceExit = SEV_METHOD_EXIT;
constexpr int32_t TraceFailure = 0x1;

#define HSDA_TRACE(code, name)                                                                                         \
    do {                                                                                                               \
        if (sev_trace_enabled())                                                                                       \
            sev_trace(code, 0, name, thisFileName, __LINE__);                                                          \
    } while (0)

// The request time-out of the bus configuration, read for each request.
uint32_t RequestTimeoutMs()
{
    const int64_t seconds = std::max<int64_t>(ZEB::GetZEBConfig()->GetRequestTimeout(), 0);
    return static_cast<uint32_t>(std::min<int64_t>(seconds * 1000, std::numeric_limits<uint32_t>::max() - 1));
}

// A manager's ending must not end the handling of a message, nor leave the
// other requests a failure is meant for unended.
template <class F> void CallManager(const char* what, F call)
{
    try {
        call();
    } catch (const std::exception& e) {
        ZEB_COMM_ERR_LOG("HSDA Interface Object: %s failed: %s", what, e.what());
    } catch (...) {
        ZEB_COMM_ERR_LOG("HSDA Interface Object: %s failed", what);
    }
}

} // namespace

// ---- messages

void HSDAServerImpl::DoProcessMessage(ZEBCommManagement::LAPMessage* message)
{
    try {
        m_requests.Dispatch(ClassifyHSDAMessage(message->GetBody(), message->GetBodyLength()));
    } catch (const std::exception& e) {
        ZEB_COMM_ERR_LOG("HSDA Interface Object: message handling failed: %s", e.what());
    } catch (...) {
        ZEB_COMM_ERR_LOG("HSDA Interface Object: message handling failed");
    }
}

void HSDAServerImpl::FreePendReqs(const std::string& text)
{
    HSDA_TRACE(TraceEnter, "HSDAServerImpl::FreePendReqs");
    m_requests.FailAll(text);
    HSDA_TRACE(TraceExit, "HSDAServerImpl::FreePendReqs");
}

// ---- sending

std::unique_ptr<HSDAResp> HSDAServerImpl::SendSyncRequest(HSDAReq& request)
{
    if (!ZEB::ClientObject::validState())
        throw ZEBCommManagement::NetworkError(kNotConnectedText);
    const auto ticket = ListAndSend(request, kSyncRequest, {});
    switch (m_requests.Await(ticket, RequestTimeoutMs())) {
    case ZEB::RequestOutcome::Replied: return ticket->TakeReply();
    case ZEB::RequestOutcome::Failed:
        if (ticket->IsProtocolError())
            throw DAIS::Server::ProtocolError(ticket->GetErrorText());
        throw DAIS::Server::GeneralError(ticket->GetErrorText());
    case ZEB::RequestOutcome::TimedOut: break;
    }
    HSDA_TRACE(TraceFailure, "HSDAServerImpl::SendSyncRequest - timeout");
    ZEB_COMM_HSDA_ED_LOG("Request timed out");
    throw DAIS::Server::GeneralError("Request Timeout");
}

void HSDAServerImpl::SendAsyncRequest(HSDAReq& request, DAIS::Request* groupRequest)
{
    if (!ZEB::ClientObject::validState())
        throw ZEBCommManagement::NetworkError(kNotConnectedText);
    // The manager is taken now: the group request is never reached again
    // through the pending entry, only handed back to its manager.
    auto* manager = groupRequest != nullptr ? dynamic_cast<HSDAManagerLink*>(groupRequest->GetManager()) : nullptr;
    if (manager == nullptr)
        throw DAIS::Server::GeneralError("Request without an HSDA group manager");
    // Nobody waits for it here (a synchronous group read waits on its own
    // request): the engine ends it at the request time-out.
    ListAndSend(request, kAsyncRequest, [this, manager, groupRequest](Record& record) {
        if (record.IsTimedOut())
            LogTimedOut();
        const bool reached = WithRegisteredManager(manager, [&] {
            if (record.GetReply() != nullptr)
                CallManager("ProcessAsyncResponse",
                            [&] { manager->ProcessAsyncResponse(*record.GetReply(), groupRequest); });
            else if (record.IsTimedOut())
                CallManager("RequestTimedOut", [&] { manager->RequestTimedOut(groupRequest); });
            else if (record.IsProtocolError())
                CallManager("AbandonRequest", [&] { manager->AbandonRequest(groupRequest); });
            else
                CallManager("FailRequest", [&] { manager->FailRequest(groupRequest); });
        });
        // A destroyed manager gave its unanswered requests up to their answers.
        if (!reached)
            groupRequest->ReleaseIfAbandoned();
    }, RequestTimeoutMs());
}

void HSDAServerImpl::SendPollRequest(HSDAReq& request, HSDAManagerLink* manager, uint64_t generation)
{
    if (manager == nullptr)
        throw DAIS::Server::GeneralError("Poll without an HSDA group manager");
    ListAndSend(request, kPollRequest, [this, manager, generation](Record& record) {
        if (record.IsTimedOut())
            LogTimedOut();
        (void)WithRegisteredManager(manager, [&] {
            if (record.GetReply() != nullptr)
                CallManager("ProcessPollResponse",
                            [&] { manager->ProcessPollResponse(*record.GetReply(), generation); });
            else if (record.IsTimedOut())
                CallManager("PollTimedOut", [&] { manager->PollTimedOut(generation); });
            else if (record.IsProtocolError())
                CallManager("AbandonPoll", [&] { manager->AbandonPoll(generation); });
            else
                CallManager("FailPoll", [&] { manager->FailPoll(generation); });
        });
    }, RequestTimeoutMs());
}

void HSDAServerImpl::LogTimedOut()
{
    HSDA_TRACE(TraceFailure, "HSDAServerImpl::ExpireRequests - timeout");
    ZEB_COMM_HSDA_ED_LOG("Request timed out");
}

size_t HSDAServerImpl::ExpireRequests()
{
    return m_requests.ExpireDue();
}

void HSDAServerImpl::SetRequestClock(ZEB::RequestClock clock)
{
    m_requests.SetClock(clock);
}

ZEB::RequestEngine<HSDAResp>::Ticket HSDAServerImpl::ListAndSend(HSDAReq& request, int32_t kind,
                                                                 Record::EndHandler onEnd, uint32_t timeoutMs)
{
    ZEB_COMM_HSDA_ED_LOG("Issuing a HSDA Primitive:");
    const int32_t id = m_requests.NextId();
    SetReqHandle(request, ZEB::FormatRequestHandle(id));
    OPCDAXML::DumpHSDAReq(request);
    // Listed before it is sent, so that the quickest reply finds it.
    auto ticket = m_requests.Begin(id, kind, std::move(onEnd), timeoutMs);
    try {
        SendRequest(request);
    } catch (...) {
        m_requests.Withdraw(ticket);
        throw;
    }
    return ticket;
}

void HSDAServerImpl::SendRequest(const HSDAReq& request)
{
    bool sendFailed = false;
    {
        TAVREL::SystemObjects::Lock lock(GetClientMutex());
        ZEBCommManagement::Session* session = GetSession();
        if (session == nullptr)
            throw ZEBCommManagement::NetworkError(kNotConnectedText);
        const int32_t length = EncodeReq(request);
        HSDA_TRACE(TraceEnter, "Session::Send");
        try {
            sendFailed = !session->Send(length, m_encodeBuffer.Data());
            if (sendFailed)
                ZEB_COMM_NERR_LOG("Send () failed: the session refused the message");
        } catch (const std::runtime_error& e) {
            ZEB::ReportException("Send () failed:", e);
            sendFailed = true;
        }
        HSDA_TRACE(TraceExit, "Session::Send");
    }
    if (!sendFailed)
        return;
    HSDA_TRACE(TraceFailure, "HSDAServerImpl::SendRequest - failed");
    ZEB_COMM_HSDA_ED_LOG("Message could not be sent due to network errors");
    // A new connection cycle drops the session and access points and
    // acquires new ones; the client mutex is not held meanwhile. It tells
    // the loss first, so that the items go bad, the pending requests fail
    // and the groups subscribe again on the next session.
    RestartSessThread();
    throw ZEBCommManagement::NetworkError("Message could not be sent");
}

int32_t HSDAServerImpl::EncodeReq(const HSDAReq& request)
{
    std::string headerText;
    const ZEBMessageED::HeaderInfo header = RequestEnvelope(GetSessionID(), headerText);
    auto body = OPCDAXML::CreateHSDAReqEncoder(request);
    int32_t length = 0;
    try {
        length = m_encodeBuffer.Encode(
            [&](char* buffer, int32_t size) {
                int32_t written = 0;
                // Logged only when the largest buffer fails: a request that
                // fits after a regrowth is no error for the operator.
                if (!ZEBMessageED::EncodeMessage(header, buffer, size, written, body.get()))
                    throw ZEB::GeneralError(ZEBMessageED::EncodeTooBigText);
                return written;
            },
            [] { ZEB_COMM_ERR_LOG("%s", ZEBMessageED::EncodeTooBigText); });
    } catch (const ZEB::GeneralError& e) {
        throw DAIS::Server::GeneralError(e.what());
    }
    if (zebCommLogMask & ZEB_COMM_HSDA_MSG_MASK)
        slog_xml(sLogCtrl, ZEB_COMM_HSDA_MSG, thisFileName, __LINE__, length, m_encodeBuffer.Data());
    return length;
}

int32_t HSDAServerImpl::EncodeBufferSize()
{
    TAVREL::SystemObjects::Lock lock(GetClientMutex());
    return m_encodeBuffer.Size();
}

// ---- group managers

void HSDAServerImpl::AddManager(HSDAManagerLink* manager)
{
    HSDA_TRACE(TraceEnter, "HSDAServerImpl::AddManager");
    {
        TAVREL::SystemObjects::Lock lock(GetMutex());
        m_managers.push_back(manager);
    }
    HSDA_TRACE(TraceExit, "HSDAServerImpl::AddManager");
}

void HSDAServerImpl::RemoveManager(HSDAManagerLink* manager)
{
    HSDA_TRACE(TraceEnter, "HSDAServerImpl::RemoveManager");
    const uint32_t self = static_cast<uint32_t>(GET_THREAD_ID());
    while (true) {
        {
            TAVREL::SystemObjects::Lock lock(GetMutex());
            m_managers.erase(std::remove(m_managers.begin(), m_managers.end(), manager), m_managers.end());
            // A call in progress on another thread still uses the manager;
            // one on this thread is the caller itself (a destroy from inside it).
            const bool busy = std::any_of(m_managerCalls.begin(), m_managerCalls.end(), [&](const ManagerCall& c) {
                return c.manager == manager && c.thread != self;
            });
            if (!busy)
                break;
        }
        (void)m_managerCallEnded.Wait(100);
    }
    HSDA_TRACE(TraceExit, "HSDAServerImpl::RemoveManager");
}

bool HSDAServerImpl::WithRegisteredManager(HSDAManagerLink* manager, const std::function<void()>& call)
{
    const ManagerCall entry{manager, static_cast<uint32_t>(GET_THREAD_ID())};
    {
        TAVREL::SystemObjects::Lock lock(GetMutex());
        if (std::find(m_managers.begin(), m_managers.end(), manager) == m_managers.end())
            return false;
        m_managerCalls.push_back(entry);
    }
    call();
    {
        TAVREL::SystemObjects::Lock lock(GetMutex());
        auto it = std::find_if(m_managerCalls.begin(), m_managerCalls.end(), [&](const ManagerCall& c) {
            return c.manager == entry.manager && c.thread == entry.thread;
        });
        if (it != m_managerCalls.end())
            m_managerCalls.erase(it);
    }
    m_managerCallEnded.Set();
    return true;
}

bool HSDAServerImpl::IsManagerRegistered(const HSDAManagerLink* manager)
{
    TAVREL::SystemObjects::Lock lock(GetMutex());
    return std::find(m_managers.begin(), m_managers.end(), manager) != m_managers.end();
}

// ---- group reads and writes

void HSDAServerImpl::ExecuteRead(DAIS::ReadRequest* request)
{
    auto* manager = request != nullptr ? dynamic_cast<HSDAManagerLink*>(request->GetManager()) : nullptr;
    if (manager == nullptr)
        throw DAIS::Server::GeneralError("Request without an HSDA group manager");
    manager->ExecuteRead(request);
}

void HSDAServerImpl::ExecuteWrite(DAIS::WriteRequest* request)
{
    auto* manager = request != nullptr ? dynamic_cast<HSDAManagerLink*>(request->GetManager()) : nullptr;
    if (manager == nullptr)
        throw DAIS::Server::GeneralError("Request without an HSDA group manager");
    manager->ExecuteWrite(request);
}

} // namespace HSDAClient
