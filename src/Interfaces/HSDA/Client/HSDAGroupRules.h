// Decisions of the HSDA group manager kept apart from its threads: result
// codes, the rates of a subscription, item handles in requests and the
// back-off of a subscription retry.
#pragma once

#include <cstdint>
#include <string>

#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"

namespace HSDAClient {
namespace DataAccess {
namespace Group {

// DAIS item error code of a reply's ResultID.
int16_t MapResultID(int16_t resultID);
// Reason text of a DAIS item error code.
const char* ItemErrorText(int16_t code);
// The revised update rate: at least 10 ms.
uint32_t RevisedUpdateRate(uint32_t requested);
// SubscriptionPingRate of a subscription at a rate: twice the rate (32-bit
// unsigned arithmetic) when that exceeds 300000 ms, else 300000.
uint32_t SubscriptionPingRate(uint32_t rate);
// Milliseconds before retry number attempt (1 = the first) of a lost or
// refused subscription: 1 s doubling up to 60 s.
uint32_t SubscriptionRetryDelayMs(uint32_t attempt);
// The phase of the ping timer against the manager timer, both of one period,
// whose ticks (report ticks) come at reportTickMs plus whole periods: a poll
// sent half a period after a report tick is answered well before the next, so
// that every reply is reported once. (Started together they would tick
// together, and a reply landing right at a tick is reported now at this tick,
// now at the next, where a later reply replaces it.)
// Milliseconds from nowMs to the next instant half a period after a report
// tick; 1 to period.
uint32_t PingFirstDelayMs(double nowMs, double reportTickMs, uint32_t period);
// True when a ping at nowMs is within a quarter period of a report tick: the
// timers have drifted (or the manager timer was restarted) and the ping timer
// is to be set out of phase again.
bool PingNearReportTick(double nowMs, double reportTickMs, uint32_t period);
// A reply time stamp as a DAIS time: seconds and microseconds copied.
void ToDateTime(const qv_date_time& stamp, ::DateTime& out);
// How a request names a tag: ItemPath "ItemPath" with the path name when
// the identification selects it, else "ItemID" with the resource and
// property identifiers' texts.
void NameItem(const DAIS::ServerItemIdentification& id, std::string& itemPath, std::string& itemName);

} // namespace Group
} // namespace DataAccess
} // namespace HSDAClient
