// The object-oriented face of logging.
//
// A Logger owns a log control block with sensible defaults (file "tavrel.log",
// wrapping at 10 MiB, time stamps and headers on) and installs the process-wide
// line hook that turns every logged line into a LogEvent for subscribed sinks.
// StandardLogger and ErrorLogger make their block the main log (sLogCtrl) or
// the error log (sErrLogCtrl) that all code writes to.
//
// LogService, one per process, starts logging from the XML log configuration,
// polls the log viewers' commands every 100 ms, delivers queued log events to
// its listener on a thread of its own, and answers which mask settings the
// configuration holds.
//
// The block's texts (fileName, memFileName, ipcAppId, ipcCallingIp, ipcBindIp,
// ipcSealKeys) are std::malloc'd or null: a configuration load frees a text it
// replaces, and the Logger frees the last ones.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "runtime/slog.h"
#include "zebutil/Events.h"
#include "zebutil/LogEvent.h"
#include "zebutil/SystemObjects.h"
#include "zebutil/Timer.h"

namespace TAVREL {
namespace Logger {

// The line hook every Logger installs (called by slog_core under the log
// mutex): each line of any block but the error block is fired as a LogEvent
// to the subscribed sinks, under the LogEvent list's lock.
void LogEventHook(log_ctrl* lc, const char* timeText, int32_t logType, const char* logTypeText, const char* srcFile,
                  int line, int32_t len, const char* msg);

class Logger : public log_ctrl, public EventServices::EventSource<LogEvent, SystemObjects::Mutex> {
public:
    Logger();
    // Unsubscribes its sink, ends the block's viewer channel if it runs,
    // closes its log file and frees its buffers and texts. A process-wide
    // pointer still naming the block (sLogCtrl, sErrLogCtrl) is cleared.
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The block these settings act on.
    log_ctrl* Ctrl() { return this; }

    // Keeps the name and puts a heap copy into fileName.
    void SetFileName(const std::string& name);
    const std::string& GetFileName() const { return m_fileName; }
    void SetFileEnable(bool on);     // logCtrl 0x2
    void SetTimeStamp(bool on);      // logCtrl 0x8
    void SuppressHeaderCr(bool on);  // true sets logCtrl 0x200 (no line break in the header)
    void SetFileSize(uint32_t size); // bytes at which the file wraps
    void SetMsgHeader(bool on);      // fileCtrl 0x4
    void SetWrap(bool on);           // fileCtrl 0x2
    void SetWipe(bool on);           // fileCtrl 0x1
    void SetStartBanner(bool on);    // true clears fileCtrl 0x40
    void SetIpcListenPort(uint16_t port);
    void SetIpcNumListenPorts(uint16_t count);
    // A non-null sink is subscribed to the LogEvent source (in place of the
    // sink set before); null unsubscribes the current one.
    void SetSink(EventServices::LogEventSink* pSink);
    EventServices::LogEventSink* GetSink() const
    {
        SystemObjects::Lock lock(m_mutex);
        return m_pSink;
    }

private:
    std::string m_fileName;
    mutable SystemObjects::Mutex m_mutex;
    EventServices::LogEventSink* m_pSink GUARDED_BY(m_mutex) = nullptr;
};

// A Logger whose block is the main block (sLogCtrl) while it exists.
class StandardLogger : public Logger {
public:
    StandardLogger();
    // sLogCtrl becomes null (when it still names this block): lines to the
    // main block are then dropped until another StandardLogger exists.
    virtual ~StandardLogger();
};

// A Logger whose block is the error block (sErrLogCtrl) while it exists.
class ErrorLogger : public Logger {
public:
    ErrorLogger();
    virtual ~ErrorLogger();
    // Makes the logger's block the error block; null clears it.
    static void InstallErrorLogCtrl(Logger* pLogger);
};

// What a LogService tells its user. Called on the service's threads, without
// the log mutex held: a listener may log.
class LogServiceListener {
public:
    virtual ~LogServiceListener() = default;
    // The configuration file was replaced by a log viewer and reloaded.
    virtual void ConfigurationChanged() = 0;
    // One queued log event: its time text, log-type text, source file, line
    // and message (valid during the call).
    virtual void WriteEvent(const char* timeText, const char* logTypeText, const char* srcFile, int32_t line,
                            const char* msg) = 0;
};

class LogService;

namespace Logging {

// The delivery thread: hands queued log events to the listener.
class LoggerThread : public SystemObjects::Thread {
public:
    explicit LoggerThread(LogService* pService);
    ~LoggerThread() override;
    uint32_t Run() override;

private:
    LogService* m_pService;
};

// The 100 ms command timer: carries out the log viewers' commands.
class IpcCommandTimer : public SystemObjects::Timer<GS_TIMER_PERIODIC> {
public:
    explicit IpcCommandTimer(LogService* pService);
    ~IpcCommandTimer() override;
    void OnTimer() override;

private:
    LogService* m_pService;
};

} // namespace Logging

// The process's log service. Its log block is sLogCtrl as it stands when the
// service is made; the service owns neither the block nor the listener.
// Start, Stop and the destructor wait for the service's thread and timer:
// never call them with the log mutex held or from a sink, a listener or a
// viewer-command hook.
class LogService {
public:
    LogService();
    ~LogService(); // Stop first
    LogService(const LogService&) = delete;
    LogService& operator=(const LogService&) = delete;

    // Set before Start: the configuration file, the directory that relative
    // file names in it refer to, the mask-set element (empty: all of
    // LogMasks), and an application identifier for the viewers (empty: the
    // configuration's).
    void SetConfigFile(const std::string& path);
    void SetDirectory(const std::string& dir);
    void SetMaskSet(const std::string& maskSet);
    void SetAppId(const std::string& appId);
    // The listener (null: none). It must stay alive until it is replaced or
    // the service has stopped.
    void SetListener(LogServiceListener* pListener);

    // Loads the configuration into the block, proves the log file writable,
    // starts the viewer channel, the delivery thread and the command timer.
    // Nothing when already started. Throws std::invalid_argument "Log Config
    // File not set", std::runtime_error "logcfgx_exx () failed" or "Can't open
    // log file"; stays not started then.
    void Start();
    // Stops the thread and the timer, turns the block's destinations off,
    // closes the log file and ends the viewer channel. Nothing when not started.
    void Stop();
    bool IsStarted() const;
    // Re-applies the configuration's masks (the block's settings stay): 0 when
    // the block is not configured, else the load's result; a result of 1
    // throws std::runtime_error "logcfgx_exx () failed".
    int32_t Reload();
    // True when the configuration holds the setting "table/entry" on (a
    // number or a text counts as on); false when it does not hold it.
    bool GetLogMask(const std::string& table, const std::string& entry) const;

    // Logging through the block; each does nothing (result 0) while the block
    // is not configured. The formatted text (at most 2047 characters) is
    // logged as plain text.
    int Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int LogEx(const char* logTypeText, const char* srcFile, int line, const char* fmt, ...)
        __attribute__((format(printf, 5, 6)));
    int LogCont(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int LogHex(const void* data, size_t len);
    int SaveLogFile(const char* dest); // the log file, oldest line first
    int CloseLogFile();
    int DeleteLogFile();
    int DumpMemoryLog();
    int ClearMemoryLog();
    bool IsConfigured() const;

    // Queues a log event for the listener (any thread; may be called from a
    // LogEvent sink). The message is copied.
    void QueueEvent(const LogEvent& event);
    // Events queued and not yet delivered.
    size_t PendingEvents() const;

    // The delivery thread's body: delivers queued events until terminate is
    // signalled (checked before every event, so a stop never waits for a
    // long queue).
    uint32_t DeliverPending(SystemObjects::Event& terminate);
    // The command timer's tick.
    void ServiceIpcCommands();

    log_ctrl* GetLogCtrl() const { return m_lc; }

private:
    struct Pending {
        std::string timeText;
        std::string logTypeText;
        std::string srcFile;
        int32_t line = 0;
        std::string msg;
    };

    void StopParts();
    int LogText(int32_t logType, const char* logTypeText, const char* srcFile, int line, const char* fmt, va_list args);

    // Destroyed in reverse order: timer, work event, queue, thread, then the texts.
    std::string m_cfgFile;
    std::string m_directory;
    std::string m_maskSet;
    std::string m_appId;
    Logging::LoggerThread m_thread;
    std::deque<Pending> m_queue; // under the log mutex
    SystemObjects::Event m_workEvent;
    Logging::IpcCommandTimer m_timer;
    bool m_started GUARDED_BY(m_startMutex) = false;
    mutable SystemObjects::Mutex m_startMutex; // serialises Start and Stop
    LogServiceListener* m_pListener = nullptr; // under the log mutex
    log_ctrl* m_lc;
};

} // namespace Logger
} // namespace TAVREL

namespace ZEB {

// The bus library's error logger: an ErrorLogger writing "ZEBError.log".
class ZEBErrorLogger : public TAVREL::Logger::ErrorLogger {
public:
    ZEBErrorLogger();
    virtual ~ZEBErrorLogger();
};

} // namespace ZEB

namespace GDA {
namespace DAFIdentifiers {
class CResourceID;
} // namespace DAFIdentifiers
} // namespace GDA

// Names for the model data message dump: asked for each class or property
// identifier the dump prints; an empty name makes the dump show the identifier.
class DafNameResolver {
public:
    virtual ~DafNameResolver() = default;
    virtual std::string ClassName(const GDA::DAFIdentifiers::CResourceID* id) = 0;
    virtual std::string PropertyName(const GDA::DAFIdentifiers::CResourceID* id) = 0;
};

// Installs the process-wide resolver (null removes it; not owned).
void dafSetNameResolver(DafNameResolver* pResolver);
// The installed resolver, or null.
DafNameResolver* dafGetNameResolver();

// The library's configuration directory: $HOLTAR_HOME/tavrel/config when
// HOLTAR_HOME is set, else tavrel/config under the working directory (an
// absolute path); each missing directory of it is created.
std::string GetConfigDirectory();
