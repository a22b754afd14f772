#pragma once
// One mail through libcurl's SMTP support, with or without TLS: the
// delivery path of e-mail actions that do not use the socket client. Each
// call creates its own HTTP client, which sends one transaction per
// recipient; nothing is kept between calls.

#include <list>
#include <string>

namespace plugins {

class SendSSLMail {
public:
    SendSSLMail();
    virtual ~SendSSLMail();

    SendSSLMail(const SendSSLMail&) = delete;
    SendSSLMail& operator=(const SendSSLMail&) = delete;

    // 0 when the mail reached at least one recipient, -1 otherwise; on
    // failure the outputs hold libcurl's code and text for the last
    // recipient that failed. "SMTPS" in any case selects TLS from the first
    // byte; otherwise either TLS flag makes STARTTLS mandatory. Addresses
    // and header texts with CR, LF, NUL, "<" or ">" are never sent.
    int DeliverMail(std::string server, const std::list<std::string>& recipients, std::string body,
                    const std::string& sender, const std::string& subject, std::string dateText,
                    const std::string& userName, const std::string& password, const std::string& protocol, int port,
                    bool stopOnRejected, bool login, bool useSSL, bool strictSSL, int& errorCode,
                    std::string& errorText);
};

}  // namespace plugins
