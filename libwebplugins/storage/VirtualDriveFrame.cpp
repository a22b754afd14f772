// The frame of the older virtual-drive handlers: the order of their
// refusals and their answers to exceptions, written once.

#include "libwebplugins/storage/VirtualDriveFrame.h"

#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

namespace {

typedef VirtualDriveFrame::Status Status;
const Status CREATION_FAILED = static_cast<Status>(408);

}  // namespace

VirtualDriveFrame::VirtualDriveFrame(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                                     ControllerAccess::TableSource source)
    : m_plugin(plugin), m_params(params), m_access(plugin, params, response, source)
{
}

bool VirtualDriveFrame::open(const VirtualDriveFrameSteps& steps)
{
    if (steps.ownAccessCheck && !fullAccess(m_plugin)) {
        m_refusal = answers::insufficientPermission(m_access.response());
        return false;
    }
    OpenSteps open;
    open.tableBeforeId = steps.tableFirst;
    open.listed = false;
    if (steps.invalidUriParameter) {
        open.serverRefusal = [](json::Object& r) { return answers::invalidUriParameter(r); };
        open.controllerRefusal = [](json::Object& r) {
            return answers::invalidUriParameter(r, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        };
    }
    if (steps.controllerRefusal) open.controllerRefusal = steps.controllerRefusal;
    bool opened = m_access.open(open);
    // A target id the slots could not hold (above 255) is refused like a
    // text that is no number, before any slot is called.
    if (opened && steps.virtualDrive && steps.invalidUriParameter) {
        std::uint32_t id = 0;
        if (!parseElementId(pathParameter(m_params, "{virtualdrive_id}"), idwidth::TARGET, id)) {
            m_refusal =
                answers::invalidUriParameter(m_access.response(), http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
            return false;
        }
    }
    if (opened && steps.virtualDrive) opened = m_access.openVirtualDrive("{virtualdrive_id}", m_targetId);
    // A foreign drive has no operations until its import, and the native
    // drive of its number is not it: neither is reached through its link.
    if (opened && steps.virtualDrive && foreignAsked(m_plugin.getHTTPCommand())) {
        m_refusal = answers::elementNotFound(m_access.response(), "Logical Drive",
                                             http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        return false;
    }
    if (!opened) m_refusal = m_access.refusal();
    return opened;
}

Status creationException(json::Object& response, const std::exception& e)
{
    // A body of the wrong shape is the client's mistake, no failure.
    utils::formatted_log_t(answers::logLevelOf(e), "Error:  %1% ") % e.what();
    if (const auto* plugin = dynamic_cast<const utils::PluginException*>(&e)) {
        // The message tells the client what failed; where stays in the log.
        answers::setStatus(response, plugin->getErrorStatusCode(), plugin->getErrorStatusMessage());
    } else {
        // No entry of this handler; a "success" written before is no
        // longer true.
        auto status = response.Find("status");
        if (status != response.End()) response.Erase(status);
    }
    return CREATION_FAILED;
}

Status inVirtualDriveFrame(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                           const VirtualDriveFrameSteps& steps, const std::function<Status(VirtualDriveFrame&)>& body,
                           ControllerAccess::TableSource source)
{
    VirtualDriveFrame frame(plugin, params, response, source);
    switch (steps.exceptions) {
    case VirtualDriveFrameSteps::CREATION:
        try {
            if (!frame.open(steps)) return frame.refusal();
            return body(frame);
        } catch (const std::exception& e) {
            return creationException(response, e);
        }
    case VirtualDriveFrameSteps::INPUT_ONLY:
        try {
            if (!frame.open(steps)) return frame.refusal();
            return body(frame);
        } catch (const utils::InputException& e) {
            return answers::inputException(response, e);
        }
    case VirtualDriveFrameSteps::PLUGIN_AND_INPUT:
    default:
        return answers::exceptionsAnswered(response, [&]() -> Status {
            if (!frame.open(steps)) return frame.refusal();
            return body(frame);
        });
    }
}

}  // namespace plugins
