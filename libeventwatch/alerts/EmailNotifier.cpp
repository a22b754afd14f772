// The "email" alert action.

#include "libeventwatch/alerts/EmailNotifier.h"

#include <cmath>
#include <cstdio>
#include <list>

#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/alerts/AlertConfigurationPlugin.h"
#include "libeventwatch/alerts/ConfigurationMembers.h"
#include "libeventwatch/alerts/SendMail.h"
#include "libeventwatch/alerts/SendSSLMail.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

namespace JC = constants::JsonConstants;
using namespace alertmembers;

namespace {

const EventLoggerRegistration<EmailNotifier> registration;


// "year-month-dayThour:minute:second" with one to four digits per field.
bool isCalendarText(const std::string& text)
{
    const char SEPARATORS[] = "--T::";
    std::size_t field = 0, digits = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > 4) return false;
            continue;
        }
        if (digits == 0 || field == 5 || c != SEPARATORS[field]) return false;
        ++field;
        digits = 0;
    }
    return field == 5 && digits != 0;
}

// The event's calendar time with two digits for each field after the
// year, as readers of a mail expect ("20:03:51", not "20:3:51"); a time
// counted from the controller's reboot, or any other text, stays as it is.
std::string mailDateText(const std::string& dateTime)
{
    int year, month, day, hour, minute, second;
    if (!isCalendarText(dateTime) ||
        std::sscanf(dateTime.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        return dateTime;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

}  // namespace

EmailNotifier::EmailNotifier() { utils::formatted_log_t(EVERYTHING, "EmailNotifier"); }

EmailNotifier::~EmailNotifier() { utils::formatted_log_t(FUNCTION_ENTRY, "~EmailNotifier"); }

std::string EmailNotifier::Type()
{
    utils::formatted_log_t(DEBUG, "ENotifierPl:Type - '%1%'") % JC::PERFORM_EMAIL;
    return JC::PERFORM_EMAIL;
}

AlertLogger* EmailNotifier::create()
{
    utils::formatted_log_t(EVERYTHING, "create");
    return new EmailNotifier;
}

int EmailNotifier::EventLog(std::string alertText, const json::Object& event, json::Object& configuration)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ENotifierPl:eNoti - performEmailNotification");
    if (textOf(configuration, "type") != "EMAIL") {
        utils::formatted_log_t(CRITICAL, "ENotifierPl:eNoti - Invalid action config received. E-mail functionality "
                                         "will not work");
        return 1;
    }
    if (!flagOf(configuration, "isActive")) {
        utils::formatted_log_t(WARNING, "ENotifierPl:eNoti - SMTP configuration is not done yet. E-mail functionality "
                                        "will not work");
        return 1;
    }
    const json::Object& action = configuration;
    const std::string host = textOf(action, "host");
    const json::Array& to = arrayOf(action, "to");
    utils::formatted_log_t(DEBUG, "ENotifierPl:eNoti - Length of jsonReptArray is: %1%") % to.Size();
    const std::string sender = textOf(action, "sender");
    const bool login = textOf(objectOf(action, "authentication"), "type") != "NONE";
    // A login whose stored password could not be restored would go out
    // with none: the mail server refuses it, or worse, takes it.
    if (login && !action.Has("password") && !to.Empty()) {
        std::string recipients;
        for (const json::UnknownElement& r : to) recipients += (recipients.empty() ? "" : ", ") + textOf(r);
        utils::formatted_log_t(ERROR, "ENotifierPl:eNoti - mail to %1% not sent: the password of the mail server's "
                                      "login cannot be restored: %2%") %
            recipients % AlertConfigurationPlugin::passwordProblem(textOf(action, "name"));
        return 1;
    }
    const std::string userName = textOf(action, "username");
    const std::string password = textOf(action, "password");
    const std::string protocol = textOf(action, "protocol");
    const json::UnknownElement* portMember = member(action, "port");
    const int port = portMember != nullptr && portMember->type() == json::Type::Number
                         ? static_cast<int>(std::trunc(static_cast<const json::Number&>(*portMember).Value()))
                         : 0;
    const bool useSSL = flagOf(action, "useSSL");
    bool strictSSL = false;
    if (!action.Has("strictSSL")) {
        utils::formatted_log_t(DEBUG, "SMTPServerTestForDevTesting:EmailNotifier:eNoti - strictSSL NOT found in "
                                      "config, defaulting to false (backward compatible)");
    } else {
        strictSSL = flagOf(action, "strictSSL");
        utils::formatted_log_t(DEBUG, "SMTPServerTestForDevTesting:EmailNotifier:eNoti - strictSSL found in config: "
                                      "%1%") % strictSSL;
    }
    const bool useLegacy = flagOf(action, "useLegacy");
    utils::formatted_log_t(INFO, "SMTPServerTestForDevTesting:EmailNotifier:eNoti - Email SSL Config: useSSL=%1%, "
                                 "strictSSL=%2%, useLegacy=%3%") % useSSL % strictSSL % useLegacy;

    const json::Object& properties = event["properties"];
    const std::string dateText = mailDateText(static_cast<const json::String&>(properties["dateTime"]).Value());
    const TextTable texts = AlertSpecification::get_instance()->getAlertParamsLocaData();
    const std::string severity = static_cast<const json::String&>(properties["severity"]).Value();
    const std::string serverId = static_cast<const json::String&>(properties["systemId"]).Value();
    std::list<std::string> recipients;
    for (const json::UnknownElement& r : to) recipients.push_back(static_cast<const json::String&>(r).Value());

    std::string serverName;
    if (isThisHostId(serverId)) {
        utils::formatted_log_t(INFO, "ENotifierPl:eNoti - local server");
        utils::System::get_instance()->getHostName(serverName);
    } else {
        utils::formatted_log_t(INFO, "ENotifierPl:eNoti - remote server");
        serverName = serverId;
    }
    const std::string subject = severity + " | " + tableText(texts, "Event occurred on") + ": " + serverName;

    for (const std::string& recipient : recipients) {
        if (useLegacy) {
            // Legacy peers speak only plain SMTP; the login still goes out.
            if (login) utils::formatted_log_t(WARNING, "ENotifierPl:eNoti - logging in to the mail server without TLS");
            SendMail mail;
            const int result = mail.DeliverMail(host, {recipient}, alertText, sender, subject, dateText, userName,
                                                password, port, true, login);
            utils::formatted_log_t(DEBUG, result == 0 ? "ENotifierPl:eNoti - deliver success to: %1%"
                                                      : "ENotifierPl:eNoti - deliver failed for legacy to: %1%") %
                recipient;
        } else {
            SendSSLMail mail;
            int errorCode = 0;
            std::string errorText;
            const int result = mail.DeliverMail(host, {recipient}, alertText, sender, subject, dateText, userName,
                                                password, protocol, port, true, login, useSSL, strictSSL, errorCode,
                                                errorText);
            if (result == 0)
                utils::formatted_log_t(DEBUG, "ENotifierPl:eNoti - deliver success to: %1%") % recipient;
            else
                utils::formatted_log_t(CRITICAL, "ENotifierPl:eNoti - deliver FAILED to: %1% (error: %2% - %3%)") %
                    recipient % errorCode % errorText;
        }
    }
    return 0;
}

}  // namespace plugins
