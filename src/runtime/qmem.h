// The pool: fixed 126-byte blocks from one preallocated area, handed out and
// returned without touching the heap. Guarded by the process-wide log mutex.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t QMEM_BLOCK_SIZE = 126;
constexpr int32_t QMEM_DEFAULT_SLOTS = 1024;

// Sets the pool up once with numSlots slots (later calls do nothing). 0
// success, 1 when its memory could not be had.
int qmem_init(int32_t numSlots);
// A block of QMEM_BLOCK_SIZE bytes (sets the pool up with 1024 slots first if
// needed), or null when size exceeds QMEM_BLOCK_SIZE or no slot is free.
void* qmem_alloc(size_t size);
// Returns a block; null and pointers that are not a used block of the pool are ignored.
void qmem_free(void* block);
