// Compiles the historical interface headers on their own, so that each stays
// self-contained.
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "Interfaces/TSDA/Client/DAISHDARecords.h"
