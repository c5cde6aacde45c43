// The readable dump of a model data message record: one log line per field,
// indented by nesting, written while the ZEB_COMM_GDA_ED bit of the
// bus-communication mask word is set.
#pragma once

#include "Interfaces/GDA/XML/dafmsg.h"

// Writes the header and the body of the record's class; reads the record only.
void dafLogMsg(const DAF_MSG* msg);
