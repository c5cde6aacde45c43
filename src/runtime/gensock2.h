// Generic sockets: a small TCP layer of socket contexts. Each context has one
// or more service threads; each service thread waits on up to 63 non-blocking
// sockets and a private wake-up pair. Sockets listen or call; each has a
// transmit queue drained as the socket accepts data, and a receive state
// machine that reads a fixed-size frame header, asks the user for the body
// length and hands complete messages to the user. The user learns everything
// through the callbacks of the parameter record.
//
// Locking: every socket state, queue and list is changed under the process-wide
// log mutex (SLOG_LOCK), and every callback is called with it held. Users may
// call any function from any thread, including from callbacks, except sockEnd
// (it waits for the service threads: call it from none of them and without the
// log mutex).
//
// A socket belongs to the user once the layer hands it out; after it is closed
// (sockClose, or a disconnect callback) the user gives it back with sockFree.
// Freeing a socket while the layer is still working on it (for example from the
// disconnect callback) is safe: the memory is released when the layer is done.
// A socket that fails inside sockInitListen or sockInitCalling still gets its
// disconnect callback; the layer frees it itself (a sockFree from the callback
// is harmless). A listener freed while accepted sockets remain is released
// when the last of them closes.
//
// The wake-up pair of a service is a local socketpair; sends never raise
// SIGPIPE. Error results keep the documented codes 10035 (would block), 10036
// (in progress), 10038 (not a socket), 10048 (address in use) and 10055 (no
// buffer space); other failures report errno.
#pragma once

#include <cstdint>

#include "platform/net.h"
#include "runtime/genlists.h"

// Socket log-mask word (initially 0; the first sockStart sets SOCK_LOG_ERR_MASK).
constexpr uint32_t SOCK_LOG_ERR_MASK = 0x1;
constexpr uint32_t SOCK_LOG_NERR_MASK = 0x2;
constexpr uint32_t SOCK_LOG_FLOW_MASK = 0x4;
constexpr uint32_t SOCK_LOG_RX_MASK = 0x8;
constexpr uint32_t SOCK_LOG_TX_MASK = 0x10;
extern uint32_t SocketLogMask;
extern const char* const SOCK_LOG_ERR;
extern const char* const SOCK_LOG_NERR;
extern const char* const SOCK_LOG_FLOW;
extern const char* const SOCK_LOG_RX;
extern const char* const SOCK_LOG_TX;

// Socket states.
constexpr int32_t GS_STATE_LISTENING = 1;
constexpr int32_t GS_STATE_CONNECTING = 2;
constexpr int32_t GS_STATE_FAILED_LISTEN = 3;
constexpr int32_t GS_STATE_CALLING = 4; // outgoing connection pending; shown as "CONNECTING"
constexpr int32_t GS_STATE_CONNECTED = 5;
constexpr int32_t GS_STATE_CLOSED = 6;

// Socket roles.
constexpr int32_t GS_ROLE_CALLING = 1;
constexpr int32_t GS_ROLE_LISTENING = 2;
constexpr int32_t GS_ROLE_CALLED = 3; // accepted

// Disconnect reasons.
constexpr int32_t GS_DISCONNECT_UNKNOWN = 0;
constexpr int32_t GS_DISCONNECT_CONNECT_FAILED = 1;
constexpr int32_t GS_DISCONNECT_USR_REFUSED = 2;
constexpr int32_t GS_DISCONNECT_SEND_FAILURE = 3;
constexpr int32_t GS_DISCONNECT_RECV_FAILED = 4;
constexpr int32_t GS_DISCONNECT_ACCEPT_FAILED = 5;
constexpr int32_t GS_DISCONNECT_SOCKET_CLOSED = 6;
constexpr int32_t GS_DISCONNECT_TERMINATING = 7;
constexpr int32_t GS_DISCONNECT_RESOURCES_ERROR = 8;
constexpr int32_t GS_DISCONNECT_INTERNAL_ERROR = 9;
constexpr int32_t GS_DISCONNECT_NORMAL_DISCONNECT = 10;
constexpr int32_t GS_DISCONNECT_SEC_INTERNAL_ERROR = 12;
constexpr int32_t GS_DISCONNECT_REKEY_FAILED = 13;
constexpr int32_t GS_DISCONNECT_CERT_VERIFY_ERR = 14;
constexpr int32_t GS_DISCONNECT_CERT_REVOKED = 15;
constexpr int32_t GS_DISCONNECT_SEC_PARAM_ERR = 16;
constexpr int32_t GS_DISCONNECT_CERT_NOT_YET_VALID = 17;
constexpr int32_t GS_DISCONNECT_CERT_EXPIRED = 18;
// "DISCONNECT REASON: ..." text of a reason code ("DISCONNECT REASON: UNKNOWN"
// for codes without a text of their own).
const char* sockDisconnectReasonText(int32_t reason);

// Header hunt status: in 1; out 1 (the callback raised sockParams.hdrSize and
// more header bytes are wanted), 2 (header complete, body length given),
// 3 (discard the bytes and hunt again), 4 (error: close the socket).
constexpr int32_t GS_HUNT_MORE = 1;
constexpr int32_t GS_HUNT_DONE = 2;
constexpr int32_t GS_HUNT_DISCARD = 3;
constexpr int32_t GS_HUNT_ERROR = 4;

// Receive states.
constexpr int32_t GS_RX_STATE_WAIT_HDR = 1;
constexpr int32_t GS_RX_STATE_WAIT_DATA = 2;

constexpr int32_t GS_MAX_HDR_ALLOC_SIZE = 500;
constexpr int32_t GS_MAX_SOCKS_PER_SERVICE = 63;
constexpr uint32_t GS_SELECT_TIMEOUT_MS = 100000;

struct GEN_SOCK;
struct sock_ctx;
struct sock_service;

// A message: transmit messages are allocated by the user; receive messages by
// the user's allocate callback (the layer then fills data and dataLen).
struct GEN_SOCK_DATA {
    DBL_LNK l;              // transmit queue or the context's received-buffer queue
    uint8_t* data;          // first byte of the message
    int32_t dataLen;        // transmit: bytes still to send; receive: header plus body length
    int32_t bytesSent;      // transmit: bytes sent so far (the next byte is data[bytesSent])
    uint8_t countedInQueue; // transmit: counted by sockTxCount while queued
    uint8_t rxComplete;     // receive: 1 when the whole message arrived
    GEN_SOCK* pSock;        // receive: the socket it came from (set by the layer)
    void* usr;              // the user's own
};

// Callbacks. The connect callbacks return 0 to accept the connection.
typedef int (*gs_connect_fun)(GEN_SOCK* pSock);
typedef void (*gs_disconnect_fun)(GEN_SOCK* pSock);
// Called with *huntState 1 once hdrSize header bytes are in hdr; see GS_HUNT_*.
typedef void (*gs_hunt_fun)(GEN_SOCK* pSock, int32_t* huntState, uint8_t* hdr, int32_t hdrLen, int32_t* dataLenOut);
// Receives a complete message (rxComplete 1) or, when the socket closes, the
// half-received one (rxComplete 0); the message then belongs to the user.
typedef void (*gs_rx_fun)(GEN_SOCK* pSock, GEN_SOCK_DATA* msg);
// Sets *msgOut to a message whose data holds at least dataLen bytes (null: none).
typedef void (*gs_rx_alloc_fun)(GEN_SOCK* pSock, int32_t dataLen, GEN_SOCK_DATA** msgOut);
typedef void (*gs_buf_free_fun)(GEN_SOCK* pSock, GEN_SOCK_DATA* msg);
typedef void (*gs_writable_fun)(GEN_SOCK* pSock);

// Secure-transport hooks: each, when set, replaces the plain operation.
struct GEN_SOCK_SEC {
    gs_connect_fun secConnectProc;       // replaces the connect indication / confirm
    gs_writable_fun secWritableProc;     // replaces the writable callback
    gs_disconnect_fun secDisconnectProc; // replaces the disconnect callback
    int (*secRxProc)(GEN_SOCK* pSock);   // replaces reading; non-zero closes the socket
    int (*secTxProc)(GEN_SOCK* pSock, GEN_SOCK_DATA* msg, int32_t* bytesSent); // replaces _sockTx
    void (*secFreeProc)(GEN_SOCK* pSock);                                      // called when the socket is freed
};

// Parameter record, copied into each socket; the user fills it before
// listening or calling. Accepted sockets take their listener's.
struct GEN_SOCK_PARAM {
    int32_t hdrSize;      // bytes hunted for a frame header
    int32_t hdrAllocSize; // header area, at most GS_MAX_HDR_ALLOC_SIZE; raised to hdrSize when smaller
    uint8_t setSockOpts;  // apply the options below
    int32_t noDelay;
    int32_t keepAlive;
    int32_t reuseAddr;
    int32_t rcvBufSize;              // 0 keeps the platform's
    int32_t sndBufSize;              // 0 keeps the platform's
    uint8_t pauseRecv;               // do not read while set
    int32_t listenBacklog;           // 0: the platform's maximum
    gs_connect_fun uSockConnectInd;  // accepted socket
    gs_connect_fun uSockConnectConf; // calling socket connected
    gs_disconnect_fun uSockDisconnect;
    gs_hunt_fun uSockHunt;
    gs_rx_fun uSockRx;
    gs_rx_alloc_fun uSockRxBufAlloc;
    gs_buf_free_fun uSockRxBufFree;
    gs_buf_free_fun uSockTxBufFree;
    gs_writable_fun uSockWritable;
    void* usr;
    GEN_SOCK_SEC sec;
    uint32_t listenAddr; // listening: local address to bind, network order; 0 binds every address
};

constexpr int GS_SOCK_NAME_SIZE = 128;

// One socket, allocated by the layer.
struct GEN_SOCK {
    DBL_LNK l;                // the service control's socket list
    int32_t sockState;        // GS_STATE_*
    int32_t role;             // GS_ROLE_*
    int32_t disconnectReason; // GS_DISCONNECT_*
    GEN_SOCK_PARAM sockParams;
    int64_t timeCreated; // seconds since 1970
    int64_t timeActive;  // seconds since 1970; 0 until connected
    int64_t numSent;
    int64_t numRecv;
    double lastActivity;  // millisecond clock
    uint32_t maxActive;   // listening: maximum accepted sockets (0: no limit)
    uint32_t numActive;   // listening: accepted sockets not yet closed
    GEN_SOCK* listenSock; // accepted: its listener until closed
    uint32_t peerAddr;    // accepted: network order
    uint16_t peerPort;
    uint8_t txPending;  // watch for writability
    int32_t rxState;    // GS_RX_STATE_*
    uint8_t* rxBuf;     // where the next bytes go
    int32_t rxExpected; // bytes of the current target
    int32_t rxCount;    // bytes of it received
    uint8_t hdrBuf[GS_MAX_HDR_ALLOC_SIZE];
    GEN_SOCK_DATA* rxMsg; // message being received
    uint8_t disconnectNotified;
    sock_service* serv; // its service control while it has one
    GEN_SOCK_DATA* txQueue;
    int32_t txCount;
    uint32_t sockId;
    char name[GS_SOCK_NAME_SIZE]; // "<context name> sockId=NNNNN" plus "L" when listening
    sock_ctx* ctx;
    net::Socket hSock;
    uint8_t noLog;       // the context's no-log flag
    int32_t inUse;       // layer calls in progress on it
    uint8_t freePending; // sockFree asked while in use (or while accepted sockets remain)
};

constexpr int GS_CTX_NAME_SIZE = 96;

// A socket context, owned by the user (zero it or leave it to sockStart).
struct sock_ctx {
    DBL_LNK l; // process-wide list of contexts
    uint32_t ctxId;
    uint8_t terminating;         // no new sockets
    char name[GS_CTX_NAME_SIZE]; // "<name>(ctxId=N)"
    uint8_t noLog;               // the layer logs nothing for this context
    sock_service* servList;
    GEN_SOCK_DATA* rxQueue; // received buffers (sock_rx_queue_put / _get)
    int32_t rxQueueCount;
    uint32_t maxIdleTime;   // ms; 0: no idle check. Set after sockStart, under the log mutex.
    uint32_t selectTimeout; // ms
    uint8_t ending;
};

// Contexts. sockStart fills the context (any earlier content is replaced) and
// starts its first service thread; 0 or 1. sockEnd closes every socket of the
// context (reason 7), stops its service threads and waits for them; a second
// sockEnd returns 0 at once.
int sockStart(const char* name, sock_ctx* ctx, int noLog);
int sockStartDefault(const char* name, sock_ctx* ctx);
int sockEnd(sock_ctx* ctx);

// Sockets. The out socket is set on success only.
int sockInitListen(sock_ctx* ctx, const GEN_SOCK_PARAM* params, uint16_t port, uint32_t maxActive, GEN_SOCK** pSockOut);
int sockInitCalling(sock_ctx* ctx, const GEN_SOCK_PARAM* params, uint16_t port, const char* host, GEN_SOCK** pSockOut);
// Sends what the message still holds, now; advances bytesSent / dataLen by what
// was taken. 0 (whole or partial: a partial send watches for writability and
// calls the writable callback), 1 on failure or when not connected.
int sockTx(GEN_SOCK* pSock, GEN_SOCK_DATA* msg);
int _sockTx(GEN_SOCK* pSock, GEN_SOCK_DATA* msg, int32_t* bytesSent);
int sockTxQueue(GEN_SOCK* pSock, GEN_SOCK_DATA* msg);
int sockTxQueueFirst(GEN_SOCK* pSock, GEN_SOCK_DATA* msg, int first);
int sockTxDrain(GEN_SOCK* pSock);
int sockTxFlush(GEN_SOCK* pSock);
int32_t sockTxCount(GEN_SOCK* pSock);
int sockClose(GEN_SOCK* pSock);
int sockFree(GEN_SOCK* pSock);
// For every socket of every context whose user pointer is set: a non-zero
// result of fun closes the socket.
void sockUsrFun(int (*fun)(GEN_SOCK* pSock), const char* reason);

// Peer address of a connected socket; addrText gets at least 16 bytes.
int sock_get_peer_addr(GEN_SOCK* pSock, uint32_t* addr, char* addrText, uint16_t* port);
int sock_rx_queue_put(sock_ctx* ctx, GEN_SOCK_DATA* buf);
GEN_SOCK_DATA* sock_rx_queue_get(sock_ctx* ctx);
void sock_dump_state(sock_ctx* ctx);

// IPv4 address (network order) of dotted text or, when allowed, of a host
// name; 0 on failure.
uint32_t convertIPAddr(const char* ipAddrStr, int allowNameLookup);
