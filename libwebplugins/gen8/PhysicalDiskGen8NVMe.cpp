// The NVMe reconfiguration of a Gen8 drive: its descriptor, with the
// namespaces and the formats the drive offers, and the request that
// reformats one namespace the drive lists.

#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"

#include "libwebplugins/gen8/PersistentIds.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <memory>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Kit.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/SystemDrive.h"

namespace plugins {

using namespace records;
using namespace gen8;
using namespace gen8::pd8;

namespace {

// The four formats of a namespace, by format bit.
const char* const FORMAT_NAMES[] = {"NVME_512_NO_PI", "NVME_512_PI_8", "NVME_4K_NO_PI", "NVME_4K_PI_8"};

// Bit n of the mask stands for FORMAT_NAMES[n], the order in which readReformat turns a name back
// into its bit. A mask of 5 (bits 0 and 2) gives NVME_512_NO_PI and NVME_4K_NO_PI; bits above 3
// are ignored, and 0 gives an empty list.
json::Array formatNames(std::uint8_t bitsSet)
{
    json::Array names;
    for (unsigned bit = 0; bit < 4; ++bit)
        if (bitsSet & (1u << bit)) names.Insert(json::String(FORMAT_NAMES[bit]));
    return names;
}

// The type is looked up as one whole code, not bit by bit like the formats. A code for which the
// table yields no text leaves the member out instead of answering an empty string.
void metadataMember(json::Object& o, unsigned type)
{
    static const Code TYPES[] = {{1, "NO_PROTECTION"}, {2, "PI_TYPE_1"}, {4, "PI_TYPE_2"}, {8, "PI_TYPE_3"}};
    const std::string name = textOf(TYPES, type);
    if (!name.empty()) o["metadataType"] = name;
}

// The base picks the unit family, 10 for decimal and 2 for binary units; callers take it from the
// controller's sizesInBase10 setting so that the sizes of one answer agree.
json::Object sizeObject(std::uint64_t blocks, unsigned short base)
{
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnits(true, base, blocks, value, unit);
    json::Object size;
    size["value"] = value;
    // A size of zero gets a fixed unit, KB or KiB by base, whatever unit the conversion chose for
    // it.
    size["unit"] = blocks == 0 ? std::string(base == 10 ? "KB" : "KiB") : unit;
    return size;
}

// The usage types whose reconfiguration is read, highest first.
struct Usage {
    // The mode goes to getGen8NVMeReconfigureInfo as it stands and selects which usage type's
    // lists the controller returns.
    std::uint8_t mode;
    const char* type;
    const char* displayId;
};
// The GET indexes this table by mode, so each entry must sit at the index equal to its mode. The
// POST walks it from the front and passes on the mode field.
const Usage USAGES[] = {{0, "RAID", "RAID"}, {1, "ADV-HOST", "JBOD"}, {2, "HOST", "JBOD"}};

// The elements of an array record read as `record`-byte records, stepped
// by their element size.
template <typename Each>
void eachElement(const void* array, std::uint32_t record, Each each)
{
    // The callback gets a pointer into the array itself, here a result buffer of the command
    // block, so it has to copy out what it needs before another command runs. There is no early
    // exit: a caller that wants only the first match keeps its own flag.
    const ListView elements = gen8List(array, record);
    for (std::uint32_t i = 0; i < elements.size(); ++i) each(elements[i]);
}

// The reconfiguration's rule beside the firmware's bit: a new format
// overwrites the namespaces whatever they hold, so it starts only on a
// drive that holds no one else's data, and not on a locked one, whose
// namespaces it cannot write (drivefit::judgeOverwrite). The descriptor's
// offer and the POST's refusal both come from here; `facts` tells the
// POST whether the host sees the drive, for its system test. False with
// the failure answered into `failed`. The parameter block is read over.
bool reformatRule(ControllerAccess8& access, std::uint16_t id, drivefit::Drive& facts, drivefit::Verdict& verdict,
                  Status& failed)
{
    // Reading the drive goes through the same command block the caller uses. Whatever the caller
    // still needs from the results must be in locals before this call, and secondId must be set
    // again after it.
    gen8::DriveFit fit(access);
    if (!fit.read(id, facts)) {
        failed = fit.failure();
        return false;
    }
    // A true return means only that a verdict was reached; the caller still has to ask
    // verdict.fits().
    verdict = drivefit::judgeOverwrite(facts, true);
    return true;
}

// What a start asks: the namespace to reformat and the code of its new
// format.
struct Reformat {
    // The format is a single bit, 1, 2, 4 or 8, in FORMAT_NAMES order. Its default 0 matches no
    // format, which is how readReformat notices an unknown name.
    std::uint32_t ns = 0;
    std::uint8_t format = 0;
};

// A start's "parameters"."reconfigOptions", read whole: one option, an
// object that names the namespace ("ns", a whole number) and its new
// format ("configuration", one of the four names, of any case). False
// with the refusal answered into `refused`, naming the first member that
// is missing, of another type or holds what the route does not take
// (a second option would go unread).
bool readReformat(const json::Array& options, Reformat& out, json::Object& response, Status& refused)
{
    // The refusals name the member by its path from the body's root, so a bad namespace is
    // reported as parameters.reconfigOptions[0].ns.
    const std::string at = "parameters.reconfigOptions";
    // This and the returns below use the comma operator: the refusal is stored in `refused` first,
    // then false is returned. The caller must return `refused`, since `response` is already filled
    // to match it.
    if (options.Size() == 0) return refused = answers::memberAbsent(response, at + "[0]"), false;
    if (options.Size() > 1)
        return refused = answers::memberValueNotTaken(response, at + "[1]", "a start reformats one namespace"), false;
    // The element's type is checked before it is bound as an object, so a body such as [5] is
    // refused by name here and does not reach the conversion on the next line.
    if (options[0].type() != json::Type::Object) return refused = answers::memberNotTaken(response, at + "[0]"), false;
    const json::Object& option = options[0];
    body::Result read = body::read(option, "ns", out.ns);
    if (read != body::READ)
        return refused = answers::memberNotRead(response, at + "[0].ns", read == body::WRONG_TYPE), false;
    std::string configuration;
    read = body::read(option, "configuration", configuration);
    if (read != body::READ)
        return refused = answers::memberNotRead(response, at + "[0].configuration", read == body::WRONG_TYPE), false;
    out.format = 0;
    // The name becomes its bit: "nvme_4k_no_pi" matches index 2 and gives 1 << 2 = 4. With no
    // match the format stays 0 and is refused below.
    for (unsigned bit = 0; bit < 4; ++bit)
        if (utils::StringHelper::compare_ignore_case(configuration, FORMAT_NAMES[bit]))
            out.format = std::uint8_t(1u << bit);
    if (out.format == 0) return refused = answers::memberValueNotTaken(response, at + "[0].configuration"), false;
    return true;
}

}  // namespace

// Each command reuses the results of one parameter block, so the method copies what it needs into
// locals before the next call. Controller facts come first, as they decide whether the route
// applies and which usage types to ask for; then come the drive's allowed operations, the data
// rule, the progress and the format lists. The descriptor is built last, from locals only.
Status PhysicalDiskGen8Plugin::getPhysicalDiskNVMeReconfigOperation(const RestParams& params, const json::Object&,
                                                                    json::Object& response)
{
    namespace nv = qx8_nvme_reconfigure;
    return answers::failureOnException(response, "PDGen8Pl::getPhysicalDiskNVMeReconfigOperation", [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t id = 0;
        // listsDrive runs only once openDrive has succeeded, because the id is not filled in
        // before that. Either one failing leaves its refusal in `access`.
        if (!openDrive(access, id) || !access.listsDrive(std::uint16_t(id))) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8ControllerInfo(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "PDGen8Pl::getPhysicalDiskNVMeReconfigOperation:getGen8CtrlInfo:failed:nRetValue:%1%");
        const void* controller = block.results[0];
        const std::uint32_t pdOperations = std::uint32_t(get(controller, qx8_ctrl_static_info::pdOperations));
        // A controller without the reconfigure bit is refused before any drive command is sent.
        if ((pdOperations & qx8_ctrl_static_info::PD_NVME_RECONFIGURE) == 0) return answers::schemaValidation(response);
        const unsigned short base = get(controller, qx8_ctrl_static_info::sizesInBase10) ? 10 : 2;
        // The highest mode the controller can have: host drives allow modes 2 to 0, advanced host
        // drives alone 1 to 0, neither just 0. With maxHostDrives 0 and maxAdvHostDrives 32, the
        // loop below asks for mode 1 and then mode 0.
        const int highest = get(controller, qx8_ctrl_static_info::maxHostDrives) != 0           ? 2
                            : get(controller, qx8_ctrl_static_info::maxAdvHostDrives) != 0 ? 1
                                                                                            : 0;
        block.secondId = id;
        status = table.getGen8PhysicalDriveInfo(&block);
        // A status of 1 goes on here, while the other commands of this method that can fail the
        // request do so on any nonzero status.
        if (status > 1)
            return access.commandFailed(status,
                                        "PDGen8Pl::getPhysicalDiskNVMeReconfigOperation:getGen8PDInfo:failed:nRetValue:%1%");
        status = table.getGen8PhysicalDiskAllowedOps(&block);
        // A status of 0 without a record also counts as a failure. It is reported as 1 so that the
        // failure does not carry the success code.
        if (status != 0 || block.results[0] == nullptr)
            return access.commandFailed(status == 0 ? 1 : status,
                                        "PDGen8Pl::getPhysicalDiskNVMeReconfigOperation:getGen8PDAllowedOps:failed:nRetValue:%1%");
        const bool full = fullAccess(*this);
        // Both firmware bits are read out now because reformatRule below reads the block over. If
        // the firmware sets both, the start bit wins and STOP is not offered.
        const bool firmwareStarts = get(block.results[0], qx8_pd_allowed_ops::nvmeReconfigureStart) != 0;
        const bool mayStop =
            full && !firmwareStarts && get(block.results[0], qx8_pd_allowed_ops::nvmeReconfigureStop) != 0;
        drivefit::Drive facts;
        drivefit::Verdict verdict;
        Status failed = OK;
        // The rule costs further drive reads, so it runs only when the firmware would start at
        // all. Otherwise the verdict stays at its default, and mayStart below is false before the
        // verdict is looked at.
        if (firmwareStarts && !reformatRule(access, std::uint16_t(id), facts, verdict, failed)) return failed;
        const bool mayStart = full && firmwareStarts && verdict.fits();
        // The rule may have left another value in the block, so the drive is named again before
        // the next command.
        block.secondId = id;
        status = table.getGen8PhysicalDiskProgressArray(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "PDGen8Pl::getPhysicalDiskNVMeReconfigOperation:getGen8PDProgressArray:failed:nRetValue:%1%");
        // The array may list other drives too, so the entry is matched by persistentId. `found`
        // makes the first match count and later elements pass unread; without a match the drive is
        // shown as not suspended.
        bool suspended = false, found = false;
        eachElement(block.results[0], qx8_pd_au_progress::SIZE, [&](const unsigned char* e) {
            if (found || get(e, qx8_pd_au_progress::persistentId) != id) return;
            found = true;
            suspended = get(e, qx8_pd_au_progress::suspended) != 0;
        });

        json::Array reconfig;
        for (int mode = highest; mode >= 0; --mode) {
            // Set in each round, so that no call depends on what the previous one left in the
            // block.
            block.secondId = id;
            // A usage type the controller does not answer for is left out and the others are still
            // listed: with highest 2 and mode 1 failing, the answer holds the HOST and RAID
            // entries.
            if (table.getGen8NVMeReconfigureInfo(&block, std::uint8_t(mode)) != 0) continue;
            // One call fills four buffers: the summary in 0, the options in 1, the current formats
            // in 2 and the summary's validity copy in 3. A summary field not marked valid is
            // omitted below, so a client can tell unknown from zero.
            const Checked summary{block.results[0], block.results[3]};
            json::Object info;
            if (summary.valid(nv::totalSize)) info["totalSize"] = sizeObject(summary[nv::totalSize], base);
            if (summary.valid(nv::remainingSize)) info["remainingSize"] = sizeObject(summary[nv::remainingSize], base);
            if (summary.valid(nv::supportManagement)) info["supportMgmt"] = summary[nv::supportManagement] != 0;
            if (summary.valid(nv::maxCount)) info["maxCount"] = double(summary[nv::maxCount]);
            if (summary.valid(nv::uniformFormat)) info["uniformFormatReq"] = summary[nv::uniformFormat] != 0;
            info["type"] = USAGES[mode].type;
            info["displayId"] = USAGES[mode].displayId;
            json::Array current, options;
            eachElement(block.results[2], nv::current::SIZE, [&](const unsigned char* e) {
                json::Object ns;
                ns["ns"] = double(get(e, nv::current::ns));
                ns["totalSize"] = sizeObject(get(e, nv::current::blocks), base);
                ns["configuration"] = formatNames(std::uint8_t(get(e, nv::current::formats)));
                metadataMember(ns, unsigned(get(e, nv::current::metadata)));
                current.Insert(ns);
            });
            // These are the namespaces a start may name: the POST looks up the requested "ns" in
            // this same buffer. Here "configuration" lists every format offered, whereas a start
            // sends one name.
            eachElement(block.results[1], nv::option::SIZE, [&](const unsigned char* e) {
                json::Object option;
                option["ns"] = double(get(e, nv::option::ns));
                option["configuration"] = formatNames(std::uint8_t(get(e, nv::option::formats)));
                metadataMember(option, unsigned(get(e, nv::option::metadata)));
                options.Insert(option);
            });
            json::Object entry;
            entry["reconfigInfo"] = info;
            entry["currentFormat"] = current;
            entry["reconfigOptions"] = options;
            reconfig.Insert(entry);
        }

        OperationDescriptor d(access.requestUri(),
                              uris::driveBelow(uris::prefix() + access.controllerPath(), pathParameter(params, "{physical_device_id}")),
                              "PHYSICAL-DEVICE", "NVME-RECONFIGURE");
        // With full access and only the stop bit set, START is false, STOP is true and the state
        // is ONGOING. With only the start bit set and a fitting verdict, the two flags swap and
        // the state is NOT-RUNNING.
        d.actions = {{"START", mayStart}, {"STOP", mayStop}};
        d.state = mayStop ? "ONGOING" : "NOT-RUNNING";
        d.suspended = suspended;
        d.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        // Here the flag tells the client that a start would destroy data. In the POST a member of
        // the same name is the client's consent, needed when the drive holds the running system.
        d.parameters["isDestructive"] = mayStart;
        d.parameters["reconfig"] = reconfig;
        answers::success(response);
        response["value"] =
            d.value({"type", "subType", "action", "state", "isAllowed", "isRebootRequired", "isProgressAvailable"});
        return OK;
    });
}

// The checks go from general to specific: access rights, drive, controller capability, firmware
// bits, data rule, body, listed namespace, system drive. The start command is sent only after all
// of them, so a refusal leaves the drive as it was. A request that fits neither the start nor the
// stop branch falls through to the last line.
Status PhysicalDiskGen8Plugin::postPhysicalDiskNVMeReconfigOperation(const RestParams& params, const json::Object& request,
                                                                     json::Object& response)
{
    namespace nv = qx8_nvme_reconfigure;
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation", [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t id = 0;
        if (!openDrive(access, id) || !access.listsDrive(std::uint16_t(id))) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8ControllerInfo(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation:getGen8CtrlInfo:failed:nRetValue:%1%");
        if ((get(block.results[0], qx8_ctrl_static_info::pdOperations) & qx8_ctrl_static_info::PD_NVME_RECONFIGURE) == 0)
            return answers::schemaValidation(response);
        block.secondId = id;
        status = table.getGen8PhysicalDriveInfo(&block);
        // Unlike the GET, this method needs the drive record itself, since the reference that both
        // commands send comes from it. A missing record is therefore a failure even with status 0
        // or 1.
        if (status > 1 || block.results[PD_STATIC] == nullptr)
            return access.commandFailed(status > 1 ? status : 1,
                                        "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation:getGen8PDInfo:failed:nRetValue:%1%");
        const Checked info{block.results[PD_STATIC], block.results[PD_STATIC_VALID]};
        // Validity and value are copied now, as the next command reuses the result buffers. An
        // invalid reference is not refused yet; that waits for the branch that would send it.
        const bool referenceValid = info.valid(qx8_pd_static_info::driveReference);
        const std::uint32_t reference = std::uint32_t(info[qx8_pd_static_info::driveReference]);
        status = table.getGen8PhysicalDiskAllowedOps(&block);
        if (status != 0 || block.results[0] == nullptr)
            return access.commandFailed(status == 0 ? 1 : status,
                                        "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation:getGen8PDAllowedOps:failed:nRetValue:%1%");
        // These are the firmware's bits alone. Full access was checked on entry, and the data
        // rule, which the GET folds into its own mayStart, is applied separately below.
        const bool mayStart = get(block.results[0], qx8_pd_allowed_ops::nvmeReconfigureStart) != 0;
        const bool mayStop = get(block.results[0], qx8_pd_allowed_ops::nvmeReconfigureStop) != 0;

        // Const access: a body without "action" or "parameters" throws.
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        const json::Object& parameters = request["parameters"];
        drivefit::Drive facts;
        // The rule comes before the options are read, so a drive that may not be overwritten is
        // refused with that reason even if the options are malformed. It also fills `facts`, which
        // the system drive test needs later.
        if (action == "START" && mayStart) {
            drivefit::Verdict verdict;
            Status failed = OK;
            if (!reformatRule(access, std::uint16_t(id), facts, verdict, failed)) return failed;
            if (!verdict.fits()) return drivefit::refuse(response, std::uint16_t(id), verdict, drivefit::Place());
        }
        // The body is read whole before the controller is asked what it
        // lists: a member missing, of another type or of a value no drive
        // takes is refused by its name. A stop takes no options.
        json::Array options;
        const body::Result optionsRead = body::read(parameters, "reconfigOptions", options);
        // Absent options are an error only for START, but options of the wrong type are refused
        // for any action, STOP included.
        if (optionsRead == body::WRONG_TYPE || (optionsRead == body::ABSENT && action == "START"))
            return answers::memberNotRead(response, "parameters.reconfigOptions", optionsRead == body::WRONG_TYPE);
        Reformat asked;
        Status refused = OK;
        // The options of a START are checked even when the firmware does not allow one; such a
        // request is refused at the end of the method if they are well formed.
        if (action == "START" && !readReformat(options, asked, response, refused)) return refused;

        if (action == "START" && mayStart) {
            // Checked::operator[] returns the field whether or not it is valid, so the reference
            // must pass this test before it goes into a command.
            if (!referenceValid) return answers::invalidId(response);
            // Only a namespace the drive lists is sent, its id whole:
            // another would reconfigure a namespace nobody asked for.
            bool listed = false;
            // All three modes are tried, whatever the controller's limits; one that fails is
            // skipped, and the search ends at the first mode that lists the namespace.
            for (const Usage& usage : USAGES) {
                block.secondId = id;
                if (table.getGen8NVMeReconfigureInfo(&block, usage.mode) != 0) continue;
                eachElement(block.results[1], nv::option::SIZE,
                            [&](const unsigned char* e) { listed = listed || get(e, nv::option::ns) == asked.ns; });
                if (listed) break;
            }
            if (!listed)
                return answers::memberValueNotTaken(response, "parameters.reconfigOptions[0].ns",
                                                    "the drive lists no namespace " + std::to_string(asked.ns));
            // facts.hostSees is set here because this branch needs the same START and mayStart as
            // the rule above. The client's flag is consulted only if the drive holds the system.
            if (systemdrive::driveHoldsSystem(table, block, id, facts.hostSees) &&
                !answerMembers::flag(parameters, {"isDestructive"}))
                return answers::osDriveNotErased(response);
            // The record is an array of one element: a header giving the count twice and the
            // element size, then the namespace and its new format. It starts zeroed, so each byte
            // not put below is sent as 0.
            unsigned char startRecord[nv::start::SIZE] = {};
            put(startRecord, vx8_array_header::kind, vx8_array_header::ARRAY);
            put(startRecord, vx8_array_header::count, 1);
            put(startRecord, vx8_array_header::countCopy, 1);
            put(startRecord, vx8_array_header::elementSize, nv::start::ELEMENT);
            put(startRecord, nv::start::ns, asked.ns);
            put(startRecord, nv::start::format, asked.format);
            put(startRecord, nv::start::protection, 1);
            // The slots still point to the results of earlier commands. They are all cleared so
            // that the start command receives just the record put into slot 0.
            for (void*& result : block.results) result = nullptr;
            block.results[0] = startRecord;
            block.inputs[0] = 1;
            block.secondId = id;
            status = table.startGen8NVMeReconfigure(&block, reference);
            // startRecord lives on this stack frame, so the block must not keep pointing to it.
            // Clearing the slot before the status check covers the failure path as well.
            block.results[0] = nullptr;
            if (status != 0)
                return access.commandFailed(
                    status, "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation:startGen8NVMeReconfigure:failed:nRetValue:%1%");
            return answers::success(response);
        }
        if (action == "STOP" && mayStop) {
            // A stop needs only the valid reference; the data rule, the namespace lookup and the
            // system drive test apply to starts alone.
            if (!referenceValid) return answers::invalidId(response);
            status = table.stopGen8NVMeReconfigure(&block, reference);
            if (status != 0)
                return access.commandFailed(
                    status, "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation:stopGen8NVMeReconfigure:failed:nRetValue:%1%");
            return answers::success(response);
        }
        // Reached by an action other than START or STOP, and by either of these when the
        // firmware's bit for it is not set.
        return answers::invalidId(response);
    });
}

}  // namespace plugins
