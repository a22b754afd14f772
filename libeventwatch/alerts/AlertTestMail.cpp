// The test mail a user sends before saving the e-mail settings: it uses
// only the settings of the request, never the cached configuration, the
// file or the stored password.

#include <netdb.h>
#include <sys/socket.h>

#include <cmath>
#include <list>

#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/alerts/AlertConfigurationPlugin.h"
#include "libeventwatch/alerts/ConfigurationMembers.h"
#include "libeventwatch/alerts/SendMail.h"
#include "libeventwatch/alerts/SendSSLMail.h"
#include "libsysbase/AppException.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

using namespace alertmembers;

namespace {

// Answers two requests about the alert configuration of one server: which test operation it
// offers, and a run of that test. A run checks rights, then the shape of the body, then the
// addresses, and only then hands the chosen action object to performTestEmail, which delivers to
// the recipients one by one. Bodies that fail a check leave by exception and are turned into
// answers at the end of executeAllowedOperations. A delivery that fails is reported differently:
// through the error code and text that both methods share by reference.
const unsigned int TEST_MAIL_FAILED_CODE = 9100;

// A body the test mail is not sent for: 400 after its line, Debug for a
// member it lacks, Warning for an address that could add lines to the mail.
struct Refused {
    // Only the pointer is kept, so it has to be a string literal that outlives the throw. The
    // handler passes it as the log format itself, so it must hold no percent placeholders.
    const char* line;
    log_level_t level = DEBUG;
};

// Tests presence only; a member of the wrong type passes here and is left to the later reads. The
// calls run in order, so the first absent member decides which line is logged.
void need(const json::Object& object, const char* key, const char* line)
{
    if (!object.Has(key)) throw Refused{line};
}

// The separator depends on the text so far, not on the position: "a" and "b" give "a, b", while an
// empty first address adds no leading comma.
std::string joined(const std::list<std::string>& addresses)
{
    std::string text;
    for (const std::string& a : addresses) text += (text.empty() ? "" : ", ") + a;
    return text;
}

}  // namespace

AlertConfigurationPlugin::Status AlertConfigurationPlugin::getAllowedOperations(const RestParams& params,
                                                                                const json::Object&,
                                                                                json::Object& response)
{
    const std::string serverId = pathParameter(params, "{server_id}");
    if (serverId.empty()) return answers::schemaValidation(response);
    json::Object self;
    self["uri"] = getHTTPCommand()->getRequestURI();
    self["type"] = "OPERATION";
    json::Object upon;
    upon["uri"] = launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/servers/" + serverId +
                  "/alertConfiguration";
    upon["type"] = "ALERT-CONFIGURATION";
    json::Object properties;
    properties["type"] = "TEST";
    properties["subType"] = "NONE";
    // Parallel arrays: index 0 of each describes the EMAIL action, so another action needs an
    // element in all three.
    json::Array action, allowed, reboot;
    action.Insert(json::String("EMAIL"));
    allowed.Insert(json::Boolean(true));
    reboot.Insert(json::Boolean(false));
    properties["action"] = action;
    properties["isAllowed"] = allowed;
    properties["isRebootRequired"] = reboot;
    properties["isProgressAvailable"] = false;
    properties["state"] = "ONGOING";
    json::Object value;
    value["self"] = self;
    value["upon"] = upon;
    value["properties"] = properties;
    answers::success(response);
    response["value"] = value;
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

AlertConfigurationPlugin::Status AlertConfigurationPlugin::executeAllowedOperations(const RestParams& params,
                                                                                    const json::Object& request,
                                                                                    json::Object& response)
{
    // Rights are checked before the path or the body is looked at, so a caller without them learns
    // nothing about either.
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    const std::string serverId = pathParameter(params, "{server_id}");
    if (serverId.empty()) return answers::invalidUriParameter(response);
    json::Object uri;
    uri["self"] = getHTTPCommand()->getRequestURI();
    response["uri"] = uri;
    try {
        // Presence is tested ahead of the typed reads so that an absent member is answered as
        // Refused, while one that is present but mistyped throws Malformed below.
        need(request, "subType", "AlertCfgPl:allowedOps - !subType");
        need(request, "action", "AlertCfgPl:allowedOps - !action");
        need(request, "parameters", "AlertCfgPl:allowedOps - !params");
        std::string subType, actionType;
        json::Object parameters;
        if (body::read(request, "subType", subType) != body::READ || body::read(request, "action", actionType) != body::READ ||
            body::read(request, "parameters", parameters) != body::READ)
            throw body::Malformed("mistyped member");
        const json::Array& actions = arrayOf(parameters, "actions");
        utils::formatted_log_t(DEBUG, "AlertCfgPl:allowedOps - actionsArray size %1%") % actions.Size();
        json::Object action;
        // The last entry of the requested type wins. With no match, action stays an empty object,
        // and for EMAIL the first check below then refuses the request.
        for (const json::UnknownElement& a : actions)
            if (textOf(asObject(a), "type") == actionType) action = asObject(a);

        if (actionType == "EMAIL") {
            need(action, "useLegacy", "AlertCfgPl:allowedOps - !use legacy");
            need(action, "useSSL", "AlertCfgPl:allowedOps - !use ssl");
            need(action, "sender", "AlertCfgPl:allowedOps - !sender");
            need(action, "host", "AlertCfgPl:allowedOps - !smtp servername");
            need(action, "protocol", "AlertCfgPl:allowedOps - !protocol");
            need(action, "to", "AlertCfgPl:allowedOps - !rcpts");
            // With no recipients the delivery loop would run zero times and the client would get
            // the general delivery failure instead of a refused body.
            if (arrayOf(action, "to").Empty()) throw Refused{"AlertCfgPl:allowedOps - rcpts empty"};
            need(action, "authentication", "AlertCfgPl:allowedOps - !auth");
            need(objectOf(action, "authentication"), "type", "AlertCfgPl:allowedOps - !auth type");
            // performTestEmail makes the same comparison with "NONE" to decide whether to log in;
            // the two must agree, or a login could be tried without the credentials having been
            // asked for.
            if (textOf(objectOf(action, "authentication"), "type") != "NONE") {
                need(action, "username", "AlertCfgPl:allowedOps - !username");
                need(action, "password", "AlertCfgPl:allowedOps - !pwd");
            }
            // Nothing that would add lines to the dialogue or headers is sent.
            bool safe = isSafeMailText(textOf(action, "sender")) && isSafeMailText(textOf(action, "host")) &&
                        isSafeMailText(textOf(action, "username"));
            // The type test stands before textOf, so only strings are read as text. One bad
            // recipient refuses the whole request before any mail goes out.
            for (const json::UnknownElement& r : arrayOf(action, "to"))
                safe = safe && r.type() == json::Type::String && isSafeMailText(textOf(r));
            if (!safe) throw Refused{"AlertCfgPl:allowedOps - unsafe address", WARNING};
        }
        // For EMAIL the check above has already refused such recipients, so this can throw only
        // for other action types.
        for (const json::UnknownElement& r : arrayOf(action, "to"))
            if (r.type() != json::Type::String) throw body::Malformed("recipient is not a string");

        // These defaults are what the client sees when performTestEmail gives up before
        // delivering: an unresolvable host is answered with 9100 and "Test Email Failed".
        int errorCode = TEST_MAIL_FAILED_CODE;
        std::string errorText = "Test Email Failed";
        const bool sent = performTestEmail("Test Email Successfully Sent", action, serverId, errorCode, errorText);
        // A true result means only that at least one recipient was reached. If a is reached and b
        // is not, the text is "Failed: b | Sent: a" and the request counts as failed, so this
        // marker must match the prefix performTestEmail writes.
        if (sent && errorText.find("Failed:") == std::string::npos) {
            utils::formatted_log_t(DEBUG, "AlertCfgPl:allowedOps - Test Email Successfully Sent");
            return answers::success(response);
        }
        utils::formatted_log_t(CRITICAL, "AlertCfgPl:allowedOps - Test Email Failed or Partial: %1%") % errorText;
        // The request itself was handled, so the HTTP status stays OK and the failure travels in
        // the status of the body.
        answers::setStatus(response, errorCode, errorText);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    } catch (const Refused& r) {
        // The client's body, no failure of the server.
        utils::formatted_log_t(r.level, r.line);
        return answers::invalidUriParameter(response);
    } catch (const utils::PluginException& e) {
        utils::formatted_log_t(CRITICAL, "AlertCfgPl:allowedOps - Input exception with  parameters %1%") %
            e.getErrorStatusMessage();
    } catch (const std::exception& e) {
        utils::formatted_log_t(answers::logLevelOf(e, CRITICAL),
                               "AlertCfgPl:allowedOps - Invalid alertConfig received from client");
    }
    // Reached only from the two handlers above that log without returning; every other path has
    // already answered.
    return answers::invalidAlertConfiguration(response);
}

// Returns true when at least one recipient was reached, so callers must also look at errorText to
// notice a partial failure.
bool AlertConfigurationPlugin::performTestEmail(const std::string& body, const json::Object& action,
                                                const std::string& serverId, int& errorCode, std::string& errorText)
{
    const std::string host = textOf(action, "host");
    // Either address family: a server may be reachable over IPv6 only.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only tests that the name resolves: the addresses are freed at once and the mailers get the
    // host by name. On failure there is no list to free, and errorCode and errorText keep the
    // caller's defaults.
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    ::freeaddrinfo(found);
    std::list<std::string> recipients;
    for (const json::UnknownElement& r : arrayOf(action, "to")) recipients.push_back(textOf(r));
    utils::formatted_log_t(DEBUG, "AlertCfgPl:PerfTestEmail - Length of jsonReptArray is: %1%") % recipients.size();
    const std::string sender = textOf(action, "sender");
    const bool login = textOf(objectOf(action, "authentication"), "type") != "NONE";
    utils::formatted_log_t(DEBUG, "AlertCfgPl:PerfTestEmail - isAuthLogin %1%") % login;
    const std::string userName = textOf(action, "username");
    const std::string password = textOf(action, "password");
    const std::string protocol = textOf(action, "protocol");
    const bool useSSL = flagOf(action, "useSSL");
    bool strictSSL = false;
    if (action.Has("strictSSL")) {
        strictSSL = flagOf(action, "strictSSL");
        utils::formatted_log_t(DEBUG, "SMTPServerTestForDevTesting:AlertCfgPl:PerfTestEmail - strictSSL found in "
                                      "config: %1%") % strictSSL;
    } else {
        utils::formatted_log_t(DEBUG, "SMTPServerTestForDevTesting:AlertCfgPl:PerfTestEmail - strictSSL NOT found in "
                                      "config, defaulting to false (backward compatible)");
    }
    const bool useLegacy = flagOf(action, "useLegacy");
    utils::formatted_log_t(INFO, "SMTPServerTestForDevTesting:AlertCfgPl:PerfTestEmail - Test Email SSL Config: "
                                 "useSSL=%1%, strictSSL=%2%") % useSSL % strictSSL;
    const json::UnknownElement* portMember = member(action, "port");
    // Anything but a usable number becomes 0. 587.9 gives 587, while 0.5, -1 and 70000 give 0. The
    // range is tested on the double because converting one that does not fit an int is undefined.
    const double portNumber = portMember != nullptr && portMember->type() == json::Type::Number
                                  ? std::trunc(static_cast<const json::Number&>(*portMember).Value())
                                  : 0;
    const int port = portNumber > 0 && portNumber <= 65535 ? static_cast<int>(portNumber) : 0;
    const std::string dateText = utils::DateTime().to_string();

    std::string hostText;
    if (isThisHostId(serverId)) {
        utils::formatted_log_t(DEBUG, "AlertCfgPl:PerfTestEmail - localHost");
        utils::System::get_instance()->getHostName(hostText);
    } else {
        utils::formatted_log_t(DEBUG, "AlertCfgPl:PerfTestEmail - remoteHost");
        hostText = serverId;
    }
    // For a remote server with id 7, and a table that yields the key's own words, this gives "INFO
    // | Event occurred on: 7".
    const std::string subject =
        "INFO | " + tableText(AlertSpecification::get_instance()->getAlertParamsLocaData(), "Event occurred on") + ": " +
        hostText;

    std::list<std::string> sentTo, failedTo;
    // One delivery per address, each with a fresh mailer, so that a failing recipient does not
    // stop the others and the outcome is known for each.
    for (const std::string& recipient : recipients) {
        int result = 1;
        if (useLegacy) {
            if (login) utils::formatted_log_t(WARNING, "AlertCfgPl:PerfTestEmail - logging in to the mail server without TLS");
            SendMail mail;
            result = mail.DeliverMail(host, {recipient}, body, sender, subject, dateText, userName, password, port,
                                      true, login);
        } else {
            // Only this mailer is handed errorCode and errorText; after the legacy one the code is
            // still the caller's default. Both variables are shared by all rounds of the loop.
            SendSSLMail mail;
            result = mail.DeliverMail(host, {recipient}, body, sender, subject, dateText, userName, password, protocol,
                                      port, true, login, useSSL, strictSSL, errorCode, errorText);
        }
        if (result == 0) {
            utils::formatted_log_t(DEBUG, "AlertCfgPl:PerfTestEmail - deliver success to: %1%") % recipient;
            sentTo.push_back(recipient);
        } else {
            utils::formatted_log_t(CRITICAL, "AlertCfgPl:PerfTestEmail - deliver FAILED to: %1%") % recipient;
            failedTo.push_back(recipient);
        }
    }
    // Replaces whatever text a delivery left, while errorCode is kept. If a and b both fail the
    // text is "Failed: a, b", with no Sent part.
    if (!failedTo.empty())
        errorText = "Failed: " + joined(failedTo) + (sentTo.empty() ? std::string() : " | Sent: " + joined(sentTo));
    return !sentTo.empty();
}

}  // namespace plugins
