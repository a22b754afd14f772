#pragma once
// Flashing a Gen8 controller with an uploaded firmware image. GET
// describes the operation with the images of the firmware folder and the
// components each holds; POST downloads one image to the controller and,
// when the controller asks for it, activates it. The image's components
// come from the command library's image details, never from parsing the
// file here.

#include <cstdint>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class FirmwareGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    FirmwareGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);

    // GET .../controllers/gen8/{controller_id}/operations/fw-flash
    Status getGen8FirmwareFlash(const RestParams& params, const json::Object& request, json::Object& response);
    // POST .../controllers/gen8/{controller_id}/operations/fw-flash
    Status postGen8FirmwareFlash(const RestParams& params, const json::Object& request, json::Object& response);

    // Appends the image's package object (when it has one) and one object
    // per image component; a failure ends the reading with what was
    // appended so far. The image file is only read.
    void readFWheaders(_COMMAND_HELPER_INFO_8* table, std::uint32_t controllerId, const std::string& path,
                       json::Array& list, const std::string& serverId);

    // "%.2d%.2d.%.2d%.2d.%.2d-%.4d"; text holds at least 26 bytes.
    static void formatComponentVersion(_VX8_FLASH_COMPONENT_VERSION_T version, char* text);
    // "UPGRADE", "DOWNGRADE" or "NO-CHANGE", by generation, phase and build.
    static std::string getComponentChangeType(_VX8_FLASH_COMPONENT_VERSION_T existing,
                                              _VX8_FLASH_COMPONENT_VERSION_T requested);
    // The PSoC component's version text split into its build and its
    // description.
    static void splitPsocVersion(const std::string& text, std::string& build, std::string& description);

private:
    std::string m_session;
};

class FirmwareGen8PluginProxy : public PluginProxy<FirmwareGen8Plugin> {
public:
    explicit FirmwareGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
