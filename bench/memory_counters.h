// Memory figures of the benchmark programs: the bytes allocated from the heap
// now, the process's resident and peak resident size (the peak can be
// started afresh from the current size) and its minor page faults; and one
// fixed heap setting for programs whose figures must not depend on what the
// heap did before.
#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace benchmem {

// Bytes in use from the heap (chunks of the arenas and mapped blocks).
inline size_t HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Minor page faults of the process so far (pages touched for the first time,
// mostly fresh heap): what a figure paid for memory rather than for its work.
inline long MinorFaults()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One heap for the whole process that keeps every page it has had: one
// arena, no block mapped on its own, nothing given back. glibc otherwise maps
// big blocks and unmaps them on free, moves its thresholds with what was
// freed and trims the heap's top, so a repetition faults in fresh pages or
// not depending on what ran before it. Call before any thread starts.
inline void KeepHeap()
{
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

// A "kB" line of /proc/self/status, in bytes.
inline size_t StatusBytes(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':')
            return static_cast<size_t>(std::stoull(line.substr(keyLength + 1))) * 1024;
    return 0;
}

inline size_t ResidentBytes() { return StatusBytes("VmRSS"); }
inline size_t PeakResidentBytes() { return StatusBytes("VmHWM"); }

// Starts a new peak resident size from the current one.
inline void ResetPeakResident()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

// The heap in use, sampled every period from construction to Stop: a single
// reading lands wherever the program is in its cycle (a report or a reply
// half-built), the median of a window's readings does not.
class HeapSampler {
public:
    explicit HeapSampler(std::chrono::milliseconds period) : m_thread([this, period] { Run(period); }) {}
    ~HeapSampler() { Stop(); }
    HeapSampler(const HeapSampler&) = delete;
    HeapSampler& operator=(const HeapSampler&) = delete;

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // After Stop: the median and the largest reading (0 without readings).
    size_t Median() const
    {
        if (m_samples.empty())
            return 0;
        std::vector<size_t> sorted = m_samples;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    size_t Max() const { return m_samples.empty() ? 0 : *std::max_element(m_samples.begin(), m_samples.end()); }

private:
    void Run(std::chrono::milliseconds period)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            m_samples.push_back(HeapBytes());
            m_wake.wait_for(lock, period, [this] { return m_stop; });
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<size_t> m_samples;
    std::thread m_thread;
};

}  // namespace benchmem
