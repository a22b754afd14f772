/*
 * Runs a TLS exchange over a TCP socket, sharing socket creation, closing and address lookup with
 * the plain client through socketio. get_instance() hands out a single object after opening a new
 * socket for it; connect() then resolves the host, connects and shakes hands, send() and recv()
 * carry the text, and close() ends both layers. The descriptor lives in the object, while the
 * OpenSSL handles are static; send() and recv() return 1 while the session handle is null.
 */
#include "libsysbase/SSLSocket.h"

#include "libsysbase/Logger.h"
#include "libsysbase/Socket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace utils {

// Being static, these can be assigned by connect() although it is const.
ssl_st* LinuxSSLSocket::m_ssl = nullptr;
ssl_ctx_st* LinuxSSLSocket::m_ctx = nullptr;

namespace {

// OpenSSL writes to the socket with write(), so a peer that has gone away
// would raise SIGPIPE and end the process. The signal is held back on this
// thread for the duration of the call and a pending one is discarded.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already pending was not raised under this guard, so the destructor must leave
        // it for its own handler.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigpipeGuard()
    {
        if (!m_wasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                // The zero timeout takes the signal without waiting. This has to happen before the
                // old mask returns, because unblocking a pending SIGPIPE would deliver it.
                timespec none{};
                sigtimedwait(&m_pipe, nullptr, &none);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending;
};

struct HandshakeError {
    int code;
    const char* text;
};

const HandshakeError kHandshakeErrors[] = {
    {1, "SSL connect: Protocol Error."},    {2, "SSL connect: Read Error."},           {3, "SSL connect: Write Error."},
    {4, "SSL connect error: X509 lookup."}, {5, "SSL connect: Error in system call."}, {6, "SSL connect returned 0."},
    {7, "SSL connect: Error connect."},     {8, "SSL connect: Error accept."},
};

void logHandshakeError(int code)
{
    // Code 0 is SSL_ERROR_NONE and logs nothing; a code without a row gets the general text at the
    // end.
    if (code == 0) return;
    for (const HandshakeError& e : kHandshakeErrors) {
        if (e.code == code) {
            formatted_log_t(CRITICAL, e.text);
            return;
        }
    }
    formatted_log_t(CRITICAL, "Failed SSL connect.");
}

// inet_pton takes only the full four-part dotted form; connect() treats anything else as a host
// name.
bool isIPv4Literal(const std::string& host)
{
    in_addr unused{};
    return inet_pton(AF_INET, host.c_str(), &unused) == 1;
}

}  // namespace

SSLSocket* SSLSocket::get_ssl_instance() { return LinuxSSLSocket::get_instance(); }

LinuxSSLSocket::LinuxSSLSocket() : m_open(0), m_fd(-1) {}

LinuxSSLSocket* LinuxSSLSocket::get_instance()
{
    static LinuxSSLSocket* instance = new LinuxSSLSocket();
    // open() overwrites m_fd, so an earlier descriptor is closed first; close() also frees the TLS
    // handles that exchange left.
    if (instance->m_open) instance->close();
    instance->open();
    return instance;
}

int LinuxSSLSocket::open() { return socketio::createStreamSocket(m_fd, m_open); }

// Takes the pointers by reference and nulls them, so a repeated call frees nothing twice and
// send() and recv() can tell that there is no session.
static void releaseConnection(ssl_st*& ssl, ssl_ctx_st*& ctx)
{
    if (ssl != nullptr) {
        SigpipeGuard guard;
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ssl = nullptr;
    }
    if (ctx != nullptr) {
        SSL_CTX_free(ctx);
        ctx = nullptr;
    }
    // SSL_get_error also consults this thread's error queue, so entries left behind could distort
    // the result of a later TLS call.
    ERR_clear_error();
}

int LinuxSSLSocket::close()
{
    const int result = socketio::closeStreamSocket(m_fd, m_open);
    releaseConnection(m_ssl, m_ctx);
    return result;
}

// Returns 0 once a handshake succeeds, -1 when the host does not resolve or three handshakes fail,
// and 1 when OpenSSL cannot create a context or session. Each attempt builds new handles, because
// those of a failed one have been freed.
int LinuxSSLSocket::connect(std::string host, int port) const
{
    formatted_log_t(FUNCTION_ENTRY, "connect");
    sockaddr_in peer{};
    if (socketio::preparePeer(m_fd, host, port, "LinuxSSLSocket", peer) != 0) return -1;
    // A refused connection shows up as failed handshakes below.
    (void)::connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer));

    OPENSSL_init_ssl(0, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    formatted_log_t(DEBUG, "re-try connecting to SMTP server for maximum 3 time");

    for (int attempt = 1;; ++attempt) {
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (m_ctx == nullptr) {
            formatted_log_t(CRITICAL, "LinSSLSocket:connect - m_ctx is NULL.");
            return 1;
        }
        // Equal minimum and maximum pin the protocol to TLS 1.2.
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(m_ctx, TLS1_2_VERSION);
        SSL_CTX_set_default_verify_paths(m_ctx);
        // With SSL_VERIFY_PEER a client handshake fails unless the chain leads to a trusted
        // certificate, which is why the default paths are loaded above.
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);

        m_ssl = SSL_new(m_ctx);
        if (m_ssl == nullptr) {
            formatted_log_t(CRITICAL, "LinSSLSocket:connect - m_ssl is NULL.");
            SSL_CTX_free(m_ctx);
            m_ctx = nullptr;
            return 1;
        }
        // A literal address must match an IP entry of the certificate, a name is checked as a host
        // name. Only a name is sent as SNI, which does not permit literal addresses.
        if (isIPv4Literal(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str());
        } else {
            SSL_set1_host(m_ssl, host.c_str());
            SSL_set_tlsext_host_name(m_ssl, host.c_str());
        }
        SSL_set_fd(m_ssl, m_fd);
        SSL_set_connect_state(m_ssl);

        int result;
        {
            SigpipeGuard guard;
            result = SSL_connect(m_ssl);
        }
        if (result > 0) break;

        // SSL_get_error reads the session, so it has to run before the release below.
        logHandshakeError(SSL_get_error(m_ssl, result));
        releaseConnection(m_ssl, m_ctx);
        // Three attempts in all, with a one-second pause after the first and the second.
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

int LinuxSSLSocket::send(char const* text) const
{
    formatted_log_t(FUNCTION_ENTRY, "send");
    if (m_ssl == nullptr) {
        formatted_log_t(CRITICAL, "error sending data to server or TIMED OUT");
        return 1;
    }
    const std::size_t length = text ? std::strlen(text) : 0;
    std::size_t sent = 0;
    // Counts over the whole call and is not reset by progress: the first failure costs a
    // one-second pause, the second gives up. A null or empty text never enters the loop and
    // returns 0.
    int failures = 0;
    SigpipeGuard guard;
    while (sent < length) {
        const int n = SSL_write(m_ssl, text + sent, static_cast<int>(length - sent));
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (++failures >= 2) {
            formatted_log_t(CRITICAL, "error sending data to server or TIMED OUT");
            return 1;
        }
        sleep(1);
    }
    return 0;
}

int LinuxSSLSocket::recv(char* buffer) const
{
    formatted_log_t(FUNCTION_ENTRY, "recv");
    // The caller's buffer must hold RECV_BUFFER_SIZE bytes. Clearing it first leaves an empty
    // string when there is no session.
    std::memset(buffer, 0, Socket::RECV_BUFFER_SIZE);
    if (m_ssl == nullptr) {
        formatted_log_t(CRITICAL, "error receiving data from server ");
        return 1;
    }
    std::string reply;
    int emptyReads = 0;
    for (;;) {
        const int n = SSL_read(m_ssl, buffer, Socket::RECV_BUFFER_SIZE - 1);
        if (n > 0) {
            buffer[n] = '\0';
            reply.append(buffer, static_cast<std::size_t>(n));
            const std::size_t size = reply.size();
            // Tested on the gathered reply and not on the last chunk, so a CR ending one read and
            // an LF starting the next still complete it.
            if (size >= 2 && reply[size - 2] == '\r' && reply[size - 1] == '\n') return 0;
            continue;
        }
        buffer[0] = '\0';
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_ZERO_RETURN) {
            // SSL_ERROR_ZERO_RETURN means the peer has ended its side of the TLS session; the
            // fourth such result gives up.
            if (++emptyReads > 3) {
                formatted_log_t(CRITICAL, "error receiving data to server or TIMED OUT");
                return 1;
            }
            continue;
        }
        formatted_log_t(CRITICAL, "error receiving data from server ");
        return 1;
    }
}

int LinuxSSLSocket::send_noSSL(char const* text) const { return socketio::sendAll(m_fd, text, "send_noSSL"); }

int LinuxSSLSocket::recv_noSSL(char* buffer) const
{
    std::string reply;
    return socketio::recvLine(m_fd, buffer, "recv_noSSL", reply);
}

}  // namespace utils
