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
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    if (d == nullptr) return status;
    const std::uint16_t to = r.word(2);
    if (!allowedChange(d->state, to, isArrayMember(*r.controller, d->deviceId))) return sim_status::WRONG_STATE;
    setDriveState(s, *r.controller, *d, to, false);
    return 0;
}

std::uint32_t startOp(Simulator& s, Request& r, PdOp op)
{
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    if (d == nullptr) return status;
    if (d->operations.count(op)) return sim_status::WRONG_STATE;
    if (op == PdOp::Rebuild) {
        if (!isArrayMember(*r.controller, d->deviceId) ||
            (d->state != pd_state::OFFLINE && d->state != pd_state::FAILED))
            return sim_status::WRONG_STATE;
    } else if (d->state != pd_state::UNCONFIGURED_GOOD) {
        return sim_status::WRONG_STATE;
    }
    startOperation(s, *r.controller, *d, op);
    if (op == PdOp::Rebuild) setDriveState(s, *r.controller, *d, pd_state::REBUILD, false);
    return 0;
}

std::uint32_t stopOp(Simulator& s, Request& r, PdOp op)
{
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    if (d == nullptr) return status;
    if (!stopOperation(s, *r.controller, *d, op)) return sim_status::WRONG_STATE;
    if (op == PdOp::Rebuild) setDriveState(s, *r.controller, *d, pd_state::OFFLINE, false);
    return 0;
}

std::uint32_t pauseOp(Simulator& s, Request& r, PdOp op)
{
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    if (d == nullptr) return status;
    return pauseOperation(s, r, *d, op);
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
    if (command[0] == 0x4D && (command[2] & 0x3F) == 0x0D) {
        // The temperature log page; ATA drives answer in the layout the
        // command layer parses for them (0x2F at 0, the value at 10).
        if (d->interface == "SATA") {
            reply[0] = 0x2F;
            reply[10] = d->temperature;
        } else {
            reply[0] = 0x0D;
            reply[3] = 12;
            reply[6] = 0x03;
            reply[7] = 2;
            reply[9] = d->temperature;
        }
    } else if (command[0] != 0x12) {
        return 0;
    } else if ((command[1] & 1) == 0) {
        reply[4] = 91;  // additional length
        reply[2] = 6;   // SPC-4
        std::memset(reply.data() + 8, ' ', 28);
        std::memcpy(reply.data() + 8, d->vendor.data(), std::min<std::size_t>(d->vendor.size(), 8));
        std::memcpy(reply.data() + 16, d->product.data(), std::min<std::size_t>(d->product.size(), 16));
        std::memcpy(reply.data() + 32, d->revision.data(), std::min<std::size_t>(d->revision.size(), 4));
    } else if (command[2] == 0x00) {
        reply[3] = 2;
        reply[5] = 0x80;
    } else if (command[2] == 0x80) {
        const std::size_t n = std::min<std::size_t>(d->serial.size(), 60);
        reply[1] = 0x80;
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
        read(0x02010000, driveList).as(1, 4),
        read(0x02020000, driveInfo).as(2, 0, param::deviceAt8),
        read(0x02020100),  // SMART data
        write(0x02030100, setState).as(2, 19, param::stateAt16),
        write(0x02030100, setState).alsoAs(2, 1, param::stateOnline),
        write(0x02030100, setState).alsoAs(2, 2, param::stateOffline),
        write(0x02040100, startRebuild).as(2, 5, param::driveRef),
        write(0x02040200, stopRebuild).as(2, 6, param::driveRef),
        write(0x02050100, startClear).as(2, 17, param::driveRef),
        write(0x02050200, stopClear).as(2, 18, param::driveRef),
        read(0x02060000, driveProgress).as(2, 7, param::deviceAt8),
        write(0x02070100, startLocate).as(2, 8, param::driveRef),
        write(0x02070200, stopLocate).as(2, 9, param::deviceAt8),
        write(0x02080100),  // mark missing
        write(0x02080200),  // replace a missing drive
        write(0x02090100),  // prepare removal
        write(0x02090200),  // undo prepared removal
        read(0x020A0000),
        read(0x020A0100),
        write(0x020B0100),  // start copyback
        write(0x020B0200),  // stop copyback
        write(0x020C0100),  // erase: recovery
        write(0x020C0300),  // erase: reprovision
        write(0x020C0500),  // secure JBOD
        read(0x020D0100),
        write(0x020E0100, pauseRebuild),
        write(0x020E0200, pauseCopyback),
        write(0x020F0100),  // start erase
        write(0x020F0200),  // stop erase
        read(0x020F0300),
        libraryWrite(2, 4),   // mark missing
        libraryWrite(2, 14),  // prepare removal
        libraryWrite(2, 15),  // undo prepared removal
        libraryRead(2, 16),   // logical drives of a drive
        libraryReadBy(6, 0, scsi),
        libraryReadBy(6, 4, nvme),
        libraryWrite(10, 0),  // format a drive
        libraryRead(10, 2),   // disk-drive information
        libraryRead(10, 3),   // SSD information
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
