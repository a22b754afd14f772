#pragma once
// A loopback SMTP peer for mail tests (plain SMTP): it greets, answers each
// command from the test's script and records every line it receives, one
// list per connection. Between DATA and the lone "." it answers nothing, as
// a server does. A greeting of "" never greets: the peer stays silent.

#include <arpa/inet.h>
#include <netinet/in.h>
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
    // Replies by the command's first word, upper-cased ("HELO", "AUTH",
    // "MAIL", "RCPT", "DATA", "QUIT", "." for the end of the message,
    // "AUTH-USER" and "AUTH-PASS" for the two login lines); others get 250.
    std::map<std::string, std::string> replies{{"HELO", "250 hello"},   {"AUTH", "334 VXNlcm5hbWU6"},
                                               {"AUTH-USER", "334 UGFzc3dvcmQ6"}, {"AUTH-PASS", "235 ok"},
                                               {"MAIL", "250 ok"},   {"RCPT", "250 ok"},
                                               {"DATA", "354 go on"}, {".", "250 queued"},
                                               {"QUIT", "221 bye"}};
    std::string greeting = "220 sink ready";

    SmtpSink()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_listener, 16);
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

    void say(int client, const std::string& line) { ::send(client, (line + "\r\n").data(), line.size() + 2, MSG_NOSIGNAL); }

    void converse(int client, std::size_t index)
    {
        if (greeting.empty()) {
            char buffer[256];
            timeval wait{};
            wait.tv_sec = 5;
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            while (!m_stop && ::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            return;
        }
        say(client, greeting);
        std::string pending;
        bool inData = false;
        int loginStep = 0;
        char buffer[1024];
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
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
            }
            const auto found = replies.find(word);
            const std::string answer = found == replies.end() ? "250 ok" : found->second;
            if (word == "AUTH" && answer.rfind("334", 0) == 0) loginStep = 1;
            if (word == "DATA" && answer.rfind("354", 0) == 0) inData = true;
            if (!answer.empty()) say(client, answer);
            if (word == "QUIT") return;
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_sessions;
};

}  // namespace testsupport
