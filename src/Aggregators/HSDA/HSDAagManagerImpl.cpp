/*
 * Implements the hooks of an aggregated group. The group keeps a table of one AgGroup per remote
 * server, guarded by the aggregated server's mutex. do_create_entries routes each new item to the
 * remote server named by its mapping and then has every remote server create entries for its
 * group. The remove and activation hooks mark flags on the items and let each group pass them
 * down. Each hook ends with DestroyRetired, outside the mutex. create_entries uses a thread-local
 * slot to carry a routing failure past the engine, which would otherwise turn it into item errors.
 */
#include "Aggregators/HSDA/HSDAagManagerImpl.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "Aggregators/HSDA/AgDecisions.h"
#include "Aggregators/HSDA/AgGroup.h"
#include "Aggregators/HSDA/AgRemServer.h"
#include "Aggregators/HSDA/AgTrace.h"
#include "Aggregators/HSDA/HSDAagItem.h"
#include "Aggregators/HSDA/HSDAagServerImpl.h"
#include "Aggregators/Mapped/MappedTag.h"
#include "Aggregators/Mapped/UserPermission.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBLog.h"
#include "MappingAPI/ModelElements.h"

namespace {
const char* const thisFileName = "HSDAagManagerImpl.cpp";
const char* const kNoServerRoot = "ZEBServer root instance not found. System may be improperly configured";
const char* const kRefused = "User is not allowed to access this item";

// Data changes are pushed in; reported at the next tick; new active items
// get an initial read; no integrity scan.
constexpr int16_t kPushedIn = 1;
constexpr int16_t kReportAtTick = 1;
constexpr bool kInitialRead = true;
constexpr bool kIntegrityScan = false;
constexpr int32_t kScanSeconds = 1000;

// Where the routing failure of the create_entries call running on this
// thread is kept until the engine has undone the call's items.
thread_local std::exception_ptr* t_routingFailure = nullptr;
} // namespace

namespace HSDAClient {
namespace DataAccess {
namespace Group {

using TAVREL::SystemObjects::Lock;

// m_agLock refers to the server's own mutex, so the engine's hooks and this group table share one
// lock.
HSDAagManagerImpl::HSDAagManagerImpl(const State& state, uint32_t& revisedRate, HSDAagServerImpl* server)
    : ManagerImpl(state, revisedRate, server, kPushedIn, kReportAtTick, kInitialRead, kIntegrityScan, kScanSeconds),
      m_agServer(server), m_agLock(server->GetMutex()), m_name(state.name)
{
    AgTrace trace("HSDAagManagerImpl::HSDAagManagerImpl", m_name, thisFileName);
}

HSDAagManagerImpl::~HSDAagManagerImpl()
{
    AgTrace trace("HSDAagManagerImpl::~HSDAagManagerImpl", m_name, thisFileName);
    // destroy ends in CloseGroups, so the CloseGroups below finds the table already swapped out
    // unless a group was added after that.
    destroy();
    CloseGroups();
}

std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>> HSDAagManagerImpl::create_entries(
    const std::vector<DAIS::DataAccess::GroupEntry::Description>& entries, std::vector<DAIS::ItemError>& errors)
{
    std::exception_ptr failure;
    // The outer slot is saved so that a nested create_entries on the same thread gets its own slot
    // and the outer one is restored afterwards.
    std::exception_ptr* outer = t_routingFailure;
    t_routingFailure = &failure;
    std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>> results;
    try {
        results = ManagerImpl::create_entries(entries, errors);
    } catch (...) {
        // The slot points at a local of this frame, so it is reset before any exit, including this
        // rethrow.
        t_routingFailure = outer;
        throw;
    }
    t_routingFailure = outer;
    // This is reached only after the engine has undone the call's items, so the routing exception
    // goes to the caller instead of staying as item errors.
    if (failure)
        std::rethrow_exception(failure);
    return results;
}

void HSDAagManagerImpl::destroy()
{
    ManagerImpl::destroy();
    // The engine's destroy already closes the groups through do_destroy. This catches any AgGroup
    // that a concurrent create_entries added afterwards.
    CloseGroups();
}

void HSDAagManagerImpl::do_destroy()
{
    CloseGroups();
}

uint32_t HSDAagManagerImpl::do_set_state(const State& state)
{
    AgTrace trace("HSDAagManagerImpl::do_set_state", m_name, thisFileName);
    State bounded = state;
    // Only the remote groups get the bounded rate. The engine is given back the rate asked for,
    // unchanged.
    bounded.update_rate = BoundedRemoteRate(state.update_rate, ZEB::GetZEBConfig()->GetMaxRemoteUpdateRate());
    {
        Lock lock(m_agLock);
        for (auto& entry : m_groups) {
            // A failing remote group is logged and does not stop the state from reaching the
            // others.
            const std::string failure = entry.second->ForwardState(bounded);
            if (!failure.empty())
                HSDAAG_ERR_LOG("set_state failed - %s", failure.c_str());
        }
    }
    return state.update_rate;
}

bool HSDAagManagerImpl::RouteItem(HSDAagItem* item, std::vector<DAIS::ItemError>& errors,
                                  std::vector<AgGroup*>& made)
{
    auto* tag = dynamic_cast<DAIS::CMappedTag*>(item->GetTag());
    MappingAPI::Instance* instance = tag != nullptr ? tag->GetModelBInstance() : nullptr;
    // A tag that is not mapped, has no model instance or has no ZEBServer ancestor all end here
    // with a null root, and the item is not routed.
    MappingAPI::Instance* root = instance != nullptr ? instance->GetAncestorOfClass("ZEBServer") : nullptr;
    if (root == nullptr) {
        HSDAAG_ERR_LOG("%s", kNoServerRoot);
        // do_create_entries catches this, undoes the call's routing and rethrows.
        throw std::runtime_error(kNoServerRoot);
    }
    // The root's URI is the key of both the per-user check and the remote server table.
    const std::string& pathText = root->URI;
    if (!CheckPermission(pathText)) {
        DAIS::ItemError e;
        e.err = 1;
        e.client_handle = item->client_handle;
        e.server_handle = item->GetServerHandle();
        e.pathname = item->GetPathName();
        e.reason = kRefused;
        errors.push_back(e);
        // A refused item gets error 1 with the refusal text and stays out of the call's routed
        // list.
        return false;
    }
    AgRemServer* server = m_agServer->FindRemServer(pathText);
    if (server == nullptr) {
        // The remote server is made on first need and shares the aggregated server's mutex.
        server = new AgRemServer(*root, m_agServer->GetClientIdentity(), m_agServer->GetClientUser(), m_agLock);
        m_agServer->AddRemServer(server);
    }
    AgGroup* group = FindGroup(server);
    if (group == nullptr) {
        group = new AgGroup(this, server, m_agLock);
        AddGroup(group);
        // Recording the new group lets UndoRouting release it if a later item of the same call
        // fails.
        made.push_back(group);
    }
    group->AddItem(item);
    return true;
}

void HSDAagManagerImpl::UndoRouting(const std::vector<HSDAagItem*>& routed, const std::vector<AgGroup*>& made)
{
    for (HSDAagItem* item : routed)
        if (item->m_group != nullptr)
            item->m_group->RemoveItem(item);
    for (AgGroup* group : made) {
        if (!group->GetItems().empty())
            continue;
        auto it = m_groups.find(group->GetServer());
        // Only a group that is still the table's entry for its server is taken out, so a different
        // group stored for that server is left alone.
        if (it == m_groups.end() || it->second != group)
            continue;
        m_groups.erase(it);
        group->Close();
        group->Release(); // nothing of it was made remotely: nothing waits outside the lock
    }
}

void HSDAagManagerImpl::do_create_entries(std::vector<CItem*>& items, std::vector<DAIS::ItemError>& errors)
{
    AgTrace trace("HSDAagManagerImpl::do_create_entries", m_name, thisFileName);
    {
        Lock lock(m_agLock);
        std::vector<HSDAagItem*> routed;
        std::vector<AgGroup*> made;
        try {
            for (CItem* c : items) {
                // do_create_item makes every item of this group, so each item is an HSDAagItem.
                auto* item = static_cast<HSDAagItem*>(c);
                if (RouteItem(item, errors, made))
                    routed.push_back(item);
            }
        } catch (...) {
            // Nothing of the call stays routed: the engine deletes its items.
            UndoRouting(routed, made);
            // The slot is set only when the call came through this class's create_entries.
            // Otherwise the exception is only rethrown.
            if (t_routingFailure != nullptr)
                *t_routingFailure = std::current_exception();
            throw;
        }
        // Every group in the table is passed, not only the ones this call routed to.
        for (auto& entry : m_groups)
            entry.first->DoCreateEntries(entry.second);
    }
    // Retired remote groups are destroyed after the mutex is released.
    DestroyRetired();
}

void HSDAagManagerImpl::do_remove_entries(std::vector<CItem*>& items)
{
    AgTrace trace("HSDAagManagerImpl::do_remove_entries", m_name, thisFileName);
    {
        Lock lock(m_agLock);
        for (CItem* c : items)
            static_cast<HSDAagItem*>(c)->m_removePending = true;
        for (auto& entry : m_groups)
            entry.first->DoRemoveEntries(entry.second);
        for (CItem* c : items) {
            auto* item = static_cast<HSDAagItem*>(c);
            if (item->m_group != nullptr)
                item->m_group->RemoveItem(item);
        }
    }
    DestroyRetired();
}

void HSDAagManagerImpl::do_set_active_state(std::vector<CItem*>& items)
{
    AgTrace trace("HSDAagManagerImpl::do_set_active_state", m_name, thisFileName);
    {
        Lock lock(m_agLock);
        for (CItem* c : items) {
            auto* item = static_cast<HSDAagItem*>(c);
            // Only a change from the activation last asked of the remote group is passed on. For
            // example, deactivate then activate leaves only activatePending set, with
            // m_remoteActive true.
            if (!item->m_remoteActive) {
                item->SetActivatePending();
                item->m_remoteActive = true;
            }
        }
        for (auto& entry : m_groups)
            entry.second->SetActiveState();
    }
    DestroyRetired();
}

void HSDAagManagerImpl::do_set_inactive_state(std::vector<CItem*>& items)
{
    AgTrace trace("HSDAagManagerImpl::do_set_inactive_state", m_name, thisFileName);
    {
        Lock lock(m_agLock);
        for (CItem* c : items) {
            auto* item = static_cast<HSDAagItem*>(c);
            if (item->m_remoteActive) {
                item->SetDeactivatePending();
                item->m_remoteActive = false;
            }
        }
        for (auto& entry : m_groups)
            entry.second->SetInactiveState();
    }
    DestroyRetired();
}

std::unique_ptr<DAIS::DataAccess::Group::CItem> HSDAagManagerImpl::do_create_item(
    DAIS::CTag* tag, const DAIS::DataAccess::GroupEntry::Description& description)
{
    // This is the only place items are made, which the static_casts in the hooks rely on.
    return std::make_unique<HSDAagItem>(this, tag, description);
}

void HSDAagManagerImpl::AddGroup(AgGroup* group)
{
    Lock lock(m_agLock);
    // emplace leaves an existing entry for the same server in place.
    m_groups.emplace(group->GetServer(), group);
}

void HSDAagManagerImpl::RemoveGroup(AgGroup* group)
{
    Lock lock(m_agLock);
    m_groups.erase(group->GetServer());
}

AgGroup* HSDAagManagerImpl::FindGroup(AgRemServer* server)
{
    Lock lock(m_agLock);
    auto it = m_groups.find(server);
    return it == m_groups.end() ? nullptr : it->second;
}

std::vector<AgGroup*> HSDAagManagerImpl::GetGroups()
{
    Lock lock(m_agLock);
    std::vector<AgGroup*> out;
    for (auto& entry : m_groups)
        out.push_back(entry.second);
    return out;
}

bool HSDAagManagerImpl::CheckPermission(const std::string& pathText)
{
    return Aggregators::CheckPermission(m_agServer->GetAuthService(), pathText);
}

void HSDAagManagerImpl::DestroyRetired()
{
    std::vector<AgGroup*> groups;
    {
        Lock lock(m_agLock);
        for (auto& entry : m_groups) {
            // Each group gets an extra reference under the lock, so it stays alive while
            // DestroyRetired runs outside the lock, even if CloseGroups releases the table's
            // reference meanwhile.
            entry.second->AddRef();
            groups.push_back(entry.second);
        }
    }
    for (AgGroup* group : groups) {
        group->DestroyRetired();
        group->Release();
    }
}

void HSDAagManagerImpl::CloseGroups()
{
    std::map<AgRemServer*, AgGroup*> groups;
    {
        Lock lock(m_agLock);
        // Swapping empties the table, so no later lookup finds a group that is being closed.
        groups.swap(m_groups);
        for (auto& entry : groups)
            entry.second->Close();
    }
    // Outside the aggregated server's mutex (a completion takes the request
    // lists' mutexes, which come before it). What the groups forwarded fails
    // first, so that a read or write in flight ends now, not after the remote
    // groups' destroys, which wait for their own requests.
    for (auto& entry : groups)
        entry.first->FailForwardsFrom(entry.second, "Not Connected");
    for (auto& entry : groups) {
        // The table's own reference is released last, after the group's retired remote groups are
        // destroyed.
        entry.second->DestroyRetired();
        entry.second->Release();
    }
}

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
