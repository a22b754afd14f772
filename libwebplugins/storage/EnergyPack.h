#pragma once
// The energy pack (battery or capacitor module) of an older-generation
// RAID controller: its information, its operation list, its learn cycle
// and its report. The handlers live here, apart from the plugin that
// serves their routes: that plugin derives from EnergyPack beside
// BasePlugin and names these members in its route table,
//
//   class ControllerPluginQX : public BasePlugin, public EnergyPack { ... };
//   ControllerPluginQX(command, proxy) : BasePlugin(command, proxy), EnergyPack(this) {}
//   {GET, ".../energypack", SESSION, PLUGIN_HANDLER(ControllerPluginQX, getEnergyPackInfo)},
//
// The decoders that turn the pack's records into JSON are public, so that
// other answers (reports, health) can show the same members.

#include <cstdint>
#include <string>

#include "libctlstore/Records.h"
#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/kit/ControllerAccess.h"

namespace plugins {

class EnergyPack {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    // The plugin the handlers answer for; it outlives this part of it.
    explicit EnergyPack(const BasePlugin* plugin);

    // GET .../energypack
    Status getEnergyPackInfo(const RestParams& params, const json::Object& request, json::Object& response);
    // GET and POST .../energypack/Operations
    Status getEnergyPackOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status setEnergyPackOperations(const RestParams& params, const json::Object& request, json::Object& response);
    // GET and POST .../energypack/operations/LEARN
    Status getEnergyPackOperationLearn(const RestParams& params, const json::Object& request, json::Object& response);
    Status setEnergyPackOperationLearn(const RestParams& params, const json::Object& request, json::Object& response);
    // GET and POST .../energypack/operations/REPORT
    Status getEnergyPackReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status downloadEnergyPackReport(const RestParams& params, const json::Object& request, json::Object& response);

    // The pack's module name; empty for pack types above 6.
    static std::string getbatteryType(const _QX_BBU_STATUS& status);
    // The "status" object: readings, flag details, charger and charge.
    static void getBBUStatus(const _QX_BBU_STATUS& status, const _QX_BBU_CAPACITY_INFO& capacity, json::Object& out);
    // The "designInfo" object; modes may be null.
    static void getBBUDesignInfo(const _QX_BBU_DESIGN_INFO& design, const _QX_BBU_MODE_LIST* modes,
                                 std::uint8_t packType, json::Object& out);
    // One "vpd" entry from a 64-byte page of page number 0, 1 or 2.
    static json::Object vpdPage(const unsigned char* page, int pageNumber);
    // The "learnInfo" object of a properties record.
    static json::Object learnInfo(const unsigned char* properties, std::uint8_t packType);

    static std::uint16_t swap16(std::uint16_t value) { return static_cast<std::uint16_t>((value << 8) | (value >> 8)); }
    static std::uint16_t asciiToDecimal(std::uint16_t c) { return static_cast<std::uint16_t>((c & 0xFF) - 48); }

protected:
    // Tests serve the handlers from a command table of their own.
    void useCommandTable(ControllerAccess::TableSource source) { m_tableSource = source; }

private:
    const BasePlugin& m_plugin;
    ControllerAccess::TableSource m_tableSource;
};

}  // namespace plugins
