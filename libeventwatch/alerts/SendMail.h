#pragma once
// One mail over a plain TCP connection, speaking SMTP itself: greeting,
// HELO, optional AUTH LOGIN, MAIL FROM, one RCPT TO per recipient, DATA
// with a small header block, the body and a generated-on trailer, QUIT.
//
// Every delivery opens its own connection and keeps its own message, so
// the event consumer and test-mail requests may deliver at the same time.
// A server that does not answer a step (nothing within the socket's
// 30 seconds) has refused it.

#include <list>
#include <string>

namespace plugins {

class SendMail {
public:
    SendMail();
    virtual ~SendMail();

    SendMail(const SendMail&) = delete;
    SendMail& operator=(const SendMail&) = delete;

    // 0 when the server accepted the message, 1 otherwise. Addresses with
    // CR, LF, NUL, "<" or ">" are never sent.
    int DeliverMail(std::string server, const std::list<std::string>& recipients, std::string body,
                    const std::string& sender, const std::string& subject, std::string dateText,
                    const std::string& userName, const std::string& password, int port, bool stopOnRejected,
                    bool login);

    // The leading number of a reply's first word; 500 for an empty reply.
    static int checkSMTPreturnCode(const std::string& reply);
    // The body with every line break (LF, CR or CR LF) sent as CR LF, and
    // a second "." before each line's leading one, so no line of the body
    // ends the message early.
    static std::string dotStuffed(const std::string& body);

    // The reply wait, in seconds (tests shorten it).
    static int replyTimeoutSeconds;

private:
    int connectToServer(int port);
    int sendData();
    void closeConnection();
    void sendServer(const std::string& text);
    std::string recvServer();
    int reply() { return checkSMTPreturnCode(recvServer()); }

    int m_socket = -1;
    bool m_open = false;
    std::string m_pending;
    std::string m_server;
    std::list<std::string> m_recipients;
    std::string m_body;
    std::string m_sender;
    std::string m_subject;
    std::string m_date;
    std::string m_userName;
    std::string m_password;
    bool m_stopOnRejected = true;
    bool m_login = false;
};

}  // namespace plugins
