// Library commands of the Gen8 library: initialise and the controller list.
// The Gen8 controllers of the model are listed in topology order; each
// one's id is its position in that list.

#include <cstdlib>
#include <cstring>

#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
using namespace records::vx8_packet;

namespace {

constexpr std::uint16_t INITIALISE = 0x0000;
constexpr std::uint16_t CONTROLLER_LIST = 0x0003;

// Initialise's second reply and the controller list.
constexpr Field initCount = u16(2, "count");
constexpr std::uint32_t INIT_FIRST_SIZE = 8;
constexpr std::uint32_t INIT_SECOND_SIZE = 40;
namespace controller_list {
constexpr std::uint32_t HEADER_SIZE = 8;
constexpr std::uint32_t ENTRY_SIZE = 32;
constexpr Field count = u16(2, "count");
constexpr Field countCovered = u16(4, "countCovered");
constexpr Field entrySize = u16(6, "entrySize");
constexpr Field mode = u32(0, "mode");
constexpr Field controllerId = u32(4, "controllerId");
}  // namespace controller_list

// Fills reply buffer `index` (supplying it with malloc when the caller
// left it null) and records the returned length.
void reply(unsigned char* packet, std::uint32_t index, const Bytes& bytes)
{
    const std::uint32_t length = std::uint32_t(get(packet, descriptors.at(index, descriptor::length)));
    if (get(packet, descriptors.at(index, descriptor::direction)) != 2 || length == 0) return;
    auto* buffer = reinterpret_cast<unsigned char*>(
        static_cast<std::uintptr_t>(get(packet, descriptors.at(index, descriptor::pointer))));
    if (buffer == nullptr) {
        buffer = static_cast<unsigned char*>(std::malloc(length));
        if (buffer == nullptr) return;
        put(packet, descriptors.at(index, descriptor::pointer), reinterpret_cast<std::uintptr_t>(buffer));
    }
    std::memset(buffer, 0, length);
    const std::uint32_t n = std::uint32_t(bytes.size()) < length ? std::uint32_t(bytes.size()) : length;
    std::memcpy(buffer, bytes.data(), n);
    put(packet, statusEntries.at(index, status_entry::lengthReturned), n);
    put(packet, statusEntries.at(index, status_entry::bufferStatus), BUFFER_WITH_DATA);
}

std::uint32_t initialise(Simulator& s, Gen8Request& r)
{
    if (r.buffers < 2) return sim_status::INVALID_PARAMETER;
    Bytes second(INIT_SECOND_SIZE, 0);
    put(second.data(), initCount, s.model().listed(Library::GEN8).size());
    reply(r.packet, 0, Bytes(INIT_FIRST_SIZE, 0));
    reply(r.packet, 1, second);
    return 0;
}

std::uint32_t controllerList(Simulator& s, Gen8Request& r)
{
    using namespace controller_list;
    if (r.buffers < 1) return sim_status::INVALID_PARAMETER;
    const std::vector<std::uint32_t> ids = s.model().listed(Library::GEN8);
    Bytes list(HEADER_SIZE + ENTRY_SIZE * ids.size(), 0);
    put(list.data(), count, ids.size());
    put(list.data(), countCovered, ids.size());
    put(list.data(), entrySize, ENTRY_SIZE);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        unsigned char* entry = list.data() + HEADER_SIZE + ENTRY_SIZE * i;
        put(entry, mode, 0);
        put(entry, controllerId, ids[i]);
    }
    reply(r.packet, 0, list);
    return 0;
}

}  // namespace

const std::vector<Gen8Row>& libraryCommands()
{
    static const std::vector<Gen8Row> rows = {
        {INITIALISE, NO_OPCODE, true, initialise},
        {CONTROLLER_LIST, NO_OPCODE, true, controllerList},
    };
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
