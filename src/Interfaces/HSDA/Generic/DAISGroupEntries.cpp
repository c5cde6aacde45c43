// Group manager: the group's entries (add, validate, remove, activate,
// client handles, requested types) and the iterator over them.
#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"

#include <algorithm>
#include <unordered_set>

#include "Interfaces/Common/TypeConversion.h"
#include "Interfaces/HSDA/Generic/DAISGroupOpTrace.h"
#include "runtime/slog.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

using TAVREL::SystemObjects::Lock;

namespace {

// This reason text goes with every ERR_BAD_TYPE refusal that Entries makes.
const char* const kNoConversion = "No conversion between requested type and canonical type or type not supported";

// The error carries only the handle that was not found; callers add the client handle themselves.
ItemError UnknownHandle(uint64_t handle)
{
    ItemError e;
    e.err = ERR_INVALID_HANDLE;
    e.server_handle = handle;
    return e;
}

}  // namespace

// Resolves a server handle to an item that still counts as present. An unknown handle gives
// ERR_INVALID_HANDLE tagged with clientHandle. An item flagged m_removed (set by remove_entries
// while m_outstanding is nonzero) gives ERR_UNKNOWN_ITEM_ID from the item itself. Both cases
// append one error and return nullptr, so callers just skip.
CItem* ManagerImpl::LiveItem(uint64_t serverHandle, std::vector<ItemError>& errors, uint64_t clientHandle)
{
    auto it = m_items.find(serverHandle);
    if (it == m_items.end()) {
        ItemError e = UnknownHandle(serverHandle);
        e.client_handle = clientHandle;
        errors.push_back(e);
        return nullptr;
    }
    CItem* item = it->second.get();
    if (item->m_removed) {
        ItemError e;
        item->MakeError(ERR_UNKNOWN_ITEM_ID, e);
        errors.push_back(e);
        return nullptr;
    }
    return item;
}

// Shared body of create_entries and validate_entries. Each description is either accepted (a
// result is appended) or refused (an error is appended). Ids the server has no tag for go through
// a second, translating pass. With create false, the result holds only the type and access rights.
// With create true, new items go to do_create_entries, and any the hook refuses are taken back
// out.
std::shared_ptr<std::vector<GroupEntry::Result>> ManagerImpl::Entries(
    const std::vector<GroupEntry::Description>& entries, std::vector<ItemError>& errors, bool create)
{
    // errors is reset even for an empty request, which returns an empty result.
    errors.clear();
    auto results = std::make_shared<std::vector<GroupEntry::Result>>();
    if (entries.empty())
        return results;
    std::vector<CItem*> created;
    std::vector<CItem*> newActive;
    std::vector<GroupEntry::Description> unknown;
    bool groupActive = false;

    // A type mismatch is reported by client handle only, because no item exists for it.
    auto refuse = [&errors](const GroupEntry::Description& d) {
        ItemError e;
        e.err = ERR_BAD_TYPE;
        e.client_handle = d.client_handle;
        e.reason = kNoConversion;
        errors.push_back(e);
    };
    // Runs with m_serverMutex held in both passes. New items stay flagged m_entering until the
    // hook has accepted them. Only those asked to be active are queued for the active list.
    auto accept = [&](CTag* tag, const GroupEntry::Description& d) REQUIRES(m_serverMutex) {
        GroupEntry::Result r;
        if (!create) {
            r.client_handle = d.client_handle;
            r.canonical_data_type = tag->GetCanonicalType();
            r.access_rights = tag->GetAccessRights();
            results->push_back(r);
            return;
        }
        CItem* item = CreateItem(tag, d);
        item->GetResult(r);
        results->push_back(r);
        item->m_initialValueNeeded = true;
        item->m_entering = true;
        created.push_back(item);
        if (d.active)
            newActive.push_back(item);
    };

    {
        Lock lock(m_serverMutex);
        groupActive = m_state.active;
        for (const GroupEntry::Description& d : entries) {
            // First pass: ids that already have a tag are checked against the tag's canonical
            // type, and the rest wait for translation.
            CTag* tag = m_server->FindTag(d.server_item_id);
            if (tag == nullptr) {
                unknown.push_back(d);
                continue;
            }
            if (ZEB::CanConvert(d.requested_data_type, tag->GetCanonicalType()))
                accept(tag, d);
            else
                refuse(d);
        }
    }

    if (!unknown.empty()) {
        std::vector<GroupEntry::Result> described;
        std::vector<const GroupEntry::Description*> accepted;
        // Runs without m_serverMutex. Translation appends errors for ids it rejects and pairs each
        // accepted description with a described result by index.
        m_server->TranslateItemID(unknown, errors, described, accepted);
        Lock lock(m_serverMutex);
        for (size_t i = 0; i < accepted.size() && i < described.size(); ++i) {
            const GroupEntry::Description& d = *accepted[i];
            const GroupEntry::Result& r = described[i];
            if (!ZEB::CanConvert(d.requested_data_type, r.canonical_data_type)) {
                refuse(d);
                continue;
            }
            // The tag is looked up again because the lock was released between the passes. Only if
            // it is still absent is it added with the translated type and rights.
            CTag* tag = m_server->FindTag(d.server_item_id);
            if (tag == nullptr)
                tag = m_server->AddTag(d.server_item_id, r.canonical_data_type, r.access_rights);
            accept(tag, d);
        }
    }

    // Validation, or a create where nothing was accepted, needs no hook.
    if (!create || created.empty())
        return results;

    // Errors from index first onward belong to the hook; the earlier ones are kept as they are.
    const size_t first = errors.size();
    bool hookFailed = false;
    try {
        do_create_entries(created, errors);
    } catch (const std::exception& e) {
        hookFailed = true;
        slog(sLogCtrl, SLOGALWAYS, kImplFile, __LINE__, "ManagerImpl::create_entries - hook failed: %s", e.what());
    } catch (...) {
        hookFailed = true;
    }
    std::vector<uint64_t> refused;
    if (hookFailed) {
        // A failed hook refuses every new item it was given.
        errors.resize(std::min(errors.size(), first));
        for (const GroupEntry::Result& r : *results) {
            ItemError e;
            e.err = ERR_INTERNAL_SERVER_ERROR;
            e.client_handle = r.client_handle;
            e.server_handle = r.server_handle;
            e.reason = "Internal Server Error";
            errors.push_back(e);
            refused.push_back(r.server_handle);
        }
    } else {
        // Otherwise only the handles the hook reported are undone.
        refused = RefusedByHook(errors, first, *results);
    }
    bool activated = false;
    {
        Lock lock(m_serverMutex);
        if (!refused.empty()) {
            // Refused items leave newActive and results before they are erased from m_items.
            std::unordered_set<uint64_t> gone(refused.begin(), refused.end());
            newActive.erase(std::remove_if(newActive.begin(), newActive.end(),
                                           [&](CItem* i) { return gone.count(i->GetServerHandle()) != 0; }),
                            newActive.end());
            results->erase(std::remove_if(results->begin(), results->end(),
                                          [&](const GroupEntry::Result& r) { return gone.count(r.server_handle) != 0; }),
                           results->end());
            for (uint64_t h : refused) {
                auto it = m_items.find(h);
                if (it != m_items.end())
                    m_items.erase(it);
            }
            // The server handles of undone items are no longer valid.
            for (size_t i = first; i < errors.size(); ++i)
                if (gone.count(errors[i].server_handle) != 0)
                    errors[i].server_handle = 0;
        }
        // Survivors stop being marked as entering. Refused items are recognised by handle alone.
        const std::unordered_set<uint64_t> undone(refused.begin(), refused.end());
        for (CItem* item : created) {
            const uint64_t handle = reinterpret_cast<uintptr_t>(item); // undone ones are deleted: not touched
            if (undone.count(handle) == 0)
                item->m_entering = false;
        }
        // Accepted active items join m_activeItems only now, after the hook has seen them.
        m_activeItems.insert(m_activeItems.end(), newActive.begin(), newActive.end());
        // The group state is read again because it may have changed while the lock was released.
        activated = !newActive.empty() && m_state.active;
        groupActive = m_state.active;
    }
    // The initial-read event is signalled only when the group is active, at least one new item
    // became active, and m_initialRead is set.
    if (groupActive && activated && m_initialRead)
        m_initialReadEvent.Set();
    return results;
}

// create_entries and validate_entries differ only in the create flag passed to Entries.
std::shared_ptr<std::vector<GroupEntry::Result>> ManagerImpl::create_entries(
    const std::vector<GroupEntry::Description>& entries, std::vector<ItemError>& errors)
{
    OpTrace trace("create_entries", GetGroupName());
    CheckDestroyed("create_entries");
    return Entries(entries, errors, true);
}

std::shared_ptr<std::vector<GroupEntry::Result>> ManagerImpl::validate_entries(
    const std::vector<GroupEntry::Description>& entries, std::vector<ItemError>& errors)
{
    OpTrace trace("validate_entries", GetGroupName());
    CheckDestroyed("validate_entries");
    return Entries(entries, errors, false);
}

// Works in three steps. First, under the lock, it resolves handles and pulls the items out of
// m_activeItems. Second, it calls do_remove_entries unlocked. Third, locked again, it erases items
// with no outstanding work and keeps the rest flagged m_removed and counted in m_removedCount, so
// that LiveItem and the iterator ignore them. do_post_remove_entries runs last, unlocked.
std::shared_ptr<std::vector<ItemError>> ManagerImpl::remove_entries(const std::vector<uint64_t>& serverHandles)
{
    OpTrace trace("remove_entries", GetGroupName());
    CheckDestroyed("remove_entries");
    auto errors = std::make_shared<std::vector<ItemError>>();
    std::vector<CItem*> list;
    {
        Lock lock(m_serverMutex);
        for (uint64_t h : serverHandles) {
            CItem* item = LiveItem(h, *errors);
            if (item == nullptr)
                continue;
            if (std::find(list.begin(), list.end(), item) != list.end()) {
                ItemError e; // named twice: already removed by this call
                item->MakeError(ERR_UNKNOWN_ITEM_ID, e);
                errors->push_back(e);
                continue;
            }
            list.push_back(item);
        }
        if (!list.empty()) {
            std::unordered_set<CItem*> gone(list.begin(), list.end());
            m_activeItems.erase(std::remove_if(m_activeItems.begin(), m_activeItems.end(),
                                               [&](CItem* i) { return gone.count(i) != 0; }),
                                m_activeItems.end());
        }
    }
    // With nothing valid to remove, neither hook is called.
    if (list.empty())
        return errors;
    do_remove_entries(list);
    {
        Lock lock(m_serverMutex);
        for (CItem* item : list) {
            if (item->m_outstanding > 0) {
                item->m_removed = true;
                item->active = false;
                ++m_removedCount;
            } else {
                m_items.erase(item->GetServerHandle());
            }
        }
    }
    do_post_remove_entries();
    return errors;
}

// Only items not yet active are reset to uncertain quality, flagged for an initial value and
// appended to m_activeItems; already active items are still passed to the hook. Example: handles
// {A inactive, B active} give list {A, B} and activated true, and m_activeItems gains only A.
std::shared_ptr<std::vector<ItemError>> ManagerImpl::set_active_state(const std::vector<uint64_t>& serverHandles)
{
    OpTrace trace("set_active_state", GetGroupName());
    CheckDestroyed("set_active_state");
    auto errors = std::make_shared<std::vector<ItemError>>();
    std::vector<CItem*> list;
    bool activated = false;
    bool groupActive = false;
    {
        Lock lock(m_serverMutex);
        for (uint64_t h : serverHandles) {
            CItem* item = LiveItem(h, *errors);
            if (item == nullptr)
                continue;
            list.push_back(item);
            if (!item->active) {
                Quality q;
                q.opc_quality = 0x40; // uncertain until the first value
                item->SetQuality(q);
                item->m_initialValueNeeded = true;
                m_activeItems.push_back(item);
                activated = true;
                if (item->IsInspected()) {
                    item->LogHeader();
                    item->LogLine("  Item set active");
                }
            }
            item->active = true;
        }
        groupActive = m_state.active;
    }
    if (!list.empty())
        do_set_active_state(list);
    if (groupActive && activated && m_initialRead)
        m_initialReadEvent.Set();
    return errors;
}

// Every named item, active or not, is set inactive with out-of-service quality and passed to
// do_set_inactive_state.
std::shared_ptr<std::vector<ItemError>> ManagerImpl::set_inactive_state(const std::vector<uint64_t>& serverHandles)
{
    OpTrace trace("set_inactive_state", GetGroupName());
    CheckDestroyed("set_inactive_state");
    auto errors = std::make_shared<std::vector<ItemError>>();
    std::vector<CItem*> list;
    {
        Lock lock(m_serverMutex);
        for (uint64_t h : serverHandles) {
            CItem* item = LiveItem(h, *errors);
            if (item == nullptr)
                continue;
            list.push_back(item);
            if (item->active && item->IsInspected()) {
                item->LogHeader();
                item->LogLine("  Item set inactive");
            }
            item->active = false;
            Quality q;
            q.opc_quality = QUALITY_BAD_OUT_OF_SERVICE;
            item->SetQuality(q);
        }
        // The filter uses the active flag, so any inactive item still in m_activeItems is dropped,
        // not only the named ones.
        if (!list.empty())
            m_activeItems.erase(std::remove_if(m_activeItems.begin(), m_activeItems.end(),
                                               [](CItem* i) { return !i->active; }),
                                m_activeItems.end());
    }
    if (!list.empty())
        do_set_inactive_state(list);
    return errors;
}

std::shared_ptr<std::vector<ItemError>> ManagerImpl::set_client_handles(
    const std::vector<std::pair<uint64_t, uint64_t>>& handles)
{
    OpTrace trace("set_client_handles", GetGroupName());
    CheckDestroyed("set_client_handles");
    auto errors = std::make_shared<std::vector<ItemError>>();
    Lock lock(m_serverMutex);
    for (const auto& p : handles) {
        // The new client handle is passed to LiveItem so that an unknown-handle error carries it.
        if (CItem* item = LiveItem(p.first, *errors, p.second))
            item->client_handle = p.second;
    }
    return errors;
}

std::shared_ptr<std::vector<ItemError>> ManagerImpl::set_datatypes(const std::vector<std::pair<uint64_t, int16_t>>& types)
{
    OpTrace trace("set_datatypes", GetGroupName());
    CheckDestroyed("set_datatypes");
    auto errors = std::make_shared<std::vector<ItemError>>();
    Lock lock(m_serverMutex);
    for (const auto& p : types) {
        CItem* item = LiveItem(p.first, *errors);
        if (item == nullptr)
            continue;
        ItemError e;
        // A type that cannot convert from the item's canonical type leaves requested_data_type
        // unchanged and adds ERR_BAD_TYPE.
        if (!ZEB::CanConvert(p.second, item->canonical_data_type)) {
            item->MakeError(ERR_BAD_TYPE, e);
            errors->push_back(e);
        } else {
            item->requested_data_type = p.second;
        }
    }
    return errors;
}

std::shared_ptr<GroupEntry::Iterator> ManagerImpl::new_iterator()
{
    OpTrace trace("new_iterator", GetGroupName());
    // Each call builds a separate iterator over this manager's item map.
    return std::make_shared<IteratorImpl>(this);
}

// --- iterator

void IteratorImpl::Check() const
{
    // Once destroy() has been called, every later call except destroy goes to RefuseDestroyed.
    if (!m_destroyed.load())
        return;
    RefuseDestroyed(__LINE__);
}

// Walks m_items in key order from m_next, skips removed items, and appends up to count live
// descriptions to out without clearing it. Afterwards it skips removed items again, so the return
// value says whether a live item remains; m_next holds that item's key, or UINT64_MAX at the end.
// Example: keys 10, 20 (removed), 30 and 40 with count 2 give 10 and 30, set m_next to 40 and
// return true.
bool IteratorImpl::next_n(uint32_t count, std::vector<GroupEntry::DetailedDescription>& out)
{
    Check();
    Lock lock(m_manager->ServerMutex());
    auto it = m_manager->m_items.lower_bound(m_next);
    for (uint32_t n = 0; n < count && it != m_manager->m_items.end(); ++it) {
        if (it->second->m_removed)
            continue;
        GroupEntry::DetailedDescription d;
        it->second->GetDetailedDescription(d);
        out.push_back(d);
        ++n;
    }
    while (it != m_manager->m_items.end() && it->second->m_removed)
        ++it;
    m_next = it == m_manager->m_items.end() ? UINT64_MAX : it->first;
    return it != m_manager->m_items.end();
}

void IteratorImpl::reset()
{
    Check();
    Lock lock(m_manager->ServerMutex());
    // Restarts from the lowest handle. The lock orders this against a concurrent next_n.
    m_next = 0;
}

std::shared_ptr<GroupEntry::Iterator> IteratorImpl::clone()
{
    Check();
    // The clone is built from the manager alone, so it does not take this iterator's position.
    return std::make_shared<IteratorImpl>(m_manager);
}

// Only sets the flag, so calling destroy again is allowed.
void IteratorImpl::destroy() { m_destroyed.store(true); }

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
