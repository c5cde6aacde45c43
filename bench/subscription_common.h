// Shared by the subscription benchmarks: CPU of the library's threads and of
// the simulated services' apart, and a data-access callback that counts good
// values, their rate and their latency from the server's time stamp.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"

namespace benchsub {

using DAIS::DataAccess::IO::ItemState;

// CPU seconds of the process's threads, split by whether the thread carries
// a name of its own (the library names every thread it starts) or the
// process's (the main thread and the simulated services).
struct ThreadCpu {
    double named = 0;
    double unnamed = 0;
};

inline ThreadCpu SampleThreadCpu()
{
    static const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::string processName;
    std::getline(std::ifstream("/proc/self/comm"), processName);
    ThreadCpu cpu;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return cpu;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::string name;
        std::getline(std::ifstream(base + "/comm"), name);
        std::string stat;
        std::getline(std::ifstream(base + "/stat"), stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 0; i < 13 && fields >> field; ++i)
            if (i == 11 || i == 12) // utime, stime
                ticks += std::stod(field);
        (name == processName ? cpu.unnamed : cpu.named) += ticks / ticksPerSecond;
    }
    closedir(dir);
    return cpu;
}

inline int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Good values, their latency from the server's time stamp, the time of the
// first and last report that carried any, and the values that repeat the one
// their item was last given (same time stamp and value: delivered twice).
class LatencyCallback : public DAIS::DataAccess::IO::Callback {
public:
    void on_data_change(uint64_t, bool, const std::vector<ItemState>& states) override
    {
        const int64_t now = NowUs();
        std::lock_guard<std::mutex> lock(m_mutex);
        uint64_t good = 0;
        for (const ItemState& s : states) {
            if (s.dais_quality.opc_quality != 0xC0 || s.time_stamp.time == 0)
                continue;
            const int64_t stamp = s.time_stamp.time * 1000000 + s.time_stamp.microseconds;
            const int64_t lat = now - stamp;
            sumUs += static_cast<double>(lat);
            maxUs = std::max(maxUs, lat);
            ++good;
            if (s.client_handle < kTrackedHandles) {
                if (m_last.size() <= s.client_handle)
                    m_last.resize(s.client_handle + 1);
                Last& last = m_last[s.client_handle];
                const double value = s.value.type == SV_DOUBLE ? s.value.v.double_value : 0;
                if (last.stamp == stamp && last.value == value)
                    ++repeats;
                last = Last{stamp, value};
            }
        }
        if (good == 0)
            return;
        ++goodReports;
        if (firstUs == 0)
            firstUs = now;
        else
            valuesAfterFirst += good; // the rate counts from the first report's time
        lastUs = now;
        values += good;
    }
    void on_read_complete(uint64_t, bool, const std::vector<ItemState>&, const std::vector<DAIS::ItemError>&) override
    {
    }
    void on_write_complete(uint64_t, const std::vector<DAIS::ItemError>&) override {}
    void on_cancel_complete(uint64_t) override {}

    void Restart()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        values = valuesAfterFirst = repeats = 0;
        sumUs = 0;
        maxUs = 0;
        firstUs = lastUs = 0;
    }

    std::mutex m_mutex;
    uint64_t goodReports = 0;
    uint64_t values = 0;
    uint64_t valuesAfterFirst = 0;
    uint64_t repeats = 0;
    double sumUs = 0;
    int64_t maxUs = 0;
    int64_t firstUs = 0;
    int64_t lastUs = 0;

private:
    static constexpr uint64_t kTrackedHandles = 1u << 20;
    struct Last {
        int64_t stamp = 0;
        double value = 0;
    };
    std::vector<Last> m_last;
};

} // namespace benchsub
