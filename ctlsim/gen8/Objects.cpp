// The helpers of the Gen8 command families (see Objects.h), the Gen8
// state each controller keeps, and the Gen8 numbering of the background
// operations' events.

#include "ctlsim/gen8/Objects.h"

#include <algorithm>
#include <cstring>

#include "ctlsim/Changes.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;

namespace {
// Added to the controller's Gen8 id to form its reference: id 2 gives 0x1002.
constexpr std::uint32_t CONTROLLER_REFERENCE_BASE = 0x1000;
// The argument types of an event of the controller and of one logical drive.
constexpr std::uint8_t CONTROLLER_ARGUMENT = 0, LOGICAL_DRIVE_ARGUMENT = 18;

// Reads up to four bytes at an offset of the request frame. A missing frame or a field reaching
// past its end reads as 0, so callers cannot tell these from a real zero.
std::uint32_t frameAt(const Gen8Request& r, std::uint32_t at, std::uint32_t width)
{
    const unsigned char* frame = requestFrame(r);
    if (frame == nullptr || at + width > vx8_request_frame::SIZE) return 0;
    std::uint32_t value = 0;
    // The copy allows any alignment. A narrower field fills the first bytes of `value`, which on a
    // little-endian host are the low ones, so the rest stays zero.
    std::memcpy(&value, frame + at, width);
    return value;
}

// Gen8 codes of each operation: start, progress, pause, resume, done, stopped.
struct Gen8OpCodes {
    // A code of 0 means that the operation has no Gen8 event of that kind, and lookUp then finds
    // no translation.
    std::uint32_t codes[6];
};
// The rows must stand in the order of PdOp, because lookUp turns the row's index into the
// enumerator.
const Gen8OpCodes PD_CODES[] = {
    {{326, 331, 327, 328, 329, 330}},  // rebuild
    {{321, 322, 0, 0, 323, 323}},      // patrol read
    {{314, 316, 0, 0, 315, 317}},      // clear
    {{443, 446, 444, 445, 447, 448}},  // copyback
    {{522, 524, 0, 0, 523, 525}},      // erase
    {{623, 624, 0, 0, 625, 626}},      // sanitize
};
// The same holds here for LdOp: a new operation needs its row at the position of its enumerator.
const Gen8OpCodes LD_CODES[] = {
    {{288, 297, 290, 291, 292, 293}},  // consistency check
    {{286, 285, 280, 281, 282, 283}},  // background initialisation
    {{299, 301, 0, 0, 300, 302}},      // initialisation
    {{306, 309, 0, 0, 307, 308}},      // reconstruction
    {{527, 529, 0, 0, 528, 530}},      // erase
};

// Searches the operations' older codes for the given one and takes the Gen8 code at the same row
// and column. If nothing matches, both outputs are left untouched.
template <typename Op, std::size_t N>
bool lookUp(std::uint32_t older, const Gen8OpCodes (&table)[N], std::uint32_t& gen8, bool& progress)
{
    for (std::size_t i = 0; i < N; ++i) {
        const OpEvents& e = events(static_cast<Op>(i));
        // The order must be that of Gen8OpCodes, as one index serves both arrays.
        const std::uint32_t olderCodes[6] = {e.start, e.progress, e.pause, e.resume, e.done, e.stopped};
        for (int k = 0; k < 6; ++k)
            if (olderCodes[k] == older && olderCodes[k] != 0 && table[i].codes[k] != 0) {
                gen8 = table[i].codes[k];
                // Column 1 holds the progress codes in both arrays.
                progress = k == 1;
                return true;
            }
    }
    return false;
}
}  // namespace

std::uint8_t frameByte(const Gen8Request& r, std::uint32_t at) { return std::uint8_t(frameAt(r, at, 1)); }
std::uint16_t frameWord(const Gen8Request& r, std::uint32_t at) { return std::uint16_t(frameAt(r, at, 2)); }
std::uint32_t frameLong(const Gen8Request& r, std::uint32_t at) { return frameAt(r, at, 4); }

// Returns 0 so that a handler can end with `return refuse(...)`: the command was carried out as a
// call, and its failure is read from the packet.
std::uint32_t refuse(const Gen8Request& r, std::uint16_t status)
{
    setFirmwareStatus(r, status);
    return 0;
}

std::uint32_t refuse(const Gen8Request& r, std::uint16_t status, std::uint16_t extended)
{
    setFirmwareStatus(r, status);
    // Marks the status block as that of a DCMD, the layout in which the other helpers place their
    // details.
    put(r.packet + vx8_packet::STATUS_BLOCK, vx8_status_block::kind, vx8_status_block::KIND_DCMD);
    put(r.packet, vx8_status::extendedStatus, extended);
    return 0;
}

std::uint32_t refuseLimit(const Gen8Request& r, std::uint8_t limit, std::size_t asked, std::size_t most)
{
    // Must come first, as it sets the block's kind; the number asked for, the maximum and the
    // limit's code then go into the block.
    refuse(r, fw::MAX_LIMIT_EXCEEDED, 0);
    unsigned char* block = r.packet + vx8_packet::STATUS_BLOCK;
    put(block, vx8_status_block::dcmd::half26, asked);
    put(block, vx8_status_block::dcmd::half28, most);
    put(block, vx8_status_block::dcmd::byte30, limit);
    return 0;
}

// Gives the least and the greatest number of drives for a RAID level: exactly 2 for RAID 1, 3 to
// 32 for RAID 5. Levels without a case of their own get 1 to 32.
DriveLimits driveLimits(unsigned raid)
{
    switch (raid) {
    case 1: return {2, 2};
    case 5: return {3, 32};
    case 6: return {4, 32};
    default: return {1, 32};
    }
}

bool failedDrive(const Drive& d) { return d.state == pd_state::UNCONFIGURED_BAD || d.state == pd_state::FAILED; }

// The drive at fault is named by its persistent id in the status block, beside the extended status
// that tells why.
std::uint32_t refuseDrive(const Gen8Request& r, const Drive& d, std::uint16_t extended)
{
    refuse(r, fw::PD_UNSUPPORTED, extended);
    put(r.packet + vx8_packet::STATUS_BLOCK, vx8_status_block::dcmd::half28, d.persistentId);
    return 0;
}

std::uint16_t wrongDriveState(const Gen8Request& r, const Drive& d)
{
    // The full refusal is written here, and the main status is returned for callers that pass a
    // status on, as the act given to onLd does.
    refuseDrive(r, d, fw::EXT_PD_WRONG_STATE);
    return fw::PD_UNSUPPORTED;
}

std::uint16_t operationNotRunning(const Gen8Request& r, const VirtualDrive& v)
{
    refuse(r, fw::LD_UNSUPPORTED, fw::EXT_OPERATION_NOT_IN_PROGRESS);
    put(r.packet + vx8_packet::STATUS_BLOCK, vx8_status_block::dcmd::half26, v.targetId);
    return fw::LD_UNSUPPORTED;
}

std::uint16_t controllerOperationRunning(const Gen8Request& r, std::uint8_t operation)
{
    refuse(r, fw::CTRL_UNSUPPORTED, fw::EXT_OPERATION_IN_PROGRESS);
    put(r.packet + vx8_packet::STATUS_BLOCK, vx8_status_block::dcmd::byte30, operation);
    return fw::CTRL_UNSUPPORTED;
}

// Names both drives of a forbidden mix: the first in the extended status, the second in the status
// block together with the kind of mix.
std::uint32_t refuseMix(const Gen8Request& r, const Drive& a, const Drive& b, DriveMix mix)
{
    // The first drive's id takes the extended status's place.
    refuse(r, fw::PD_MIX_NOT_ALLOWED, a.persistentId);
    unsigned char* block = r.packet + vx8_packet::STATUS_BLOCK;
    put(block, vx8_status_block::dcmd::half26, b.persistentId);
    put(block, vx8_status_block::dcmd::byte28, static_cast<std::uint8_t>(mix));
    return 0;
}

// Tests whether a drive may take data, first alone and then, if `beside` is given, next to that
// array's members. It changes nothing and leaves the refusal to refuseUnfit.
Fit fitBeside(const Controller& c, const Drive& d, const Array* beside)
{
    constexpr std::uint8_t DISK = 0;
    Fit fit;
    const bool spare = std::any_of(c.spares.begin(), c.spares.end(), [&](const Spare& s) { return s.deviceId == d.deviceId; });
    // The state is tested before the lock, so a locked drive that is also in use is reported as
    // STATE.
    if (!d.present || d.deviceType != DISK || d.state != pd_state::UNCONFIGURED_GOOD || spare ||
        isArrayMember(c, d.deviceId) || !d.operations.empty() || d.reconfiguring || d.foreign || d.removalPrepared ||
        heldByFunction(c, false, d.persistentId))
        fit.why = Unfit::STATE;
    else if (d.security == Drive::Security::Locked)
        fit.why = Unfit::LOCKED;
    if (fit.why != Unfit::NONE || beside == nullptr) return fit;
    // The first member that is present and not missing stands for the whole group in the mix test.
    // If there is none, only the size is compared.
    for (std::uint16_t id : beside->drives)
        for (const Drive& m : c.drives)
            if (m.deviceId == id && m.present && !m.missing && fit.member == nullptr) fit.member = &m;
    if (fit.member != nullptr) fit.mix = driveMix(c, *fit.member, d);
    // A drive with fewer blocks than the array takes from each member is reported as STATE, there
    // being no reason of its own for size.
    if (fit.mix != DriveMix::NONE)
        fit.why = Unfit::MIX;
    else if (c.arrayBlocks(d) < c.perDriveBlocks(*beside))
        fit.why = Unfit::STATE;
    return fit;
}

std::uint16_t refuseUnfit(const Gen8Request& r, const Drive& d, const Fit& fit)
{
    // `fit.member` is read only for a mix, which fitBeside finds only by comparing with a member,
    // so it is set here.
    if (fit.why == Unfit::MIX) {
        refuseMix(r, *fit.member, d, fit.mix);
        return fw::PD_MIX_NOT_ALLOWED;
    }
    refuseDrive(r, d, fit.why == Unfit::LOCKED ? fw::EXT_PD_WRONG_SED_STATE : fw::EXT_PD_WRONG_STATE);
    return fw::PD_UNSUPPORTED;
}

std::uint32_t controllerReference(const Controller& c)
{
    auto id = c.ids.find(Library::GEN8);
    // A controller without a Gen8 id gets the bare base as its reference.
    return CONTROLLER_REFERENCE_BASE + (id == c.ids.end() ? 0 : id->second);
}

// Drives that are not present are skipped, so a pulled drive's id is treated as unknown.
Drive* driveById(Controller& c, std::uint16_t persistentId)
{
    for (Drive& d : c.drives)
        if (d.persistentId == persistentId && d.present) return &d;
    return nullptr;
}

Drive* driveByReference(Controller& c, std::uint32_t reference)
{
    // The low 16 bits serve as the id for the search, and the whole reference is then compared.
    // One that matches only in its low half is rejected.
    Drive* d = driveById(c, std::uint16_t(reference));
    return d != nullptr && gen8Reference(*d) == reference ? d : nullptr;
}

VirtualDrive* ldById(Controller& c, std::uint16_t targetId)
{
    for (VirtualDrive& v : c.virtualDrives)
        if (v.targetId == targetId) return &v;
    return nullptr;
}

VirtualDrive* ldByReference(Controller& c, std::uint32_t reference)
{
    // Same two steps as for drives: the low half finds the target id, and the full comparison
    // turns away a reference whose upper bits differ.
    VirtualDrive* v = ldById(c, std::uint16_t(reference));
    return v != nullptr && gen8Reference(*v) == reference ? v : nullptr;
}

Bytes arrayList(std::uint16_t elementSize, std::uint16_t count)
{
    // The count is widened before the product, since two 16-bit values near their maximum would
    // overflow an int.
    Bytes list(vx8_array_header::SIZE + std::size_t(count) * elementSize, 0);
    put(list.data(), vx8_array_header::kind, vx8_array_header::ARRAY);
    put(list.data(), vx8_array_header::count, count);
    put(list.data(), vx8_array_header::countCopy, count);
    put(list.data(), vx8_array_header::elementSize, elementSize);
    return list;
}

// Takes the count before the element size, the reverse of the overload above; swapping them would
// compile unnoticed.
Bytes arrayList(const Controller& c, std::uint32_t opcode, std::uint16_t count, std::uint16_t elementSize)
{
    const auto& padded = extrasOf(c).paddedLists;
    auto least = padded.find(opcode);
    // Padding only lengthens a list: with a least count of 5, two real entries are followed by
    // three zeroed ones, while seven stay seven.
    if (least != padded.end() && least->second > count) count = least->second;
    return arrayList(elementSize, count);
}

Bytes regularRecord(std::uint32_t size)
{
    Bytes record(size, 0);
    put(record.data(), vx8_array_header::kind, vx8_array_header::REGULAR);
    put(record.data(), vx8_array_header::recordSize, size);
    return record;
}

unsigned char* element(Bytes& list, std::uint16_t elementSize, std::uint16_t index)
{
    // The index is not checked, so it must be below the count the list was made with. The pointer
    // holds only until the list is resized.
    return list.data() + vx8_array_header::SIZE + std::size_t(index) * elementSize;
}

// The entry is made on first use and is keyed by the controller's address, which has to stay the
// same for the state to be found again.
Extras& extrasOf(const Controller& c) { return sideState<Extras>()[&c]; }

const Bytes& factoryProperties(const Controller& c)
{
    Bytes& kept = extrasOf(c).factoryProperties;
    // The copy is taken at the first call and kept, so that call has to come before the properties
    // are changed.
    if (kept.empty()) kept.assign(c.properties.begin(), c.properties.end());
    return kept;
}

std::vector<std::function<void()>>& sideStateForgetters()
{
    // Allocated once and not destroyed, so it can be used whatever the order in which static
    // objects are built and torn down.
    static auto* forgetters = new std::vector<std::function<void()>>;
    return *forgetters;
}

void forgetSideState()
{
    // Runs the registered functions in order of registration. They stay registered, so it can be
    // called again.
    for (const auto& forget : sideStateForgetters()) forget();
}

std::string controlLists(Controller& c, const std::vector<std::string>& words)
{
    if (words.size() != 5 || words[2] != "list") return "error usage: gen8 <controller> list <opcode> <count>";
    try {
        // Base 0 lets the opcode be written in decimal or with a 0x prefix. Text that is not a
        // number throws and ends in the error below.
        const std::uint32_t opcode = std::uint32_t(std::stoul(words[3], nullptr, 0));
        const unsigned long count = std::stoul(words[4], nullptr, 0);
        // Checked before the value is narrowed to 16 bits, where 65537 would become 1. A count of
        // 0 takes the padding away again.
        if (count > 0xFFFF) return "error count out of range";
        if (count == 0)
            extrasOf(c).paddedLists.erase(opcode);
        else
            extrasOf(c).paddedLists[opcode] = std::uint16_t(count);
    } catch (const std::exception&) {
        return "error bad number";
    }
    return "ok";
}

bool translateOperationCode(std::uint32_t older, std::uint16_t locale, std::uint32_t& gen8, bool& progress)
{
    // The locale picks the table, so drive and logical-drive codes are not searched in each
    // other's rows. Other locales have no translation.
    if (locale == event_locale::PD) return lookUp<PdOp>(older, PD_CODES, gen8, progress);
    if (locale == event_locale::LD) return lookUp<LdOp>(older, LD_CODES, gen8, progress);
    return false;
}

void controllerEvent(Simulator& s, Controller& c, std::uint32_t code, const std::string& text)
{
    s.raise(c, code, event_locale::CONTROLLER, 0, CONTROLLER_ARGUMENT, nullptr, 0, text);
}

void logicalDriveEvent(Simulator& s, Controller& c, std::uint32_t code, std::uint8_t targetId, const std::string& text)
{
    unsigned char args[qx_evt_detail::ARGS_SIZE] = {};
    // The target id goes into the argument's persistent id field and the rest stays zero. The
    // argument type, not the locale, marks the event as one of a logical drive.
    put(args, vx8_argument_record::persistentId, targetId);
    s.raise(c, code, event_locale::CONTROLLER, 0, LOGICAL_DRIVE_ARGUMENT, args, sizeof args, text);
}

}  // namespace gen8
}  // namespace ctlsim
