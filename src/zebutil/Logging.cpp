// Logger classes, the log service and the process-wide helpers beside them.
#include "zebutil/Logging.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "runtime/logcfgx.h"
#include "runtime/slogfil.h"
#include "runtime/sloghex.h"
#include "runtime/slogipc.h"
#include "runtime/slogmem.h"

namespace TAVREL {
namespace Logger {

namespace {

constexpr const char* DEFAULT_FILE_NAME = "tavrel.log";
// 10485760 bytes is 10 MiB, the default size put in fileSize.
constexpr uint32_t DEFAULT_FILE_SIZE = 10485760;
constexpr uint16_t DEFAULT_LISTEN_PORT = 55157;
// Defaults copied into ipcListenPort and ipcNumListenPorts by the Logger constructor.
constexpr uint16_t DEFAULT_NUM_LISTEN_PORTS = 10;
// Maximum message size given to the service's control block both before configuration and at
// slog_start.
constexpr int32_t SERVICE_MSG_SIZE = 10000;
constexpr int32_t COMMAND_INTERVAL_MS = 100;
// Upper bound on each wait of the delivery thread, so it wakes at least once a second even without
// work.
constexpr uint32_t DELIVERY_WAIT_MS = 1000;
constexpr size_t LOG_TEXT_SIZE = 2048; // formatted text of the Log operations, with its terminator
// Every destination bit together, so StopParts turns all of them off in one step.
constexpr uint32_t DEST_BITS = LOG_MEM_EN | LOG_FILE_EN | LOG_IPC_LISTEN_EN | LOG_IPC_CALL_EN;

// A std::malloc'd copy (the form the configuration loader frees); null when out of memory.
char* heap_copy(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr)
        std::memcpy(copy, text, n);
    return copy;
}

void set_bit(uint32_t& word, uint32_t bit, bool on)
{
    // Flags are changed under SLOG_GUARD, like the other control-block fields set in this file.
    SLOG_GUARD();
    if (on)
        word |= bit;
    else
        word &= ~bit;
}

} // namespace

// ---------------------------------------------------------------- the line hook
void LogEventHook(log_ctrl* lc, const char* timeText, int32_t /*logType*/, const char* logTypeText, const char* srcFile,
                  int line, int32_t len, const char* msg)
{
    // Lines of the error log are not fired, so only other loggers' lines reach the log-line sinks;
    // a null block is ignored.
    if (lc == nullptr || lc == sErrLogCtrl)
        return;
    // Building the strings can throw; the catch keeps any exception from escaping the hook into
    // its caller.
    try {
        LogEvent event;
        event.timeText = timeText != nullptr ? timeText : "";
        event.logTypeText = logTypeText != nullptr ? logTypeText : "";
        event.srcFile = srcFile != nullptr ? srcFile : "";
        event.line = line;
        // The core counts the terminator.
        event.length = len > 0 && msg != nullptr && msg[len - 1] == '\0' ? len - 1 : len;
        event.msg = msg != nullptr ? msg : "";
        // Fire holds the process-wide sink lock while each sink runs, so this call returns only
        // after every sink has seen the line.
        EventServices::LogEventSource::Fire(event);
    } catch (...) {
        // A line that cannot be handed on is still in the block's destinations.
    }
}

// Every destination a logger or the logging service can turn on.
static void RegisterSinks()
{
    // Called from each Logger constructor and from LogService::Start before configuration, so
    // every destination is registered before any is enabled.
    slogfil_register();
    slogmem_register();
    slogipc_register();
}

// ---------------------------------------------------------------- Logger
Logger::Logger() : log_ctrl{}, m_fileName(DEFAULT_FILE_NAME), m_mutex(true)
{
    RegisterSinks();
    // Defaults: file output with time stamps, a 10 MiB file with message headers, wrap and wipe,
    // and IPC listening on port 55157 with 10 ports.
    logCtrl = LOG_FILE_EN | LOG_TIME_EN;
    fileSize = DEFAULT_FILE_SIZE;
    // fileName must be malloc'd because the destructor and the configuration loader release it
    // with std::free.
    fileName = heap_copy(DEFAULT_FILE_NAME);
    fileCtrl = FIL_CTRL_MSG_HDR_EN | FIL_CTRL_WRAP_EN | FIL_CTRL_WIPE_EN;
    ipcListenPort = DEFAULT_LISTEN_PORT;
    ipcNumListenPorts = DEFAULT_NUM_LISTEN_PORTS;
    SLOG_GUARD();
    // The hook is process-wide: each new Logger installs it again, and the destructor leaves it in
    // place.
    slog_line_hook = LogEventHook;
}

Logger::~Logger()
{
    // Leaves the log-line source first so no sink stays advised through this logger.
    SetSink(nullptr);
    // A running channel would keep calling back into this block.
    slogipc_end(this);
    SLOG_GUARD();
    // The global pointers are cleared only when they still name this block, so a logger installed
    // later is left alone.
    if (sLogCtrl == this)
        sLogCtrl = nullptr;
    if (sErrLogCtrl == this)
        sErrLogCtrl = nullptr;
    slogfil_close(this);
    slog_free_buffers(this);
    // These six strings are released with std::free and nulled, matching how heap_copy and the
    // loader allocate them.
    for (char** text : {&fileName, &memFileName, &ipcAppId, &ipcCallingIp, &ipcBindIp, &ipcSealKeys}) {
        std::free(*text);
        *text = nullptr;
    }
}

void Logger::SetFileName(const std::string& name)
{
    // The copy is made before the guard and before any change, so a failed allocation throws with
    // the old name still in place.
    char* copy = heap_copy(name.c_str());
    if (copy == nullptr)
        throw std::bad_alloc();
    SLOG_GUARD();
    m_fileName = name;
    std::free(fileName);
    fileName = copy;
}

void Logger::SetFileEnable(bool on)
{
    set_bit(logCtrl, LOG_FILE_EN, on);
}

void Logger::SetTimeStamp(bool on)
{
    set_bit(logCtrl, LOG_TIME_EN, on);
}

void Logger::SuppressHeaderCr(bool on)
{
    set_bit(logCtrl, LOG_NO_HEADER_CR, on);
}

void Logger::SetFileSize(uint32_t size)
{
    SLOG_GUARD();
    fileSize = size;
}

void Logger::SetMsgHeader(bool on)
{
    set_bit(fileCtrl, FIL_CTRL_MSG_HDR_EN, on);
}

void Logger::SetWrap(bool on)
{
    set_bit(fileCtrl, FIL_CTRL_WRAP_EN, on);
}

void Logger::SetWipe(bool on)
{
    set_bit(fileCtrl, FIL_CTRL_WIPE_EN, on);
}

void Logger::SetStartBanner(bool on)
{
    // The flag is a suppression bit, so turning the banner on clears FIL_CTRL_NO_LOG_HDR.
    set_bit(fileCtrl, FIL_CTRL_NO_LOG_HDR, !on);
}

void Logger::SetIpcListenPort(uint16_t port)
{
    SLOG_GUARD();
    ipcListenPort = port;
}

void Logger::SetIpcNumListenPorts(uint16_t count)
{
    SLOG_GUARD();
    ipcNumListenPorts = count;
}

void Logger::SetSink(EventServices::LogEventSink* pSink)
{
    SystemObjects::Lock lock(m_mutex);
    // Passing the current sink again skips the unadvise, and Advise then moves it to the end of
    // the sink list.
    if (m_pSink != nullptr && m_pSink != pSink)
        EventServices::LogEventSource::Unadvise(m_pSink);
    if (pSink != nullptr)
        EventServices::LogEventSource::Advise(pSink);
    m_pSink = pSink;
}

// ---------------------------------------------------------------- StandardLogger, ErrorLogger
StandardLogger::StandardLogger()
{
    SLOG_GUARD();
    sLogCtrl = this;
}

StandardLogger::~StandardLogger()
{
    SLOG_GUARD();
    if (sLogCtrl == this)
        sLogCtrl = nullptr;
}

ErrorLogger::ErrorLogger()
{
    SLOG_GUARD();
    sErrLogCtrl = this;
}

ErrorLogger::~ErrorLogger()
{
    SLOG_GUARD();
    if (sErrLogCtrl == this)
        sErrLogCtrl = nullptr;
}

void ErrorLogger::InstallErrorLogCtrl(Logger* pLogger)
{
    SLOG_GUARD();
    sErrLogCtrl = pLogger != nullptr ? pLogger->Ctrl() : nullptr;
}

// ---------------------------------------------------------------- the service's thread and timer
namespace Logging {

LoggerThread::LoggerThread(LogService* pService) : m_pService(pService)
{
    SetName("LoggerThread");
}

LoggerThread::~LoggerThread()
{
    Stop();
}

uint32_t LoggerThread::Run()
{
    return m_pService->DeliverPending(*m_pTermEvent);
}

IpcCommandTimer::IpcCommandTimer(LogService* pService) : m_pService(pService)
{
    SetName("IpcCommandTimer");
    m_interval = COMMAND_INTERVAL_MS;
}

IpcCommandTimer::~IpcCommandTimer()
{
    Stop();
}

void IpcCommandTimer::OnTimer()
{
    m_pService->ServiceIpcCommands();
}

} // namespace Logging

// ---------------------------------------------------------------- LogService
LogService::LogService() : m_thread(this), m_workEvent(false, true), m_timer(this), m_startMutex(true), m_lc(nullptr)
{
    SLOG_GUARD();
    // The service works on whatever block sLogCtrl names at construction, so a StandardLogger must
    // exist first or Start throws.
    m_lc = sLogCtrl;
}

LogService::~LogService()
{
    Stop();
}

void LogService::SetConfigFile(const std::string& path)
{
    SLOG_GUARD();
    m_cfgFile = path;
}

void LogService::SetDirectory(const std::string& dir)
{
    SLOG_GUARD();
    m_directory = dir;
}

void LogService::SetMaskSet(const std::string& maskSet)
{
    SLOG_GUARD();
    m_maskSet = maskSet;
}

void LogService::SetAppId(const std::string& appId)
{
    SLOG_GUARD();
    m_appId = appId;
}

void LogService::SetListener(LogServiceListener* pListener)
{
    SLOG_GUARD();
    m_pListener = pListener;
}

bool LogService::IsStarted() const
{
    SystemObjects::Lock lock(m_startMutex);
    return m_started;
}

void LogService::Start()
{
    // Held for the whole start, so concurrent Start, Stop and IsStarted calls are serialized.
    SystemObjects::Lock lock(m_startMutex);
    if (m_started)
        return;
    std::string cfgFile;
    std::string prefix;
    std::string maskSet;
    std::string appId;
    {
        // The settings are copied under the guard and used after it is released.
        SLOG_GUARD();
        cfgFile = m_cfgFile;
        prefix = m_directory;
        maskSet = m_maskSet;
        appId = m_appId;
    }
    if (cfgFile.empty())
        throw std::invalid_argument("Log Config File not set");
    RegisterSinks();
    if (m_lc == nullptr)
        throw std::runtime_error("logcfgx_exx () failed");
    slog_set_max_msg_size(m_lc, SERVICE_MSG_SIZE);
    // A directory without a trailing separator gets '/', so "logs" becomes "logs/" while "C:" and
    // "logs\\" stay as they are.
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\' && prefix.back() != ':')
        prefix += '/';
    if (logcfgx_exx(m_lc, cfgFile.c_str(), prefix.empty() ? nullptr : prefix.c_str(), 0, 1,
                    maskSet.empty() ? nullptr : maskSet.c_str()) != 0)
        throw std::runtime_error("logcfgx_exx () failed");

    {
        SLOG_GUARD();
        if (m_lc->logCtrl & LOG_FILE_EN) {
            // Proves that the log file can be written.
            FILE* fp = nullptr;
            if (m_lc->fileName != nullptr && m_lc->fileName[0] != '\0') {
                // "r+" opens an existing file without truncating it; only when that fails does
                // "w+" create it.
                fp = std::fopen(m_lc->fileName, "r+");
                if (fp == nullptr)
                    fp = std::fopen(m_lc->fileName, "w+");
            }
            if (fp == nullptr)
                throw std::runtime_error("Can't open log file");
            std::fclose(fp);
            // The application id replaces the configured one only when file output is on.
            if (!appId.empty()) {
                char* copy = heap_copy(appId.c_str());
                if (copy == nullptr)
                    throw std::bad_alloc();
                std::free(m_lc->ipcAppId);
                m_lc->ipcAppId = copy;
            }
        }
        m_lc->ipcCmdFun = slogipc_queue_cmd;
    }
    slog_start(m_lc, SERVICE_MSG_SIZE);

    // If either worker fails to start, StopParts undoes the workers and logging before the throw,
    // and m_started stays false.
    if (!m_thread.Start() || !m_timer.Start()) {
        StopParts();
        throw std::runtime_error("Can't start the log service");
    }
    m_started = true;
}

void LogService::StopParts()
{
    // The workers stop first so no delivery or command servicing runs while the destinations are
    // torn down.
    m_thread.Stop();
    m_timer.Stop();
    {
        SLOG_GUARD();
        m_lc->logCtrl &= ~DEST_BITS;
    }
    slogfil_close(m_lc);
    slog_end(m_lc);
}

void LogService::Stop()
{
    SystemObjects::Lock lock(m_startMutex);
    if (!m_started)
        return;
    StopParts();
    m_started = false;
}

int32_t LogService::Reload()
{
    if (!IsConfigured())
        return 0;
    std::string cfgFile;
    std::string maskSet;
    {
        SLOG_GUARD();
        cfgFile = m_cfgFile;
        maskSet = m_maskSet;
    }
    const int32_t rc = logcfgx_exx(m_lc, cfgFile.c_str(), nullptr, 1, 1, maskSet.empty() ? nullptr : maskSet.c_str());
    // Only result 1 is an error; any other result of logcfgx_exx goes back to the caller.
    if (rc == 1)
        throw std::runtime_error("logcfgx_exx () failed");
    return rc;
}

bool LogService::GetLogMask(const std::string& table, const std::string& entry) const
{
    // Saved entries are looked up by "table/entry", for example "net/trace".
    const std::string name = table + "/" + entry;
    SLOG_GUARD();
    const logcfg_saved* s = logcfg_lookup_saved(name.c_str());
    if (s == nullptr)
        return false;
    // Entries whose kind lies from 0 to LOGCFG_KIND_BOOL count only when their value is non-zero;
    // any other kind counts as set whatever its value.
    return s->kind > LOGCFG_KIND_BOOL || s->kind < 0 || s->value != 0;
}

bool LogService::IsConfigured() const
{
    if (m_lc == nullptr)
        return false;
    SLOG_GUARD();
    return m_lc->configured != 0;
}

int LogService::LogText(int32_t logType, const char* logTypeText, const char* srcFile, int line, const char* fmt,
                        va_list args)
{
    if (!IsConfigured())
        return 0;
    char text[LOG_TEXT_SIZE];
    text[0] = '\0';
    // Text longer than 2047 bytes is cut by vsnprintf; a formatting error logs an empty line.
    if (fmt != nullptr && std::vsnprintf(text, sizeof text, fmt, args) < 0)
        text[0] = '\0';
    text[sizeof text - 1] = '\0';
    // SLOG_CONT lines go through slogc, which takes no type text, file or line.
    if (logType == SLOG_CONT)
        slogc(m_lc, "%s", text);
    else
        slog(m_lc, logTypeText, srcFile, line, "%s", text);
    return 0;
}

int LogService::Log(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int rc = LogText(SLOG_NORMAL, "<Undefined>", "<Unknown>", -1, fmt, args);
    va_end(args);
    return rc;
}

int LogService::LogEx(const char* logTypeText, const char* srcFile, int line, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int rc = LogText(SLOG_NORMAL, logTypeText, srcFile, line, fmt, args);
    va_end(args);
    return rc;
}

int LogService::LogCont(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int rc = LogText(SLOG_CONT, nullptr, nullptr, 0, fmt, args);
    va_end(args);
    return rc;
}

int LogService::LogHex(const void* data, size_t len)
{
    if (!IsConfigured())
        return 0;
    slog_hex(m_lc, len, data);
    return 0;
}

int LogService::SaveLogFile(const char* dest)
{
    if (!IsConfigured())
        return 0;
    return slogfil_copy_ordered(m_lc, dest);
}

int LogService::CloseLogFile()
{
    if (!IsConfigured())
        return 0;
    slogfil_close(m_lc);
    return 0;
}

int LogService::DeleteLogFile()
{
    if (!IsConfigured())
        return 0;
    return slogfil_delete(m_lc);
}

int LogService::DumpMemoryLog()
{
    if (!IsConfigured())
        return 0;
    slogmem_dump(m_lc);
    return 0;
}

int LogService::ClearMemoryLog()
{
    if (!IsConfigured())
        return 0;
    slogmem_clear(m_lc);
    return 0;
}

void LogService::QueueEvent(const LogEvent& event)
{
    Pending p;
    p.timeText = event.timeText;
    p.logTypeText = event.logTypeText;
    p.srcFile = event.srcFile;
    p.line = event.line;
    // msg is only valid during the fire, so its text is copied; an empty or null message queues an
    // empty string.
    if (event.msg != nullptr && event.length > 0)
        p.msg.assign(event.msg, static_cast<size_t>(event.length));
    {
        SLOG_GUARD();
        m_queue.push_back(std::move(p));
    }
    m_workEvent.Set();
}

size_t LogService::PendingEvents() const
{
    SLOG_GUARD();
    return m_queue.size();
}

uint32_t LogService::DeliverPending(SystemObjects::Event& terminate)
{
    const SystemObjects::EventList events{&terminate, &m_workEvent};
    for (;;) {
        // Result 0 is the terminate event and results below -1 are failures; any other result, -1
        // included, goes on to drain the queue.
        const int woken = SystemObjects::WaitForMultipleEvents(events, DELIVERY_WAIT_MS);
        if (woken == 0 || woken < -1)
            return 0; // terminate, or the wait failed
        for (;;) {
            // Checked before each entry so a stop does not wait for the whole queue; entries left
            // behind stay queued.
            if (terminate.Wait(0) == 0)
                return 0;
            Pending p;
            LogServiceListener* listener;
            {
                SLOG_GUARD();
                if (m_queue.empty())
                    break;
                p = std::move(m_queue.front());
                m_queue.pop_front();
                listener = m_pListener;
            }
            // The listener is called after the guard is released; with no listener the entry is
            // dropped.
            if (listener != nullptr) {
                try {
                    listener->WriteEvent(p.timeText.c_str(), p.logTypeText.c_str(), p.srcFile.c_str(), p.line,
                                         p.msg.c_str());
                } catch (const std::exception& e) {
                    // A listener exception is logged to the standard log and delivery goes on with
                    // the next entry.
                    slog(sLogCtrl, SLOGALWAYS, __FILE__, __LINE__, "LogService listener: exception: %s", e.what());
                } catch (...) {
                    slog(sLogCtrl, SLOGALWAYS, __FILE__, __LINE__, "LogService listener: unknown exception");
                }
            }
        }
    }
}

void LogService::ServiceIpcCommands()
{
    std::string cfgFile;
    {
        SLOG_GUARD();
        cfgFile = m_cfgFile;
    }
    // Only result 4 tells the listener the configuration changed; every other result ends the tick
    // quietly.
    if (logcfgx_service_cmds_main(cfgFile.c_str(), nullptr, nullptr, 1, nullptr, nullptr) != 4)
        return;
    LogServiceListener* listener;
    {
        SLOG_GUARD();
        listener = m_pListener;
    }
    if (listener != nullptr)
        listener->ConfigurationChanged();
}

} // namespace Logger
} // namespace TAVREL

// ---------------------------------------------------------------- ZEBErrorLogger
namespace ZEB {

ZEBErrorLogger::ZEBErrorLogger()
{
    SetFileName("ZEBError.log");
}

ZEBErrorLogger::~ZEBErrorLogger() = default;

} // namespace ZEB

// ---------------------------------------------------------------- process-wide helpers
namespace {
// constinit with a null start makes the pointer ready before any dynamic initializer can call the
// setter or getter.
constinit std::atomic<DafNameResolver*> nameResolver{nullptr};
}

void dafSetNameResolver(DafNameResolver* pResolver)
{
    nameResolver.store(pResolver);
}

DafNameResolver* dafGetNameResolver()
{
    return nameResolver.load();
}

std::string GetConfigDirectory()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const char* home = std::getenv("HOLTAR_HOME");
    // An unset or empty HOLTAR_HOME falls back to the current directory; if that fails too, base
    // is empty and the result is the relative "tavrel/config".
    fs::path base = home != nullptr && home[0] != '\0' ? fs::path(home) : fs::current_path(ec);
    const fs::path tavrel = base / "tavrel";
    const fs::path config = tavrel / "config";
    // Creation errors, an existing directory included, land in ec and are ignored; the path is
    // returned either way.
    fs::create_directory(tavrel, ec);
    fs::create_directory(config, ec);
    return config.string();
}
