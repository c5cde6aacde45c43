// The historical data client's request path: historical requests and browse
// requests, each on its own table of pending requests (the request engine),
// encoded into the one grown-on-demand buffer, sent through the client
// object's session; replies, faults, time-outs and the failure of every
// pending request.
#include <algorithm>
#include <limits>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestHandle.h"
#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"
#include "Interfaces/TSDA/Client/TSDAProtocol.h"
#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLEnc.h"
#include "runtime/slog.h"

namespace TSDAClient {

namespace {

const char* const thisFileName = "Interfaces/TSDA/Client/TSDARequestPath";

// The request time-out of the bus configuration, read for each request.
uint32_t RequestTimeoutMs()
{
    const int64_t seconds = std::max<int64_t>(ZEB::GetZEBConfig()->GetRequestTimeout(), 0);
    return static_cast<uint32_t>(std::min<int64_t>(seconds * 1000, std::numeric_limits<uint32_t>::max() - 1));
}

// Lists the request, sends it and waits for its end; the failure a fault
// ends it with is thrown by onFault.
template <class Reply, class Request, class SetHandle, class Dump, class Send, class OnFault>
std::unique_ptr<Reply> ListSendAndWait(ZEB::RequestEngine<Reply>& engine, Request& request, SetHandle setHandle,
                                       Dump dump, Send send, OnFault onFault)
{
    const int32_t id = engine.NextId();
    setHandle(request, ZEB::FormatRequestHandle(id));
    dump(request);
    // Listed before it is sent, so that the quickest reply finds it.
    auto ticket = engine.Begin(id);
    try {
        send(request);
    } catch (...) {
        engine.Withdraw(ticket);
        throw;
    }
    switch (engine.Await(ticket, RequestTimeoutMs())) {
    case ZEB::RequestOutcome::Replied: return ticket->TakeReply();
    case ZEB::RequestOutcome::Failed:
        if (ticket->IsProtocolError())
            onFault(*ticket);
        throw DAIS::Server::GeneralError(ticket->GetErrorText());
    case ZEB::RequestOutcome::TimedOut: break;
    }
    ZEB_COMM_TSDA_ED_LOG("Request timed out");
    throw DAIS::Server::GeneralError("Request Timeout");
}

} // namespace

void TSDAServerImpl::DoProcessMessage(ZEBCommManagement::LAPMessage* message)
{
    try {
        TSDAVerdict verdict = ClassifyTSDAMessage(message->GetBody(), message->GetBodyLength());
        m_requests.Dispatch(std::move(verdict.sync));
        m_browseRequests.Dispatch(std::move(verdict.browse));
    } catch (const std::exception& e) {
        ZEB_COMM_ERR_LOG("TSDA Interface Object: message handling failed: %s", e.what());
    } catch (...) {
        ZEB_COMM_ERR_LOG("TSDA Interface Object: message handling failed");
    }
}

std::unique_ptr<OPCHDAResp> TSDAServerImpl::SendSyncRequest(OPCHDAReq& request)
{
    if (!validState())
        throw ZEBCommManagement::NetworkError(kUnreachableText);
    ZEB_COMM_TSDA_ED_LOG("Issuing a TSDA Primitive:");
    return ListSendAndWait(
        m_requests, request, SetSyncReqHandle, [](const OPCHDAReq& r) { OPCHDAXML::DumpTSDAReq(r); },
        [this](const OPCHDAReq& r) { SendRequest(r); },
        [](const ZEB::PendingRequest<OPCHDAResp>& record) {
            throw ProtocolFault(record.GetErrorText(), record.GetFaultCode());
        });
}

std::unique_ptr<HSDAResp> TSDAServerImpl::SendBrowseRequest(HSDAReq& request)
{
    if (!validState())
        throw ZEBCommManagement::NetworkError(kUnreachableText);
    ZEB_COMM_TSDA_ED_LOG("Issuing a TSDA Primitive:");
    return ListSendAndWait(
        m_browseRequests, request, SetBrowseReqHandle, [](const HSDAReq& r) { OPCDAXML::DumpHSDAReq(r); },
        [this](const HSDAReq& r) { SendRequest(r); },
        [](const ZEB::PendingRequest<HSDAResp>& record) {
            throw DAIS::Server::ProtocolError(record.GetErrorText());
        });
}

template <class Request> void TSDAServerImpl::SendRequest(const Request& request)
{
    bool sendFailed = false;
    {
        TAVREL::SystemObjects::Lock lock(GetClientMutex());
        ZEBCommManagement::Session* session = GetSession();
        if (session == nullptr)
            throw ZEBCommManagement::NetworkError(kUnreachableText);
        const int32_t length = EncodeReq(request);
        try {
            sendFailed = !session->Send(length, m_encodeBuffer.Data());
            if (sendFailed)
                ZEB_COMM_NERR_LOG("Send () failed: the session refused the message");
        } catch (const std::runtime_error& e) {
            ZEB::ReportException("Send () failed:", e);
            sendFailed = true;
        }
    }
    if (!sendFailed)
        return;
    ZEB_COMM_TSDA_ED_LOG("Message could not be sent due to network errors");
    // A new connection cycle drops the session and acquires a new one; the
    // client mutex is not held meanwhile. It tells the loss first, so that
    // the requests waiting on the dropped session fail at once: their
    // replies could only come to its reply queue, which goes with it.
    RestartSessThread();
    throw ZEBCommManagement::NetworkError("Message could not be sent");
}

namespace {

template <class Body>
int32_t EncodeInto(ZEBMessageED::EncodeBuffer& buffer, const ZEBMessageED::HeaderInfo& header, Body& body)
{
    try {
        return buffer.Encode(
            [&](char* data, int32_t size) {
                int32_t written = 0;
                if (!ZEBMessageED::EncodeMessage(header, data, size, written, &body))
                    throw ZEB::GeneralError(ZEBMessageED::EncodeTooBigText);
                return written;
            },
            [] { ZEB_COMM_ERR_LOG("%s", ZEBMessageED::EncodeTooBigText); });
    } catch (const ZEB::GeneralError& e) {
        throw DAIS::Server::GeneralError(e.what());
    }
}

} // namespace

int32_t TSDAServerImpl::EncodeReq(const OPCHDAReq& request)
{
    std::string headerText;
    const ZEBMessageED::HeaderInfo header = RequestEnvelope(ZEBMessageED::CategoryTSDA, GetSessionID(), headerText);
    auto body = OPCHDAXML::CreateOPCHDAReqEncoder(request);
    return EncodeInto(m_encodeBuffer, header, *body);
}

int32_t TSDAServerImpl::EncodeReq(const HSDAReq& request)
{
    std::string headerText;
    const ZEBMessageED::HeaderInfo header = RequestEnvelope(ZEBMessageED::CategoryHSDA, GetSessionID(), headerText);
    auto body = OPCDAXML::CreateHSDAReqEncoder(request);
    const int32_t length = EncodeInto(m_encodeBuffer, header, *body);
    if (zebCommLogMask & ZEB_COMM_TSDA_MSG_MASK)
        slog_xml(sLogCtrl, ZEB_COMM_TSDA_MSG, thisFileName, __LINE__, length, m_encodeBuffer.Data());
    return length;
}

int32_t TSDAServerImpl::EncodeBufferSize()
{
    TAVREL::SystemObjects::Lock lock(GetClientMutex());
    return m_encodeBuffer.Size();
}

} // namespace TSDAClient
