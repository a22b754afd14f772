// The last part of a Gen8 controller's configuration service: with the RAID
// levels and the drive classes made, it groups the free NVMe drives by the
// tags the drive list gives them, lists the settings objects a new virtual
// drive may take, says which level may go on which group with which of
// them, splits every group into groups of drives of about the same size
// and lists, for the plain levels, how many virtual drives of how many
// drives and of what size each of those can hold.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"

namespace plugins {

namespace si = records::qx8_ctrl_static_info;
namespace JC = constants::JsonConstants;
namespace am = answerMembers;

namespace {

// A group's settings object by the texts its name holds: the first row
// whose texts are all in the name decides; a name with none of them takes
// the plain settings.
struct SettingRule {
    const char* first;
    const char* second;  // null: the first text alone
    unsigned settingId;
};
const SettingRule SETTING_RULES[] = {
    {"FDE", "NVMe", 504},    {"ENTERPRISE", "NVMe", 504}, {"OPAL", "NVMe", 504},     {"RUBY", "NVMe", 504},
    {"FDE", "WSUNMAP", 800}, {"FDE", "UNMAP", 700},       {"FDE", "SSD", 504},       {"ENTERPRISE", "SSD", 504},
    {"OPAL", "SSD", 504},    {"RUBY", "SSD", 504},        {"FDE", nullptr, 104},     {"ENTERPRISE", nullptr, 104},
    {"OPAL", nullptr, 104},  {"RUBY", nullptr, 104},      {"WSUNMAP", nullptr, 105}, {"UNMAP", nullptr, 103},
    {"PI", nullptr, 101},    {"SSD", nullptr, 600},       {"NVMe", nullptr, 500},
};
const unsigned PLAIN_SETTING_ID = 1;

// The setting type whose object carries a settingId (the types 1 to 12
// and their ids, as the settings objects number them).
const struct {
    std::uint8_t type;
    unsigned settingId;
} SETTING_TYPE_IDS[] = {{1, 1},   {2, 101}, {3, 104}, {4, 102},  {5, 103},  {6, 105},
                        {7, 106}, {8, 500}, {9, 600}, {10, 504}, {11, 700}, {12, 800}};

// The levels the simple configuration offers sizes for: the drives of one
// virtual drive (of one mirror) and the drives that hold parity.
struct SimpleLevel {
    const char* raidLevel;
    std::uint8_t drivesPerVd, parity;
    bool mirrored;
};
const SimpleLevel SIMPLE_LEVELS[] = {
    {"0", 1, 0, false},
    {"1", 2, 1, true},
    {"5", 3, 1, false},
    {"6", 4, 2, false},
};

bool holds(const std::string& name, const char* text) { return name.find(text) != std::string::npos; }

// A number of the answer taken as a whole number (toward zero); one out
// of every integer's range reads as 0.
std::int64_t whole(double value) { return value > -9.2e18 && value < 9.2e18 ? std::int64_t(value) : 0; }

// The headroom a count leaves under its maximum; none where the
// controller reports more than its maximum.
std::uint16_t leftUnder(std::uint16_t most, std::uint16_t used) { return most > used ? most - used : 0; }

}  // namespace

unsigned ControllerGen8RaidPlugin::settingIdForGroup(const std::string& groupName)
{
    for (const SettingRule& rule : SETTING_RULES)
        if (holds(groupName, rule.first) && (rule.second == nullptr || holds(groupName, rule.second)))
            return rule.settingId;
    return PLAIN_SETTING_ID;
}

std::string ControllerGen8RaidPlugin::getRaidLevel(std::uint8_t raidId, const json::Array& raidLevels)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getRaidLevel");
    for (const json::UnknownElement& element : raidLevels) {
        if (!element.is<json::Object>()) continue;
        const json::Object& entry = element;
        if (std::uint8_t(std::int32_t(whole(am::number(entry, {JC::RAID_ID})))) == raidId)
            return am::text(entry, {JC::RAID_LEVEL});
    }
    return std::string();
}

void ControllerGen8RaidPlugin::populateAllowedVdPdSizePerSubDiskGroup(std::uint16_t sizeBase, std::uint64_t usable,
                                                                      double smallest, json::Array& options,
                                                                      std::uint8_t drivesPerVd, std::uint8_t parity,
                                                                      std::uint16_t freeVds)
{
    // The older controllers' table without their software RAID: every
    // drive count from the level's fewest up to an even share of the
    // group, a spare allowed where a drive is left over.
    ConfigurationServiceQX::populateAllowedVdPdSizePerSubDiskGroup((unsigned long)(usable), smallest, options,
                                                                   drivesPerVd, parity, false, freeVds, sizeBase);
}

// One mirror of maxPdReq drives per virtual drive; a spare is allowed
// while the drives the mirrors so far leave outnumber the mirrors before.
void ControllerGen8RaidPlugin::populateAllowedVdPdSizePerSubDiskGroupRaid1X(std::uint16_t sizeBase,
                                                                            std::uint64_t usable, double smallest,
                                                                            json::Array& options, std::uint8_t maxPdReq,
                                                                            std::uint8_t parity, bool evenOnly,
                                                                            std::uint16_t freeVds)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateAllowedVdPdSizePerSubDiskGroupRaid1X");
    if (maxPdReq == 0) return;
    const std::uint64_t count = std::min<std::uint64_t>(freeVds, usable / maxPdReq);
    std::int64_t totalPdCount = std::int64_t(usable);
    for (std::uint64_t i = 0; i < count; ++i) {
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::populateAllowedVdPdSizePerSubDGRaid1X::VD i= %1%") % i;
        json::Object option;
        option[JC::VIRTUAL_DRIVE_COUNT] = json::Number(double(i + 1));
        const unsigned n = maxPdReq;
        utils::formatted_log_t(DEBUG,
                               "CtrlGen8RaidPl::populateAllowedVdPdSizePerSubDGRaid1X::VD idx  %1% , count = %2%") %
            0 % n;
        if (evenOnly && n % 2 == 1) {
            options.Insert(option);
            continue;
        }
        const double blocks = double(n / 2) * smallest;
        json::Array sizes, spares, counts;
        sizes.Insert(ConfigurationServiceQX::sizeObject(blocks, sizeBase));
        utils::formatted_log_t(
            DEBUG,
            "CtrlGen8RaidPl::populateAllowedVdPdSizePerSubDGRaid1X::VD (double)maxPdReq/(double)(i+1) = "
            "%1%") %
            (double(maxPdReq) / double(i + 1));
        totalPdCount -= n;
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::populateAllowedVdPdSizePerSubDGRaid1X::VD totalPdCount = %1%") %
            totalPdCount;
        const bool isSpareAvailable = std::int64_t(i) < totalPdCount;
        utils::formatted_log_t(DEBUG,
                               "CtrlGen8RaidPl::populateAllowedVdPdSizePerSubDGRaid1X::VD isSpareAvailable = %1%") %
            (isSpareAvailable ? 1 : 0);
        spares.Insert(json::Boolean(parity != 0 && isSpareAvailable));
        counts.Insert(json::Number(n));
        option["possibleSize"] = sizes;
        option["isSpareAllowed"] = spares;
        option[JC::PD_PER_DG] = counts;
        options.Insert(option);
    }
}

void ControllerGen8RaidPlugin::offerAllowedConfigurations(const ConfigurationInputs& in, ConfigurationLists& lists)
{
    const void* s = in.staticInfo;

    // NVMe groups by tag, numbered from 50 in the order their tags are
    // first met and listed in the order of the tags; a drive that may also
    // go without its security is in the group of its second tag as well.
    json::Array nvme;
    std::uint16_t nvmeFree = 0, nvmeInUse = 0;
    filterOutNonConfigurableNvmeDrives(*in.listing, nvme, nvmeFree, nvmeInUse);
    std::map<std::string, json::Object> byTag;
    std::uint8_t nvmeGroupId = 50;
    const auto place = [&](const std::string& tag, const json::Object& drive) {
        auto found = byTag.find(tag);
        if (found == byTag.end()) {
            json::Object group;
            group[JC::GROUP_NAME] = tag;
            group[JC::GROUP_ID] = json::Number(nvmeGroupId++);
            group[JC::PHYSICAL_DEVICES] = json::Array();
            found = byTag.emplace(tag, group).first;
        }
        static_cast<json::Array&>(found->second[JC::PHYSICAL_DEVICES]).Insert(drive);
    };
    for (const json::UnknownElement& element : nvme) {
        const json::Object& drive = element;
        place(am::text(drive, {JC::PROPERTIES, "groupTag"}), drive);
        if (am::flag(drive, {JC::PROPERTIES, "isMultiGroup"}))
            place(am::text(drive, {JC::PROPERTIES, "groupTag2"}), drive);
    }
    for (const auto& tagged : byTag) lists.diskGroups.Insert(tagged.second);

    // The settings objects: the plain ones always, the unmap ones where
    // the controller unmaps, the encrypting ones where it uses drive
    // security.
    const bool unmap = records::get(s, si::supportScsiUnmap) != 0;
    const bool wsUnmap = records::get(s, si::supportScsiWsUnmap) != 0;
    std::vector<std::uint8_t> types = {1, 7, 8, 9, 10};
    if (unmap) types.push_back(5);
    if (wsUnmap) types.push_back(6);
    if (in.fdeInController) {
        types.push_back(3);
        if (unmap) types.push_back(11);
        if (wsUnmap) types.push_back(12);
    }
    std::set<unsigned> offeredSettings;
    const auto addSettings = [&](std::uint8_t type) {
        json::Object settings;
        populateSettings(type, s, in.properties, settings);
        offeredSettings.insert(unsigned(am::number(settings, {JC::SETTING_ID})));
        lists.settings.Insert(settings);
    };
    for (std::uint8_t type : types) addSettings(type);

    // Level by level, every group with drives enough; an unmap group only
    // for the levels its drives can unmap on.
    for (const auto& level : *in.minDisksByRaidId) {
        for (const json::UnknownElement& element : lists.diskGroups) {
            const json::Object& group = element;
            const std::uint8_t count = std::uint8_t(am::array(group, {JC::PHYSICAL_DEVICES}).Size());
            const std::string name = am::text(group, {JC::GROUP_NAME});
            if (name.compare(0, 4, "SSCD") == 0 || level.first > 19) continue;
            if (count != 0 && holds(name, "UNMAP")) {
                const std::string raidLevel = getRaidLevel(level.first, *in.raidLevels);
                const bool takes = holds(name, "WSUNMAP") ? validateWSUnmapDrivesCapability(raidLevel, group)
                                                          : validateUnmapDrivesCapability(raidLevel, group);
                if (!takes) continue;
            }
            if (level.second > count) continue;
            json::Object entry;
            entry[JC::RAID_ID] = json::Number(level.first);
            entry[JC::GROUP_ID] = json::Number(std::uint16_t(whole(am::number(group, {JC::GROUP_ID}))));
            entry[JC::SETTING_ID] = json::Number(settingIdForGroup(name));
            lists.allowedConfiguration.Insert(entry);
        }
    }
    // A configuration points to settings the answer holds: a group whose
    // name asks for settings the controller's list leaves out (the
    // protected ones, or unmap or encryption on a controller without it)
    // brings its settings object along.
    for (const json::UnknownElement& element : lists.allowedConfiguration) {
        const json::Object& entry = element;
        const unsigned settingId = unsigned(am::number(entry, {JC::SETTING_ID}));
        if (offeredSettings.count(settingId) != 0) continue;
        for (const auto& known : SETTING_TYPE_IDS)
            if (known.settingId == settingId) addSettings(known.type);
    }

    // Groups of drives of about the same size; their ids pass over every
    // id the other groups hold, and a drive without a size is one of size
    // 0, in a group that offers no sizes.
    ConfigurationServiceQX::SubGroupRules rules;
    rules.excludeSecured = in.fdeInController;
    rules.skipHeldIds = true;
    rules.sizelessAsZero = true;
    ConfigurationServiceQX::createSubDiskgroups(lists.diskGroups, lists.subDiskGroups, rules);

    namespace sl = records::qx8_ctrl_static_info;
    const std::uint16_t freeVds =
        std::min(leftUnder(std::uint16_t(records::get(s, sl::maxArrays)), in.configuredArrays),
                 leftUnder(std::uint16_t(records::get(s, sl::maxLds)), in.configuredLds));
    utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getG8ConfgService:isSWRController:%1%") % false;
    const std::uint16_t sizeBase = records::get(s, sl::sizesInBase10) != 0 ? 10 : 2;
    const std::uint8_t mostPerArray = std::uint8_t(records::get(s, sl::maxPdsPerArray));

    for (const auto& level : *in.minDisksByRaidId) {
        // A level without a least drive count has no sizes to offer.
        if (level.second == 0) continue;
        const std::string raidLevel = getRaidLevel(level.first, *in.raidLevels);
        const SimpleLevel* simple = nullptr;
        for (const SimpleLevel& l : SIMPLE_LEVELS)
            if (raidLevel == l.raidLevel) simple = &l;
        if (simple == nullptr) continue;
        for (const json::UnknownElement& element : lists.subDiskGroups) {
            const json::Object& group = element;
            const json::Array& drives = am::array(group, {JC::PHYSICAL_DEVICES});
            const std::uint8_t usable = std::min(std::uint8_t(drives.Size()), mostPerArray);
            const double smallest = ConfigurationServiceQX::getMinSizeInBlocks(drives);
            if (level.second > usable || smallest == 0) continue;
            json::Array options;
            if (simple->mirrored)
                populateAllowedVdPdSizePerSubDiskGroupRaid1X(sizeBase, usable, smallest, options, simple->drivesPerVd,
                                                             simple->parity, true, freeVds);
            else
                populateAllowedVdPdSizePerSubDiskGroup(sizeBase, usable, smallest, options, simple->drivesPerVd,
                                                       simple->parity, freeVds);
            json::Object entry;
            entry["options"] = options;
            entry[JC::RAID_ID] = json::Number(level.first);
            entry[JC::GROUP_ID] = json::Number(std::uint8_t(whole(am::number(group, {JC::GROUP_ID}))));
            lists.allowedSimpleConfiguration.Insert(entry);
        }
    }
}

}  // namespace plugins
