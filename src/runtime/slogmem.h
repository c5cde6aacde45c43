// Memory log: a fixed ring holding the most recent lines of a log control
// block, dumped to the block's memory file on demand or whenever it fills.
// Message texts live in the small-block pool, so storing a line takes nothing
// from the general heap. Every operation holds the process-wide log mutex.
#pragma once

#include <cstdint>

#include "runtime/slog.h"

// memCtrl bits
constexpr uint32_t MEM_CTRL_HDR_EN = 0x1;    // keep log-type text, source file and line with each line
constexpr uint32_t MEM_CTRL_AUTODUMP = 0x2;  // "MemoryFileDump": dump and empty the ring when it fills
constexpr uint32_t MEM_CTRL_DUMP_LINE = 0x4; // lines now being stored belong to a hex dump

// memState bits
constexpr uint32_t MEM_STATE_INIT = 0x1; // ring allocated

// Memory item flags
constexpr uint32_t SLOGMEM_USED = 0x1;
constexpr uint32_t SLOGMEM_HDR = 0x2;
constexpr uint32_t SLOGMEM_DUMP_LINE = 0x4;

constexpr int32_t SLOGMEM_MAX_ITEMS = 1165;
constexpr int32_t SLOGMEM_MAX_TEXT = 124; // characters of a stored message
constexpr int32_t SLOGMEM_TIME_TEXT_SIZE = 32;
constexpr int32_t SLOGMEM_TYPE_TEXT_SIZE = 64; // log-type text, cut to 63 characters
constexpr int32_t SLOGMEM_FILE_SIZE = 65;      // source base name, cut to 64 characters

// One slot of the ring. The log-type text and the source file's base name are
// copied, because a caller's texts need not outlive its log call.
struct slogmem_item {
    uint32_t flags;
    int32_t logType;
    char logTypeText[SLOGMEM_TYPE_TEXT_SIZE];
    int32_t line;                    // only with header data
    char srcFile[SLOGMEM_FILE_SIZE]; // base name, only with header data
    char timeText[SLOGMEM_TIME_TEXT_SIZE];
    char* text; // pool block; null when the pool had none
};

// Stores one line; len counts the terminator. Called by slog_core for blocks
// with memory logging on, and by the dumps.
void slogmem_add(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line, int32_t len,
                 const char* text);
// Appends the ring, oldest line first, to memFileName.
void slogmem_dump(log_ctrl* lc);
// Returns every stored text to the pool and empties the ring.
void slogmem_clear(log_ctrl* lc);
// The index-th stored line from the oldest (0), formatted into a static buffer
// that the next call overwrites; null when there is no such line.
const char* slogmem_get_line(log_ctrl* lc, int32_t index);
// Number of stored lines.
int32_t slogmem_count(log_ctrl* lc);
// Releases the ring (slog_free_buffers); the next stored line sets it up again.
void slogmem_free(log_ctrl* lc);
// Registers the memory sink with the logging core; call when memory logging is
// set up (again changes nothing).
void slogmem_register();
