#pragma once
// The system's libcurl wrapper, of which only the mail operation is used:
// one SMTP or SMTPS transaction per recipient, each on its own handle and
// connection with its own message text, so that alert mails and test mails
// may be sent at the same time from different threads.
//
// TLS is verified whenever it is used: the peer's certificate must chain to
// a trusted authority (the bundle the "smtp_ca_bundle" setting names, or
// libcurl's default store when it names none) and must name the host.

#include <cstddef>
#include <list>
#include <string>

namespace http {

// The bytes a transaction's server sends to the write callback. Nothing
// reads them; they are collected so that libcurl always has a sink.
struct ResponseWriteContext {
    std::string bytes;
};

// The message of one transaction and how far libcurl has read it.
struct MailPayload {
    std::string text;
    std::size_t offset = 0;
};

class HttpClient {
public:
    HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    bool setUseSSL(bool flag);
    void setStrictSSL(bool flag) { m_strictSSL = flag; }

    // True when at least one recipient's transaction succeeded; on failure
    // the outputs hold libcurl's code and text for the last recipient that
    // failed. Credentials go out only with the login flag.
    bool sendMail(const std::string& server, const std::list<std::string>& recipients, const std::string& body,
                  const std::string& sender, const std::string& subject, const std::string& dateText,
                  const std::string& userName, const std::string& password, bool implicitTls, int port, bool login,
                  std::string& errorText, int& errorCode);

    // The message text handed to the server for one recipient.
    static std::string payloadText(const std::string& recipient, const std::string& sender, const std::string& subject,
                                   const std::string& dateText, const std::string& body);

    // libcurl's read callback over a MailPayload.
    static std::size_t payload_source(char* buffer, std::size_t size, std::size_t count, void* payload);
    // libcurl's write callback into a ResponseWriteContext.
    static std::size_t read_response_payload(void* data, std::size_t size, std::size_t count, void* context);

    // How long a connection attempt or a server reply may take, in seconds
    // (tests shorten it); the same bound as the socket client's.
    static long replyTimeoutSeconds;

private:
    bool m_useSSL = false;
    bool m_strictSSL = false;
};

}  // namespace http
