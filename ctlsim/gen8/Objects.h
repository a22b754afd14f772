#pragma once
// What the Gen8 command families of the simulator share beyond reading
// and answering a request: the parameters of the request frame, the
// objects a request names (by reference or persistent id), array lists,
// refusals with a firmware status, the Gen8 state a controller keeps
// beside the generation-neutral model, and the Gen8 event codes of the
// background operations.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ctlsim/Builders.h"
#include "ctlsim/Model.h"
#include "ctlsim/Registry.h"

namespace ctlsim {
namespace gen8 {

namespace fw {
constexpr std::uint16_t INVALID_PARAMETER = 0x03;
constexpr std::uint16_t PD_UNSUPPORTED = 0x0B;  // the command does not apply to the drive
constexpr std::uint16_t LD_UNSUPPORTED = 0x0C;  // the command does not apply to the logical drive
constexpr std::uint16_t WRONG_STATE = 0x0C;
constexpr std::uint16_t CTRL_UNSUPPORTED = 0x0D;  // the command does not apply to the controller now
constexpr std::uint16_t MAX_LIMIT_EXCEEDED = 0x0F;  // a limit of the controller, named at byte 30
constexpr std::uint16_t PD_MIX_NOT_ALLOWED = 0x10;
constexpr std::uint16_t LOCK_KEY_ALREADY_PRESENT = 129;
constexpr std::uint16_t LOCK_KEY_NOT_PRESENT = 130;
// Extended statuses: why a drive does not serve.
constexpr std::uint16_t EXT_LOCKED_FOREIGN_CONFIG = 4;
constexpr std::uint16_t EXT_PD_WRONG_STATE = 9;
constexpr std::uint16_t EXT_PD_WRONG_SED_STATE = 36;
constexpr std::uint16_t EXT_LD_WRONG_RAID_LEVEL = 19;
constexpr std::uint16_t EXT_OPERATION_IN_PROGRESS = 26;
constexpr std::uint16_t EXT_OPERATION_NOT_IN_PROGRESS = 27;
constexpr std::uint16_t EXT_OPERATION_NO_PD_AVAILABLE = 31;
constexpr std::uint16_t EXT_NO_FOREIGN_CONFIG_TO_IMPORT = 48;
// The limits a refusal names (status-block byte 30).
constexpr std::uint8_t LIMIT_LOGICAL_DRIVES = 1;
constexpr std::uint8_t LIMIT_ARRAYS = 3;
constexpr std::uint8_t LIMIT_DRIVES_PER_ARRAY = 4;
constexpr std::uint8_t LIMIT_SPANS = 5;
constexpr std::uint8_t LIMIT_DEDICATED_SPARES = 6;
constexpr std::uint8_t LIMIT_SPARES = 7;
// The operation in progress a refusal names (status-block byte 30).
constexpr std::uint8_t OPERATION_PATROL_READ = 1;
}  // namespace fw

std::uint8_t frameByte(const Gen8Request& r, std::uint32_t at);
std::uint16_t frameWord(const Gen8Request& r, std::uint32_t at);
std::uint32_t frameLong(const Gen8Request& r, std::uint32_t at);

// A DCMD answered with a firmware status; the library status is 0.
std::uint32_t refuse(const Gen8Request& r, std::uint16_t status);
// The same with the extended status the firmware reports beside it.
std::uint32_t refuse(const Gen8Request& r, std::uint16_t status, std::uint16_t extended);

// The drives one array of a RAID level (0, 1, 5 or 6) holds on this
// controller: what its static information offers and what its
// configuration writes hold to.
struct DriveLimits {
    unsigned fewest, most;
};
DriveLimits driveLimits(unsigned raid);

// Whether the controller marks the drive unusable: an unconfigured bad or
// a failed drive.
bool failedDrive(const Drive& d);

// A write past one of the controller's limits, named as the firmware
// names it: the limit at byte 30, what the write asks at 26 and the limit's
// value at 28.
std::uint32_t refuseLimit(const Gen8Request& r, std::uint8_t limit, std::size_t asked, std::size_t most);

// A drive the command cannot take, named in the status block with the
// extended status that says why.
std::uint32_t refuseDrive(const Gen8Request& r, const Drive& d, std::uint16_t extended);
// The refusals of a command the element's state does not allow, as the
// firmware words them: a drive named with the extended status that says
// its state is wrong; a logical drive named with an operation of it that
// does not run; the controller with an operation of its own that runs
// already. They return the status, for a command's act to hand on.
std::uint16_t wrongDriveState(const Gen8Request& r, const Drive& d);
std::uint16_t operationNotRunning(const Gen8Request& r, const VirtualDrive& v);
std::uint16_t controllerOperationRunning(const Gen8Request& r, std::uint8_t operation);
// Two drives the controller keeps out of one drive group, named with
// the mix that parts them.
std::uint32_t refuseMix(const Gen8Request& r, const Drive& a, const Drive& b, DriveMix mix);

// Whether a drive may take data (join an array, become a spare, receive a
// copy) beside the members of an array, or as a new array's drive or a
// spare of none (beside null), as the firmware decides it for the drives
// it lists and the ones it takes: a present disk, unconfigured and good,
// no member of an array and no spare, exposed by no host function, idle,
// holding no foreign configuration, not readied for removal and not
// locked, that the controller lets share an array
// with the array's first member and that holds no fewer blocks than the
// array's smallest member.
enum class Unfit : std::uint8_t { NONE, STATE, LOCKED, MIX };
struct Fit {
    Unfit why = Unfit::NONE;
    DriveMix mix = DriveMix::NONE;
    const Drive* member = nullptr;  // the member a mix parts it from
};
Fit fitBeside(const Controller& c, const Drive& d, const Array* beside);
// Whether a function's map holds the drive (by persistent id) or the
// logical drive (by target id): the device is that host's, which no other
// function takes and no array, spare or copy takes either (Controller.cpp).
bool heldByFunction(const Controller& c, bool logical, std::uint16_t id);
// The refusal of a drive that does not fit, as the firmware words it: the
// drive named with the extended status of its state or its security, or
// with the mix that parts it from the member. Answers the firmware status
// it set, for a command's act to hand on.
std::uint16_t refuseUnfit(const Gen8Request& r, const Drive& d, const Fit& fit);

// The controller's own reference, as its static information gives it.
std::uint32_t controllerReference(const Controller& c);
// Objects by reference (the id and the sequence above it) or by id, a
// drive's persistent id and a logical drive's target id; null for one the
// controller does not have.
Drive* driveByReference(Controller& c, std::uint32_t reference);
Drive* driveById(Controller& c, std::uint16_t persistentId);
VirtualDrive* ldByReference(Controller& c, std::uint32_t reference);
VirtualDrive* ldById(Controller& c, std::uint16_t targetId);

// An array list: count, its copy and the element size in the header, then
// `count` zeroed elements (at least the controller's padded count for the
// opcode, see controlLists).
Bytes arrayList(const Controller& c, std::uint32_t opcode, std::uint16_t count, std::uint16_t elementSize);
// The same without the padding: exactly `count` elements.
Bytes arrayList(std::uint16_t elementSize, std::uint16_t count);
// A zeroed record of `size` bytes behind its regular header.
Bytes regularRecord(std::uint32_t size);
unsigned char* element(Bytes& list, std::uint16_t elementSize, std::uint16_t index);

constexpr std::uint8_t NO_PERSONALITY = 0xFF;

// The Gen8 state of a controller the generation-neutral model does not keep.
struct Snapdump {
    std::uint32_t id;
    std::uint32_t size;
    std::uint64_t time = 0;   // milliseconds since 1970, or since the controller's start
    std::uint8_t trigger = 2;  // 1 firmware, 2 on demand, 3 host diagnostics
};
struct Extras {
    std::uint8_t snapdumpEnabled = 1;
    std::vector<Snapdump> snapdumps;
    bool snapdumpPrepared = false;
    std::uint16_t personality = 0;  // the index in the personality list of the one in force
    std::uint8_t pendingPersonality = 0xFF;  // of the one requested, NO_PERSONALITY for none
    std::uint8_t pendingActivation = 0;  // images downloaded and not yet activated
    std::vector<std::uint32_t> images;   // lengths of the images downloaded
    std::uint8_t sidOwnership = 1;  // 1 MSID, 2 firmware
    std::set<std::uint16_t> pinnedCache;  // target ids of the logical drives holding some
    Bytes factoryProperties;  // the properties the controller started with, kept at its first change
    Bytes activationStatus;   // the activation-status reply a test set, none for the images' own
    // The RTT parameters: the trace length (bytes 12 to 15) and the
    // trace-enable byte (24), tracing from the start.
    std::vector<std::uint8_t> rttParameters = [] {
        std::vector<std::uint8_t> p(64, 0);
        p[12] = 0x70, p[13] = 0x11, p[14] = 0x01;  // 70000 bytes
        p[24] = 1;
        return p;
    }();
    std::uint32_t rttPosition = 0;  // how far a reader has read the stopped trace
    bool diagBufferRegistered = false;
    std::uint8_t diagBufferPaused = 0;  // the buffer type a client paused, 0 for none
    std::uint32_t diagBufferResumes = 0;
    bool operationsSuspended = false;
    std::map<std::uint32_t, Bytes> functionProperties;
    std::map<std::uint32_t, std::uint16_t> paddedLists;  // opcode -> least element count
    std::string compatibility = "ok";
};
Extras& extrasOf(const Controller& c);
// The controller's factory-default properties: the ones it started with.
const Bytes& factoryProperties(const Controller& c);

// The Gen8 state the families keep beside the model, one map per kind of
// state, by controller. It belongs to the model it was kept for: a model
// replaced (reload, reset) forgets all of it, or a new controller placed at
// an old one's address would inherit its state.
std::vector<std::function<void()>>& sideStateForgetters();
template <typename T>
std::map<const Controller*, T>& sideState()
{
    static std::map<const Controller*, T>* state = [] {
        auto* made = new std::map<const Controller*, T>;
        sideStateForgetters().push_back([made] { made->clear(); });
        return made;
    }();
    return *state;
}
// Called with the simulator's lock held, when its model is replaced.
void forgetSideState();

// "gen8 <controller> list <opcode> <count>": the lists the opcode answers
// report at least `count` elements from then on (0 ends it).
std::string controlLists(Controller& c, const std::vector<std::string>& words);
// "gen8 <controller> pinned <target id>": the logical drive holds pinned
// cache until a discard names it.
std::string controlPinnedCache(Controller& c, const std::string& target);
// "gen8 <controller> activation <hex>|clear": the activation-status
// query answers those reply bytes from then on (or the images' own again).
std::string controlActivationStatus(Controller& c, const std::string& hex);
// "gen8 <controller> compatibility ok|warning|error|incompatible": the
// compatibility check's query lists answer so from then on.
std::string controlCompatibility(Controller& c, const std::vector<std::string>& words);

// Gen8 event codes that stand for the background operations' events
// (start, progress, pause, resume, done, stopped of the older numbering).
bool translateOperationCode(std::uint32_t older, std::uint16_t locale, std::uint32_t& gen8, bool& progress);

// Raise Gen8 events of the controller itself (no argument), of a drive
// (the drive argument: its persistent id and its place) and of a logical
// drive (the logical-drive argument: its target id), so that each names
// the element it is about.
void controllerEvent(Simulator& s, Controller& c, std::uint32_t code, const std::string& text);
void driveEvent(Simulator& s, Controller& c, std::uint32_t code, const Drive& d, const std::string& text);
void logicalDriveEvent(Simulator& s, Controller& c, std::uint32_t code, std::uint8_t targetId, const std::string& text);

}  // namespace gen8
}  // namespace ctlsim
