// Software event trace: starting the trace and the thread watcher from the
// settings, and the watcher's report of the watched threads.
#include "runtime/sev.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "runtime/sev_internal.h"

static const char* const thisFileName = __FILE__;

using namespace sev_internal;

// ---------------------------------------------------------------- entry points
int sev_init(const SEV_SETTINGS* settings)
{
    // A null settings pointer, a repeated call after a successful start, and settings with
    // sevEnabled off all return 0 with nothing started; only a full start sets initialised, so a
    // later call may still start.
    if (settings == nullptr)
        return 0;
    Guard g;
    State& s = st();
    if (s.initialised)
        return 0;
    s.set = *settings;
    // Forces the stored path to end within the array, whatever the caller passed.
    s.set.traceFile[SEV_MAX_PATH] = '\0';
    if (s.set.issueResolver == nullptr)
        s.set.issueResolver = sev_builtin_issue_resolver;
    if (!s.set.sevEnabled)
        return 0;

    if (s.set.traceEnabled) {
        std::string path = s.set.traceFile;
        if (s.set.traceMakeUnique) {
            std::tm tm{};
            int ms = 0;
            os::local_time(tm, ms);
            char stamp[32];
            if (std::strftime(stamp, sizeof stamp, "%m%d%H%M%S", &tm) == 0)
                std::snprintf(stamp, sizeof stamp, "%08u", static_cast<unsigned>(os::tick_ms()));
            char unique[SEV_MAX_PATH + 64];
            // With traceFile "trace", stamp "0312140506" and counter 0 this gives
            // "trace0312140506_00.sev"; the counter keeps two starts within one second apart, and
            // a name longer than SEV_MAX_PATH fails the start.
            int n = std::snprintf(unique, sizeof unique, "%s%s_%.02d.sev", path.c_str(), stamp, s.uniqueNames++);
            if (n < 0 || n > SEV_MAX_PATH)
                return 1;
            path = unique;
            copy_cut(s.set.traceFile, sizeof s.set.traceFile, unique);
        }
        if (create_trace_locked(path) != 0) {
            close_trace_locked();
            return 1;
        }
        s.tracing = true;
    }
    s.paused = false;
    // A watcher that cannot start undoes the trace already made, so a failed start leaves neither
    // running.
    if (s.set.threadWatcherEnabled && start_watcher_locked() != 0) {
        close_trace_locked();
        s.tracing = false;
        return 1;
    }
    s.initialised = true;
    s.enabled = true;
    g_sevEnabled.store(true, std::memory_order_relaxed);

    uint32_t features = 0;
    if (s.tracing)
        features |= F_TRACE;
    if (s.watcherRunning) {
        features |= F_WATCHER;
        if (s.set.deadlockDetectorEnabled) {
            features |= F_DETECTOR;
            if (s.set.deadlockDetectorSerialize)
                features |= F_SERIALIZE;
        }
        if (s.set.deadlockPredictor && !s.locks.empty())
            features |= F_PREDICTOR;
        if (s.set.eventWatcherEnabled && !s.events.empty())
            features |= F_EVENTS;
    }
    // Published with release after the tables and flags above, so a hook that reads the features
    // with acquire finds the state they describe; the predictor and event bits need the watcher
    // and a non-empty table.
    g_features.store(features, std::memory_order_release);
    sev_detail::trace_on.store(s.tracing, std::memory_order_release);
    sev_detail::watch_on.store(features != 0, std::memory_order_release);

    // The watcher record goes out before tracePaused is applied.
    if (s.watcherRunning)
        trace_locked(REC_WATCHER_STARTED, static_cast<int32_t>(s.watcherId), nullptr, thisFileName, __LINE__);
    if (s.tracing && s.set.tracePaused)
        pause_locked(true);
    return 0;
}

int sev_report_threads()
{
    Guard g;
    return report_threads_locked();
}

int sev_report_and_stop(bool remove)
{
    {
        Guard g;
        if (!st().initialised)
            return 1;
        report_threads_locked();
    }
    // Called after the guard's scope ends, so sev_stop runs without the SEV lock held here.
    return sev_stop(remove);
}
