#pragma once
// The enclosures of a Gen8 controller: the list (each physical enclosure
// once, under the path on its lowest receptacle), one enclosure with its
// SES element status, its physical devices, its partner paths, and the
// report and slot routes.

#include <cstdint>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

namespace gen8 {

// The texts of the enclosure codes; the empty text for a code not listed.
std::string getEnclosureSubType(std::uint8_t code);
std::string getEnclStatusText(std::uint8_t code);
std::string getFanSpeedCode(std::uint8_t code);

// The offset of element `index` of SES element type `type` in the
// enclosure status page, from the configuration record (_ENCL_CONFIG_T)
// of the same device; 0 when the configuration names no such element.
std::uint16_t getEnclElementOffset(const unsigned char* config, std::uint8_t type, std::uint8_t index);

// The enclosure of a drive's primary path, from its path information array
// (QX8_PD_PATH_INFO_ARRAY): the first valid path's enclosure when that path
// runs through one with a role; 0xFFFF otherwise.
std::uint16_t primaryEnclosurePath(const void* paths);

class ControllerAccess8;

// The enclosure list of an opened controller built only as far as its
// enclosures' kinds: for each enclosure the list names and answers,
// "values"[i]."properties" holds its "type" and "subType" as the list's
// own answer carries them, without the rest of each enclosure's answer
// (its SES pages, drives, connectors and health). 200 when the list would
// answer 200.
http::HTTPCommand::HTTPStatus_ listedEnclosureKinds(ControllerAccess8& access, json::Object& answer);

}  // namespace gen8

class EnclosureGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    EnclosureGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~EnclosureGen8Plugin() override;

#define ZALTRA_ENCL8_HANDLER(name) \
    Status name(const RestParams& params, const json::Object& request, json::Object& response);
    ZALTRA_ENCL8_HANDLER(getEnclosuresList)
    ZALTRA_ENCL8_HANDLER(getEnclosureInfo)
    ZALTRA_ENCL8_HANDLER(getEnclosurePhysicalDevice)
    ZALTRA_ENCL8_HANDLER(getGen8EnclosureReport)
    ZALTRA_ENCL8_HANDLER(downloadGen8EnclosureReport)
    ZALTRA_ENCL8_HANDLER(getGen8SlotsList)
    ZALTRA_ENCL8_HANDLER(getGen8SlotInfo)
    ZALTRA_ENCL8_HANDLER(getGen8SlotOpRecover)
    ZALTRA_ENCL8_HANDLER(postGen8RepairNvmeDevice)
    ZALTRA_ENCL8_HANDLER(getGen8EnclosurePartnerDetails)
#undef ZALTRA_ENCL8_HANDLER
};

class EnclosureGen8PluginProxy : public PluginProxy<EnclosureGen8Plugin> {
public:
    explicit EnclosureGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
