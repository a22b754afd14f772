#pragma once
// The records of an older-generation virtual-drive creation: the array
// records of new drive groups, one logical-drive record per virtual drive
// (on new drives, in a free hole of an existing group, or as an SSD cache),
// the dedicated spares, and the one configuration record that carries them
// to the controller. Every count and size of the request is checked before
// a record is filled, so a refused creation sends nothing and one sent is
// whole.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DriveFit.h"

namespace plugins {
namespace vdcreate {

// A request the records cannot be made of: 400 {2, "Invalid Input"}, or,
// where one member's value is what the records cannot take, 400 {69633}
// naming that member (its path in the request's entry).
struct InvalidInput {
    std::string member;
    // The entry has no such member at all: it is said to be missing.
    bool absent = false;
    // The member names a drive of another controller.
    bool otherController = false;
};
// No target id left for a virtual drive: 400 {73741}.
struct NoTargetId {};
// A body member that is of another type where it is read strictly, or a
// text no table knows, is a body::Malformed: answered as the creation's
// other exceptions (408).

// An element of a list as an object; an element of another type is empty.
json::Object objectOf(const json::UnknownElement& element);

// The RAID code of a level text; false for a text that names no level.
bool raidLevelOf(const std::string& text, unsigned& level);
// The same, with whether the level is built of several spans ("00", "10",
// "50", "60"): "0" and "00" share their code, not their layout.
bool raidLevelOf(const std::string& text, unsigned& level, bool& spanned);
// The primary level a record carries for a RAID code: a spanned level as
// its base level (10 as 1, 50 as 5, 60 as 6), 1-EC as 1E.
unsigned recordLevel(unsigned level);
// The longest virtual-drive name a record holds.
const std::size_t MAX_NAME = 15;
// Whether the controller takes d drives in all (`spans` spans) at level.
bool driveCountAllowed(unsigned level, const _QX_CTRL_INFO& info, unsigned drives, const std::string& kind,
                       unsigned spans);
// Whether the controller offers the level at all for such a group: its
// word for the level takes some drives.
bool levelOffered(unsigned level, const _QX_CTRL_INFO& info, unsigned drives, const std::string& kind, unsigned spans);
// The share of one drive of a span of `drives` drives of a size at level
// (the level already turned into the record's primary level).
std::uint64_t perDriveShare(std::uint64_t blocks, unsigned level, unsigned drives, const std::string& kind);
// Whether the spans of a new group hold the drives each span of its level
// takes: a spanned level's spans are each one group of its base level
// (stripes of one drive at least, mirrors of an even count, parity of the
// fewest drives the controller's word for that level gives, and no more
// than it gives).
bool spansHoldBaseLevel(unsigned level, bool spanned, unsigned drivesPerSpan, const _QX_CTRL_INFO& info);
// Whether a virtual drive of sizeKB on each span holds one stripe row.
bool holdsStripeRow(std::uint64_t sizeKB, unsigned drives, unsigned level, unsigned stripeKB);
// Raw blocks of all drives of a span turned into the level's usable blocks.
std::uint64_t usableShare(std::uint64_t blocks, unsigned level, unsigned drives);

// A drive as slot 73 reads it.
struct Member {
    std::uint16_t deviceId = 0;
    std::uint16_t sequence = 0;
    std::uint64_t coerced = 0;
    unsigned blockSize = 0;
    bool encrypts = false;  // self-encrypting, with firmware that secures it
    bool protects = false;  // formatted for protection information
    bool foreign = false;   // carries a foreign configuration
};

// A drive the kit's rule keeps out of a creation (drivefit): 400 {69633}
// naming it and why, or that the request names it twice.
struct DriveUnfit {
    std::uint16_t deviceId = 0;
    drivefit::Verdict verdict;
    drivefit::Place place;
    bool namedTwice = false;
};

// A read the kit's rule needs that failed: the creation is refused with
// the read's failure (500), nothing built.
struct DriveReadFailed {
    int status = 0;
    const char* logText = "";
};

// The stripe code a new virtual drive is built with: the one the
// service's rule gave (creationrules::stripeAsked), or where it gave none
// the controller's own, a RAID controller's manufacturing default
// (`defaults`; null for another kind), else 64 KB.
int controllerStripe(int asked, const _QX_MFC_DEFAULTS* defaults);

// Slot 73 of one drive; the slot's status.
int readDrive(ControllerAccess& access, std::uint16_t deviceId, Member& member);
// The target ids a new virtual drive may take, lowest first: free in the
// configuration and, where the controller's list of ids in use (slot 118)
// can be read, not in it either; 255 never.
std::vector<unsigned> freeTargetIds(ControllerAccess& access, const ConfigurationBuffer& config);

// What one creation request shares between its steps: the controller, its
// current configuration, the ids still free, the controller's kind.
class Creation {
public:
    explicit Creation(ControllerAccess& access) : access(access), config(access.table()) {}

    // The current configuration; the slot's status.
    int readConfiguration();
    // The free target ids (in the configuration and, where it can be
    // read, in the controller's list of ids in use; 255 never) and array
    // references, lowest first.
    void readFreeIds();
    // The controller kind text of slot 1; false when it cannot be read.
    bool readKind();
    // The next free target id, taken; NoTargetId when none is left.
    unsigned takeTarget();
    // A drive of this controller named by URI; InvalidInput otherwise.
    // The drive a URI names, refused as InvalidInput naming `member`.
    std::uint16_t deviceOf(const std::string& uri, const std::string& member = "driveGroup.physicalDevices") const;
    // Slot 73; the slot's status.
    int readDrive(std::uint16_t deviceId, Member& member);
    // The manufacturing defaults (slot 19): a PluginException when they
    // cannot be read.
    void readDefaults(_QX_MFC_DEFAULTS& defaults);

    ControllerAccess& access;
    ConfigurationBuffer config;
    std::vector<unsigned> freeTargets;
    std::vector<unsigned> freeArrays;
    std::string kind;
    bool kindKnown = false;
};

// One drive group of the request: its level, its spans of drives and the
// virtual drives and spares to make on it.
struct GroupRequest {
    unsigned level = 0;
    bool spanned = false;  // a level of several spans
    std::vector<std::vector<std::uint16_t>> spans;
    unsigned drivesPerSpan = 0;
    json::Object driveGroup;
    json::Array virtualDrives;
    json::Array spares;
    std::vector<std::uint16_t> spareIds;
};

// Reads a new group's entry: InvalidInput for counts the records cannot
// hold (no drives or spans, span sizes outside 1-32 or unequal, over 8
// spans, sizes that do not add up to the drives, a drive named twice, a
// mirror over an odd count above two) and for a layout the firmware would
// build as another level (a level of one span in several, a spanned level
// in one); body::Malformed for members of another type. `taken` holds the
// drives earlier groups of the request use.
GroupRequest readNewGroup(const Creation& creation, const json::Object& entry, std::vector<std::uint16_t>& taken);
// The same but for its drives: the level and the span layout alone, the
// spans left empty (a creation checks every entry's layout before it
// judges the drives).
GroupRequest readNewGroupLayout(const json::Object& entry);

// Every drive the new groups of a request (its entries, each with a
// "driveGroup") put data on, by the kit's rule, over all the entries and
// before any record is filled: each member is named once in the whole
// request and judged beside its group's first drive; each spare is no
// member, named once in its entry, and judged beside every member of its
// group, as large as the group's smallest; a cache entry's drives and
// spares are solid-state drives. DriveUnfit for the first drive
// refused; InvalidInput for a drive named by anything but this
// controller's URI; DriveReadFailed for a list or a record that cannot be
// read, which refuses the request.
void judgeNewGroups(Creation& creation, const std::vector<json::Object>& entries);

// What the drives of a new group can carry, as slot 73 read them.
struct GroupDrives {
    bool encrypt = true;  // every drive self-encrypting
    bool protect = true;  // every drive formatted for protection information
};

// The settings of a new group's "driveGroup" that name one of a few
// values, each checked against the texts it takes and then against what
// the controller and the group's drives can build: InvalidInput naming the
// member for a text it does not take ("fde", "on", "TYPE1"), for
// encryption where the controller holds no key or a drive does not
// encrypt, unmap where the controller does not unmap, protection on drives
// that carry none, and for what this generation's creation does not build
// (write-same unmap, a cryptographic erase, the cool-off and auto-assign
// flags), which the records would otherwise drop.
void checkGroupSettings(const Creation& creation, const json::Object& driveGroup, const GroupDrives& drives,
                        const _QX_CTRL_INFO& info);
// The spares of an entry, each a drive of this controller named once,
// none a member; InvalidInput otherwise.
std::vector<std::uint16_t> readSpares(const Creation& creation, const json::Array& spares,
                                      const std::vector<std::uint16_t>& taken);

// The new arrays of a group (slot 73 for each drive): record n takes
// refs[n]; all spans even out to the smallest capacity. The failed read's
// status, or 0; blockSize is that of the drives.
int fillNewArrays(Creation& creation, const GroupRequest& group, const std::vector<unsigned>& refs,
                  std::vector<unsigned char>& arrays, unsigned& blockSize, std::uint64_t& groupCapacity,
                  GroupDrives& drives);

// Where the virtual drives of one call lie on each drive of the group.
struct Placement {
    std::uint64_t start = 0;  // the first virtual drive's start block
    std::uint64_t end = 0;    // no virtual drive reaches past this block
    unsigned blockSize = 512;
};

// The settings a group's existing virtual drives hand to new ones carved
// from its free space.
struct Inherited {
    bool encrypted = false;
    bool protectedType2 = false;
    std::uint8_t diskCachePolicy = 0;
    bool fromGroup = false;  // the group's own settings are read instead
};

// One logical-drive record per virtual drive of the group, in order, over
// the span references. InvalidInput for a name over 15 characters, a size
// below one stripe row, of no blocks or past the drives, a stripe of a
// value without its unit, and for a read, write, I/O or access policy or a
// stripe that `settings` (the configuration service's settings object for
// the group, creationrules::settingsFor) do not allow; one left out is
// built as their default. NoTargetId when the ids run out. A new group's
// settings are those checkGroupSettings took.
void fillLogicalDrives(Creation& creation, const json::Array& virtualDrives, const json::Object& driveGroup,
                       unsigned level, unsigned drivesPerSpan, const std::vector<unsigned>& refs,
                       const Placement& placement, const Inherited& inherited, const _QX_CTRL_INFO& info,
                       const json::Object& settings, std::vector<unsigned char>& out);

// The spare records: each device with the arrays it serves, in order.
// InvalidInput for a spare that would serve over 16 arrays; the failed
// read's status, or 0.
int fillSpares(Creation& creation, const std::map<std::uint16_t, std::vector<unsigned>>& spares,
               std::vector<unsigned char>& out);

// The configuration record of the additions, in the layout of the
// current configuration.
std::vector<unsigned char> configurationRecord(const records::ArrayLayout& layout, std::size_t arrays,
                                               const std::vector<unsigned char>& arrayRecords, std::size_t lds,
                                               const std::vector<unsigned char>& ldRecords, std::size_t spares,
                                               const std::vector<unsigned char>& spareRecords);

}  // namespace vdcreate
}  // namespace plugins
