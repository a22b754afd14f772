#pragma once
// Local-time conversions that give the C library's own results without
// taking its process-wide time-zone lock on every call.
//
// Every localtime_r, gmtime_r and mktime in the C library serialises on one
// lock, and mktime re-examines the zone each time. Request threads turn
// clock values into local texts on every answer, so each thread keeps the
// zone's offset for the UTC hour it last converted (checked against the
// library at both ends of the hour) and does the calendar arithmetic
// itself. The kept offsets are dropped when TZ changes, when the host's zone
// file changes (looked at once a second) and when the hour is left. Where
// the library's answer cannot be reproduced (an offset change inside the
// hour, zones that count leap seconds, years outside 1900-9999) the library
// is asked as before.

#include <ctime>

namespace utils {
namespace localtime {

// localtime_r(&when, &out): false where the library fails.
bool toLocal(time_t when, struct tm& out);

// mktime of 2000-01-01 00:00:00 local time with tm_isdst -1.
time_t y2kLocal();

// Local time of when; while summer time is in force, the local time of
// when moved back by what mktime says the summer offset is (mktime of the
// fields with tm_isdst 0). False where the library fails.
bool dstAdjusted(time_t when, struct tm& out);

}  // namespace localtime
}  // namespace utils
