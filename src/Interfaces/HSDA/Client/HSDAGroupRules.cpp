/*
 * Stateless helpers for the group manager, with no locking. They map reply result codes to item
 * error codes and their texts, and bound the update and ping rates. They also give the retry
 * back-off and place the ping timer half a period away from the report ticks.
 */
#include "Interfaces/HSDA/Client/HSDAGroupRules.h"

#include <algorithm>
#include <cmath>

#include "Interfaces/HSDA/Generic/DAISGroupItem.h"

namespace HSDAClient {
namespace DataAccess {
namespace Group {

int16_t MapResultID(int16_t resultID)
{
    // Only the six listed ResultIDs have a code of their own; any other maps to 8.
    switch (resultID) {
    case 0: return 0;
    case 100: return 3;
    case 200: return 1;
    case 212: return 4;
    case 216: return 2;
    case 217: return 5;
    default: return 8;
    }
}

const char* ItemErrorText(int16_t code)
{
    // Codes without a case, 0 and 8 among them, give "Internal Server Error".
    switch (code) {
    case 1: return "Bad Access Rights";
    case 2: return "Unknown Item ID";
    case 3: return "Clamped";
    case 4: return "Out Of Range";
    case 5: return "Unknown Pathname";
    case 6: return "Bad Type";
    case 7: return "Unknown Access Path";
    case 9: return "Invalid Handle";
    default: return "Internal Server Error";
    }
}

uint32_t RevisedUpdateRate(uint32_t requested)
{
    return requested < 10 ? 10 : requested;
}

uint32_t SubscriptionPingRate(uint32_t rate)
{
    const uint32_t twice = rate * 2u;
    // Rate 1000 gives 2000, so 300000 is returned; rate 200000 gives 400000.
    return twice > 300000u ? twice : 300000u;
}

uint32_t SubscriptionRetryDelayMs(uint32_t attempt)
{
    // Attempts 0 and 1 wait 1000. Attempts 2 to 6 wait 2000, 4000, 8000, 16000 and 32000. From 7
    // on the wait is 60000, so the shift is never more than 5.
    if (attempt <= 1)
        return 1000;
    if (attempt >= 7)
        return 60000;
    return 1000u << (attempt - 1);
}

namespace {

// Where nowMs lies in a report period: 0 (at a tick) up to below period.
double PhaseInPeriod(double nowMs, double reportTickMs, uint32_t period)
{
    const double phase = std::fmod(nowMs - reportTickMs, static_cast<double>(period));
    // fmod keeps the sign of its first argument: now 100, tick 250 and period 1000 give -150,
    // which is moved to 850.
    return phase < 0 ? phase + period : phase;
}

} // namespace

uint32_t PingFirstDelayMs(double nowMs, double reportTickMs, uint32_t period)
{
    if (period == 0)
        return 1;
    double delay = static_cast<double>(period) / 2 - PhaseInPeriod(nowMs, reportTickMs, period);
    // With period 1000, phase 200 gives 300 and phase 700 gives -200, raised to 800. Phase 500
    // gives 0, raised to 1000, so the delay never lands on the current instant.
    if (delay < 1)
        delay += period;
    return static_cast<uint32_t>(std::clamp(std::llround(delay), 1LL, static_cast<long long>(period)));
}

bool PingNearReportTick(double nowMs, double reportTickMs, uint32_t period)
{
    if (period == 0)
        return false;
    const double phase = PhaseInPeriod(nowMs, reportTickMs, period);
    // With period 1000 this is true for a phase below 250 or above 750, and false from 250 to 750.
    return phase < period / 4.0 || phase > period * 3 / 4.0;
}

void ToDateTime(const qv_date_time& stamp, ::DateTime& out)
{
    out.time = stamp.date_time;
    out.microseconds = stamp.microseconds;
}

void NameItem(const DAIS::ServerItemIdentification& id, std::string& itemPath, std::string& itemName)
{
    if (id.type != 0) {
        itemPath = "ItemPath";
        itemName = id.pathName;
    } else {
        itemPath = "ItemID";
        itemName = GDA::DAFIdentifiers::CResourceID(id.item.resource).ToString() +
                   GDA::DAFIdentifiers::CResourceID(id.item.property).ToString();
    }
}

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
