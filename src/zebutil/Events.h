// Publish and subscribe: a sink advised to a source is called with every event
// record the source fires.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "zebutil/LogEvent.h"
#include "zebutil/SystemObjects.h"

namespace TAVREL {
namespace EventServices {

template <class E, class M = SystemObjects::Mutex>
class EventSource;

// Subscriber of event records of type E. The sink does not leave its source
// when destroyed: unadvise it first.
template <class E, class M = SystemObjects::Mutex>
class EventSink {
public:
    EventSink() = default;
    virtual ~EventSink() = default;
    // Called on the firing thread. Must not let an exception out, and must not
    // advise or unadvise on the source that is calling it.
    virtual void HandleEvent(E& event) = 0;
    // The source this sink was last advised to (null when never advised).
    EventSource<E, M>* GetSource() const { return m_pSource.load(); }

private:
    friend class EventSource<E, M>;
    // Atomic: a sink of several sources (a server of its sessions) is
    // advised under each source's own mutex, from any thread.
    std::atomic<EventSource<E, M>*> m_pSource{nullptr};
};

// Publisher of event records of type E. M is SystemObjects::Mutex for sources
// used across threads, SystemObjects::NullMutex for single-threaded ones.
// Sinks are called without the source's lock; advises and unadvises that
// arrive during a fire are queued and applied when it ends, and an unadvise
// then returns only when the sink will not be called again. The source owns
// none of its sinks.
template <class E, class M>
class EventSource {
public:
    using Sink = EventSink<E, M>;

    EventSource() : m_mutex(true) {}
    virtual ~EventSource() = default;
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    // Appends the sink (once: an earlier advise of it is undone first).
    void Advise(Sink* pSink)
    {
        if (!GS_ASSERT(pSink))
            return;
        Unadvise(pSink);
        SystemObjects::BasicLock<M> lock(m_mutex);
        if (m_firing > 0)
            m_pendingAdds.push_back(pSink);
        else
            m_sinks.push_back(pSink);
        pSink->m_pSource.store(this);
    }

    // Removes every occurrence of the sink. During a fire, waits until the
    // fire has finished calling sinks.
    void Unadvise(Sink* pSink)
    {
        if (!GS_ASSERT(pSink))
            return;
        std::unique_ptr<SystemObjects::Event> done;
        {
            SystemObjects::BasicLock<M> lock(m_mutex);
            if (m_firing == 0) {
                eraseAll(pSink);
                return;
            }
            done = std::make_unique<SystemObjects::Event>(false, true);
            m_pendingRemoves.push_back(PendingRemove{pSink, done.get()});
        }
        done->Wait(SystemObjects::INFINITE);
    }

    // Calls every advised sink in order of advising.
    void Fire(E& event)
    {
        {
            SystemObjects::BasicLock<M> lock(m_mutex);
            ++m_firing;
        }
        // Applies the queued changes even when a sink throws.
        FireEnd end(*this);
        // The list does not change while any fire is calling sinks.
        for (Sink* sink : m_sinks)
            sink->HandleEvent(event);
    }

private:
    struct PendingRemove {
        Sink* sink;
        SystemObjects::Event* done;  // belongs to the waiting caller
    };

    struct FireEnd {
        explicit FireEnd(EventSource& source) : m_source(source) {}
        ~FireEnd() { m_source.endFire(); }
        FireEnd(const FireEnd&) = delete;
        FireEnd& operator=(const FireEnd&) = delete;
        EventSource& m_source;
    };

    void endFire()
    {
        SystemObjects::BasicLock<M> lock(m_mutex);
        // Fires overlapping on several threads (or nested on one) share the
        // queues; the last one to end applies them.
        if (--m_firing > 0)
            return;
        m_sinks.insert(m_sinks.end(), m_pendingAdds.begin(), m_pendingAdds.end());
        for (const PendingRemove& remove : m_pendingRemoves) {
            eraseAll(remove.sink);
            remove.done->Set();
        }
        m_pendingAdds.clear();
        m_pendingRemoves.clear();
    }

    void eraseAll(Sink* pSink) { m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), pSink), m_sinks.end()); }

    M m_mutex;
    // Changed under the lock, and only while no fire calls sinks; a fire reads
    // it without the lock (the analysis cannot express that, so no annotation).
    std::vector<Sink*> m_sinks;
    std::vector<Sink*> m_pendingAdds GUARDED_BY(m_mutex);
    std::vector<PendingRemove> m_pendingRemoves GUARDED_BY(m_mutex);
    int32_t m_firing GUARDED_BY(m_mutex) = 0;  // fires currently calling sinks
};

// The log-line event's source: one list of sinks and one lock for the whole
// process, whatever object the calls are made through. Sinks are called in
// order with the lock held, so a log-line sink must not advise or unadvise
// and must not wait for another thread that logs.
template <>
class EventSource<Logger::LogEvent, SystemObjects::Mutex> {
public:
    using Sink = EventSink<Logger::LogEvent, SystemObjects::Mutex>;

    EventSource() = default;
    virtual ~EventSource() = default;
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    static void Advise(Sink* pSink);
    static void Unadvise(Sink* pSink);
    static void Fire(Logger::LogEvent& event);
};

using LogEventSource = EventSource<Logger::LogEvent, SystemObjects::Mutex>;
using LogEventSink = EventSink<Logger::LogEvent, SystemObjects::Mutex>;

}  // namespace EventServices
}  // namespace TAVREL
