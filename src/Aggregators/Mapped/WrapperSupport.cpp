/*
 * Stamps the current UTC time with the microseconds cleared, giving whole-second precision.
 */
#include "Aggregators/Mapped/WrapperSupport.h"

#include "runtime/time_str.h"

namespace Aggregators {

DateTime NowInWholeSeconds()
{
    DateTime now;
    now.time = get_utc_time_now(nullptr);
    now.microseconds = 0;
    return now;
}

} // namespace Aggregators
