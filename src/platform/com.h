// Apartment initialisation of the calling thread: a per-thread counter that
// does nothing else (the library's threads need no apartment here).
#pragma once

#include <cstdint>

namespace os {

// Counts one initialisation of the calling thread for the multithreaded model.
// 0 for the thread's first, 1 ("already initialised") for every later one.
int32_t com_initialize_multithreaded();

// How often the calling thread was initialised.
uint32_t com_init_count();

}  // namespace os
