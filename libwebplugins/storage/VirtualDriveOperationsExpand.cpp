// EXPANSION of an older virtual drive: a reconstruction that grows the
// drive into its drive group's free space. The descriptor offers it only
// to a drive that is alone in its group, on one span, with room to grow
// and nothing else running; the request is checked against the drive
// group as the array scan shows it before anything is sent, so that no
// other drive is grown and no share beyond the free space is asked.

#include <cmath>
#include <map>

#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/storage/RaidUtility.h"
#include "libwebplugins/storage/VirtualDriveOperationsPlugin.h"
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

namespace plugins {

using namespace vdops;
typedef VirtualDriveOperationsPlugin Plugin;

namespace {

using namespace records;
namespace ldc = records::qx_ld_config;
namespace rc = records::qx_reconstruction;
namespace ci = records::qx_ctrl_info;

const char* const EXPANSION = "EXPANSION";
const std::uint64_t SMALLEST_GROWTH = 2048;  // blocks of 512 bytes: 1 MiB
const std::uint16_t NO_ARRAY = 0xFFFF;
const std::uint16_t NO_DRIVE = 0xFFFF;
const unsigned DEFAULT_BLOCK_SIZE = 512;

std::uint64_t wholeBlocks(double value) { return value > 0 ? std::uint64_t(value) : 0; }

// The drive's array in the configuration and how many drives share it.
struct ArrayOfDrive {
    std::uint16_t ref = NO_ARRAY;
    unsigned sharing = 0;
};
ArrayOfDrive arrayOfDrive(const ConfigDataView& view, unsigned target)
{
    ArrayOfDrive found;
    for (std::size_t i = 0; i < view.ldCount(); ++i)
        if (get(view.ld(i), ldc::targetId) == target) {
            found.ref = std::uint16_t(get(view.ld(i), ldc::spans.at(0, ldc::span::arrayRef)));
            break;
        }
    for (std::size_t i = 0; i < view.ldCount(); ++i)
        if (get(view.ld(i), ldc::spans.at(0, ldc::span::arrayRef)) == found.ref) ++found.sharing;
    return found;
}

// The block size of the array's drives: the first drive that answers.
unsigned blockSizeOf(ControllerAccess& a, const ConfigDataView& view, std::uint16_t ref)
{
    const unsigned char* array = view.arrayWithRef(ref);
    if (array == nullptr) return DEFAULT_BLOCK_SIZE;
    const ArrayLayout& layout = view.arrayLayout();
    const std::uint64_t count = std::min<std::uint64_t>(get(array, layout.driveCount), layout.drives.count);
    for (std::uint32_t d = 0; d < count; ++d) {
        _QX_PD_INFO info{};
        const auto id = std::uint16_t(get(array, layout.drives.at(d, layout.driveDeviceId)));
        if (a.table().getPhysicalDeviceInfo(a.controllerId(), id, &info, a.server(), a.session()) == 0)
            return unsigned(get(info.bytes, qx_pd_info::userDataBlockSize));
    }
    return DEFAULT_BLOCK_SIZE;
}

// The scan's drive group whose first virtual drive is the target, or null.
const json::UnknownElement* groupLedBy(const json::Object& scan, unsigned target)
{
    for (const json::UnknownElement& group : answerMembers::array(scan, {"driveGroup"})) {
        const json::Array& drives = answerMembers::array(group, {"logicalDriveInfo"});
        if (drives.Size() == 0) continue;
        std::uint64_t id = 0;
        if (answerMembers::wholeNumber(drives[0], {"targetId"}, 0xFFFF, id) && id == target) return &group;
    }
    return nullptr;
}

// The device ids of the group's last span, each once, ascending; false
// when an address names no device id.
bool participatingDrives(const json::UnknownElement& group, std::map<std::uint16_t, std::string>& drives)
{
    const json::Array& spans = answerMembers::array(group, {"span"});
    if (spans.Size() == 0) return true;
    for (const json::UnknownElement& drive : answerMembers::array(spans[spans.Size() - 1], {"participatingDrives"})) {
        const std::string uri = answerMembers::text(drive, {"uri"});
        const std::string last = uri.substr(uri.rfind('/') + 1);
        if (last.empty() || last.size() > 5 || last.find_first_not_of("0123456789") != std::string::npos) return false;
        const unsigned long id = std::stoul(last);
        if (id > 0xFFFF) return false;
        drives[std::uint16_t(id)] = uri;
    }
    return true;
}

// The share of the free space in whole percent, the tenths rounding up
// from 5.
unsigned percentOf(std::uint64_t blocks, std::uint64_t free)
{
    const double share = double(blocks) * 100.0 / double(free);
    const double whole = std::floor(share);
    const unsigned tenths = unsigned(std::uint64_t(std::floor(share * 10.0)) % 10);
    return unsigned(whole) + (tenths >= 5 ? 1 : 0);
}

// Whether the drive may grow now, as its records and its array's free
// space say; the free space, as the calculator reports it, is left in
// free. False, with the answer of the failure, when the configuration
// could not be read.
bool expansionRule(DriveOperation& op, const char* configFailure, rules::Actions& rule, json::Object& free)
{
    ControllerAccess& a = op.access();
    ConfigurationBuffer config(a.table());
    if (!op.sent(config.readCurrent(a.controllerId(), a.server(), a.session()), configFailure)) return false;
    const ConfigDataView view = config.view();
    const ArrayOfDrive array = arrayOfDrive(view, op.target());
    RaidUtility calculator;
    json::Object storage;
    if (calculator.setExistingArrayInfoFromBuffer(array.ref, config.data(), config.length(),
                                                  blockSizeOf(a, view, array.ref)) == 0)
        calculator.getStorageInfo(storage, &a.table(), std::uint16_t(a.controllerId()), a.serverId(), a.session());
    free = answerMembers::object(storage, {"storage", "free"});
    const unsigned busy = running::CC | running::BGI | running::FGI | running::RECON;
    rules::ExpansionFacts facts;
    facts.alone = array.sharing == 1;
    facts.singleSpan = op.field(ldc::spanDepth) == 1;
    facts.roomToGrow = wholeBlocks(answerMembers::number(free, {"512blocks"})) >= SMALLEST_GROWTH;
    facts.busy = (op.active() & busy) != 0 || (op.paused() & (running::CC | running::BGI | running::FGI)) != 0;
    facts.mayReconstruct = op.mayDo(records::qx_ld_info::mayStartReconstruction);
    rule = rules::olderExpansion(facts);
    return true;
}

}  // namespace

Status Plugin::getVirtualDriveExpansion(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDriveExpansion");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        OperationDescriptor expand = descriptorOf(op, EXPANSION);
        if (!op.readController("VDOpsPl:getVDExpansion:getControllerInfo:nRetValue:%1% ") ||
            !op.readInfo("VDOpsPl:getVDExpansion:getLDInfo:nRetValue:%1% "))
            return op.answer();
        json::Object free;
        rules::Actions rule;
        if (!expansionRule(op, "VDOpsPl:getVDExpansion:getConfigData:nRetValue:%1% ", rule, free)) return op.answer();
        const bool allowed = fullAccess(*this) && rules::allows(rule, "START");
        const bool reconstructing = (op.active() & running::RECON) != 0;
        expand.actions = {{"START", allowed}};
        expand.progressAvailable = reconstructing;
        expand.state = reconstructing ? "ONGOING" : "NOT-RUNNING";
        if (reconstructing) {
            if (!op.readController("VDOpsPl:getVDExpansion:getCtrlInfo:nRetValue:%1% ")) return op.answer();
            expand.progress = reconstructionProgress(op.info(), op.pointInTime());
        }
        if (allowed) {
            json::Object size;
            size["value"] = answerMembers::number(free, {"value"});
            size["unit"] = answerMembers::text(free, {"unit"});
            size["512blocks"] = answerMembers::number(free, {"512blocks"});
            expand.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
            expand.parameters["newSize"]["storage"] = size;
        }
        return answerDescriptor(response, expand.value({"type", "subType", "action", "isRebootRequired",
                                                        "isProgressAvailable", "isAllowed", "state", "progress"}));
    });
}

Status Plugin::postVirtualDriveExpansion(const RestParams& params, const json::Object& request,
                                         json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postVirtualDriveExpansion");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        ControllerAccess& a = op.access();
        if (!op.onRaidController()) return op.answer();
        if (!op.readInfo("nRetValue:  %1% ")) return op.answer();
        // START, the one word the route takes.
        if (!request.Has("parameters")) return answers::invalidUriParameterOf(response, "parameters");
        {
            // The descriptor's rule first: the scan below checks only the
            // request against the drive group.
            json::Object free;
            rules::Actions rule;
            if (!expansionRule(op, "VDOpsPl:postVDExpansion:getConfigData:nRetVal:%1% ", rule, free))
                return op.answer();
            if (!rules::allows(rule, "START")) return answers::notAllowedFor(response, EXPANSION);
        }
        const json::Object parameters = parametersOf(request);
        // The size to grow to, named where the body lacks it.
        if (!parameters.Has("newSize")) return answers::invalidUriParameterOf(response, "parameters.newSize");
        if (!answerMembers::object(parameters, {"newSize"}).Has("storage"))
            return answers::invalidUriParameterOf(response, "parameters.newSize.storage");
        const json::Object& storage = answerMembers::object(parameters, {"newSize", "storage"});
        std::uint64_t blocks = 0;
        if (!storage.Has("value")) {
            if (!storage.Has("512blocks"))
                return answers::invalidUriParameterOf(response, "parameters.newSize.storage.value");
            blocks = wholeBlocks(answerMembers::number(storage, {"512blocks"}));
        }

        json::Object scan;
        inprocess::get(*this, "/1.0/servers/" + a.serverId() + "/controller/gen7/" + a.controllerText() + "/arrayhelper",
                       scan);
        const json::UnknownElement* group = groupLedBy(scan, op.target());
        if (group == nullptr) return answers::notAllowedFor(response, EXPANSION);
        const std::uint64_t freeBlocks = wholeBlocks(answerMembers::number(*group, {"storage", "free", "512blocks"}));
        std::map<std::uint16_t, std::string> drives;
        if (wholeBlocks(answerMembers::number(*group, {"storage", "free", "value"})) == 0 || freeBlocks == 0 ||
            op.field(ldc::spanDepth) > 1 || answerMembers::array(*group, {"logicalDriveInfo"}).Size() > 1 ||
            !participatingDrives(*group, drives) || drives.size() > rc::pdRefs.count)
            return answers::notAllowedFor(response, EXPANSION);

        std::vector<unsigned char> record(rc::SIZE, 0);
        put(record.data(), rc::ldTargetId, op.target());
        put(record.data(), rc::ldSeqNum, op.sequence());
        const std::uint64_t level = op.field(ldc::primaryRaidLevel);
        put(record.data(), rc::newRaidLevel, level == 17 ? 1 : level);
        put(record.data(), rc::pdCount, drives.size());
        unsigned blockSize = DEFAULT_BLOCK_SIZE, entry = 0;
        for (const auto& drive : drives) {
            if (drive.first == NO_DRIVE) continue;
            _QX_PD_INFO info{};
            if (!op.sent(a.table().getPhysicalDeviceInfo(a.controllerId(), drive.first, &info, a.server(), a.session()),
                         "VDOpsPl:postVDExpansion:getPDInfo:nRetVal:%1% "))
                return op.answer();
            put(record.data(), rc::pdRefs.at(entry, rc::pd_ref::deviceId), drive.first);
            put(record.data(), rc::pdRefs.at(entry, rc::pd_ref::seqNum), get(info.bytes, qx_pd_info::sequenceNumber));
            ++entry;
            blockSize = unsigned(get(info.bytes, qx_pd_info::userDataBlockSize));
        }
        if (blocks == 0) {
            unsigned long long converted = 0;
            utils::Conversion::convertSizeToBlocks(false, 0, converted, answerMembers::number(storage, {"value"}),
                                                   answerMembers::text(storage, {"unit"}),
                                                   std::uint16_t(blockSize));
            blocks = converted;
        }
        // Nothing to grow by, or more than there is room for.
        if (blocks == 0 || blocks > freeBlocks) return answers::notAllowedFor(response, EXPANSION);
        put(record.data(), rc::percent, percentOf(blocks, freeBlocks));
        _QX_CTRL_INFO controller{};
        a.table().getControllerInfo(a.controllerId(), &controller, a.server(), a.session());
        // The controller's own flag for the start command.
        const std::uint8_t flag = get(&controller, ci::supportMaxExtLDs) != 0 ? 1 : 0;
        if (!op.sent(a.table().performReconstruction(a.controllerId(), record.data(), flag, a.server(), a.session()),
                     "VDOpsPl:postVDExpansion:performRecon:nRetValue:%1% "))
            return op.answer();
        return answers::success(response);
    });
}

}  // namespace plugins
