// Shared types of the bus-access library: its error classes, the report of a
// caught exception, the pending confirmed-request record, the owner of a model
// data request message, and the log-mask words of the bus library.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "runtime/slog.h"
#include "zebutil/SystemObjects.h"

namespace ZEB {

// A request failed at the bus level (no reply in time, a failed reply, a message
// that could not be encoded); what() gives the reason.
class GeneralError : public std::runtime_error {
public:
    explicit GeneralError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace ZEB

namespace ZEBCommManagement {

// A message could not be handed to the bus, or there is no connection to the
// server; what() gives the reason.
class NetworkError : public std::runtime_error {
public:
    explicit NetworkError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace ZEBCommManagement

namespace ZEB {

// Logs a caught exception: the prefix under ZEB_GEN_NERR, then the
// continuation lines "  Exception Type: <type>" and "  Reason: <what()>".
// Nothing when the ZEB_GEN_NERR bit is clear. Never throws.
void ReportException(const char* prefix, const std::exception& e) noexcept;

// One confirmed request waited for by the thread that sent it. The waiting
// thread owns the record; the client's table of pending requests only points to
// it while the request is outstanding. The reply handler stores the outcome and
// then signals, once; the waiter reads the outcome after its wait returned 0.
template <class Reply, class Deleter = std::default_delete<Reply>> class SyncReq {
public:
    using ReplyPtr = std::unique_ptr<Reply, Deleter>;

    SyncReq() : m_done(false, true) {}
    SyncReq(const SyncReq&) = delete;
    SyncReq& operator=(const SyncReq&) = delete;

    // The reply handler: the request succeeded with this reply.
    void Complete(ReplyPtr reply)
    {
        m_reply = std::move(reply);
        m_done.Set();
    }
    // The reply handler: the request failed; no reply.
    void Fail(const std::string& reason)
    {
        m_reply.reset();
        m_failure = reason;
        m_done.Set();
    }
    // 0 when the outcome is there, -1 on time-out, -2 on a wait failure.
    int Wait(uint32_t timeoutMs) { return m_done.Wait(timeoutMs); }

    // Null when the request failed.
    Reply* GetReply() const { return m_reply.get(); }
    // Hands the reply to the caller.
    ReplyPtr TakeReply() { return std::move(m_reply); }
    // Why the request failed, when there is no reply.
    const std::string& GetFailureText() const { return m_failure; }

private:
    TAVREL::SystemObjects::Event m_done; // auto-reset, signalled once
    ReplyPtr m_reply;                    // null: failed
    std::string m_failure;
};

} // namespace ZEB

// ---- model data request message

// The record of one model data message and its release belong to the model
// data message layer (Interfaces/GDA/XML/dafmsg.h), which whoever builds or
// frees one links.
struct DAF_MSG;

// Frees a message built for sending: what it holds for its class, then the
// block itself through chk_free. A class outside 1 to 47 is logged (both
// release steps log their warning) and nothing inside it is freed.
void dafFreeEncodedMsg(DAF_MSG* msg);

namespace ZEB {

struct EncodedDafMsgFree {
    void operator()(DAF_MSG* msg) const { dafFreeEncodedMsg(msg); }
};

// Scoped owner of a model data request message: frees it through
// dafFreeEncodedMsg on every path out of the scope, unless it is empty.
using EncodedDafMsgOwner = std::unique_ptr<DAF_MSG, EncodedDafMsgFree>;

} // namespace ZEB

// ---- log-mask words of the bus library; each bit's name is the log-type
// text of its lines. Errors go to the main and the error log.

// General word.
inline uint32_t zebGenLogMask = 0x3;
constexpr uint32_t ZEB_GEN_ERR_MASK = 0x1;
constexpr uint32_t ZEB_GEN_NERR_MASK = 0x2;
constexpr uint32_t ZEB_GEN_FLOW_MASK = 0x4;
inline const char* const ZEB_GEN_ERR = "ZEB_GEN_ERR";
inline const char* const ZEB_GEN_NERR = "ZEB_GEN_NERR";
inline const char* const ZEB_GEN_FLOW = "ZEB_GEN_FLOW";

// Bus-communication word.
inline uint32_t zebCommLogMask = 0x3;
constexpr uint32_t ZEB_COMM_ERR_MASK = 0x1;
constexpr uint32_t ZEB_COMM_NERR_MASK = 0x2;
constexpr uint32_t ZEB_COMM_FLOW_MASK = 0x4;
constexpr uint32_t ZEB_COMM_REG_ED_MASK = 0x8;
constexpr uint32_t ZEB_COMM_SESS_ED_MASK = 0x10;
constexpr uint32_t ZEB_COMM_MESSAGE_MASK = 0x20;
constexpr uint32_t ZEB_COMM_GDA_ED_MASK = 0x40;
constexpr uint32_t ZEB_COMM_HSDA_ED_MASK = 0x80;
constexpr uint32_t ZEB_COMM_TSDA_ED_MASK = 0x100;
constexpr uint32_t ZEB_COMM_REG_MSG_MASK = 0x200;
constexpr uint32_t ZEB_COMM_SESS_MSG_MASK = 0x400;
constexpr uint32_t ZEB_COMM_GDA_MSG_MASK = 0x800;
constexpr uint32_t ZEB_COMM_HSDA_MSG_MASK = 0x1000;
constexpr uint32_t ZEB_COMM_TSDA_MSG_MASK = 0x2000;
inline const char* const ZEB_COMM_ERR = "ZEB_COMM_ERR";
inline const char* const ZEB_COMM_NERR = "ZEB_COMM_NERR";
inline const char* const ZEB_COMM_FLOW = "ZEB_COMM_FLOW";
inline const char* const ZEB_COMM_REG_ED = "ZEB_COMM_REG_ED";
inline const char* const ZEB_COMM_SESS_ED = "ZEB_COMM_SESS_ED";
inline const char* const ZEB_COMM_MESSAGE = "ZEB_COMM_MESSAGE";
inline const char* const ZEB_COMM_GDA_ED = "ZEB_COMM_GDA_ED";
inline const char* const ZEB_COMM_HSDA_ED = "ZEB_COMM_HSDA_ED";
inline const char* const ZEB_COMM_TSDA_ED = "ZEB_COMM_TSDA_ED";
inline const char* const ZEB_COMM_REG_MSG = "ZEB_COMM_REG_MSG";
inline const char* const ZEB_COMM_SESS_MSG = "ZEB_COMM_SESS_MSG";
inline const char* const ZEB_COMM_GDA_MSG = "ZEB_COMM_GDA_MSG";
inline const char* const ZEB_COMM_HSDA_MSG = "ZEB_COMM_HSDA_MSG";
inline const char* const ZEB_COMM_TSDA_MSG = "ZEB_COMM_TSDA_MSG";

// Real-time and historical aggregation words.
inline uint32_t HSDAagLogMask = 0x1;
constexpr uint32_t HSDAAG_LOG_ERR_MASK = 0x1;
constexpr uint32_t HSDAAG_LOG_FLOW_MASK = 0x2;
inline const char* const HSDAAG_LOG_ERR = "HSDAAG_LOG_ERR";
inline const char* const HSDAAG_LOG_FLOW = "HSDAAG_LOG_FLOW";
inline uint32_t TSDAagLogMask = 0x1;
constexpr uint32_t TSDAAG_LOG_ERR_MASK = 0x1;
constexpr uint32_t TSDAAG_LOG_FLOW_MASK = 0x2;
inline const char* const TSDAAG_LOG_ERR = "TSDAAG_LOG_ERR";
inline const char* const TSDAAG_LOG_FLOW = "TSDAAG_LOG_FLOW";

// Logging of the bus layers. Each source file defines thisFileName; a line is
// written only while its bit of the mask word is set, and errors go to the main
// and to the error log.
#define ZEB_LOG_BIT(word, bit, typeText, ...)                                                                          \
    do {                                                                                                               \
        if ((word) & (bit))                                                                                            \
            slog(sLogCtrl, typeText, thisFileName, __LINE__, __VA_ARGS__);                                             \
    } while (0)
#define ZEB_LOG_BIT_BOTH(word, bit, typeText, ...)                                                                     \
    do {                                                                                                               \
        if ((word) & (bit)) {                                                                                          \
            slog(sLogCtrl, typeText, thisFileName, __LINE__, __VA_ARGS__);                                             \
            slog(sErrLogCtrl, typeText, thisFileName, __LINE__, __VA_ARGS__);                                          \
        }                                                                                                              \
    } while (0)
#define ZEB_LOG_CONT_BOTH(word, bit, ...)                                                                              \
    do {                                                                                                               \
        if ((word) & (bit)) {                                                                                          \
            slogc(sLogCtrl, __VA_ARGS__);                                                                              \
            slogc(sErrLogCtrl, __VA_ARGS__);                                                                           \
        }                                                                                                              \
    } while (0)
