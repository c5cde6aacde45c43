// The door to the library's own in-process broker: a test or demo that runs
// simulated bus services in the JVM's process links its own copy of the
// messaging layer, whose "inproc://" brokers are not the library's. Through
// this entry point it opens directories of the library's brokers instead.
#include <cstring>
#include <memory>

#include "platform/export.h"
#include "platform/pyl/provider.h"

// A new directory of the library's in-process broker NAME for
// "inproc://NAME", as the messaging layer's provider object
// (pyl::provider::ContextImpl, deleted by the caller); null for any other URL
// or when it cannot be made.
extern "C" HOLTAR_EXPORT void* holtar_inproc_context(const char* url)
{
    static const char PREFIX[] = "inproc://";
    if (url == nullptr || std::strncmp(url, PREFIX, sizeof PREFIX - 1) != 0 || url[sizeof PREFIX - 1] == '\0')
        return nullptr;
    try {
        return pyl::provider::OpenContext(url).release();
    } catch (...) {
        return nullptr;
    }
}
