// The virtual drives of a Gen8 controller. Every answer reads the
// controller's configuration (or, with "foreign" set, the foreign one) once
// and describes each drive with fillVirtualDriveResponse from the entries of
// the configuration's parallel logical-drive lists, the controller
// information and the two schedules. The records the reads leave in the
// parameter block belong to the command layer's cache and stay valid for the
// request, so their pointers are kept across later reads; only the drive
// bitmap is ours to release.
//
// Drive groups are found as the Gen8 array scan shows them (the foreign
// list and the drives of a drive group ask it in process); member drives
// are answered by the Gen8 drive route, in process, so that a member and
// the drive list agree.

#include "libwebplugins/gen8/VirtualDriveGen8Plugin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/Raid.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/DriveGroupGen8Plugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ChangeableMembers.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"

namespace plugins {

namespace gen8 {

namespace {

using namespace records;
typedef http::HTTPCommand::HTTPStatus_ Status;
namespace ldp = qx8_ld_parameters;
namespace ldprop = qx8_ld_properties;
namespace cfg = qx8_config;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
// The drive id of a map entry that names no drive. Such an entry is passed over both when members
// are counted and when they are listed.
const std::uint16_t NO_DRIVE = 0xFFFF;
// A target id the array scan may give that names no logical drive; the foreign list leaves it out.
// It has the value of NO_DRIVE but is compared with 32-bit ids.
const std::uint32_t NO_TARGET = 0xFFFF;
// The number of arrays driveGroupsOf takes for one logical drive; spans past it add nothing to the
// group.
const std::size_t MAX_SPANS = 32;
const std::uint8_t ALL_LOGICAL_DRIVES = 64;
// The logical-drive state at which getLDState answers "OPTIMAL"; the two must stay in step, since
// the health of a drive is decided by this number and its state text by that table.
const std::uint8_t OPTIMAL = 3;
// The access policy whose text in getAccessPolicyStr is "BLOCKED", index 2 of its table.
const std::uint8_t BLOCKED = 2;
// Put into the code before a policy text is converted. If it is still there afterwards the
// converter set nothing, and the update is refused.
const std::uint8_t NO_CODE = 255;
// The bits each policy holds of the cache-policy byte.
const std::uint8_t READ_BITS = 0x04, WRITE_BITS = 0x13, IO_BITS = 0x60;
const char* const VIRTUAL_DRIVE = "VIRTUAL-DRIVE";
const char* const CONFIGURATION_READ_FAILED = "readGen8ForeignConfigrationData failed";

// A list of the command layer's Gen8 answers: the common header, then
// numberOfArrayElements entries of elementSize bytes, of which the copy of
// the count says how many are present, never past those the list holds.
struct List {
    const unsigned char* data = nullptr;
    // The view over the list does the reading of entries; the methods below go through it rather
    // than through the raw pointer.
    ListView view;
    explicit List(const void* list) : data(static_cast<const unsigned char*>(list)), view(gen8List(list, 0)) {}
    // The count the list claims, which may be more than it holds. It serves to tell an empty
    // configuration; loops are bounded by size() instead.
    std::uint32_t available() const { return view.claimed(); }
    // The bound for indexing: loops over a List run from 0 to below this number, and the parallel
    // lists are walked to the shortest of theirs.
    std::uint32_t size() const { return gen8Present(view); }
    const unsigned char* operator[](std::uint32_t i) const { return view[i]; }
};

// The configuration lists a read leaves in the block, kept past later reads.
struct Configuration {
    // Named after the result slots 0 to 5 of a configuration read, in that order. The
    // logical-drive lists are parallel: entry i of the information, the properties and the
    // parameters describes the same drive.
    List arrays, driveMap, ldInfo, ldProperties, ldParameters, spans;
    // Takes the six pointers out of the block, so it has to be built right after a successful
    // configuration read. Later commands put their own answers into the same slots; the controller
    // information, for instance, arrives in slot 0, where the array list was.
    explicit Configuration(const _COMMAND_HELPER_8_PARAMETERS& b)
        : arrays(b.results[0]), driveMap(b.results[1]), ldInfo(b.results[2]), ldProperties(b.results[3]),
          ldParameters(b.results[4]), spans(b.results[5])
    {
    }
    // Empty means that neither arrays nor logical drives are claimed. A configuration with arrays
    // but no logical drive is not empty, and looking for a drive in it simply finds none.
    bool empty() const { return arrays.available() == 0 && ldParameters.available() == 0; }
};

// Ids of spans are narrowed to 16 bits, so whatever they are compared with is taken at 16 bits
// too.
std::uint16_t spanArray(const unsigned char* span) { return std::uint16_t(get(span, cfg::span_element::arrayId)); }
std::uint16_t spanTarget(const unsigned char* span) { return std::uint16_t(get(span, cfg::span_element::targetId)); }
// The drive of a drive-map entry: the low half of its reference.
std::uint16_t mapDrive(const unsigned char* entry)
{
    // The cast drops the high half: a reference of 0x00050012 gives drive 0x0012, that is 18.
    return std::uint16_t(get(entry, cfg::drive_map_element::driveReference));
}

// A failed command of a drive answer: logged, its failure gathered, and the
// request ended by an input exception with the call's text.
[[noreturn]] void readFailed(_COMMAND_HELPER_8_PARAMETERS& block, int status, const char* what)
{
    // One text serves both the log line and the exception. The failure is gathered before the
    // throw because the block still holds the failed command's state at this point.
    utils::formatted_log_t(ERROR, "VDG8Plg:%1%:nRetValue:%2%") % what % status;
    ErrorHandler::failureReport(&block, status);
    throw utils::InputException("libwebplugins/gen8/VirtualDriveGen8Plugin", __LINE__, what);
}

// Returns only when the read succeeded, with the lists in the block's result slots. A failure
// leaves by an exception, so callers build a Configuration straight after the call without a check
// of their own. The handler's name serves the log line alone.
void readConfiguration(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, bool foreign,
                       const char* handler)
{
    const int status = foreign ? table.readGen8ForeignConfigrationData(&block) : table.getGen8ConfigurationData(&block);
    // Just status 0 counts as read here, unlike the physical-drive read below, which also takes 1.
    if (status == 0) return;
    utils::formatted_log_t(ERROR, "VirtualDriveGen8Plugin::%1%::Read config data failed...") % handler;
    ErrorHandler::failureReport(&block, status);
    throw utils::InputException("libwebplugins/gen8/VirtualDriveGen8Plugin", __LINE__, CONFIGURATION_READ_FAILED);
}

// Whether the configuration (the foreign one for a foreign link) holds the
// drive: the look-up of the drive's GET, which its update makes too, so
// that no write reaches a drive its GET does not answer. The configuration
// stays in the block.
bool configuredDrive(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, bool foreign,
                     std::uint32_t vdId, const char* handler)
{
    // A failed read throws out of here, so a false answer means that the configuration was read
    // and does not hold the drive, not that the controller could not be asked.
    readConfiguration(table, block, foreign, handler);
    // The Configuration is a set of pointers for this search; the caller can build another from
    // the same block as long as no further command has run.
    const Configuration config(block);
    for (std::uint32_t i = 0; i < config.ldParameters.size(); ++i)
        if (get(config.ldParameters[i], ldp::targetId) == vdId) return true;
    return false;
}

// The drive-map entries of each span of the logical drive, in span order.
// The map lists the drives of each array in the order of the array list,
// as many as the array counts; a span names its array by persistent id,
// which the arrays of two foreign configurations read together may share:
// the n-th span that names such an id lies on the n-th array of it (on the
// last one where spans outnumber them, several drives on one array). A map
// that the counts do not describe is matched by array id alone.
std::vector<std::vector<const unsigned char*>> membersBySpan(const Configuration& c, std::uint16_t target)
{
    // first[a] is the place in the drive map where the drives of array a begin, a running sum of
    // the drive counts. Arrays of 3, 2 and 4 drives begin at 0, 3 and 5, and listed ends at 9.
    std::vector<std::uint32_t> first;
    std::uint32_t listed = 0;
    for (std::uint32_t a = 0; a < c.arrays.size(); ++a) {
        first.push_back(listed);
        listed += std::uint32_t(get(c.arrays[a], cfg::array_element::driveCount));
    }
    // The places hold only if the counts add up to the map's length, 9 entries in that example.
    // With any other length the windows would cut through the wrong arrays, so they are not used.
    const bool counted = listed == c.driveMap.size();
    std::map<std::uint16_t, std::size_t> spansSeen;
    std::vector<std::vector<const unsigned char*>> members;
    for (std::uint32_t s = 0; s < c.spans.size(); ++s) {
        const std::uint16_t id = spanArray(c.spans[s]);
        // Counted before the spans of other drives are passed over. A span of another drive that
        // names the same id uses up an array as well; counting after the filter would start each
        // drive again at the first array of that id.
        const std::size_t occurrence = spansSeen[id]++;
        if (spanTarget(c.spans[s]) != target) continue;
        std::vector<std::uint32_t> places;
        // The places of the arrays that carry the span's id, in list order. Usually one; more when
        // ids are shared.
        for (std::uint32_t a = 0; a < c.arrays.size(); ++a)
            if (get(c.arrays[a], cfg::array_element::persistentId) == id) places.push_back(a);
        // The whole map is the window unless the counts allow a narrower one; the id test below
        // then does all of the choosing.
        std::uint32_t from = 0, to = c.driveMap.size();
        if (counted && !places.empty()) {
            // The occurrence is held to the last place. With the id at places 0 and 2, the first
            // span naming it takes array 0, the second array 2, and a third again array 2.
            const std::uint32_t place = places[std::min(occurrence, places.size() - 1)];
            from = first[place];
            to = from + std::uint32_t(get(c.arrays[place], cfg::array_element::driveCount));
        }
        std::vector<const unsigned char*> entries;
        // The array id is tested inside the window too, so an entry of another array does not
        // become a member even where the window covers it.
        for (std::uint32_t m = from; m < to; ++m)
            if (get(c.driveMap[m], cfg::drive_map_element::arrayId) == id) entries.push_back(c.driveMap[m]);
        // Added even when no entry matched: the outer list keeps one element for each span of the
        // drive, and the per-span counts made from it depend on that.
        members.push_back(entries);
    }
    return members;
}

// Each drive group under the array of its first logical drive's first span.
DriveGroupMap driveGroupsOf(const Configuration& c, bool logCut)
{
    DriveGroupMap groups;
    // The two lists are parallel, and the walk ends with the shorter one, so that no drive is
    // taken from an entry that lacks its counterpart.
    for (std::uint32_t i = 0; i < c.ldInfo.size() && i < c.ldParameters.size(); ++i) {
        const std::uint16_t target = std::uint16_t(get(c.ldParameters[i], ldp::targetId));
        // The arrays in span order. The first becomes the key of the group, so the order of the
        // span list decides under which array a group stands.
        std::vector<std::uint16_t> arrays;
        for (std::uint32_t s = 0; s < c.spans.size(); ++s) {
            if (spanTarget(c.spans[s]) != target) continue;
            // The cut is logged just for the caller that asks for it, which is the controller's
            // list; the other handlers build the same groups quietly.
            if (arrays.size() == MAX_SPANS) {
                if (logCut) utils::formatted_log_t(PERF, "ERROR");
                break;
            }
            arrays.push_back(spanArray(c.spans[s]));
        }
        // The first logical drive on an array makes the group and later ones with the same first
        // array add nothing. Drives 0 and 1 both on arrays 0 and 1, and drive 2 on array 2, give
        // two groups: 0 with arrays 0 and 1, and 2 with array 2. A drive without spans makes none.
        if (!arrays.empty()) groups.emplace(arrays.front(), arrays);
    }
    return groups;
}

bool bitSet(const void* bitmap, std::uint32_t id)
{
    // A missing bitmap and an id past its valid bits both read as a clear bit. The test also keeps
    // the access below inside the bits the bitmap says it has.
    if (bitmap == nullptr || id >= get(bitmap, qx8_bitmap::validBits)) return false;
    const unsigned char* words = static_cast<const unsigned char*>(bitmap) + qx8_bitmap::WORDS;
    // Bits are counted from the lowest of each byte: id 13 is bit 5 of byte 1.
    return (words[id / 8] >> (id % 8)) & 1;
}

std::string textOfName(const void* properties) { return recordjson::rawText(properties, ldprop::name); }

json::Object selfLink(const std::string& uri)
{
    json::Object self;
    self["uri"] = uri;
    self["type"] = VIRTUAL_DRIVE;
    return self;
}

// Scales a block count to the largest unit that keeps the value at 1 or above. 1953125 blocks of
// 512 bytes are 1000000000 bytes, shown as 1 GB when decimal and as about 953.67 MiB otherwise.
json::Object sizeObject(std::uint64_t blocks, std::uint16_t blockSize, bool decimal)
{
    const double divisor = decimal ? 1000.0 : 1024.0;
    static const char* const DECIMAL[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB"};
    static const char* const BINARY[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB"};
    // The product is made in double, so a large drive cannot wrap a 64-bit integer. A block size
    // of 0 is taken as 512; otherwise such a drive would show as having no size.
    double value = double(blocks) * (blockSize == 0 ? 512 : blockSize);
    unsigned k = 0;
    // The bound on k keeps it on the last of the eight units, however large the value.
    while (value >= divisor && k < 7) {
        value /= divisor;
        ++k;
    }
    json::Object storage;
    storage["value"] = value;
    storage["unit"] = decimal ? DECIMAL[k] : BINARY[k];
    storage["512blocks"] = double(blocks);
    json::Object size;
    size["storage"] = storage;
    return size;
}

// The code is a power of two counted from one: code 1 is 1 KiB, code 8 is 128 KiB and code 12 is 2
// MiB. Code 0 gives 0 KiB.
json::Object stripeObject(std::uint8_t code)
{
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
    // The mask keeps the shift below 32, inside the 64-bit value. The shift back to the right,
    // rather than a shift by code minus one, is what lets code 0 come out as 0.
    std::uint64_t value = (std::uint64_t(1) << (code & 31)) >> 1;
    unsigned k = 0;
    // The value is a power of two, so the divisions lose nothing. The largest code, 31, gives 2^30
    // KiB, which ends as 1 TiB after three steps.
    while (value > 1023 && k < 3) {
        value /= 1024;
        ++k;
    }
    json::Object stripe;
    stripe["value"] = double(value);
    stripe["unit"] = UNITS[k];
    return stripe;
}

}  // namespace

// Gives the level text from the primary level, its qualifier and the span depth. Two spans or more
// are answered from the table here and a single span by utils::Raid. getLdDisplayRaidLevel repeats
// the single-span rules, so a change to them belongs in both.
std::string getLDRaidLevel(const void* parameters)
{
    const std::uint8_t p = std::uint8_t(get(parameters, ldp::primaryRaidLevel));
    const std::uint8_t q = std::uint8_t(get(parameters, ldp::raidLevelQualifier));
    if (get(parameters, ldp::spanDepth) >= 2) {
        // The qualifier plays no part for a spanned drive: levels 1 and 17 both read "10", and a
        // level outside the table gives an empty text.
        switch (p) {
        case 0: return "00";
        case 1: return "10";
        case 5: return "50";
        case 6: return "60";
        case 17: return "10";
        default: return "";
        }
    }
    // Level 17 is known here with qualifiers 0 and 1; a higher one is answered before utils::Raid
    // is asked.
    if (p == 17 && q > 1) return "UNKNOWN";
    utils::Raid raid("");
    // Level 17 with qualifier 1 is handed over as 23, since utils::Raid is given that combination
    // under a number of its own; with qualifier 0 it goes in as 17.
    raid.setRaidLevel(p == 17 && q == 1 ? 23 : p, q);
    return raid.getRaidLevelStr();
}

// Differs from getLDRaidLevel just for drives of fewer than two spans, where utils::Raid gives its
// display text; spanned drives have the same text in both members of the answer.
std::string getLdDisplayRaidLevel(const void* parameters)
{
    const std::uint8_t p = std::uint8_t(get(parameters, ldp::primaryRaidLevel));
    const std::uint8_t q = std::uint8_t(get(parameters, ldp::raidLevelQualifier));
    if (get(parameters, ldp::spanDepth) >= 2) return getLDRaidLevel(parameters);
    if (p == 17 && q > 1) return "UNKNOWN";
    utils::Raid raid("");
    raid.setRaidLevel(p == 17 && q == 1 ? 23 : p, q);
    return raid.getGen8VdDisplayRaidLevelStr();
}

// A state past the table gives an empty text rather than a read beyond it.
std::string getLDState(std::uint8_t state)
{
    static const char* const TEXTS[] = {"OFFLINE", "PARTIALLY-DEGRADED", "DEGRADED", "OPTIMAL"};
    return state < 4 ? TEXTS[state] : "";
}

// Returns the bit in place, 0 or 4, not 0 or 1; getReadPolicyStr compares with 4 accordingly.
std::uint8_t getReadPolicy(std::uint8_t cachePolicy) { return cachePolicy & 4; }
std::string getReadPolicyStr(std::uint8_t readPolicy) { return readPolicy == 4 ? "READ-AHEAD" : "NO-READ-AHEAD"; }
// Looks at the two lowest bits: both set give 3, otherwise bit 0 decides. The low bits 00 and 10
// therefore give 0 (write-through), 01 gives 1 (write-back) and 11 gives 3 (forced). The value 2
// does not come out.
std::uint8_t getWritePolicy(std::uint8_t cachePolicy) { return (cachePolicy & 3) == 3 ? 3 : cachePolicy & 1; }
std::string getWritePolicyStr(std::uint8_t writePolicy)
{
    if (writePolicy == 0) return "WRITE-THRU";
    if (writePolicy == 1) return "WRITE-BACK";
    return writePolicy <= 3 ? "FORCED-WRITE-BACK" : "NONE";
}
// Codes past the table give an empty text, while the power-saving and disk-cache texts below fall
// back to a named value.
std::string getAccessPolicyStr(std::uint8_t accessPolicy)
{
    static const char* const TEXTS[] = {"READ-WRITE", "READ-ONLY", "BLOCKED"};
    return accessPolicy < 3 ? TEXTS[accessPolicy] : "";
}
// Codes 2 and 4 are those the update writes for "DEFAULT" and "T10". The 0 it writes for "NONE"
// reads back as "NONE", as does any other code.
std::string getPowerSavingPolicy(std::uint8_t policy)
{
    return policy == 2 ? "DEFAULT" : policy == 4 ? "T10" : "NONE";
}
std::string getDiskCachePolicyStr(std::uint8_t policy)
{
    return policy == 1 ? "ENABLED" : policy == 2 ? "DISABLED" : "UNCHANGED";
}

namespace {

// What the virtual-drive answer says of the member drives: whether one of
// them carries a foreign configuration, the drives of each span and the
// drive count with the drives an expansion is adding.
struct MemberSummary {
    // Set as soon as one answered member is foreign; it decides the "locality" the drive shows,
    // whichever configuration was asked for.
    bool foreign = false;
    // One number for each span in span order, 0 for a span without members that answered.
    json::Array countInSpan;
    std::uint32_t count = 0;
};

// A foreign configuration's logical drive has no expansion running (it is
// not imported), and its target id may name a native one: its expansion is
// not read.
MemberSummary pertainingPhysicalDisks(_COMMAND_HELPER_8_PARAMETERS& block, _COMMAND_HELPER_INFO_8& table,
                                      const unsigned char* parameters, const Configuration& config, bool foreign)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPertainingPhysicalDisks");
    MemberSummary s;
    // The 16-bit form of the target id, the width spans are matched in.
    const std::uint16_t target = std::uint16_t(get(parameters, ldp::targetId));
    for (const std::vector<const unsigned char*>& span : membersBySpan(config, target)) {
        double count = 0;
        for (const unsigned char* entry : span) {
            if (mapDrive(entry) == NO_DRIVE) continue;
            // The member takes the place of the logical drive's id in the block. Whoever needs the
            // logical drive there after this walk has to set it again, as the expansion read below
            // does.
            block.secondId = mapDrive(entry);
            const int status = table.getGen8PhysicalDriveInfo(&block);
            // Both 0 and 1 count as an answer. Any other status is logged and the member left out,
            // so one unreadable drive lowers its span's count but does not fail the whole answer.
            if (status != 0 && status != 1) {
                utils::formatted_log_t(ERROR, "VirtualDriveGen8Plugin::getPertainingPhysicalDisks::pd info failed.\n");
                continue;
            }
            ++count;
            // Either record can mark the drive as foreign, and each is tested for null first
            // because an answer may come without it.
            if ((block.results[1] && get(block.results[1], qx8_pd_capabilities::foreign)) ||
                (block.results[2] && get(block.results[2], qx8_pd_dynamic_info::foreign)))
                s.foreign = true;
        }
        s.countInSpan.Insert(json::Number(count));
    }
    // The drives by the configuration itself, for instance 2 spans of 4 drives are 8. It does not
    // depend on which members answered, so it can be more than the per-span counts add up to.
    const std::uint32_t own =
        std::uint32_t(get(parameters, ldp::spanDepth)) * std::uint32_t(get(parameters, ldp::numDrives));
    std::uint16_t expanded = 0;
    if (!foreign) {
        // The walk over the members left the last member's id in the block; the expansion is asked
        // for the logical drive.
        block.secondId = target;
        const int status = table.getGen8LogicalDriveOceInfo(&block);
        // A failed expansion read is logged and no more: expanded stays 0 and the drive is shown
        // with its own count.
        if (status != 0)
            utils::formatted_log_t(ERROR, "VirtualDriveGen8Plugin::getPertainingPhysicalDisks::gerPertainingPD:nRetValue: %1% ") %
                status;
        else if (block.results[1] != nullptr)
            expanded = std::uint16_t(get(block.results[1], qx8_ld_oce_info::pdCount) + own);
    }
    // The larger count is taken just while drives are being added: 8 own drives and 2 more in the
    // expansion give 10, and an expansion of none leaves 8.
    s.count = expanded != 0 && expanded > own ? expanded : own;
    return s;
}

// The schedule bitmap of a read (result 1) names the drives left out.
bool scheduled(const void* bitmap, std::uint32_t vdId) { return !bitSet(bitmap, vdId); }

// Whether the controller unmaps at all, of either kind.
struct Unmaps {
    // Two separate abilities of the controller, each of which gates its own member of the drive's
    // update.
    bool scsi = false, writeSame = false;
};
// Without a controller record both are false, so neither unmap member is then offered or taken.
// The result is a value and outlives the record, whose slot the next command may fill.
Unmaps unmapsOf(const void* controller)
{
    Unmaps u;
    u.scsi = controller != nullptr && get(controller, qx8_ctrl_static_info::supportScsiUnmap) != 0;
    u.writeSame = controller != nullptr && get(controller, qx8_ctrl_static_info::supportScsiWsUnmap) != 0;
    return u;
}

// What an update of the drive changes, each as the drive's modifiable
// record lets it change now; the unmap kinds only where the controller
// unmaps at all. The drive's read offers these under
// "modifiableProperties" and its PUT takes these and no other.
changeable::Members changeableMembers(const void* changeable, Unmaps controller)
{
    // One byte of the modifiable record covers the read, write and IO policies, so these three are
    // changeable together or not at all.
    const bool cache = get(changeable, ldprop::cachePolicy) != 0;
    // The disk cache can be given at the top of the body or under "setting"; both places follow
    // the same flag.
    const bool diskCache = get(changeable, ldprop::diskCachePolicy) != 0;
    const bool unmaps = controller.scsi, wsUnmaps = controller.writeSame;
    // The dotted names are the places of the members in the request body. The name is judged by
    // the first byte of its field in the modifiable record, and an unmap kind needs the ability of
    // the controller as well as the drive's own flag.
    return {
        {"name", get(changeable, u8(ldprop::name.offset, "name[0]")) != 0},
        {"enableBGI", get(changeable, ldprop::noBGI) != 1, changeable::Kind::BOOLEAN},
        {"setting.readPolicy", cache},
        {"setting.writePolicy", cache},
        {"setting.ioCachePolicy", cache},
        {"setting.powerSavingPolicy", get(changeable, ldprop::powerSavingPolicy) != 0},
        {"setting.diskCachePolicy", diskCache},
        {"diskCachePolicy", diskCache},
        {"current.scsiUnmap", unmaps && get(changeable, ldprop::unmapEnabled) != 0},
        {"current.scsiWsUnmap", wsUnmaps && get(changeable, ldprop::wsUnmapEnabled) != 0},
    };
}

}  // namespace

}  // namespace gen8

using namespace gen8;
namespace ldp = records::qx8_ld_parameters;
using records::get;

typedef VirtualDriveGen8Plugin::Status Status;

namespace {

using namespace routes;

#define VD8(name) PLUGIN_HANDLER(VirtualDriveGen8Plugin, name)
// Joined to each path by string-literal concatenation, so it must stay a literal.
#define VD8_PATH "/1.0/servers/{server_id}/controllers/gen8/{controller_id}"

// The names in braces are the ones the handlers ask for: openDrive reads {virtualdrive_id} and the
// drive-group list {drivegroup_id}. Renaming one here needs the same change there.
const Route<VirtualDriveGen8Plugin> VIRTUAL_DRIVE_GEN8_ROUTES[] = {
    {GET, VD8_PATH "/virtualdrives", SESSION | KEPT, VD8(getVirtualDrives)},
    {GET, VD8_PATH "/virtualdrives/{virtualdrive_id}", SESSION, VD8(getVirtualDriveInfo)},
    {PUT, VD8_PATH "/virtualdrives/{virtualdrive_id}", SESSION, VD8(setVirtualDriveProperties)},
    {GET, VD8_PATH "/virtualdrives/{virtualdrive_id}/physicalDevices", SESSION, VD8(getVirtualDrivesPDsList)},
    {GET, VD8_PATH "/drivegroups/{drivegroup_id}/virtualdrives", SESSION, VD8(getDriveGroupVirtualDrives)},
};

#undef VD8
#undef VD8_PATH

// The answer of one drive: self, properties, modifiable properties (left
// out when asked) and uris.
json::Object driveElement(const std::string& uri, json::Object& properties, json::Object& modifiable,
                          json::Object& uris, bool withModifiable)
{
    json::Object element;
    element["self"] = selfLink(uri);
    // The three objects are moved from, so the caller must not use them afterwards; each handler
    // makes fresh ones for each drive.
    element["properties"] = std::move(properties);
    if (withModifiable) element["modifiableProperties"] = std::move(modifiable);
    element["uris"] = std::move(uris);
    return element;
}

// The controller and the drive of the path; the drive's id goes into the
// parameter block, where the drive's commands read it.
bool openDrive(ControllerAccess8& access, std::uint32_t& vdId)
{
    // The path is read from the outside in and stops at the first part that fails. On false the
    // caller returns access.refusal().
    if (!access.openServer() || !access.readControllerId() ||
        !access.readElementId("{virtualdrive_id}", idwidth::GEN8_TARGET, vdId))
        return false;
    access.names(NamedElement::VIRTUAL_DRIVE, vdId);
    // Later code that walks member drives overwrites this, so it holds for the commands up to then
    // and not for the whole request.
    access.parameters().secondId = vdId;
    return true;
}

}  // namespace

VirtualDriveGen8Plugin::VirtualDriveGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "VirtualDriveGen8Plugin");
}

VirtualDriveGen8Plugin::~VirtualDriveGen8Plugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~VirtualDriveGen8Plugin"); }

VirtualDriveGen8PluginProxy::VirtualDriveGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, VIRTUAL_DRIVE_GEN8_ROUTES)
{
}

// Describes one drive into the three objects. Returns 0 when the drive was found, 1 when the
// configuration lacks it, with the ids and links filled all the same, and 0xFFFFFFFF when the
// configuration is empty, with nothing filled. A failed command leaves by readFailed's exception.
// The call reuses the block's result slots and secondId, so a caller sets secondId anew before the
// next drive.
std::uint32_t VirtualDriveGen8Plugin::fillVirtualDriveResponse(json::Object& properties, json::Object& modifiable,
                                                               json::Object& uris, _COMMAND_HELPER_INFO_8& table,
                                                               _COMMAND_HELPER_8_PARAMETERS& block, bool foreign,
                                                               std::uint32_t vdId, const std::string& driveUri,
                                                               gen8::DriveGroupMap driveGroups) const
{
    const std::string controllerText = std::to_string(block.controllerId);
    const std::string vdText = std::to_string(vdId);
    const std::string serverId = block.serverId;

    int status = table.getGen8ControllerInfo(&block);
    if (status != 0) readFailed(block, status, "getGen8ControllerInfo failed");
    const void* controller = block.results[0];
    // Decides between units of 1000 and of 1024 for the drive's size. Without a controller record
    // it is 1024.
    const bool decimal = controller != nullptr && get(controller, qx8_ctrl_static_info::sizesInBase10) != 0;

    // Stays null for a foreign drive, which has no modifiable record read; its modifiable members
    // then remain an empty object.
    const void* changeable = nullptr;
    if (!foreign) {
        // The properties command is made for a native drive alone. A foreign drive's target id may
        // belong to a native drive as well, whose record would then be taken for it.
        block.secondId = vdId;
        status = table.getGen8LogicalDriveProperties(&block);
        if (status != 0) readFailed(block, status, "getGen8LogicalDriveProperties failed");
        // Kept before the configuration read, which puts its logical-drive information into the
        // same slot 2.
        changeable = block.results[2];
        status = table.getGen8ConfigurationData(&block);
        if (status != 0) readFailed(block, status, "getGen8ConfigurationData failed");
    } else {
        status = table.readGen8ForeignConfigrationData(&block);
        if (status != 0) readFailed(block, status, "readGen8ForeignConfigrationData failed");
    }
    // Built before any other command runs: the controller, member and schedule reads below all
    // replace the slots these lists came in.
    const Configuration config(block);
    if (config.empty()) return 0xFFFFFFFFu;

    properties["displayId"] = vdText;
    properties["targetId"] = double(vdId);
    bool found = false;
    std::uint8_t groupIndex = 0;  // a drive the configuration lacks points at the first group
    // Ends with the shortest of the three parallel lists, as all three are read at index i.
    for (std::uint32_t i = 0; i < config.ldInfo.size() && i < config.ldParameters.size() &&
                              i < config.ldProperties.size();
         ++i) {
        const unsigned char* p = config.ldParameters[i];
        if (get(p, ldp::targetId) != vdId) continue;
        const unsigned char* props = config.ldProperties[i];
        const unsigned char* info = config.ldInfo[i];
        found = true;

        // The drive group: the holder of the first span of this drive whose
        // array one of them holds, by its place in the map.
        groupIndex = 0;
        // Outer loop over the drive's spans, inner one over the groups; the first span with an
        // array in some group ends both.
        bool groupFound = false;
        for (std::uint32_t s = 0; s < config.spans.size() && !groupFound; ++s) {
            if (spanTarget(config.spans[s]) != std::uint16_t(vdId)) continue;
            std::uint8_t index = 0;
            // index counts the groups passed. With groups of arrays 0 and 1, and of array 2, a
            // drive whose span lies on array 2 gets index 1, which is the number its drive-group
            // link carries.
            for (const auto& group : driveGroups) {
                for (std::uint16_t a : group.second)
                    if (a == spanArray(config.spans[s])) groupFound = true;
                // Leaves before index is raised, so it still names the group that holds the array.
                if (groupFound) break;
                ++index;
            }
            // If no group holds an array of the drive, groupIndex keeps the 0 it was given and the
            // link leads to the first group.
            if (groupFound) groupIndex = index;
        }

        properties["raidLevel"] = getLDRaidLevel(p);
        properties["displayRaidLevel"] = getLdDisplayRaidLevel(p);
        properties["type"] = "NORMAL";
        // Runs a command for each member and changes the block's slots and secondId. The entries
        // p, props and info point into the lists kept in config, not into the slots, and are used
        // after it.
        const MemberSummary members = pertainingPhysicalDisks(block, table, p, config, foreign);
        properties["locality"] = members.foreign ? "FOREIGN" : "NATIVE";
        properties["size"] = sizeObject(get(info, qx8_ld_info::sizeInBlocks),
                                        std::uint16_t(get(info, qx8_ld_info::blockSize)), decimal);
        properties["stripeSize"] = stripeObject(std::uint8_t(get(p, ldp::stripeSize)));
        properties["physicalDeviceCount"] = double(members.count);
        properties["physicalDeviceCountInSpan"] = members.countInSpan;
        json::Array state;
        state.Insert(json::String(getLDState(std::uint8_t(get(p, ldp::state)))));
        properties["state"] = state;

        const std::uint8_t accessPolicy = std::uint8_t(get(p, ldp::accessPolicy));
        // A drive that is optimal and not blocked is answered at once; any other has its health
        // asked of the controller's health route, in process, with the drive's id and whether it
        // is foreign.
        if (get(p, ldp::state) == OPTIMAL && accessPolicy != BLOCKED) {
            json::Object health;
            health["state"] = "OPTIMAL";
            properties["health"] = health;
        } else {
            json::Object more;
            more["deviceId"] = vdText;
            more["isForeign"] = foreign;
            properties["health"] = inprocess::gen8ControllerHealth(
                *this, serverId, controllerText,
                plugins::uris::virtualDriveBelow(plugins::uris::gen8ControllerPath(serverId, controllerText), vdText,
                                                 plugins::uris::Casing::LOWER),
                VIRTUAL_DRIVE, more);
        }
        json::Object errors;
        errors["numCorrected"] = 0.0;
        errors["numUnCorrected"] = 0.0;
        json::Object errorStatus;
        errorStatus["error"] = errors;
        properties["status"] = errorStatus;
        static const char* const INIT_TEXTS[] = {"NONE", "FAST", "FULL"};
        const std::uint8_t lastInit = std::uint8_t(get(p, ldp::lastInitType));
        // A code past the table leaves the member out of the answer instead of giving it a text;
        // the encryption and SGL types below do the same.
        if (lastInit < 3) properties["lastInitializeState"] = INIT_TEXTS[lastInit];
        properties["notReady"] = get(p, ldp::notReady) != 0;
        // A RAID 0 drive has no redundancy to be consistent, so the member is a text here and a
        // boolean for other levels; a reader has to take both types.
        if (get(p, ldp::primaryRaidLevel) == 0)
            properties["isConsistent"] = "N/A";
        else
            properties["isConsistent"] = get(p, ldp::consistent) != 0;
        properties["isCachePinned"] = get(p, ldp::cachePinned) != 0;
        static const char* const ENCRYPTION_TEXTS[] = {"NONE", "FDE", "CTRL"};
        const std::uint8_t encryption = std::uint8_t(get(p, ldp::encryptionType));
        if (encryption < 3) properties["encryption"] = ENCRYPTION_TEXTS[encryption];
        properties["isBadBlockExist"] = get(p, ldp::badBlocksExist) != 0;
        properties["isTransportReady"] = false;
        json::Array boost;
        boost.Insert(json::String("NONE"));
        properties["boostType"] = boost;
        properties["name"] = textOfName(props);
        properties["enableBGI"] = get(props, ldprop::noBGI) != 1;

        // The byte of the properties record is what was set; "current" below is built from the
        // parameters' own byte. The two may differ, and both are shown through the same text
        // functions.
        const std::uint8_t cachePolicy = std::uint8_t(get(props, ldprop::cachePolicy));
        json::Object setting;
        setting["readPolicy"] = getReadPolicyStr(getReadPolicy(cachePolicy));
        setting["writePolicy"] = getWritePolicyStr(getWritePolicy(cachePolicy));
        json::Array powerSaving;
        powerSaving.Insert(json::String(getPowerSavingPolicy(std::uint8_t(get(props, ldprop::powerSavingPolicy)))));
        setting["powerSavingPolicy"] = powerSaving;
        // The unmap members appear just when the controller has the ability, so their absence
        // means that it has none, and "DISABLED" that the drive has it off.
        if (controller != nullptr && get(controller, qx8_ctrl_static_info::supportScsiUnmap))
            setting["scsiUnmap"] = get(props, ldprop::unmapEnabled) ? "ENABLED" : "DISABLED";
        if (controller != nullptr && get(controller, qx8_ctrl_static_info::supportScsiWsUnmap))
            setting["scsiWsUnmap"] = get(props, ldprop::wsUnmapEnabled) ? "ENABLED" : "DISABLED";
        properties["setting"] = setting;
        properties["ioPolicyMismatchReason"] = "UNKNOWN";
        properties["powerSavingPolicyMismatchReason"] = "UNKNOWN";
        properties["diskCachePolicy"] = getDiskCachePolicyStr(std::uint8_t(get(props, ldprop::diskCachePolicy)));
        properties["accessPolicyStatus"] = double(get(p, ldp::accessPolicyStatus));
        // The reason is given for a blocked drive with status 1 alone; the status number itself is
        // shown in either case.
        if (accessPolicy == BLOCKED && get(p, ldp::accessPolicyStatus) == 1) {
            json::Array reasons;
            reasons.Insert(json::String("PRESERVED-CACHE"));
            properties["accessPolicyMismatchReason"] = reasons;
        }

        // "current" takes the unmap support bits of a fresh controller read.
        status = table.getGen8ControllerInfo(&block);
        if (status != 0) readFailed(block, status, "getGen8ControllerInfo failed");
        const void* again = block.results[0];
        // The cache policy in effect, from the parameters record.
        const std::uint8_t currentPolicy = std::uint8_t(get(p, ldp::currentCachePolicy));
        json::Object current;
        current["readPolicy"] = getReadPolicyStr(getReadPolicy(currentPolicy));
        current["writePolicy"] = getWritePolicyStr(getWritePolicy(currentPolicy));
        current["accessPolicy"] = getAccessPolicyStr(accessPolicy);
        json::Array currentSaving;
        currentSaving.Insert(json::String(getPowerSavingPolicy(std::uint8_t(get(p, ldp::currentPowerSavingPolicy)))));
        current["powerSavingPolicy"] = currentSaving;
        static const char* const SGL_TEXTS[] = {"NONE", "NVME_PRP", "NVME_SGL"};
        const std::uint8_t sgl = std::uint8_t(get(p, ldp::pdSglType));
        if (sgl < 3) current["pdSGLType"] = SGL_TEXTS[sgl];
        if (again != nullptr && get(again, qx8_ctrl_static_info::supportScsiUnmap))
            current["scsiUnmap"] = get(p, ldp::scsiUnmapEnabled) ? "ENABLED" : "DISABLED";
        if (again != nullptr && get(again, qx8_ctrl_static_info::supportScsiWsUnmap))
            current["scsiWsUnmap"] = get(p, ldp::scsiWsUnmapEnabled) ? "ENABLED" : "DISABLED";
        properties["current"] = current;
        // What the drive's update takes, by the rule its PUT applies.
        if (changeable != nullptr) modifiable = changeable::offered(changeableMembers(changeable, unmapsOf(again)));
        // This member is shown for one installation type and left out for the others.
        if (launcher::Preferences::get_instance()->get_installation_oem_type() == 3) {
            // Bit 0 wins over bit 4: 0x00 gives "DISABLED", 0x01 and 0x11 give "ENABLED", and 0x10
            // alone gives "TEMP-DISABLED".
            const std::uint8_t bits = cachePolicy & 0x11;
            properties["writeCachePoilcy"] = bits == 0 ? "DISABLED" : (bits & 1) ? "ENABLED" : "TEMP-DISABLED";
        }
        json::Array options;
        const std::uint8_t capability = std::uint8_t(get(p, ldp::powerSavingCapability));
        options.Insert(json::String(capability == 2 ? "DEFAULT" : capability == 4 ? "T10SUPPORT" : "NONE"));
        properties["powerSavingOptions"] = options;

        status = table.getGen8PatrolReadProperties(&block);
        if (status != 0) readFailed(block, status, "getGen8PatrolReadProperties failed");
        // Turned into a value before the next command, since the consistency-check schedule brings
        // its bitmap in the same slot 1. The bitmap lists exclusions, so a set bit gives false,
        // and a missing bitmap or an id past its end gives true.
        const bool patrolRead = scheduled(block.results[1], vdId);
        status = table.getGen8CCScheduleProperties(&block);
        if (status != 0) readFailed(block, status, "getGen8CCScheduleProperties failed");
        json::Object schedule;
        schedule["patrolRead"] = patrolRead;
        schedule["consistencyCheck"] = scheduled(block.results[1], vdId);
        properties["schedule"] = schedule;
        properties["controllerFunctionId"] = double(get(p, ldp::controllerFunctionId));
        properties["hostns"] = double(get(p, ldp::hostNsid));
    }
    // A foreign drive's links reach it, and its group, in the foreign configuration.
    uris["controllers"] = plugins::uris::controllers(serverId);
    // driveUri has to come without a query: path parts are appended to it here and below, and
    // foreignLink adds the query last.
    uris["physicalDevices"] = plugins::uris::foreignLink(plugins::uris::drivesBelow(driveUri), foreign);
    uris["driveGroup"] = plugins::uris::foreignLink(
        plugins::uris::driveGroupBelow(plugins::uris::gen8Controller(serverId, controllerText), groupIndex,
                                       plugins::uris::Casing::LOWER),
        foreign);
    uris["operations"] = plugins::uris::foreignLink(driveUri + "/operations", foreign);
    // The links above are filled in either case; the result is what tells a caller that the
    // properties hold no more than the ids.
    return found ? 0 : 1;
}

Status VirtualDriveGen8Plugin::getVirtualDriveInfo(const RestParams& params, const json::Object&,
                                                   json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDriveInfo");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t vdId = 0;
        // The refusal was written by the step of openDrive that failed.
        if (!openDrive(access, vdId)) return access.refusal();
        const bool foreign = foreignAsked(getHTTPCommand());
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // A drive the configuration lacks is not found; its properties are
        // never asked for, as the controller would refuse them.
        const bool configured = configuredDrive(table, block, foreign, vdId, "getVirtualDriveInfo");
        // Built from the configuration the look-up left in the block, so it must come before
        // fillVirtualDriveResponse runs further commands.
        const DriveGroupMap groups = driveGroupsOf(Configuration(block), false);
        json::Object properties, modifiable, uris;
        // The query is taken off because paths are appended to this text; foreignLink puts the
        // foreign mark back on each finished link.
        const std::string uri = uris::withoutQuery(access.requestUri());
        // The look-up is tested first, so for a drive that is not configured the call that would
        // ask for its properties is not made.
        if (!configured ||
            fillVirtualDriveResponse(properties, modifiable, uris, table, block, foreign, vdId, uri, groups) != 0) {
            // The missing drive is told by the status in the body, while the HTTP status returned
            // is OK.
            answers::setStatus(response, answers::ELEMENT_NOT_FOUND_CODE,
                               "Requested element not found in the stack. Element Details : Logical Drive");
            return OK;
        }
        answers::success(response);
        // The modifiable members are left out for a foreign drive, for which no modifiable record
        // is read.
        response["value"] = driveElement(uris::foreignLink(uri, foreign), properties, modifiable, uris, !foreign);
        return OK;
    });
}

Status VirtualDriveGen8Plugin::getVirtualDrives(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDrives");
    // Set before anything can fail, and replaced by the gathered list once all drives have been
    // read.
    response["values"] = json::Array();
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.openServer() || !access.readControllerId()) return access.refusal();
        const bool foreign = foreignAsked(getHTTPCommand());
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        readConfiguration(table, block, foreign, "getVirtualDrives");
        // The groups are made once and handed to each drive below, while the block still holds the
        // configuration just read.
        const DriveGroupMap groups = driveGroupsOf(Configuration(block), true);
        const std::string listUri = uris::withoutQuery(access.requestUri());

        std::vector<std::uint32_t> ids;
        if (!foreign) {
            // A native controller names its drives by a bitmap. Foreign drives are taken from the
            // array scan in the other branch.
            const int status = table.getGen8LogicalDriveList(&block, ALL_LOGICAL_DRIVES, 0);
            void* bitmap = block.results[0];
            // The bitmap is ours to release, so it is taken out of the block; a pointer left there
            // would outlive the memory freed below.
            block.results[0] = nullptr;
            if (status == 0 && bitmap != nullptr) {
                utils::formatted_log_t(DEBUG, "VirtualDriveGen8Plugin::getVirtualDrives:: LDList_numberOfValidBits %1%") %
                    get(bitmap, qx8_bitmap::validBits);
                for (std::uint32_t id = 0; id < get(bitmap, qx8_bitmap::validBits); ++id)
                    if (bitSet(bitmap, id)) ids.push_back(id);
            }
            // Released before the status is looked at, so that the early return of a failed call
            // does not leak it. The ids have been copied out by then.
            if (bitmap != nullptr && table.freeGen8HelperMem != nullptr) table.freeGen8HelperMem(bitmap);
            if (status != 0) {
                utils::formatted_log_t(ERROR, "VirtualDriveGen8Plugin::getVirtualDrives:: LD list call failed.");
                return BAD_REQUEST;
            }
        } else {
            json::Object scan;
            // The scan's own answer is not tested: a scan that brings no groups leaves the array
            // empty, and the list is then empty too.
            inprocess::get(*this, access.controllerPath() + "/arrayhelper?foreign=1", scan, true);
            json::Array groupsFound;
            body::read(scan, "driveGroup", groupsFound);
            for (const json::UnknownElement& g : groupsFound) {
                if (g.type() != json::Type::Object) continue;
                const json::Object& group = g;
                std::string locality;
                json::Array drives;
                body::read(group, "locality", locality);
                // The scan can show native groups next to foreign ones; just the drives of the
                // foreign groups belong in this list.
                if (locality != "FOREIGN") continue;
                body::read(group, "logicalDriveInfo", drives);
                for (const json::UnknownElement& d : drives) {
                    double target = -1;
                    if (d.type() != json::Type::Object ||
                        body::read(static_cast<const json::Object&>(d), "targetId", target) != body::READ)
                        continue;
                    utils::formatted_log_t(DEBUG, "nLDId :  %1% ") % target;
                    // The range is tested while the number is still a double, because converting
                    // one outside 0 to 4294967295 to a 32-bit integer is undefined in C++.
                    if (target < 0 || target >= 4294967296.0 || std::uint32_t(target) == NO_TARGET) continue;
                    ids.push_back(std::uint32_t(target));
                }
            }
        }
        // Gathered aside: a drive whose read fails ends the list with its
        // failure and none of the drives before it.
        json::Array values;
        for (std::uint32_t id : ids) {
            json::Object properties, modifiable, uris;
            // Set for each drive, as the description of the one before leaves another id here.
            block.secondId = id;
            const std::string uri = listUri + "/" + std::to_string(id);
            // A failed command throws through this loop to exceptionsAnswered, so the assignments
            // to the response after it are not reached.
            fillVirtualDriveResponse(properties, modifiable, uris, table, block, foreign, id, uri, groups);
            // Here "modifiableProperties" is kept for foreign drives too, where it is an empty
            // object; the one-drive route leaves it out.
            values.Insert(driveElement(uris::foreignLink(uri, foreign), properties, modifiable, uris, true));
        }
        answers::success(response);
        response["count"] = double(values.Size());
        response["values"] = values;
        return OK;
    });
}

Status VirtualDriveGen8Plugin::getDriveGroupVirtualDrives(const RestParams& params, const json::Object&,
                                                          json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDriveGroupVirtualDrives");
    response["values"] = json::Array();
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.openServer() || !access.readControllerId()) return access.refusal();
        const bool foreign = foreignAsked(getHTTPCommand());
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        json::Object scan;
        inprocess::get(*this, gen8::arrayScanPath(access), scan, true);
        // Finds the group in the scan's answer by the id of the path. scan has to stay as it is
        // while group is in use; a null result is answered with the refusal.
        const json::Object* group = gen8::lookUpDriveGroup(access, scan, pathParameter(params, "{drivegroup_id}"));
        if (group == nullptr) return access.refusal();
        readConfiguration(table, block, foreign, "getDriveGroupVirtualDrives");
        // The groups come from the configuration just read, before the descriptions below reuse
        // the block.
        const DriveGroupMap groups = driveGroupsOf(Configuration(block), false);

        std::string locality;
        body::read(*group, "locality", locality);
        json::Array drives;
        body::read(*group, "logicalDriveInfo", drives);
        // From here on the group's own locality decides how its drives are read and linked, not
        // the query; the query chose the configuration the groups were built from.
        const bool foreignGroup = locality == "FOREIGN";
        const std::string prefix = uris::prefix();
        // Gathered aside, as in the controller's list.
        json::Array values;
        for (const json::UnknownElement& d : drives) {
            double target = 0;
            if (d.type() == json::Type::Object) body::read(static_cast<const json::Object&>(d), "targetId", target);
            const std::uint32_t id = target < 0 || target >= 4294967296.0 ? 0 : std::uint32_t(target);
            block.secondId = id;
            // The links lead to the drive's place under the controller, not under the drive group
            // this list was asked through.
            const std::string uri = uris::virtualDriveBelow(prefix + access.controllerPath(), id);
            json::Object properties, modifiable, uris;
            fillVirtualDriveResponse(properties, modifiable, uris, table, block, foreignGroup, id, uri, groups);
            values.Insert(
                driveElement(uris::foreignLink(uri, foreignGroup), properties, modifiable, uris, !foreignGroup));
        }
        answers::success(response);
        // Each entry of the group adds one value, so this count and the length of the list agree.
        response["count"] = double(drives.Size());
        response["values"] = values;
        return OK;
    });
}

Status VirtualDriveGen8Plugin::getVirtualDrivesPDsList(const RestParams& params, const json::Object&,
                                                       json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDrivesPDsList");
    response["values"] = json::Array();
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t vdId = 0;
        // Checks the path alone. Whether the configuration holds the drive is not asked, and a
        // drive without spans gives an empty list.
        if (!openDrive(access, vdId)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // A foreign drive's members are those the foreign configuration gives it.
        const int read = foreignAsked(getHTTPCommand()) ? table.readGen8ForeignConfigrationData(&block)
                                                        : table.getGen8ConfigurationData(&block);
        // A failed read is answered as such, never as a walk over nothing.
        if (read != 0)
            return access.commandFailed(read, "VirtualDriveGen8Plugin::fillPhysicalDeviceResponseOfVd::Read config data "
                                              "failed...:nRetValue:%1%");
        const Configuration config(block);
        // A reference into the response: members are added to the answer directly, so those read
        // before a failure stay in it, unlike in the lists of virtual drives.
        json::Array& values = response["values"];
        // An empty configuration counts as incomplete from the start, which keeps the walk from
        // asking for members and ends in the status with code 1.
        bool complete = !config.empty();
        for (const std::vector<const unsigned char*>& span : membersBySpan(config, std::uint16_t(vdId))) {
            for (const unsigned char* entry : span) {
                // The break below leaves the inner loop alone; this test ends the remaining spans
                // at their first entry.
                if (!complete) break;
                if (mapDrive(entry) == NO_DRIVE) continue;
                json::Object drive;
                const std::string path = uris::driveBelow(access.controllerPath(), std::uint32_t(mapDrive(entry)));
                // The first member that cannot be read ends the walk, so that a partial list is
                // marked as such instead of passing for the whole.
                if (inprocess::get(*this, path, drive, true) != OK) {
                    complete = false;
                    break;
                }
                auto value = drive.Find("value");
                // An answer without "value" adds nothing and does not make the list incomplete.
                if (value != drive.End()) values.Insert(value->element);
            }
        }
        // Counts the members in the answer, also when the walk was cut short.
        response["count"] = double(values.Size());
        // An incomplete list is told by code 1 in the body, under an HTTP status of OK.
        if (!complete) {
            json::Array status;
            json::Object entry;
            entry["code"] = 1.0;
            status.Insert(entry);
            response["status"] = status;
            return OK;
        }
        answers::success(response);
        return OK;
    });
}

Status VirtualDriveGen8Plugin::setVirtualDriveProperties(const RestParams& params, const json::Object& request,
                                                         json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setVirtualDriveProperties");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        // The server comes first and the permission next; the controller and drive of the path are
        // looked at after that. A caller without full access is thus refused before any command
        // goes to the controller.
        if (!access.readServerId()) return access.refusal();
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        std::uint32_t vdId = 0;
        if (!openDrive(access, vdId)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // The drive is the one its GET finds; one the configuration lacks
        // is not found, and nothing is sent for it.
        if (!configuredDrive(table, block, false, vdId, "setVirtualDriveProperties"))
            return answers::elementNotFound(response, "Logical Drive");
        // A body that names nothing the route changes would be answered as
        // done with nothing done: it is refused before the record is read.
        if (!body::holdsAny(request, {"name", "enableBGI", "diskCachePolicy"}) &&
            !body::holdsAnyIn(request, "setting",
                              {"readPolicy", "writePolicy", "ioCachePolicy", "diskCachePolicy", "powerSavingPolicy"}) &&
            !body::holdsAnyIn(request, "current", {"scsiUnmap", "scsiWsUnmap"}))
            return answers::nothingToChange(response, {"name", "enableBGI", "setting", "diskCachePolicy", "current"},
                                            request);
        // Whether the controller unmaps decides whether the drive's unmap may change.
        const int controllerRead = table.getGen8ControllerInfo(&block);
        // A call that reports success but leaves no record is treated as a failure. Its status 0
        // is replaced by 1 so that commandFailed is not handed a success code.
        if (controllerRead != 0 || block.results[0] == nullptr)
            return access.commandFailed(controllerRead == 0 ? 1 : controllerRead, "nRetValue:  %1% ");
        // Kept as a value because the drive's properties read below reuses slot 0.
        const Unmaps controller = unmapsOf(block.results[0]);
        // The record goes back whole: read afresh and held until written.
        const utils::WaitingLock<std::mutex> held(
            recordLock(Generation::GEN8, access.serverId(), access.controllerId(), opcodes::gen8::GET_LD_PROPS, vdId));
        // The read runs with the lock held. Two updates of the same drive would otherwise start
        // from the same record, and the later write would undo the changes of the earlier one.
        const gen8::FreshRead fresh(table, block, [&] { return table.getGen8LogicalDriveProperties(&block); });
        int status = fresh.status();
        // Both records are needed: slot 0 is what the changes are made to and slot 2 says which
        // changes are allowed.
        if (status != 0 || block.results[0] == nullptr || block.results[2] == nullptr)
            return access.commandFailed(status == 0 ? 1 : status, "nRetValue:  %1% ");
        // The changes go into a copy, which is what the write sends.
        unsigned char current[ldprop::SIZE];
        // The record in the slot belongs to the command layer's cache. Changed in place, it would
        // show values the controller has not taken if the request is refused further down or the
        // write fails.
        std::memcpy(current, block.results[0], sizeof current);
        const void* changeable = block.results[2];
        utils::formatted_log_t(DEBUG, "pLdPropMod->name:  %1% ") % textOfName(changeable);

        // Every member is checked before anything is written: one of
        // another type than the update takes is refused by its place, as a
        // typed read would take it as absent and the drive keep what it has.
        const changeable::Members members = changeableMembers(changeable, controller);
        // The types are checked over the whole body first; the reads after this can then treat a
        // member that was not read as one that was not given.
        const std::string wrongType = changeable::ofWrongType(request, members);
        if (!wrongType.empty()) return answers::memberNotTaken(response, wrongType);
        std::string name;
        const body::Result nameRead = body::read(request, "name", name);
        json::Object setting;
        const body::Result settingRead = body::read(request, "setting", setting);
        json::Object currentGroup;
        // The result is not needed: without "current" the object stays empty and the unmap reads
        // below find nothing.
        body::read(request, "current", currentGroup);
        // A member the drive does not let change now, or one no update
        // changes, is refused, and nothing of the request is written: the
        // update is done whole or not at all.
        const std::string fixed = changeable::refused(request, members);
        if (!fixed.empty()) return answers::memberNotChangeable(response, fixed);
        bool bgi = true;
        const body::Result bgiRead = body::read(request, "enableBGI", bgi);
        // The policies the drive's read shows, and the codes its record keeps.
        const struct {
            // These codes match the ones getPowerSavingPolicy reads back.
            const char* text;
            std::uint8_t code;
        } SAVINGS[] = {{"DEFAULT", 2}, {"T10", 4}, {"NONE", 0}};
        std::string saving;
        // Three outcomes matter: a text of the list is applied, a missing member leaves the record
        // as it is, and WRONG_TYPE is refused.
        const body::Result savingRead =
            body::readOneOf(setting, "powerSavingPolicy", {"DEFAULT", "T10", "NONE"}, saving);
        if (savingRead == body::WRONG_TYPE) return answers::memberValueNotTaken(response, "setting.powerSavingPolicy");
        std::string unmap, wsUnmap;
        const body::Result unmapRead = body::readOneOf(currentGroup, "scsiUnmap", {"ENABLED", "DISABLED"}, unmap);
        if (unmapRead == body::WRONG_TYPE) return answers::memberValueNotTaken(response, "current.scsiUnmap");
        const body::Result wsUnmapRead =
            body::readOneOf(currentGroup, "scsiWsUnmap", {"ENABLED", "DISABLED"}, wsUnmap);
        if (wsUnmapRead == body::WRONG_TYPE) return answers::memberValueNotTaken(response, "current.scsiWsUnmap");
        // The disk cache is taken at the top, as the read shows it, and in
        // "setting"; both at once must agree.
        std::string diskCacheTop;
        const body::Result diskCacheTopRead = body::read(request, "diskCachePolicy", diskCacheTop);
        // With "ENABLED" at the top and "DISABLED" in "setting" the request is refused; the same
        // text in both places passes and is written once.
        if (diskCacheTopRead == body::READ && settingRead == body::READ && setting.Find("diskCachePolicy") != setting.End()) {
            std::string inSetting;
            if (body::read(setting, "diskCachePolicy", inSetting) != body::READ || inSetting != diskCacheTop)
                return answers::memberValueNotTaken(response, "diskCachePolicy");
        }
        // A disk cache given at the top alone is copied into "setting", so that one piece of code
        // below converts and writes it.
        if (diskCacheTopRead == body::READ && setting.Find("diskCachePolicy") == setting.End()) {
            setting["diskCachePolicy"] = json::String(diskCacheTop);
        }
        // True also when the body had no "setting" and the object holds just the copied disk
        // cache.
        const bool settingGiven = settingRead == body::READ || diskCacheTopRead == body::READ;

        if (nameRead == body::READ) {
            // Measured up to the first zero byte, since that is where the name would end in the
            // record.
            const std::size_t length = std::strlen(name.c_str());
            if (length > ldprop::NAME_LENGTH)
                throw utils::InputException("libwebplugins/gen8/VirtualDriveGen8Plugin", __LINE__,
                                            "Character length exceeds allowed limit of 15");
            // The whole field is cleared before the copy. Without this "backup" written over
            // "production" would read "backuption". An empty name leaves the field cleared.
            std::memset(current + ldprop::name.offset, 0, ldprop::name.width);
            std::memcpy(current + ldprop::name.offset, name.c_str(), length);
        }
        // The record keeps the opposite of the member: enableBGI true is stored as 0 and false as
        // 1, as the read turns it back.
        if (bgiRead == body::READ) put(current, ldprop::noBGI, bgi ? 0 : 1);
        for (const auto& row : SAVINGS)
            if (savingRead == body::READ && saving == row.text) put(current, ldprop::powerSavingPolicy, row.code);
        // The text was held to the two choices above, so whatever is not "ENABLED" is "DISABLED"
        // here.
        if (unmapRead == body::READ) put(current, ldprop::unmapEnabled, unmap == "ENABLED" ? 1 : 0);
        if (wsUnmapRead == body::READ) put(current, ldprop::wsUnmapEnabled, wsUnmap == "ENABLED" ? 1 : 0);
        if (settingGiven) {
            ConfigurationUtility maps("QX");
            // A policy text outside the table names nothing: refused before
            // any write, by the member that holds it.
            const char* reading = "diskCachePolicy";
            // Unknown texts come out of the conversions as std::out_of_range; reading tells the
            // handler below which member was being converted. Nothing has been sent yet, so a
            // refusal from here leaves the drive as it was.
            try {
                struct Policy {
                    const char* key;
                    std::uint8_t bits;
                    const char* refusal;
                };
                // The three masks share no bit, so the policies can be changed one by one, in any
                // order, within the same byte.
                const Policy POLICIES[] = {{"readPolicy", READ_BITS, "Invalid read policy received"},
                                           {"writePolicy", WRITE_BITS, "Invalid write policy received"},
                                           {"ioCachePolicy", IO_BITS, "Invalid IO policy received"}};
                // Starts from the drive's present byte, which is what lets a policy that is not
                // given keep its value.
                std::uint8_t cachePolicy = std::uint8_t(get(current, ldprop::cachePolicy));
                for (const Policy& policy : POLICIES) {
                    if (setting.Find(policy.key) == setting.End()) continue;
                    std::string text;
                    body::read(setting, policy.key, text);
                    // Set before the conversion, because the exception does not itself say which
                    // member it came from.
                    reading = policy.key;
                    // Reset for each policy; a code left from the one before would hide a
                    // conversion that set nothing.
                    unsigned char code = NO_CODE;
                    if (policy.bits == READ_BITS) maps.convertReadPolicyStringToNumber(code, text);
                    if (policy.bits == WRITE_BITS) maps.convertWritePolicyStringToNumber(code, text, true);
                    if (policy.bits == IO_BITS) maps.convertIOCachePolicyStringToNumber(code, text);
                    if (code == NO_CODE)
                        throw utils::InputException("libwebplugins/gen8/VirtualDriveGen8Plugin", __LINE__,
                                                    policy.refusal);
                    // A policy left out keeps its bits of the byte.
                    cachePolicy = std::uint8_t((cachePolicy & ~policy.bits) | code);
                }
                // If the byte is 0x25 and the write policy converts to 0, clearing the write bits
                // 0x13 leaves 0x24: the read bit 0x04 and the IO bit 0x20 are kept. With no cache
                // policy given the byte goes back unchanged.
                put(current, ldprop::cachePolicy, cachePolicy);
                if (setting.Find("diskCachePolicy") != setting.End()) {
                    reading = "diskCachePolicy";
                    std::string text;
                    body::read(setting, "diskCachePolicy", text);
                    unsigned char code = NO_CODE;
                    maps.convertDiskCachePolicyStringToNumber(code, text);
                    if (code == NO_CODE)
                        throw utils::InputException("libwebplugins/gen8/VirtualDriveGen8Plugin", __LINE__,
                                                    "Invalid disk cache policy received");
                    // The disk cache has a field of its own in the record, so its code replaces
                    // the old one whole and needs no mask.
                    put(current, ldprop::diskCachePolicy, code);
                }
            } catch (const std::out_of_range&) {
                utils::formatted_log_t(DEBUG, "VDG8Plg:setVirtualDriveProperties:policy text not known");
                return answers::memberValueNotTaken(response, std::string("setting.") + reading);
            }
        }

        // The write takes its record from slot 0, which until now pointed to the cached one.
        block.results[0] = current;
        status = table.setGen8LogicalDriveProperties(&block);
        // current lives on this function's stack, so the pointer is taken out at once, before the
        // failure path or later code can use the block.
        block.results[0] = nullptr;
        utils::formatted_log_t(DEBUG, "nRetVal for setGen8LogicalDriveProperties%1%") % status;
        if (status != 0) return access.commandFailed(status, "nRetValue:  %1% ");
        // Reached after a successful write. The record lock is released on leaving this scope, so
        // the next update of the drive reads what was written here.
        return answers::success(response);
    });
}

}  // namespace plugins
