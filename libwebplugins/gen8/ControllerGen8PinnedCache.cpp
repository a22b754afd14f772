// A Gen8 controller's pinned cache: its descriptor (DISCARD is open while
// the controller holds some) and the discard of every logical drive's
// pinned cache, refused while the controller holds none.

#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"

namespace plugins {

using namespace gen8ops;

namespace {
typedef http::HTTPCommand::HTTPStatus_ Status;

// Whether the controller holds pinned cache, from its information as the
// access last read it.
bool holdsPinnedCache(gen8::ControllerAccess8& access)
{
    const void* dynamic = access.parameters().results[1];
    return dynamic != nullptr && records::get(dynamic, records::qx8_ctrl_dynamic_info::cachePinned) != 0;
}

// The logical drives that hold pinned cache.
const std::uint8_t PINNED_CACHE_LIST = 67;
const std::uint32_t DISCARD_ENTRY = 4;
}  // namespace

Status ControllerGen8OperationsPlugin::getGen8PinnedCacheInfo(const RestParams& params, const json::Object&,
                                                              json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::getGen8PinnedCacheInfo::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        OperationDescriptor cache(access.requestUri(), controllerBase(access), "CONTROLLER", "PINNED-CACHE");
        cache.actions = rules::pinnedCache(holdsPinnedCache(access));
        answers::success(response);
        response["value"] = cache.value(
            {"type", "subType", "action", "isAllowed", "isProgressAvailable", "state", "isRebootRequired"});
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::postGen8PinnedCache(const RestParams& params, const json::Object&,
                                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::postGen8PinnedCache::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        if (!rules::allows(rules::pinnedCache(holdsPinnedCache(access)), "DISCARD"))
            return answers::actionNotTaken(response);
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = 0;
        const std::vector<std::uint32_t> targets = listed(access, false, PINNED_CACHE_LIST, 1, &status);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::postGen8PinnedCache::getGen8LDList failed:nRetValue:%1%");
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8PinnedCache:: LD Pinned cache List numberOfValidBits %1%") %
            targets.size();

        // The list names each logical drive by its target id, lowest first.
        namespace ah = records::vx8_array_header;
        std::vector<unsigned char> list(ah::SIZE + DISCARD_ENTRY * targets.size(), 0);
        records::put(list.data(), ah::count, targets.size());
        records::put(list.data(), ah::countCopy, targets.size());
        records::put(list.data(), ah::elementSize, DISCARD_ENTRY);
        for (std::size_t i = 0; i < targets.size(); ++i)
            records::put(list.data() + ah::SIZE + DISCARD_ENTRY * i, records::u16(0, "targetId"), targets[i]);
        block.results[0] = list.data();
        status = table.discardGen8PinnedCache(&block);
        block.results[0] = nullptr;
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::postGen8PinnedCache::discardGen8PinnedCache failed:nRetValue:%1%");
        return answers::success(response);
    });
}

}  // namespace plugins
