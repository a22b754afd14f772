/*
 * Turns the records read for one older virtual drive into what its handlers answer with: operation
 * descriptors, the deletion rule and progress objects. A DriveOperation starts with zeroed
 * records, so readInfo and readController must succeed before the getters over those records say
 * anything real. Both reads pass their status through sent, which stores the failure's answer for
 * the handler to return. The progress functions keep no state: they take the drive's record with
 * the controller's choice of estimate and work on one pair of the progress record.
 */
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "libsysbase/AnswerInputs.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/VirtualDriveFacts.h"

namespace plugins {
namespace vdops {

using namespace records;
namespace ldc = records::qx_ld_config;
namespace ldi = records::qx_ld_info;
namespace ldp = records::qx_ld_progress;

namespace {

// Doubles as the device id that enhancedDriveId skips in an array's drive entries.
const std::uint16_t NO_DRIVE = 0xFFFF;

// The start time counts from zero; the estimate adds a second to its
// duration and to its clock text, as clients have always read it. Hours
// are not reduced to days.
const recordjson::TimeArithmetic START_TIME = {true, 0, false};
const recordjson::TimeArithmetic ESTIMATE = {true, 1, false};

// The pair fields count their offsets from the progress record, not from the start of the drive's
// record.
const unsigned char* progressOf(const _QX_LD_INFO& info) { return info.bytes + ldi::PROGRESS_OFFSET; }

// One pair of the progress record: the completed part in 65535ths, then
// the seconds.
json::Object pairProgress(const _QX_LD_INFO& info, const Field& pair, unsigned pointInTime)
{
    json::Object progress;
    // A word of 0x00783333 has 0x3333 = 13107 done, which is 20 percent, and 0x78 = 120 seconds.
    const std::uint64_t word = get(progressOf(info), pair);
    const std::uint16_t done = std::uint16_t(word & 0xFFFF);
    const std::uint16_t seconds = std::uint16_t(word >> 16);
    const float percentage = float(done) / 65535.0f * 100.0f;
    // Nothing done yet gives an empty object, which also keeps the division by the percentage
    // below from meeting zero.
    if (!(percentage > 0.0f)) return progress;
    const std::time_t now = utils::AnswerInputs::now();
    float remaining = 0.0f;
    // Here the seconds count as the time of one percent: 20 percent done and 120 seconds leave 80
    // * 120 = 9600. No start time is written, since the elapsed time is not known.
    if (pointInTime != 0) {
        remaining = (100.0f - percentage) * float(seconds);
    } else {
        recordjson::writeStartTime(progress, seconds, now, START_TIME);
        // The seconds are the time elapsed so far: 120 seconds for 20 percent leave about 480 for
        // the other 80.
        remaining = std::trunc(float(seconds) / percentage * (100.0f - percentage));
    }
    json::Object shown;
    shown["value"] = json::Number(percentage);
    shown["unit"] = json::String("%");
    progress["percentage"] = shown;
    // The estimate travels in 16 bits.
    const std::uint16_t left = std::uint16_t(std::uint32_t(std::max(0.0f, std::min(remaining, 4294967295.0f))));
    recordjson::writeEstimatedTime(progress, left, now, ESTIMATE);
    return progress;
}

}  // namespace

bool DriveOperation::readInfo(const char* logText)
{
    const int status = vdfacts::readInfo(m_access, m_target, m_info);
    return sent(status, logText);
}

bool DriveOperation::readController(const char* logText)
{
    const int status = vdfacts::readController(m_access, m_controller);
    return sent(status, logText);
}

// On 0 the stored answer stays as it was; otherwise it becomes what commandFailed returns, so a
// handler that gets false ends with answer().
bool DriveOperation::sent(int status, const char* logText)
{
    if (status == 0) return true;
    m_answer = m_access.commandFailed(status, logText);
    return false;
}

std::uint16_t DriveOperation::sequence() const { return std::uint16_t(get(&m_info, ldi::sequenceNumber)); }
// A map may hold several bits of the running namespace at once: 0x0A is BGI together with RECON.
unsigned DriveOperation::active() const { return unsigned(get(&m_info, ldi::progressActive)); }
unsigned DriveOperation::paused() const { return unsigned(get(&m_info, ldi::progressPaused)); }
// Fields of qx_ld_config are asked through here too, which works because the configuration is read
// from the start of the drive's record.
std::uint64_t DriveOperation::field(const Field& f) const { return get(&m_info, f); }
std::uint64_t DriveOperation::controllerField(const Field& f) const { return get(&m_controller, f); }

unsigned DriveOperation::pointInTime() const
{
    return unsigned(get(&m_controller, qx_ctrl_info::progressTimeFromElapsed));
}

// Follows the drive's first span to its array in a configuration read anew on each call. A failed
// read gives the same answer as a drive with nothing behind it.
std::uint16_t DriveOperation::enhancedDriveId()
{
    ConfigurationBuffer config(m_access.table());
    if (config.readCurrent(m_access.controllerId(), m_access.server(), m_access.session()) != 0) return NO_DRIVE;
    const ConfigDataView view = config.view();
    for (std::size_t i = 0; i < view.ldCount(); ++i) {
        const unsigned char* ld = view.ld(i);
        if (get(ld, ldc::targetId) != m_target) continue;
        if (get(ld, ldc::spanDepth) == 0) return NO_DRIVE;
        const unsigned char* array = view.arrayWithRef(get(ld, ldc::spans.at(0, ldc::span::arrayRef)));
        if (array == nullptr) return NO_DRIVE;
        const ArrayLayout& layout = view.arrayLayout();
        // The record's own count is held to the entries the layout has, so the loop stays inside
        // the array record.
        const std::uint64_t count = std::min<std::uint64_t>(get(array, layout.driveCount), layout.drives.count);
        std::uint16_t last = NO_DRIVE;
        for (std::uint32_t d = 0; d < count; ++d) {
            const auto id = std::uint16_t(get(array, layout.drives.at(d, layout.driveDeviceId)));
            // The last entry with a device wins: ids 0xFFFF, 12, 0xFFFF give 12.
            if (id != NO_DRIVE) last = id;
        }
        return last;
    }
    return NO_DRIVE;
}

bool DriveOperation::kind(std::string& text) const { return m_access.controllerKind(text); }

bool DriveOperation::onRaidController()
{
    std::string text;
    if (!kind(text) || text == "QX") return true;
    answers::resourceReservation(response());
    m_answer = SERVER_ERROR;
    return false;
}

bool DriveOperation::softwareRaid() const
{
    return isSoftwareRaidController(m_access.plugin(), m_access.controllerId(), m_access.serverId(),
                                    m_access.session());
}

// An address ending in "virtualDrives/3/operations/TIDEWELL" is cut to end in "virtualDrives/3".
std::string uponUri(const std::string& requestUri, const char* operation)
{
    const std::size_t at = requestUri.find(std::string("/operations/") + operation);
    return at == std::string::npos ? requestUri : requestUri.substr(0, at);
}

OperationDescriptor descriptorOf(DriveOperation& op, const char* operation)
{
    const std::string& self = op.access().requestUri();
    return OperationDescriptor(self, uponUri(self, operation), "VIRTUAL-DRIVE", operation);
}

OperationDescriptor enhancedDescriptorOf(DriveOperation& op, const char* operation)
{
    OperationDescriptor d = descriptorOf(op, operation);
    // Each early return from here on leaves the descriptor upon the virtual drive.
    if (get(&op.info(), ldc::isEPD) == 0) return d;
    const std::size_t at = d.uponUri.find("virtualDrives");
    if (at == std::string::npos) return d;
    const std::uint16_t drive = op.enhancedDriveId();
    if (drive == NO_DRIVE) return d;
    // With drive 12 behind it, "virtualDrives/3" becomes "physicalDevices/12"; the type has to
    // change along with the address.
    d.uponUri = d.uponUri.substr(0, at) + "physicalDevices/" + std::to_string(drive);
    d.uponType = "PHYSICAL-DEVICE";
    return d;
}

Status answerDescriptor(json::Object& response, const json::Object& value)
{
    answers::success(response);
    response["value"] = value;
    return OK;
}

json::Object parametersOf(const json::Object& request)
{
    if (!request.Has("parameters")) return json::Object();
    const json::Object& parameters = request["parameters"];
    return parameters;
}

bool flagOf(const json::Object& parameters, const char* name)
{
    auto it = parameters.Find(name);
    // The type is tested before the cast; a text "true" therefore counts as false.
    return it != parameters.End() && it->element.type() == json::Type::Boolean &&
           static_cast<const json::Boolean&>(it->element).Value();
}

rules::Actions deletionRule(const _QX_LD_INFO& info)
{
    return rules::olderDeletion(get(&info, ldi::mayDelete) != 0,
                                (unsigned(get(&info, ldi::progressActive)) & running::ERASE) != 0);
}

// Does not look at the running map, unlike the two functions below: a pair with a completed part
// gives an object whether or not a check runs.
json::Object checkProgress(const _QX_LD_INFO& info, unsigned pointInTime)
{
    return pairProgress(info, ldp::cc, pointInTime);
}

json::Object initialisationProgress(const _QX_LD_INFO& info, unsigned pointInTime, bool background)
{
    const unsigned bit = background ? running::BGI : running::FGI;
    const unsigned active = unsigned(get(&info, ldi::progressActive));
    const unsigned paused = unsigned(get(&info, ldi::progressPaused));
    // A paused initialisation still shows its progress; a reconstruction shows it while active.
    if ((active & bit) == 0 && (paused & bit) == 0) return json::Object();
    return pairProgress(info, background ? ldp::bgi : ldp::init, pointInTime);
}

json::Object reconstructionProgress(const _QX_LD_INFO& info, unsigned pointInTime)
{
    if ((unsigned(get(&info, ldi::progressActive)) & running::RECON) == 0) return json::Object();
    return pairProgress(info, ldp::recon, pointInTime);
}

}  // namespace vdops
}  // namespace plugins
