// The alert configuration's cache, its load (the stored file or, where that
// cannot be read, the shipped default; password restore; the per-event
// action tables), its read routes and the per-event lookup that the event
// producer asks before it publishes an event.

#include "libeventwatch/alerts/AlertConfigurationPlugin.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <vector>

#include "libeventwatch/alerts/ConfigurationMembers.h"
#include "libeventwatch/alerts/SeverityNames.h"
#include "libeventwatch/events/BootEventReplay.h"
#include "libsysbase/AtomicFile.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"

namespace plugins {

using namespace alertmembers;

json::Object AlertConfigurationPlugin::m_alertConfiguration;
utils::SharedMutex AlertConfigurationPlugin::m_config_read_write_mutex;
std::map<std::string, std::string> AlertConfigurationPlugin::m_passwordProblems;

namespace {
const unsigned int COMMAND_LAYER_LIBRARY_ID = 100;

const char* const INVALID_ALERT_CONFIGURATION = "Invalid Alert Configuration received from Client";
const unsigned int INVALID_ALERT_CONFIGURATION_CODE = 9099;

void readJsonFile(const std::string& path, json::Object& into)
{
    std::ifstream in(path.c_str());
    if (!in) throw std::runtime_error("cannot open " + path);
    json::Reader::Read(into, in);
}

// Members that the load needs as objects are made so when absent.
json::Object& ensureObject(json::Object& object, const char* key)
{
    json::UnknownElement& m = object[key];
    if (m.type() != json::Type::Object) {
        if (m.type() != json::Type::Null) throw std::runtime_error(std::string(key) + " is not an object");
        m = json::Object();
    }
    return m;
}

// The names of the active actions named `name`, once per such action.
void appendActive(const json::Array& actions, const std::string& name, std::list<std::string>& into)
{
    for (const json::UnknownElement& a : actions) {
        const json::Object& action = asObject(a);
        if (textOf(action, "name") == name && flagOf(action, "isActive")) into.push_back(name);
    }
}

// One generation's event entries into its table; throws at the first entry
// that lacks what the table needs.
void buildTable(const json::Object& properties, const char* generation, AlertConfigurationPlugin::EventActionTable& table)
{
    const json::Array& events = arrayOf(objectOf(properties, "events"), generation);
    const json::Array& global = arrayOf(properties, "global");
    const json::Array& actions = arrayOf(properties, "actions");
    for (const json::UnknownElement& e : events) {
        if (e.type() != json::Type::Object) throw std::runtime_error("event entry is not an object");
        const json::Object& entry = e;
        const json::UnknownElement* typeId = member(entry, "typeId");
        const json::UnknownElement* severity = member(entry, "severity");
        const json::UnknownElement* named = member(entry, "actions");
        if (typeId == nullptr || typeId->type() != json::Type::Number || severity == nullptr ||
            severity->type() != json::Type::String || named == nullptr || named->type() != json::Type::Array)
            throw std::runtime_error("event entry lacks typeId, severity or actions");
        const double code = static_cast<const json::Number&>(*typeId).Value();
        if (!(code > INT32_MIN - 1.0 && code < INT32_MAX + 1.0)) throw std::runtime_error("typeId out of range");
        const std::string severityName = static_cast<const json::String&>(*severity).Value();

        std::vector<std::string> collected;
        for (const json::UnknownElement& n : static_cast<const json::Array&>(*named)) {
            const std::string name = static_cast<const json::String&>(n).Value();
            if (name != "global") {
                collected.push_back(name);
                continue;
            }
            for (const json::UnknownElement& g : global) {
                const json::Object& rule = g;
                if (textOf(rule, "severity") != severityName) continue;
                for (const json::UnknownElement& ga : arrayOf(rule, "actions")) collected.push_back(textOf(ga));
                break;
            }
        }
        utils::formatted_log_t(DEBUG, "AlertCfgPl:LoadAlertcfg - based on isActive bit and fill actions");
        std::list<std::string> result{severityName};
        for (const std::string& name : collected) appendActive(actions, name, result);
        table.insert(std::make_pair(static_cast<std::int32_t>(code), result));
    }
}

// The file at path as an alert configuration the server can run: JSON
// whose "alertConfiguration" holds a "properties" object from which the
// tables of both generations can be built. Throws with what is wrong.
json::Object readConfiguration(const std::string& path)
{
    json::Object document;
    readJsonFile(path, document);
    const json::UnknownElement* top = member(document, "alertConfiguration");
    const json::UnknownElement* properties =
        top == nullptr || top->type() != json::Type::Object ? nullptr : member(*top, "properties");
    if (properties == nullptr || properties->type() != json::Type::Object)
        throw std::runtime_error("no \"alertConfiguration\" object with \"properties\"");
    AlertConfigurationPlugin::EventActionTable tables[2];
    buildTable(*properties, "gen7", tables[0]);
    buildTable(*properties, "gen8", tables[1]);
    return document;
}

// A path segment as a number: optional white space and sign, then decimal
// digits up to the first other character; no digits reads as 0. Values
// beyond 64 bits are held at the nearest bound instead of wrapping, then
// the result is held within [low, high].
long long clampedNumber(const std::string& text, long long low, long long high)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long long magnitude = 0;
    bool saturated = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (magnitude > (ULLONG_MAX - digit) / 10) {
            saturated = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    long long value;
    if (negative)
        value = saturated || magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1ULL
                    ? LLONG_MIN
                    : static_cast<long long>(0ULL - magnitude);
    else
        value = saturated || magnitude > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX
                                                                                     : static_cast<long long>(magnitude);
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

std::string severityName(long long generation, long long code)
{
    namespace sv = severities;
    const long long named = static_cast<long long>(std::size(sv::OLDER));
    const long long newer = code - sv::NEWER_FIRST_CODE;
    if (generation == 7) return code >= 0 && code < named ? sv::OLDER[code] : sv::OTHER;
    if (generation == 8) return newer >= 0 && newer < named ? sv::NEWER[newer] : sv::OTHER;
    return std::string();
}

}  // namespace

AlertConfigurationPlugin::AlertConfigurationPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    loadAlertConfiguration();
}

AlertConfigurationPlugin::~AlertConfigurationPlugin() = default;

json::Object AlertConfigurationPlugin::configurationInForce()
{
    m_passwordProblems.clear();
    const launcher::Preferences* files = launcher::Preferences::get_instance();
    const std::string path = files->get_alert_config_file();
    utils::formatted_log_t(DEBUG, "AlertCfgPl:LoadAlertcfg - file name:  %1%") % path;
    std::string problem;
    try {
        return readConfiguration(path);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    // Whatever the file holds stays on disk for its owner to mend; the
    // alerts meanwhile run as shipped, and a later update writes a new file.
    const std::string fallback = files->get_default_alert_config_file();
    std::string aside;
    const bool setAside = utils::setAsideUnreadable(path, aside);
    if (setAside)
        utils::formatted_log_t(ERROR, "The alert configuration %1% cannot be read (%2%): set aside as %3%, the default "
                                      "%4% is in force") % path % problem % aside % fallback;
    else
        utils::formatted_log_t(ERROR, "The alert configuration %1% cannot be read (%2%) nor set aside: the default %3% is "
                                      "in force") % path % problem % fallback;
    json::Object document;
    try {
        document = readConfiguration(fallback);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "The default alert configuration %1% cannot be read either (%2%): no alert action "
                                      "runs") % fallback % e.what();
        document["alertConfiguration"]["properties"] = json::Object();
        return document;
    }
    // The current file then holds what is in force, also for the next start.
    if (setAside && !writeConfigurationFile(document, path))
        utils::formatted_log_t(ERROR, "The default alert configuration could not be written to %1%") % path;
    return document;
}

void AlertConfigurationPlugin::restorePasswords(json::Object& properties)
{
    auto actions = properties.Find("actions");
    if (actions == properties.End() || actions->element.type() != json::Type::Array) return;
    for (json::UnknownElement& a : static_cast<json::Array&>(actions->element)) {
        if (a.type() != json::Type::Object) continue;
        json::Object& action = a;
        if (textOf(action, "type") != "EMAIL" || !action.Has("password")) continue;
        // A server that takes mail without a login has no password stored
        // for it.
        if (textOf(objectOf(action, "authentication"), "type") == "NONE") continue;
        utils::formatted_log_t(DEBUG, "AlertCfgPl:LoadAlertcfg - encrypt user entered password");
        const std::string name = textOf(action, "name");
        std::string password, problem;
        if (getPassword(action, password, problem)) {
            action["password"] = password;
            m_passwordProblems.erase(name);
            continue;
        }
        // The blank the file holds is no password: sent, it would log in
        // with nothing. Without one the mail is not sent, and says why.
        utils::formatted_log_t(DEBUG, "AlertCfgPl:LoadAlertcfg - password of %1% not restored: %2%") % name % problem;
        action.Erase(action.Find("password"));
        m_passwordProblems[name] = problem;
    }
}

bool AlertConfigurationPlugin::loadAlertConfiguration()
{
    utils::UniqueLock_SMutex hold(&m_config_read_write_mutex, false);
    try {
        m_gen7Actions.clear();
        m_gen8Actions.clear();
        if (!m_alertConfiguration.Has("alertConfiguration")) m_alertConfiguration = configurationInForce();

        json::Object& properties = ensureObject(ensureObject(m_alertConfiguration, "alertConfiguration"), "properties");
        if (properties.Empty()) return false;
        restorePasswords(properties);
        utils::formatted_log_t(DEBUG, "AlertCfgPl:LoadAlertcfg - update individual event action from events array");
        buildTable(properties, "gen7", m_gen7Actions);
        utils::formatted_log_t(DEBUG,
                               "AlertCfgPl:LoadAlertcfg - update individual event action from gen8 events array");
        buildTable(properties, "gen8", m_gen8Actions);
        return false;
    } catch (const std::exception&) {
        utils::formatted_log_t(CRITICAL, "AlertCfgPl:LoadAlertcfg - Problem in loading alert cfg");
        return true;
    }
}

std::string AlertConfigurationPlugin::passwordProblem(const std::string& actionName)
{
    utils::SharedLock_SMutex hold(&m_config_read_write_mutex, false);
    const auto found = m_passwordProblems.find(actionName);
    return found == m_passwordProblems.end() ? "no password is stored for it" : found->second;
}

bool AlertConfigurationPlugin::isSafeMailText(const std::string& text)
{
    return text.find_first_of(std::string("\r\n<>\0", 5)) == std::string::npos;
}

AlertConfigurationPlugin::Status AlertConfigurationPlugin::getAlertConfiguration(const RestParams& params,
                                                                                 const json::Object&,
                                                                                 json::Object& response)
{
    const std::string serverId = pathParameter(params, "{server_id}");
    json::Object copy;
    {
        utils::SharedLock_SMutex hold(&m_config_read_write_mutex, false);
        copy = m_alertConfiguration;
    }
    const http::HTTPCommand* command = getHTTPCommand();
    utils::formatted_log_t(DEBUG, "AlertCfgPl:getAlertcfg - Query String from url request = %1%") %
        command->getQuery();
    std::string wanted;
    command->getQueryValue("alertconfig", wanted);
    bool fromDefault = false;
    if (utils::StringHelper::compare_ignore_case(wanted, "default")) {
        const std::string path = launcher::Preferences::get_instance()->get_default_alert_config_file();
        utils::formatted_log_t(DEBUG, "AlertCfgPl:getAlertcfg - Read default Alert cfg - file name:  %1%") % path;
        copy.Clear();
        try {
            readJsonFile(path, copy);
            fromDefault = true;
        } catch (const std::exception&) {
        }
    }
    if (!fromDefault)
        utils::formatted_log_t(DEBUG, "AlertCfgPl:getAlertcfg - There is no query parameter retrieved, proceed with "
                                      "current alert configuration");

    answers::success(response);
    json::Object self;
    self["uri"] = command->getRequestURI();
    self["type"] = "ALERT-CONFIGURATION";

    json::Object properties = propertiesOf(copy);
    auto actions = properties.Find("actions");
    if (actions != properties.End() && actions->element.type() == json::Type::Array) {
        for (json::UnknownElement& a : static_cast<json::Array&>(actions->element)) {
            if (a.type() != json::Type::Object || textOf(a, "type") != "EMAIL") continue;
            const json::Object& action = a;
            utils::formatted_log_t(DEBUG, "AlertCfgPl:getAlertcfg - Erase password for Client get call");
            json::Object rebuilt;
            for (const json::Object::Member& m : action) {
                if (m.name == "password") continue;
                rebuilt.Insert(m);
                if (m.name == "useSSL" && !action.Has("strictSSL")) rebuilt["strictSSL"] = true;
            }
            a = rebuilt;
        }
    }
    json::Object value;
    value["self"] = self;
    value["properties"] = properties;
    json::Object uris;
    uris["systemdetail"] = launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/servers/" + serverId;
    value["uris"] = uris;
    response["value"] = value;
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

AlertConfigurationPlugin::Status AlertConfigurationPlugin::getActionsConfig(const RestParams& params,
                                                                            const json::Object&,
                                                                            json::Object& response)
{
    if (pathParameter(params, "{server_id}").empty()) return answers::schemaValidation(response);
    const std::string actionName = pathParameter(params, "{action_name}");

    utils::SharedLock_SMutex hold(&m_config_read_write_mutex, false);
    for (const json::UnknownElement& a : arrayOf(propertiesOf(m_alertConfiguration), "actions")) {
        if (a.type() != json::Type::Object || textOf(a, "name") != actionName) continue;
        json::Object configuration = a;
        // Only the server's own requests (the event consumer) need the
        // password to log in; a client's request, and any clone of one
        // (batch, schedule), never sees it.
        if (getHTTPCommand()->isClientOriginated()) {
            auto password = configuration.Find("password");
            if (password != configuration.End()) configuration.Erase(password);
        }
        response["configuration"] = configuration;
        answers::success(response);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    return http::HTTPCommand::HTTP_CLIENT_ERROR_RESOURCE_GONE;
}

AlertConfigurationPlugin::Status AlertConfigurationPlugin::loadAlertSeverityFromFileToJson(const RestParams&,
                                                                                           const json::Object&,
                                                                                           json::Object& response)
{
    utils::UniqueLock_SMutex hold(&m_config_read_write_mutex, false);
    utils::formatted_log_t(DEBUG, "AlertCfgPl:LoadAlertSev - Load Alert configuration");
    m_alertConfiguration = configurationInForce();
    // Restored under the same hold: no request finds a blank in its place.
    restorePasswords(ensureObject(ensureObject(m_alertConfiguration, "alertConfiguration"), "properties"));
    // Read without adding members: a file without the list fails the route.
    const json::Object& document = m_alertConfiguration;
    const json::Array& gen7 = document["alertConfiguration"]["events"]["gen7"];
    json::Array events;
    for (const json::UnknownElement& e : gen7) {
        const json::Object& entry = e;
        json::Object item;
        item["code"] = static_cast<const json::Number&>(entry["code"]);
        item["severity"] = static_cast<const json::Number&>(entry["severity"]);
        events.Insert(item);
    }
    response["events"] = events;
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

AlertConfigurationPlugin::Status AlertConfigurationPlugin::getAlertConfigurationByEventId(const RestParams& params,
                                                                                          const json::Object&,
                                                                                          json::Object& response)
{
    const auto text = [&params](const char* key) { return pathParameter(params, key); };
    const std::string eventText = text("{event_code}");
    const std::string severityText = text("{severity_code}");
    const long long generation = clampedNumber(text("{gen}"), LLONG_MIN, LLONG_MAX);
    const auto eventCode = static_cast<std::int32_t>(clampedNumber(eventText, INT32_MIN, INT32_MAX));
    const long long severityCode = clampedNumber(severityText, LLONG_MIN, LLONG_MAX);
    const EventActionTable& table = generation == 7 ? m_gen7Actions : m_gen8Actions;

    utils::SharedLock_SMutex hold(&m_config_read_write_mutex, false);
    try {
        const json::Object& properties = propertiesOf(m_alertConfiguration);
        const json::Array& actions = arrayOf(properties, "actions");
        std::string severity;
        std::vector<std::string> candidates;
        const auto listed = table.find(eventCode);
        if (listed != table.end()) {
            severity = listed->second.front();
            candidates.assign(std::next(listed->second.begin()), listed->second.end());
        } else {
            severity = severityName(generation, severityCode);
            for (const json::UnknownElement& g : arrayOf(properties, "global")) {
                if (g.type() != json::Type::Object) throw std::runtime_error("rule is not an object");
                if (textOf(g, "severity") != severity) continue;
                for (const json::UnknownElement& n : arrayOf(g, "actions")) candidates.push_back(textOf(n));
                break;
            }
        }
        json::Array delivery;
        for (const std::string& name : candidates) {
            bool active = false;
            for (const json::UnknownElement& a : actions)
                if (textOf(asObject(a), "name") == name && flagOf(asObject(a), "isActive")) {
                    active = true;
                    break;
                }
            if (!active) continue;
            for (const json::UnknownElement& a : actions) {
                if (textOf(asObject(a), "name") != name) continue;
                json::Object item;
                item["name"] = name;
                item["type"] = textOf(asObject(a), "type");
                delivery.Insert(item);
            }
        }
        response["severity"] = severity;
        response["alertDelivery"] = delivery;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    } catch (const std::exception&) {
        utils::formatted_log_t(DEBUG, "AlertCfgPl:getAlertcfgById - Exception during event %1% ; sev %2%") % eventText %
            severityText;
        response.Clear();
        answers::setStatus(response, INVALID_ALERT_CONFIGURATION_CODE, INVALID_ALERT_CONFIGURATION);
        return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    }
}

// A login through an indirect agent replays the boot events of that
// agent's server before it answers.
AlertConfigurationPlugin::Status AlertConfigurationPlugin::handleIndirectAgentBootEvents(const RestParams&,
                                                                                         const json::Object& request,
                                                                                         json::Object& response)
{
    const std::string serverId = static_cast<const json::String&>(request["systemId"]).Value();
    if (serverId.empty()) return answers::invalidUriParameter(response);
    answers::success(response);
    const launcher::PluginManager* manager =
        getProxy() != nullptr && getProxy()->getPluginManager() != nullptr ? getProxy()->getPluginManager()
                                                                           : launcher::PluginManager::get_instance();
    void* layer = manager == nullptr ? nullptr : manager->getLibPtr(COMMAND_LAYER_LIBRARY_ID);
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    const _COMMAND_HELPER_INFO* table =
        layer == nullptr || binder == nullptr ? nullptr : binder->getCommandHelperInstance(layer);
    if (table == nullptr) return answers::repositoryNotInitialized(response);
    bootreplay::Settings settings{serverId, false, "AlertCfgPl:handleBootEvts",
                                  [this](const json::Object& event) { passToEventHandler(event); }, {}};
    bootreplay::run(*this, table, settings);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

void AlertConfigurationPlugin::passToEventHandler(json::Object event)
{
    const http::RestApi route(http::RestApi::PUT, "/1.0/event_", true);
    json::Object answer;
    executePlugin(&route, event, answer);
}

using namespace routes;

const Route<AlertConfigurationPlugin> ALERT_CONFIGURATION_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/alertConfiguration", SESSION,
     PLUGIN_HANDLER(AlertConfigurationPlugin, getAlertConfiguration)},
    {GET, "/1.0/servers/{server_id}/alerts/actionConfig/{action_name}", SESSION,
     PLUGIN_HANDLER(AlertConfigurationPlugin, getActionsConfig)},
    {GET, "/1.0/alerts/{gen}/event/{event_code}/severity/{severity_code}", SESSION,
     PLUGIN_HANDLER(AlertConfigurationPlugin, getAlertConfigurationByEventId)},
    // The two writes answer a user without full access themselves, with
    // the configuration's own status code.
    {PUT, "/1.0/servers/{server_id}/alertConfiguration", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(AlertConfigurationPlugin, updateAlertConfiguration)},
    {GET, "/1.0/servers/{server_id}/alertConfiguration/operations/test", SESSION,
     PLUGIN_HANDLER(AlertConfigurationPlugin, getAllowedOperations)},
    {GET, "/1.0/loadSeverityList", SESSION, PLUGIN_HANDLER(AlertConfigurationPlugin, loadAlertSeverityFromFileToJson)},
    {POST, "/1.0/servers/{server_id}/alertConfiguration/operations/test", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(AlertConfigurationPlugin, executeAllowedOperations)},
    {POST, "/1.0/handleIndirectAgentBootEvents", SESSION | IN_PROCESS | ANY_LEVEL,
     PLUGIN_HANDLER(AlertConfigurationPlugin, handleIndirectAgentBootEvents)},
};

AlertConfigurationPluginProxy::AlertConfigurationPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, ALERT_CONFIGURATION_ROUTES)
{
}

static PluginRegistration<AlertConfigurationPluginProxy> alertConfigurationRegistration;

}  // namespace plugins
