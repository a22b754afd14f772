// Controller commands of the older libraries: information and properties,
// alarm, clock, manufacturing and PCI data, patrol-read and
// consistency-check schedules, security keys, firmware flash, personality
// and profiles, certificates and configuration pages.

#include <cstring>
#include <ctime>

#include "ctlsim/Changes.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/qx/Parameters.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;

namespace {

std::uint32_t controllerInfo(const Request& r, Bytes& record)
{
    record = buildControllerInfo(*r.controller);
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
    if (wanted.tm_year < 100 || wanted.tm_mon < 0 || wanted.tm_mon > 11 || wanted.tm_mday < 1 ||
        wanted.tm_mday > 31 || wanted.tm_hour > 23 || wanted.tm_min > 59 || wanted.tm_sec > 60)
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

// Empty lists whose first short read must already carry a valid header.
std::uint32_t imageComponents(const Request&, Bytes& record)
{
    record.assign(qx_image_components::HEADER_SIZE, 0);
    put(record.data(), qx_image_components::totalSize, qx_image_components::HEADER_SIZE);
    return 0;
}

std::uint32_t profiles(const Request&, Bytes& record)
{
    record.assign(qx_profile_list::HEADER_SIZE, 0);
    put(record.data(), qx_profile_list::profileSize, qx_profile_list::PROFILE_SIZE);
    return 0;
}

std::uint32_t driverVersion(const Request&, Bytes& record)
{
    record.assign(112, 0);
    std::memcpy(record.data(), "sim-1.0", 7);
    return 0;
}

std::uint32_t configPage(Simulator&, Request& r)
{
    // The request is answered in place; nothing of it is changed.
    return r.data == nullptr && r.length ? sim_status::INVALID_PARAMETER : 0;
}

std::uint32_t resetController(Simulator& s, Request& r)
{
    for (Drive& d : r.controller->drives) d.operations.clear();
    for (VirtualDrive& v : r.controller->virtualDrives) v.operations.clear();
    ctrlEvent(s, *r.controller, event_code::CONTROLLER_RESET, "Controller reset");
    return 0;
}

// Silencing stops a sounding alarm; the model has none sounding.
std::uint32_t silenceAlarm(Simulator&, Request&) { return 0; }

}  // namespace

const std::vector<CommandRow>& controllerCommands()
{
    static const std::vector<CommandRow> rows = {
        read(0x01010000, controllerInfo).as(1, 0),
        read(0x01020100, controllerProperties).as(1, 1, param::propertiesSize),
        writeData(0x01020200, setControllerProperties).as(1, 2, param::propertiesSize),
        read(0x01030100, alarmState).as(1, 7),
        write(0x01030200, enableAlarm).as(1, 8),
        write(0x01030300, disableAlarm).as(1, 9),
        write(0x01030400, silenceAlarm).as(1, 10),
        write(0x01030500),  // test the alarm
        read(0x01070100).as(1, 14),  // patrol-read status
        read(0x01070200).as(1, 15),  // patrol-read properties
        writeData(0x01070300),  // set patrol-read properties
        write(0x01070400),  // start patrol read
        write(0x01070500),  // stop patrol read
        write(0x01070600),  // suspend or resume patrol read
        readBy(0x01080101, controllerTime),
        writeData(0x01080102, setControllerTime),
        read(0x010A0100),  // energy-pack TTY state
        read(0x010C0100),  // BIOS data
        read(0x010C0700),  // host information
        read(0x010E0201, mfcDefaults).alsoIr(),
        read(0x010E0301),  // manufacturing data
        read(0x010E0302),  // manufacturing data 2
        read(0x010E0384),  // VPD data
        read(0x010E0400),  // PCI OEM information
        writeData(0x010F0100),  // firmware flash: open
        writeData(0x010F0200),  // firmware flash: chunk
        write(0x010F0300),  // firmware flash: flash
        write(0x010F0400),  // firmware flash: close
        read(0x010F0500, imageComponents),
        read(0x01130200).alsoIr(),
        read(0x01140100),  // consistency-check schedule status
        read(0x01140200),  // consistency-check schedule properties
        writeData(0x01140300),  // set consistency-check schedule properties
        writeData(0x01150100),  // create the security key
        read(0x01150200),  // suggested security key
        read(0x01150301),  // lock key
        writeData(0x01150700),  // change the security key
        writeData(0x01150800),  // authenticate the security key
        write(0x01150900),  // delete the security key
        write(0x01170500),
        read(0x01170600),  // cache details
        write(0x01190700),  // factory repurpose
        read(0x011C0100),  // personality
        writeData(0x011C0200),  // set personality or profile
        read(0x011C0300, profiles),
        write(0x01300100, nullptr, Direction::Both),  // export a certificate request
        writeData(0x01300200),  // import a certificate
        writeData(0x01300300),  // manage a slot
        readWrite(0x01400100, configPage).alsoIr(),
        libraryWrite(1, 3),  // flash an image
        libraryRead(1, 11, pciInfo),
        libraryRead(1, 12),  // logical-drive distribution
        libraryRead(1, 19, driverVersion),
        libraryRead(1, 21),  // drive distribution
        libraryWrite(1, 26, resetController),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
