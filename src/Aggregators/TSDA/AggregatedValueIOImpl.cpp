/*
 * Routes the value reads and updates of an aggregated session to the remote servers its items live
 * on. The caller's handles are taken by position, and GroupPositions splits the positions by
 * remote server. For each group, RunGroups registers temporary items on one live path of that
 * remote, using each position as the client handle. It then makes the remote read or update with
 * the remote handles, translates the remote errors back to the caller's handles and removes the
 * items again. Reads concatenate the groups' time series and finally swap positions for the
 * caller's client handles; updates return only the collected errors.
 */
#include "Aggregators/TSDA/AggregatedValueIOImpl.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "Aggregators/Mapped/MappedTag.h"
#include "Aggregators/TSDA/AgRemServer.h"
#include "Aggregators/TSDA/AggregatedServerImpl.h"
#include "Aggregators/TSDA/AggregatedSessionImpl.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "runtime/sev_method_trace.h"
#include "runtime/slog.h"

namespace TSDAClient {
namespace HDA {
namespace ValueIO {

namespace {

const char thisFileName[] = "AggregatedValueIOImpl";
const char kNoSession[] = "AggregatedValueIOImpl::GetSessionImpl failed; owning session not found";
const char kNoServer[] = "AggregatedSessionImpl::GetServerImpl failed; owning server not found";
// The text callers have always been given, spelling included.
const char kNoMappedTag[] = "Inavlid Mapped Tag";
// Reported with code 8 for every position of a group whose remote server is not connected.
const char kNotValid[] = "Internal Server Error: Server not in Valid State";

using DAIS::HDA::TimeInterval;
using DAIS::HDA::Times;
using DAIS::HDA::ValueIO::ProcessedRefs;
using DAIS::HDA::ValueIO::TimeSeries;
using DAIS::HDA::ValueIO::Updates;
using Errors = std::vector<DAIS::ItemError>;
using Handles = std::vector<int64_t>;

// The defaults of the read arguments a read kind does not use.
const DateTime kNoResample{};
// Passed into a read's argument block for the fields its read kind leaves unused.
const Times kNoTimes;
const std::vector<uint32_t> kNoAggregates;
const TimeInterval kNoInterval{};
const Updates kNoUpdates;
const Handles kNoHandles;

// One remote server's share of a request: its positions in request order,
// with the item identification each is registered under remotely.
struct Group {
    AgRemServer* remote = nullptr;
    // positions and items run in parallel: entry i of items is the remote identification of the
    // request position held in entry i of positions.
    std::vector<size_t> positions;
    std::vector<DAIS::ServerItemIdentification> items;
};

// What one call routes: the caller's handle at each position, and where the
// errors of positions go (the caller's list for reads, the result for updates).
struct Routing {
    AggregatedSessionImpl& session;
    size_t count;
    // Maps a position to the caller's server handle; reads index their handle list, while updates
    // go through SetServerHandle, so deletes read the handle list and insert kinds read the update
    // entries.
    std::function<int64_t(size_t)> handleAt;
    Errors& errors;
};

// Throws before any routing starts, when the value home has no session or the session has no
// aggregated server; both cases are logged first.
AggregatedSessionImpl& OwningSession(AggregatedSessionImpl* session)
{
    if (session == nullptr) {
        TSDAAG_ERR_LOG("%s", kNoSession);
        throw ZEB::GeneralError(kNoSession);
    }
    if (session->GetAgServerImpl() == nullptr) {
        TSDAAG_ERR_LOG("%s", kNoServer);
        throw ZEB::GeneralError(kNoServer);
    }
    return *session;
}

// Fills in the caller's own server handle at the position, and the client handle the session has
// registered for it.
DAIS::ItemError PositionError(const Routing& routing, int16_t code, size_t position, const char* reason)
{
    const int64_t handle = routing.handleAt(position);
    DAIS::ItemError error;
    error.err = code;
    error.client_handle = static_cast<uint64_t>(routing.session.FindClientHandle(handle));
    error.server_handle = static_cast<uint64_t>(handle);
    error.reason = reason;
    return error;
}

// Groups the positions by remote server, the groups in the order of their
// first position; a position without one gets error 9.
std::vector<Group> GroupPositions(const Routing& routing)
{
    // Example: handles A and C on remote R1 and B on remote R2 give the R1 group positions 0 and
    // 2, then the R2 group position 1. The map is keyed by pointer, but groups keep the order of
    // first appearance.
    std::vector<Group> groups;
    std::map<AgRemServer*, size_t> indexOf;
    for (size_t position = 0; position < routing.count; ++position) {
        const int64_t handle = routing.handleAt(position);
        AgRemServer* remote = routing.session.GetAgServer(handle);
        DAIS::HDA::CHDAISTag* tag = remote != nullptr ? routing.session.FindHDATag(handle) : nullptr;
        DAIS::CMappedTag* mapped = tag != nullptr ? tag->GetMappedTag() : nullptr;
        // Error 9 covers three cases alike: a handle with no remote server, no HDA tag, or a tag
        // without a mapped tag.
        if (mapped == nullptr) {
            routing.errors.push_back(PositionError(routing, 9, position, kNoMappedTag));
            continue;
        }
        // For a remote already seen, emplace adds nothing and returns that remote's existing group
        // index.
        const auto [entry, added] = indexOf.emplace(remote, groups.size());
        if (added)
            groups.emplace_back().remote = remote;
        Group& group = groups[entry->second];
        group.positions.push_back(position);
        group.items.push_back(mapped->GetIdentification());
    }
    return groups;
}

// The request position a remote entry stands for: the one registered under
// its remote server handle, else its remote client handle (the position
// itself) when that is one; none otherwise.
bool PositionOf(const Routing& routing, const DAIS::HDA::Descriptions& made, int64_t remoteServerHandle,
                int64_t remoteClientHandle, size_t& position)
{
    // A zero server handle never matches. Example: a remote error naming server handle 77, whose
    // description carries client handle 2, resolves to position 2.
    for (const DAIS::HDA::Description& description : made) {
        if (description.server_handle == remoteServerHandle && remoteServerHandle != 0) {
            remoteClientHandle = description.client_handle;
            break;
        }
    }
    // Without a match, the error's own client handle is taken as the position, because the remote
    // set-ups used positions as client handles; anything outside the request is rejected.
    if (remoteClientHandle < 0 || static_cast<uint64_t>(remoteClientHandle) >= routing.count)
        return false;
    position = static_cast<size_t>(remoteClientHandle);
    return true;
}

// A remote error with the caller's handles in place of the remote ones.
DAIS::ItemError Translate(const Routing& routing, const DAIS::HDA::Descriptions& made, DAIS::ItemError error)
{
    size_t position = 0;
    if (PositionOf(routing, made, static_cast<int64_t>(error.server_handle),
                   static_cast<int64_t>(error.client_handle), position)) {
        const int64_t handle = routing.handleAt(position);
        error.server_handle = static_cast<uint64_t>(handle);
        error.client_handle = static_cast<uint64_t>(routing.session.FindClientHandle(handle));
    } else {
        // An error that resolves to no position keeps its code and reason but carries zero for
        // both handles.
        error.server_handle = 0;
        error.client_handle = 0;
    }
    return error;
}

// The temporary items of one group on the path they were made on, removed
// when the group is left in any way; what the removal reports is dropped.
class TemporaryItems {
public:
    // The path is held by reference, so it must outlive this object; RunGroups creates one inside
    // the group's loop body.
    explicit TemporaryItems(RemServer& path) : m_path(path) {}
    ~TemporaryItems()
    {
        if (m_handles.empty())
            return;
        try {
            Errors ignored;
            m_path.remove(m_handles, ignored);
        } catch (...) {
            // The path went away with its session: nothing is left to remove.
        }
    }
    TemporaryItems(const TemporaryItems&) = delete;
    TemporaryItems& operator=(const TemporaryItems&) = delete;

    // Every description made is held, so items the remote made are removed even if a later step of
    // the group throws.
    void Hold(const DAIS::HDA::Descriptions& made)
    {
        for (const DAIS::HDA::Description& description : made)
            m_handles.push_back(description.server_handle);
    }

private:
    RemServer& m_path;
    Handles m_handles;
};

// The remote call of one group and the merge of its answer, given the path,
// the group and the descriptions of its temporary items.
using GroupCall = std::function<void(RemServer& path, const Group& group, const DAIS::HDA::Descriptions& made)>;

// Per group: the connection test, the temporary items, the remote call with
// its merge, the removal. One live path serves the whole group, since items
// made on one path exist only there. failure: the text before a failed
// call's exception text in its log line.
void RunGroups(const Routing& routing, const std::vector<Group>& groups, const std::string& failure,
               const GroupCall& call)
{
    for (const Group& group : groups) {
        AgRemServer& remote = *group.remote;
        // A disconnected remote fails only its own positions; the remaining groups are still run.
        if (!remote.IsConnected()) {
            for (size_t position : group.positions)
                routing.errors.push_back(PositionError(routing, 8, position, kNotValid));
            continue;
        }
        DAIS::HDA::SetUps setups(group.positions.size());
        for (size_t i = 0; i < group.positions.size(); ++i) {
            setups[i].server_id = group.items[i];
            // Using the position as the client handle is what lets PositionOf,
            // PositionOfDescription and the final client handle swap map remote answers back to
            // the request.
            setups[i].client_handle = static_cast<int64_t>(group.positions[i]);
        }
        RemServer* path = nullptr;
        std::shared_ptr<DAIS::HDA::Descriptions> made;
        Errors refused;
        try {
            // A failing FindLiveServer or create is logged and rethrown, which aborts the
            // remaining groups; errors already pushed stay in the routing's list.
            path = &remote.FindLiveServer();
            made = path->create(setups, refused);
        } catch (const std::runtime_error& e) {
            TSDAAG_ERR_LOG("Remote Server:  %s", remote.GetName().c_str());
            TSDAAG_ERR_LOG("Runtime error during call to DAIS::HDA::DescriptionsSP::create:  %s", e.what());
            throw;
        }
        // A null answer is treated as no items, so the loops below and the removal still work.
        if (!made)
            made = std::make_shared<DAIS::HDA::Descriptions>();
        // Built only after create, on the same path, so the items are removed when this iteration
        // ends, also while an exception from the call unwinds.
        TemporaryItems temporary(*path);
        temporary.Hold(*made);
        // A set-up the remote session refuses is reported, not lost.
        for (const DAIS::ItemError& error : refused)
            routing.errors.push_back(Translate(routing, *made, error));
        try {
            // The call gets the same path the items were made on, since they exist only there.
            call(*path, group, *made);
        } catch (const std::runtime_error& e) {
            TSDAAG_ERR_LOG("Remote Server:  %s", remote.GetName().c_str());
            TSDAAG_ERR_LOG("%s%s", failure.c_str(), e.what());
            throw;
        }
    }
}

// The position a remote description stands for (its client handle).
size_t PositionOfDescription(const DAIS::HDA::Description& description)
{
    // No range check is made here; each caller compares the result against its own list's size
    // before using it.
    return static_cast<size_t>(description.client_handle);
}

// The handles come out in the order of the descriptions, which is the order the remote read or
// update sees them.
Handles RemoteHandles(const DAIS::HDA::Descriptions& made)
{
    Handles handles;
    handles.reserve(made.size());
    for (const DAIS::HDA::Description& description : made)
        handles.push_back(description.server_handle);
    return handles;
}

// Any type other than 0 or 1 is named as the at-time read in log lines.
const char* ReadName(int32_t type)
{
    switch (type) {
    case 0:
        return "sync_read_raw";
    case 1:
        return "sync_read_processed";
    default:
        return "sync_read_at_time";
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Reads

std::shared_ptr<TimeSeries> AggregatedValueIOImpl::sync_read_raw(const TimeInterval& interval, uint32_t numValues,
                                                                 bool bounds, const Handles& serverHandles,
                                                                 Errors& errors)
{
    SevMethodTrace trace("AggregatedValueIOImpl::sync_read_raw", thisFileName);
    SyncReadArgs args{0, errors, kNoResample, kNoTimes, kNoAggregates, serverHandles, interval, bounds, numValues};
    return SyncReadCommonProcessing(args);
}

std::shared_ptr<TimeSeries> AggregatedValueIOImpl::sync_read_processed(const TimeInterval& interval,
                                                                       const DateTime& resampleInterval,
                                                                       const ProcessedRefs& refs, Errors& errors)
{
    SevMethodTrace trace("AggregatedValueIOImpl::sync_read_processed", thisFileName);
    // The refs are split into parallel lists, so the aggregate of position i stays with handle i
    // and can be looked up later by position.
    Handles handles;
    std::vector<uint32_t> aggregates;
    handles.reserve(refs.size());
    aggregates.reserve(refs.size());
    for (const DAIS::HDA::ValueIO::ProcessedRef& ref : refs) {
        handles.push_back(ref.server_handle);
        aggregates.push_back(ref.aggregate_id);
    }
    SyncReadArgs args{1, errors, resampleInterval, kNoTimes, aggregates, handles, interval, false, 0};
    return SyncReadCommonProcessing(args);
}

std::shared_ptr<TimeSeries> AggregatedValueIOImpl::sync_read_at_time(const Times& times,
                                                                     const Handles& serverHandles, Errors& errors)
{
    SevMethodTrace trace("AggregatedValueIOImpl::sync_read_at_time", thisFileName);
    SyncReadArgs args{2, errors, kNoResample, times, kNoAggregates, serverHandles, kNoInterval, false, 0};
    return SyncReadCommonProcessing(args);
}

std::shared_ptr<TimeSeries> AggregatedValueIOImpl::SyncReadCommonProcessing(SyncReadArgs& args)
{
    SevMethodTrace trace("AggregatedValueIOImpl::SyncReadCommonProcessing", thisFileName);
    AggregatedSessionImpl& session = OwningSession(m_session);
    auto result = std::make_shared<TimeSeries>();
    // Cleared so that the caller's list holds only errors from this call.
    args.errors.clear();
    const Handles& handles = args.serverHandles;
    const Routing routing{session, handles.size(), [&handles](size_t p) { return handles[p]; }, args.errors};
    const std::vector<Group> groups = GroupPositions(routing);

    RunGroups(routing, groups, std::string(ReadName(args.syncReadArgType)) + " failure error:  ",
              [&](RemServer& path, const Group&, const DAIS::HDA::Descriptions& made) {
                  Errors remoteErrors;
                  std::shared_ptr<TimeSeries> series;
                  DAIS::HDA::ValueIO::Home* home = path.GetValueHome();
                  // Each processed ref takes the aggregate of the position its description stands
                  // for; a position past the aggregate list gets aggregate 0.
                  if (args.syncReadArgType == 1) {
                      ProcessedRefs refs(made.size());
                      for (size_t i = 0; i < made.size(); ++i) {
                          refs[i].server_handle = made[i].server_handle;
                          const size_t position = PositionOfDescription(made[i]);
                          refs[i].aggregate_id =
                              position < args.aggregateIds.size() ? args.aggregateIds[position] : 0;
                      }
                      series = home->sync_read_processed(args.interval, args.resampleInterval, refs, remoteErrors);
                  } else if (args.syncReadArgType == 0) {
                      series = home->sync_read_raw(args.interval, args.numValues, args.bounds, RemoteHandles(made),
                                                   remoteErrors);
                  } else {
                      series = home->sync_read_at_time(args.times, RemoteHandles(made), remoteErrors);
                  }
                  for (const DAIS::ItemError& error : remoteErrors)
                      args.errors.push_back(Translate(routing, made, error));
                  // Series are appended group by group. Example: for the R1 then R2 grouping
                  // above, the items of positions 0 and 2 come before those of position 1.
                  if (series)
                      result->insert(result->end(), series->begin(), series->end());
              });

    // The items still carry positions: give them the caller's client handles.
    for (DAIS::HDA::ValueIO::TimeSeriesItem& item : *result) {
        // Each item's client handle still holds the position set up remotely. Example: position 2
        // becomes FindClientHandle(handles[2]); a value outside the request becomes 0.
        const bool known = item.client_handle >= 0 && static_cast<uint64_t>(item.client_handle) < handles.size();
        item.client_handle =
            known ? session.FindClientHandle(handles[static_cast<size_t>(item.client_handle)]) : 0;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Updates

std::shared_ptr<Errors> AggregatedValueIOImpl::sync_insert(const Updates& updates)
{
    SevMethodTrace trace("AggregatedValueIOImpl::sync_insert", thisFileName);
    return SyncCommonUpdateProcessing(3, "sync_insert", kNoInterval, kNoTimes, kNoHandles, updates);
}

std::shared_ptr<Errors> AggregatedValueIOImpl::sync_replace(const Updates& updates)
{
    SevMethodTrace trace("AggregatedValueIOImpl::sync_replace", thisFileName);
    return SyncCommonUpdateProcessing(4, "sync_replace", kNoInterval, kNoTimes, kNoHandles, updates);
}

std::shared_ptr<Errors> AggregatedValueIOImpl::sync_insert_replace(const Updates& updates)
{
    SevMethodTrace trace("AggregatedValueIOImpl::sync_insert_replace", thisFileName);
    return SyncCommonUpdateProcessing(5, "sync_insert_replace", kNoInterval, kNoTimes, kNoHandles, updates);
}

std::shared_ptr<Errors> AggregatedValueIOImpl::sync_delete_raw(const TimeInterval& interval,
                                                               const Handles& serverHandles)
{
    SevMethodTrace trace("AggregatedValueIOImpl::sync_delete_raw", thisFileName);
    return SyncCommonUpdateProcessing(1, "sync_delete_raw", interval, kNoTimes, serverHandles, kNoUpdates);
}

std::shared_ptr<Errors> AggregatedValueIOImpl::sync_delete_at_time(const Times& times, const Handles& serverHandles)
{
    SevMethodTrace trace("AggregatedValueIOImpl::sync_delete_at_time", thisFileName);
    return SyncCommonUpdateProcessing(2, "sync_delete_at_time", kNoInterval, times, serverHandles, kNoUpdates);
}

int64_t AggregatedValueIOImpl::SetServerHandle(int32_t kind, size_t position, const Updates& updates,
                                               const Handles& handles)
{
    SevMethodTrace trace("AggregatedValueIOImpl::SetServerHandle", thisFileName);
    // Kinds 1 and 2 (the deletes) take the handle list and kinds 3 to 5 take the update's own
    // server handle; any other kind or an out-of-range position gives 0.
    if ((kind == 1 || kind == 2) && position < handles.size())
        return handles[position];
    if (kind >= 3 && kind <= 5 && position < updates.size())
        return updates[position].server_handle;
    return 0;
}

std::shared_ptr<Errors> AggregatedValueIOImpl::SyncCommonUpdateProcessing(int32_t kind, const char* name,
                                                                          const TimeInterval& interval,
                                                                          const Times& times, const Handles& handles,
                                                                          const Updates& updates)
{
    SevMethodTrace trace("AggregatedValueIOImpl::SyncCommonUpdateProcessing", thisFileName);
    AggregatedSessionImpl& session = OwningSession(m_session);
    auto result = std::make_shared<Errors>();
    // The kind decides which list gives the request its length: the handle list for deletes, the
    // updates otherwise.
    const bool deletes = kind == 1 || kind == 2;
    const Routing routing{session, deletes ? handles.size() : updates.size(),
                          [&](size_t p) { return SetServerHandle(kind, p, updates, handles); }, *result};
    const std::vector<Group> groups = GroupPositions(routing);

    RunGroups(routing, groups, std::string(name) + "error:  ",
              [&](RemServer& path, const Group&, const DAIS::HDA::Descriptions& made) {
                  DAIS::HDA::ValueIO::SyncUpdate* home = path.GetValueHome();
                  std::shared_ptr<Errors> remoteErrors;
                  if (deletes) {
                      remoteErrors = kind == 1 ? home->sync_delete_raw(interval, RemoteHandles(made))
                                               : home->sync_delete_at_time(times, RemoteHandles(made));
                  } else {
                      Updates remoteUpdates;
                      remoteUpdates.reserve(made.size());
                      for (const DAIS::HDA::Description& description : made) {
                          const size_t position = PositionOfDescription(description);
                          // A description whose position lies outside the updates is left out of
                          // the remote request.
                          if (position >= updates.size())
                              continue;
                          // The caller's update is copied whole, and only its server handle is
                          // swapped for the remote one.
                          DAIS::HDA::ValueIO::Update& update = remoteUpdates.emplace_back(updates[position]);
                          update.server_handle = description.server_handle;
                      }
                      // Kind 3 inserts, kind 4 replaces, and any other non-delete kind inserts or
                      // replaces.
                      remoteErrors = kind == 3   ? home->sync_insert(remoteUpdates)
                                     : kind == 4 ? home->sync_replace(remoteUpdates)
                                                 : home->sync_insert_replace(remoteUpdates);
                  }
                  // A null error list from the remote adds nothing.
                  if (remoteErrors) {
                      for (const DAIS::ItemError& error : *remoteErrors)
                          result->push_back(Translate(routing, made, error));
                  }
              });
    // Holds the routing errors (codes 9 and 8), the set-ups the remote refused and the translated
    // remote errors, all with the caller's handles.
    return result;
}

} // namespace ValueIO
} // namespace HDA
} // namespace TSDAClient
