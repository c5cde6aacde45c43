// What the per-user wrappers of both aggregators share: the list of children
// a parent wrapper made (sessions of a server wrapper, groups of a group-home
// wrapper) with its destroying flag, the destroy-once flag of a child, and
// the server status a server wrapper reports for its own user.
//
// Parents are held by shared pointers and children reach them through weak
// pointers; a child never holds its own mutex while it calls its parent, so a
// parent that destroys its children under its list's mutex cannot deadlock
// with a child that reports its end.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace Aggregators {

// The name under which a client user's session is opened on a shared server.
inline std::string UserSessionName(const std::string& clientUser, const std::string& sessionName)
{
    return clientUser + "::" + sessionName;
}

// The destroy-once flag of a session or group-manager wrapper.
class DestroyOnce {
public:
    // True for the first caller only.
    bool Begin()
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        if (m_destroyed)
            return false;
        m_destroyed = true;
        return true;
    }
    bool IsDestroyed()
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        return m_destroyed;
    }

private:
    TAVREL::SystemObjects::Mutex m_mutex{true};
    bool m_destroyed GUARDED_BY(m_mutex) = false;
};

// The children a parent wrapper keeps alive, under the parent's mutex.
template <class Child>
class ChildList {
public:
    TAVREL::SystemObjects::Mutex& GetMutex() RETURN_CAPABILITY(m_mutex) { return m_mutex; }

    void Add(const std::shared_ptr<Child>& child)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        m_children.push_back(child);
    }

    // A child's end: its entry goes, unless the parent is being destroyed
    // (it then drops the whole list itself).
    void Remove(const Child* child)
    {
        std::shared_ptr<Child> dropped; // released after the mutex
        TAVREL::SystemObjects::Lock lock(m_mutex);
        if (m_destroying)
            return;
        for (auto it = m_children.begin(); it != m_children.end(); ++it) {
            if (it->get() == child) {
                dropped = std::move(*it);
                m_children.erase(it);
                return;
            }
        }
    }

    size_t Size()
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        return m_children.size();
    }

    bool Holds(const Child* child)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        for (const auto& c : m_children)
            if (c.get() == child)
                return true;
        return false;
    }

    // The parent's destruction: sets the destroying flag and, still under the
    // mutex, runs each child through endChild (a child's report of its end
    // locks the same mutex again on this thread and finds the flag set);
    // the list's pointers are dropped after the mutex.
    void EndAll(const std::function<void(Child&)>& endChild = nullptr)
    {
        std::vector<std::shared_ptr<Child>> children;
        {
            TAVREL::SystemObjects::Lock lock(m_mutex);
            m_destroying = true;
            if (endChild)
                for (const auto& c : m_children)
                    endChild(*c);
            children.swap(m_children);
        }
    }

private:
    TAVREL::SystemObjects::Mutex m_mutex{true};
    std::vector<std::shared_ptr<Child>> m_children GUARDED_BY(m_mutex);
    bool m_destroying GUARDED_BY(m_mutex) = false;
};

// A server wrapper's status: the wrapper's own start time and its own session
// count, the rest from the shared server.
inline DAIS::ServerStatus UserServerStatus(const DAIS::ServerStatus& shared, const DateTime& startTime,
                                           size_t sessionCount)
{
    DAIS::ServerStatus status;
    status.start_time = startTime;
    status.current_time = DAIS::NowInWholeSeconds();
    status.session_count = static_cast<uint32_t>(sessionCount);
    status.server_state = shared.server_state;
    status.major_version = shared.major_version;
    status.minor_version = shared.minor_version;
    status.build_number = shared.build_number;
    status.vendor_info = shared.vendor_info;
    return status;
}

} // namespace Aggregators
