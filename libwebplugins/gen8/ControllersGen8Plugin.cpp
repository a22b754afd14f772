// The Gen8 controllers plugin: its route table, the forwarding of a
// controller's information and configuration service, the controller's
// operation list by group, the refresh of the Gen8 controller list, the
// server's Gen8 schema corpus (written by the walker both generations
// share), and the physical functions (list, one function, its operation
// list).
//
// Every descriptor in an operation list comes from the route that owns
// it, asked in process; a route that is not there, or answers anything
// but 200, adds nothing.

#include "libwebplugins/gen8/ControllersGen8Plugin.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/SchemaCorpus.h"

namespace plugins {

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;
namespace fi = records::qx8_ctrl_func_info;
namespace fp = records::qx8_ctrl_func_properties;

using namespace routes;
// Ties each path to its handler; the proxy's constructor passes the table to its base. The names
// in braces are also what handlers use to ask for path values, as with {physicalfunctions_id} in
// the calls of access.open, so a renamed placeholder has to be changed in both places.
const Route<ControllersGen8Plugin> CONTROLLERS_GEN8_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}", SESSION,
     PLUGIN_HANDLER(ControllersGen8Plugin, getGen8ControllesInformation)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations", SESSION,
     PLUGIN_HANDLER(ControllersGen8Plugin, getGen8ControllersOperations)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/configurationservice", SESSION,
     PLUGIN_HANDLER(ControllersGen8Plugin, getGen8ControllerConfigService)},
    {GET, "/1.0/servers/{server_id}/gen8/corpus8", SESSION, PLUGIN_HANDLER(ControllersGen8Plugin, getGen8ServerCorpus)},
    {GET, "/1.0/servers/{server_id}/gen8/refresh", SESSION,
     PLUGIN_HANDLER(ControllersGen8Plugin, getGen8ServerRefresh)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions", SESSION,
     PLUGIN_HANDLER(ControllersGen8Plugin, getGen8ControllerPhysicalFunctionsList)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}", SESSION,
     PLUGIN_HANDLER(ControllersGen8Plugin, getGen8ControllerPhysicalFunctionsInfo)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations",
     SESSION, PLUGIN_HANDLER(ControllersGen8Plugin, getGen8ControllerPhysicalFunctionOperations)},
};

// std::clock counts processor time by the C standard, so time spent waiting on a controller need
// not show in these figures. The fraction is dropped: 2500 ticks at 1000000 ticks per second are
// 2.5 ms and give 2.
long long processorMilliseconds(std::clock_t since)
{
    return static_cast<long long>((std::clock() - since) * 1000.0 / CLOCKS_PER_SEC);
}

// A null line means the step is not timed, as for the rows of GROUP_3. Otherwise the line needs a
// single %1% for the milliseconds.
void logTime(const char* line, std::clock_t since)
{
    if (line != nullptr) utils::formatted_log_t(DEBUG, line) % processorMilliseconds(since);
}

// The type is tested first, because the cast to an object is valid only once that is known. A
// value that is not an object counts the same as an empty one.
bool isNonEmptyObject(const json::UnknownElement& element)
{
    return element.is<json::Object>() && static_cast<const json::Object&>(element).Size() != 0;
}

// ------------------------------------------------------------ operations

// Where a step's path starts: R the request's path, C the controller's
// path (lower case), P the controller's path from the path values.
enum Base { R, C, P };

// DESCRIPTOR asks one path and adds its answer. The two list kinds ask the operations of every
// drive or virtual drive instead; for them the row's base and segments are not read.
enum StepKind { DESCRIPTOR, DRIVE_LISTS, VIRTUAL_DRIVE_LISTS };

struct Step {
    StepKind kind;
    Base base;
    const char* segments;  // "/"-joined, appended after "/"
    const char* timing;    // the step's time line, or none
};

// Relies on adjacent string literals being joined, so label has to be a literal and cannot be a
// variable. The %1% is filled in by logTime.
#define TIMED(label) "#### CtrlG8Plg:getG8CtrlOps:Time taken for " label ":  = %1% ms"

// Rows run from top to bottom and each answer is appended, so their order is the order of the
// descriptors in the response. This group also serves requests whose "queryparam" is absent or out
// of range.
const Step GROUP_0[] = {
    {DESCRIPTOR, R, "CONSISTENCY-CHECK", TIMED("TYPE_CONSISTANCY_CHECK")},
    {DESCRIPTOR, R, "PATROL-READ", TIMED("TYPE_PATROL_READ")},
    {DESCRIPTOR, R, "security", TIMED("TYPE_SECURITY")},
    {DESCRIPTOR, R, "FW-FLASH", TIMED("FW_FLASH")},
    {DESCRIPTOR, C, "operations/POWER-STATE", TIMED("POWER-STATE")},
    {DRIVE_LISTS, P, "", TIMED("PHYSICAL_DEVICES_OPS")},
    {VIRTUAL_DRIVE_LISTS, P, "", TIMED("LOGICAL_DRIVE_OPS")},
};
const Step GROUP_1[] = {
    {DESCRIPTOR, R, "CONSISTENCY-CHECK", TIMED("TYPE_CONSISTANCY_CHECK")},
    {DESCRIPTOR, R, "PATROL-READ", TIMED("TYPE_PATROL_READ")},
    {DESCRIPTOR, R, "FW-FLASH", TIMED("FW_FLASH")},
};
const Step GROUP_3[] = {
    {DESCRIPTOR, C, "configuration", nullptr},
    {DESCRIPTOR, R, "foreignop", nullptr},
};
const Step GROUP_4[] = {
    {DESCRIPTOR, R, "CONSISTENCY-CHECK", TIMED("TYPE_CONSISTANCY_CHECK")},
    {DESCRIPTOR, R, "PATROL-READ", TIMED("TYPE_PATROL_READ")},
    {DESCRIPTOR, R, "security", TIMED("TYPE_SECURITY")},
    {DESCRIPTOR, R, "PINNED-CACHE", TIMED("TYPE_PINNED_CACHE")},
    {DESCRIPTOR, C, "snapDump/operations/REPORT", TIMED("TYPE_SNAPDUMP")},
    {DESCRIPTOR, C, "rttdump/operations/REPORT", TIMED("TYPE_RTTDUMP")},
    {DESCRIPTOR, C, "operations/LINK-SPEED", TIMED("LINK-SPEED")},
    {DESCRIPTOR, C, "operations/LANE-SPEED", TIMED("TYPE_LANE_SPEED")},
    {DESCRIPTOR, C, "operations/FACTORY-DEFAULTS", TIMED("FACTORY-DEFAULTS")},
    {DESCRIPTOR, C, "operations/ACTIVATION-STATUS", TIMED("FACTORY-ACTIVATION_STATUS")},
    {DESCRIPTOR, C, "operations/POWER-STATE", TIMED("POWER-STATE")},
    {DESCRIPTOR, C, "operations/REPORTING-ORDER", TIMED("REPORTING-ORDER")},
    {DESCRIPTOR, C, "ttylog/operations/REPORT", TIMED("TYPE_TTYLOG")},
    {DESCRIPTOR, R, "FACTORY-REPURPOSE", TIMED("TYPE_FACTORY_REPURPOSE")},
    {DESCRIPTOR, C, "operations/DFC-POWER-CONTROL", TIMED("DFC-POWER-CONTROL")},
};
const Step GROUP_5[] = {
    {DESCRIPTOR, R, "PERSONALITY", TIMED("TYPE_PERSONALITY")},
    {DESCRIPTOR, R, "behavior", TIMED("TYPE_BEHAVIOR")},
    // No route serves this one; it is asked all the same and adds nothing.
    {DESCRIPTOR, R, "PROFILE", TIMED("TYPE_PROFILE")},
    {DESCRIPTOR, R, "AUTO-ASSIGN", TIMED("TYPE_AUTO_ASSIGN")},
};

// The groups have different lengths, so the table holds a pointer and a count for each. A count of
// 0 goes with a null pointer, which is then never followed.
struct Group {
    const Step* steps;
    std::size_t count;
};
// Takes the row count from the array's type, so adding a row to a group needs no other change.
// GROUP_1, for example, gives a count of 3.
template <std::size_t N>
constexpr Group group(const Step (&steps)[N])
{
    return {steps, N};
}
// By "queryparam"; group 2 is built from the operations in progress and
// group 6 asks nothing.
const Group GROUPS[] = {group(GROUP_0), group(GROUP_1), {nullptr, 0}, group(GROUP_3),
                        group(GROUP_4), group(GROUP_5), {nullptr, 0}};
// The position in GROUPS of the group that runInProgress builds. The handler tests for it before
// using the table, so the empty entry there only holds the place and keeps later groups at their
// numbers.
const int IN_PROGRESS_GROUP = 2;

// Indexed by the operation code of a drive's progress entry. Slot 0 is null because driveOperation
// returns 0 when the drive has no entry; code 1 gives REBUILD and code 6 gives SANITIZE. The order
// is part of the meaning, so a new name belongs at the index of its code.
const char* const DRIVE_OPERATIONS[] = {nullptr, "REBUILD", "PATROL-READ", "CLEAR", "COPYBACK", "ERASE", "SANITIZE"};
const char* const VIRTUAL_DRIVE_OPERATIONS[] = {nullptr,          "CONSISTENCY-CHECK", "BACKGROUND-CONSISTENCY-CHECK",
                                                "INITIALIZATION", "EXPANSION",         "ERASE"};
const std::uint8_t ALL_DRIVES = 16, ALL_LOGICAL_DRIVES = 64;
// Has to stay the index of PATROL-READ in DRIVE_OPERATIONS, since the same code is used for the
// name and for this comparison.
const std::uint8_t DRIVE_PATROL_READ = 2;

// Collects the descriptors of one request. The handler calls either run or runInProgress and then
// takes the list by reference and tidies it in place. The plugin and the access are held by
// reference, so both must outlive this object.
class OperationsGatherer {
public:
    OperationsGatherer(const BasePlugin& plugin, gen8::ControllerAccess8& access) : m_plugin(plugin), m_access(access)
    {
        // The query is cut off first, as the steps append segments to this path. Left in place,
        // "?queryparam=4" would end up in the middle of every path asked.
        const std::string uri = uris::withoutQuery(access.requestUri());
        m_request = utils::Conversion::trimPrefixURI(uri);
        std::string lower = uri;
        utils::StringHelper::to_lower(lower);
        // The search is case-sensitive, so it runs on the lower-case copy and finds "/Operations"
        // as well. If the path has no such part, find returns npos and substr keeps the whole
        // path.
        m_controller = utils::Conversion::trimPrefixURI(lower.substr(0, lower.find("/operations")));
        m_parameters = access.controllerPath();
    }

    void run(const Group& g)
    {
        for (std::size_t i = 0; i < g.count; ++i) {
            // Taken anew for every step, so each time line covers one row: building its path and
            // waiting for the routes it asks, or the whole list for the drive rows.
            const std::clock_t start = std::clock();
            const Step& step = g.steps[i];
            if (step.kind == DESCRIPTOR)
                descriptor(path(step.base, step.segments));
            else
                elementLists(step.kind == DRIVE_LISTS);
            logTime(step.timing, start);
        }
    }

    // Builds group 2 from what the controller reports as running. The firmware flash comes first,
    // then one descriptor per busy drive, then one per busy virtual drive, and last the
    // controller's own patrol read if a drive was found in one.
    void runInProgress()
    {
        descriptor(m_parameters + "/operations/FW-FLASH");
        bool drivePatrolRead = false;
        // ids returns a vector of its own, so refilling the shared block inside the loop does not
        // disturb the iteration.
        for (std::uint32_t id : ids(true, false)) {
            _COMMAND_HELPER_8_PARAMETERS& block = refill();
            block.secondId = id;
            // A drive whose progress cannot be read is passed over; the others are still asked and
            // the request does not fail.
            if (m_access.table().getGen8PhysicalDiskProgressArray(&block) != 0) continue;
            const std::uint8_t code = driveOperation(block.results[0], id);
            // Only noted here, so that the controller's descriptor is asked once. Drives with
            // codes 1, 2 and 2 add one REBUILD and two PATROL-READ descriptors of their own, and
            // then a single PATROL-READ for the controller.
            if (code == DRIVE_PATROL_READ) drivePatrolRead = true;
            // The bound is tested before the name is read. There are seven slots, so a code of 7
            // or more adds nothing, and neither does the null slot at 0.
            if (code < sizeof DRIVE_OPERATIONS / sizeof *DRIVE_OPERATIONS && DRIVE_OPERATIONS[code] != nullptr)
                descriptor(uris::driveBelow(m_parameters, id) + "/operations/" + DRIVE_OPERATIONS[code]);
        }
        for (std::uint32_t id : ids(false, false)) {
            _COMMAND_HELPER_8_PARAMETERS& block = refill();
            // The call gets only the low 16 bits of the id, while the path below uses the whole
            // id. An id of 0x00010005 is asked for as 5.
            block.secondId = id & 0xFFFF;
            if (m_access.table().getGen8LogicalDriveProgress(&block) != 0 || block.results[0] == nullptr) continue;
            const std::uint8_t code = static_cast<const unsigned char*>(block.results[0])[20];
            if (code < sizeof VIRTUAL_DRIVE_OPERATIONS / sizeof *VIRTUAL_DRIVE_OPERATIONS &&
                VIRTUAL_DRIVE_OPERATIONS[code] != nullptr)
                descriptor(uris::virtualDriveBelow(m_parameters, id) + "/operations/" + VIRTUAL_DRIVE_OPERATIONS[code]);
        }
        if (drivePatrolRead) descriptor(m_request + "/PATROL-READ");
    }

    json::Array& list() { return m_list; }

private:
    std::string path(Base base, const char* segments) const
    {
        // For a request path ending in "/gen8/5/operations", base R with "PINNED-CACHE" ends in
        // "/gen8/5/operations/PINNED-CACHE", while base C with "operations/LINK-SPEED" ends in
        // "/gen8/5/operations/LINK-SPEED", because C stops before "/operations".
        const std::string& start = base == R ? m_request : base == C ? m_controller : m_parameters;
        return start + "/" + segments;
    }

    void descriptor(const std::string& path)
    {
        // A fresh local value for each path: whatever a failed route may have put into it is
        // dropped, and only a 200 answer reaches the list.
        json::UnknownElement value;
        if (inprocess::getValue(m_plugin, path, value) == http::HTTPCommand::HTTP_SUCCESS_OK) m_list.Insert(value);
    }

    // A block for one list or progress call: zeroed, with the ids again.
    _COMMAND_HELPER_8_PARAMETERS& refill()
    {
        // This is the one block the access owns, not a copy. A second refill overwrites what the
        // first call left, so callers set secondId after refilling and read their results before
        // the next one.
        _COMMAND_HELPER_8_PARAMETERS& block = m_access.parameters();
        gen8::fillBlock(block, m_access.controllerId(), m_access.serverId(), m_access.session());
        return block;
    }

    // The ids of every drive (or logical drive) in ascending order; none
    // when the list call fails.
    std::vector<std::uint32_t> ids(bool drives, bool logged)
    {
        _COMMAND_HELPER_8_PARAMETERS& block = refill();
        _COMMAND_HELPER_INFO_8& table = m_access.table();
        const int status = drives ? table.getGen8PhysicalDrivesList(&block, ALL_DRIVES, 0)
                                  : table.getGen8LogicalDriveList(&block, ALL_LOGICAL_DRIVES, 0);
        std::vector<std::uint32_t> out;
        if (status != 0) {
            // The flag chooses the log wording. The list steps log for both kinds; the operations
            // in progress log only for logical drives and stay silent about physical ones.
            if (logged)
                utils::formatted_log_t(DEBUG, drives ? "CtrlG8Plg:getG8CtrlOps: pdList failed nRetValue=%1%"
                                                     : "CtrlG8Plg:getG8CtrlOps: ldList failed nRetValue=%1%") %
                    status;
            else if (!drives)
                utils::formatted_log_t(DEBUG, " LDList is failed for operations");
            // After a failed call the block's memory is given back through this function. After a
            // successful one the bitmap is taken out of the block and freed on its own below.
            table.freeHelperAllocatedMemory(&block, 1);
            return out;
        }
        void* bitmap = block.results[0];
        // Clearing the slot moves the bitmap out of the block, so the free below is the only one.
        // The ids are copied into out before that happens.
        block.results[0] = nullptr;
        if (bitmap != nullptr) {
            out = gen8::persistentIds(table, bitmap);
            table.freeGen8HelperMem(bitmap);
        }
        if (logged)
            utils::formatted_log_t(DEBUG, drives ? "CtrlG8Plg:getG8CtrlOps: qxPdList.pdCount:%1%"
                                                 : "CtrlG8Plg:getG8CtrlOps: qxLdList.ldCount:%1%") %
                out.size();
        else if (!drives)
            utils::formatted_log_t(DEBUG, "qxLdList.ldCount:%1%") % out.size();
        return out;
    }

    // Asks the "/operations" route of every element and appends the values it answers. Ids come in
    // ascending order, so the elements do too. A failed list call gives no ids and so adds
    // nothing.
    void elementLists(bool drives)
    {
        for (std::uint32_t id : ids(drives, true))
            inprocess::appendValues(m_plugin,
                                    (drives ? uris::driveBelow(m_parameters, id) : uris::virtualDriveBelow(m_parameters, id)) +
                                        "/operations",
                                    m_list);
    }

    // The operation in progress of one drive in the progress array.
    static std::uint8_t driveOperation(const void* progress, std::uint32_t id)
    {
        namespace pp = records::qx8_pd_au_progress;
        // An entry too short to hold its operation names none.
        const records::ListView list = records::gen8List(progress, pp::operation.end());
        // The first entry with a matching id decides. A drive that is not in the array gives 0,
        // which has no name in DRIVE_OPERATIONS, so the caller asks nothing for it.
        for (std::uint32_t i = 0; i < list.size(); ++i)
            if (records::get(list[i], pp::persistentId) == id) return std::uint8_t(records::get(list[i], pp::operation));
        return 0;
    }

    const BasePlugin& m_plugin;
    gen8::ControllerAccess8& m_access;
    std::string m_request;
    std::string m_controller;
    std::string m_parameters;
    json::Array m_list;
};

// ------------------------------------------------------------ functions

using namespace recordjson;
// Each row of these tables pairs a JSON key with the record field it is read from. The list route
// and the single-function route share them, so a row added or renamed here changes both answers.
const Member BDF_MEMBERS[] = {{"bus", fi::bus, number},
                              {"device", fi::device, number},
                              {"function", fi::function, number}};
const Member CLASS_MEMBERS[] = {{"baseClassCode", fi::baseClassCode, number},
                                {"subClassCode", fi::subClassCode, number},
                                {"programmingInterface", fi::programmingInterface, number}};
const Member STATUS_MEMBERS[] = {{"isCurrentCtrlFunc", fi::isCurrentCtrlFunc, number},
                                 {"isSupervisor", fi::isSupervisor, number},
                                 {"isEnabled", fi::isEnabled, number},
                                 {"isIOCapable", fi::isIOCapable, number},
                                 {"supportAUAssignment", fi::supportAUAssignment, number}};
const Member QUEUE_MEMBERS[] = {{"maxQueues", fi::maxQueues, number}, {"maxMsixVectors", fi::maxMsixVectors, number}};

std::uint32_t field(const void* record, const records::Field& f) { return std::uint32_t(records::get(record, f)); }

void addFunctionType(json::Object& properties, const void* function)
{
    // Types other than 1 and 2 leave "functionType" out of the answer instead of giving it an
    // empty or numeric value.
    const std::uint32_t type = field(function, fi::functionType);
    if (type == 1) properties["functionType"] = "MPI";
    if (type == 2) properties["functionType"] = "NVMe";
}

// Passes fi::SIZE as the length of the record, so function has to point at a whole function
// record. The array form below only supplies the row count.
json::Object membersOf(const void* function, const Member* rows, std::size_t count)
{
    json::Object out;
    writeMembers(out, function, fi::SIZE, rows, count);
    return out;
}
template <std::size_t N>
json::Object membersOf(const void* function, const Member (&rows)[N])
{
    return membersOf(function, rows, N);
}

// head is joined to the text before formatting and so becomes part of the format string; it must
// not contain a percent sign. The first line takes five values and the others follow the same
// pattern with their own places.
void logFunction(const void* f, const std::string& head)
{
    const std::string name = rawText(f, fi::name);
    utils::formatted_log_t(
        DEBUG, (head + "functionId:%1% Name:%2% pciSegment:%3%  mazQueues:%4% maxMsixVectors: %5%").c_str()) %
        field(f, fi::functionId) % name % field(f, fi::pciSegment) % field(f, fi::maxQueues) %
        field(f, fi::maxMsixVectors);
    utils::formatted_log_t(DEBUG, (head + "BDF:: %1%:%2%:%3% ClassCode:SubCode:: %4%:%5%").c_str()) %
        field(f, fi::bus) % field(f, fi::device) % field(f, fi::function) % field(f, fi::baseClassCode) %
        field(f, fi::subClassCode);
    utils::formatted_log_t(
        DEBUG,
        (head + "currCtrlFunc:: %1% isSupervisor:%2% isEnabled:%3% isIOCapable:%4% supportAUAssignment:%5%").c_str()) %
        field(f, fi::isCurrentCtrlFunc) % field(f, fi::isSupervisor) % field(f, fi::isEnabled) %
        field(f, fi::isIOCapable) % field(f, fi::supportAUAssignment);
}

// Whether a property's flag is set in both the populated and the
// modifiable records.
bool modifiable(const void* populated, const void* changeable, const records::Field& f)
{
    // The null tests come first so that callers can pass null after a failed read and get false. A
    // flag of 1 in the populated record and 0 in the other also gives false.
    return populated != nullptr && changeable != nullptr && records::get(populated, f) != 0 &&
           records::get(changeable, f) != 0;
}
bool nameModifiable(const void* populated, const void* changeable)
{
    // The name is text and not a number, so its first byte in each record stands for the flag: an
    // empty string in either one means the name cannot be changed.
    return populated != nullptr && changeable != nullptr &&
           static_cast<const unsigned char*>(populated)[fp::name.offset] != 0 &&
           static_cast<const unsigned char*>(changeable)[fp::name.offset] != 0;
}

// Buffers a slot allocated for the caller, freed on every path.
class Allocated {
public:
    // Takes over both buffers, and either may be null. The object must not be copied, as the copy
    // would free them again. The table has to outlive it, which holds in the handlers because
    // access is declared earlier and is destroyed later.
    Allocated(_COMMAND_HELPER_INFO_8& table, void* first, void* second) : m_table(table), m_buffers{first, second} {}
    ~Allocated()
    {
        for (void* b : m_buffers)
            if (b != nullptr) m_table.freeGen8HelperMem(b);
    }
    // i must be 0 or 1, the order the constructor received them in; there is no check.
    void* operator[](int i) const { return m_buffers[i]; }

private:
    _COMMAND_HELPER_INFO_8& m_table;
    void* m_buffers[2];
};

const char* const CONTROLLER_INFO_FAILED = "CtrlGen8Pl::getGen8CtrlFunc::getGen8CtrlInfo:failed:nRetValue:%1%";
const char* const FUNCTIONS_FAILED = "CtrlGen8Pl::getGen8CtrlInfo::getGen8ControllerFunctionsInfo:failed:nRetValue:%1%";

// The policy of the routes that answer a plugin or an input exception
// alike, with its code and 500.
template <typename Steps>
Status exceptionsAnswered500(json::Object& response, Steps steps)
{
    // The exceptions are caught only while steps runs, so a handler has to do its work inside the
    // lambda it passes. Exceptions of other types travel on to the caller.
    try {
        return steps();
    } catch (const utils::PluginException& e) {
        return answers::pluginException(response, e);
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
    }
}

}  // namespace

// ------------------------------------------------------------ shared helpers

namespace gen8 {

// Replaces each unprintable character with one space, so the length stays the same: 'A', a byte of
// 1, 'B' becomes "A B". "N/A" stands only for an empty text; a serial of nothing but unprintable
// bytes comes back as spaces. The cast is needed because isprint is undefined for negative char
// values.
std::string getControllerFuncSerialNum(const void* function)
{
    std::string serial = rawText(function, fi::serialNumber);
    for (char& c : serial)
        if (!std::isprint(static_cast<unsigned char>(c))) c = ' ';
    return serial.empty() ? "N/A" : serial;
}

// Returns the id of the first function flagged as supervisor, or 0xFFFF when there is none to
// report. The search runs only if the first entry of second is itself flagged. With that flag set
// and functions 4, 5 and 6 flagged 0, 1, 1, the result is 5; with it clear, 0xFFFF.
std::uint16_t getControllerSupervisorFunction(const void* functions, const void* second)
{
    std::uint16_t supervisor = 0xFFFF;
    const std::uint32_t read = records::reach({fi::isSupervisor, fi::functionId});
    const records::ListView own = records::gen8List(second, read), all = records::gen8List(functions, read);
    if (own.size() != 0 && all.present()) {
        if (records::get(own[0], fi::isSupervisor) != 0) {
            for (std::uint32_t i = 0; i < records::gen8Present(all); ++i) {
                const unsigned char* f = all[i];
                if (records::get(f, fi::isSupervisor) != 0) {
                    supervisor = std::uint16_t(records::get(f, fi::functionId));
                    break;
                }
            }
        }
    }
    utils::formatted_log_t(DEBUG, "CtrlGen8Pl::getSupervisorFunc:: SupervisorId:%1%") % supervisor;
    return supervisor;
}

// Brings every descriptor to one shape, in place and without changing their number. Each ends up
// as an object holding a "properties" object, and empty "parameters" and "progress" are removed.
// For example {"parameters": {}, "properties": {"progress": {}}} becomes {"properties": {}}.
void tidyDescriptors(json::Array& list)
{
    for (json::UnknownElement& element : list) {
        if (!element.is<json::Object>()) element = json::Object();
        json::Object& descriptor = element;
        auto parameters = descriptor.Find("parameters");
        if (parameters != descriptor.End() && !isNonEmptyObject(parameters->element)) descriptor.Erase(parameters);
        // Looked up only after the erase above, so no iterator obtained before the removal is
        // used. A missing or non-object value is then replaced, which makes the object reference
        // below valid.
        auto found = descriptor.Find("properties");
        if (found == descriptor.End() || !found->element.is<json::Object>()) descriptor["properties"] = json::Object();
        json::Object& properties = descriptor["properties"];
        auto progress = properties.Find("progress");
        if (progress != properties.End() && !isNonEmptyObject(progress->element)) properties.Erase(progress);
    }
}

}  // namespace gen8

// ------------------------------------------------------------ the plugin

ControllersGen8Plugin::ControllersGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
}

ControllersGen8PluginProxy::ControllersGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, CONTROLLERS_GEN8_ROUTES)
{
}

// The front door holds this path and the configuration service's; these
// two answer only where it is not loaded.
Status ControllersGen8Plugin::getGen8ControllesInformation(const RestParams& params, const json::Object& request,
                                                           json::Object& response)
{
    return exceptionsAnswered500(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
        std::string query;
        // "header" wins over "volatile": a request with both set to 1 is forwarded with
        // "?header=1" alone. Values other than 1 are not passed on.
        if (queryNumber(getHTTPCommand(), "header") == 1)
            query = "?header=1";
        else if (queryNumber(getHTTPCommand(), "volatile") == 1)
            query = "?volatile=1";
        const http::RestApi target(http::RestApi::GET,
                                   "/1.0/servers/" + access.serverId() + "/QX/controllers/gen8/" +
                                       access.controllerText() + query,
                                   false);
        // The target writes straight into this response and its status is returned as it is, so
        // nothing may be added to the answer here.
        return static_cast<Status>(executePluginWithResponse(&target, request, response));
    });
}

Status ControllersGen8Plugin::getGen8ControllerConfigService(const RestParams& params, const json::Object& request,
                                                             json::Object& response)
{
    utils::formatted_log_t(DEBUG, "ControllerPlugin:configurationService");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // Used only to read and check the two ids of the path. Neither the server nor the
        // controller is opened, as the forwarded route does the work.
        gen8::ControllerAccess8 ids(*this, params, response);
        if (!ids.readServerId() || !ids.readControllerId()) return ids.refusal();
        const http::RestApi target(http::RestApi::GET,
                                   "/1.0/servers/" + ids.serverId() + "/QX/controller/gen8/" + ids.controllerText() +
                                       "/configurationService",
                                   false);
        return static_cast<Status>(executePluginWithResponse(&target, request, response));
    });
}

Status ControllersGen8Plugin::getGen8ControllersOperations(const RestParams& params, const json::Object&,
                                                           json::Object& response)
{
    const std::clock_t start = std::clock();
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId()) return access.refusal();
        const int selection = queryNumber(getHTTPCommand(), "queryparam");
        // Values outside 1 to 6 fall back to group 0, which keeps the index within the seven
        // entries of GROUPS. Thus 9 gives 0 and 4 gives 4, while 6 selects the empty group and
        // answers a count of 0.
        const int chosen = selection >= 1 && selection <= 6 ? selection : 0;
        if (!access.open()) return access.refusal();
        OperationsGatherer gatherer(*this, access);
        if (chosen == IN_PROGRESS_GROUP)
            gatherer.runInProgress();
        else
            gatherer.run(GROUPS[chosen]);
        json::Array& list = gatherer.list();
        // Runs on the gatherer's own array before it is placed in the response, so the answer
        // carries the tidied descriptors.
        gen8::tidyDescriptors(list);
        answers::success(response);
        response["count"] = static_cast<unsigned long long>(list.Size());
        response["values"] = list;
        logTime("#### Time taken for ControllerGen8Operation:  = %1% ms", start);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllersGen8Plugin::getGen8ServerCorpus(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        // The route has no controller id, so only the server is opened; the walker gets the id and
        // the request's path from access.
        if (!access.openServer()) return access.refusal();
        return corpus::write(*this, corpus::NEWER, access.serverId(), access.requestUri(), response);
    });
}

// Compares the list kept for the server with a newly read one, first by count and then by the
// state at each position. On the first difference the repository is initialized again from the new
// list, within this same request.
Status ControllersGen8Plugin::getGen8ServerRefresh(const RestParams& params, const json::Object&,
                                                   json::Object& response)
{
    namespace cl = records::vx8_ctrl_list;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.openServer()) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        std::vector<unsigned char> existing(cl::MAX_COPY, 0), updated(cl::MAX_COPY, 0);
        std::uint16_t ids[64] = {};
        std::uint8_t count = 0;
        // A failed read leaves the kept list zeroed: any controller then counts as new.
        table.getGen8ControllersList(existing.data(), ids, &count);
        bool changed = false;
        // If the new list cannot be read, changed stays false: the kept repository is left alone
        // and the answer says that no refresh is required.
        if (table.getUpdatedControllerListFromVX8(updated.data()) == 0) {
            const std::uint32_t before = records::get(existing.data(), cl::countCovered);
            const std::uint32_t after = records::get(updated.data(), cl::countCovered);
            if (before != after) {
                utils::formatted_log_t(ERROR, "ctrlsGen8Pl: ControllerCount mismatch. Existing:%1%; Updated:%2%") %
                    before % after;
                changed = true;
            } else {
                // Stops at the first difference, and after 64 entries at the latest. Entries are
                // matched by position, so a controller that moved in the list is compared with
                // whatever stood there before.
                for (std::uint32_t i = 0; i < after && i < 64 && !changed; ++i) {
                    // Entries follow the header without gaps: entry 0 starts at HEADER_SIZE and
                    // entry 2 at HEADER_SIZE plus twice ENTRY_SIZE.
                    const std::uint32_t at = cl::HEADER_SIZE + cl::ENTRY_SIZE * i;
                    const std::uint32_t was = records::get(existing.data() + at, cl::entry::state);
                    const std::uint32_t is = records::get(updated.data() + at, cl::entry::state);
                    if (was != is) {
                        utils::formatted_log_t(
                            ERROR, "ctrlsGen8Pl: ControllerState mismatch. Existing:%1%; Updated:%2%; Index:%3%") %
                            was % is % i;
                        changed = true;
                    }
                }
            }
            if (changed)
                table.reInitializeRepositoryForUpdatedControllerList(updated.data(), access.server(), access.session());
        }
        json::Object& value = response["value"];
        value["self"] = elementLink(access.requestUri(), "SERVER-REFRESH");
        value["properties"]["isRefreshRequired"] = changed;
        return answers::success(response);
    });
}

Status ControllersGen8Plugin::getGen8ControllerPhysicalFunctionsList(const RestParams& params, const json::Object&,
                                                                     json::Object& response)
{
    return exceptionsAnswered500(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo(CONTROLLER_INFO_FAILED)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // A controller without support for several functions is a success, not an error. This
        // answer has neither "count" nor "values", unlike the operations route below, which gives
        // 0 and an empty list.
        if (!gen8::multifunction(block.results[0])) return answers::success(response);
        int status = table.getGen8ControllerFunctionsInfoAll(&block);
        if (status != 0) return access.commandFailed(status, FUNCTIONS_FAILED);
        // Every later call clears the block's result pointers.
        const Allocated arrays(table, block.results[0], block.results[1]);
        block.results[0] = block.results[1] = nullptr;
        // Worked out once before the loop, because the answer is the same for every function of
        // the controller.
        const std::uint16_t supervisor = gen8::getControllerSupervisorFunction(arrays[0], arrays[1]);

        const std::string uri = access.requestUri();
        json::Array values;
        if (arrays[0] != nullptr && arrays[1] != nullptr) {
            // Asks for entries that hold a whole record, since fields from all over it are read
            // below.
            const records::ListView functions = records::gen8List(arrays[0], fi::SIZE);
            for (std::uint32_t i = 0; i < functions.size(); ++i) {
                const unsigned char* f = functions[i];
                logFunction(f, "CtrlGen8Pl::getGen8CtrlFunc::PhyFunc[idx:" + std::to_string(i) + "]::");
                const std::uint32_t id = field(f, fi::functionId);
                json::Object entry;
                entry["self"] = elementLink(uri + "/" + std::to_string(i), "physicalFunctions");
                json::Object& p = entry["properties"];
                p["displayId"] = std::to_string(i);
                p["physicalFunctionId"] = id;
                // 0xFFFF means that no supervisor was found; the key is then left out instead of
                // showing that number as an id.
                if (supervisor != 0xFFFF) p["supervisorPhysicalFunction"] = supervisor;
                p["pciSegment"] = field(f, fi::pciSegment);
                p["bdf"] = membersOf(f, BDF_MEMBERS);
                p["address"] = gen8::functionAddress(f);
                p["classCode"] = membersOf(f, CLASS_MEMBERS);
                addFunctionType(p, f);
                p["name"] = rawText(f, fi::name);
                p["status"] = membersOf(f, STATUS_MEMBERS);
                writeMembers(p, f, fi::SIZE, QUEUE_MEMBERS);
                p["serialNumber"] = gen8::getControllerFuncSerialNum(f);
                json::Object& m = entry["modifiableProperties"];
                // The 16-bit id goes in as two bytes, low byte first: 0x0102 is passed as 0x02 and
                // then 0x01.
                access.parameters().inputs[0] = std::uint8_t(id);
                access.parameters().inputs[1] = std::uint8_t(id >> 8);
                // A failed property read does not end the list. Both pointers become null and the
                // three flags below come out false for this function alone. The single-function
                // route answers the same failure with an error.
                const bool read = table.getGen8ControllerFunctionProperty(&block) == 0;
                const void* populated = read ? block.results[1] : nullptr;
                const void* changeable = read ? block.results[2] : nullptr;
                m["isIOCapable"] = modifiable(populated, changeable, fp::isIOCapable);
                m["isEnabled"] = modifiable(populated, changeable, fp::isEnabled);
                m["name"] = nameModifiable(populated, changeable);
                json::Object& links = entry["uris"];
                links["controllers"] = uris::controllers(access.serverId());
                links["operations"] = uri + "/" + std::to_string(id) + "/operations";
                values.Insert(entry);
            }
        }
        response["count"] = static_cast<unsigned long long>(values.Size());
        response["values"] = values;
        return answers::success(response);
    });
}

Status ControllersGen8Plugin::getGen8ControllerPhysicalFunctionsInfo(const RestParams& params, const json::Object&,
                                                                     json::Object& response)
{
    return exceptionsAnswered500(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t functionId = 0;
        if (!access.open("{physicalfunctions_id}", idwidth::PHYSICAL_FUNCTION, functionId)) return access.refusal();
        const std::string uri = access.requestUri();
        json::Object& value = response["value"];
        // Set before the controller is asked for its abilities, so a controller without support
        // for several functions still answers with its own link.
        value["self"] = elementLink(uri, "PHYSICAL-FUNCTION");
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo(CONTROLLER_INFO_FAILED)) return access.refusal();
        // Read now, because the calls below reuse the block and replace the controller record in
        // its first result.
        const bool supported = gen8::multifunction(block.results[0]);
        utils::formatted_log_t(DEBUG, "CtrlGen8Pl::getGen8CtrlFunc:: multifunctionSupport:%1%, phyciaclFunction:%2%") %
            (supported ? 1 : 0) % functionId;
        if (!supported) return answers::success(response);
        block.inputs[0] = std::uint8_t(functionId);
        block.inputs[1] = std::uint8_t(functionId >> 8);
        int status = table.getGen8ControllerFunctionsInfo(&block);
        if (status != 0) return access.commandFailed(status, FUNCTIONS_FAILED);
        const Allocated found(table, block.results[0], block.results[1]);
        block.results[0] = block.results[1] = nullptr;
        utils::formatted_log_t(DEBUG, "CtrlGen8Pl::getGen8CtrlFunc:: phyciaclFunction:%1%") % functionId;
        json::Object properties, changeable;
        const void* f = found[0];
        // The record is used only if it carries the id that was asked for. Otherwise both objects
        // stay empty, and the request still succeeds with empty "properties" and
        // "modifiableProperties".
        if (f != nullptr && found[1] != nullptr && static_cast<const unsigned char*>(found[1])[8] != 0 &&
            field(f, fi::functionId) == functionId) {
            logFunction(f, "CtrlGen8Pl::getGen8CtrlFunc::PhysicalFunction::");
            properties["displayId"] = std::to_string(functionId);
            properties["physicalFunctionId"] = field(f, fi::functionId);
            properties["supervisorPhysicalFunction"] = field(f, fi::isSupervisor);
            properties["name"] = rawText(f, fi::name);
            properties["pciSegment"] = field(f, fi::pciSegment);
            writeMembers(properties, f, fi::SIZE, QUEUE_MEMBERS);
            properties["bdf"] = membersOf(f, BDF_MEMBERS);
            properties["address"] = gen8::functionAddress(f);
            properties["classCode"] = membersOf(f, CLASS_MEMBERS);
            properties["status"] = membersOf(f, STATUS_MEMBERS);
            properties["serialNumber"] = gen8::getControllerFuncSerialNum(f);
            addFunctionType(properties, f);
            access.parameters().inputs[0] = std::uint8_t(functionId);
            access.parameters().inputs[1] = std::uint8_t(functionId >> 8);
            status = table.getGen8ControllerFunctionProperty(&block);
            // A failure here ends the request even though the properties were already read; they
            // are still in the local object and have not been put into the response.
            if (status != 0)
                return access.commandFailed(status,
                                            "CtrlGen8Pl::getGen8CtrlFunc::getGen8CtrlFuncProp:failed:nRetValue:%1%");
            changeable["isIOCapable"] = modifiable(block.results[1], block.results[2], fp::isIOCapable);
            changeable["isEnabled"] = modifiable(block.results[1], block.results[2], fp::isEnabled);
            changeable["name"] = true;
        }
        value["properties"] = properties;
        value["modifiableProperties"] = changeable;
        json::Object& links = value["uris"];
        links["controllers"] = uris::controllers(access.serverId());
        links["operations"] = uri + "/operations";
        return answers::success(response);
    });
}

Status ControllersGen8Plugin::getGen8ControllerPhysicalFunctionOperations(const RestParams& params, const json::Object&,
                                                                          json::Object& response)
{
    const std::clock_t start = std::clock();
    return exceptionsAnswered500(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t functionId = 0;
        if (!access.open("{physicalfunctions_id}", idwidth::PHYSICAL_FUNCTION, functionId)) return access.refusal();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo(CONTROLLER_INFO_FAILED)) return access.refusal();
        const bool supported = gen8::multifunction(block.results[0]);
        utils::formatted_log_t(DEBUG, "CtrlGen8Pl::getGen8CtrlFunc:: multifunctionSupport:%1%, phyciaclFunction:%2%") %
            (supported ? 1 : 0) % functionId;
        json::Array list;
        if (supported) {
            // The query is removed for the same reason as in the gatherer: the operation's name is
            // appended to this path.
            const std::string path = utils::Conversion::trimPrefixURI(uris::withoutQuery(access.requestUri()));
            const struct {
                const char* type;
                const char* timing;
            } OPERATIONS[] = {
                {"DEVICE-MAP", "#### CtrlG8Plg:getG8CtrlPFsOps:Time taken for TYPE_DEVICE_MAP:  = %1% ms"},
                {"MODIFY", "#### CtrlG8Plg:getG8CtrlPFsOps:Time taken for TYPE_MODIFY:  = %1% ms"},
                {"REPORTING-ORDER", "#### CtrlG8Plg:getG8CtrlPFsOps:Time taken for TYPE_DRO:  = %1% ms"},
            };
            // Each operation is asked of its own route, in table order. A route that answers
            // anything but 200 adds nothing, and its time is logged all the same.
            for (const auto& operation : OPERATIONS) {
                const std::clock_t asked = std::clock();
                json::UnknownElement value;
                if (inprocess::getValue(*this, path + "/" + operation.type, value) ==
                    http::HTTPCommand::HTTP_SUCCESS_OK)
                    list.Insert(value);
                logTime(operation.timing, asked);
            }
            gen8::tidyDescriptors(list);
        }
        // Reached with or without support for several functions; without it the list was never
        // filled, so the answer is a count of 0 and empty "values".
        answers::success(response);
        response["count"] = static_cast<unsigned long long>(list.Size());
        response["values"] = list;
        logTime("#### Time taken for ControllerGen8PFsOperation:  = %1% ms", start);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
