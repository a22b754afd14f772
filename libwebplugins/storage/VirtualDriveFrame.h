#pragma once
// The frame the handlers of the older virtual-drive plugins run in: the
// caller's access where a handler checks it itself, the path's ids and the
// command table through ControllerAccess, and the exceptions a handler's
// steps may raise. What differs between handlers is data (the steps
// below), so that each handler states only its own work:
//
//   VirtualDriveFrameSteps steps;
//   steps.ownAccessCheck = true;
//   return inVirtualDriveFrame(*this, params, response, steps, [&](VirtualDriveFrame& frame) {
//       ... frame.access().table() ..., frame.targetId() ...
//   });

#include <cstdint>
#include <functional>

#include "libsysbase/Json.h"
#include "libwebplugins/kit/ControllerAccess.h"

namespace plugins {

struct VirtualDriveFrameSteps {
    typedef http::HTTPCommand::HTTPStatus_ Status;
    // How the exceptions of a handler's steps are answered.
    enum Exceptions {
        // A PluginException 500 and an InputException 400, each with its
        // own entry; any other exception leaves for the dispatcher.
        PLUGIN_AND_INPUT,
        // An InputException 400 only.
        INPUT_ONLY,
        // Every exception 408: a PluginException with its entry, any other
        // with none, an earlier "success" entry taken back.
        CREATION,
    };
    // 5059, 403 for a caller without full access, before anything else.
    bool ownAccessCheck = false;
    // The route names a virtual drive ("{virtualdrive_id}"): read as a
    // target id and looked up in the controller's list.
    bool virtualDrive = true;
    // The command table (5054) is looked for before the ids are read.
    bool tableFirst = false;
    // A bad id of the path answers 5002 "Invalid URI Parameter" in place
    // of 69633.
    bool invalidUriParameter = false;
    // A route's own answer to a bad "{controller_id}", in place of the
    // above; it writes the "status" and returns the HTTP status.
    std::function<Status(json::Object&)> controllerRefusal;
    Exceptions exceptions = PLUGIN_AND_INPUT;
};

class VirtualDriveFrame {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    VirtualDriveFrame(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                      ControllerAccess::TableSource source = &ControllerAccess::commandLayerTable);

    // The access check, the ids and the table as steps say; false with the
    // refusal written (refusal() is then the status to answer).
    bool open(const VirtualDriveFrameSteps& steps);
    Status refusal() const { return m_refusal; }

    ControllerAccess& access() { return m_access; }
    // Valid for routes that name a virtual drive.
    std::uint8_t targetId() const { return m_targetId; }

private:
    const BasePlugin& m_plugin;
    RestParams m_params;
    ControllerAccess m_access;
    std::uint8_t m_targetId = 0;
    Status m_refusal = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
};

// Runs a handler's own steps inside the frame; a refusal of the frame is
// answered before they run.
http::HTTPCommand::HTTPStatus_ inVirtualDriveFrame(
    const BasePlugin& plugin, const RestParams& params, json::Object& response, const VirtualDriveFrameSteps& steps,
    const std::function<http::HTTPCommand::HTTPStatus_(VirtualDriveFrame&)>& body,
    ControllerAccess::TableSource source = &ControllerAccess::commandLayerTable);

// The creation form's answer to an exception (see CREATION above), for
// the steps of a creation that run outside the frame's own try block.
http::HTTPCommand::HTTPStatus_ creationException(json::Object& response, const std::exception& e);

}  // namespace plugins
