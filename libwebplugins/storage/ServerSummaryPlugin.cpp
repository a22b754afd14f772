// The summary route: the host's block, then every controller of the list
// with a known health, in its category, each entry built from its list
// element and the section builders.

#include "libwebplugins/storage/ServerSummaryPlugin.h"

#include <cstdint>
#include <ctime>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace plugins::routes;

namespace {

typedef ServerSummaryPlugin::Status Status;

// The placeholder name has to match the "{server_id}" that getServerSummary asks pathParameter
// for; if only one of them changes, the handler no longer finds the server id by that name.
const Route<ServerSummaryPlugin> SUMMARY_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/summary", SESSION, PLUGIN_HANDLER(ServerSummaryPlugin, getServerSummary)},
};

// Looked for in a controller's self link to tell the generations apart, with slashes on both sides
// so that only a whole path segment matches.
const char* const GEN8_SEGMENT = "/controllers/gen8/";

// std::clock counts processor time of the whole process in raw clock ticks, not seconds. Time
// spent asleep waiting for a controller hardly shows in the result, while work done by other
// threads meanwhile does.
double ticksSince(std::clock_t start) { return static_cast<double>(std::clock() - start); }

// The "build" of the last firmware component; empty without one.
std::string firmwareBuild(const json::Object& properties)
{
    std::string build;
    // The loop goes on after a match, so with two "FW" components of builds A and B, in that
    // order, B is returned. The id is compared exactly, so "fw" would not count.
    for (const json::UnknownElement& component : answerMembers::array(properties, {"imageComponents"}))
        if (answerMembers::text(component, {"id"}) == "FW") build = answerMembers::text(component, {"build"});
    return build;
}

// The type is tested before the cast because static_cast checks nothing: treating a number or an
// object in the list as a string would be undefined behaviour. The first match ends the search.
bool energyPackPresent(const json::Object& properties)
{
    for (const json::UnknownElement& present : answerMembers::array(properties, {"hwPresent"}))
        if (present.type() == json::Type::String && static_cast<const json::String&>(present).Value() == "ENERGYPACK")
            return true;
    return false;
}

// The second path step is chosen by the caller: "used" reads storageSize.used.value and
// storageSize.used.unit. Number and unit are taken as the list gives them, without conversion, so
// the two have to stay together.
json::Object sizeOf(const json::Object& properties, const char* which)
{
    json::Object size;
    size["size"] = answerMembers::copy(properties, {"storageSize", which, "value"});
    size["unit"] = answerMembers::copy(properties, {"storageSize", which, "unit"});
    return size;
}

}  // namespace

ServerSummaryPlugin::ServerSummaryPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(EVERYTHING, "ServerSummaryPlugin");
}

ServerSummaryPlugin::~ServerSummaryPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~ServerSummaryPlugin"); }

ServerSummaryPluginProxy::ServerSummaryPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, SUMMARY_ROUTES)
{
}

// Builds the answer in one pass: the host's block, the controller list, the alert configuration,
// then one entry per listed controller, sorted into three arrays that are attached at the end.
// Most of an entry comes from the list element itself; only older controllers are asked again for
// details. Once the command table is found, a failed read on one controller leaves default values
// in its entry and does not change the success status.
Status ServerSummaryPlugin::getServerSummary(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string serverId = pathParameter(params, "{server_id}");
        if (serverId.empty()) return answers::schemaValidation(response);
        void* library = commandLayerLibrary(*this);
        utils::CacheHelper* binder = utils::CacheHelper::get_instance();
        // A missing library or binder gives a null table without calling getCommandHelperInstance.
        // The null check that follows must stay ahead of the loop, which dereferences the table
        // without testing it again.
        _COMMAND_HELPER_INFO* table =
            library == nullptr || binder == nullptr ? nullptr : binder->getCommandHelperInstance(library);
        if (table == nullptr) return answers::repositoryNotInitialized(response);
        const std::string session = sessionText(getHTTPCommand());

        answers::success(response);
        const std::string requestUri = getHTTPCommand()->getRequestURI();
        std::clock_t started = std::clock();
        json::Object server;
        getServerInformation(server, serverId);
        // Set after getServerInformation has filled the block, so that the root link is this
        // request's own URI whatever the call wrote there.
        static_cast<json::Object&>(server["uri"])["root"] = requestUri;
        response["value"] = server;
        utils::formatted_log_t(DEBUG, "**** ServerSummaryPl:getServerSummary:getServerInformation:%1%") %
            ticksSince(started);

        started = std::clock();
        json::Object listed;
        // A controller the list found late is not read again here: its own
        // parts are left as for a controller whose reads failed.
        const inprocess::LateWatch watch;
        getControllersInformation(listed, serverId);
        utils::formatted_log_t(DEBUG, "**** ServerSummaryPl:getServerSummary:getCtrlsInformation:%1%") %
            ticksSince(started);
        // One alert configuration serves every entry.
        json::Object alert;
        getAlertInformation(alert, serverId);
        // The alert configuration is wrapped once, before the loop, in an array of one element,
        // which every entry then carries as its list of alerts.
        json::Array alerts;
        alerts.Insert(alert);

        const std::string prefix = uris::prefix();
        const std::string serverUri = uris::server(serverId);
        json::Array critical, attention, optimal;
        for (const json::UnknownElement& element : answerMembers::array(listed, {"controllers"})) {
            const std::string state = answerMembers::text(element, {"properties", "health", "state"});
            // The pointer both filters and files the entry: it names the array the finished entry
            // goes into, and later steps compare it to add or log things for one category only.
            // The match is exact, so a controller with any other state, or without one, appears
            // nowhere in the answer.
            json::Array* category = state == "CRITICAL"         ? &critical
                                    : state == "NEED-ATTENTION" ? &attention
                                    : state == "OPTIMAL"        ? &optimal
                                                                : nullptr;
            if (category == nullptr) continue;
            // The clock is restarted twice more further down, so each of the three timings logged
            // for an optimal controller covers only its own stretch of the work.
            started = std::clock();
            const json::Object& properties = answerMembers::object(element, {"properties"});
            std::uint64_t id = 0;
            // The bound keeps the narrowing to 32 bits below lossless: 4294967295 is the largest
            // id that still fits.
            answerMembers::wholeNumber(properties, {"controllerId"}, UINT32_MAX, id);
            const std::uint32_t controllerId = static_cast<std::uint32_t>(id);
            // The command table and the alarm are the older generation's:
            // a Gen8 controller of the same number is another controller.
            const std::string elementSelf = answerMembers::text(element, {"self", "uri"});
            // The generation is decided by the self link, not by the type or the id. A link
            // holding "/controllers/gen8/3" is Gen8; a link without that segment, even an empty
            // one, counts as older.
            const bool older = elementSelf.find(GEN8_SEGMENT) == std::string::npos;
            // Guards every further read of this controller: alarm, foreign scan, allowed options
            // and drive groups. The prefix is trimmed because the watch is asked by the bare
            // controller path, as in the server report.
            const bool readOlder = older && !watch.late(utils::Conversion::trimPrefixURI(elementSelf));
            // An older controller with id 5 gets a link rebuilt as the server's URI plus
            // "/controllers/gen7/5", while a Gen8 one keeps the link from the list. The links at
            // the end of the entry are built on this value.
            const std::string self =
                older ? serverUri + "/controllers/gen7/" + std::to_string(controllerId) : elementSelf;

            json::Object entry;
            entry["productName"] = answerMembers::copy(properties, {"productName"});
            entry["ctrlId"] = answerMembers::copy(properties, {"controllerId"});
            entry["ctrlType"] = answerMembers::copy(properties, {"type"});
            entry["subType"] = answerMembers::copy(properties, {"subType"});
            entry["driverVersion"] = answerMembers::copy(properties, {"driverVersion"});
            entry["fwVersion"] = firmwareBuild(properties);
            json::Object alarm;
            // Without this read the alarm object stays empty, and the entry's alarm member is
            // still set from it.
            if (readOlder) getAlarmInformation(alarm, controllerId, serverId);
            entry["alarm"] = answerMembers::copy(alarm, {"alarm"});
            if (category == &optimal)
                utils::formatted_log_t(DEBUG, "**** ServerSummaryPl:getServerSummary:getAlarmInformation [422]: =%1%") %
                    ticksSince(started);
            started = std::clock();
            entry["energyPackPresent"] = energyPackPresent(properties);
            entry["serialNo"] = answerMembers::copy(properties, {"serialNumber"});
            entry["sasAddress"] = answerMembers::copy(properties, {"sasAddress"});
            entry["busId"] = answerMembers::copy(properties, {"pci", "bus"});
            entry["deviceId"] = answerMembers::copy(properties, {"pci", "device"});
            // Adding a member to a JSON object may move the others, so a reference into the entry
            // is used up before the next member is added to the entry. Keep that order for the
            // references taken further down as well.
            json::Object& devices = entry["physicalDevices"];
            devices["physicalDiskCount"] = answerMembers::copy(properties, {"physicalDevicesCount", "disk", "total"});
            devices["foreignPDCount"] = answerMembers::copy(properties, {"physicalDevicesCount", "disk", "foreign"});
            devices["enclosureCount"] = answerMembers::copy(properties, {"physicalDevicesCount", "enclosure"});
            devices["unconfiguredPhysicalDiskCount"] =
                answerMembers::copy(properties, {"physicalDevicesCount", "disk", "unconfigured"});

            double foreign = 0;
            // The scan is sent only when the list already counts foreign disks, which spares the
            // other controllers a command. The two numbers differ in meaning: three foreign disks
            // of one configuration give foreignPDCount 3 and foreignConfigCount 1. A count of 0
            // can also mean a Gen8 or late controller, or a scan that failed.
            if (readOlder && answerMembers::number(properties, {"physicalDevicesCount", "disk", "foreign"}) != 0) {
                unsigned char scan[records::qx_foreign_scan::SIZE] = {};
                if (table->scanForeignConfig(controllerId, scan, serverId.c_str(), session.c_str()) == 0)
                    foreign = static_cast<double>(records::get(scan, records::qx_foreign_scan::count));
            }
            entry["foreignConfigCount"] = foreign;
            if (category == &optimal)
                utils::formatted_log_t(DEBUG, "**** ServerSummaryPl:getServerSummary:FCG [466]: =%1%") %
                    ticksSince(started);
            started = std::clock();

            json::Object& allowed = entry["isConfigAllowed"];
            // These defaults stand for Gen8 controllers, which are not asked. For an older one
            // both flags are replaced below.
            bool add = true, clear = true;
            if (older) {
                unsigned char options[records::qx_config_allowed_ops::SIZE] = {};
                // The call is skipped for a late controller, and only a return of 0 counts as
                // read. Otherwise both flags become false, so an unanswered controller is shown as
                // allowing neither operation. With a successful read of addConfig 1 and
                // clearConfig 0, the entry says true and false.
                const bool read =
                    readOlder && table->getConfigurationAllowedOptions(controllerId, options, serverId.c_str(),
                                                                       session.c_str()) == 0;
                add = read && records::get(options, records::qx_config_allowed_ops::addConfig) != 0;
                clear = read && records::get(options, records::qx_config_allowed_ops::clearConfig) != 0;
            }
            allowed["addConfig"] = add;
            allowed["clearConfig"] = clear;
            json::Object& logical = entry["logical"];
            logical["logicalDriveCount"] = answerMembers::copy(properties, {"virtualDrivesCount", "total"});
            entry["health"] = answerMembers::copy(properties, {"health"});
            json::Object& storage = entry["storage"];
            storage["configured"] = sizeOf(properties, "used");
            storage["total"] = sizeOf(properties, "total");
            // Optimal entries repeat at their top level the count that physicalDevices already
            // holds; the other two categories carry it only there.
            if (category == &optimal)
                entry["unconfiguredPhysicalDiskCount"] =
                    answerMembers::copy(properties, {"physicalDevicesCount", "disk", "unconfigured"});
            // No route of this server keeps a job summary.
            entry["jobs"] = json::Object();
            entry["alerts"] = alerts;
            json::Object groups;
            // The groups stay an empty object for Gen8 and late controllers, so the driveGroup
            // member is present in each entry either way.
            if (readOlder) getDriveGroupInformation(groups, *table, controllerId, serverId, session);
            entry["driveGroup"] = groups;

            json::Object& links = entry["uri"];
            links["self"] = self;
            links["serverReport"] = "/1.0/servers/" + serverId + "/server/operations/REPORT";
            links["diagnostic"] = answerMembers::copy(element, {"uris", "diagnostic"});
            // A critical controller uses the operations link from its list element, the others one
            // derived from self. The explicit UnknownElement gives both arms of the conditional
            // the same type.
            links["operations"] = category == &critical ? answerMembers::copy(element, {"uris", "operations"})
                                                        : json::UnknownElement(json::String(self + "/operations"));
            links["foreign"] = self + "/foreignConfiguration";
            links["foreignSpareDisks"] = self + "/foreignSpareDisks";
            links["eventhistory"] = self + "/eventhistory";
            links["updateFirmware"] = prefix + "/1.0/controllers/firmwares";
            category->Insert(entry);
            if (category == &optimal)
                utils::formatted_log_t(DEBUG, "**** ServerSummaryPl:getServerSummary:line [538]: =%1%") %
                    ticksSince(started);
        }

        // All three arrays are set even when empty, so a client finds each category without
        // testing for its key.
        json::Object& controllers = response["controller"];
        controllers["critical"] = critical;
        controllers["needAttention"] = attention;
        controllers["optimal"] = optimal;
        json::Object& uri = response["uri"];
        uri["self"] = serverUri;
        uri["alertConfiguration"] = serverUri + "/alertConfiguration";
        json::Object& links = response["uris"];
        links["operations"] = serverUri + "/alertConfiguration/operations/test";
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
