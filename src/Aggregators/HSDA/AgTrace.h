// Entry and exit trace of an aggregator operation whose name carries a
// variable part (a group name); nothing is built while the trace is off.
#pragma once

#include <string>

#include "runtime/sev.h"

namespace HSDAClient {

class AgTrace {
public:
    AgTrace(const char* name, const std::string& detail, const char* file) : m_file(file)
    {
        if (sev_trace_enabled()) {
            m_text = detail.empty() ? std::string(name) : std::string(name) + " " + detail;
            sev_trace(SEV_METHOD_ENTRY, 0, m_text.c_str(), m_file, __LINE__);
        }
    }
    ~AgTrace()
    {
        if (!m_text.empty() && sev_trace_enabled())
            sev_trace(SEV_METHOD_EXIT, 0, m_text.c_str(), m_file, __LINE__);
    }
    AgTrace(const AgTrace&) = delete;
    AgTrace& operator=(const AgTrace&) = delete;

private:
    const char* m_file;
    std::string m_text;
};

} // namespace HSDAClient
