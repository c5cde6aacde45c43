// The remote server as the callback of its remote groups: completions of
// forwarded reads and writes merged back into their aggregated requests, and
// data changes passed on as the aggregated groups' own.
//
// Nothing a remote group sends back is used as an address: its client handles
// are tokens, looked up in the forward that sent them (a completion) or in
// this server's token table (a data change). The server's mutex is held only to find and filter, never while
// the aggregated engine is called; requests are merged under their own mutex.
#include <algorithm>
#include <utility>

#include "Aggregators/HSDA/AgGroup.h"
#include "Aggregators/HSDA/AgRemServer.h"
#include "Aggregators/HSDA/AgRequest.h"
#include "Aggregators/HSDA/HSDAagItem.h"
#include "Interfaces/Common/ZEBLog.h"

namespace {
const char* const thisFileName = "AgGathering.cpp";
} // namespace

namespace HSDAClient {

using DataAccess::Group::AgGroup;
using DataAccess::Group::AgRequest;
using DataAccess::Group::HSDAagItem;
using TAVREL::SystemObjects::Lock;

namespace {

constexpr int16_t kGatherNotConnected = 8;

// An item error of a request item with the code and reason given.
DAIS::CItemError GatheredError(const DAIS::TagState& requested, int16_t code, const std::string& reason)
{
    DAIS::CItemError error(requested.GetItem());
    error.err = code;
    error.reason = reason;
    error.client_handle = requested.client_handle;
    if (requested.GetItem() != nullptr)
        error.server_handle = requested.GetItem()->GetServerHandle();
    if (requested.GetTag() != nullptr)
        error.pathname = requested.GetTag()->GetPathName();
    return error;
}

} // namespace

template <class T>
std::vector<std::pair<size_t, const T*>> AgRemServer::Resolve(const Forward& forward, const std::vector<T>& answers)
{
    // By the forward alone: what a remote group answers for the items it was
    // sent is their read's outcome, even when a failover has given the items
    // new tokens meanwhile (the request holds its items until it completes).
    std::vector<std::pair<size_t, const T*>> out;
    out.reserve(answers.size());
    for (const T& answer : answers) {
        auto sent = forward.tokens.find(answer.client_handle);
        if (sent == forward.tokens.end())
            continue; // not an item of this request
        out.emplace_back(sent->second.index, &answer);
    }
    return out;
}

void AgRemServer::on_read_complete(uint64_t transactionId, bool allGood,
                                   const std::vector<DAIS::DataAccess::IO::ItemState>& states,
                                   const std::vector<DAIS::ItemError>& errors)
{
    Forward forward;
    if (!TakeForward(transactionId, forward)) {
        HSDAAG_ERR_LOG("Transaction not found");
        return;
    }
    const auto keptStates = Resolve(forward, states);
    const auto keptErrors = Resolve(forward, errors);
    AgRequest* request = forward.request;
    {
        Lock lock(request->GetLock());
        DAIS::Request* target = request->GetRequest();
        if (target != nullptr) {
            target->m_results.reserve(target->m_results.size() + keptStates.size());
            for (const auto& kept : keptStates) {
                const DAIS::TagState& requested = target->m_items[kept.first];
                DAIS::TagState state(requested.GetTag(), requested.GetItem());
                state.value = kept.second->value;
                state.time_stamp = kept.second->time_stamp;
                state.dais_quality = kept.second->dais_quality;
                state.client_handle = requested.client_handle;
                target->m_results.push_back(std::move(state));
            }
            // Under the all-good flag an error counts only for an item the
            // answer gave no state.
            std::vector<bool> answered(target->m_items.size(), false);
            for (const auto& kept : keptStates)
                answered[kept.first] = true;
            for (const auto& kept : keptErrors) {
                if (allGood && answered[kept.first])
                    continue;
                answered[kept.first] = true;
                target->m_errors.push_back(
                    GatheredError(target->m_items[kept.first], kept.second->err, kept.second->reason));
            }
            // An item sent and not answered was not read: it never answers
            // from the cache as if it had been.
            for (const auto& sent : forward.tokens)
                if (!answered[sent.second.index]) {
                    answered[sent.second.index] = true;
                    target->m_errors.push_back(
                        GatheredError(target->m_items[sent.second.index], kGatherNotConnected, "Not Connected"));
                }
        }
    }
    request->Release();
}

void AgRemServer::on_write_complete(uint64_t transactionId, const std::vector<DAIS::ItemError>& errors)
{
    Forward forward;
    if (!TakeForward(transactionId, forward)) {
        HSDAAG_ERR_LOG("Transaction not found");
        return;
    }
    const auto keptErrors = Resolve(forward, errors);
    AgRequest* request = forward.request;
    {
        Lock lock(request->GetLock());
        DAIS::Request* target = request->GetRequest();
        if (target != nullptr)
            for (const auto& kept : keptErrors)
                target->m_errors.push_back(
                    GatheredError(target->m_items[kept.first], kept.second->err, kept.second->reason));
    }
    request->Release();
}

void AgRemServer::on_data_change(uint64_t, bool, const std::vector<DAIS::DataAccess::IO::ItemState>& states)
{
    if (states.empty())
        return;
    // The aggregated server's mutex keeps the groups and items found open
    // until their changes are reported (a group closes and an item leaves
    // only under it); this server's mutex is held only to filter. The kept
    // states are read where they lie: a report is one remote group's, so
    // nearly always of one aggregated group.
    Lock aggregated(m_aggregatedMutex);
    std::vector<std::pair<AgGroup*, std::vector<AgGroup::TagReport>>> kept;
    {
        Lock lock(m_mutex);
        AgGroup* last = nullptr;
        std::vector<AgGroup::TagReport>* into = nullptr;
        for (const DAIS::DataAccess::IO::ItemState& reported : states) {
            const TokenEntry* known = m_tokens.Lookup(reported.client_handle);
            if (known == nullptr || known->group == nullptr)
                continue; // no longer an item of this server's groups
            HSDAagItem* item = known->item;
            // Without a remote entry (reset by a failover or a dump) a report
            // can only come from a remote group on its way out.
            if (item->m_remoteStatus != DataAccess::Group::kRemoteEntryMade)
                continue;
            if (known->group != last) {
                last = known->group;
                auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& e) { return e.first == last; });
                if (it == kept.end()) {
                    kept.emplace_back(last, std::vector<AgGroup::TagReport>());
                    kept.back().second.reserve(states.size());
                    it = kept.end() - 1;
                }
                into = &it->second;
            }
            into->push_back(AgGroup::TagReport{item->GetTag(), &reported});
        }
    }
    for (auto& entry : kept)
        entry.first->ReportChanges(entry.second);
}

template <class Pick>
void AgRemServer::FailForwards(Pick pick, const char* reason)
{
    std::vector<Forward> failed;
    {
        Lock lock(m_mutex);
        for (auto it = m_transactions.begin(); it != m_transactions.end();) {
            if (pick(it->second)) {
                failed.push_back(std::move(it->second));
                it = m_transactions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Forward& forward : failed) {
        {
            Lock lock(forward.request->GetLock());
            DAIS::Request* target = forward.request->GetRequest();
            if (target != nullptr)
                for (const auto& sent : forward.tokens)
                    target->m_errors.push_back(
                        GatheredError(target->m_items[sent.second.index], kGatherNotConnected, reason));
        }
        forward.request->Release();
    }
}

void AgRemServer::FailForwardsTo(const void* remoteGroup, const char* reason)
{
    if (remoteGroup == nullptr)
        return;
    FailForwards([remoteGroup](const Forward& forward) { return forward.remoteGroup == remoteGroup; }, reason);
}

void AgRemServer::FailForwardsFrom(const AgGroup* group, const char* reason)
{
    FailForwards([group](const Forward& forward) { return forward.group == group; }, reason);
}

} // namespace HSDAClient
