// The bridge's logging: its mask word, its log control block and the line
// macros every bridge source file uses (each defines thisFileName).
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/slog.h"

namespace HOLTAR {

// Mask bits of JNILogMask and the log-type text of each.
constexpr uint32_t JNI_LOG_ERR_MASK = 0x01;
constexpr uint32_t JNI_LOG_FLOW_MASK = 0x02;
constexpr uint32_t JNI_LOG_TRACE_MASK = 0x04;
constexpr uint32_t JNI_LOG_MEMORY_MASK = 0x10;
inline const char* const JNI_LOG_ERR = "HOLTAR ERROR";
inline const char* const JNI_LOG_FLOW = "HOLTAR FLOW";
inline const char* const JNI_LOG_TRACE = "HOLTAR FUNCTION TRACE";
inline const char* const JNI_LOG_MEMORY = "HOLTAR MEMORY TRACE";

}  // namespace HOLTAR

// The bridge's mask word (built-in 0x03): one word read by every line without
// a lock; a change is seen at the next read.
extern std::atomic<uint32_t> JNILogMask;

// The bridge's own log control block: starts with every field zero (no file,
// no flags); _initFileLog points it at a file.
extern log_ctrl* const sJNILogCtrl;

#define JNI_LOG_BIT(bit, typeText, ...)                                                                                \
    do {                                                                                                               \
        if (JNILogMask.load(std::memory_order_relaxed) & (bit))                                                        \
            slog(sJNILogCtrl, (typeText), thisFileName, __LINE__, __VA_ARGS__);                                        \
    } while (0)
#define JNI_LOG_ERR(...) JNI_LOG_BIT(HOLTAR::JNI_LOG_ERR_MASK, HOLTAR::JNI_LOG_ERR, __VA_ARGS__)
#define JNI_LOG_FLOW(...) JNI_LOG_BIT(HOLTAR::JNI_LOG_FLOW_MASK, HOLTAR::JNI_LOG_FLOW, __VA_ARGS__)
#define JNI_LOG_MEMORY(...) JNI_LOG_BIT(HOLTAR::JNI_LOG_MEMORY_MASK, HOLTAR::JNI_LOG_MEMORY, __VA_ARGS__)
