#pragma once
// The alert configuration: which alert actions run for a controller event
// (rules per severity, rules per event of each controller generation) and
// the actions' own settings. It lives in the current configuration file
// and, while the server runs, in one cached copy behind a reader/writer
// lock; the SMTP password never lives in the file but in the encrypted
// SMTP-server file, from which every load restores it into the cache. A
// current file the server cannot read is set aside and the shipped default
// is in force instead; a password that cannot be restored is left out of
// the cache, and its mail is not sent.
//
// A plugin object belongs to one request: its constructor loads the cache
// (when empty) and builds the request's own per-event action tables.

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libsysbase/Locks.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class AlertConfigurationPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;
    // Event code -> the event's severity name, then its active actions.
    typedef std::map<std::int32_t, std::list<std::string>> EventActionTable;

    AlertConfigurationPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~AlertConfigurationPlugin() override;

    Status getAlertConfiguration(const RestParams& params, const json::Object& request, json::Object& response);
    Status getActionsConfig(const RestParams& params, const json::Object& request, json::Object& response);
    Status getAlertConfigurationByEventId(const RestParams& params, const json::Object& request,
                                          json::Object& response);
    Status updateAlertConfiguration(const RestParams& params, const json::Object& request, json::Object& response);
    Status getAllowedOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status loadAlertSeverityFromFileToJson(const RestParams& params, const json::Object& request,
                                           json::Object& response);
    Status executeAllowedOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status handleIndirectAgentBootEvents(const RestParams& params, const json::Object& request,
                                         json::Object& response);

    // Publishes one replayed event to the event hub; the answer is not
    // looked at.
    void passToEventHandler(json::Object event);

    // Sends the test mail with action's settings to each of its
    // recipients; true when at least one was sent. errorText becomes the
    // "Failed: ..." text when a recipient failed.
    bool performTestEmail(const std::string& body, const json::Object& action, const std::string& serverId,
                          int& errorCode, std::string& errorText);

    // True when the load failed (what it did before the failure stays).
    bool loadAlertConfiguration();

    // The SMTP-server file. encryptEmailConfig() replaces its content by
    // the one action (password included) and says whether the file now
    // holds it; it throws for an action whose "username", "host" or "port"
    // is missing or mistyped. getPassword() sets password to the stored
    // one of the matching entry; where there is none it leaves password
    // unchanged, answers false and says why in problem (never with the
    // user name or a secret).
    static bool encryptEmailConfig(const json::Object& action);
    static bool getPassword(const json::Object& action, std::string& password, std::string& problem);
    // Why the load could not restore the password of the e-mail action
    // named so, which the cache then holds without one.
    static std::string passwordProblem(const std::string& actionName);
    // Empties the SMTP-server file; false when it could not be written.
    static bool clearSmtpServerFile();

    const EventActionTable& gen7Table() const { return m_gen7Actions; }
    const EventActionTable& gen8Table() const { return m_gen8Actions; }

    // The process-wide cached document and its lock.
    static json::Object m_alertConfiguration;
    static utils::SharedMutex m_config_read_write_mutex;

    // Whether a text may go into an SMTP command or a mail header: no CR,
    // LF, NUL, "<" or ">".
    static bool isSafeMailText(const std::string& text);

private:
    Status updateGlobal(const json::Object& request, json::Object& response);
    Status updateActions(const json::Object& request, json::Object& response, bool withGlobal);
    // Writes document (passwords of e-mail actions blanked) to the current
    // file, or to path, through a temporary file; false on failure, the
    // file unchanged.
    static bool writeConfigurationFile(const json::Object& document, std::string path = std::string());
    // The document the cache takes when it is (re)filled from disk.
    static json::Object configurationInForce();
    // Restores the passwords of the e-mail actions that log in.
    static void restorePasswords(json::Object& properties);

    // Action name -> why its password is not in the cache.
    static std::map<std::string, std::string> m_passwordProblems;

    EventActionTable m_gen7Actions;
    EventActionTable m_gen8Actions;
};

class AlertConfigurationPluginProxy : public PluginProxy<AlertConfigurationPlugin> {
public:
    explicit AlertConfigurationPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
