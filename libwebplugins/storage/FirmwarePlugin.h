#pragma once
// Firmware image files of the older-generation controllers brought onto
// the server: a form of the front-end web server naming a file it stored,
// or a multipart/form-data upload the client posts itself, and the upload
// operation's descriptor. Images lie in the subfolders "0" to "9" of the
// firmware folder (the "FW_DIR" setting), one file per image, the file
// name being its id; the controller flash routes read them there.

#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class FirmwarePlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    FirmwarePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~FirmwarePlugin() override;

    // POST /1.0/controllers/gen7/firmwares: the front-end's form
    Status uploadEndpoint(const RestParams& params, const json::Object& request, json::Object& response);
    // PUT /1.0/controller/gen7/{controller_id}/firmware/{file_id}
    Status flashFirmware(const RestParams& params, const json::Object& request, json::Object& response);
    // GET /1.0/servers/{server_id}/operations/uploadfile
    Status getUploadFileInfo(const RestParams& params, const json::Object& request, json::Object& response);
    // POST /1.0/servers/{server_id}/operations/upload-file: the multipart body
    Status postUploadResponse(const RestParams& params, const json::Object& request, json::Object& response);

    // GET /1.0/servers/{server_id}/controllers/gen7/{controller_id}/operations/fw-flash:
    // the images of the firmware folder and what flashing each would change.
    Status getFirmwareFlashInfo(const RestParams& params, const json::Object& request, json::Object& response);

    // Whether the form's ".name" field ends in ".rom" or ".bin".
    static bool isValidFileExtension(const std::string& form);
};

class FirmwarePluginProxy : public PluginProxy<FirmwarePlugin> {
public:
    explicit FirmwarePluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
