// The Gen8 firmware flash routes and the image reader they share. An image
// is named by its id, a bounded run of decimal digits, and lies in the
// firmware folder's sub-folder of its last digit; its path is made here
// and checked to stay there, so no client text reaches the file system
// as a path. Only the local server flashes: any other server id is
// refused before the image is read, and the image stays.
//
// The flash is judged by its descriptor as every operation is (the route
// frame's step), and refuses by the descriptor's rule itself before the
// image is sent: a controller that preserves cache for missing or offline
// virtual drives is sent no image. A body names no action: it stands for
// START.

#include "libwebplugins/gen8/FirmwareGen8Plugin.h"

#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "libctlstore/LayerStatus.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/System.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidSections.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/FirmwareFailuresParser.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/DescriptorOffer.h"
#include "libwebplugins/kit/FirmwareFiles.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

namespace {

using namespace routes;
typedef FirmwareGen8Plugin::Status Status;
namespace ver = records::vx8_component_version;
namespace ic = records::vx8_image_component;
namespace cv = records::qx8_component_versions;
namespace ah = records::vx8_array_header;

// Both rows share one path and are told apart by their method alone. The proxy's constructor hands
// the table to its base class.
const Route<FirmwareGen8Plugin> FIRMWARE_GEN8_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/fw-flash", SESSION,
     PLUGIN_HANDLER(FirmwareGen8Plugin, getGen8FirmwareFlash)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/fw-flash", SESSION,
     PLUGIN_HANDLER(FirmwareGen8Plugin, postGen8FirmwareFlash), "START =START"},
};

// Image ids are file names the upload made: digits, never longer than this.
const std::size_t IMAGE_ID_DIGITS = 20;

// The activation types of the download slot.
const std::uint8_t DOWNLOAD = 1, ACTIVATE_ONLINE = 2, ACTIVATE_OFFLINE = 3;
// The library's answer to a download of components it does not update.
const int UPDATE_NOT_SUPPORTED = 0x10000028;

// The reply flags: the first byte of the download slot's reply word.
namespace reply {
const std::uint8_t COMPATIBLE = 0x01;
const std::uint8_t KEY_UPDATE_PENDING = 0x10;
const std::uint8_t OFFLINE_UPDATE = 0x20;
// The status lies in bits 1 to 3, above the compatible bit. Flags 0x05 are compatible with status
// 2: 0x05 >> 1 is 2. Flags 0x20 give status 0, since the offline bit lands outside the mask.
std::uint8_t activationStatus(std::uint8_t flags) { return (flags >> 1) & 7; }
}  // namespace reply

const char* const CACHE_PRESERVED = "controller cache is preserved for missing or offline LDs";
const char* const OFFLINE_ONLY = "FW needs offline activation only";
const char* const NOT_COMPATIBLE = "Component Image download complete. Downloaded images are not compatible.";
const char* const NEEDS_ACTIVATION =
    "Component Image download complete. Downloaded Component Images require activation.";
const char* const ONLINE_IN_PROGRESS = "Component Image download complete. An Online Activation is in progress.";
const char* const RESET_REQUIRED =
    "Component Image download complete. A Complete Reset is required to activate Component Images";
const char* const KEY_UPDATE = "Key Update Pending. A Complete reset is required to update the Public Key";
// Both suffixes begin with a space because outcomeSentence joins them directly to a sentence.
const char* const REBOOT_SUFFIX = " System Reboot required.";
const char* const OR_REBOOT_SUFFIX = " (or) System Reboot required.";
// This code and the mismatch value below are compared with the failure report's code and also go
// to the client as the status code. The mismatch value is matched against the block's log info as
// well.
const long long IOC_INVALID_STATE = 178;
const std::uint32_t VERSION_MISMATCH_INFO = 0x10492;

// Returns the value as 64 bits whatever the field's width, so sizes and offsets built from it can
// be worked out without 32-bit wrap. Callers that want less cast it themselves.
std::uint64_t field(const void* record, const records::Field& f) { return records::get(record, f); }

// Whether the controller whose information the block holds preserves
// cache for missing or offline virtual drives; without its dynamic
// information it counts as one that does.
bool preservesCache(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block)
{
    // Reads the results the last controller information command left in the block, so it has to
    // run before another command uses that block. Only a bool leaves the function, so no pointer
    // into the record outlives info.
    const gen8info::Results info(table, block);
    // The null test comes first because the field is read through that pointer. Counting a missing
    // record as preserved cache makes both the offer and the flash err towards refusing.
    return info[1] == nullptr || field(info[1], records::qx8_ctrl_dynamic_info::cachePinned) != 0;
}

// A text field up to its first NUL, at most `most` characters.
std::string textOf(const unsigned char* record, const records::Field& f, std::size_t most)
{
    const char* text = reinterpret_cast<const char*>(record + f.offset);
    // The field's width bounds the search, so a field filled to its last byte without a NUL is not
    // read past its end. The shorter of that length and `most` is what gets copied.
    const std::size_t length = strnlen(text, f.width);
    return std::string(text, length < most ? length : most);
}

_VX8_FLASH_COMPONENT_VERSION_T versionAt(const unsigned char* record, const records::Field& f)
{
    // Copies the bytes out instead of casting the pointer, so the record needs no particular
    // alignment. The size copied is that of the version type, not the field's width, so f must
    // name a field holding a whole version.
    _VX8_FLASH_COMPONENT_VERSION_T v;
    std::memcpy(v.bytes, record + f.offset, sizeof v.bytes);
    return v;
}

bool allDigits(const std::string& text, std::size_t most)
{
    // An empty id is refused here, which imagePath relies on when it takes the last character. The
    // id stays text throughout, so "007" and "7" are different images and twenty digits cannot
    // overflow a number.
    if (text.empty() || text.size() > most) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Where an image id's file lies: the firmware folder, the sub-folder of
// the id's last digit, the id. Empty unless that file exists as a regular
// file of its own (no link) right there.
std::string imagePath(const std::string& imageId)
{
    const std::string path = firmware::imagePath(imageId);
    char resolved[PATH_MAX];
    struct stat st;
    // realpath follows links while lstat looks at the last name itself, so a link in the image's
    // place fails the regular file test even when its target is a regular file. Any failure gives
    // the empty path, which the flash answers as not found.
    if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr || ::lstat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return std::string();
    std::string expected;
    // The resolved path is turned back into sub-folder and id and must match the request. For id
    // 1234567 the text expected is "7" followed by "1234567", that is "71234567". A path that
    // resolves elsewhere gives another text and is dropped.
    return firmware::storedImageId(resolved, firmware::folder(), expected) &&
                   expected == imageId.substr(imageId.size() - 1) + imageId
               ? std::string(resolved)
               : std::string();
}


void removeImage(std::string path)
{
    if (path.empty()) return;
    utils::formatted_log_t(DEBUG, "FirmwareGen8Pl::postGen8FirmwareFlash::Going for the removal of the file: %1%") %
        path;
    utils::FileHelper::removeFile(path);
}

// The whole file, or false with the log line of what failed.
struct ImageBytes {
    // Owns the image while the command layer is given a bare pointer to it, so the object has to
    // outlive each call that receives bytes.data().
    std::vector<unsigned char> bytes;
    // Each text is a log format that takes the path as its %1%, so the listing and the flash can
    // log under their own names. Every return closes the file if it was opened.
    bool read(const std::string& path, const char* openFailed, const char* seekFailed, const char* sizeFailed,
              const char* allocFailed)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            utils::formatted_log_t(ERROR, openFailed) % path;
            return false;
        }
        // Starting at -1 lets a failed seek and a failed ftell end in the same branch below.
        long size = -1;
        if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
        if (size < 0) {
            std::fclose(file);
            utils::formatted_log_t(ERROR, seekFailed) % path;
            return false;
        }
        // The slots take the size as a 32-bit count.
        if (size == 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul) {
            std::fclose(file);
            utils::formatted_log_t(ERROR, sizeFailed) % path;
            return false;
        }
        // Measuring the size left the position at the end of the file; without going back, the
        // read below would get no bytes.
        std::rewind(file);
        // The allocation failure is caught here rather than by the caller because the file is a
        // plain FILE pointer, which an exception leaving this method would not close.
        try {
            bytes.assign(static_cast<std::size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            std::fclose(file);
            utils::formatted_log_t(ERROR, allocFailed) % path;
            return false;
        }
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            utils::formatted_log_t(DEBUG,
                                   "FirmwareGen8Pl::postGen8FirmwareFlash::file read and bufferSize is not equal");
        std::fclose(file);
        return true;
    }
};

json::Object componentObject(const std::string& id, const std::string& build, const std::string* date,
                             const std::string& description, const std::string& securityVersion)
{
    json::Object c;
    c["id"] = id;
    c["build"] = build;
    // A null date leaves the member out, while a pointer to an empty string writes it as an empty
    // text. The package row uses the second form, and components without a full build date use the
    // first.
    if (date != nullptr) c["date"] = *date;
    c["description"] = description;
    c["securityVersion"] = securityVersion;
    return c;
}

// The sentence for the reply flags of the last call, with the suffix of an
// offline activation; empty when no row applies.
std::string outcomeSentence(std::uint8_t flags, bool offlineActivation)
{
    // Flags 0x07 are compatible with status 3, so an offline activation answers the reset sentence
    // followed by " (or) System Reboot required.". Flags 0x01 have status 0 and give no sentence,
    // as do statuses 4 to 7.
    const char* sentence = nullptr;
    bool orReboot = false;
    if ((flags & reply::COMPATIBLE) == 0) {
        sentence = NOT_COMPATIBLE;
    } else if (reply::activationStatus(flags) == 1) {
        sentence = NEEDS_ACTIVATION;
    } else if (reply::activationStatus(flags) == 2) {
        sentence = ONLINE_IN_PROGRESS;
    } else if (reply::activationStatus(flags) == 3) {
        sentence = RESET_REQUIRED;
        orReboot = true;
    }
    // This test stands last because a pending key update replaces whatever sentence was chosen
    // above, the one for images that are not compatible included. Flags 0x13 would give the
    // activation sentence by status 1, but answer the key update.
    if ((flags & reply::KEY_UPDATE_PENDING) != 0) {
        sentence = KEY_UPDATE;
        orReboot = true;
    }
    // A std::string must not be built from a null pointer, so the case without a sentence leaves
    // before the join. A suffix is never sent on its own.
    if (sentence == nullptr) return std::string();
    return std::string(sentence) + (offlineActivation ? (orReboot ? OR_REBOOT_SUFFIX : REBOOT_SUFFIX) : "");
}

// The build of the image's application component; empty without one.
std::string applicationBuildOf(const json::Array& components)
{
    // Looks for "FW", the id readFWheaders gives to the component named "APP", and the first match
    // wins. If reading the headers listed nothing, the empty build returned equals no formatted
    // version.
    for (const json::UnknownElement& element : components) {
        const json::Object& c = element;
        if (static_cast<const json::String&>(c["id"]).Value() == "FW")
            return static_cast<const json::String&>(c["build"]).Value();
    }
    return std::string();
}

// Whether the controller's application component, in the version's text
// form, is the image's application build.
bool isCurrentApplication(const unsigned char* versions, const std::string& build)
{
    if (versions == nullptr) return false;
    // Count and stride come from the record itself, so each entry is checked against the size for
    // that count before it is read. The offset is worked out in 64 bits, where the product of two
    // 32-bit values cannot wrap.
    const std::uint32_t count = std::uint32_t(field(versions, cv::count));
    const std::uint32_t stride = std::uint32_t(field(versions, cv::entrySize));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = cv::HEAD + std::uint64_t(stride) * i;
        if (at + cv::entry::SIZE > cv::sizeFor(count)) break;
        if (textOf(versions + at, cv::entry::imageName, cv::entry::imageName.width) != "APP") continue;
        // The size has to match the 26 bytes that formatComponentVersion is told it may write.
        char text[26];
        FirmwareGen8Plugin::formatComponentVersion(versionAt(versions + at, cv::entry::version), text);
        // The first "APP" entry decides, whether it matches or not; later entries are not looked
        // at.
        return build == text;
    }
    return false;
}

// The success answer: the outcome sentence of the last call's reply
// flags, when one applies, behind the success entry.
Status flashed(json::Object& response, std::uint8_t flags, bool offlineActivation)
{
    // This has to come first: the code below casts the response's "status" to an array and adds to
    // it. The added entry also carries code 0, so the sentence informs without turning the answer
    // into a failure.
    answers::success(response);
    const std::string sentence = outcomeSentence(flags, offlineActivation);
    if (!sentence.empty()) {
        json::Object entry;
        entry["code"] = 0;
        entry["description"] = sentence;
        static_cast<json::Array&>(response["status"]).Insert(entry);
    }
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

// A download or activation that failed: the failure report, but the
// version mismatch in the sentence that names the least version.
Status flashFailure(json::Object& response, _COMMAND_HELPER_8_PARAMETERS& block, int failed, bool activation)
{
    // The `activation` flag only chooses the log line; the client gets the same answer for a
    // failed download and a failed activation. The block must still hold the status of the failed
    // call, so no other command may run in between.
    const ErrorHandler::Report report = ErrorHandler::failureReport(&block, failed);
    const std::uint32_t info = std::uint32_t(records::get(block.statusCopy, records::vx8_status_block::iocLogInfo));
    // The mismatch can arrive in two forms: as code 178 with the detail in the log info, or as the
    // report's code itself, handled below. The mask drops the top four bits, so a log info of
    // 0x30010492 still compares equal to 0x10492.
    if (report.code == IOC_INVALID_STATE && (info & 0x0FFFFFFF) == VERSION_MISMATCH_INFO) {
        utils::formatted_log_t(DEBUG, activation ? "FirmwareGen8Pl::postGen8FirmwareFlash::Activation validation "
                                                   "version mismatch during activation - IOC status 178, IOCLogInfo "
                                                   "contains 0x00010492"
                                                 : "FirmwareGen8Pl::postGen8FirmwareFlash::Activation validation "
                                                   "version mismatch - IOC status 178, IOCLogInfo contains 0x00010492");
        answers::setStatus(response, IOC_INVALID_STATE, std::string(DownloadVersionMismatchText) + MinimumVersionText);
    } else if (report.code == VERSION_MISMATCH_INFO) {
        utils::formatted_log_t(DEBUG, activation
                                          ? "FirmwareGen8Pl::postGen8FirmwareFlash::Activation validation failed "
                                            "during activation - IOC error 0x00010492"
                                          : "FirmwareGen8Pl::postGen8FirmwareFlash::Activation validation failed "
                                            "- IOC error 0x00010492");
        answers::setStatus(response, VERSION_MISMATCH_INFO, std::string(DownloadVersionMismatchText) + "(8.18)");
    } else {
        answers::setStatus(response, report.code, report.text);
    }
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

}  // namespace

// The session text is taken from the command once, here; readFWheaders needs it to fill the blocks
// it makes for itself.
FirmwareGen8Plugin::FirmwareGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy), m_session(sessionText(command))
{
}

FirmwareGen8PluginProxy::FirmwareGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, FIRMWARE_GEN8_ROUTES)
{
}

// The caller's buffer must hold 26 bytes, and snprintf keeps to that with the NUL included. Fields
// 8, 1, 0, 2, 3 and 45 give "0801.0002.03-0045". The precisions are minimum digits, so a larger
// number widens the text rather than losing digits.
void FirmwareGen8Plugin::formatComponentVersion(_VX8_FLASH_COMPONENT_VERSION_T version, char* text)
{
    const unsigned char* v = version.bytes;
    std::snprintf(text, 26, "%.2d%.2d.%.2d%.2d.%.2d-%.4d", int(field(v, ver::genMajor)), int(field(v, ver::genMinor)),
                  int(field(v, ver::phaseMajor)), int(field(v, ver::phaseMinor)), int(field(v, ver::buildNum)),
                  int(field(v, ver::second)));
}

std::string FirmwareGen8Plugin::getComponentChangeType(_VX8_FLASH_COMPONENT_VERSION_T existing,
                                                       _VX8_FLASH_COMPONENT_VERSION_T requested)
{
    // The order runs from the most to the least significant field, and the first difference
    // decides. Existing 8.1.0.2.3 against requested 8.2.0.0.0 is an upgrade, because genMinor
    // differs before the phase fields are reached. The `second` field takes no part, so versions
    // that differ only there count as unchanged.
    const records::Field order[] = {ver::genMajor, ver::genMinor, ver::phaseMajor, ver::phaseMinor, ver::buildNum};
    const char* const names[] = {"compVersionExisting", "compVersionRequested"};
    const unsigned char* both[] = {existing.bytes, requested.bytes};
    for (int i = 0; i < 2; ++i)
        utils::formatted_log_t(DEBUG, "%1% genMajor:%2%, genMinor:%3%,phaseMajor:%4%,phaseMinor:%5%,buildNum:%6%") %
            names[i] % field(both[i], ver::genMajor) % field(both[i], ver::genMinor) % field(both[i], ver::phaseMajor) %
            field(both[i], ver::phaseMinor) % field(both[i], ver::buildNum);
    for (const records::Field& f : order) {
        const std::uint64_t a = field(existing.bytes, f), b = field(requested.bytes, f);
        if (a != b) return a < b ? "UPGRADE" : "DOWNGRADE";
    }
    return "NO-CHANGE";
}

// "FW:1234_01-Name" loses everything up to and including "FW:", then splits at the underscore into
// build "1234" and description "Name". Without an underscore the build keeps the whole remaining
// text, and the description is what follows its third character.
void FirmwareGen8Plugin::splitPsocVersion(const std::string& text, std::string& build, std::string& description)
{
    build = text;
    description.clear();
    const std::size_t fw = build.find("FW:");
    if (fw != std::string::npos) build = build.substr(fw + 3);
    const std::size_t underscore = build.find('_');
    // The size test keeps substr from throwing when fewer than three characters follow the
    // underscore; the description then stays empty. The description is cut out before the build is
    // shortened, since both come from the same string.
    if (underscore != std::string::npos) {
        // The three characters after the "_" are not part of the description.
        if (underscore + 4 <= build.size()) description = build.substr(underscore + 4);
        build = build.substr(0, underscore);
    } else if (build.size() > 3) {
        description = build.substr(3);
    }
}

// Serves both the listing and the flash. It works in a command block of its own, so the caller's
// block keeps its results and status. Failures are only logged or passed over: the caller sees a
// list with fewer rows or none, not an error.
void FirmwareGen8Plugin::readFWheaders(_COMMAND_HELPER_INFO_8* table, std::uint32_t controllerId,
                                       const std::string& path, json::Array& list, const std::string& serverId)
{
    try {
        ImageBytes image;
        if (!image.read(path, "FirmwareGen8Pl::readFWheaders::reading failed %1%",
                        "FirmwareGen8Pl::readFWheaders::fseek reading failed %1%",
                        "FirmwareGen8Pl::readFWheaders::fseek reading failed %1%",
                        "FirmwareGen8Pl::readFWheaders::fseek reading failed %1%"))
            // A listing changes nothing: an unreadable or empty image stays
            // until a flash of it is tried.
            return;
        if (table == nullptr || table->getGen8ImageComponentDetails == nullptr ||
            table->getGen8ComponentVersionInfo == nullptr)
            return;
        std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block(new _COMMAND_HELPER_8_PARAMETERS());
        gen8::fillBlock(*block, controllerId, serverId, m_session);

        if (table->getGen8ImageComponentDetails(block.get(), image.bytes.data(),
                                                static_cast<std::uint32_t>(image.bytes.size())) != 0)
            return;
        // The pointers taken here are still read after the next command has reused the block, so
        // `details` has to live until the end of the loop below.
        const gen8info::Results details(*table, *block);
        const unsigned char* components = details[0];
        const unsigned char* package = details[1];
        if (components == nullptr && package == nullptr) return;
        // Without the controller's versions nothing of the image is listed, although its own
        // components have been read by then.
        if (table->getGen8ComponentVersionInfo(block.get()) != 0) {
            const gen8info::Results dropped(*table, *block);
            return;
        }
        const gen8info::Results versions(*table, *block);
        const unsigned char* current = versions[0];
        // These defaults stand for a controller that reported no list: with a count of 0 there is
        // nothing to compare, and the image's rows are still made.
        std::uint32_t currentCount = 0, currentStride = cv::entry::SIZE;
        if (current != nullptr) {
            currentCount = std::uint32_t(field(current, cv::count));
            currentStride = std::uint32_t(field(current, cv::entrySize));
        }
        // The command layer sized the list for its count, and never below 1024 bytes.
        const std::uint64_t currentCapacity = cv::sizeFor(currentCount);

        // The package row goes in ahead of the components and may be the only one. Comparing it
        // with the controller's package only feeds the log.
        if (package != nullptr && field(package, cv::packageValid) != 0) {
            const std::string noDate;
            list.Insert(componentObject("PACKAGE", textOf(package, cv::packageVersion, 127), &noDate, "", "N/A"));
            if (current != nullptr && field(current, cv::packageValid) != 0)
                utils::formatted_log_t(DEBUG, "FirmwareGen8Pl::readFWheaders::package:%1%") %
                    getComponentChangeType(versionAt(current, cv::packageComponentVersion),
                                           versionAt(package, cv::packageComponentVersion));
        }
        if (components == nullptr) return;
        // The size is worked out from one count while the loop runs to the other, so each entry is
        // checked before it is read. With a count of 2, a copy of 3 and a stride of ic::SIZE, the
        // third entry would end one entry past the capacity and the loop stops there.
        const std::uint64_t capacity = ah::SIZE + std::uint64_t(ic::SIZE) * field(components, ah::count);
        const std::uint32_t count = std::uint32_t(field(components, ah::countCopy));
        const std::uint32_t stride = std::uint32_t(field(components, ah::elementSize));
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t at = ah::SIZE + std::uint64_t(stride) * i;
            if (at + ic::SIZE > capacity) break;
            const unsigned char* entry = components + at;
            const std::string name = textOf(entry, ic::name, ic::name.width);
            utils::formatted_log_t(DEBUG,
                                   "FirmwareGen8Pl::readFWheaders::requested image component Name:%1%,genMajor:%2% ") %
                name % field(entry + ic::version.offset, ver::genMajor);
            // HIIM and BIOS components are left out of the comparison but still get their row. The
            // comparison uses the names as the records hold them, before the renaming further
            // down, and its result goes only to the log.
            if (name != "HIIM" && name != "BIOS" && current != nullptr) {
                for (std::uint32_t j = 0; j < currentCount; ++j) {
                    const std::uint64_t from = cv::HEAD + std::uint64_t(currentStride) * j;
                    if (from + cv::entry::SIZE > currentCapacity) break;
                    const unsigned char* existing = current + from;
                    const std::string existingName = textOf(existing, cv::entry::imageName, cv::entry::imageName.width);
                    utils::formatted_log_t(
                        DEBUG, "FirmwareGen8Pl::readFWheaders::existing image component Name:%1%,genMajor:%2% ") %
                        existingName % field(existing + cv::entry::version.offset, ver::genMajor);
                    if (existingName == name)
                        utils::formatted_log_t(DEBUG, "FirmwareGen8Pl::readFWheaders::%1%:%2%") % name %
                            getComponentChangeType(versionAt(existing, cv::entry::version),
                                                   versionAt(entry, ic::version));
                }
            }
            const std::string buildDate = textOf(entry, ic::buildDate, 49);
            const std::string buildTime = textOf(entry, ic::buildTime, 49);
            std::string build = textOf(entry, ic::versionText, 127);
            std::string description;
            // Only PBLP carries a description inside its version text; every other component keeps
            // the text whole as its build and an empty description.
            if (name == "PBLP") splitPsocVersion(std::string(build), build, description);
            const unsigned char* sv = entry + ic::securityVersion.offset;
            char security[24];
            std::snprintf(security, sizeof security, "%02d.%02d.%02d.%02d", int(sv[3]), int(sv[2]), int(sv[1]),
                          int(sv[0]));
            // applicationBuildOf searches for the "FW" made here, so the two have to change
            // together. Other names pass through unchanged.
            const std::string id = name == "PBLP" ? "PSOC" : name == "APP" ? "FW" : name;
            const std::string date = buildDate + "T" + buildTime;
            // Both halves are needed, since one alone would leave a text with nothing before or
            // after its "T".
            const bool dated = !buildDate.empty() && !buildTime.empty();
            list.Insert(componentObject(id, build, dated ? &date : nullptr, description, security));
        }
    } catch (const std::exception& e) {
        // The exception ends here, so one bad image cannot fail the whole listing. Rows inserted
        // before it stay in the list.
        utils::formatted_log_t(ERROR, "FirmwareGen8Pl::readFWheaders::exception:%1%") % e.what();
    }
}

Status FirmwareGen8Plugin::getGen8FirmwareFlash(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::failureOnException(response, "FirmwareGen8Pl::getGen8FirmwareFlash", [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo(
                                  "FirmwareGen8Pl::getGen8CompDownloadInfo::getGen8CtrlInfo:  failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // Read before the properties command, which uses the same block.
        const bool cachePreserved = preservesCache(table, block);
        int status = table.getGen8ControllerProp(&block);
        if (status != 0)
            return access.commandFailed(
                status, "FirmwareGen8Pl::getGen8CompDownloadInfo::getGen8CtrlProps:  failed:nRetValue:%1%");
        // Stays false when the controller returns no properties record.
        bool rebootRequired = false;
        {
            const gen8info::Results properties(table, block);
            rebootRequired =
                properties[0] != nullptr && field(properties[0], records::qx8_ctrl_properties::onlineResetAll) != 0;
        }

        // The images decide no offer: a judgement reads none of them.
        json::Array available;
        // While an operation is being judged the list stays empty but is still put into the
        // descriptor.
        if (!offers::ForJudgement::active())
            available = firmware::availableFiles([&](const std::string& path, json::Array& components) {
                readFWheaders(&table, access.controllerId(), path, components, access.serverId());
            });

        const std::string controller = launcher::Preferences::get_instance()->get_uri_prefix() + access.controllerPath();
        OperationDescriptor flash{controller + "/operations/FW-FLASH", controller, "CONTROLLER", "FW-FLASH"};
        // The flash asks this same rule before it sends an image, so what is offered here and what
        // is accepted there follow from one place.
        flash.actions = rules::gen8FirmwareFlash(cachePreserved, rebootRequired);
        json::Object value = flash.value();
        value["parameters"]["availableFiles"] = available;
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status FirmwareGen8Plugin::postGen8FirmwareFlash(const RestParams& params, const json::Object& request,
                                                 json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // Permission is checked before anything of the request is read, so a client without it
        // learns nothing about servers, controllers or images.
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        // A controller the server does not have is not found, whatever the body.
        const bool idRead = access.readControllerId();
        // Only a missing controller is answered at once. An id that could not be read for another
        // reason waits in idRead until the body has been checked, so a faulty body is reported
        // first.
        if (!idRead && access.controllerMissing()) return access.refusal();

        // A body that does not say which image to flash is refused as input.
        json::Object parameters;
        std::string imageId;
        // The member is optional, and only a value of the wrong type is refused. Parameters
        // holding just the id "1234567" therefore ask for that image with online activation.
        bool online = true;
        if (body::read(request, "parameters", parameters) != body::READ ||
            body::read(parameters, "id", imageId) != body::READ ||
            body::read(parameters, "onlineactivation", online) == body::WRONG_TYPE)
            return answers::schemaValidation(response);
        const bool offline = !online;
        // An id such as "12a", or one of 21 digits, is answered as not found rather than as a
        // malformed body, and so is an unreadable controller id.
        if (!idRead || !allDigits(imageId, IMAGE_ID_DIGITS))
            return answers::schemaValidation(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        if (!isThisHostId(access.serverId())) return answers::schemaValidation(response);

        if (!access.open() ||
            !access.readControllerInfo("FirmwareGen8Pl::postGen8FirmwareFlash::getGen8CtrlInfo:  failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // Kept as a bool because the commands that follow reuse the block; the decision it feeds
        // comes only after the image has been read.
        const bool cachePreserved = preservesCache(table, block);
        int status = table.getGen8ControllerProp(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "FirmwareGen8Pl::postGen8FirmwareFlash::getGen8CtrlProps:failed:nRetValue:%1%");
        // Nothing of the properties decides the flash; their read must succeed.
        {
            const gen8info::Results released(table, block);
        }

        const std::string path = imagePath(imageId);
        utils::formatted_log_t(DEBUG, "FirmwareGen8Pl::postGen8FirmwareFlash::FLASH FIRMWARE DIR  = %1%") %
            firmware::folder();
        if (path.empty()) return answers::notFound(response, access.requestUri());
        ImageBytes image;
        if (!image.read(path, "FirmwareGen8Pl::postGen8FirmwareFlash::File Open failed %1%",
                        "FirmwareGen8Pl::postGen8FirmwareFlash::fseek reading failed %1%",
                        "FirmwareGen8Pl::postGen8FirmwareFlash::ftell reading failed %1%",
                        "FirmwareGen8Pl::postGen8FirmwareFlash::pBuffer calloc failed %1%")) {
            // Unlike the listing, a flash that cannot read its image removes it.
            removeImage(path);
            return answers::failure(response);
        }

        json::Array components;
        // Reads the file a second time for its component list, in a block of its own. An empty
        // list does not stop the flash; it only leaves sameApplication false.
        readFWheaders(&table, access.controllerId(), path, components, access.serverId());
        status = table.getGen8ComponentVersionInfo(&block);
        if (status != 0)
            return access.commandFailed(
                status, "FirmwareGen8Pl::postGen8FirmwareFlash::getGen8ComponentVersionInfo:  failed:nRetValue:%1%");
        // Goes into the closing log line and nothing else: an image with the running build is
        // flashed like any other.
        bool sameApplication = false;
        {
            const gen8info::Results versions(table, block);
            sameApplication = isCurrentApplication(versions[0], applicationBuildOf(components));
        }

        // What the descriptor does not offer is refused before the image
        // is sent; a refusal changes nothing, so the image stays for the
        // client to flash once the controller takes it.
        if (!rules::allows(rules::gen8FirmwareFlash(cachePreserved, false), "START")) {
            answers::setStatus(response, 1, CACHE_PRESERVED);
            return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        }

        // From here on every answer removes the image: a client uploads it
        // again to try again. A download held back (its descriptor could
        // not be read) sent nothing, and the image stays.
        std::memset(block.results, 0, sizeof block.results);
        status = table.downloadGen8ComponentImages(&block, image.bytes.data(),
                                                   static_cast<std::uint32_t>(image.bytes.size()), DOWNLOAD, 0);
        // Has to be tested before the general failure below, whose path removes the image.
        if (status == LAYER_WRITE_WITHHELD) return answers::operationFailed(response);
        std::uint8_t flags = 0;
        // For this command the first result slot holds a reply word instead of a pointer to a
        // record, so its first byte is copied out as the flags. The slot is then set to null so
        // that later users of the block cannot take the word for a pointer.
        std::memcpy(&flags, &block.results[0], 1);
        block.results[0] = nullptr;
        const bool downloaded = status == 0;
        bool activated = false;
        // Ties the removal of the image to the failure answer, so the failure returns below cannot
        // do one without the other.
        const auto flashFailed = [&](int failed, bool activation) {
            removeImage(path);
            return flashFailure(response, block, failed, activation);
        };
        if (!downloaded && status != UPDATE_NOT_SUPPORTED) return flashFailed(status, false);
        // The download itself succeeded, but the client asked for online activation and the
        // controller takes only an offline one. Flags 0x23 end here for an online request; with
        // "onlineactivation" false they go on to the activation, their status being 1.
        if (downloaded && !offline && (flags & reply::OFFLINE_UPDATE) != 0) {
            removeImage(path);
            answers::setStatus(response, 1, OFFLINE_ONLY);
            return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        }
        // Only UPDATE_NOT_SUPPORTED still gets here, the other failures having returned above. It
        // ends in the same answer, with one more log line.
        if (!downloaded) {
            utils::formatted_log_t(ERROR, "FirmwareGen8Pl::post flashGen8Firmware::Firmware flash fails");
            return flashFailed(status, false);
        }
        // Status 0 leaves nothing to activate, and the download's own flags then decide the
        // answer.
        if (reply::activationStatus(flags) != 0) {
            // Clears the slots again so that the flags read after this call can only come from its
            // reply.
            std::memset(block.results, 0, sizeof block.results);
            // The second call carries no image: it activates what the first one downloaded, with a
            // type that follows the client's choice.
            status =
                table.downloadGen8ComponentImages(&block, nullptr, 0, offline ? ACTIVATE_OFFLINE : ACTIVATE_ONLINE, 0);
            if (status != 0) {
                utils::formatted_log_t(ERROR, "FirmwareGen8Pl::post flashGen8Firmware::Firmware flash fails");
                return flashFailed(status, true);
            }
            // Replaces the download's flags, so the sentence describes the state after activation.
            // An offline request with download flags 0x03 and activation flags 0x07 answers that a
            // complete reset is required, not that activation is.
            std::memcpy(&flags, &block.results[0], 1);
            block.results[0] = nullptr;
            activated = true;
        }
        removeImage(path);
        utils::formatted_log_t(DEBUG, "FirmwareGen8Pl:postGen8FirmwareFlash:bSameFwVersion:%1%") % sameApplication;
        // The reboot suffix needs an offline activation that actually ran; asking for one is not
        // enough when the download left nothing to activate.
        return flashed(response, flags, activated && offline);
    });
}

}  // namespace plugins
