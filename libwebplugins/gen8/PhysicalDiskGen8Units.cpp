// The progress and the logical units of a Gen8 drive, from records the
// caller has read.

#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"

#include "libwebplugins/gen8/PersistentIds.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <memory>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AnswerInputs.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Kit.h"

namespace plugins {

using namespace records;
using namespace gen8;
using namespace gen8::pd8;

namespace {

// A Gen8 drive's times show whole hours and one second more; clients read
// them that way.
const recordjson::ProgressArithmetic DRIVE_PROGRESS = {65535.0, {true, 1}};

// Codes 1 to 6, 8 and 9 pass; 0, 7 and anything above 9 make getGen8PDProgress return without
// writing.
bool reportsProgress(std::uint8_t operation) { return (operation >= 1 && operation <= 6) || operation == 8 || operation == 9; }

// The elements of an allocation-unit array, each read as a record of at
// least `recordSize` bytes.
struct Elements {
    // Declared before count because members are initialised in declaration order and count is
    // taken from list.size().
    ListView list;
    std::uint32_t count;
    Elements(const void* array, std::uint32_t recordSize)
        : list(ListView::handedOut(array, lists::GEN8_UNITS, recordSize)), count(list.size())
    {
    }
    // An index past the end gives null instead of a read beyond the list, so arrays of different
    // lengths can be walked with one index.
    const void* operator[](std::uint32_t i) const { return i < count ? list[i] : nullptr; }
};

// Reasons 1 to 3 are worded by interface type: 1 and 2 speak of logical units, 3 of namespaces.
// Any other type leaves the switch and gets UNKNOWN, as does an unlisted reason. Reason 2 with
// type 3 gives the namespace ID text; reason 2 with type 0 gives UNKNOWN. Reason 4 reads the same
// for every type.
std::string unusableReasonText(std::uint8_t reason, std::uint8_t interfaceType)
{
    const bool scsi = interfaceType == 1 || interfaceType == 2, nvme = interfaceType == 3;
    switch (reason) {
    case 1:
        if (scsi) return "The logical unit number is invalid or out of the controller firmware supported range.";
        if (nvme) return "The namespace ID is invalid or out of the controller firmware supported range.";
        break;
    case 2:
        if (scsi) return "The logical unit number is out of the controller firmware supported range.";
        if (nvme) return "The namespace ID is out of the controller firmware supported range.";
        break;
    case 3:
        if (scsi) return "A configuration is present which is using a subset of logical units.";
        if (nvme) return "A configuration is present which is using a subset of namespaces.";
        break;
    case 4:
        return "A Foreign drive SID credential is not compatible";
    }
    return "UNKNOWN";
}

}  // namespace

// The flag behind available is only ever raised, never cleared, so the caller must set it to false
// beforehand. A null available is accepted and the progress is still written.
void PhysicalDiskGen8Plugin::getGen8PDProgress(json::Object& target, const void* progressRecord, bool* available)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PDGen8Pl::getGen8PDProgress");
    namespace pr = qx8_pd_au_progress;
    // The null test has to come first, since the operation is read from the record itself.
    if (progressRecord == nullptr || !reportsProgress(std::uint8_t(get(progressRecord, pr::operation)))) return;
    // The reading takes two flags from this value: bit 0 alone, and the exact value 3. Status 1
    // gives true and false, 3 gives true and true, 2 gives false and false.
    const unsigned status = unsigned(get(progressRecord, pr::status));
    const recordjson::ProgressReading reading = {std::uint32_t(get(progressRecord, pr::progress)), (status & 1) != 0,
                                                 status == 3, get(progressRecord, pr::suspended) != 0,
                                                 std::uint32_t(get(progressRecord, pr::elapsedSeconds))};
    if (recordjson::writeProgress(target, reading, utils::AnswerInputs::now(), DRIVE_PROGRESS) && available != nullptr)
        *available = true;
}

void PhysicalDiskGen8Plugin::getProgressStartTime(json::Object& target, json::Object& duration, std::uint32_t seconds)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PDGen8Pl::getProgressStartTime");
    // Zero seconds leaves both target and duration as the caller passed them.
    if (seconds == 0) return;
    // The duration and the start time use the same time settings, so the two answers agree on how
    // seconds are shown.
    duration = recordjson::durationObject(seconds, DRIVE_PROGRESS.time);
    recordjson::writeStartTime(target, seconds, utils::AnswerInputs::now(), DRIVE_PROGRESS.time);
}

void PhysicalDiskGen8Plugin::getProgressEstimatedTime(json::Object& target, json::Object& duration,
                                                      std::uint32_t seconds)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PDGen8Pl::getProgressEstimatedTime");
    // As with the start time, zero means there is nothing to tell and neither object is touched.
    if (seconds == 0) return;
    duration = recordjson::durationObject(seconds, DRIVE_PROGRESS.time);
    recordjson::writeEstimatedTime(target, seconds, utils::AnswerInputs::now(), DRIVE_PROGRESS.time);
}

// Finds the one unit whose id is lunId and writes it as target's "properties". The values,
// validity and functionMap arrays are parallel: entry i of each describes the same unit. When no
// unit matches, target is left unchanged.
void PhysicalDiskGen8Plugin::populateLunInfo(std::uint32_t reportWriteCache, std::uint8_t interfaceType,
                                             std::uint16_t driveState, std::uint16_t unitBase, json::Object& target,
                                             const void* values, const void* validity, const void* functionMap,
                                             std::uint64_t lunId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PDGen8Pl::populateLunInfo");
    namespace au = qx8_pd_au_info::entry;
    namespace cf = qx8_pd_au_ctrl_func::entry;
    // The validity array is read with the record size of the values, while the function map has a
    // record size of its own.
    const Elements v(values, au::SIZE), m(validity, au::SIZE), f(functionMap, cf::SIZE);
    if (m.count == 0) return;
    // A namespace record carries no LUN: it is found by its namespace id,
    // so each namespace of a drive answers as its own unit.
    Checked unit{nullptr, nullptr};
    const void* function = nullptr;
    // Stops at the shorter of the two lists, so a record without a validity entry is never
    // reported.
    for (std::uint32_t i = 0; i < v.count && i < m.count; ++i) {
        const void* record = v[i];
        const std::uint64_t id = logicalUnitId(record, i);
        // A record without an id is skipped even if the caller asks for NO_UNIT_ID itself.
        if (id == NO_UNIT_ID || id != lunId) continue;
        unit = Checked{record, m[i]};
        // Null when the function map is shorter than the values; the function members further down
        // then answer 0.
        function = f[i];
        break;
    }
    if (unit.record == nullptr) return;

    json::Object p;
    if (unit[au::lun] != NO_UNIT_ID) {
        p["lunId"] = json::Number(double(lunId));
        if (unit.valid(au::unitIndex)) p["lunIndex"] = json::Number(double(unit[au::unitIndex]));
        p["displayId"] = json::String(std::to_string(lunId));
    }
    // Comes after the LUN block on purpose: a record with both a LUN and a namespace id ends up
    // with the namespace id as its displayId.
    if (unit[au::namespaceId] != 0) {
        p["nameSpaceId"] = json::Number(double(unit[au::namespaceId]));
        p["displayId"] = json::String(std::to_string(unit[au::namespaceId]));
    }
    if (unit.valid(au::secured)) p["fdeEnabled"] = json::Boolean(unit[au::secured] != 0);
    if (unit.valid(au::locked)) p["locked"] = json::Boolean(unit[au::locked] != 0);
    if (reportWriteCache != 0 && unit.valid(au::writeCache))
        p["writeCache"] = json::String(unit[au::writeCache] != 0 ? "ENABLED" : "DISABLED");
    if (unit.valid(au::piFormatted)) p["piFormatted"] = json::Boolean(unit[au::piFormatted] != 0);
    if (unit.valid(au::piType)) p["piType"] = json::String(getPIType(std::uint8_t(unit[au::piType])));
    // A drive state of 0 overrides the unit's own state: getLUNState is then given 0 whatever the
    // record says.
    if (unit.valid(au::state))
        p["state"] = json::String(getLUNState(driveState != 0 ? std::uint16_t(unit[au::state]) : 0));
    if (unit.valid(au::unusableReason) && unit[au::unusableReason] != 0)
        p["unusableReason"] = json::String(unusableReasonText(std::uint8_t(unit[au::unusableReason]), interfaceType));
    // Counts are shown whole: a count past 65535 is not cut to its low bits.
    json::Object errors;
    if (unit.valid(au::mediaErrors)) errors["mediaErrorCount"] = json::Number(double(unit[au::mediaErrors]));
    if (unit.valid(au::otherErrors)) errors["otherErrorCount"] = json::Number(double(unit[au::otherErrors]));
    if (unit.valid(au::predictiveFailures))
        errors["predictiveFailCount"] = json::Number(double(unit[au::predictiveFailures]));
    // "status" appears only if at least one counter was valid; a valid counter of 0 still counts.
    if (errors.Begin() != errors.End()) {
        json::Object status;
        status["error"] = errors;
        p["status"] = status;
    }
    // Written for every unit found, so 0 can stand for a missing function record as well as a
    // stored 0.
    p["controllerFunctionId"] = json::Number(function == nullptr ? 0.0 : double(get(function, cf::functionId)));
    p["hostns"] = json::Number(function == nullptr ? 0.0 : double(get(function, cf::hostNamespace)));

    const std::uint32_t h = unit.valid(au::blockSize) ? std::uint32_t(unit[au::blockSize]) : 0;
    const std::uint32_t x = unit.valid(au::emulation) ? std::uint32_t(unit[au::emulation]) : 0;
    std::uint64_t n = 0;
    // The coerced size wins when valid. The raw size stands in only for drive states 4 and 5 or a
    // valid unit state of 1; otherwise the size stays 0.
    if (unit.valid(au::coercedSize))
        n = unit[au::coercedSize];
    else if (driveState == 4 || driveState == 5 || (unit.valid(au::state) && unit[au::state] == 1))
        n = unit[au::rawSize];
    // A block size below 1 KiB other than 512 is not one the sizes are known for.
    const std::uint32_t b = h >= 1024 ? h : h == 512 ? 512 : 0;
    double value = 0;
    std::string unitText;
    // Fills value and unitText, which the size object below reads, so it must run first.
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(true, unitBase, n, value, unitText, b, false);
    json::Object size;
    size["value"] = json::Number(value);
    // A zero size takes a fixed unit, KB for base 10 and KiB for any other base, in place of the
    // converted text.
    size["unit"] = json::String(value != 0 ? unitText : unitBase == 10 ? "KB" : "KiB");
    size["512blocks"] = json::Number(double(n));
    p["size"] = size;
    // The block size is shifted left by the emulation exponent: 512 with exponent 3 gives 4096.
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the guard that answers 0. A
    // block size of 520 made b 0, so it answers 0 too.
    p["physicalBlockSize"] = json::Number(b != 0 ? double(std::uint32_t(x < 32 ? h << x : 0)) : 0.0);
    target["properties"] = p;
}

// Folds every record of the array into unit, on top of what unit already holds. The caller
// therefore has to prepare it: sizes are added to its starting sizes, and a starting state of 0
// stays 0 through the AND. An empty array changes nothing.
void PhysicalDiskGen8Plugin::lunify(void* unit, const void* array)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PDGen8Pl::lunify");
    namespace au = qx8_pd_au_info::entry;
    const Elements units(array, au::SIZE);
    for (std::uint32_t i = 0; i < units.count; ++i) {
        const void* r = units[i];
        // This field and attribute75 come from the first record on every pass, so later records
        // have no say in them.
        put(unit, au::emulation, get(units[0], au::emulation));
        put(unit, au::attribute75, get(units[0], au::attribute75));
        put(unit, au::rawSize, get(unit, au::rawSize) + get(r, au::rawSize));
        put(unit, au::coercedSize, get(unit, au::coercedSize) + get(r, au::coercedSize));
        // Only bits set in the starting state and in all records survive: starting at 3, records
        // with 3 and 1 leave 1.
        put(unit, au::state, get(unit, au::state) & get(r, au::state));
        // 0xFFFF is passed over, and the last other value wins: 5, 0xFFFF, 9 leaves 9. If every
        // record holds 0xFFFF, unit keeps its own value.
        if (get(r, au::attribute48) != 0xFFFF) put(unit, au::attribute48, get(r, au::attribute48));
    }
}

}  // namespace plugins
