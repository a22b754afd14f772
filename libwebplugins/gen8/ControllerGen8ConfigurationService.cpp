// The configuration service of a Gen8 RAID controller: what a client may
// ask for when it creates a virtual drive. One request reads the
// controller's information, properties, allowed operations and
// configuration (and its auto-assign policy where the controller has
// one), counts what is configured and what is free, lists the drives in
// process and then builds the RAID levels it offers with the span
// distributions of the spanned ones and the drive classes; the groups,
// settings and sizes that follow come from its last stage. Nothing is kept
// from one request to the next; every controller buffer goes back before
// the answer leaves.

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <vector>

#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/Gen8RaidLevels.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"

namespace plugins {

namespace si = records::qx8_ctrl_static_info;
namespace cfg = records::qx8_config;
namespace JC = constants::JsonConstants;

namespace {

typedef ControllerGen8RaidPlugin::Status Status;

// The results of every read of one request, given back together when the
// request ends: the later stages read the records the first reads left.
class HeldResults {
public:
    // Only a reference to the table is kept, so the table has to outlive this object. In
    // getGen8ConfigurationService the access object is declared first and therefore destroyed
    // last, which keeps the table valid while the destructor runs.
    explicit HeldResults(const _COMMAND_HELPER_INFO_8& table) : m_table(table) {}
    ~HeldResults()
    {
        // Goes through failed calls' sets as well as successful ones, because readFailed hands
        // both to take. Nothing that points into a controller record may be used after this runs;
        // recordOf copies are independent of it.
        for (const auto& results : m_held) gen8::releaseResults(m_table, results.data());
    }
    // A copy would hold the same pointers and its destructor would give each buffer back a second
    // time.
    HeldResults(const HeldResults&) = delete;
    HeldResults& operator=(const HeldResults&) = delete;

    // Takes the results a call left in the block; the block is emptied
    // for the next call.
    const std::array<void*, 16>& take(_COMMAND_HELPER_8_PARAMETERS& block)
    {
        // Moves the sixteen pointers out and nulls them in the block, so exactly one place holds
        // each buffer. Were they left in the block, the next call's take could record an old
        // pointer again and the destructor would release it twice.
        std::array<void*, 16> results;
        for (std::size_t i = 0; i < results.size(); ++i) {
            results[i] = block.results[i];
            block.results[i] = nullptr;
        }
        m_held.push_back(results);
        // The caller keeps this reference through later calls. A deque's push_back does not move
        // the elements already in it, whereas a vector could reallocate and leave the earlier
        // references dangling.
        return m_held.back();
    }

private:
    const _COMMAND_HELPER_INFO_8& m_table;
    // One element per call, in call order. Elements are added but not removed before destruction,
    // which is what the pointers info, properties, allowed and configuration in the request depend
    // on.
    std::deque<std::array<void*, 16>> m_held;  // what take returned stays in place
};

// A fixed-size record a read returned, or zeros where it returned none.
template <std::size_t N>
std::array<unsigned char, N> recordOf(const void* result)
{
    // Zero-filled first, so a record that was not returned reads as "not supported", "none" or 0
    // in every later field test instead of needing a null check there. A result that is not null
    // must hold at least N bytes, since N bytes are copied whatever its real length.
    std::array<unsigned char, N> copy{};
    if (result != nullptr) std::memcpy(copy.data(), result, N);
    return copy;
}

// ------------------------------------------------------------ RAID levels

// A limits word: the fewest drives in the low bits, the most above them
// (the R00 word splits at bit 6, every other at bit 4).
struct Limits {
    std::uint16_t min = 0, max = 0;
};
Limits limitsOf(const unsigned char* staticInfo, const records::Field& word, unsigned minBits = 4)
{
    // With the usual split at bit 4, a word of 0x0203 gives a minimum of 3 (the low four bits) and
    // a maximum of 32 (0x0203 >> 4). With the split at bit 6, 0x0402 gives 2 and 16. The minimum
    // can thus not exceed 15, or 63 for the R00 word.
    const std::uint16_t w = std::uint16_t(records::get(staticInfo, word));
    return {std::uint16_t(w & ((1u << minBits) - 1)), std::uint16_t(w >> minBits)};
}

using gen8::NOT_SPANNED;
using gen8::SPANS_00;
using gen8::SPANS_10;
using gen8::SPANS_50;

// Upper bound put on the R10 entry's maxDisks, whatever the controller's own word says;
// levelLimits applies it and the debug line does not show it.
const std::uint16_t MOST_R10_DRIVES = 256;

struct LevelLimits {
    Limits entry;   // "minDisks" and "maxDisks"
    // Differs from entry for raidId 7 alone, where the line shows a separate limits word and not
    // the combined pair.
    Limits logged;  // what the level's debug line shows
};

LevelLimits levelLimits(const unsigned char* s, std::uint8_t raidId)
{
    // Picks the limits word by raidId, not by the level's text: the two differ, as raidId 2 reads
    // the RAID 1 word and raidId 7 the RAID 10 ones. The default branch takes whatever is not
    // listed as RAID 60, so a new row in the level table needs its own case here.
    switch (raidId) {
    case 10: return {{1, 1}, {1, 1}};
    case 0: return {limitsOf(s, si::pdsForRaid0), limitsOf(s, si::pdsForRaid0)};
    case 2: return {limitsOf(s, si::pdsForRaid1), limitsOf(s, si::pdsForRaid1)};
    case 3: return {limitsOf(s, si::pdsForRaid5), limitsOf(s, si::pdsForRaid5)};
    case 4: return {limitsOf(s, si::pdsForRaid6), limitsOf(s, si::pdsForRaid6)};
    case 5: return {limitsOf(s, si::pdsForRaid1E), limitsOf(s, si::pdsForRaid1E)};
    case 6: return {limitsOf(s, si::pdsForRaid00, 6), limitsOf(s, si::pdsForRaid00, 6)};
    case 7: {
        // R10 is described by two words. The entry takes the smaller of both minimums and the
        // maximum of the second word, capped at 256: minimums of 4 and 2 with a maximum of 300
        // give 2 to 256.
        const Limits low = limitsOf(s, si::pdsForRaid10Low), high = limitsOf(s, si::pdsForRaid10);
        const Limits entry{std::min(low.min, high.min), std::min(high.max, MOST_R10_DRIVES)};
        return {entry, limitsOf(s, si::pdLimitsRaid10)};
    }
    case 8: return {limitsOf(s, si::pdsForRaid50), limitsOf(s, si::pdsForRaid50)};
    default: return {limitsOf(s, si::pdsForRaid60), limitsOf(s, si::pdsForRaid60)};
    }
}

// The drives per span the controller would give a new R10 group of this
// many drives; only logged.
void askR10Layout(gen8::ControllerAccess8& access, std::uint16_t drives)
{
    namespace sl = records::qx8_span_layout;
    // The answer lands in this stack buffer, so its pointer must not get into HeldResults, whose
    // destructor would hand it to the controller library as a buffer to give back.
    unsigned char reply[sl::SIZE] = {};
    // A block of its own, made like the request's, keeps this question from overwriting the inputs
    // and results the request's reads work with.
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block = gen8::blockLike(access.parameters());
    block->results[0] = reply;
    block->inputs[0] = sl::RAID10;
    std::memcpy(block->inputs + 2, &drives, sizeof drives);
    // The status is not looked at because the value goes no further than the log. Where the table
    // has no such entry the reply stays zero and the line shows 0.
    if (access.table().getConfigSpanList != nullptr) access.table().getConfigSpanList(block.get());
    utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getG8ConfgService: R10 pdPerSpanCnt=%1%") %
        std::uint16_t(records::get(reply, sl::drivesPerSpan));
}

// `access` asks the controller for its RAID 10 layout, which is only
// logged; none where the levels are read for a creation.
void raidLevelEntries(gen8::ControllerAccess8* access, const unsigned char* s, std::uint16_t unconfigured,
                      json::Array& levels, std::map<std::uint8_t, std::uint8_t>& minDisksByRaidId)
{
    // The mask of levels the controller supports; offeredLevel decides from it, per table row,
    // whether the level is listed at all.
    const std::uint16_t supported = std::uint16_t(records::get(s, si::raidLevels));
    for (const gen8::RaidLevel& level : gen8::RAID_LEVELS) {
        // Listed by the rule a creation takes a level by: what is listed is built.
        if (gen8::offeredLevel(level.raidLevel, supported) == nullptr) continue;
        const LevelLimits limits = levelLimits(s, level.raidId);
        // Filled next to the entry so that the last stage of the request can look up a level's
        // minimum by raidId without reading the JSON back. Narrowing to eight bits loses nothing,
        // since a minimum comes from at most six bits.
        minDisksByRaidId[level.raidId] = std::uint8_t(limits.entry.min);
        json::Object entry;
        entry[JC::RAID_ID] = json::Number(level.raidId);
        entry[JC::RAID_LEVEL] = std::string(level.raidLevel);
        entry["displayRaidLevel"] = std::string(level.raidLevel);
        entry[JC::TYPE] = std::string("NORMAL");
        entry["minDisks"] = json::Number(limits.entry.min);
        entry["maxDisks"] = json::Number(limits.entry.max);
        entry["isConfigurable"] = json::Boolean(level.isConfigurable);
        entry["isCarveable"] = json::Boolean(level.isCarveable);
        entry["isSpanned"] = json::Boolean(level.isSpanned);
        entry["isPhysicalDeviceCountEvenOnly"] = json::Boolean(level.evenOnly);
        if (level.spanning != NOT_SPANNED) {
            // Only the distribution is bounded by the free drives; the
            // limit stays the controller's.
            std::uint16_t most = std::min(limits.entry.max, unconfigured);
            // The spanned levels share this frame: one populate call fills the matrix for up to
            // `most` drives and wrapSpanMatrix turns it into the distribution. With 10 free drives
            // and a limit of 32, the matrix stops at 10 while maxDisks still says 32.
            json::Object matrix;
            switch (level.spanning) {
            case SPANS_00: ControllerGen8RaidPlugin::populateRaid00Matrix(most, matrix); break;
            case SPANS_10:
                // Rounds an odd count down, 7 to 6, so that the controller is asked about a count
                // R10 can use. The matrix itself would be the same without it, as
                // populateRaid10Matrix steps through even counts only.
                most &= 0xFFFE;
                // Without an access object, as when serviceRaidLevels calls, the question is
                // skipped; the entries come out the same either way.
                if (access != nullptr) askR10Layout(*access, most);
                ControllerGen8RaidPlugin::populateRaid10Matrix(most, matrix,
                                                               std::uint16_t(records::get(s, si::maxSpansPerVd)));
                break;
            case SPANS_50: ControllerGen8RaidPlugin::populateRaid50Matrix(most, matrix); break;
            default:
                // A RAID 60 span is a RAID 6 set, so the fewest drives per span come from the RAID
                // 6 word and not from the RAID 60 one, which limits the whole group.
                ControllerGen8RaidPlugin::populateRaid60Matrix(most, matrix,
                                                               std::uint8_t(limitsOf(s, si::pdsForRaid6).min));
                break;
            }
            json::Array distribution;
            ControllerGen8RaidPlugin::wrapSpanMatrix(matrix, distribution);
            // With too few free drives the distribution can be empty; the level is still listed,
            // with its limits, but without this member.
            if (!distribution.Empty()) entry["physicalDeviceDistribution"] = distribution;
        }
        levels.Insert(entry);
        // These two raidIds get no limits line in the log. The test stands after the insert, so
        // the entry itself is already in the list.
        if (level.raidId == 10 || level.raidId == 8) continue;
        // The R1 line also shows the maximum of the first R10 word, which needs a format with a
        // third value and so cannot share the line below.
        if (level.raidId == 2) {
            utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getG8ConfgService: R1 minDrv=%1% maxDrv=%2% RLQ0_Max=%3%") %
                limits.logged.min % limits.logged.max % limitsOf(s, si::pdsForRaid10Low).max;
            continue;
        }
        const std::string line =
            std::string("CtrlGen8RaidPl:getG8ConfgService: R") + level.raidLevel + " minDrv=%1% maxDrv=%2%";
        utils::formatted_log_t(DEBUG, line.c_str()) % limits.logged.min % limits.logged.max;
    }
}

}  // namespace

json::Array ControllerGen8RaidPlugin::serviceRaidLevels(const unsigned char* staticInfo, std::uint16_t freeDrives)
{
    // Runs the same builder as the request, so a creation checks against the entries a client was
    // shown. The null access leaves out the logged layout question, and the map of minimums is
    // dropped.
    json::Array levels;
    std::map<std::uint8_t, std::uint8_t> minDisksByRaidId;
    raidLevelEntries(nullptr, staticInfo, freeDrives, levels, minDisksByRaidId);
    return levels;
}

// ------------------------------------------------------------ span matrices

namespace {
// The three tests are passed to populateSpanMatrix as callbacks and share one signature. The
// second argument is the smallest span size, which only the RAID 60 test uses; the other two carry
// their bound themselves.
bool atLeastOnePerSpan(unsigned perSpan, unsigned) { return perSpan >= 1; }
bool atLeastThreePerSpan(unsigned perSpan, unsigned) { return perSpan >= 3; }
bool atLeastMinimumPerSpan(unsigned perSpan, unsigned minimum) { return perSpan >= minimum; }
}  // namespace

void ControllerGen8RaidPlugin::populateRaid00Matrix(std::uint16_t maxDrives, json::Object& matrix)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateRaid00Matrix");
    // RAID 00 stripes over single-level stripes, so one drive per span is enough and the smallest
    // group is two spans of one drive.
    ConfigurationServiceQX::populateSpanMatrix(maxDrives, 2, 1, false, atLeastOnePerSpan, 0, matrix);
}

// Every even count from 4 that one span holds is offered as one span, a
// creation's spans being any the level takes; a wider count only in the
// span counts it is built in.
void ControllerGen8RaidPlugin::populateRaid10Matrix(std::uint16_t maxDrives, json::Object& matrix,
                                                    std::uint16_t mostSpans)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateRaid10Matrix");
    // Two parallel arrays: the spans at index i of depths belong to the drive count at index i of
    // counts. Both must grow together or clients pair a count with another count's spans.
    json::Array counts, depths;
    // Below 4 drives the loop does not run and both arrays stay empty. An odd maximum needs no
    // rounding: 7 yields the counts 4 and 6.
    for (unsigned n = 4; n <= maxDrives; n += 2) {
        json::Array spans;
        // A wider count is tried with each span count up to n / 2, keeping those that divide it
        // into equal, even spans no wider than the span limit. If that limit were 16, 24 drives
        // would give 2, 3, 4, 6 and 12 spans, but not 8, whose spans would hold 3 drives. A
        // mostSpans of 8 drops the 12; a mostSpans of 0 sets no bound.
        if (n <= gen8::MOST_R10_SPAN_DRIVES) spans.Insert(json::Number(1));
        else
            for (unsigned s = 2; s <= n / 2 && (mostSpans == 0 || s <= mostSpans); ++s)
                if (n % s == 0 && (n / s) % 2 == 0 && n / s <= gen8::MOST_R10_SPAN_DRIVES) spans.Insert(json::Number(s));
        // A count no span number fits is left out of both arrays. With a span limit of 16 and at
        // most 8 spans, 34 is such a count: of 2 to 8 only 2 divides it, and that leaves 17 drives
        // per span.
        if (spans.Empty()) continue;
        counts.Insert(json::Number(n));
        depths.Insert(spans);
    }
    matrix[JC::ALLOWD_PD_COUNT] = counts;
    matrix[JC::SPAN_DEPTH_PER_PD_COUNT] = depths;
}

void ControllerGen8RaidPlugin::populateRaid50Matrix(std::uint16_t maxDrives, json::Object& matrix)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateRaid50Matrix");
    // The 6 is two spans of the three drives a RAID 5 set needs, matching the bound in
    // atLeastThreePerSpan; the two have to change together.
    ConfigurationServiceQX::populateSpanMatrix(maxDrives, 6, 1, true, atLeastThreePerSpan, 0, matrix);
}

void ControllerGen8RaidPlugin::populateRaid60Matrix(std::uint16_t maxDrives, json::Object& matrix,
                                                    std::uint8_t minPerSpan)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateRaid60Matrix");
    // The controller's RAID 6 minimum serves twice, as the per-span bound the callback compares
    // with and, doubled, as the smallest group: a minimum of 3 gives 6 drives, one of 4 gives 8.
    ConfigurationServiceQX::populateSpanMatrix(maxDrives, 2u * minPerSpan, 1, true, atLeastMinimumPerSpan, minPerSpan,
                                               matrix);
}

void ControllerGen8RaidPlugin::wrapSpanMatrix(const json::Object& matrix, json::Array& distribution)
{
    ConfigurationServiceQX::wrapSpanMatrix(matrix, distribution);
}

// ------------------------------------------------------------ drive classes

namespace {

// What the classes read of a drive, from a working copy: a missing member
// or one of another type reads as false, 0 or the empty text.
struct DriveWords {
    // Compared exactly with a class's 512 or 4096, so a drive whose block size is missing reads as
    // 0 and joins no class.
    std::uint64_t blockSize = 0;
    std::string interfaceType, media, securityType;
    bool securityCapable = false, securityEnabled = false;
    bool unmap = false, unmapSdr0 = false, wsUnmap = false, wsUnmapSdr0 = false;
};

// A size or block size as a 64-bit count: truncated toward zero, values
// from 2^63 on keeping their top bit, negative ones wrapping.
std::uint64_t countOf(double value)
{
    // This is 2^63, the first value a signed 64-bit integer cannot hold. Converting a double
    // outside the integer's range is undefined, so the two ends are handled before the plain
    // conversion.
    const double top = 9223372036854775808.0;
    // Takes 2^63 off, converts the rest and puts the top bit back: 2^63 + 2048 becomes 2048 with
    // bit 63 set.
    if (value >= top) return std::uint64_t(std::int64_t(value - top)) | (1ULL << 63);
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also ends here as 0, together with values of -2^63 and below.
    if (!(value > -top)) return 0;
    // 512.9 gives 512; -1.5 gives -1, which wraps to the largest 64-bit count.
    return std::uint64_t(std::int64_t(value));
}

DriveWords wordsOf(const json::Object& drive)
{
    DriveWords w;
    // Shorthand for the flags that lie directly under the drive's properties; the ones deeper down
    // are read with their full path.
    const auto in = [&drive](const char* name) { return answerMembers::flag(drive, {JC::PROPERTIES, name}); };
    w.blockSize = countOf(answerMembers::number(drive, {JC::PROPERTIES, JC::EMULATION, JC::BLOCK_SIZE}));
    w.interfaceType = answerMembers::text(drive, {JC::PROPERTIES, JC::TYPE, JC::INTERFACE});
    w.media = answerMembers::text(drive, {JC::PROPERTIES, JC::TYPE, JC::MEDIA});
    w.securityCapable = answerMembers::flag(drive, {JC::PROPERTIES, JC::TYPE, JC::IS_SECURITY_CAPABLE});
    w.securityEnabled = answerMembers::flag(drive, {JC::PROPERTIES, JC::SECURITY, JC::IS_ENABLED});
    w.securityType = answerMembers::text(drive, {JC::PROPERTIES, JC::SECURITY, JC::TYPE});
    const bool unmapSupported = in(JC::SCSI_UNMAP_SUPPORT);
    const bool wsSupported = in(JC::SCSI_WS_UNMAP_SUPPORT);
    // A capability counts only together with the matching support flag. Any one of the R0, R1 or
    // R5/R6 flags is enough for the general word; single-drive R0 is kept apart because it has
    // groups of its own.
    w.unmap = unmapSupported && (in(JC::SCSI_UNMAP_CAPABLE_FOR_R0) || in(JC::SCSI_UNMAP_CAPABLE_FOR_R1) ||
                                 in(JC::SCSI_UNMAP_CAPABLE_FOR_R5_R6));
    w.unmapSdr0 = unmapSupported && in(JC::SCSI_UNMAP_CAPABLE_FOR_SINGLE_DRIVE_R0);
    w.wsUnmap = wsSupported && (in(JC::SCSI_WS_UNMAP_CAPABLE_FOR_R0) || in(JC::SCSI_WS_UNMAP_CAPABLE_FOR_R1) ||
                                in(JC::SCSI_WS_UNMAP_CAPABLE_FOR_R5_R6));
    w.wsUnmapSdr0 = wsSupported && in(JC::SCSI_WS_UNMAP_CAPABLE_FOR_SINGLE_DRIVE_R0);
    return w;
}

// How a drive is sorted for security, tested by inSet. PLAIN is about security not being enabled
// and not about the drive lacking the capability, so a capable drive can be in PLAIN and in FDE or
// OPAL at once.
enum Security { PLAIN, FDE, OPAL };
// The unmap ability a group asks of its drives, tested by hasCapability; ANY asks for none.
enum Capability { ANY, UNMAP, WSUNMAP, UNMAP_SDR0, WSUNMAP_SDR0 };

// The fifteen groups of a class in their output order: who joins, the
// name part, and the id's offset from 100k in the classes of 4096-byte
// drives and in those of 512-byte drives (position 1's id is k itself).
struct Position {
    Security security;
    Capability capability;
    const char* namePart;
    // The offsets are distinct within each column and stay at or below 20, so ids from different
    // positions or from classes with different k cannot meet.
    unsigned offset4k, offset512;
};
// Code depends on the row order, not just the output: formClass cuts the OPAL rows off the end,
// groupName singles out rows 2 and 7 and borrows the name of row 6, and class 8 treats rows 0 and
// 1 differently. Inserting a row means revisiting each of these.
const Position POSITIONS[] = {
    {PLAIN, ANY, "", 0, 0},
    {FDE, ANY, "FDE-", 1, 1},
    {PLAIN, UNMAP, "UNMAP-", 3, 3},
    {PLAIN, WSUNMAP, "WSUNMAP-", 5, 5},
    {PLAIN, UNMAP_SDR0, "UNMAP-SDR0-", 6, 6},
    {PLAIN, WSUNMAP_SDR0, "WSUNMAP-SDR0-", 7, 7},
    {FDE, UNMAP, "UNMAP-FDE-", 8, 13},
    {FDE, WSUNMAP, "WSUNMAP-FDE-", 9, 14},  // named as the one before in the 4096-byte classes
    {FDE, UNMAP_SDR0, "UNMAP-SDR0-FDE-", 10, 15},
    {FDE, WSUNMAP_SDR0, "WSUNMAP-SDR0-FDE-", 11, 16},
    {OPAL, ANY, "FDE-OPAL-", 2, 2},
    {OPAL, UNMAP, "UNMAP-FDE-OPAL-", 12, 17},
    {OPAL, WSUNMAP, "WSUNMAP-FDE-OPAL-", 13, 18},
    {OPAL, UNMAP_SDR0, "UNMAP-SDR0-FDE-OPAL-", 14, 19},
    {OPAL, WSUNMAP_SDR0, "WSUNMAP-SDR0-FDE-OPAL-", 15, 20},
};
// Must equal the number of OPAL rows at the end of POSITIONS, since that many are cut when OPAL
// drives count as FDE.
const std::size_t OPAL_POSITIONS = 5;

// A drive class: its filter (an empty text tests nothing), name prefix,
// block size and id base.
struct DriveClass {
    unsigned number;
    const char* media;
    const char* interfaceType;
    std::uint64_t blockSize;
    const char* prefix;
    // Unique among the classes that formDriveClasses uses together, not across the table: classes
    // 3 and 7 both have 1 but never appear in one answer.
    unsigned k;
};
// A class is found as CLASSES[number - 1], so the rows must stay in number order without gaps.
const DriveClass CLASSES[] = {
    {1, "", "", 4096, "", 1},
    {2, "", "", 512, "", 2},
    {3, "", "SAS", 4096, "SAS-", 1},
    {4, "", "SATA", 4096, "SATA-", 2},
    {5, "", "SAS", 512, "SAS-", 3},
    {6, "", "SATA", 512, "SATA-", 4},
    {7, "ROTATIONAL", "", 4096, "HDD-", 1},
    {8, "SSD", "", 4096, "SSD-", 3},
    {9, "ROTATIONAL", "", 512, "HDD-", 2},
    {10, "SSD", "", 512, "SSD-", 4},
    {11, "ROTATIONAL", "SAS", 4096, "HDD-SAS-", 1},
    {12, "ROTATIONAL", "SATA", 4096, "HDD-SATA-", 2},
    {13, "SSD", "SAS", 4096, "SSD-SAS-", 3},
    {14, "SSD", "SATA", 4096, "SSD-SATA-", 4},
    {15, "ROTATIONAL", "SAS", 512, "HDD-SAS-", 5},
    {16, "ROTATIONAL", "SATA", 512, "HDD-SATA-", 6},
    {17, "SSD", "SAS", 512, "SSD-SAS-", 7},
    {18, "SSD", "SATA", 512, "SSD-SATA-", 8},
};

struct Policy {
    // True when the controller has a security key assigned and that key has not failed; otherwise
    // no drive joins an FDE or OPAL group.
    bool fdeInController = false;
    // Puts OPAL drives in with the FDE ones and leaves the separate OPAL groups out of the answer.
    bool opalAsFde = false;
};

bool hasCapability(const DriveWords& w, Capability c)
{
    switch (c) {
    case UNMAP: return w.unmap;
    case WSUNMAP: return w.wsUnmap;
    case UNMAP_SDR0: return w.unmapSdr0;
    case WSUNMAP_SDR0: return w.wsUnmapSdr0;
    default: return true;
    }
}

bool inSet(const DriveWords& w, Security s, const Policy& policy)
{
    // A drive's own capability is not enough; the controller must be able to use it. A drive with
    // security enabled on a controller without a usable key therefore belongs to none of the three
    // sets.
    const bool eligible = w.securityCapable && policy.fdeInController;
    // FDE and OPAL exclude each other because FDE is defined as eligible and not opal. With
    // opalAsFde this is false for every drive, so an eligible OPAL drive falls to FDE.
    const bool opal = eligible && !policy.opalAsFde && w.securityType == JC::SECURITY_TYPE_OPAL;
    switch (s) {
    case PLAIN: return !w.securityEnabled;
    case FDE: return eligible && !opal;
    default: return opal;
    }
}

std::string groupName(const DriveClass& c, std::size_t position)
{
    const bool large = c.blockSize == 4096;
    // This one name is spelled with "4KB" where the rule below would end it in "4KiB", so it is
    // given whole.
    if (c.number == 14 && position == 2) return "SSD-SATA-UNMAP-4KB";
    // In the 4096-byte classes row 7 takes row 6's text, so two groups share a name and only their
    // ids tell them apart. In the 512-byte classes each keeps its own: class 17 at row 6 is
    // "SSD-SAS-UNMAP-FDE-512B".
    const char* part = large && position == 7 ? POSITIONS[6].namePart : POSITIONS[position].namePart;
    return std::string(c.prefix) + part + (large ? "4KiB" : "512B");
}

void formClass(const DriveClass& c, const json::Array& unconfigured, const Policy& policy, json::Array& diskGroups)
{
    // One member list per position. A drive is tested against every position, so an unsecured
    // drive with unmap support can stand in the first group and in several of the UNMAP groups
    // too.
    json::Array members[sizeof POSITIONS / sizeof POSITIONS[0]];
    for (const json::UnknownElement& element : unconfigured) {
        const json::Object& drive = element;
        const DriveWords w = wordsOf(drive);
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getG8ConfgService:PD strInterfaceType:%1%") % w.interfaceType;
        // Logged before the filters below, so it covers every unconfigured drive and not just
        // those that join the class.
        if (c.number == 17)
            utils::formatted_log_t(DEBUG,
                                   "CtrlGen8RaidPl:getG8ConfgService:PD MEDIA %1% strInterfaceType:%2% BlockSize %3% ") %
                w.media % w.interfaceType % w.blockSize;
        // NVMe drives are kept out of all of these classes, whatever their block size or media.
        if (w.interfaceType == JC::PD_INTF_TYPE_NVME_PCIE || w.blockSize != c.blockSize) continue;
        if (*c.media != '\0' && w.media != c.media) continue;
        if (*c.interfaceType != '\0' && w.interfaceType != c.interfaceType) continue;
        for (std::size_t i = 0; i < sizeof POSITIONS / sizeof POSITIONS[0]; ++i)
            if (inSet(w, POSITIONS[i].security, policy) && hasCapability(w, POSITIONS[i].capability))
                members[i].Insert(drive);
    }
    // Gives 15 groups, or 10 when OPAL drives count as FDE. Groups without members are written
    // too, so the ids and names a client sees do not depend on which drives are present.
    const std::size_t emitted = sizeof POSITIONS / sizeof POSITIONS[0] - (policy.opalAsFde ? OPAL_POSITIONS : 0);
    for (std::size_t i = 0; i < emitted; ++i) {
        const unsigned offset = c.blockSize == 4096 ? POSITIONS[i].offset4k : POSITIONS[i].offset512;
        // Class 9 (k 2, 512-byte drives) has the ids 2, 201, 203 and so on, with row 6 at 213;
        // class 7 (k 1, 4096-byte drives) has row 6 at 108.
        const unsigned id = i == 0 ? c.k : 100 * c.k + offset;
        json::Object group;
        // The plain and FDE groups of class 8 carry their members the
        // other way round.
        if (c.number == 8 && i < 2) group[JC::PHYSICAL_DEVICES] = members[i];
        group[JC::GROUP_ID] = json::Number(id);
        group[JC::GROUP_NAME] = groupName(c, i);
        // The complement of the condition above, so that each group gets its members exactly once.
        if (!(c.number == 8 && i < 2)) group[JC::PHYSICAL_DEVICES] = members[i];
        diskGroups.Insert(group);
    }
}

}  // namespace

bool ControllerGen8RaidPlugin::formDriveClasses(const json::Array& unconfigured, const void* staticInfo,
                                                const void* dynamicInfo, json::Array& diskGroups)
{
    namespace di = records::qx8_ctrl_dynamic_info;
    const bool sasSataMix = records::get(staticInfo, si::sasSataMixAllowed) != 0;
    const bool ssdHddMix = records::get(staticInfo, si::ssdHddMixAllowed) != 0;
    Policy policy;
    policy.opalAsFde = records::get(staticInfo, si::sedTaggedFde) != 0;
    // The FDE mode field (its two low bits) is 1.
    policy.fdeInController =
        records::get(dynamicInfo, di::lockKeyAssigned) != 0 && records::get(dynamicInfo, di::lockKeyFailed) == 0;
    utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getG8ConfgService: bAllowSSDHDDMix=%1% bAllowSATASASMix=%2% "
                                  "bAllowFDEInCtrl=%3%") %
        ssdHddMix % sasSataMix % policy.fdeInController;
    // Each difference the controller does not let a group mix becomes a filter: the stricter the
    // controller, the more and the narrower the classes.
    std::vector<unsigned> classes;
    // Each set covers both block sizes separately, so those are never mixed. With both mixes
    // allowed, two classes give 30 groups; with neither, eight classes give 120, or 80 when OPAL
    // drives count as FDE.
    if (ssdHddMix && sasSataMix)
        classes = {1, 2};
    else if (ssdHddMix)
        classes = {3, 4, 5, 6};
    else if (sasSataMix)
        classes = {7, 8, 9, 10};
    else
        classes = {11, 12, 13, 14, 15, 16, 17, 18};
    for (unsigned number : classes) formClass(CLASSES[number - 1], unconfigured, policy, diskGroups);
    // Handed back so that the request can pass the same decision to its last stage without reading
    // the lock key fields again.
    return policy.fdeInController;
}

// ------------------------------------------------------------ drive filters and unmap

void ControllerGen8RaidPlugin::filterOutNonConfigurableNvmeDrives(json::Object listing, json::Array& selected,
                                                                  std::uint16_t& available,
                                                                  std::uint16_t& configured)
{
    // The two counters are added to and not reset, so the caller starts them at zero. The listing
    // is taken by value, which leaves the caller's copy alone while this one is walked through
    // mutable access.
    utils::formatted_log_t(FUNCTION_ENTRY, "filterOutNonConfigurableNvmeDrives");
    json::Array& values = listing[JC::VALUE_S];
    for (json::UnknownElement& element : values) {
        const std::string state = answerMembers::text(element, {JC::PROPERTIES, JC::STATE});
        if (!answerMembers::flag(element, {JC::PROPERTIES, JC::IS_SUPPORTED}) ||
            answerMembers::text(element, {JC::PROPERTIES, JC::TYPE, JC::MEDIA}) != "SSD" ||
            answerMembers::text(element, {JC::PROPERTIES, JC::TYPE, JC::INTERFACE}) != JC::PD_INTF_TYPE_NVME_PCIE)
            continue;
        // Splits the supported NVMe SSDs in two: free ones are selected and counted as available,
        // online ones only counted as configured. A foreign drive that is unconfigured-good, or
        // one in another state, is in neither number.
        if (state == "UNCONFIGURED-GOOD" && !answerMembers::flag(element, {JC::PROPERTIES, JC::IS_FOREIGN})) {
            selected.Insert(element);
            ++available;
        } else if (state == JC::STATE_ONLINE) {
            ++configured;
        }
    }
}

namespace {

// The members that tell one kind of unmap: the drive's support, then its
// capability for R0, single-drive R0, R1 (and R10) and R5/R6 (and R50/R60).
struct UnmapMembers {
    const char* support;
    const char* r0;
    const char* singleDriveR0;
    const char* r1;
    const char* r5r6;
};
// This row and the next pair the same five roles with the names of each kind of unmap, so
// capabilityFor and groupTakesLevel serve both without knowing which one they test.
const UnmapMembers UNMAP_MEMBERS = {JC::SCSI_UNMAP_SUPPORT, JC::SCSI_UNMAP_CAPABLE_FOR_R0,
                                    JC::SCSI_UNMAP_CAPABLE_FOR_SINGLE_DRIVE_R0, JC::SCSI_UNMAP_CAPABLE_FOR_R1,
                                    JC::SCSI_UNMAP_CAPABLE_FOR_R5_R6};
const UnmapMembers WS_UNMAP_MEMBERS = {JC::SCSI_WS_UNMAP_SUPPORT, JC::SCSI_WS_UNMAP_CAPABLE_FOR_R0,
                                       JC::SCSI_WS_UNMAP_CAPABLE_FOR_SINGLE_DRIVE_R0, JC::SCSI_WS_UNMAP_CAPABLE_FOR_R1,
                                       JC::SCSI_WS_UNMAP_CAPABLE_FOR_R5_R6};

const char* capabilityFor(const std::string& level, const UnmapMembers& m)
{
    // "SDR0" stands for a RAID 0 of one drive, which has a flag separate from that of "0". A level
    // outside this list, "00" for instance, gives null, and groupTakesLevel then answers false.
    if (level == "0") return m.r0;
    if (level == "SDR0") return m.singleDriveR0;
    if (level == "1" || level == "10") return m.r1;
    if (level == "5" || level == "50" || level == "6" || level == "60") return m.r5r6;
    return nullptr;
}

bool groupTakesLevel(const std::string& level, json::Object& group, const UnmapMembers& m)
{
    json::Array& drives = group[JC::PHYSICAL_DEVICES];
    for (json::UnknownElement& element : drives) {
        // Drives without the support flag are passed over, and the first one that has it decides
        // for the whole group. A group that is empty or has no such drive answers false.
        if (!answerMembers::flag(element, {JC::PROPERTIES, m.support})) continue;
        const char* capability = capabilityFor(level, m);
        return capability != nullptr && answerMembers::flag(element, {JC::PROPERTIES, capability});
    }
    return false;
}

}  // namespace

bool ControllerGen8RaidPlugin::validateUnmapDrivesCapability(std::string raidLevel, json::Object group)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "validateUnmapDrivesCapability");
    // The group came in by value because groupTakesLevel needs a mutable object to reach its
    // drives; the caller's group is not touched.
    return groupTakesLevel(raidLevel, group, UNMAP_MEMBERS);
}

bool ControllerGen8RaidPlugin::validateWSUnmapDrivesCapability(std::string raidLevel, json::Object group)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "validateWSUnmapDrivesCapability");
    return groupTakesLevel(raidLevel, group, WS_UNMAP_MEMBERS);
}

// ------------------------------------------------------------ settings

namespace {

// What tells the setting types apart; every other member is the same.
enum Family { HDD_FAMILY, SSD_FAMILY, NVME_FAMILY };
struct SettingType {
    unsigned settingId;
    // Used as indexes into STRIPES and DISK_CACHE in populateSettings, so the enumerators of
    // Family must keep the order of those two arrays. They are separate because a type can take
    // its stripes from one family and its disk cache from another, as ids 103, 105 and 106 do.
    Family stripes, diskCache;
    bool fde, proprietary, unmap, wsUnmap;
};
// The row position plus one is the type number that settingTypeOf returns and populateSettings
// takes. Types 7 and 9 (ids 106 and 600) are also named by number in populateSettings, so moving
// rows would shift that rule to other types.
const SettingType SETTING_TYPES[] = {
    {1, HDD_FAMILY, HDD_FAMILY, false, false, false, false},
    {101, HDD_FAMILY, HDD_FAMILY, false, true, false, false},
    {104, HDD_FAMILY, HDD_FAMILY, true, false, false, false},
    {102, HDD_FAMILY, HDD_FAMILY, false, false, false, false},
    {103, SSD_FAMILY, HDD_FAMILY, false, false, true, false},
    {105, SSD_FAMILY, HDD_FAMILY, false, false, false, true},
    {106, HDD_FAMILY, SSD_FAMILY, false, false, false, false},
    {500, NVME_FAMILY, NVME_FAMILY, false, false, false, false},
    {600, SSD_FAMILY, SSD_FAMILY, false, false, false, false},
    {504, NVME_FAMILY, NVME_FAMILY, true, false, false, false},
    {700, HDD_FAMILY, HDD_FAMILY, true, false, true, false},
    {800, HDD_FAMILY, HDD_FAMILY, true, false, false, true},
};

static_assert(sizeof SETTING_TYPES / sizeof SETTING_TYPES[0] == ControllerGen8RaidPlugin::SETTING_TYPE_COUNT,
              "a row for every setting type");

// Lets textOf and choice work with every conversion of ConfigurationUtility that has this shape,
// one pointer per kind of setting.
typedef void (ConfigurationUtility::*CodeText)(unsigned char, std::string&);

// The text of a code, or the empty text for one the table lacks.
std::string textOf(ConfigurationUtility& u, CodeText convert, unsigned char code)
{
    std::string text;
    try {
        (u.*convert)(code, text);
    } catch (const std::out_of_range&) {
        // The conversion may have written something before it threw; callers take only an empty
        // text as "unknown".
        text.clear();
    }
    return text;
}

// {"default": text, "allowed": [texts]} of the codes; a code the table
// lacks is not offered, and as the default gives the first allowed text.
json::Object choice(ConfigurationUtility& u, CodeText convert, unsigned char defaultCode,
                    const std::vector<unsigned char>& allowed)
{
    json::Array texts;
    std::string first;
    for (unsigned char code : allowed) {
        const std::string text = textOf(u, convert, code);
        // Skipping before `first` is set means the fallback default is always one of the texts
        // offered. With allowed codes 0 and 1 and an unknown default of 5, the default becomes the
        // text of 0.
        if (text.empty()) continue;
        if (first.empty()) first = text;
        texts.Insert(text);
    }
    std::string byDefault = textOf(u, convert, defaultCode);
    // If no allowed code is known either, the default is the empty text and the allowed list is
    // empty.
    if (byDefault.empty()) byDefault = first;
    json::Object o;
    o[JC::DEFAULT] = byDefault;
    o[JC::ALLOWED] = texts;
    return o;
}

std::vector<unsigned char> codesBelow(unsigned length)
{
    std::vector<unsigned char> codes;
    // Tables are taken to be numbered from 0: a length of 3 gives 0, 1 and 2, a length of 0 gives
    // nothing. A number the table turns out not to have is dropped later by choice.
    for (unsigned c = 0; c < length; ++c) codes.push_back(static_cast<unsigned char>(c));
    return codes;
}

json::Object stripeSize(ConfigurationUtility& u, unsigned char code)
{
    unsigned short size = 0;
    std::string unit;
    // Only the low five bits of the code reach the conversion, so 39 is treated as 7.
    u.convertNumberToStripSize(static_cast<unsigned char>(code % 32), size, unit, true, 2);
    json::Object o;
    o[JC::VALUE] = json::Number(size);
    o[JC::UNIT] = unit;
    return o;
}

}  // namespace

std::uint8_t ControllerGen8RaidPlugin::settingTypeOf(unsigned settingId)
{
    // Types count from 1 so that 0 can mean "no such setting": id 103 gives 5, and an id not in
    // the table gives 0.
    for (std::uint8_t t = 1; t <= SETTING_TYPE_COUNT; ++t)
        if (SETTING_TYPES[t - 1].settingId == settingId) return t;
    return 0;
}

void ControllerGen8RaidPlugin::populateSettings(std::uint8_t t, const void* staticInfo, const void* properties,
                                                json::Object& settings)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateSettings");
    utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::populateSettings:nType=%1%") % unsigned(t);
    namespace cp = records::qx8_ctrl_properties;
    ConfigurationUtility u("QX");
    // A type number outside the table gets the plain HDD settings with the number itself as its
    // id, so 20 gives an entry with id 20. It is a local because `type` may refer to it until the
    // function ends.
    const SettingType other = {t, HDD_FAMILY, HDD_FAMILY, false, false, false, false};
    const SettingType& type = t >= 1 && t <= SETTING_TYPE_COUNT ? SETTING_TYPES[t - 1] : other;
    const auto byte = [](const void* record, const records::Field& f) {
        return static_cast<unsigned char>(records::get(record, f));
    };

    settings[JC::SETTING_ID] = json::Number(type.settingId);

    static const struct {
        const records::Field* defaultCode;
        const records::Field* offered;
        const char* log;
    } STRIPES[] = {
        {&cp::hddStripeSize, &si::stripeSizesHdd, "CtrlGen8RaidPl:populateSettings:HDD: allowedStripeSizesCnt = %1%"},
        {&cp::ssdStripeSize, &si::stripeSizesSsd, "CtrlGen8RaidPl:populateSettings:SSD: allowedStripeSizesCnt = %1%"},
        {&cp::nvmeStripeSize, &si::stripeSizesNvme,
         "CtrlGen8RaidPl:populateSettings:NVME: allowedStripeSizesCnt = %1%"},
    };
    // One row per Family holds everything that differs: the default's field in the properties, the
    // offered sizes' field in the static information, and the log text.
    const auto& stripes = STRIPES[type.stripes];
    json::Object stripe;
    stripe[JC::DEFAULT] = stripeSize(u, byte(properties, *stripes.defaultCode));
    json::Array offeredSizes;
    const unsigned char offered = byte(staticInfo, *stripes.offered);
    // Bit 1 of the mask stands for code 7, bit 2 for 8 and bit 3 for 9; the other bits are not
    // looked at. A mask of 0x06 offers codes 7 and 8.
    for (unsigned code = 7; code <= 9; ++code)
        if (offered & (1u << (code - 6))) offeredSizes.Insert(stripeSize(u, static_cast<unsigned char>(code)));
    utils::formatted_log_t(DEBUG, stripes.log) % unsigned(offeredSizes.Size());
    // The list is left out when no bit is set, so the client then sees a default and no choice.
    if (!offeredSizes.Empty()) stripe[JC::ALLOWED] = offeredSizes;
    settings[JC::STRIPE_SIZE] = stripe;

    settings[JC::INITIALIZATION] =
        choice(u, &ConfigurationUtility::convertNumberToInitString, 0, codesBelow(u.getInitStringMapLength()));
    // The type fixes whether the drive is encrypted: the default is also the single allowed value,
    // so a client changes it by picking another setting type.
    const unsigned char encryption = type.fde ? 1 : 0;
    settings[JC::ENCRYPTION] = choice(u, &ConfigurationUtility::convertNumberToEncryptionString, encryption, {encryption});
    json::Object protection;
    const std::string protectionText = type.proprietary ? "PROPRIETARY" : JC::NONE;
    protection[JC::DEFAULT] = protectionText;
    json::Array protections;
    protections.Insert(protectionText);
    protection[JC::ALLOWED] = protections;
    settings[JC::PROTECTION] = protection;

    // Chosen among the supported cache policies where the controller says
    // so; otherwise the default is the only choice beside the plain one.
    const unsigned char policy = byte(properties, cp::defaultCachePolicy);
    const unsigned char supported = byte(staticInfo, si::ldCachePolicySupport);
    // The policy byte packs several settings: bit 2 is the read policy and the low two bits are
    // the write policy. A byte of 0x07 gives the read default 4 and the write default 3.
    const unsigned char readDefault = policy & 0x04;
    std::vector<unsigned char> reads = {0};
    // Code 0 is already in the list, which is why a default of 0 is not added again when the
    // policy cannot be selected.
    if (records::get(staticInfo, si::readPolicySelectable) != 0) {
        if (supported & 0x04) reads.push_back(4);
    } else if (readDefault != 0) {
        reads.push_back(readDefault);
    }
    settings[JC::READ_POLICY] = choice(u, &ConfigurationUtility::convertNumberToReadPolicyString, readDefault, reads);
    const unsigned char writeDefault = policy & 0x03;
    std::vector<unsigned char> writes = {0};
    if (records::get(staticInfo, si::writePolicySelectable) != 0) {
        // Either low bit of the support byte offers code 3, while code 1 needs bit 0. Support of
        // 0x01 gives 0, 3 and 1, support of 0x02 gives 0 and 3, and neither bit leaves 0 alone.
        if (supported & 0x03) writes.push_back(3);
        if (supported & 0x01) writes.push_back(1);
    } else if (writeDefault != 0) {
        writes.push_back(writeDefault);
    }
    settings[JC::WRITE_POLICY] =
        choice(u, &ConfigurationUtility::convertNumberToWritePolicyString, writeDefault, writes);
    // Cached I/O shares the policy byte, which a new drive's creation and
    // its update both write: direct by default.
    settings[JC::IO_CACHE_POLICY] = choice(u, &ConfigurationUtility::convertNumberToIOCachePolicyString, 0, {0, 96});

    static const records::Field* const DISK_CACHE[] = {&cp::hddDiskCache, &cp::ssdDiskCache, &cp::nvmeDiskCache};
    const unsigned char diskCache = byte(properties, *DISK_CACHE[type.diskCache]);
    std::vector<unsigned char> diskCaches = codesBelow(u.getDiskCachePolicyStringMapLength());
    // These are the types of ids 106 and 600, which take their disk cache from the SSD field. When
    // the controller does not let it be chosen, the full list shrinks to one code: the default, or
    // code 0 where the default has no text.
    if ((t == 7 || t == 9) && records::get(staticInfo, si::ssdDiskCacheSelectable) == 0) {
        // Only the default; one the table lacks gives its first text.
        if (!textOf(u, &ConfigurationUtility::convertNumberToDiskCachePolicyString, diskCache).empty())
            diskCaches = {diskCache};
        else
            diskCaches.resize(1);
    }
    settings[JC::DISK_CACHE_POLICY] =
        choice(u, &ConfigurationUtility::convertNumberToDiskCachePolicyString, diskCache, diskCaches);

    // A Gen8 drive keeps no access policy, no emulation and no exclusive
    // access of its own: its creation builds read-write, the default
    // emulation and shared access, and takes no other.
    settings[JC::ACCESS_POLICY] = choice(u, &ConfigurationUtility::convertNumberToAccessPolicyString, 0, {0});
    settings[JC::CLUSTER_ACCESS] = choice(u, &ConfigurationUtility::convertNumberToClusterAccessString, 0, {0});
    settings[JC::EMULATION] = choice(u, &ConfigurationUtility::convertNumberToEmulationString, 0, {0});
    // The policies a Gen8 drive keeps and reads back, which its creation takes.
    json::Object powerSaving =
        choice(u, &ConfigurationUtility::convertNumberToPowerSavingPolicyString, 0, {0, 8, 255});
    // Here the default is a list, unlike in the other settings. The single text has to be read out
    // of the object before the list replaces it.
    json::Array powerDefault;
    powerDefault.Insert(powerSaving[JC::DEFAULT]);
    powerSaving[JC::DEFAULT] = powerDefault;
    settings[JC::POWER_SAVING_POLICY] = powerSaving;

    const auto unmapChoice = [&](CodeText convert, bool enabledByDefault, bool supportedHere) {
        // Code 0 is the enabled state and 1 the disabled one, so the types with unmap on default
        // to 0. Where the controller lacks support the allowed list is taken away again and just
        // the default remains; choice always writes the list, so there is one to erase.
        json::Object o = choice(u, convert, enabledByDefault ? 0 : 1, {0, 1});
        if (!supportedHere) o.Erase(o.Find(JC::ALLOWED));
        return o;
    };
    settings[JC::SCSI_UNMAP] = unmapChoice(&ConfigurationUtility::convertNumberToScsiUnmapSettingString, type.unmap,
                                           records::get(staticInfo, si::supportScsiUnmap) != 0);
    settings[JC::SCSI_WS_UNMAP] =
        unmapChoice(&ConfigurationUtility::convertNumberToWriteSameUnmapSettingString, type.wsUnmap,
                    records::get(staticInfo, si::supportScsiWsUnmap) != 0);
}

// ------------------------------------------------------------ the request

Status ControllerGen8RaidPlugin::getGen8ConfigurationService(const RestParams& params, const json::Object&,
                                                             json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8ConfigurationService");
    gen8::ControllerAccess8 access(*this, params, response);
    if (!access.open()) return access.refusal();
    _COMMAND_HELPER_INFO_8& table = access.table();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    // Declared after `access`, so it is destroyed before it and the buffers go back while the
    // table is still there. It also lies outside the lambda below, which lets the record pointers
    // stay valid for the whole of that lambda.
    HeldResults held(table);
    const std::uint32_t controllerId = access.controllerId();

    // A failed read answers what the controller's error area says; its
    // results go back with the others.
    typedef int (*Read)(_COMMAND_HELPER_8_PARAMETERS*);
    const auto readFailed = [&](Read read, const char* logText, const std::array<void*, 16>*& results) {
        // A failing call might leave the slots as they were; nulling them first means the take on
        // the failure path gets only what this call returned.
        for (void*& r : block.results) r = nullptr;
        // A function the table does not have counts as failed with status -1, and goes through the
        // same report as a controller error.
        const int status = read == nullptr ? -1 : read(&block);
        if (status == 0) {
            results = &held.take(block);
            return false;
        }
        utils::formatted_log_t(ERROR, logText) % controllerId % unsigned(status);
        // The report is made from the block before take empties it, so the two steps must stay in
        // this order.
        const ErrorHandler::Report report = ErrorHandler::failureReport(&block, status);
        answers::setStatus(response, report.code, report.text);
        held.take(block);
        return true;
    };

    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::array<void*, 16>* info = nullptr;
        const std::array<void*, 16>* properties = nullptr;
        const std::array<void*, 16>* allowed = nullptr;
        const std::array<void*, 16>* configuration = nullptr;
        // The || chain stops at the first failure, so later reads are not tried and the status
        // already written to the response is the one of the read that failed. Past this point all
        // four pointers are set.
        if (readFailed(table.getGen8ControllerInfo,
                       "CtrlGen8RaidPl::getG8ConfigService:getGen8ctrlInfo failed:nCtrlId:%1%, nRetValue:%2%", info) ||
            readFailed(table.getGen8ControllerProp,
                       "CtrlGen8RaidPl::getG8ConfigService:getGen8CtrlProp failed:nCtrlId:%1%, nRetValue:%2%",
                       properties) ||
            readFailed(table.getGen8ConfigAllowedOps,
                       "CtrlGen8RaidPl::getG8ConfigService:getGen8ConfigAllowedOps failed:nCtrlId:%1%, nRetValue:%2%",
                       allowed) ||
            readFailed(table.getGen8ConfigurationData,
                       "CtrlGen8RaidPl::getG8ConfigService:getGen8ConfigData failed:nCtrlId:%1%, nRetValue:%2%",
                       configuration))
            return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        // Copies of fixed size, so the field reads below stay inside the record even where a
        // result is null. `s` points into this array and lives as long as it does.
        const auto staticInfo = recordOf<si::SIZE>((*info)[0]);
        const unsigned char* s = staticInfo.data();
        const auto dynamicInfo = recordOf<records::qx8_ctrl_dynamic_info::SIZE>((*info)[1]);
        const auto allowedOps = recordOf<records::qx8_config_allowed_ops::SIZE>((*allowed)[0]);

        // This local hides the HeldResults of the same name for the rest of the lambda. readFailed
        // refers to the outer one, so the auto-assign read further down still has its buffers
        // given back.
        const creationrules::Counts held =
            configurationHeld((*configuration)[0], (*configuration)[2], (*configuration)[6]);
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getG8ConfgService: ghscount = %1% dhscount = %2% ") %
            held.globalSpares % held.dedicatedSpares;

        // Every target id up to the highest is free unless a logical drive
        // holds it; a highest id of 0xFFFF leaves no room at all.
        const std::uint16_t targets = std::uint16_t(records::get(s, si::maxPhysicalDevices) + 1);
        std::vector<bool> used(targets, false);
        const records::ListView logicalDrives =
            records::gen8List((*configuration)[2], records::reach({cfg::ld_element::targetId}));
        for (std::uint32_t i = 0; i < logicalDrives.size(); ++i) {
            const std::uint32_t t = std::uint32_t(records::get(logicalDrives[i], cfg::ld_element::targetId));
            // Ids beyond the range are ignored; vector indexing is unchecked, so without the test
            // such an id would write outside the vector.
            if (t < targets) used[t] = true;
        }
        json::Array available;
        for (std::uint32_t t = 0; t < targets; ++t)
            if (!used[t]) available.Insert(json::Number(t));

        json::Object p;
        p[JC::IS_CONFIGURATION_ALLOWED] =
            json::Boolean(records::get(allowedOps.data(), records::qx8_config_allowed_ops::addConfig) != 0);
        p[JC::AVAILABLE_TARGET_IDS] = available;
        p[JC::DISABLE_COOL_OFF_PERIOD] = json::Boolean(records::get(s, si::disableCoolOffPeriodSupported) != 0);
        bool ignoreAutoAssign = false;
        // A controller without the feature is not asked, and the answer is false.
        if (records::get(s, si::supportAutoAssign) != 0) {
            const std::array<void*, 16>* autoAssign = nullptr;
            if (readFailed(table.getGen8AutoAssignProperties,
                           "CtrlG8Ops::getPDStateChangeOp::getGen8AutoConfigProperties failed:nCtrlId:%1%, "
                           "nRetValue:%2%",
                           autoAssign))
                return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
            namespace aa = records::qx8_auto_assign;
            ignoreAutoAssign = true;
            // True only if all three records have a nonzero option; the order of the indexes does
            // not affect the result. A record that was not returned reads as zeros and so makes it
            // false.
            for (int i : {1, 2, 0})
                if (records::get(recordOf<aa::SIZE>((*autoAssign)[i]).data(), aa::option) == 0) ignoreAutoAssign = false;
        }
        p[JC::IGNORE_AUTO_ASSIGN_POLICY] = json::Boolean(ignoreAutoAssign);

        json::Object maxLimit;
        // Has to come before writeCounts, which is given these maximums to work out what is left.
        populateMaxLimit(maxLimit, 255, s);
        const std::uint16_t configuredArrays = std::uint16_t(held.arrays);
        const std::uint16_t configuredLds = std::uint16_t(held.virtualDrives);
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getG8ConfgService: configuredArrays:%1%") % configuredArrays;
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getG8ConfgService: configuredLds:%1%") % configuredLds;
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getG8ConfgService: configuredEPDArrays:%1%") % 0;
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getG8ConfgService: configuredEPDLDs:%1%") % 0;

        // What the controller holds and still takes, by the rule its
        // creations are judged by: a controller that reports more than its
        // maximum has nothing left.
        json::Object configured, configurable;
        creationrules::writeCounts(maxLimit, held, configured, configurable);
        configurable[JC::TIDEWELL_SIZE] = json::Object();

        json::Object listing;
        if (inprocess::get(*this, access.controllerPath() + "/" + JC::PHYSICAL_DEVICES + "?internalcall=1", listing,
                           true) != http::HTTPCommand::HTTP_SUCCESS_OK)
            return answers::failure(response);
        json::Array unconfiguredDrives;
        // Start at zero for the filter to count into. The unconfigured count then also bounds the
        // span distributions that raidLevelEntries offers.
        std::uint16_t unconfiguredDriveCount = 0, configuredDriveCount = 0;
        filterOutConfiguredDrives(listing, unconfiguredDrives, unconfiguredDriveCount, configuredDriveCount);
        configurable[JC::PHYSICAL_DEVICES] = json::Number(unconfiguredDriveCount);
        configured[JC::PHYSICAL_DEVICES] = json::Number(configuredDriveCount);

        json::Array raidLevels;
        std::map<std::uint8_t, std::uint8_t> minDisksByRaidId;
        // Fills the level entries and the map of minimums together; both go on to
        // offerAllowedConfigurations, so this has to run before it.
        raidLevelEntries(&access, s, unconfiguredDriveCount, raidLevels, minDisksByRaidId);

        ConfigurationLists lists;
        const bool fdeInController = formDriveClasses(unconfiguredDrives, s, dynamicInfo.data(), lists.diskGroups);
        const auto controllerProperties = recordOf<records::qx8_ctrl_properties::SIZE>((*properties)[0]);
        // Holds pointers to locals of this lambda and not copies, so it must not be kept beyond
        // the call that follows.
        ConfigurationInputs in = {&listing,         s,  controllerProperties.data(), &raidLevels, &minDisksByRaidId,
                                  configuredArrays, configuredLds, fdeInController};
        offerAllowedConfigurations(in, lists);

        p[JC::MAX_LIMIT] = maxLimit;
        p[JC::CONFIGURED] = configured;
        p[JC::CONFIGURABLE] = configurable;
        p[JC::RAID_LEVELS] = raidLevels;
        // The sub groups go after the class groups in the one list the client gets.
        for (const json::UnknownElement& group : lists.subDiskGroups) lists.diskGroups.Insert(group);
        p[JC::DISK_GROUPS] = lists.diskGroups;
        p[JC::SETTINGS] = lists.settings;
        // This member and the next one are left out when empty, so a client must not expect them.
        if (!lists.allowedConfiguration.Empty()) p[JC::ALLOWED_CONFIGURATION] = lists.allowedConfiguration;
        if (!lists.allowedSimpleConfiguration.Empty())
            p["allowedSimpleConfiguration"] = lists.allowedSimpleConfiguration;

        // The prefix belongs in the links a client follows; the in-process request for the drives
        // above uses the controller path without it.
        const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        const std::string controllerUri = prefix + access.controllerPath();
        json::Object self, uris, value;
        self[JC::URI] = controllerUri + "/" + JC::CONFIGURATION_SERVICE;
        self[JC::TYPE] = std::string("CONFIGURATION-SERVICE");
        uris[JC::CONTROLLER] = controllerUri;
        value[JC::SELF] = self;
        value[JC::URIS] = uris;
        value[JC::PROPERTIES] = p;
        // The configuration was built in locals and enters the response only here, after the last
        // step that can fail, so a failure answer carries no half-built value.
        answers::success(response);
        response[JC::VALUE] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
