// The controller commands of the simulated Gen8 library: phys and lanes,
// properties, suspend and resume of background operations, factory
// defaults and repurpose, personality, host information, SID ownership,
// the controller functions, and the component images (download with
// activation, activation status, component versions, image details).
// Commands that change the controller name it by its reference.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ctlsim/Changes.h"
#include "ctlsim/Patches.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/ImageContainer.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "ctlsim/gen8/Objects.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
namespace op = opcodes::gen8;
namespace lib = opcodes::gen8::lib;

namespace {

// Buffer index where the handlers run by opcode put their first reply, and where the setters find
// the record sent to them. The image commands at the end of the table don't use it; they count
// their buffers from 0.
constexpr std::uint32_t FIRST_REPLY = 2;
// Counts and element sizes of the bare lists, used when the model describes no phys or lanes.
// Modelled lists take their count from the controller and their size from the entry layout.
constexpr std::uint16_t PHYS = 8, PHY_SIZE = 16, LANES = 8, LANE_SIZE = 16;
constexpr std::uint16_t PERSONALITIES = 3, PERSONALITY_SIZE = 48;
// Length in bytes of the property record kept for a controller without functions, and the least
// length setFunctionProperty accepts on any controller.
constexpr std::uint32_t FUNCTION_PROPERTY = 56;
// Least length in bytes of the two drive records that sidOwnership answers.
constexpr std::uint32_t SID_FIRST = 128;
constexpr std::uint32_t EVT_CTRL_PROPERTIES = 463, EVT_SID_SET = 743;
// The activation type of imageDownload that only asks; it stands apart from the download and
// activation types, which change state.
constexpr std::uint8_t STATUS_QUERY = 4;

// A controller operation: the reference at frame byte 16 must be the controller's.
template <class Act>
std::uint32_t onController(Simulator& s, Gen8Request& r, Act act)
{
    // The check comes before act runs, so a command that names another reference changes nothing.
    // Handlers that read more of the frame do so themselves and capture the values in act.
    if (frameLong(r, 16) != controllerReference(*r.controller)) return refuse(r, fw::INVALID_PARAMETER);
    // act answers a firmware status: 0 means done, anything else is passed to refuse as the
    // reason.
    const std::uint16_t status = act(s, *r.controller);
    return status == 0 ? 0 : refuse(r, status);
}

// The Gen8 code of a phy's link rate: 1 6.0, 2 12.0, 4 22.5 Gb/s, 0 none.
std::uint8_t gen8LinkCode(std::uint8_t rate) { return rate == 4 ? 1 : rate == 8 ? 2 : rate == 16 ? 4 : 0; }

// A controller whose model has no phys lists eight bare ones; the phys of
// the model carry their rates, connector (four phys each), port and what
// they reach, a speed set through the phy's own change.
std::uint32_t phys(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    // An empty model still answers a list of full length, in which the handler fills in just the
    // index of each element.
    if (c.phys.empty()) {
        Bytes list = arrayList(c, op::GET_PHY_INFO, PHYS, PHY_SIZE);
        for (std::uint16_t i = 0; i < PHYS; ++i) put(element(list, PHY_SIZE, i), u8(0, "phy"), i);
        reply(r, FIRST_REPLY, list);
        return 0;
    }
    namespace ph = qx8_phy_entry;
    Bytes list = arrayList(c, op::GET_PHY_INFO, std::uint16_t(c.phys.size()), ph::SIZE);
    for (std::uint16_t i = 0; i < c.phys.size(); ++i) {
        const Phy& phy = c.phys[i];
        unsigned char* e = element(list, ph::SIZE, i);
        put(e, ph::phyId, i);
        put(e, ph::currentSpeed, gen8LinkCode(phy.currentRate));
        put(e, ph::carried, 0x5A);
        put(e, ph::maxSpeed, gen8LinkCode(phy.maxRate));
        // Integer division groups the phys by four: phys 0 to 3 give connector 0, phy 5 gives 1.
        // The SAS port below uses the same division, so the two values agree for each phy.
        put(e, ph::connector, i / 4);
        put(e, ph::disabled, phy.disabled ? 1 : 0);
        // An attached address of 0 means that nothing is reached, so the valid mark is derived
        // from the address and the two cannot disagree.
        put(e, ph::portValid, phy.attached != 0 ? 1 : 0);
        put(e, ph::attached, phy.attached);
        put(e, ph::acceptedSpeeds, 0x03);
        put(e, ph::sasPort, i / 4);
    }
    reply(r, FIRST_REPLY, list);
    return 0;
}

// A controller whose model has no lanes lists eight bare ones; the lanes
// of the model carry their speeds (four lanes a connector), common clock,
// PCIe link and the enclosure cabled on their connector.
std::uint32_t lanes(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    // The same split as in phys: without modelled lanes only the index is written into each
    // element.
    if (c.lanes.empty()) {
        Bytes list = arrayList(c, op::GET_LANES_INFO, LANES, LANE_SIZE);
        for (std::uint16_t i = 0; i < LANES; ++i) put(element(list, LANE_SIZE, i), u8(0, "lane"), i);
        reply(r, FIRST_REPLY, list);
        return 0;
    }
    namespace ln = qx8_lane_entry;
    Bytes list = arrayList(c, op::GET_LANES_INFO, std::uint16_t(c.lanes.size()), ln::SIZE);
    for (std::uint16_t i = 0; i < c.lanes.size(); ++i) {
        const Lane& lane = c.lanes[i];
        unsigned char* e = element(list, ln::SIZE, i);
        put(e, ln::laneId, i);
        put(e, ln::currentSpeed, lane.currentSpeed);
        put(e, ln::maxSpeed, lane.maxSpeed);
        put(e, ln::connector, i / 4);
        put(e, ln::disabled, lane.disabled ? 1 : 0);
        put(e, ln::clockMode, 1);
        put(e, ln::supportedSpeeds, lane.speeds);
        put(e, ln::link, i);
        // Lanes have no link of their own to an enclosure; it is found through the connector
        // number. If two enclosures name the same connector, the later one in the list overwrites
        // the address of the earlier.
        for (const Enclosure& enclosure : c.enclosures)
            if (enclosure.connector == i / 4) {
                // The address is a fixed base with the enclosure's device id above the low byte
                // and the lane index in it, so lanes of one enclosure differ. Device id 0x20 on
                // lane 5 gives 0x5000000B30002005.
                put(e, ln::attached, 0x5000000B30000000ULL | std::uint64_t(enclosure.deviceId) << 8 | i);
                put(e, ln::deviceAttached, 1);
            }
    }
    reply(r, FIRST_REPLY, list);
    return 0;
}

// The controller is named twice, in the record at byte 8 and in the frame at byte 16. Both must
// match before a byte of the properties changes: the first is checked here, the second by
// onController.
std::uint32_t setProperties(Simulator& s, Gen8Request& r)
{
    std::uint32_t length = 0;
    const unsigned char* record = bufferOf(r, FIRST_REPLY, &length);
    if (record == nullptr || length < 152 || get(record, u32(8, "ref")) != controllerReference(*r.controller))
        return refuse(r, fw::INVALID_PARAMETER);
    return onController(s, r, [&](Simulator& sim, Controller& c) -> std::uint16_t {
        // Called for its effect, as the result is dropped, and ahead of the copy that overwrites
        // the properties: factoryDefaults later asks the same function for the settings the
        // controller started with.
        factoryProperties(c);
        // The reference stays the controller's own.
        std::memcpy(c.properties.data() + 12, record + 12, c.properties.size() - 12);
        controllerEvent(sim, c, EVT_CTRL_PROPERTIES, "Controller properties changed");
        return 0;
    });
}

// Shared body of suspend and resume. The controller's own flag and the pause mark of each running
// operation are set together, so that both tell the same state.
std::uint32_t suspendResume(Simulator& s, Gen8Request& r, bool suspend)
{
    return onController(s, r, [suspend](Simulator&, Controller& c) -> std::uint16_t {
        extrasOf(c).operationsSuspended = suspend;
        // Drives and logical drives keep their operations in separate maps, so both are walked.
        // Resume clears the mark on every operation found, whatever had set it.
        for (Drive& d : c.drives)
            for (auto& running : d.operations) running.second.paused = suspend;
        for (VirtualDrive& v : c.virtualDrives)
            for (auto& running : v.operations) running.second.paused = suspend;
        return 0;
    });
}
std::uint32_t suspend(Simulator& s, Gen8Request& r) { return suspendResume(s, r, true); }
std::uint32_t resume(Simulator& s, Gen8Request& r) { return suspendResume(s, r, false); }

std::uint32_t factoryDefaults(Simulator& s, Gen8Request& r)
{
    return onController(s, r, [](Simulator& sim, Controller& c) -> std::uint16_t {
        // The settings return to those the controller started with; the
        // reference stays its own.
        const Bytes defaults = factoryProperties(c);
        // Bytes 0 to 11, which include the reference at byte 8, are skipped on both sides. The min
        // keeps the start inside a defaults record shorter than 12 bytes, in which case nothing is
        // copied.
        std::copy(defaults.begin() + std::min<std::size_t>(12, defaults.size()), defaults.end(), c.properties.begin() + 12);
        controllerEvent(sim, c, EVT_CTRL_PROPERTIES, "Controller properties set to factory defaults");
        return 0;
    });
}

std::uint32_t repurpose(Simulator& s, Gen8Request& r)
{
    return onController(s, r, [](Simulator& sim, Controller& c) -> std::uint16_t {
        // Zeroes everything after the reference, unlike factoryDefaults, which brings back the
        // starting values. The first 12 bytes must stay, or commands that check the record's
        // reference would no longer match.
        std::fill(c.properties.begin() + 12, c.properties.end(), 0);
        // This is an index into PERSONALITY_IDS, not a code: 0 stands for RAID, whose code is 2.
        // The waiting request is dropped in the next step, so that it cannot outlive the
        // repurpose.
        extrasOf(c).personality = 0;
        extrasOf(c).pendingPersonality = NO_PERSONALITY;
        extrasOf(c).sidOwnership = qx8_sid_ownership::MSID;
        ctrlEvent(sim, c, event_code::CONTROLLER_RESET, "Controller repurposed");
        return 0;
    });
}

// The personalities the controller knows, by their codes: RAID (the
// current one at first) and eHBA may be chosen with or without force,
// JBOD only with force. A chosen one waits, marked requested, until the
// controller starts again.
constexpr std::uint8_t PERSONALITY_IDS[PERSONALITIES] = {2, 0, 1};

// Extras hold personalities as positions in PERSONALITY_IDS, while the reply carries codes. NAMES
// must therefore keep the same order as that table.
std::uint32_t personalities(Simulator&, Gen8Request& r)
{
    namespace pe = qx8_personality_entry;
    static const char* const NAMES[PERSONALITIES] = {"RAID", "eHBA", "JBOD"};
    static_assert(PERSONALITY_SIZE == pe::SIZE, "personality entry");
    const Extras& extras = extrasOf(*r.controller);
    Bytes list = arrayList(*r.controller, op::GET_CTRL_PERSONALITY_INFO, PERSONALITIES, PERSONALITY_SIZE);
    for (std::uint16_t i = 0; i < PERSONALITIES; ++i) {
        unsigned char* e = element(list, PERSONALITY_SIZE, i);
        put(e, pe::id, PERSONALITY_IDS[i]);
        // The first two positions, RAID and eHBA, may be chosen without force; JBOD at position 2
        // may not.
        put(e, pe::nonForced, i < 2 ? 1 : 0);
        put(e, pe::forced, 1);
        // Both marks compare the position, not the code. After a request for code 0, position 1
        // (eHBA) is marked requested while RAID stays marked current.
        put(e, pe::current, extras.personality == i);
        put(e, pe::requested, extras.pendingPersonality == i);
        std::memcpy(e + pe::name.offset, NAMES[i], std::strlen(NAMES[i]));
    }
    reply(r, FIRST_REPLY, list);
    return 0;
}

std::uint32_t setPersonality(Simulator& s, Gen8Request& r)
{
    // Read here and captured by value, because the action run by onController is given only the
    // simulator and the controller, not the frame.
    const std::uint16_t wanted = frameWord(r, 20);
    return onController(s, r, [wanted](Simulator& sim, Controller& c) -> std::uint16_t {
        // Turns the code of the frame into the position that Extras keep: code 2 becomes 0, code 0
        // becomes 1, code 1 becomes 2. A code outside the table is refused and leaves an earlier
        // request as it was.
        const std::uint8_t* found = std::find(std::begin(PERSONALITY_IDS), std::end(PERSONALITY_IDS), wanted);
        if (found == std::end(PERSONALITY_IDS)) return fw::INVALID_PARAMETER;
        // Only the request is recorded. The current personality is left alone here, so
        // personalities goes on reporting the old one as current.
        extrasOf(c).pendingPersonality = std::uint8_t(found - std::begin(PERSONALITY_IDS));
        ctrlEvent(sim, c, event_code::CONTROLLER_RESET, "Controller personality change requested");
        return 0;
    });
}

std::uint32_t hostInfo(Simulator&, Gen8Request& r)
{
    Bytes host = regularRecord(56);
    // The length 14 covers the letters of the name without its terminator; the text starts at byte
    // 8 of the record.
    std::memcpy(host.data() + 8, "simulated-host", 14);
    reply(r, FIRST_REPLY, host);
    reply(r, FIRST_REPLY + 1, Bytes(12, 0));
    return 0;
}

// The SID ownership: current and default, both kinds supported, and the
// self-encrypting drives under SID control; no change waits.
std::uint32_t sidOwnership(Simulator&, Gen8Request& r)
{
    namespace so = qx8_sid_ownership;
    // Four replies go out in turn: the ownership values, a record that marks support, the bitmap
    // of controlled drives, and a last record of the bitmap's length with no drive written into
    // it.
    const Controller& c = *r.controller;
    const Extras& extras = extrasOf(c);
    Bytes owner = regularRecord(so::SIZE);
    put(owner.data(), so::current, extras.sidOwnership);
    put(owner.data(), so::pending, 0);
    put(owner.data(), so::msidSupported, 1);
    put(owner.data(), so::fwSupported, 1);
    put(owner.data(), so::fallback, so::MSID);
    reply(r, FIRST_REPLY, owner);
    Bytes valid = regularRecord(so::SIZE);
    put(valid.data(), so::support, 0xFF);
    reply(r, FIRST_REPLY + 1, valid);
    // The drive buffers report the length they need.
    auto least = extras.paddedLists.find(op::GET_CTRL_SID_OWNERSHIP_INFO);
    // Extras may ask for a longer list for this opcode, but never a shorter one: 64 still gives
    // 128 bytes, 512 gives 512.
    const std::uint32_t need =
        least == extras.paddedLists.end() ? SID_FIRST : std::max<std::uint32_t>(SID_FIRST, least->second);
    Bytes controlled = regularRecord(need);
    unsigned char* bitmap = controlled.data() + so::DRIVES;
    // The number of bits left after the record's head and the bitmap's own head. A drive whose
    // persistent id does not fit is left out, which keeps the write below inside the record.
    const std::uint32_t room = (need - so::DRIVES - qx8_bitmap::WORDS) * 8;
    std::uint32_t valid_bits = 0;
    // Only drives that are present and have some kind of security count as controlled. The
    // position in the bitmap is the persistent id, not the place in the drive list.
    for (const Drive& d : c.drives)
        if (d.present && d.security != Drive::Security::None && d.persistentId < room) {
            // One bit per drive, lowest bit first: persistent id 10 sets bit 2 of byte 1, which is
            // 0x04.
            bitmap[qx8_bitmap::WORDS + d.persistentId / 8] |= std::uint8_t(1u << (d.persistentId % 8));
            // The count is the highest id set plus one, not the number of drives. Drives 3 and 10
            // give 11, so a reader who stops at the count still sees both.
            valid_bits = std::max<std::uint32_t>(valid_bits, d.persistentId + 1u);
        }
    put(bitmap, qx8_bitmap::validBits, valid_bits);
    reply(r, FIRST_REPLY + 2, controlled);
    reply(r, FIRST_REPLY + 3, regularRecord(need));
    return 0;
}

// Ownership 1 (MSID) or 2 (firmware); any other is refused.
std::uint32_t setSidOwnership(Simulator& s, Gen8Request& r)
{
    // The value is checked before the controller's reference. Both failures answer the same status
    // and neither changes the ownership.
    const std::uint8_t owner = frameByte(r, 20);
    if (owner != qx8_sid_ownership::MSID && owner != qx8_sid_ownership::FW) return refuse(r, fw::INVALID_PARAMETER);
    return onController(s, r, [owner](Simulator& sim, Controller& c) -> std::uint16_t {
        extrasOf(c).sidOwnership = owner;
        controllerEvent(sim, c, EVT_SID_SET, "Controller SID ownership changed");
        return 0;
    });
}

// The PCIe functions of a controller with multifunction support: function
// 0 is the supervisor, function 1 a host function that takes drives and
// logical drives. A controller without the support answers the empty
// lists and keeps a written property record as it came.
struct Function {
    // Also the PCI function number that putFunctionInfo reports, and the key by which frames name
    // the function.
    std::uint8_t id;
    std::string name;
    // Changed by setFunctionProperty for host functions only; the supervisor keeps the true it is
    // made with.
    bool enabled;
    bool supervisor;
    // Starts as the value for no first device and is replaced by whatever setFunctionProperty
    // receives.
    std::uint16_t firstDevice = qx8_ctrl_func_properties::NO_FIRST_DEVICE;
    // Ids rather than pointers, so changes to the controller's drive list cannot leave a dangling
    // entry. The sets also make a repeated assignment harmless and keep the maps in ascending
    // order.
    std::set<std::uint16_t> drives;         // persistent ids of the drives it exposes
    std::set<std::uint16_t> virtualDrives;  // target ids of the logical drives
};

// The list is made at the first call and kept by the controller's address, so later calls see the
// changes of earlier ones. An empty list means no multifunction support; the handlers test for
// that instead of asking the controller. The reference is writable even though the controller is
// const.
std::vector<Function>& functionsOf(const Controller& c)
{
    auto& all = sideState<std::vector<Function>>();
    auto found = all.find(&c);
    // Runs once for an entry: the support flag and the logical drives are looked at when the
    // functions are made, and drives created later are not added here. Those wait until a map or
    // assignByPolicy assigns them.
    if (found == all.end()) {
        std::vector<Function> made;
        if (c.multifunction) {
            constexpr std::uint16_t none = qx8_ctrl_func_properties::NO_FIRST_DEVICE;
            made = {{0, "Supervisor", true, true, none, {}, {}}, {1, "Host function 1", true, false, none, {}, {}}};
            // The host function starts with the first logical drive.
            for (const VirtualDrive& v : c.virtualDrives)
                if (!v.hidden) {
                    // Hidden logical drives are skipped, so the first visible one is taken. With
                    // none visible, the host function starts empty.
                    made[1].virtualDrives.insert(v.targetId);
                    break;
                }
        }
        found = all.emplace(&c, made).first;
    }
    return found->second;
}

// Answers a pointer into the kept list, so a caller's writes last, or null for an unknown id. The
// full 32 bits are compared: 0x101 does not find function 1 unless the caller masks it first.
Function* functionById(const Controller& c, std::uint32_t id)
{
    for (Function& f : functionsOf(c))
        if (f.id == id) return &f;
    return nullptr;
}

// Fills one function entry at the given place, for the list of all functions as well as for the
// record of one. The place must have room for the whole entry.
void putFunctionInfo(unsigned char* at, const Controller& c, const Function& f)
{
    namespace fi = qx8_ctrl_func_info;
    put(at, fi::functionId, f.id);
    put(at, fi::pciSegment, 0);
    put(at, fi::bus, c.pciBus);
    put(at, fi::device, c.pciDevice);
    put(at, fi::function, f.id);
    put(at, fi::baseClassCode, 0x01);
    put(at, fi::subClassCode, 0x04);
    put(at, fi::programmingInterface, 0);
    // The values from here on follow from the supervisor flag alone: the supervisor is the current
    // function and takes no I/O or devices, a host function the reverse.
    put(at, fi::functionType, f.supervisor ? 1 : 2);
    put(at, fi::isCurrentCtrlFunc, f.supervisor ? 1 : 0);
    put(at, fi::isSupervisor, f.supervisor ? 1 : 0);
    put(at, fi::isEnabled, f.enabled ? 1 : 0);
    put(at, fi::isIOCapable, f.supervisor ? 0 : 1);
    put(at, fi::supportAUAssignment, f.supervisor ? 0 : 1);
    put(at, fi::maxQueues, f.supervisor ? 64 : 128);
    put(at, fi::maxMsixVectors, f.supervisor ? 32 : 64);
    // Cut to the field's width, so a name that fills the field has no terminator after it.
    std::memcpy(at + fi::name.offset, f.name.data(), std::min<std::size_t>(f.name.size(), fi::name.width));
    // Each function gets a serial number of its own from the controller's: serial SN42 gives
    // SN42-F0 for the supervisor and SN42-F1 for the host function.
    const std::string serial = c.serial + "-F" + std::to_string(f.id);
    std::memcpy(at + fi::serialNumber.offset, serial.data(),
                std::min<std::size_t>(serial.size(), fi::serialNumber.width));
}

std::uint32_t functionsInfo(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    const std::vector<Function>& functions = functionsOf(c);
    if (functions.empty()) {
        // Without functions, each reply buffer from the first one on gets the same list, made for
        // one element of 32 bytes that is not filled in.
        for (std::uint32_t i = FIRST_REPLY; i < r.buffers; ++i)
            reply(r, i, arrayList(c, op::GET_CTRL_FUNCTIONS_INFO_ALL, 1, 32));
        return 0;
    }
    constexpr std::uint16_t SIZE = qx8_ctrl_func_info::SIZE;
    Bytes all = arrayList(c, op::GET_CTRL_FUNCTIONS_INFO_ALL, std::uint16_t(functions.size()), SIZE);
    for (std::uint16_t i = 0; i < functions.size(); ++i) putFunctionInfo(element(all, SIZE, i), c, functions[i]);
    // The second array leads with the supervisor.
    Bytes second = arrayList(c, op::GET_CTRL_FUNCTIONS_INFO_ALL, 1, SIZE);
    // The second list has one element, so it relies on there being a single supervisor among the
    // functions, as functionsOf makes them.
    for (const Function& f : functions)
        if (f.supervisor) putFunctionInfo(element(second, SIZE, 0), c, f);
    reply(r, FIRST_REPLY, all);
    // The second array is answered only if the request brought a buffer for it. The other function
    // replies guard their further buffers in the same way.
    if (r.buffers > FIRST_REPLY + 1) reply(r, FIRST_REPLY + 1, second);
    return 0;
}

std::uint32_t functionInfo(Simulator&, Gen8Request& r)
{
    Bytes info = regularRecord(qx8_ctrl_func_info::SIZE);
    Bytes found = regularRecord(qx8_ctrl_func_info::SIZE);
    // An unknown id is not refused: the info record goes out unfilled, and byte 8 of the second
    // record, set only on a match, tells the difference.
    if (const Function* f = functionById(*r.controller, frameWord(r, 16))) {
        putFunctionInfo(info.data(), *r.controller, *f);
        found[8] = 1;
    }
    reply(r, FIRST_REPLY, info);
    if (r.buffers > FIRST_REPLY + 1) reply(r, FIRST_REPLY + 1, found);
    return 0;
}

std::uint32_t functionProperty(Simulator&, Gen8Request& r)
{
    namespace fp = qx8_ctrl_func_properties;
    const Controller& c = *r.controller;
    // Without functions, the record last written under this id is answered unchanged in every
    // reply buffer. An id never written answers a fresh record of the same length.
    if (functionsOf(c).empty()) {
        const auto& kept = extrasOf(c).functionProperties;
        auto found = kept.find(frameWord(r, 16));
        const Bytes property = found == kept.end() ? regularRecord(FUNCTION_PROPERTY) : found->second;
        for (std::uint32_t i = FIRST_REPLY; i < r.buffers; ++i) reply(r, i, property);
        return 0;
    }
    // Only the low byte selects the function here, so 0x0101 reads function 1. Unlike
    // functionInfo, an unknown function is refused.
    const Function* f = functionById(c, frameWord(r, 16) & 0xFF);
    if (f == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    Bytes current = regularRecord(fp::SIZE);
    put(current.data(), fp::selector, f->id);
    put(current.data(), fp::isEnabled, f->enabled ? 1 : 0);
    put(current.data(), fp::isIOCapable, f->supervisor ? 0 : 1);
    std::memcpy(current.data() + fp::name.offset, f->name.data(), std::min<std::size_t>(f->name.size(), 31));
    put(current.data(), fp::firstDevicePersistentId, f->firstDevice);
    // Every field is filled in; the supervisor cannot be disabled.
    Bytes flags = regularRecord(fp::SIZE);
    // In this record a field's value is not data but a mark that the field is filled in. The name
    // is marked by its first byte and the first device by all its bits.
    put(flags.data(), fp::isEnabled, 1);
    flags[fp::name.offset] = 1;
    put(flags.data(), fp::firstDevicePersistentId, 0xFFFF);
    Bytes modifiable = flags;
    // Agrees with setFunctionProperty, which ignores the enabled field sent for the supervisor.
    if (f->supervisor) put(modifiable.data(), fp::isEnabled, 0);
    reply(r, FIRST_REPLY, current);
    if (r.buffers > FIRST_REPLY + 1) reply(r, FIRST_REPLY + 1, flags);
    if (r.buffers > FIRST_REPLY + 2) reply(r, FIRST_REPLY + 2, modifiable);
    return 0;
}

// Frame byte 16 holds a function id here, not the controller's reference, so this setter does not
// go through onController.
std::uint32_t setFunctionProperty(Simulator&, Gen8Request& r)
{
    namespace fp = qx8_ctrl_func_properties;
    std::uint32_t length = 0;
    const unsigned char* record = bufferOf(r, FIRST_REPLY, &length);
    if (record == nullptr || length < FUNCTION_PROPERTY) return refuse(r, fw::INVALID_PARAMETER);
    Controller& c = *r.controller;
    if (functionsOf(c).empty()) {
        // Kept under the low 16 bits of the id, the same part that functionProperty looks up. A
        // second write under that id replaces the first, and bytes beyond the fixed length are
        // dropped.
        extrasOf(c).functionProperties[frameLong(r, 16) & 0xFFFF] = Bytes(record, record + FUNCTION_PROPERTY);
        return 0;
    }
    Function* f = functionById(c, frameLong(r, 16));
    // The record names its function too, and must name the one in the frame; otherwise nothing is
    // changed.
    if (f == nullptr || get(record, fp::selector) != f->id) return refuse(r, fw::INVALID_PARAMETER);
    const char* name = reinterpret_cast<const char*>(record + fp::name.offset);
    // The search for the terminator stops one byte before the field's end, so a name without one
    // is cut there and never read past the field.
    f->name.assign(name, strnlen(name, fp::name.width - 1));
    // A request to disable the supervisor is not refused: the field is passed over, while the name
    // and the first device are still taken.
    if (!f->supervisor) f->enabled = get(record, fp::isEnabled) != 0;
    f->firstDevice = std::uint16_t(get(record, fp::firstDevicePersistentId));
    return 0;
}

// Answers a list of no elements in each reply buffer. It stands in for the device maps and the
// profiles when the controller has no functions; the opcode and element size are template
// arguments, so each use has its own header values.
template <std::uint32_t Opcode, std::uint16_t ElementSize>
std::uint32_t functionMap(Simulator&, Gen8Request& r)
{
    for (std::uint32_t i = FIRST_REPLY; i < r.buffers; ++i)
        reply(r, i, arrayList(*r.controller, Opcode, 0, ElementSize));
    return 0;
}

// A function's map: the assignments of every function, then the devices
// no function has.
constexpr std::uint16_t ASSIGNMENT_SIZE = qx8_func_device_map::assigned::SIZE,
                        FREE_SIZE = qx8_func_device_map::unassigned::SIZE;

// One body serves both maps: Logical picks logical drives by target id or drives by persistent id.
// The function named in the frame is not read, so the answer is the same whichever one is asked
// for.
template <bool Logical>
std::uint32_t deviceMap(Simulator& s, Gen8Request& r)
{
    const Controller& c = *r.controller;
    const std::vector<Function>& functions = functionsOf(c);
    if (functions.empty())
        return functionMap < Logical ? op::GET_CTRL_FUNCTION_LD_MAP : op::GET_CTRL_FUNCTION_PD_AU_MAP,
               Logical ? 4 : 16 > (s, r);
    // Pairs of function id and device id, in the order of the functions and then by ascending
    // device id.
    std::vector<std::pair<std::uint8_t, std::uint16_t>> assigned;
    std::set<std::uint16_t> taken;
    for (const Function& f : functions)
        for (std::uint16_t id : Logical ? f.virtualDrives : f.drives) {
            assigned.emplace_back(f.id, id);
            taken.insert(id);
        }
    // Devices that no function has. Hidden logical drives and absent drives are left out of it. If
    // function 1 holds target 0 and targets 1 and 2 exist, the first list has one entry and this
    // one two.
    std::vector<std::uint16_t> free;
    if (Logical) {
        for (const VirtualDrive& v : c.virtualDrives)
            if (!v.hidden && taken.count(v.targetId) == 0) free.push_back(v.targetId);
    } else {
        for (const Drive& d : c.drives)
            if (d.present && taken.count(d.persistentId) == 0) free.push_back(d.persistentId);
    }
    const std::uint32_t opcode = Logical ? op::GET_CTRL_FUNCTION_LD_MAP : op::GET_CTRL_FUNCTION_PD_AU_MAP;
    Bytes first = arrayList(c, opcode, std::uint16_t(assigned.size()), ASSIGNMENT_SIZE);
    namespace fm = qx8_func_device_map;
    for (std::uint16_t i = 0; i < assigned.size(); ++i) {
        unsigned char* e = element(first, ASSIGNMENT_SIZE, i);
        put(e, fm::assigned::functionId, assigned[i].first);
        put(e, fm::assigned::isAssigned, 1);
        put(e, fm::assigned::device, assigned[i].second);
    }
    Bytes second = arrayList(c, opcode, std::uint16_t(free.size()), FREE_SIZE);
    for (std::uint16_t i = 0; i < free.size(); ++i) put(element(second, FREE_SIZE, i), fm::unassigned::device, free[i]);
    reply(r, FIRST_REPLY, first);
    if (r.buffers > FIRST_REPLY + 1) reply(r, FIRST_REPLY + 1, second);
    return 0;
}

// A drive that holds its array's data, an array's member or a spare: the
// firmware maps it to no function (its array reaches a host as its
// logical drives), neither by a map nor by an auto-assign.
bool holdsArrayData(const Controller& c, const Drive& d)
{
    // Spares are looked for in two places, the drive's state and the controller's spare list, and
    // either is enough. Members and listed spares are matched by device id, not by the persistent
    // id that functions use.
    return d.state == pd_state::HOT_SPARE || isArrayMember(c, d.deviceId) ||
           std::any_of(c.spares.begin(), c.spares.end(), [&](const Spare& s) { return s.deviceId == d.deviceId; });
}

// A map sent to the controller must hold the elements its header counts.
// On a controller with functions each element names a device by its
// reference (a logical drive's in the first 32 bits of its 4 bytes, a
// drive's in the first 32 of its 16), action 0 assigns, 1 removes. A
// device belongs to one function at most: the firmware assigns none that
// another function has (its REMOVE through that function frees it) and
// removes none the function does not have, and a map it refuses changes
// nothing.
template <bool Logical>
std::uint32_t setFunctionMap(Simulator&, Gen8Request& r)
{
    std::uint32_t length = 0;
    const unsigned char* map = bufferOf(r, FIRST_REPLY, &length);
    Controller& c = *r.controller;
    // No map at all is accepted by a controller without functions, where there is nothing to
    // assign, and refused by one that has them.
    if (map == nullptr || length == 0) return functionsOf(c).empty() ? 0 : refuse(r, fw::INVALID_PARAMETER);
    if (length < vx8_array_header::SIZE) return refuse(r, fw::INVALID_PARAMETER);
    const std::uint32_t count = std::uint32_t(get(map, vx8_array_header::count));
    const std::uint32_t size = std::uint32_t(get(map, vx8_array_header::elementSize));
    if (vx8_array_header::SIZE + count * size > length) return refuse(r, fw::INVALID_PARAMETER);
    // Comes after the checks of the header, so a controller without functions still refuses a
    // malformed map. A well-formed one is accepted and has no effect.
    if (functionsOf(c).empty()) return 0;
    Function* f = functionById(c, frameLong(r, 16));
    const std::uint8_t action = frameByte(r, 20);
    // Each element must hold at least the 4 bytes of a reference, as that much is read from it
    // below. Larger elements are stepped over by their own size.
    if (f == nullptr || action > 1 || size < 4) return refuse(r, fw::INVALID_PARAMETER);
    // Collects the ids while the whole map is checked. The sets are not touched until each element
    // has passed, so a refusal at the last element leaves the first ones unassigned too.
    std::vector<std::uint16_t> ids;
    // Assigning a device the function already has is allowed and changes nothing; one held by
    // another function is refused. Removing is refused unless this function has the device. With
    // target 3 held by function 1, assigning it to function 0 is refused.
    const auto refused = [&](std::uint16_t id) {
        const std::set<std::uint16_t>& own = Logical ? f->virtualDrives : f->drives;
        return action == 0 ? own.count(id) == 0 && heldByFunction(c, Logical, id) : own.count(id) == 0;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t reference = std::uint32_t(get(map + vx8_array_header::SIZE + size * i, u32(0, "ref")));
        if (Logical) {
            const VirtualDrive* v = ldByReference(c, reference);
            if (v == nullptr) return refuse(r, fw::INVALID_PARAMETER);
            if (refused(v->targetId)) return refuse(r, fw::LD_UNSUPPORTED);
            ids.push_back(v->targetId);
        } else {
            const Drive* d = driveByReference(c, reference);
            if (d == nullptr) return refuse(r, fw::INVALID_PARAMETER);
            // The test for array data applies to assigning only. A drive that joined an array
            // after it was assigned can therefore still be removed from its function.
            if ((action == 0 && holdsArrayData(c, *d)) || refused(d->persistentId))
                return refuseDrive(r, *d, fw::EXT_PD_WRONG_STATE);
            ids.push_back(d->persistentId);
        }
    }
    // A device listed twice in one map passes the checks twice, and the second insert or erase on
    // the set does nothing.
    for (std::uint16_t id : ids) {
        if (action == 0)
            (Logical ? f->virtualDrives : f->drives).insert(id);
        else
            (Logical ? f->virtualDrives : f->drives).erase(id);
    }
    return 0;
}

// The function profiles of a controller with functions: profile 1, one
// MPI group (the default and current one), and profile 2, an MPI group
// and an NVMe group. The one chosen becomes current.
std::uint8_t& currentProfile(const Controller& c)
{
    auto& all = sideState<std::uint8_t>();
    // emplace adds profile 1 only if the controller has no entry yet; otherwise it leaves the
    // entry alone and answers the one kept. The reference lets setFunctionProfile write the
    // choice.
    return all.emplace(&c, 1).first->second;
}

std::uint32_t functionProfiles(Simulator& s, Gen8Request& r)
{
    namespace pr = qx8_function_profile;
    const Controller& c = *r.controller;
    if (functionsOf(c).empty()) return functionMap<op::GET_CTRL_FUNCTION_PROFILE, 64>(s, r);
    Bytes list = arrayList(c, op::GET_CTRL_FUNCTION_PROFILE, 2, pr::SIZE);
    for (std::uint8_t i = 0; i < 2; ++i) {
        unsigned char* e = element(list, pr::SIZE, i);
        const std::uint8_t id = std::uint8_t(i + 1);
        put(e, pr::isSelectable, 1);
        put(e, pr::isCurrent, currentProfile(c) == id ? 1 : 0);
        put(e, pr::isDefault, id == 1 ? 1 : 0);
        put(e, pr::id, id);
        // The profile at position i has i + 1 groups: profile 1 gets the group of type 1, profile
        // 2 those of types 1 and 2. Each group's start function id is its own index.
        for (std::uint8_t g = 0; g <= i; ++g) {
            put(e, pr::groups.at(g, pr::group::functionType), g + 1);
            put(e, pr::groups.at(g, pr::group::minCtrlFuncs), 1);
            put(e, pr::groups.at(g, pr::group::maxCtrlFuncs), 2);
            put(e, pr::groups.at(g, pr::group::queues), 64);
            put(e, pr::groups.at(g, pr::group::vector), 32);
            put(e, pr::groups.at(g, pr::group::startCtrlFuncId), g);
        }
    }
    reply(r, FIRST_REPLY, list);
    return 0;
}

std::uint32_t setFunctionProfile(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    // Without functions the command succeeds before its frame is looked at, and no choice is
    // recorded.
    if (functionsOf(c).empty()) return 0;
    const std::uint8_t id = frameByte(r, 20);
    if (frameLong(r, 16) != controllerReference(c) || id < 1 || id > 2) return refuse(r, fw::INVALID_PARAMETER);
    // Only the profile reported as current changes. The list of functions and their devices stays
    // as it is.
    currentProfile(c) = id;
    return 0;
}

// The component images. A download (activation type 1) takes an image
// container (ImageContainer.h) and answers the reply flags the image asks
// for after its download; an image that needs no activation is in effect
// at once. An activation (2 online, 3 offline) puts the downloaded image
// into effect and answers its flags after activation. Type 4 asks the
// activation status. The component versions answer the images in effect.
constexpr std::uint8_t DOWNLOAD = 1, ACTIVATE_ONLINE = 2, ACTIVATE_OFFLINE = 3;

// The image state of one controller. An empty downloaded container means that nothing waits, and
// imageDownload derives the pending count from that.
struct Flashed {
    Bytes downloaded;               // the container waiting for its activation
    std::vector<Bytes> components;  // image component entries in effect, by name
    Bytes package;                  // the head of the last image in effect with a package
};

// The first use for a controller creates an empty record, so callers need no check for a missing
// one.
Flashed& flashedOf(const Controller& c) { return sideState<Flashed>()[&c]; }

// Reads a text field of fixed width: up to its terminator, or the whole field if it has none.
std::string textOf(const unsigned char* at, std::uint32_t width)
{
    const char* text = reinterpret_cast<const char*>(at);
    return std::string(text, strnlen(text, width));
}

// The image's components replace those of the same name, others are added.
void putIntoEffect(Simulator& s, Controller& c, const Bytes& image)
{
    namespace ic = image_container;
    namespace entry = vx8_image_component;
    Flashed& flashed = flashedOf(c);
    // The count is taken from the container and the entries follow its head without gaps, so the
    // image must have passed the whole-container check before it comes here.
    const std::uint32_t count = std::uint32_t(get(image.data(), ic::components));
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* at = image.data() + ic::HEAD + ic::ENTRY * i;
        Bytes component(at, at + ic::ENTRY);
        const std::string name = textOf(at + entry::name.offset, entry::name.width);
        // Names are compared as text, so bytes after the terminator make no difference. Replacing
        // in place keeps the order in which components first arrived, and that order sets their
        // places in componentVersions.
        auto same = std::find_if(flashed.components.begin(), flashed.components.end(), [&](const Bytes& b) {
            return textOf(b.data() + entry::name.offset, entry::name.width) == name;
        });
        if (same != flashed.components.end())
            *same = component;
        else
            flashed.components.push_back(component);
    }
    // An image without a valid package leaves the package of an earlier one in effect. Only the
    // head is kept, since the package text and version are read from there.
    if (get(image.data(), ic::packageValid) != 0) flashed.package.assign(image.begin(), image.begin() + ic::HEAD);
    ctrlEvent(s, c, event_code::CONTROLLER_RESET, "Component images activated");
}

// The reply word in the status block (packet bytes 184 to 191): the reply
// flags, and the number of images waiting for activation at byte 2.
void putActivation(const Gen8Request& r, std::uint8_t flags, bool pending)
{
    unsigned char* status = r.packet + vx8_packet::STATUS_BLOCK + 24;
    // Clears all eight bytes first, so that nothing of an earlier answer stays between or after
    // the two bytes set below.
    std::memset(status, 0, 8);
    status[0] = flags;
    status[2] = pending ? 1 : 0;
}

std::uint32_t imageDownload(Simulator& s, Gen8Request& r)
{
    namespace ic = image_container;
    std::uint32_t length = 0;
    const unsigned char* request = bufferOf(r, 0, &length);
    // Failures here return a simulator status directly instead of going through refuse with a
    // firmware code. Buffer 0 is the request, which must reach past the type at byte 9; buffer 1
    // is the image.
    if (request == nullptr || length < 16) return sim_status::INVALID_PARAMETER;
    Controller& c = *r.controller;
    Extras& extras = extrasOf(c);
    Flashed& flashed = flashedOf(c);
    const std::uint8_t type = request[9];
    if (type == DOWNLOAD) {
        std::uint32_t imageLength = 0;
        const unsigned char* image = bufferOf(r, 1, &imageLength);
        // Must come before the reads of the flags and components, which take the container's
        // layout for granted. A refused image is not recorded and leaves a waiting one in place.
        if (!ic::whole(image, imageLength)) return sim_status::INVALID_PARAMETER;
        extras.images.push_back(imageLength);
        const Bytes container(image, image + imageLength);
        const std::uint8_t flags = std::uint8_t(get(image, ic::downloadFlags));
        // Without the activation flag the image takes effect now, and an image still waiting from
        // an earlier download is dropped. With the flag, the new image takes the place of the
        // waiting one, so at most one waits.
        if ((flags & ic::ACTIVATION_STATUS) == 0) {
            flashed.downloaded.clear();
            putIntoEffect(s, c, container);
        } else {
            flashed.downloaded = container;
        }
        extras.pendingActivation = flashed.downloaded.empty() ? 0 : 1;
        putActivation(r, flags, !flashed.downloaded.empty());
        return 0;
    }
    // Online and offline activation do the same thing here. Either needs a waiting image, so a
    // second activation after a single download is refused.
    if (type == ACTIVATE_ONLINE || type == ACTIVATE_OFFLINE) {
        if (flashed.downloaded.empty()) return sim_status::INVALID_PARAMETER;
        // A copy, because the waiting container is cleared before it is put into effect and its
        // activation flags are still needed afterwards.
        const Bytes image = flashed.downloaded;
        flashed.downloaded.clear();
        extras.pendingActivation = 0;
        putIntoEffect(s, c, image);
        putActivation(r, std::uint8_t(get(image.data(), ic::activationFlags)), false);
        return 0;
    }
    if (type != STATUS_QUERY) return sim_status::INVALID_PARAMETER;
    // Written first, so that a status set by a test can then overlay it. One shorter than eight
    // bytes leaves the remaining bytes as written here.
    putActivation(r, 0, !flashed.downloaded.empty());
    // A status a test set stands in for the one the images give.
    if (!extras.activationStatus.empty())
        std::memcpy(r.packet + vx8_packet::STATUS_BLOCK + 24, extras.activationStatus.data(),
                    std::min<std::size_t>(8, extras.activationStatus.size()));
    return 0;
}

// The controller's firmware images: the application, the boot loader and
// the PSoC's, each with its version, build, date and security version,
// then those of activated images the controller did not have; the package
// version; the driver's name and version.
std::uint32_t componentVersions(Simulator&, Gen8Request& r)
{
    namespace cv = qx8_component_versions;
    namespace ver = vx8_component_version;
    namespace entry = vx8_image_component;
    const Controller& c = *r.controller;
    const Flashed& flashed = flashedOf(c);
    struct Image {
        const char* name;
        const char* date;
        const char* time;
        const char* build;
        std::uint8_t generation;
    };
    // The three images the controller has from the start. A null build means that the controller's
    // package version is used as the build text.
    static const Image IMAGES[] = {{"APP", "DATE: 2024/03/05", "TIME: 10:11:12", nullptr, 8},
                                   {"BIOS", "2024/02/01", "09:00:00", "7.10.00.0", 7},
                                   {"PBLP", "2023-11-20", "08:30:00", "1.02", 1}};
    // Holds activated components whose name is not in the table. Those with a built-in name take
    // over an existing entry and must not add to the count.
    std::vector<const Bytes*> added;
    for (const Bytes& f : flashed.components) {
        const std::string name = textOf(f.data() + entry::name.offset, entry::name.width);
        if (std::none_of(std::begin(IMAGES), std::end(IMAGES), [&](const Image& i) { return name == i.name; }))
            added.push_back(&f);
    }
    std::uint16_t count = std::uint16_t(3 + added.size());
    auto least = extrasOf(c).paddedLists.find(lib::COMPONENT_VERSIONS);
    // Extras may ask for a longer list but not a shorter one. With one added image and a least
    // count of 8, the list has 8 entries, the last four left zero.
    if (least != extrasOf(c).paddedLists.end() && least->second > count) count = least->second;
    Bytes list(cv::sizeFor(count), 0);
    put(list.data(), cv::packageValid, 1);
    std::memcpy(list.data() + cv::packageVersion.offset, c.package.data(), std::min<std::size_t>(c.package.size(), 127));
    put(list.data() + cv::packageComponentVersion.offset, ver::genMajor, 8);
    // The package of an activated image replaces the controller's own text and version, which were
    // written just before as the default.
    if (!flashed.package.empty()) {
        namespace ic = image_container;
        std::memcpy(list.data() + cv::packageVersion.offset, flashed.package.data() + ic::packageText.offset,
                    ic::packageText.width - 1);
        std::memcpy(list.data() + cv::packageComponentVersion.offset, flashed.package.data() + ic::packageVersion.offset,
                    ver::SIZE);
    }
    put(list.data(), cv::count, count);
    put(list.data(), cv::entrySize, cv::entry::SIZE);
    // The built-in entries are written first, so that an activated image of the same name can
    // overwrite its entry in the loop that follows.
    for (std::uint16_t i = 0; i < 3; ++i) {
        unsigned char* e = list.data() + cv::HEAD + cv::entry::SIZE * i;
        const Image& image = IMAGES[i];
        const std::string build = image.build != nullptr ? image.build : c.package;
        std::memcpy(e + cv::entry::imageName.offset, image.name, std::strlen(image.name));
        std::memcpy(e + cv::entry::imageDate.offset, image.date, std::strlen(image.date));
        std::memcpy(e + cv::entry::imageTime.offset, image.time, std::strlen(image.time));
        std::memcpy(e + cv::entry::imageBuild.offset, build.data(), std::min<std::size_t>(build.size(), 127));
        put(e + cv::entry::version.offset, ver::genMajor, image.generation);
        e[cv::entry::securityVersion.offset + 3] = 1;
    }
    // What an activated image brought: the entry as the image gave it, up
    // to the version entry's size.
    std::uint16_t next = 3;
    for (const Bytes& f : flashed.components) {
        const std::string name = textOf(f.data() + entry::name.offset, entry::name.width);
        std::uint16_t at = next;
        for (std::uint16_t i = 0; i < 3; ++i)
            if (name == IMAGES[i].name) at = i;
        // Moves on only for a component that matched no built-in name, the same test that counted
        // the added ones, so the entries cannot run past the list. An activated BIOS goes to entry
        // 1; the first new name goes to entry 3.
        if (at == next) ++next;
        std::memcpy(list.data() + cv::HEAD + cv::entry::SIZE * at, f.data(), cv::entry::SIZE);
    }
    // Patches come last, so they win over the built-in values as well as over those of activated
    // images. The first call is given the first entry alone, the second only the head.
    applyPatches(list.data() + cv::HEAD, cv::entry::SIZE, c.patches, record_name::GEN8_COMPONENT);
    applyPatches(list.data(), cv::HEAD, c.patches, record_name::GEN8_COMPONENT_VERSIONS);
    reply(r, 0, list);
    Bytes driver(qx8_driver_info::SIZE, 0);
    const std::string name = "zaltra_sim";
    std::memcpy(driver.data() + qx8_driver_info::name.offset, name.data(), name.size());
    std::memcpy(driver.data() + qx8_driver_info::version.offset, c.driverVersion.data(),
                std::min<std::size_t>(c.driverVersion.size(), 31));
    reply(r, 1, driver);
    Bytes library(qx8_library_version::SIZE, 0);
    // The version is stored in pieces, numbers and dots each in a text entry of its own, which
    // read in order give 8.00.03. The table must have a piece for each entry the layout counts.
    static const char* const LIBRARY_VERSION[] = {"8", ".", "00", ".", "03"};
    for (std::uint32_t i = 0; i < qx8_library_version::texts.count; ++i)
        std::memcpy(library.data() + qx8_library_version::texts.entry(i), LIBRARY_VERSION[i],
                    std::strlen(LIBRARY_VERSION[i]));
    reply(r, 2, library);
    return 0;
}

// An image's details: its component entries and its package record. An
// image that is no whole container has neither.
std::uint32_t imageDetails(Simulator&, Gen8Request& r)
{
    namespace ic = image_container;
    namespace cv = qx8_component_versions;
    std::uint32_t length = 0;
    const unsigned char* image = bufferOf(r, 0, &length);
    if (image == nullptr || length == 0) return sim_status::INVALID_PARAMETER;
    const bool whole = ic::whole(image, length);
    // An image that is not whole is answered rather than refused: its count is 0 and the package
    // record carries just the entry size. Nothing is downloaded or kept by this command.
    const std::uint16_t count = whole ? std::uint16_t(get(image, ic::components)) : 0;
    Bytes images = arrayList(std::uint16_t(ic::ENTRY), count);
    if (count != 0)
        std::memcpy(images.data() + vx8_array_header::SIZE, image + ic::HEAD, std::size_t(ic::ENTRY) * count);
    Bytes package(396, 0);
    put(package.data(), cv::entrySize, cv::entry::SIZE);
    if (whole) {
        put(package.data(), cv::packageValid, get(image, ic::packageValid));
        std::memcpy(package.data() + cv::packageVersion.offset, image + ic::packageText.offset, ic::packageText.width - 1);
        std::memcpy(package.data() + cv::packageComponentVersion.offset, image + ic::packageVersion.offset,
                    vx8_component_version::SIZE);
    }
    reply(r, 1, images);
    reply(r, 2, package);
    return 0;
}

}  // namespace

// Gives one object per function with its id and the ids it holds. A controller without functions
// gives an empty array, and a first call here creates the functions like any other use.
nlohmann::json dumpFunctions(const Controller& c)
{
    nlohmann::json out = nlohmann::json::array();
    for (const Function& f : functionsOf(c))
        out.push_back({{"id", f.id}, {"drives", f.drives}, {"virtualDrives", f.virtualDrives}});
    return out;
}

// Lists the devices no function has, by the same rule as the second list of deviceMap. Without
// functions the answer is empty as well. Drives that hold array data are included; assignByPolicy
// turns those away itself.
std::vector<std::uint16_t> waitingForFunction(const Controller& c, bool logical)
{
    std::vector<std::uint16_t> waiting;
    const std::vector<Function>& functions = functionsOf(c);
    if (functions.empty()) return waiting;
    auto taken = [&](std::uint16_t id) {
        for (const Function& f : functions)
            if ((logical ? f.virtualDrives : f.drives).count(id) != 0) return true;
        return false;
    };
    if (logical) {
        for (const VirtualDrive& v : c.virtualDrives)
            if (!v.hidden && !taken(v.targetId)) waiting.push_back(v.targetId);
    } else {
        for (const Drive& d : c.drives)
            if (d.present && !taken(d.persistentId)) waiting.push_back(d.persistentId);
    }
    return waiting;
}

// True if any function has the device, the asking one included, which is why setFunctionMap looks
// at the function's own set first. Without functions the answer is false.
bool heldByFunction(const Controller& c, bool logical, std::uint16_t id)
{
    for (const Function& f : functionsOf(c))
        if ((logical ? f.virtualDrives : f.drives).count(id) != 0) return true;
    return false;
}

// Takes a logical drive's target id out of every function; one that does not have it is
// unaffected. An id left behind would make a later logical drive with the same target id count as
// already assigned.
void leaveFunctions(const Controller& c, std::uint16_t targetId)
{
    for (Function& f : functionsOf(c)) f.virtualDrives.erase(targetId);
}

bool assignByPolicy(Controller& c, bool logical, std::uint16_t id, std::uint8_t policy)
{
    const std::vector<std::uint16_t> waiting = waitingForFunction(c, logical);
    // This one test covers several cases: no functions, an unknown or hidden device, an absent
    // drive, and a device some function already has. In each the answer is false and nothing
    // changes.
    if (std::find(waiting.begin(), waiting.end(), id) == waiting.end()) return false;
    if (!logical) {
        const Drive* d = driveById(c, id);
        if (d == nullptr || holdsArrayData(c, *d)) return false;
    }
    // Weighted round robin: the host function that holds the fewest devices of the kind.
    Function* chosen = nullptr;
    // The comparison is strict, so on a tie the earlier host function keeps the choice: with 3, 1
    // and 1 devices held, the second is taken. Only devices of the asked kind are counted. A
    // policy that is neither of the two leaves nothing chosen.
    for (Function& f : functionsOf(c)) {
        const std::size_t held = (logical ? f.virtualDrives : f.drives).size();
        if (policy == AUTO_ASSIGN_SUPERVISOR && f.supervisor) chosen = &f;
        if (policy == AUTO_ASSIGN_ROUND_ROBIN && !f.supervisor &&
            (chosen == nullptr || held < (logical ? chosen->virtualDrives : chosen->drives).size()))
            chosen = &f;
    }
    if (chosen == nullptr) return false;
    (logical ? chosen->virtualDrives : chosen->drives).insert(id);
    return true;
}

// Ties each library function and opcode to its handler. Opcode commands share the DCMD function
// and are told apart by their opcode; the three image commands have a function of their own and
// carry NO_OPCODE.
const std::vector<Gen8Row>& controllerCommands()
{
    constexpr std::uint16_t DCMD = lib::DCMD;
    // Built once, on the first call, and never deleted, so the reference stays valid even while
    // other static objects are destroyed at exit.
    static const std::vector<Gen8Row>& rows = *new std::vector<Gen8Row>{
        {DCMD, op::GET_PHY_INFO, false, phys},
        {DCMD, op::GET_LANES_INFO, false, lanes},
        {DCMD, op::SET_CTRL_PROPS, false, setProperties},
        {DCMD, op::SUSPEND_CTRL_OPS, false, suspend},
        {DCMD, op::RESUME_CTRL_OPS, false, resume},
        {DCMD, op::SET_FACTORY_DEFAULTS, false, factoryDefaults},
        {DCMD, op::SET_CTRL_FACTORY_REPURPOSE, false, repurpose},
        {DCMD, op::GET_CTRL_PERSONALITY_INFO, false, personalities},
        {DCMD, op::SET_CTRL_PERSONALITY_INFO, false, setPersonality},
        {DCMD, op::GET_HOST_INFO, false, hostInfo},
        {DCMD, op::GET_CTRL_SID_OWNERSHIP_INFO, false, sidOwnership},
        {DCMD, op::SET_CTRL_SID_OWNERSHIP, false, setSidOwnership},
        {DCMD, op::GET_CTRL_FUNCTIONS_INFO_ALL, false, functionsInfo},
        {DCMD, op::GET_CTRL_FUNCTIONS_INFO, false, functionInfo},
        {DCMD, op::GET_CTRL_FUNCTION_PROPS, false, functionProperty},
        {DCMD, op::SET_CTRL_FUNCTION_PROPS, false, setFunctionProperty},
        {DCMD, op::GET_CTRL_FUNCTION_PD_AU_MAP, false, deviceMap<false>},
        {DCMD, op::SET_CTRL_FUNCTION_PD_AU_MAP, false, setFunctionMap<false>},
        {DCMD, op::GET_CTRL_FUNCTION_LD_MAP, false, deviceMap<true>},
        {DCMD, op::SET_CTRL_FUNCTION_LD_MAP, false, setFunctionMap<true>},
        {DCMD, op::GET_CTRL_FUNCTION_PROFILE, false, functionProfiles},
        {DCMD, op::SET_CTRL_FUNCTION_PROFILE, false, setFunctionProfile},
        {lib::IMAGE_DOWNLOAD, NO_OPCODE, false, imageDownload},
        {lib::COMPONENT_VERSIONS, NO_OPCODE, false, componentVersions},
        {lib::IMAGE_DETAILS, NO_OPCODE, false, imageDetails},
    };
    return rows;
}

// Sets the status that imageDownload answers to a status query in place of its own, or removes it
// with clear. The text is read as pairs of hex digits: 0100ff gives the bytes 01, 00 and FF.
std::string controlActivationStatus(Controller& c, const std::string& hex)
{
    Bytes bytes;
    if (hex == "clear") {
        extrasOf(c).activationStatus.clear();
        return "ok";
    }
    // Sixteen digits make the eight bytes that the reply has room for. An odd number of digits
    // would leave half a byte.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 16) return "error activation <hex bytes, up to 8>|clear";
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = hex.substr(i, 2);
        const unsigned long b = std::strtoul(pair.c_str(), &end, 16);
        // The conversion must end at the end of the pair. In 1g it stops at the g, and the whole
        // text is refused.
        if (*end != '\0') return "error activation <hex bytes, up to 8>|clear";
        bytes.push_back(std::uint8_t(b));
    }
    // Stored only after every pair has been read, so a refused text leaves the earlier status in
    // place.
    extrasOf(c).activationStatus = bytes;
    return "ok";
}

}  // namespace gen8
}  // namespace ctlsim
