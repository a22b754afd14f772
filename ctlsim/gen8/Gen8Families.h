#pragma once
// What the configuration, enclosure, background-task and event-log
// families of the simulated Gen8 library share beyond Objects.h: enclosure
// references, whether a request names its controller's reference, and the
// argument type of events that name a logical drive by its target id.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctlsim/Model.h"
#include "ctlsim/Registry.h"
#include "ctlsim/gen8/Objects.h"

namespace ctlsim {
namespace gen8 {

// An enclosure's reference, never 0 (which names no enclosure).
constexpr std::uint32_t ENCLOSURE_REFERENCE_BASE = 0x2000;
inline std::uint32_t enclosureReference(const Enclosure& e) { return ENCLOSURE_REFERENCE_BASE + e.persistentId; }

// The persistent id of an SES enclosure's own device, apart from the
// drives' ids; an SGPIO enclosure has no such device.
constexpr std::uint16_t SES_DEVICE_BASE = 0x100;
constexpr std::uint16_t NO_SES_DEVICE = 0xFFFF;
inline std::uint16_t sesDevice(const Enclosure& e)
{
    return e.type == 2 ? std::uint16_t(SES_DEVICE_BASE + e.persistentId) : NO_SES_DEVICE;
}

// An enclosure cabled over a second connector is seen over two paths; the
// second is listed as an enclosure of its own, under this id plus the
// enclosure's, and the two are partners.
constexpr std::uint16_t SECOND_PATH_BASE = 0x40;
inline bool multipath(const Enclosure& e) { return e.partnerConnector != 0xFF; }
inline std::uint16_t secondPathId(const Enclosure& e) { return std::uint16_t(SECOND_PATH_BASE + e.persistentId); }

constexpr std::uint16_t LOGICAL_DRIVE_ARGUMENT = 18;  // the target id is the argument data's first u16
}  // namespace gen8
class Simulator;
namespace gen8 {
// Whether a request names the controller by its reference at frame byte 16.
bool referenceMatches(const Gen8Request& r);

// One tick of the patrol reads and consistency-check schedules: runs end,
// scheduled checks start. Called with the simulator's lock held.
void tickBackgroundTasks(Simulator& s, Model& m);
// One tick of the NVMe reconfigurations: each runs on, and ends at 100 %.
void tickReconfigurations(Simulator& s, Model& m);
// A logical drive's parameters changed on their own (a finished
// initialisation records its kind): the controller announces them.
void ldParametersChanged(Simulator& s, Controller& c, const VirtualDrive& v);
// Every enclosure's lists, the answer of the enclosure-information opcode for id 0xFFFF.
std::uint32_t enclosureLists(Simulator& s, Gen8Request& r);
Bytes controllerConnectors(const Controller& c);
// The SCSI requests an enclosure's own target answers (the drives' SCSI
// command hands them over when the target is an enclosure).
std::uint32_t enclosureScsi(Simulator& s, Gen8Request& r);
bool isEnclosureTarget(const Controller& c, std::uint16_t target);
// The controller's drive-security key as its information tells it; the
// key itself is kept only as a digest.
struct KeyFacts {
    bool assigned = false;
    std::uint8_t binding = 0;
    std::uint8_t escrowKeys = 0;
};
KeyFacts keyFacts(const Controller& c);
bool isCurrentKey(const Controller& c, const std::string& text);
// The longest key and key id the simulated controllers take.
constexpr std::uint32_t CONTROLLER_KEY_LIMIT = 32, CONTROLLER_KEY_ID_LIMIT = 255;
// What a controller keeps of them, for the control socket's dump.
nlohmann::json dumpBackgroundTasks(const Controller& c);
// The devices each of its functions exposes, for the dump: [{"id": 1,
// "drives": [5], "virtualDrives": [0]}]; none without multifunction support.
nlohmann::json dumpFunctions(const Controller& c);

// The auto-assign policies: devices wait for a function (0), go to the
// supervisor (1) or to the host functions by turns (2).
constexpr std::uint8_t AUTO_ASSIGN_NONE = 0, AUTO_ASSIGN_SUPERVISOR = 1, AUTO_ASSIGN_ROUND_ROBIN = 2;
// The ids of a controller's drives (persistent ids), or logical drives
// (target ids), that no function has; none on a controller without
// functions. The auto-assign lists and bitmaps name drives by their
// persistent ids and logical drives by AUTO_ASSIGN_LD_BASE + their target
// ids, so that one bitmap can hold both.
constexpr std::uint16_t AUTO_ASSIGN_LD_BASE = 256;
std::vector<std::uint16_t> waitingForFunction(const Controller& c, bool logical);
// Gives a waiting device to the function the policy names; false when it
// is not waiting or the policy names no function.
bool assignByPolicy(Controller& c, bool logical, std::uint16_t id, std::uint8_t policy);
// A logical drive that goes (deleted, cleared) leaves every function it
// was exposed on, so that no drive created later under its target id is
// born exposed to a host nobody gave it to.
void leaveFunctions(const Controller& c, std::uint16_t targetId);

}  // namespace gen8
}  // namespace ctlsim
