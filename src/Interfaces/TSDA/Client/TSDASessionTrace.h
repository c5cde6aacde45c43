// Entry and exit trace points of the historical sessions and their homes,
// written while the software event trace is on; the exit point only when the
// operation ends normally (not by an exception).
#pragma once

#include <exception>

#include "runtime/sev.h"

namespace TSDAClient {
namespace HDA {

class SessionTrace {
public:
    explicit SessionTrace(const char* name) : m_name(name), m_exceptions(std::uncaught_exceptions())
    {
        if (sev_trace_enabled())
            sev_trace(SEV_METHOD_ENTRY, 0, m_name, kFile, __LINE__);
    }
    ~SessionTrace()
    {
        if (std::uncaught_exceptions() == m_exceptions && sev_trace_enabled())
            sev_trace(SEV_METHOD_EXIT, 0, m_name, kFile, __LINE__);
    }
    SessionTrace(const SessionTrace&) = delete;
    SessionTrace& operator=(const SessionTrace&) = delete;

private:
    static constexpr const char* kFile = "Interfaces/TSDA/Client/TSDASessionImpl";
    const char* m_name;
    int m_exceptions;
};

} // namespace HDA
} // namespace TSDAClient
