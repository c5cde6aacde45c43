/*
 * Keeps one aggregated group's share of items on one remote server in step with a remote group
 * made on that server's data-access session. Items are added and removed locally, with their
 * remote state reset. CreateGroup makes the remote group, and CreateEntries then makes remote
 * entries keyed by tokens that the server registers for each item. The state, activation and
 * removal calls then act only on items whose entry is made. A remote group that is replaced,
 * dropped or closed is first moved to a retired list under the lock. DestroyRetired destroys it
 * later without the lock.
 */
#include "Aggregators/HSDA/AgGroup.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "Aggregators/HSDA/AgDecisions.h"
#include "Aggregators/HSDA/AgRemServer.h"
#include "Aggregators/HSDA/AgSeams.h"
#include "Aggregators/HSDA/AgTrace.h"
#include "Aggregators/HSDA/HSDAagItem.h"
#include "Aggregators/HSDA/HSDAagManagerImpl.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBLog.h"

namespace {
const char* const thisFileName = "AgGroup.cpp";
} // namespace

namespace HSDAClient {
namespace DataAccess {
namespace Group {

using TAVREL::SystemObjects::Lock;

AgGroup::AgGroup(HSDAagManagerImpl* manager, AgRemServer* server, TAVREL::SystemObjects::Mutex& aggregatedMutex)
    : TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex>(true), m_lock(aggregatedMutex), m_server(server),
      m_manager(manager)
{
}

AgGroup::~AgGroup()
{
    AgTrace trace("AgGroup::~AgGroup", std::string(), thisFileName);
    // Unlinked first, so that the server's group snapshots no longer hand this group out while it
    // is torn down.
    m_server->RemoveGroup(this);
    {
        Lock lock(m_lock);
        for (HSDAagItem* item : m_items) {
            m_server->DropToken(item->m_token);
            item->m_token = 0;
            item->m_group = nullptr;
        }
        m_items.clear();
        // Retire only queues the remote group; its destroy runs below, after the lock is released.
        Retire();
    }
    DestroyRetired();
}

void AgGroup::LogServerLine()
{
    m_server->LogServerLine();
}

std::string AgGroup::LogNameLocked()
{
    // For example, a server named "S1" and a group "G" give "S1G"; once the group is closed the
    // name is the server's alone.
    return m_server->GetName() + (m_manager != nullptr ? m_manager->GetGroupName() : std::string());
}

std::string AgGroup::GetLogName()
{
    Lock lock(m_lock);
    return LogNameLocked();
}

DAIS::DataAccess::Group::State AgGroup::BoundedState()
{
    // Without an aggregated group the state stays default-constructed; either way its rate is
    // passed through BoundedRemoteRate with the configured maximum remote rate.
    DAIS::DataAccess::Group::State state;
    if (m_manager != nullptr)
        state = m_manager->get_state();
    state.update_rate = BoundedRemoteRate(state.update_rate, ZEB::GetZEBConfig()->GetMaxRemoteUpdateRate());
    return state;
}

void AgGroup::AddItem(HSDAagItem* item)
{
    Lock lock(m_lock);
    // Resets every piece of remote bookkeeping, so a reused item is treated as entry-less and gets
    // a fresh entry on the next CreateEntries.
    item->m_remoteStatus = kRemoteEntryMissing;
    item->m_remoteServerHandle = 0;
    item->m_remoteActive = item->active;
    item->m_removePending = false;
    item->m_activatePending = false;
    item->m_deactivatePending = false;
    item->m_group = this;
    m_items.push_back(item);
}

void AgGroup::RemoveItem(HSDAagItem* item)
{
    Lock lock(m_lock);
    auto it = std::find(m_items.begin(), m_items.end(), item);
    // An item that is not listed here is left untouched, its token included.
    if (it == m_items.end())
        return;
    m_items.erase(it);
    // Dropping the token means a later report that carries it no longer finds this item.
    m_server->DropToken(item->m_token);
    item->m_token = 0;
    item->m_group = nullptr;
}

bool AgGroup::HasItem(const HSDAagItem* item)
{
    Lock lock(m_lock);
    return std::find(m_items.begin(), m_items.end(), item) != m_items.end();
}

std::vector<HSDAagItem*> AgGroup::GetItems()
{
    Lock lock(m_lock);
    return m_items;
}

void AgGroup::CreateGroup()
{
    Lock lock(m_lock);
    CreateGroupLocked();
}

void AgGroup::CreateGroupLocked()
{
    // Returns at once when a remote group is already made, or when the aggregated group is closed.
    if (m_created || m_manager == nullptr)
        return;
    DAIS::DataAccess::Group::State state = BoundedState();
    try {
        std::shared_ptr<DAIS::DataAccess::Session> session = m_server->GetSession();
        // The missing session takes the same path as a failed remote call: it is logged, and
        // m_created stays false.
        if (!session)
            throw std::runtime_error("no data-access session");
        uint32_t revised = state.update_rate;
        RemoteGroup group = session->group_home()->create_group(state, revised);
        // Only a group that is a connection point gets the server as its callback target.
        if (auto* point = dynamic_cast<DAIS::DataAccess::IO::ConnectionPoint*>(group.get()))
            point->cllbck(m_server);
        // Any remote group still held is moved to the retired list before it is replaced, and
        // every item's entry is marked missing.
        Retire();
        m_remoteGroup = group;
        m_created = true;
    } catch (const std::runtime_error& e) {
        LogServerLine();
        HSDAAG_ERR_CONT("     create_group %s failed error = %s", LogNameLocked().c_str(), e.what());
    }
}

void AgGroup::CreateEntries()
{
    Lock lock(m_lock);
    if (!m_created)
        CreateGroupLocked();
    // The group could not be made, so it is reported as failed and no entries are tried.
    if (!m_created) {
        m_status.store(AgFailed);
        return;
    }
    std::vector<DAIS::DataAccess::GroupEntry::Description> entries;
    std::map<uint64_t, HSDAagItem*> byToken;
    for (HSDAagItem* item : m_items) {
        // Skips entries that already exist and items that are waiting to leave, so calling this
        // again only adds what is still missing.
        if (item->m_remoteStatus == kRemoteEntryMade || item->m_removePending)
            continue;
        if (item->m_token == 0)
            item->m_token = m_server->RegisterToken(item, this);
        DAIS::DataAccess::GroupEntry::Description d;
        d.server_item_id = item->GetTag()->GetIdentification();
        d.active = item->active;
        d.access_path = item->GetAccessPath();
        d.requested_data_type = 0;
        d.client_handle = item->m_token;
        entries.push_back(d);
        byToken[item->m_token] = item;
    }
    // Nothing left to create still counts as ready.
    if (entries.empty()) {
        m_status.store(AgReady);
        return;
    }
    std::vector<DAIS::ItemError> errors;
    std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>> results;
    try {
        // A thrown error fails the whole batch, and no item's status changes.
        results = m_remoteGroup->create_entries(entries, errors);
    } catch (const std::runtime_error& e) {
        LogServerLine();
        HSDAAG_ERR_LOG("     create_entries for Group %s FAILED - %s", LogNameLocked().c_str(), e.what());
        m_status.store(AgFailed);
        return;
    }
    // The results and errors are passed through FilterRemoteCreate before any item reads them.
    FilterRemoteCreate(results, errors);
    // The group is set ready even when some entries failed; those failures are recorded on each
    // item below.
    m_status.store(AgReady);
    if (results) {
        for (const auto& r : *results) {
            auto it = byToken.find(r.client_handle);
            // For example, a result with client handle 7 is kept only when this call sent token 7.
            if (it == byToken.end())
                continue; // not a token of this call: dropped
            it->second->m_remoteServerHandle = r.server_handle;
            it->second->m_remoteStatus = kRemoteEntryMade;
        }
    }
    for (const DAIS::ItemError& e : errors) {
        auto it = byToken.find(e.client_handle);
        if (it == byToken.end())
            continue;
        // The item keeps the remote error code as its status, so it is no longer counted as made.
        it->second->m_remoteStatus = e.err;
        LogServerLine();
        HSDAAG_ERR_LOG("create_entries (%s) failed -  %s", it->second->GetPathName().c_str(), RemoteCreateErrorText(e.err));
    }
}

void AgGroup::SetState(bool active)
{
    Lock lock(m_lock);
    SetStateLocked(active);
}

void AgGroup::SetStateLocked(bool active)
{
    // A group that is not created has no remote state to set, so the call does nothing.
    if (!m_created || !m_remoteGroup)
        return;
    DAIS::DataAccess::Group::State state = BoundedState();
    // The requested flag overrides the aggregated group's active flag; the rate is still the
    // bounded one.
    state.active = active;
    try {
        m_remoteGroup->set_state(state);
    } catch (const std::runtime_error& e) {
        LogServerLine();
        HSDAAG_ERR_CONT("     HSDAAg SetState failed - %s", e.what());
    }
}

std::string AgGroup::ForwardState(const DAIS::DataAccess::Group::State& state)
{
    Lock lock(m_lock);
    if (!m_remoteGroup || !m_created)
        return std::string();
    try {
        m_remoteGroup->set_state(state);
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // A failure whose message is empty still returns " ", so the caller can tell it from
        // success, which returns an empty string.
        return text.empty() ? std::string(" ") : text;
    }
    return std::string();
}

void AgGroup::RemoveEntries(bool all)
{
    Lock lock(m_lock);
    if (!m_created || !m_remoteGroup)
        return;
    std::vector<uint64_t> handles;
    std::vector<HSDAagItem*> collected;
    for (HSDAagItem* item : m_items) {
        // With all set, every made entry is collected; without it, only made entries of items
        // marked for removal.
        if (item->m_remoteStatus != kRemoteEntryMade || (!all && !item->m_removePending))
            continue;
        handles.push_back(item->m_remoteServerHandle);
        collected.push_back(item);
        // Marked missing before the remote call, so even a failed removal leaves these entries
        // counted as gone.
        item->m_remoteStatus = kRemoteEntryMissing;
    }
    if (handles.empty())
        return;
    std::shared_ptr<std::vector<DAIS::ItemError>> errors;
    try {
        errors = m_remoteGroup->remove_entries(handles);
    } catch (const std::runtime_error& e) {
        LogServerLine();
        HSDAAG_ERR_CONT("     remove_entries for Group %s FAILED - %s", LogNameLocked().c_str(), e.what());
        // On a thrown error the return comes before the items are erased, so they stay listed.
        return;
    }
    if (errors) {
        for (const DAIS::ItemError& e : *errors) {
            // An error code of 0 is skipped.
            if (e.err == 0)
                continue;
            std::string tagPath;
            for (HSDAagItem* item : collected)
                if (item->m_token == e.client_handle || item->m_remoteServerHandle == e.server_handle)
                    tagPath = item->GetPathName();
            m_server->LogServerFlowLine();
            HSDAAG_FLOW_CONT("     remove_entries error %s for tag %s", e.reason.c_str(), tagPath.c_str());
        }
    }
    // Items marked for removal leave the list (their aggregated removal goes
    // on); when all entries go (a dump) the items stay, to be created again.
    if (!all)
        for (HSDAagItem* item : collected) {
            m_items.erase(std::remove(m_items.begin(), m_items.end(), item), m_items.end());
            m_server->DropToken(item->m_token);
            item->m_token = 0;
            item->m_group = nullptr;
        }
}

void AgGroup::ResetEntries()
{
    Lock lock(m_lock);
    if (!m_created || m_manager == nullptr)
        return;
    DAIS::DataAccess::IO::ItemState reset;
    // Every item gets the same reset value, timestamped now with both quality fields 0, sent to
    // the aggregated group as one data change.
    reset.time_stamp = DAIS::NowWithMilliseconds();
    reset.dais_quality.opc_quality = 0;
    reset.dais_quality.user_quality = 0;
    std::vector<DAIS::TagState> states;
    for (HSDAagItem* item : m_items) {
        item->m_remoteStatus = kRemoteEntryMissing;
        // The entries made on the next path get new tokens: a report of the
        // remote group on its way out that comes after them is then dropped
        // instead of replacing the reset (or a newer value) of its item.
        m_server->DropToken(item->m_token);
        item->m_token = 0;
        DAIS::TagState state(item->GetTag(), item);
        // The reset carries the item's aggregated client handle, not its remote token, which was
        // dropped just above.
        reset.client_handle = item->client_handle;
        state.SetValue(reset);
        states.push_back(state);
    }
    if (!states.empty())
        m_manager->OnDataChange(states);
}

void AgGroup::SetActiveState()
{
    Lock lock(m_lock);
    ChangeActivation(true);
}

void AgGroup::SetInactiveState()
{
    Lock lock(m_lock);
    ChangeActivation(false);
}

void AgGroup::ChangeActivation(bool activate)
{
    // Returns a reference, so the pending flag chosen by the direction can be both read and
    // cleared.
    auto pending = [activate](HSDAagItem* item) -> bool& {
        return activate ? item->m_activatePending : item->m_deactivatePending;
    };
    // With no remote group or no connection, the pending flags are cleared and nothing is sent.
    if (!m_created || !m_remoteGroup || !m_server->IsConnected()) {
        // The entries made later carry the items' own activation.
        for (HSDAagItem* item : m_items)
            pending(item) = false;
        return;
    }
    std::vector<uint64_t> handles;
    std::vector<HSDAagItem*> handed;
    for (HSDAagItem* item : m_items) {
        if (!pending(item))
            continue;
        // The flag is cleared whether or not this item is sent.
        pending(item) = false;
        if (item->m_remoteStatus != kRemoteEntryMade)
            continue; // its entry, when made, carries its activation
        handles.push_back(item->m_remoteServerHandle);
        handed.push_back(item);
    }
    if (handles.empty())
        return;
    try {
        // A session that cannot be created throws and falls into the same handler as a failed
        // activation.
        m_server->DoCreateSession();
        if (activate)
            (void)m_remoteGroup->set_active_state(handles);
        else
            (void)m_remoteGroup->set_inactive_state(handles);
    } catch (const std::runtime_error& e) {
        LogServerLine();
        HSDAAG_ERR_CONT(activate ? "     SetActiveState Failed - %s" : "     SetInactiveState Failed - %s", e.what());
        // Kept for the next call, unless a later change replaced it.
        for (HSDAagItem* item : handed)
            if (item->m_remoteActive == activate) {
                if (activate)
                    item->SetActivatePending();
                else
                    item->SetDeactivatePending();
            }
    }
}

void AgGroup::Retire()
{
    // The remote group's entries go with it (destroy removes them after its
    // threads stopped; a remove_entries of its own could meet a read it still
    // has queued).
    for (HSDAagItem* item : m_items)
        item->m_remoteStatus = kRemoteEntryMissing;
    // A moved-from shared_ptr is already empty; the reset below also covers the case where there
    // was no remote group.
    if (m_remoteGroup)
        m_retired.push_back(std::move(m_remoteGroup));
    m_remoteGroup.reset();
    m_created = false;
}

void AgGroup::Drop()
{
    Lock lock(m_lock);
    Retire();
}

void AgGroup::Close()
{
    // Unlinked before the lock is taken, so the server's snapshots no longer pick this group up.
    m_server->RemoveGroup(this);
    Lock lock(m_lock);
    // The remote group is made inactive before it is retired.
    if (m_created)
        SetStateLocked(false);
    Retire();
    for (HSDAagItem* item : m_items) {
        m_server->DropToken(item->m_token);
        item->m_token = 0;
        item->m_group = nullptr;
    }
    m_items.clear();
    // A null manager makes IsOpen false and makes ReportChanges and ResetEntries do nothing.
    m_manager = nullptr;
}

void AgGroup::DestroyRetired()
{
    std::vector<RemoteGroup> retired;
    {
        Lock lock(m_lock);
        // The list is taken out under the lock; the destroy calls below then run without it.
        retired.swap(m_retired);
    }
    for (RemoteGroup& group : retired) {
        try {
            group->destroy();
        } catch (const std::exception& e) {
            // A failed destroy is logged, and that group's forwards are still failed below.
            HSDAAG_ERR_LOG("destroy of a remote group failed - %s", e.what());
        }
        // Its callback is disconnected: what was forwarded to it and not
        // answered never will be.
        m_server->FailForwardsTo(group.get(), "Not Connected");
    }
}

void AgGroup::ReportChanges(const std::vector<TagReport>& reports)
{
    Lock lock(m_lock);
    // An empty batch is not passed on.
    if (m_manager != nullptr && !reports.empty())
        m_manager->OnDataChange(reports);
}

bool AgGroup::IsOpen()
{
    Lock lock(m_lock);
    return m_manager != nullptr;
}

bool AgGroup::IsCreated()
{
    Lock lock(m_lock);
    return m_created;
}

bool AgGroup::IsAggregatedActive()
{
    Lock lock(m_lock);
    // A closed group reports inactive without reading any state.
    return m_manager != nullptr && m_manager->get_state().active;
}

bool AgGroup::HasRemoteGroup()
{
    Lock lock(m_lock);
    return m_remoteGroup != nullptr;
}

AgGroup::RemoteGroup AgGroup::GetRemoteGroup()
{
    Lock lock(m_lock);
    return m_remoteGroup;
}

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
