// Entry and exit trace points of an operation, written while the software
// event trace is on; the exit point only when the operation ends normally
// (not by an exception).
#pragma once

#include <exception>

#include "runtime/sev.h"

class SevMethodTrace {
public:
    SevMethodTrace(const char* name, const char* file)
        : m_name(name), m_file(file), m_exceptions(std::uncaught_exceptions())
    {
        if (sev_trace_enabled())
            sev_trace(SEV_METHOD_ENTRY, 0, m_name, m_file, __LINE__);
    }
    ~SevMethodTrace()
    {
        if (std::uncaught_exceptions() == m_exceptions && sev_trace_enabled())
            sev_trace(SEV_METHOD_EXIT, 0, m_name, m_file, __LINE__);
    }
    SevMethodTrace(const SevMethodTrace&) = delete;
    SevMethodTrace& operator=(const SevMethodTrace&) = delete;

private:
    const char* m_name;
    const char* m_file;
    int m_exceptions;
};
