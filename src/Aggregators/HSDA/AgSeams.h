// Places where tests put their own behaviour in the aggregator's remote work:
// the worker's wait on its events, and the answer of a remote create_entries
// before it is applied. Nothing is in place unless a test sets it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "zebutil/SystemObjects.h"

namespace HSDAClient {

// The worker's wait on its work and stop events (WaitForMultipleEvents when
// none is set); a test sets one that fails. Null restores the platform's.
using WorkerWait = int (*)(const TAVREL::SystemObjects::EventList& events, uint32_t timeoutMs);
void SetWorkerWaitForTests(WorkerWait wait);
int WorkerWaitForEvents(const TAVREL::SystemObjects::EventList& events, uint32_t timeoutMs);

// Sees, and may change, what a remote create_entries answered (results may be
// null); null removes it.
using RemoteCreateFilter = void (*)(std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>>& results,
                                    std::vector<DAIS::ItemError>& errors);
void SetRemoteCreateFilterForTests(RemoteCreateFilter filter);
void FilterRemoteCreate(std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>>& results,
                        std::vector<DAIS::ItemError>& errors);

} // namespace HSDAClient
