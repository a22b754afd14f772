// The Gen8 hot spares. The spare list and the spare-to-array map come
// from the configuration read (results 6 and 7); a spare's drive is
// described by the drive route itself, asked in process. Spares on
// foreign drives live in the foreign configuration, which the controller
// reads only after a scan; the scan's answers 0 and 2 both mean it found
// what there is, as for the array scan. The list holds the controller's
// own spares and, when a drive is foreign, those of the foreign
// configuration after them.

#include "libwebplugins/gen8/SparesGen8Plugin.h"

#include <set>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/DriveGroupGen8Plugin.h"
#include "libwebplugins/gen8/SlotCall.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/SpareGroups.h"

namespace plugins {

using namespace records;
using gen8::ControllerAccess8;
using gen8::SlotCall;
namespace cfg = qx8_config;
typedef SparesGen8Plugin::Status Status;

namespace {

using namespace routes;

const Route<SparesGen8Plugin> SPARES_GEN8_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/spares", SESSION,
     PLUGIN_HANDLER(SparesGen8Plugin, getSparesList)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/spares/{spare_id}", SESSION,
     PLUGIN_HANDLER(SparesGen8Plugin, getSparesInfo)},
};

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
// The most arrays one spare's entry lists.
const std::size_t MOST_ARRAYS = 32;
const int SPARE_LIST = 6, SPARE_MAP = 7;
const int GROUP_LOGICAL_DRIVES = 2, GROUP_PARAMETERS = 4, GROUP_SPANS = 5;

bool scanAnswered(int status) { return status == 0 || status == 2; }

// The configuration the spares are read from, into `configuration`;
// false with the failed call's report written. `mayFail` lets a failed
// foreign read answer true with nothing read (readForeign false).
bool readConfiguration(ControllerAccess8& access, SlotCall& configuration, bool foreign, bool mayFail,
                       const char* logPrefix, bool& readForeign)
{
    _COMMAND_HELPER_INFO_8& table = access.table();
    readForeign = false;
    if (foreign) {
        SlotCall scan(access);
        const int scanned = table.scanGen8ForeignConfigration(scan.block());
        if (!scanAnswered(scanned)) {
            scan.failed(scanned, (std::string(logPrefix) + "::Scan Foreign config data failed.  %1%").c_str());
            return false;
        }
        const int read = table.readGen8ForeignConfigrationData(configuration.block());
        if (read == 0) {
            readForeign = true;
            return true;
        }
        if (!mayFail) {
            configuration.failed(read, (std::string(logPrefix) + "::Read Foreign config data failed.  %1%").c_str());
            return false;
        }
        configuration.release();
        return true;
    }
    const int read = table.getGen8ConfigurationData(configuration.block());
    if (read != 0) {
        configuration.failed(read, (std::string(logPrefix) + "::Read config data failed...%1%").c_str());
        return false;
    }
    return true;
}

ListView spareList(const SlotCall& configuration)
{
    return gen8List(configuration.result(SPARE_LIST), reach({cfg::spare_element::driveId, cfg::spare_element::dedicated}));
}

// The arrays the spare is dedicated to, in map order, at most 32.
std::vector<std::uint16_t> servedArrays(const SlotCall& configuration, std::uint16_t spareId)
{
    std::vector<std::uint16_t> arrays;
    const ListView map = gen8List(configuration.result(SPARE_MAP),
                                  reach({cfg::spare_array_element::driveId, cfg::spare_array_element::arrayId}));
    for (std::uint32_t i = 0; i < map.size() && arrays.size() < MOST_ARRAYS; ++i)
        if (get(map[i], cfg::spare_array_element::driveId) == spareId)
            arrays.push_back(std::uint16_t(get(map[i], cfg::spare_array_element::arrayId)));
    return arrays;
}

}  // namespace

SparesGen8Plugin::SparesGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "SparesGen8Plugin");
}

SparesGen8Plugin::~SparesGen8Plugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~SparesGen8Plugin"); }

SparesGen8PluginProxy::SparesGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, SPARES_GEN8_ROUTES)
{
}

Status SparesGen8Plugin::getSparesList(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        // Each spare as its own route answers it, from the configuration
        // it was listed from; a drive listed once is not listed again.
        const std::string base = access.controllerPath() + "/spares/";
        json::Array values;
        std::set<std::uint32_t> listed;
        const auto append = [&](const SlotCall& configuration, const char* query) {
            const ListView spares = spareList(configuration);
            for (std::uint32_t i = 0; i < spares.size(); ++i) {
                const std::uint32_t id = std::uint32_t(get(spares[i], cfg::spare_element::driveId));
                if (!listed.insert(id).second) continue;
                json::UnknownElement value;
                if (inprocess::getValue(*this, base + std::to_string(id) + query, value) == OK) values.Insert(value);
            }
        };
        bool readForeign = false;
        {
            SlotCall native(access);
            if (!readConfiguration(access, native, false, false, "SparesGen8Plugin::getSparesList", readForeign))
                return access.refusal();
            append(native, "");
        }
        if (gen8::foreignDriveCount(access) != 0) {
            // A foreign configuration that cannot be read adds nothing to
            // the controller's own spares.
            SlotCall foreign(access);
            if (!readConfiguration(access, foreign, true, true, "SparesGen8Plugin::getSparesList", readForeign))
                return access.refusal();
            if (readForeign) append(foreign, "?foreign=1");
        }
        answers::success(response);
        response["count"] = double(values.Size());
        response["values"] = values;
        return OK;
    });
}

Status SparesGen8Plugin::getSparesInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t spareId = 0;
        if (!access.open("{spare_id}", idwidth::GEN8_DEVICE, spareId)) return access.refusal();
        const bool foreign = foreignAsked(getHTTPCommand());
        SlotCall configuration(access);
        bool readForeign = false;
        if (!readConfiguration(access, configuration, foreign, false, "SparesGen8Plugin::getSparesInfo", readForeign))
            return access.refusal();

        const ListView spares = spareList(configuration);
        const unsigned char* spare = nullptr;
        for (std::uint32_t i = 0; i < spares.size() && spare == nullptr; ++i)
            if (get(spares[i], cfg::spare_element::driveId) == spareId) spare = spares[i];
        if (spare == nullptr)
            return answers::notFound(response, access.requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);

        const std::string idText = std::to_string(spareId);
        const std::string controller = uris::gen8Controller(access.serverId(), access.controllerText());
        const std::string self = controller + "/spares/" + idText;
        json::Object drive;
        inprocess::get(*this, uris::driveBelow(access.controllerPath(), idText, uris::Casing::LOWER), drive);
        const bool foreignDrive = answerMembers::flag(drive, {"value", "properties", "isForeign"});

        json::Object properties;
        properties["displayId"] = idText;
        properties["spareType"] = get(spare, cfg::spare_element::dedicated) != 0 ? "DEDICATED-HOT-SPARE"
                                                                               : "GLOBAL-HOT-SPARE";
        properties["isRevertible"] = false;
        properties["isTransportReady"] = false;
        properties["locality"] = foreignDrive ? "FOREIGN" : "NATIVE";
        // The groups by their numbers in the drive-group list of the same
        // configuration.
        const sparegroups::GroupArrays driveGroups = DriveGroupGen8Plugin::groupsOf(
            configuration.result(GROUP_LOGICAL_DRIVES), configuration.result(GROUP_PARAMETERS),
            configuration.result(GROUP_SPANS));
        json::Array groups;
        for (std::uint16_t number :
             sparegroups::protectedGroups(driveGroups, servedArrays(configuration, std::uint16_t(spareId))))
            groups.Insert(json::String(uris::driveGroupBelow(controller, number) + (foreignDrive ? "?foreign=1" : "")));
        if (groups.Size() != 0) properties["driveGroups"] = groups;
        auto value = drive.Find("value");
        properties["physicalDevice"] = value != drive.End() ? value->element : json::UnknownElement(json::Null());

        json::Object links;
        links["controllers"] = uris::controllers(access.serverId());
        links["driveGroups"] = uris::driveGroupsBelow(controller);
        links["virtualDrives"] = uris::virtualDrivesBelow(controller);
        json::Object out;
        out["self"] = elementLink(self, "SPARE");
        out["properties"] = properties;
        out["uris"] = links;
        answers::success(response);
        response["value"] = out;
        return OK;
    });
}

}  // namespace plugins
