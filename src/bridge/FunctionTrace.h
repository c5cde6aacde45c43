// Entry and exit lines of a native method or callback, written under
// "HOLTAR FUNCTION TRACE" while bit 0x04 of JNILogMask is set.
#pragma once

#include <cstdint>
#include <ctime>

namespace HOLTAR {

class FunctionTrace {
public:
    // name: a literal (not copied). Writes the entry line when bit 0x04 is set.
    explicit FunctionTrace(const char* name);
    // Writes the exit line when the bit was set at entry and still is.
    ~FunctionTrace();
    FunctionTrace(const FunctionTrace&) = delete;
    FunctionTrace& operator=(const FunctionTrace&) = delete;

private:
    bool enabled_;
    uint32_t threadId_ = 0;
    time_t start_ = 0;
    const char* name_;
};

// "%x %X %Z" of the local time t in the C locale.
void FormatTraceTime(time_t t, char* buf, size_t size);

}  // namespace HOLTAR
