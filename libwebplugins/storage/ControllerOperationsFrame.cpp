// The shared frame of the older controller's operation handlers.

#include "libwebplugins/storage/ControllerOperationsFrame.h"

#include <algorithm>
#include <cstring>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {
namespace operations {

// Gives the operation handlers one way to open a controller, read its records and word a refusal.
// A handler opens its ControllerAccess first, because the later helpers take the command table,
// ids and session from it. The bool helpers return false with a ready Status in refusal where they
// take one, and the handler returns that at once. The int helpers pass the command's raw status
// back, zero being success, so that each handler can report a failure with its own log text.
OpenSteps operationSteps()
{
    OpenSteps steps;
    steps.tableBeforeId = true;
    steps.listed = false;
    return steps;
}

bool openForWrite(ControllerAccess& access, Status& refusal)
{
    // Permission is tested before access.open, so a caller without full access gets the permission
    // answer even when the ids are bad as well.
    if (!fullAccess(access.plugin())) {
        refusal = answers::insufficientPermission(access.response());
        return false;
    }
    if (!access.open(operationSteps())) {
        refusal = access.refusal();
        return false;
    }
    return true;
}

bool openForDescriptor(ControllerAccess& access, Status& refusal)
{
    OpenSteps steps;
    // Only listed is changed. tableBeforeId keeps its default, which is what separates this order
    // from that of operationSteps.
    steps.listed = false;
    if (access.open(steps)) return true;
    refusal = access.refusal();
    return false;
}

bool getControllerTypeStr(ControllerAccess& access, std::string& kind)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerTypeStr");
    char text[5] = {};
    // Only the low 16 bits of the id are passed, so 0x10002 is asked for as 2. The other commands
    // in this frame get the id whole.
    const int status =
        access.table().getControllerGenName(access.controllerId() & 0xFFFF, text, access.server(), access.session());
    if (status != 0) {
        // Both the getErrorDesc entry and the text it returns may be null. Each case falls back to
        // an empty text, so that no null pointer reaches the formatter.
        const char* desc = access.table().getErrorDesc != nullptr ? access.table().getErrorDesc(status) : "";
        utils::formatted_log_t(ERROR, "%1%") % (desc == nullptr ? "" : desc);
        return false;
    }
    // The length is bounded by the buffer, so five filled bytes without a terminator give five
    // characters, and "IR2" gives three.
    kind.assign(text, strnlen(text, sizeof text));
    utils::formatted_log_t(DEBUG, "controller type = %1%") % kind;
    return true;
}

bool readControllerInfo(ControllerAccess& access, _QX_CTRL_INFO& info, const char* logText, Status& refusal)
{
    std::memset(&info, 0, sizeof info);
    const int status =
        access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
    if (status == 0) return true;
    refusal = access.commandFailed(status, logText);
    return false;
}

int readLdList(ControllerAccess& access, _QX_LD_LIST& list)
{
    std::memset(&list, 0, sizeof list);
    // A failure is not turned into an answer here. The caller must test the status before it uses
    // the entries.
    return access.table().getLogicalDriveList(access.controllerId(), &list, access.server(), access.session());
}

std::uint32_t ldCount(const _QX_LD_LIST& list)
{
    // The count comes from the record itself, so it is capped at MAX_LDS before anyone loops over
    // the fixed entries.
    const std::uint64_t n = records::get(&list, records::qx_ld_list::count);
    return std::uint32_t(std::min<std::uint64_t>(n, records::qx_ld_list::MAX_LDS));
}

std::uint8_t ldTargetId(const _QX_LD_LIST& list, std::uint32_t i)
{
    namespace ld = records::qx_ld_list;
    // The index is not checked here: i must be below ldCount(list).
    return std::uint8_t(records::get(records::at(&list, ld::entries.entry(i)), ld::entry::targetId));
}

int readLdInfo(ControllerAccess& access, std::uint8_t targetId, _QX_LD_INFO& info)
{
    std::memset(&info, 0, sizeof info);
    return access.table().getLogicalDriveInfo(access.controllerId(), targetId, &info, access.server(),
                                              access.session());
}

bool readAction(ControllerAccess& access, const json::Object& request, std::initializer_list<const char*> offered,
                std::string& action, Status& refusal)
{
    const body::Result read = body::read(request, "action", action);
    if (read != body::READ) {
        refusal = answers::memberNotRead(access.response(), "action", read == body::WRONG_TYPE);
        return false;
    }
    // By now action holds the request's text, so after a refusal it may contain a word that was
    // not offered.
    for (const char* name : offered)
        if (action == name) return true;
    refusal = answers::invalidUriParameter(access.response());
    return false;
}

std::string withoutTail(const std::string& uri, const char* tail)
{
    const std::size_t at = uri.find(tail);
    return at == std::string::npos ? uri : uri.substr(0, at);
}

void announceDownload(ControllerAccess& access, const std::string& name, const std::string& run)
{
    // The address is built once and used for both the body and the header, so the two cannot
    // differ.
    const std::string location = downloads::forRun(uris::download(access.serverId(), name), run);
    access.response()["value"]["properties"]["location"] = location;
    access.plugin().getHTTPCommand()->setResponseHeader("Location", location);
}

json::Object sizeMember(unsigned long long bytes)
{
    unsigned short shown = 0;
    std::string unit;
    utils::Conversion::convertSizeFromBytes(bytes, shown, unit);
    json::Object size;
    size["value"] = json::Number(shown);
    size["unit"] = unit;
    return size;
}

// The frame of the routes that refuse a controller id that is no number as
// an invalid id, not as a controller that is not there.
bool openRefusingBadIdsAsInvalid(ControllerAccess& access, Status& refusal)
{
    OpenSteps steps = operationSteps();
    steps.emptyServer = true;
    if (access.open(steps)) return true;
    // A not-found refusal has two possible causes, and controllerMissing() tells them apart. Only
    // the unreadable id is answered anew; a refusal with another status passes unchanged.
    const bool badId = access.refusal() == http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND && !access.controllerMissing();
    refusal = badId ? answers::invalidId(access.response()) : access.refusal();
    return false;
}

Status invalidParameter(ControllerAccess& access, Status http)
{
    return answers::invalidUriParameter(access.response(), http);
}

// The controller record, which most handlers read first to learn what the
// controller supports.
int readController(ControllerAccess& access, _QX_CTRL_INFO& info)
{
    // Unlike readControllerInfo, this neither clears info nor fills an answer, so callers hand in
    // a zeroed record and test the status.
    return access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
}

bool isSWRController(ControllerAccess& access)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isSWRController");
    return isSoftwareRaidController(access.plugin(), access.controllerId(), access.serverId(), access.session());
}

}  // namespace operations
}  // namespace plugins
