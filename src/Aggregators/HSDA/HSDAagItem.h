// An item of an aggregated group: the generic group item plus what the
// aggregated group keeps about its entry on the remote group that serves it.
// Like every group item it is read and changed only under the aggregated
// server's mutex.
#pragma once

#include <cstdint>

#include "Interfaces/HSDA/Generic/DAISGroupItem.h"

namespace HSDAClient {
namespace DataAccess {
namespace Group {

class AgGroup;

// Remote status values besides the item error codes of a remote create.
constexpr uint16_t kRemoteEntryMissing = 8;
constexpr uint16_t kRemoteEntryMade = 0;

class HSDAagItem : public DAIS::DataAccess::Group::CItem {
public:
    HSDAagItem(DAIS::DataAccess::Group::ManagerCore* manager, DAIS::CTag* tag,
               const DAIS::DataAccess::GroupEntry::Description& description)
        : CItem(manager, tag, description), m_remoteActive(description.active)
    {
    }

    // Either pending change replaces the other, so that an activation kept
    // for later is never replayed after a later deactivation (or the reverse).
    void SetActivatePending()
    {
        m_activatePending = true;
        m_deactivatePending = false;
    }
    void SetDeactivatePending()
    {
        m_deactivatePending = true;
        m_activatePending = false;
    }

    uint16_t m_remoteStatus = kRemoteEntryMissing; // 8 no entry, 0 made, else the remote error code
    uint64_t m_remoteServerHandle = 0;             // kept when the entry goes
    bool m_remoteActive;                           // the activation last asked of the remote group
    bool m_removePending = false;
    bool m_activatePending = false;
    bool m_deactivatePending = false;
    AgGroup* m_group = nullptr;
    // The client handle its remote entry carries: a token of the remote
    // server's table, never an address (0 before its first entry).
    uint64_t m_token = 0;
};

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
