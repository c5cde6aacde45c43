// Entry and leave trace points of a mapping operation, written while tracing
// is on; the leave point only when the operation ends normally (not by an
// exception).
#pragma once

#include <exception>

#include "runtime/sev.h"

namespace MappingAPI {

class MethodTrace {
public:
    MethodTrace(const char* name, const char* file) : name_(name), file_(file), exceptions_(std::uncaught_exceptions())
    {
        if (sev_trace_enabled())
            sev_trace(SEV_METHOD_ENTRY, 0, name_, file_, __LINE__);
    }
    ~MethodTrace()
    {
        if (std::uncaught_exceptions() == exceptions_ && sev_trace_enabled())
            sev_trace(SEV_METHOD_EXIT, 0, name_, file_, __LINE__);
    }
    MethodTrace(const MethodTrace&) = delete;
    MethodTrace& operator=(const MethodTrace&) = delete;

private:
    const char* name_;
    const char* file_;
    int exceptions_;
};

} // namespace MappingAPI
