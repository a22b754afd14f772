// The report of a Gen8 enclosure: its descriptor, and the enclosure's
// answer with its drive count, fault and SES device written to the report
// folder and offered for one download.

#include "libwebplugins/gen8/EnclosureGen8Plugin.h"

#include <sstream>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/EnclosureGen8Lists.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

using namespace gen8;
using namespace gen8::enclosure8;

namespace {

using namespace records;
namespace en = qx8_encl_entry;

const http::HTTPCommand::HTTPStatus_ OK = http::HTTPCommand::HTTP_SUCCESS_OK;

std::string beforeReport(const std::string& uri)
{
    const std::size_t at = uri.find("/operations/REPORT");
    return at == std::string::npos ? uri : uri.substr(0, at);
}

}  // namespace

EnclosureGen8Plugin::Status EnclosureGen8Plugin::getGen8EnclosureReport(const RestParams& params, const json::Object&,
                                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId()) return access.refusal();
        OperationDescriptor report(access.requestUri(), beforeReport(access.requestUri()), "ENCLOSURE", "REPORT");
        report.actions = {{"DOWNLOAD", true}};
        answers::success(response);
        response["value"] = report.value();
        return OK;
    });
}

// The report: the enclosure's answer with its drive count, fault and SES
// device, written to the report folder under a name of the controller's
// SAS address and the enclosure's number, and offered for one download.
EnclosureGen8Plugin::Status EnclosureGen8Plugin::downloadGen8EnclosureReport(const RestParams& params,
                                                                             const json::Object&,
                                                                             json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t enclosureId = 0;
        if (!access.open("{enclosure_id}", idwidth::GEN8_ENCLOSURE, enclosureId)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("EnclGen8Pl::downloadGen8EnclReport:getGen8CtrlInfo:nRetValue:%1%"))
            return access.refusal();
        if (block.results[0] == nullptr) return answers::failure(response);
        const std::string sasAddress =
            utils::Conversion::U64ToHexString(get(block.results[0], qx8_ctrl_static_info::sasAddress));
        block.secondId = EVERY_ENCLOSURE;
        int status = table.genGen8EnclosureList(&block);
        if (status != 0)
            return access.commandFailed(status, "EnclGen8Pl::downloadGen8EnclReport:getGen8EnclList:nRetValue:%1%");
        const EnclosureLists lists(block);
        http::HTTPCommand* command = getHTTPCommand();
        const std::string extension = queryText(command, "format") == "txt" ? ".txt" : ".log";

        json::Object information;
        const Status read = inprocess::get(*this, utils::Conversion::trimPrefixURI(beforeReport(access.requestUri())),
                                           information, true);
        // An enclosure the controller does not have answers as its GET does.
        if (read >= http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST &&
            read < http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL) {
            response = information;
            return read;
        }
        if (read != OK) return answers::failure(response);
        for (std::uint32_t i = 0; i < lists.enclosures.count(); ++i) {
            const unsigned char* e = lists.enclosures.at(i);
            if (get(e, en::persistentId) != enclosureId) continue;
            const bool fault = get(e, en::fault) != 0;
            std::uint32_t devices = 0;
            if (getPhysicalDeviceCountinEnclosure(table, block, enclosureId, lists, devices,
                                                  fault || !lists.slotMapComplete()) > 1)
                devices = 0;
            json::Object& value = information["value"];
            json::Object& properties = value["properties"];
            properties["pdCount"] = json::Number(devices);
            properties["isFault"] = fault;
            properties["enclSesPersistentId"] = json::Number(double(get(e, en::virtualMarker)));
        }
        std::string fileName = "json_" + sasAddress + "_enclosure_" + std::to_string(enclosureId) + extension;
        utils::StringHelper::to_lower(fileName);
        std::ostringstream text;
        json::Writer::Write(information, text);
        const std::string content = text.str();
        // Unlike the other Gen8 reports, the enclosure's names its controller's route in full.
        const downloads::ReportAnswer offered(access.serverId(), fileName, access.requestUri(),
                                              uris::prefix() + access.controllerPath());
        // A report that could not be written is a failure, not a location
        // that leads nowhere.
        if (!downloads::offerReport(*command, offered, content, response)) {
            utils::formatted_log_t(ERROR, "EnclGen8Pl::downloadGen8EnclReport:report not written:%1%") % fileName;
            return answers::failure(response);
        }
        return OK;
    });
}

}  // namespace plugins
