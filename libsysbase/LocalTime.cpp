#include "libsysbase/LocalTime.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "libsysbase/AnswerInputs.h"

namespace utils {
namespace localtime {

namespace {

constexpr time_t HOUR = 3600;
constexpr time_t DAY = 86400;
// 1900-01-01 and 9999-12-31 23:59:59 UTC: a day either side of these
// still has a four-digit year in every zone the library knows.
constexpr time_t FIRST_KEPT = -2208988800LL + DAY;
constexpr time_t LAST_KEPT = 253402300799LL - DAY;
constexpr const char* HOST_ZONE_FILE = "/etc/localtime";

time_t floorDiv(time_t value, time_t by)
{
    const time_t q = value / by;
    return (value % by != 0 && value < 0) ? q - 1 : q;
}

// ---------------------------------------------------------------------------
// The host's zone file, watched once a second for all threads: the C
// library reads it again on mktime while TZ is unset, so a change must
// drop what the threads keep.

struct FileMark {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
    struct timespec changed = {};

    bool operator==(const FileMark& o) const
    {
        return present == o.present && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

FileMark markOf(const char* path)
{
    FileMark mark;
    struct stat st;
    if (stat(path, &st) != 0) return mark;
    mark.present = true;
    mark.device = st.st_dev;
    mark.inode = st.st_ino;
    mark.size = st.st_size;
    mark.modified = st.st_mtim;
    mark.changed = st.st_ctim;
    return mark;
}

std::atomic<long long> g_fileCheckedAt{-1};
std::atomic<unsigned> g_fileGeneration{0};
std::mutex g_fileMutex;
FileMark g_fileMark;
bool g_fileMarked = false;

unsigned hostZoneGeneration(bool watchFile)
{
    if (watchFile) {
        const long long now = static_cast<long long>(time(nullptr));
        long long seen = g_fileCheckedAt.load(std::memory_order_relaxed);
        if (seen != now && g_fileCheckedAt.compare_exchange_strong(seen, now, std::memory_order_relaxed)) {
            std::lock_guard<std::mutex> lock(g_fileMutex);
            const FileMark mark = markOf(HOST_ZONE_FILE);
            if (g_fileMarked && !(mark == g_fileMark)) {
                g_fileGeneration.fetch_add(1, std::memory_order_release);
                // Local times in answers kept for replay change with the zone.
                AnswerInputs::changed();
            }
            g_fileMark = mark;
            g_fileMarked = true;
        }
    }
    return g_fileGeneration.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------
// What one thread keeps of the zone.

// One UTC hour in which the zone's offset does not change.
struct Span {
    time_t start = 0;
    time_t end = 0;  // exclusive; empty while end <= start
    long offset = 0;
    int isdst = 0;
    const char* abbreviation = nullptr;
    // The library's fields are the calendar of when + offset.
    bool reproducible = false;
    // mktime with tm_isdst 0 of the local fields, minus when: the same
    // for every second of the span.
    bool shiftKnown = false;
    time_t shift = 0;

    bool holds(time_t when) const { return when >= start && when < end; }
};

constexpr unsigned KEPT_SPANS = 4;

struct ThreadZone {
    bool known = false;
    bool tzSet = false;
    std::string tz;
    unsigned generation = 0;
    bool y2kKnown = false;
    time_t y2k = 0;
    Span spans[KEPT_SPANS];
    unsigned next = 0;
};

thread_local ThreadZone t_zone;

ThreadZone& currentZone()
{
    ThreadZone& z = t_zone;
    const char* tz = std::getenv("TZ");
    const unsigned generation = hostZoneGeneration(tz == nullptr);
    const bool same = z.known && z.generation == generation && z.tzSet == (tz != nullptr) &&
                      (tz == nullptr || z.tz == tz);
    if (same) return z;
    // The library looks at TZ again only in tzset and mktime: let it see
    // the zone the thread is about to keep.
    tzset();
    z.known = true;
    z.tzSet = tz != nullptr;
    z.tz = tz != nullptr ? tz : "";
    z.generation = generation;
    z.y2kKnown = false;
    for (Span& s : z.spans) s = Span();
    z.next = 0;
    return z;
}

// Days since 1970-01-01 to the proleptic Gregorian calendar.
void civilFromDays(time_t days, int& year, int& month, int& day)
{
    days += 719468;
    const time_t era = floorDiv(days, 146097);
    const long dayOfEra = static_cast<long>(days - era * 146097);
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long shifted = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

void fieldsOf(time_t when, const Span& s, struct tm& out)
{
    static const int BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const time_t local = when + s.offset;
    const time_t days = floorDiv(local, DAY);
    const long secondOfDay = static_cast<long>(local - days * DAY);
    int year, month, day;
    civilFromDays(days, year, month, day);
    out.tm_sec = static_cast<int>(secondOfDay % 60);
    out.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    out.tm_hour = static_cast<int>(secondOfDay / 3600);
    out.tm_mday = day;
    out.tm_mon = month - 1;
    out.tm_year = year - 1900;
    // 1970-01-01 was a Thursday.
    out.tm_wday = static_cast<int>((days % 7 + 11) % 7);
    out.tm_yday = BEFORE_MONTH[month - 1] + day - 1 + (month > 2 && leapYear(year) ? 1 : 0);
    out.tm_isdst = s.isdst;
    out.tm_gmtoff = s.offset;
    out.tm_zone = s.abbreviation;
}

bool sameFields(const struct tm& a, const struct tm& b)
{
    const bool sameZone = a.tm_zone == b.tm_zone ||
                          (a.tm_zone != nullptr && b.tm_zone != nullptr && std::strcmp(a.tm_zone, b.tm_zone) == 0);
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday &&
           a.tm_mon == b.tm_mon && a.tm_year == b.tm_year && a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday &&
           a.tm_isdst == b.tm_isdst && a.tm_gmtoff == b.tm_gmtoff && sameZone;
}

bool standardShift(time_t when, const struct tm& fields, time_t& shift)
{
    struct tm standard = fields;
    standard.tm_isdst = 0;
    const time_t asStandard = mktime(&standard);
    if (asStandard == static_cast<time_t>(-1)) return false;
    shift = asStandard - when;
    return true;
}

// Asks the library about the hour holding when and keeps what it says;
// null where the library fails.
const Span* learnSpan(ThreadZone& z, time_t when)
{
    Span s;
    s.start = floorDiv(when, HOUR) * HOUR;
    s.end = s.start + HOUR;
    const time_t probes[3] = {s.start, when, s.end - 1};
    struct tm told[3];
    for (int i = 0; i < 3; ++i) {
        if (localtime_r(&probes[i], &told[i]) == nullptr) return nullptr;
    }
    s.offset = told[1].tm_gmtoff;
    s.isdst = told[1].tm_isdst;
    s.abbreviation = told[1].tm_zone;
    s.reproducible = true;
    for (int i = 0; i < 3 && s.reproducible; ++i) {
        struct tm mine = {};
        fieldsOf(probes[i], s, mine);
        s.reproducible = sameFields(mine, told[i]);
    }
    if (s.reproducible && s.isdst > 0) {
        time_t shifts[3];
        s.shiftKnown = true;
        for (int i = 0; i < 3 && s.shiftKnown; ++i) s.shiftKnown = standardShift(probes[i], told[i], shifts[i]);
        s.shiftKnown = s.shiftKnown && shifts[0] == shifts[1] && shifts[1] == shifts[2];
        s.shift = shifts[1];
    }
    Span& slot = z.spans[z.next];
    z.next = (z.next + 1) % KEPT_SPANS;
    slot = s;
    return &slot;
}

// The kept span of when, learnt if need be; null for times left to the
// library.
const Span* spanOf(time_t when)
{
    if (when < FIRST_KEPT || when > LAST_KEPT) return nullptr;
    ThreadZone& z = currentZone();
    for (const Span& s : z.spans) {
        if (s.holds(when)) return &s;
    }
    return learnSpan(z, when);
}

}  // namespace

bool toLocal(time_t when, struct tm& out)
{
    const Span* s = spanOf(when);
    if (s != nullptr && s->reproducible) {
        fieldsOf(when, *s, out);
        return true;
    }
    return localtime_r(&when, &out) != nullptr;
}

time_t y2kLocal()
{
    ThreadZone& z = currentZone();
    if (!z.y2kKnown) {
        struct tm y2k = {};
        y2k.tm_year = 100;
        y2k.tm_mon = 0;
        y2k.tm_mday = 1;
        y2k.tm_isdst = -1;
        z.y2k = mktime(&y2k);
        z.y2kKnown = true;
    }
    return z.y2k;
}

bool dstAdjusted(time_t when, struct tm& out)
{
    if (!toLocal(when, out)) return false;
    if (out.tm_isdst <= 0) return true;
    const Span* s = spanOf(when);
    time_t moved;
    if (s != nullptr && s->reproducible && s->shiftKnown) {
        moved = when - s->shift;
    } else {
        struct tm standard = out;
        standard.tm_isdst = 0;
        moved = 2 * when - mktime(&standard);
    }
    return toLocal(moved, out);
}

}  // namespace localtime
}  // namespace utils
