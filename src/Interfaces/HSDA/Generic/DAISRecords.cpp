// Records of the real-time data-access interfaces.
#include "Interfaces/HSDA/Generic/DAISRecords.h"

#include "runtime/time_str.h"

namespace DAIS {

// Indexed by the code itself: slot 0 is a null placeholder, so code 3 (ERR_CLAMPED) reads
// reasons[3], "Clamped".
const char* ItemErrorReason(int16_t err)
{
    static const char* const reasons[] = {
        nullptr,          "Bad Access Rights", "Unknown Item ID",     "Clamped",        "Out Of Range",
        "Unknown Pathname", "Bad Type",        "Unknown Access Path", "Internal Server Error", "Invalid Handle",
    };
    // Zero (no error), negative codes and codes above 9 have no reason text.
    if (err < 1 || err > 9)
        return nullptr;
    return reasons[err];
}

DateTime NowInWholeSeconds()
{
    DateTime now;
    now.time = get_utc_time_now(nullptr);
    now.microseconds = 0;
    return now;
}

SessionStatus NewSessionStatus(const std::string& name)
{
    SessionStatus status;
    status.name = name;
    status.start_time = NowInWholeSeconds();
    // All three times share one clock reading, so a new status shows equal start, current and last
    // update times.
    status.current_time = status.start_time;
    status.last_update_time = status.start_time;
    status.group_count = 0;
    status.reserved = -1;
    return status;
}

}  // namespace DAIS
