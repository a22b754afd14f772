#pragma once
// The plugin of the older generation's host-bus adapters of kind IT, which
// the front door also sends the other non-RAID controllers of that
// generation to: the controller information, the configuration service and
// the diagnostics.

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ControllerPluginIT : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ControllerPluginIT(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ControllerPluginIT() override;

    // GET .../it/controllers/gen7/{controller_id}
    Status getControllerInfo(const RestParams& params, const json::Object& request, json::Object& response);
    // GET .../it/controller/gen7/{controller_id}/configurationservice
    Status getConfigurationService(const RestParams& params, const json::Object& request, json::Object& response);
    // GET .../it/controller/gen7/{controller_id}/diag; an IR3 controller's
    // answer is finished by the IR route.
    Status getControllerDiagInfo(const RestParams& params, const json::Object& request, json::Object& response);

    // The kind text of the library serving the controller ("IR3", "IT",
    // "" for a library of no known kind); false, with kind untouched, when
    // the command layer cannot be asked.
    bool getControllerTypeStr(std::uint32_t controllerId, std::string& kind, const char* server,
                              const char* session) const;

    // The kind of a 32-bit kind code's top byte: 1 IR, 2 IR2, 4 IR3; any
    // other clears the flags and keeps the text.
    void setCtrlType(std::uint32_t code);
    bool isIR() const { return m_isIR; }
    bool isIR2() const { return m_isIR2; }
    bool isIR3() const { return m_isIR3; }
    const std::string& ctrlTypeStr() const { return m_ctrlTypeStr; }

private:
    bool m_isIR = false;
    bool m_isIR2 = false;
    bool m_isIR3 = false;
    std::string m_ctrlTypeStr;
};

class ControllerPluginITProxy : public PluginProxy<ControllerPluginIT> {
public:
    explicit ControllerPluginITProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
