// The energy pack of an older-generation RAID controller: every route
// opens the controller, checks its energy-pack bit and reads the pack's
// records through the older command table; the record decoding is member
// tables walked by recordjson, with the few members that combine fields
// written out here.

#include "libwebplugins/storage/EnergyPack.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <sstream>

#include "libctlstore/Opcodes.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

namespace {

using namespace records;
using namespace recordjson;
typedef EnergyPack::Status Status;

// OK doubles as the go-on value between the helpers: writeSchedule takes any other status from its
// change function as a refusal that is already written, and stops there.
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;

const char* const INVALID_ACTION = "Operation is either not allowed or not supported";

// Pack types the answers tell apart.
const std::uint8_t PACK_BATTERY = 5;
// This is also the last index of MODULE_NAMES, and getbatteryType uses it as the bound of that
// table. A new pack type above it needs both a name there and a new bound.
const std::uint8_t PACK_SUPERCAP = 6;
// The value lies past the name table, so such a pack has an empty type text. The information route
// skips its design, mode, capacity and properties reads.
const std::uint8_t PACK_UNREADABLE = 7;

// Seven days, inclusive. Both schedule routes refuse a longer delay, and the learn descriptor
// offers the same constant as maxDelayInHours, so the offer and the check stay in step.
const unsigned int MAX_DELAY_HOURS = 168;
// 7 * 86400. It is a double so that fractions of a week keep their value in the product: 0.5 weeks
// gives 302400 seconds.
const double SECONDS_PER_WEEK = 604800;

// The module names by pack type; type 5 has a second name for sub-type 0.
const char* const MODULE_NAMES[] = {"NONE",           "BATTERY-LI-ION", "BATTERY-NIMH",   "BATTERY-SMART",
                                    "BATTERY-GAUGED", "BATTERY-MODULE", "SUPERCAP-MODULE"};
// Used in two places: for a type 5 pack whose sub-type is 0, and for the module that VPD page 0
// describes.
const char* const BATTERY_BASIC_NAME = "BATTERY-MODULE-BASIC";
// The memory module that VPD page 1 describes.
const char* const MEMORY_MODULE_NAME = "TRANSPORTABLE-MEMORY-MODULE";

// The current is missing from this table because it is signed; getBBUStatus casts it and writes it
// by itself.
const Member READINGS[] = {
    {"temperature", qx_bbu_status::temperature, withUnit("C")},
    {"voltage", qx_bbu_status::voltage, withUnit("mV")},
};

// Only an unreadable pack (type 7) reports these two.
const Member UNREADABLE_DETAIL[] = {
    {"packMissing", qx_bbu_status::packMissing, flag},
    {"batteryCableFault", qx_bbu_status::cableFault, flag},
};

// Written for each pack type. For type 7 these join the two members above in the same "detail"
// object.
const Member DETAIL[] = {
    {"isVoltageLow", qx_bbu_status::voltageLow, flag},
    {"isTemperatureHigh", qx_bbu_status::temperatureHigh, flag},
    {"isChargeActive", qx_bbu_status::chargeActive, flag},
    {"isDischargeActive", qx_bbu_status::dischargeActive, flag},
    {"isLearnCycleRequested", qx_bbu_status::learnRequested, flag},
    {"isLearnCycleActive", qx_bbu_status::learnActive, flag},
    {"isLearnCycleFailed", qx_bbu_status::learnFailed, flag},
    {"isLearnCycleTimeout", qx_bbu_status::learnTimeout, flag},
    {"isI2cErrorsDetected", qx_bbu_status::i2cErrors, flag},
    {"isReplacePackRecommended", qx_bbu_status::replacePack, flag},
    {"isRemainingCapacityLow", qx_bbu_status::capacityLow, flag},
    {"isPeriodicLearnRequired", qx_bbu_status::periodicLearn, flag},
    {"isLearnTransparent", qx_bbu_status::learnTransparent, flag},
    {"isSpaceFull", qx_bbu_status::spaceFull, flag},
    {"isPredictiveFailure", qx_bbu_status::predictiveFailure, flag},
    {"isMicrocodeUpdateReqd", qx_bbu_status::microcodeUpdate, flag},
};

// A subset of CAPACITY_INFO, which goes into the "status" object of packs other than
// supercapacitor modules. A change to a shared field has to be made in both tables.
const Member CHARGE[] = {
    {"fullChargeCapacity", qx_bbu_capacity::fullChargeCapacity, withUnit("mAh")},
    {"relativeStateOfCharge", qx_bbu_capacity::relativeStateOfCharge, withUnit("%")},
    {"remainingCapacity", qx_bbu_capacity::remainingCapacity, withUnit("mAh")},
};

const Member CAPACITY_INFO[] = {
    {"fullChargeCapacity", qx_bbu_capacity::fullChargeCapacity, withUnit("mAh")},
    {"absoluteStateOfCharge", qx_bbu_capacity::absoluteStateOfCharge, withUnit("%")},
    {"relativeStateOfCharge", qx_bbu_capacity::relativeStateOfCharge, withUnit("%")},
    {"remainingCapacity", qx_bbu_capacity::remainingCapacity, withUnit("mAh")},
    {"averageTimeToFull", qx_bbu_capacity::averageTimeToFull, minutesAsTime},
    {"averageTimeToEmpty", qx_bbu_capacity::averageTimeToEmpty, minutesAsTime},
    {"runTimeToEmpty", qx_bbu_capacity::runTimeToEmpty, minutesAsTime},
    {"cycleCount", qx_bbu_capacity::cycleCount, number},
    {"errorMargin", qx_bbu_capacity::maxError, withUnit("%")},
};

const Member DESIGN_NAMES[] = {
    {"vendor", qx_bbu_design::vendor, packedText},        {"deviceName", qx_bbu_design::deviceName, packedText},
    {"serial", qx_bbu_design::serialNumber, decimalText}, {"moduleVersion", qx_bbu_design::moduleVersion, packedText},
    {"chemistry", qx_bbu_design::chemistry, packedText},
};

// The field offsets count from the start of one mode entry, not of the list, so callers pass the
// pointer from modeEntry and ENTRY_SIZE as the record's length.
const Member MODE[] = {
    {"id", qx_bbu_mode_list::entry::id, number},
    {"retentionHours", qx_bbu_mode_list::entry::retentionHours, number},
    {"serviceLifeInYears", qx_bbu_mode_list::entry::serviceLifeInYears, number},
    {"temperatureRating", qx_bbu_mode_list::entry::temperatureRating, withUnit("C")},
    {"isAutoLearnTransparent", qx_bbu_mode_list::entry::autoLearnTransparent, flag},
};

// The routes, the name lookup and PackState take the type from here, so they cannot disagree about
// which field holds it.
std::uint8_t packTypeOf(const _QX_BBU_STATUS& status)
{
    return static_cast<std::uint8_t>(get(status.bytes, qx_bbu_status::packType));
}

json::Object valueWithUnit(double value, const char* unit)
{
    json::Object pair;
    pair["value"] = value;
    pair["unit"] = unit;
    return pair;
}

// The records give a date without a time of day, so the time part is a fixed midnight.
std::string dateText(std::uint64_t year, std::uint64_t month, std::uint64_t day)
{
    return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + "T00:00:00";
}

// A 32-bit value needs at most eight hex digits and the terminator, which the buffer holds with
// room to spare. No padding and no "0x": 26 gives "1a".
std::string lowerHex(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Nothing is checked here: modes must not be null and index must be below modeCount(modes). Both
// loops that call it take their limit from modeCount.
const unsigned char* modeEntry(const _QX_BBU_MODE_LIST* modes, std::uint32_t index)
{
    return reinterpret_cast<const unsigned char*>(modes) + qx_bbu_mode_list::entryOffset(index);
}

// A null list counts as empty, so a loop over it runs zero times and needs no null check of its
// own.
std::uint32_t modeCount(const _QX_BBU_MODE_LIST* modes)
{
    return modes == nullptr ? 0 : static_cast<std::uint32_t>(get(modes, qx_bbu_mode_list::count));
}

json::Array booleans(std::initializer_list<bool> values)
{
    json::Array array;
    for (bool value : values) array.Insert(json::Boolean(value));
    return array;
}

json::Array texts(std::initializer_list<const char*> values)
{
    json::Array array;
    for (const char* value : values) array.Insert(json::String(value));
    return array;
}

// The text before the first "/operations/REPORT", letter case aside (the
// route matches in any case); the whole text when it holds none.
std::string beforeReportOperation(const std::string& uri)
{
    // The search runs on the lowered copy but the cut is made in the original, so the result keeps
    // the caller's letter case: "/x/EnergyPack/Operations/Report/y" gives "/x/EnergyPack".
    std::string lower = uri;
    utils::StringHelper::to_lower(lower);
    const std::size_t at = lower.find("/operations/report");
    return at == std::string::npos ? uri : uri.substr(0, at);
}

// The energy pack's own URI, the "upon" of its operations.
std::string packUri(const ControllerAccess& access)
{
    // Built from the two ids rather than cut from the request, so neither a query nor the trailing
    // part of the request URI gets into it.
    return uris::controller(access.serverId(), access.controllerText()) + "/energypack";
}

// How a route answers a controller without an energy pack.
enum class Absent { NOT_FOUND_400, NOT_PRESENT_404 };

// Where a route looks for the command table: before or after it
// reads the controller id.
enum class Table { BEFORE_ID, AFTER_ID };

// The preamble of every route, then the controller's information and its
// energy-pack bit. badId is the route's answer to an id text that is not
// a number. False with the answer written and its status in answer.
bool openPack(ControllerAccess& access, const char* infoLog, Status& answer, Status badId = NOT_FOUND,
              Absent absent = Absent::NOT_FOUND_400, Table table = Table::BEFORE_ID)
{
    // The choices that differ between routes travel in this structure: the answer to a bad id, and
    // which is looked at first, the id or the command table.
    OpenSteps steps;
    steps.badController = badId;
    steps.tableBeforeId = table == Table::BEFORE_ID;
    if (!access.open(steps)) {
        // The refusal is in the response by now; what is left is to hand its status to the caller.
        answer = access.refusal();
        return false;
    }
    _QX_CTRL_INFO info = {};
    const int status =
        access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
    // Without this record the energy-pack bit is unknown, so a failed read ends the route with the
    // command's own failure and not with an answer about a missing pack.
    if (status != 0) {
        answer = access.commandFailed(status, infoLog);
        return false;
    }
    // The one way to true. It leaves answer untouched, and the routes return answer only after a
    // false.
    if (get(info.bytes, qx_ctrl_info::energyPackPresent) != 0) return true;
    // The learn descriptor's route asks for the dedicated not-present answer. The other routes
    // report the requested URI as not found, with status 400.
    answer = absent == Absent::NOT_PRESENT_404 ? answers::energyPackNotPresent(access.response())
                                               : answers::notFound(access.response(), access.requestUri(), BAD_REQUEST);
    return false;
}

// What decides whether a schedule may be written.
struct PackState {
    // Both records start zeroed, so type() gives 0 until readPackState has filled the status.
    _QX_BBU_STATUS status = {};
    _QX_BBU_DESIGN_INFO design = {};

    std::uint8_t type() const { return packTypeOf(status); }
    // A supercapacitor module whose automatic learn cycle is transparent
    // keeps no schedule of its own.
    bool scheduleAllowed() const
    {
        // Both conditions must hold to forbid a schedule. A type 5 pack with the transparent field
        // at 1 may have one, and so may a supercapacitor module with the field at 0, though the
        // two POST routes then accept AUTO alone for it.
        return !(type() == PACK_SUPERCAP && get(design.bytes, qx_bbu_design::transparentLearn) == 1);
    }
    // This comes from the status record as it was when readPackState ran, so it is a snapshot and
    // does not follow a cycle that starts later.
    bool learnActive() const { return get(status.bytes, qx_bbu_status::learnActive) != 0; }
};

// The log texts of the three reads, in their order.
struct ReadLogs {
    const char* status;
    const char* properties;
    const char* design;
};

// Status, then properties (unless logs.properties is null: read only to
// prove the pack answers), then design. False with the command failure
// answered.
bool readPackState(ControllerAccess& access, PackState& state, const ReadLogs& logs, Status& answer)
{
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    // Each later read runs only while status is 0, and failed is moved along with it. At the end
    // the pair names the first read that failed, which is the one answered.
    int status = table.getBBUStatus(id, &state.status, access.server(), access.session());
    const char* failed = logs.status;
    // The two POST routes pass null here because writeSchedule reads the properties itself, under
    // the record lock. A copy read here would be too early to write back.
    if (status == 0 && logs.properties != nullptr) {
        // The bytes are dropped at the end of this block; just the status of the read counts.
        unsigned char properties[qx_bbu_properties::SIZE] = {};
        status = table.getBBUProperties(id, properties, access.server(), access.session());
        failed = logs.properties;
    }
    if (status == 0) {
        status = table.getBBUDesignInfo(id, &state.design, access.server(), access.session());
        failed = logs.design;
    }
    if (status == 0) return true;
    answer = access.commandFailed(status, failed);
    return false;
}

// The preamble of the two routes that run an action: full access before
// anything else, the controller and its pack, then the body's "action"
// text. A body without it, or with another type there (a body that is not
// JSON reads as an empty one), is the client's fault: 69633, 400.
bool openAction(ControllerAccess& access, const json::Object& request, const char* infoLog, std::string& action,
                Status& answer)
{
    // Checked before the controller is opened, so a caller without full access causes no
    // controller command and learns nothing about whether the controller or its pack exists.
    if (!fullAccess(access.plugin())) {
        answer = answers::insufficientPermission(access.response());
        return false;
    }
    if (!openPack(access, infoLog, answer)) return false;
    const body::Result read = body::read(request, "action", action);
    if (read == body::READ) return true;
    // Two results are left here, absent and wrong type. They share one answer, and its last
    // argument tells them apart.
    answer = answers::memberNotRead(access.response(), "action", read == body::WRONG_TYPE);
    return false;
}

// Serves the START action and a schedule in MANUAL mode on both POST routes. Success means that
// the start command returned 0, not that the cycle has ended; the learn descriptor's state shows
// whether one is running.
Status startLearn(ControllerAccess& access, const char* log)
{
    const int status = access.table().startBBULearn(access.controllerId(), access.server(), access.session());
    if (status != 0) return access.commandFailed(status, log);
    return answers::success(access.response());
}

}  // namespace

// plugin is dereferenced here, so it must not be null. Each route passes m_tableSource to its
// ControllerAccess, which makes this the one place that decides where the command table comes
// from.
EnergyPack::EnergyPack(const BasePlugin* plugin)
    : m_plugin(*plugin), m_tableSource(&ControllerAccess::commandLayerTable)
{
}

// Type 5 with sub-type 0 gives "BATTERY-MODULE-BASIC", type 5 with sub-type 1 gives
// "BATTERY-MODULE", type 6 gives "SUPERCAP-MODULE" and type 7 gives an empty text.
std::string EnergyPack::getbatteryType(const _QX_BBU_STATUS& status)
{
    const std::uint8_t type = packTypeOf(status);
    // This guards the lookup below: MODULE_NAMES has entries 0 to 6, and the type is a byte that
    // comes straight from the controller's record.
    if (type > PACK_SUPERCAP) return std::string();
    if (type == PACK_BATTERY && get(status.bytes, qx_bbu_status::subType) == 0) return BATTERY_BASIC_NAME;
    return MODULE_NAMES[type];
}

// Fills out from the status record, and from the capacity record as well unless the pack is a
// supercapacitor module. For a gauged pack the caller must have read the capacity first, because
// its charge members are written unconditionally here.
void EnergyPack::getBBUStatus(const _QX_BBU_STATUS& status, const _QX_BBU_CAPACITY_INFO& capacity, json::Object& out)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getBBUStatus");
    const std::uint8_t type = packTypeOf(status);
    writeMembers(out, status.bytes, sizeof status.bytes, READINGS);
    // The field is a signed 16-bit number that get returns as unsigned. Without the cast a raw
    // 0xFF9C would read as 65436 mA instead of -100 mA.
    out["current"] = valueWithUnit(static_cast<std::int16_t>(get(status.bytes, qx_bbu_status::current)), "mA");

    json::Object detail;
    if (type == PACK_UNREADABLE) writeMembers(detail, status.bytes, sizeof status.bytes, UNREADABLE_DETAIL);
    writeMembers(detail, status.bytes, sizeof status.bytes, DETAIL);
    out["detail"] = detail;

    out["gasGuageStatus"] = utils::Conversion::U16ToHexString(
        static_cast<unsigned short>(get(status.bytes, qx_bbu_status::gasGaugeStatus)));
    // The field reads differently by pack type. Type 5 has two bits, and bit 1 wins: a value of 3
    // is "FAULT", 1 is "progress" and 0 is "OFF". Type 4 gives the raw value in hex. Type 2 has a
    // plain code from 0 to 2, and a higher one leaves the member out. The remaining types have no
    // chargerStatus.
    const std::uint64_t charger = get(status.bytes, qx_bbu_status::chargerState);
    if (type == PACK_BATTERY)
        out["chargerStatus"] = (charger & 2) != 0 ? "FAULT" : (charger & 1) != 0 ? "progress" : "OFF";
    else if (type == 4)
        out["chargerStatus"] = utils::Conversion::U16ToHexString(static_cast<unsigned short>(charger));
    else if (type == 2 && charger <= 2) {
        static const char* const STATES[] = {"OFF", "COMPLETE", "progress"};
        out["chargerStatus"] = STATES[charger];
    }

    if (type == PACK_SUPERCAP) {
        // The energy is split over two fields. A high part of 1 and a low part of 44 give 1 * 256
        // + 44 = 300 Joules.
        const std::uint64_t energy = get(status.bytes, qx_bbu_status::supercap::packEnergyHigh) * 256 +
                                     get(status.bytes, qx_bbu_status::supercap::packEnergyLow);
        const std::uint64_t capacitance = get(status.bytes, qx_bbu_status::supercap::capacitance);
        out["packEnergy"] = valueWithUnit(static_cast<double>(energy), "Joules");
        // Capped for display: a capacitance of 112 percent is reported as 100.
        out["capacitance"] = valueWithUnit(capacitance > 100 ? 100 : static_cast<double>(capacitance), "%");
        out["remainingReserveSpace"] =
            valueWithUnit(static_cast<double>(get(status.bytes, qx_bbu_status::supercap::remainingReserveSpace)), "%");
    } else {
        // A supercapacitor module does not come here, since no capacity record is read for it; it
        // reports energy and capacitance in the branch above.
        writeMembers(out, capacity.bytes, sizeof capacity.bytes, CHARGE);
    }
}

// modes may be null, which leaves out the "mode" object of a battery. The supercapacitor branch
// never looks at the list, so its caller need not fetch one.
void EnergyPack::getBBUDesignInfo(const _QX_BBU_DESIGN_INFO& design, const _QX_BBU_MODE_LIST* modes,
                                  std::uint8_t packType, json::Object& out)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getBBUDesignInfo");
    writeMembers(out, design.bytes, sizeof design.bytes, DESIGN_NAMES);
    // An id of 0 means that no mode is selected, and a battery then has no "mode" member.
    const std::uint64_t current = get(design.bytes, qx_bbu_design::modeId);
    if (packType == PACK_SUPERCAP) {
        json::Object mode;
        // There is no mode list to consult for this type. The object carries this one flag, taken
        // from the same design field that PackState::scheduleAllowed checks.
        mode["isAutoLearnTransparent"] = get(design.bytes, qx_bbu_design::transparentLearn) == 1;
        out["mode"] = mode;
    } else if (current != 0 && modes != nullptr) {
        json::Object mode;
        // The current mode is found by its id, not by its position. When no entry has that id,
        // "mode" is still written, as an empty object.
        for (std::uint32_t i = 0; i < modeCount(modes); ++i) {
            const unsigned char* entry = modeEntry(modes, i);
            if (get(entry, qx_bbu_mode_list::entry::id) == current)
                writeMembers(mode, entry, qx_bbu_mode_list::ENTRY_SIZE, MODE);
        }
        out["mode"] = mode;
    }
    // One field serves both kinds of pack. The number is passed on unconverted and just the unit
    // changes: 300 is "300 Joules" for a supercapacitor module and "300 mAh" for a battery.
    out["capacity"] = valueWithUnit(static_cast<double>(get(design.bytes, qx_bbu_design::designCapacity)),
                                    packType == PACK_SUPERCAP ? "Joules" : "mAh");
    out["voltage"] = valueWithUnit(static_cast<double>(get(design.bytes, qx_bbu_design::designVoltage)), "mV");
    // The design record holds the full year, so nothing is added to it, unlike the year in
    // vpdPage.
    out["mfgDate"] =
        dateText(get(design.bytes, qx_bbu_design::manufactureYear), get(design.bytes, qx_bbu_design::manufactureMonth),
                 get(design.bytes, qx_bbu_design::manufactureDay));
}

// page must hold qx_bbu_vpd::SIZE bytes. The field positions are the same for each page number,
// but the versions and the serial number are encoded differently, so pageNumber has to be the page
// that was really read.
json::Object EnergyPack::vpdPage(const unsigned char* page, int pageNumber)
{
    const unsigned char* pcb = page + qx_bbu_vpd::pcbVersion.offset;
    const unsigned char* pack = page + qx_bbu_vpd::packVersion.offset;
    const std::uint16_t serial = static_cast<std::uint16_t>(get(page, qx_bbu_vpd::serialNumber));
    // Low byte first: the bytes 0x34 0x12 give 0x1234, which is 4660.
    auto version16 = [](const unsigned char* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); };
    // Each byte is converted on its own and the two results are set side by side, so values of 1
    // and 2 give "0x12". This is a joined text and not the hex form of one 16-bit number.
    auto digits = [](const unsigned char* bytes) {
        return "0x" + lowerHex(asciiToDecimal(bytes[0])) + lowerHex(asciiToDecimal(bytes[1]));
    };
    char padded[8];
    // The serial number with its two bytes swapped, filled up to five digits: 256 (0x0100) becomes
    // 1 and is written "00001". The largest 16-bit value has five digits, so the buffer is large
    // enough.
    std::snprintf(padded, sizeof padded, "%05u", static_cast<unsigned int>(swap16(serial)));

    json::Object entry;
    // The information route asks for pages 1 and 2 of a supercapacitor module and for page 0 of a
    // type 5 pack; page 0 is the default case.
    switch (pageNumber) {
    case 1:
        entry["type"] = MEMORY_MODULE_NAME;
        entry["pcbVersion"] = digits(pcb);
        break;
    case 2:
        entry["type"] = MODULE_NAMES[PACK_SUPERCAP];
        entry["pcbVersion"] = rawText(page, qx_bbu_vpd::pcbVersion);
        break;
    default:
        entry["type"] = BATTERY_BASIC_NAME;
        // For page 0 both versions are JSON numbers, while pages 1 and 2 give text. A client that
        // compares versions depends on that difference.
        entry["pcbVersion"] = version16(pcb);
        break;
    }
    const Member assembly[] = {{"pcbAssm", qx_bbu_vpd::pcbAssembly, packedText}};
    writeMembers(entry, page, qx_bbu_vpd::SIZE, assembly);
    // Page 2 stores this version with the high byte first: the bytes 0x00 0x05 read as 0x0500, are
    // swapped to 5 and give "5". Page 1 uses the same digit form as its pcbVersion.
    if (pageNumber == 1)
        entry["packVersion"] = digits(pack);
    else if (pageNumber == 2)
        entry["packVersion"] = std::to_string(swap16(version16(pack)));
    else
        entry["packVersion"] = version16(pack);
    const Member packAssembly[] = {{"packAssm", qx_bbu_vpd::packAssembly, packedText}};
    writeMembers(entry, page, qx_bbu_vpd::SIZE, packAssembly);
    // Page 0 gives the number as it was read and without padding, the other pages the swapped and
    // padded one: a raw 256 is "256" on page 0 and "00001" on page 1 or 2.
    entry["serial"] = pageNumber == 0 ? std::to_string(serial) : std::string(padded);
    // The page counts years from 1980, so a stored 35 gives 2015.
    entry["mfgDate"] = dateText(get(page, qx_bbu_vpd::manufactureYear) + 1980, get(page, qx_bbu_vpd::manufactureMonth),
                                get(page, qx_bbu_vpd::manufactureDay));
    return entry;
}

// Turns the properties record into the "learnInfo" object. properties must hold
// qx_bbu_properties::SIZE bytes, and packType matters for the reported mode alone.
json::Object EnergyPack::learnInfo(const unsigned char* properties, std::uint8_t packType)
{
    static const char* const MODES[] = {"AUTO", "DISABLED", "MANUAL"};
    const std::uint64_t mode = get(properties, qx_bbu_properties::learnMode);
    const std::uint64_t period = get(properties, qx_bbu_properties::learnPeriod);
    const std::uint64_t next = get(properties, qx_bbu_properties::nextLearnTime);

    json::Object learn;
    // A supercapacitor module reports AUTO whatever its record holds, which matches the POST
    // routes: they accept no other mode for it. For other packs a code above 2 leaves the member
    // out rather than reading past MODES.
    if (packType == PACK_SUPERCAP)
        learn["mode"] = MODES[0];
    else if (mode <= 2)
        learn["mode"] = MODES[mode];
    // Year and month stay 0 because a number of seconds does not map to months of a fixed length;
    // days take the whole amount. 90061 seconds gives 1 day, 1 hour, 1 minute and 1 second, and
    // 2592000 gives 30 days.
    json::Object interval;
    interval["year"] = 0;
    interval["month"] = 0;
    interval["day"] = period / 86400;
    interval["hour"] = (period % 86400) / 3600;
    interval["minute"] = (period % 3600) / 60;
    interval["second"] = period % 60;
    learn["interval"] = interval;
    learn["delayInHours"] = get(properties, qx_bbu_properties::learnDelay);
    // The test uses the stored mode, not the reported one: a stored 1 (DISABLED) hides the time
    // even when "mode" says AUTO. A stored time of 0 means that none is set.
    if (mode != 1 && next != 0) learn["nextLearnDateTime"] = utils::DateTime::getRFC3339Time(static_cast<long>(next));
    return learn;
}

// Opening the controller, the pack check and the status read can each end the route with their own
// failure. After that the answer is collected in local objects and put into response as the last
// step.
Status EnergyPack::getEnergyPackInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::failureOnException(response, "BatteryPl:getEnergyPackInfo", [&]() -> Status {
        ControllerAccess access(m_plugin, params, response, m_tableSource);
        Status answer = OK;
        if (!openPack(access, "BatteryPl:getEnergyPackInfo:getCtrlInfo:nRetValue:  %1% ", answer, NOT_FOUND,
                      Absent::NOT_FOUND_400, Table::AFTER_ID))
            return answer;
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t id = access.controllerId();
        const char* server = access.server();
        const char* session = access.session();
        const std::string uri = access.requestUri();
        const std::string idText = access.controllerText();

        json::Object value;
        value["self"] = elementLink(uri, "ENERGYPACK");
        _QX_BBU_STATUS status = {};
        int rc = table.getBBUStatus(id, &status, server, session);
        if (rc != 0) return access.commandFailed(rc, "BatteryPl:getEnergyPackInfo:getBBUStatus:nRetValStatus:  %1% ");
        // From here on a failed read leaves its member out.
        const std::uint8_t type = packTypeOf(status);
        json::Object properties;
        properties["type"] = getbatteryType(status);
        properties["subType"] = get(status.bytes, qx_bbu_status::subType);

        unsigned char mfg2[qx_mfc_mfg2::SIZE] = {};
        rc = table.getMfcMfg2(id, mfg2, server, session);
        if (rc != 0) {
            // The returned status is dropped on purpose. The call leaves a log line, and the
            // failure it writes into the response is replaced by successFirst at the end. The
            // other tolerated reads below work the same way.
            access.commandFailed(rc, "BatteryPl:getEnergyPackInfo:getMfcMfg2:nRetValMfcMfg2:  %1% ");
        } else {
            properties["FRU"] = rawText(mfg2, qx_mfc_mfg2::fru);
            if (type == PACK_SUPERCAP) properties["tmmFRU"] = rawText(mfg2, qx_mfc_mfg2::tmm::tmmFru);
        }

        _QX_BBU_DESIGN_INFO design = {};
        // Holds the list that getBBUModes hands out. It is declared at this level because
        // supportedModes, near the end of the route, still reads from it.
        ModeList modes(table);
        // Remembered beyond this block: supportedModes below needs both records too.
        bool designAndModes = false;
        if (type != PACK_UNREADABLE) {
            const int designStatus = table.getBBUDesignInfo(id, &design, server, session);
            // A supercapacitor module has no mode list to read, so this half counts as done and
            // the design record alone decides.
            const int modeStatus = type == PACK_SUPERCAP ? 0 : table.getBBUModes(id, modes.out(), server, session);
            // Both reads must succeed. If either fails, the whole designInfo is left out and not
            // just the part that is missing.
            designAndModes = designStatus == 0 && modeStatus == 0;
            if (designAndModes) {
                json::Object designInfo;
                getBBUDesignInfo(design, modes.get(), type, designInfo);
                properties["designInfo"] = designInfo;
            }
            if (designStatus != 0)
                access.commandFailed(designStatus, "BatteryPl:getEnergyPackInfo:getBBUDesignInfo:nRetValDesign:  %1% ");
            if (modeStatus != 0)
                access.commandFailed(modeStatus, "BatteryPl:getEnergyPackInfo:getBBUModes:nRetValModeList:  %1% ");
        }

        json::Array vpd;
        // The order of this list is the order of the array. A supercapacitor module gets pages 1
        // and 2, a type 5 pack gets page 0, and other types get an empty array.
        for (int page : {1, 2, 0}) {
            const bool wanted = type == PACK_SUPERCAP ? page != 0 : type == PACK_BATTERY && page == 0;
            if (!wanted) continue;
            unsigned char buffer[qx_bbu_vpd::SIZE] = {};
            // A page that cannot be read is passed over without a log line, so the array may hold
            // fewer entries than pages were asked for.
            if (table.getBBUVpdInfo(id, buffer, static_cast<std::uint8_t>(page), 0, server, session) == 0)
                vpd.Insert(vpdPage(buffer, page));
        }
        properties["vpd"] = vpd;

        properties["health"] = inprocess::controllerHealth(m_plugin, access.serverId(), idText, uri, "ENERGYPACK");

        // The state is looked up in a table of three names; a code above 2 leaves supportTtylog
        // out.
        std::uint8_t tty = 0;
        rc = table.getBBUTtyState(id, &tty, server, session);
        if (rc != 0) {
            access.commandFailed(rc, "BatteryPl:getEnergyPackInfo:getBBUTtyState:nRetValTtyLog:  %1% ");
        } else if (tty <= 2) {
            static const char* const TTY[] = {"OFF", "ON", "TEMPORARY-OFF"};
            properties["supportTtylog"] = TTY[tty];
        }

        // Packs with a capacity record: all types but 6 and 7. The capacity read, capacityInfo and
        // supportedModes depend on it.
        const bool gauged = type != PACK_SUPERCAP && type != PACK_UNREADABLE;
        _QX_BBU_CAPACITY_INFO capacity = {};
        // Starts as true because a pack without a capacity record still gets its "status". It
        // turns false when a read that was needed has failed.
        bool capacityKnown = true;
        if (gauged) {
            rc = table.getBBUCapacity(id, &capacity, server, session);
            if (rc != 0) {
                access.commandFailed(rc, "BatteryPl:getEnergyPackInfo:getBBUCapacity:nRetValCapacity:  %1% ");
                // Clears anything the failed read may have left behind, because capacityInfo is
                // still written from this record further down.
                std::memset(&capacity, 0, sizeof capacity);
                capacityKnown = false;
            }
        }
        // The status of a gauged pack includes its charge. With an unknown capacity the whole
        // object is left out, so that no invented charge is shown beside real readings.
        if (capacityKnown) {
            json::Object statusObject;
            getBBUStatus(status, capacity, statusObject);
            properties["status"] = statusObject;
        }

        // Set in any case: an unreadable pack or a failed read gives an empty learnInfo object,
        // not a missing one.
        json::Object learn;
        if (type != PACK_UNREADABLE) {
            unsigned char props[qx_bbu_properties::SIZE] = {};
            rc = table.getBBUProperties(id, props, server, session);
            if (rc != 0)
                access.commandFailed(rc, "BatteryPl:getEnergyPackInfo:getBBUProp:nRetValProp:  %1% ");
            else
                learn = learnInfo(props, type);
        }
        properties["learnInfo"] = learn;

        if (gauged) {
            json::Object capacityInfo;
            writeMembers(capacityInfo, capacity.bytes, sizeof capacity.bytes, CAPACITY_INFO);
            properties["capacityInfo"] = capacityInfo;
            // The mode id is tested as in getBBUDesignInfo: with id 0 the pack has neither a
            // current mode nor a list of modes. The member is then absent rather than an empty
            // array.
            if (designAndModes && modes.get() != nullptr && get(design.bytes, qx_bbu_design::modeId) != 0) {
                json::Array supported;
                for (std::uint32_t i = 0; i < modeCount(modes.get()); ++i) {
                    json::Object mode;
                    writeMembers(mode, modeEntry(modes.get(), i), qx_bbu_mode_list::ENTRY_SIZE, MODE);
                    supported.Insert(mode);
                }
                properties["supportedModes"] = supported;
            }
        }

        value["properties"] = properties;
        // This object has the same name as the uris namespace. The call two lines below still
        // works, because a name before "::" is looked up among namespaces and types, not
        // variables.
        json::Object uris;
        uris["operations"] = uri + "/operations/LEARN";
        uris["controller"] = uris::controller(access.serverId(), idText);
        value["uris"] = uris;
        // This has to come after the reads, since commandFailed may have written a failure into
        // response for one that the route tolerates.
        answers::successFirst(response);
        response["value"] = value;
        return OK;
    });
}

// Lists the pack's one operation, LEARN. The properties read within readPackState adds nothing to
// the list, but its failure makes the route fail.
Status EnergyPack::getEnergyPackOperations(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::failureOnException(response, "BatteryPl:getEnergyPackOperations", [&]() -> Status {
        // Any caller may read the list; full access decides what it marks as allowed.
        const bool full = fullAccess(m_plugin);
        ControllerAccess access(m_plugin, params, response, m_tableSource);
        Status answer = OK;
        // An id text that is not a number answers 400 here, where the other routes of the pack
        // answer 404.
        if (!openPack(access, "BatteryPl:getEnergyPackOperations:getCtrlInfo:nRetValue:  %1% ", answer,
                      BAD_REQUEST))
            return answer;
        PackState state;
        if (!readPackState(access, state,
                           {"BatteryPl:getEnergyPackOperations:getBBUStatus:nRetValue:  %1% ",
                            "BatteryPl:getEnergyPackOperations:getBBUProp:nRetValue:  %1% ",
                            "BatteryPl:getEnergyPackOperations:getBBUDesignInfo:nRetValue:  %1% "},
                           answer))
            return answer;

        // The query is cut off first, since otherwise "/LEARN" would be added behind it:
        // ".../operations?a=b" must become ".../operations/LEARN".
        OperationDescriptor learn(uris::withoutQuery(access.requestUri()) + "/LEARN", packUri(access), "ENERGYPACK",
                                  "LEARN");
        // A learn cycle cannot be stopped: the list never allows it.
        learn.actions = {{"START", full}, {"STOP", false}, {"SCHEDULE", full && state.scheduleAllowed()}};

        answers::success(response);
        json::Array values;
        values.Insert(learn.value({"type", "subType", "action", "isProgressAvailable", "state", "isAllowed"}));
        response["values"] = values;
        response["count"] = 1;
        return OK;
    });
}

namespace {

// Reads the schedule members of an operation-list SCHEDULE; false with the
// answer written. A member that is missing or of another type is the
// client's fault and answers 69633, 400.
bool readListSchedule(const json::Object& request, json::Object& response, Status& answer, std::string& mode,
                      double& weeks, double& delayHours)
{
    // Set in advance, so that a member that cannot be read needs no more than return false. The
    // checks on values replace it with their own refusal, and the end of the function sets OK.
    answer = answers::schemaValidation(response);
    json::Object interval, delay;
    std::string unit;
    if (body::read(request, "mode", mode) != body::READ) return false;
    // The comparison is exact: "auto" is refused here, while the learn route turns the text to
    // upper case first. An unknown mode answers 404 and an unknown unit 400.
    if (mode != "AUTO" && mode != "DISABLED" && mode != "MANUAL") {
        answer = answers::invalidId(response, NOT_FOUND, INVALID_ACTION);
        return false;
    }
    // The interval must be complete in each mode, even for DISABLED and MANUAL, which do not use
    // it. The number of weeks gets its range check later, in periodOfWeeks, and for AUTO alone.
    if (body::read(request, "interval", interval) != body::READ || body::read(interval, "value", weeks) != body::READ ||
        body::read(interval, "unit", unit) != body::READ)
        return false;
    if (unit != "WEEK") {
        answer = answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        return false;
    }
    if (body::read(request, "delay", delay) != body::READ) return false;
    delayHours = 0;
    for (const char* part : {"year", "month", "day", "hour", "minute", "second"}) {
        double value = 0;
        if (body::read(delay, part, value) != body::READ) return false;
        delayHours += value;
    }
    // Cut to whole hours before the range check, so 168.9 counts as 168 and passes while 169 does
    // not.
    delayHours = std::trunc(delayHours);
    // Written as a negated range so that a value that is not a number fails both comparisons and
    // is refused too.
    if (!(delayHours >= 0 && delayHours <= MAX_DELAY_HOURS)) {
        answer = answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        return false;
    }
    answer = OK;
    return true;
}

// Reads the properties, lets change() set the fields of the schedule and
// writes the record back whole; the other fields keep what was read.
template <typename Change>
Status writeSchedule(ControllerAccess& access, const char* readLog, const char* writeLog, Change change)
{
    // The record goes back whole: read afresh and held until written.
    const utils::WaitingLock<std::mutex> held(
        recordLock(Generation::OLDER, access.serverId(), access.controllerId(), opcodes::GET_BBU_PROPS));
    // change() edits this buffer in place. Fields it does not touch go back with the values read
    // under the lock, so two schedule requests cannot undo each other's changes.
    unsigned char props[qx_bbu_properties::SIZE] = {};
    int status = 0;
    {
        // Lives for this read alone; the block ends it before the write.
        const utils::FreshReads fresh;
        status = access.table().getBBUProperties(access.controllerId(), props, access.server(), access.session());
    }
    if (status != 0) return access.commandFailed(status, readLog);
    const Status refused = change(props);
    // change() has already written its refusal. Returning here means that nothing reaches the
    // controller, even if some fields of the buffer were changed.
    if (refused != OK) return refused;
    status = access.table().setBBUProperties(access.controllerId(), props, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, writeLog);
    return answers::success(access.response());
}

// An auto-learn period of this many weeks, when it is one the record can
// hold.
bool periodOfWeeks(double weeks, std::uint32_t& seconds)
{
    // 2 weeks gives 1209600 seconds and 1.5 weeks gives 907200. The record's limit of 32 bits is
    // reached after 7101 weeks (4294684800 seconds); 7102 weeks is refused.
    const double period = std::trunc(weeks * SECONDS_PER_WEEK);
    // The check comes before the cast because converting a double that does not fit the integer
    // type is undefined. The negated form also refuses a value that is not a number, and seconds
    // is left as it was on false.
    if (!(weeks > 0 && period <= std::numeric_limits<std::uint32_t>::max())) return false;
    seconds = static_cast<std::uint32_t>(period);
    return true;
}

}  // namespace

// The checks run from cheap to costly: access, controller and pack, the action, the schedule's
// members, and then the pack's records. The properties are written last, when nothing is left to
// refuse.
Status EnergyPack::setEnergyPackOperations(const RestParams& params, const json::Object& request,
                                           json::Object& response)
{
    return answers::failureOnException(response, "BatteryPl:setEnergyPackOperations", [&]() -> Status {
        ControllerAccess access(m_plugin, params, response, m_tableSource);
        Status answer = OK;
        std::string action;
        if (!openAction(access, request, "BatteryPl:setEnergyPackOper:getCtrlInfo:nRetValue:  %1% ", action,
                        answer))
            return answer;
        if (action == "START") return startLearn(access, "BatteryPl:setEnergyPackOper:startBBULearn:nRetValue:  %1% ");
        // A learn cycle cannot be stopped: the list never allows it.
        if (action == "STOP") return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);

        std::string mode;
        double weeks = 0, delayHours = 0;
        if (!readListSchedule(request, response, answer, mode, weeks, delayHours)) return answer;
        PackState state;
        if (!readPackState(access, state,
                           {"BatteryPl:setEnergyPackOper:getBBUStatus:nRetValue:  %1% ", nullptr,
                            "BatteryPl:setEnergyPackOper:getBBUDesignInfo:nRetValue:  %1% "},
                           answer))
            return answer;
        // A supercapacitor module that may be scheduled at all takes AUTO alone. This also stops
        // MANUAL for it, so the test has to stand before the start command below.
        if (!state.scheduleAllowed() || (state.type() == PACK_SUPERCAP && mode != "AUTO"))
            return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        // "MANUAL" means what it means on the learn route: a learn cycle now,
        // and no stored mode.
        if (mode == "MANUAL")
            return startLearn(access, "BatteryPl:setEnergyPackOper:startBBULearn:nRetValue:  %1% ");
        std::uint32_t period = 0;
        // Checked before writeSchedule, so a bad period takes no lock and reads no record.
        // DISABLED passes with any number of weeks, because the period is not stored for it.
        if (mode == "AUTO" && !periodOfWeeks(weeks, period))
            return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        return writeSchedule(
            access, "BatteryPl:setEnergyPackOper:getBBUProp:nRetValue:  %1% ",
            "BatteryPl:setEnergyPackOper:setBBUProp:nRetValue:  %1% ", [&](unsigned char* props) {
                // The codes are the positions in learnInfo's MODES: 0 is AUTO and 1 is DISABLED.
                // MANUAL has returned above and does not get here.
                put(props, qx_bbu_properties::learnMode, mode == "AUTO" ? 0 : 1);
                // DISABLED leaves the stored period and delay alone, so they are still in the
                // record when the schedule is turned on again.
                if (mode == "AUTO") {
                    put(props, qx_bbu_properties::learnPeriod, period);
                    put(props, qx_bbu_properties::learnDelay, static_cast<std::uint64_t>(delayHours));
                }
                return OK;
            });
    });
}

// Describes the LEARN operation for a client that wants to post it: the actions this caller may
// use on this pack, whether a cycle runs, and the limits of a schedule.
Status EnergyPack::getEnergyPackOperationLearn(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::failureOnException(response, "BatteryPl:getEnergyPackOperationLearn", [&]() -> Status {
        const bool full = fullAccess(m_plugin);
        ControllerAccess access(m_plugin, params, response, m_tableSource);
        Status answer = OK;
        if (!openPack(access, "BatteryPl:getEnergyPackOperLearn:getCtrlInfo:nRetValue:  %1% ", answer,
                      NOT_FOUND, Absent::NOT_PRESENT_404))
            return answer;
        PackState state;
        if (!readPackState(access, state,
                           {"BatteryPl:getEnergyPackOperLearn:getBBUStatus:nRetValue:  %1% ",
                            "BatteryPl:getEnergyPackOperLearn:getBBUProp:nRetValue:  %1% ",
                            "BatteryPl:getEnergyPackOperLearn:getBBUDesignInfo:nRetValue:  %1% "},
                           answer))
            return answer;

        const bool supercap = state.type() == PACK_SUPERCAP;
        OperationDescriptor learn(access.requestUri(), packUri(access), "ENERGYPACK", "LEARN");
        // There is no STOP entry here, whereas the operation list shows one that is not allowed.
        // SCHEDULE needs both full access and a pack that keeps a schedule.
        learn.actions = {{"START", full}, {"SCHEDULE", full && state.scheduleAllowed()}};
        learn.state = state.learnActive() ? "ACTIVE" : "NOT-RUNNING";
        json::Object descriptor =
            learn.value({"type", "subType", "state", "action", "isProgressAvailable", "isAllowed"});
        // One entry for each mode a schedule may name, not for each action.
        descriptor["properties"]["isRebootRequired"] =
            supercap ? booleans({false}) : booleans({false, false, false, false});
        json::Object parameters;
        // The same constant that the two POST routes check against.
        parameters["maxDelayInHours"] = MAX_DELAY_HOURS;
        parameters["allowedMode"] = supercap ? texts({"AUTO"}) : texts({"AUTO", "DISABLED", "MANUAL", "ALERT-ONLY"});
        descriptor["parameters"] = parameters;

        answers::success(response);
        response["value"] = descriptor;
        return OK;
    });
}

namespace {

// The AUTO members of a learn schedule into the properties record; OK, or
// the refusal written. A member that is there but of another type is
// refused like a bad value rather than written as 0.
Status applyAutoSchedule(const json::Object& parameters, unsigned char* props, json::Object& response)
{
    // Fields may already be changed in props when a later member is refused. That does no harm,
    // because writeSchedule drops the buffer on any status but OK.
    auto refuse = [&]() { return answers::invalidUriParameter(response); };
    put(props, qx_bbu_properties::learnMode, 0);

    json::Object interval;
    // Each of the three members may be missing, and its field then keeps the stored value. A body
    // with just delayInHours changes the delay, sets the mode to AUTO and leaves period and next
    // time alone.
    switch (body::read(parameters, "interval", interval)) {
    case body::WRONG_TYPE:
        return refuse();
    case body::READ: {
        double weeks = 0;
        const body::Result value = body::read(interval, "value", weeks);
        if (value == body::WRONG_TYPE) return refuse();
        // An interval without a value counts as no interval: the stored period stays and the unit
        // is not looked at.
        if (value == body::ABSENT) break;
        std::string unit;
        // Once there is a value its unit is required, so a missing one is refused like an unknown
        // one.
        if (body::read(interval, "unit", unit) == body::WRONG_TYPE || unit != "WEEK") return refuse();
        std::uint32_t period = 0;
        if (!periodOfWeeks(weeks, period)) return refuse();
        put(props, qx_bbu_properties::learnPeriod, period);
        break;
    }
    case body::ABSENT:
        break;
    }

    double delay = 0;
    switch (body::read(parameters, "delayInHours", delay)) {
    case body::WRONG_TYPE:
        return refuse();
    case body::READ:
        // The same rule as in the operation list: cut to whole hours first, then 0 to 168.
        delay = std::trunc(delay);
        if (!(delay >= 0 && delay <= MAX_DELAY_HOURS)) return refuse();
        put(props, qx_bbu_properties::learnDelay, static_cast<std::uint64_t>(delay));
        break;
    case body::ABSENT:
        break;
    }

    std::string next;
    switch (body::read(parameters, "nextLearnDateTime", next)) {
    case body::WRONG_TYPE:
        return refuse();
    case body::READ: {
        // A text that is not a date and time is refused like one that
        // cannot be converted.
        struct tm when = {};
        // Caught here so that a bad text gets the answer for an invalid parameter. Left alone, the
        // exception would reach failureOnException and be answered as a failure of the route.
        try {
            utils::DateTime::fromIsoString(next, when);
        } catch (const std::exception&) {
            return refuse();
        }
        // -1 lets mktime find out whether summer time applies at that date. It writes its finding
        // back into tm_isdst, which the offset below relies on.
        when.tm_isdst = -1;
        // The posted text is taken as local time of the machine that runs this code.
        const time_t local = mktime(&when);
        if (local == static_cast<time_t>(-1)) return refuse();
        long y2k = 0;
        // The record counts seconds from this base and not from the system's epoch, so the base is
        // subtracted below.
        utils::DateTime::getY2kTime(&y2k);
        // The information route shows a stored time that falls in summer
        // time one DST offset earlier; store it that much later so that
        // the posted time is what it shows.
        const long long seconds =
            static_cast<long long>(local) - y2k + (when.tm_isdst > 0 ? utils::DateTime::getdstInSec() : 0);
        // Refuses a time before the base and one that 32 bits cannot hold, instead of letting it
        // wrap around to another date.
        if (seconds < 0 || seconds > std::numeric_limits<std::uint32_t>::max()) return refuse();
        put(props, qx_bbu_properties::nextLearnTime, static_cast<std::uint64_t>(seconds));
        break;
    }
    case body::ABSENT:
        break;
    }
    return OK;
}

}  // namespace

// Does the same work as the operation list's POST with another body: the schedule sits in
// "parameters", its members are optional for AUTO, and the delay is one number of hours.
Status EnergyPack::setEnergyPackOperationLearn(const RestParams& params, const json::Object& request,
                                               json::Object& response)
{
    return answers::failureOnException(response, "BatteryPl:setEnergyPackOperationLearn", [&]() -> Status {
        ControllerAccess access(m_plugin, params, response, m_tableSource);
        Status answer = OK;
        std::string action;
        if (!openAction(access, request, "BatteryPl:setEnergyPackOperLearn:nRetValue:  %1% ", action, answer))
            return answer;
        // One text for both ways to a learn start, the START action and the MANUAL mode.
        const char* const startLog = "BatteryPl:setEnergyPackOperLearn:startBBULearn:nRetValue:  %1% ";
        if (action == "START") return startLearn(access, startLog);
        // STOP ends up here together with unknown actions, as the learn descriptor does not list
        // it.
        if (action != "SCHEDULE") return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);

        json::Object parameters;
        // A body without a readable "parameters" object is a malformed request (schema answer),
        // while a missing or unknown mode inside it is an invalid parameter with status 404.
        if (body::read(request, "parameters", parameters) != body::READ) return answers::schemaValidation(response);
        std::string mode;
        if (body::read(parameters, "mode", mode) == body::ABSENT)
            return answers::invalidUriParameter(response, NOT_FOUND);
        // Letter case does not matter on this route: "auto" is taken as AUTO.
        utils::StringHelper::to_upper(mode);
        if (mode != "AUTO" && mode != "DISABLED" && mode != "MANUAL")
            return answers::invalidUriParameter(response, NOT_FOUND);

        PackState state;
        if (!readPackState(access, state,
                           {"BatteryPl:setEnergyPackOperLearn:getBBUStatus:nRetValue:  %1% ", nullptr,
                            "BatteryPl:setEnergyPackOperLearn:getBBUDesignInfo:nRetValue:  %1% "},
                           answer))
            return answer;
        // What the learn descriptor offers is what may be posted.
        if (!state.scheduleAllowed()) return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        // Tested before the MANUAL start below, so a learn cycle cannot be started through a
        // schedule on a supercapacitor module.
        if (state.type() == PACK_SUPERCAP && mode != "AUTO") return answers::invalidUriParameter(response, NOT_FOUND);
        if (mode == "MANUAL") return startLearn(access, startLog);

        return writeSchedule(access, "BatteryPl:setEnergyPackOperLearn:getBBUProp:nRetValue:  %1% ",
                             "BatteryPl:setEnergyPackOperLearn:setBBUProp:nRetValue:  %1% ",
                             [&](unsigned char* props) -> Status {
                                 // The other parameters are neither read nor checked for DISABLED,
                                 // and the period, delay and next time in the record stay as they
                                 // are.
                                 if (mode == "DISABLED") {
                                     put(props, qx_bbu_properties::learnMode, 1);
                                     return OK;
                                 }
                                 // Runs with the record lock held and before the write, so a
                                 // refusal from here leaves the controller's record unchanged.
                                 return applyAutoSchedule(parameters, props, response);
                             });
    });
}

// Answers the descriptor of the report operation. No pack record is read; it is enough that the
// controller opens and has a pack.
Status EnergyPack::getEnergyPackReport(const RestParams& params, const json::Object&, json::Object& response)
{
    // The report's routes answer plugin and input exceptions; any other
    // leaves for the dispatcher.
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(m_plugin, params, response, m_tableSource);
        Status answer = OK;
        if (!openPack(access, "BatteryPl:getEnergyPackReport:getCtrlInfo:nRetValue:  %1% ", answer, NOT_FOUND,
                      Absent::NOT_FOUND_400, Table::AFTER_ID))
            return answer;
        // The second argument is the pack's URI, cut from the request, so it keeps the form in
        // which the caller wrote it.
        OperationDescriptor report(access.requestUri(), beforeReportOperation(access.requestUri()), "ENERGYPACK",
                                   "REPORT");
        // Writing a report changes nothing, so every caller may.
        report.actions = {{"DOWNLOAD", true}};
        answers::success(response);
        response["value"] = report.value();
        return OK;
    });
}

// The report is the pack's own information answer: the route requests it in process, writes it out
// as JSON text and offers that as a file for download.
Status EnergyPack::downloadEnergyPackReport(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(m_plugin, params, response, m_tableSource);
        Status answer = OK;
        if (!openPack(access, "BatteryPl:downloadEnergyPackReport:getCtrlInfo:nRetValue:  %1% ", answer))
            return answer;
        http::HTTPCommand* command = m_plugin.getHTTPCommand();
        // The format changes the file's extension and not its content. Anything but exactly "txt",
        // including no format at all, gives ".log".
        const std::string extension = queryText(command, "format") == "txt" ? ".txt" : ".log";

        // The address goes into the file name so that reports of different controllers stay apart.
        // Without it the route fails before it collects anything.
        const std::string sasAddress = inprocess::sasAddressOf(m_plugin, access.serverId(), access.controllerId());
        if (sasAddress.empty()) return answers::failure(response);

        json::Object information;
        // The part before "/operations/REPORT" is the pack's URI, so this request is answered by
        // the information route.
        const Status infoStatus = inprocess::get(
            m_plugin, utils::Conversion::trimPrefixURI(beforeReportOperation(access.requestUri())), information, true);
        utils::formatted_log_t(DEBUG, "BatteryPl:downloadEnergyPackReport:physicaldisk report httpStatus:%1%") %
            infoStatus;
        // The inner status goes to the log line above and not to the client, which gets the
        // general failure answer whatever went wrong inside.
        if (infoStatus != OK) return answers::failure(response);

        const std::string fileName = "json_" + sasAddress + "_energypack" + extension;
        std::ostringstream text;
        json::Writer::Write(information, text);
        const std::string content = text.str();
        const downloads::ReportAnswer offered(access.serverId(), fileName, access.requestUri(),
                                              uris::controller(access.serverId(), access.controllerText()));
        // A report that could not be written (no report folder, a full
        // disk) is a failure, not a location that leads nowhere.
        if (!downloads::offerReport(*command, offered, content, response)) {
            utils::formatted_log_t(ERROR, "BatteryPl:downloadEnergyPackReport:report not written:%1%") % fileName;
            return answers::failure(response);
        }
        return OK;
    });
}

}  // namespace plugins
