// Log file sink: writes the lines of a log control block to a file that can
// wrap inside a fixed size, finds the oldest data of a wrapped file again after
// a restart, copies a log file (as it lies or oldest line first) and deletes it.
// Failures are reported on the standard error stream, never through the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/slog.h"

// Longest position-file name, in characters.
constexpr size_t SLOGFIL_MAX_PATH = 259;

// Writes one line (prefix, then msg) to the block's file, opening it first when
// needed. Called by slog_core with the log mutex held; len counts the terminator.
void slogfil_write(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line, int32_t len,
                   const char* msg);

// Closes the block's file.
void slogfil_close(log_ctrl* lc);

// Registers the file sink with the logging core; call when file logging is set
// up (again changes nothing).
void slogfil_register();

// At slog_end, with the log mutex held: writes the block's position file (the
// wrap position). 0 success, 1 failure.
int slogfil_end(log_ctrl* lc);

// Copies the log file byte for byte to dest. 0 success, 1 failure.
int slogfil_copy(log_ctrl* lc, const char* dest);

// Copies the log file to dest with its oldest data first. 0 success, 1 failure.
int slogfil_copy_ordered(log_ctrl* lc, const char* dest);

// Closes and removes the block's file. 0 success, 1 when it could not be removed.
int slogfil_delete(log_ctrl* lc);

// Offset of the oldest data in the block's log file, open as fp: the position
// file's offset when the end marker is there, else the first marker line found
// by a scan, else the end of the file.
int64_t slogfil_find_oldest(log_ctrl* lc, FILE* fp);

// Forms the position-file name: the log path with each '.' made '_', then ".sli".
// 0 success, 1 when there is no file name or the result does not fit.
int slogfil_sli_name(const log_ctrl* lc, char* buf, size_t bufSize);

// The 24-character local date and time text and a line break, as
// "Mon Dec 14 09:01:30 2026\n", for banners (English names whatever the locale).
void slogfil_banner_time(char* buf, size_t size);
