// The Gen8 drive-group operations: the route table, the list of the four
// descriptors a group offers, and the migration descriptor. The
// controller names no migration command, so no migration target is worked
// out: a migration is never offered, and asking for one starts nothing.
// While the group's logical drive reconstructs, its progress is shown.

#include "libwebplugins/gen8/DriveGroupOperationGen8Plugin.h"

#include <ctime>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/AnswerInputs.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/DriveGroupGen8Plugin.h"
#include "libwebplugins/gen8/DriveGroupOperationGen8Steps.h"
#include "libwebplugins/gen8/SlotCall.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"

namespace plugins {

using namespace records;
using gen8::ControllerAccess8;
using gen8::SlotCall;
typedef DriveGroupOperationGen8Plugin::Status Status;
typedef DriveGroupOperationGen8Plugin Plugin;

namespace {

using namespace routes;

// A macro rather than a constant, because the rows append their suffixes by joining adjacent
// string literals, which works on literals alone. The placeholder names matter too: the handlers
// read "{drivegroup_id}" by exactly this spelling, so a rename here has to be made there as well.
#define DG_OPERATIONS "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/drivegroups/{drivegroup_id}/operations"
// The word that ends a POST row is the action its body must carry. The bare path and CONFIGURATION
// have no POST row, since neither address runs anything.
const Route<Plugin> DRIVE_GROUP_OPERATION_GEN8_ROUTES[] = {
    {GET, DG_OPERATIONS, SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupOperations)},
    {GET, DG_OPERATIONS "/MIGRATION", SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupMigrationOperation)},
    {POST, DG_OPERATIONS "/MIGRATION", SESSION, PLUGIN_HANDLER(Plugin, postDriveGroupMigrationOperation), "START"},
    {GET, DG_OPERATIONS "/PROTECTION", SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupProtectionOperation)},
    {POST, DG_OPERATIONS "/PROTECTION", SESSION, PLUGIN_HANDLER(Plugin, postDriveGroupProtectionOperation), "DISABLE"},
    {GET, DG_OPERATIONS "/CONFIGURATION", SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupConfigurationOperation)},
    {GET, DG_OPERATIONS "/SECURITY", SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupSecurityOperation)},
    {POST, DG_OPERATIONS "/SECURITY", SESSION, PLUGIN_HANDLER(Plugin, postDriveGroupSecurityOperation), "ENABLE"},
    // Any session may have the report written.
    {GET, DG_OPERATIONS "/REPORT", SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupReport)},
    {POST, DG_OPERATIONS "/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(Plugin, downloadDriveGroupReport), "DOWNLOAD"},
};
#undef DG_OPERATIONS

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

// The reconstruction's progress, a fraction of 65535, with the estimate's
// extra second and "hour" counting the whole hours.
const recordjson::ProgressArithmetic RECONSTRUCTION_PROGRESS = {65535.0, {true, 1}};

}  // namespace

namespace dgoperations {

// Common first step of the descriptors: opens the controller, then reads the group number from the
// path. On false the refusal is already held by access, so callers return access.refusal() and do
// not use number. The foreign pointer also decides policy: a caller that passes it gets the flag
// and must handle a foreign group itself, while a caller that leaves it null has such a request
// refused here.
bool openGroup(ControllerAccess8& access, const RestParams&, std::uint32_t& number, bool* foreign)
{
    if (!access.open() || !access.readElementId("{drivegroup_id}", idwidth::GEN8_DRIVE_GROUP, number)) return false;
    const bool asked = foreignAsked(access.plugin().getHTTPCommand());
    if (foreign != nullptr) *foreign = asked;
    // A native request passes either way; a foreign one passes only if the caller took the flag.
    if (!asked || foreign != nullptr) return true;
    // A foreign group's operations are never those of the native group of its number.
    return access.refuseAnswered(
        answers::notFound(access.response(), access.requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST));
}

// Finds the group by number and returns a pointer, not a copy. Because arrayScan returns by value,
// the caller has to keep the scan in a named local for as long as it uses the pointer. Null means
// the scan lists no such group.
const json::Object* groupNamed(const json::Object& scan, std::uint32_t number)
{
    // Comparing as double is exact, since a double holds every 32-bit number without rounding. The
    // object check comes first, so entries of another kind are passed over.
    for (const json::UnknownElement& group : answerMembers::array(scan, {"driveGroup"}))
        if (group.is<json::Object>() && answerMembers::number(group, {"name"}) == double(number))
            return &answerMembers::object(group, {});
    return nullptr;
}

// Matches the path's text against the displayed name, character for character, unlike groupNamed,
// which compares numbers: "03" does not match a group displayed as "3".
bool groupListed(const json::Object& scan, const std::string& groupText)
{
    for (const json::UnknownElement& group : answerMembers::array(scan, {"driveGroup"}))
        if (answerMembers::text(group, {"displayValue"}) == groupText) return true;
    return false;
}

// Cuts an operation's address back to the group it acts upon:
// ".../drivegroups/3/operations/REPORT" with "REPORT" gives ".../drivegroups/3", and a query after
// it goes too. The search is case-sensitive, and an address without the operation comes back
// whole.
std::string uponUri(const std::string& requestUri, const char* operation)
{
    const std::size_t at = requestUri.find(std::string("/operations/") + operation);
    return at == std::string::npos ? requestUri : requestUri.substr(0, at);
}

// Asks the group's virtual-drive list through an in-process GET and takes the target id of its
// first entry. On false, targetId is left as the caller set it, so it must not be used as a drive;
// 0 is a valid id and cannot serve as a sign of failure.
bool firstVirtualDrive(const BasePlugin& plugin, const std::string& groupPath, std::uint16_t& targetId,
                       bool authenticated)
{
    json::Object list;
    if (inprocess::get(plugin, groupPath + "/virtualDrives", list, authenticated) != OK) return false;
    const json::Array& values = answerMembers::array(list, {"values"});
    // An empty list has to be turned away before values[0] is read.
    if (values.Size() == 0) return false;
    const json::UnknownElement* target = answerMembers::find(values[0], {"properties", "targetId"});
    // The type check must precede the static_cast below, which verifies nothing itself.
    if (target == nullptr || !target->is<json::Number>()) return false;
    const double id = static_cast<const json::Number&>(*target).Value();
    // The range is checked on the double, before narrowing, because converting an out-of-range
    // double to a 16-bit integer is undefined. 65535 is accepted and 65536 is refused.
    if (id < 0 || id > 0xFFFF) return false;
    targetId = std::uint16_t(id);
    return true;
}

}  // namespace dgoperations

DriveGroupOperationGen8Plugin::DriveGroupOperationGen8Plugin(http::HTTPCommand* command,
                                                             const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "DriveGroupOperationGen8Plugin");
}

DriveGroupOperationGen8Plugin::~DriveGroupOperationGen8Plugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~DriveGroupOperationGen8Plugin");
}

DriveGroupOperationGen8PluginProxy::DriveGroupOperationGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, DRIVE_GROUP_OPERATION_GEN8_ROUTES)
{
}

bool DriveGroupOperationGen8PluginProxy::admitted(DriveGroupOperationGen8Plugin& plugin, const Route<Plugin>&,
                                                  const RestParams& params, json::Object& response,
                                                  Status& refusal) const
{
    return gen8::groupFoundAsItsGet(plugin, params, response, refusal);
}

// Returns a copy in both cases, so the result outlives the list's own scan. The status of a fresh
// read is not looked at: callers learn of trouble by not finding their group, and have to handle
// that case.
json::Object DriveGroupOperationGen8Plugin::arrayScan(const std::string& controllerPath) const
{
    if (m_listScan != nullptr) return *m_listScan;
    json::Object scan;
    inprocess::get(*this, controllerPath + "/arrayhelper", scan, true);
    return scan;
}

// Builds the list by calling the four descriptor handlers on this same object. They take their
// address from the command and their scan from m_listScan, so both are set up before the loop and
// put back after it.
Status DriveGroupOperationGen8Plugin::getDriveGroupOperations(const RestParams& params, const json::Object&,
                                                              json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t number = 0;
        bool foreign = false;
        if (!dgoperations::openGroup(access, params, number, &foreign)) return access.refusal();
        // The proxy found the group as its GET does. A foreign group is
        // worked on only through its import: it lists none.
        if (foreign) {
            answers::success(response);
            response["count"] = 0.0;
            response["values"] = json::Array();
            return OK;
        }

        typedef Status (Plugin::*Get)(const RestParams&, const json::Object&, json::Object&);
        struct Listed {
            const char* type;
            Get get;
        };
        const Listed LISTED[] = {
            {"MIGRATION", &Plugin::getDriveGroupMigrationOperation},
            {"PROTECTION", &Plugin::getDriveGroupProtectionOperation},
            {"CONFIGURATION", &Plugin::getDriveGroupConfigurationOperation},
            {"SECURITY", &Plugin::getDriveGroupSecurityOperation},
        };
        http::HTTPCommand* command = getHTTPCommand();
        // Has to be copied before the loop, which overwrites the command's URI.
        const std::string own = command->getRequestURI();
        // Each descriptor is addressed as a direct request would be: the
        // list's path and its type, without the list's query.
        const std::string base = utils::Conversion::trimPrefixURI(uris::withoutQuery(own));
        // For a list asked at ".../operations?x=1" the base ends in "/operations", and the first
        // handler sees ".../operations/MIGRATION", which uponUri can cut back to the group.
        json::Array values;
        json::Object scan;
        // A failed read is replaced by an empty scan, so an error answer is never searched for
        // groups. Migration, protection and configuration then find no group; security does not
        // consult the scan and may still be listed.
        if (inprocess::get(*this, gen8::arrayScanPath(access), scan, true) != OK) scan = json::Object();
        // Points at a local of this lambda, so it may be set only while the loop runs. It spares
        // the handlers a scan read each and lets them judge the same state of the array.
        m_listScan = &scan;
        for (const Listed& op : LISTED) {
            command->setRequestURI(base + "/" + op.type);
            json::Object answer;
            // A descriptor that is refused or fails is left out and does not fail the list, so the
            // count can be below four.
            if ((this->*op.get)(params, scan, answer) != OK) continue;
            auto value = answer.Find("value");
            if (value != answer.End()) values.Insert(value->element);
        }
        m_listScan = nullptr;
        // The handlers' addresses must not stay on the command, which outlives this call.
        command->setRequestURI(utils::Conversion::trimPrefixURI(own));
        answers::success(response);
        response["count"] = double(values.Size());
        response["values"] = values;
        return OK;
    });
}

// Reads the controller information and the scan first, then, if the group has a logical drive,
// that drive's allowed operations and progress. Any command that fails ends the whole descriptor
// with that failure.
Status DriveGroupOperationGen8Plugin::getDriveGroupMigrationOperation(const RestParams& params, const json::Object&,
                                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t number = 0;
        if (!dgoperations::openGroup(access, params, number)) return access.refusal();
        if (!access.readControllerInfo("DGOpGen8Pl::getDGMigrationOp:getGen8CtrlInfo:nRetValue:%1%"))
            return access.refusal();
        const json::Object scan = arrayScan(access.controllerPath());
        const json::Object* group = dgoperations::groupNamed(scan, number);
        if (group == nullptr) return answers::actionNotTaken(response);

        // The drives of the group's last span are those a reconstruction moves.
        json::Array candidates;
        for (const json::UnknownElement& span : answerMembers::array(*group, {"span"})) {
            // Emptied at each span so that only the last one's drives remain: spans of drives a, b
            // and c, d leave c, d.
            candidates = json::Array();
            for (const json::UnknownElement& drive : answerMembers::array(span, {"participatingDrives"}))
                candidates.Insert(json::String(answerMembers::text(drive, {"uri"})));
        }

        OperationDescriptor migration(access.requestUri(), dgoperations::uponUri(access.requestUri(), "MIGRATION"),
                                      "DRIVE-GROUP", "MIGRATION");
        // No target is worked out, so there is nothing to start.
        migration.actions = {{"START", false}};
        // Stays so unless the progress reply below reports an expansion.
        migration.state = "NOT-RUNNING";
        migration.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        json::Array drives;
        // A group without a logical drive has nothing reconstructing.
        const json::Array& logicalDrives = answerMembers::array(*group, {"logicalDriveInfo"});
        if (logicalDrives.Size() != 0) {
            // The first logical drive stands for the whole group in both commands.
            const std::uint16_t target = std::uint16_t(answerMembers::number(logicalDrives[0], {"targetId"}));
            SlotCall allowed(access, target);
            int status = access.table().getGen8LogicalDriveAllowedOps(allowed.block());
            if (status != 0) return allowed.failed(status, "DGOpGen8Pl::getDGMigrationOp:getGen8LDAllowedOps:nRetValue:%1%");
            // A second call object, because the first one's reply is still read after this command
            // has run.
            SlotCall progress(access, target);
            status = access.table().getGen8LogicalDriveProgress(progress.block());
            if (status != 0) return progress.failed(status, "DGOpGen8Pl::getDGMigrationOp:getGen8LDProgress:nRetValue:%1%");
            const unsigned char* reply = progress.result(0);
            // A missing reply counts as not running, and so does any other operation on the drive.
            const bool running = reply != nullptr && get(reply, vx8_ld_progress::operation) == qx8_ld_operation::EXPANSION;
            if (running) {
                migration.progressAvailable = true;
                migration.state = "ONGOING";
                const bool reconstructable =
                    allowed.result(0) != nullptr && get(allowed.result(0), qx8_ld_allowed_ops::startOceFreeSpace) != 0;
                // Drives are named only while an expansion runs and the allowed operations permit
                // it; otherwise physicalDevices is an empty array.
                if (reconstructable) drives = candidates;
                const std::uint32_t done = std::uint32_t(get(reply, vx8_ld_progress::progress));
                const std::uint32_t elapsed = std::uint32_t(get(reply, vx8_ld_progress::elapsed));
                utils::formatted_log_t(DEBUG, "PDProgress nElapsedSecs =%1%") % elapsed;
                // The progress is counted to 65535, so 32768 is about half. At 0 no figures are
                // written, though the state is already ONGOING.
                if (done != 0)
                    recordjson::writeProgress(migration.progress, {done, true, true, false, elapsed}, utils::AnswerInputs::now(),
                                              RECONSTRUCTION_PROGRESS);
            }
        }
        migration.parameters["physicalDevices"] = drives;
        answers::success(response);
        response["value"] = migration.value();
        return OK;
    });
}

// Checks only the server and controller ids here; the group was already looked up by the proxy's
// admitted before the handler ran.
Status DriveGroupOperationGen8Plugin::postDriveGroupMigrationOperation(const RestParams& params, const json::Object&,
                                                                       json::Object& response)
{
    gen8::ControllerAccess8 access(*this, params, response);
    if (!access.readServerId() || !access.readControllerId()) return access.refusal();
    // Without a migration command nothing can be started: the request is
    // refused rather than answered as if it ran.
    return answers::actionNotTaken(response);
}

}  // namespace plugins
