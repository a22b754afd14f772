/*
 * Exchanges text over plain TCP and supplies the socketio helpers, which work on a descriptor
 * passed in and so serve other stream clients too. LinuxSocket holds just a descriptor and an open
 * flag: get_instance() opens the socket, connect() prepares the peer and retries, send() loops
 * until the text is out and recv() until the reply ends with CR LF. The process-wide timeout is
 * read when a peer is prepared, so a change affects later connections only.
 */
#include "libsysbase/Socket.h"

#include "libsysbase/Logger.h"
#include "libsysbase/System.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace utils {

namespace {

std::atomic<int> g_ioTimeoutSeconds{Socket::DEFAULT_IO_TIMEOUT_SECONDS};

bool endsWithCRLF(const std::string& text)
{
    const std::size_t n = text.size();
    // The length test comes first: n is unsigned, so n - 2 would wrap round for a shorter text.
    return n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n';
}

}  // namespace

// Values below 1 become 1, because a socket timeout of zero means waiting without limit.
void Socket::set_io_timeout(int seconds) { g_ioTimeoutSeconds = seconds > 0 ? seconds : 1; }
int Socket::get_io_timeout() { return g_ioTimeoutSeconds; }

Socket* Socket::get_instance()
{
    formatted_log_t(FUNCTION_ENTRY, "get_instance");
    return LinuxSocket::get_instance();
}

namespace socketio {

// Returns 0 with the address in network byte order, or -1 with address left untouched.
int resolveIPv4(const std::string& host, const char* who, unsigned int& address)
{
    hostent* entry = System::get_instance()->getHostByName(host);
    if (entry == nullptr) {
        formatted_log_t(ERROR, (std::string(who) + "::connect - getHostByName failed for server: %1%").c_str()) % host;
        return -1;
    }
    formatted_log_t(DEBUG, "Connect to the SMTP server using socket call");
    // The length must be 1 to 4, since the copy below fills a four-byte integer; a sixteen-byte
    // IPv6 address would overrun it.
    if (entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr || entry->h_length > 4 ||
        entry->h_length <= 0) {
        formatted_log_t(ERROR, (std::string(who) + "::connect - Invalid address data").c_str());
        return -1;
    }
    unsigned int value = 0;
    // The bytes are already in network order and are copied as they stand, so preparePeer stores
    // the value without htonl.
    std::memcpy(&value, entry->h_addr_list[0], static_cast<std::size_t>(entry->h_length));
    address = value;
    return 0;
}

// Set before connecting, not after: on Linux the send timeout also bounds a
// blocking connect, and a TLS handshake with a silent peer would otherwise
// wait for ever.
void applyTimeouts(int fd)
{
    timeval tv{};
    tv.tv_sec = Socket::get_io_timeout();
    tv.tv_usec = 0;
    // A refused option is only logged; the connection goes on without that bound.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) {
        formatted_log_t(CRITICAL, "Socket Error");
    }
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0) {
        formatted_log_t(CRITICAL, "Socket Error");
    }
}

int sendAll(int fd, const char* text, const char* entry)
{
    formatted_log_t(FUNCTION_ENTRY, entry);
    const std::size_t length = text ? std::strlen(text) : 0;
    std::size_t sent = 0;
    // MSG_NOSIGNAL: a peer that has gone away must give an error here, not
    // a SIGPIPE that ends the whole server. A short send is completed.
    int failures = 0;
    while (sent < length) {
        // With 10 bytes to send and 4 accepted, the next round starts at offset 4 and asks for the
        // remaining 6.
        const ssize_t n = ::send(fd, text + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // An interrupted call sent nothing, so it is repeated without a pause and without counting
        // as a failure.
        if (n < 0 && errno == EINTR) continue;
        // The count covers the whole call and progress does not reset it, so the second failure
        // ends the send.
        if (++failures >= 2) {
            formatted_log_t(CRITICAL, "error sending data to server or TIMED OUT");
            return 1;
        }
        sleep(1);
    }
    return 0;
}

int recvLine(int fd, char* buffer, const char* entry, std::string& reply)
{
    formatted_log_t(FUNCTION_ENTRY, entry);
    std::memset(buffer, 0, Socket::RECV_BUFFER_SIZE);
    reply.clear();
    int emptyReads = 0;
    for (;;) {
        // One byte is held back for the terminator written at buffer[n].
        const ssize_t n = ::recv(fd, buffer, Socket::RECV_BUFFER_SIZE - 1, 0);
        if (n > 0) {
            buffer[n] = '\0';
            reply.append(buffer, static_cast<std::size_t>(n));
            if (endsWithCRLF(reply)) return 0;
            continue;
        }
        buffer[0] = '\0';
        if (n == 0) {
            // A result of 0 means the peer has closed its sending side; the fourth one gives up.
            if (++emptyReads > 3) {
                formatted_log_t(CRITICAL, "error receiving data to server or TIMED OUT");
                return 1;
            }
            continue;
        }
        // Only EINTR is retried. An expired receive timeout arrives as EAGAIN and so ends the call
        // with 1.
        if (errno == EINTR) continue;
        formatted_log_t(CRITICAL, "error receiving data from server ");
        return 1;
    }
}

int createStreamSocket(int& fd, int& openFlag)
{
    formatted_log_t(FUNCTION_ENTRY, "open");
    // SOCK_CLOEXEC keeps programs that the process executes from inheriting the descriptor.
    const int created = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (created < 0) {
        formatted_log_t(CRITICAL, "Error Creating Socket");
        return 1;
    }
    // Both outputs are set only after success, so a failed creation leaves the caller's descriptor
    // and flag as they were.
    fd = created;
    formatted_log_t(DEBUG, "Created Socket for Server Connection");
    openFlag = 1;
    return 0;
}

int closeStreamSocket(int& fd, int& openFlag)
{
    formatted_log_t(FUNCTION_ENTRY, "close");
    if (!openFlag) {
        formatted_log_t(DEBUG, "Socket is already closed");
        return 1;
    }
    if (::close(fd) != 0) {
        formatted_log_t(CRITICAL, "System call failed");
        return 1;
    }
    openFlag = 0;
    fd = -1;
    formatted_log_t(DEBUG, "Socket is already closed");
    return 0;
}

// fd must already be open, because the timeouts are set on it here, ahead of the caller's connect.
// When the host does not resolve, neither peer nor the socket is changed.
int preparePeer(int fd, const std::string& host, int port, const char* who, sockaddr_in& peer)
{
    unsigned int address = 0;
    if (resolveIPv4(host, who, address) != 0) return -1;
    peer = sockaddr_in{};
    peer.sin_family = AF_INET;
    // The port goes in high byte first: 25 is stored as 0x00 0x19.
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr.s_addr = address;
    applyTimeouts(fd);
    return 0;
}

}  // namespace socketio

LinuxSocket::LinuxSocket() : m_open(0), m_fd(-1) {}

LinuxSocket* LinuxSocket::get_instance()
{
    static LinuxSocket* instance = new LinuxSocket();
    formatted_log_t(FUNCTION_ENTRY, "get_instance");
    // A descriptor left open by an exchange that failed before close().
    if (instance->m_open) instance->close();
    // Overwrites m_fd, so without the close above the old descriptor would leak.
    instance->open();
    return instance;
}

int LinuxSocket::open() { return socketio::createStreamSocket(m_fd, m_open); }

int LinuxSocket::close() { return socketio::closeStreamSocket(m_fd, m_open); }

int LinuxSocket::connect(std::string host, int port) const
{
    formatted_log_t(FUNCTION_ENTRY, "connect");
    sockaddr_in peer{};
    if (socketio::preparePeer(m_fd, host, port, "LinuxSocket", peer) != 0) return -1;
    formatted_log_t(DEBUG, "re-try connecting to SMTP server for maximum 3 time");
    // Three attempts with a one-second pause between them; each may itself block for up to the
    // send timeout.
    for (int attempt = 1;; ++attempt) {
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0) break;
        if (attempt == 3) {
            formatted_log_t(CRITICAL, "all try failed, so throw an exception and close socket connection");
            return -1;
        }
        formatted_log_t(CRITICAL, "Unable to establish connection with Server re-trying");
        sleep(1);
    }
    formatted_log_t(DEBUG, "Server Connection have been established");
    return 0;
}

int LinuxSocket::send(char const* text) const { return socketio::sendAll(m_fd, text, "send"); }

int LinuxSocket::recv(char* buffer) const
{
    // Gathers the whole reply across reads for the log line, while the result tells whether it
    // ended with CR LF.
    std::string reply;
    const int result = socketio::recvLine(m_fd, buffer, "recv", reply);
    formatted_log_t(DEBUG, "Received buffer %1%") % reply;
    return result;
}

}  // namespace utils
