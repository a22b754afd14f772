// Localised alert texts of queued events: the per-argument-type conversion
// of raw event parameters into display texts, and the filling of a message
// template with them. The rules are data (one row per argument type, one
// row per word table and per logical-drive policy); only the few argument
// types whose texts are composed differently have code of their own.

#include "libwebplugins/core/AlertLocalization.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iterator>
#include <mutex>
#include <vector>

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/KeyValueParser.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"

namespace plugins {

namespace JC = constants::JsonConstants;

// Both shared tables start out null and are filled by the load functions below. Objects
// constructed with tables of their own do not look words up here.
utils::KeyValueParser* AlertLocalization::m_pAlertParamLoc = nullptr;
utils::KeyValueParser* AlertLocalization::m_pEventSpec = nullptr;

namespace {

// A number value handed to a word table: a table entry gives its key.
struct Word {
    // Compared for equality with the whole number, not as a bit test. The tables have gaps, so a
    // value is searched for and never used as an index.
    int value;
    const char* key;
};

const Word LD_STATES[] = {{0, "LD_STATE_OFFLINE"},
                          {1, "LD_STATE_PART_DEGRADED"},
                          {2, "LD_STATE_DEGRADED"},
                          {3, "LD_STATE_OPTIMAL"}};
// Each combination is listed in full: 0x14 is one state here, not 0x10 and 0x04 together. A number
// without a row, such as 0x12, is shown through UNKNOWN_TEXT by getPDStateLocFormat.
const Word PD_STATES[] = {{0x00, "PD_STATE_UNCONFIGURED_GOOD"},
                          {0x01, "PD_STATE_UNCONFIGURED_BAD"},
                          {0x02, "PD_STATE_HOT_SPARE"},
                          {0x04, "PD_STATE_SANITIZE"},
                          {0x10, "PD_STATE_OFFLINE"},
                          {0x11, "PD_STATE_FAILED"},
                          {0x14, "PD_STATE_REBUILD"},
                          {0x18, "PD_STATE_ONLINE"},
                          {0x20, "PD_STATE_COPYBACK"},
                          {0x40, "PD_STATE_SYSTEM"},
                          {0x80, "PD_STATE_SHIELD_UNCONFIGURED"},
                          {0x82, "PD_STATE_SHIELD_HOT_SPARE"},
                          {0x90, "PD_STATE_SHIELD_CONFIGURED"}};
const Word POWER_STATES[] = {{0, "POWER_STATE_ACTIVE"}, {1, "POWER_STATE_STOP"}, {255, "POWER_STATE_TRANSITIONING"}};
const Word DEVICE_TYPES[] = {{0, "DEV_DISK_TEXT"},
                             {1, "DEV_TAPE_TEXT"},
                             {5, "DEV_CDROM_TEXT"},
                             {13, "DEV_ENCLOSURE_TEXT"}};
const Word KEY_TYPES[] = {{0, "UNLOCKED"}, {1, "NEW_KEY"}, {2, "RE_KEY"}};
const Word CONTROLLER_MODES[] = {
    {0, "UNDEFINED"}, {1, "RAID_PERSONALITY"}, {2, "HBA_PERSONALITY"}, {4, "SDS_PERSONALITY"}, {8, "JBOD_PERSONALITY"}};
const Word AUTO_CONFIG_OPTIONS[] = {{0, "USER_CONFIGURABLE"}, {1, "SINGLE_SSC_R0"}, {2, "SINGLE_NONSSC_R0"},
                                    {3, "SSC_NONSSC_R0"},     {4, "R0_ALL_PDS"},    {5, "EPD"},
                                    {6, "EPD_PASSTHROUGH"}};

// The array's length is deduced from the argument, so a table can grow without a count to
// maintain. Null means that no row matches; each caller picks its own fallback, either an empty
// text or UNKNOWN_TEXT.
template <std::size_t N>
const char* findWord(const Word (&table)[N], int value)
{
    for (const Word& word : table)
        if (word.value == value) return word.key;
    return nullptr;
}

// One policy of a logical drive: the bits compared, the label and the
// words of the masked values.
struct Policy {
    // Lets several policies share one packed number: each check looks only at its own bits and
    // ignores changes in the others.
    int mask;  // 0: the whole value
    const char* label;
    // Listed by masked value, so a row with a bit outside the mask could never match. A masked
    // value without a row, such as 0x08 under the read mask 0x0C, leaves the label with no word
    // after it.
    std::vector<Word> words;
};

const Word READ_WORDS[] = {{0x00, "NO_READ_AHEAD"}, {0x04, "READ_AHEAD"}, {0x0C, "READ_AHEAD"}};
const Word IO_WORDS[] = {{0x00, "DIRECT_IO"}, {0x60, "CACHED_IO"}};

const Policy DEFAULT_READ{0x0C, "DEFAULT_READ_POLICY", {std::begin(READ_WORDS), std::end(READ_WORDS)}};
// The mask covers two separate bits, 0x01 and 0x10, so all four combinations have a row.
// CURRENT_WRITE masks with 0x01 alone, and a change of bit 0x10 in the current policy is therefore
// not reported.
const Policy DEFAULT_WRITE{
    0x11,
    "DEFAULT_WRITE_POLICY",
    {{0x00, "WRITE_THROUGH"}, {0x01, "WRITE_BACK"}, {0x10, "WRITE_BACK_BAD_BBU"}, {0x11, "WRITE_BACK_BAD_BBU"}}};
const Policy DEFAULT_IO{0x60, "DEFAULT_IO_POLICY", {std::begin(IO_WORDS), std::end(IO_WORDS)}};
const Policy CURRENT_READ{0x0C, "CURRENT_READ_POLICY", {std::begin(READ_WORDS), std::end(READ_WORDS)}};
const Policy CURRENT_WRITE{0x01, "CURRENT_WRITE_POLICY", {{0x00, "WRITE_THROUGH"}, {0x01, "WRITE_BACK"}}};
const Policy CURRENT_IO{0x60, "CURRENT_IO_POLICY", {std::begin(IO_WORDS), std::end(IO_WORDS)}};
const Policy ACCESS{0,
                    "ACCESS_POLICY",
                    {{0, "READ_WRITE"}, {2, "READ_ONLY"}, {3, "BLOCKED"}, {14, "TRANSPORT_READY"}, {15, "HIDDEN"}}};
const Policy DISK_CACHE{0, "DISK_CACHE_POLICY", {{0, "UNCHANGED"}, {1, "ENABLE"}, {2, "DISABLE"}}};
// The number compared is the NO_BGI member, a negated switch, so 0 reads as ENABLED.
// AUTO_DELETE_PIT is turned round in the same way, while AUTO_SNAPSHOT reads 1 as ENABLED.
const Policy BGI{0, "BGI", {{0, "ENABLED"}, {1, "DISABLED"}}};
const Policy AUTO_SNAPSHOT{0, "AUTO_SNAP_SHOT", {{0, "DISABLED"}, {1, "ENABLED"}}};
const Policy AUTO_DELETE_PIT{0, "AUTO_DELETE_OLD_PIT", {{0, "ENABLED"}, {1, "DISABLED"}}};
const Policy ACCESS_STATE{0, "VD_ACCESS_STATE", {{0, "SHARED"}, {1, "EXCLUSIVE"}}};

// One signature for all the checks lets logicalDriveChanges call them from a table. The table
// stands outside the class and takes their addresses, so the checks have to be public.
typedef void (AlertLocalization::*PolicyCheck)(int, int, std::stringstream&, std::stringstream&);

// The logical-drive properties compared, in the order their changes are
// written.
struct PropertyChecks {
    const char* member;
    std::vector<PolicyCheck> checks;
};
// A packed cache policy needs one check for each group of bits. If the default cache policy goes
// from 0x04 to 0x65, the read bits stay 0x04 and are not mentioned, the write bits go from 0x00 to
// 0x01 and the IO bits from 0x00 to 0x60, so two changes are written.
const PropertyChecks PROPERTY_CHECKS[] = {
    {JC::DEFAULT_CACHE_POLICY,
     {&AlertLocalization::checkDefaultReadCachePolicy, &AlertLocalization::checkDefaultWriteCachePolicy,
      &AlertLocalization::checkDefaultIoCachePolicy}},
    {JC::ACCESS_POLICY, {&AlertLocalization::checkAccessPolicy}},
    {JC::DISK_CACHE_POLICY, {&AlertLocalization::checkDiskCachePolicy}},
    {JC::CURRENT_CACHE_POLICY,
     {&AlertLocalization::checkCurrentReadCachePolicy, &AlertLocalization::checkCurrentWriteCachePolicy,
      &AlertLocalization::checkCurrentIoCachePolicy}},
    {JC::NO_BGI, {&AlertLocalization::checkBgi}},
    {JC::AUTOSNAPSHOT, {&AlertLocalization::checkAutoSnapshot}},
    {JC::DSBL_AUTO_DEL_OLDST_PIT, {&AlertLocalization::checkDisableAutoDeleteOldestPIT}},
    {JC::EXCL_ACCESS, {&AlertLocalization::checkHAVDPolicy}},
    {JC::SCSI_UNMAP, {&AlertLocalization::checkscsiUnmapEnabled}},
};

// How one display text is made from one raw parameter.
enum class Piece {
    TEXT,      // the text as it is
    // Made by numberText, which writes whole values with all their digits.
    NUMBER,    // a number as a stream writes a double
    LD_STATE,  // a number through a word table ...
    PD_STATE,
    POWER_STATE,
    DEVICE_TYPE,
    KEY_TYPE,
    MODE,
    AUTO_CONFIG,
    SENSE,  // a 1-based sense description number, "N/A" below 1
    DATE,   // a date object
};

// The order of the takes is the order of the display texts, and index says which raw element each
// one reads. The two may differ: QX_EVT_ARGS_KEYINFO shows element 1 before element 0.
struct Take {
    Piece piece;
    int index;
    // Tests for an exact length even where the rule accepts longer lists. QX_EVT_ARGS_CDB_SENSE
    // shows element 3 when there are exactly 4 elements; with 3 or with 5 it shows only the first
    // three.
    int onlyWithCount;  // 0: always; else only when the list has this many elements
};

// One argument type: the element count it needs and the texts it makes.
struct ArgumentRule {
    int type;
    // Used only in the log line about a wrong element count; rules are found by type.
    const char* name;
    int count;
    // When false, the list must have exactly count elements. When true, longer lists pass as well,
    // and elements that no take names are ignored.
    bool orMore;
    std::vector<Take> takes;
};

constexpr Piece T = Piece::TEXT;
constexpr Piece N = Piece::NUMBER;

// Rules for the older generation's types. The types with code of their own (0, 10, 21, 29, 43 and
// 55) are dealt with before this table is searched. A type with no row, such as 42, is logged and
// yields no texts. Each index used must lie below the count required, or be tied to a length
// through onlyWithCount, because reading past the list throws.
const ArgumentRule ARGUMENT_RULES[] = {
    {1, "QX_EVT_ARGS_CDB_SENSE", 3, true, {{T, 0, 0}, {Piece::SENSE, 1, 0}, {T, 2, 0}, {T, 3, 4}}},
    {2, "QX_EVT_ARGS_LD", 1, false, {{T, 0, 0}}},
    {3, "QX_EVT_ARGS_LD_COUNT", 2, false, {{N, 0, 0}, {N, 1, 0}}},
    {4, "QX_EVT_ARGS_LD_LBA", 2, false, {{N, 0, 0}, {T, 1, 0}}},
    {5, "QX_EVT_ARGS_LD_OWNER", 3, false, {{N, 0, 0}, {N, 1, 0}, {N, 2, 0}}},
    {6, "QX_EVT_ARGS_LD_LBA_PD_LBA", 4, false, {{N, 0, 0}, {T, 1, 0}, {T, 2, 0}, {T, 3, 0}}},
    {7, "QX_EVT_ARGS_LD_PROG", 3, false, {{N, 0, 0}, {N, 1, 0}, {N, 2, 0}}},
    {8, "QX_EVT_ARGS_LD_STATE", 3, false, {{N, 0, 0}, {Piece::LD_STATE, 1, 0}, {Piece::LD_STATE, 2, 0}}},
    {9, "QX_EVT_ARGS_LD_STRIP", 2, false, {{N, 0, 0}, {T, 1, 0}}},
    {11, "QX_EVT_ARGS_PD_ERR", 3, true, {{T, 0, 0}, {N, 1, 0}, {T, 2, 0}}},
    {12, "QX_EVT_ARGS_PD_LBA", 2, false, {{T, 0, 0}, {T, 1, 0}}},
    {13, "QX_EVT_ARGS_PD_LBA_LD", 3, false, {{T, 0, 0}, {T, 1, 0}, {N, 2, 0}}},
    {14, "QX_EVT_ARGS_PD_PROG", 3, true, {{T, 0, 0}, {N, 1, 0}, {N, 2, 0}}},
    {15, "QX_EVT_ARGS_PD_STATE", 3, false, {{T, 0, 0}, {Piece::PD_STATE, 1, 0}, {Piece::PD_STATE, 2, 0}}},
    {16, "QX_EVT_ARGS_PCI", 4, false, {{T, 0, 0}, {T, 1, 0}, {T, 2, 0}, {T, 3, 0}}},
    {17, "QX_EVT_ARGS_RATE", 1, false, {{N, 0, 0}}},
    {18, "QX_EVT_ARGS_STR", 1, false, {{T, 0, 0}}},
    {19, "QX_EVT_ARGS_TIME", 2, false, {{T, 0, 0}, {N, 1, 0}}},
    {20, "QX_EVT_ARGS_ECC", 3, false, {{N, 0, 0}, {N, 1, 0}, {T, 2, 0}}},
    {22, "QX_EVT_ARGS_PD_SPARE", 1, false, {{T, 0, 0}}},
    {23, "QX_EVT_ARGS_PD_INDEX", 2, false, {{T, 0, 0}, {N, 1, 0}}},
    {24, "QX_EVT_ARGS_DIAG_PASS", 2, false, {{T, 0, 0}, {N, 1, 0}}},
    {25, "QX_EVT_ARGS_DIAG_FAIL", 5, false, {{T, 0, 0}, {N, 1, 0}, {N, 2, 0}, {N, 3, 0}, {N, 4, 0}}},
    {26, "QX_EVT_ARGS_PD_LBA_LBA", 3, false, {{T, 0, 0}, {T, 1, 0}, {T, 2, 0}}},
    {27, "QX_EVT_ARGS_PORT_PHY", 2, false, {{N, 0, 0}, {N, 1, 0}}},
    {28, "QX_EVT_ARGS_PD_MISSING", 3, false, {{T, 0, 0}, {N, 1, 0}, {N, 2, 0}}},
    {30, "QX_EVT_ARGS_BITMAP", 1, false, {{T, 0, 0}}},
    {31, "QX_EVT_ARGS_CONNECTOR", 1, false, {{T, 0, 0}}},
    {32, "QX_EVT_ARGS_PD_PD", 2, false, {{T, 0, 0}, {T, 1, 0}}},
    {33, "QX_EVT_ARGS_PD_FRU", 2, false, {{T, 0, 0}, {T, 1, 0}}},
    {34, "QX_EVT_ARGS_PD_PATHINFO", 2, true, {{T, 0, 0}, {N, 1, 0}, {T, 2, 3}}},
    {35, "QX_EVT_ARGS_PD_POWER_STATE", 3, false, {{T, 0, 0}, {Piece::POWER_STATE, 1, 0}, {Piece::POWER_STATE, 2, 0}}},
    {36, "QX_EVT_ARGS_GENERIC", 1, false, {{T, 0, 0}}},
    {37, "QX_EVT_ARGS_KEYINFO", 3, false, {{T, 1, 0}, {Piece::KEY_TYPE, 0, 0}, {N, 2, 0}}},
    {38, "QX_EVT_ARGS_LD_LD", 2, false, {{N, 0, 0}, {N, 1, 0}}},
    {39, "QX_EVT_ARGS_LD_PIT", 2, false, {{N, 0, 0}, {Piece::DATE, 1, 0}}},
    {40, "QX_EVT_ARGS_LD_VIEW", 3, false, {{N, 0, 0}, {Piece::DATE, 1, 0}, {Piece::DATE, 2, 0}}},
    {41, "QX_EVT_ARGS_LD_SNAP_PROG", 3, false, {{N, 0, 0}, {Piece::DATE, 1, 0}, {T, 2, 0}}},
    {44, "QX_EVT_ARGS_PD_TEMP", 2, false, {{T, 0, 0}, {N, 1, 0}}},
    {45, "QX_EVT_ARGS_PD_LIFE", 4, false, {{T, 0, 0}, {N, 1, 0}, {N, 2, 0}, {N, 3, 0}}},
    {46, "QX_EVT_ARGS_MODE", 1, false, {{Piece::MODE, 0, 0}}},
    {51, "QX_EVT_ARGS_PD_DEGRADED_MEDIA", 6, false, {{T, 0, 0}, {T, 1, 0}, {T, 2, 0}, {T, 3, 0}, {T, 4, 0}, {N, 5, 0}}},
    {52,
     "QX_EVT_ARGS_BBU_SCAP_INFO",
     9,
     false,
     {{T, 0, 0}, {T, 1, 0}, {T, 2, 0}, {T, 3, 0}, {T, 4, 0}, {T, 5, 0}, {T, 6, 0}, {T, 7, 0}, {T, 8, 0}}},
    {53,
     "QX_EVT_ARGS_PD_INQ",
     6,
     false,
     {{Piece::DEVICE_TYPE, 0, 0}, {T, 1, 0}, {T, 2, 0}, {T, 3, 0}, {T, 4, 0}, {T, 5, 0}}},
    {54, "QX_EVT_ARGS_AUTO_CFG_OPTION", 1, false, {{Piece::AUTO_CONFIG, 0, 0}}},
    {56, "QX_EVT_ARGS_CTRL_FRU_STATE", 2, false, {{T, 0, 0}, {T, 1, 0}}},
    {57, "QX_EVT_ARGS_PD_ERROR_STATS", 4, false, {{T, 0, 0}, {N, 1, 0}, {N, 2, 0}, {T, 3, 0}}},
    {58, "QX_EVT_ARGS_ENCLID_SLOTID", 2, false, {{T, 0, 0}, {T, 1, 0}}},
};

// What the Gen8 event decoder makes of each of its argument types: the
// parameters are the message's values already (drive places, numbers,
// hexadecimal texts), so the rule is only how many a type brings, from
// `fewest` to `most`. A list of another length was not made by that type.
struct Gen8ArgumentRule {
    int type;
    std::size_t fewest;
    // Inclusive, like fewest: type 35 takes 2 or 3 parameters, and most types have both ends
    // equal.
    std::size_t most;
};

// The same number can mean something else than in ARGUMENT_RULES: type 2 there is a logical drive,
// and type 42 has a row only here. Type 0 accepts an empty list alone, so parameters sent with it
// are logged as a wrong count.
const Gen8ArgumentRule GEN8_ARGUMENT_RULES[] = {
    {0, 0, 0},  {1, 1, 1},  {2, 1, 1},  {3, 1, 1},  {4, 1, 1},  {16, 6, 6}, {17, 1, 1}, {18, 1, 1}, {19, 2, 2},
    {20, 2, 2}, {21, 2, 2}, {22, 5, 5}, {23, 4, 4}, {24, 3, 3}, {25, 3, 3}, {26, 5, 5}, {27, 3, 3}, {28, 3, 3},
    {29, 1, 1}, {30, 1, 1}, {31, 1, 1}, {32, 3, 3}, {33, 3, 3}, {34, 3, 3}, {35, 2, 3}, {36, 2, 2}, {37, 3, 3},
    {38, 3, 3}, {39, 3, 3}, {40, 5, 5}, {41, 2, 2}, {42, 1, 1}, {43, 2, 2}, {44, 2, 2}, {45, 2, 2}, {46, 3, 3},
    {47, 2, 2}, {48, 2, 2}, {49, 4, 4}, {50, 3, 3}, {51, 4, 4}, {52, 3, 3}, {53, 2, 2}, {54, 5, 5}, {55, 3, 3},
    {56, 2, 2}, {57, 2, 2}, {59, 2, 2}, {60, 3, 3}, {61, 2, 2}, {62, 1, 1}, {63, 1, 1}, {64, 2, 2}, {71, 2, 2},
};

// The result points into the constant table, so it stays valid and nobody frees it. Null means the
// type has no row, as with 58.
const Gen8ArgumentRule* gen8Rule(int argType)
{
    for (const Gen8ArgumentRule& rule : GEN8_ARGUMENT_RULES)
        if (rule.type == argType) return &rule;
    return nullptr;
}

const int ARGS_NONE = 0;
const int ARGS_PD = 10;
const int ARGS_LD_PROP = 21;
const int ARGS_PD_ADDRESS = 29;
const int ARGS_LD_PROP_PS = 43;
// Gives no texts and, unlike an unknown type, no log line either.
const int ARGS_RESERVED = 55;
// This type and ARGS_PD_ERROR_STATS do have rows in ARGUMENT_RULES; they are named here only
// because their wrong-count log lines are worded differently.
const int ARGS_CDB_SENSE = 1;
const int ARGS_PD_ERROR_STATS = 57;

// Type ids up to this one are controller events, which show the
// controller's number first.
const int LAST_CONTROLLER_EVENT_TYPE = 20000;

// The JSON library's read-only access: a missing position or another kind
// throws, which ends the conversion of the event.
const std::string& textAt(const json::Array& list, int i)
{
    return static_cast<const json::String&>(list[static_cast<std::size_t>(i)]).Value();
}

double numberAt(const json::Array& list, int i)
{
    return static_cast<const json::Number&>(list[static_cast<std::size_t>(i)]).Value();
}

// Drops the fraction towards zero, so 2.9 becomes 2 and -0.5 becomes 0. The value has to fit an
// int.
int truncated(double value) { return static_cast<int>(value); }

// A member read with the library's writable access: absent reads as 0.
int memberNumber(json::Object& object, const char* name)
{
    return truncated(static_cast<json::Number&>(object[name]).Value());
}

// A member read without creating it: absent or not a number reads as 0.
int numberOrZero(const json::Object& object, const char* name)
{
    auto found = object.Find(name);
    if (found == object.End() || !found->element.is<json::Number>()) return 0;
    return truncated(static_cast<const json::Number&>(found->element).Value());
}

void removeMember(json::Object& object, const char* name)
{
    // Erase takes a position, so the name is searched for first; an absent member is simply left
    // alone.
    auto found = object.Find(name);
    if (found != object.End()) object.Erase(found);
}

std::string prefixed(const char* prefix, const char* text) { return std::string(prefix) + text; }

}  // namespace

// A fraction keeps the stream's usual form, so 2.5 stays 2.5. Infinity and NaN fail the isfinite
// test and also go to the plain branch. Negative zero equals 0 and is replaced by 0.0, since it
// would otherwise be printed as -0.
std::string AlertLocalization::numberText(double value)
{
    std::ostringstream out;
    // Ids, counts, temperatures and 64-bit values are whole: the stream's
    // six significant digits would round 4294967295 to 4.29497e+09.
    if (std::isfinite(value) && value == std::trunc(value))
        out << std::fixed << std::setprecision(0) << (value == 0 ? 0.0 : value);
    else
        out << value;
    return out.str();
}

// The values are matched to the members of AlertTextOptions by position, so a reordered or
// inserted member changes the meaning of both presets.
AlertTextOptions AlertTextOptions::localisation() { return {"AlertLoc", true, true, true, false}; }

// All four switches are the opposite of those in localisation(), so the two presets take different
// branches wherever an option is tested.
AlertTextOptions AlertTextOptions::description() { return {"AlertDPl", false, false, false, true}; }

AlertLocalization::AlertLocalization() : m_options(AlertTextOptions::localisation())
{
    utils::formatted_log_t(EVERYTHING, "AlertLocalization");
}

// The pointers are stored and the tables are not copied, and the destructor does not delete them:
// the caller must keep both tables alive as long as this object. Either may be null; words then
// appear as their keys, and the event code stands in for the template.
AlertLocalization::AlertLocalization(const AlertTextOptions& options, const utils::KeyValueParser* paramTable,
                                     const utils::KeyValueParser* specTable)
    : m_options(options), m_ownTables(true), m_paramTable(paramTable), m_specTable(specTable)
{
}

// The shared tables outlive every object and are released only by the two unload functions.
AlertLocalization::~AlertLocalization()
{
    if (!m_ownTables) utils::formatted_log_t(FUNCTION_ENTRY, "~AlertLocalization");
}

const utils::KeyValueParser* AlertLocalization::paramTable() const
{
    // The choice depends on how the object was built, not on whether a pointer is null. An object
    // that was given a null table does not fall back to the shared one.
    return m_ownTables ? m_paramTable : m_pAlertParamLoc;
}

const utils::KeyValueParser* AlertLocalization::specTable() const { return m_ownTables ? m_specTable : m_pEventSpec; }

// With no table loaded the key itself becomes the text, so LD_STATE_OPTIMAL would be shown as it
// stands instead of failing the event.
std::string AlertLocalization::paramText(const std::string& key) const
{
    const utils::KeyValueParser* table = paramTable();
    return table == nullptr ? key : table->get_resource_key_value(key);
}

void AlertLocalization::typeLog(int argType) const
{
    // The prefixed string is a temporary that lives to the end of the full statement, so its
    // character pointer is still valid while the argument is fed in.
    utils::formatted_log_t(CRITICAL,
                           prefixed(m_options.logPrefix, ":ParamLoc - Invalid event argument type %1%").c_str()) %
        argType;
}

void AlertLocalization::countLog(const char* name, std::size_t count) const
{
    // The name becomes part of the format string, so it must not contain a percent sign; the count
    // is the only argument.
    const std::string text =
        prefixed(m_options.logPrefix, ":ParamLoc - Invalid parameter count %1% received - ") + name;
    utils::formatted_log_t(CRITICAL, text.c_str()) % count;
}

namespace {

// The shared tables are loaded by whichever answer needs them first; two
// answers at once must not both load them.
std::recursive_mutex& sharedTablesGuard()
{
    // Recursive because convertLocalizedEventArray holds it while calling the load functions,
    // which lock it again; a plain mutex would block the thread on itself. Being local, it is
    // created on first use, whichever thread comes first.
    static std::recursive_mutex guard;
    return guard;
}

// Reads a table once; a table that cannot be made stays null and is tried
// again on the next call.
void loadTable(utils::KeyValueParser*& table, const std::string& path, const char* nameLog, const char* failureLog)
{
    // The table is passed as a reference to the pointer, so the assignment below sets the shared
    // member itself.
    if (table != nullptr) return;
    try {
        utils::formatted_log_t(DEBUG, nameLog) % path;
        // If the constructor throws, the assignment does not take place and the pointer stays
        // null. The exception ends here with a log line, and lookups carry on with bare keys or
        // event codes.
        table = new utils::KeyValueParser(path, utils::KeyValueParser::getDefaultKeyValueSeperator());
    } catch (const std::exception&) {
        utils::formatted_log_t(CRITICAL, failureLog);
    }
}

}  // namespace

// The language only matters for the load that succeeds first. Later calls return at once, even for
// another language, until unloadAlertParamLoc has cleared the table.
void AlertLocalization::loadAlertParamLoc(std::string language)
{
    utils::formatted_log_t(EVERYTHING, "loadAlertParamLoc");
    const std::lock_guard<std::recursive_mutex> hold(sharedTablesGuard());
    if (m_pAlertParamLoc != nullptr) return;
    loadTable(m_pAlertParamLoc, launcher::Preferences::get_instance()->get_alert_param_loc(language),
              "AlertLocPl:ldAlertParam - alert param file name:  %1%", "Problem in loading alert specification");
}

// Works like loadAlertParamLoc, for the table that maps an event code to its message template. The
// language is fixed by the first successful load here too.
void AlertLocalization::loadEventSpecificationLoc(std::string language)
{
    utils::formatted_log_t(EVERYTHING, "loadEventSpecificationLoc");
    const std::lock_guard<std::recursive_mutex> hold(sharedTablesGuard());
    if (m_pEventSpec != nullptr) return;
    loadTable(m_pEventSpec, launcher::Preferences::get_instance()->get_event_spec_loc(language),
              "AlertLocPl:ldEvtSpec - Event Spec file name:  %1%",
              "AlertLocPl:ldEvtSpec - Problem in loading Event Spec file");
}

// Clearing the pointer is what lets the next load read a file again, possibly in another language.
// Call this when no conversion is still using the table, because paramTable() hands out the bare
// pointer.
void AlertLocalization::unloadAlertParamLoc()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "unloadAlertParamLoc");
    const std::lock_guard<std::recursive_mutex> hold(sharedTablesGuard());
    delete m_pAlertParamLoc;
    m_pAlertParamLoc = nullptr;
}

void AlertLocalization::unloadEventSpecificationLoc()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "unloadEventSpecificationLoc");
    const std::lock_guard<std::recursive_mutex> hold(sharedTablesGuard());
    delete m_pEventSpec;
    m_pEventSpec = nullptr;
}

// Rewrites each event in place: a new message is made from the event's type and raw parameters,
// and the raw parameters give way to display texts. The array keeps its length and order. Events
// are independent of one another, so one that cannot be converted does not stop the rest.
void AlertLocalization::convertLocalizedEventArray(std::string language, json::Array& events)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "convertLocalizedEventArray");
    {
        // Held only while the tables are loaded, so answers on several threads can convert their
        // events at the same time.
        const std::lock_guard<std::recursive_mutex> hold(sharedTablesGuard());
        if (m_pAlertParamLoc == nullptr) {
            loadAlertParamLoc(language);
            loadEventSpecificationLoc(language);
        }
    }
    const std::size_t count = events.Size();
    for (std::size_t i = 0; i < count; ++i) {
        // One try block per event: an exception leaves that entry as it arrived, and the loop goes
        // on to the next.
        try {
            // Read-only access first: an entry of another shape stays as it was.
            const json::Array& readOnly = events;
            const json::Object& original = static_cast<const json::Object&>(
                static_cast<const json::Object&>(readOnly[i])[JC::TOVRIN_EVENT])[JC::PROPERTIES];
            // All edits go to this copy, which is written back as the last step. A conversion that
            // throws halfway therefore leaves no half-changed event behind.
            json::Object properties = original;
            // Decides where the message comes from. With 0 or no number the old message is dropped
            // and built again below. With another value the message stays as it came, no texts are
            // made, and the parameter list ends up with at most the controller's number.
            const int epd = numberOrZero(original, JC::EPD);
            if (epd == 0) removeMember(properties, JC::MESSAGE);
            const int controllerId = numberOrZero(original, JC::CONTROLLER_ID);
            const int typeId = numberOrZero(original, JC::TYPE_ID);
            const int argType = numberOrZero(original, JC::ARG_TYPE);
            auto listed = original.Find(JC::PARAMETERS);
            // A missing member, or one that is not an array, counts as an empty list; an argument
            // type that needs parameters then logs a wrong count.
            json::Array raw = listed != original.End() && listed->element.is<json::Array>()
                                  ? static_cast<const json::Array&>(listed->element)
                                  : json::Array();
            const int slotNumber = numberOrZero(original, JC::SLOT_NUMBER);
            auto generation = original.Find(JC::GENERATION);
            // Only the text "8" selects the Gen8 rules. A number 8, another text or a missing
            // member all mean the older generation.
            const EventGeneration made = generation != original.End() && generation->element.is<json::String>() &&
                                                 static_cast<const json::String&>(generation->element).Value() == "8"
                                             ? EventGeneration::GEN8
                                             : EventGeneration::OLDER;

            json::Array texts;
            if (epd == 0)
                properties[JC::MESSAGE] = createGenericAlertString(slotNumber, typeId, argType, raw, texts, made);

            json::Array shown;
            // The limit itself is included: type 20000 shows the controller's number and 20001
            // does not. For controller 0 and one text "A", the list becomes "0", "A".
            if (typeId <= LAST_CONTROLLER_EVENT_TYPE) shown.Insert(std::to_string(controllerId));
            for (const auto& text : texts) shown.Insert(text);
            removeMember(properties, JC::PARAMETERS);
            properties[JC::PARAMETERS] = shown;
            // Writable access is used only now, when everything has been computed and the
            // read-only pass has shown that the entry has the expected shape.
            static_cast<json::Object&>(static_cast<json::Object&>(events[i])[JC::TOVRIN_EVENT])[JC::PROPERTIES] =
                properties;
        } catch (const std::exception&) {
        }
    }
}

// Converts the parameters, then fills the template of the event code with them. Placeholder {0}
// stands for templateNumber, and the texts start at {1}: number 3 with texts "A" and "B" turns
// "Slot {0}: {1}" into "Slot 3: A". The display texts are also appended to texts for the caller.
std::string AlertLocalization::createGenericAlertString(int templateNumber, int eventCode, int argType,
                                                        json::Array& rawParameters, json::Array& texts,
                                                        EventGeneration generation)
{
    utils::formatted_log_t(m_options.builderLogs ? EVERYTHING : FUNCTION_ENTRY, "createGenericAlertString");
    std::string message;
    const std::string code = std::to_string(eventCode);
    std::vector<std::string> values{std::to_string(templateNumber)};
    if (!m_options.guardWholeMessage) {
        // The builders' form guards the conversion alone: a failed one gives
        // no message and leaves the caller's list as it was.
        try {
            // Filled apart from the caller's list and appended only once the whole conversion has
            // succeeded.
            json::Array converted;
            convertParamsToLocalization(argType, rawParameters, converted, generation);
            for (auto& element : converted) {
                // An element that is not a text still takes up a place, as an empty value, so the
                // numbers of the later placeholders keep their meaning.
                const std::string text =
                    element.is<json::String>() ? static_cast<const json::String&>(element).Value() : std::string();
                values.push_back(text);
            }
            for (auto& element : converted) texts.Insert(element);
        } catch (const std::exception&) {
            utils::formatted_log_t(CRITICAL, "AlertDPl:Generic - Exception while localize the paream for event: %1%") %
                code;
            return std::string();
        }
    }
    // An exception in here is logged and not passed on. If the conversion was what failed, the
    // message is still empty and texts has not been touched.
    try {
        if (m_options.guardWholeMessage) {
            json::Array converted;
            convertParamsToLocalization(argType, rawParameters, converted, generation);
            for (auto& element : converted) {
                std::string text =
                    element.is<json::String>() ? static_cast<const json::String&>(element).Value() : std::string();
                // Stored before the upper-casing, so the message keeps the original letters while
                // the caller's list gets capitals.
                values.push_back(text);
                if (m_options.upperCaseTexts) utils::StringHelper::to_upper(text);
                texts.Insert(text);
            }
        }

        const utils::KeyValueParser* spec = specTable();
        // Without a specification table the code itself serves as the template: event 114 gives
        // the message "114".
        const std::string pattern = spec == nullptr ? code : spec->get_resource_key_value(code, utils::KeyValueParser::MissedKey::EventCode);
        message = pattern;
        std::vector<std::string> names;
        // Placeholder names are collected from the untouched template before any value is put in,
        // so a brace inside a value adds no name to the list. If a closing brace is missing, the
        // name runs to the end of the template.
        for (std::size_t open = pattern.find('{'); open != std::string::npos; open = pattern.find('{', open + 1)) {
            const std::size_t close = pattern.find('}', open + 1);
            names.push_back(close == std::string::npos ? pattern.substr(open + 1)
                                                       : pattern.substr(open + 1, close - open - 1));
        }
        // Only a warning, and the filling goes on. The first count includes repeated placeholders,
        // and the second includes the template number at position 0.
        if (values.size() < names.size())
            utils::formatted_log_t(WARNING, prefixed(m_options.logPrefix,
                                                     ":Generic - param count not matching for event %1%. "
                                                     "nFileParamCount %2% and nParamCount %3%")
                                                .c_str()) %
                code % names.size() % values.size();
        for (const std::string& name : names) {
            // atoi gives 0 for a name that is not a number, so such a placeholder receives the
            // template number. An index past the last value is filled with an empty text, so the
            // braces do not reach the reader.
            const int index = std::atoi(name.c_str());
            const std::string value =
                index >= 0 && static_cast<std::size_t>(index) < values.size() ? values[index] : "";
            message = utils::Conversion::replaceString(message, "{" + name + "}", value);
        }
        if (m_options.builderLogs)
            utils::formatted_log_t(INFO, "AlertDPl:Generic - message %1%") % message;
        else
            utils::formatted_log_t(DEBUG, "AlertLoc:Generic - Generic message %1%") % message;
    } catch (const std::exception&) {
        utils::formatted_log_t(CRITICAL,
                               "AlertLoc:Generic - Exception during createGenericAlertString of an "
                               "event: %1%") %
            code;
    }
    return message;
}

// Appends one event's display texts to texts. An unknown type or a wrong element count is logged
// and adds nothing, while an element of the wrong kind throws, possibly after some texts were
// added. That is why createGenericAlertString passes a fresh list and copies from it afterwards.
void AlertLocalization::convertParamsToLocalization(int argType, json::Array rawParameters, json::Array& texts,
                                                    EventGeneration generation)
{
    if (m_options.builderLogs) utils::formatted_log_t(EVERYTHING, "convertParamsToLocalization");
    const json::Array& raw = rawParameters;
    const std::size_t count = raw.Size();
    // The two generations number their argument types each their own way.
    if (generation == EventGeneration::GEN8) return convertGen8Params(argType, raw, texts);
    if (argType == ARGS_NONE) {
        // Depending on the option, parameters that came without an argument type are handed on
        // unconverted or dropped.
        if (m_options.passThroughNoArguments)
            for (const auto& element : raw) texts.Insert(element);
        return;
    }
    if (argType == ARGS_RESERVED) return;
    if (argType == ARGS_PD) {
        if (count == 0) return countLog("QX_EVT_ARGS_PD", count);
        // Two elements mean a device type number followed by the drive's text: 13 and "A" give the
        // word for DEV_ENCLOSURE_TEXT and then "A". With any other length only the first element
        // is used, and it must be a text.
        if (count == 2) {
            texts.Insert(getDevicetypeLocFormat(truncated(numberAt(raw, 0))));
            texts.Insert(textAt(raw, 1));
        } else {
            texts.Insert(textAt(raw, 0));
        }
        return;
    }
    if (argType == ARGS_LD_PROP || argType == ARGS_LD_PROP_PS) {
        // Needs the drive's number, its properties before and its properties after. The result
        // also has three texts, since logicalDriveChanges adds exactly two.
        if (count != 3) return countLog("QX_EVT_ARGS_LD_PROP / QX_EVT_ARGS_LD_PROP_PS", count);
        texts.Insert(numberText(numberAt(raw, 0)));
        // Copies, because the comparison reads members with writable access, which the read-only
        // list does not offer.
        json::Object before = static_cast<const json::Object&>(raw[1]);
        json::Object after = static_cast<const json::Object&>(raw[2]);
        logicalDriveChanges(before, after, texts);
        return;
    }
    if (argType == ARGS_PD_ADDRESS) {
        if (count != 5) return countLog("QX_EVT_ARGS_PD_ADDRESS", count);
        // Element 2 is used twice, as a word inside the first text and as a number in the third.
        // The list "A", "B", 255, "C", "D" becomes "A - PD:", "B", "255", "C", "D".
        const int deviceType = truncated(numberAt(raw, 2));
        texts.Insert(textAt(raw, 0) + " - " + getDevicetypeLocFormat(deviceType) + ":");
        texts.Insert(textAt(raw, 1));
        texts.Insert(std::to_string(deviceType));
        texts.Insert(textAt(raw, 3));
        texts.Insert(textAt(raw, 4));
        return;
    }

    const ArgumentRule* rule = nullptr;
    // The loop does not stop at a match, so each type must have a single row; of two, the later
    // would win.
    for (const ArgumentRule& candidate : ARGUMENT_RULES)
        if (candidate.type == argType) rule = &candidate;
    if (rule == nullptr) {
        return typeLog(argType);
    }
    const bool fits =
        rule->orMore ? count >= static_cast<std::size_t>(rule->count) : count == static_cast<std::size_t>(rule->count);
    // A list of the wrong length yields no texts at all, since its elements could not be matched
    // to their meanings. The branches differ only in how the log line is worded.
    if (!fits) {
        if (argType == ARGS_CDB_SENSE && !m_options.builderLogs)
            utils::formatted_log_t(CRITICAL, "Invalid parameter count received - QX_EVT_ARGS_CDB_SENSE");
        else if (argType == ARGS_PD_ERROR_STATS)
            utils::formatted_log_t(CRITICAL, (std::string(m_options.builderLogs ? "" : "AlertLoc:ParamLoc - ") +
                                              "Invalid parameter count %1% %1% received - "
                                              "QX_EVT_ARGS_PD_ERROR_STATS")
                                                 .c_str()) %
                count;
        else
            countLog(rule->name, count);
        return;
    }
    for (const Take& take : rule->takes) {
        if (take.onlyWithCount != 0 && count != static_cast<std::size_t>(take.onlyWithCount)) continue;
        switch (take.piece) {
        case Piece::TEXT:
            texts.Insert(textAt(raw, take.index));
            break;
        case Piece::NUMBER:
            texts.Insert(numberText(numberAt(raw, take.index)));
            break;
        case Piece::SENSE: {
            const int sense = truncated(numberAt(raw, take.index));
            // Descriptions are numbered from 1 and the number itself is the key: 1 looks up "1",
            // while 0 and negative numbers have no description.
            texts.Insert(sense < 1 ? std::string("N/A") : paramText(std::to_string(sense)));
            break;
        }
        case Piece::DATE: {
            // A copy, because getDateStandardFormat takes a writable object.
            json::Object date = static_cast<const json::Object&>(raw[take.index]);
            texts.Insert(getDateStandardFormat(date));
            break;
        }
        // The remaining pieces are all a number that is put through a word table. A new piece of
        // this sort needs a row in LOOKUPS; without one nothing is inserted, and the texts after
        // it move up one placeholder.
        default: {
            const int value = truncated(numberAt(raw, take.index));
            typedef std::string (AlertLocalization::*Lookup)(int);
            const struct {
                Piece piece;
                Lookup lookup;
            } LOOKUPS[] = {{Piece::LD_STATE, &AlertLocalization::getLDStateLocFormat},
                           {Piece::PD_STATE, &AlertLocalization::getPDStateLocFormat},
                           {Piece::POWER_STATE, &AlertLocalization::getPowerStateLocFormat},
                           {Piece::DEVICE_TYPE, &AlertLocalization::getDevicetypeLocFormat},
                           {Piece::KEY_TYPE, &AlertLocalization::getKeyTypeLocFormat},
                           {Piece::MODE, &AlertLocalization::getControllerMode},
                           {Piece::AUTO_CONFIG, &AlertLocalization::getAutoConfigOption}};
            for (const auto& entry : LOOKUPS)
                if (entry.piece == take.piece) texts.Insert((this->*entry.lookup)(value));
            break;
        }
        }
    }
}

// Answers for both questions at once: false when the type has no rule and when the count lies
// outside its range. Type 35 fits with 3 parameters and not with 4.
bool AlertLocalization::fitsGen8Arguments(int argType, std::size_t count)
{
    const Gen8ArgumentRule* rule = gen8Rule(argType);
    return rule != nullptr && count >= rule->fewest && count <= rule->most;
}

// Each raw element yields exactly one text, in the same order, so element 0 always fills
// placeholder {1}. What an element looks like decides its form; the argument type is used only to
// check the count.
void AlertLocalization::convertGen8Params(int argType, const json::Array& raw, json::Array& texts)
{
    const Gen8ArgumentRule* rule = gen8Rule(argType);
    // Looked up separately from fitsGen8Arguments, so that an unknown type and a wrong count get
    // different log lines.
    if (rule == nullptr) {
        return typeLog(argType);
    }
    if (!fitsGen8Arguments(argType, raw.Size())) {
        const std::string name = "Gen8 argument type " + std::to_string(argType);
        return countLog(name.c_str(), raw.Size());
    }
    for (const json::UnknownElement& element : raw) {
        if (element.is<json::String>()) {
            texts.Insert(static_cast<const json::String&>(element).Value());
        } else if (element.is<json::Number>()) {
            texts.Insert(numberText(static_cast<const json::Number&>(element).Value()));
        } else if (element.is<json::Object>()) {
            // A calendar time, or a logical drive's properties by name.
            json::Object object = static_cast<const json::Object&>(element);
            // The date member tells a calendar time from a set of properties, so this test has to
            // come first.
            if (object.Has(JC::DATE)) {
                texts.Insert(getDateStandardFormat(object));
                continue;
            }
            std::string text;
            // Members that are not numbers are skipped: a member "a" with 1 and a member "b" with
            // a text give "a: 1; ". An object without numbers gives an empty text.
            for (const json::Object::Member& member : object)
                if (member.element.is<json::Number>())
                    text += member.name + ": " +
                            numberText(static_cast<const json::Number&>(member.element).Value()) + "; ";
            texts.Insert(text);
        } else if (element.is<json::Array>()) {
            // Numbers are joined with commas, so 1 and 2 become "1, 2"; values of other kinds are
            // left out.
            std::string text;
            for (const json::UnknownElement& value : static_cast<const json::Array&>(element))
                if (value.is<json::Number>())
                    text += (text.empty() ? "" : ", ") +
                            numberText(static_cast<const json::Number&>(value).Value());
            texts.Insert(text);
        } else {
            // A null, a boolean or another kind gets an empty text, which keeps the later
            // parameters at their placeholders.
            texts.Insert(std::string());
        }
    }
}

// A known state ends with a semicolon and a space. An unknown one gives an empty text without
// them, unlike the drive and power states, which fall back to UNKNOWN_TEXT.
std::string AlertLocalization::getLDStateLocFormat(int value)
{
    const char* key = findWord(LD_STATES, value);
    return key == nullptr ? std::string() : paramText(key) + "; ";
}

std::string AlertLocalization::getPDStateLocFormat(int value)
{
    const char* key = findWord(PD_STATES, value);
    return paramText(key == nullptr ? "UNKNOWN_TEXT" : key);
}

// The separator is added for an unknown state too.
std::string AlertLocalization::getPowerStateLocFormat(int value)
{
    const char* key = findWord(POWER_STATES, value);
    return paramText(key == nullptr ? "UNKNOWN_TEXT" : key) + "; ";
}

std::string AlertLocalization::getDevicetypeLocFormat(int value)
{
    // A fixed abbreviation that is not looked up, so it is the same in every language.
    if (value == 255) return "PD";
    const char* key = findWord(DEVICE_TYPES, value);
    return paramText(key == nullptr ? "UNKNOWN_TEXT" : key);
}

std::string AlertLocalization::getKeyTypeLocFormat(int value)
{
    const char* key = findWord(KEY_TYPES, value);
    return paramText(key == nullptr ? "UNKNOWN_TEXT" : key);
}

// Modes are matched as whole numbers although the values are powers of two, so a combination such
// as 3 gives an empty text.
std::string AlertLocalization::getControllerMode(int value)
{
    const char* key = findWord(CONTROLLER_MODES, value);
    return key == nullptr ? std::string() : paramText(key);
}

std::string AlertLocalization::getAutoConfigOption(int value)
{
    const char* key = findWord(AUTO_CONFIG_OPTIONS, value);
    return key == nullptr ? std::string() : paramText(key);
}

// Writes day-month-year and then the time, without leading zeros: hour 7, minute 4 and second 9
// give 7:4:9. Missing parts read as 0.
std::string AlertLocalization::getDateStandardFormat(json::Object& value)
{
    json::Object& date = value[JC::DATE];
    return std::to_string(memberNumber(date, JC::DAY)) + "-" + std::to_string(memberNumber(date, JC::MONTH)) + "-" +
           std::to_string(memberNumber(date, JC::YEAR)) + " " + std::to_string(memberNumber(date, JC::HOUR)) + ":" +
           std::to_string(memberNumber(date, JC::MINUTE)) + ":" + std::to_string(memberNumber(date, JC::SECOND));
}

// Builds two parallel texts, the old values in the first and the new ones in the second, holding
// only what changed. The name comes first and the properties follow in the order of
// PROPERTY_CHECKS.
void AlertLocalization::logicalDriveChanges(json::Object& before, json::Object& after, json::Array& texts)
{
    std::stringstream first;
    std::stringstream second;
    const std::string& beforeName = static_cast<json::String&>(before[JC::NAME]).Value();
    const std::string& afterName = static_cast<json::String&>(after[JC::NAME]).Value();
    if (beforeName != afterName) {
        const std::string label = paramText("VD_NAME");
        first << label << ": " << beforeName << ";";
        second << label << ": " << afterName << ";";
    }
    for (const PropertyChecks& property : PROPERTY_CHECKS) {
        const int a = memberNumber(before, property.member);
        const int b = memberNumber(after, property.member);
        // Equal numbers need no check. Different ones go to every check of the property, and each
        // drops out again if its own bits did not change.
        if (a == b) continue;
        for (PolicyCheck check : property.checks) (this->*check)(a, b, first, second);
    }
    // Inserted even when empty, so that the before and after texts keep their placeholders in the
    // message.
    texts.Insert(first.str());
    texts.Insert(second.str());
}

namespace {

// Writes one policy's old and new word under a common label. The text lookup comes in as a
// callable, since this free function has no object to ask.
template <typename TextOf>
void policyChange(const Policy& policy, int first, int second, std::stringstream& firstText,
                  std::stringstream& secondText, const TextOf& text)
{
    if (policy.mask != 0) {
        first &= policy.mask;
        second &= policy.mask;
    }
    // Compared after masking: under CURRENT_WRITE, 0x04 and 0x0C both become 0 and nothing is
    // written, while 0x04 and 0x05 become 0 and 1 and give WRITE_THROUGH and WRITE_BACK.
    if (first == second) return;
    const std::string label = text(policy.label);
    firstText << label << ": ";
    secondText << label << ": ";
    // The label has already been written at this point, so a value with no word still shows that
    // the policy changed.
    for (const Word& word : policy.words)
        if (word.value == first) {
            firstText << text(word.key) << "; ";
            break;
        }
    for (const Word& word : policy.words)
        if (word.value == second) {
            secondText << text(word.key) << "; ";
            break;
        }
}

}  // namespace

// Produces one member function per policy, all with the signature PolicyCheck expects. The lambda
// captures this so that words come from the object's own choice of table.
#define ZALTRA_POLICY_CHECK(operation, policy)                                                     \
    void AlertLocalization::operation(int first, int second, std::stringstream& firstText,         \
                                      std::stringstream& secondText)                               \
    {                                                                                              \
        policyChange(policy, first, second, firstText, secondText,                                 \
                     [this](const std::string& key) { return paramText(key); });                 \
    }
// A new policy needs three things: its Policy constant, a line here and a place in
// PROPERTY_CHECKS, without which logicalDriveChanges would not call it.
ZALTRA_POLICY_CHECK(checkDefaultReadCachePolicy, DEFAULT_READ)
ZALTRA_POLICY_CHECK(checkDefaultWriteCachePolicy, DEFAULT_WRITE)
ZALTRA_POLICY_CHECK(checkDefaultIoCachePolicy, DEFAULT_IO)
ZALTRA_POLICY_CHECK(checkCurrentReadCachePolicy, CURRENT_READ)
ZALTRA_POLICY_CHECK(checkCurrentWriteCachePolicy, CURRENT_WRITE)
ZALTRA_POLICY_CHECK(checkCurrentIoCachePolicy, CURRENT_IO)
ZALTRA_POLICY_CHECK(checkAccessPolicy, ACCESS)
ZALTRA_POLICY_CHECK(checkDiskCachePolicy, DISK_CACHE)
ZALTRA_POLICY_CHECK(checkBgi, BGI)
ZALTRA_POLICY_CHECK(checkAutoSnapshot, AUTO_SNAPSHOT)
ZALTRA_POLICY_CHECK(checkDisableAutoDeleteOldestPIT, AUTO_DELETE_PIT)
ZALTRA_POLICY_CHECK(checkHAVDPolicy, ACCESS_STATE)
#undef ZALTRA_POLICY_CHECK

void AlertLocalization::checkscsiUnmapEnabled(int first, int second, std::stringstream& firstText,
                                              std::stringstream& secondText)
{
    if (first == second) return;
    const char* const WORDS[] = {"DISABLE", "ENABLE"};
    const std::string label = paramText("SCSI_UNMAP");
    // The value indexes WORDS, so it is tested first; a number other than 0 or 1 writes neither
    // label nor word on its side. No separator follows, which fits because this is the last check
    // in PROPERTY_CHECKS.
    if (first == 0 || first == 1) firstText << label << ": " << paramText(WORDS[first]);
    if (second == 0 || second == 1) secondText << label << ": " << paramText(WORDS[second]);
}

}  // namespace plugins
