// Decisions of the group engine, kept apart from its threads and locks so they
// are tested without time: update-rate revision, the all-good flag, which items
// a report takes, which new items a hook refused, and the count of callback
// deliveries a disconnect waits for.
#pragma once

#include <cstdint>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISRecords.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

// The smallest update rate a group runs at, ms.
constexpr uint32_t MIN_UPDATE_RATE = 10;

// Below 10 ms (unsigned) becomes 10.
inline uint32_t RevisedUpdateRate(uint32_t requested) { return requested < MIN_UPDATE_RATE ? MIN_UPDATE_RATE : requested; }

// Good class: both top bits of the quality word set.
inline bool IsGoodQuality(const Quality& q) { return (q.opc_quality & QUALITY_CLASS_MASK) == QUALITY_CLASS_MASK; }

// Report kinds: 0 the changed active items, 1 every active item, 2 every item.
enum ReportKind : int16_t { REPORT_CHANGED = 0, REPORT_ACTIVE = 1, REPORT_ALL = 2 };

inline bool TakeForReport(int16_t kind, bool changed) { return kind != REPORT_CHANGED || changed; }

// The server handles of the created results that the errors from position
// first on name by their server handle (a hook's refusal of new items).
std::vector<uint64_t> RefusedByHook(const std::vector<ItemError>& errors, size_t first,
                                    const std::vector<GroupEntry::Result>& created);

// Callback deliveries in progress: a disconnect clears the callback at once (no
// new delivery starts) and waits until no other delivery is inside it. The
// caller holds the lock that guards the gate around every call.
template <class C>
class DeliveryGate {
public:
    // The callback to deliver to, counted; null when none is connected.
    C* Begin()
    {
        if (m_callback != nullptr)
            ++m_deliveries;
        return m_callback;
    }
    // Ends a counted delivery; true when a disconnect waits and none remains.
    bool End()
    {
        --m_deliveries;
        return m_deliveries == 0 && m_waiters > 0;
    }
    void Connect(C* callback) { m_callback = callback; }
    C* Get() const { return m_callback; }
    // Disconnects; true when the caller must wait: deliveries remain besides
    // the own ones of the calling thread (a callback disconnecting itself).
    bool Disconnect(int32_t own)
    {
        m_callback = nullptr;
        return m_deliveries > own;
    }
    bool MustWait(int32_t own) const { return m_deliveries > own; }
    void AddWaiter() { ++m_waiters; }
    // A waiter leaves; true when another still waits and must be woken.
    bool RemoveWaiter()
    {
        --m_waiters;
        return m_waiters > 0;
    }
    int32_t Deliveries() const { return m_deliveries; }

private:
    C* m_callback = nullptr;
    int32_t m_deliveries = 0;
    int32_t m_waiters = 0;
};

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
