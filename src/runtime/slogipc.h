// The log-viewer channel: a log control block may listen for log viewers over
// TCP, call one viewer itself, or both; every line logged to the block is then
// also queued to each connected viewer. Viewers may send commands back; those
// are queued here (one at a time) and carried out by the command poll.
//
// Frames (smart mode), all integers 32-bit big-endian:
//   magic (0x1F2E3D4C plain, 0x1F2E3D4D sealed), message type, body length
//   (below 1000000), for sealed frames a 28-byte seal, then the body.
// Raw mode (smart mode off): lines go out as plain text and whatever a viewer
// sends is discarded.
//
// Listening binds to 127.0.0.1 unless ipcBindIp names another address.
//
// The seal protects the integrity of a frame header, nothing more: it is not
// authentication (anyone holding the key table can seal a frame) and it does
// not cover the body. Its keys come from the block's ipcSealKeys setting:
// 32 hex digits per 128-bit key, keys separated by commas, semicolons or
// blanks. There is no built-in key; without a valid table, sealed frames can
// neither be sent nor accepted, and a connection set up for sealed frames is
// refused. Keys are never logged.
//
// Viewer commands that write or delete files or replace the configuration
// (9, 16, 32) are refused unless ipcEditLogCfg has bit 0x1; command 16 takes
// a plain file name only and writes it in the log file's directory.
//
// Locking: everything runs under the process-wide log mutex, and every send
// suspends the block's destinations so that logging done while sending cannot
// come back into the channel. slogipc_end (and so slog_end) waits for the
// socket layer: never call it with the log mutex held or from a hook.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/gensock2.h"
#include "runtime/slog.h"

// Frame magics and sizes.
constexpr uint32_t SLOGIPC_MAGIC = 0x1F2E3D4C;
constexpr uint32_t SLOGIPC_MAGIC_SEALED = 0x1F2E3D4D;
constexpr int32_t SLOGIPC_HDR_LEN = 12;
constexpr int32_t SLOGIPC_SEAL_LEN = 28;
constexpr int32_t SLOGIPC_SEALED_HDR_LEN = SLOGIPC_HDR_LEN + SLOGIPC_SEAL_LEN;
constexpr int32_t SLOGIPC_MAX_BODY = 1000000; // body lengths must stay below this

// Message types.
constexpr int32_t SLOGIPC_MSG_LINE = 0;       // to viewer: a log line (from viewer: stop lines)
constexpr int32_t SLOGIPC_MSG_STOP = 1;       // from viewer
constexpr int32_t SLOGIPC_MSG_APP_ID = 2;     // to viewer, on connect
constexpr int32_t SLOGIPC_MSG_START = 3;      // from viewer: start sending lines
constexpr int32_t SLOGIPC_MSG_STOP2 = 4;      // from viewer
constexpr int32_t SLOGIPC_MSG_OK = 5;         // to viewer: command succeeded
constexpr int32_t SLOGIPC_MSG_FAILED = 6;     // to viewer: failed, unknown or refused
constexpr int32_t SLOGIPC_MSG_CAPS = 7;       // to viewer, on connect
constexpr int32_t SLOGIPC_MSG_GET_CFG = 8;    // send the log configuration file
constexpr int32_t SLOGIPC_MSG_PUT_CFG = 9;    // replace the log configuration file and reload
constexpr int32_t SLOGIPC_MSG_DROPPED = 10;   // to viewer: 4-byte count of dropped lines
constexpr int32_t SLOGIPC_MSG_HEARTBEAT = 11; // to viewer
constexpr int32_t SLOGIPC_MSG_COPY_LOG = 16;  // copy the log file
constexpr int32_t SLOGIPC_MSG_DEL_LOG = 32;   // delete the log file
constexpr int32_t SLOGIPC_MSG_TEXT = 48;      // write the text to the log
constexpr int32_t SLOGIPC_MSG_MASKS = 64;     // send the registered log masks as XML
constexpr int32_t SLOGIPC_MSG_MEM = 69;       // memory report
constexpr int32_t SLOGIPC_MSG_SEV_THREADS = 80;
constexpr int32_t SLOGIPC_MSG_SEV_STOP = 81;
constexpr int32_t SLOGIPC_MSG_SEV_THREADS_STOP = 83;
constexpr int32_t SLOGIPC_MSG_SEV_PAUSE = 84;
constexpr int32_t SLOGIPC_MSG_SEV_RESUME = 85;
constexpr int32_t SLOGIPC_MSG_SEV_CLONE = 86;

// ipcEditLogCfg bit: viewers may edit the configuration and the log file.
constexpr uint32_t SLOGIPC_EDIT_LOGCFG = 0x1;

// Defaults applied at start to settings left 0.
constexpr uint32_t SLOGIPC_DEF_MAX_QUE_COUNT = 100;
constexpr uint16_t SLOGIPC_DEF_LISTEN_PORT = 55147;
constexpr uint16_t SLOGIPC_DEF_NUM_LISTEN_PORTS = 1;
constexpr uint32_t SLOGIPC_DEF_MAX_LISTEN_CONN = 10;
constexpr uint32_t SLOGIPC_DEF_CALLING_BACKOFF = 1000;

// A viewer command taken from a connection. The channel hands it to the
// block's ipcCmdFun, which owns it from then on and gives it back with
// slogipc_cmd_free.
struct slogipc_cmd {
    log_ctrl* lc;                 // the block whose channel received it
    GEN_SOCK* sock;               // the viewer's socket; only compared, never used once the viewer is gone
    uint32_t connId;              // the viewer connection's number
    int32_t type;                 // message type
    int32_t len;                  // body length
    std::unique_ptr<char[]> body; // len bytes and a terminator
};
void slogipc_cmd_free(slogipc_cmd* cmd);

// Registers the viewer channel's sink with the logging core (slog_start_ex
// then starts it, slog_end ends it); call when the channel is set up, before
// slog_start (again changes nothing).
void slogipc_register();

// Starts listening and calling as the block's bits say. 0 success, 1 when the
// channel is ending, otherwise the socket layer's error (10048 when every
// listen port is in use; the channel then runs without a listen socket).
int slogipc_start(log_ctrl* lc);
// Closes every connection and the socket context, waiting at most about 5 s
// for the connections to go. 0, or the socket layer's end result.
int slogipc_end(log_ctrl* lc);
// Queues and sends one line to the viewers (len counts the terminator).
void slogipc_send_line(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line,
                       int32_t len, const char* text);
// Frames a reply for the viewer of a socket and sends it ahead of its queued
// lines. 0, or 1 when no open viewer connection has that socket.
int slogipc_send_reply(GEN_SOCK* sock, int32_t type, int32_t len, const void* body);
// Sends the bytes unframed to every open connection (in smart mode only to
// viewers that asked for lines, unless forced).
void slogipc_send_raw(log_ctrl* lc, int32_t len, const void* bytes, int force);
// Stores the call-enable flag (0 when the block's call bit is off): 0 closes
// the calling socket, non-zero makes a call due now and tries it.
void slogipc_set_call_enable(log_ctrl* lc, int flag);
// Calls the viewer when calling is wanted, no call is up, and the back-off has passed.
void slogipc_try_call(log_ctrl* lc);
// Sends a heartbeat to every open connection when one is due.
void slogipc_send_heartbeat(log_ctrl* lc);
// Open viewer connections while the channel runs.
int32_t slogipc_count_viewers(log_ctrl* lc);
// The command hook of the logging service: queues the command when none is
// pending; otherwise frees it and answers the viewer with type 6.
void slogipc_queue_cmd(slogipc_cmd* cmd);

// Command poll. Its hooks: the configuration reload (lc, path of the file to
// load; 0 success), and the handler of command types the poll does not know
// (it replies itself; its result is the poll's result).
typedef int (*slogipc_unknown_cmd_fun)(log_ctrl* lc, const slogipc_cmd* cmd);
// One poll of the viewer channel: sets the call enable (trying a due call),
// sends a due heartbeat, then carries out at most one queued command and
// answers its viewer. The command's result code, 0 when none was queued.
// The configuration commands use cfgFile: 8 sends it (the seal keys taken
// out), 9 loads the new text (through reload when given) and replaces the file
// only when it loads, 64 sends the mask template (logcfgx.h).
int logcfgx_service_cmds(log_ctrl* lc, const char* cfgFile, const char* dirPrefix, const char* maskSet, int callEnable,
                         int32_t (*reload)(log_ctrl* lc, const char* path), slogipc_unknown_cmd_fun unknown);
// The same on sLogCtrl.
int logcfgx_service_cmds_main(const char* cfgFile, const char* dirPrefix, const char* maskSet, int callEnable,
                              int32_t (*reload)(log_ctrl* lc, const char* path), slogipc_unknown_cmd_fun unknown);

// Seal helpers, shared with the tests: CRC-32 (reflected polynomial, initial
// value all ones, no final inversion), and the key table parser (false when
// the text is not a valid table; an empty text is a valid empty table).
uint32_t slogipc_crc32(const void* data, size_t len);
bool slogipc_parse_keys(const char* text, uint32_t (*keys)[4], int maxKeys, int* count);
constexpr int SLOGIPC_MAX_KEYS = 256;

// Test and fuzz entry: the receiving side of one viewer connection run over
// bytes as they would arrive from its socket, without a socket: the header
// check, the seal check, and each complete frame's handling (delivery on or
// off, or the block's ipcRxFun or ipcCmdFun, given a null socket). The block
// supplies the settings (logCtrl's smart-mode bit, seal mode, keys, time
// window) and the hooks; its channel need not run. Takes the log mutex.
struct slogipc_decode_result {
    int32_t frames;   // complete frames taken
    int32_t discards; // headers discarded
    uint8_t delivery; // the connection's delivery flag at the end
    uint8_t closed;   // 1 when the connection was refused or closed (a seal that does not verify)
};
slogipc_decode_result slogipc_decode_bytes(log_ctrl* lc, const uint8_t* data, size_t len);

// Test support (under the log mutex): viewers with delivery on, and the
// longest send queue among the block's connections.
int32_t slogipc_delivering_for_tests(log_ctrl* lc);
int32_t slogipc_max_queued_for_tests(log_ctrl* lc);
