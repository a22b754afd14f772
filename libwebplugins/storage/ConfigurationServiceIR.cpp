// The configuration service of IR3 controllers: the limits, what is
// configured, the RAID levels 0, 1, 1E and 10 with their drive-count rules,
// the drive classes of the free drives, their sub-disk groups of drives
// within a tenth of each other, the settings a new virtual drive may take
// and the layouts the free drives allow. The span matrix, the sub-disk
// groups and the smallest size are the QX service's (ConfigurationServiceQX),
// where the two agree; the drive selection and the option lists, which
// the IR controller rules otherwise, are this file's.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/FreeDrives.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"
#include "libwebplugins/storage/ControllerPluginIR.h"
#include "libwebplugins/storage/HbaInformation.h"

namespace plugins {

namespace {

typedef ControllerPluginIR::Status Status;
namespace ci = records::qx_ctrl_info;

// Answered when the in-process listing of the drives does not succeed. No command was sent on that
// path, so the answer goes out with NO_LOWER_CODE instead of a controller status.
const unsigned GET_DRIVES_FAILED = 73737;
// RAID 10 takes its limits from these two constants. Unlike levels 0, 1 and 1E, it is listed
// without asking a bit or a limit word of the controller's record.
const unsigned MAX_RAID10_DRIVES = 16;
const std::uint8_t RAID10_MINIMUM = 4;

// Walks the path one name at a time and gives null as soon as a name is missing. When a value on
// the way is not an object, at becomes null and the next name ends the walk. The last value may
// have any type, which the typed readers below check. An empty path gives null.
const json::UnknownElement* memberAt(const json::Object& object, std::initializer_list<const char*> path)
{
    const json::Object* at = &object;
    const json::UnknownElement* e = nullptr;
    for (const char* name : path) {
        if (at == nullptr || !at->Has(name)) return nullptr;
        e = &(*at)[name];
        at = e->type() == json::Type::Object ? &static_cast<const json::Object&>(*e) : nullptr;
    }
    return e;
}
// A missing member and one that is not text both read as empty, so a caller comparing with a state
// or a media name simply finds no match.
std::string textAt(const json::Object& o, std::initializer_list<const char*> path)
{
    const json::UnknownElement* e = memberAt(o, path);
    return e != nullptr && e->type() == json::Type::String ? static_cast<const json::String&>(*e).Value() : "";
}
// A missing or non-numeric member reads as 0. Callers count on that: a drive without a block size
// equals neither 512 nor 4096 and so joins no class.
double numberAt(const json::Object& o, std::initializer_list<const char*> path)
{
    const json::UnknownElement* e = memberAt(o, path);
    return e != nullptr && e->type() == json::Type::Number ? static_cast<const json::Number&>(*e).Value() : 0.0;
}
// A missing flag reads as false, so a drive that does not say it is foreign is taken as not
// foreign.
bool flagAt(const json::Object& o, std::initializer_list<const char*> path)
{
    const json::UnknownElement* e = memberAt(o, path);
    return e != nullptr && e->type() == json::Type::Boolean && static_cast<const json::Boolean&>(*e).Value();
}

// The unconfigured-good drives that are not foreign (of an answer the
// kit's rule has kept to the drives that may take data), and the count of
// the configured ones (online and spares).
void filterOutConfiguredDrives(const json::Object& list, json::Array& free, std::uint16_t& freeCount,
                               std::uint16_t& configured)
{
    // An answer without a values array leaves the list and both counts as the caller set them, so
    // they have to start empty and at 0.
    const json::UnknownElement* values = memberAt(list, {"values"});
    if (values == nullptr || values->type() != json::Type::Array) return;
    for (const json::UnknownElement& element : static_cast<const json::Array&>(*values)) {
        if (element.type() != json::Type::Object) continue;
        const json::Object& drive = element;
        const std::string state = textAt(drive, {"properties", "state"});
        // A foreign drive in this state goes into neither count: it is not offered, and it is not
        // in use by this controller's configuration either.
        if (state == "UNCONFIGURED-GOOD" && !flagAt(drive, {"properties", "isForeign"})) {
            free.Insert(drive);
            ++freeCount;
        } else if (state == "DEDICATED-HOT-SPARE" || state == "GLOBAL-HOT-SPARE" || state == "ONLINE") {
            ++configured;
        }
    }
}

// The drive classes: what the controller lets share a drive group decides
// the classes; every class is listed, also without drives.
struct DriveClass {
    // Becomes the groupName of the answer.
    const char* name;
    const char* media;      // nullptr: any
    const char* interface;  // lower case; nullptr: any
    // Compared with the drive's physicalBlockSize for equality, so a drive of any other size is in
    // no class.
    unsigned blockSize;
    // Set only for the 512B class of the fully mixed table. The 4KB class there takes drives of
    // any interface.
    bool notNvme;
};
// Used when the controller ignores both media and interface. The position in a table also decides
// the group id, so reordering rows renumbers the groups a client sees.
const DriveClass MIXED_MEDIA_AND_INTERFACES[] = {{"4KB", nullptr, nullptr, 4096, false},
                                                 {"512B", nullptr, nullptr, 512, true}};
// Used when only the media may differ within a drive group: the interface still separates the
// drives, the media is not looked at.
const DriveClass MIXED_MEDIA[] = {{"SAS-4KB", nullptr, "sas", 4096, false},
                                  {"SAS-512B", nullptr, "sas", 512, false},
                                  {"SATA-4KB", nullptr, "sata", 4096, false},
                                  {"SATA-512B", nullptr, "sata", 512, false}};
// Used when only the interface may differ within a drive group, so the classes are split by media
// and block size.
const DriveClass MIXED_INTERFACES[] = {{"HDD-4KB", "ROTATIONAL", nullptr, 4096, false},
                                       {"SSD-512B", "SSD", nullptr, 512, false},
                                       {"SSD-4KB", "SSD", nullptr, 4096, false},
                                       {"HDD-512B", "ROTATIONAL", nullptr, 512, false}};
// Used when nothing may be mixed. Media, interface and block size each have two values here, which
// gives the eight classes.
const DriveClass UNMIXED[] = {
    {"HDD-SAS-512B", "ROTATIONAL", "sas", 512, false},  {"HDD-SAS-4KB", "ROTATIONAL", "sas", 4096, false},
    {"HDD-SATA-4KB", "ROTATIONAL", "sata", 4096, false}, {"HDD-SATA-512B", "ROTATIONAL", "sata", 512, false},
    {"SSD-SAS-4KB", "SSD", "sas", 4096, false},          {"SSD-SAS-512B", "SSD", "sas", 512, false},
    {"SSD-SATA-4KB", "SSD", "sata", 4096, false},        {"SSD-SATA-512B", "SSD", "sata", 512, false},
};

// Builds one group per row of the table, by testing every free drive against that row. N comes
// from the array itself, so a table can grow without a length to keep in step. A row that takes no
// drive still yields a group with an empty physicalDevices.
template <std::size_t N>
void addClasses(const DriveClass (&classes)[N], const json::Array& drives, json::Array& groups)
{
    unsigned id = 1;
    for (const DriveClass& c : classes) {
        json::Array members;
        for (const json::UnknownElement& element : drives) {
            const json::Object& drive = element;
            std::string interface = textAt(drive, {"properties", "type", "interface"});
            // The spelling is kept before lowering, because the table's interfaces are in lower
            // case while the NVMe test below compares the name as the listing writes it.
            const std::string exact = interface;
            utils::StringHelper::to_lower(interface);
            if (c.media != nullptr && textAt(drive, {"properties", "type", "media"}) != c.media) continue;
            if (c.interface != nullptr && interface != c.interface) continue;
            if (c.notNvme && exact == "NVMe") continue;
            if (numberAt(drive, {"properties", "physicalBlockSize"}) != c.blockSize) continue;
            members.Insert(drive);
        }
        json::Object group;
        // Ids count from 1 in the order of the rows. Sub-disk groups are numbered from 10 by
        // createSubDiskgroups, above the at most eight ids given here.
        group["groupId"] = static_cast<double>(id++);
        group["groupName"] = c.name;
        group["physicalDevices"] = std::move(members);
        groups.Insert(std::move(group));
    }
}

// Turns a count of blocks into the value and unit pair the answer shows, with the unit chosen by
// the conversion.
json::Object sizeOf(std::uint64_t blocks)
{
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnits(false, 0, blocks, value, unit);
    json::Object size;
    size["value"] = value;
    size["unit"] = unit;
    return size;
}

// The option list of a RAID level over a sub-disk group of `total` drives
// of at least `smallest` blocks: up to two virtual drives, the drive
// counts each may take and the size of each.
}  // namespace

// With total 9, minimum 4 and MIRRORS_EVEN, k is 2. One virtual drive may take 4, 6 or 8 drives,
// for 2, 3 or 4 times smallest. Two virtual drives have 9 / 2 = 4 drives each, so only the count 4
// is offered. The three arrays of an option run in parallel: entry n of each describes the same
// choice.
json::Array hba::irOptionList(IrLayoutRule rule, unsigned long total, double smallest, std::uint8_t minimum)
{
    typedef IrLayoutRule Rule;
    // The minimum is a divisor just below, so 0 has to be refused before it is used. The exception
    // is turned into an answer by the route's exceptionsAnswered.
    if (minimum == 0 || total == 0)
        throw utils::PluginException(__FILE__, __LINE__,
                                     "Failed: either totalPd count or minimum required drive is equal to 0", 1);
    json::Array options;
    // The group must hold the minimum once per virtual drive. With a minimum of 2, three drives
    // allow one virtual drive and five allow two, and ten still allow two.
    const unsigned long k = std::min<unsigned long>(total / minimum, 2);
    for (unsigned long i = 0; i < k; ++i) {
        json::Object option;
        option["virtualDriveCount"] = static_cast<double>(i + 1);
        json::Array sizes, spares, counts;
        // The one place that fills the three arrays, so that they stay the same length. A spare is
        // never offered with an IR layout.
        const auto offer = [&](unsigned d, std::uint64_t blocks) {
            sizes.Insert(sizeOf(blocks));
            spares.Insert(json::Boolean(false));
            counts.Insert(json::Number(d));
        };
        // A mirror is two drives whatever the group holds, so its size is that of one drive, the
        // smallest.
        if (rule == Rule::MIRROR) {
            if (total >= minimum * (i + 1)) offer(2, static_cast<std::uint64_t>(smallest));
        } else {
            // Each of the i + 1 virtual drives may take up to its even share of the group. A
            // stripe offers every count and counts all drives as data. The mirrored rules keep
            // only even or only odd counts and halve the size: five drives of 1000 blocks give
            // 2500.
            for (std::uint8_t d = minimum; d <= total / (i + 1); ++d) {
                if (rule == Rule::STRIPE)
                    offer(d, static_cast<std::uint64_t>(d * smallest));
                else if ((d % 2 == 0) == (rule == Rule::MIRRORS_EVEN))
                    offer(d, static_cast<std::uint64_t>(d * 0.5 * smallest));
                // d is one byte, so stepping past 255 would bring it back to 0 and the loop would
                // not end for a share of 255 or more.
                if (d == 0xFF) break;
            }
        }
        if (counts.Size() != 0 || rule != Rule::MIRROR) {
            option["possibleSize"] = std::move(sizes);
            option["isSpareAllowed"] = std::move(spares);
            option["physicalDevicePerDriveGroup"] = std::move(counts);
        }
        options.Insert(std::move(option));
    }
    return options;
}

namespace {

// The word packs both limits, the fewest drives in the low four bits and the most above them. The
// word 0x104 gives minDisks 4 and maxDisks 16.
json::Object raidLevel(unsigned id, const char* text, std::uint16_t word, bool evenOnly, bool spanned,
                       bool configurable = true)
{
    json::Object level;
    level["raidId"] = static_cast<double>(id);
    level["raidLevel"] = text;
    level["displayRaidLevel"] = text;
    level["type"] = "NORMAL";
    level["minDisks"] = static_cast<double>(word & 0x0F);
    level["maxDisks"] = static_cast<double>(word >> 4);
    level["isConfigurable"] = configurable;
    level["isCarveable"] = false;
    level["isSpanned"] = spanned;
    level["isPhysicalDeviceCountEvenOnly"] = evenOnly;
    return level;
}

// A setting with a single value: the default is also the whole allowed list.
json::Object choice(const std::string& text)
{
    json::Object c;
    c["default"] = text;
    json::Array allowed;
    allowed.Insert(json::String(text));
    c["allowed"] = std::move(allowed);
    return c;
}

// Builds the one settings object an IR controller has. Its settingId 1 is what each
// allowedConfiguration entry refers to, so the two have to change together. The texts come from
// the utility's code tables, through the member-function pointer text takes.
json::Object settingsOf(ConfigurationUtility& utility)
{
    const auto text = [&](void (ConfigurationUtility::*convert)(unsigned char, std::string&), unsigned char code) {
        std::string t;
        (utility.*convert)(code, t);
        return t;
    };
    json::Object s;
    s["settingId"] = 1.0;
    json::Object stripe;
    json::Object size;
    size["value"] = 64.0;
    size["unit"] = "KB";
    stripe["default"] = size;
    json::Array stripes;
    stripes.Insert(size);
    stripe["allowed"] = std::move(stripes);
    s["stripeSize"] = std::move(stripe);
    s["initialization"] = choice(text(&ConfigurationUtility::convertNumberToInitString, 0));
    s["encryption"] = choice(text(&ConfigurationUtility::convertNumberToEncryptionString, 0));
    json::Object protection = choice(text(&ConfigurationUtility::convertNumberToProtectionString, 0));
    // Adds a second allowed value to the list choice made with one. The reference points into
    // protection, so this has to happen before protection is moved into s.
    json::Array& kinds = protection["allowed"];
    kinds.Insert(json::String(text(&ConfigurationUtility::convertNumberToProtectionString, 2)));
    s["protection"] = std::move(protection);
    s["readPolicy"] = choice(text(&ConfigurationUtility::convertNumberToReadPolicyString, 0));
    s["writePolicy"] = choice(text(&ConfigurationUtility::convertNumberToWritePolicyString, 0));
    s["ioCachePolicy"] = choice(text(&ConfigurationUtility::convertNumberToIOCachePolicyString, 0));
    s["diskCachePolicy"] = choice(text(&ConfigurationUtility::convertNumberToDiskCachePolicyString, 2));
    s["accessPolicy"] = choice(text(&ConfigurationUtility::convertNumberToAccessPolicyString, 0));
    s["emulation"] = choice("DEFAULT");
    json::Object power;
    json::Array none;
    // This policy is a list rather than a text, in its default as well as in its allowed values.
    none.Insert(json::String("NONE"));
    power["default"] = none;
    power["allowed"] = none;
    s["powerSavingPolicy"] = std::move(power);
    return s;
}

}  // namespace

// Lists the levels in the order 0, 1, 1E, 10 and collects the fewest drives of those that may be
// configured, keyed by raidId. The route loops over that map, so a level left out of it appears in
// no offered configuration. Callers that want only the list pass no map.
json::Array hba::irRaidLevels(const _QX_CTRL_INFO& info, std::uint16_t freeDrives,
                              std::map<std::uint8_t, std::uint8_t>* minimum)
{
    // The index follows the order of the record's words, not the raidId: 1E reads word 3 but is
    // answered with raidId 2.
    const auto word = [&](unsigned index) {
        return static_cast<std::uint16_t>(records::get(&info, ci::raidLevelDrives.at(index, records::u16(0, "drives"))));
    };
    std::map<std::uint8_t, std::uint8_t> fewest;
    const std::uint64_t levels = records::get(&info, ci::raidLevels);
    json::Array raidLevels;
    if (levels & 0x01) {
        raidLevels.Insert(raidLevel(0, "0", word(0), false, false));
        fewest[0] = word(0) & 0x0F;
    }
    if (levels & 0x02) {
        raidLevels.Insert(raidLevel(1, "1", word(1), true, false));
        fewest[1] = word(1) & 0x0F;
    }
    if (levels & 0x08) {
        // A new 1E is built by the firmware as mirrored pairs, a RAID 1
        // of its drives: the level is listed, neither offered to
        // configure nor in any configuration offered.
        raidLevels.Insert(
            raidLevel(2, "1E", word(3), records::get(&info, ci::supportOddEveninRAID1E) == 0, false, false));
    }
    // Packs the constants the way a limit word does: 4 | 16 << 4 is 260, which raidLevel splits
    // back into 4 and 16.
    json::Object raid10 = raidLevel(3, "10", RAID10_MINIMUM | MAX_RAID10_DRIVES << 4, true, true);
    fewest[3] = RAID10_MINIMUM;
    json::Object matrix;
    // The distribution covers only drive counts the free drives can reach. With 9 free drives it
    // has rows for 4, 6 and 8; with fewer than 4 it has none, and the member is left out below.
    ConfigurationServiceQX::populateRaid10Matrix(std::min<unsigned>(freeDrives, MAX_RAID10_DRIVES), matrix);
    json::Array distribution;
    ConfigurationServiceQX::wrapSpanMatrix(matrix, distribution);
    if (distribution.Size() != 0) raid10["physicalDeviceDistribution"] = std::move(distribution);
    raidLevels.Insert(std::move(raid10));
    if (minimum != nullptr) *minimum = fewest;
    return raidLevels;
}

json::Object hba::irSettings()
{
    ConfigurationUtility utility("IR");
    return settingsOf(utility);
}

// Mixes limits read from the controller's record with constants of the IR family. The route passes
// the result to writeCounts, and olderservice::maxLimit hands out the same object, so both judge
// by equal numbers.
json::Object hba::irMaxLimit(const _QX_CTRL_INFO& info)
{
    const auto field = [&](const records::Field& f) { return static_cast<double>(records::get(&info, f)); };
    json::Object tidewell;
    tidewell["value"] = field(ci::maxTidewellSize);
    tidewell["unit"] = "GB";
    json::Object limits;
    limits["physicalDevice"] = field(ci::maxPds);
    limits["physicalDevicesPerArray"] = 32.0;
    limits["physicalDevicesPerEnclosure"] = 64.0;
    limits["array"] = field(ci::maxArrays);
    limits["virtualDrive"] = field(ci::maxLdsPerArray);
    limits["spansPerVirtualDrive"] = field(ci::maxSpans);
    limits["enclosure"] = 32.0;
    limits["dedicatedHotSpare"] = field(ci::maxDedicatedHotSpares);
    // An assignment count makes sense only where dedicated spares exist at all, hence 0 when their
    // limit is 0.
    limits["dedicatedHotSpareAssignment"] = field(ci::maxDedicatedHotSpares) != 0 ? 16.0 : 0.0;
    // The per-group limit is passed on only when maxLdsPerArray is exactly 2; any other value
    // answers 0 here.
    limits["virtualDrivePerDriveGroup"] = field(ci::maxLdsPerArray) == 2 ? field(ci::maxLdsPerDriveGroup) : 0.0;
    limits["clusterNodes"] = field(ci::clusterNodes);
    limits["tidewellSize"] = tidewell;
    // A record that gives 0 is answered with 16.
    limits["configurablePhysicalDevice"] = field(ci::maxConfigurablePds) != 0 ? field(ci::maxConfigurablePds) : 16.0;
    limits["globalHotSpare"] = field(ci::maxGlobalHotSpares);
    return limits;
}

// Reads the controller record, the allowed options, the configuration and the drives, and only
// then builds the sections from them. A failed read returns at once, so value is filled only when
// all of them succeeded. Exceptions from the helpers, such as the one irOptionList throws, are
// answered by the wrapper.
Status ControllerPluginIR::getConfigurationService(const RestParams& params, const json::Object&,
                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ConfigurationUtility utility("IR");
        const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        ControllerAccess access(*this, params, response);
        OpenSteps steps;
        steps.listed = false;
        if (!access.open(steps)) return access.refusal();
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t id = access.controllerId();
        const std::string controllerPath = uris::controllerPath(access.serverId(), access.controllerText());

        _QX_CTRL_INFO info = {};
        int status = table.getControllerInfo(id, &info, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "CtrlPluginIR:getConfigService:getCtrlInfo:nRetValue:  %1% ");
        std::uint32_t allowed = 0;
        status = table.getConfigurationAllowedOptions(id, &allowed, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlPluginIR:getConfigService:getConfigAllowedOptions:nRetValue:  %1% ");
        ConfigurationBuffer config(table);
        status = config.readCurrent(id, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlPluginIR:getConfigService:getConfigData:nRetValue:  %1% ");
        const records::ConfigDataView view = config.view();
        const unsigned maxLds = unsigned(records::get(&info, ci::maxLdsPerArray));
        // The ids run from 0 below maxLds, less those the current virtual drives hold.
        json::Array freeIds = ConfigurationServiceQX::availableTargetIds(utility, view, maxLds);

        json::Object limits = hba::irMaxLimit(info);
        // Copied out because both configured and configurable repeat it, and limits is moved into
        // the answer at the end.
        const json::Object tidewell = answerMembers::object(limits, {"tidewellSize"});

        json::Object drives;
        if (inprocess::get(*this, controllerPath + "/physicalDevices", drives, true) !=
            http::HTTPCommand::HTTP_SUCCESS_OK)
            return answers::commandFailure(response, GET_DRIVES_FAILED, int(answers::NO_LOWER_CODE),
                                           access.requestUri());
        // The service offers no drive a creation refuses.
        const char* failedRead = "";
        // Takes drives out of the listing before anything counts them, so freeCount, the classes
        // and the layouts all rest on the same set. On failure failedRead names the log text of
        // the read that failed.
        status = freedrives::keepDrivesThatTakeData(
            access, drives,
            {"CtrlPluginIR:getConfigService:getPDList:nRetValue:  %1% ",
             "CtrlPluginIR:getConfigService:getPDInfo:nRetValue:  %1% "},
            failedRead);
        if (status != 0) return access.commandFailed(status, failedRead);
        json::Array free;
        std::uint16_t freeCount = 0, configuredCount = 0;
        filterOutConfiguredDrives(drives, free, freeCount, configuredCount);

        // What the controller holds and still takes, by the rule its
        // creations are judged by.
        json::Object configured, configurable;
        // Has to run before the lines that follow, which add the members the limits rule does not
        // write.
        creationrules::writeCounts(limits, olderservice::held(config), configured, configurable);
        configured["tidewellSize"] = tidewell;
        configured["physicalDevices"] = static_cast<double>(configuredCount);
        configurable["tidewellSize"] = tidewell;
        configurable["physicalDevices"] = static_cast<double>(freeCount);

        // The levels the controller offers, with the fewest drives each takes.
        std::map<std::uint8_t, std::uint8_t> minimum;
        // Needs freeCount, because the RAID 10 distribution is cut to the free drives. It also
        // fills minimum, which both loops below are driven by.
        json::Array raidLevels = hba::irRaidLevels(info, freeCount, &minimum);

        const bool mixedMedia = records::get(&info, ci::groupIgnoresMedia) != 0;
        const bool mixedInterfaces = records::get(&info, ci::groupIgnoresInterface) != 0;
        json::Array classes;
        if (mixedMedia && mixedInterfaces)
            addClasses(MIXED_MEDIA_AND_INTERFACES, free, classes);
        else if (mixedMedia)
            addClasses(MIXED_MEDIA, free, classes);
        else if (mixedInterfaces)
            addClasses(MIXED_INTERFACES, free, classes);
        else
            addClasses(UNMIXED, free, classes);

        json::Array allowedConfiguration;
        // Pairs every configurable level with every class that holds enough drives. With minimum 2
        // for RAID 1 and a class of one drive, the pair is left out.
        for (const auto& level : minimum)
            for (const json::UnknownElement& element : classes) {
                const json::Object& group = element;
                const std::uint8_t count = std::uint8_t(static_cast<const json::Array&>(group["physicalDevices"]).Size());
                if (count < level.second) continue;
                json::Object entry;
                entry["raidId"] = static_cast<double>(level.first);
                entry["groupId"] = static_cast<double>(std::uint8_t(numberAt(group, {"groupId"})));
                entry["settingId"] = 1.0;
                allowedConfiguration.Insert(std::move(entry));
            }

        json::Array subGroups;
        // Splits each class into groups of similar size. A size table needs this, since the
        // smallest drive of a group sets the size of what is built on it.
        ConfigurationServiceQX::createSubDiskgroups(classes, subGroups);
        json::Array allowedSimple;
        for (const auto& level : minimum) {
            typedef hba::IrLayoutRule Rule;
            // Chooses how sizes and drive counts are worked out from the raidId: 0 stripes, 1 is a
            // two-drive mirror, and RAID 10 (raidId 3) takes even counts at half the space.
            const Rule rule = level.first == 0   ? Rule::STRIPE
                              : level.first == 1 ? Rule::MIRROR
                              : level.first == 2 ? Rule::MIRRORS_ODD
                                                 : Rule::MIRRORS_EVEN;
            for (const json::UnknownElement& element : subGroups) {
                const json::Object& group = element;
                const json::Array& members = group["physicalDevices"];
                const std::uint8_t n = std::uint8_t(members.Size());
                const double smallest = ConfigurationServiceQX::getMinSizeInBlocks(members);
                // A smallest size of 0 means some drive of the group shows no size, and no sizes
                // can be offered then.
                if (n < level.second || smallest == 0) continue;
                json::Object entry;
                entry["options"] = hba::irOptionList(rule, n, smallest, level.second);
                entry["raidId"] = static_cast<double>(level.first);
                entry["groupId"] = static_cast<double>(std::uint8_t(numberAt(group, {"groupId"})));
                allowedSimple.Insert(std::move(entry));
            }
        }
        // Joined to the classes only now. Earlier, the loop over classes above would have offered
        // the sub-disk groups as drive classes too.
        for (const json::UnknownElement& g : subGroups) classes.Insert(g);

        json::Object properties;
        properties["maxLimit"] = std::move(limits);
        properties["configured"] = std::move(configured);
        // Only bit 0 of the options word is looked at.
        properties["isConfigurationAllowed"] = (allowed & 1u) != 0;
        properties["raidLevels"] = std::move(raidLevels);
        properties["availableTargetIds"] = std::move(freeIds);
        properties["configurable"] = std::move(configurable);
        properties["diskGroups"] = std::move(classes);
        json::Array settings;
        settings.Insert(hba::irSettings());
        properties["settings"] = std::move(settings);
        // Both lists are left out rather than sent empty when no level fits the free drives.
        if (allowedConfiguration.Size() != 0) properties["allowedConfiguration"] = std::move(allowedConfiguration);
        if (allowedSimple.Size() != 0) properties["allowedSimpleConfiguration"] = std::move(allowedSimple);

        json::Object& value = response["value"];
        json::Object self;
        self["uri"] = prefix + controllerPath + "/configurationService";
        self["type"] = "CONFIGURATION-SERVICE";
        value["self"] = std::move(self);
        value["uris"]["controller"] = prefix + controllerPath;
        value["properties"] = std::move(properties);
        return answers::success(response);
    });
}

}  // namespace plugins
