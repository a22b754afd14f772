#pragma once
// One line to the simulated command libraries' control socket, and its
// one-line answer. The socket appears once a library has loaded, so the
// connection is tried again for up to two seconds.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace testsupport {

inline std::string simControl(const std::string& socketPath, const std::string& line)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            usleep(10 * 1000);
            continue;
        }
        // The server may stop between the connection and the line (a test
        // that keeps raising events while it stops the server): a peer
        // gone is an answer, not a signal that ends the test.
        const std::string request = line + "\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
            close(fd);
            return "error write";
        }
        std::string reply;
        char buffer[4096];
        while (reply.find('\n') == std::string::npos) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
        if (!reply.empty() && reply.back() == '\n') reply.pop_back();
        return reply;
    }
    return "error no control socket";
}

}  // namespace testsupport
