/*
 * Implements the recording doubles of the client object tests. CallLog is a mutex-guarded list of
 * named calls that tests count, wait on and order with Count, WaitCount and Index. TestClient's
 * container callbacks add "container:..." entries, and RecordingHandlers add "<name>:..." entries
 * to the same log. TerminatorHold takes at most one terminator reference and gives it back on
 * destruction. TestClient's Init calls Take before initialising.
 */
#include "test_client.h"

#include "Interfaces/Common/ZEBConfig.h"

namespace holtar_test {

namespace {

// Gives an empty string for a null message, a null body or a length of zero or less.
std::string bodyOf(ZEBCommManagement::LAPMessage* message)
{
    if (message == nullptr || message->GetBody() == nullptr || message->GetBodyLength() <= 0)
        return std::string();
    return std::string(message->GetBody(), static_cast<size_t>(message->GetBodyLength()));
}

} // namespace

// ---- CallLog

void CallLog::Add(const std::string& what)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The calling thread's id is kept too, so a test can see which thread ran a callback.
        m_calls.push_back({what, std::this_thread::get_id()});
    }
    // Notifies after the lock is released, so WaitCount recounts on every addition.
    m_changed.notify_all();
}

void CallLog::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

std::vector<CallLog::Call> CallLog::Calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> CallLog::Names()
{
    std::vector<std::string> names;
    for (const Call& call : Calls())
        names.push_back(call.what);
    return names;
}

size_t CallLog::Count(const std::string& what)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const Call& call : m_calls)
        n += call.what == what ? 1 : 0;
    return n;
}

bool CallLog::WaitCount(const std::string& what, size_t n, int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate recounts under the lock on each wake-up; the result is false when the time-out
    // passes with fewer than n entries.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t seen = 0;
        for (const Call& call : m_calls)
            seen += call.what == what ? 1 : 0;
        return seen >= n;
    });
}

int CallLog::Index(const std::string& what, size_t nth)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t seen = 0;
    for (size_t i = 0; i < m_calls.size(); ++i) {
        // nth is 1-based, so nth 0 never matches; for [ConnError, ConnRestore, ConnRestore],
        // Index("ConnRestore", 2) returns 2.
        if (m_calls[i].what == what && ++seen == nth)
            return static_cast<int>(i);
    }
    return -1;
}

// ---- TerminatorHold

TerminatorHold::~TerminatorHold()
{
    if (m_held)
        ZEB::ReleaseTerminatorRef();
}

bool TerminatorHold::Take()
{
    // A failed or zero AddTerminatorRef leaves m_held false, so the destructor releases nothing.
    if (!m_held)
        m_held = ZEB::AddTerminatorRef() > 0;
    return m_held;
}

// ---- TestClient

TestClient::TestClient(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& target, const std::string& userName,
                       CallLog& log, int16_t transportType)
    : ZEB::ClientObject(client, target, userName, transportType), m_log(log)
{
}

TestClient::~TestClient()
{
    // Shutdown is called here rather than in the base destructor because, by then, virtual calls
    // would no longer reach this class's overrides.
    Shutdown();
}

int TestClient::Init()
{
    Take();
    return ZEB::ClientObject::Init(this);
}

void TestClient::SetMessageHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> lock(m_hookMutex);
    m_hook = std::move(hook);
}

void TestClient::DoProcessMessage(ZEBCommManagement::LAPMessage* message)
{
    const std::string body = bodyOf(message);
    // The hook is copied under the lock and called outside it, so the hook may call
    // SetMessageHook. It runs before the log entry, so a waiter on the log sees its effects.
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(m_hookMutex);
        hook = m_hook;
    }
    if (hook)
        hook(body);
    m_log.Add("container:Message:" + body);
}

void TestClient::DoProcessEventMessage(ZEBCommManagement::LAPMessage* message)
{
    m_log.Add("container:EventMessage:" + bodyOf(message));
}

void TestClient::PrepareLocalSAP()
{
    PrepareReplySAP(true);
}

void TestClient::GetTransportType(int16_t& type)
{
    // Reports TransportPYL whatever transportType the constructor received.
    type = ZEBCommManagement::TransportPYL;
}

void TestClient::OnConnError()
{
    m_log.Add("container:ConnError");
}

void TestClient::SetRestoreHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_hookMutex);
    m_restoreHook = std::move(hook);
}

void TestClient::OnConnRestore()
{
    // The log entry comes before the restore hook runs, unlike the message path.
    m_log.Add("container:ConnRestore");
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_hookMutex);
        hook = m_restoreHook;
    }
    if (hook)
        hook();
}

void TestClient::OnEventCreated()
{
    m_log.Add("container:EventCreated");
}

void TestClient::OnEventLost()
{
    m_log.Add("container:EventLost");
}

// ---- RecordingHandlers

std::vector<bool> RecordingHandlers::ValidAtError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_validAtError;
}

void RecordingHandlers::HandleEvent(ZEB::ClientConnError& event)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Records validState at each error, in order, for ValidAtError.
        m_validAtError.push_back(event.GetClientObject()->validState());
    }
    // onError runs before the log entry, so a WaitCount on ":ConnError" returns only after it has
    // finished.
    if (onError)
        onError(event);
    m_log.Add(m_name + ":ConnError");
}

void RecordingHandlers::HandleEvent(ZEB::ClientConnRestore&)
{
    m_log.Add(m_name + ":ConnRestore");
}

void RecordingHandlers::HandleEvent(ZEB::ClientEventCreated&)
{
    m_log.Add(m_name + ":EventCreated");
}

void RecordingHandlers::HandleEvent(ZEB::ClientEventLost&)
{
    m_log.Add(m_name + ":EventLost");
}

} // namespace holtar_test
