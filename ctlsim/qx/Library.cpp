// Library-wide commands of the older libraries (type 0): initialise, event
// registration, version texts, partition information and exit. They name
// no controller.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;
using namespace opcodes;

namespace {

// The reply is written before the load error is looked at, so a caller that gets WRONG_STATE still
// finds its buffer zeroed and filled with the count and ids.
std::uint32_t initialise(Simulator& s, Request& r)
{
    if (r.data == nullptr || r.length < 2) return sim_status::INVALID_PARAMETER;
    std::memset(r.data, 0, r.length);
    const std::vector<std::uint32_t> ids = s.model().listed(r.library);
    // The cap keeps the loop below within the reply's id array, however many controllers the model
    // lists.
    const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(ids.size()), vx_init_reply::MAX_CONTROLLERS);
    put(r.data, vx_init_reply::count, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Field slot = vx_init_reply::ids.at(i, u32(0, "id"));
        // A short buffer gets just the ids that fit whole, while the count already written still
        // says n.
        if (fits(slot, r.length)) put(r.data, slot, ids[i]);
    }
    // Without a topology the library has nothing to serve.
    return s.loadError().empty() ? 0 : sim_status::WRONG_STATE;
}

std::uint32_t registerEvents(Simulator& s, Request& r)
{
    // The registration record is not in r.data: the packet carries its address as an integer, so
    // it must be checked for null before any field is read through it.
    auto* input = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(get(r.packet, vx_packet::param16)));
    if (input == nullptr) return sim_status::INVALID_PARAMETER;
    const std::uint32_t target = std::uint32_t(get(input, vx_event_registration::controllerId));
    // The lookup goes by the calling library as well as the id, so an id is judged as that library
    // knows it.
    if (s.model().find(r.library, target) == nullptr) return sim_status::INVALID_PARAMETER;
    auto callback =
        reinterpret_cast<EventCallback>(static_cast<std::uintptr_t>(get(input, vx_event_registration::callback)));
    if (callback == nullptr) return sim_status::INVALID_PARAMETER;
    s.registerCallback(r.library, target, std::uint32_t(get(input, vx_event_registration::firstSequence)), callback);
    return 0;
}

// Callers must have checked r.data for null. The text is built in a zeroed local array of the
// packaged size and then cut to the caller's length, so a short buffer gets the leading bytes and
// a longer one ends in zeros.
void writeVersion(Request& r, bool packaged)
{
    unsigned char reply[vx_version_reply::SIZE_PACKAGED] = {};
    if (packaged) {
        static const char* const parts[] = {"8", ".", "00", ".", "01", "-", "07"};
        // Each piece, separators included, goes into an entry of its own without its NUL; read in
        // order they give 8.00.01-07.
        for (std::uint32_t i = 0; i < 7; ++i)
            std::memcpy(reply + vx_version_reply::packagedTexts.entry(i), parts[i], std::strlen(parts[i]));
    } else {
        const std::string head = r.library == Library::IR3 ? "17.00.0" : "02.00.0";
        std::memcpy(reply + vx_version_reply::shortHead.offset, head.data(), vx_version_reply::shortHead.width);
        std::memcpy(reply + vx_version_reply::shortTail.offset, "SIM-0001", vx_version_reply::shortTail.width);
    }
    const std::uint32_t size = packaged ? vx_version_reply::SIZE_PACKAGED : vx_version_reply::SIZE_SHORT;
    std::memset(r.data, 0, r.length);
    std::memcpy(r.data, reply, std::min(size, r.length));
}

std::uint32_t shortVersion(Simulator&, Request& r)
{
    if (r.data == nullptr) return sim_status::INVALID_PARAMETER;
    writeVersion(r, false);
    return 0;
}

std::uint32_t packagedVersion(Simulator&, Request& r)
{
    if (r.data == nullptr) return sim_status::INVALID_PARAMETER;
    writeVersion(r, true);
    return 0;
}

std::uint32_t exitLibrary(Simulator& s, Request& r)
{
    s.forgetRegistrations(r.library);
    return 0;
}

}  // namespace

const std::vector<CommandRow>& libraryCommands()
{
    // Built on the first call and never deleted, so the returned reference stays valid even while
    // other static objects are being destroyed at exit.
    static const std::vector<CommandRow>& rows = *new std::vector<CommandRow>{
        libraryReadBy(lib::INIT, initialise).wide(),      libraryWrite(lib::EVENT_REGISTER, registerEvents).wide(),
        libraryReadBy(lib::VERSION, shortVersion).wide(),
        libraryWrite(lib::EXIT, exitLibrary).wide(),      libraryReadBy(lib::PACKAGED_VERSION, packagedVersion).wide(),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
