#pragma once
// A minimal FastCGI client, as the front web server speaks to the server:
// one request per connection, parameters, an empty body; answers the CGI
// text the server wrote (status line, headers, body).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>

namespace fastcgi {

inline void record(std::string& out, unsigned char type, const std::string& content)
{
    const char header[8] = {1,
                            static_cast<char>(type),
                            0,
                            1,
                            static_cast<char>((content.size() >> 8) & 0xff),
                            static_cast<char>(content.size() & 0xff),
                            0,
                            0};
    out.append(header, 8);
    out += content;
}

inline void pair(std::string& out, const std::string& name, const std::string& value)
{
    out += static_cast<char>(name.size());
    out += static_cast<char>(value.size());
    out += name;
    out += value;
}

inline int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Answers the CGI output, or "" when the connection failed or closed first.
inline std::string request(int port, const std::string& method, const std::string& uri)
{
    const int fd = connectTo(port);
    if (fd < 0) return std::string();
    std::string out;
    record(out, 1, std::string("\0\1\0\0\0\0\0\0", 8));  // BEGIN_REQUEST, responder
    std::string params;
    pair(params, "REQUEST_METHOD", method);
    pair(params, "REQUEST_URI", uri);
    pair(params, "CONTENT_LENGTH", "0");
    pair(params, "REMOTE_ADDR", "127.0.0.1");
    record(out, 4, params);
    record(out, 4, std::string());
    record(out, 5, std::string());
    if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        close(fd);
        return std::string();
    }
    std::string received, answer;
    char buffer[4096];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    std::size_t pos = 0;
    while (pos + 8 <= received.size()) {
        const unsigned char type = static_cast<unsigned char>(received[pos + 1]);
        const std::size_t length =
            (static_cast<unsigned char>(received[pos + 4]) << 8) | static_cast<unsigned char>(received[pos + 5]);
        const std::size_t padding = static_cast<unsigned char>(received[pos + 6]);
        if (pos + 8 + length > received.size()) break;
        if (type == 6) answer += received.substr(pos + 8, length);
        pos += 8 + length + padding;
    }
    return answer;
}

}  // namespace fastcgi
