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
#include <vector>

#include "Interfaces/Common/ZEBRequestEngine.h"

namespace holtar_fuzz {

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

} // namespace holtar_fuzz
