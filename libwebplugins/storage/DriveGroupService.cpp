// What a new virtual drive carved from an existing older drive group may
// be: the group's own level, its free spaces, the free target ids, the
// controller's limits beside what is in use, and the allowed settings.

#include "libwebplugins/storage/DriveGroupPlugin.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "libctlstore/Records.h"
#include "libctlstore/SoftwareRaidProducts.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/MathHelper.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/RaidUtility.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/ControllerPluginQX.h"
#include "libwebplugins/storage/PhysicalDiskPlugin.h"
#include "libwebplugins/storage/DriveGroupFrame.h"

namespace plugins {

namespace {

using namespace records;
using namespace drivegroup;
typedef DriveGroupPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;


}  // namespace

// ---- what a new virtual drive on a drive group may be ----

namespace {

namespace ci = records::qx_ctrl_info;
namespace mfc = records::qx_mfc_defaults;
typedef void (ConfigurationUtility::*CodeText)(unsigned char, std::string&);

// A setting's default and the values allowed, in the order of the codes.
// A code the controller kind's tables lack is no value it offers; a
// default it lacks falls back to the first value allowed.
json::Object setting(ConfigurationUtility& texts, CodeText toText, unsigned char defaultCode,
                     const std::vector<unsigned char>& codes, bool allowedWhenEmpty = true)
{
    const auto textOf = [&](unsigned char code, std::string& text) {
        try {
            (texts.*toText)(code, text);
            return true;
        } catch (const std::out_of_range&) {
            return false;
        }
    };
    json::Array allowed;
    std::string first;
    for (unsigned char code : codes) {
        std::string text;
        if (!textOf(code, text)) continue;
        if (allowed.Size() == 0) first = text;
        allowed.Insert(json::String(text));
    }
    std::string chosen;
    if (!textOf(defaultCode, chosen)) chosen = first;
    json::Object answer;
    answer["default"] = chosen;
    if (allowed.Size() != 0 || allowedWhenEmpty) answer["allowed"] = allowed;
    return answer;
}

std::vector<unsigned char> codesBelow(unsigned length)
{
    std::vector<unsigned char> codes;
    for (unsigned code = 0; code < length && code < 256; ++code) codes.push_back(static_cast<unsigned char>(code));
    return codes;
}

json::Object stripeSize(ConfigurationUtility& texts, unsigned char code)
{
    unsigned short value = 0;
    std::string unit;
    texts.convertNumberToStripSize(code, value, unit, false, 0);
    json::Object size;
    size["value"] = static_cast<double>(value);
    size["unit"] = unit;
    return size;
}

// The write policies on offer: whether the policy may be set, an SSD-cache
// drive group, the write-back and forced-write-back defaults, the energy
// pack and software RAID decide.
void writePolicies(const _QX_CTRL_INFO& info, const _QX_MFC_DEFAULTS& defaults, bool ssdCacheGroup, bool softwareRaid,
                   unsigned char& chosen, std::vector<unsigned char>& codes)
{
    const bool settable = get(&info, ci::supportWritePolicy) != 0;
    const bool pack = get(&info, ci::supportEnergyPack) != 0;
    const bool writeBack = get(&defaults, mfc::writeBack) != 0;
    const bool forced = get(&defaults, mfc::forceWriteBack) != 0;
    if (!settable) {
        if (!writeBack)
            chosen = 0;
        else if (forced)
            chosen = 17;
        else
            chosen = pack ? 1 : 0;
        codes = {chosen};
        return;
    }
    if (ssdCacheGroup) {
        chosen = 1;
        codes = get(&info, ci::supportSsdCacheWriteBack) != 0 ? std::vector<unsigned char>{0, 1}
                                                              : std::vector<unsigned char>{0};
        return;
    }
    if (writeBack && forced) {
        chosen = 17;
        codes = pack ? std::vector<unsigned char>{0, 1, 17} : std::vector<unsigned char>{0, 17};
    } else if (writeBack) {
        chosen = pack && !softwareRaid ? 1 : 0;
        codes = !pack ? std::vector<unsigned char>{0}
                      : softwareRaid ? std::vector<unsigned char>{0, 1} : std::vector<unsigned char>{0, 1, 17};
    } else if (forced) {
        chosen = 1;
        codes.clear();
    } else {
        chosen = 0;
        if (pack)
            codes = softwareRaid ? std::vector<unsigned char>{0, 1} : std::vector<unsigned char>{0, 1, 17};
        else
            codes = softwareRaid ? std::vector<unsigned char>{0} : std::vector<unsigned char>{0, 17};
    }
}

json::Object virtualDriveSettings(ConfigurationUtility& texts, const std::string& kind, const _QX_CTRL_INFO& info,
                                  const _QX_MFC_DEFAULTS& defaults, const std::string& groupType,
                                  const json::Array& spans, unsigned driveCount)
{
    const bool qx = kind == "QX";
    const bool softwareRaid = ControllerPluginQX::isSWRController(info);
    const bool memory = get(&info, ci::memorySize) != 0;
    json::Object settings;
    settings["settingId"] = 1.0;

    const auto defaultStripe = static_cast<unsigned char>(qx ? get(&defaults, mfc::stripeSize) : 7);
    json::Object stripe;
    stripe["default"] = stripeSize(texts, defaultStripe);
    json::Array stripes;
    if (softwareRaid) {
        stripes.Insert(stripeSize(texts, defaultStripe));
    } else {
        const unsigned smallest = unsigned(get(&info, ci::stripeSizeMin));
        const unsigned largest = unsigned(get(&info, ci::stripeSizeMax));
        utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:allowedStripeSizes = %1%") %
            (largest >= smallest ? largest - smallest + 1 : 0);
        for (unsigned code = smallest; code <= largest; ++code) {
            const json::Object size = stripeSize(texts, static_cast<unsigned char>(code));
            utils::formatted_log_t(DEBUG, "allowedStripeSizes[ %1% ] = %2% ") % (code - smallest) %
                static_cast<const json::Number&>(size["value"]).Value();
            stripes.Insert(size);
        }
    }
    stripe["allowed"] = stripes;
    settings["stripeSize"] = stripe;
    utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:completed populating stripe size");

    settings["initialization"] =
        setting(texts, &ConfigurationUtility::convertNumberToInitString, 0, codesBelow(texts.getInitStringMapLength()));
    utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:completed populating Initialization");
    settings["encryption"] = setting(texts, &ConfigurationUtility::convertNumberToEncryptionString, 0,
                                     codesBelow(texts.getEncryptionStringMapLength()));
    utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:completed populating encryptionStr");
    settings["protection"] = setting(texts, &ConfigurationUtility::convertNumberToProtectionString, 0, {0, 2});
    utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:completed populating allowedProtection");

    const std::uint64_t readAhead = get(&defaults, mfc::readAhead);
    settings["readPolicy"] =
        setting(texts, &ConfigurationUtility::convertNumberToReadPolicyString,
                qx && (readAhead == 1 || readAhead == 2) ? 4 : 0,
                memory ? std::vector<unsigned char>{0, 4} : std::vector<unsigned char>{0});
    utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:completed populating allowedReadPolicy");

    unsigned char write = 0;
    std::vector<unsigned char> writes;
    writePolicies(info, defaults, groupType == "TIDEWELL", softwareRaid, write, writes);
    settings["writePolicy"] =
        setting(texts, &ConfigurationUtility::convertNumberToWritePolicyString, write, writes, false);

    const bool cachedIo = !softwareRaid && memory && qx && get(&info, ci::supportIoPolicy) != 0;
    settings["ioCachePolicy"] =
        setting(texts, &ConfigurationUtility::convertNumberToIOCachePolicyString,
                get(&defaults, mfc::cachedIo) != 0 ? 0x60 : 0,
                cachedIo ? std::vector<unsigned char>{0, 0x60} : std::vector<unsigned char>{0});

    unsigned solidState = 0;
    for (const json::UnknownElement& span : spans)
        for (const json::UnknownElement& drive : answerMembers::array(span, {"participatingDrives"}))
            if (answerMembers::number(drive, {"mediaType"}) == 1) ++solidState;
    const bool ssdLocked = solidState == driveCount && get(&info, ci::blockSsdWriteCacheChange) != 0;
    settings["diskCachePolicy"] = setting(texts, &ConfigurationUtility::convertNumberToDiskCachePolicyString, qx ? 2 : 0,
                                          ssdLocked ? std::vector<unsigned char>{0}
                                                    : codesBelow(std::max(texts.getDiskCachePolicyStringMapLength(), 3u)));
    settings["accessPolicy"] = setting(texts, &ConfigurationUtility::convertNumberToAccessPolicyString, 0, {0, 2});
    if (qx) {
        settings["clusterAccess"] = setting(texts, &ConfigurationUtility::convertNumberToClusterAccessString, 0,
                                            codesBelow(texts.getClusterAccessStringMapLength()));
        // A new drive is built with the default emulation and takes no other.
        settings["emulation"] = setting(texts, &ConfigurationUtility::convertNumberToEmulationString, 0, {0});
        settings["powerSavingPolicy"] =
            setting(texts, &ConfigurationUtility::convertNumberToPowerSavingPolicyString, 0, {0});
    }
    return settings;
}

}  // namespace

Status DriveGroupPlugin::getDGConfigurationService(const RestParams& params, const json::Object&,
                                                   json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDGConfigurationService");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (pathParameter(params, "{server_id}").empty()) return answers::invalidUriParameter(response);
        std::uint32_t groupNumber = 0;
        if (!openDriveGroup(access, groupNumber)) return access.refusal();
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t controller = access.controllerId();
        const std::string groupText = pathParameter(params, "{drivegroup_id}");

        _QX_MFC_DEFAULTS defaults = {};
        int status = table.getMfcDefaults(controller, &defaults, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGPl:getDGConfigService:getMfcDefaults:nRetValue:%1% ");
        _QX_CTRL_INFO info = {};
        status = table.getControllerInfo(controller, &info, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGPl:getDGConfigService:getCtrlInfo:nRetValue:%1% ");
        std::uint32_t allowedWord = 0;
        status = table.getConfigurationAllowedOptions(controller, &allowedWord, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "DGPl:getDGConfigService:getConfigAllowedOptions:nRetValue:%1% ");
        ConfigurationBuffer config(table);
        status = config.readCurrent(controller, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGPl:getDGConfigService:getConfigData:nRetValue:%1% ");
        char kindText[5] = {};
        status = table.getControllerGenName(controller & 0xFFFF, kindText, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGPl:getDGConfigService:getCtrlGenName:nRetValue:%1% ");
        const std::string kind(kindText, strnlen(kindText, sizeof kindText));
        ConfigurationUtility texts(kind == "IR3" ? "IR" : "QX");

        const ConfigDataView view = config.view();
        unsigned dedicated = 0, global = 0;
        for (std::size_t i = 0; i < view.spareCount(); ++i)
            ++(get(view.spare(i), qx_spare::dedicated) != 0 ? dedicated : global);
        utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:ghscount = %1% dhscount = %2% ") % global % dedicated;

        const unsigned maxTargets = unsigned(get(&info, ci::maxLdsPerArray));
        std::vector<bool> used(maxTargets, false);
        for (std::size_t i = 0; i < view.ldCount(); ++i) {
            const unsigned target = unsigned(get(view.ld(i), qx_ld_config::targetId));
            if (target < maxTargets) used[target] = true;
        }
        json::Array targets;
        for (unsigned id = 0; id < maxTargets; ++id)
            if (!used[id]) targets.Insert(json::Number(id));
        config.release();

        const json::Object scan = arrayScan(*this, access);
        const json::UnknownElement* group = nullptr;
        const json::Array& groups = answerMembers::array(scan, {"driveGroup"});
        for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS && group == nullptr; ++i)
            if (tableCode(answerMembers::number(groups[i], {"name"})) == groupNumber) group = &groups[i];
        if (group == nullptr) return groupNotFound(access);
        const unsigned configuredDrives = unsigned(answerMembers::array(*group, {"logicalDriveInfo"}).Size());
        const double driveCountNumber = answerMembers::number(*group, {"physicalDriveCount"});
        const unsigned driveCount = driveCountNumber > 0 ? unsigned(driveCountNumber) : 0;

        json::Object& value = response["value"];
        json::Object& properties = value["properties"];
        properties["maxLimit"] = json::Object();
        properties["configured"] = json::Object();
        properties["isConfigurationAllowed"] = json::Boolean((allowedWord & 1) != 0);
        properties["raidLevels"] = json::Array();
        properties["availableTargetIds"] = targets;

        const std::string base =
            uris::driveGroupBelow(uris::controllerPath(access.serverId(), access.controllerText()), groupText);
        json::Object resource;
        Status answered = inprocess::get(*this, base, resource, true);
        if (answered != OK) return inprocess::failedWith(response, resource, answered);
        json::UnknownElement resourceValue = copyOf(resource, "value");
        const json::UnknownElement* groupProperties = answerMembers::find(resourceValue, {"properties"});
        json::Object raid;
        raid["raidId"] = 0.0;
        raid["raidLevel"] = groupProperties ? answerMembers::text(*groupProperties, {"raidLevel"}) : std::string();
        raid["displayRaidLevel"] =
            groupProperties ? answerMembers::text(*groupProperties, {"displayRaidLevel"}) : std::string();
        raid["type"] = "NORMAL";
        raid["isConfigurable"] = json::Boolean(true);
        raid["isCarveable"] = json::Boolean(true);
        raid["isSpanned"] = json::Boolean(false);
        const std::string groupType = groupProperties ? answerMembers::text(*groupProperties, {"type"}) : std::string();

        json::Object spaces;
        answered = inprocess::get(*this, base + "/freeSpaces", spaces, true);
        if (answered != OK) return inprocess::failedWith(response, spaces, answered);
        const json::Array& freeSpaces = answerMembers::array(spaces, {"values"});
        properties["freeSpaces"] = freeSpaces;

        const double maxDedicated = double(get(&info, ci::maxDedicatedHotSpares));
        const double perGroup = double(get(&info, ci::maxLdsPerDriveGroup));
        json::Object& limits = properties["maxLimit"];
        limits["physicalDevice"] = double(get(&info, ci::maxPds));
        limits["physicalDevicesPerEnclosure"] = 64.0;
        limits["physicalDevicesPerArray"] = double(get(&info, ci::maxPdsPerArray));
        limits["globalHotSpare"] = double(get(&info, ci::maxGlobalHotSpares));
        limits["dedicatedHotSpare"] = maxDedicated;
        limits["array"] = double(get(&info, ci::maxArrays));
        limits["virtualDrive"] = double(maxTargets);
        limits["spansPerVirtualDrive"] = double(get(&info, ci::maxSpans));
        limits["enclosure"] = 32.0;
        limits["dedicatedHotSpareAssignment"] = maxDedicated != 0 ? 16.0 : 0.0;
        limits["virtualDrivePerDriveGroup"] = perGroup;
        limits["clusterNodes"] = double(get(&info, ci::clusterNodes));
        const std::uint64_t configurable = get(&info, ci::maxConfigurablePds);
        limits["configurablePhysicalDevice"] = double(configurable != 0 ? configurable : 16);
        json::Object tidewell;
        tidewell["value"] = double(get(&info, ci::maxTidewellSize));
        tidewell["unit"] = "GB";
        limits["tidewellSize"] = tidewell;
        json::Object& configured = properties["configured"];
        configured["dedicatedHotSpare"] = double(dedicated);
        configured["virtualDrive"] = double(configuredDrives);
        configured["physicalDevices"] = double(driveCount);
        json::Array raidLevels;
        raidLevels.Insert(raid);
        properties["raidLevels"] = raidLevels;
        json::Object remaining;
        remaining["dedicatedHotSpare"] = maxDedicated - dedicated;
        remaining["virtualDrive"] = perGroup - configuredDrives;
        properties["configurable"] = remaining;
        json::Array settings;
        settings.Insert(virtualDriveSettings(texts, kind, info, defaults, groupType,
                                             answerMembers::array(*group, {"span"}), driveCount));
        properties["settings"] = settings;
        json::Array combinations;
        for (const json::UnknownElement& space : freeSpaces) {
            const json::UnknownElement* spaceProperties = answerMembers::find(space, {"properties"});
            json::Object combination;
            combination["raidId"] = 0.0;
            combination["freeSpaceDisplayId"] =
                spaceProperties ? answerMembers::text(*spaceProperties, {"displayId"}) : std::string();
            combination["settingId"] = 1.0;
            combinations.Insert(combination);
        }
        if (combinations.Size() != 0) properties["allowedConfiguration"] = combinations;
        json::Object self;
        self["uri"] = base + "/configurationService";
        self["type"] = "CONFIGURATION-SERVICE";
        value["self"] = self;
        value["uris"] = json::Object();
        return answers::success(response);
    });
}

}  // namespace plugins
