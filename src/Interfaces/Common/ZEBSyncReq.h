// The pending confirmed-request record of the bus clients.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "zebutil/SystemObjects.h"

namespace ZEB {

// One confirmed request waited for by the thread that sent it. The waiting
// thread owns the record; the client's table of pending requests only points to
// it while the request is outstanding. The reply handler stores the outcome and
// then signals, once; the waiter reads the outcome after its wait returned 0.
template <class Reply, class Deleter = std::default_delete<Reply>> class SyncReq {
public:
    using ReplyPtr = std::unique_ptr<Reply, Deleter>;

    SyncReq() : m_done(false, true) {}
    SyncReq(const SyncReq&) = delete;
    SyncReq& operator=(const SyncReq&) = delete;

    // The reply handler: the request succeeded with this reply.
    void Complete(ReplyPtr reply)
    {
        m_reply = std::move(reply);
        m_done.Set();
    }
    // The reply handler: the request failed; no reply.
    void Fail(const std::string& reason)
    {
        m_reply.reset();
        m_failure = reason;
        m_done.Set();
    }
    // 0 when the outcome is there, -1 on time-out, -2 on a wait failure.
    int Wait(uint32_t timeoutMs) { return m_done.Wait(timeoutMs); }

    // Null when the request failed.
    Reply* GetReply() const { return m_reply.get(); }
    // Hands the reply to the caller.
    ReplyPtr TakeReply() { return std::move(m_reply); }
    // Why the request failed, when there is no reply.
    const std::string& GetFailureText() const { return m_failure; }

private:
    TAVREL::SystemObjects::Event m_done; // auto-reset, signalled once
    ReplyPtr m_reply;                    // null: failed
    std::string m_failure;
};

} // namespace ZEB
