#pragma once
// A loopback port for a server a test starts, held for that test alone
// while the reservation lives. It is drawn at random below the range the
// system hands out on its own (32768 and up): a port the system gave for
// the asking would go to the next socket that asks as soon as it was closed
// again, the outgoing connections of tests running beside it among them,
// before the test's server had bound it.
//
// A drawn port is free when drawn, and it stays reserved while the test's
// server lets it go and binds it again (between two starts of the server):
// the reservation is a socket bound to a name of its own in the abstract
// namespace of local sockets, which the kernel gives to one socket at a
// time. That namespace belongs to the network namespace, as the ports do,
// so the reservation holds against every process that can take the port:
// suites of other checkouts, in a chroot or with a /tmp of their own,
// included. It goes with the reservation, or with the process.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace testsupport {

class LoopbackPort {
public:
    LoopbackPort()
    {
        static std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pick(20000, 32000);
        for (int tries = 0; tries < 500; ++tries) {
            const int port = pick(random);
            const int hold = reserve(port);
            if (hold < 0) continue;
            if (!bindable(port)) {
                close(hold);
                continue;
            }
            m_port = port;
            m_hold = hold;
            return;
        }
        throw std::runtime_error("cannot reserve a loopback port");
    }
    ~LoopbackPort()
    {
        if (m_hold >= 0) close(m_hold);
    }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    int number() const { return m_port; }

private:
    // The socket that holds the port's name; -1 when another process holds it.
    static int reserve(int port)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        const std::string name = "zaltra-test-port-" + std::to_string(port);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A leading zero byte puts the name in the abstract namespace: no
        // file is made, and nothing is left behind.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    static bool bindable(int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return free;
    }

    int m_port = 0;
    int m_hold = -1;
};

}  // namespace testsupport
