// Reply-queue allocation policies: how a sender obtains a local access point
// (a temporary reply queue) for a request and gives it back afterwards. Every
// queue is made and given back through the communication management.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Interfaces/Common/ZEBCommManagement.h"
#include "zebutil/SystemObjects.h"
#include "zebutil/Timer.h"

namespace ZEB {

class LAPAllocPolicy {
public:
    LAPAllocPolicy() = default;
    virtual ~LAPAllocPolicy() = default;
    LAPAllocPolicy(const LAPAllocPolicy&) = delete;
    LAPAllocPolicy& operator=(const LAPAllocPolicy&) = delete;

    // A reply queue of the transport (3 only; any other: runtime_error "Bad
    // Transport Type", logged). Failures of the management pass to the caller.
    virtual ZEBCommManagement::LocalAccessPoint* Allocate(int16_t transport) = 0;
    // Gives back a queue that Allocate handed out. Null: runtime_error "LAP
    // must be set"; a queue not handed out: runtime_error "LAP cannot be
    // found" (both logged; nothing changes).
    virtual void Free(ZEBCommManagement::LocalAccessPoint* lap) = 0;
};

// A new temporary queue for every request, given back after it.
class LAPInOutAllocPolicy : public LAPAllocPolicy {
public:
    LAPInOutAllocPolicy();
    // Gives back every queue still handed out.
    ~LAPInOutAllocPolicy() override;

    ZEBCommManagement::LocalAccessPoint* Allocate(int16_t transport) override;
    void Free(ZEBCommManagement::LocalAccessPoint* lap) override;

    // Queues handed out and not yet given back.
    size_t GetOutstandingCount() const;

private:
    mutable TAVREL::SystemObjects::Mutex m_mutex;
    std::vector<ZEBCommManagement::LocalAccessPoint*> m_laps GUARDED_BY(m_mutex);
};

// A pool of temporary queues shared by concurrent requests. An idle queue is
// reused before a new one is made; new queues are made while the pool holds
// fewer than MaxPoolSize; at that size the queue with the fewest holders is
// shared by one more. A periodic sweep gives back queues idle for
// IdleReleaseMs or more. Allocations that run at the same time and all find
// the pool below its size may each add one queue.
class LAPPoolAllocPolicy : public LAPAllocPolicy, public TAVREL::SystemObjects::Timer<GS_TIMER_PERIODIC> {
public:
    static constexpr int32_t MaxPoolSize = 64;
    static constexpr int32_t SweepIntervalMs = 10000;
    static constexpr int64_t IdleReleaseMs = 300000;

    // Empty pool; starts the sweep.
    LAPPoolAllocPolicy();
    // Stops the sweep, then gives back every queue of the pool.
    ~LAPPoolAllocPolicy() override;

    ZEBCommManagement::LocalAccessPoint* Allocate(int16_t transport) override;
    // Also "LAP cannot be found" for a queue that no holder holds.
    void Free(ZEBCommManagement::LocalAccessPoint* lap) override;

    // The sweep; runs every SweepIntervalMs on a timer worker.
    void OnTimer() override;

    // Queues in the pool.
    size_t GetPoolSize() const;
    // Holders of a queue of the pool; -1 when the pool does not hold it.
    int32_t GetUseCount(const ZEBCommManagement::LocalAccessPoint* lap) const;

private:
    struct Entry {
        ZEBCommManagement::LocalAccessPoint* lap;
        int64_t releaseMs; // when the count last dropped (stime ms); meaningful at count 0
    };
    // Lowest use count first; equal counts in insertion order.
    using Pool = std::multimap<int32_t, Entry>;

    // Re-inserts an entry with one holder more. Pool mutex held.
    ZEBCommManagement::LocalAccessPoint* takeLocked(Pool::iterator it) REQUIRES(m_poolMutex);

    mutable TAVREL::SystemObjects::Mutex m_poolMutex;
    Pool m_pool GUARDED_BY(m_poolMutex);
};

} // namespace ZEB
