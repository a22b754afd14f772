// Entry point of the simulated Gen8 command library. No Gen8 controller is
// simulated yet: initialise succeeds with no controllers, the controller
// list is empty, and every other command answers a firmware error.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ctlsim/Simulator.h"
#include "libctlstore/Records.h"

namespace {

using namespace records;
using namespace records::vx8_packet;

constexpr std::uint32_t LIBRARY_FAILURE = 0x10000001;
constexpr std::uint32_t FIRMWARE_ERROR = 0x01;

// Fills reply buffer `index` (supplying it with malloc when the caller
// left it null) and records the returned length.
void reply(unsigned char* packet, std::uint32_t index, const unsigned char* bytes, std::uint32_t size)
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
    const std::uint32_t n = size < length ? size : length;
    std::memcpy(buffer, bytes, n);
    put(packet, statusEntries.at(index, status_entry::lengthReturned), n);
    put(packet, statusEntries.at(index, status_entry::bufferStatus), BUFFER_WITH_DATA);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::uint32_t ProcessLibCommand8(void* packet, std::uint32_t)
{
    if (packet == nullptr) {
        ctlsim::Simulator::instance().trace("vorlex8 - status=0x10000001");
        return LIBRARY_FAILURE;
    }
    auto* p = static_cast<unsigned char*>(packet);
    const std::uint32_t n = std::uint32_t(get(p, descriptorCount));
    const unsigned code = unsigned(get(p, command));
    std::uint32_t status = 0;
    if (n > MAX_DESCRIPTORS) {
        status = LIBRARY_FAILURE;
    } else {
        std::memset(p + STATUS_BLOCK, 0, STATUS_BLOCK_SIZE);
        put(p, entryCount, n);
        unsigned char empty[40] = {};
        if (code == 0 && n >= 2) {
            reply(p, 0, empty, 8);
            reply(p, 1, empty, 40);  // controller count 0 at 2
        } else if (code == 3 && n >= 1) {
            put(empty, u16(6, "entrySize"), 32);
            reply(p, 0, empty, 8);
        } else {
            status = FIRMWARE_ERROR;
        }
        put(p, libraryStatus, status);
    }
    char line[96];
    std::snprintf(line, sizeof line, "vorlex8 0x%x ctrl=%u status=0x%x", code, unsigned(get(p, controllerId)), status);
    ctlsim::Simulator::instance().trace(line);
    return status;
}
