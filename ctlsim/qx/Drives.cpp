// Physical-drive commands of the older libraries: the drive list, drive
// information and progress, state changes, rebuild, clear, copyback and
// erase, locate, missing drives and removal, and the SCSI, NVMe and
// maintenance passthroughs that reach a drive.

#include <algorithm>
#include <cstring>

#include "ctlsim/Changes.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/qx/Parameters.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;
using namespace opcodes;

namespace {

const Drive* drive(const Request& r, std::uint16_t deviceId)
{
    const Drive* d = r.controller->drive(deviceId);
    return d != nullptr && d->present ? d : nullptr;
}

std::uint32_t driveList(const Request& r, Bytes& record)
{
    record = buildPdList(*r.controller, r.overclaim);
    return 0;
}

std::uint32_t driveInfo(const Request& r, Bytes& record)
{
    const Drive* d = drive(r, r.word(0));
    if (d == nullptr) return sim_status::INVALID_PARAMETER;
    record = buildPdInfo(*r.controller, *d);
    return 0;
}

std::uint32_t driveProgress(const Request& r, Bytes& record)
{
    const Drive* d = drive(r, r.word(0));
    if (d == nullptr) return sim_status::INVALID_PARAMETER;
    record = buildPdProgress(*d);
    return 0;
}

// The state changes a controller allows by request.
bool allowedChange(std::uint16_t from, std::uint16_t to, bool inArray)
{
    using namespace pd_state;
    return (to == ONLINE && inArray && (from == OFFLINE || from == FAILED)) || (to == OFFLINE && from == ONLINE) ||
           (to == FAILED && (from == ONLINE || from == OFFLINE)) ||
           (to == UNCONFIGURED_GOOD && !inArray && (from == UNCONFIGURED_BAD || from == JBOD)) ||
           (to == UNCONFIGURED_BAD && from == UNCONFIGURED_GOOD) || (to == JBOD && from == UNCONFIGURED_GOOD);
}

std::uint32_t setState(Simulator& s, Request& r)
{
    return onReferencedDrive(r, [&](Drive& d) -> std::uint32_t {
        const std::uint16_t to = r.word(2);
        if (!allowedChange(d.state, to, isArrayMember(*r.controller, d.deviceId))) return sim_status::WRONG_STATE;
        setDriveState(s, *r.controller, d, to, false);
        return 0;
    });
}

std::uint32_t startOp(Simulator& s, Request& r, PdOp op)
{
    return onReferencedDrive(r, [&](Drive& d) -> std::uint32_t {
        if (d.operations.count(op)) return sim_status::WRONG_STATE;
        if (op == PdOp::Rebuild) {
            if (!isArrayMember(*r.controller, d.deviceId) ||
                (d.state != pd_state::OFFLINE && d.state != pd_state::FAILED))
                return sim_status::WRONG_STATE;
        } else if (d.state != pd_state::UNCONFIGURED_GOOD) {
            return sim_status::WRONG_STATE;
        }
        startOperation(s, *r.controller, d, op);
        if (op == PdOp::Rebuild) setDriveState(s, *r.controller, d, pd_state::REBUILD, false);
        return 0;
    });
}

std::uint32_t stopOp(Simulator& s, Request& r, PdOp op)
{
    return onReferencedDrive(r, [&](Drive& d) -> std::uint32_t {
        if (!stopOperation(s, *r.controller, d, op)) return sim_status::WRONG_STATE;
        if (op == PdOp::Rebuild) setDriveState(s, *r.controller, d, pd_state::OFFLINE, false);
        return 0;
    });
}

std::uint32_t pauseOp(Simulator& s, Request& r, PdOp op)
{
    return onReferencedDrive(r, [&](Drive& d) { return pauseOperation(s, r, d, op); });
}

std::uint32_t startRebuild(Simulator& s, Request& r) { return startOp(s, r, PdOp::Rebuild); }
std::uint32_t stopRebuild(Simulator& s, Request& r) { return stopOp(s, r, PdOp::Rebuild); }
std::uint32_t startClear(Simulator& s, Request& r) { return startOp(s, r, PdOp::Clear); }
std::uint32_t stopClear(Simulator& s, Request& r) { return stopOp(s, r, PdOp::Clear); }
std::uint32_t pauseRebuild(Simulator& s, Request& r) { return pauseOp(s, r, PdOp::Rebuild); }
std::uint32_t pauseCopyback(Simulator& s, Request& r) { return pauseOp(s, r, PdOp::Copyback); }

std::uint32_t locate(Request& r, bool on)
{
    Drive* d = presentDrive(r, r.word(0));
    if (d == nullptr) return sim_status::INVALID_PARAMETER;
    d->locate = on;
    return 0;
}
std::uint32_t startLocate(Simulator&, Request& r) { return locate(r, true); }
std::uint32_t stopLocate(Simulator&, Request& r) { return locate(r, false); }

constexpr std::uint8_t INQUIRY = 0x12, LOG_SENSE = 0x4D;
constexpr std::uint8_t VPD_SUPPORTED_PAGES = 0x00, VPD_SERIAL_NUMBER = 0x80;

// SCSI passthrough: standard INQUIRY, the VPD pages 0x00 and 0x80 and the
// temperature log page of a drive are answered from the model; every other
// command reads zeros.
std::uint32_t scsi(Simulator&, Request& r)
{
    using namespace scsi_frame;
    unsigned char* frame = r.data;
    if (frame == nullptr || r.length < HEADER_SIZE) return sim_status::INVALID_PARAMETER;
    const std::uint32_t room =
        std::min<std::uint32_t>(std::uint32_t(get(frame, transferLength)), r.length - HEADER_SIZE);
    unsigned char* out = frame + HEADER_SIZE;
    std::memset(out, 0, room);
    const std::uint16_t id = std::uint16_t(get(frame, target));
    const unsigned char* command = frame + cdb.offset;
    if (get(frame, kind) == 0)
        return id < 256 && r.controller->virtualDrive(std::uint8_t(id)) != nullptr ? 0 : sim_status::INVALID_PARAMETER;
    const Drive* d = r.controller->drive(id);
    if (d == nullptr || !d->present) return sim_status::INVALID_PARAMETER;
    Bytes reply(96, 0);
    if (command[0] == LOG_SENSE && (command[2] & 0x3F) == log_sense_temperature::PAGE_CODE) {
        // ATA drives answer in the layout the command layer parses for them.
        if (d->interface == "SATA") {
            put(reply.data(), log_sense_temperature::pageCode, 0x2F);
            put(reply.data(), log_sense_temperature::temperature, d->temperature);
        } else {
            using namespace log_sense_temperature_scsi;
            put(reply.data(), pageCode, log_sense_temperature::PAGE_CODE);
            put(reply.data(), pageLength, 12);
            put(reply.data(), parameterControl, 0x03);
            put(reply.data(), parameterLength, 2);
            put(reply.data(), temperature, d->temperature);
        }
    } else if (command[0] != INQUIRY) {
        return 0;
    } else if ((command[1] & 1) == 0) {
        reply[2] = 6;   // SPC-4
        reply[4] = 91;  // additional length
        putValue(reply.data(), scsi_inquiry::vendorId, d->vendor, Pad::Blank);
        putValue(reply.data(), scsi_inquiry::productId, d->product, Pad::Blank);
        putValue(reply.data(), scsi_inquiry::productRevision, d->revision, Pad::Blank);
    } else if (command[2] == VPD_SUPPORTED_PAGES) {
        reply[3] = 2;
        reply[5] = VPD_SERIAL_NUMBER;
    } else if (command[2] == VPD_SERIAL_NUMBER) {
        const std::size_t n = std::min<std::size_t>(d->serial.size(), 60);
        reply[1] = VPD_SERIAL_NUMBER;
        reply[3] = std::uint8_t(n);
        std::memcpy(reply.data() + 4, d->serial.data(), n);
    } else {
        return sim_status::INVALID_PARAMETER;
    }
    std::memcpy(out, reply.data(), std::min<std::size_t>(reply.size(), room));
    return 0;
}

// The NVMe frame keeps its request; only the identify data area is zeroed.
std::uint32_t nvme(Simulator&, Request& r)
{
    constexpr std::uint32_t ANSWER_AT = 228;
    if (r.data == nullptr || r.length < ANSWER_AT) return sim_status::INVALID_PARAMETER;
    std::memset(r.data + ANSWER_AT, 0, r.length - ANSWER_AT);
    return 0;
}

}  // namespace

const std::vector<CommandRow>& driveCommands()
{
    static const std::vector<CommandRow> rows = {
        read(GET_PD_LIST, driveList).as(lib::CTRL_PD_LIST),
        read(PD_CATALOGUED_0101),
        read(GET_PD_INFO, driveInfo).as(lib::PD_INFO, param::deviceAt8),
        read(GET_PD_SMART_INFO),
        write(SET_PD_STATE, setState).as(lib::PD_SET_STATE, param::stateAt16),
        write(SET_PD_STATE, setState).alsoAs(lib::PD_STATE_18, param::stateOnline),
        write(SET_PD_STATE, setState).alsoAs(lib::PD_STATE_10, param::stateOffline),
        write(START_REBUILD, startRebuild).as(lib::PD_REBUILD_START, param::driveRef),
        write(STOP_REBUILD, stopRebuild).as(lib::PD_REBUILD_STOP, param::driveRef),
        write(START_PD_CLEAR, startClear).as(lib::PD_CLEAR_START, param::driveRef),
        write(STOP_PD_CLEAR, stopClear).as(lib::PD_CLEAR_STOP, param::driveRef),
        read(GET_PD_PROGRESS, driveProgress).as(lib::PD_PROGRESS, param::deviceAt8),
        write(START_PD_LOCATE, startLocate).as(lib::PD_LOCATE_START, param::driveRef),
        write(STOP_PD_LOCATE, stopLocate).as(lib::PD_LOCATE_STOP, param::deviceAt8),
        write(MARK_PD_MISSING),
        write(REPLACE_MISSING_PD),
        write(PREPARE_PD_REMOVAL),
        write(UNDO_PD_REMOVAL),
        read(GET_PD_POWER_STATE),
        read(PD_CATALOGUED_0A01),
        write(START_COPYBACK),
        write(STOP_COPYBACK),
        write(START_PD_ERASE_RECOVERY),
        write(START_PD_ERASE_REPROVISION),
        write(SECURE_JBOD_PD),
        read(PD_CATALOGUED_0D01),
        write(PAUSE_RESUME_REBUILD, pauseRebuild),
        write(PAUSE_RESUME_COPYBACK, pauseCopyback),
        write(START_PD_ERASE),
        write(STOP_PD_ERASE),
        write(START_PD_SANITIZE),
        libraryWrite(lib::PD_MARK_MISSING),
        libraryWrite(lib::PD_PREPARE_REMOVAL),
        libraryWrite(lib::PD_UNDO_REMOVAL),
        libraryRead(lib::PD_LDS),
        libraryReadBy(lib::PASSTHRU_SCSI, scsi),
        libraryReadBy(lib::PASSTHRU_NVME, nvme),
        libraryWrite(lib::FORMAT_PD),
        libraryWrite(lib::FORMAT_LD),
        libraryRead(lib::DD_INFO),
        libraryRead(lib::SSD_INFO),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
