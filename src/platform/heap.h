// Heap and memory status of the process, for the allocator's reports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// Totals of the C runtime heap (every arena and the directly mapped blocks).
struct HeapTotals {
    int64_t totalBytes; // obtained from the system
    int64_t usedBytes;  // handed out to the program
    int64_t freeBytes;  // held by the heap but free
};
// 0, or an error number.
int heap_totals(HeapTotals& out);

// Gives the heap's free memory back to the system where it can (after a large
// structure was built or dropped). True when some memory was returned.
bool heap_trim();

// Whether the system backs blocks advised with heap_advise_fill with large
// pages (Linux: transparent huge pages set to "always" or "madvise"); read
// once.
bool heap_large_pages();
// mode: the text of /sys/kernel/mm/transparent_hugepage/enabled, the mode in
// use in brackets ("always [madvise] never").
bool heap_large_pages_in(const char* mode);
// Advises that the block (data, bytes) is about to be filled whole: where the
// system allows, its large-page-aligned interior is backed by large pages, so
// that first touching a fresh block takes one fault per 2 MB instead of one
// per 4 KB page. Only a hint: nothing happens to memory already touched, and
// the block stays the caller's.
void heap_advise_fill(void* data, size_t bytes);

// Memory status of the machine and the process, in bytes.
struct MemoryStatus {
    int32_t memoryLoad; // percent of physical memory in use
    int64_t totalPhys;
    int64_t availPhys;
    int64_t totalPageFile; // commit limit: physical memory plus swap
    int64_t availPageFile;
    int64_t totalVirtual; // the process's address space
    int64_t availVirtual;
    int64_t availExtendedVirtual; // always 0
};
// 0, or an error number.
int memory_status(MemoryStatus& out);

} // namespace os
