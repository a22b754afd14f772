// libctlstore as a plug-in library: the repository plugin (load order 100,
// started first) builds the command tables the storage plugins fetch
// through the exported entry points, and cleans the older side up at
// shutdown.

#include <cstdio>
#include <map>
#include <string>

#include "libctlstore/Repository.h"
#include "libfcgicmd/RestApi.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/System.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/PluginRoutes.h"

// The Gen8 table is built by the Gen8 side of the layer; until a library
// part provides it, the Gen8 generation is not served.
extern "C" __attribute__((weak)) _COMMAND_HELPER_INFO_8* getGen8CommandHelperInstance(void) { return nullptr; }

namespace plugins {

class RepositoryPluginProxy;

// Works on a single HTTP command handed in with the proxy. The long-lived state, the two command
// tables, sits in RepositoryPluginProxy instead, so nothing stored in an object of this class
// would be seen by the exported functions below.
class RepositoryPlugin : public BasePlugin {
public:
    RepositoryPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : BasePlugin(command, proxy)
    {
        utils::formatted_log_t(FUNCTION_ENTRY, "RepositoryPlugin");
    }
    ~RepositoryPlugin() override {}

    http::HTTPCommand::HTTPStatus_ forceCache(const RestParams&, const json::Object&, json::Object&)
    {
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    http::HTTPCommand::HTTPStatus_ selectiveCache(const RestParams&, const json::Object&, json::Object&)
    {
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

namespace {

using namespace routes;

// Pairs each method and path with a member function of RepositoryPlugin. The proxy's constructor
// hands this table to its base, so a new handler needs a row here as well as a method.
const Route<RepositoryPlugin> REPOSITORY_ROUTES[] = {
    {POST, "/forcecache", SESSION, PLUGIN_HANDLER(RepositoryPlugin, forceCache)},
    {POST, "/controller/{controller_id}/selectivecache", SESSION, PLUGIN_HANDLER(RepositoryPlugin, selectiveCache)},
};

}  // namespace

class RepositoryPluginProxy : public PluginProxy<RepositoryPlugin> {
public:
    explicit RepositoryPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, REPOSITORY_ROUTES) {}

    int getPluginType() const override { return 5; }
    std::string getPluginVersion() const override { return "1.00.00"; }
    int getPluginID() const override { return 5; }
    PluginLoadOrder_ getPluginLoadOrder() const override { return REPOSITORY_LOAD_ORDER; }

    // Publishes the tables that getHelperInstance and getHelperInstance8 hand out; until it has
    // run, both return null. A null `preferences` falls back to the process-wide instance.
    void startup(launcher::Preferences* preferences, const launcher::PluginManager* manager) override
    {
        utils::formatted_log_t(FUNCTION_ENTRY, "startup");
        launcher::Preferences* settings = preferences ? preferences : launcher::Preferences::get_instance();
        const unsigned int generations = settings->getCtrlGenApiVersion();
        // The two tests exclude rather than select: 8 skips the older table, 7 skips the Gen8 one,
        // and any other value passes both tests, so both tables are asked for.
        if (generations != 8) {
            _COMMAND_HELPER_INFO* table = getCommandHelperInstance();
            if (table != nullptr) {
                helperInstance = table;
                // The cast keeps the low eight bits only, so a configured 256 would arrive as 0.
                table->setRepositoryCacheMode(static_cast<uint8_t>(settings->getRepositoryCacheMode()));
            }
        }
        if (generations != 7) {
            _COMMAND_HELPER_INFO_8* table = getGen8CommandHelperInstance();
            // The weak fallback above yields null, in which case the pointer stays null and
            // getHelperInstance8 reports no Gen8 table.
            if (table != nullptr) helperGen8Instance = table;
        }
    }

    void shutdown() override
    {
        utils::formatted_log_t(FUNCTION_ENTRY, "shutdown");
        utils::formatted_log_t(EVERYTHING, "RepositoryPlugin shutdown");
        const std::string address = utils::System::get_instance()->getMACAddress();
        if (helperInstance != nullptr) {
            // Goes through the published table, so it must come before the pointer is cleared.
            // Clearing it makes a second shutdown skip the clean-up, and getHelperInstance returns
            // null from then on.
            helperInstance->cleanUp(address.c_str());
            helperInstance = nullptr;
        }
    }

    // Static because the exported C functions have no proxy object through which to reach them.
    static _COMMAND_HELPER_INFO* helperInstance;
    static _COMMAND_HELPER_INFO_8* helperGen8Instance;
};

_COMMAND_HELPER_INFO* RepositoryPluginProxy::helperInstance = nullptr;
_COMMAND_HELPER_INFO_8* RepositoryPluginProxy::helperGen8Instance = nullptr;

static PluginRegistration<RepositoryPluginProxy> registration;

}  // namespace plugins

// Uses the same constant as getPluginLoadOrder, so the exported number and the proxy's own cannot
// drift apart.
extern "C" unsigned int getID() { return plugins::REPOSITORY_LOAD_ORDER; }

extern "C" _COMMAND_HELPER_INFO* getHelperInstance() { return plugins::RepositoryPluginProxy::helperInstance; }

extern "C" _COMMAND_HELPER_INFO_8* getHelperInstance8() { return plugins::RepositoryPluginProxy::helperGen8Instance; }

// Returns a copy of the map, but the proxy pointers in it are shared with the registry. As a C++
// object crosses a C-named boundary, the caller must be built with a compatible standard library.
extern "C" std::map<http::RestApi, plugins::BasePluginProxy*> getRegisteredRestApis()
{
    return *plugins::BasePlugin::getRegisteredRestApis();
}

// The date and time are those of this source file's compilation; rebuilding other files alone
// leaves them unchanged.
extern "C" std::string getBuildTime()
{
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string date = std::string("\"") + __DATE__ + "\"";
    std::string time = std::string("\"") + __TIME__ + "\"";
    int month = 1;
    // __DATE__ starts with a three-letter English month: "Mar" matches at i = 2, giving month 3
    // and the text "03".
    for (int i = 0; i < 12; ++i)
        if (std::string(__DATE__).compare(0, 3, MONTHS[i]) == 0) month = i + 1;
    char monthText[16];
    std::snprintf(monthText, sizeof monthText, "%02d", month);
    std::string monthNumber = monthText;
    utils::formatted_log_t(DEBUG, "Build date from System:%1%") % date;
    utils::formatted_log_t(DEBUG, "Build Time from System:%1%") % time;
    const std::string result = utils::Conversion::convertANSIDateToZaltraDate(date, time, monthNumber);
    utils::formatted_log_t(DEBUG, "Build Time in Zaltra format:%1%") % result;
    return result;
}
