// Decisions of the group engine, kept apart from its threads and locks so they
// are tested without time: update-rate revision, the all-good flag, which items
// a report takes, where a report is built, which new items a hook refused, and
// the count of callback deliveries a disconnect waits for.
#pragma once

#include <cstddef>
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

// Where a report's item states (several hundred bytes each) are built. A
// report's own buffer is freed after it, so that no group holds a state per
// item between reports, and the heap hands the freed block to the next one;
// but a block of 32 MB or more the heap maps afresh every time (glibc does so
// above 32 MB), and first touching fresh 4 KB pages costs far more than the
// report itself. Such a block is advised to large pages where the system gives
// them (a fault per 2 MB), and else the group keeps one buffer of that size
// between reports.
enum class ReportBufferUse { Own, OwnAdvised, Kept };
constexpr size_t kLargeReportBytes = size_t{32} << 20;
inline ReportBufferUse ChooseReportBuffer(size_t bytes, bool largePages)
{
    if (bytes < kLargeReportBytes)
        return ReportBufferUse::Own;
    return largePages ? ReportBufferUse::OwnAdvised : ReportBufferUse::Kept;
}

// The server handles of the created results that the errors from position
// first on name by their server handle (a hook's refusal of new items).
std::vector<uint64_t> RefusedByHook(const std::vector<ItemError>& errors, size_t first,
                                    const std::vector<GroupEntry::Result>& created);

// Callback deliveries in progress: a disconnect clears the callback at once (no
// new delivery starts) and waits until no other delivery is inside it; a
// replacement installs the new callback at once and waits until no other
// delivery to an earlier one runs. The caller holds the lock that guards the
// gate around every call.
template <class C>
class DeliveryGate {
public:
    // One delivery: its callback and the connection it was made under.
    struct Delivery {
        C* callback = nullptr;
        uint64_t generation = 0;
    };
    // The callback to deliver to, counted; null when none is connected.
    Delivery Begin()
    {
        if (m_callback != nullptr)
            ++m_current;
        return Delivery{m_callback, m_generation};
    }
    // Ends a counted delivery; true when waiters must look again: a delivery
    // to an earlier callback ended, or none remains at all.
    bool End(const Delivery& delivery)
    {
        if (delivery.generation != m_generation) {
            --m_retired;
            return m_waiters > 0;
        }
        --m_current;
        return Deliveries() == 0 && m_waiters > 0;
    }
    // Installs callback; the deliveries running now count as those of an
    // earlier callback. True when the caller must wait for them: some remain
    // besides the own ones of the calling thread (a callback replacing itself).
    bool Connect(C* callback, int32_t own = 0)
    {
        m_callback = callback;
        m_retired += m_current;
        m_current = 0;
        ++m_generation;
        return m_retired > own;
    }
    C* Get() const { return m_callback; }
    // Disconnects; true when the caller must wait: deliveries remain besides
    // the own ones of the calling thread (a callback disconnecting itself).
    bool Disconnect(int32_t own)
    {
        m_callback = nullptr;
        return Deliveries() > own;
    }
    bool MustWait(int32_t own) const { return Deliveries() > own; }
    // After a replacement: deliveries to an earlier callback remain besides own.
    bool MustWaitForEarlier(int32_t own) const { return m_retired > own; }
    void AddWaiter() { ++m_waiters; }
    // A waiter leaves; true when another still waits and must be woken.
    bool RemoveWaiter()
    {
        --m_waiters;
        return m_waiters > 0;
    }
    int32_t Deliveries() const { return m_current + m_retired; }

private:
    C* m_callback = nullptr;
    uint64_t m_generation = 0;
    int32_t m_current = 0; // deliveries to the callback connected now
    int32_t m_retired = 0; // deliveries to earlier callbacks
    int32_t m_waiters = 0;
};

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
