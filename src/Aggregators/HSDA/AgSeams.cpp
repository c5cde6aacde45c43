/*
 * Holds the hooks tests set in atomics, so a test thread can set or clear them while the worker
 * and remote calls read them; each caller loads the pointer once and, when it is null, uses the
 * platform's wait or leaves the create answer as it is.
 */
#include "Aggregators/HSDA/AgSeams.h"

#include <atomic>

namespace HSDAClient {

namespace {
std::atomic<WorkerWait> g_workerWait{nullptr};
std::atomic<RemoteCreateFilter> g_remoteCreateFilter{nullptr};
} // namespace

void SetWorkerWaitForTests(WorkerWait wait)
{
    g_workerWait.store(wait);
}

int WorkerWaitForEvents(const TAVREL::SystemObjects::EventList& events, uint32_t timeoutMs)
{
    if (WorkerWait wait = g_workerWait.load())
        return wait(events, timeoutMs);
    return TAVREL::SystemObjects::WaitForMultipleEvents(events, timeoutMs);
}

void SetRemoteCreateFilterForTests(RemoteCreateFilter filter)
{
    g_remoteCreateFilter.store(filter);
}

void FilterRemoteCreate(std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>>& results,
                        std::vector<DAIS::ItemError>& errors)
{
    if (RemoteCreateFilter filter = g_remoteCreateFilter.load())
        filter(results, errors);
}

} // namespace HSDAClient
