#include "zebutil/SystemObjects.h"

#include "runtime/slog.h"

namespace TAVREL {
namespace SystemObjects {

// ---------------------------------------------------------------- Mutex
Mutex::Mutex(bool create)
{
    if (create)
        Create();
}

Mutex::~Mutex()
{
    if (m_lockCount > 0)
        Unlock();
    if (m_created)
        gs_mutex_destroy(&m_os);
}

void Mutex::Create()
{
    if (m_created)
        return;
    gs_mutex_create(&m_os, __FILE__, __LINE__);
    m_created = true;
}

bool Mutex::Lock(uint32_t timeoutMs)
{
    if (!GS_ASSERT(m_created))
        return false;
    if (gs_mutex_lock(&m_os, timeoutMs, __FILE__, __LINE__) != 0)
        return false;
    m_lockCount++;
    return true;
}

void Mutex::Unlock()
{
    if (m_lockCount == 0)
        return;
    m_lockCount--;
    gs_mutex_unlock(&m_os, __FILE__, __LINE__);
}

// ---------------------------------------------------------------- Event
Event::Event(bool manualReset, bool create) : m_manual(manualReset)
{
    if (create)
        Create();
}

Event::~Event()
{
    if (m_created && m_event)
        gs_free_event_sem(m_event);
}

void Event::Create()
{
    if (m_created)
        return;
    m_event = gs_get_event_sem_ex(m_manual, __FILE__, __LINE__);
    GS_ASSERT_TEXT(m_event != nullptr, "(m_event = gs_get_event_sem_ex (m_manual, __FILE__, __LINE__)) != NULL");
    m_created = true;
}

int Event::Wait(uint32_t timeoutMs)
{
    if (m_event == nullptr)
        return -2;
    switch (gs_wait_event_sem(m_event, timeoutMs, __FILE__, __LINE__)) {
    case 0:
        return 0;
    case 2:
        return -1;
    default:
        return -2;
    }
}

void Event::Set()
{
    if (m_event)
        gs_set_event_sem(m_event);
}

// ---------------------------------------------------------------- waiting for several
int WaitForMultipleEvents(const EventList& events, uint32_t timeoutMs)
{
    const size_t n = events.size();
    if (n == 0 || n > os::Event::MAX_WAIT_OBJECTS)
        return -2;
    GS_EVENT handles[os::Event::MAX_WAIT_OBJECTS];
    uint8_t flags[os::Event::MAX_WAIT_OBJECTS];
    for (size_t i = 0; i < n; ++i) {
        if (events[i] == nullptr || events[i]->IsNull())
            return -2;
        handles[i] = events[i]->Handle();
    }
    switch (gs_wait_multiple_event_sem(static_cast<int>(n), handles, flags, timeoutMs, __FILE__, __LINE__)) {
    case 0:
        for (size_t i = 0; i < n; ++i)
            if (flags[i])
                return static_cast<int>(i);
        return -2;
    case 2:
        return -1;
    default:
        return -2;
    }
}

}  // namespace SystemObjects
}  // namespace TAVREL
