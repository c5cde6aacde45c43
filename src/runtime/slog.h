// Core logging: log control blocks, the slog family and the component mask words.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "runtime/glbsem.h"

struct log_ctrl;
struct slogmem_item;   // one slot of the memory ring
struct slogipc_conn;   // one log-viewer connection
struct slogipc_cmd;    // a command received from a log viewer
struct sock_ctx;       // socket context of the viewer channel
struct GEN_SOCK;       // a socket of the viewer channel

// logCtrl bits
constexpr uint32_t LOG_MEM_EN = 0x1;
constexpr uint32_t LOG_FILE_EN = 0x2;
constexpr uint32_t LOG_TIME_EN = 0x8;
constexpr uint32_t LOG_ELAPSEDTIME_EN = 0x20;
constexpr uint32_t LOG_NO_HEADER_CR = 0x200;
constexpr uint32_t LOG_NO_FILENAME = 0x400;
constexpr uint32_t LOG_NO_LOGTYPE = 0x800;
constexpr uint32_t LOG_IPC_LISTEN_EN = 0x1000;
constexpr uint32_t LOG_IPC_CALL_EN = 0x2000;
constexpr uint32_t LOG_IPC_SMART = 0x4000;

// fileCtrl bits
constexpr uint32_t FIL_CTRL_WIPE_EN = 0x1;
constexpr uint32_t FIL_CTRL_WRAP_EN = 0x2;
constexpr uint32_t FIL_CTRL_MSG_HDR_EN = 0x4;
constexpr uint32_t FIL_CTRL_NO_APPEND = 0x8;
constexpr uint32_t FIL_CTRL_HARD_FLUSH = 0x10;
constexpr uint32_t FIL_CTRL_SETBUF_EN = 0x20;
constexpr uint32_t FIL_CTRL_NO_LOG_HDR = 0x40;

// fileState bits
constexpr uint32_t FIL_STATE_OPEN = 0x1;
constexpr uint32_t FIL_STATE_WRAPPED = 0x2;

// Log types
constexpr int32_t SLOG_NORMAL = 0;
constexpr int32_t SLOG_CONT = -1;

// Hooks of the viewer channel, called under the log mutex. conn is the
// viewer's socket (GEN_SOCK). The command hook owns the command it is given
// (slogipc_queue_cmd is the usual one); the receive hook gets each whole frame
// (header and body), valid during the call.
typedef void (*slog_ipc_cmd_fun)(slogipc_cmd* cmd);
typedef void (*slog_ipc_rx_fun)(log_ctrl* lc, void* conn, const char* msg, int len);
typedef void (*slog_ipc_conn_fun)(log_ctrl* lc, void* conn);

// Run-time state of the viewer channel.
struct slogipc_state {
    int32_t state;          // 0 idle, 1 running, 2 ending
    uint8_t smartMode;
    slogipc_conn* connList;
    GEN_SOCK* listenSock;
    GEN_SOCK* callingSock;
    log_ctrl* lc;           // back pointer: lines go out only for the block that started the channel
    sock_ctx* sockCtx;      // owned while running
    uint8_t callEnable;
    double nextCallTime;    // millisecond clock
    uint8_t callGone;       // the calling socket being set up has already disconnected
    uint32_t nextConnId;
};

struct log_ctrl {
    uint32_t logCtrl;
    uint32_t fileSize;
    char* fileName;         // owned by whoever configures the block
    uint32_t fileCtrl;
    int32_t wrapPos;
    uint32_t fileState;
    FILE* fp;
    int32_t memItems;
    char* memFileName;      // owned
    uint32_t memCtrl;
    uint32_t memState;
    slogmem_item* memList;
    int32_t memNext;
    char* ipcCallingIp;     // owned
    uint16_t ipcCallingPort;
    uint32_t ipcCallingBackoff;
    int32_t ipcSealMode;
    int32_t ipcSealTimeWindow;
    uint16_t ipcListenPort;
    uint16_t ipcNumListenPorts;
    uint16_t ipcListenPortUsed;
    uint32_t ipcMaxListenConn;
    uint32_t ipcMaxQueCount;
    char* ipcAppId;         // owned
    uint32_t ipcEditLogCfg;
    int32_t ipcLineCountLimit;
    double ipcHeartbeatTxPeriod;
    char* ipcBindIp;        // owned: address the viewer listener binds; null or empty: 127.0.0.1
    char* ipcSealKeys;      // owned: key table of sealed frames; null or empty: no sealed frames
    slog_ipc_cmd_fun ipcCmdFun;
    slog_ipc_rx_fun ipcRxFun;
    slog_ipc_conn_fun ipcConnectFun;
    slog_ipc_conn_fun ipcDisconnectFun;
    uint8_t ipcNoAppId;
    uint8_t configured;
    int32_t max_msg_size;
    char* msgBuf;           // owned: malloc / free (slog_set_max_msg_size)
    slogipc_state ipc;
};

// Process-wide blocks. sLogCtrl starts at a built-in block with only the time
// bit set and no destination; sErrLogCtrl starts null.
extern log_ctrl* sLogCtrl;
extern log_ctrl* sErrLogCtrl;

// The process-wide recursive log mutex and its helpers.
extern GS_MUTEX slog_mutex;
void slog_lock(const char* srcFile, int line) ACQUIRE(slog_mutex);
void slog_unlock(const char* srcFile, int line) RELEASE(slog_mutex);
#define SLOG_LOCK() slog_lock(__FILE__, __LINE__)
#define SLOG_UNLOCK() slog_unlock(__FILE__, __LINE__)

// Holds the log mutex for a scope: the one guard every module uses.
class SCOPED_CAPABILITY SlogLock {
public:
    SlogLock(const char* srcFile, int line) ACQUIRE(slog_mutex) : file_(srcFile), line_(line)
    {
        slog_lock(srcFile, line);
    }
    ~SlogLock() RELEASE() { slog_unlock(file_, line_); }
    SlogLock(const SlogLock&) = delete;
    SlogLock& operator=(const SlogLock&) = delete;

private:
    const char* file_;
    int line_;
};
#define SLOG_GUARD() SlogLock slogGuard_(__FILE__, __LINE__)

// Lines under one bit of a component's mask word. The calling file defines
// thisFileName; nothing is formatted while the bit is clear. The _BOTH forms
// write to the main and to the error log; SLOGC_ forms write continuation lines.
#define SLOG_BIT(word, bit, typeText, ...)                                                                             \
    do {                                                                                                               \
        if ((word) & (bit))                                                                                            \
            slog(sLogCtrl, (typeText), thisFileName, __LINE__, __VA_ARGS__);                                           \
    } while (0)
#define SLOG_BIT_BOTH(word, bit, typeText, ...)                                                                        \
    do {                                                                                                               \
        if ((word) & (bit)) {                                                                                          \
            slog(sLogCtrl, (typeText), thisFileName, __LINE__, __VA_ARGS__);                                           \
            slog(sErrLogCtrl, (typeText), thisFileName, __LINE__, __VA_ARGS__);                                        \
        }                                                                                                              \
    } while (0)
#define SLOGC_BIT(word, bit, ...)                                                                                      \
    do {                                                                                                               \
        if ((word) & (bit))                                                                                            \
            slogc(sLogCtrl, __VA_ARGS__);                                                                              \
    } while (0)
#define SLOGC_BIT_BOTH(word, bit, ...)                                                                                 \
    do {                                                                                                               \
        if ((word) & (bit)) {                                                                                          \
            slogc(sLogCtrl, __VA_ARGS__);                                                                              \
            slogc(sErrLogCtrl, __VA_ARGS__);                                                                           \
        }                                                                                                              \
    } while (0)

// ---- destinations
// The core knows no destination module: each one registers its sink when it is
// set up (slogfil_register, slogmem_register, slogipc_register), so a program
// links only the destinations it uses. A line reaches a registered sink while
// its block's bits for that destination are on (file and memory take only
// normal and continuation lines); a line that reaches no sink and no line hook
// counts as missed.
enum slog_sink_id : int32_t { SLOG_SINK_FILE = 0, SLOG_SINK_MEM = 1, SLOG_SINK_IPC = 2 };
constexpr int32_t SLOG_SINK_COUNT = 3;

typedef void (*slog_sink_line_fun)(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile,
                                   int line, int32_t len, const char* msg);
// Entry points of a sink; every one but line may be null.
struct slog_sink {
    slog_sink_line_fun line;            // one line (len counts the terminator), log mutex held
    int (*start)(log_ctrl* lc);         // slog_start_ex, log mutex held; 0 success
    int (*stop)(log_ctrl* lc);          // slog_end, before the log mutex is taken (may wait for threads)
    int (*end)(log_ctrl* lc);           // slog_end, log mutex held; 0 success
    void (*free_buffers)(log_ctrl* lc); // slog_free_buffers, log mutex held
};
// Registers a destination's sink (null withdraws it). The record must outlive
// its registration; registering the same record again changes nothing.
void slog_register_sink(slog_sink_id id, const slog_sink* sink);
// Hands one line to one destination when its sink is registered and the
// block's bits for it are on; false otherwise. Call with the log mutex held.
bool slog_sink_line(slog_sink_id id, log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile,
                    int line, int32_t len, const char* msg);

// Line hook for the logger classes.
typedef void (*slog_line_hook_fun)(log_ctrl* lc, const char* timeText, int32_t logType, const char* logTypeText,
                                   const char* srcFile, int line, int32_t len, const char* msg);
extern slog_line_hook_fun slog_line_hook;

// Entry points.
void slog(log_ctrl* lc, const char* logTypeText, const char* srcFile, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
void slogc(log_ctrl* lc, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void slogx(log_ctrl* lc, int32_t logType, const char* srcFile, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
void slogx_if(int flag, log_ctrl* lc, int32_t logType, const char* srcFile, int line, const char* fmt, ...)
    __attribute__((format(printf, 6, 7)));
void slog_text(log_ctrl* lc, const char* text);
void slog_core(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line,
               const char* fmt, va_list args);
void slog_xml(log_ctrl* lc, const char* logTypeText, const char* srcFile, int line, int32_t len, const char* xml);

struct slog_start_params {
    log_ctrl* lc;
    int32_t maxMsgSize;
    uint8_t noAppId;
    slog_ipc_rx_fun rxFun;
    slog_ipc_conn_fun connectFun;
    slog_ipc_conn_fun disconnectFun;
};
// slog_start_ex sets the message buffer and starts the registered sinks (the
// viewer channel); its result is the first failing start's (0 success; 1 when
// the block's bits ask for a destination whose sink is not registered)). slog_end
// stops the sinks first, which waits for the socket layer: never call it with
// the log mutex held.
int slog_start(log_ctrl* lc, int32_t maxMsgSize);
int slog_start_ex(const slog_start_params* params);
int slog_end(log_ctrl* lc);
int slog_set_max_msg_size(log_ctrl* lc, int32_t size);
void slog_free_buffers(log_ctrl* lc);

// Builds the line prefix (line break, optional header) into buf; returns its length.
// SLOG_PREFIX_SIZE holds the longest prefix (about 170 characters).
constexpr int SLOG_PREFIX_SIZE = 256;
int slog_build_prefix(const log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line,
                      const char* lineBreak, const char* timeText, char* buf, int bufSize);

// Base name of a source path (behind the last '/', ':', '\\' or ']').
const char* slog_base_name(const char* path);

// The time text of the line being dispatched (empty when time stamps are off).
const char* slog_time_text();

// Test support: forget the missed-line state and the elapsed-time base.
void slog_reset_process_state_for_tests();

// Always-on log-type texts.
extern const char* const SLOGALWAYS;
extern const char* const INTERNAL_SLOG;
extern const char* const SLOGXML;
