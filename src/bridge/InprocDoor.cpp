/*
 * Opens an in-process broker context for an inproc URL; any other URL, or any exception, gives
 * null.
 */
#include "bridge/InprocDoor.h"

#include <cstring>

#include "platform/pyl/provider.h"

namespace HOLTAR {

void* OpenInprocContext(const char* url)
{
    static const char PREFIX[] = "inproc://";
    // A bare prefix with no name after it is refused.
    if (url == nullptr || std::strncmp(url, PREFIX, sizeof PREFIX - 1) != 0 || url[sizeof PREFIX - 1] == '\0')
        return nullptr;
    try {
        return pyl::provider::OpenContext(url).release();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace HOLTAR
