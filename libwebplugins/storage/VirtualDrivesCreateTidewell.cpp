// The SSD-cache creation request: a new array of the drives the request
// names, and on it cache drives that each cover the array whole. Only a
// RAID controller makes such drives; spans and drive lists that do not
// agree are refused before any drive is read. The entry is judged as any
// creation's: its drives and spares by the kit's rule (solid-state drives,
// each named once), its level and drive count by the cache levels the
// controller's configuration service lists; it is built alone, never
// beside another entry.

#include <algorithm>
#include <cstring>
#include <map>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/CreationMembers.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"
#include "libwebplugins/storage/VirtualDriveRecords.h"
#include "libwebplugins/storage/VirtualDrivesCreatePlugin.h"

namespace plugins {

namespace {

using namespace records;
using namespace vdcreate;
namespace ldc = records::qx_ld_config;
typedef VirtualDrivesCreatePlugin::Status Status;

const std::uint64_t CACHE_ROUNDING = 128;

// The cache drives' records: the name and write policy of each, the rest
// fixed; every span from block 0 over the array's size.
void fillCacheDrives(Creation& creation, const GroupRequest& group, const std::vector<unsigned>& refs,
                     std::uint64_t perDrive, std::vector<unsigned char>& out)
{
    _QX_MFC_DEFAULTS defaults;
    creation.readDefaults(defaults);
    ConfigurationUtility texts("QX");
    const unsigned level = recordLevel(group.level);
    const unsigned d = group.drivesPerSpan;
    const unsigned primary = level == 1 && d > 2 ? 17 : level;
    const std::uint64_t blocks = perDrive - perDrive % CACHE_ROUNDING;
    if (blocks == 0) throw InvalidInput();
    out.assign(group.virtualDrives.Size() * ldc::SIZE, 0);
    for (std::size_t i = 0; i < group.virtualDrives.Size(); ++i) {
        const json::Object v = objectOf(group.virtualDrives[i]);
        unsigned char* r = out.data() + i * ldc::SIZE;
        const std::string name = answerMembers::text(v, {"name"});
        if (name.size() > MAX_NAME) throw InvalidInput();
        put(r, ldc::targetId, creation.takeTarget());
        std::memcpy(r + ldc::name.offset, name.data(), name.size());
        std::string write = answerMembers::text(v, {"setting", "writePolicy"});
        unsigned char code = 0;
        try {
            texts.convertWritePolicyStringToNumber(code, write, false);
        } catch (const std::out_of_range&) {
            throw body::Malformed("unknown writePolicy '" + write + "'");
        }
        put(r, ldc::configuredCachePolicy, code & 0x13);
        put(r, ldc::primaryRaidLevel, primary);
        put(r, ldc::raidLevelQualifier, primary == 5 ? 3 : 0);
        put(r, ldc::stripeSize, 7);
        put(r, ldc::numDrives, d);
        put(r, ldc::spanDepth, refs.size());
        put(r, ldc::state, 3);
        put(r, ldc::ssdCacheType, 1);
        for (std::size_t k = 0; k < refs.size(); ++k) {
            put(r, ldc::spans.at(std::uint32_t(k), ldc::span::startBlock), 0);
            put(r, ldc::spans.at(std::uint32_t(k), ldc::span::numBlocks), blocks);
            put(r, ldc::spans.at(std::uint32_t(k), ldc::span::arrayRef), refs[k]);
        }
    }
}

}  // namespace

Status VirtualDrivesCreatePlugin::createTidewellVirtualDrive(Creation& creation, const json::Object& entry,
                                                             json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createTidewellVirtualDrive");
    ControllerAccess& access = creation.access;
    int status = creation.readConfiguration();
    if (status != 0) return access.commandFailed(status, "nRetValue:  %1% ");
    const ArrayLayout& layout = creation.config.view().arrayLayout();

    // A cache drive covers its arrays whole with the controller's stripe and
    // takes a write policy alone: any other member asked would be dropped.
    const std::string dropped = creationmembers::notTaken(
        entry, creationmembers::older(),
        {"driveGroup.raidLevel", "driveGroup.physicalDevices", "driveGroup.spanDrives", "virtualDrives[].type",
         "virtualDrives[].name", "virtualDrives[].setting", "virtualDrives[].setting.writePolicy",
         "spares[].physicalDevice", "spares[].spareType"});
    if (!dropped.empty()) return answers::memberValueNotTaken(response, dropped);
    // Every virtual drive of the entry becomes a cache drive: one asked as
    // another type would be built as what it did not ask.
    const json::Array cacheDrives = answerMembers::array(entry, {"virtualDrives"});
    for (std::size_t i = 0; i < cacheDrives.Size(); ++i) {
        const std::string member = "virtualDrives[" + std::to_string(i) + "].type";
        const json::Object drive = objectOf(cacheDrives[i]);
        if (!drive.Has("type")) return answers::memberAbsent(response, member);
        if (answerMembers::text(drive, {"type"}) != "TIDEWELL2") return answers::memberValueNotTaken(response, member);
    }
    // A level that names none, and spans that do not agree with the drives
    // or with the level, are refused by their member, as any creation's.
    const GroupRequest layoutAsked = readNewGroupLayout(entry);
    // The cache's drives and spares by the kit's rule (solid-state drives,
    // each named once), as every creation's, before anything is built.
    judgeNewGroups(creation, {entry});
    creation.readFreeIds();
    if (creation.freeTargets.empty()) {
        utils::formatted_log_t(ERROR, "Error. Maximum volume already configured");
        return answers::noTargetIdLeft(response, access.requestUri());
    }
    if (!creation.readKind() || creation.kind != "QX") return answers::operationNotAllowed(response);
    // The cache levels and drive counts the controller's configuration
    // service lists are what a cache is built as.
    _QX_CTRL_INFO controller = {};
    status = access.table().getControllerInfo(access.controllerId(), &controller, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "nRetValue:  %1% ");
    std::vector<unsigned> spanSizes(layoutAsked.spans.size(), layoutAsked.drivesPerSpan);
    const creationrules::Refusal refusal =
        creationrules::judge(olderservice::levels(creation.kind, controller),
                             answerMembers::text(layoutAsked.driveGroup, {"raidLevel"}), spanSizes,
                             creationrules::Layouts::AS_LISTED, "TIDEWELL");
    if (refusal != creationrules::Refusal::NONE) throw InvalidInput{creationrules::memberOf(refusal)};
    std::vector<std::uint16_t> members;
    const GroupRequest group = readNewGroup(creation, entry, members);
    if (creation.freeArrays.empty() || group.spans.size() > creation.freeArrays.size())
        return answers::noTargetIdLeft(response, access.requestUri());
    const std::vector<unsigned> refs(creation.freeArrays.begin(), creation.freeArrays.begin() + group.spans.size());

    std::vector<unsigned char> arrays;
    unsigned blockSize = 0;
    std::uint64_t capacity = 0;
    GroupDrives drives;
    status = fillNewArrays(creation, group, refs, arrays, blockSize, capacity, drives);
    if (status != 0) {
        if (layout.size != qx_array::SIZE)
            throw utils::PluginException(ZSRC, __LINE__, "Error. Problem getting Pd Info", 1);
        return answers::cacheMemberUnreadable(response);
    }
    std::map<std::uint16_t, std::vector<unsigned>> spares;
    for (std::uint16_t id : readSpares(creation, group.spares, members)) spares[id] = refs;
    std::vector<unsigned char> spareRecords;
    if (fillSpares(creation, spares, spareRecords) != 0)
        return answers::creationRefused(response, answers::SPARE_INFORMATION_CODE, access.requestUri());
    std::vector<unsigned char> lds;
    fillCacheDrives(creation, group, refs, capacity / group.drivesPerSpan, lds);
    return commit(creation, controller,
                  configurationRecord(layout, refs.size(), arrays, group.virtualDrives.Size(), lds, spares.size(),
                                      spareRecords),
                  response);
}

}  // namespace plugins
