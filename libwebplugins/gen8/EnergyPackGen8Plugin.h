#pragma once
// The energy pack of a Gen8 controller (a supercapacitor module or a
// battery): its information with status, readings, learn settings, design
// data and health, and its report.

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

namespace gen8 {

// The names of the pack's type and sub-type codes.
std::string getGen8EnergyPackType(std::uint8_t code);
std::string getGen8EnergyPackSubType(std::uint8_t code);
// The date of manufacture of a VPD record's date field, as
// year-month-dayT00:00:00 followed by `end`.
std::string energyPackDate(std::uint16_t field, const char* end);
// "designInfo" and the one "vpd" entry of each VPD layout.
void getGen8EnergyPackSuperCapDesignInfo(const unsigned char* vpd, json::Object& design, json::Array& entries);
void getGen8EnergyPackOEMDesignInfo(const unsigned char* vpd, json::Object& design, json::Array& entries);

}  // namespace gen8

class EnergyPackGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    EnergyPackGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~EnergyPackGen8Plugin() override;

    Status getGen8EnergyPackInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8EnergyPackReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status downloadGen8EnergyPackReport(const RestParams& params, const json::Object& request,
                                        json::Object& response);
};

class EnergyPackGen8PluginProxy : public PluginProxy<EnergyPackGen8Plugin> {
public:
    explicit EnergyPackGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
