// Library commands of the Gen8 library: initialise, the controller list,
// PCI information, boot devices, event sequence numbers, event
// registration and removal, and the library's own cache refresh. The Gen8
// controllers of the model are listed in topology order; each one's id is
// its position in that list.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Objects.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
using namespace records::vx8_packet;
namespace lib = opcodes::gen8::lib;

unsigned char* bufferOf(const Gen8Request& r, std::uint32_t index, std::uint32_t* length)
{
    if (index >= r.buffers) return nullptr;
    if (length != nullptr) *length = std::uint32_t(get(r.packet, descriptors.at(index, descriptor::length)));
    return reinterpret_cast<unsigned char*>(
        static_cast<std::uintptr_t>(get(r.packet, descriptors.at(index, descriptor::pointer))));
}

void reply(const Gen8Request& r, std::uint32_t index, const Bytes& bytes)
{
    if (index >= r.buffers) return;
    const std::uint32_t length = std::uint32_t(get(r.packet, descriptors.at(index, descriptor::length)));
    if (length == 0) return;
    if (!answerBuffer(r, index)) {
        r.wrongWay = true;
        return;
    }
    unsigned char* buffer = bufferOf(r, index);
    if (buffer == nullptr) {
        buffer = static_cast<unsigned char*>(std::malloc(length));
        if (buffer == nullptr) return;
        put(r.packet, descriptors.at(index, descriptor::pointer), reinterpret_cast<std::uintptr_t>(buffer));
    }
    std::memset(buffer, 0, length);
    const std::uint32_t n = std::uint32_t(bytes.size()) < length ? std::uint32_t(bytes.size()) : length;
    if (n != 0) std::memcpy(buffer, bytes.data(), n);
    put(r.packet, statusEntries.at(index, status_entry::lengthReturned), n);
    put(r.packet, statusEntries.at(index, status_entry::bufferStatus), BUFFER_WITH_DATA);
}

bool answerBuffer(const Gen8Request& r, std::uint32_t index)
{
    return index < r.buffers && get(r.packet, descriptors.at(index, descriptor::direction)) == 2;
}

const unsigned char* requestFrame(const Gen8Request& r)
{
    std::uint32_t length = 0;
    const unsigned char* frame = bufferOf(r, 0, &length);
    return frame != nullptr && length >= vx8_request_frame::SIZE ? frame : nullptr;
}

void setFirmwareStatus(const Gen8Request& r, std::uint16_t status)
{
    put(r.packet, vx8_status::dcmdFirmwareStatus, status);
}

void overclaimReplies(const Gen8Request& r, bool bitmap, bool shortElements)
{
    for (std::uint32_t i = 2; i < r.buffers; ++i) {
        std::uint32_t length = 0;
        unsigned char* buffer = bufferOf(r, i, &length);
        if (!answerBuffer(r, i) || buffer == nullptr || length < vx8_array_header::SIZE) continue;
        if (bitmap) {
            if (!shortElements)
                put(buffer, qx8_bitmap::validBits, std::min<std::uint32_t>(0xFFFF, (length - qx8_bitmap::WORDS) * 8 + 32));
            continue;
        }
        const std::uint32_t size = std::uint32_t(get(buffer, vx8_array_header::elementSize));
        if (size == 0) continue;
        if (shortElements) {
            put(buffer, vx8_array_header::elementSize, size / 2);
        } else {
            const std::uint32_t past = std::min<std::uint32_t>(0xFFFF, (length - vx8_array_header::SIZE) / size + 1);
            put(buffer, vx8_array_header::count, past);
            put(buffer, vx8_array_header::countCopy, past);
        }
    }
}

namespace {

std::uint32_t initialise(Simulator& s, Gen8Request& r)
{
    if (r.buffers < 2) return sim_status::INVALID_PARAMETER;
    Bytes second(vx8_init_reply::SIZE, 0);
    put(second.data(), vx8_init_reply::count, s.model().listed(Library::GEN8).size());
    reply(r, 0, Bytes(vx8_init_reply::FIRST_SIZE, 0));
    reply(r, 1, second);
    return 0;
}

// The state byte of a controller's entry in the library's list, as the
// control line "gen8 <controller> state <n>" set it.
struct ListedState {
    std::uint8_t state;
};

std::uint8_t listedState(const Controller& c)
{
    const std::map<const Controller*, ListedState>& states = sideState<ListedState>();
    const auto found = states.find(&c);
    return found == states.end() ? 0 : found->second.state;
}

std::uint32_t controllerList(Simulator& s, Gen8Request& r)
{
    using namespace vx8_ctrl_list;
    if (r.buffers < 1) return sim_status::INVALID_PARAMETER;
    const std::vector<std::uint32_t> ids = s.model().listed(Library::GEN8);
    Bytes list(lengthFor(std::uint32_t(ids.size())), 0);
    put(list.data(), count, ids.size());
    put(list.data(), countCovered, ids.size());
    put(list.data(), entrySize, ENTRY_SIZE);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        unsigned char* e = list.data() + lengthFor(std::uint32_t(i));
        put(e, entry::mode, 0);
        put(e, entry::controllerId, ids[i]);
        if (const Controller* c = s.model().find(Library::GEN8, ids[i])) put(e, entry::state, listedState(*c));
    }
    reply(r, 0, list);
    return 0;
}

std::uint32_t pciInformation(Simulator&, Gen8Request& r)
{
    Bytes info(vx8_pci_info::SIZE, 0);
    put(info.data(), vx8_pci_info::busWord, r.controller->pciBus);
    put(info.data(), vx8_pci_info::deviceNumber, r.controller->pciDevice);
    put(info.data(), vx8_pci_info::functionNumber, r.controller->pciFunction);
    reply(r, 0, info);
    return 0;
}

// The host boots from a logical drive, or from a drive it sees on its own,
// whose disk label is a boot label. The request names a device by one
// number and nothing more: the logical drive of that target id and the
// host drive of that persistent id are both asked, and either one's boot
// label makes the device an OS device, so that no system is missed. A
// drive in no host state is not a device of the host, unless a host
// function's map holds it: the host behind that function sees it.
std::uint32_t bootDevices(Simulator&, Gen8Request& r)
{
    namespace bd = vx8_boot_devices;
    constexpr std::uint32_t ENTRY = 8, OS_DEVICE = 1;
    Bytes devices(bd::REPLY_SIZE, 0);
    put(devices.data(), bd::entrySize, ENTRY);
    std::uint32_t length = 0;
    const unsigned char* request = bufferOf(r, 0, &length);
    std::string label;
    if (r.controller != nullptr && request != nullptr && length >= bd::REQUEST_SIZE) {
        const auto id = std::uint16_t(get(request, bd::deviceId));
        const auto boots = [](const std::string& text) { return text == "gpt-efi" || text == "mbr-boot"; };
        if (const VirtualDrive* v = ldById(*r.controller, id)) label = v->label;
        const Drive* d = driveById(*r.controller, id);
        if (!boots(label) && d != nullptr &&
            (d->state == pd_state::JBOD || heldByFunction(*r.controller, false, d->persistentId)))
            label = d->label;
    }
    if (label == "gpt-efi" || label == "mbr-boot") {
        put(devices.data(), bd::count, 1);
        put(devices.data() + bd::ENTRIES, bd::entryKind, OS_DEVICE);
    }
    reply(r, 1, devices);
    return 0;
}

std::uint32_t eventSequence(Simulator&, Gen8Request& r)
{
    Bytes answer(vx8_event_seq::SIZE, 0);
    put(answer.data(), vx8_event_seq::newest, r.controller->newestSequence());
    put(answer.data(), vx8_event_seq::lowestHeld, r.controller->firstSequence);
    reply(r, 0, answer);
    return 0;
}

// The library's own view of the controller is the model: nothing to refresh.
std::uint32_t refreshLibraryCache(Simulator&, Gen8Request&) { return 0; }

}  // namespace

std::string controlPresence(Controller& c, const std::string& action)
{
    // The id of a controller the library does not list, kept for its return.
    struct UnlistedId {
        std::uint32_t id;
    };
    std::map<const Controller*, UnlistedId>& unlisted = sideState<UnlistedId>();
    auto listed = c.ids.find(Library::GEN8);
    if (action == "remove") {
        if (listed == c.ids.end()) return "error not listed";
        unlisted[&c] = {listed->second};
        c.ids.erase(listed);
        return "ok";
    }
    if (action == "insert") {
        auto kept = unlisted.find(&c);
        if (listed != c.ids.end() || kept == unlisted.end()) return "error already listed";
        c.ids[Library::GEN8] = kept->second.id;
        unlisted.erase(kept);
        return "ok";
    }
    return "error unknown action " + action;
}

std::string controlListedState(Controller& c, const std::string& value)
{
    char* end = nullptr;
    const unsigned long state = std::strtoul(value.c_str(), &end, 0);
    if (value.empty() || *end != '\0' || state > 0xFF) return "error usage: gen8 <controller> state <0-255>";
    sideState<ListedState>()[&c] = {std::uint8_t(state)};
    return "ok";
}

const std::vector<Gen8Row>& libraryCommands()
{
    static const std::vector<Gen8Row>& rows = *new std::vector<Gen8Row>{
        {lib::INIT, NO_OPCODE, true, initialise},
        {lib::CTRL_LIST, NO_OPCODE, true, controllerList},
        {lib::AEN_REGISTER, NO_OPCODE, false, registerEvents},
        {lib::AEN_REMOVE, NO_OPCODE, true, removeEvents},
        {lib::PCI_INFO, NO_OPCODE, false, pciInformation},
        {lib::BOOT_DEVICES, NO_OPCODE, false, bootDevices},
        {lib::EVENT_SEQ_NUMBER, NO_OPCODE, false, eventSequence},
        {lib::LIBRARY_CACHE_REFRESH, NO_OPCODE, false, refreshLibraryCache},
    };
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
