// A data-access callback of the real-time client's tests that keeps every
// report and lets a test wait for one that satisfies a condition.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "client_fixture.h"

namespace holtar_test {

class Recorder : public DAIS::DataAccess::IO::Callback {
public:
    struct Report {
        std::vector<DAIS::DataAccess::IO::ItemState> states;
        std::vector<DAIS::ItemError> errors;
        bool read = false;
        uint64_t transaction = 0;
    };
    void on_data_change(uint64_t transaction, bool, const std::vector<DAIS::DataAccess::IO::ItemState>& states) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(Report{states, {}, false, transaction});
        m_changed.notify_all();
    }
    void on_read_complete(uint64_t transaction, bool, const std::vector<DAIS::DataAccess::IO::ItemState>& states,
                          const std::vector<DAIS::ItemError>& errors) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(Report{states, errors, true, transaction});
        m_changed.notify_all();
    }
    void on_write_complete(uint64_t, const std::vector<DAIS::ItemError>&) override {}
    void on_cancel_complete(uint64_t) override {}

    // Waits for a report that satisfies pred; its index, or -1.
    template <class P> int WaitFor(P pred, size_t from = 0, int64_t timeoutMs = holtar_test::kGenerousMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        int found = -1;
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < m_reports.size(); ++i)
                if (pred(m_reports[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            return false;
        });
        return found;
    }
    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
};

// Whether a data-change report has count states, all of that quality.
inline bool AllQuality(const Recorder::Report& r, uint32_t quality, size_t count)
{
    if (r.read || r.states.size() != count)
        return false;
    for (const auto& s : r.states)
        if (s.dais_quality.opc_quality != quality)
            return false;
    return true;
}

} // namespace holtar_test
