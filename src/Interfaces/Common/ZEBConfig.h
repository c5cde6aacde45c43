// The process-wide bus configuration, and the library's lifetime: the
// Terminator that starts the timer service when the library is loaded and, when
// the last reference goes (normally at unload), tears down the process-wide
// objects of the bus library in a fixed order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Interfaces/Common/ZEBLAPPolicy.h"
#include "zebutil/Logging.h"
#include "zebutil/RefCount.h"
#include "zebutil/SystemObjects.h"

namespace ZEB {

// The library's standard logger: the main log, written to "ZEBStandard.log",
// log viewers on port 55157.
class ZEBStandardLogger : public TAVREL::Logger::StandardLogger {
public:
    ZEBStandardLogger();
    virtual ~ZEBStandardLogger();
};

// The bus configuration. Made once per process on first use and filled by the
// Java bridge before any client exists; afterwards its fields are only read.
// Time-outs are in seconds; a waiter multiplies by 1000.
class ZEBConfig {
public:
    // Defaults: request time-out 1200, confirmed-request time-out 60, retry
    // interval 30, session time-out 60, authentication type 0, no mediation
    // queue and no user-access file, maximum remote update rate 100, the
    // embedded in-out policy as allocation policy, no loggers.
    ZEBConfig();
    // Clears the process-wide pointer first (a later GetZEBConfig makes a new
    // configuration), then gives back every reply queue of the embedded policy.
    // The loggers are not owned and stay.
    ~ZEBConfig();
    ZEBConfig(const ZEBConfig&) = delete;
    ZEBConfig& operator=(const ZEBConfig&) = delete;

    // Wait for the reply of a synchronous request of the data clients.
    int32_t GetRequestTimeout() const { return m_requestTimeout.load(); }
    // Wait for a confirmed reply of the registrar and session-management clients.
    int32_t GetConfirmedRequestTimeout() const { return m_confirmedRequestTimeout.load(); }
    // Pause between two connection attempts.
    int32_t GetRetryInterval() const { return m_retryInterval.load(); }
    // Session lease of the session-management client.
    int32_t GetSessionTimeout() const { return m_sessionTimeout.load(); }
    // The installation keeps the defaults; these let a test run in seconds.
    void SetRequestTimeout(int32_t seconds) { m_requestTimeout.store(seconds); }
    void SetConfirmedRequestTimeout(int32_t seconds) { m_confirmedRequestTimeout.store(seconds); }
    void SetRetryInterval(int32_t seconds) { m_retryInterval.store(seconds); }
    void SetSessionTimeout(int32_t seconds) { m_sessionTimeout.store(seconds); }

    // 0 none, 1 mediation queue, 2 user-access file.
    int32_t GetAuthenticationType() const { return m_authenticationType.load(); }
    void SetAuthenticationType(int32_t type) { m_authenticationType.store(type); }
    // Set before any client exists (not locked).
    std::string GetMediationQueue() const { return m_mediationQueue; }
    void SetMediationQueue(const std::string& queue) { m_mediationQueue = queue; }
    std::string GetUserAccessFile() const { return m_userAccessFile; }
    void SetUserAccessFile(const std::string& fileName) { m_userAccessFile = fileName; }

    // The aggregation servers ask a remote group for at most this update rate.
    uint32_t GetMaxRemoteUpdateRate() const { return m_maxRemoteUpdateRate.load(); }
    // The installation keeps the default; tests and the benchmark change it.
    void SetMaxRemoteUpdateRate(uint32_t ms) { m_maxRemoteUpdateRate.store(ms); }

    // The reply-queue allocation policy: the embedded in-out policy.
    LAPAllocPolicy* GetAllocPolicy() const { return m_allocPolicy; }

    // The standard logger, made on the first call and kept. The library owns
    // it until it is unloaded (a configuration made again reuses it); null
    // once the library is unloaded.
    ZEBStandardLogger* GetStandardLogger();
    // The error logger: the installed one, else a ZEBErrorLogger ("ZEBError.log")
    // made on the first call, owned and reused as the standard logger is.
    TAVREL::Logger::Logger* GetErrorLogger();
    // Installs the error logger (not owned; it must outlive its use) and makes
    // its block the process-wide error block; null clears both.
    void SetErrorLogger(TAVREL::Logger::Logger* logger);
    // Forgets loggers that are about to be destroyed (called by the unload).
    void ForgetLoggers(const TAVREL::Logger::Logger* standardLogger, const TAVREL::Logger::Logger* errorLogger);

private:
    std::atomic<int32_t> m_requestTimeout{1200};
    std::atomic<int32_t> m_confirmedRequestTimeout{60};
    std::atomic<int32_t> m_retryInterval{30};
    std::atomic<int32_t> m_sessionTimeout{60};
    std::atomic<int32_t> m_authenticationType{0};
    std::string m_mediationQueue;
    std::string m_userAccessFile;
    std::atomic<uint32_t> m_maxRemoteUpdateRate{100};
    LAPAllocPolicy* m_allocPolicy;
    LAPInOutAllocPolicy m_policy;
    TAVREL::SystemObjects::Mutex m_loggerMutex;      // serialises the making of the loggers
    ZEBStandardLogger* m_standardLogger GUARDED_BY(m_loggerMutex) = nullptr;   // not owned
    TAVREL::Logger::Logger* m_errorLogger GUARDED_BY(m_loggerMutex) = nullptr; // not owned
};

// The bus configuration, made with the defaults on the first call (once, even
// when threads race).
ZEBConfig* GetZEBConfig();

// The library-lifetime object. Made when the library is loaded with one
// reference, held by the load; each real-time and historical client object
// holds one more while it exists. Its construction starts the timer service;
// its destruction tears down, in this order: the registrar client, the bus
// configuration, the communication management, the shared messaging connection
// and the timer service. Waits at teardown are bounded: a timer thread that does
// not end in time is logged and left running.
class Terminator : public TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex> {
public:
    // Longest wait for each timer-service thread at teardown.
    static constexpr uint32_t TimerStopWaitMs = 5000;

    Terminator();
    ~Terminator() override;
};

// One more reference on the current Terminator: the new count, or 0 (and
// nothing done) when there is none.
int32_t AddTerminatorRef();
// One reference less: the new count. At 0 the Terminator tears down the bus
// library (on this thread) and is gone; 0 and nothing done when there is none.
int32_t ReleaseTerminatorRef();

// The registrar client installs the destroyer of its process-wide object
// (called with transport 3 at teardown). Returns the previous one.
using RegistrarDestroyer = void (*)(int16_t transport);
RegistrarDestroyer SetRegistrarDestroyer(RegistrarDestroyer destroyer);

// A layer above the bus installs what ends its own long-lived objects (and
// their threads and client objects) when the library is unloaded. The unload
// runs the installed steps first, the last installed first, before the load's
// Terminator reference goes and before the loggers are destroyed. A step
// installed twice runs once; at most UnloadStepLimit are kept (false beyond).
//
// The steps run from an exit handler (atexit: at process exit, or at the
// unloading of the shared library) that every call registers anew, up to
// UnloadOrderRenewals times: exit handlers and the destructors of statics run
// in the reverse order of their registration and construction, so the steps
// run before the destruction of every static constructed before the last
// call. A layer therefore calls again, with the same step, once it has made
// an object whose ending uses statics first constructed while it was made
// (statics first used later by such an ending must never be destroyed). The
// steps also run at the start of the library's own teardown, whichever comes
// first. While they run, bus reply waits are bounded (ZEBUnload.h).
using UnloadStep = void (*)();
constexpr size_t UnloadStepLimit = 8;
constexpr int32_t UnloadOrderRenewals = 64;
bool AddUnloadStep(UnloadStep step);

// Entry functions of the library for native callers (the Java bridge has its own).
// Initialise: the first call after loading only notes the call (loading made the
// Terminator); later calls add a reference, or make a new Terminator when the
// last one is gone. Then brings the shared messaging connection up
// (ZEBCommManagement::PYLError when that fails).
void Initialize();
// Tears the shared messaging connection down, then drops a reference.
void Terminate();
// GetZEBConfig's loggers.
ZEBStandardLogger* GetStandardLogger();
TAVREL::Logger::Logger* GetErrorLogger();

// Starts logging from the log configuration file (a path relative to the
// working directory, or absolute); relative file names in it refer to
// directory (empty: GetConfigDirectory()). Makes the standard logger and, on
// the first call, the process-wide log service on its block; hands it the
// names and starts it unless it already runs (it then keeps its own), and
// sets the bus mask words from the configuration's categories. Throws what LogService::Start throws.
void StartLogging(const std::string& configFile, const std::string& directory);
// The process-wide log service, or null before the first StartLogging.
TAVREL::Logger::LogService* GetLogService();

// Sets the bits of the bus mask words from the log configuration's categories:
// for each category and name of the table, isEnabled(category, name) decides
// whether its bits are set or cleared; no other bit changes.
void ConfigureLogCategories(const std::function<bool(const std::string& category, const std::string& name)>& isEnabled);

} // namespace ZEB
