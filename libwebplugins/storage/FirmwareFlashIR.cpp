// The IR controller's firmware flash: an image uploaded beforehand into the
// firmware folder, named by its upload id alone, is read whole (bounded),
// its header looked at, flashed through the command layer and followed by
// a controller reset; every outcome becomes the "status" array.

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "libjsonkeys/JsonConstants.h"
#include "libjsonkeys/ZaltraStatusCode.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/FirmwareFiles.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ServerIds.h"
#include "libwebplugins/storage/ControllerPluginIR.h"
#include "libwebplugins/storage/FirmwareImage.h"

namespace plugins {

namespace {

typedef ControllerPluginIR::Status Status;
namespace ci = records::qx_ctrl_info;
namespace JC = constants::JsonConstants;

const std::uint64_t MAX_IMAGE_SIZE = 52428800;
const std::size_t MIN_IMAGE_SIZE = 4;
// Upload ids are the server's own ten digits; a longer text is no id.
const std::size_t MAX_UPLOAD_ID = 20;
const unsigned READ_FAILED_CODE = 73738;
const int VERSION_MISMATCH = 0x8054, POWER_ON_RESET = 0x8160, DOORBELL_FAILED = 0x8154;
const unsigned VERSION_MISMATCH_CODE = 0x8173;
const std::uint8_t EFI_IMAGE = 3, BIN_IMAGE = 1;
const std::size_t SIGNATURE_AT = 16, VERSION_AT = 84;

// The texts of the flash statuses the controller gives.
struct FlashStatus {
    int status;
    const char* text;
};
const FlashStatus FLASH_STATUSES[] = {
    {3, "The requested command has invalid arguments."},
    {14, "There is not enough flash memory to complete the requested command."},
    {15, "Flash is in use. Please retry the command later."},
    {16, "The operation failed due to a flash error."},
    {17, "The requested command cannot be completed as the image is corrupted."},
    {18, "The image received by controller is incomplete.s"},
    {19, "Failed to flash firmware image because flash command sequence is incorrect or previous firmware flash "
         "operation was terminated.."},
    {104, "Flash image is not supported "},
    {0x8049, "Flash image contains invalid PNP id and is not matching with the controller"},
    {0x8050, "Flash image contains invalid secure hash key."},
};
const char* const REMOTE_POWER_ON_RESET =
    "Please Logout and Re-login to the destination server once Power on Reset is complete. If ignored the behavior "
    "can be un-predictable and un-defined";
const char* const LOCAL_POWER_ON_RESET =
    "Please perform Power On Reset before performing any other Operation(s). If ignored the behavior can be "
    "un-predictable and un-defined";
const char* const VERSION_MISMATCH_TEXT =
    "ERROR: Download validation - The update is not allowed because of version mismatch.";

bool adapterKind(const std::string& kind) { return kind == "IT" || kind == "IR2" || kind == "IR3"; }

bool digitsOnly(const std::string& text, std::size_t most)
{
    if (text.empty() || text.size() > most) return false;
    for (unsigned char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::uint32_t wordAt(const std::vector<unsigned char>& image, std::size_t at)
{
    return std::uint32_t(image[at]) | std::uint32_t(image[at + 1]) << 8 | std::uint32_t(image[at + 2]) << 16 |
           std::uint32_t(image[at + 3]) << 24;
}

std::string dotted(std::uint32_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return text;
}

Status readFailed(json::Object& response, const std::string& requestUri)
{
    ZaltraStatusCode::getCollectiveStatusDesc(READ_FAILED_CODE, answers::NO_LOWER_CODE, response, requestUri);
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

std::string versionMismatchText(ControllerAccess& access, const std::vector<unsigned char>& image, bool header)
{
    std::string text = VERSION_MISMATCH_TEXT;
    const std::string tryVersion =
        header && image.size() >= VERSION_AT + 4 ? dotted(wordAt(image, VERSION_AT)) : std::string();
    _QX_CTRL_INFO info = {};
    const int read =
        access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
    utils::formatted_log_t(DEBUG, "CtrlPlIR:postFirmwareFlash: VX downgrade error (%1%) - getControllerInfo returned %2%") %
        VERSION_MISMATCH % read;
    const std::uint32_t minimum = static_cast<std::uint32_t>(records::get(&info, ci::minDownloadVersion));
    const std::string minVersion = read == 0 && minimum != 0 ? dotted(minimum) : std::string();
    utils::formatted_log_t(DEBUG, "CtrlPlIR:postFirmwareFlash: downgrade - tryVersion='%1%' minVersion='%2%'") %
        tryVersion % minVersion;
    if (!tryVersion.empty()) text += " Try version: " + tryVersion;
    if (!minVersion.empty()) text += " Min version: " + minVersion;
    if (!tryVersion.empty() || !minVersion.empty()) text += ".";
    return text;
}

}  // namespace

Status ControllerPluginIR::postFirmwareFlash(const RestParams& params, const json::Object& request,
                                             json::Object& response)
{
    ControllerAccess access(*this, params, response);
    if (!access.readServerId()) return access.refusal();
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    // A controller the server does not have is not found, whatever the body.
    if (!access.readControllerId() && access.controllerMissing()) return access.refusal();

    // The upload id alone names the file below the firmware folder: digits
    // of a bounded length, so that no text of the client's becomes a path.
    const std::string controllerText = pathParameter(params, "{controller_id}");
    std::uint32_t controllerId = 0;
    json::Object parameters;
    std::string uploadId;
    double requestedType = 0;
    if (body::read(request, "parameters", parameters) != body::READ ||
        body::read(parameters, "id", uploadId) != body::READ ||
        body::read(parameters, "imageType", requestedType) != body::READ || !std::isfinite(requestedType))
        return answers::schemaValidation(response);
    if (!parseControllerId(controllerText, controllerId) || !digitsOnly(uploadId, MAX_UPLOAD_ID))
        return answers::failure(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    if (!access.readControllerId() || !access.openServer()) return access.refusal();
    _COMMAND_HELPER_INFO& table = access.table();
    // Only the adapters flash here: a RAID controller's image has checks of
    // its own, on its own route.
    std::string kind;
    if (!access.controllerKind(kind) || !adapterKind(kind)) return answers::invalidUriParameter(response);

    utils::formatted_log_t(DEBUG, "CtrlPluginIR:postFirmwareFlash: FLASH FIRMWARE DIR  = %1%") % firmware::folder();
    std::string path = firmware::imagePath(uploadId);

    // Only a file of its own, never a link, is read.
    struct stat st;
    std::FILE* file = firmware::openImage(path, st);
    if (file == nullptr) {
        utils::formatted_log_t(DEBUG, "CtrlPluginIR:postFirmwareFlash:reading failed %1%") % path;
        return readFailed(response, access.requestUri());
    }
    if (st.st_size <= 0 || std::uint64_t(st.st_size) > MAX_IMAGE_SIZE) {
        std::fclose(file);
        utils::formatted_log_t(DEBUG, "CtrlPluginIR:postFirmwareFlash:Invalid file size %1%") % st.st_size;
        return readFailed(response, access.requestUri());
    }
    std::vector<unsigned char> image(std::size_t(st.st_size));
    const std::size_t read = std::fread(image.data(), 1, image.size(), file);
    std::fclose(file);
    image.resize(read);
    utils::formatted_log_t(DEBUG, "CtrlPluginIR:postFirmwareFlash:FLASH FIRMWARE file fstream read = %1%") % read;
    if (!getHTTPCommand()->getQuery().empty())
        utils::formatted_log_t(DEBUG, "CtrlPluginIR:postFirmwareFlash:POST nImageType %1% strQueryVal %2%") %
            (queryNumber(getHTTPCommand(), "imageType") & 0xFF) % queryText(getHTTPCommand(), "imageType");
    // The low eight bits of the number's whole part.
    const long long whole = static_cast<long long>(std::fmod(std::trunc(requestedType), 256.0));
    std::uint8_t imageType = static_cast<std::uint8_t>((whole + 256) % 256);
    utils::formatted_log_t(DEBUG, "CtrlPluginIR:postFirmwareFlash:POST nImageType %1%") % unsigned(imageType);
    if (image.size() < MIN_IMAGE_SIZE) {
        utils::formatted_log_t(DEBUG, "CtrlPluginIR:postFirmwareFlash:Buffer too small for header read");
        return readFailed(response, access.requestUri());
    }

    const bool header = wordAt(image, 0) == firmwareimage::QUELLON_MAGIC;
    if (header) {
        const bool signature = image.size() >= SIGNATURE_AT + 4 && wordAt(image, SIGNATURE_AT) == firmwareimage::QUELLON_CBB;
        if (signature)
            utils::formatted_log_t(DEBUG, "CtrlPlIR:postFWFlash:Quellon CBB Signature verified sucessfully");
        else if (imageType == EFI_IMAGE)
            imageType = BIN_IMAGE;
    }
    const std::uint32_t id = access.controllerId();
    const int status = table.flashFirmware(id, image.data(), std::uint32_t(image.size()), 1, imageType,
                                           access.server(), access.session());
    utils::formatted_log_t(DEBUG, "CtrlPluginIR:postFirmwareFlash:FLASH FIRMWARE:retValue: = %1%") % status;
    if (status == 0) {
        const int reset = table.resetController(id, access.server(), access.session());
        if (reset != 0)
            return access.commandFailed(reset, "CtrlPluginIR:postFirmwareFlash:resetController:retValue:  %1% ");
        answers::success(response);
        if (!isThisHostId(access.serverId())) answers::addStatus(response, 0, JC::LOGOUT_REQUIRED);
        if (!firmware::removeIfStillRead(path, st))
            utils::formatted_log_t(DEBUG, "CtrlPluginIR:postFirmwareFlash:kept %1%: another file took its place") % path;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    for (const FlashStatus& known : FLASH_STATUSES)
        if (known.status == status) {
            answers::setStatus(response, status, known.text);
            return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        }
    if (status == VERSION_MISMATCH) {
        answers::setStatus(response, VERSION_MISMATCH_CODE, versionMismatchText(access, image, header));
        return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
    }
    if (status == POWER_ON_RESET) {
        answers::setStatus(response, status, isThisHostId(access.serverId()) ? LOCAL_POWER_ON_RESET : REMOTE_POWER_ON_RESET);
        return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
    }
    if (status == DOORBELL_FAILED)
        utils::formatted_log_t(DEBUG, "CtrlPlIR:postFirmwareFlash: Caught VX_ERR_EFI_SENDING_DOORBELL_FAILED directly");
    return access.commandFailed(status, "CtrlPluginIR:postFirmwareFlash:FLASH FIRMWARE:retValue: = %1%");
}

}  // namespace plugins
