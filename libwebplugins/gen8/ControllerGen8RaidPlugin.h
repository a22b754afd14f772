#pragma once
// The Gen8 RAID controller plugin: a newer-generation controller as a
// whole. Its route table holds the controller's information resource
// (identity, compatibility, health, capabilities, counts, versions,
// limits, settings, schedules, functions and links), its configuration
// overview and clearing, the property update and the diagnostics dump;
// the value names of the controller's firmware codes and the limits other
// answers share are its own operations as well.

#include <cstdint>
#include <map>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/PluginRoutes.h"

namespace plugins {

class ControllerGen8RaidPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ControllerGen8RaidPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ControllerGen8RaidPlugin() override;

    Status getGen8ControllerInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8Configuration(const RestParams& params, const json::Object& request, json::Object& response);
    Status clearGen8Configuration(const RestParams& params, const json::Object& request, json::Object& response);
    Status updateGen8ControllerProp(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8ControllerDiagInfo(const RestParams& params, const json::Object& request, json::Object& response);

    // "QX" for a controller whose static information reports cache memory,
    // "iQX" for one without.
    void setCtrlType(const void* staticInfo);
    const std::string& ctrlType() const { return m_ctrlType; }
    bool isQxCtrl() const { return m_isQxCtrl; }
    bool isIQxCtrl() const { return m_isIQxCtrl; }

    // The process-wide store of controller answers, keyed by the name
    // lower-cased, "_ctrl_" and the controller id.
    static json::Object getControllerGen8Json(const std::string& name, std::uint8_t controllerId);
    static void setControllerGen8Json(const std::string& name, std::uint8_t controllerId, const json::Object& answer);

    // The twelve configuration limits of the static information, as
    // numbers; the selector is not read.
    static void populateMaxLimit(json::Object& target, unsigned char selector, const void* staticInfo);

    // Firmware codes in words; an unknown code gives the method's default.
    static std::string getBehaviorConfigOption(std::uint32_t mode, bool secure);
    static std::string getControllerFunctionType(std::uint8_t type);
    static std::string getAutoAssignOption(std::uint32_t option);
    static std::string getPersonalityMode(std::uint16_t mode);
    static std::string getOEMString(std::uint8_t code);

    // Counts an enclosure list's answer: expanders, managed switches and
    // UBM backplanes as enclosures, virtual SES devices as backplanes.
    static void filterOutEnclosures(json::Object answer, std::uint16_t& backplanes, std::uint16_t& enclosures);

    struct DriveGroupCounts {
        std::uint32_t total = 0, optimal = 0, degraded = 0, offline = 0;
    };
    // The drive groups of the controller's configuration by state; the
    // configuration read's status, or -1 for a configuration without
    // arrays and logical drives (the counts then stay as they were).
    static int getGen8ControllersDriveGroupCount(_COMMAND_HELPER_INFO_8& table, std::uint32_t controllerId,
                                                 DriveGroupCounts& counts, const std::string& server,
                                                 const std::string& session);

    // The date text of a firmware image component from its date and time
    // fields (32 bytes each, NUL-padded); throws what the date reader
    // throws for a labelled date that is no date.
    static std::string componentDate(const unsigned char* date, const unsigned char* time);
    // An 8-byte component version number as "%.2d%.2d.%.2d%.2d.%.2d-%.4d"
    // (at most 25 characters; out holds at least 26).
    static void formatComponentVersion(const unsigned char* version, char* out);

private:
    bool m_isQxCtrl;
    bool m_isIQxCtrl;
    std::string m_ctrlType;
    std::map<std::string, json::Object> m_driveGroupsByTag;
};

class ControllerGen8RaidPluginProxy : public PluginProxy<ControllerGen8RaidPlugin> {
public:
    explicit ControllerGen8RaidPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
