// Mail transactions through libcurl. No line logged here carries the
// password or the user name; the lines say which credentials and which TLS
// mode a transaction used.

#include "libeventwatch/alerts/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"

namespace http {

long HttpClient::replyTimeoutSeconds = 30;

namespace {

// libcurl's global set-up is not safe to race; a function-local static
// runs it once, whichever thread mails first.
void initialiseLibcurlOnce()
{
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)ready;
}

// libcurl dot-stuffs lines that follow CR LF. A lone CR or LF in the body
// would hide a line start from it, so every line break goes out as CR LF.
std::string withCrLf(const std::string& body)
{
    std::string out;
    out.reserve(body.size() + 16);
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

HttpClient::HttpClient() { initialiseLibcurlOnce(); }

bool HttpClient::setUseSSL(bool flag)
{
    m_useSSL = flag;
    return true;
}

std::string HttpClient::payloadText(const std::string& recipient, const std::string& sender, const std::string& subject,
                                    const std::string& dateText, const std::string& body)
{
    return "To: <" + recipient + ">\r\n" + "From: <" + sender + ">\r\n" + "Subject: " + subject + " on " + dateText +
           "\r\n" + "\r\n" + withCrLf(body) + "\r\n" + "Generated On: " + dateText + "\r\n";
}

std::size_t HttpClient::payload_source(char* buffer, std::size_t size, std::size_t count, void* payload)
{
    if (size == 0 || count == 0 || payload == nullptr) return 0;
    MailPayload& mail = *static_cast<MailPayload*>(payload);
    if (mail.offset >= mail.text.size()) return 0;
    const std::size_t length = std::min(size * count, mail.text.size() - mail.offset);
    std::memcpy(buffer, mail.text.data() + mail.offset, length);
    mail.offset += length;
    return length;
}

std::size_t HttpClient::read_response_payload(void* data, std::size_t size, std::size_t count, void* context)
{
    if (data == nullptr || context == nullptr) {
        utils::formatted_log_t(ERROR,
                               "HttpClient::read_response_payload:                              Incorrect "
                               "input parameters.");
        return 0;
    }
    const std::size_t length = size * count;
    if (length == 0) {
        utils::formatted_log_t(ERROR,
                               "HttpClient::read_response_payload:                                      "
                               "Empty input buffer.");
        return 0;
    }
    static_cast<ResponseWriteContext*>(context)->bytes.append(static_cast<const char*>(data), length);
    return length;
}

bool HttpClient::sendMail(const std::string& server, const std::list<std::string>& recipients, const std::string& body,
                          const std::string& sender, const std::string& subject, const std::string& dateText,
                          const std::string& userName, const std::string& password, bool implicitTls, int port,
                          bool login, std::string& errorText, int& errorCode)
{
    // An IPv6 address goes in brackets, or libcurl would read its last
    // group as the port.
    const bool ipv6 = server.find(':') != std::string::npos && server.front() != '[';
    const std::string host = ipv6 ? "[" + server + "]" : server;
    // An IPv6 address stands in brackets in a URL.
    const bool bare6 = host.find(':') != std::string::npos && host.front() != '[';
    const std::string url = std::string(implicitTls ? "smtps" : "smtp") + "://" + (bare6 ? "[" + host + "]" : host) +
                            ":" + std::to_string(port);
    const std::string caBundle = launcher::Preferences::get_instance()->get_smtp_ca_bundle();
    bool sent = false;

    for (const std::string& recipient : recipients) {
        ResponseWriteContext response;
        MailPayload payload;
        payload.text = payloadText(recipient, sender, subject, dateText, body);

        CURL* curl = curl_easy_init();
        if (curl == nullptr) {
            errorCode = CURLE_FAILED_INIT;
            errorText = curl_easy_strerror(CURLE_FAILED_INIT);
            continue;
        }
        curl_slist* to = curl_slist_append(nullptr, recipient.c_str());

        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(payload.text.size()));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, payload_source);
        curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, read_response_payload);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
        // Only the address goes into MAIL FROM's AUTH parameter.
        curl_easy_setopt(curl, CURLOPT_MAIL_AUTH, sender.c_str());
        utils::formatted_log_t(INFO,
                               "HttpClient:sendMail - CURLOPT_MAIL_AUTH enabled with email only (secure mode). "
                               "Password NOT sent.");
        // Without the login flag the server gets no credentials at all.
        if (login) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, userName.c_str());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
            curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
            utils::formatted_log_t(INFO,
                                   "HttpClient:sendMail - login: the configured user name and password go with "
                                   "AUTH=LOGIN when the server offers authentication");
        } else {
            utils::formatted_log_t(INFO, "HttpClient:sendMail - no login: no user name or password sent");
        }

        utils::formatted_log_t(DEBUG,
                               "SMTPServerTestForDevTesting:HttpClient:sendMail - SSL Configuration: "
                               "useSSL=%1%, strictSSL=%2%") %
            m_useSSL % m_strictSSL;
        if (m_strictSSL) {
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_CONTROL));
            utils::formatted_log_t(INFO,
                                   "SMTPServerTestForDevTesting:HttpClient:sendMail - Configuring STRICT SSL "
                                   "mode (STARTTLS) - CURLOPT_USE_SSL=2L (CURLUSESSL_CONTROL)");
        } else if (m_useSSL) {
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            utils::formatted_log_t(INFO,
                                   "SMTPServerTestForDevTesting:HttpClient:sendMail - Configuring OPTIONAL SSL "
                                   "mode - CURLOPT_USE_SSL=3L (CURLUSESSL_ALL)");
        } else {
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
            utils::formatted_log_t(INFO,
                                   "SMTPServerTestForDevTesting:HttpClient:sendMail - Configuring NO SSL mode - "
                                   "CURLOPT_USE_SSL=0L (CURLUSESSL_NONE)");
        }
        if (login && !implicitTls && !m_strictSSL && !m_useSSL)
            utils::formatted_log_t(WARNING, "HttpClient:sendMail - logging in to the mail server without TLS");
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caBundle.empty()) {
            // The named bundle is the whole trust: the default folder of
            // the system's authorities is not consulted beside it.
            curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.c_str());
            curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.c_str());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, to);
        // Request threads and the event consumer mail at the same time:
        // no signals, and every wait bounded like the socket client's.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, replyTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, replyTimeoutSeconds);

        const CURLcode result = curl_easy_perform(curl);
        if (result == CURLE_OK) {
            utils::formatted_log_t(INFO,
                                   "SMTPServerTestForDevTesting:HttpClient:sendMail - Email sent successfully "
                                   "to %1% via SMTP server: %2%") %
                recipient % server;
            sent = true;
        } else {
            utils::formatted_log_t(CRITICAL,
                                   "SMTPServerTestForDevTesting:HttpClient:sendMail - Email send FAILED to "
                                   "%1%. Server: %2%, CurlError: %3% (%4%)") %
                recipient % server % static_cast<int>(result) % curl_easy_strerror(result);
            errorCode = static_cast<int>(result);
            errorText = curl_easy_strerror(result);
        }
        curl_slist_free_all(to);
        curl_easy_cleanup(curl);
    }
    return sent;
}

}  // namespace http
