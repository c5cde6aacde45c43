#include "zebutil/Events.h"

#include <new>

namespace TAVREL {
namespace EventServices {

namespace {

struct LogEventState {
    SystemObjects::Mutex mutex{true};
    std::vector<LogEventSource::Sink*> sinks;
};

LogEventState& logEventState()
{
    // Made once and never destroyed: loggers unsubscribe while the process ends.
    alignas(LogEventState) static unsigned char storage[sizeof(LogEventState)];
    static LogEventState* const state = ::new (static_cast<void*>(storage)) LogEventState();
    return *state;
}

void eraseAll(std::vector<LogEventSource::Sink*>& sinks, LogEventSource::Sink* pSink)
{
    sinks.erase(std::remove(sinks.begin(), sinks.end(), pSink), sinks.end());
}

}  // namespace

void EventSource<Logger::LogEvent, SystemObjects::Mutex>::Advise(Sink* pSink)
{
    if (!GS_ASSERT(pSink))
        return;
    LogEventState& state = logEventState();
    SystemObjects::Lock lock(state.mutex);
    eraseAll(state.sinks, pSink);
    state.sinks.push_back(pSink);
}

void EventSource<Logger::LogEvent, SystemObjects::Mutex>::Unadvise(Sink* pSink)
{
    if (!GS_ASSERT(pSink))
        return;
    LogEventState& state = logEventState();
    SystemObjects::Lock lock(state.mutex);
    eraseAll(state.sinks, pSink);
}

void EventSource<Logger::LogEvent, SystemObjects::Mutex>::Fire(Logger::LogEvent& event)
{
    LogEventState& state = logEventState();
    SystemObjects::Lock lock(state.mutex);
    // By position: a sink breaking the rule and changing the list cannot make
    // this loop read freed memory.
    for (size_t i = 0; i < state.sinks.size(); ++i)
        state.sinks[i]->HandleEvent(event);
}

}  // namespace EventServices
}  // namespace TAVREL
