#pragma once
// A loopback SMTP peer for mail tests: it greets, answers each command from
// the test's script and records every line it receives (after decryption),
// one list per connection. Between DATA and the lone "." it answers
// nothing, as a server does. A greeting of "" never greets: the peer stays
// silent.
//
// Three modes: plain SMTP; STARTTLS, where the first EHLO offers it and an
// accepted STARTTLS turns the connection into TLS; and SMTPS, TLS from the
// first byte. The TLS modes present the server certificate of the context
// they are given (see TestCa.h). A connection whose handshake fails keeps
// an empty list.

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class SmtpSink {
public:
    enum class Mode { PLAIN, STARTTLS, SMTPS };

    // Replies by the command's first word, upper-cased ("HELO", "EHLO",
    // "AUTH", "MAIL", "RCPT", "DATA", "QUIT", "STARTTLS", "." for the end
    // of the message, "AUTH-USER" and "AUTH-PASS" for the two login lines,
    // "EHLO-CLEAR" for an EHLO before STARTTLS); others get 250. A command
    // line given whole ("RCPT TO:<a@example.test>") takes precedence over
    // its first word. A reply may hold several lines joined by CR LF.
    std::map<std::string, std::string> replies{{"HELO", "250 hello"},
                                               {"EHLO", "250-sink\r\n250 AUTH LOGIN"},
                                               {"EHLO-CLEAR", "250-sink\r\n250 STARTTLS"},
                                               {"STARTTLS", "220 go ahead"},
                                               {"AUTH", "334 VXNlcm5hbWU6"},
                                               {"AUTH-USER", "334 UGFzc3dvcmQ6"},
                                               {"AUTH-PASS", "235 ok"},
                                               {"MAIL", "250 ok"},
                                               {"RCPT", "250 ok"},
                                               {"DATA", "354 go on"},
                                               {".", "250 queued"},
                                               {"QUIT", "221 bye"}};
    std::string greeting = "220 sink ready";

    SmtpSink() : SmtpSink(Mode::PLAIN, nullptr) {}
    // ipv6: listens on ::1 instead of 127.0.0.1 (listening() tells whether
    // the host has it).
    SmtpSink(Mode mode, SSL_CTX* tls, bool ipv6 = false) : m_mode(mode), m_tls(tls)
    {
        // OpenSSL writes with write(), not send(MSG_NOSIGNAL): a client
        // that hangs up first must not end the test process.
        if (mode != Mode::PLAIN) ::signal(SIGPIPE, SIG_IGN);
        m_listener = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ipv6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            m_listening = ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            socklen_t length = sizeof address;
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin6_port);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            m_listening = ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            socklen_t length = sizeof address;
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin_port);
        }
        m_listening = m_listening && ::listen(m_listener, 16) == 0;
        m_thread = std::thread([this] { serve(); });
    }
    ~SmtpSink()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    int port() const { return m_port; }
    bool listening() const { return m_listening; }
    // Every connection's received lines, without their CR LF.
    std::vector<std::vector<std::string>> sessions() const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_sessions;
    }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0) return;
            std::size_t index;
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_sessions.emplace_back();
                index = m_sessions.size() - 1;
            }
            converse(client, index);
            ::close(client);
        }
    }

    struct Connection {
        int fd;
        SSL* ssl = nullptr;
        bool established = false;
        ~Connection()
        {
            if (ssl == nullptr) return;
            if (established) SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        bool secure(SSL_CTX* context)
        {
            ssl = SSL_new(context);
            SSL_set_fd(ssl, fd);
            established = SSL_accept(ssl) == 1;
            return established;
        }
        long read(char* buffer, int size)
        {
            return ssl != nullptr ? SSL_read(ssl, buffer, size) : ::recv(fd, buffer, static_cast<std::size_t>(size), 0);
        }
        void say(const std::string& reply)
        {
            const std::string text = reply + "\r\n";
            if (ssl != nullptr)
                SSL_write(ssl, text.data(), static_cast<int>(text.size()));
            else
                ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        }
    };

    void converse(int client, std::size_t index)
    {
        // A client that stops talking must not hold the sink for longer
        // than a test would wait.
        timeval wait{};
        wait.tv_sec = 10;
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        Connection link{client};
        if (m_mode == Mode::SMTPS && !link.secure(m_tls)) return;
        if (greeting.empty()) {
            char buffer[256];
            while (!m_stop && link.read(buffer, sizeof buffer) > 0) {
            }
            return;
        }
        link.say(greeting);
        std::string pending;
        bool inData = false;
        int loginStep = 0;
        char buffer[1024];
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n")) == std::string::npos) {
                const long n = link.read(buffer, sizeof buffer);
                if (n <= 0) return;
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_sessions[index].push_back(line);
            }
            std::string word;
            bool command = false;
            if (inData) {
                if (line != ".") continue;
                inData = false;
                word = ".";
            } else if (loginStep == 1) {
                word = "AUTH-USER";
                loginStep = 2;
            } else if (loginStep == 2) {
                word = "AUTH-PASS";
                loginStep = 0;
            } else {
                word = line.substr(0, line.find(' '));
                for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                command = true;
            }
            const bool clear = m_mode == Mode::STARTTLS && link.ssl == nullptr;
            auto found = command ? replies.find(line) : replies.end();
            if (found == replies.end()) found = replies.find(word == "EHLO" && clear ? std::string("EHLO-CLEAR") : word);
            const std::string answer = found == replies.end() ? "250 ok" : found->second;
            if (word == "AUTH" && answer.rfind("334", 0) == 0) loginStep = 1;
            if (word == "DATA" && answer.rfind("354", 0) == 0) inData = true;
            if (!answer.empty()) link.say(answer);
            if (word == "QUIT") return;
            if (word == "STARTTLS" && clear && answer.rfind("220", 0) == 0) {
                // Whatever came before the handshake is not carried into it.
                pending.clear();
                if (!link.secure(m_tls)) return;
            }
        }
    }

    Mode m_mode;
    SSL_CTX* m_tls;
    int m_listener = -1;
    int m_port = 0;
    bool m_listening = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_sessions;
};

}  // namespace testsupport
