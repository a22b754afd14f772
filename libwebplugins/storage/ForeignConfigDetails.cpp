// What an import of a controller's foreign configurations would bring, in
// detail: each drive group of the import preview with its RAID level,
// virtual drives, storage figures and, per array, its drives and dedicated
// spares; and the spare drives the import would bring. A drive's facts
// come from its own route; a drive that route does not describe is left
// out, and a group whose last array shows no foreign drive is left out.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/Raid.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/ForeignConfigPlugin.h"

namespace plugins {

namespace {

typedef ForeignConfigPlugin::Status Status;
using records::get;
namespace ldc = records::qx_ld_config;
namespace sp = records::qx_spare;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const std::uint64_t NO_ARRAY = 0xFF;
const std::uint64_t EMPTY_SPARE = 0xFFFF;

std::uint32_t spansOf(const unsigned char* ld)
{
    const auto depth = std::uint32_t(get(ld, ldc::spanDepth));
    return depth < ldc::spans.count ? depth : ldc::spans.count;
}
std::uint64_t spanArray(const unsigned char* ld, std::uint32_t span)
{
    return get(ld, ldc::spans.at(span, ldc::span::arrayRef));
}

// One drive as its route describes it: its facts, and whether it answered.
struct DriveFacts {
    bool described = false;
    bool foreign = false;
    json::Object entry;
};

DriveFacts describeDrive(const BasePlugin& plugin, const ControllerAccess& access, std::uint64_t deviceId,
                         bool dedicatedSpare, bool namedById)
{
    DriveFacts facts;
    const std::string path =
        uris::driveBelow(uris::controllerPath(access.serverId(), access.controllerText()), std::uint32_t(deviceId));
    json::Object answered;
    if (inprocess::get(plugin, path, answered, true) != OK) return facts;
    const json::Object& p = answerMembers::object(answered, {"value", "properties"});
    facts.described = true;
    facts.foreign = answerMembers::flag(p, {"isForeign"});
    double size = 0;
    std::string unit;
    const double blocks = answerMembers::number(p, {"size", "raw", "512blocks"});
    utils::Conversion::convertSizeInBlocksToSuitableUnits(false, 0, static_cast<unsigned long long>(blocks > 0 ? blocks : 0),
                                                          size, unit);
    facts.entry["state"] = answerMembers::text(p, {"state"});
    const json::UnknownElement* enclosure = answerMembers::find(p, {"enclosure"});
    facts.entry["enclosure"] = enclosure != nullptr ? *enclosure : json::UnknownElement(json::Object());
    facts.entry["dedicatedSpare"] = dedicatedSpare;
    facts.entry["slotNumber"] = answerMembers::text(p, {"slot"});
    facts.entry["size"] = size;
    facts.entry["unit"] = unit;
    facts.entry["uri"] = uris::prefix() + path;
    if (namedById) facts.entry["deviceId"] = std::to_string(deviceId);
    return facts;
}

std::string raidLevelText(const unsigned char* ld)
{
    const auto primary = unsigned(get(ld, ldc::primaryRaidLevel));
    if (spansOf(ld) >= 2) {
        switch (primary) {
        case 0: return "00";
        case 1:
        case 17: return "10";
        case 5: return "50";
        case 6: return "60";
        default: return "";
        }
    }
    utils::Raid level("0");
    level.setRaidLevel(std::uint8_t(primary), std::uint8_t(get(ld, ldc::raidLevelQualifier)));
    return level.getRaidLevelStr();
}

json::Object sized(std::uint64_t blocks, unsigned level, unsigned drives)
{
    double size = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, blocks, size, unit, 0, false);
    json::Object o;
    o["size"] = utils::Conversion::processSizeForRaidLevel(size, std::uint8_t(level), std::uint16_t(drives));
    o["unit"] = unit;
    return o;
}

// The preview the details describe: of all configurations at once on a
// full RAID controller, else of each in turn, the last one kept.
int readPreview(ControllerAccess& access, std::uint32_t count, ConfigurationBuffer& preview, const char*& log)
{
    std::string kind;
    access.controllerKind(kind);
    if (kind == "QX") {
        log = "ForeignConfigPl:getForeignConfig:readConfigAfterImport:nRetValue:  %1% ";
        return preview.readAfterImport(access.controllerId(), ALL_FOREIGN_CONFIGURATIONS, access.server(),
                                       access.session());
    }
    log = "ForeignConfigPl:getForeignConfig:readConfigAfterImport with GUID:nRetValue:  %1% ";
    for (std::uint32_t i = 0; i < count; ++i) {
        const int status = preview.readAfterImport(access.controllerId(), std::uint8_t(i), access.server(),
                                                   access.session());
        if (status != 0) return status;
    }
    return 0;
}

std::uint32_t foreignCount(ControllerAccess& access, const char* log, int& status, Status& failed)
{
    unsigned char scan[records::qx_foreign_scan::SIZE] = {};
    status = access.table().scanForeignConfig(access.controllerId(), scan, access.server(), access.session());
    if (status != 0) {
        failed = access.commandFailed(status, log);
        return 0;
    }
    const std::uint64_t found = get(scan, records::qx_foreign_scan::count);
    return std::uint32_t(found < ALL_FOREIGN_CONFIGURATIONS ? found : ALL_FOREIGN_CONFIGURATIONS);
}

}  // namespace

Status ForeignConfigPlugin::getForeignConfiguration(const RestParams& params, const json::Object&,
                                                    json::Object& response)
{
    ControllerAccess access(*this, params, response);
    if (!openController(access)) return access.refusal();
    int status = 0;
    Status failed = OK;
    const std::uint32_t count =
        foreignCount(access, "ForeignConfigPl:getForeignConfiguration:scanForeignConfig:nRetValue:  %1% ", status, failed);
    if (status != 0) return failed;

    json::Array groups;
    if (count != 0) {
        ConfigurationBuffer preview(access.table());
        const char* log = "";
        status = readPreview(access, count, preview, log);
        if (status != 0) return access.commandFailed(status, log);
        const records::ConfigDataView view = preview.view();
        // Each group by its first logical drive's first array, with the
        // arrays of that drive's spans from the last to the first.
        std::map<std::uint64_t, std::vector<std::uint64_t>> byArray;
        for (std::size_t i = 0; i < view.ldCount(); ++i) {
            const unsigned char* ld = view.ld(i);
            if (byArray.count(spanArray(ld, 0)) != 0) continue;
            std::vector<std::uint64_t>& arrays = byArray[spanArray(ld, 0)];
            for (std::uint32_t s = 0; s < spansOf(ld); ++s)
                if (spanArray(ld, s) != NO_ARRAY) arrays.insert(arrays.begin(), spanArray(ld, s));
        }
        const records::ArrayLayout& layout = view.arrayLayout();
        unsigned ordinal = 0;
        for (const auto& g : byArray) {
            json::Object group;
            group["name"] = double(ordinal++);
            json::Array spans;
            bool lastForeign = false;
            for (std::uint64_t r : g.second) {
                const unsigned char* array = view.arrayWithRef(r);
                const unsigned drives = array != nullptr ? unsigned(get(array, layout.driveCount)) : 0;
                json::Array logical;
                std::uint64_t blocks = 0;
                unsigned level = 0;
                for (std::size_t i = 0; i < view.ldCount(); ++i) {
                    const unsigned char* ld = view.ld(i);
                    if (spanArray(ld, 0) != r) continue;
                    std::uint64_t own = 0;
                    for (std::uint32_t s = 0; s < spansOf(ld); ++s)
                        own += get(ld, ldc::spans.at(s, ldc::span::numBlocks));
                    blocks += own;
                    level = unsigned(get(ld, ldc::primaryRaidLevel));
                    const std::string levelText = raidLevelText(ld);
                    group["raidLevel"] = levelText;
                    group["encryptionType"] = double(get(ld, ldc::encryptionType));
                    const json::Object size = sized(own, unsigned(std::atoi(levelText.c_str())) & 0xFF, drives);
                    json::Object drive;
                    drive["name"] = std::string(reinterpret_cast<const char*>(ld) + ldc::name.offset,
                                                strnlen(reinterpret_cast<const char*>(ld) + ldc::name.offset,
                                                        ldc::name.width));
                    drive["size"] = size["size"];
                    drive["unit"] = size["unit"];
                    drive["targetId"] = double(get(ld, ldc::targetId));
                    drive["state"] = double(get(ld, ldc::state));
                    drive["arrayRef"] = double(r);
                    logical.Insert(drive);
                }
                if (!logical.Empty()) group["logicalDriveInfo"] = logical;

                json::Object span;
                span["arrayRef"] = double(r);
                json::Array members;
                unsigned foreignSeen = 0;
                const std::uint32_t rows = std::min<std::uint32_t>(drives, layout.drives.count);
                for (std::uint32_t k = 0; array != nullptr && k < rows; ++k) {
                    const DriveFacts facts =
                        describeDrive(*this, access, get(array + layout.drives.entry(k), layout.driveDeviceId), false, false);
                    if (!facts.described) continue;
                    foreignSeen += facts.foreign;
                    members.Insert(facts.entry);
                }
                for (std::size_t i = 0; i < view.spareCount(); ++i) {
                    const unsigned char* spare = view.spare(i);
                    const std::uint64_t deviceId = get(spare, sp::deviceId);
                    if (deviceId == EMPTY_SPARE || get(spare, sp::dedicated) == 0) continue;
                    const std::uint32_t valid =
                        std::min<std::uint32_t>(std::uint32_t(get(spare, sp::arrayCount)), sp::arrayRefs.count);
                    for (std::uint32_t k = 0; k < valid; ++k) {
                        if (get(spare, sp::arrayRefs.at(k, sp::arrayRef)) != r) continue;
                        const DriveFacts facts = describeDrive(*this, access, deviceId, true, true);
                        if (facts.described) members.Insert(facts.entry);
                    }
                }
                span["participatingDrives"] = members;
                spans.Insert(span);
                lastForeign = foreignSeen > 0;

                json::Object storage;
                storage["configured"] = sized(blocks, level, drives);
                const std::uint64_t arrayBlocks =
                    array != nullptr
                        ? utils::Conversion::calculateArraySizeInBlocks(get(array, layout.perDriveSize),
                                                                        std::uint16_t(drives), std::uint8_t(level))
                        : 0;
                storage["total"] = sized(arrayBlocks, 0xFF, drives);
                group["storage"] = storage;
            }
            if (!lastForeign) continue;
            group["span"] = spans;
            groups.Insert(group);
        }
    }
    response["value"] = groups;
    response["uri"]["self"] = access.requestUri();
    response["uri"]["root"] = uris::prefix() + "/summary";
    return OK;
}

// The spares an import of every foreign configuration would bring.
Status ForeignConfigPlugin::foreignSpareDisks(const RestParams& params, const json::Object&, json::Object& response)
{
    ControllerAccess access(*this, params, response);
    if (!openController(access)) return access.refusal();
    int status = 0;
    Status failed = OK;
    foreignCount(access, "ForeignConfigPl:foreignSpareDisks:scanForeignConfig:nRetValue:  %1% ", status, failed);
    if (status != 0) return failed;
    ConfigurationBuffer preview(access.table());
    status = preview.readAfterImport(access.controllerId(), ALL_FOREIGN_CONFIGURATIONS, access.server(), access.session());
    if (status != 0)
        return access.commandFailed(status, "ForeignConfigPl:foreignSpareDisks:readConfigAfterImport:nRetValue:  %1% ");
    response["isImportable"] = true;
    json::Array disks;
    const records::ConfigDataView view = preview.view();
    for (std::size_t i = 0; i < view.spareCount(); ++i) {
        const unsigned char* spare = view.spare(i);
        const std::uint64_t deviceId = get(spare, sp::deviceId);
        if (deviceId == EMPTY_SPARE) continue;
        const DriveFacts facts = describeDrive(*this, access, deviceId, get(spare, sp::dedicated) != 0, false);
        if (facts.described && facts.foreign) disks.Insert(facts.entry);
    }
    response["physicalDisks"] = disks;
    answers::success(response);
    return OK;
}

}  // namespace plugins
