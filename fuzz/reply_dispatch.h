// Shared by the fuzz targets of the clients' reply queues: one received
// message read by a client's protocol into its verdict and applied, as the
// client's reply handler does, to the client's table of pending requests
// (the request/reply engine). A request is pending under every id the
// verdict names, of the kind it names, beside one it does not name, so that
// every outcome meets a request. The replies delivered are handed back for
// the readers the client runs on them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBRequestEngine.h"

namespace holtar_fuzz {

// One input as a client's reply queue receives it: the client's log masks on
// (its codec and message dumps are read too), inputs over 1 MB passed over,
// and an exact copy of the bytes, so that any read past the input is caught.
class ReplyInput {
public:
    ReplyInput(const uint8_t* data, size_t size, uint32_t logMask) : m_skipped(size > 1000000)
    {
        zebCommLogMask |= logMask;
        if (!m_skipped)
            m_bytes.assign(data, data + size);
    }
    bool Skipped() const { return m_skipped; }
    const char* Body() const { return m_bytes.empty() ? "" : m_bytes.data(); }
    int32_t Size() const { return static_cast<int32_t>(m_bytes.size()); }

private:
    bool m_skipped;
    std::vector<char> m_bytes;
};

template <class Reply> std::vector<std::unique_ptr<Reply>> DispatchWithPending(ZEB::Verdict<Reply>&& verdict)
{
    using Scope = typename ZEB::Verdict<Reply>::Scope;
    ZEB::RequestEngine<Reply> engine;
    std::vector<typename ZEB::RequestEngine<Reply>::Ticket> tickets;
    const bool answered = verdict.answered;
    if (answered)
        tickets.push_back(engine.Begin(verdict.answerId, verdict.answerKind));
    if (verdict.failScope == Scope::One && (!answered || verdict.failId != verdict.answerId))
        tickets.push_back(engine.Begin(verdict.failId, verdict.failKind));
    tickets.push_back(engine.Open());
    // A request listed for the answer is met, unless the failure took it first.
    const bool failTakesAnswer = verdict.failScope == Scope::All ||
                                 (verdict.failScope == Scope::One && verdict.failId == verdict.answerId);
    const ZEB::Delivery delivery = engine.Dispatch(std::move(verdict));
    if (answered && !failTakesAnswer && !delivery.answerMatched)
        std::abort();
    engine.FailAll("end of input");
    if (engine.PendingCount() != 0)
        std::abort();
    std::vector<std::unique_ptr<Reply>> replies;
    for (auto& ticket : tickets) {
        if (ticket->GetReply() != nullptr)
            replies.push_back(ticket->TakeReply());
    }
    return replies;
}

// For a loader that sends one request after another (a schema load): the
// reply the next of the messages gives, each read by the client's protocol
// (verdictOf) and dispatched with a request pending; messages that give none
// are passed over. Throws std::runtime_error at the end of the messages.
template <class Reply, class VerdictOf>
std::unique_ptr<Reply> NextReply(const std::vector<std::string>& messages, size_t& next, VerdictOf verdictOf)
{
    while (next < messages.size()) {
        auto replies = DispatchWithPending(verdictOf(messages[next++]));
        if (!replies.empty())
            return std::move(replies.front());
    }
    throw std::runtime_error("end of input");
}

} // namespace holtar_fuzz
