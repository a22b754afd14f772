// Physical-drive commands of the older libraries: the drive list, drive
// information and progress, state changes, rebuild, clear, copyback and
// erase, locate, missing drives and removal, and the SCSI, NVMe and
// maintenance passthroughs that reach a drive.

#include <algorithm>
#include <cstring>

#include "ctlsim/Builders.h"
#include "ctlsim/Changes.h"
#include "ctlsim/DiskLabels.h"
#include "ctlsim/Patches.h"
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

// The drive as its records show it: the source of a copyback shows the
// copy's progress as its destination does.
Drive shownDrive(const Controller& c, const Drive& d)
{
    Drive shown = d;
    if (shown.operations.count(PdOp::Copyback) != 0) return shown;
    for (const Drive& other : c.drives) {
        auto copy = other.operations.find(PdOp::Copyback);
        if (copy != other.operations.end() && other.copybackSource == d.deviceId)
            shown.operations[PdOp::Copyback] = copy->second;
    }
    return shown;
}

std::uint32_t driveInfo(const Request& r, Bytes& record)
{
    const Drive* d = drive(r, r.word(0));
    if (d == nullptr) return sim_status::INVALID_PARAMETER;
    record = buildPdInfo(*r.controller, shownDrive(*r.controller, *d));
    return 0;
}

std::uint32_t driveProgress(const Request& r, Bytes& record)
{
    const Drive* d = drive(r, r.word(0));
    if (d == nullptr) return sim_status::INVALID_PARAMETER;
    record = buildPdProgress(shownDrive(*r.controller, *d));
    return 0;
}

std::uint32_t setState(Simulator& s, Request& r)
{
    return onReferencedDrive(r, [&](Drive& d) -> std::uint32_t {
        const std::uint16_t to = r.word(2);
        // A drive that holds a foreign configuration keeps its state until
        // the configuration is imported or cleared, and one a running
        // operation writes until the operation ends.
        if (!mayChangeState(*r.controller, d, to)) return sim_status::DEVICE_STATE;
        if (to == pd_state::OFFLINE) stopOwnOperation(s, *r.controller, d);
        setDriveState(s, *r.controller, d, to, false);
        return 0;
    });
}

std::uint32_t startOp(Simulator& s, Request& r, PdOp op)
{
    return onReferencedDrive(r, [&](Drive& d) -> std::uint32_t {
        if (d.operations.count(op)) return sim_status::OPERATION_RUNNING;
        if (op == PdOp::Rebuild) {
            if (!isArrayMember(*r.controller, d.deviceId) ||
                (d.state != pd_state::OFFLINE && d.state != pd_state::FAILED))
                return sim_status::DEVICE_STATE;
        } else if (d.state != pd_state::UNCONFIGURED_GOOD || d.foreign) {
            // A clear, an erase or a sanitize leaves a foreign configuration
            // to its import or its clear.
            return sim_status::DEVICE_STATE;
        }
        startOperation(s, *r.controller, d, op);
        if (op == PdOp::Rebuild) setDriveState(s, *r.controller, d, pd_state::REBUILD, false);
        return 0;
    });
}

std::uint32_t stopOp(Simulator& s, Request& r, PdOp op)
{
    return onReferencedDrive(r, [&](Drive& d) -> std::uint32_t {
        if (!stopOperation(s, *r.controller, d, op)) return sim_status::DEVICE_STATE;
        if (op == PdOp::Rebuild) setDriveState(s, *r.controller, d, pd_state::OFFLINE, false);
        return 0;
    });
}

// The destination of the copyback a source drive is copied by, or the
// drive itself.
Drive& copybackHolder(Controller& c, Drive& d)
{
    if (d.operations.count(PdOp::Copyback) != 0) return d;
    for (Drive& other : c.drives)
        if (other.operations.count(PdOp::Copyback) != 0 && other.copybackSource == d.deviceId) return other;
    return d;
}

std::uint32_t pauseOp(Simulator& s, Request& r, PdOp op)
{
    return onReferencedDrive(r, [&](Drive& d) {
        const std::uint32_t status =
            pauseOperation(s, r, op == PdOp::Copyback ? copybackHolder(*r.controller, d) : d, op);
        // Either drive of a copyback pair shows the pause.
        if (status == 0 && op == PdOp::Copyback)
            pdEvent(s, *r.controller, d, event_code::PD_STATE, event_args::PD_STATE, d.state, d.state, 0,
                    "Copyback paused or resumed on " + pdName(d));
        return status;
    });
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

constexpr std::uint8_t INQUIRY = 0x12, LOG_SENSE = 0x4D, READ_10 = 0x28, REPORT_LUNS = 0xA0, ATA_PASS_THROUGH_12 = 0xA1;
constexpr std::uint8_t VPD_SUPPORTED_PAGES = 0x00, VPD_SERIAL_NUMBER = 0x80;

// SCSI passthrough: standard INQUIRY, the VPD pages 0x00 and 0x80, the
// temperature log page, REPORT LUNS, ATA IDENTIFY and READ(10) of a drive
// are answered from the model, READ(10) of a logical drive too, and
// RECEIVE DIAGNOSTIC RESULTS of an enclosure; every other command reads zeros.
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
    auto readBlocks = [&](const std::string& label, std::uint64_t size, std::uint32_t blockSize) {
        const std::uint32_t first = std::uint32_t(command[2]) << 24 | std::uint32_t(command[3]) << 16 |
                                    std::uint32_t(command[4]) << 8 | command[5];
        const std::uint32_t count = std::uint32_t(command[7]) << 8 | command[8];
        if (first + std::uint64_t(count) > size) return sim_status::INVALID_PARAMETER;
        const Bytes blocks = diskBlocks(label, size, blockSize, first, count);
        std::memcpy(out, blocks.data(), std::min<std::size_t>(blocks.size(), room));
        return std::uint32_t(0);
    };
    if (get(frame, kind) == 0) {
        const VirtualDrive* v = id < 256 ? r.controller->virtualDrive(std::uint8_t(id)) : nullptr;
        if (v == nullptr) return sim_status::INVALID_PARAMETER;
        if (command[0] != 0x28) return 0;
        const Bytes info = buildLdInfo(*r.controller, *v);
        return readBlocks(v->label, get(info.data(), qx_ld_info::blocks), 512);
    }
    if (command[0] == ses_page::RECEIVE_DIAGNOSTIC_RESULTS) {
        // Enclosures answer their SES pages, as many bytes as were asked for.
        const Enclosure* e = r.controller->enclosure(id);
        Bytes page;
        if (e == nullptr || !buildSesPage(*r.controller, *e, (command[1] & 1) ? command[2] : 0, page))
            return sim_status::INVALID_PARAMETER;
        const std::uint32_t asked = std::uint32_t(command[3]) << 8 | command[4];
        std::memcpy(out, page.data(), std::min<std::size_t>({page.size(), room, asked}));
        return 0;
    }
    const Drive* d = r.controller->drive(id);
    if (d == nullptr || !d->present) return sim_status::INVALID_PARAMETER;
    Bytes reply(96, 0);
    if (command[0] == READ_10) {
        return readBlocks(d->label, d->coercedBlocks(), d->blockSize);
    } else if (command[0] == REPORT_LUNS) {
        reply[3] = 8;  // one LUN, LUN 0
    } else if (command[0] == ATA_PASS_THROUGH_12) {
        // IDENTIFY DEVICE: serial (words 10-19), firmware revision (23-26)
        // and model (27-46), blank-padded, two characters a word with the
        // first in the word's high byte.
        reply.assign(512, 0);
        auto words = [&](unsigned first, unsigned count, const std::string& text) {
            for (unsigned i = 0; i < 2 * count; ++i) {
                const char c = i < text.size() ? text[i] : ' ';
                reply[2 * first + (i ^ 1)] = static_cast<unsigned char>(c);
            }
        };
        words(10, 10, d->serial);
        words(23, 4, d->firmware);
        words(27, 20, d->product);
    } else if (command[0] == LOG_SENSE && (command[2] & 0x3F) == log_sense_temperature::PAGE_CODE) {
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

// --- the drive's own changes -------------------------------------------------

std::uint32_t markMissing(Simulator& s, Request& r)
{
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    if (d == nullptr) return status;
    if (!isArrayMember(*r.controller, d->deviceId) || d->state == pd_state::ONLINE) return sim_status::DEVICE_STATE;
    d->missing = true;
    ++d->sequence;
    pdEvent(s, *r.controller, *d, event_code::PD_STATE, event_args::PD_STATE, d->state, d->state, 1,
            "Marked missing " + pdName(*d));
    return 0;
}

// The drive of word 0 takes the place `row` of array word 2 that a missing
// drive left, and waits for its rebuild.
std::uint32_t replaceMissing(Simulator& s, Request& r)
{
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    if (d == nullptr) return status;
    Controller& c = *r.controller;
    Array* a = c.array(r.word(2));
    const unsigned row = r.mailbox[6];
    if (a == nullptr || row >= a->drives.size()) return sim_status::INVALID_PARAMETER;
    Drive* gone = c.drive(a->drives[row]);
    if (gone == nullptr) return sim_status::INVALID_PARAMETER;
    if (!gone->missing || dataFit(c, *d, nullptr, 0) != DataFit::FITS) return sim_status::DEVICE_STATE;
    // The drive takes the missing member's place: of the members' kind, as large.
    for (std::uint16_t id : a->drives) {
        const Drive* member = c.drive(id);
        if (member != nullptr && !member->missing &&
            dataFit(c, *d, member, c.perDriveBlocks(*a)) != DataFit::FITS)
            return sim_status::INVALID_CONFIGURATION;
    }
    a->drives[row] = d->deviceId;
    gone->missing = false;
    setDriveState(s, c, *gone, pd_state::UNCONFIGURED_BAD, false);
    // It holds none of the array's data until its rebuild completes.
    d->rebuildUnfinished = true;
    setDriveState(s, c, *d, pd_state::OFFLINE, false);
    return 0;
}

std::uint32_t removal(Simulator& s, Request& r, bool prepared)
{
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    if (d == nullptr) return status;
    if (prepared && d->removalPrepared) return sim_status::REMOVAL_READY;
    if (d->removalPrepared == prepared || isArrayMember(*r.controller, d->deviceId)) return sim_status::DEVICE_STATE;
    d->removalPrepared = prepared;
    d->powerState = prepared ? 1 : 0;
    ++d->sequence;
    pdEvent(s, *r.controller, *d, event_code::PD_STATE, event_args::PD_STATE, d->state, d->state, 0,
            (prepared ? "Prepared for removal " : "Removal undone ") + pdName(*d));
    return 0;
}
std::uint32_t prepareRemoval(Simulator& s, Request& r) { return removal(s, r, true); }
std::uint32_t undoRemoval(Simulator& s, Request& r) { return removal(s, r, false); }

// Copyback: the destination (word 0) takes the source's (words 2 and 3)
// place in its array when the copy completes.
std::uint32_t startCopyback(Simulator& s, Request& r)
{
    std::uint32_t status = 0;
    Drive* destination = referencedDrive(r, status);
    if (destination == nullptr) return status;
    Request source = r;
    source.setWord(0, r.word(2));
    source.setWord(1, r.word(3));
    Drive* from = referencedDrive(source, status);
    if (from == nullptr) return status;
    Controller& c = *r.controller;
    std::uint16_t ref = 0;
    if (!isArrayMember(c, from->deviceId, &ref) || from->state != pd_state::ONLINE ||
        dataFit(c, *destination, nullptr, 0) != DataFit::FITS)
        return destination->operations.count(PdOp::Copyback) ? sim_status::OPERATION_RUNNING : sim_status::DEVICE_STATE;
    // The copy takes the source's place: of the members' kind, as large.
    if (const Array* a = c.array(ref))
        for (std::uint16_t id : a->drives)
            if (const Drive* member = c.drive(id))
                if (dataFit(c, *destination, member, c.perDriveBlocks(*a)) != DataFit::FITS)
                    return sim_status::INVALID_CONFIGURATION;
    destination->copybackSource = from->deviceId;
    startOperation(s, c, *destination, PdOp::Copyback);
    setDriveState(s, c, *destination, pd_state::COPYBACK, false);
    // The source's record now names its partner.
    pdEvent(s, c, *from, event_code::PD_STATE, event_args::PD_STATE, from->state, from->state, 0,
            "Copyback started from " + pdName(*from));
    return 0;
}
std::uint32_t stopCopyback(Simulator& s, Request& r)
{
    std::uint32_t status = 0;
    Drive* named = referencedDrive(r, status);
    if (named == nullptr) return status;
    // Either drive of the pair stops it.
    Drive* d = &copybackHolder(*r.controller, *named);
    if (!stopOperation(s, *r.controller, *d, PdOp::Copyback)) return sim_status::DEVICE_STATE;
    if (Drive* from = r.controller->drive(d->copybackSource))
        pdEvent(s, *r.controller, *from, event_code::PD_STATE, event_args::PD_STATE, from->state, from->state, 0,
                "Copyback stopped from " + pdName(*from));
    d->copybackSource = 0xFFFF;
    setDriveState(s, *r.controller, *d, pd_state::UNCONFIGURED_GOOD, false);
    return 0;
}

// Erase (mailbox byte 4 the mode; bit 6 set: a sanitize) runs on a free drive.
std::uint32_t startErase(Simulator& s, Request& r)
{
    constexpr std::uint8_t SANITIZE = 0x40;
    return startOp(s, r, (r.mailbox[4] & SANITIZE) != 0 ? PdOp::Sanitize : PdOp::Erase);
}
std::uint32_t startSanitize(Simulator& s, Request& r) { return startOp(s, r, PdOp::Sanitize); }
std::uint32_t stopErase(Simulator& s, Request& r)
{
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    if (d == nullptr) return status;
    return stopOperation(s, *r.controller, *d, PdOp::Erase) || stopOperation(s, *r.controller, *d, PdOp::Sanitize)
               ? 0
               : sim_status::DEVICE_STATE;
}

// Commands the model keeps nothing of: they need a drive that is there.
std::uint32_t referencedOnly(Simulator&, Request& r)
{
    std::uint32_t status = 0;
    return referencedDrive(r, status) == nullptr ? status : 0;
}
// A JBOD drive is secured; one that can encrypt itself is put under the
// controller's key.
std::uint32_t secureJbod(Simulator&, Request& r)
{
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    if (d == nullptr) return status;
    if (d->state != pd_state::JBOD) return sim_status::DEVICE_STATE;
    if (d->security == Drive::Security::Capable) {
        d->security = Drive::Security::Enabled;
        ++d->sequence;
    }
    return 0;
}
std::uint32_t formatDrive(Simulator&, Request& r)
{
    const Drive* d = presentDrive(r, std::uint16_t(get(r.packet, vx_packet::word8)));
    if (d == nullptr) return sim_status::INVALID_PARAMETER;
    return d->state == pd_state::UNCONFIGURED_GOOD ? 0 : sim_status::DEVICE_STATE;
}

// The SMART summary of a drive that answers SMART: its remaining life
// from its wear, serviceable, no temperature warning. Other drives read
// zeros. A test sets the temperature thresholds and flags by patching.
std::uint32_t smartInfo(const Request& r, Bytes& record)
{
    const Drive* d = drive(r, r.word(0));
    if (d == nullptr) return sim_status::INVALID_PARAMETER;
    namespace sm = qx_pd_smart;
    record.assign(sm::SIZE, 0);
    if (d->smart) {
        put(record.data(), sm::lifeCurve, 1);
        put(record.data(), sm::lifeRemaining, d->percentUsed < 100 ? 100 - d->percentUsed : 0);
        put(record.data(), sm::lifeWarning, 10);
        put(record.data(), sm::lifeError, 5);
        put(record.data(), sm::serviceable, 1);
    }
    applyPatches(record.data(), record.size(), d->patches, record_name::PD_SMART);
    return 0;
}

// The drives of the logical drives a drive belongs to (2/16), device id at 8.
std::uint32_t ldsOfDrive(const Request& r, Bytes& record)
{
    const std::uint16_t id = std::uint16_t(get(r.packet, vx_packet::word8));
    if (drive(r, id) == nullptr) return sim_status::INVALID_PARAMETER;
    record.assign(records::pass_through_sizes::LD_OF_PD, 0);
    std::uint16_t ref = 0;
    if (!isArrayMember(*r.controller, id, &ref)) return 0;
    std::uint32_t n = 0;
    for (const VirtualDrive& v : r.controller->virtualDrives)
        if (std::find(v.arrays.begin(), v.arrays.end(), ref) != v.arrays.end() && 4 + n < record.size())
            record[4 + n++] = v.targetId;
    put(record.data(), u32(0, "count"), n);
    return 0;
}

// The NVMe frame keeps its request; the identify data area receives the
// drive's Identify Controller answer.
std::uint32_t nvme(Simulator&, Request& r)
{
    namespace frame = nvme_frame;
    if (r.data == nullptr || r.length < frame::ANSWER_OFFSET) return sim_status::INVALID_PARAMETER;
    unsigned char* answer = r.data + frame::ANSWER_OFFSET;
    const std::uint32_t room = r.length - frame::ANSWER_OFFSET;
    std::memset(answer, 0, room);
    const Drive* d = drive(r, std::uint16_t(get(r.data, frame::deviceId)));
    if (d == nullptr) return sim_status::INVALID_PARAMETER;
    if (room < frame::firmwareRevision.end()) return 0;
    put(answer, frame::vendorId, r.controller->vendorId);
    auto text = [&](const Field& f, const std::string& value) {
        std::memset(answer + f.offset, ' ', f.width);
        std::memcpy(answer + f.offset, value.data(), std::min<std::size_t>(value.size(), f.width));
    };
    text(frame::serialNumber, d->serial);
    text(frame::modelNumber, d->product);
    text(frame::firmwareRevision, d->revision);
    return 0;
}

}  // namespace

const std::vector<CommandRow>& driveCommands()
{
    static const std::vector<CommandRow>& rows = *new std::vector<CommandRow>{
        read(GET_PD_LIST, driveList).as(lib::CTRL_PD_LIST).varies(),
        read(PD_CATALOGUED_0101),
        read(GET_PD_INFO, driveInfo).as(lib::PD_INFO, param::deviceAt8).varies(),
        read(GET_PD_SMART_INFO, smartInfo).sized(32),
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
        write(MARK_PD_MISSING, markMissing).as(lib::PD_MARK_MISSING, param::driveRef),
        write(REPLACE_MISSING_PD, replaceMissing),
        write(PREPARE_PD_REMOVAL, prepareRemoval).as(lib::PD_PREPARE_REMOVAL, param::driveRef),
        write(UNDO_PD_REMOVAL, undoRemoval).as(lib::PD_UNDO_REMOVAL, param::driveRef),
        read(GET_PD_POWER_STATE),
        read(PD_CATALOGUED_0A01),
        write(START_COPYBACK, startCopyback),
        write(STOP_COPYBACK, stopCopyback),
        write(START_PD_ERASE_RECOVERY, referencedOnly),
        write(START_PD_ERASE_REPROVISION, referencedOnly),
        write(SECURE_JBOD_PD, secureJbod),
        read(PD_CATALOGUED_0D01),
        write(PAUSE_RESUME_REBUILD, pauseRebuild),
        write(PAUSE_RESUME_COPYBACK, pauseCopyback),
        write(START_PD_ERASE, startErase),
        write(STOP_PD_ERASE, stopErase),
        write(START_PD_SANITIZE, startSanitize),
        libraryRead(lib::PD_LDS, ldsOfDrive),
        libraryReadBy(lib::PASSTHRU_SCSI, scsi),
        libraryReadBy(lib::PASSTHRU_NVME, nvme),
        libraryWrite(lib::FORMAT_PD, formatDrive),
        libraryRead(lib::DD_INFO),
        libraryRead(lib::SSD_INFO),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
