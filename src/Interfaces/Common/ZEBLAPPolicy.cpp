#include "Interfaces/Common/ZEBLAPPolicy.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Interfaces/Common/ZEBLog.h"
#include "runtime/slog.h"
#include "runtime/stime.h"

namespace ZEB {

using TAVREL::SystemObjects::Lock;
using ZEBCommManagement::LocalAccessPoint;
using ZEBCommManagement::SAP;

namespace {

const char* const thisFileName = __FILE__;

const char* const kBadTransport = "Bad Transport Type";
const char* const kLapNotSet = "LAP must be set";
const char* const kLapNotFound = "LAP cannot be found";

// Logs the text as an error, to the main and the error log, and raises it.
[[noreturn]] void fail(int line, const char* text)
{
    if (zebCommLogMask & ZEB_COMM_ERR_MASK) {
        slog(sLogCtrl, ZEB_COMM_ERR, thisFileName, line, "%s", text);
        slog(sErrLogCtrl, ZEB_COMM_ERR, thisFileName, line, "%s", text);
    }
    throw std::runtime_error(text);
}

void checkTransport(int16_t transport)
{
    if (transport != ZEBCommManagement::TransportPYL)
        fail(__LINE__, kBadTransport);
}

// A new temporary reply queue: an empty messaging address, not permanent, not persistent.
LocalAccessPoint* makeTemporaryQueue()
{
    return ZEBCommManagement::GetCommManagement()->CreateLocalAccessPoint(SAP(ZEBCommManagement::TransportPYL, ""),
                                                                          false, false, false);
}

void giveBack(LocalAccessPoint* lap)
{
    ZEBCommManagement::GetCommManagement()->ReleaseLocalAccessPoint(lap);
}

int64_t nowMs()
{
    return static_cast<int64_t>(stime_elapsed_ms());
}

} // namespace

// ---- in-out

LAPInOutAllocPolicy::LAPInOutAllocPolicy() : m_mutex(true) {}

LAPInOutAllocPolicy::~LAPInOutAllocPolicy()
{
    std::vector<LocalAccessPoint*> laps;
    {
        Lock lock(m_mutex);
        laps.swap(m_laps);
    }
    for (LocalAccessPoint* lap : laps)
        giveBack(lap);
}

LocalAccessPoint* LAPInOutAllocPolicy::Allocate(int16_t transport)
{
    checkTransport(transport);
    LocalAccessPoint* lap = makeTemporaryQueue();
    Lock lock(m_mutex);
    m_laps.push_back(lap);
    return lap;
}

void LAPInOutAllocPolicy::Free(LocalAccessPoint* lap)
{
    if (lap == nullptr)
        fail(__LINE__, kLapNotSet);
    {
        Lock lock(m_mutex);
        auto it = std::find(m_laps.begin(), m_laps.end(), lap);
        // A queue not handed out here (or given back before) holds no
        // reference of ours: releasing it would take its owner's.
        if (it == m_laps.end())
            fail(__LINE__, kLapNotFound);
        m_laps.erase(it);
    }
    giveBack(lap);
}

size_t LAPInOutAllocPolicy::GetOutstandingCount() const
{
    Lock lock(m_mutex);
    return m_laps.size();
}

// ---- pool

LAPPoolAllocPolicy::LAPPoolAllocPolicy() : m_poolMutex(true)
{
    m_interval = SweepIntervalMs;
    SetName("LAP pool sweep");
    Start();
}

LAPPoolAllocPolicy::~LAPPoolAllocPolicy()
{
    // No sweep may run while the pool goes.
    Stop();
    Pool pool;
    {
        Lock lock(m_poolMutex);
        pool.swap(m_pool);
    }
    for (auto& [count, entry] : pool)
        giveBack(entry.lap);
}

LocalAccessPoint* LAPPoolAllocPolicy::takeLocked(Pool::iterator it)
{
    const int32_t count = it->first + 1;
    const Entry entry = it->second;
    m_pool.erase(it);
    m_pool.emplace(count, entry);
    return entry.lap;
}

LocalAccessPoint* LAPPoolAllocPolicy::Allocate(int16_t transport)
{
    // Checked first, so that no request of another transport gets a queue.
    checkTransport(transport);
    {
        Lock lock(m_poolMutex);
        if (!m_pool.empty() && m_pool.begin()->first == 0)
            return takeLocked(m_pool.begin());
        if (m_pool.size() >= static_cast<size_t>(MaxPoolSize))
            return takeLocked(m_pool.begin());
    }
    // Made outside the pool mutex; a failure leaves the pool unchanged.
    LocalAccessPoint* lap = makeTemporaryQueue();
    Lock lock(m_poolMutex);
    m_pool.emplace(1, Entry{lap, 0});
    return lap;
}

void LAPPoolAllocPolicy::Free(LocalAccessPoint* lap)
{
    if (lap == nullptr)
        fail(__LINE__, kLapNotSet);
    Lock lock(m_poolMutex);
    auto it =
        std::find_if(m_pool.begin(), m_pool.end(), [lap](const Pool::value_type& e) { return e.second.lap == lap; });
    // An idle queue has no holder left to give it back.
    if (it == m_pool.end() || it->first <= 0)
        fail(__LINE__, kLapNotFound);
    const int32_t count = it->first - 1;
    Entry entry = it->second;
    entry.releaseMs = nowMs();
    m_pool.erase(it);
    m_pool.emplace(count, entry);
}

void LAPPoolAllocPolicy::OnTimer()
{
    Lock lock(m_poolMutex);
    if (m_pool.empty())
        return;
    const int64_t now = nowMs();
    auto [it, end] = m_pool.equal_range(0);
    while (it != end) {
        if (now - it->second.releaseMs >= IdleReleaseMs) {
            giveBack(it->second.lap);
            it = m_pool.erase(it);
        } else {
            ++it;
        }
    }
}

size_t LAPPoolAllocPolicy::GetPoolSize() const
{
    Lock lock(m_poolMutex);
    return m_pool.size();
}

int32_t LAPPoolAllocPolicy::GetUseCount(const LocalAccessPoint* lap) const
{
    Lock lock(m_poolMutex);
    for (const auto& [count, entry] : m_pool)
        if (entry.lap == lap)
            return count;
    return -1;
}

} // namespace ZEB
