#include "Interfaces/Common/ZEBConfig.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "Interfaces/Common/ZEBUnload.h"
#include "runtime/glbtimer.h"
#include "runtime/qv_enc.h"
#include "runtime/slog.h"

namespace ZEB {

using TAVREL::SystemObjects::Lock;
using TAVREL::SystemObjects::Mutex;

namespace {

const char* const thisFileName = __FILE__;

// ---- the configuration singleton

std::atomic<ZEBConfig*> g_config{nullptr};

// Serialises the creation and destruction of the configuration. Never
// destroyed: it is used from the unload.
Mutex& configMutex()
{
    static Mutex* const mutex = std::make_unique<Mutex>(true).release();
    return *mutex;
}

// Deletes the configuration when one exists.
void destroyConfig()
{
    ZEBConfig* config = nullptr;
    {
        Lock lock(configMutex());
        config = g_config.exchange(nullptr);
    }
    std::unique_ptr<ZEBConfig> owned(config);
}

// ---- the Terminator and its holders

std::atomic<RegistrarDestroyer> g_registrarDestroyer{nullptr};

// The unload steps of the layers above, in the order installed. Constant
// initialised, so that a step installed at any time is still there at unload.
constinit std::atomic<UnloadStep> g_unloadSteps[UnloadStepLimit] = {};
// Exit-handler registrations of the steps' runner so far.
constinit std::atomic<int32_t> g_unloadRegistrations{0};

// Reaches a Terminator; holds one reference on it while it points to it.
struct TerminatorHolder {
    Terminator* terminator;
};

// Made before any dynamic initialisation runs; gets its Terminator at load.
constinit TerminatorHolder g_staticHolder{nullptr};
// The holder the reference operations work on; null after the last reference
// of the current Terminator went.
constinit TerminatorHolder* g_currentHolder = &g_staticHolder;
// The first initialise call after loading only clears it.
constinit bool g_firstInitialise = true;

// Serialises every holder operation, including the teardown of a Terminator
// against the making of the next one. Never destroyed: it is used from the
// unload, and holders made later come and go under it.
Mutex& holderMutex()
{
    static Mutex* const mutex = std::make_unique<Mutex>(true).release();
    return *mutex;
}

// Drops a holder's own reference. Holder mutex held.
void releaseHolderLocked(TerminatorHolder* holder)
{
    if (holder == nullptr || holder->terminator == nullptr)
        return;
    if (holder->terminator->Release() == 0)
        holder->terminator = nullptr;
}

// Runs one teardown step; a failure is reported and the next step still runs.
template <class Step> void runStep(const char* failurePrefix, Step step) noexcept
{
    try {
        step();
    } catch (const std::exception& e) {
        ReportException(failurePrefix, e);
    } catch (...) {
        ZEB_GEN_ERR_LOG("%s unknown exception", failurePrefix);
    }
}

// Made when the library is loaded, destroyed when it is unloaded (or when the
// process exits). Owns the library's loggers and its log service.
class LibraryLifetime;

// The live library-lifetime object, under loggerOwnerMutex(); null before the
// load made it and after the unload began destroying its loggers.
constinit LibraryLifetime* g_lifetime = nullptr;

// Serialises the making and the destruction of the owned loggers and the log
// service. Never destroyed: it is used from the unload.
Mutex& loggerOwnerMutex()
{
    static Mutex* const mutex = std::make_unique<Mutex>(true).release();
    return *mutex;
}

// The layers above end their objects while everything below still stands;
// each step once, the last installed first. Bus reply waits are bounded from
// now on.
void runUnloadSteps() noexcept
{
    bool any = false;
    for (std::atomic<UnloadStep>& slot : g_unloadSteps)
        any = any || slot.load() != nullptr;
    if (!any)
        return;
    UnloadingFlag().store(true, std::memory_order_release);
    for (size_t i = UnloadStepLimit; i-- > 0;) {
        const UnloadStep step = g_unloadSteps[i].exchange(nullptr);
        if (step != nullptr)
            runStep("Library unload: a layer's unload step failed:", step);
    }
}

class LibraryLifetime {
public:
    // The owned loggers and service; made on first request and kept until the
    // unload. Logger owner mutex held.
    std::unique_ptr<ZEBStandardLogger> standardLogger;
    std::unique_ptr<ZEB::ZEBErrorLogger> errorLogger;
    std::unique_ptr<TAVREL::Logger::LogService> logService;

    LibraryLifetime()
    {
        // Function-level statics that the teardown uses are made here first,
        // so that they are destroyed only after this object: statics are
        // destroyed in the reverse order of their making.
        GetZEBPYLConfig();
        ZEBCommManagement::DestroyCommManagement(); // makes the management's creation lock; deletes nothing
        // The library's wiring, explicit rather than by static initialisers.
        ZEBCommManagement::InstallPYLTransport();
        {
            Lock lock(loggerOwnerMutex());
            g_lifetime = this;
        }
        Lock lock(holderMutex());
        g_staticHolder.terminator = std::make_unique<Terminator>().release(); // held by its reference count
    }

    ~LibraryLifetime()
    {
        runUnloadSteps();
        releaseTerminator();
        destroyLogging();
    }

    LibraryLifetime(const LibraryLifetime&) = delete;
    LibraryLifetime& operator=(const LibraryLifetime&) = delete;

private:
    void releaseTerminator()
    {
        Lock lock(holderMutex());
        // A holder made by a later initialise that was never terminated
        // holds a reference of its own.
        TerminatorHolder* const current = g_currentHolder;
        if (current != nullptr && current != &g_staticHolder) {
            releaseHolderLocked(current);
            if (current->terminator == nullptr) {
                std::unique_ptr<TerminatorHolder> owned(current);
                g_currentHolder = nullptr;
            }
        }
        if (g_staticHolder.terminator != nullptr) {
            releaseHolderLocked(&g_staticHolder);
            if (g_staticHolder.terminator == nullptr && g_currentHolder == &g_staticHolder)
                g_currentHolder = nullptr;
        }
        TerminatorHolder* const left = g_currentHolder;
        if (left != nullptr && left->terminator != nullptr)
            ZEB_GEN_NERR_LOG("Library unloaded while %d client object(s) still hold the Terminator",
                             static_cast<int>(left->terminator->GetRefCount()));
    }

    // Last, so that the teardown's lines are still written. The service runs
    // on the standard logger's block: it is stopped before that block goes.
    // Its timer's stop does not wait once the timer service has ended.
    void destroyLogging()
    {
        std::unique_ptr<TAVREL::Logger::LogService> service;
        std::unique_ptr<ZEBStandardLogger> standard;
        std::unique_ptr<ZEB::ZEBErrorLogger> error;
        {
            Lock lock(loggerOwnerMutex());
            g_lifetime = nullptr;
            service = std::move(logService);
            standard = std::move(standardLogger);
            error = std::move(errorLogger);
        }
        runStep("Library unload: log service stop failed:", [&service] { service.reset(); });
        {
            // A configuration that outlives the unload must not hand out the
            // destroyed loggers.
            Lock lock(configMutex());
            ZEBConfig* const config = g_config.load();
            if (config != nullptr)
                config->ForgetLoggers(standard.get(), error.get());
        }
        error.reset();
        standard.reset();
    }
};

LibraryLifetime g_libraryLifetime;

} // namespace

// ---- configuration

ZEBConfig::ZEBConfig() : m_allocPolicy(&m_policy), m_loggerMutex(true) {}

ZEBConfig::~ZEBConfig()
{
    ZEBConfig* self = this;
    g_config.compare_exchange_strong(self, nullptr);
}

ZEBStandardLogger* ZEBConfig::GetStandardLogger()
{
    Lock lock(m_loggerMutex);
    if (m_standardLogger == nullptr) {
        Lock ownerLock(loggerOwnerMutex());
        if (g_lifetime != nullptr) {
            if (!g_lifetime->standardLogger)
                g_lifetime->standardLogger = std::make_unique<ZEBStandardLogger>();
            m_standardLogger = g_lifetime->standardLogger.get();
        }
    }
    return m_standardLogger;
}

TAVREL::Logger::Logger* ZEBConfig::GetErrorLogger()
{
    Lock lock(m_loggerMutex);
    if (m_errorLogger == nullptr) {
        Lock ownerLock(loggerOwnerMutex());
        if (g_lifetime != nullptr) {
            if (!g_lifetime->errorLogger)
                g_lifetime->errorLogger = std::make_unique<ZEB::ZEBErrorLogger>(); // installs itself
            else
                TAVREL::Logger::ErrorLogger::InstallErrorLogCtrl(g_lifetime->errorLogger.get()); // kept from before
            m_errorLogger = g_lifetime->errorLogger.get();
        }
    }
    return m_errorLogger;
}

void ZEBConfig::SetErrorLogger(TAVREL::Logger::Logger* logger)
{
    Lock lock(m_loggerMutex);
    m_errorLogger = logger;
    TAVREL::Logger::ErrorLogger::InstallErrorLogCtrl(logger);
}

void ZEBConfig::ForgetLoggers(const TAVREL::Logger::Logger* standardLogger, const TAVREL::Logger::Logger* errorLogger)
{
    Lock lock(m_loggerMutex);
    if (standardLogger != nullptr && m_standardLogger == standardLogger)
        m_standardLogger = nullptr;
    if (errorLogger != nullptr && m_errorLogger == errorLogger)
        m_errorLogger = nullptr;
}

// ---- standard logger

ZEBStandardLogger::ZEBStandardLogger()
{
    SetFileName("ZEBStandard.log");
    SetIpcListenPort(55157);
}

ZEBStandardLogger::~ZEBStandardLogger() = default;

ZEBConfig* GetZEBConfig()
{
    ZEBConfig* config = g_config.load();
    if (config != nullptr)
        return config;
    Lock lock(configMutex());
    config = g_config.load();
    if (config == nullptr) {
        // Held by the process-wide pointer until the Terminator destroys it.
        config = std::make_unique<ZEBConfig>().release();
        g_config.store(config);
    }
    return config;
}

// ---- Terminator

Terminator::Terminator() : TAVREL::RefCountedObject<TAVREL::SystemObjects::Mutex>(true)
{
    // The encode buffer grows by retrying after an overrun: not an error.
    qv_log_overrun_as_flow = true;
    const int rc = gs_timer_init(4, 128);
    if (rc != 0)
        ZEB_GEN_ERR_LOG("Terminator: timer service could not be started (ret=%d)", rc);
}

Terminator::~Terminator()
{
    ZEB_GEN_FLOW_LOG("Terminator: destroying the registrar client");
    runStep("Terminator: registrar client teardown failed:", [] {
        RegistrarDestroyer destroyer = g_registrarDestroyer.load();
        if (destroyer != nullptr)
            destroyer(ZEBCommManagement::TransportPYL);
    });
    ZEB_GEN_FLOW_LOG("Terminator: destroying the bus configuration");
    runStep("Terminator: bus configuration teardown failed:", [] { destroyConfig(); });
    ZEB_GEN_FLOW_LOG("Terminator: destroying the communication management");
    runStep("Terminator: communication management teardown failed:",
            [] { ZEBCommManagement::DestroyCommManagement(); });
    ZEB_GEN_FLOW_LOG("Terminator: tearing down the messaging connection");
    runStep("Terminator: messaging connection teardown failed:", [] { ZEBCommManagement::TearDownConnection(); });
    ZEB_GEN_FLOW_LOG("Terminator: stopping the timer service");
    runStep("Terminator: timer service teardown failed:", [] {
        // Bounded: the unload must not hang on a timer callback that does not return.
        const int rc = gs_timer_cleanup(TimerStopWaitMs);
        if (rc != 0 || gs_timer_threads_left())
            ZEB_GEN_ERR_LOG("Terminator: timer service threads did not end within %u ms and are left running",
                            static_cast<unsigned>(TimerStopWaitMs));
    });
    ZEB_GEN_FLOW_LOG("Terminator: bus library torn down");
}

int32_t AddTerminatorRef()
{
    Lock lock(holderMutex());
    TerminatorHolder* const holder = g_currentHolder;
    if (holder == nullptr || holder->terminator == nullptr)
        return 0;
    return holder->terminator->AddRef();
}

int32_t ReleaseTerminatorRef()
{
    Lock lock(holderMutex());
    TerminatorHolder* const holder = g_currentHolder;
    if (holder == nullptr || holder->terminator == nullptr)
        return 0;
    const int32_t count = holder->terminator->Release();
    if (count == 0) {
        holder->terminator = nullptr;
        if (holder != &g_staticHolder) {
            std::unique_ptr<TerminatorHolder> owned(holder);
        }
        g_currentHolder = nullptr;
    }
    return count;
}

RegistrarDestroyer SetRegistrarDestroyer(RegistrarDestroyer destroyer)
{
    return g_registrarDestroyer.exchange(destroyer);
}

bool AddUnloadStep(UnloadStep step)
{
    bool kept = false;
    for (std::atomic<UnloadStep>& slot : g_unloadSteps) {
        UnloadStep expected = nullptr;
        if (slot.compare_exchange_strong(expected, step) || expected == step) {
            kept = true;
            break;
        }
    }
    // Registered now, the runner runs before the destructors of the statics
    // constructed so far (atexit from this library is bound to it, so an
    // unloading of the library runs it too).
    if (kept && g_unloadRegistrations.fetch_add(1) < UnloadOrderRenewals)
        (void)std::atexit(&runUnloadSteps);
    return kept;
}

// ---- entry functions

void Initialize()
{
    {
        Lock lock(holderMutex());
        const bool haveTerminator = g_currentHolder != nullptr && g_currentHolder->terminator != nullptr;
        const bool first = g_firstInitialise;
        g_firstInitialise = false;
        if (haveTerminator && first) {
            // The load's reference stands for this call.
        } else if (haveTerminator) {
            g_currentHolder->terminator->AddRef();
        } else {
            // The last one is gone (even before a first call): a new one.
            auto holder = std::make_unique<TerminatorHolder>();
            holder->terminator = std::make_unique<Terminator>().release(); // held by its reference count
            g_currentHolder = holder.release();                            // deleted by the last release
        }
    }
    ZEBCommManagement::EnsureConnection();
}

void Terminate()
{
    ZEBCommManagement::TearDownConnection();
    ReleaseTerminatorRef();
}

ZEBStandardLogger* GetStandardLogger()
{
    return GetZEBConfig()->GetStandardLogger();
}

TAVREL::Logger::Logger* GetErrorLogger()
{
    return GetZEBConfig()->GetErrorLogger();
}

// ---- logging

void StartLogging(const std::string& configFile, const std::string& directory)
{
    // The service runs on the block that is the main block when it is made.
    GetStandardLogger();
    TAVREL::Logger::LogService* service = nullptr;
    {
        Lock lock(loggerOwnerMutex());
        if (g_lifetime == nullptr)
            throw std::runtime_error("Library unloaded");
        if (!g_lifetime->logService)
            g_lifetime->logService = std::make_unique<TAVREL::Logger::LogService>();
        service = g_lifetime->logService.get();
    }
    // A running service keeps the file its block was loaded from: the viewers'
    // commands are served from that file.
    if (!service->IsStarted()) {
        service->SetConfigFile(configFile);
        service->SetDirectory(directory.empty() ? GetConfigDirectory() : directory);
        service->Start();
    }
    ConfigureLogCategories([service](const std::string& category, const std::string& name) {
        return service->GetLogMask(category, name);
    });
}

TAVREL::Logger::LogService* GetLogService()
{
    Lock lock(loggerOwnerMutex());
    return g_lifetime != nullptr ? g_lifetime->logService.get() : nullptr;
}

// ---- log categories

namespace {

struct CategoryRow {
    const char* category;
    const char* name;
    uint32_t* word;
    uint32_t bits;
};

} // namespace

void ConfigureLogCategories(const std::function<bool(const std::string& category, const std::string& name)>& isEnabled)
{
    const CategoryRow rows[] = {
        {"ZEB/Interface", "GDA", &zebCommLogMask, ZEB_COMM_GDA_ED_MASK},
        {"ZEB/Interface", "HSDA", &zebCommLogMask, ZEB_COMM_HSDA_ED_MASK},
        {"ZEB/Interface", "HSDAAggregation", &HSDAagLogMask, HSDAAG_LOG_FLOW_MASK},
        {"ZEB/Interface", "TSDA", &zebCommLogMask, ZEB_COMM_TSDA_ED_MASK},
        {"ZEB/Interface", "TSDAAggregation", &TSDAagLogMask, TSDAAG_LOG_FLOW_MASK},
        {"ZEB/Interface", "Registrar", &zebCommLogMask, ZEB_COMM_REG_ED_MASK},
        {"ZEB/Interface", "Session", &zebCommLogMask, ZEB_COMM_SESS_ED_MASK},
        {"ZEB/Messaging", "GDA", &zebCommLogMask, ZEB_COMM_GDA_MSG_MASK},
        {"ZEB/Messaging", "HSDA", &zebCommLogMask, ZEB_COMM_HSDA_MSG_MASK},
        {"ZEB/Messaging", "Registrar", &zebCommLogMask, ZEB_COMM_REG_MSG_MASK},
        {"ZEB/Messaging", "Session", &zebCommLogMask, ZEB_COMM_SESS_MSG_MASK},
        {"ZEB/Communication", "Flow", &zebCommLogMask, ZEB_COMM_FLOW_MASK},
        {"ZEB/Communication", "Message", &zebCommLogMask, ZEB_COMM_MESSAGE_MASK},
        {"ZEB/Communication", "General", &zebGenLogMask, ZEB_GEN_FLOW_MASK},
        {"ZEB/Transport", "Encoding", &QvLogMask, QV_LOG_DEC_MASK | QV_LOG_ENC_MASK | QV_LOG_FLOW_MASK},
    };
    for (const CategoryRow& row : rows) {
        if (isEnabled(row.category, row.name))
            *row.word |= row.bits;
        else
            *row.word &= ~row.bits;
    }
}

} // namespace ZEB
