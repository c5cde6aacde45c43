#include "zebutil/SystemObjects.h"

#include <exception>
#include <new>

#include "runtime/sev.h"
#include "runtime/slog.h"

namespace TAVREL {
namespace SystemObjects {

// ---------------------------------------------------------------- Mutex
Mutex::Mutex(bool create)
{
    if (create)
        Create();
}

// A lock still held by the destroying thread is given back.
Mutex::~Mutex() NO_THREAD_SAFETY_ANALYSIS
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

// The record inside does the work, which the analysis cannot tie to this object.
bool Mutex::Lock(uint32_t timeoutMs) NO_THREAD_SAFETY_ANALYSIS
{
    if (!GS_ASSERT(m_created))
        return false;
    if (gs_mutex_lock(&m_os, timeoutMs, __FILE__, __LINE__) != 0)
        return false;
    m_lockCount++;
    return true;
}

void Mutex::Unlock() NO_THREAD_SAFETY_ANALYSIS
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

// ---------------------------------------------------------------- Thread
Thread::Thread()
    : m_pTermEvent(std::make_unique<Event>(true, true)), m_pStartEvent(std::make_unique<Event>(false, true)),
      m_mutex(true), m_handleMutex(true)
{
}

Thread::~Thread()
{
    Stop();
}

bool Thread::IsRunning() const
{
    Lock lock(m_handleMutex);
    return !m_h.is_null();
}

uint32_t Thread::GetThreadId() const
{
    Lock lock(m_handleMutex);
    return m_id;
}

void Thread::ApplyName()
{
    if (!m_name.empty())
        gs_set_thread_name(GET_THREAD_ID(), m_name.c_str());
}

void Thread::forgetHandle()
{
    Lock lock(m_handleMutex);
    if (!m_h.is_null())
        gs_close_thread(&m_h);
    m_id = 0;
}

bool Thread::Start()
{
    Lock lock(m_mutex);
    if (IsRunning())
        return true;
    if (!m_pTermEvent)
        m_pTermEvent = std::make_unique<Event>(true, true);
    if (!m_pStartEvent)
        m_pStartEvent = std::make_unique<Event>(false, true);
    int rc;
    {
        // Held until handle and id are stored, so that a Run that returns at
        // once cannot release them (OnExit) before they exist.
        Lock handleLock(m_handleMutex);
        rc = gs_start_thread(entryPoint, this, &m_h, &m_id);
        if (rc != 0) {
            m_h = GS_THREAD();
            m_id = 0;
        }
    }
    if (!GS_ASSERT_TEXT(rc == 0, "gs_start_thread (entryPoint, (void *) this, &m_h, &m_id) == 0"))
        return false;
    // Once the start event arrives, a thread with delete on exit may already be
    // deleting this object: nothing here touches it after the mutex is released.
    m_pStartEvent->Wait(INFINITE);
    return true;
}

bool Thread::Wait(uint32_t timeoutMs)
{
    GS_THREAD handle;
    uint32_t id;
    {
        Lock lock(m_handleMutex);
        if (m_h.is_null())
            return true;
        handle = m_h;
        id = m_id;
    }
    if (!GS_ASSERT_TEXT(GET_THREAD_ID() != id, "GET_THREAD_ID () != m_id"))
        return false;
    if (gs_wait_thread(handle, id, timeoutMs) != 0)
        return false;
    Lock lock(m_handleMutex);
    // The ending thread (OnExit) or another waiter may have released it already.
    if (!m_h.is_null() && m_h.address() == handle.address()) {
        gs_close_thread(&m_h);
        m_id = 0;
    }
    return true;
}

bool Thread::OnExit()
{
    forgetHandle();
    return true;
}

bool Thread::Stop()
{
    Lock lock(m_mutex);
    if (IsRunning()) {
        m_stopping.store(true);
        if (GS_ASSERT_TEXT(m_pTermEvent != nullptr, "m_pTermEvent"))
            m_pTermEvent->Set();
        if (!Wait(INFINITE)) {
            // Only a call from the thread itself gets here (the wait is without
            // limit). Run has been told to end; leave the object running so that
            // its ending releases the handle as a self-ended thread does, and
            // keep the events the running Run still uses.
            m_stopping.store(false);
            return true;
        }
        forgetHandle();
        m_stopping.store(false);
    }
    m_pTermEvent.reset();
    m_pStartEvent.reset();
    return true;
}

static void logThreadException(const std::string& name, const char* where, const char* what) noexcept
{
    try {
        slog(sLogCtrl, SLOGALWAYS, __FILE__, __LINE__, "Thread '%s' (id 0x%08x): exception in %s: %s", name.c_str(),
             GET_THREAD_ID(), where, what);
    } catch (...) {
    }
}

void Thread::runGuarded()
{
    try {
        Run();
    } catch (const std::exception& e) {
        logThreadException(m_name, "Run", e.what());
    } catch (...) {
        logThreadException(m_name, "Run", "unknown exception");
    }
}

void Thread::onExitGuarded()
{
    try {
        OnExit();
    } catch (const std::exception& e) {
        logThreadException(m_name, "OnExit", e.what());
    } catch (...) {
        logThreadException(m_name, "OnExit", "unknown exception");
    }
}

unsigned Thread::entryPoint(void* arg)
{
    auto* self = static_cast<Thread*>(arg);
    sev_watch_thread(0, self->m_name.c_str(), __FILE__, __LINE__);
    try {
        self->ApplyName();
    } catch (...) {
        // A thread without its platform name still runs.
    }
    self->m_pStartEvent->Set();
    self->runGuarded();

    // Read before OnExit: once the object no longer runs, its owner may delete it.
    const bool stopping = self->m_stopping.load();
    const bool deleteOnExit = self->m_deleteOnExit.load();
    if (!stopping) {
        self->onExitGuarded();
        if (deleteOnExit) {
            // Not running any more (even if an OnExit override kept the handle),
            // so the destructor's Stop only discards the events.
            self->forgetHandle();
            std::unique_ptr<Thread> owned(self);
        }
    }
    // With a Stop in progress the stopper still uses the object, so a thread
    // with delete on exit leaves it to the stopper.
    sev_unwatch_thread();
    return 0;
}

// ---------------------------------------------------------------- Tls
Tls::Tls() : m_index(m_slot.index())
{
    if (!m_slot.valid())
        slog(sLogCtrl, SLOGALWAYS, __FILE__, __LINE__, "TlsAlloc failed, error = %d", m_slot.error());
}

Tls::~Tls() = default;

void Tls::SetValue(void* value)
{
    int err = m_slot.set(value);
    if (err != 0)
        slog(sLogCtrl, SLOGALWAYS, __FILE__, __LINE__, "TlsSetValue failed on index %d, error = %d",
             static_cast<int>(m_index), err);
}

void* Tls::GetValue() const
{
    // The platform's slot read reports no errors; a missing slot reads as null.
    return m_slot.get();
}

// ---------------------------------------------------------------- Sleep
void Sleep(uint32_t ms)
{
    // Process-wide and never destroyed, so that threads still sleeping while the
    // process ends do not wait on a destroyed event.
    alignas(Event) static unsigned char storage[sizeof(Event)];
    static Event* const never = ::new (static_cast<void*>(storage)) Event(false, true);
    never->Wait(ms);
}

}  // namespace SystemObjects
}  // namespace TAVREL
