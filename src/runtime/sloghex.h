// Dumps into the log: binary data as hex lines and long texts as short lines,
// written as continuation lines to every destination of a log control block
// (file, memory ring, viewers) and to the line hook.
#pragma once

#include <cstddef>

#include "runtime/slog.h"

// Hex dump, 16 bytes a line:
//   "00010  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  *ABCDEFGHIJKLMNOP*"
// offset, the bytes in hex (an extra blank after the eighth), then from
// column 58 the printable bytes between '*' (others, and '%', as '.').
void slog_hex(log_ctrl* lc, size_t len, const void* data);

// The text as lines of at most 75 characters, split at each line break (the
// break itself is not written); printable characters and tabs are kept,
// others become '.'.
void slog_text_block(log_ctrl* lc, const char* text);
