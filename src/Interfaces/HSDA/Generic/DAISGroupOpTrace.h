// What the group manager's operations share, in the files that hold them:
// the entry and exit trace of an operation and the refusal of a destroyed
// manager. Their log and trace lines name the group manager's module,
// "DAISGroupImpl.cpp", whichever file the code is in.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/sev.h"

namespace DAIS {
namespace DataAccess {
namespace Group {

inline const char* const kImplFile = "DAISGroupImpl.cpp";

// Logs and throws "Group Manager already destroyed" (line: the caller's).
[[noreturn]] void RefuseDestroyed(int line);

// Entry and exit trace of an operation: "ManagerImpl::<op> <group>".
class OpTrace {
public:
    OpTrace(const char* op, const std::string& group)
    {
        if (sev_trace_enabled()) {
            m_text = std::string("ManagerImpl::") + op + " " + group;
            sev_trace(static_cast<int32_t>(0x80000002u), 0, m_text.c_str(), kImplFile, __LINE__);
        }
    }
    ~OpTrace()
    {
        if (!m_text.empty() && sev_trace_enabled())
            sev_trace(0x40000003, 0, m_text.c_str(), kImplFile, __LINE__);
    }
    OpTrace(const OpTrace&) = delete;
    OpTrace& operator=(const OpTrace&) = delete;

private:
    std::string m_text;
};

}  // namespace Group
}  // namespace DataAccess
}  // namespace DAIS
