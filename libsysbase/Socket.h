#pragma once
// Line-oriented TCP client used by the SMTP conversation of the e-mail
// alerts: a NUL-terminated text goes out, and a reply is read until it ends
// with CR LF.
//
// One process-wide object holds one descriptor, so only one exchange can
// use it at a time: get_instance() ... close().

#include <string>

struct sockaddr_in;

namespace utils {

class Socket {
public:
    static Socket* get_instance();

    virtual int open() = 0;
    virtual int connect(std::string host, int port) const = 0;
    virtual int send(char const* text) const = 0;
    // buffer must hold at least RECV_BUFFER_SIZE bytes.
    virtual int recv(char* buffer) const = 0;
    virtual int close() = 0;

    static constexpr int RECV_BUFFER_SIZE = 1024;

    // Bound on every connect, send and receive wait, in seconds. A peer
    // that accepts but never answers must not hold the alert delivery for
    // longer than this.
    static constexpr int DEFAULT_IO_TIMEOUT_SECONDS = 30;
    static void set_io_timeout(int seconds);
    static int get_io_timeout();
};

class LinuxSocket : public Socket {
public:
    static LinuxSocket* get_instance();

    int open() override;
    int connect(std::string host, int port) const override;
    int send(char const* text) const override;
    // 0 when a complete reply (ending with CR LF) was read, 1 when the peer
    // timed out, failed or closed before one arrived.
    int recv(char* buffer) const override;
    int close() override;

private:
    LinuxSocket();

    int m_open;
    int m_fd;
};

namespace socketio {

// Shared by the plain and the TLS socket. They speak in terms of a
// descriptor so that the TLS socket's no-TLS variants reuse them.
int resolveIPv4(const std::string& host, const char* who, unsigned int& address);
void applyTimeouts(int fd);
// Resolves the host into `peer` and sets the descriptor's time limits.
int preparePeer(int fd, const std::string& host, int port, const char* who, sockaddr_in& peer);
int sendAll(int fd, const char* text, const char* entry);
int recvLine(int fd, char* buffer, const char* entry, std::string& reply);
int createStreamSocket(int& fd, int& openFlag);
int closeStreamSocket(int& fd, int& openFlag);

}  // namespace socketio

}  // namespace utils
