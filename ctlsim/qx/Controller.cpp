// Controller commands of the older libraries: information and properties,
// alarm, clock, manufacturing and PCI data, personality and profiles, and
// configuration pages. Firmware flash, security keys and certificates are in
// Firmware.cpp; patrol-read and consistency-check schedules in PatrolRead.cpp.

#include <algorithm>
#include <cstring>
#include <ctime>

#include "ctlsim/Builders.h"
#include "ctlsim/Changes.h"
#include "ctlsim/Patches.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/qx/Firmware.h"
#include "ctlsim/qx/Parameters.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;
using namespace opcodes;

namespace {

std::uint32_t controllerInfo(const Request& r, Bytes& record)
{
    record = buildControllerInfo(*r.controller, r.overclaim);
    return 0;
}

// The host's slot of the controller, by which events name it when its
// PCI OEM type says so.
std::uint32_t hostInformation(const Request& r, Bytes& record)
{
    record.assign(qx_host_info::SIZE, 0);
    put(record.data(), qx_host_info::slot, r.controller->hostSlot);
    return 0;
}

std::uint32_t controllerProperties(const Request& r, Bytes& record)
{
    record = buildControllerProperties(*r.controller, r.mailbox[0] == 1 || r.length > qx_ctrl_prop::SIZE);
    return 0;
}

std::uint32_t setControllerProperties(Simulator&, Request& r)
{
    if (r.data == nullptr || r.length < qx_ctrl_prop::SIZE) return sim_status::INVALID_PARAMETER;
    const std::size_t n = std::min<std::size_t>(r.length, r.controller->properties.size());
    std::memcpy(r.controller->properties.data(), r.data, n);
    // Which event a property change raises is not settled; none is raised.
    r.controller->alarmEnabled = get(r.data, qx_ctrl_prop::alarmEnable) != 0;
    return 0;
}

std::uint32_t alarmState(const Request& r, Bytes& record)
{
    record = Bytes{static_cast<unsigned char>(r.controller->alarmEnabled ? 1 : 0)};
    return 0;
}

std::uint32_t enableAlarm(Simulator& s, Request& r)
{
    if (!r.controller->alarmEnabled) {
        r.controller->alarmEnabled = true;
        ctrlEvent(s, *r.controller, event_code::ALARM_ENABLED, "Alarm enabled");
    }
    return 0;
}

std::uint32_t disableAlarm(Simulator& s, Request& r)
{
    if (r.controller->alarmEnabled) {
        r.controller->alarmEnabled = false;
        ctrlEvent(s, *r.controller, event_code::ALARM_DISABLED, "Alarm disabled");
    }
    return 0;
}

// The controller's clock: the simulated clock plus the offset it was set to.
std::time_t controllerNow(const Model& m, const Controller& c)
{
    return std::time_t(m.epoch2000 + m.timeBase + m.clock + c.clockOffset);
}

std::uint32_t controllerTime(Simulator& s, Request& r)
{
    std::time_t now = controllerNow(s.model(), *r.controller);
    std::tm local{};
    localtime_r(&now, &local);
    Bytes stamp(qx_time_stamp::SIZE, 0);
    // The record holds the calendar year, as the server's readers take it.
    put(stamp.data(), qx_time_stamp::year, local.tm_year + 1900);
    put(stamp.data(), qx_time_stamp::month, local.tm_mon + 1);
    put(stamp.data(), qx_time_stamp::day, local.tm_mday);
    put(stamp.data(), qx_time_stamp::hour, local.tm_hour);
    put(stamp.data(), qx_time_stamp::minute, local.tm_min);
    put(stamp.data(), qx_time_stamp::second, local.tm_sec);
    answer(r, stamp);
    return 0;
}

std::uint32_t setControllerTime(Simulator& s, Request& r)
{
    if (r.data == nullptr || r.length < qx_time_stamp::SIZE) return sim_status::INVALID_PARAMETER;
    std::tm wanted{};
    wanted.tm_year = int(get(r.data, qx_time_stamp::year)) - 1900;
    wanted.tm_mon = int(get(r.data, qx_time_stamp::month)) - 1;
    wanted.tm_mday = int(get(r.data, qx_time_stamp::day));
    wanted.tm_hour = int(get(r.data, qx_time_stamp::hour));
    wanted.tm_min = int(get(r.data, qx_time_stamp::minute));
    wanted.tm_sec = int(get(r.data, qx_time_stamp::second));
    wanted.tm_isdst = -1;
    if (wanted.tm_year < 100 || wanted.tm_mon < 0 || wanted.tm_mon > 11 || wanted.tm_mday < 1 || wanted.tm_mday > 31 ||
        wanted.tm_hour > 23 || wanted.tm_min > 59 || wanted.tm_sec > 60)
        return sim_status::INVALID_PARAMETER;
    const std::time_t target = std::mktime(&wanted);
    if (target == std::time_t(-1)) return sim_status::INVALID_PARAMETER;
    r.controller->clockOffset += std::int64_t(target) - std::int64_t(controllerNow(s.model(), *r.controller));
    return 0;
}

std::uint32_t mfcDefaults(const Request& r, Bytes& record)
{
    record = buildMfcDefaults(*r.controller);
    return 0;
}

std::uint32_t pciInfo(const Request& r, Bytes& record)
{
    record = buildPciInfo(*r.controller);
    return 0;
}

// The first short read of the list must already carry a valid header.
std::uint32_t profiles(const Request& r, Bytes& record)
{
    record = buildProfileList(*r.controller, r.overclaim);
    return 0;
}

std::uint32_t mfcMfg(const Request& r, Bytes& record)
{
    record = buildMfcMfg(*r.controller);
    return 0;
}

// The region in mailbox byte 0; a region the controller does not have
// answers zeros, as an unprogrammed one would. A region whose checksum
// does not match is answered with its area all the same.
std::uint32_t vpdRegion(Simulator&, Request& r)
{
    const Controller& c = *r.controller;
    const std::vector<std::string>& serials = c.vpdSerials;
    answer(r, r.mailbox[0] < serials.size() ? buildVpdRegion(serials[r.mailbox[0]]) : Bytes(qx_vpd_region::SIZE, 0));
    const bool bad = std::find(c.vpdBadChecksum.begin(), c.vpdBadChecksum.end(), r.mailbox[0]) != c.vpdBadChecksum.end();
    return bad ? qx_vpd_region::BAD_CHECKSUM : 0;
}

std::uint32_t personality(const Request& r, Bytes& record)
{
    record = buildPersonality(*r.controller);
    return 0;
}

// Mailbox word 1: the profile asked for, which waits for the restart;
// asking for the one in use drops a pending choice.
std::uint32_t setProfile(Controller& c, std::uint16_t id)
{
    if (std::none_of(c.profiles.begin(), c.profiles.end(), [&](const Controller::Profile& p) { return p.id == id; }))
        return sim_status::INVALID_PARAMETER;
    if (id == c.currentProfile) {
        c.pendingProfile = qx_profile_list::NO_PENDING_PROFILE;
        return 0;
    }
    c.pendingProfile = id;
    return sim_status::OK_REBOOT_REQUIRED;
}

// Mailbox word 0: the personality asked for. A change is kept as pending
// until the controller restarts; asking for the one it runs drops it. The
// same command with data selects a profile.
std::uint32_t setPersonality(Simulator&, Request& r)
{
    Controller& c = *r.controller;
    if (r.length != 0) return setProfile(c, r.word(1));
    const std::uint16_t wanted = r.word(0);
    if (wanted == c.personality) {
        c.pendingPersonality = 0;
        return 0;
    }
    for (const auto& entry : c.personalityTargets)
        if (entry.first == c.personality && wanted <= 0xFF && (entry.second & wanted) != 0 &&
            (wanted & (wanted - 1)) == 0) {
            c.pendingPersonality = std::uint8_t(wanted);
            return sim_status::OK_REBOOT_REQUIRED;
        }
    return sim_status::INVALID_PARAMETER;
}

std::uint32_t factoryRepurpose(Simulator&, Request& r)
{
    r.controller->factoryRepurposePending = true;
    return sim_status::OK_REBOOT_REQUIRED;
}

std::uint32_t pciOemInfo(const Request& r, Bytes& record)
{
    record = buildPciOemInfo(*r.controller);
    return 0;
}

std::uint32_t driverVersion(const Request& r, Bytes& record)
{
    record.assign(qx_driver_version::SIZE, 0);
    putValue(record.data(), qx_driver_version::version, r.controller->driverVersion, Pad::Nul);
    applyPatches(record.data(), record.size(), r.controller->patches, record_name::DRIVER_VERSION);
    return 0;
}

std::uint32_t biosData(const Request& r, Bytes& record)
{
    record = buildBiosData(*r.controller);
    return 0;
}

std::uint32_t resetController(Simulator& s, Request& r)
{
    for (Drive& d : r.controller->drives) d.operations.clear();
    for (VirtualDrive& v : r.controller->virtualDrives) v.operations.clear();
    activatePendingFirmware(*r.controller);
    ctrlEvent(s, *r.controller, event_code::CONTROLLER_RESET, "Controller reset");
    return 0;
}

// Silencing stops a sounding alarm and a test sounds it briefly; the
// model keeps none sounding and counts both.
std::uint32_t silenceAlarm(Simulator&, Request& r)
{
    ++r.controller->alarmSilences;
    return 0;
}

std::uint32_t testAlarm(Simulator&, Request& r)
{
    ++r.controller->alarmTests;
    return 0;
}

}  // namespace

const std::vector<CommandRow>& controllerCommands()
{
    static const std::vector<CommandRow>& rows = *new std::vector<CommandRow>{
        read(GET_CTRL_INFO, controllerInfo).as(lib::CTRL_INFO).varies(),
        read(GET_CTRL_PROPS, controllerProperties).as(lib::CTRL_PROPS, param::propertiesSize),
        writeData(MODIFY_CTRL_PROPS, setControllerProperties).as(lib::CTRL_SET_PROPS, param::propertiesSize),
        read(GET_ALARM_STATE, alarmState).as(lib::CTRL_ALARM_STATE),
        write(ENABLE_ALARM, enableAlarm).as(lib::CTRL_ALARM_ENABLE),
        write(DISABLE_ALARM, disableAlarm).as(lib::CTRL_ALARM_DISABLE),
        write(SILENCE_ALARM, silenceAlarm).as(lib::CTRL_ALARM_SILENCE),
        write(TEST_ALARM, testAlarm),
        readBy(GET_CTRL_TIME, controllerTime),
        read(CTRL_CATALOGUED_0108_0201),
        writeData(SET_CTRL_TIME, setControllerTime),
        read(GET_CTRL_BIOS_DATA, biosData),
        read(CTRL_CATALOGUED_010C_0300),
        read(GET_HOST_INFO, hostInformation),
        read(GET_MFC_PAGE_0100),
        read(GET_MFC_PAGE_0101),
        read(GET_MFC_DEFAULTS, mfcDefaults).alsoIr(),
        read(GET_MFC_PAGE_0203),
        read(GET_CTRL_MFC_MFG, mfcMfg),
        read(GET_MFC_MFG2),
        readBy(GET_VPD_PAGE, vpdRegion),
        read(GET_CTRL_PCI_OEM_INFO, pciOemInfo),
        read(CTRL_CATALOGUED_0113_0200).alsoIr(),
        write(CTRL_LOCK_KEY_0500),
        read(CTRL_CACHE_CATALOGUED_0200),
        read(CTRL_CACHE_CATALOGUED_0400),
        write(START_CACHE_FLUSH),
        read(GET_CACHE_DETAILS),
        write(SET_CTRL_FACTORY_REPURPOSE, factoryRepurpose),
        read(GET_CTRL_PERSONALITY_INFO, personality),
        writeMaybeData(SET_CTRL_PERSONALITY_INFO, setPersonality),
        read(GET_CTRL_PROFILE_LIST, profiles).varies(),
        libraryRead(lib::CTRL_PCI_INFO, pciInfo),
        libraryRead(lib::CTRL_DRIVER_VERSION, driverVersion),
        libraryRead(lib::CTRL_PD_DISTRIBUTION),
        libraryWrite(lib::CTRL_RESET, resetController),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
