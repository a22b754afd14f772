// The flash of an uploaded firmware image into a QX controller: the image
// named by its id in the firmware folder, read whole, checked, cut to the
// companion chip's component when the image carries one for this
// controller, compared with the version the controller runs, flashed, the
// controller reset when it does not reset itself, and the controller's
// answer turned into the reply. The image file is removed after every
// attempt, and after every failure once it was found, except when it is too
// large or holds no companion-chip firmware for this controller.

#include "libwebplugins/storage/FirmwareFlashQX.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libjsonkeys/JsonConstants.h"
#include "libjsonkeys/ZaltraStatusCode.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/FirmwareFiles.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ServerIds.h"
#include "libwebplugins/storage/ControllerPluginQX.h"
#include "libwebplugins/storage/FirmwareImage.h"

namespace qxflash {

namespace {

// A component header: name at 16, its size at 24, the version text's
// offset at 28, the key-value text's offset (less 4) at 40, the variant
// word at 44.
constexpr std::size_t HEADER = 48;
constexpr std::size_t NAME_AT = 16, NAME_ROOM = 8, SIZE_AT = 24, VERSION_AT = 28, ENTRIES_AT = 40, VARIANT_AT = 44;
constexpr std::size_t TEXT_ROOM = 127;

std::uint32_t word(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A NUL-ended text of at most room bytes that must start inside the image.
std::string textAt(const unsigned char* p, const unsigned char* end, std::size_t room)
{
    std::size_t n = 0;
    while (p + n < end && n < room && p[n] != 0) ++n;
    std::string text(reinterpret_cast<const char*>(p), n);
    utils::StringHelper::trim(text);
    return text;
}

struct Header {
    std::string name;
    std::uint32_t size = 0;
    const unsigned char* at = nullptr;
};

// The header at p, or false when it does not fit between p and end.
bool headerAt(const unsigned char* p, const unsigned char* end, Header& h)
{
    if (std::size_t(end - p) < HEADER) return false;
    h.at = p;
    h.name = textAt(p + NAME_AT, p + NAME_AT + NAME_ROOM, NAME_ROOM);
    h.size = word(p + SIZE_AT);
    return h.size != 0 && h.size <= std::size_t(end - p);
}

// A text at an offset of the header's, or false when it lies outside.
bool textOf(const Header& h, const unsigned char* end, std::uint64_t offset, std::string& text)
{
    if (offset >= std::uint64_t(end - h.at)) return false;
    text = textAt(h.at + offset, end, TEXT_ROOM);
    return true;
}

}  // namespace

bool isValidImageFile(const unsigned char* image, std::size_t length)
{
    static const std::size_t OFFSETS[] = {0, 32, 0xFF80, 0x1FF80};
    for (std::size_t block = 0; block < length; block += 0x20000)
        for (const std::size_t offset : OFFSETS)
            if (block + offset + 4 <= length && firmwareimage::isValidCheckWord(word(image + block + offset)))
                return true;
    return false;
}

Walk getFWAPPVersion(const unsigned char* start, const unsigned char* end, bool variant, std::string& version)
{
    for (const unsigned char* p = start; p < end;) {
        Header h;
        if (!headerAt(p, end, h)) return MALFORMED;
        if (h.name == "APP" && (word(p + VARIANT_AT) != 0) == variant) {
            std::string text;
            if (!textOf(h, end, word(p + VERSION_AT), text)) return MALFORMED;
            version = text;
        }
        p += h.size;
    }
    return WALKED;
}

Walk getFWPSocDetails(const unsigned char* start, const unsigned char* end, std::uint16_t partNumber,
                      PsocDetails& details)
{
    static const std::string KEY = "BASE_PART_NUMBER=";
    std::uint32_t total = 0;
    for (const unsigned char* p = start; p < end;) {
        details.fileOffset = total;
        Header h;
        if (!headerAt(p, end, h)) return MALFORMED;
        if (h.name == "PBLP") {
            details.present = true;
            std::string text, entries;
            if (!textOf(h, end, word(p + VERSION_AT), text)) return MALFORMED;
            details.version = text;
            total += h.size;
            if (!textOf(h, end, std::uint64_t(word(p + ENTRIES_AT)) + 4, entries)) return MALFORMED;
            if (entries.compare(0, KEY.size(), KEY) == 0) {
                std::string upper = entries;
                std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
                details.imagePartNumber = upper.substr(upper.find('=') + 1);
                if (!details.imagePartNumber.empty() &&
                    std::uint16_t(std::atoi(details.imagePartNumber.c_str())) == partNumber) {
                    details.found = true;
                    details.flashSize = h.size;
                    return WALKED;
                }
            }
        }
        p += h.size;
    }
    return WALKED;
}

std::string marketingVersion(std::uint32_t encoded)
{
    return std::to_string(encoded / 1000 + 2) + "." + std::to_string((encoded % 1000) / 10);
}

std::string formatVersionString(const std::string& version)
{
    if (version.empty()) return std::string();
    std::uint32_t major = 0, minor = 0;
    std::size_t i = 0;
    while (i < version.size() && std::isdigit(static_cast<unsigned char>(version[i])))
        major = major * 10 + std::uint32_t(version[i++] - '0');
    if (i < version.size() && version[i] == '.')
        for (++i; i < version.size() && std::isdigit(static_cast<unsigned char>(version[i])); ++i)
            minor = minor * 10 + std::uint32_t(version[i] - '0');
    const std::uint32_t encoded = major * 1000 + minor;
    const std::string shown = marketingVersion(encoded);
    utils::formatted_log_t(DEBUG, "CtrlPlQX:formatVersionString: fw=%1% -> encoded=%2% -> marketing=%3%") % version %
        encoded % shown;
    return shown;
}

std::string extractAPPVersion(const _QX_CTRL_INFO& info)
{
    namespace ci = records::qx_ctrl_info;
    const std::uint64_t minimum = records::get(&info, ci::minDownloadVersion);
    if (records::get(&info, ci::supportFwDowngradeGate) != 0 && minimum != 0 && minimum != 0xFFFFFFFFu)
        return marketingVersion(std::uint32_t(minimum));
    return std::string();
}

}  // namespace qxflash

namespace plugins {

namespace {

namespace ci = records::qx_ctrl_info;
namespace JC = constants::JsonConstants;
typedef ControllerPluginQX::Status Status;

const std::uint64_t MAX_IMAGE_SIZE = 18874368;
const unsigned FILE_TOO_LARGE_CODE = 0x1200C;
const int SHUTDOWN_REQUIRED = 153, PARAMETERS_NOTE = 105, DOWNGRADE_REFUSED = 179;
const unsigned SAME_VERSION_CODE = 33044, NO_PSOC_PART_CODE = 69643;
const char* const SAME_VERSION_TEXT =
    "The firmware version and the NVDATA version of the image being flashed is same as the image already existing "
    "on the controller";
const char* const SHUTDOWN_TEXT = "Please shutdown the system for the changes to take effect";
const char* const NO_PSOC_PART_TEXT = "PSoC Image does not contain the Base Part Number";
const char* const DOWNGRADE_TEXT =
    "ERROR: Download validation - The update is not allowed because of version mismatch";

bool digitsOnly(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

void removeImage(const std::string& path, const struct stat& read)
{
    utils::formatted_log_t(DEBUG, "CtrlPlQX:postFirmwareFlash:Going for the removal of the file: %1%") % path;
    if (!firmware::removeIfStillRead(path, read))
        utils::formatted_log_t(DEBUG, "CtrlPlQX:postFirmwareFlash:kept %1%: another file took its place") % path;
}


// The controller's base part number: the first run of its part-number text
// that holds no "-", read as a decimal number.
std::uint16_t basePartNumber(const _QX_CTRL_INFO& info)
{
    const unsigned char* p = records::at(&info, ci::psocPartNumber.offset);
    std::string text(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 16));
    const std::size_t from = text.find_first_not_of('-');
    if (from == std::string::npos) return 0;
    return std::uint16_t(std::atoi(text.substr(from, text.find('-', from) - from).c_str()));
}

// The version the controller's running "APP" component has, or empty.
std::string runningApplication(const _QX_CTRL_INFO& info)
{
    namespace fc = records::qx_flash_component;
    const std::uint64_t count =
        std::min<std::uint64_t>(records::get(&info, ci::activeComponentCount), ci::COMPONENT_ENTRIES);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = records::at(&info, ci::activeComponents.entry(i));
        std::string name(reinterpret_cast<const char*>(entry + fc::name.offset),
                         strnlen(reinterpret_cast<const char*>(entry + fc::name.offset), fc::name.width));
        utils::StringHelper::trim(name);
        if (name == "APP")
            return std::string(reinterpret_cast<const char*>(entry + fc::version.offset),
                               strnlen(reinterpret_cast<const char*>(entry + fc::version.offset), fc::version.width));
    }
    return std::string();
}

}  // namespace

Status ControllerPluginQX::postFirmwareFlash(const RestParams& params, const json::Object& request,
                                             json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        OpenSteps steps;
        steps.tableBeforeId = true;
        if (!access.open(steps)) return access.refusal();
        utils::formatted_log_t(DEBUG, "CtrlPlQX:postFirmwareFlash:flash Method  = %1%") %
            (queryNumber(getHTTPCommand(), "method") & 0xFF);

        // The image id names a file of the firmware folder: digits only,
        // so that no text of the client's becomes another path.
        json::Object parameters;
        std::string imageId;
        if (body::read(request, "parameters", parameters) != body::READ ||
            body::read(parameters, "id", imageId) != body::READ || !digitsOnly(imageId))
            return answers::schemaValidation(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        utils::formatted_log_t(DEBUG, "CtrlPlQX:postFirmwareFlash:FLASH FIRMWARE DIR  = %1%") % firmware::folder();
        const std::string path = firmware::imagePath(imageId);

        // Only a file of its own, never a link, is read.
        struct stat st;
        std::FILE* file = firmware::openImage(path, st);
        if (file == nullptr) {
            utils::formatted_log_t(DEBUG, "CtrlPlQX:postFirmwareFlash:reading failed %1%") % path;
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) removeImage(path, st);
            return answers::failure(response);
        }
        if (std::uint64_t(st.st_size) > MAX_IMAGE_SIZE) {
            std::fclose(file);
            ZaltraStatusCode::getCollectiveStatusDesc(FILE_TOO_LARGE_CODE, answers::NO_LOWER_CODE, response,
                                                      access.requestUri());
            return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        }
        std::vector<unsigned char> image(std::size_t(st.st_size));
        const std::size_t read = image.empty() ? 0 : std::fread(image.data(), 1, image.size(), file);
        std::fclose(file);
        image.resize(read);

        _QX_CTRL_INFO info = {};
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t id = access.controllerId();
        int status = table.getControllerInfo(id, &info, access.server(), access.session());
        if (status != 0) {
            removeImage(path, st);
            return access.commandFailed(status, "CtrlPlQX:postFirmwareFlash:getCtrlInfo:nRetValue:  %1% ");
        }
        const unsigned char* start = image.data();
        const unsigned char* end = image.data() + image.size();
        if (!qxflash::isValidImageFile(start, image.size())) {
            removeImage(path, st);
            return answers::invalidUriParameter(response);
        }

        const unsigned char* flashData = start;
        std::uint32_t flashLength = std::uint32_t(image.size());
        std::uint8_t option = 1;
        std::string applicationVersion;
        bool companion = false;
        const bool psocSupported = records::get(&info, ci::supportPSoCPartInfo) != 0;
        utils::formatted_log_t(DEBUG, "CtrlPlQX:postFirmwareFlash: isCtrlPSocPartInfoSupported = %1%") % psocSupported;
        if (psocSupported) {
            const std::uint16_t part = basePartNumber(info);
            qxflash::PsocDetails psoc;
            if (qxflash::getFWPSocDetails(start, end, part, psoc) == qxflash::MALFORMED) {
                removeImage(path, st);
                return answers::invalidUriParameter(response);
            }
            if (psoc.present && !psoc.found) {
                answers::setStatus(response, NO_PSOC_PART_CODE, NO_PSOC_PART_TEXT);
                return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
            }
            if (psoc.found) {
                flashData = start + psoc.fileOffset;
                flashLength = psoc.flashSize;
                option = 0;
                companion = true;
            }
        }
        if (!companion) {
            const bool variant = records::get(&info, ci::memoryPresent) == 0;  // the APP-selection bit
            if (qxflash::getFWAPPVersion(start, end, variant, applicationVersion) == qxflash::MALFORMED) {
                removeImage(path, st);
                return answers::invalidUriParameter(response);
            }
        }
        // The companion chip's component must lie inside the image.
        if (flashData + flashLength > end) {
            removeImage(path, st);
            return answers::invalidUriParameter(response);
        }
        utils::formatted_log_t(DEBUG, "CtrlPlQX:postFirmwareFlash: FLASH FIRMWARE file image size = %1%") % flashLength;

        std::string running = runningApplication(info);
        utils::StringHelper::trim(running);
        const bool sameVersion = !companion && !applicationVersion.empty() && running == applicationVersion;
        const bool remote = !isThisHostId(access.serverId());
        status = remote ? table.flashFirmwareUsingDCMD(id, flashData, flashLength, option, 0, access.server(),
                                                       access.session())
                        : table.flashFirmware(id, flashData, flashLength, option, 0, access.server(), access.session());
        utils::formatted_log_t(DEBUG, "CtrlPlQX:postFirmwareFlash:flashFW:retValue = %1%") % status;

        if (status == 0) {
            // The controller that resets itself after a flash says so in this bit.
            const bool resetsItself = records::get(&info, ci::supportOnlineReset) != 0;
            if (!resetsItself) {
                const int reset = table.resetController(id, access.server(), access.session());
                if (reset != 0) utils::formatted_log_t(DEBUG, "CtrlPlQX:postFirmwareFlash:resetCtrl:retValue = %1%") % reset;
            }
            if (sameVersion) {
                answers::setStatus(response, SAME_VERSION_CODE, SAME_VERSION_TEXT);
            } else {
                answers::success(response);
                if (!resetsItself && remote) answers::addStatus(response, 0, JC::LOGOUT_REQUIRED);
            }
            removeImage(path, st);
            return http::HTTPCommand::HTTP_SUCCESS_OK;
        }

        removeImage(path, st);
        if (status == SHUTDOWN_REQUIRED || status == PARAMETERS_NOTE) {
            answers::success(response);
            const char* text = status == SHUTDOWN_REQUIRED ? SHUTDOWN_TEXT : table.getErrorDesc(status);
            answers::addStatus(response, status, text == nullptr ? "" : text);
            return http::HTTPCommand::HTTP_SUCCESS_OK;
        }
        if (status == DOWNGRADE_REFUSED) {
            std::string text = DOWNGRADE_TEXT;
            const std::string minimum = records::get(&info, ci::supportFwDowngradeGate) != 0 &&
                                                records::get(&info, ci::minDownloadVersion) != 0
                                            ? qxflash::marketingVersion(
                                                  std::uint32_t(records::get(&info, ci::minDownloadVersion)))
                                            : std::string();
            const std::string tryVersion = qxflash::formatVersionString(applicationVersion);
            if (!tryVersion.empty() && !minimum.empty())
                text += " Try version: " + tryVersion + " Min version: " + minimum + ".";
            else if (tryVersion.empty() && !minimum.empty())
                text += " Min version: " + minimum + ".";
            answers::setStatus(response, DOWNGRADE_REFUSED, text);
            return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        }
        return access.commandFailed(status, "CtrlPlQX:postFirmwareFlash: Generic error handling - retValue=%1%");
    });
}

}  // namespace plugins
