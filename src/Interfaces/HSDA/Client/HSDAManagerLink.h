// What the real-time data client's request path calls in an HSDA group
// manager: the execution of the group's Read and Write, and the endings of
// the requests the manager sent (replies, the server's faults, failures).
// The request path calls the endings only while the manager is registered
// with the client (HSDAServerImpl::AddManager), with the client's table of
// pending requests locked; they must not throw (a throw is logged and dropped)
// and must not send.
#pragma once

#include <cstdint>

#include "Interfaces/HSDA/Generic/DAISRequest.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"

namespace HSDAClient {

class HSDAManagerLink {
public:
    virtual ~HSDAManagerLink() = default;

    // Build the Read (Write) request of the group request and send it with
    // HSDAServerImpl::SendAsyncRequest.
    virtual void ExecuteRead(DAIS::ReadRequest* request) = 0;
    virtual void ExecuteWrite(DAIS::WriteRequest* request) = 0;

    // A Read or Write sent for request: its reply, the server's fault, a
    // failure, no answer within the request time-out.
    virtual void ProcessAsyncResponse(const HSDAResp& reply, DAIS::Request* request) = 0;
    virtual void AbandonRequest(DAIS::Request* request) = 0;
    virtual void FailRequest(DAIS::Request* request) = 0;
    virtual void RequestTimedOut(DAIS::Request* request) = 0;

    // The manager's SubscriptionPolledRefresh, sent with the generation the
    // manager gave it (SendPollRequest): its reply, the server's fault, a
    // failure, no answer within the request time-out.
    virtual void ProcessPollResponse(const HSDAResp& reply, uint64_t generation) = 0;
    virtual void AbandonPoll(uint64_t generation) = 0;
    virtual void FailPoll(uint64_t generation) = 0;
    virtual void PollTimedOut(uint64_t generation) = 0;
};

} // namespace HSDAClient
