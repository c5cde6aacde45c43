#include "platform/stack.h"

#include <cstdint>
#include <pthread.h>

namespace os {

size_t stack_bytes_left()
{
    // The lowest address of this thread's stack, looked up once per thread (0: unknown).
    thread_local const uintptr_t low = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return uintptr_t{0};
        void* base = nullptr;
        size_t size = 0;
        const int rc = pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
        return rc == 0 ? reinterpret_cast<uintptr_t>(base) : uintptr_t{0};
    }();
    if (low == 0)
        return SIZE_MAX;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here > low ? here - low : 0;
}

} // namespace os
