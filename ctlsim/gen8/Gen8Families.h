#pragma once
// What the configuration, enclosure, background-task and event-log
// families of the simulated Gen8 library share: the controller reference
// the controller record reports and ref-carrying requests must name, and
// the argument type of events that name an object by its persistent id.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "ctlsim/Model.h"
#include "ctlsim/Registry.h"

namespace ctlsim {
namespace gen8 {

constexpr std::uint32_t CONTROLLER_REFERENCE_BASE = 0x1000;
inline std::uint32_t controllerReference(const Controller& c)
{
    auto id = c.ids.find(Library::GEN8);
    return CONTROLLER_REFERENCE_BASE + (id == c.ids.end() ? 0 : id->second);
}

// An enclosure's reference, never 0 (which names no enclosure).
constexpr std::uint32_t ENCLOSURE_REFERENCE_BASE = 0x2000;
inline std::uint32_t enclosureReference(const Enclosure& e) { return ENCLOSURE_REFERENCE_BASE + e.persistentId; }

constexpr std::uint16_t PERSISTENT_ID_ARGUMENT = 18;  // the id is the argument data's first u16
}  // namespace gen8
class Simulator;
namespace gen8 {
// A list of `count` zeroed elements behind an array header, and a zeroed
// record behind a regular header.
Bytes arrayList(std::uint16_t elementSize, std::uint16_t count);
Bytes regularRecord(std::uint32_t size);
// Answers a DCMD request with the firmware status `fw`; the library status stays 0.
std::uint32_t refuse(const Gen8Request& r, std::uint32_t fw);
// Whether a request names the controller by its reference at frame byte 16.
bool referenceMatches(const Gen8Request& r);

// One tick of the patrol reads and consistency-check schedules: runs end,
// scheduled checks start. Called with the simulator's lock held.
void tickBackgroundTasks(Simulator& s, Model& m);
// Every enclosure's lists, the answer of the enclosure-information opcode for id 0xFFFF.
std::uint32_t enclosureLists(Simulator& s, Gen8Request& r);
// The Gen8 code of an event the model raised (older codes translated).
std::uint32_t gen8EventCode(std::uint32_t code);
// What a controller keeps of them, for the control socket's dump.
nlohmann::json dumpBackgroundTasks(const Controller& c);

}  // namespace gen8
}  // namespace ctlsim
