#pragma once
// Whether a drive may take data: join an array (a new group, an expansion,
// a migration, an import), become a spare, or receive a copy or a rebuild.
// Every request that puts data on a drive decides by this one rule, for
// what its descriptor offers and for what its POST takes, on both
// generations:
//
//   drivefit::Place place = drivefit::placeLike(member, leave, member.blocks);
//   for (const drivefit::Drive& d : candidates)
//       if (drivefit::judge(d, place).fits()) offered.push_back(d.deviceId);      // the GET
//   const drivefit::Verdict v = drivefit::judge(named, place);
//   if (!v.fits()) return drivefit::refuse(response, named, v);                 // the POST, nothing sent
//
// A drive fits when its controller lists it, it is a disk (no tape, no
// enclosure device), holds no foreign configuration, is busy with nothing
// (no running operation writes it: a rebuild, a copy, a clear, an erase,
// a sanitize, or the reconstruction of an array it belongs to), is
// unconfigured and good, is usable by its controller, is not readied for removal,
// is allowed by its firmware to join a configuration, is not locked
// (unless the request erases it once every other check has passed), is of
// a kind the array may hold beside its members (media, interface and block
// size, under the controller's leave to mix them; a solid-state drive where
// the place is an SSD cache) and is no smaller than what it must hold. A request that names several drives, over one entry
// or several, names none twice (Claims).
//
// A drive a host function's map holds is the host's own, whatever its
// state reads: it takes no data, is exposed to no other function, and
// keeps its state but for a move to the host until a REMOVE through that
// function frees it.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DriveMix.h"

namespace plugins {
namespace drivefit {

typedef answers::Status Status;

// What an array's member holds of its array's data where a rebuild of it,
// or the copy onto it, stopped before its end: only part, until a rebuild
// of it completes.
enum class Unfinished { NONE, REBUILD, COPY };

// The host function a drive is mapped to where no function's map holds it.
const std::uint16_t NO_FUNCTION = 0xFFFF;

// What a drive's records tell of it.
struct Drive {
    std::uint16_t deviceId = 0;
    bool listed = false;            // the controller's drive list holds it
    bool disk = false;              // a direct-access device
    bool unconfiguredGood = false;  // no member, spare, JBOD drive nor a bad one
    bool hostSees = false;          // the host sees it on its own: a JBOD drive, a Gen8 host drive, or
                                    // one a host function's map holds
    std::uint16_t mappedTo = NO_FUNCTION;  // the host function whose map holds it
    bool idle = true;               // no running operation writes it (a rebuild, copy, clear, erase,
                                    // sanitize, or its array's reconstruction)
    bool foreign = false;           // it holds a foreign configuration
    bool usable = true;             // its controller does not mark it unusable
    bool readiedForRemoval = false; // spun down and held ready to be pulled
    bool mayJoin = true;            // its firmware lets it join a configuration
    bool locked = false;            // its data is locked by a key the controller does not hold
    drivemix::DriveKind kind;
    std::uint64_t blocks = 0;       // what it holds for data, in blocks of its own size
    Unfinished unfinished = Unfinished::NONE;  // the member holds only part of its array's data
};

// What the place the data goes to asks of a drive.
struct Place {
    drivemix::Leave leave;           // what the controller lets one array mix
    bool hasKind = false;            // a new group's first drive sets the kind
    drivemix::DriveKind kind;             // the array's kind (one of its members')
    std::uint64_t leastBlocks = 0;   // what the drive must hold, in blocks of the kind's size
    bool erasesLocked = false;       // the request erases a locked drive once every check has passed
    bool importsForeign = false;     // the request imports the foreign configuration the drive holds
    bool solidStateOnly = false;     // an SSD cache: solid-state drives alone
};

// A place beside an array member (or the drive copied from): its kind, and
// at least the given blocks.
Place placeLike(const Drive& member, const drivemix::Leave& leave, std::uint64_t leastBlocks);
// The same beside a member of an older controller's array, under the
// controller's leave to mix.
Place olderPlace(const _QX_CTRL_INFO& controller, const _QX_PD_INFO& member, std::uint64_t leastBlocks);

enum class Unfit {
    NONE,
    UNLISTED,
    NOT_A_DISK,
    FOREIGN,
    BUSY,
    NOT_UNCONFIGURED_GOOD,
    NOT_FREE_NOR_HOSTS,
    UNUSABLE,
    READIED_FOR_REMOVAL,
    LOCKED,
    MAY_NOT_JOIN,
    NOT_SOLID_STATE,
    KIND,
    TOO_SMALL,
    REBUILD_UNFINISHED,
    COPY_UNFINISHED,
    MAPPED
};

struct Verdict {
    Unfit why = Unfit::NONE;
    unsigned mix = drivemix::NONE;  // the kind of mix, for KIND
    std::uint16_t function = NO_FUNCTION;  // the host function whose map holds the drive, which MAPPED names
    bool fits() const { return why == Unfit::NONE; }
};

// The rule, its checks in the order above.
Verdict judge(const Drive& drive, const Place& place);
// The rule for a spare standing by that takes a member's place in the
// array at `place`: its spare role gives way to the rebuild, so it is
// judged as the free drive it leaves behind, by every other check. What
// a spare is said to protect is what this lets it rebuild.
Verdict judgeSpare(const Drive& spare, const Place& place);

// The rule for a change of a drive's state: a drive a running operation
// writes keeps its state, and a state that puts data on the drive
// (`takesData`: one that exposes it to the host, JBOD or EPD, or returns
// it to its array, ONLINE) takes no drive readied for removal nor a
// locked one, nor a member whose rebuild or copy did not finish: online,
// it would hand its array the stripes it never wrote. A drive that holds
// a foreign configuration is changed by no state.
Verdict judgeStateChange(const Drive& drive, bool takesData);
// The same for the one change a busy drive takes: the OFFLINE that stops
// its own rebuild or the copy from it (`stopsOwnOperation`), which the
// firmware runs as the end of that operation.
Verdict judgeStateChange(const Drive& drive, bool takesData, bool stopsOwnOperation);
// The same for a drive a host function's map holds: it is the host's
// until a REMOVE through that function frees it, so it takes only a state
// that keeps it the host's (`keepsHost`: a move to the host), and a host
// drive is never made a free drive its function still exposes. Any other
// state is refused naming the function.
Verdict judgeStateChange(const Drive& drive, bool takesData, bool stopsOwnOperation, bool keepsHost);
// The rule for readying a drive for removal, or for a change of its
// power or its place in an array: a drive a running operation writes
// keeps them until the operation ends. A foreign drive may be readied:
// pulling it changes no configuration of the controller's.
Verdict judgeBusy(const Drive& drive);

// The rule for a request that overwrites a drive's blocks whatever they
// hold (a reformat of its namespaces, a revert of its security to the
// factory's): a drive that holds no one else's data, unconfigured or one
// the host sees on its own, and none that holds a foreign configuration,
// that a running operation writes or that is readied for removal. A
// locked drive is refused where the request keeps its key
// (`refusesLocked`: a reformat), not by a revert, which ends the lock with
// the data.
Verdict judgeOverwrite(const Drive& drive, bool refusesLocked);

// The rule for a drive a request exposes to a host other than by its
// state (a host function's map of drives, the auto-assign run once): it
// holds no one else's data. It is unconfigured and good, or one the host
// sees on its own already (a JBOD drive, a Gen8 host drive), and a state
// that puts data on it takes it; an array's member and a spare are never
// exposed (an array reaches a host as its virtual drives), nor is a drive
// a function's map holds already, to that function or another: a REMOVE
// through it frees the drive first.
Verdict judgeExposure(const Drive& drive);
// Whether the exposure rule refuses a drive for what it is (an array's
// member, a spare, a free drive its controller marks unusable) rather than
// for what passes or what only its import or clear changes: a request
// over every drive waiting for a host (the auto-assign run once) leaves
// such a drive waiting, and refuses by name one refused for anything else.
bool outsideExposure(const Verdict& verdict);

// The rule for a member rebuilt in its own place: it holds its array's
// place already, so its state, kind and size are not asked, but one that
// holds a foreign configuration, one a running operation writes, one
// readied for removal and a locked one are rebuilt by no request.
Verdict judgeRebuild(const Drive& member);

// Why a drive does not fit, as a clause: "it holds a foreign configuration".
std::string reason(const Verdict& verdict, const Place& place);

// [{69633, "Schema validation error Additional Info: Physical drive 11
// cannot take data: it holds a foreign configuration."}], 400; a member
// whose rebuild did not finish: "... Physical drive 12 holds only part of
// its array's data: its rebuild did not finish."
Status refuse(json::Object& response, std::uint16_t deviceId, const Verdict& verdict, const Place& place);
// The same for a drive named twice in one request.
Status refuseNamedTwice(json::Object& response, std::uint16_t deviceId);
// Its clause, for a refusal that names the member first: "Physical drive
// 21 cannot take data: the request names it more than once".
std::string namedTwice(std::uint16_t deviceId);
// The same for a drive the controller does not list (it has no records to
// judge).
Status refuseUnlisted(json::Object& response, std::uint16_t deviceId);
// The same for a drive a running operation writes, which nothing else may
// write (an erase, a clear) until the operation ends.
Status refuseBusy(json::Object& response, std::uint16_t deviceId);
// The same for a drive a host function's map holds, which nothing erases
// (an erase, a sanitize, a clear) until a REMOVE through that function
// frees it: "... Physical drive 5 cannot take data: host function 1
// exposes it."
Status refuseMapped(json::Object& response, std::uint16_t deviceId, std::uint16_t function);
// The refusals of a host function's map change for a device the maps do
// not let it change: a virtual drive another function's map holds, named
// by an ASSIGN ("... Virtual drive 0 cannot be mapped: host function 1
// exposes it."), and a drive or virtual drive the function's own map does
// not hold, named by a REMOVE ("... Physical drive 13 is not exposed by
// host function 1."). A drive an ASSIGN names is judged by judgeExposure.
Status refuseMappedVirtualDrive(json::Object& response, std::uint16_t targetId, std::uint16_t function);
Status refuseUnmapped(json::Object& response, bool virtualDrive, std::uint16_t id, std::uint16_t function);
// The same for a drive group that a drive named as its dedicated spare may
// not serve: "... Physical drive 23 cannot take data: it cannot serve drive
// group 4 as a dedicated spare."
Status refuseGroup(json::Object& response, std::uint16_t deviceId, unsigned group);

// A drive group under reconstruction (a migration or an expansion runs on
// its arrays) lists no free space and takes no new virtual drive; a
// creation into it is refused before anything is sent, naming the member
// that names it: [{69633, "Schema validation error Additional Info: The
// member \"uponFreeSpace\" holds a value the route does not take: drive
// group 2 is under reconstruction."}], 400.
Status refuseReconstructing(json::Object& response, const std::string& member, std::uint32_t group);
// Nor is it readied for transport while its arrays are restriped: the
// request is refused naming it: [{69637, "Operation is either not allowed
// or not supported Additional Info: Drive group 2 is under
// reconstruction."}], 400.
Status refuseGroupReconstructing(json::Object& response, std::uint32_t group);

// A drive that holds a foreign configuration is changed only by its import
// or its clear: a refusal of any other change of it (an erase, a clear, a
// sanitize, a state) says so behind its own text.
void explainForeign(json::Object& response, std::uint16_t deviceId);

// The drives one request names to take data, over all its entries: a
// drive may be named once.
class Claims {
public:
    // False when the drive was named before.
    bool claim(std::uint16_t deviceId) { return m_named.insert(deviceId).second; }
    bool named(std::uint16_t deviceId) const { return m_named.count(deviceId) != 0; }

private:
    std::set<std::uint16_t> m_named;
};

// An older drive by its record: `listed` from the controller's drive
// list, the rest from the drive's information (readied for removal,
// ineligible for a virtual drive, not supported) and its embedded
// progress.
Drive olderDrive(const _QX_PD_INFO& info, bool listed);
// An older drive of the controller that the route read already, by its
// record and what lies beyond it: whether the reconstruction of one of
// its arrays writes it, which the logical drives on its arrays tell (read
// of an online drive alone; a list or a logical drive that cannot be read
// counts as a reconstruction that writes it, as the busy rule counts a
// member it cannot read). The id stands for one the record may leave
// empty. Every older fact of the rule is read here or by readOlderDrive.
Drive olderDrive(ControllerAccess& access, std::uint16_t deviceId, const _QX_PD_INFO& info);

// Whether a running reconstruction restripes the arrays of an older
// controller that hold these logical drives: one of them shows it running,
// or cannot be read (which may hide one), so that what this fact keeps
// from a group is kept when it is unread. The one reading of the fact, for
// a member drive (olderDrive above) and for a drive group.
bool olderReconstructs(ControllerAccess& access, const std::vector<std::uint8_t>& targetIds);
// The same for the logical drives that have a span on one of the arrays
// (by their references in the configuration).
bool olderArraysReconstruct(ControllerAccess& access, const records::ConfigDataView& configuration,
                            const std::vector<std::uint16_t>& arrayRefs);
// Whether a running operation writes a member of these arrays (a rebuild,
// a copyback, a reconstruction's added drive), by the busy rule: true with
// the first such member's number in `deviceId`. A member that cannot be
// read counts as busy, so a request over the whole group fails closed.
bool olderArraysMemberBusy(ControllerAccess& access, const records::ConfigDataView& configuration,
                           const std::vector<std::uint16_t>& arrayRefs, std::uint16_t& deviceId);

// An older drive of the controller as its list (read once for the
// request) and its information give it, for the rule: 0 with `out`
// filled (a drive the list does not hold is not listed, and nothing more
// is read), else the failing read's status, which the caller reports
// (access.commandFailed) and which refuses the request. The information
// read lands in `record` where the caller asks for it, for the checks of
// its own route (encryption, protection).
int readOlderDrive(ControllerAccess& access, const DriveList& list, std::uint16_t deviceId, Drive& out,
                   _QX_PD_INFO* record = nullptr);
// The same for a scan that asks only which drives fit (an offer, a list
// of free drives): an online drive is refused as configured whatever
// writes it, so what the reconstruction of its arrays says is not read,
// and a scan over many members asks nothing of their arrays. A drive a
// request names is read by readOlderDrive, for the reason it is refused.
int scanOlderDrive(ControllerAccess& access, const DriveList& list, std::uint16_t deviceId, Drive& out,
                   _QX_PD_INFO* record = nullptr);

// A Gen8 drive by its records: the static information (deviceType,
// mediaType, interfaceType), the dynamic information (state, foreign,
// usable, ready for removal; may be null), the capabilities (foreign; may
// be null), and what its first allocation unit gives (block size, coerced
// size, locked); `listed` from the controller's drive list, `idle` from
// the progress list.
struct Gen8Unit {
    std::uint16_t blockSize = 0;
    std::uint64_t blocks = 0;
    bool locked = false;
};
// The allowed operations (may be null: no leave to join is read) give
// whether the firmware lets the drive join a configuration.
Drive gen8Drive(std::uint16_t deviceId, const unsigned char* staticInfo, const unsigned char* dynamic,
                const unsigned char* capabilities, const unsigned char* allowedOps, const Gen8Unit& unit,
                bool listed, bool idle);
// Whether a Gen8 drive holds a foreign configuration, by its dynamic
// information or its capabilities (either may be null): what gen8Drive
// reads, for the operations that only ask that.
bool gen8Foreign(const unsigned char* dynamic, const unsigned char* capabilities);
// The controllers' leaves to mix drives are drivemix::olderLeave and
// drivemix::gen8Leave.

}  // namespace drivefit
}  // namespace plugins
