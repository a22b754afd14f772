// The library mail path: reports the configuration it was given (never the
// password or the user name), picks the scheme and hands the mail to the
// HTTP client.

#include "libeventwatch/alerts/SendSSLMail.h"

#include <cctype>

#include "libeventwatch/alerts/AlertConfigurationPlugin.h"
#include "libeventwatch/alerts/HttpClient.h"
#include "libsysbase/Logger.h"

namespace plugins {

namespace {

bool isSmtps(const std::string& protocol)
{
    if (protocol.size() != 5) return false;
    std::string upper = protocol;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "SMTPS";
}

}  // namespace

SendSSLMail::SendSSLMail() {}

SendSSLMail::~SendSSLMail() {}

int SendSSLMail::DeliverMail(std::string server, const std::list<std::string>& recipients, std::string body,
                             const std::string& sender, const std::string& subject, std::string dateText,
                             const std::string& userName, const std::string& password, const std::string& protocol,
                             int port, bool, bool login, bool useSSL, bool strictSSL, int& errorCode,
                             std::string& errorText)
{
    utils::formatted_log_t(DEBUG,
                           "SMTPServerTestForDevTesting:SendSSLMail:DeliverMail - "
                           "Email Configuration:");
    utils::formatted_log_t(DEBUG,
                           "SMTPServerTestForDevTesting:SendSSLMail:DeliverMail - "
                           "Server: %1%, Port: %2%, Protocol: %3%") %
        server % port % protocol;
    utils::formatted_log_t(DEBUG,
                           "SMTPServerTestForDevTesting:SendSSLMail:DeliverMail - "
                           "Sender: %1%, Recipients: %2%") %
        sender % recipients.size();
    utils::formatted_log_t(DEBUG,
                           "SMTPServerTestForDevTesting:SendSSLMail:DeliverMail - "
                           "Auth: %1%, UseSSL: %2%, StrictSSL: %3%") %
        login % useSSL % strictSSL;

    // A line break or bracket in an address or header would let the text
    // add commands, headers or recipients of its own.
    bool safe = AlertConfigurationPlugin::isSafeMailText(server) && AlertConfigurationPlugin::isSafeMailText(sender) &&
                AlertConfigurationPlugin::isSafeMailText(subject) &&
                AlertConfigurationPlugin::isSafeMailText(userName) &&
                AlertConfigurationPlugin::isSafeMailText(dateText);
    for (const std::string& r : recipients) safe = safe && AlertConfigurationPlugin::isSafeMailText(r);
    if (!safe) {
        utils::formatted_log_t(CRITICAL,
                               "SendSSLMail:Deliver - an address or header holds a line break or bracket; "
                               "not sent");
        return -1;
    }

    http::HttpClient client;
    const bool implicitTls = isSmtps(protocol);
    if (implicitTls)
        utils::formatted_log_t(DEBUG,
                               "SMTPServerTestForDevTesting:SendSSLMail:DeliverMail - "
                               "Protocol is SMTPS, setting useSMTPS=true");
    utils::formatted_log_t(DEBUG,
                           "SMTPServerTestForDevTesting:SendSSLMail:DeliverMail - "
                           "Setting HttpClient SSL configuration: useSSL=%1%, strictSSL=%2%") %
        useSSL % strictSSL;
    client.setUseSSL(useSSL);
    client.setStrictSSL(strictSSL);

    utils::formatted_log_t(INFO,
                           "SMTPServerTestForDevTesting:SendSSLMail:DeliverMail - "
                           "Attempting to send email via HttpClient...");
    if (client.sendMail(server, recipients, body, sender, subject, dateText, userName, password, implicitTls, port,
                        login, errorText, errorCode)) {
        utils::formatted_log_t(INFO,
                               "SMTPServerTestForDevTesting:SendSSLMail:DeliverMail - "
                               "Email delivery successful!");
        utils::formatted_log_t(INFO, "SendSSLMail:Deliver - Message queued for delivery.");
        return 0;
    }
    utils::formatted_log_t(CRITICAL,
                           "SendSSLMail:Deliver - Message delivery failed. Curl Error Code: %1% and Curl "
                           "Error Desc: %2%") %
        errorCode % errorText;
    utils::formatted_log_t(CRITICAL,
                           "SMTPServerTestForDevTesting:SendSSLMail:Deliver - Message delivery failed. Curl "
                           "Error Code: %1% and Curl Error Desc: %2%") %
        errorCode % errorText;
    return -1;
}

}  // namespace plugins
