// The frame of the Gen8 drive operations: readings, references, the
// drive-group scan, the descriptor and the failure report they share.

#include "libwebplugins/gen8/DriveOperation8.h"

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/SystemDrive.h"

namespace plugins {
namespace gen8 {

using namespace records;

namespace {
// A failed SCSI command to the drive that the firmware asks to retry.
const int SCSI_RETRY = 8;
// Counts the first read too, so a lasting retry status costs three calls before it is reported.
const int UNIT_READS = 3;
}  // namespace

// The result has exactly size bytes whatever record is, so a field can be read from it without a
// null check. A record that is not null must hold at least size bytes, as that many are copied.
Copy copyOf(const void* record, std::size_t size)
{
    Copy copy(size, 0);
    if (record != nullptr) std::memcpy(copy.data(), record, size);
    return copy;
}

Status operationNotAllowed(json::Object& response, Status http)
{
    return answers::invalidId(response, http, constants::JsonConstants::INVALID_ACTION);
}

// The parameters, the response and the short name are kept by reference or pointer, not copied, so
// they must outlive the operation.
DriveOperation::DriveOperation(PhysicalDiskGen8Plugin& plugin, const RestParams& params, json::Object& response,
                               const char* shortName)
    : m_plugin(plugin), m_access(plugin, params, response), m_params(params), m_response(response), m_name(shortName)
{
}

// A false return leaves its reason in one of two places: a missing table found first sets
// m_refusal, and the other refusals stay in the controller access. refusal() looks at them in that
// order. The readings depend on this call for the drive id and for the controller id in the block.
bool DriveOperation::open(Order order, Status badId)
{
    if (order == TABLE_FIRST && ControllerAccess8::commandLayerTable(m_access) == nullptr) {
        m_refusal = answers::repositoryNotInitialized(m_response);
        return false;
    }
    if (!m_access.openServer() || !m_access.readControllerId(badId)) return false;
    std::uint32_t id = 0;
    if (!m_access.readElementId("{physical_device_id}", idwidth::GEN8_DEVICE, id, badId)) return false;
    m_driveId = id;
    m_access.names(NamedElement::PHYSICAL_DRIVE, id);
    // The readings set only secondId themselves, so the controller they address is the one stored
    // here.
    block().controllerId = m_access.controllerId();
    return m_access.listsDrive(std::uint16_t(id));
}

bool DriveOperation::readController()
{
    // Only the static record is kept: what the controller is and can do,
    // which no element's state changes. It is taken from the cache even
    // where the drive's own records are read fresh.
    const utils::FreshReads::SetAside staticRecord;
    const int status = table().getGen8ControllerInfo(&block());
    if (status != 0) return failed(status, "getGen8CtrlInfo");
    controller = copyOf(block().results[0], qx8_ctrl_static_info::SIZE);
    return true;
}

bool DriveOperation::readControllerProperties()
{
    const int status = table().getGen8ControllerProp(&block());
    return status == 0 || failed(status, "getGen8ControllerProp");
}

// The five copies come from one call and so belong together. Each validity record has the layout
// of the record it describes: a field that is nonzero there is filled in here, which is how
// staticReference and dynamicReference use the pair.
bool DriveOperation::readDrive()
{
    block().secondId = m_driveId;
    const int status = table().getGen8PhysicalDriveInfo(&block());
    if (status > 1) return failed(status, "getGen8PDInfo");
    const _COMMAND_HELPER_8_PARAMETERS& b = block();
    staticInfo = copyOf(b.results[PD_STATIC], qx8_pd_static_info::SIZE);
    staticValid = copyOf(b.results[PD_STATIC_VALID], qx8_pd_static_info::SIZE);
    ddf = copyOf(b.results[PD_DDF], qx8_pd_capabilities::SIZE);
    dynamic = copyOf(b.results[PD_DYNAMIC], qx8_pd_dynamic_info::SIZE);
    dynamicValid = copyOf(b.results[PD_DYNAMIC_VALID], qx8_pd_dynamic_info::SIZE);
    return true;
}

// Must have succeeded before allows() is asked, since that reads straight from the copy made here.
bool DriveOperation::readAllowed()
{
    block().secondId = m_driveId;
    const int status = table().getGen8PhysicalDiskAllowedOps(&block());
    if (status != 0) return failed(status, "getGen8PDAllowedOps");
    allowedOps = copyOf(block().results[0], qx8_pd_allowed_ops::SIZE);
    return true;
}

bool DriveOperation::readProgress()
{
    block().secondId = m_driveId;
    const int status = table().getGen8PhysicalDiskProgressArray(&block());
    if (status != 0) return failed(status, "getGen8PDProgressArray");
    // Cleared before the search, so a drive without an entry reads as operation 0 and not
    // suspended, and no entry of an earlier reading stays behind.
    progress.assign(qx8_pd_au_progress::SIZE, 0);
    const ListView entries = gen8List(block().results[0], qx8_pd_au_progress::SIZE);
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        if (get(entries[i], qx8_pd_au_progress::persistentId) == m_driveId) {
            std::memcpy(progress.data(), entries[i], qx8_pd_au_progress::SIZE);
            break;
        }
    return true;
}

bool DriveOperation::readUnits(const char* retryLog)
{
    // Starts as the retry status so that the loop is entered. Results 8, 8, 0 end after the third
    // read with success; 8, 8, 8 leave status 8, which is above 2 and reported as failed. Only the
    // first retry is logged.
    int status = SCSI_RETRY;
    for (int attempt = 0; attempt < UNIT_READS && status == SCSI_RETRY; ++attempt) {
        block().secondId = m_driveId;
        status = table().getGen8PhysicalDriveLunsInfo(&block());
        if (status == SCSI_RETRY && attempt == 0) utils::formatted_log_t(ERROR, retryLog) % status;
    }
    // Results 1 and 2 both pass here, while readDrive accepts no more than 1.
    if (status > 2) return failed(status, "getGen8PDLunsInfo");
    namespace au = qx8_pd_au_info;
    const void* array = block().results[1];
    const void* valid = block().results[6];
    // Reset before the early returns below, so a drive without a unit list succeeds with zeros and
    // not with the values of an earlier call.
    units = 0;
    firstUnitState = 0;
    hasCopybackPartner = false;
    if (array == nullptr) return true;
    const ListView list = gen8List(array, au::entry::SIZE);
    // The validity record decides only the count. With two entries and a valid count of 0, units
    // stays 0 but firstUnitState still takes the first entry's state.
    if (valid != nullptr && get(valid, au::count) != 0) units = list.size();
    if (list.size() == 0) return true;
    firstUnitState = std::uint16_t(get(list[0], au::entry::state));
    const ListView validList = gen8List(valid, au::entry::SIZE);
    hasCopybackPartner = validList.size() != 0 && get(validList[0], au::entry::copybackPartner) != 0;
    // Stored even where the firmware does not mark it valid, so hasCopybackPartner has to be
    // checked before this value is used.
    copybackPartner = std::uint16_t(get(list[0], au::entry::copybackPartner));
    return true;
}

// Hands back the raw status and leaves m_failure alone, unlike the other readings; a caller that
// wants the usual report passes the status to failed(). The list is cleared first, so a failed
// reading keeps no older methods.
int DriveOperation::readEraseMethods()
{
    block().secondId = m_driveId;
    const int status = table().getGen8PhysicalDiskEraseInfo(&block());
    eraseMethods.clear();
    if (status != 0) return status;
    const ListView entries = gen8List(block().results[0], qx8_pd_erase_info::entry::SIZE);
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        eraseMethods.push_back(copyOf(entries[i], qx8_pd_erase_info::entry::SIZE));
    return 0;
}

// Needs a successful readController, whose copy the flag is read from.
bool DriveOperation::supportsEraseFamily() const { return controllerFlag(qx8_ctrl_static_info::supportPDSecureErase); }

bool DriveOperation::foreign() const
{
    return drivefit::gen8Foreign(dynamic.empty() ? nullptr : dynamic.data(), ddf.empty() ? nullptr : ddf.data());
}

Status DriveOperation::foreignRefusal()
{
    // The refusal is written first and the explanation for this drive is then given the same
    // response; the status returned is the refusal's.
    const Status http = operationNotAllowed(m_response);
    drivefit::explainForeign(m_response, std::uint16_t(m_driveId));
    return http;
}

// Needs readProgress first. The result is 0 when the drive has no entry in the progress list.
std::uint8_t DriveOperation::runningOperation() const
{
    return std::uint8_t(get(progress.data(), qx8_pd_au_progress::operation));
}

// Only a success is remembered: later calls then return the same facts even if the drive has
// changed since, while a failed read is tried again on the next call.
bool DriveOperation::readFacts()
{
    if (m_factsRead) return true;
    // The controller record is passed along only if readController has already run; otherwise the
    // reader gets null.
    DriveFit fit(m_access, controller.empty() ? nullptr : controller.data());
    if (!fit.read(std::uint16_t(m_driveId), m_facts)) {
        m_failure = fit.failure();
        return false;
    }
    m_factsRead = true;
    return true;
}

// True means that the caller must return answer, whether the drive is mapped or its facts could
// not be read. On false, answer is untouched.
bool DriveOperation::refusesMapped(Status& answer)
{
    if (!readFacts()) {
        answer = m_failure;
        return true;
    }
    if (!mapped()) return false;
    answer = drivefit::refuseMapped(m_response, std::uint16_t(m_driveId), m_facts.mappedTo);
    return true;
}

bool DriveOperation::readBusy(bool& busy)
{
    if (!readFacts()) return false;
    // The rule judges whether the drive fits, so busy is its opposite. When the facts cannot be
    // read, busy keeps the caller's value.
    busy = !drivefit::judgeBusy(m_facts).fits();
    return true;
}

bool DriveOperation::refusesBusy(Status& answer)
{
    bool busy = false;
    if (!readBusy(busy)) {
        answer = m_failure;
        return true;
    }
    if (!busy) return false;
    answer = drivefit::refuseBusy(m_response, std::uint16_t(m_driveId));
    return true;
}

bool DriveOperation::holdsSystem()
{
    // The result alone does not tell an unreadable drive from a system drive; failure() holds the
    // status of the failed read.
    if (!readFacts()) return true;
    return systemdrive::driveHoldsSystem(table(), block(), m_driveId, m_facts.hostSees);
}

bool DriveOperation::suspended() const { return get(progress.data(), qx8_pd_au_progress::suspended) != 0; }

bool DriveOperation::staticReference(std::uint32_t& reference) const
{
    // The validity bytes lie at the same offset as the reference itself. Bytes 0 and 1 cover one
    // half, 2 and 3 the other, and one nonzero byte marks a half as filled: 1,0,0,0 is refused,
    // while 1,0,1,0 gives the reference.
    const unsigned char* valid = staticValid.data() + qx8_pd_static_info::driveReference.offset;
    const bool low = valid[0] != 0 || valid[1] != 0, high = valid[2] != 0 || valid[3] != 0;
    if (!low || !high) return false;
    reference = std::uint32_t(get(staticInfo.data(), qx8_pd_static_info::driveReference));
    return true;
}

bool DriveOperation::dynamicReference(std::uint32_t& reference) const
{
    // One nonzero validity field is enough here, without the test of both halves that
    // staticReference makes.
    if (get(dynamicValid.data(), qx8_pd_dynamic_info::reference) == 0) return false;
    reference = std::uint32_t(get(dynamic.data(), qx8_pd_dynamic_info::reference));
    return true;
}

bool DriveOperation::queryIds(IdQuery query, std::uint8_t kind, std::uint32_t id, std::vector<std::uint32_t>& ids)
{
    ids.clear();
    block().secondId = id;
    const int status = query == PROTECTED_ARRAYS ? table().getGen8PhysicalDiskProtectedArrays(&block(), kind)
                                                 : table().getGen8PhysicalDiskProtectedList(&block(), kind);
    // The query may have been about another id, such as an array's, so the block is pointed back
    // at the drive before any return.
    block().secondId = m_driveId;
    // The bitmap is taken over from the block and its slot emptied, so that no later user of the
    // block finds a pointer to released memory. From here on both the failure and the success path
    // must release it once.
    void* bitmap = block().results[0];
    block().results[0] = nullptr;
    if (status != 0) {
        if (table().freeGen8HelperMem != nullptr) table().freeGen8HelperMem(bitmap);
        return failed(status, query == PROTECTED_ARRAYS ? "getGen8PDProtectedArrays" : "getGen8PDProtectedList");
    }
    int expanded = 0;
    // The ids have to be expanded before the bitmap is released on the next line. An expansion
    // error is kept and reported only after that release, so it leaks nothing.
    ids = persistentIds(table(), bitmap, HANDED_OUT, &expanded);
    if (table().freeGen8HelperMem != nullptr) table().freeGen8HelperMem(bitmap);
    if (expanded != 0) return failed(expanded, "getPersistentIdsList");
    return true;
}

json::Array DriveOperation::driveGroups()
{
    json::Object scan;
    inprocess::get(m_plugin, m_access.controllerPath() + "/arrayhelper", scan, true);
    auto groups = scan.Find("driveGroup");
    // The cast below checks nothing, so the type is tested first. A scan that failed gives the
    // same empty list as a controller without drive groups.
    if (groups == scan.End() || groups->element.type() != json::Type::Array) return json::Array();
    return static_cast<const json::Array&>(groups->element);
}

// Returns false in every case, so a reading can end with it directly. Only the status is left as a
// placeholder for commandFailed to fill: getPDClearOp on controller 0, drive 12 gives
// "PDGen8Pl::getPDClearOp:getGen8PDAllowedOps:failed:nCtrlId:0, nPdId:12, nRetValue:%1%".
bool DriveOperation::failed(int status, const char* slot)
{
    const std::string text = std::string("PDGen8Pl::") + m_name + ":" + slot + ":failed:nCtrlId:" +
                             std::to_string(m_access.controllerId()) + ", nPdId:" + std::to_string(m_driveId) +
                             ", nRetValue:%1%";
    m_failure = m_access.commandFailed(status, text.c_str());
    return false;
}

Status DriveOperation::sent(int status, const char* slot)
{
    // Only 0 is a success for a writing command; the informational 1 that readDrive accepts is
    // reported as a failure here.
    if (status == 0) return answers::success(m_response);
    failed(status, slot);
    return m_failure;
}

void DriveOperation::debug(const char* field, long long value) const
{
    utils::formatted_log_t(DEBUG, "PDGen8Pl::%1%:%2%=%3%") % m_name % field % value;
}

std::string DriveOperation::driveUri() const
{
    return uris::driveBelow(launcher::Preferences::get_instance()->get_uri_prefix() + m_access.controllerPath(),
                           pathParameter(m_params, "{physical_device_id}"));
}

std::string DriveOperation::query(const char* key) const { return queryText(m_plugin.getHTTPCommand(), key); }

OperationDescriptor driveDescriptor(const DriveOperation& op, const char* type, std::initializer_list<const char*> actions)
{
    OperationDescriptor d(op.selfUri(), op.driveUri(), "PHYSICAL-DEVICE", type);
    // The order given here is the one allow() relies on, since it matches its flags by position.
    for (const char* action : actions) d.actions.push_back({action, false});
    d.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
    d.suspended = false;
    d.state.clear();
    return d;
}

// With the actions START and STOP, {true, false} allows START only. Fewer flags leave the
// remaining actions as they were; more flags than actions make at() throw.
void allow(OperationDescriptor& d, std::initializer_list<bool> allowed)
{
    std::size_t i = 0;
    for (bool a : allowed) d.actions.at(i++).allowed = a;
}

Status describe(DriveOperation& op, const OperationDescriptor& d, std::initializer_list<const char*> order)
{
    json::Object& response = op.response();
    answers::success(response);
    if (order.size() == 0)
        response["value"] = d.value({"type", "subType", "action", "state", "isAllowed", "isRebootRequired",
                                     "isProgressAvailable", "isSuspended", "progress"});
    else
        response["value"] = d.value(order);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

// Needs readProgress first. The availability flag goes into the descriptor in either case, the
// progress itself only when the flag is set.
void runningProgress(const DriveOperation& op, OperationDescriptor& d)
{
    json::Object progress;
    PhysicalDiskGen8Plugin::getGen8PDProgress(progress, op.progress.data(), &d.progressAvailable);
    if (d.progressAvailable) d.progress = progress;
}

bool given(const json::Object& o, const char* name) { return o.Find(name) != o.End(); }

std::string strictText(const json::Object& o, const char* name)
{
    return static_cast<const json::String&>(o[name]).Value();
}

json::Array booleans(const std::vector<bool>& values)
{
    json::Array out;
    for (bool v : values) out.Insert(v);
    return out;
}

}  // namespace gen8
}  // namespace plugins
