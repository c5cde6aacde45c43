// Logging of the bus-access library: its log-mask words (each bit's name is
// the log-type text of its lines) and the line macros every bus source file
// uses. Each source file defines thisFileName; a line is written only while
// its bit is set, and errors go to the main and to the error log.
#pragma once

#include <cstdint>

#include "runtime/slog.h"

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

// ---- line macros (the generic forms are SLOG_BIT and friends in runtime/slog.h)

// General word.
#define ZEB_GEN_FLOW_LOG(...) SLOG_BIT(zebGenLogMask, ZEB_GEN_FLOW_MASK, ZEB_GEN_FLOW, __VA_ARGS__)
#define ZEB_GEN_NERR_LOG(...) SLOG_BIT(zebGenLogMask, ZEB_GEN_NERR_MASK, ZEB_GEN_NERR, __VA_ARGS__)
#define ZEB_GEN_ERR_LOG(...) SLOG_BIT_BOTH(zebGenLogMask, ZEB_GEN_ERR_MASK, ZEB_GEN_ERR, __VA_ARGS__)

// Bus-communication word.
#define ZEB_COMM_FLOW_LOG(...) SLOG_BIT(zebCommLogMask, ZEB_COMM_FLOW_MASK, ZEB_COMM_FLOW, __VA_ARGS__)
#define ZEB_COMM_NERR_LOG(...) SLOG_BIT(zebCommLogMask, ZEB_COMM_NERR_MASK, ZEB_COMM_NERR, __VA_ARGS__)
#define ZEB_COMM_ERR_LOG(...) SLOG_BIT_BOTH(zebCommLogMask, ZEB_COMM_ERR_MASK, ZEB_COMM_ERR, __VA_ARGS__)
// A continuation line of an error, to both logs.
#define ZEB_COMM_ERR_CONT(...) SLOGC_BIT_BOTH(zebCommLogMask, ZEB_COMM_ERR_MASK, __VA_ARGS__)
// Encoder/decoder dumps of the registrar and session-management messages:
// the heading line, then continuation lines, each checked against the bit.
#define ZEB_COMM_REG_ED_LOG(...) SLOG_BIT(zebCommLogMask, ZEB_COMM_REG_ED_MASK, ZEB_COMM_REG_ED, __VA_ARGS__)
#define ZEB_COMM_REG_ED_CONT(...) SLOGC_BIT(zebCommLogMask, ZEB_COMM_REG_ED_MASK, __VA_ARGS__)
#define ZEB_COMM_SESS_ED_LOG(...) SLOG_BIT(zebCommLogMask, ZEB_COMM_SESS_ED_MASK, ZEB_COMM_SESS_ED, __VA_ARGS__)
#define ZEB_COMM_SESS_ED_CONT(...) SLOGC_BIT(zebCommLogMask, ZEB_COMM_SESS_ED_MASK, __VA_ARGS__)
#define ZEB_COMM_HSDA_ED_LOG(...) SLOG_BIT(zebCommLogMask, ZEB_COMM_HSDA_ED_MASK, ZEB_COMM_HSDA_ED, __VA_ARGS__)
#define ZEB_COMM_TSDA_ED_LOG(...) SLOG_BIT(zebCommLogMask, ZEB_COMM_TSDA_ED_MASK, ZEB_COMM_TSDA_ED, __VA_ARGS__)
#define ZEB_COMM_TSDA_ED_CONT(...) SLOGC_BIT(zebCommLogMask, ZEB_COMM_TSDA_ED_MASK, __VA_ARGS__)

// Historical aggregation word: errors to both logs, flow to the main log.
#define TSDAAG_ERR_LOG(...) SLOG_BIT_BOTH(TSDAagLogMask, TSDAAG_LOG_ERR_MASK, TSDAAG_LOG_ERR, __VA_ARGS__)
#define TSDAAG_FLOW_LOG(...) SLOG_BIT(TSDAagLogMask, TSDAAG_LOG_FLOW_MASK, TSDAAG_LOG_FLOW, __VA_ARGS__)

// Real-time aggregation word: error lines (to both logs) and flow lines, each
// with a continuation form that writes a line without header.
#define HSDAAG_ERR_LOG(...) SLOG_BIT_BOTH(HSDAagLogMask, HSDAAG_LOG_ERR_MASK, HSDAAG_LOG_ERR, __VA_ARGS__)
#define HSDAAG_ERR_CONT(...) SLOGC_BIT_BOTH(HSDAagLogMask, HSDAAG_LOG_ERR_MASK, __VA_ARGS__)
#define HSDAAG_FLOW_LOG(...) SLOG_BIT(HSDAagLogMask, HSDAAG_LOG_FLOW_MASK, HSDAAG_LOG_FLOW, __VA_ARGS__)
#define HSDAAG_FLOW_CONT(...) SLOGC_BIT(HSDAagLogMask, HSDAAG_LOG_FLOW_MASK, __VA_ARGS__)

// Logs the text as a communication error (both logs) and raises it as ErrorType.
#define ZEB_COMM_FAIL(ErrorType, text)                                                                                 \
    do {                                                                                                               \
        ZEB_COMM_ERR_LOG("%s", text);                                                                                  \
        throw ErrorType(text);                                                                                         \
    } while (0)
