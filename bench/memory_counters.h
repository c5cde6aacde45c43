// Memory figures of the benchmark programs: the bytes allocated from the heap
// now, and the process's resident and peak resident size (the peak can be
// started afresh from the current size).
#pragma once

#include <malloc.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

namespace benchmem {

// Bytes in use from the heap (chunks of the arenas and mapped blocks).
inline size_t HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A "kB" line of /proc/self/status, in bytes.
inline size_t StatusBytes(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':')
            return static_cast<size_t>(std::stoull(line.substr(keyLength + 1))) * 1024;
    return 0;
}

inline size_t ResidentBytes() { return StatusBytes("VmRSS"); }
inline size_t PeakResidentBytes() { return StatusBytes("VmHWM"); }

// Starts a new peak resident size from the current one.
inline void ResetPeakResident()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

}  // namespace benchmem
