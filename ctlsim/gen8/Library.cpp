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
    Bytes second(vx8_init_reply::SIZE, 0);
    put(second.data(), vx8_init_reply::count, s.model().listed(Library::GEN8).size());
    reply(r.packet, 0, Bytes(vx8_init_reply::FIRST_SIZE, 0));
    reply(r.packet, 1, second);
    return 0;
}

std::uint32_t controllerList(Simulator& s, Gen8Request& r)
{
    namespace list = vx8_ctrl_list;
    if (r.buffers < 1) return sim_status::INVALID_PARAMETER;
    const std::vector<std::uint32_t> ids = s.model().listed(Library::GEN8);
    Bytes reply8(list::HEADER_SIZE + list::ENTRY_SIZE * ids.size(), 0);
    put(reply8.data(), list::count, ids.size());
    put(reply8.data(), list::countCovered, ids.size());
    put(reply8.data(), list::entrySize, list::ENTRY_SIZE);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        unsigned char* entry = reply8.data() + list::HEADER_SIZE + list::ENTRY_SIZE * i;
        put(entry, list::entry::mode, 0);
        put(entry, list::entry::controllerId, ids[i]);
    }
    reply(r.packet, 0, reply8);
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
