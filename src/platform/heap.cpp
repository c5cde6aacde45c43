// Heap and memory status over glibc's mallinfo2, sysinfo and /proc.
#include "platform/heap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <cstdint>

namespace os {

int heap_totals(HeapTotals& out)
{
    struct mallinfo2 mi = ::mallinfo2();
    out.totalBytes = static_cast<int64_t>(mi.arena + mi.hblkhd);
    out.usedBytes = static_cast<int64_t>(mi.uordblks + mi.hblkhd);
    out.freeBytes = static_cast<int64_t>(mi.fordblks);
    return 0;
}

bool heap_trim()
{
    return ::malloc_trim(0) != 0;
}

bool heap_large_pages_in(const char* mode)
{
    return mode != nullptr && (std::strstr(mode, "[always]") != nullptr || std::strstr(mode, "[madvise]") != nullptr);
}

bool heap_large_pages()
{
    static const bool on = [] {
        char mode[128] = {};
        FILE* fp = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
        if (fp == nullptr)
            return false;
        const bool read = std::fgets(mode, sizeof mode, fp) != nullptr;
        std::fclose(fp);
        return read && heap_large_pages_in(mode);
    }();
    return on;
}

void heap_advise_fill(void* data, size_t bytes)
{
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (start + bytes) & ~(kLargePage - 1);
    if (data == nullptr || end <= first)
        return;
    // A refusal (no such pages, an old kernel) leaves ordinary pages: nothing to report.
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Value in kB of one "Key:   123 kB" line of a /proc file, in bytes; -1 when absent.
static int64_t proc_value(const char* path, const char* key)
{
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr)
        return -1;
    int64_t result = -1;
    size_t keyLen = std::strlen(key);
    char line[256];
    while (std::fgets(line, sizeof line, fp) != nullptr) {
        if (std::strncmp(line, key, keyLen) == 0 && line[keyLen] == ':') {
            long long kb = 0;
            if (std::sscanf(line + keyLen + 1, "%lld", &kb) == 1)
                result = static_cast<int64_t>(kb) * 1024;
            break;
        }
    }
    std::fclose(fp);
    return result;
}

int memory_status(MemoryStatus& out)
{
    struct sysinfo si {};
    if (::sysinfo(&si) != 0)
        return errno;
    const int64_t unit = si.mem_unit == 0 ? 1 : static_cast<int64_t>(si.mem_unit);
    out.totalPhys = static_cast<int64_t>(si.totalram) * unit;
    // Memory the kernel can hand out without swapping, page cache included.
    int64_t avail = proc_value("/proc/meminfo", "MemAvailable");
    out.availPhys = avail >= 0 ? avail : static_cast<int64_t>(si.freeram + si.bufferram) * unit;
    out.memoryLoad =
        out.totalPhys > 0 ? static_cast<int32_t>((out.totalPhys - out.availPhys) * 100 / out.totalPhys) : 0;
    out.totalPageFile = out.totalPhys + static_cast<int64_t>(si.totalswap) * unit;
    out.availPageFile = out.availPhys + static_cast<int64_t>(si.freeswap) * unit;

    // User address space: the address-space limit when one is set, else the
    // 47-bit user space of the 64-bit Linux process layout.
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        out.totalVirtual = static_cast<int64_t>(rl.rlim_cur);
    else
        out.totalVirtual = int64_t{1} << 47;
    int64_t inUse = proc_value("/proc/self/status", "VmSize");
    if (inUse < 0)
        out.availVirtual = out.totalVirtual;
    else
        out.availVirtual = inUse < out.totalVirtual ? out.totalVirtual - inUse : 0;
    out.availExtendedVirtual = 0;
    return 0;
}

} // namespace os
