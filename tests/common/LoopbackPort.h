#pragma once
// A loopback port for a server a test starts, held for that test alone
// while the reservation lives. It is drawn at random below the range the
// system hands out on its own (32768 and up): a port the system gave for
// the asking would go to the next socket that asks as soon as it was closed
// again, the outgoing connections of tests running beside it among them,
// before the test's server had bound it. A drawn port is free when drawn,
// and a lock on a file named after it keeps every other test process that
// draws its ports here from drawing it too in the moments before that
// server binds it. The lock goes with the reservation, or with the process.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

namespace testsupport {

class LoopbackPort {
public:
    LoopbackPort()
    {
        // The lock files stay: removing one could let two processes lock
        // two files of the same name.
        const std::string folder = "/tmp/zaltra-test-ports";
        mkdir(folder.c_str(), 0777);
        static std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pick(20000, 32000);
        for (int tries = 0; tries < 500; ++tries) {
            const int port = pick(random);
            const std::string path = folder + "/" + std::to_string(port);
            const int lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (lock < 0) continue;
            if (flock(lock, LOCK_EX | LOCK_NB) != 0 || !bindable(port)) {
                close(lock);
                continue;
            }
            m_port = port;
            m_lock = lock;
            return;
        }
        throw std::runtime_error("cannot reserve a loopback port");
    }
    ~LoopbackPort()
    {
        if (m_lock >= 0) close(m_lock);
    }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    int number() const { return m_port; }

private:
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
    int m_lock = -1;
};

}  // namespace testsupport
