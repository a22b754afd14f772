// The older generation's health route: the request is checked and sent to
// the evaluation of its element kind, which reads the element's records
// through the older command table and collects reasons into a critical and
// a need-attention list; the reasons' texts and recommended operations
// come from the health texts file (HealthUtility), read again whenever it
// changed.
//
// An evaluation that does not end with 200 makes the element's state
// "UNKNOWN", with the failure's "status" beside it. The host's health is
// the worst of its controllers'; a controller that cannot be judged makes
// the host "UNKNOWN" unless another one is worse, so that a failure never
// reads as health.

#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/HealthStatusPlugin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/HealthUtility.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/storage/EnclosureRecords.h"
#include "libwebplugins/storage/FailedNvmeList.h"

namespace plugins {

namespace olderhealth {

namespace {

using namespace records;
typedef HealthStatusPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;

const char* const OPTIMAL = "OPTIMAL";
const char* const NEED_ATTENTION = "NEED-ATTENTION";
const char* const CRITICAL = "CRITICAL";
const char* const UNKNOWN = "UNKNOWN";

const char* const PHYSICAL_DEVICE = "PHYSICAL-DEVICE";
const char* const VIRTUAL_DRIVE = "VIRTUAL-DRIVE";
const char* const ENCLOSURE = "ENCLOSURE";

const std::uint16_t UNUSED_ENCLOSURE = 0xFFFF;
const std::uint16_t NO_PARTNER = 0xFFFF;
const unsigned ENCLOSURE_SERVICES_DEVICE = 13;
const std::uint8_t NO_CONNECTOR = 0xFF;
const std::uint8_t BLOCKED = 3;
const std::uint8_t WRITE_BACK_BITS = 0x11;
const int OEM_WITH_CACHE_AND_PREDICTION = 3;
const std::uint8_t OEM_LOCATION_TEXT = 3;
const std::uint32_t MAX_CONTROLLERS = 64;

// The health texts of the one locale the route serves, as the file holds
// them now: a file that cannot be opened gives none, one that is not JSON
// throws. The file is parsed again whenever it is another file or its size
// or modification time changed; else the texts parsed last are given, the
// same for every request that holds them.
std::shared_ptr<const json::Object> currentHealthTexts()
{
    struct Kept {
        std::mutex lock;
        std::string path;
        struct stat seen {};
        std::shared_ptr<const json::Object> texts;
    };
    static Kept& kept = *new Kept;
    const std::string path = launcher::Preferences::get_instance()->getHealthSpecFile("en-US");
    utils::formatted_log_t(DEBUG, "HealthStatusPl:getHealthSpecByLocale:strHealthSpecFile:%1%") % path;
    struct stat now {};
    if (stat(path.c_str(), &now) != 0) return std::make_shared<const json::Object>();
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        if (kept.texts && kept.path == path && kept.seen.st_ino == now.st_ino && kept.seen.st_dev == now.st_dev &&
            kept.seen.st_size == now.st_size && kept.seen.st_mtim.tv_sec == now.st_mtim.tv_sec &&
            kept.seen.st_mtim.tv_nsec == now.st_mtim.tv_nsec)
            return kept.texts;
    }
    auto texts = std::make_shared<json::Object>();
    std::ifstream in(path);
    if (!in.is_open()) return texts;
    json::Reader::Read(*texts, in);
    std::lock_guard<std::mutex> guard(kept.lock);
    kept.path = path;
    kept.seen = now;
    kept.texts = texts;
    return texts;
}

// A NUL-ended text of at most max bytes.
std::string textAt(const unsigned char* bytes, std::size_t max)
{
    std::size_t n = 0;
    while (n < max && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// A member that answers give as a number or as its text, as text; a
// fraction is cut to its whole part.
std::string numberText(const json::Object& object, const char* name)
{
    auto found = object.Find(name);
    if (found == object.End()) return std::string();
    if (found->element.type() == json::Type::Number)
        return std::to_string(static_cast<long long>(static_cast<const json::Number&>(found->element).Value()));
    if (found->element.type() == json::Type::String) return static_cast<const json::String&>(found->element).Value();
    return std::string();
}

}  // namespace

std::string nvmeFailureReason(unsigned index)
{
    static const char* const TEXTS[] = {"No failure",
                                        "Init retried exhausted",
                                        "Doorbell stride too large",
                                        "Bad minimum page size",
                                        "Page size not supported",
                                        "Namespace count invalid",
                                        "Sector size invalid",
                                        "EEDP enabled",
                                        "Metadata enabled",
                                        "No namespace",
                                        "MSIX not supported",
                                        "No address space",
                                        "Completion time limit not supported",
                                        "NVMe BAR invalid",
                                        "Namespace ID descriptor too large",
                                        "Duplicate namespace ID descriptor",
                                        "Not enough power",
                                        "Multiple namespaces might be present or Namespace has partial capacity",
                                        "Reset required, but NVM subsystem reset unsupported",
                                        "Command set is unsupported by the device",
                                        "NVMe 2.0 reported, but CRMS unsupported",
                                        "Multi-domain support detected but not supported by controller",
                                        "Device reported vendor-specific failure",
                                        "Identify Namespace data contains all zeroes",
                                        "Ready time limit exceeds PL's limit",
                                        "Extended medium readiness wait timed out"};
    return index < sizeof TEXTS / sizeof TEXTS[0] ? TEXTS[index] : "Unknown Error";
}

int judgeEnergyPackStatus(unsigned packType, std::uint32_t f)
{
    struct Rule {
        std::uint32_t relevant;
        std::uint32_t critical;  // 0: the pack type has no critical rule
    };
    static const Rule RULES[] = {{0, 0},          {0xC73, 0xC02}, {0xC03, 0xC00},   {0, 0},
                                 {0xC73, 0xC02}, {0xC03, 0xC02}, {0x34C03, 0x4A02}, {0x8060B, 0}};
    const Rule rule = packType < sizeof RULES / sizeof RULES[0] ? RULES[packType] : Rule{0, 0};
    const bool concern = (f & rule.relevant) != 0 || (f & 0x8000) != 0;
    if (!concern) return 1;
    if (packType == 7) return (f & 0x8060B) != 0 ? 2 : 0;
    if (rule.critical != 0 && (f & rule.critical) != 0) return 3;
    const bool attention = (f & 0x60) == 0x20 || (f & 0x808) == 0x808 || (f & 0x38000) != 0 ||
                           (f & 0x2040) == 0x40 || (f & 0x80000) != 0;
    return attention ? 2 : 0;
}

int cacheClass(std::uint8_t defaultPolicy, std::uint8_t currentPolicy)
{
    if ((defaultPolicy & WRITE_BACK_BITS) == 0 && (currentPolicy & WRITE_BACK_BITS) == 0) return 0;
    if ((currentPolicy & WRITE_BACK_BITS) != 0) return 1;
    return (defaultPolicy & WRITE_BACK_BITS) == 0x01 ? 2 : 1;
}

// What every evaluation of one request shares.
struct Context {
    const BasePlugin& plugin;
    const RestParams& params;
    const json::Object& texts;
    std::string serverId;
};

// One element's evaluation: its controller's command table (through an
// access whose response is the element's report), the reason lists, and
// the element paths built from the checked ids.
struct Evaluation {
    Context& context;
    ControllerAccess& access;
    json::Object& report;
    bool details;
    HealthUtility health;
    std::string controllerId;  // decimal, as every placeholder and path names it
    std::string controllerPath;
    json::Array critical;
    json::Array needAttention;
    unsigned criticalCount = 0;
    unsigned attentionCount = 0;

    Evaluation(Context& c, ControllerAccess& a, json::Object& r, bool d)
        : context(c),
          access(a),
          report(r),
          details(d),
          health(c.plugin),
          controllerId(std::to_string(a.controllerId())),
          controllerPath(uris::controllerPath(c.serverId, controllerId))
    {
    }

    _COMMAND_HELPER_INFO& table() { return access.table(); }
    std::uint32_t id() const { return access.controllerId(); }

    static std::string uri(const std::string& path)
    {
        return launcher::Preferences::get_instance()->get_uri_prefix() + path;
    }
    std::string drivePath(std::uint32_t device) const
    {
        return uris::driveBelow(controllerPath, device);
    }
    std::string virtualDrivePath(std::uint32_t target) const
    {
        return uris::virtualDriveBelow(controllerPath, target);
    }
    std::string enclosurePath(std::uint32_t enclosure) const
    {
        return uris::enclosureBelow(controllerPath, enclosure);
    }
    std::string slotPath(std::uint32_t enclosure, std::uint32_t slot) const
    {
        return uris::slotBelow(enclosurePath(enclosure), slot);
    }
    std::string energyPackPath() const { return controllerPath + "/energypack"; }

    json::Array values(std::initializer_list<std::string> texts) const
    {
        json::Array out;
        for (const std::string& t : texts) out.Insert(json::String(t));
        return out;
    }
    // A reason about the element at path (its URI, of the given type, is
    // the affected element; its operations are asked there).
    void add(bool isCritical, const char* code, const std::string& path, const std::string& type,
             const json::Array& placeholders, const KnownDescriptor& known = nullptr)
    {
        json::Array& list = isCritical ? critical : needAttention;
        health.formHealthJsonObject(context.texts, list, code, {uri(path), type}, placeholders, path, known);
        ++(isCritical ? criticalCount : attentionCount);
    }
    Status failed(int status, const char* logText) { return access.commandFailed(status, logText); }

    // The state by the counts; with details, the lists whose counts are
    // not 0 (a count may stand for reasons that came without entries). The
    // lists go into the report: decide ends the evaluation.
    void decide()
    {
        if (criticalCount != 0) {
            report["state"] = CRITICAL;
            if (!details) return;
            report["details"]["critical"] = std::move(critical);
            if (attentionCount != 0) report["details"]["needAttention"] = std::move(needAttention);
        } else if (attentionCount != 0) {
            report["state"] = NEED_ATTENTION;
            if (details) report["details"]["needAttention"] = std::move(needAttention);
        } else {
            report["state"] = OPTIMAL;
        }
    }
    // A single reason, for the evaluations of one element: "state", and
    // with details the one entry in its list.
    void single(const char* state, bool isCritical, const char* code, const std::string& path, const char* type,
                const json::Array& placeholders)
    {
        report["state"] = state;
        add(isCritical, code, path, type, placeholders);
        if (!details) return;
        report["details"][isCritical ? "critical" : "needAttention"] = isCritical ? critical : needAttention;
    }
};

namespace {

// The extended enclosure list, given back on every way out.
struct ExtendedEnclosures {
    _COMMAND_HELPER_INFO& table;
    void* list = nullptr;
    ~ExtendedEnclosures()
    {
        if (list != nullptr && table.freeEnclosureListExtMem != nullptr) table.freeEnclosureListExtMem(list);
    }
};

// The fault reports of the controller's enclosure records, counted per
// enclosure, by the extended list when the controller keeps one: the
// controller's evaluation asks for every enclosure-services device, and the
// list is read once for all of them. The read's status; failure names the
// slot that failed for the log.
int readEnclosureFaults(Evaluation& e, bool extended, std::map<std::uint16_t, unsigned>& faults, const char*& failure)
{
    _COMMAND_HELPER_INFO& t = e.table();
    faults.clear();
    if (extended) {
        namespace ex = qx_encl_info_ext;
        ExtendedEnclosures ext{t};
        failure = "getEnclListEXT";
        const int status = t.getEnclosureListExt(e.id(), &ext.list, e.access.server(), e.access.session());
        if (status != 0 || ext.list == nullptr) return status;
        const unsigned char* list = static_cast<const unsigned char*>(ext.list);
        const std::uint64_t size = get(list, qx_encl_list::extTotalSize);
        const std::uint64_t count = get(list, qx_encl_list::extCount);
        std::uint64_t at = ex::LIST_HEADER;
        // The walk stays inside the size the list gives for itself.
        for (std::uint64_t i = 0; i < count && at + ex::isFaulty.end() <= size; ++i) {
            const unsigned char* record = list + at;
            const std::uint16_t device = std::uint16_t(get(record, ex::deviceId));
            if (device != UNUSED_ENCLOSURE && get(record, ex::isFaulty) != 0) ++faults[device];
            const std::uint64_t length = get(record, ex::length);
            if (length == 0) break;
            at += length;
        }
        return 0;
    }
    namespace el = qx_encl_list;
    _QX_ENCL_LIST list = {};
    failure = "getEnclList";
    const int status = t.getEnclosureList(e.id(), &list, e.access.server(), e.access.session());
    if (status != 0) return status;
    const std::uint64_t count = std::min<std::uint64_t>(get(&list, el::count), el::MAX_ENCLOSURES);
    for (std::uint32_t i = 0; i < count; ++i)
        if (get(&list, el::entries.at(i, el::entry::isFaulty)) != 0)
            ++faults[std::uint16_t(get(&list, el::entries.at(i, el::entry::deviceId)))];
    return 0;
}

unsigned faultsOf(const std::map<std::uint16_t, unsigned>& faults, std::uint16_t enclosure)
{
    const auto found = faults.find(enclosure);
    return found == faults.end() ? 0 : found->second;
}

// The location placeholders of a failed NVMe device: its connector, box
// and bay where the installation names them so and all three can be
// read, else the enclosure and slot numbers.
std::pair<std::string, std::string> nvmeLocation(Evaluation& e, std::uint16_t enclosure, std::uint16_t slot,
                                                  std::uint8_t connector)
{
    _COMMAND_HELPER_INFO& t = e.table();
    std::pair<std::string, std::string> numbers(std::to_string(enclosure), std::to_string(slot));
    unsigned char oem[qx_pci_oem_info::SIZE] = {};
    if (t.getControllerPCIOEMInfo == nullptr ||
        t.getControllerPCIOEMInfo(e.id(), oem, e.access.server(), e.access.session()) != 0 ||
        get(oem, qx_pci_oem_info::oemType) != OEM_LOCATION_TEXT)
        return numbers;
    json::Object answer;
    if (inprocess::get(e.context.plugin, e.enclosurePath(enclosure), answer) != OK) return numbers;
    _QX_SAS_CONNECTORS connectors = {};
    if (t.getSASConnectors == nullptr ||
        t.getSASConnectors(e.id(), &connectors, e.access.server(), e.access.session()) != 0)
        return numbers;
    namespace sc = qx_sas_connectors;
    std::string name;
    // A connector index past the record names no connector.
    if (connector < sc::entries.count && connector < get(&connectors, sc::count))
        name = textAt(at(&connectors, sc::entries.at(connector, sc::entry::name).offset), sc::entry::name.width);
    std::string box;
    box = numberText(answerMembers::object(answer, {"value", "properties", "box"}), "displayId");
    return {" " + name + ",Box=" + box + ",Bay=" + std::to_string(slot), std::string()};
}

// The name part of a drive's connector text: its connector's name, both
// names for a drive with a second path, "-:-" when they cannot be read.
std::string connectorName(Evaluation& e, const _QX_PD_INFO& drive)
{
    namespace pd = qx_pd_info;
    namespace sc = qx_sas_connectors;
    const std::string missing = "-:-";
    _COMMAND_HELPER_INFO& t = e.table();
    char kind[8] = {};
    if (t.getControllerGenName == nullptr || t.getControllerGenName(e.id(), kind, e.access.server(), e.access.session()) != 0)
        return missing;
    if (std::string(kind, strnlen(kind, 5)) != "QX") {
        utils::formatted_log_t(DEBUG, "Controller type IR, no connector Info exist");
        return missing;
    }
    _QX_SAS_CONNECTORS connectors = {};
    if (t.getSASConnectors == nullptr ||
        t.getSASConnectors(e.id(), &connectors, e.access.server(), e.access.session()) != 0)
        return missing;
    const std::uint64_t count = std::min<std::uint64_t>(get(&connectors, sc::count), sc::entries.count);
    const auto nameOf = [&](std::uint64_t index) -> std::string {
        if (index >= count) return missing;
        const Field name = sc::entries.at(std::uint32_t(index), sc::entry::name);
        return textAt(at(&connectors, name.offset), name.width);
    };
    if (get(&drive, pd::enclPartnerDeviceId) != NO_PARTNER) return nameOf(0) + " & " + nameOf(1);
    std::uint64_t index = get(&drive, pd::connectorIndex0);
    if (index == NO_CONNECTOR) index = get(&drive, pd::connectorIndex1);
    return nameOf(index);
}

// A reason a firmware state gives: whether it is critical, and its code.
struct StateReason {
    bool critical;
    const char* code;
};

// The reason a logical drive's state gives, as the controller and its
// drive groups judge it: blocked while optimal, offline, partially
// degraded or degraded; null for none.
const StateReason* logicalDriveStateReason(const _QX_LD_INFO& logical)
{
    namespace ld = qx_ld_config;
    static const StateReason BLOCKED_WHILE_OPTIMAL{false, "17"}, OFFLINE{true, "1"}, PARTIALLY_DEGRADED{true, "2"},
        DEGRADED{true, "0"};
    switch (get(&logical, ld::state)) {
    case 3:
        return get(&logical, ld::accessPolicy) != BLOCKED && get(&logical, ld::currentAccessPolicy) == BLOCKED
                   ? &BLOCKED_WHILE_OPTIMAL
                   : nullptr;
    case 0:
        return &OFFLINE;
    case 1:
        return &PARTIALLY_DEGRADED;
    case 2:
        return &DEGRADED;
    default:
        return nullptr;
    }
}

}  // namespace

void judgeLogicalDriveState(Evaluation& e, const _QX_LD_INFO& logical, const std::string& path,
                            const json::Array& placeholders)
{
    if (const StateReason* reason = logicalDriveStateReason(logical))
        e.add(reason->critical, reason->code, path, VIRTUAL_DRIVE, placeholders);
}

namespace {

// The reason a drive's firmware state gives, as the controller and its
// drive groups judge it: offline or failed is critical, unconfigured and
// bad needs attention; null for none.
const StateReason* driveStateReason(const _QX_PD_INFO& drive)
{
    static const StateReason OFFLINE{true, "3"}, FAILED{true, "4"}, UNCONFIGURED_BAD{false, "5"};
    switch (get(&drive, qx_pd_info::fwState)) {
    case 16:
        return &OFFLINE;
    case 17:
        return &FAILED;
    case 1:
        return &UNCONFIGURED_BAD;
    default:
        return nullptr;
    }
}

}  // namespace

void judgeDriveState(Evaluation& e, const _QX_PD_INFO& drive, const std::string& path, const std::string& type,
                     const json::Array& placeholders)
{
    if (const StateReason* reason = driveStateReason(drive)) e.add(reason->critical, reason->code, path, type, placeholders);
}

// controllerRead: the controller's record was read in this request, so
// the pack's evaluation need not read it again to know the controller
// answers.
Status energyPackHealth(Evaluation& e, bool controllerRead = false);

namespace {

// The energy pack's health as the pack's own answer carries it, joined to
// the controller's reasons. It is judged here by the pack's evaluation, as
// the pack's route has it judged, rather than by asking the pack's whole
// answer of which only the health would be read. The pack's route answers
// only for a listed controller; an evaluation that cannot judge the pack
// adds nothing, as a pack whose health is unknown never did.
void addEnergyPackHealth(Evaluation& e)
{
    std::uint16_t ids[MAX_CONTROLLERS] = {};
    std::uint8_t count = 0;
    if (e.table().getControllersList(ids, &count, e.access.server(), e.access.session()) != 0) return;
    std::uint16_t* const end = ids + std::min<std::uint32_t>(count, MAX_CONTROLLERS);
    if (std::find(ids, end, e.id()) == end) return;

    // The pack's evaluation writes its failures into a report of its own;
    // the host's evaluation judges each controller under the host's path.
    RestParams params = e.context.params;
    params["{controller_id}"] = e.controllerId;
    json::Object report;
    ControllerAccess access(e.context.plugin, params, report);
    if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return;
    Evaluation pack(e.context, access, report, true);
    try {
        if (energyPackHealth(pack, true) != OK) return;
    } catch (const std::exception&) {
        // The pack's route answers no health when its evaluation throws.
        return;
    }
    const bool critical = pack.criticalCount != 0;
    if (!critical && pack.attentionCount == 0) return;
    ++(critical ? e.criticalCount : e.attentionCount);
    json::Array& from = critical ? pack.critical : pack.needAttention;
    json::Array& to = critical ? e.critical : e.needAttention;
    for (json::UnknownElement& entry : from) *to.Insert(json::UnknownElement()) = std::move(entry);
}

}  // namespace

Status controllerHealth(Evaluation& e)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerHealthStatus");
    namespace ci = qx_ctrl_info;
    namespace pd = qx_pd_info;
    namespace ld = qx_ld_config;
    _COMMAND_HELPER_INFO& t = e.table();
    const std::string& self = e.controllerPath;
    const char* const CONTROLLER = "CONTROLLER";
    // Made only for a reason about the controller itself, which most
    // controllers do not have.
    const auto controllerOnly = [&e] { return e.values({e.controllerId}); };

    _QX_CTRL_INFO info = {};
    int status = t.getControllerInfo(e.id(), &info, e.access.server(), e.access.session());
    if (status != 0) return e.failed(status, "HealthStatusPl:getCtrlHealthStatus:getCtrlInfo:nRetValue:  %1% ");

    if (get(&info, ci::supportFWFlashDeviceStatus) != 0) {
        const std::uint64_t flash = get(&info, ci::fwFlashDeviceStatus);
        if (flash == 1) e.add(false, "15", self, CONTROLLER, controllerOnly());
        if (flash == 2) e.add(true, "16", self, CONTROLLER, controllerOnly());
    }
    if (get(&info, ci::memUncorrectableErrors) != 0) e.add(true, "11", self, CONTROLLER, controllerOnly());
    if (get(&info, ci::inSafeModeBoot) != 0) e.add(true, "10", self, CONTROLLER, controllerOnly());
    if (get(&info, ci::cacheIsPinned) != 0) e.add(true, "14", self, CONTROLLER, controllerOnly());

    if (get(&info, ci::supportNVMeRepair) != 0 && t.getFailedNVMeDetails != nullptr) {
        namespace nv = qx_failed_nvme_list;
        FailedNvmeList failedList;
        status = failedList.read(t, e.id(), e.access.server(), e.access.session());
        if (status != 0) return e.failed(status, "HealthStatusPl:getCtrlHealthStatus:getFailedNVMeDetails:nRetValue:  %1% ");
        failedList.forEach([&](const unsigned char* device) {
            const auto enclosure = std::uint16_t(get(device, nv::device::enclDeviceId));
            const auto slot = std::uint16_t(get(device, nv::device::slotNumber));
            const auto location = nvmeLocation(e, enclosure, slot, std::uint8_t(get(device, nv::device::connectorIndex)));
            const std::string slotPath = e.slotPath(enclosure, slot);
            // The slot's RECOVER descriptor is made of the list in hand, as
            // the slot's route makes it of the same list.
            const KnownDescriptor recover = [&](const std::string& action, json::UnknownElement& value) {
                if (action != "RECOVER") return false;
                value = nvmeRecoverDescriptor(e.uri(slotPath) + "/operations/RECOVER",
                                              failedNvmeRecord(failedList, enclosure, slot));
                return true;
            };
            e.add(true, get(device, nv::device::recoverable) != 0 ? "21" : "22", slotPath, "SLOT",
                  e.values({e.controllerId, location.first, location.second,
                            nvmeFailureReason(unsigned(get(device, nv::device::reason)))}),
                  recover);
            return true;
        });
    }

    const bool oem = launcher::Preferences::get_instance()->get_installation_oem_type() == OEM_WITH_CACHE_AND_PREDICTION;
    // Asked from inside a controller answer, the drive list, the drives and
    // the virtual drives are those the answer reads anyway; asked on its
    // own, they are read here.
    DriveRecords* const lent = LentDriveRecords::find(t, e.id(), e.access.server(), e.access.session());
    std::optional<DriveRecords> own;
    if (lent == nullptr) own.emplace(t, e.id(), e.access.server(), e.access.session());
    DriveRecords& drives = lent != nullptr ? *lent : *own;
    {
        status = drives.readList();
        if (status != 0) return e.failed(status, "HealthStatusPl:getCtrlHealthStatus:getPDsList:nRetValue:  %1% ");
        std::vector<std::uint16_t> ids;
        drives.list().forEach([&](std::uint16_t device, unsigned) { ids.push_back(device); });
        const bool extended = get(&info, ci::supportExtEnclDrvCount) != 0;
        std::map<std::uint16_t, unsigned> enclosureFaults;
        bool enclosuresRead = false;
        for (std::uint16_t device : ids) {
            std::string path;
            const char* type = PHYSICAL_DEVICE;
            int read = 0;
            const _QX_PD_INFO& drive = drives.drive(device, read);
            if (get(&drive, pd::deviceType) == ENCLOSURE_SERVICES_DEVICE) {
                const auto enclosure = std::uint16_t(get(&drive, pd::enclDeviceId));
                if (!enclosuresRead) {
                    const char* failure = "";
                    status = readEnclosureFaults(e, extended, enclosureFaults, failure);
                    if (status != 0) {
                        utils::formatted_log_t(DEBUG, "HealthStatusPl:getCtrlHealthStatus:%1% failed") % failure;
                        return e.failed(status, "HealthStatusPl:getCtrlHealthStatus:getEnclList:nRetValue:  %1% ");
                    }
                    enclosuresRead = true;
                }
                if (faultsOf(enclosureFaults, enclosure) != 0) {
                    path = e.enclosurePath(enclosure);
                    type = ENCLOSURE;
                    e.add(false, "26", path, type, e.values({e.controllerId, std::to_string(enclosure)}));
                }
            } else if (read != 0) {
                return e.failed(read, "HealthStatusPl:getCtrlHealthStatus:getPDInfo:nRetValue:  %1% ");
            }
            // Most drives give no reason: their texts are not made.
            const bool predicted = oem && get(&drive, pd::predictiveFailCount) != 0;
            if (!predicted && driveStateReason(drive) == nullptr) continue;
            if (path.empty()) path = e.drivePath(device);
            const json::Array placeholders = e.values({e.controllerId, std::to_string(device)});
            if (predicted) e.add(false, "18", path, type, placeholders);
            judgeDriveState(e, drive, path, type, placeholders);
        }
    }

    if (get(&info, ci::maxLdsPerArray) != 0) {
        _QX_LD_LIST list = {};
        status = t.getLogicalDriveList(e.id(), &list, e.access.server(), e.access.session());
        if (status != 0) return e.failed(status, "HealthStatusPl:getCtrlHealthStatus:getLDList:nRetValue:  %1% ");
        const std::uint64_t count = std::min<std::uint64_t>(get(&list, qx_ld_list::count), qx_ld_list::MAX_LDS);
        const bool energyPack = get(&info, ci::energyPackPresent) != 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto target = std::uint8_t(get(&list, qx_ld_list::entries.at(i, qx_ld_list::entry::targetId)));
            _QX_LD_INFO logical = {};
            status = drives.readVirtualDrive(target, logical);
            if (status != 0) return e.failed(status, "HealthStatusPl:getCtrlHealthStatus:getLDInfo:nRetValue:  %1% ");
            if (get(&logical, ld::isEPD) != 0) continue;
            // Most virtual drives give no reason: their texts are not made.
            const bool cacheReason = oem && cacheClass(std::uint8_t(get(&logical, ld::configuredCachePolicy)),
                                                       std::uint8_t(get(&logical, ld::currentCachePolicy))) == 2;
            if (!cacheReason && logicalDriveStateReason(logical) == nullptr) continue;
            const std::string path = e.virtualDrivePath(target);
            const json::Array placeholders = e.values({e.controllerId, std::to_string(target)});
            judgeLogicalDriveState(e, logical, path, placeholders);
            if (cacheReason) {
                if (get(&logical, ld::cachePinned) != 0)
                    e.add(false, "20", path, VIRTUAL_DRIVE, placeholders);
                else if (!energyPack)
                    e.add(false, "19", path, VIRTUAL_DRIVE, placeholders);
            }
        }
    }

    if (get(&info, ci::energyPackPresent) != 0) addEnergyPackHealth(e);

    e.decide();
    return OK;
}

Status physicalDeviceHealth(Evaluation& e, std::uint16_t device)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPhysicalDeviceHealthStatus");
    _QX_PD_INFO drive = {};
    const int status = e.table().getPhysicalDeviceInfo(e.id(), device, &drive, e.access.server(), e.access.session());
    if (status != 0) return e.failed(status, "HealthStatusPl:getPDHealthStatus:getPDInfo:nRetValue:  %1% ");
    const std::string connector = connectorName(e, drive) + ":" +
                                  std::to_string(get(&drive, qx_pd_info::slotNumber)) + ":" + std::to_string(device);
    const json::Array placeholders = e.values({e.controllerId, connector});
    const std::string path = e.drivePath(device);
    switch (get(&drive, qx_pd_info::fwState)) {
    case 0:
        utils::formatted_log_t(DEBUG, " HealthStatusPl:getPDHealthStatus:bUnconfigDrivePresent is set to true for disk = %1%") %
            device;
        e.report["state"] = OPTIMAL;
        break;
    case 2:
    case 20:
    case 24:
    case 32:
    case 64:
        e.report["state"] = OPTIMAL;
        break;
    case 1:
        e.single(NEED_ATTENTION, false, "5", path, PHYSICAL_DEVICE, placeholders);
        break;
    case 16:
        e.single(CRITICAL, true, "3", path, PHYSICAL_DEVICE, placeholders);
        break;
    case 17:
        e.single(CRITICAL, true, "4", path, PHYSICAL_DEVICE, placeholders);
        break;
    default:
        // Sanitizing and shielded drives have no health of their own.
        break;
    }
    return OK;
}

Status enclosureHealth(Evaluation& e, std::uint16_t enclosure)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEnclosureHealthStatus");
    _QX_CTRL_INFO info = {};
    int status = e.table().getControllerInfo(e.id(), &info, e.access.server(), e.access.session());
    if (status != 0) return e.failed(status, "HealthStatusPl:getEnclHealthStatus::getCtrlInfo:nRetValue:%1% ");
    std::map<std::uint16_t, unsigned> enclosureFaults;
    const char* failure = "";
    status = readEnclosureFaults(e, get(&info, qx_ctrl_info::supportExtEnclDrvCount) != 0, enclosureFaults, failure);
    if (status != 0) {
        const std::string log = std::string("HealthStatusPl:getEnclHealthStatus:") + failure + ":nRetValue:  %1% ";
        return e.failed(status, log.c_str());
    }
    const std::string path = e.enclosurePath(enclosure);
    const unsigned faults = faultsOf(enclosureFaults, enclosure);
    for (unsigned i = 0; i < faults; ++i)
        e.add(false, "26", path, ENCLOSURE, e.values({e.controllerId, std::to_string(enclosure)}));
    e.decide();
    return OK;
}

Status energyPackHealth(Evaluation& e, bool controllerRead)
{
    utils::formatted_log_t(DEBUG, "HealthStatusPl:getEnergyPackHealthStatus:controllerId = %1%") % e.controllerId;
    int status = 0;
    if (!controllerRead) {
        _QX_CTRL_INFO info = {};
        status = e.table().getControllerInfo(e.id(), &info, e.access.server(), e.access.session());
        if (status != 0)
            return e.failed(status, "HealthStatusPl:getEnergyPackHealthStatus:getCtrlInfo:nRetValue:  %1% ");
    }
    _QX_BBU_STATUS pack = {};
    status = e.table().getBBUStatus(e.id(), &pack, e.access.server(), e.access.session());
    if (status != 0) return e.failed(status, "HealthStatusPl:getEnergyPackHealthStatus:getBBUStatus:nRetValue:  %1% ");
    const auto type = unsigned(get(&pack, qx_bbu_status::packType));
    const auto bits = std::uint32_t(get(&pack, qx_bbu_status::fwStatus));
    utils::formatted_log_t(DEBUG, "HealthStatusPl battery type:getEnergyPackHealthStatus:voltageLow:  %1% ") %
        ((bits >> 1) & 1);
    const std::string path = e.energyPackPath();
    switch (judgeEnergyPackStatus(type, bits)) {
    case 1:
        e.report["state"] = OPTIMAL;
        break;
    case 2:
        e.single(NEED_ATTENTION, false, "7", path, "ENERGYPACK", e.values({e.controllerId}));
        break;
    case 3:
        e.single(CRITICAL, true, "6", path, "ENERGYPACK", e.values({e.controllerId}));
        break;
    default:
        break;
    }
    return OK;
}


// The drive groups are rebuilt from the configuration: logical drives are
// grouped by the array of their first span, the groups ordered by that
// array's reference; the index names a group's place in that order.
Status driveGroupHealth(Evaluation& e, std::uint16_t index)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDriveGroupHealthStatus");
    namespace ld = qx_ld_config;
    _COMMAND_HELPER_INFO& t = e.table();
    ConfigurationBuffer configuration(t);
    int status = configuration.readAfterImport(e.id(), 255, e.access.server(), e.access.session());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "HealthStatusPl:getDGHealthStatus:readConfigAfterImport:nRetValue:  %1% ") %
            status;
        status = configuration.readCurrent(e.id(), e.access.server(), e.access.session());
        if (status != 0) return e.failed(status, "LDPl:getLDs_optimized:getConfigData:nRetValue:  %1% ");
    }
    const ConfigDataView view = configuration.view();
    const auto spanRef = [](const unsigned char* record, std::uint32_t span) {
        return std::uint16_t(get(record, ld::spans.at(span, ld::span::arrayRef)));
    };
    const auto spanCount = [](const unsigned char* record) {
        return std::min<std::uint32_t>(std::uint32_t(get(record, ld::spanDepth)), ld::spans.count);
    };
    std::map<std::uint16_t, std::vector<std::uint16_t>> groups;
    for (std::size_t i = 0; i < view.ldCount(); ++i) {
        const unsigned char* record = view.ld(i);
        const std::uint16_t key = spanRef(record, 0);
        if (groups.count(key) != 0) continue;
        std::vector<std::uint16_t>& refs = groups[key];
        // Last span first, as the group's arrays have always been walked.
        for (std::uint32_t span = 0; span < spanCount(record); ++span)
            if (spanRef(record, span) != 255) refs.insert(refs.begin(), spanRef(record, span));
    }
    if (index >= groups.size()) {
        utils::formatted_log_t(ERROR, "HealthStatusPl:getDGHealthStatus:tempSpanInfo exception ");
        answers::setStatus(e.report, 1, "");
        return OK;
    }
    auto group = groups.begin();
    std::advance(group, index);
    const std::vector<std::uint16_t>& refs = group->second;

    const ArrayLayout& layout = view.arrayLayout();
    for (std::uint16_t ref : refs) {
        // Arrays are named by their reference, not their place in the record.
        const unsigned char* array = view.arrayWithRef(ref);
        if (array == nullptr) continue;
        const std::uint32_t drives =
            std::min<std::uint32_t>(std::uint32_t(get(array, layout.driveCount)), layout.drives.count);
        for (std::uint32_t k = 0; k < drives; ++k) {
            const auto device = std::uint16_t(get(array, layout.drives.at(k, layout.driveDeviceId)));
            _QX_PD_INFO drive = {};
            status = t.getPhysicalDeviceInfo(e.id(), device, &drive, e.access.server(), e.access.session());
            if (status != 0) {
                if (view.extended() || device == 0xFFFF) continue;
                return e.failed(status, "HealthStatusPl:getDGHealthStatus:getPDInfo:nRetValue:  %1% ");
            }
            const json::Array placeholders = e.values({e.controllerId, std::to_string(device)});
            const std::string path = e.drivePath(device);
            judgeDriveState(e, drive, path, PHYSICAL_DEVICE, placeholders);
        }
    }
    const std::uint16_t first = refs.empty() ? 0xFFFF : refs.front();
    for (std::size_t i = 0; i < view.ldCount(); ++i) {
        const unsigned char* record = view.ld(i);
        for (std::uint32_t span = 0; span < spanCount(record); ++span) {
            if (spanRef(record, span) != first) continue;
            const auto target = std::uint8_t(get(record, ld::targetId));
            _QX_LD_INFO logical = {};
            status = t.getLogicalDriveInfo(e.id(), target, &logical, e.access.server(), e.access.session());
            // A foreign drive has no target id and no information record
            // yet; its configuration record, which the information record
            // begins with, stands in for it.
            if (status != 0 && target != records::NO_TARGET_ID)
                return e.failed(status, "HealthStatusPl:getDGHealthStatus:getLDInfo:nRetValue:  %1% ");
            if (status != 0) std::memcpy(logical.bytes, record, ld::SIZE);
            if (get(&logical, ld::isEPD) != 0) continue;
            const std::string path = e.virtualDrivePath(target);
            const json::Array placeholders = e.values({e.controllerId, std::to_string(target)});
            judgeLogicalDriveState(e, logical, path, placeholders);
        }
    }
    e.decide();
    return OK;
}

namespace {

// The member drives of a virtual drive that are not optimal, from its
// drive list in process; state ends as the state of the last of them. A
// list that does not answer 200 ends the evaluation.
bool affectedDrives(Evaluation& e, std::uint32_t target, std::string& state, std::vector<AffectedElement>& drives)
{
    json::Object answer;
    if (inprocess::get(e.context.plugin, e.virtualDrivePath(target) + "/physicalDevices", answer, true) != OK)
        return false;
    for (const json::UnknownElement& drive : answerMembers::array(answer, {"physicalDevice"})) {
        if (drive.type() != json::Type::Object) continue;
        if (answerMembers::text(drive, {"properties", "health", "state"}) == OPTIMAL) continue;
        drives.push_back({answerMembers::text(drive, {"self", "uri"}), answerMembers::text(drive, {"self", "type"})});
        state = answerMembers::text(drive, {"properties", "state"});
    }
    return true;
}

}  // namespace

Status virtualDriveHealth(Evaluation& e, std::uint16_t target, bool foreign)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDriveHealthStatus");
    namespace ld = qx_ld_config;
    _COMMAND_HELPER_INFO& t = e.table();
    _QX_CTRL_INFO info = {};
    int status = t.getControllerInfo(e.id(), &info, e.access.server(), e.access.session());
    if (status != 0) return e.failed(status, "HealthStatusPl:getVDHealthStatus:getCtrlInfo:nRetValue:  %1% ");
    std::uint64_t state = 0xFF, currentAccess = 0;
    if (foreign) {
        ConfigurationBuffer configuration(t);
        char kind[8] = {};
        if (t.getControllerGenName != nullptr) t.getControllerGenName(e.id(), kind, e.access.server(), e.access.session());
        if (std::string(kind, strnlen(kind, 5)) == "QX") {
            status = configuration.readAfterImport(e.id(), 255, e.access.server(), e.access.session());
            if (status == 59 || status == 26) {
                status = configuration.readCurrent(e.id(), e.access.server(), e.access.session());
                if (status != 0) return e.failed(status, "HealthStatusPl:getVDHealthStatus:getConfigData:nRetValue:  %1% ");
            } else if (status != 0) {
                return e.failed(status, "HealthStatusPl:getVDHealthStatus:readConfigAfterImport:nRetValue:  %1% ");
            }
        } else {
            unsigned char scan[196] = {};
            if (t.scanForeignConfig != nullptr) t.scanForeignConfig(e.id(), scan, e.access.server(), e.access.session());
            const auto count = std::uint32_t(get(scan, u32(0, "count")));
            for (std::uint32_t i = 0; i < count && i < 256; ++i) {
                status = configuration.readAfterImport(e.id(), std::uint8_t(i), e.access.server(), e.access.session());
                if (status != 0)
                    return e.failed(status, "HealthStatusPl:getVDHealthStatus:readConfigAfterImport:nRetValue:  %1% ");
            }
        }
        const ConfigDataView view = configuration.view();
        for (std::size_t i = 0; i < view.ldCount(); ++i)
            if (get(view.ld(i), ld::targetId) == target) {
                state = get(view.ld(i), ld::state);
                break;
            }
    } else {
        _QX_LD_INFO logical = {};
        status = t.getLogicalDriveInfo(e.id(), std::uint8_t(target), &logical, e.access.server(), e.access.session());
        if (status != 0) return e.failed(status, "HealthStatusPl:getVDHealthStatus:getLDInfo:nRetValue:  %1% ");
        state = get(&logical, ld::state);
        currentAccess = get(&logical, ld::currentAccessPolicy);
    }
    const json::Array placeholders = e.values({e.controllerId, std::to_string(target)});
    const std::string path = e.virtualDrivePath(target);
    if (state <= 2) {
        e.report["state"] = CRITICAL;
        if (!e.details) return OK;
        std::string driveState;
        std::vector<AffectedElement> drives;
        if (!affectedDrives(e, target, driveState, drives)) {
            answers::setStatus(e.report, 1, "");
            return SERVER_ERROR;
        }
        const char* driveCode = driveState == "OFFLINE" ? "3" : driveState == "FAILED" ? "4" : nullptr;
        if (driveCode != nullptr && !drives.empty())
            e.health.formVDHealthJsonObject(e.context.texts, e.critical, driveCode, drives, placeholders, path);
        e.add(true, state == 0 ? "1" : state == 1 ? "2" : "0", path, VIRTUAL_DRIVE, placeholders);
        e.report["details"]["critical"] = e.critical;
    } else if (state == 3) {
        if (currentAccess != BLOCKED) {
            e.report["state"] = OPTIMAL;
        } else {
            utils::formatted_log_t(ERROR, "HealthStatusPl:getVDHealthStatus:ld is blocked, state is set to Need attention");
            e.single(NEED_ATTENTION, false, "17", path, VIRTUAL_DRIVE, placeholders);
        }
    }
    return OK;
}

// The host: every controller the older table lists, judged one after
// another, each into a report of its own. With detail, the controllers'
// reasons are gathered and "details" is written whatever the request
// asked; without it only the state is.
Status serverHealth(Context& c, json::Object& report, bool details, bool cluster, bool detail)
{
    utils::formatted_log_t(FUNCTION_ENTRY, detail ? "getServerDetailHealthStatus" : "getServerHealthStatus");
    ControllerAccess host(c.plugin, c.params, report);
    if (!host.openServer()) return SERVER_ERROR;
    _COMMAND_HELPER_INFO& t = host.table();
    std::uint16_t ids[MAX_CONTROLLERS] = {};
    std::uint8_t count = 0;
    const int status = t.getControllersList(ids, &count, host.server(), host.session());
    if (status != 0)
        return host.commandFailed(status, detail ? "HealthStatusPl:getSrvrDetailHealthStatus:getCtrlsList:nRetValue:  %1% "
                                                 : "HealthStatusPl:getServerHealthStatus:getCtrlsList:nRetValue:  %1% ");
    if (cluster && !detail) {
        report["state"] = OPTIMAL;
        return OK;
    }
    unsigned critical = 0, attention = 0, optimal = 0, unknown = 0;
    json::Array criticalList, attentionList;
    for (std::uint32_t i = 0; i < count && i < MAX_CONTROLLERS; ++i) {
        RestParams params = c.params;
        params["{controller_id}"] = std::to_string(ids[i]);
        json::Object own;
        ControllerAccess access(c.plugin, params, own);
        Status judged = SERVER_ERROR;
        if (access.readServerId() && access.readControllerId() && access.openServer()) {
            Evaluation e(c, access, own, details);
            judged = controllerHealth(e);
        }
        const std::string state = judged == OK ? answerMembers::text(own, {"state"}) : std::string();
        if (state == CRITICAL) {
            ++critical;
            for (const json::UnknownElement& entry : answerMembers::array(own, {"details", "critical"}))
                criticalList.Insert(entry);
        } else if (state == NEED_ATTENTION) {
            ++attention;
            for (const json::UnknownElement& entry : answerMembers::array(own, {"details", "needAttention"}))
                attentionList.Insert(entry);
        } else if (state == OPTIMAL) {
            ++optimal;
        } else {
            ++unknown;
        }
    }
    if (critical != 0) {
        report["state"] = CRITICAL;
        if (detail) {
            report["details"]["critical"] = criticalList;
            if (attention != 0) report["details"]["needAttention"] = attentionList;
        }
    } else if (attention != 0) {
        report["state"] = NEED_ATTENTION;
        if (detail) report["details"]["needAttention"] = attentionList;
    } else if (unknown != 0) {
        report["state"] = UNKNOWN;
    } else if (optimal != 0 || !detail) {
        report["state"] = OPTIMAL;
    }
    return OK;
}

}  // namespace olderhealth

namespace {

using namespace routes;
typedef HealthStatusPlugin::Status Status;

const Route<HealthStatusPlugin> HEALTH_ROUTES[] = {
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/health", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(HealthStatusPlugin, getHealth)},
};

}  // namespace

HealthStatusPlugin::HealthStatusPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "HealthStatusPlugin");
}

HealthStatusPlugin::~HealthStatusPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~HealthStatusPlugin"); }

HealthStatusPluginProxy::HealthStatusPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, HEALTH_ROUTES)
{
}

Status HealthStatusPlugin::getHealth(const RestParams& params, const json::Object& request, json::Object& response)
{
    using namespace olderhealth;
    ControllerAccess access(*this, params, response);
    if (!access.readServerId()) return access.refusal();
    // The evaluations take a 16-bit controller id: a wider one is refused
    // as a non-number is, never cut to another controller's.
    std::uint32_t controllerId = 0;
    if (!access.readElementId("{controller_id}", idwidth::EVALUATED_CONTROLLER, controllerId))
        return answers::invalidUriParameter(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    if (!access.readControllerId()) return access.refusal();

    const std::shared_ptr<const json::Object> kept = currentHealthTexts();
    const json::Object& texts = *kept;

    std::string type;
    bool details = false;
    if (body::read(request, "type", type) != body::READ || body::read(request, "details", details) == body::WRONG_TYPE)
        return answers::schemaValidation(response);
    utils::StringHelper::to_upper(type);


    Context context{*this, params, texts, access.serverId()};
    std::uint16_t id = 0;
    Status status = SERVER_ERROR;
    if (type == "CONNECTOR") {
        // A connector has no health of its own.
        return OK;
    } else if (type == "SYSTEM" || type == "SYSTEMDETAIL") {
        bool cluster = false;
        if (body::read(request, "cluster", cluster) == body::WRONG_TYPE) return answers::schemaValidation(response);
        status = serverHealth(context, response, details, cluster, type == "SYSTEMDETAIL");
    } else if (type == "CONTROLLER" || type == "ENERGYPACK" || type == "PHYSICAL-DEVICE" || type == "ENCLOSURE") {
        if (type == "PHYSICAL-DEVICE" && !readElementIdMember(request, "deviceId", true, idwidth::DEVICE, id))
            return answers::schemaValidation(response);
        if (type == "ENCLOSURE" && !readElementIdMember(request, "deviceId", false, idwidth::ENCLOSURE, id))
            return answers::schemaValidation(response);
        if (access.openServer()) {
            Evaluation e(context, access, response, details);
            if (type == "CONTROLLER")
                status = controllerHealth(e);
            else if (type == "ENERGYPACK")
                status = energyPackHealth(e);
            else if (type == "PHYSICAL-DEVICE")
                status = physicalDeviceHealth(e, id);
            else
                status = enclosureHealth(e, id);
        }
    } else if (type == "DRIVE-GROUP" || type == "VIRTUAL-DRIVE") {
        bool foreign = false;
        if (type == "DRIVE-GROUP" && !readElementIdMember(request, "displayId", false, idwidth::DRIVE_GROUP, id))
            return answers::schemaValidation(response);
        if (type == "VIRTUAL-DRIVE" && (!readElementIdMember(request, "deviceId", true, idwidth::TARGET, id) ||
                                        body::read(request, "isForeign", foreign) == body::WRONG_TYPE))
            return answers::schemaValidation(response);
        if (access.openServer()) {
            Evaluation e(context, access, response, details);
            status = type == "DRIVE-GROUP" ? driveGroupHealth(e, id) : virtualDriveHealth(e, id, foreign);
        }
    } else {
        return OK;
    }
    if (status != OK) response["state"] = UNKNOWN;
    return OK;
}

}  // namespace plugins
