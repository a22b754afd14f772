// The sections of a QX controller's configuration service. The rules that
// decide a level, a drive class, a setting or a size are tables: the RAID
// levels with the bits that offer them and the limit words they read, the
// prefixes and feature parts of the drive classes with their numbers, the
// order each mixing policy lists its classes in, the NVMe and SSD-cache
// classes, and the settings kinds.

#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/FreeDrives.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/storage/ControllerPluginQX.h"
#include "libwebplugins/storage/HbaInformation.h"
#include "libwebplugins/storage/PhysicalDiskPlugin.h"

namespace plugins {

namespace ci = records::qx_ctrl_info;
namespace md = records::qx_mfc_defaults;
namespace keys = constants::JsonConstants;

namespace {

// ------------------------------------------------------------ drive reads

// A member path read without changing the drive: a missing member, or one
// of another type, reads as empty.
const json::UnknownElement* memberAt(const json::Object& object, std::initializer_list<const char*> path)
{
    // current becomes null once a value on the path is not an object, and the next name then ends
    // the walk. Reading properties, type, media where type is a text therefore gives null. The
    // last value may be of any type; the typed readers below test it.
    const json::Object* current = &object;
    const json::UnknownElement* found = nullptr;
    for (const char* name : path) {
        if (current == nullptr) return nullptr;
        const json::Object::const_iterator it = current->Find(name);
        if (it == current->End()) return nullptr;
        found = &it->element;
        current = found->type() == json::Type::Object ? &static_cast<const json::Object&>(*found) : nullptr;
    }
    return found;
}

// Absent, of another type and empty all read alike, so a caller must not rely on telling them
// apart.
std::string textAt(const json::Object& object, std::initializer_list<const char*> path)
{
    const json::UnknownElement* e = memberAt(object, path);
    return e != nullptr && e->type() == json::Type::String ? static_cast<const json::String&>(*e).Value()
                                                           : std::string();
}

// False for a missing flag: a test such as isUsable then rejects the drive, while isForeign lets
// it through.
bool flagAt(const json::Object& object, std::initializer_list<const char*> path)
{
    const json::UnknownElement* e = memberAt(object, path);
    return e != nullptr && e->type() == json::Type::Boolean && static_cast<const json::Boolean&>(*e).Value();
}

// Reads 0 for a missing number. Sizes and ids of 0 are therefore treated as not given by the code
// that uses them.
double numberAt(const json::Object& object, std::initializer_list<const char*> path)
{
    const json::UnknownElement* e = memberAt(object, path);
    return e != nullptr && e->type() == json::Type::Number ? static_cast<const json::Number&>(*e).Value() : 0.0;
}

// Lets a loop go on over an element that is not an object, which then reads as one without
// members. The empty object is static because a reference to it is returned.
const json::Object& asObject(const json::UnknownElement& e)
{
    static const json::Object EMPTY;
    return e.type() == json::Type::Object ? static_cast<const json::Object&>(e) : EMPTY;
}

// The result refers into the answer it is given, so that answer must outlive the loop over it. The
// filters below keep their own copy as a parameter for that time.
const json::Array& valuesOf(const json::Object& answer)
{
    static const json::Array EMPTY;
    const json::UnknownElement* values = memberAt(answer, {"values"});
    return values != nullptr && values->type() == json::Type::Array ? static_cast<const json::Array&>(*values) : EMPTY;
}

typedef ConfigurationServiceQX::DriveTraits DriveTraits;

// Gathers from the listing's members what the class rules test. traitsOfDrive fills the same
// structure from the firmware's record, so a rule gives one result for both; a change to one has
// to be matched in the other.
DriveTraits traitsOf(const json::Object& drive)
{
    DriveTraits t;
    t.interface = textAt(drive, {"properties", "type", "interface"});
    t.media = textAt(drive, {"properties", "type", "media"});
    t.securityType = textAt(drive, {"properties", "security", "type"});
    const double size = numberAt(drive, {"properties", "emulation", "blockSize"});
    // Only a size that fits an unsigned is converted. Anything else becomes 0, which no drive
    // class takes.
    t.blockSize = size > 0 && size < 4294967296.0 ? static_cast<unsigned>(size) : 0;
    // Both flags are needed: the drive can encrypt, and its security is supported.
    t.fde = flagAt(drive, {"properties", "type", "isSecurityCapable"}) &&
            flagAt(drive, {"properties", "security", "isSupported"});
    t.unmap = flagAt(drive, {"properties", "unmapCapableForLDs"});
    t.pi = textAt(drive, {"properties", "protection"}) != "NONE";
    return t;
}

// The size as the ordering takes it: truncated toward zero into 64 bits,
// sizes from 2^63 on keeping their top bit.
std::uint64_t sizeBits(double value)
{
    const double top = 9223372036854775808.0;
    // Converting a double of 2^63 or more to a signed 64-bit integer is undefined, so 2^63 is
    // taken off first and put back as the top bit. A size of 2^63 + 4096 gives 4096 with bit 63
    // set.
    if (value >= top) return static_cast<std::uint64_t>(static_cast<std::int64_t>(value - top)) | (1ULL << 63);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

// Reads the members directly, without the fallbacks of memberAt, so it is for drives that carry a
// coerced size. createSubDiskgroups goes through numberAt instead when its rules allow drives
// without one.
std::uint64_t driveSize(const json::Object& drive)
{
    const json::Object& properties = drive["properties"];
    const json::Object& size = properties["size"];
    const json::Object& coerced = size["coerced"];
    const json::Number& blocks = coerced["512blocks"];
    return sizeBits(blocks.Value());
}

// ------------------------------------------------------------ span matrices

typedef bool (*SpanRule)(unsigned perSpan, unsigned minimum);

// For each drive count from first to maxDrives it collects the span counts from 2 to 8 that divide
// it evenly and whose share per span the rule admits. For RAID 10, 12 drives give 2, 3 and 6 spans
// (6, 4 and 2 drives each), while 4 spans of 3 are refused as odd.
void populateMatrix(std::uint16_t maxDrives, unsigned first, unsigned step, bool skipOddPrimes, SpanRule admits,
                    unsigned minimum, json::Object& matrix)
{
    json::Array counts;
    json::Array depths;
    // With maxDrives below first the loop does not run and both arrays stay empty, which later
    // leaves the level without a distribution.
    for (unsigned n = first; n <= maxDrives; n += step) {
        // A shortcut for rules that need several drives in a span: an odd prime divides only into
        // spans of one drive, or into none from 2 to 8.
        if (skipOddPrimes && n % 2 == 1 && ConfigurationServiceQX::isPrime(int(n))) continue;
        json::Array spans;
        for (unsigned i = 2; i <= 8; ++i)
            if (n % i == 0 && admits(n / i, minimum)) spans.Insert(json::Number(i));
        // A count that no span count divides is left out of both arrays. They are read by index in
        // wrapSpanMatrix, so a count must never go in without its spans.
        if (spans.Empty()) continue;
        counts.Insert(json::Number(n));
        depths.Insert(spans);
    }
    matrix[keys::ALLOWD_PD_COUNT] = counts;
    matrix[keys::SPAN_DEPTH_PER_PD_COUNT] = depths;
}

// With at most 8 spans, this bounds a spanned drive at 256 drives whatever the controller's own
// limit.
const unsigned MAX_DRIVES_PER_SPAN = 32;
// The firmware's answer to a read of a target it does not have.
const int TARGET_NOT_KNOWN = 3;

// ------------------------------------------------------------ RAID levels

// A limit word of a level: the fewest drives in bits 0 to 3, the most above.
enum LimitWord { R0, R1, R5, R1E, R6, R10, R50, R60, R1E_RLQ0, R1E0_RLQ0 };

// The enumerator is the index of the word in the record, so the order of LimitWord is part of the
// record's layout and must not change.
std::uint16_t limitWord(const _QX_CTRL_INFO& info, LimitWord word)
{
    return std::uint16_t(records::get(&info, ci::raidLevelDrives.at(unsigned(word), records::u16(0, "drives"))));
}
// The word 0x203 gives 3 here and 32 from maximumOf.
std::uint8_t minimumOf(const _QX_CTRL_INFO& info, LimitWord word) { return limitWord(info, word) & 0x0F; }
std::uint16_t maximumOf(const _QX_CTRL_INFO& info, LimitWord word) { return limitWord(info, word) >> 4; }

// Which span table a level gets in serviceRaidLevels; NO_SPANS levels answer without a
// physicalDeviceDistribution.
enum Distribution { NO_SPANS, SPANS_00, SPANS_10, SPANS_50, SPANS_60 };
// EVEN_UNLESS_ODD_EVEN_1E asks the controller: the level is even only when supportOddEveninRAID1E
// is not set.
enum EvenRule { ODD_ALLOWED, EVEN_ONLY, EVEN_UNLESS_ODD_EVEN_1E };

// How a level's fewest and most drives follow from its two words.
enum LimitRule {
    // Both numbers as the fewest and most words give them.
    OWN_WORDS,
    // The most from the RAID 1E qualifier-0 word where bit 2 of the second
    // level byte says the controller mirrors that wide.
    WIDER_WITH_QUALIFIER_0,
    // Spans of the words' level: twice its fewest, its most in each of the
    // controller's spans, bounded by the drives it takes.
    SPANS_OF_WORDS,
};

// One level the service can list. The list is answered in the order of the rows, and a level
// differs from another only by its row; code outside the table looks at the raidId or the name.
struct RaidLevelRow {
    const records::Field* holder;  // the byte whose bit offers the level
    unsigned bit;
    // For some bits of the second level byte a set bit takes the level away. Those rows hold false
    // here and are offered when the bit is clear.
    bool offeredWhenSet;
    // Key of m_levelMinimum. Ids from FIRST_CACHE_LEVEL on are the cache levels and are handled
    // apart.
    std::uint8_t raidId;
    const char* name;
    const char* type;
    bool configurable, carveable, spanned;
    EvenRule even;
    Distribution distribution;
    // The two limits may come from different words: RAID 10 takes its fewest from R10 and its most
    // from R1E0_RLQ0.
    LimitWord fewest, most;
    LimitRule limits;
};

// The cache RAID 1E takes the RAID 1E words whether or not RAID 1E itself
// is offered.
const RaidLevelRow RAID_LEVELS[] = {
    {&ci::raidLevels, 0, true, 0, "0", "NORMAL", true, true, false, ODD_ALLOWED, NO_SPANS, R0, R0, OWN_WORDS},
    {&ci::raidLevels, 1, true, 2, "1", "NORMAL", true, true, false, EVEN_ONLY, NO_SPANS, R1, R1,
     WIDER_WITH_QUALIFIER_0},
    {&ci::raidLevels, 2, true, 3, "5", "NORMAL", true, true, false, ODD_ALLOWED, NO_SPANS, R5, R5, OWN_WORDS},
    {&ci::raidLevels, 4, true, 4, "6", "NORMAL", true, true, false, ODD_ALLOWED, NO_SPANS, R6, R6, OWN_WORDS},
    {&ci::raidLevels, 3, true, 5, "1E", "NORMAL", false, true, true, EVEN_UNLESS_ODD_EVEN_1E, NO_SPANS, R1E, R1E,
     OWN_WORDS},
    {&ci::raidLevels2, 1, false, 6, "00", "NORMAL", true, true, true, ODD_ALLOWED, SPANS_00, R0, R0, SPANS_OF_WORDS},
    {&ci::raidLevels, 5, true, 7, "10", "NORMAL", true, true, true, EVEN_ONLY, SPANS_10, R10, R1E0_RLQ0, OWN_WORDS},
    {&ci::raidLevels, 6, true, 8, "50", "NORMAL", true, true, true, ODD_ALLOWED, SPANS_50, R50, R50, OWN_WORDS},
    {&ci::raidLevels, 7, true, 9, "60", "NORMAL", true, true, true, ODD_ALLOWED, SPANS_60, R60, R60, OWN_WORDS},
    {&ci::raidLevels2, 4, false, 20, "0", "TIDEWELL", true, false, false, ODD_ALLOWED, NO_SPANS, R0, R0, OWN_WORDS},
    {&ci::raidLevels2, 5, true, 21, "1", "TIDEWELL", true, false, false, EVEN_ONLY, NO_SPANS, R1, R1E, OWN_WORDS},
    {&ci::raidLevels2, 7, true, 22, "1E", "TIDEWELL", false, false, false, EVEN_UNLESS_ODD_EVEN_1E, NO_SPANS, R1E, R1E,
     OWN_WORDS},
    {&ci::raidLevels2, 6, true, 23, "5", "TIDEWELL", true, false, false, ODD_ALLOWED, NO_SPANS, R5, R5, OWN_WORDS},
};

// Cache levels share their names with ordinary ones ("0", "1", "5", "1E"), so they are told apart
// by id and not by name.
const std::uint8_t FIRST_CACHE_LEVEL = 20;

bool bitOf(const _QX_CTRL_INFO& info, const records::Field& byte, unsigned bit)
{
    return ((records::get(&info, byte) >> bit) & 1) != 0;
}

// The drive counts of a level's entry.
void limitsOf(const _QX_CTRL_INFO& info, const RaidLevelRow& row, std::uint8_t& minimum, std::uint16_t& maximum)
{
    // Start from the row's own words; the two special rules below only adjust them.
    minimum = minimumOf(info, row.fewest);
    maximum = maximumOf(info, row.most);
    if (row.limits == WIDER_WITH_QUALIFIER_0 && bitOf(info, ci::raidLevels2, 2)) {
        maximum = maximumOf(info, R1E_RLQ0);
    } else if (row.limits == SPANS_OF_WORDS) {
        // A spanned level needs at least two spans. With a RAID 0 word of 1 to 32 drives, 8 spans
        // and 240 drives allowed, RAID 00 gets a fewest of 2 and a most of min(8 * 32, 240) = 240.
        minimum = std::uint8_t(2 * minimum);
        const std::uint16_t spans = std::uint16_t(records::get(&info, ci::maxSpans) * maximum);
        maximum = std::min<std::uint16_t>(spans, std::uint16_t(records::get(&info, ci::maxPds)));
    }
}

// The levels a simple configuration may take, by name: the words that
// bound a drive group of each and how its size is counted.
struct SimpleLevel {
    // Matched against the raidLevel text of the service's list.
    const char* name;
    // The most may come from another word than the fewest: RAID 1 reads its most from R1E, so a
    // wide mirror counts as one drive group.
    LimitWord fewest, most;
    // A mirrored level counts half its drives as data and takes the Raid1X size table. parity is
    // not used for it.
    bool mirrored;
    std::uint8_t parity;  // drives of a group that hold no data
};
const SimpleLevel SIMPLE_LEVELS[] = {
    {"0", R0, R0, false, 0},
    {"1", R1, R1E, true, 0},
    {"5", R5, R5, false, 1},
    {"6", R6, R6, false, 2},
};

// Null for a name without a size table, such as "10" or "1E"; the caller then skips the level.
const SimpleLevel* simpleLevel(const std::string& name)
{
    for (const SimpleLevel& l : SIMPLE_LEVELS)
        if (name == l.name) return &l;
    return nullptr;
}

// ------------------------------------------------------------ drive classes

enum Feature { PLAIN, FDE, FDE_OPAL, FDE_RUBY, UNMAP, UNMAP_FDE, UNMAP_FDE_OPAL, UNMAP_FDE_RUBY, PI };
// The size half of a class. KB4 stands for drives of 4096 bytes per block and B512 for 512, and
// the two also choose between base4k and base512.
enum Size { KB4, B512 };

// One row per Feature, in the order of that enumeration, since FEATURES is indexed by it.
struct FeatureName {
    const char* part;  // between the prefix and the size
    // The RUBY rows hold 0 because no order used under a prefix lists a RUBY feature.
    unsigned prefixed;    // the feature code under a prefix
    // Differs from prefixed for the RUBY rows and for UNMAP-FDE, which is 14 under a prefix and 15
    // here.
    unsigned unprefixed;  // and in the fully mixed catalogue
};
const FeatureName FEATURES[] = {
    {"", 0, 0},           {"FDE", 1, 1},        {"FDE-OPAL", 2, 2},          {"FDE-RUBY", 0, 12},
    {"UNMAP", 3, 3},      {"UNMAP-FDE", 14, 15}, {"UNMAP-FDE-OPAL", 13, 13}, {"UNMAP-FDE-RUBY", 0, 14},
    {"PI", 5, 5},
};

// The classes kept for one encryption type. On a controller that lets the types mix they are left
// out, and their drives fall under FDE and UNMAP_FDE.
bool typedFeature(Feature f) { return f == FDE_OPAL || f == FDE_RUBY || f == UNMAP_FDE_OPAL || f == UNMAP_FDE_RUBY; }

enum MediaTest { ANY_MEDIA, HDD_ONLY, SSD_ONLY };
enum InterfaceTest { ANY_INTERFACE, SAS_ONLY, SATA_ONLY };

// The part of a class that media and interface decide: the start of its name, its number bases and
// the drives it admits.
struct Prefix {
    // An empty name is also the test for the fully mixed catalogue, here and in the loops over the
    // passes.
    const char* name;  // empty: the fully mixed catalogue
    // Number of the plain 4KB class, and the hundreds of the other 4KB classes; base512 does the
    // same for 512B.
    unsigned base4k;
    unsigned base512;
    MediaTest media;
    InterfaceTest interface;
};
// Bases repeat between prefixes: SSD, SSD-SAS and SATA all use 5 and 6. The prefixes that one
// policy of passesOf lists together do not share a base, and a new policy has to keep to that, or
// two classes of an answer get one number.
const Prefix NO_PREFIX = {"", 1, 2, ANY_MEDIA, ANY_INTERFACE};
const Prefix HDD_SAS = {"HDD-SAS", 1, 2, HDD_ONLY, SAS_ONLY};
const Prefix HDD_SATA = {"HDD-SATA", 3, 4, HDD_ONLY, SATA_ONLY};
const Prefix SSD_SAS = {"SSD-SAS", 5, 6, SSD_ONLY, SAS_ONLY};
const Prefix SSD_SATA = {"SSD-SATA", 7, 8, SSD_ONLY, SATA_ONLY};
const Prefix HDD = {"HDD", 3, 4, HDD_ONLY, ANY_INTERFACE};
const Prefix SSD = {"SSD", 5, 6, SSD_ONLY, ANY_INTERFACE};
const Prefix SAS = {"SAS", 3, 4, ANY_MEDIA, SAS_ONLY};
const Prefix SATA = {"SATA", 5, 6, ANY_MEDIA, SATA_ONLY};

// One class of a pass: the feature and the block size that, with the prefix, give its name, number
// and drives.
struct ClassSlot {
    Feature feature;
    Size size;
};
typedef std::vector<ClassSlot> Order;

// The orders hold the same eight classes in different sequences. They decide the order of
// diskGroups in the answer and, in settingsForDrives, which class is tried first, so they are not
// interchangeable.
const Order ORDER_P = {{PLAIN, KB4}, {PLAIN, B512}, {FDE, KB4}, {UNMAP_FDE, KB4},
                       {FDE, B512},  {UNMAP_FDE, B512}, {UNMAP, KB4}, {UNMAP, B512}};
const Order ORDER_Q = {{PLAIN, KB4}, {PLAIN, B512}, {FDE, KB4}, {FDE, B512},
                       {UNMAP_FDE, KB4}, {UNMAP_FDE, B512}, {UNMAP, KB4}, {UNMAP, B512}};
// Differs from ORDER_P only near the end, where UNMAP comes before the 512B UNMAP_FDE class.
const Order ORDER_SSD_SAS = {{PLAIN, KB4}, {PLAIN, B512}, {FDE, KB4},   {UNMAP_FDE, KB4},
                             {FDE, B512},  {UNMAP, KB4},  {UNMAP, B512}, {UNMAP_FDE, B512}};
// Listed apart from the main orders because the typed classes follow them in a pass; OPAL_BY_SIZE
// holds the same four classes grouped by block size.
const Order OPAL_PAIRS = {{FDE_OPAL, KB4}, {FDE_OPAL, B512}, {UNMAP_FDE_OPAL, KB4}, {UNMAP_FDE_OPAL, B512}};
const Order OPAL_BY_SIZE = {{FDE_OPAL, KB4}, {UNMAP_FDE_OPAL, KB4}, {FDE_OPAL, B512}, {UNMAP_FDE_OPAL, B512}};
const Order PI_PAIR = {{PI, KB4}, {PI, B512}};
// The only order with RUBY classes, which matches inFeature: it recognises RUBY in the fully mixed
// catalogue alone.
const Order ORDER_FULLY_MIXED = {
    {PLAIN, KB4},          {PLAIN, B512},          {FDE, KB4},            {FDE, B512},
    {UNMAP_FDE, KB4},      {UNMAP_FDE, B512},      {FDE_OPAL, KB4},       {FDE_OPAL, B512},
    {FDE_RUBY, KB4},       {FDE_RUBY, B512},       {UNMAP_FDE_OPAL, KB4}, {UNMAP_FDE_OPAL, B512},
    {UNMAP_FDE_RUBY, KB4}, {UNMAP_FDE_RUBY, B512}, {UNMAP, KB4},          {UNMAP, B512},
    {PI, KB4},             {PI, B512}};

// Copies the orders one after another into a new one, which the Pass then owns.
Order joined(std::initializer_list<const Order*> parts)
{
    Order all;
    for (const Order* part : parts) all.insert(all.end(), part->begin(), part->end());
    return all;
}

// One run over the free drives: a prefix that limits which drives count, and the classes to list
// for it. The prefix points to one of the constants above, so copies of a Pass may share it.
struct Pass {
    const Prefix* prefix;
    Order order;
};

// The passes of each mixing policy, in order.
std::vector<Pass> passesOf(bool mixMedia, bool mixInterfaceHdd, bool mixInterfaceSsd)
{
    // With both media and hard-disk interfaces mixed there is a single pass that admits any SAS or
    // SATA drive; the setting for SSDs no longer matters.
    if (mixMedia && mixInterfaceHdd) return {{&NO_PREFIX, ORDER_FULLY_MIXED}};
    if (mixMedia)
        return {{&SAS, joined({&OPAL_PAIRS, &ORDER_Q, &PI_PAIR})}, {&SATA, joined({&ORDER_P, &OPAL_PAIRS, &PI_PAIR})}};
    // Mixing on SSDs counts only together with mixing on hard disks. With mixInterfaceSsd alone
    // the last return applies and the interfaces stay apart.
    if (mixInterfaceHdd && mixInterfaceSsd)
        return {{&HDD, joined({&ORDER_P, &OPAL_BY_SIZE, &PI_PAIR})}, {&SSD, joined({&ORDER_P, &OPAL_BY_SIZE, &PI_PAIR})}};
    // Hard disks share one pass over both interfaces, while SSDs keep one pass for SAS and one for
    // SATA.
    if (mixInterfaceHdd)
        return {{&HDD, joined({&ORDER_P, &OPAL_BY_SIZE, &PI_PAIR})},
                {&SSD_SAS, joined({&ORDER_SSD_SAS, &OPAL_PAIRS, &PI_PAIR})},
                {&SSD_SATA, joined({&ORDER_P, &OPAL_PAIRS, &PI_PAIR})}};
    return {{&HDD_SAS, joined({&ORDER_P, &OPAL_PAIRS, &PI_PAIR})},
            {&HDD_SATA, joined({&ORDER_Q, &OPAL_PAIRS, &PI_PAIR})},
            {&SSD_SAS, joined({&ORDER_Q, &OPAL_PAIRS, &PI_PAIR})},
            {&SSD_SATA, joined({&ORDER_Q, &OPAL_PAIRS, &PI_PAIR})}};
}

// Whether a drive fits the media and interface of a prefix. NVMe drives are refused even by the
// prefix that admits any interface, since they have classes of their own in NVME_CLASSES.
bool passTakes(const Prefix& prefix, const DriveTraits& t)
{
    if (t.interface == "NVMe") return false;
    // Also drops the 0 that the trait readers give for a size they cannot use.
    if (t.blockSize != 4096 && t.blockSize != 512) return false;
    if (prefix.media == HDD_ONLY && t.media != "ROTATIONAL") return false;
    if (prefix.media == SSD_ONLY && t.media != "SSD") return false;
    if (prefix.interface == SAS_ONLY && t.interface != "SAS") return false;
    if (prefix.interface == SATA_ONLY && t.interface != "SATA") return false;
    return true;
}

// Whether a drive the pass takes belongs to the class of a feature.
bool inFeature(Feature f, const DriveTraits& t, bool fullyMixed, bool fdeReady, bool typeMix)
{
    // Encryption counts only while the controller has its key ready. Until then an encrypting
    // drive is listed in the plain class, and in UNMAP or PI if it qualifies.
    const bool encrypted = t.fde && fdeReady;
    // Under a prefix only OPAL drives have classes of their own; the fully
    // mixed catalogue has RUBY ones as well.
    const bool opal = !typeMix && t.securityType == "OPAL";
    const bool ruby = !typeMix && fullyMixed && t.securityType == "RUBY";
    switch (f) {
    // The classes overlap on purpose. A drive that encrypts and unmaps is in PLAIN, FDE, UNMAP_FDE
    // and UNMAP at once, and which one is used decides the settings it is offered with.
    case PLAIN:
        return true;
    // Holds the encrypting drives without a typed class of their own. With typeMix set, opal and
    // ruby are both false and an OPAL drive is counted here.
    case FDE:
        return encrypted && !opal && !ruby;
    case UNMAP_FDE:
        return encrypted && !opal && !ruby && t.unmap;
    case FDE_OPAL:
        return encrypted && opal;
    case UNMAP_FDE_OPAL:
        return encrypted && opal && t.unmap;
    case FDE_RUBY:
        return encrypted && ruby;
    case UNMAP_FDE_RUBY:
        return encrypted && ruby && t.unmap;
    case UNMAP:
        return t.unmap;
    case PI:
        return t.pi;
    }
    return false;
}

// Joins the parts that are not empty with dashes: HDD-SAS, FDE and KB4 give "HDD-SAS-FDE-4KB", and
// the fully mixed plain class is just "4KB". settingForClass searches these names, so a changed
// text can change the setting of a class.
std::string className(const Prefix& prefix, Feature f, Size s)
{
    std::string name = prefix.name;
    const std::string part = FEATURES[f].part;
    if (!part.empty()) name += (name.empty() ? "" : "-") + part;
    name += std::string(name.empty() ? "" : "-") + (s == KB4 ? "4KB" : "512B");
    return name;
}

// A plain class takes its base, any other 100 times the base plus the feature's code. FDE at 4KB
// under HDD-SAS is 101, UNMAP at 512B under SSD-SATA is 803, and FDE-RUBY at 4KB in the fully
// mixed catalogue is 112.
unsigned classNumber(const Prefix& prefix, Feature f, Size s)
{
    const unsigned base = s == KB4 ? prefix.base4k : prefix.base512;
    if (f == PLAIN) return base;
    const bool fullyMixed = prefix.name[0] == '\0';
    return 100 * base + (fullyMixed ? FEATURES[f].unprefixed : FEATURES[f].prefixed);
}

// Always makes a group, also for an empty drive list.
json::Object driveClass(unsigned number, const std::string& name, const json::Array& drives)
{
    json::Object c;
    c["groupId"] = number;
    c["groupName"] = name;
    c["physicalDevices"] = drives;
    return c;
}

// The NVMe classes, in the order they are listed, with what emits them.
enum NvmeWhen { ALWAYS, FDE_READY, FDE_READY_UNMIXED };
// The NVMe counterpart of Feature, tested by inNvmeClass.
enum NvmeMember { N_PLAIN, N_FDE, N_OPAL, N_RUBY, N_UNMAP_FDE, N_UNMAP_OPAL, N_UNMAP_RUBY, N_PI, N_UNMAP };
// One row of the NVMe list. Number and name are written out here instead of being built from a
// prefix, and the order of the rows is the order of the answer.
struct NvmeClass {
    unsigned number;
    const char* name;
    unsigned blockSize;
    NvmeMember member;
    // Tells when the class may be listed: ALWAYS, only with the key ready, or only with the key
    // ready and encryption types kept apart.
    NvmeWhen when;
};
const NvmeClass NVME_CLASSES[] = {
    {30, "NVMe-4KB", 4096, N_PLAIN, ALWAYS},
    {31, "NVMe-4KB-FDE", 4096, N_FDE, FDE_READY},
    {32, "NVMe-4KB-FDE-OPAL", 4096, N_OPAL, FDE_READY_UNMIXED},
    {42, "NVMe-4KB-FDE-RUBY", 4096, N_RUBY, FDE_READY_UNMIXED},
    {36, "NVMe-512B-FDE", 512, N_FDE, FDE_READY},
    {37, "NVMe-512B-FDE-OPAL", 512, N_OPAL, FDE_READY_UNMIXED},
    {47, "NVMe-512B-FDE-RUBY", 512, N_RUBY, FDE_READY_UNMIXED},
    {48, "NVMe-4KB-UNMAP-FDE", 4096, N_UNMAP_FDE, FDE_READY},
    {49, "NVMe-4KB-UNMAP-FDE-OPAL", 4096, N_UNMAP_OPAL, FDE_READY_UNMIXED},
    {50, "NVMe-4KB-UNMAP-FDE-RUBY", 4096, N_UNMAP_RUBY, FDE_READY_UNMIXED},
    {51, "NVMe-512B-UNMAP-FDE", 512, N_UNMAP_FDE, FDE_READY},
    {52, "NVMe-512B-UNMAP-FDE-OPAL", 512, N_UNMAP_OPAL, FDE_READY_UNMIXED},
    {53, "NVMe-512B-UNMAP-FDE-RUBY", 512, N_UNMAP_RUBY, FDE_READY_UNMIXED},
    {33, "NVMe-4KB-PI", 4096, N_PI, ALWAYS},
    {34, "NVMe-4KB-UNMAP", 4096, N_UNMAP, ALWAYS},
    {35, "NVMe-512B", 512, N_PLAIN, ALWAYS},
    {38, "NVMe-512B-PI", 512, N_PI, ALWAYS},
    {39, "NVMe-512B-UNMAP", 512, N_UNMAP, ALWAYS},
};

bool inNvmeClass(NvmeMember m, const DriveTraits& t, bool typeMix)
{
    // Sorted by encryption type whether or not the controller is FDE-ready.
    const bool opal = t.fde && !typeMix && t.securityType == "OPAL";
    const bool ruby = t.fde && !typeMix && t.securityType == "RUBY";
    // Encrypting drives that no typed class takes. With typeMix set this is every one of them.
    const bool plainFde = t.fde && !opal && !ruby;
    switch (m) {
    // As with the other classes, the plain one takes every drive of its block size, so drives
    // appear in it besides their special classes.
    case N_PLAIN:
        return true;
    case N_FDE:
        return plainFde;
    case N_OPAL:
        return opal;
    case N_RUBY:
        return ruby;
    case N_UNMAP_FDE:
        return plainFde && t.unmap;
    case N_UNMAP_OPAL:
        return opal && t.unmap;
    case N_UNMAP_RUBY:
        return ruby && t.unmap;
    case N_PI:
        return t.pi;
    case N_UNMAP:
        return t.unmap;
    }
    return false;
}

// One class of SSDs for the cache. Their names begin with "SSCD", by which allowConfigurations
// keeps them out of ordinary configurations and finds them for the cache levels.
struct CacheClass {
    unsigned number;
    const char* name;
    unsigned blockSize;
    const char* interface;  // null: any
    // Compared with the controller's groupIgnoresInterface, so an answer lists either the two
    // mixed classes or the four split by interface, never both.
    bool mixed;             // listed when SAS and SATA may share a group
};
const CacheClass CACHE_CLASSES[] = {
    {20, "SSCD-4KB", 4096, nullptr, true},       {21, "SSCD-512B", 512, nullptr, true},
    {22, "SSCD-SAS-4KB", 4096, "SAS", false},    {23, "SSCD-SAS-512B", 512, "SAS", false},
    {24, "SSCD-SATA-4KB", 4096, "SATA", false},  {25, "SSCD-SATA-512B", 512, "SATA", false},
};

// ------------------------------------------------------------ settings

struct SettingsKind {
    // The selector populateSettings takes; settingId is the number the answer shows and that the
    // configurations refer to.
    unsigned char kind;
    unsigned settingId;
};
// The ids have to match those settingForClass returns, because an allowedConfiguration entry
// points to its settings object by this number.
const SettingsKind SETTINGS_KINDS[] = {{1, 1}, {2, 101}, {3, 104}, {5, 103}, {6, 105}, {7, 106}};

// Gives 0 for a kind outside the table. settingsForDrives also uses 0 for a setting not found yet,
// so 0 cannot be given to a kind.
unsigned settingIdOf(unsigned char kind)
{
    for (const SettingsKind& k : SETTINGS_KINDS)
        if (k.kind == kind) return k.settingId;
    return 0;
}

json::Array texts(std::initializer_list<const char*> list)
{
    json::Array a;
    for (const char* t : list) a.Insert(json::String(t));
    return a;
}

// The default is not checked against the allowed list, so the caller has to keep the two in
// agreement.
json::Object choice(const std::string& defaultText, const json::Array& allowed)
{
    json::Object o;
    o["default"] = defaultText;
    o["allowed"] = allowed;
    return o;
}

// Every text of a table whose codes run from 0 without gaps.
template <typename Convert>
json::Array allTexts(unsigned length, Convert convert)
{
    // Calls the converter for the codes from 0 to length - 1. The length has to come from the same
    // table as the converter.
    json::Array a;
    for (unsigned code = 0; code < length; ++code) {
        std::string text;
        convert(static_cast<unsigned char>(code), text);
        a.Insert(json::String(text));
    }
    return a;
}

// Converts a stripe code into the value and unit the answer shows.
json::Object stripeSize(ConfigurationUtility& utility, unsigned char code)
{
    unsigned short size = 0;
    std::string unit;
    utility.convertNumberToStripSize(code, size, unit, false, 2);
    json::Object o;
    o["value"] = unsigned(size);
    o["unit"] = unit;
    return o;
}

// The one stripe a software RAID controller offers; ownSettings also gives it as the default for
// other controllers.
const unsigned char SOFTWARE_RAID_STRIPE = 7;
// Default stripe code of the cache settings, where populateSettings uses the controller's
// manufacturing default.
const unsigned char CACHE_STRIPE = 9;

// Software RAID gets a single fixed stripe and ignores defaultCode. Other controllers get one
// entry per code from stripeSizeMin to stripeSizeMax, both included: 5 to 7 would list three.
json::Object stripeChoice(ConfigurationUtility& utility, const _QX_CTRL_INFO& info, bool softwareRaid,
                          unsigned char defaultCode, const char* logPrefix)
{
    json::Object o;
    json::Array allowed;
    if (softwareRaid) {
        o["default"] = stripeSize(utility, SOFTWARE_RAID_STRIPE);
        allowed.Insert(stripeSize(utility, SOFTWARE_RAID_STRIPE));
    } else {
        o["default"] = stripeSize(utility, defaultCode);
        const unsigned low = unsigned(records::get(&info, ci::stripeSizeMin));
        const unsigned high = unsigned(records::get(&info, ci::stripeSizeMax));
        // The counter is wider than the byte it is cut to, so a maximum of 255 still ends the
        // loop. A minimum above the maximum lists nothing.
        for (unsigned code = low; code <= high; ++code) allowed.Insert(stripeSize(utility, std::uint8_t(code)));
    }
    utils::formatted_log_t(DEBUG, (std::string(logPrefix) + "allowedStripeSizes = %1%").c_str()) % allowed.Size();
    o["allowed"] = allowed;
    return o;
}

// The write policy of the kinds: by whether it may be chosen, the two
// manufacturing defaults, the energy pack and software RAID.
void kindWritePolicy(const _QX_CTRL_INFO& info, const _QX_MFC_DEFAULTS& defaults, bool softwareRaid,
                     json::Object& policy)
{
    const bool changeable = records::get(&info, ci::supportWritePolicy) != 0;
    const bool wb = records::get(&defaults, md::writeBack) != 0;
    const bool fwb = records::get(&defaults, md::forceWriteBack) != 0;
    const bool pack = records::get(&info, ci::supportEnergyPack) != 0;
    const char* WT = "WRITE-THRU";
    const char* WB = "WRITE-BACK";
    const char* FWB = "FORCED-WRITE-BACK";
    // The policy may be chosen here, so the allowed lists hold what the controller can do and the
    // default follows the manufacturing defaults as far as the energy pack and software RAID let
    // it.
    if (changeable) {
        // Forced write-back stays the default without an energy pack, but plain write-back is then
        // no longer among the choices.
        if (wb && fwb) {
            policy = choice(FWB, pack ? texts({WT, WB, FWB}) : texts({WT, FWB}));
        } else if (wb) {
            // A write-back default counts only with an energy pack; without one the policy falls
            // to write-through and nothing else is allowed. With the pack, software RAID starts at
            // write-through but may still choose write-back.
            if (!pack)
                policy = choice(WT, texts({WT}));
            else
                policy = softwareRaid ? choice(WT, texts({WT, WB})) : choice(WB, texts({WT, WB, FWB}));
        } else if (fwb) {
            policy["default"] = WB;
        } else if (pack) {
            // No write-back default is set, so write-through is the default. The pack decides
            // whether write-back may be chosen, and software RAID is not offered the forced one.
            policy = choice(WT, softwareRaid ? texts({WT, WB}) : texts({WT, WB, FWB}));
        } else {
            policy = choice(WT, softwareRaid ? texts({WT}) : texts({WT, FWB}));
        }
        return;
    }
    // Without a choice the default is the only allowed value. Write-back again needs the energy
    // pack: with the write-back default alone and no pack the result is write-through.
    if (wb && fwb)
        policy = choice(FWB, texts({FWB}));
    else if (wb && pack)
        policy = choice(WB, texts({WB}));
    else
        policy = choice(WT, texts({WT}));
}

// The members every settings object shares, in their place.
struct CommonSettings {
    // Built afresh for each settings object by commonSettings and then copied into it member by
    // member.
    json::Object initialization, accessPolicy, clusterAccess, emulation, powerSavingPolicy, diskCacheAll;
};

// Takes the texts of initialization, cluster access and disk cache from the utility's tables, so a
// code added there shows up in every settings object without a change here.
CommonSettings commonSettings(ConfigurationUtility& u)
{
    CommonSettings c;
    c.initialization = choice("NONE", allTexts(u.getInitStringMapLength(), [&](unsigned char k, std::string& t) {
                                  u.convertNumberToInitString(k, t);
                              }));
    c.accessPolicy = choice("READ-WRITE", texts({"READ-WRITE", "READ-ONLY"}));
    c.clusterAccess = choice("SHARED", allTexts(u.getClusterAccessStringMapLength(), [&](unsigned char k, std::string& t) {
                                 u.convertNumberToClusterAccessString(k, t);
                             }));
    // A new drive's record has no place for an emulation: it is built with
    // the default one and takes no other.
    c.emulation = choice("DEFAULT", texts({"DEFAULT"}));
    // The default of this policy is a list, unlike the others, so choice cannot build it.
    json::Array defaultPolicy;
    defaultPolicy.Insert(json::String("DEFAULT"));
    c.powerSavingPolicy["default"] = defaultPolicy;
    c.powerSavingPolicy["allowed"] = texts({"DEFAULT", "AUTO", "MAX", "NO-CACHE", "T10", "NONE"});
    c.diskCacheAll = choice("DISABLED", allTexts(u.getDiskCachePolicyStringMapLength(),
                                                 [&](unsigned char k, std::string& t) {
                                                     u.convertNumberToDiskCachePolicyString(k, t);
                                                 }));
    return c;
}

// What a controller that lists no configuration service lets a virtual
// drive of it have, in the shape of a service's settings: each policy in
// every text the records hold, the write and I/O policies only where the
// controller lets a drive choose them, the stripes of its own range, and
// the default emulation alone, which is all a new drive's record builds.
// A policy names no default, so that one a request leaves out is built as
// the route builds it; the stripe's is the one the route builds too.
json::Object ownSettings(const _QX_CTRL_INFO& info)
{
    ConfigurationUtility utility("QX");
    // Makes a setting with allowed values and no default, where choice would need one.
    const auto anyOf = [](const json::Array& allowed) {
        json::Object o;
        o["allowed"] = allowed;
        return o;
    };
    json::Object s;
    s["stripeSize"] = stripeChoice(utility, info, ControllerPluginQX::isSWRController(info), SOFTWARE_RAID_STRIPE,
                                   "olderservice:ownSettings:");
    s["initialization"] = anyOf(texts({"NONE", "FAST", "FULL"}));
    s["readPolicy"] = anyOf(texts({"NO-READ-AHEAD", "READ-AHEAD"}));
    if (records::get(&info, ci::supportWritePolicy) != 0)
        s["writePolicy"] = anyOf(texts({"WRITE-THRU", "WRITE-BACK", "FORCED-WRITE-BACK"}));
    if (records::get(&info, ci::supportIoPolicy) != 0) s["ioCachePolicy"] = anyOf(texts({"DIRECT-IO", "CACHED-IO"}));
    s["diskCachePolicy"] = anyOf(texts({"UNCHANGED", "ENABLED", "DISABLED"}));
    s["accessPolicy"] = anyOf(texts({"READ-WRITE", "READ-ONLY", "BLOCKED", "HIDDEN"}));
    s["clusterAccess"] = anyOf(texts({"SHARED", "EXCLUSIVE"}));
    s["emulation"] = anyOf(texts({"DEFAULT"}));
    s["powerSavingPolicy"] = anyOf(texts({"DEFAULT", "AUTO", "MAX", "NO-CACHE", "T10", "NONE"}));
    return s;
}

// enabled gives the state the settings kind is made for. The allowed list is added only when the
// controller supports the function, so without it a reader sees a fixed value.
json::Object scsiUnmap(const _QX_CTRL_INFO& info, bool enabled)
{
    json::Object o;
    o["default"] = enabled ? "ENABLED" : "DISABLED";
    if (records::get(&info, ci::supportScsiUnmap) != 0) o["allowed"] = texts({"ENABLED", "DISABLED"});
    return o;
}

// The setting a class's configurations take, by the texts of its name.
unsigned settingForClass(const std::string& name)
{
    // The tests run from the most special to the most general, and their order decides.
    // "SSD-SAS-UNMAP-FDE-4KB" gives 106 and "SSD-SAS-FDE-4KB" 104, although both also contain
    // "SSD", which alone gives 105. "HDD-SAS-4KB" matches none and gives 1.
    const bool fde = name.find("FDE") != std::string::npos;
    const bool unmap = name.find("UNMAP") != std::string::npos;
    if (fde && unmap) return 106;
    if (fde) return 104;
    if (unmap) return 103;
    if (name.find("PI") != std::string::npos) return 101;
    if (name.find("SSD") != std::string::npos) return 105;
    return 1;
}

// The settings kinds the service lists, in their order.
std::vector<unsigned char> offeredKinds(const _QX_CTRL_INFO& info, bool fdeReady)
{
    // disableScsiUnmap shares its bit with the stored setting read as
    // enableScsiUnmap elsewhere: set means unmap is off.
    const bool unmapOff = records::get(&info, ci::enableScsiUnmap) != 0;
    // Kind 1 is listed unconditionally, which settingsForDrives relies on for its fallback.
    std::vector<unsigned char> kinds = {1};
    if (!unmapOff) kinds.push_back(5);
    if (fdeReady) kinds.push_back(3);
    if (records::get(&info, ci::protectionEnabled) != 0) kinds.push_back(2);
    // The kind for drives that both encrypt and unmap needs both conditions, those of kinds 3 and
    // 5 together.
    if (fdeReady && !unmapOff) kinds.push_back(7);
    kinds.push_back(6);
    return kinds;
}

std::string groupNameOf(const json::Object& group) { return textAt(group, {"groupName"}); }

// A group without a drive list reads as an empty one, so its size is 0 and no level that needs
// drives accepts it.
const json::Array& drivesOf(const json::Object& group)
{
    static const json::Array EMPTY;
    const json::UnknownElement* drives = memberAt(group, {"physicalDevices"});
    return drives != nullptr && drives->type() == json::Type::Array ? static_cast<const json::Array&>(*drives) : EMPTY;
}

// Keeps the conversion within 64 bits: negative sizes become 0 and sizes from 2^64 on the largest
// value. The constant compared with rounds to 2^64 as a double.
std::uint64_t cutBlocks(double blocks)
{
    return blocks <= 0 ? 0 : blocks >= 18446744073709551615.0 ? ~0ULL : static_cast<std::uint64_t>(blocks);
}

}  // namespace

// ------------------------------------------------------------ statics

json::Object ConfigurationServiceQX::sizeObject(double blocks, std::uint16_t sizeBase)
{
    // Cuts the blocks to a 64-bit count first, since the products made by the size tables are
    // doubles. A sizeBase of 0 switches off the conversion by a given base.
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(sizeBase != 0, sizeBase, cutBlocks(blocks), value,
                                                                     unit, 512, false);
    json::Object o;
    o["value"] = value;
    o["unit"] = unit;
    return o;
}

bool ConfigurationServiceQX::greater_than_key::operator()(const json::Object& a, const json::Object& b) const
{
    // Strictly greater, so equal sizes compare false both ways, as an ordering for sorting
    // requires.
    return driveSize(a) > driveSize(b);
}

// Sorts the listing into drives that may take data and drives in use. Drives are added to selected
// and the counts are raised, not reset, so the caller passes them empty. A drive in another state
// is in neither.
void ConfigurationServiceQX::filterOutConfiguredDrives(json::Object answer, json::Array& selected,
                                                       std::uint16_t& available, std::uint16_t& configured)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "filterOutConfiguredDrives");
    for (const json::UnknownElement& element : valuesOf(answer)) {
        const json::Object& drive = asObject(element);
        // Tested before the state, so an unusable drive or a tape does not count as configured
        // even when it is online.
        if (!flagAt(drive, {"properties", "isUsable"}) || textAt(drive, {"self", "type"}) == "TAPE") continue;
        const std::string state = textAt(drive, {"properties", "state"});
        if (state == "UNCONFIGURED-GOOD" && !flagAt(drive, {"properties", "isForeign"})) {
            selected.Insert(drive);
            ++available;
        } else if ((state == "DEDICATED-HOT-SPARE" || state == "GLOBAL-HOT-SPARE" || state == "ONLINE") &&
                   textAt(drive, {"properties", "exposedAs"}) != "EPD") {
            ++configured;
        }
    }
}

// The NVMe counterpart of filterOutConfiguredDrives. It takes only NVMe SSDs and counts ONLINE
// drives as configured, but no spares.
void ConfigurationServiceQX::filterOutNonConfigurableNvmeDrives(json::Object answer, json::Array& selected,
                                                                std::uint16_t& available, std::uint16_t& configured)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "filterOutNonConfigurableNvmeDrives");
    for (const json::UnknownElement& element : valuesOf(answer)) {
        const json::Object& drive = asObject(element);
        if (textAt(drive, {"properties", "type", "media"}) != "SSD" ||
            textAt(drive, {"properties", "type", "interface"}) != "NVMe")
            continue;
        const std::string state = textAt(drive, {"properties", "state"});
        // Usability is asked only of the free drives here; an online drive counts whether or not
        // it is usable.
        if (state == "UNCONFIGURED-GOOD" && !flagAt(drive, {"properties", "isForeign"}) &&
            flagAt(drive, {"properties", "isUsable"})) {
            selected.Insert(drive);
            ++available;
        } else if (state == "ONLINE") {
            ++configured;
        }
    }
}

// Picks the SSDs that may become cache drives, by media and not by interface. The classes of
// addNvmeAndCacheClasses sort them further.
void ConfigurationServiceQX::filterOutConfiguredSSDDrives(json::Object answer, json::Array& selected,
                                                          std::uint16_t& available, std::uint16_t& configured)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "filterOutConfiguredSSDDrives");
    for (const json::UnknownElement& element : valuesOf(answer)) {
        const json::Object& drive = asObject(element);
        if (textAt(drive, {"properties", "type", "media"}) != "SSD") continue;
        const std::string state = textAt(drive, {"properties", "state"});
        // Spares and foreign drives are neither offered nor counted here.
        if (state == "UNCONFIGURED-GOOD" && !flagAt(drive, {"properties", "isForeign"})) {
            selected.Insert(drive);
            ++available;
        } else if (state == "ONLINE") {
            ++configured;
        }
    }
}

// Meant for odd numbers only, since it tries odd divisors alone: 8 would pass as prime.
// populateMatrix asks it just for odd counts. The divisor is a long long so that its square cannot
// overflow.
bool ConfigurationServiceQX::isPrime(int n)
{
    for (long long d = 3; d * d <= n; d += 2)
        if (n % d == 0) return false;
    return true;
}

// One drive per span is enough, so the odd primes are not skipped: 3 drives make 3 spans and 7
// make 7. A count such as 11, which nothing from 2 to 8 divides, is left out.
void ConfigurationServiceQX::populateRaid00Matrix(std::uint16_t maxDrives, json::Object& matrix)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateRaid00Matrix");
    populateMatrix(
        maxDrives, 2, 1, false, [](unsigned q, unsigned) { return q >= 1 && q <= MAX_DRIVES_PER_SPAN; }, 0, matrix);
}

// Each span is made of mirrored pairs, so its share must be even. 4 drives give 2 spans, 6 give
// only 3, 8 give 2 or 4, and 16 give 2, 4 or 8.
void ConfigurationServiceQX::populateRaid10Matrix(std::uint16_t maxDrives, json::Object& matrix)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateRaid10Matrix");
    populateMatrix(
        maxDrives, 4, 2, false,
        [](unsigned q, unsigned) { return q >= 2 && q <= MAX_DRIVES_PER_SPAN && q % 2 == 0; }, 0, matrix);
}

// A span needs at least three drives, so the counts begin at 6. 6 and 8 give 2 spans, 9 gives 3,
// and 12 gives 2, 3 or 4.
void ConfigurationServiceQX::populateRaid50Matrix(std::uint16_t maxDrives, json::Object& matrix)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateRaid50Matrix");
    populateMatrix(
        maxDrives, 6, 1, true, [](unsigned q, unsigned) { return q >= 3 && q <= MAX_DRIVES_PER_SPAN; }, 0, matrix);
}

// The smallest span is not fixed but comes from the controller's RAID 6 limit word, and the counts
// start at two such spans. With a minimum of 4 the first count is 8, in 2 spans.
void ConfigurationServiceQX::populateRaid60Matrix(std::uint16_t maxDrives, json::Object& matrix,
                                                  std::uint8_t minPerSpan)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateRaid60Matrix");
    populateMatrix(
        maxDrives, 2u * minPerSpan, 1, true, [](unsigned q, unsigned m) { return q >= m && q <= MAX_DRIVES_PER_SPAN; },
        minPerSpan, matrix);
}

// Counts go up by four from 8, and a span takes at least four drives: 8 give 2 spans, 12 give 2 or
// 3, and 16 give 2 or 4.
void ConfigurationServiceQX::populateRaid1E0Matrix(std::uint16_t maxDrives, json::Object& matrix)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateRaid1E0Matrix");
    populateMatrix(
        maxDrives, 8, 4, false, [](unsigned q, unsigned) { return q >= 4 && q <= MAX_DRIVES_PER_SPAN; }, 0, matrix);
}

// Opens the common builder to callers outside, with their own rule; minimum is handed to the rule
// unchanged as its second argument.
void ConfigurationServiceQX::populateSpanMatrix(std::uint16_t maxDrives, unsigned first, unsigned step,
                                                bool skipOddPrimes, SpanRule admits, unsigned minimum,
                                                json::Object& matrix)
{
    populateMatrix(maxDrives, first, step, skipOddPrimes, admits, minimum, matrix);
}

json::Array ConfigurationServiceQX::availableTargetIds(ConfigurationUtility& utility,
                                                      const records::ConfigDataView& view, unsigned maxLds)
{
    // Starts with each id from 0 below maxLds as free. With no virtual drives the list is answered
    // as it is: a maxLds of 4 gives 0, 1, 2 and 3.
    std::vector<unsigned short> targetIds(maxLds);
    for (unsigned i = 0; i < maxLds; ++i) targetIds[i] = static_cast<unsigned short>(i);
    if (view.ldCount() != 0)
        utility.getFreeTargetIds(reinterpret_cast<const _QX_LD_CONFIG*>(view.ld(0)),
                                 static_cast<unsigned short>(view.ldCount()), targetIds,
                                 static_cast<unsigned char>(maxLds));
    json::Array freeIds;
    // Entries holding 0xFFFF are not free ids and are dropped, so the answer may be shorter than
    // maxLds.
    for (const unsigned short t : targetIds)
        if (t != 0xFFFF) freeIds.Insert(json::Number(t));
    return freeIds;
}

// Turns the two parallel arrays of a matrix into one row per drive count. It expects a matrix made
// by populateMatrix, which sets both members also when they are empty.
void ConfigurationServiceQX::wrapSpanMatrix(const json::Object& matrix, json::Array& distribution)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "wrapSpanMatrix");
    const json::Array& counts = matrix[keys::ALLOWD_PD_COUNT];
    const json::Array& depths = matrix[keys::SPAN_DEPTH_PER_PD_COUNT];
    // Stops at the shorter array, so a count is never paired with a missing list of spans.
    for (std::size_t k = 0; k < counts.Size() && k < depths.Size(); ++k) {
        json::Object row;
        row[keys::COUNT] = counts[k];
        row[keys::POSSIBLE_SPAN_COUNT] = depths[k];
        distribution.Insert(row);
    }
}

// Splits with the default rules. The longer form lets a caller choose how held ids, secured drives
// and drives without a size are treated.
void ConfigurationServiceQX::createSubDiskgroups(const json::Array& classes, json::Array& subGroups)
{
    createSubDiskgroups(classes, subGroups, SubGroupRules());
}

void ConfigurationServiceQX::createSubDiskgroups(const json::Array& classes, json::Array& subGroups,
                                                 SubGroupRules rules)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createSubDiskgroups");
    std::set<unsigned> held;
    // Ids of the classes are kept out of the numbering together with their low byte. A class 305
    // blocks 305 and 49, so a reader that cuts ids to one byte cannot mistake a new group for that
    // class.
    if (rules.skipHeldIds)
        for (const json::UnknownElement& element : classes) {
            const unsigned id = unsigned(std::uint16_t(numberAt(asObject(element), {"groupId"})));
            held.insert(id);
            held.insert(id & 0xFF);
        }
    unsigned counter = 10;
    // An id issued here is held as well: no two ids of the answer share a
    // low byte, for a reader that goes by it.
    const auto nextId = [&]() {
        while (held.count(counter) != 0 || held.count(counter & 0xFF) != 0) ++counter;
        held.insert(counter);
        held.insert(counter & 0xFF);
        return counter++;
    };
    // Keeps the size beside its drive, so it is read from the JSON once and not again for each
    // comparison of the sort.
    struct Sized {
        std::uint64_t size;
        json::Object drive;
    };
    for (const json::UnknownElement& element : classes) {
        std::vector<Sized> drives;
        for (const json::UnknownElement& d : drivesOf(asObject(element))) {
            const json::Object& drive = asObject(d);
            // Leaves out drives whose security is already enabled; a drive that is merely capable
            // of it stays.
            if (rules.excludeSecured && flagAt(drive, {"properties", "type", "isSecurityCapable"}) &&
                flagAt(drive, {"properties", "security", "isEnabled"}))
                continue;
            // With sizelessAsZero a drive without a coerced size sorts last with 0, apart from the
            // sized ones, instead of going through driveSize.
            const std::uint64_t size = rules.sizelessAsZero
                                           ? sizeBits(numberAt(drive, {"properties", "size", "coerced", "512blocks"}))
                                           : driveSize(drive);
            drives.push_back({size, drive});
        }
        if (drives.empty()) continue;
        // Largest first, which the grouping below depends on. The stable sort keeps drives of
        // equal size in the order of the listing, so equal input gives equal groups.
        std::stable_sort(drives.begin(), drives.end(), [](const Sized& a, const Sized& b) { return a.size > b.size; });
        json::Array current;
        current.Insert(drives.front().drive);
        // Holds the size of the largest drive of the current group. It does not follow the later
        // members, otherwise a row of small steps could join drives far apart in size.
        double reference = double(drives.front().size);
        const auto emit = [&]() {
            json::Object group;
            group["groupId"] = nextId();
            group["groupName"] = "UNKNOWN";
            group["physicalDevices"] = current;
            subGroups.Insert(group);
        };
        for (std::size_t i = 1; i < drives.size(); ++i) {
            const double size = double(drives[i].size);
            // A drive stays while it is within a tenth of the reference. With 1000, 950 and 900
            // blocks, 950 * 1.1 = 1045 stays with 1000, but 900 * 1.1 = 990 does not and starts a
            // new group with 900 as its reference.
            if (size * 1.1 >= reference) {
                current.Insert(drives[i].drive);
                continue;
            }
            // Closes the group before current is replaced, since emit reads current.
            emit();
            current = json::Array();
            current.Insert(drives[i].drive);
            reference = size;
        }
        // The last group has no smaller drive after it to close it. current always holds at least
        // one drive here, because classes without drives were skipped above.
        emit();
    }
}

double ConfigurationServiceQX::getMinSizeInBlocks(const json::Array& drives)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getMinSizeInBlocks");
    // Starts at 2^64, above any block count, and an empty list would return it as it is. The
    // callers pass groups from createSubDiskgroups, which have at least one drive. A drive without
    // a size brings the result to 0, which they skip.
    double smallest = 18446744073709551616.0;
    for (const json::UnknownElement& d : drives)
        smallest = std::min(smallest, numberAt(asObject(d), {"properties", "size", "coerced", "512blocks"}));
    return smallest;
}

void ConfigurationServiceQX::populateAllowedVdPdSizePerSubDiskGroup(unsigned long n, double smallest,
                                                                    json::Array& options, std::uint8_t minimum,
                                                                    std::uint8_t parity, bool softwareRaid,
                                                                    std::uint16_t headroom, std::uint16_t sizeBase)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateAllowedVdPdSizePerSubDiskGroup");
    // The minimum is what a limit word gave; with 0 no option is made.
    if (minimum == 0) return;
    // A group holds its parity and at least one drive of data, whatever
    // smaller minimum the controller's limit word gives.
    const unsigned long fewest = std::max<unsigned long>(minimum, parity + 1UL);
    // The number of virtual drives is bounded by the room the controller has left and by how many
    // smallest groups fit. A headroom of 0 gives no options at all.
    const unsigned long drives = std::min<unsigned long>(headroom, n / fewest);
    for (unsigned long i = 1; i <= drives; ++i) {
        json::Object option;
        option["virtualDriveCount"] = i;
        json::Array sizes, spares, counts;
        // Each virtual drive gets an even share. Of 7 drives for RAID 5 with a minimum of 3, one
        // virtual drive may take 3 to 7 drives, for 2 to 6 times smallest, and two may take
        // exactly 3 each, for 2 times.
        const unsigned long per = n / i;
        for (unsigned long e = fewest; e <= per; ++e) {
            sizes.Insert(sizeObject(double(e - parity) * smallest, sizeBase));
            // A spare is allowed only for a level with parity and only when the share is not used
            // up: in a share of 7 drives the counts 3 to 6 leave room for one, the count 7 does
            // not.
            spares.Insert(json::Boolean(!softwareRaid && parity != 0 && e != per));
            counts.Insert(json::Number(double(e)));
        }
        option["possibleSize"] = sizes;
        option["isSpareAllowed"] = spares;
        option["physicalDevicePerDriveGroup"] = counts;
        options.Insert(option);
    }
}

void ConfigurationServiceQX::populateAllowedVdPdSizePerSubDiskGroupRaid1X(unsigned long n, double smallest,
                                                                          json::Array& options, std::uint8_t minimum,
                                                                          bool spare, bool evenOnly, bool softwareRaid,
                                                                          std::uint16_t headroom)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateAllowedVdPdSizePerSubDiskGroupRaid1X");
    if (minimum == 0) return;
    // As in the table above, neither the room left on the controller nor the number of smallest
    // mirrors is exceeded.
    const unsigned long drives = std::min<unsigned long>(headroom, n / minimum);
    for (unsigned long i = 1; i <= drives; ++i) {
        json::Object option;
        option["virtualDriveCount"] = i;
        json::Array sizes, spares, counts;
        const unsigned long per = n / i;
        // With 6 drives and a minimum of 2, one virtual drive may take 2, 4 or 6 drives, for 1, 2
        // or 3 times smallest. Two have a share of 3, of which only the count 2 is even.
        for (unsigned long j = minimum; j <= per; ++j) {
            if (evenOnly && j % 2 == 1) continue;
            sizes.Insert(sizeObject(double(j / 2) * smallest));
            // Divided as real numbers, so a remainder counts. With 5 drives and two virtual drives
            // of 2 each, the rest is 0.5: one drive is left over and can be a spare, which the
            // whole-number share of 2 would hide.
            const double rest = double(n) / double(i) - double(j);
            spares.Insert(json::Boolean(!softwareRaid && rest > 0 && spare));
            counts.Insert(json::Number(double(j)));
        }
        option["possibleSize"] = sizes;
        option["isSpareAllowed"] = spares;
        option["physicalDevicePerDriveGroup"] = counts;
        options.Insert(option);
    }
}

// ------------------------------------------------------------ sections

ConfigurationServiceQX::ConfigurationServiceQX(const _QX_CTRL_INFO& info, const _QX_MFC_DEFAULTS& defaults)
    : m_info(info),
      m_defaults(defaults),
      m_softwareRaid(ControllerPluginQX::isSWRController(info)),
      m_fdeReady(records::get(&info, ci::keyAssigned) != 0 && records::get(&info, ci::keyNotRetrieved) == 0),
      m_typeMix(records::get(&info, ci::supportFDETypeMix) != 0)
{
}

// Builds the list from the record and the number of free drives alone, without touching a service
// object, so that olderservice::levels can call it too.
json::Array ConfigurationServiceQX::serviceRaidLevels(const _QX_CTRL_INFO& info, std::uint16_t freeDrives)
{
    json::Array raidLevels;
    const bool oddEven1E = records::get(&info, ci::supportOddEveninRAID1E) != 0;
    for (const RaidLevelRow& row : RAID_LEVELS) {
        // Compares the bit with the row's sense, which covers both the bits that offer a level and
        // those that take one away.
        if (bitOf(info, *row.holder, row.bit) != row.offeredWhenSet) continue;
        std::uint8_t minimum = 0;
        std::uint16_t maximum = 0;
        limitsOf(info, row, minimum, maximum);
        json::Object entry;
        entry["raidId"] = row.raidId;
        entry["raidLevel"] = row.name;
        entry["displayRaidLevel"] = row.name;
        entry["type"] = row.type;
        entry["minDisks"] = minimum;
        entry["maxDisks"] = maximum;
        entry["isConfigurable"] = row.configurable;
        entry["isCarveable"] = row.carveable;
        entry["isSpanned"] = row.spanned;
        entry["isPhysicalDeviceCountEvenOnly"] =
            row.even == EVEN_ONLY || (row.even == EVEN_UNLESS_ODD_EVEN_1E && !oddEven1E);
        if (row.distribution != NO_SPANS) {
            // Limits the span table to what can be built now: with 10 free drives and a most of
            // 240 it stops at 10.
            const std::uint16_t bound = std::min<std::uint16_t>(freeDrives, maximum);
            json::Object matrix;
            switch (row.distribution) {
            case SPANS_00:
                populateRaid00Matrix(bound, matrix);
                break;
            case SPANS_10:
                populateRaid10Matrix(bound, matrix);
                break;
            case SPANS_50:
                populateRaid50Matrix(bound, matrix);
                break;
            default:
                // The remaining case is SPANS_60. Each of its spans is a RAID 6 of its own, so the
                // RAID 6 minimum is the smallest share.
                populateRaid60Matrix(bound, matrix, minimumOf(info, R6));
                break;
            }
            json::Array distribution;
            wrapSpanMatrix(matrix, distribution);
            // With too few free drives no row exists, and the level is listed without the member.
            if (!distribution.Empty()) entry["physicalDeviceDistribution"] = distribution;
        }
        raidLevels.Insert(entry);
    }
    return raidLevels;
}

// Has to be the first call on a new service, and is made once. It fills m_available, which the SAS
// and SATA classes are built from, and m_levelMinimum and m_cacheLevels, which allowConfigurations
// loops over. It adds to these members and does not clear them.
void ConfigurationServiceQX::offerRaidLevels(const json::Object& driveAnswer, json::Object& configurable,
                                             json::Object& configured, json::Array& raidLevels)
{
    std::uint16_t available = 0, inUse = 0;
    // m_available holds the free drives of every interface, NVMe included, so the count answered
    // covers them all.
    filterOutConfiguredDrives(driveAnswer, m_available, available, inUse);
    configurable["physicalDevices"] = available;
    configured["physicalDevices"] = inUse;

    for (const json::UnknownElement& e : serviceRaidLevels(m_info, available)) {
        const json::Object& entry = asObject(e);
        raidLevels.Insert(entry);
        // A level the service marks not configurable is in no configuration
        // it offers.
        if (!flagAt(entry, {"isConfigurable"})) continue;
        const std::uint8_t raidId = std::uint8_t(numberAt(entry, {"raidId"}));
        // The fewest drives as limitsOf worked them out, so for RAID 00 it is already the doubled
        // number.
        m_levelMinimum[raidId] = std::uint8_t(numberAt(entry, {"minDisks"}));
        if (raidId >= FIRST_CACHE_LEVEL) m_cacheLevels.push_back(raidId);
    }
}

// Lists each class of the controller's mixing policy with the free drives in it, also when it has
// none. A client thus sees the same classes whatever drives are free.
void ConfigurationServiceQX::addSasSataClasses(json::Array& classes) const
{
    const bool mixMedia = records::get(&m_info, ci::groupIgnoresMedia) != 0;
    const bool mixHdd = records::get(&m_info, ci::groupIgnoresInterface) != 0;
    const bool mixSsd = records::get(&m_info, ci::allowSSDMixInLD) != 0;
    const bool listPi = records::get(&m_info, ci::protectionEnabled) != 0;
    utils::formatted_log_t(DEBUG, "CtrlPlQX:getConfigService:bAllowSSDHDDMix = %1% bAllowSATASASMixHDD = %2%") %
        mixMedia % mixHdd;

    // Traits are read once and kept at the same index as their drive in m_available, which the
    // inner loop uses to fetch the drive again.
    std::vector<DriveTraits> traits;
    for (const json::UnknownElement& d : m_available) traits.push_back(traitsOf(asObject(d)));

    for (const Pass& pass : passesOf(mixMedia, mixHdd, mixSsd)) {
        const bool fullyMixed = pass.prefix->name[0] == '\0';
        for (const ClassSlot& slot : pass.order) {
            // When encryption types may mix, the typed classes are not listed at all; inFeature
            // puts their drives into FDE and UNMAP_FDE.
            if (m_typeMix && typedFeature(slot.feature)) continue;
            // The PI classes are listed only while protection is enabled on the controller,
            // whatever the drives can do.
            if (!listPi && slot.feature == PI) continue;
            const unsigned wanted = slot.size == KB4 ? 4096 : 512;
            json::Array members;
            for (std::size_t i = 0; i < traits.size(); ++i) {
                const DriveTraits& t = traits[i];
                if (!passTakes(*pass.prefix, t) || t.blockSize != wanted) continue;
                // Tests each drive for each class on its own, so one drive can be a member of
                // several classes.
                if (inFeature(slot.feature, t, fullyMixed, m_fdeReady, m_typeMix)) members.Insert(m_available[i]);
            }
            classes.Insert(driveClass(classNumber(*pass.prefix, slot.feature, slot.size),
                                      className(*pass.prefix, slot.feature, slot.size), members));
        }
    }
}

// The traits read from the firmware's own record, for a request that names its drives by device
// id. They have to come out as traitsOf would read them from the listing, as both go through the
// same class rules.
ConfigurationServiceQX::DriveTraits ConfigurationServiceQX::traitsOfDrive(const _QX_PD_INFO& drive)
{
    namespace pd = records::qx_pd_info;
    static const char* const SECURITY_TYPES[] = {"", "ENTERPRISE", "OPAL", "RUBY"};
    DriveTraits t;
    t.interface = PhysicalDiskPlugin::getInterfaceType(drive);
    t.media = PhysicalDiskPlugin::getMediaType(drive);
    const bool capable = records::get(&drive, pd::fdeCapable) != 0;
    const std::uint64_t security = records::get(&drive, pd::securityType);
    // The bound is the length of SECURITY_TYPES. A drive that cannot encrypt, or one with a higher
    // code, keeps an empty type and belongs to no typed class.
    if (capable && security < 4) t.securityType = SECURITY_TYPES[security];
    // As the listing shows "emulation"."blockSize".
    const unsigned stored = unsigned(records::get(&drive, pd::userDataBlockSize));
    // A stored 0 means the usual 512 bytes.
    const unsigned size = stored == 0 ? 512 : stored;
    // Of the sizes below 1024 only 512 is kept. 520 becomes 0 and joins no class, while 4096
    // passes unchanged.
    t.blockSize = size < 1024 ? (size == 512 ? 512 : 0) : size;
    t.fde = capable && records::get(&drive, pd::securityFwUnsupported) == 0;
    t.unmap = records::get(&drive, pd::unmapCapableForLDs) != 0;
    t.pi = records::get(&drive, pd::piEligible) != 0;
    return t;
}

// Finds the settings a virtual drive over the given drives may have. The classes are tried in the
// order the service lists them, and the first that holds all the drives decides. Two 4KB
// rotational SAS drives on a controller that mixes nothing match HDD-SAS-4KB, whose setting is 1.
json::Object ConfigurationServiceQX::settingsForDrives(const std::vector<DriveTraits>& drives) const
{
    unsigned settingId = 0;
    // An empty selection is held by no class, although all_of would say yes to it. It ends in the
    // fallback below.
    const auto holdsAll = [&](const std::function<bool(const DriveTraits&)>& takes) {
        return !drives.empty() && std::all_of(drives.begin(), drives.end(), takes);
    };
    const bool mixMedia = records::get(&m_info, ci::groupIgnoresMedia) != 0;
    const bool mixHdd = records::get(&m_info, ci::groupIgnoresInterface) != 0;
    const bool mixSsd = records::get(&m_info, ci::allowSSDMixInLD) != 0;
    const bool listPi = records::get(&m_info, ci::protectionEnabled) != 0;
    for (const Pass& pass : passesOf(mixMedia, mixHdd, mixSsd)) {
        const bool fullyMixed = pass.prefix->name[0] == '\0';
        for (const ClassSlot& slot : pass.order) {
            // Leaves only the inner loop. In the passes that follow this test ends each one at its
            // first slot, so the first match stands.
            if (settingId != 0) break;
            // The same two exclusions as in addSasSataClasses, so a setting cannot come from a
            // class the service does not list.
            if ((m_typeMix && typedFeature(slot.feature)) || (!listPi && slot.feature == PI)) continue;
            const unsigned wanted = slot.size == KB4 ? 4096 : 512;
            if (holdsAll([&](const DriveTraits& t) {
                    return passTakes(*pass.prefix, t) && t.blockSize == wanted &&
                           inFeature(slot.feature, t, fullyMixed, m_fdeReady, m_typeMix);
                }))
                settingId = settingForClass(className(*pass.prefix, slot.feature, slot.size));
        }
    }
    // Reached without a result for NVMe drives, which passTakes refuses.
    for (const NvmeClass& c : NVME_CLASSES) {
        if (settingId != 0) break;
        if ((c.when != ALWAYS && !m_fdeReady) || (c.when == FDE_READY_UNMIXED && m_typeMix)) continue;
        if (holdsAll([&](const DriveTraits& t) {
                return t.media == "SSD" && t.interface == "NVMe" && t.blockSize == c.blockSize &&
                       inNvmeClass(c.member, t, m_typeMix);
            }))
            settingId = settingForClass(c.name);
    }
    // Only a kind the controller offers is returned. A class setting of 103 on a controller with
    // unmap off is not among them and falls through.
    for (const unsigned char kind : offeredKinds(m_info, m_fdeReady))
        if (settingIdOf(kind) == settingId) return populateSettings(kind);
    // Used when no class holds all the drives, for example SAS and SATA ones where these may not
    // mix, or when the class's setting is not offered.
    return populateSettings(1);
}

// Adds the NVMe classes that have drives and, where the controller has a cache size limit, the
// cache classes. It reads the listing again instead of m_available, because its filters choose by
// other rules.
void ConfigurationServiceQX::addNvmeAndCacheClasses(const json::Object& driveAnswer, json::Array& classes) const
{
    std::uint16_t available = 0, inUse = 0;
    json::Array nvme;
    // Both counts are needed only as arguments here; the answer's figures were set by
    // offerRaidLevels.
    filterOutNonConfigurableNvmeDrives(driveAnswer, nvme, available, inUse);
    for (const NvmeClass& c : NVME_CLASSES) {
        if (c.when != ALWAYS && !m_fdeReady) continue;
        if (c.when == FDE_READY_UNMIXED && m_typeMix) continue;
        json::Array members;
        for (const json::UnknownElement& d : nvme) {
            const DriveTraits t = traitsOf(asObject(d));
            if (t.blockSize == c.blockSize && inNvmeClass(c.member, t, m_typeMix)) members.Insert(d);
        }
        utils::formatted_log_t(DEBUG, "CtrlPlQX:createDG:Add dg size %1% to %2% with id %3%") % members.Size() %
            c.name % c.number;
        // Unlike the SAS and SATA classes, an NVMe class without drives is not listed.
        if (members.Empty()) continue;
        json::Object group;
        group["groupName"] = c.name;
        group["groupId"] = c.number;
        group["physicalDevices"] = members;
        classes.Insert(group);
    }

    // A limit of 0 means the controller has no cache of this kind, and no "SSCD" class is listed.
    if (records::get(&m_info, ci::maxTidewellSize) == 0) return;
    available = 0;
    inUse = 0;
    json::Array candidates;
    filterOutConfiguredSSDDrives(driveAnswer, candidates, available, inUse);
    const bool mixed = records::get(&m_info, ci::groupIgnoresInterface) != 0;
    for (const CacheClass& c : CACHE_CLASSES) {
        // Chooses between the mixed pair and the four split by interface, according to what the
        // controller allows.
        if (c.mixed != mixed) continue;
        json::Array members;
        for (const json::UnknownElement& d : candidates) {
            const DriveTraits t = traitsOf(asObject(d));
            if (t.blockSize != c.blockSize) continue;
            if (c.interface != nullptr && (t.media != "SSD" || t.interface != c.interface)) continue;
            members.Insert(d);
        }
        classes.Insert(driveClass(c.number, c.name, members));
    }
}

// Makes one settings object from the controller's record and its manufacturing defaults. kind
// changes the id, the encryption, the protection, the unmap state and, for kind 6, the disk cache;
// the rest is the same for all kinds.
json::Object ConfigurationServiceQX::populateSettings(unsigned char kind) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateSettings");
    ConfigurationUtility utility("QX");
    const bool softwareRaid = ControllerPluginQX::isSWRController(m_info);
    // Without controller memory neither reading ahead nor cached I/O is among the choices.
    const bool noMemory = records::get(&m_info, ci::memorySize) == 0;
    const CommonSettings common = commonSettings(utility);

    json::Object s;
    s["settingId"] = settingIdOf(kind);
    s["stripeSize"] = stripeChoice(utility, m_info, softwareRaid,
                                   std::uint8_t(records::get(&m_defaults, md::stripeSize)), "CtrlPlQX:populateSettings:");
    s["initialization"] = common.initialization;
    // Kinds 3 and 7 are for encrypting drives. Encryption is fixed by the kind: the other value is
    // not offered, since a client chooses it by choosing another settings object.
    const bool encrypted = kind == 3 || kind == 7;
    s["encryption"] = choice(encrypted ? "FDE" : "NONE", texts({encrypted ? "FDE" : "NONE"}));
    // Fixed by the kind in the same way, with protection only in kind 2.
    s["protection"] = choice(kind == 2 ? "PROPRIETARY" : "NONE", texts({kind == 2 ? "PROPRIETARY" : "NONE"}));

    const std::uint64_t readAhead = records::get(&m_defaults, md::readAhead);
    json::Array reads = texts({"NO-READ-AHEAD"});
    if (!noMemory) reads.Insert(json::String("READ-AHEAD"));
    s["readPolicy"] = choice(readAhead == 1 || readAhead == 2 ? "READ-AHEAD" : "NO-READ-AHEAD", reads);

    json::Object write;
    kindWritePolicy(m_info, m_defaults, softwareRaid, write);
    s["writePolicy"] = write;

    json::Array io = texts({"DIRECT-IO"});
    if (!softwareRaid && !noMemory && records::get(&m_info, ci::supportIoPolicy) != 0)
        io.Insert(json::String("CACHED-IO"));
    s["ioCachePolicy"] = choice(records::get(&m_defaults, md::cachedIo) != 0 ? "CACHED-IO" : "DIRECT-IO", io);

    // Kind 6 is the one for SSDs. Where the controller forbids changing their write cache, the
    // only choice is to leave it as it is.
    if (kind == 6 && records::get(&m_info, ci::blockSsdWriteCacheChange) != 0)
        s["diskCachePolicy"] = choice("UNCHANGED", texts({"UNCHANGED"}));
    else
        s["diskCachePolicy"] = common.diskCacheAll;
    s["accessPolicy"] = common.accessPolicy;
    s["clusterAccess"] = common.clusterAccess;
    s["emulation"] = common.emulation;
    s["powerSavingPolicy"] = common.powerSavingPolicy;
    // Kinds 5 and 7 belong to the UNMAP classes and start with the function on; the others start
    // with it off.
    s["scsiUnmap"] = scsiUnmap(m_info, kind == 5 || kind == 7);
    return s;
}

// The settings for cache drives, ids 2 and 3. They differ in the write policy and in when reading
// ahead and cached I/O may be chosen. allowConfigurations decides which of the two a cache level
// uses.
json::Object ConfigurationServiceQX::cacheSettings(unsigned char settingId) const
{
    ConfigurationUtility utility("QX");
    const bool softwareRaid = ControllerPluginQX::isSWRController(m_info);
    const bool noMemory = records::get(&m_info, ci::memorySize) == 0;
    const bool writeBack = records::get(&m_info, ci::supportSsdCacheWriteBack) != 0;
    const CommonSettings common = commonSettings(utility);

    json::Object s;
    s["settingId"] = settingId;
    s["stripeSize"] = stripeChoice(utility, m_info, softwareRaid, CACHE_STRIPE, "CtrlPlQX:getConfigService:");
    s["initialization"] = common.initialization;
    // Here encryption is a choice within one object, open only with the key ready, where
    // populateSettings fixes it by kind.
    json::Array encryption = texts({"NONE"});
    if (m_fdeReady) encryption.Insert(json::String("FDE"));
    s["encryption"] = choice("NONE", encryption);
    s["protection"] = choice("NONE", texts({"NONE", "TYPE2"}));
    json::Array reads = texts({"NO-READ-AHEAD"});
    if (settingId == 3 || !noMemory) reads.Insert(json::String("READ-AHEAD"));
    s["readPolicy"] = choice("READ-AHEAD", reads);
    // Without write-back support for the cache both ids offer write-through alone. With it, both
    // offer the two policies, and id 2 starts at write-through while id 3 starts at write-back.
    if (!writeBack)
        s["writePolicy"] = choice("WRITE-THRU", texts({"WRITE-THRU"}));
    else if (settingId == 2)
        s["writePolicy"] = choice("WRITE-THRU", texts({"WRITE-THRU", "WRITE-BACK"}));
    else
        s["writePolicy"] = choice("WRITE-BACK", texts({"WRITE-BACK", "WRITE-THRU"}));
    json::Array io = texts({"DIRECT-IO"});
    // For id 3 the controller must also support choosing the I/O policy; id 2 does not ask for
    // that.
    const bool cachedIo = !softwareRaid && !noMemory && (settingId == 2 || records::get(&m_info, ci::supportIoPolicy) != 0);
    if (cachedIo) io.Insert(json::String("CACHED-IO"));
    s["ioCachePolicy"] = choice("DIRECT-IO", io);
    s["diskCachePolicy"] = common.diskCacheAll;
    s["accessPolicy"] = common.accessPolicy;
    s["clusterAccess"] = common.clusterAccess;
    s["emulation"] = common.emulation;
    s["powerSavingPolicy"] = common.powerSavingPolicy;
    s["scsiUnmap"] = scsiUnmap(m_info, false);
    return s;
}

// Lists the kinds in the order of offeredKinds, followed by the two cache settings. The cache
// settings are listed even if the controller offers no cache level.
void ConfigurationServiceQX::offerSettings(json::Array& settings) const
{
    for (const unsigned char kind : offeredKinds(m_info, m_fdeReady)) settings.Insert(populateSettings(kind));
    settings.Insert(cacheSettings(2));
    settings.Insert(cacheSettings(3));
}

// Works out which level fits which class, then the size tables of the sub-disk groups, then the
// cache levels. offerRaidLevels must have run, and classes must be complete, since sub-disk groups
// are made from it and added to it at the end.
void ConfigurationServiceQX::allowConfigurations(const json::Array& raidLevels, std::uint16_t arrayCount,
                                                 std::uint16_t ldCount, json::Array& classes, json::Array& allowed,
                                                 json::Array& allowedSimple) const
{
    for (const auto& level : m_levelMinimum) {
        for (const json::UnknownElement& element : classes) {
            const json::Object& group = asObject(element);
            const std::string name = groupNameOf(group);
            const std::uint8_t count = std::uint8_t(drivesOf(group).Size());
            utils::formatted_log_t(DEBUG, "CtrlPlQX:getConfigService:strGroupName %1% with %2% pds") % name %
                drivesOf(group).Size();
            // Cache classes and cache levels are paired in a loop of their own below, because they
            // take other settings. A class with fewer drives than the level needs is left out.
            if (name.compare(0, 4, "SSCD") == 0 || level.first >= FIRST_CACHE_LEVEL || level.second > count) continue;
            json::Object entry;
            entry["raidId"] = level.first;
            entry["groupId"] = static_cast<std::uint32_t>(numberAt(group, {"groupId"}));
            entry["settingId"] = settingForClass(name);
            allowed.Insert(entry);
        }
    }

    json::Array subGroups;
    // Made from all classes, cache ones included, so a drive that is in several classes is also in
    // several sub-disk groups.
    createSubDiskgroups(classes, subGroups);

    const bool softwareRaid = ControllerPluginQX::isSWRController(m_info);
    utils::formatted_log_t(DEBUG, "CtrlPlQX:getConfigService:isSWRController:%1%") % softwareRaid;
    // A controller with the extended record gives its limits in the second entry of configLimits;
    // otherwise the older fields of the record are used.
    const bool extended = records::get(&m_info, ci::ctrlInfoExtSupported) != 0;
    namespace cl = ci::config_limits;
    const std::uint64_t maxArrays =
        extended ? records::get(&m_info, ci::configLimits.at(1, cl::maxArrays)) : records::get(&m_info, ci::maxArrays);
    const std::uint64_t maxLds = extended ? records::get(&m_info, ci::configLimits.at(1, cl::maxLds))
                                          : records::get(&m_info, ci::maxLdsPerArray);
    // A controller that holds more than its maximum has no room left.
    const std::uint16_t headroom = std::uint16_t(std::min<std::uint64_t>(
        {maxArrays > arrayCount ? maxArrays - arrayCount : 0, maxLds > ldCount ? maxLds - ldCount : 0, 0xFFFF}));

    // The name is looked up through the raidId in the list made by offerRaidLevels, because
    // m_levelMinimum holds only ids while the size rules go by name.
    for (const auto& level : m_levelMinimum) {
        std::string name;
        for (const json::UnknownElement& e : raidLevels) {
            const json::Object& entry = asObject(e);
            if (std::uint8_t(numberAt(entry, {"raidId"})) == level.first) {
                name = textAt(entry, {"raidLevel"});
                break;
            }
        }
        const SimpleLevel* simple = simpleLevel(name);
        // A limit word without its minimum would divide by zero; the level
        // has no size table then.
        if (level.first >= FIRST_CACHE_LEVEL || simple == nullptr || minimumOf(m_info, simple->fewest) == 0) continue;
        for (const json::UnknownElement& element : subGroups) {
            const json::Object& group = asObject(element);
            const json::Array& drives = drivesOf(group);
            const std::uint8_t count = std::uint8_t(drives.Size());
            const double smallest = getMinSizeInBlocks(drives);
            // A group too small for the level has no layout. A smallest size of 0 comes from a
            // drive without a size, and nothing can be worked out from it.
            if (level.second > count || smallest == 0) continue;
            // Drives beyond the level's most are not used in the table: 40 drives with a most of
            // 32 are counted as 32.
            const unsigned long usable = std::min<unsigned long>(count, maximumOf(m_info, simple->most));
            const std::uint8_t fewest = minimumOf(m_info, simple->fewest);
            json::Array options;
            // The two literals say that a mirror may have a spare and that only even counts are
            // offered.
            if (simple->mirrored)
                populateAllowedVdPdSizePerSubDiskGroupRaid1X(usable, smallest, options, fewest, true, true,
                                                             softwareRaid, headroom);
            else
                populateAllowedVdPdSizePerSubDiskGroup(usable, smallest, options, fewest, simple->parity, softwareRaid,
                                                       headroom);
            json::Object entry;
            entry["options"] = options;
            entry["raidId"] = level.first;
            entry["groupId"] = static_cast<std::uint32_t>(numberAt(group, {"groupId"}));
            allowedSimple.Insert(entry);
        }
    }

    const bool writeBack = records::get(&m_info, ci::supportSsdCacheWriteBack) != 0;
    for (const auto& level : m_levelMinimum) {
        // m_cacheLevels holds the cache levels that were offered as configurable, so only those
        // are paired with the cache classes.
        if (std::find(m_cacheLevels.begin(), m_cacheLevels.end(), level.first) == m_cacheLevels.end()) continue;
        for (const json::UnknownElement& element : classes) {
            const json::Object& group = asObject(element);
            if (groupNameOf(group).compare(0, 4, "SSCD") != 0) continue;
            if (level.second > std::uint8_t(drivesOf(group).Size())) continue;
            json::Object entry;
            entry["raidId"] = level.first;
            entry["groupId"] = static_cast<std::uint32_t>(numberAt(group, {"groupId"}));
            // Chooses between the two objects of cacheSettings: 2 when the cache cannot write back
            // or the level is the cache's RAID 0, otherwise 3, which starts at write-back.
            entry["settingId"] = !writeBack || level.first == FIRST_CACHE_LEVEL ? 2 : 3;
            allowed.Insert(entry);
        }
    }

    // Added last, so the loops over classes above see only real drive classes. A sub-disk group
    // named "UNKNOWN" would otherwise be offered with setting 1.
    for (const json::UnknownElement& g : subGroups) classes.Insert(g);
}

// ------------------------------------------------------------ the rules alone

bool olderservice::serves(const std::string& kind) { return kind == "QX" || kind == "IR3"; }

// The same rules the routes use, for callers that need the list without building a service. A kind
// other than these two has no levels.
json::Array olderservice::levels(const std::string& kind, const _QX_CTRL_INFO& info, std::uint16_t freeDrives)
{
    if (kind == "QX") return ConfigurationServiceQX::serviceRaidLevels(info, freeDrives);
    if (kind == "IR3") return hba::irRaidLevels(info, freeDrives);
    return json::Array();
}

namespace {

// The levels last made, by what made them: the list is the rules' alone
// of the controller's record, so an equal record makes an equal list.
struct KeptLevels {
    // Kind, free drives and record together are the key; all three went into making the list.
    std::string kind;
    std::uint16_t freeDrives = 0;
    _QX_CTRL_INFO info = {};
    // Null in a slot not used yet, by which the search skips it.
    std::shared_ptr<const json::Array> levels;
};

}  // namespace

// Gives the levels from a small store when the same question was asked before. The caller shares
// ownership, so the list stays valid for it after its slot has been taken by another.
std::shared_ptr<const json::Array> olderservice::levelsShared(const std::string& kind, const _QX_CTRL_INFO& info,
                                                              std::uint16_t freeDrives)
{
    // Enough for a few controllers or free-drive counts in turn. More of them only means that
    // lists are made again.
    static constexpr std::size_t KEPT = 4;
    // Never destroyed: a request may still read while the process ends.
    static auto* lock = new std::mutex;
    static auto* kept = new KeptLevels[KEPT];
    static std::size_t next = 0;
    {
        const std::lock_guard<std::mutex> hold(*lock);
        for (std::size_t i = 0; i < KEPT; ++i) {
            const KeptLevels& k = kept[i];
            // The record is compared byte by byte, so any difference in it, even in a field the
            // levels do not use, counts as another record and makes a new list.
            if (k.levels && k.freeDrives == freeDrives && k.kind == kind && std::memcmp(&k.info, &info, sizeof info) == 0)
                return k.levels;
        }
    }
    // Made without holding the lock, so other requests are not kept waiting. Two requests may then
    // make the same list at once and fill two slots with it, which costs a slot but gives both the
    // right answer.
    auto made = std::make_shared<const json::Array>(levels(kind, info, freeDrives));
    const std::lock_guard<std::mutex> hold(*lock);
    KeptLevels& slot = kept[next];
    // Replaces the slots in turn, the oldest first. next is read and changed only under the lock.
    next = (next + 1) % KEPT;
    slot.kind = kind;
    slot.freeDrives = freeDrives;
    std::memcpy(&slot.info, &info, sizeof info);
    slot.levels = made;
    return made;
}

// Gives the settings a new virtual drive over the named drives may have, by the kind of
// controller. A result other than 0 is the status of the command that failed.
int olderservice::settings(ControllerAccess& access, const std::string& kind, const _QX_CTRL_INFO& info,
                           const std::vector<std::uint16_t>& deviceIds, json::Object& settings)
{
    // Emptied first, so that after a failed command the caller does not find settings from before.
    settings = json::Object();
    if (!serves(kind)) {
        settings = ownSettings(info);
        return 0;
    }
    if (kind == "IR3") {
        settings = hba::irSettings();
        return 0;
    }
    // From here on the kind is QX, whose settings depend on the manufacturing defaults and on the
    // class of the drives, so both are read from the controller.
    _QX_MFC_DEFAULTS defaults = {};
    int status = access.table().getMfcDefaults(access.controllerId(), &defaults, access.server(), access.session());
    if (status != 0) return status;
    std::vector<ConfigurationServiceQX::DriveTraits> drives;
    // One command per drive, and the first failure ends the call. Without device ids the settings
    // are those of kind 1.
    for (const std::uint16_t id : deviceIds) {
        _QX_PD_INFO drive = {};
        status = access.table().getPhysicalDeviceInfo(access.controllerId(), id, &drive, access.server(), access.session());
        if (status != 0) return status;
        drives.push_back(ConfigurationServiceQX::traitsOfDrive(drive));
    }
    settings = ConfigurationServiceQX(info, defaults).settingsForDrives(drives);
    return 0;
}

// Collects the device ids of the drives in the named arrays, in the order of refs. The layout
// tells where a record keeps its drives, so entries are reached through it and not by fixed
// offsets.
std::vector<std::uint16_t> olderservice::drivesOfArrays(const records::ConfigDataView& view,
                                                       const std::vector<std::uint16_t>& refs)
{
    const records::ArrayLayout& layout = view.arrayLayout();
    std::vector<std::uint16_t> drives;
    for (const std::uint16_t ref : refs) {
        const unsigned char* array = view.arrayWithRef(ref);
        // A reference the configuration does not hold adds no drives and is no error.
        if (array == nullptr) continue;
        // The count comes from the record itself and is bounded by the number of entries the
        // layout has, so the loop stays inside the array.
        const std::uint64_t n = std::min<std::uint64_t>(records::get(array, layout.driveCount), layout.drives.count);
        for (std::uint32_t k = 0; k < n; ++k) {
            const auto id = std::uint16_t(records::get(array + layout.drives.entry(k), layout.driveDeviceId));
            // An entry with the id 0xFFFF names no drive.
            if (id != 0xFFFF) drives.push_back(id);
        }
    }
    return drives;
}

// behaviorMode matters only for QX, where it is passed on; the IR3 limits come from the record
// alone. Another kind gives an empty object.
json::Object olderservice::maxLimit(const std::string& kind, const _QX_CTRL_INFO& info, std::uint8_t behaviorMode)
{
    if (kind == "IR3") return hba::irMaxLimit(info);
    json::Object limits;
    if (kind == "QX") ControllerPluginQX::populateMaxLimit(limits, behaviorMode, info);
    return limits;
}

// Counts what the current configuration holds, as input for the limit rules. The array and virtual
// drive counts are those the header declares; the spares are counted one by one, because the
// header does not part them into dedicated and global.
creationrules::Counts olderservice::held(const ConfigurationBuffer& config)
{
    creationrules::Counts counts;
    const records::ConfigDataView view = config.view();
    // Without a valid view nothing of the record is read, and every count stays at its start
    // value.
    if (!view.valid()) return counts;
    counts.arrays = unsigned(records::get(config.data(), records::qx_config_data::arrayCount));
    counts.virtualDrives = unsigned(records::get(config.data(), records::qx_config_data::ldCount));
    for (std::size_t i = 0; i < view.spareCount(); ++i)
        ++(records::get(view.spare(i), records::qx_spare::dedicated) != 0 ? counts.dedicatedSpares
                                                                          : counts.globalSpares);
    return counts;
}

// Tells through passed whether one more single-drive array would go over a limit. The return value
// is only the status of the read, so a passed limit is still answered with 0.
int olderservice::enhancedDriveRoom(ControllerAccess& access, const std::string& kind, const _QX_CTRL_INFO& info,
                                   creationrules::LimitPassed& passed)
{
    // Cleared before anything can return, so a kind without these limits and a failed read both
    // leave no limit named.
    passed = creationrules::LimitPassed();
    if (!serves(kind)) return 0;
    ConfigurationBuffer config(access.table());
    const int status = config.readCurrent(access.controllerId(), access.server(), access.session());
    if (status != 0) return status;
    passed = creationrules::passedLimit(maxLimit(kind, info), held(config), creationrules::singleDriveArray());
    return 0;
}

// Counts what a configuration record to be sent adds to the current one. The record may repeat
// what is already there, so arrays are told apart by reference, virtual drives by target id and
// spares by device id, and only those not yet held are counted.
creationrules::Counts olderservice::added(const records::ConfigDataView& current,
                                          const std::vector<unsigned char>& record)
{
    creationrules::Counts counts;
    const records::ConfigDataView sent(record.data(), record.size());
    if (!sent.valid()) return counts;
    const records::ArrayLayout& layout = sent.arrayLayout();
    for (std::size_t i = 0; i < sent.arrayCount(); ++i) {
        const unsigned char* array = sent.array(i);
        if (current.arrayWithRef(records::get(array, layout.arrayRef)) != nullptr) continue;
        ++counts.arrays;
        // The largest new array, since the limit on drives applies to each array on its own and
        // not to their sum.
        counts.drivesPerArray = std::max(counts.drivesPerArray, unsigned(records::get(array, layout.driveCount)));
    }
    // A drive group is known by the first array its virtual drives span:
    // the new ones join those the current configuration holds there.
    namespace ldc = records::qx_ld_config;
    const auto firstArray = [](const unsigned char* ld) { return records::get(ld, ldc::spans.at(0, ldc::span::arrayRef)); };
    // The ids already in use, gathered once so that each entry sent needs a single lookup.
    std::set<std::uint64_t> targets, spareDrives;
    for (std::size_t i = 0; i < current.ldCount(); ++i) targets.insert(records::get(current.ld(i), ldc::targetId));
    for (std::size_t i = 0; i < current.spareCount(); ++i)
        spareDrives.insert(records::get(current.spare(i), records::qx_spare::deviceId));
    std::map<std::uint64_t, unsigned> perGroup;
    for (std::size_t i = 0; i < sent.ldCount(); ++i) {
        if (targets.count(records::get(sent.ld(i), ldc::targetId)) != 0) continue;
        ++counts.virtualDrives;
        counts.spans = std::max(counts.spans, unsigned(records::get(sent.ld(i), ldc::spanDepth)));
        // Counts the new virtual drives of each group; a group without a new one gets no entry and
        // is not judged.
        ++perGroup[firstArray(sent.ld(i))];
    }
    // Adds the virtual drives already there. With two on an array and one more sent for it, the
    // group counts 3, which is what the limit per group has to be compared with.
    for (std::size_t i = 0; i < current.ldCount(); ++i) {
        const auto group = perGroup.find(firstArray(current.ld(i)));
        if (group != perGroup.end()) ++group->second;
    }
    for (const auto& group : perGroup) counts.groupVirtualDrives = std::max(counts.groupVirtualDrives, group.second);
    for (std::size_t i = 0; i < sent.spareCount(); ++i) {
        // A spare with a device id the current configuration already lists as a spare is not
        // counted, even if its kind has changed.
        if (spareDrives.count(records::get(sent.spare(i), records::qx_spare::deviceId)) != 0) continue;
        const bool dedicated = records::get(sent.spare(i), records::qx_spare::dedicated) != 0;
        ++(dedicated ? counts.dedicatedSpares : counts.globalSpares);
        // Only a dedicated spare is bound to arrays. The highest number of arrays any new one
        // serves is kept, as this limit too applies to each spare alone.
        if (dedicated)
            counts.spareArrays =
                std::max(counts.spareArrays, unsigned(records::get(sent.spare(i), records::qx_spare::arrayCount)));
    }
    return counts;
}

// ------------------------------------------------------------ the route

namespace {

// The current profile, for the log: read only for the line it makes.
void logCurrentProfile(ControllerAccess& access)
{
    // A failed read is passed over in silence here, since the profile is only logged and must not
    // fail the request.
    ProfileList profiles(access.table());
    if (profiles.read(access.controllerId(), access.server(), access.session()) == 0 && profiles.held()) {
        namespace pr = records::qx_profile_list;
        const std::uint64_t current = profiles.header(pr::currentProfileId);
        for (std::uint32_t i = 0; i < profiles.profiles().size(); ++i)
            if (records::get(profiles.profiles()[i], pr::entry::profileId) == current)
                utils::formatted_log_t(DEBUG, "CtrlPlQX:getConfigService:pCtrlProfileEntry->profileId:%1%") % current;
    }
}

// Passed to the limits when the mode does not apply or could not be read.
const std::uint8_t NO_KNOWN_MODE = 255;

}  // namespace

// Reads the records first, then lets a ConfigurationServiceQX build the sections in a fixed order,
// and puts the answer together at the end. A failed command returns at once, with its log text.
// Exceptions are answered by the wrapper.
ControllerPluginQX::Status ControllerPluginQX::getConfigurationService(const RestParams& params, const json::Object&,
                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ConfigurationUtility utility("QX");
        const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        ControllerAccess access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t id = access.controllerId();
        const std::string controllerPath = uris::controllerPath(access.serverId(), access.controllerText());
        const std::string servicePath = controllerPath + "/configurationService";

        _QX_CTRL_INFO info = {};
        int status = table.getControllerInfo(id, &info, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "CtrlPlQX:getConfigService:getCtrlInfo:nRetValue:  %1% ");
        _QX_MFC_DEFAULTS defaults = {};
        status = table.getMfcDefaults(id, &defaults, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlPlQX:getConfigService:getMfcDefaults:nRetValue:  %1% ");
        unsigned char allowedOps[records::qx_config_allowed_ops::SIZE] = {};
        status = table.getConfigurationAllowedOptions(id, allowedOps, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlPlQX:getConfigService:getConfigAllowedOps:nRetValue:  %1% ");
        ConfigurationBuffer config(table);
        status = config.readCurrent(id, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlPlQX:getConfigService:getConfigData:nRetValue:  %1% ");
        // The view is used for the target ids only; the counts are copied out by held, so both are
        // done with before the buffer is released.
        const records::ConfigDataView view = config.view();

        // The declared counts, as the firmware gives them; none from a
        // record too short to hold its header.
        const creationrules::Counts held = olderservice::held(config);
        utils::formatted_log_t(DEBUG, "CtrlPlQX:getConfigService:ghscount = %1% dhscount = %2% ") % held.globalSpares %
            held.dedicatedSpares;

        const unsigned maxLds = unsigned(records::get(&info, ci::maxLdsPerArray));
        const json::Array freeIds = ConfigurationServiceQX::availableTargetIds(utility, view, maxLds);

        json::Object properties;
        properties["isConfigurationAllowed"] = records::get(allowedOps, records::qx_config_allowed_ops::addConfig) != 0;
        properties["availableTargetIds"] = freeIds;

        // Stays unknown for software RAID, which is not asked. A controller that cannot change its
        // personality has mode 0, and any other is asked; if that read fails the mode stays
        // unknown and the request goes on.
        std::uint8_t mode = NO_KNOWN_MODE;
        if (!isSWRController(info)) {
            if (records::get(&info, ci::supportPersonalityChange) == 0) {
                mode = 0;
            } else {
                unsigned char parameters[records::qx_auto_cfg::SIZE] = {};
                const std::uint32_t flag = std::uint32_t(records::get(&info, ci::supportNoneModeParams));
                if (table.getControllerAutoConfig(id, parameters, access.server(), access.session(), 0, 0, flag, 0) ==
                    0)
                    mode = std::uint8_t(records::get(parameters, records::qx_auto_cfg::option) & 0xFF);
            }
        }
        const json::Object maxLimit = olderservice::maxLimit("QX", info, mode);

        const std::uint16_t arrayCount = std::uint16_t(held.arrays);
        const std::uint16_t ldCount = std::uint16_t(held.virtualDrives);
        _QX_LD_LIST list = {};
        status = table.getLogicalDriveList(id, &list, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "CtrlPlQX:getConfigService:getLDList:nRetValue:  %1% ");
        namespace ll = records::qx_ld_list;
        // The list comes from the firmware, so its count is bounded by the number of entries the
        // structure has before it is used as an index.
        const std::uint64_t listed = std::min<std::uint64_t>(records::get(&list, ll::count), ll::MAX_LDS);
        // Only logged. The configured figures come from held, where the firmware's counts already
        // include these drives.
        unsigned enhanced = 0;
        for (std::uint32_t i = 0; i < listed; ++i) {
            _QX_LD_INFO drive = {};
            const auto target = std::uint8_t(records::get(&list, ll::entries.at(i, ll::entry::targetId)));
            status = table.getLogicalDriveInfo(id, target, &drive, access.server(), access.session());
            // The list may still name a drive deleted since (the command
            // layer refreshes it after the change's event): the firmware
            // no longer knows the target, and the drive is not counted.
            if (status == TARGET_NOT_KNOWN) {
                utils::formatted_log_t(DEBUG, "CtrlPlQX:getConfigService:getLDInfo:target %1% gone") % unsigned(target);
                continue;
            }
            if (status != 0)
                return access.commandFailed(status, "CtrlPlQX:getConfigService:getLDInfo:nRetValue:  %1% ");
            if (records::get(&drive, records::qx_ld_config::isEPD) != 0) ++enhanced;
        }
        utils::formatted_log_t(DEBUG, "CtrlPlQX:getConfigService:configuredArrays:%1%") % arrayCount;
        utils::formatted_log_t(DEBUG, "CtrlPlQX:getConfigService:configuredLds:%1%") % ldCount;
        utils::formatted_log_t(DEBUG, "CtrlPlQX:getConfigService:configuredEPDArrays:%1%") % enhanced;
        utils::formatted_log_t(DEBUG, "CtrlPlQX:getConfigService:configuredEPDLDs:%1%") % enhanced;

        const auto gigabytes = [](double value) {
            json::Object size;
            size["value"] = value;
            size["unit"] = "GB";
            return size;
        };
        const double maxTidewell = double(records::get(&info, ci::maxTidewellSize));
        const double currentTidewell = double(records::get(&info, ci::currentTidewellSize));
        // What the controller holds and still takes, by the rule its
        // creations are judged by: the firmware counts an enhanced drive's
        // array and logical drive against its limits, so both figures do.
        json::Object configured, configurable;
        // Fills both objects first; the cache sizes here and the drive counts in offerRaidLevels
        // are added to them afterwards.
        creationrules::writeCounts(maxLimit, held, configured, configurable);
        configured["tidewellSize"] = gigabytes(currentTidewell);
        // What is left of the cache, never below 0: with a most of 512 and 200 in use it is 312,
        // and with more in use than the most it is 0.
        configurable["tidewellSize"] = gigabytes(maxTidewell > currentTidewell ? maxTidewell - currentTidewell : 0);
        // Nothing below reads the configuration again, so its memory is given back before the
        // drive listing and the sections are built. view must not be used after this line.
        config.release();

        json::Object drives;
        if (inprocess::get(*this, controllerPath + "/physicalDevices?internalCall=1", drives, true) !=
            http::HTTPCommand::HTTP_SUCCESS_OK)
            return answers::failure(response);
        // The service offers no drive a creation refuses.
        const char* failedRead = "";
        // Shortens the listing in place before any count is taken, so the free drives, the classes
        // and the layouts agree. failedRead receives the log text that belongs to the read that
        // failed.
        status = freedrives::keepDrivesThatTakeData(access, drives,
                                                    {"CtrlPlQX:getConfigService:getPDList:nRetValue:  %1% ",
                                                     "CtrlPlQX:getConfigService:getPDInfo:nRetValue:  %1% "},
                                                    failedRead);
        if (status != 0) return access.commandFailed(status, failedRead);

        ConfigurationServiceQX service(info, defaults);
        json::Array raidLevels, classes, settings, allowed, allowedSimple;
        // The first of the section calls, because it fills the members the later ones read. It
        // also writes the drive counts into configurable and configured, so these go into
        // properties only afterwards.
        service.offerRaidLevels(drives, configurable, configured, raidLevels);
        if (records::get(&info, ci::supportProfileChange) != 0) logCurrentProfile(access);
        service.addSasSataClasses(classes);
        service.addNvmeAndCacheClasses(drives, classes);
        service.offerSettings(settings);
        // The last one: it needs the levels and the complete classes, and it appends the sub-disk
        // groups to classes, which is then answered as diskGroups.
        service.allowConfigurations(raidLevels, arrayCount, ldCount, classes, allowed, allowedSimple);

        properties["maxLimit"] = maxLimit;
        properties["configured"] = configured;
        properties["configurable"] = configurable;
        properties["raidLevels"] = raidLevels;
        properties["diskGroups"] = classes;
        properties["settings"] = settings;
        // A list without entries is left out of the answer, not sent as an empty one.
        if (!allowed.Empty()) properties["allowedConfiguration"] = allowed;
        if (!allowedSimple.Empty()) properties["allowedSimpleConfiguration"] = allowedSimple;

        json::Object value;
        value["self"]["uri"] = prefix + servicePath;
        value["self"]["type"] = "CONFIGURATION-SERVICE";
        value["uris"]["controller"] = prefix + controllerPath;
        value["properties"] = properties;
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
