// The calling thread's stack: how much of it is left, for code that recurses
// on input from outside and must stop before the stack runs out.
#pragma once

#include <cstddef>

namespace os {

// Bytes of the calling thread's stack left below the caller's frame (guard
// pages included); SIZE_MAX when the stack's bounds can't be had.
size_t stack_bytes_left();

} // namespace os
