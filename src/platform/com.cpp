/*
 * Counts per-thread initialisation calls: the first returns 0, and every later one returns 1.
 */
#include "platform/com.h"

namespace os {
namespace {
thread_local uint32_t initCount = 0;
}

int32_t com_initialize_multithreaded()
{
    return initCount++ == 0 ? 0 : 1;
}

uint32_t com_init_count()
{
    return initCount;
}

}  // namespace os
