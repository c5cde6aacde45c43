// The model data message reader: one ZebDafMsg document read in one forward
// pass into a DAF_MSG record, through the runtime's table-driven XML reader.
// It reads all 47 message classes: every reply and event of a model data
// server passes through here, and so does every request a server side reads,
// so the reader treats its input as hostile: whatever the text, it writes only into
// the record, its arrays and its string tail, and dafFreeMsg releases all of it.
#pragma once

#include <cstdint>

#include "Interfaces/GDA/XML/dafmsg.h"

// Decodes length bytes of xml (no terminator needed). Always stores the new
// record in *msg (null only when no memory was left for it), complete or
// partial, and returns 0 or the reader's error code (1-14, or 100 for a number
// that did not convert). The caller releases the record with dafFreeMsg in
// every case.
int dafDecodeMsg(DAF_MSG** msg, int32_t length, const char* xml);

// Releases a decoded record: its arrays by its class, then the block holding
// the record and its texts. Null: nothing.
void dafFreeMsg(DAF_MSG* msg);
