#pragma once
// The web server's side of a FastCGI exchange over loopback, so that a
// command can be built from a request that libfcgi itself accepted and its
// answer read back as the front web server would.

#include <fcgiapp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fcgitest {

using Params = std::vector<std::pair<std::string, std::string>>;

enum RecordType : unsigned char { BEGIN_REQUEST = 1, END_REQUEST = 3, PARAMS = 4, STDIN = 5, STDOUT = 6, STDERR = 7 };

inline void appendRecord(std::string& out, unsigned char type, const std::string& content)
{
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(content.size() - at, 65535);
        const unsigned char header[8] = {
            1, type, 0, 1, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n & 0xff), 0, 0};
        out.append(reinterpret_cast<const char*>(header), sizeof header);
        out.append(content, at, n);
        at += n;
    } while (at < content.size());
}

inline void appendLength(std::string& out, std::size_t n)
{
    if (n < 128) {
        out.push_back(static_cast<char>(n));
    } else {
        out.push_back(static_cast<char>(((n >> 24) & 0x7f) | 0x80));
        out.push_back(static_cast<char>((n >> 16) & 0xff));
        out.push_back(static_cast<char>((n >> 8) & 0xff));
        out.push_back(static_cast<char>(n & 0xff));
    }
}

// The request as the web server frames it. A parameter given without a
// value in `raw` is sent as a name with no "=" in the environment entry:
// libfcgi joins name and value with "=", so an empty name does that.
inline std::string frameRequest(const Params& params, const std::string& body)
{
    std::string out;
    const std::string begin("\0\1\0\0\0\0\0\0", 8);  // responder, close after
    appendRecord(out, BEGIN_REQUEST, begin);
    std::string pairs;
    for (const auto& p : params) {
        appendLength(pairs, p.first.size());
        appendLength(pairs, p.second.size());
        pairs += p.first;
        pairs += p.second;
    }
    if (!pairs.empty()) appendRecord(out, PARAMS, pairs);
    appendRecord(out, PARAMS, std::string());
    if (!body.empty()) appendRecord(out, STDIN, body);
    appendRecord(out, STDIN, std::string());
    return out;
}

struct Answer {
    std::string stdoutText;
    bool ended = false;  // an END_REQUEST record arrived
};

// One connection: a writer sends the framed request, a reader collects
// the answer and, like a web server, closes its side once the request has
// ended (libfcgi waits for that before it lets go of the connection, which
// comes with the command's end).
struct Connection {
    int fd = -1;
    std::thread writer;
    std::thread reader;
    Answer answer;

    void start(const std::string& framed)
    {
        writer = std::thread([this, framed]() {
            std::size_t at = 0;
            while (at < framed.size()) {
                const ssize_t n = ::send(fd, framed.data() + at, framed.size() - at, MSG_NOSIGNAL);
                if (n <= 0) return;
                at += static_cast<std::size_t>(n);
            }
        });
        reader = std::thread([this]() {
            std::string raw;
            std::size_t parsed = 0;
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                raw.append(buffer, static_cast<std::size_t>(n));
                while (parsed + 8 <= raw.size()) {
                    const unsigned char* h = reinterpret_cast<const unsigned char*>(raw.data() + parsed);
                    const std::size_t length = (static_cast<std::size_t>(h[4]) << 8) | h[5];
                    const std::size_t padding = h[6];
                    if (parsed + 8 + length + padding > raw.size()) break;
                    if (h[1] == STDOUT) answer.stdoutText.append(raw, parsed + 8, length);
                    if (h[1] == END_REQUEST) {
                        answer.ended = true;
                        ::shutdown(fd, SHUT_WR);
                        return;
                    }
                    parsed += 8 + length + padding;
                }
            }
        });
    }

    void join()
    {
        if (writer.joinable()) writer.join();
        if (reader.joinable()) reader.join();
    }

    ~Connection()
    {
        join();
        if (fd >= 0) ::close(fd);
    }
};

class Peer {
public:
    Peer()
    {
        if (FCGX_Init() != 0) throw std::runtime_error("FCGX_Init");
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 8) != 0)
            throw std::runtime_error("listen");
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }

    // Commands made from the requests must be gone before the peer.
    ~Peer()
    {
        m_connections.clear();
        ::close(m_listen);
    }

    // Sends the request and answers the request libfcgi accepted for it;
    // the caller hands it to the command, which owns it from then on.
    FCGX_Request* send(const Params& params, const std::string& body) { return sendFramed(frameRequest(params, body)); }

    FCGX_Request* sendFramed(const std::string& framed)
    {
        std::unique_ptr<Connection> connection(new Connection);
        connection->fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        if (::connect(connection->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect");
        connection->start(framed);
        m_connections.push_back(std::move(connection));

        FCGX_Request* request = new FCGX_Request;
        FCGX_InitRequest(request, m_listen, 0);
        if (FCGX_Accept_r(request) != 0) {
            delete request;
            throw std::runtime_error("FCGX_Accept_r");
        }
        return request;
    }

    // What the server wrote for the latest request; call it once the
    // request is finished (sent, or its command deleted).
    Answer receive()
    {
        Connection& last = *m_connections.back();
        last.join();
        return last.answer;
    }

private:
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

}  // namespace fcgitest
