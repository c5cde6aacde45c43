// The door to the library's own in-process broker: a test or demo that runs
// simulated bus services in the JVM's process links its own copy of the
// messaging layer, whose "inproc://" brokers are not the library's. Through
// this entry point it opens directories of the library's brokers instead.
#include "bridge/InprocDoor.h"
#include "platform/export.h"

// See HOLTAR::OpenInprocContext.
extern "C" HOLTAR_EXPORT void* holtar_inproc_context(const char* url)
{
    return HOLTAR::OpenInprocContext(url);
}
