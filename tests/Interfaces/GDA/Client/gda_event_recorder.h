// A model-change callback that keeps what it hears and lets a test wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Interfaces/GDA/Client/GDAObject.h"

namespace holtar_test {

// Keeps each event it hears, in arrival order, under one mutex, so a test thread can wait for
// events and read what the delivery thread stored.
class EventRecorder : public GDA::GDAEvents::Callback {
public:
    void on_event(const GDA::GDAEvents::ResourceChangeEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        // Wakes every WaitCount caller, and each one rechecks the count against its own target.
        m_changed.notify_all();
    }
    bool WaitCount(size_t n, int64_t timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also counts events stored before the wait began; the result is false only
        // if fewer than n are stored when the timeout passes.
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_events.size() >= n; });
    }
    std::vector<GDA::GDAEvents::ResourceChangeEvent> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy taken under the lock, so the caller can read it while deliveries go on.
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<GDA::GDAEvents::ResourceChangeEvent> m_events;
};

} // namespace holtar_test
