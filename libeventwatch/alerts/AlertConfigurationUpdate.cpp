// Changing the rules per severity and the alert actions. Each update checks
// the whole body first, then works on a copy of the cached document: the
// SMTP credentials go to their store, the copy to the current file (through
// a temporary file), and only then does the copy become the cache. A
// failure at any of these steps leaves the cache and the file as they were.

#include <sys/stat.h>

#include <sstream>

#include "libeventwatch/alerts/AlertConfigurationPlugin.h"
#include "libeventwatch/alerts/AlertLogger.h"
#include "libeventwatch/alerts/ConfigurationMembers.h"
#include "libeventwatch/alerts/SeverityNames.h"
#include "libsysbase/AppException.h"
#include "libsysbase/AtomicFile.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace alertmembers;

namespace {

const char* const INVALID_ALERT_CONFIGURATION = "Invalid Alert Configuration received from Client";
const unsigned int INVALID_ALERT_CONFIGURATION_CODE = 9099;

typedef AlertConfigurationPlugin::Status Status;

Status invalidConfiguration(json::Object& response, Status http)
{
    answers::setStatus(response, INVALID_ALERT_CONFIGURATION_CODE, INVALID_ALERT_CONFIGURATION);
    return http;
}

// A body that cannot be read as the update expects (an array that is not
// one, a member of another type).
[[noreturn]] void unreadable() { throw body::Malformed("unreadable alert configuration"); }

// A failed check of the body: 400 with 5002 after its log line, the
// entry naming the member that was refused.
struct Refused {
    log_level_t level;
    const char* line;
    std::string member;
};

void refuse(log_level_t level, const char* line, const std::string& member) { throw Refused{level, line, member}; }

void refuseMember(const std::string& member) { throw Refused{DEBUG, nullptr, member}; }

// A member of another type than the update reads, or a number past its
// width (a port of 99999 or "25"), is refused naming it.
void need(body::Result result, const std::string& member)
{
    if (result == body::WRONG_TYPE) refuseMember(member);
}

Status refused(json::Object& response, const Refused& r)
{
    if (r.line != nullptr) utils::formatted_log_t(r.level, r.line);
    if (!r.member.empty()) utils::formatted_log_t(DEBUG, "AlertCfgPl:update - refused %1%") % r.member;
    return answers::invalidUriParameterOf(response, r.member);
}

std::string memberOf(std::size_t action, const std::string& member)
{
    return "actions[" + std::to_string(action) + "]." + member;
}

std::string ruleMemberOf(std::size_t rule, const std::string& member)
{
    return "global[" + std::to_string(rule) + "]." + member;
}

// A recipient is some text, "@" and some text, with no blank or control
// character: anything else no mail server delivers to, and the mail of
// every alert would be lost to it.
bool isMailAddress(const std::string& text)
{
    const std::size_t at = text.find('@');
    if (at == 0 || at == std::string::npos || at + 1 == text.size() || text.find('@', at + 1) != std::string::npos)
        return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    return true;
}

// The rules copied from `cached`, each replaced by the first body rule of
// the same severity; true when at least one was.
bool mergeRules(const json::Array& cached, const json::Array& body, json::Array& merged)
{
    bool replaced = false;
    merged = cached;
    for (json::UnknownElement& rule : merged) {
        const std::string severity = textOf(asObject(rule), "severity");
        for (const json::UnknownElement& b : body) {
            if (textOf(asObject(b), "severity") != severity) continue;
            rule = b;
            replaced = true;
            break;
        }
    }
    return replaced;
}

void checkRules(const json::Array& global, bool fullUpdate)
{
    for (std::size_t i = 0; i < global.Size(); ++i) {
        if (global[i].type() != json::Type::Object) unreadable();
        const json::Object& rule = global[i];
        if (!rule.Has("severity")) {
            if (fullUpdate) utils::formatted_log_t(DEBUG, "AlertCfgPl:updateProp - Sev not found in jsonGlobalArray [%1%]") % i;
            refuse(NOLOG, nullptr, ruleMemberOf(i, "severity"));
        }
        if (!rule.Has("actions")) {
            if (fullUpdate)
                utils::formatted_log_t(DEBUG, "AlertCfgPl:updateProp - Action not found in jsonGlobalArray [%1%] "
                                              "return bad req") % i;
            refuse(NOLOG, nullptr, ruleMemberOf(i, "actions"));
        }
        std::string severity;
        need(body::read(rule, "severity", severity), ruleMemberOf(i, "severity"));
        // A rule of a name no event has would be dropped unseen, and the
        // client told that it was taken.
        if (!severities::isKnown(severity))
            refuse(DEBUG,
                   fullUpdate ? "AlertCfgPl:updateProp - unknown severity in jsonGlobalArray"
                              : "AlertCfgPl:UpdateGlobal - unknown severity in jsonGlobalArray",
                   ruleMemberOf(i, "severity"));
        json::Array names;
        need(body::read(rule, "actions", names), ruleMemberOf(i, "actions"));
        for (const json::UnknownElement& n : names)
            if (n.type() != json::Type::String) unreadable();
        // So would a rule that names no action that runs (a typo, or the
        // "global" that only an event's own entry may name): the events of
        // its severity would tell no one.
        for (std::size_t n = 0; n < names.Size(); ++n)
            if (!AlertLogger::isAction(static_cast<const json::String&>(names[n]).Value()))
                refuse(DEBUG,
                       fullUpdate ? "AlertCfgPl:updateProp - unknown action in jsonGlobalArray"
                                  : "AlertCfgPl:UpdateGlobal - unknown action in jsonGlobalArray",
                       ruleMemberOf(i, "actions[" + std::to_string(n) + "]"));
    }
}

// The mail settings of one e-mail action (the index'th), as the update
// accepts them.
void checkEmailAction(const json::Object& action, std::size_t index, bool full)
{
    const auto line = [full](const char* prop, const char* actions) { return full ? prop : actions; };
    bool flag = false;
    if (!action.Has("useLegacy"))
        refuse(DEBUG, line("AlertCfgPl:updateProp - !use legacy in emailObj", "AlertCfgPl:updateActions - !useLegacy"),
               memberOf(index, "useLegacy"));
    need(body::read(action, "useLegacy", flag), memberOf(index, "useLegacy"));
    if (!action.Has("useSSL"))
        refuse(DEBUG, line("AlertCfgPl:updateProp - !use ssl in emailObj", "AlertCfgPl:updateActions - !useSSL"),
               memberOf(index, "useSSL"));
    need(body::read(action, "useSSL", flag), memberOf(index, "useSSL"));
    need(body::read(action, "strictSSL", flag), memberOf(index, "strictSSL"));

    std::string sender;
    if (!action.Has("sender"))
        refuse(DEBUG, line("AlertCfgPl:updateProp - !senderID in emailObj", "AlertCfgPl:updateActions - !sender"),
               memberOf(index, "sender"));
    need(body::read(action, "sender", sender), memberOf(index, "sender"));
    std::string host;
    if (!action.Has("host"))
        refuse(DEBUG, line("AlertCfgPl:updateProp - !serverName in emailObj", "AlertCfgPl:updateActions - !SMTPServer"),
               memberOf(index, "host"));
    need(body::read(action, "host", host), memberOf(index, "host"));
    std::string protocol;
    if (!action.Has("protocol"))
        refuse(DEBUG, line("AlertCfgPl:updateProp - !protocol", "AlertCfgPl:updateActions - !protocol"),
               memberOf(index, "protocol"));
    need(body::read(action, "protocol", protocol), memberOf(index, "protocol"));
    std::uint16_t port = 0;
    if (!action.Has("port"))
        refuse(DEBUG, line("AlertCfgPl:updateProp - !port in emailObj", "AlertCfgPl:updateActions - !port"),
               memberOf(index, "port"));
    need(body::read(action, "port", port), memberOf(index, "port"));
    json::Array to;
    if (!action.Has("to"))
        refuse(DEBUG, line("AlertCfgPl:updateProp - !recpts in emailObj", "AlertCfgPl:updateActions - !rcpts"),
               memberOf(index, "to"));
    need(body::read(action, "to", to), memberOf(index, "to"));
    if (to.Empty())
        utils::formatted_log_t(DEBUG, line("AlertCfgPl:updateProp - recpts empty", "AlertCfgPl:updateActions - rcpts empty"));
    // What goes into the mail dialogue and headers may not carry line
    // breaks or angle brackets, or a client could add commands or
    // recipients of its own.
    if (!AlertConfigurationPlugin::isSafeMailText(sender) || !AlertConfigurationPlugin::isSafeMailText(host))
        refuse(WARNING, line("AlertCfgPl:updateProp - unsafe address", "AlertCfgPl:updateActions - unsafe address"),
               memberOf(index, AlertConfigurationPlugin::isSafeMailText(sender) ? "host" : "sender"));
    for (std::size_t i = 0; i < to.Size(); ++i) {
        if (to[i].type() != json::Type::String) unreadable();
        const std::string& recipient = static_cast<const json::String&>(to[i]).Value();
        if (!AlertConfigurationPlugin::isSafeMailText(recipient))
            refuse(WARNING, line("AlertCfgPl:updateProp - unsafe address", "AlertCfgPl:updateActions - unsafe address"),
                   memberOf(index, "to[" + std::to_string(i) + "]"));
        if (!isMailAddress(recipient)) refuseMember(memberOf(index, "to[" + std::to_string(i) + "]"));
    }

    json::Object authentication;
    if (!action.Has("authentication"))
        refuse(DEBUG, line("AlertCfgPl:updateProp - !auth in emailObj", "AlertCfgPl:updateActions - !auth"),
               memberOf(index, "authentication"));
    need(body::read(action, "authentication", authentication), memberOf(index, "authentication"));
    std::string type;
    if (!authentication.Has("type"))
        refuse(DEBUG, line("AlertCfgPl:updateProp - !type in authObj", "AlertCfgPl:updateActions - !authType"),
               memberOf(index, "authentication.type"));
    need(body::read(authentication, "type", type), memberOf(index, "authentication.type"));
    std::string text;
    need(body::read(action, "username", text), memberOf(index, "username"));
    need(body::read(action, "password", text), memberOf(index, "password"));
    if (type == "NONE") return;
    if (!action.Has("username"))
        refuse(DEBUG, line("AlertCfgPl:updateProp - !username in emailObj", "AlertCfgPl:updateActions - !username"),
               memberOf(index, "username"));
    if (!action.Has("password"))
        refuse(DEBUG, line("AlertCfgPl:updateProp - !pwd in emailObj", "AlertCfgPl:updateActions - !pwd"),
               memberOf(index, "password"));
    if (!AlertConfigurationPlugin::isSafeMailText(static_cast<const json::String&>(action["username"]).Value()))
        refuse(WARNING, line("AlertCfgPl:updateProp - unsafe user name", "AlertCfgPl:updateActions - unsafe user name"),
               memberOf(index, "username"));
}

void checkActions(const json::Array& actions, bool full)
{
    if (actions.Empty())
        refuse(DEBUG,
               full ? "AlertCfgPl:updateProp - actions array empty" : "AlertCfgPl:updateActions - actions array empty",
               "actions");
    if (!full) utils::formatted_log_t(DEBUG, "AlertCfgPl:updateActions - actions array size %1%") % actions.Size();
    for (std::size_t i = 0; i < actions.Size(); ++i) {
        if (actions[i].type() != json::Type::Object) unreadable();
        const json::Object& action = actions[i];
        if (!action.Has("name"))
            refuse(DEBUG, full ? "AlertCfgPl:updateProp - !name in actions array" : "AlertCfgPl:updateActions - !Name",
                   memberOf(i, "name"));
        if (!action.Has("isActive"))
            refuse(DEBUG,
                   full ? "AlertCfgPl:updateProp - !isActive in actions array" : "AlertCfgPl:updateActions - !active",
                   memberOf(i, "isActive"));
        if (!action.Has("type"))
            refuse(DEBUG, full ? "AlertCfgPl:updateProp - !type in actions array" : "AlertCfgPl:updateActions - !type",
                   memberOf(i, "type"));
        std::string name, type;
        bool active = false;
        need(body::read(action, "name", name), memberOf(i, "name"));
        need(body::read(action, "isActive", active), memberOf(i, "isActive"));
        need(body::read(action, "type", type), memberOf(i, "type"));
        // An entry of a type no action runs, or a known action under
        // another type, would have its alerts dropped without a word: the
        // consumer runs an action by the type of its entry.
        if (!AlertLogger::isType(type)) refuseMember(memberOf(i, "type"));
        const std::string own = AlertLogger::typeOf(name);
        if (!own.empty() && own != type) refuseMember(memberOf(i, "type"));
        if (type == "EMAIL") checkEmailAction(action, i, full);
    }
}

json::Array& cachedArray(json::Object& document, const char* key)
{
    json::UnknownElement& m = document["alertConfiguration"]["properties"][key];
    if (m.type() != json::Type::Array) m = json::Array();
    return m;
}

}  // namespace

bool AlertConfigurationPlugin::writeConfigurationFile(const json::Object& document, std::string path)
{
    json::Object written = document;
    json::UnknownElement& properties = written["alertConfiguration"]["properties"];
    if (properties.type() == json::Type::Object) {
        json::Object& p = properties;
        auto actions = p.Find("actions");
        if (actions != p.End() && actions->element.type() == json::Type::Array)
            for (json::UnknownElement& a : static_cast<json::Array&>(actions->element)) {
                if (a.type() != json::Type::Object || textOf(a, "type") != "EMAIL") continue;
                json::Object& action = a;
                // Also where the load could not restore it: the blank lets
                // the next start try the store again.
                if (action.Has("password") || textOf(objectOf(action, "authentication"), "type") != "NONE")
                    action["password"] = "";
            }
    }
    std::ostringstream text;
    json::Writer::Write(written, text);
    if (path.empty()) path = launcher::Preferences::get_instance()->get_alert_config_file();
    return utils::writeFileAtomically(path, text.str(), utils::currentMode(path, S_IRUSR | S_IWUSR | S_IRGRP));
}

AlertConfigurationPlugin::Status AlertConfigurationPlugin::updateAlertConfiguration(const RestParams&,
                                                                                    const json::Object& request,
                                                                                    json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    if (request.Empty()) return answers::invalidUriParameter(response);
    try {
        return updateGlobal(request, response);
    } catch (const utils::PluginException& e) {
        utils::formatted_log_t(CRITICAL, "AlertCfgPl:updateAlertCfg - Input exception with  description %1%") %
            e.what();
    } catch (const std::exception& e) {
        utils::formatted_log_t(answers::logLevelOf(e, CRITICAL),
                               "AlertCfgPl:updateAlertCfg - Invalid alertConfig received from client");
    }
    return invalidConfiguration(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
}

AlertConfigurationPlugin::Status AlertConfigurationPlugin::updateGlobal(const json::Object& request,
                                                                        json::Object& response)
{
    const bool hasGlobal = request.Has("global");
    const bool hasActions = request.Has("actions");
    if (!hasGlobal && !hasActions) return answers::invalidUriParameter(response);
    if (hasActions) {
        utils::formatted_log_t(INFO, hasGlobal ? "AlertCfgPl:UpdateGlobal - Global and Action Available go to "
                                                 "property update"
                                               : "AlertCfgPl:UpdateGlobal - Action only Available go to action update");
        return updateActions(request, response, hasGlobal);
    }

    try {
        json::Array global;
        need(body::read(request, "global", global), "global");
        if (global.Empty()) {
            utils::formatted_log_t(DEBUG, "AlertCfgPl:UpdateGlobal - jsonGlobalArray Empty ");
            return answers::invalidUriParameter(response);
        }
        utils::formatted_log_t(DEBUG, "AlertCfgPl:UpdateGlobal - jsonGlobalArray size = %1%") % global.Size();
        checkRules(global, false);
        utils::formatted_log_t(DEBUG, "AlertCfgPl:UpdateGlobal - check Global rule get edited");

        utils::UniqueLock_SMutex hold(&m_config_read_write_mutex, false);
        json::Object next = m_alertConfiguration;
        json::Array merged;
        if (mergeRules(cachedArray(next, "global"), global, merged)) {
            utils::formatted_log_t(DEBUG, "AlertCfgPl:UpdateGlobal - Global rule edited update it in file name:  %1%") %
                launcher::Preferences::get_instance()->get_alert_config_file();
            cachedArray(next, "global") = merged;
            if (!writeConfigurationFile(next)) return invalidConfiguration(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
            m_alertConfiguration = next;
        } else {
            utils::formatted_log_t(DEBUG, "AlertCfgPl:UpdateGlobal - Global rule edited ");
        }
    } catch (const Refused& r) {
        return refused(response, r);
    } catch (const utils::PluginException& e) {
        utils::formatted_log_t(CRITICAL, "AlertCfgPl:UpdateGlobal - Input exception with  description %1%") % e.what();
        return invalidConfiguration(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
    } catch (const std::exception& e) {
        utils::formatted_log_t(answers::logLevelOf(e, CRITICAL),
                               "AlertCfgPl:UpdateGlobal - Invalid alertConfig received from client");
        return invalidConfiguration(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
    }
    answers::success(response);
    json::Object uri;
    uri["self"] = getHTTPCommand()->getRequestURI();
    response["uri"] = uri;
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

AlertConfigurationPlugin::Status AlertConfigurationPlugin::updateActions(const json::Object& request,
                                                                         json::Object& response, bool full)
{
    const char* prefix = full ? "AlertCfgPl:updateProp - " : "AlertCfgPl:updateActions - ";
    const auto say = [prefix](log_level_t level, const std::string& text) {
        return utils::formatted_log_t(level, (prefix + text).c_str());
    };
    try {
        json::Array global;
        if (full) {
            need(body::read(request, "global", global), "global");
            if (global.Empty()) refuse(DEBUG, "AlertCfgPl:updateProp - jsonGlobalArray Empty", "global");
            utils::formatted_log_t(DEBUG, "AlertCfgPl:updateProp - jsonGlobalArray not Empty. Size %1%") % global.Size();
            checkRules(global, true);
        }
        json::Array actions;
        need(body::read(request, "actions", actions), "actions");
        checkActions(actions, full);

        utils::UniqueLock_SMutex hold(&m_config_read_write_mutex, false);
        json::Object next = m_alertConfiguration;
        if (full) {
            say(DEBUG, "update GloArr");
            json::Array merged;
            mergeRules(cachedArray(next, "global"), global, merged);
            cachedArray(next, "global") = merged;
        }

        // The store comes first: a configuration that names a login the
        // store could not keep is not written. The cache keeps the password
        // it stored (the file gets a blank), so that no mail between this
        // update and the next load logs in with a blank.
        json::Array received = actions;
        for (json::UnknownElement& a : received) {
            json::Object& action = a;
            if (textOf(action, "type") != "EMAIL") continue;
            if (textOf(objectOf(action, "authentication"), "type") != "NONE") {
                say(DEBUG, "encrypt pwd if user entered");
                if (!encryptEmailConfig(action)) throw utils::PluginException(__FILE__, __LINE__, "the SMTP password could not be stored", INVALID_ALERT_CONFIGURATION_CODE);
            } else {
                utils::formatted_log_t(DEBUG, full ? "AlertCfgPl:updateProperties - remove content from smtp server file"
                                                   : "AlertCfgPl:updateActions - remove content from smtp server file");
                if (!clearSmtpServerFile()) throw utils::PluginException(__FILE__, __LINE__, "the SMTP server file could not be emptied", INVALID_ALERT_CONFIGURATION_CODE);
            }
        }

        say(DEBUG, "Over write / append actions with existing Actions array");
        json::Array& cachedActions = cachedArray(next, "actions");
        for (const json::UnknownElement& a : received) {
            const std::string name = textOf(asObject(a), "name");
            bool replaced = false;
            for (json::UnknownElement& c : cachedActions) {
                if (textOf(asObject(c), "name") != name) continue;
                c = a;
                replaced = true;
                break;
            }
            if (!replaced) cachedActions.Insert(a);
        }
        const std::string path = launcher::Preferences::get_instance()->get_alert_config_file();
        utils::formatted_log_t(DEBUG, full ? "AlertCfgPl:updateProp - Update Alert configuration to file name:  %1%"
                                           : "AlertCfgPl:updateActions - file name:  %1%") % path;
        if (!writeConfigurationFile(next)) throw utils::PluginException(__FILE__, __LINE__, "the alert configuration file could not be written", INVALID_ALERT_CONFIGURATION_CODE);
        m_alertConfiguration = next;
        for (const json::UnknownElement& a : received) m_passwordProblems.erase(textOf(asObject(a), "name"));
        say(DEBUG, "success");
    } catch (const Refused& r) {
        return refused(response, r);
    } catch (const utils::PluginException& e) {
        say(CRITICAL, "Input exception with  description %1%") % e.what();
        return invalidConfiguration(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
    } catch (const std::exception& e) {
        say(answers::logLevelOf(e, CRITICAL), "Invalid alertConfig received from client");
        return invalidConfiguration(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
    }
    answers::success(response);
    json::Object uri;
    uri["self"] = getHTTPCommand()->getRequestURI();
    response["uri"] = uri;
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace plugins
