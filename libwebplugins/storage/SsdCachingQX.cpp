// The SSD cache of a QX controller: the virtual drives it may cache, from
// the controller's logical-drive routes, and the list of those it is to
// cache, sent to the controller in one target-id list. The routes carry no
// server id and serve the local server.

#include <cstdint>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/storage/ControllerPluginQX.h"

namespace plugins {

namespace {

typedef ControllerPluginQX::Status Status;
namespace tl = records::qx_ld_targetid_list;

const char* const SOURCE = "libwebplugins/ControllerPluginQX";
// The list record's room: 272 bytes, the ids from byte 11.
constexpr std::size_t LIST_SIZE = 272;
constexpr std::size_t MAX_TARGETS = LIST_SIZE - tl::TARGET_IDS_OFFSET;

json::Object selfAndRoot(const std::string& requestUri, const std::string& prefix)
{
    json::Object uri;
    uri["self"] = requestUri;
    uri["root"] = prefix + "/";
    return uri;
}

// The target id a logical drive's link ends with, or false.
bool targetOfLink(const std::string& link, std::uint32_t& target)
{
    const std::size_t slash = link.find_last_of('/');
    return slash != std::string::npos && parseElementId(link.substr(slash + 1), idwidth::TARGET, target);
}

// A number that is a whole target id.
bool targetIdOf(const json::UnknownElement& element, std::uint8_t& target)
{
    if (element.type() != json::Type::Number) return false;
    const double value = static_cast<const json::Number&>(element).Value();
    if (!(value >= 0 && value <= 255) || value != double(static_cast<unsigned>(value))) return false;
    target = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace

Status ControllerPluginQX::getManageCacheInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string requestUri = getHTTPCommand()->getRequestURI();
        const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        ControllerAccess access(*this, params, response);
        // The path names no server: the local one, whose list the id is
        // looked up in.
        access.readServerId();
        if (!access.readControllerId())
            return access.controllerMissing() ? access.refusal()
                                              : answers::failure(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        const std::string controllerText = access.controllerText();

        const std::string base = "/1.0/controller/gen7/" + controllerText;
        json::Object list;
        const Status listed = inprocess::get(*this, base + "/logicaldrives", list, true);
        if (listed != http::HTTPCommand::HTTP_SUCCESS_OK)
            throw utils::PluginException(SOURCE, __LINE__, "get DriveGroupLDInfo plugin call failed", 1);

        json::Array cacheable;
        json::Array drives;
        body::read(list, "logicalDrives", drives);
        for (const json::UnknownElement& element : drives) {
            std::string link;
            if (element.type() == json::Type::Object) body::read(static_cast<const json::Object&>(element), "uri", link);
            // The list's links name no route of their own: the drive's route
            // is built from the target id they end with.
            std::uint32_t target = 0;
            if (!targetOfLink(link, target)) continue;
            const std::string path = base + "/logicaldrive/" + std::to_string(target);
            json::Object drive;
            const Status read = inprocess::get(*this, path, drive, true);
            // The target behind an enhanced physical drive is no virtual
            // drive of its own (its route does not find it): no cache serves it.
            const json::Array& entries = answerMembers::array(drive, {"status"});
            const long long NOT_FOUND = 69634;
            if (read == http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST && !entries.Empty() &&
                answerMembers::integer(entries[0], {"code"}, 0) == NOT_FOUND)
                continue;
            if (read != http::HTTPCommand::HTTP_SUCCESS_OK)
                throw utils::PluginException(SOURCE, __LINE__, "get LogicalDriveInfo plugin call failed", 1);
            json::Object allowed;
            double flag = 0;
            if (body::read(drive, "allowedOps", allowed) == body::READ) body::read(allowed, "SSCCacheable", flag);
            if (static_cast<long long>(flag) == 0) continue;
            json::Object entry;
            entry["uri"] = prefix + path;
            cacheable.Insert(entry);
        }
        response["uri"] = selfAndRoot(requestUri, prefix);
        answers::success(response);
        response["cachableLogicalDrives"] = cacheable;
        return listed;
    });
}

Status ControllerPluginQX::enableCaching(const RestParams& params, const json::Object& request, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.open()) return access.refusal();

        // Whole target ids only, as many as the list record holds; anything
        // else is refused before the controller hears of it.
        json::Array ids;
        if (body::read(request, "ldList", ids) != body::READ || ids.Size() > MAX_TARGETS)
            return answers::schemaValidation(response);
        unsigned char record[LIST_SIZE] = {};
        for (std::size_t i = 0; i < ids.Size(); ++i) {
            std::uint8_t target = 0;
            if (!targetIdOf(ids[i], target)) return answers::schemaValidation(response);
            record[tl::TARGET_IDS_OFFSET + i] = target;
        }
        records::put(record, tl::count, ids.Size());
        records::put(record, tl::totalSize, tl::TARGET_IDS_OFFSET + ids.Size());

        _QX_LD_TARGETID_LIST* list = reinterpret_cast<_QX_LD_TARGETID_LIST*>(record);
        const int status = access.table().setSSCDLDs(access.controllerId(), &list, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "CtrlPlQX:enableCaching:setSSCDLDs:nRetValue:  %1% ");
        response["uri"] = selfAndRoot(access.requestUri(), launcher::Preferences::get_instance()->get_uri_prefix());
        return answers::success(response);
    });
}

}  // namespace plugins
