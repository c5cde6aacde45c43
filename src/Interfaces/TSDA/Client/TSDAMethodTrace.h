// Entry and exit trace points of the historical client's operations, written
// while tracing is on; the exit point only when the operation ends normally
// (not by an exception).
#pragma once

#include <exception>

#include "runtime/sev.h"

namespace TSDAClient {

class MethodTrace {
public:
    MethodTrace(const char* name, const char* file)
        : m_name(name), m_file(file), m_exceptions(std::uncaught_exceptions())
    {
        if (sev_trace_enabled())
            sev_trace(SEV_METHOD_ENTRY, 0, m_name, m_file, __LINE__);
    }
    ~MethodTrace()
    {
        if (std::uncaught_exceptions() == m_exceptions && sev_trace_enabled())
            sev_trace(SEV_METHOD_EXIT, 0, m_name, m_file, __LINE__);
    }
    MethodTrace(const MethodTrace&) = delete;
    MethodTrace& operator=(const MethodTrace&) = delete;

private:
    const char* m_name;
    const char* m_file;
    int m_exceptions;
};

} // namespace TSDAClient
