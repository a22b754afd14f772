// The firmware upload routes. An upload is written to a temporary file
// beside its target and renamed over it only when the body's framing was
// whole, so a broken upload never replaces the image that was there. A
// stored file the front-end names is taken only when it lies in the
// firmware folder's layout; the firmware folder itself is never changed
// by a request.

#include "libwebplugins/storage/FirmwarePlugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/FirmwareFiles.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/FirmwareImage.h"
#include "libwebplugins/storage/MultipartParser.h"

namespace plugins {

namespace {

using namespace routes;
typedef FirmwarePlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

const Route<FirmwarePlugin> FIRMWARE_ROUTES[] = {
    {POST, "/1.0/controllers/gen7/firmwares", SESSION, PLUGIN_HANDLER(FirmwarePlugin, uploadEndpoint)},
    {PUT, "/1.0/controller/gen7/{controller_id}/firmware/{file_id}", SESSION,
     PLUGIN_HANDLER(FirmwarePlugin, flashFirmware)},
    {GET, "/1.0/servers/{server_id}/operations/uploadfile", SESSION, PLUGIN_HANDLER(FirmwarePlugin, getUploadFileInfo)},
    {POST, "/1.0/servers/{server_id}/operations/upload-file", SESSION,
     PLUGIN_HANDLER(FirmwarePlugin, postUploadResponse)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/operations/fw-flash", SESSION,
     PLUGIN_HANDLER(FirmwarePlugin, getFirmwareFlashInfo)},
};

const long long INVALID_INPUT_CODE = 2;
const char* const INVALID_INPUT = "Invalid Input";
const char* const UPLOAD_FOLDER = "1";
const char* const UPLOAD_FILE = "0000000001";

Status invalidInput(json::Object& response)
{
    answers::setStatus(response, INVALID_INPUT_CODE, INVALID_INPUT);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

// The value of the form field whose name ends in marker: from skip
// characters past the marker up to the next "--", trimmed. False without
// the field.
bool formField(const std::string& form, const std::string& marker, std::size_t skip, std::string& value)
{
    const std::size_t at = form.find(marker);
    if (at == std::string::npos) return false;
    const std::size_t from = std::min(form.size(), at + skip);
    const std::size_t end = form.find("--", from);
    value = form.substr(from, end == std::string::npos ? std::string::npos : end - from);
    utils::StringHelper::trim(value);
    return true;
}

}  // namespace

FirmwarePlugin::FirmwarePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "FirmwarePlugin");
}

FirmwarePlugin::~FirmwarePlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~FirmwarePlugin"); }

FirmwarePluginProxy::FirmwarePluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, FIRMWARE_ROUTES)
{
}

bool FirmwarePlugin::isValidFileExtension(const std::string& form)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isValidFileExtension");
    std::string name;
    if (!formField(form, ".name\"", 6, name)) return false;
    utils::formatted_log_t(INFO, "FWPl:isValidFileExtension:strFileName = %1%") % name;
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
    return extension == "rom" || extension == "bin";
}

Status FirmwarePlugin::uploadEndpoint(const RestParams&, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "uploadEndpoint");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    const std::string& form = getHTTPCommand()->getRequestBodyInString();
    if (form.empty()) return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    if (!isValidFileExtension(form)) return invalidInput(response);
    std::string stored, fileId;
    if (!formField(form, ".path", 9, stored)) return invalidInput(response);
    const std::string root = firmware::folder();
    if (!firmware::storedImageId(stored, root, fileId)) {
        utils::formatted_log_t(ERROR, "FWPl:uploadEndpoint:stored file outside %1%: %2%") % root % stored;
        return invalidInput(response);
    }
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    response["fileID"] = fileId;
    answers::success(response);
    response["uri"]["self"] = getHTTPCommand()->getRequestURI();
    response["uri"]["flashTemplate"] = prefix + "/1.0/controller/gen7/{ctrl_id}/firmware/{fileId}";
    response["uri"]["root"] = prefix + "/1.0/";
    return OK;
}

Status FirmwarePlugin::flashFirmware(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "flashFirmware");
    ControllerAccess access(*this, params, response);
    if (!access.readServerId() || !access.readControllerId()) return access.refusal();
    // Flashing is the fw-flash routes' work; this route never pretends to.
    return answers::invalidId(response, http::HTTPCommand::HTTP_SERVER_ERROR_NOT_IMPLEMENTED,
                              "Operation is either not allowed or not supported.");
}

Status FirmwarePlugin::getUploadFileInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getUploadFileInfo");
    const std::string server = pathParameter(params, "{server_id}");
    if (server.empty()) return answers::schemaValidation(response);
    const std::string serverUri = uris::server(server);
    json::Object value;
    json::Object& p = value["properties"];
    p["type"] = "UPLOAD-FILE";
    p["subType"] = "";
    json::Array action, allowed, reboot;
    action.Insert(json::String("UPLOAD"));
    allowed.Insert(json::Boolean(true));
    reboot.Insert(json::Boolean(false));
    p["action"] = action;
    p["isAllowed"] = allowed;
    p["isRebootRequired"] = reboot;
    p["isProgressAvailable"] = false;
    p["state"] = "NOT-RUNNING";
    value["parameters"] = json::Object();
    value["self"]["uri"] = serverUri + "/operations/UPLOAD-FILE";
    value["self"]["type"] = "operation";
    value["upon"]["uri"] = serverUri;
    value["upon"]["type"] = "system";
    limitToSession(value);
    response["value"] = value;
    answers::success(response);
    return OK;
}

Status FirmwarePlugin::postUploadResponse(const RestParams&, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postUploadResponse");
    std::string boundary;
    if (!firmware::boundaryOf(getHTTPCommand()->getRequestHeader("CONTENT_TYPE"), boundary)) {
        utils::formatted_log_t(DEBUG, "FWU: Malformed request");
        // The client sent no upload: its error, not the server's.
        return answers::malformedUpload(response);
    }
    const std::string& body = getHTTPCommand()->getRequestBodyInString();
    if (body.empty()) {
        utils::formatted_log_t(DEBUG, "FWU: empty request  ");
        return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    }
    if (boundary.empty()) return invalidInput(response);

    const std::string folder = firmware::folder() + "/" + UPLOAD_FOLDER;
    if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) {
        utils::formatted_log_t(ERROR, "FWU: cannot make %1%") % folder;
        return answers::failure(response);
    }
    const std::string target = folder + "/" + UPLOAD_FILE;
    std::string temporary = folder + "/" + firmware::UPLOAD_TEMPORARY_PREFIX + "XXXXXX";
    const int descriptor = ::mkstemp(&temporary[0]);
    std::FILE* sink = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
    if (sink == nullptr) {
        if (descriptor >= 0) {
            ::close(descriptor);
            std::remove(temporary.c_str());
        }
        utils::formatted_log_t(ERROR, "FWU: cannot write below %1%") % folder;
        return answers::failure(response);
    }
    utils::formatted_log_t(DEBUG, "fwu: creating parser");
    bool whole = false;
    {
        MultipartParser parser;
        parser.sinkFile = sink;
        parser.setBoundary(boundary);
        const std::size_t read = parser.feed(body.data(), body.size());
        utils::formatted_log_t(DEBUG, "fwu read :%1%") % read;
        whole = parser.complete() && parser.written();
        parser.sinkFile = nullptr;
    }
    whole = std::fclose(sink) == 0 && whole;
    if (!whole || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return whole ? answers::failure(response) : invalidInput(response);
    }
    return answers::success(response);
}

Status FirmwarePlugin::getFirmwareFlashInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getFirmwareFlashInfo");
    return answers::failureOnException(response, "FWPl:getFWFlashInfo", [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        OpenSteps steps;
        steps.listed = false;
        if (!access.open(steps)) return access.refusal();
        _COMMAND_HELPER_INFO& t = access.table();
        namespace ci = records::qx_ctrl_info;

        char kind[8] = {};
        if (t.getControllerGenName != nullptr) t.getControllerGenName(access.controllerId(), kind, access.server(), access.session());
        const bool notQx = std::string(kind, strnlen(kind, 4)) != "QX";
        _QX_CTRL_INFO info = {};
        const int status = t.getControllerInfo(access.controllerId(), &info, access.server(), access.session());
        if (status != 0) {
            utils::formatted_log_t(ERROR, "FWPl:getFWFlashInfo:getCtrlInfo:%1%") % status;
            const char* text = t.getErrorDesc != nullptr ? t.getErrorDesc(status) : nullptr;
            answers::setStatus(response, status, text != nullptr ? text : "");
            return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        }
        const std::uint32_t iqx = records::get(&info, ci::memoryPresent) != 0 ? 0 : 1;
        const bool rebootRequired = records::get(&info, ci::supportOnlineReset) == 0;
        const bool psocValid = records::get(&info, ci::psocPresent) != 0;
        const auto psocVersion = std::uint16_t(records::get(&info, ci::psocFwVersion));

        utils::formatted_log_t(DEBUG, "FWPl:getFWFlashInfo:Before firing the readFWheaders isCtrlIQX value is :%1%") %
            iqx;
        const json::Array available = firmware::availableFiles([&](const std::string& path, json::Array& components) {
            firmwareimage::readHeaders(path, components, iqx, notQx);
            for (json::UnknownElement& element : components) {
                json::Object& c = element;
                json::String& id = c["id"];
                if (id.Value() == "APP") id = json::String("FW");
                if (id.Value() != "PSOC" || !psocValid) continue;
                const json::String& build = c["build"];
                const auto image = std::uint16_t(utils::Conversion::hexStringto_int(build.Value().c_str()));
                const char* impact = image > psocVersion ? "UPGRADE" : image == psocVersion ? "SAME" : "DOWNGRADE";
                c["isForceRequired"] = image <= psocVersion;
                c["versionImpact"] = impact;
            }
        });

        const std::string controller = uris::controller(access.serverId(), access.controllerText());
        OperationDescriptor flash{controller + "/operations/FW-FLASH", controller, "CONTROLLER", "FW-FLASH"};
        flash.actions = {{"START", true, rebootRequired}};
        json::Object value = flash.value();
        value["parameters"]["availableFiles"] = available;
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

}  // namespace plugins
