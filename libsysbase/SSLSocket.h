#pragma once
// TLS 1.2 client with the same line protocol as utils::Socket. The peer's
// certificate chain is checked against the trusted certificates of the
// system (OpenSSL's default locations, which SSL_CERT_FILE and SSL_CERT_DIR
// may redirect) and must name the host that was asked for.

#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace utils {

class SSLSocket {
public:
    static SSLSocket* get_ssl_instance();

    virtual int open() = 0;
    virtual int connect(std::string host, int port) const = 0;
    virtual int send(char const* text) const = 0;
    virtual int recv(char* buffer) const = 0;
    virtual int close() = 0;
};

class LinuxSSLSocket : public SSLSocket {
public:
    static LinuxSSLSocket* get_instance();

    int open() override;
    int connect(std::string host, int port) const override;
    int send(char const* text) const override;
    // 0 when a complete reply (ending with CR LF) was read, 1 otherwise.
    int recv(char* buffer) const override;
    int close() override;

    // The plain socket's send and recv on the same descriptor, bypassing TLS.
    int send_noSSL(char const* text) const;
    int recv_noSSL(char* buffer) const;

private:
    LinuxSSLSocket();

    int m_open;
    int m_fd;

    // The connection of the current exchange; null while there is none.
    static ssl_st* m_ssl;
    static ssl_ctx_st* m_ctx;
};

}  // namespace utils
