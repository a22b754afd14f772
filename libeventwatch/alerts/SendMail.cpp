// The SMTP dialogue over a plain socket. No line logged here carries the
// password or the user name.

#include "libeventwatch/alerts/SendMail.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/alerts/AlertConfigurationPlugin.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"

namespace plugins {

int SendMail::replyTimeoutSeconds = 30;

namespace {

const std::size_t MAX_REPLY = 4096;

}  // namespace

SendMail::SendMail() {}

SendMail::~SendMail()
{
    if (m_socket >= 0) ::close(m_socket);
}

int SendMail::checkSMTPreturnCode(const std::string& reply)
{
    const std::size_t start = reply.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        utils::formatted_log_t(CRITICAL, "SendMail:checkRCode - error: strtok returned null");
        return 500;
    }
    return std::atoi(reply.c_str() + start);
}

std::string SendMail::dotStuffed(const std::string& body)
{
    // The texts end their lines in a bare line feed; SMTP knows only CR LF,
    // and a peer may take a lone "." line, however it ends, as the end of
    // the message.
    std::string out;
    out.reserve(body.size() + body.size() / 16 + 8);
    bool lineStart = true;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.') out += '.';
        out += c;
        lineStart = false;
    }
    return out;
}

void SendMail::sendServer(const std::string& text)
{
    std::size_t sent = 0;
    while (m_socket >= 0 && sent < text.size()) {
        const ssize_t n = ::send(m_socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            utils::formatted_log_t(CRITICAL, "SendMail:sendServer - Exception @ send a message to SMTP server.");
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

// One whole reply: lines up to the one whose code is followed by a blank
// (a hyphen continues it); empty when nothing came in time. The wait holds
// for the whole reply, not for each read, so a peer that trickles its bytes
// holds the sender no longer than a silent one; and no more than a reply's
// worth of bytes is kept.
std::string SendMail::recvServer()
{
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(replyTimeoutSeconds);
    while (m_socket >= 0 && reply.size() < MAX_REPLY) {
        const std::size_t end = m_pending.find("\r\n");
        if (end != std::string::npos) {
            const std::string line = m_pending.substr(0, end + 2);
            m_pending.erase(0, end + 2);
            reply += line;
            if (line.size() < 4 || line[3] != '-') return reply;
            continue;
        }
        if (m_pending.size() + reply.size() >= MAX_REPLY) {
            utils::formatted_log_t(CRITICAL, "SendMail:recvServer - the SMTP server's reply is too long.");
            return std::string();
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{m_socket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            utils::formatted_log_t(CRITICAL, "SendMail:recvServer - no whole reply from the SMTP server in time.");
            return reply.empty() ? m_pending : reply;
        }
        char buffer[1024];
        const ssize_t n = ::recv(m_socket, buffer, std::min(sizeof buffer, MAX_REPLY - m_pending.size()), 0);
        if (n <= 0) {
            if (n < 0)
                utils::formatted_log_t(CRITICAL, "SendMail:recvServer - Exception @ receive a message from SMTP server.");
            return reply.empty() ? m_pending : reply;
        }
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
}

int SendMail::connectToServer(int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (port <= 0 || port > 65535 ||
        ::getaddrinfo(m_server.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        utils::formatted_log_t(CRITICAL, "SendMail:connect - Exception @ connect to SMTP server.");
        return -1;
    }
    for (addrinfo* a = found; a != nullptr && m_socket < 0; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) continue;
        // The send wait bounds the connection as well: a peer that never
        // answers it holds the sender no longer than a silent reply does.
        timeval wait{};
        wait.tv_sec = replyTimeoutSeconds;
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0)
            m_socket = s;
        else
            ::close(s);
    }
    ::freeaddrinfo(found);
    if (m_socket < 0) {
        utils::formatted_log_t(CRITICAL, "SendMail:connect - Exception @ connect to SMTP server.");
        return -1;
    }
    utils::formatted_log_t(DEBUG, "SendMail:connect - Wait for the server to reply with a helo");
    const std::string greeting = recvServer();
    const int code = checkSMTPreturnCode(greeting);
    utils::formatted_log_t(DEBUG, "SendMail:connect - ConnectToSMTPServer::recMEssage= %1% retval %2%") % greeting % 0;
    if (code != 220) {
        utils::formatted_log_t(CRITICAL, "SendMail:connect - Connection not established successfully. return code %1%") %
            code;
        return -1;
    }
    m_open = true;
    return 0;
}

void SendMail::closeConnection()
{
    if (!m_open) {
        utils::formatted_log_t(CRITICAL, "SendMail:close - Sever not connected");
        return;
    }
    sendServer("Quit\r\n");
    const std::string answer = recvServer();
    if (!answer.empty() && checkSMTPreturnCode(answer) != 221)
        utils::formatted_log_t(CRITICAL, "SendMail:close - Unable to close connection with Server.");
    utils::formatted_log_t(DEBUG, "SendMail:close - Server Connection Cosed.");
    m_open = false;
}

int SendMail::sendData()
{
    const auto fail = [this](const char* line, bool quit) {
        utils::formatted_log_t(CRITICAL, line);
        if (quit) closeConnection();
        return 1;
    };
    if (!m_open) return fail("SendMail:sendData - Not connected to Socket, can not send data.", false);

    sendServer("helo you\r\n");
    if (reply() != 250) return fail("SendMail:sendData - sender not accepted by server", true);

    if (m_login) {
        utils::formatted_log_t(DEBUG, "SendMail:sendData - Check for authorization...");
        sendServer("AUTH LOGIN\r\n");
        const int code = reply();
        if (code != 334) {
            utils::formatted_log_t(DEBUG, code == 504 ? "SendMail:sendData - SASL AUTH LOGIN not present"
                                                      : "SendMail:sendData - No authentication supported in the Mail server");
            closeConnection();
            return 1;
        }
        utils::formatted_log_t(DEBUG, "SendMail:sendData - AUTH Login supported");
        sendServer((m_userName.empty() ? std::string() : utils::Conversion::encodeStringtoBase64(m_userName)) + "\r\n");
        if (reply() != 334) return fail("SendMail:sendData - Username not OK", true);
        sendServer((m_password.empty() ? std::string() : utils::Conversion::encodeStringtoBase64(m_password)) + "\r\n");
        if (reply() != 235) return fail("SendMail:sendData - Not authenticated", true);
    }

    utils::formatted_log_t(EVERYTHING, "SendMail:sendData - Set sender mail id");
    sendServer("Mail from: " + m_sender + "\r\n");
    utils::formatted_log_t(EVERYTHING, "SendMail:sendData - Wait for the server to respond with an OK");
    if (reply() != 250) return fail("SendMail:sendData - sender not accepted by server", true);

    std::list<std::string> accepted;
    bool rejected = false;
    for (const std::string& to : m_recipients) {
        sendServer("Rcpt to: " + to + "\r\n");
        if (reply() == 250) {
            accepted.push_back(to);
            continue;
        }
        utils::formatted_log_t(CRITICAL, "SendMail:sendData - recipient address not accepted by server: %1%") % to;
        rejected = true;
        if (m_stopOnRejected) break;
    }
    if (rejected) {
        utils::formatted_log_t(CRITICAL, "SendMail:sendData - Recipient(s) not accepted.  Delivery is not possible");
        if (m_stopOnRejected) {
            closeConnection();
            return 1;
        }
    }

    sendServer("Data\r\n");
    if (reply() != 354) return fail("SendMail:sendData - Invalid response to data command.", true);

    std::string to = "To: ";
    for (const std::string& a : accepted) to += a + ";";
    sendServer(to + "\r\n");
    sendServer("From: " + m_sender + "\r\n");
    sendServer("Subject: " + m_subject + "\r\n");
    sendServer("MIME-Version: 1.0\r\n");
    sendServer("Content-Type: text/plain; charset=utf-8\r\n");
    sendServer("\r\n");
    sendServer(dotStuffed(m_body) + "\r\n");
    sendServer(tableText(AlertSpecification::get_instance()->getAlertParamsLocaData(), "GENERATED_ON") + ": ");
    sendServer(dotStuffed(m_date));
    sendServer("\r\n.\r\n");
    if (reply() != 250) {
        utils::formatted_log_t(CRITICAL, "SendMail:sendData - Invalid response when ending the mail message.");
        return 1;
    }
    utils::formatted_log_t(DEBUG, "SendMail:sendData - Sent data successfully to Server.");
    return 0;
}

int SendMail::DeliverMail(std::string server, const std::list<std::string>& recipients, std::string body,
                          const std::string& sender, const std::string& subject, std::string dateText,
                          const std::string& userName, const std::string& password, int port, bool stopOnRejected,
                          bool login)
{
    // A line break or bracket in an address or header would let the text
    // add commands or recipients of its own, whatever file it came from.
    bool safe = AlertConfigurationPlugin::isSafeMailText(server) && AlertConfigurationPlugin::isSafeMailText(sender) &&
                AlertConfigurationPlugin::isSafeMailText(subject) && AlertConfigurationPlugin::isSafeMailText(userName) &&
                AlertConfigurationPlugin::isSafeMailText(dateText);
    for (const std::string& r : recipients) safe = safe && AlertConfigurationPlugin::isSafeMailText(r);
    if (!safe) {
        utils::formatted_log_t(CRITICAL, "SendMail:Deliver - an address or header holds a line break or bracket; not sent");
        return 1;
    }
    m_server = server;
    m_recipients = recipients;
    m_body = body;
    m_sender = sender;
    m_subject = subject;
    m_date = dateText;
    m_userName = userName;
    m_password = password;
    m_stopOnRejected = stopOnRejected;
    m_login = login;

    int result = 1;
    utils::formatted_log_t(DEBUG, "SendMail:Deliver - connecting to SMTP server");
    if (connectToServer(port) != 0) {
        utils::formatted_log_t(CRITICAL, "SendMail:Deliver - Error Connecting to the server.");
    } else {
        utils::formatted_log_t(DEBUG, "SendMail:Deliver - Connected");
        utils::formatted_log_t(DEBUG, "SendMail:Deliver - sending mail data to SMTP server");
        if (sendData() != 0) {
            utils::formatted_log_t(CRITICAL, "SendMail:Deliver - Error transferring data to the Server.");
        } else {
            if (m_open) {
                utils::formatted_log_t(DEBUG, "SendMail:Deliver - close server connection");
                closeConnection();
            }
            utils::formatted_log_t(INFO, "SendMail:Deliver - Message queued for delivery.");
            result = 0;
        }
    }
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
    m_password.assign(m_password.size(), '\0');
    return result;
}

}  // namespace plugins
