// The line-oriented client sockets against loopback peers of the test's
// own: a plain TCP peer, and a TLS 1.2 peer whose certificate comes from a
// certificate authority made for the test.

#include "libsysbase/SSLSocket.h"
#include "libsysbase/Socket.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not follow changes of the system time, so the time bounds below hold even
// if the clock is set during a run.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The peer's side of a connection: plain reads and writes, or TLS ones.
struct Channel {
    // Both callables may borrow the connection of whoever filled them in, so a Channel is to be
    // used only during the conversation it was handed to.
    std::function<std::string()> readLine;
    std::function<void(const std::string&)> write;
};

// Listens on a free loopback port and serves one connection on a thread of
// its own with the given conversation.
class LoopbackPeer {
public:
    using Conversation = std::function<void(int fd)>;

    // The socket is already listening when the constructor returns, so a client may connect at
    // once: the kernel queues the connection until the thread reaches accept.
    explicit LoopbackPeer(Conversation conversation, const char* address = "127.0.0.1")
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        // The port stays zero, which makes bind pick a free one. getsockname then reads the chosen
        // number back for port().
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        inet_pton(AF_INET, address, &bound.sin_addr);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 || ::listen(m_listen, 4) != 0)
            throw std::runtime_error("cannot listen on loopback");
        socklen_t length = sizeof(bound);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&bound), &length);
        m_port = ntohs(bound.sin_port);
        // Started last, once m_listen and m_port are set. The conversation is copied because the
        // parameter is gone when the thread runs. Only one connection is accepted; further ones
        // wait unserved in the listen queue.
        m_thread = std::thread([this, conversation] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            conversation(fd);
            ::close(fd);
        });
    }

    // Shutting the listener down wakes a thread still blocked in accept, and the join then waits
    // for the conversation to finish. A conversation therefore has to end before, or because of,
    // what the case does ahead of this point.
    ~LoopbackPeer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        if (m_thread.joinable()) m_thread.join();
    }

    int port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Reads byte by byte so that nothing after the line end is taken from the stream. The result keeps
// its CRLF; if the client closes first, it is whatever came before that.
std::string readPlainLine(int fd)
{
    std::string line;
    char c;
    while (::recv(fd, &c, 1, 0) == 1) {
        line.push_back(c);
        // The size test comes first because size() - 2 would wrap around on a shorter line.
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) break;
    }
    return line;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it SIGPIPE would
// end the whole test process.
void writePlain(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// A port on which nothing listens.
int closedPort()
{
    // Binding to port zero yields a free number, and closing the socket without a listen leaves
    // that number refusing connections.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The timeout is set through a static call and is not tied to one socket. It is cut to one second
// to keep the silent-peer cases short, and set back to the default afterwards.
class ClientSocketTest : public ::testing::Test {
protected:
    void SetUp() override { utils::Socket::set_io_timeout(1); }
    void TearDown() override { utils::Socket::set_io_timeout(utils::Socket::DEFAULT_IO_TIMEOUT_SECONDS); }
};

TEST_F(ClientSocketTest, ExchangesLinesWithAPlainPeer)
{
    // Written on the peer's thread, and stored before the peer sends 250 ok, so it is complete
    // once the client has that reply. It is declared ahead of the peer so that it outlives the
    // peer's thread.
    std::string received;
    LoopbackPeer peer([&](int fd) {
        writePlain(fd, "220 ready\r\n");
        received = readPlainLine(fd);
        writePlain(fd, "250 ok\r\n");
        // Waiting for QUIT keeps the connection open. Without it the peer would close right after
        // its reply, and the client's last send could meet a closed connection.
        readPlainLine(fd);
    });
    utils::Socket* socket = utils::Socket::get_instance();
    ASSERT_EQ(0, socket->connect("127.0.0.1", peer.port()));
    // recv is given no length, so the caller has to bring a buffer of at least RECV_BUFFER_SIZE
    // bytes.
    char buffer[utils::Socket::RECV_BUFFER_SIZE];
    EXPECT_EQ(0, socket->recv(buffer));
    EXPECT_STREQ("220 ready\r\n", buffer);
    EXPECT_EQ(0, socket->send("EHLO client\r\n"));
    EXPECT_EQ(0, socket->recv(buffer));
    EXPECT_STREQ("250 ok\r\n", buffer);
    EXPECT_EQ(0, socket->send("QUIT\r\n"));
    EXPECT_EQ(0, socket->close());
    // The first close returns 0 and the second 1, so a repeated close is reported and does no harm
    // to the case.
    EXPECT_EQ(1, socket->close()) << "a second close finds the socket closed";
    EXPECT_EQ("EHLO client\r\n", received);
}

TEST_F(ClientSocketTest, AReplyInTwoChunksIsReadWholeAndTheBufferHoldsTheLastChunk)
{
    LoopbackPeer peer([&](int fd) {
        writePlain(fd, "250-first part ");
        // Without the pause TCP could deliver both writes as one chunk. At 200 ms it stays well
        // inside the one-second timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writePlain(fd, "second part\r\n");
        readPlainLine(fd);
    });
    utils::Socket* socket = utils::Socket::get_instance();
    ASSERT_EQ(0, socket->connect("127.0.0.1", peer.port()));
    char buffer[utils::Socket::RECV_BUFFER_SIZE];
    EXPECT_EQ(0, socket->recv(buffer));
    // The first chunk has no line end, so recv reads on and overwrites it. A caller sees the end
    // of the reply here, not the whole of it.
    EXPECT_STREQ("second part\r\n", buffer);
    socket->send("QUIT\r\n");
    socket->close();
}

TEST_F(ClientSocketTest, ALongReplyIsReadChunkByChunkWithinTheBuffer)
{
    // 3002 bytes need at least three chunks. If each fills 1023 bytes and leaves room for the NUL,
    // the last one holds 3002 - 2046 = 956 bytes.
    const std::string line = std::string(3000, 'x') + "\r\n";
    LoopbackPeer peer([&](int fd) {
        writePlain(fd, line);
        readPlainLine(fd);
    });
    utils::Socket* socket = utils::Socket::get_instance();
    ASSERT_EQ(0, socket->connect("127.0.0.1", peer.port()));
    // The 16 spare bytes lie behind the part recv may use. Filled with a letter that the reply
    // does not contain, they show an overrun.
    char buffer[utils::Socket::RECV_BUFFER_SIZE + 16];
    std::memset(buffer, 'G', sizeof(buffer));
    EXPECT_EQ(0, socket->recv(buffer));
    const void* nul = std::memchr(buffer, '\0', utils::Socket::RECV_BUFFER_SIZE);
    // Has to stop the case on failure, because the string built from the buffer below reads up to
    // the first NUL.
    ASSERT_NE(nullptr, nul) << "the chunk is terminated inside the first 1024 bytes";
    EXPECT_EQ('G', buffer[utils::Socket::RECV_BUFFER_SIZE]) << "nothing written past the buffer";
    const std::string last(buffer);
    // Where the chunks are split is up to the network, so the text is compared with a tail of the
    // line of the same length.
    EXPECT_EQ(line.substr(line.size() - last.size()), last);
    socket->send("QUIT\r\n");
    socket->close();
}

TEST_F(ClientSocketTest, APeerThatStopsAnsweringIsAFailureWithinTheTimeout)
{
    // Keeps the peer holding the connection open without a reply, so that the client meets silence
    // and not a close. Atomic, because two threads use it.
    std::atomic<bool> release{false};
    LoopbackPeer peer([&](int fd) {
        readPlainLine(fd);
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    utils::Socket* socket = utils::Socket::get_instance();
    ASSERT_EQ(0, socket->connect("127.0.0.1", peer.port()));
    ASSERT_EQ(0, socket->send("EHLO client\r\n"));
    char buffer[utils::Socket::RECV_BUFFER_SIZE];
    const Clock::time_point start = Clock::now();
    EXPECT_NE(0, socket->recv(buffer));
    // The timeout is one second; the wider bound leaves room for a slow machine.
    EXPECT_LT(secondsSince(start), 3.0);
    EXPECT_STREQ("", buffer);
    // Has to be set before the peer goes out of scope, since its destructor joins a thread that
    // loops until then.
    release = true;
    socket->close();
}

TEST_F(ClientSocketTest, APeerThatClosesWithoutAReplyIsAFailure)
{
    // The descriptor is closed as soon as the conversation returns, so the client gets some text
    // and then the end of the stream, with no CRLF in between.
    LoopbackPeer peer([&](int fd) { writePlain(fd, "250 no line end"); });
    utils::Socket* socket = utils::Socket::get_instance();
    ASSERT_EQ(0, socket->connect("127.0.0.1", peer.port()));
    char buffer[utils::Socket::RECV_BUFFER_SIZE];
    EXPECT_NE(0, socket->recv(buffer));
    // The first send may still be queued; once the peer has reset the
    // connection a send fails instead of ending the process with SIGPIPE.
    socket->send("QUIT\r\n");
    // Gives the peer's reset time to arrive, so that the next send finds the connection broken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, socket->send("QUIT\r\n"));
    socket->close();
}

TEST_F(ClientSocketTest, ARefusingPeerFailsAfterThreeAttempts)
{
    utils::Socket* socket = utils::Socket::get_instance();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(-1, socket->connect("127.0.0.1", closedPort()));
    const double elapsed = secondsSince(start);
    // Refused attempts take almost no time, so the two pauses make up nearly all of it. The bound
    // lies a little under two seconds to allow for timer rounding.
    EXPECT_GE(elapsed, 1.9) << "two pauses of one second between the three attempts";
    EXPECT_LT(elapsed, 4.0);
    // The descriptor stays open after a failed connect; the next instance
    // closes it before opening its own.
    utils::Socket* again = utils::Socket::get_instance();
    // A new instance has an open descriptor before any connect, so its first close returns 0 and
    // the second returns 1.
    EXPECT_EQ(0, again->close());
    EXPECT_EQ(1, again->close());
}

// ---------------------------------------------------------------------------
// TLS

// The test executable is not linked with OpenSSL itself; the TLS peer
// reaches the library that the client already loaded.
class OpenSSLServerApi {
public:
    // The functions are looked up when the first TLS peer asks for them. If one is missing the
    // constructor throws, and the next call tries again.
    static OpenSSLServerApi& get()
    {
        static OpenSSLServerApi api;
        return api;
    }

// decltype only reads the type from the OpenSSL header and does not refer to the function, so
// nothing has to be linked. The :: is needed because the member has the same name.
#define ZALTRA_SSL_FN(name) decltype(&::name) name = reinterpret_cast<decltype(&::name)>(symbol(#name))
    ZALTRA_SSL_FN(TLS_server_method);
    ZALTRA_SSL_FN(SSL_CTX_new);
    ZALTRA_SSL_FN(SSL_CTX_free);
    // Setting the lowest and highest protocol version is a macro over this function in OpenSSL's
    // headers, so there is no symbol of that name to look up.
    ZALTRA_SSL_FN(SSL_CTX_ctrl);
    ZALTRA_SSL_FN(SSL_CTX_use_certificate_chain_file);
    ZALTRA_SSL_FN(SSL_CTX_use_PrivateKey_file);
    ZALTRA_SSL_FN(SSL_new);
    ZALTRA_SSL_FN(SSL_free);
    ZALTRA_SSL_FN(SSL_set_fd);
    ZALTRA_SSL_FN(SSL_accept);
    ZALTRA_SSL_FN(SSL_read);
    ZALTRA_SSL_FN(SSL_write);
    ZALTRA_SSL_FN(SSL_shutdown);
#undef ZALTRA_SSL_FN

private:
    static void* handle()
    {
        static void* h = dlopen("libssl.so.3", RTLD_NOW | RTLD_GLOBAL);
        return h;
    }
    static void* symbol(const char* name)
    {
        // The handle is tested first because dlsym with a null one would search the default scope
        // instead of failing.
        void* s = handle() ? dlsym(handle(), name) : nullptr;
        if (s == nullptr) throw std::runtime_error(std::string("missing OpenSSL symbol ") + name);
        return s;
    }
};

// A certificate authority and a server certificate for localhost and
// 127.0.0.1, made for this test run, plus a self-signed certificate that no
// authority vouches for.
class TestCertificates {
public:
    // The certificates are made once, on first use, and shared by the TLS cases. The static's
    // destructor removes the directory at exit.
    static TestCertificates& get()
    {
        static TestCertificates certificates;
        return certificates;
    }
    bool ok() const { return m_ok; }
    std::string dir;

    std::string caFile() const { return dir + "/ca.pem"; }
    std::string serverCert() const { return dir + "/server.pem"; }
    std::string serverKey() const { return dir + "/server.key"; }
    std::string strangerCert() const { return dir + "/stranger.pem"; }
    std::string strangerKey() const { return dir + "/stranger.key"; }

    ~TestCertificates()
    {
        // With an error code passed in, remove_all does not report a failure by throwing, which
        // would end the process if it left a destructor.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(dir, ignored);
    }

private:
    TestCertificates()
    {
        namespace fs = boost::filesystem;
        dir = (fs::temp_directory_path() / fs::unique_path("zaltra-tls-%%%%-%%%%")).string();
        fs::create_directories(dir);
        // -nodes leaves the keys unencrypted, so that neither openssl nor the peer asks for a
        // passphrase.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string quiet = " >/dev/null 2>&1";
        {
            // The inner block closes the stream, so the text is on disk before openssl reads it.
            std::ofstream ext(dir + "/server.ext");
            ext << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                << "basicConstraints=CA:FALSE\n"
                << "extendedKeyUsage=serverAuth\n";
        }
        // The order matters: the authority and the server's request have to exist before the third
        // command signs one with the other. The last certificate carries the same names as the
        // server's but signs itself.
        const std::string commands[] = {
            "openssl req -x509" + ec + " -keyout " + dir + "/ca.key -out " + caFile() +
                " -days 2 -subj /CN=Zaltra-Test-CA -addext basicConstraints=critical,CA:TRUE"
                " -addext keyUsage=critical,keyCertSign,cRLSign" +
                quiet,
            "openssl req" + ec + " -keyout " + serverKey() + " -out " + dir + "/server.csr -subj /CN=localhost" + quiet,
            "openssl x509 -req -in " + dir + "/server.csr -CA " + caFile() + " -CAkey " + dir +
                "/ca.key -CAcreateserial -days 2 -extfile " + dir + "/server.ext -out " + serverCert() + quiet,
            "openssl req -x509" + ec + " -keyout " + strangerKey() + " -out " + strangerCert() +
                " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1" + quiet,
        };
        m_ok = true;
        for (const std::string& command : commands) {
            // One failed command is enough to make ok() false, and the TLS cases then skip.
            if (std::system(command.c_str()) != 0) m_ok = false;
        }
    }
    bool m_ok = false;
};

// Serves one TLS 1.2 connection with the given certificate.
LoopbackPeer::Conversation tlsConversation(const std::string& cert, const std::string& key,
                                           std::function<void(Channel&)> talk)
{
    // Captured by value, because the lambda runs on the peer's thread after this function has
    // returned.
    return [cert, key, talk](int fd) {
        OpenSSLServerApi& api = OpenSSLServerApi::get();
        SSL_CTX* ctx = api.SSL_CTX_new(api.TLS_server_method());
        // Setting the same version as both minimum and maximum leaves TLS 1.2 as the only choice
        // in the handshake.
        api.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
        api.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, TLS1_2_VERSION, nullptr);
        api.SSL_CTX_use_certificate_chain_file(ctx, cert.c_str());
        api.SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM);
        SSL* ssl = api.SSL_new(ctx);
        api.SSL_set_fd(ssl, fd);
        // SSL_accept returns 1 only for a completed handshake. If the client turns the certificate
        // down, the talk is skipped and just the cleanup runs.
        if (api.SSL_accept(ssl) == 1) {
            Channel channel;
            channel.readLine = [&]() {
                std::string line;
                char c;
                while (api.SSL_read(ssl, &c, 1) == 1) {
                    line.push_back(c);
                    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) break;
                }
                return line;
            };
            channel.write = [&](const std::string& text) {
                api.SSL_write(ssl, text.data(), static_cast<int>(text.size()));
            };
            talk(channel);
            // Tells the client that the stream ends here. The descriptor itself is closed by
            // LoopbackPeer, as SSL_free leaves one given through SSL_set_fd open.
            api.SSL_shutdown(ssl);
        }
        api.SSL_free(ssl);
        api.SSL_CTX_free(ctx);
    };
}

class TlsSocketTest : public ClientSocketTest {
protected:
    void SetUp() override
    {
        ClientSocketTest::SetUp();
        TestCertificates& certs = TestCertificates::get();
        if (!certs.ok()) GTEST_SKIP() << "the openssl command could not make the test certificates";
        // The client trusts what OpenSSL's default locations hold; the test
        // points them at its own authority.
        const char* previous = std::getenv("SSL_CERT_FILE");
        // Kept apart from the text, so that a variable that was set but empty is not confused with
        // one that was not set.
        m_hadPrevious = previous != nullptr;
        // Copied, because the pointer from getenv may no longer be valid after the setenv below.
        if (previous) m_previous = previous;
        setenv("SSL_CERT_FILE", certs.caFile().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadPrevious)
            setenv("SSL_CERT_FILE", m_previous.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
        ClientSocketTest::TearDown();
    }

private:
    bool m_hadPrevious = false;
    std::string m_previous;
};

TEST_F(TlsSocketTest, ExchangesLinesWithAPeerCertifiedByATrustedAuthority)
{
    TestCertificates& certs = TestCertificates::get();
    // The two names cover both entries of the certificate, the DNS name and the IP address. Each
    // round has a peer of its own, joined before the next begins.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        std::string received;
        LoopbackPeer peer(tlsConversation(certs.serverCert(), certs.serverKey(), [&](Channel& c) {
            c.write("220 secure\r\n");
            received = c.readLine();
            c.write("250 ok\r\n");
            c.readLine();
        }));
        utils::SSLSocket* socket = utils::SSLSocket::get_ssl_instance();
        ASSERT_EQ(0, socket->connect(host, peer.port()));
        char buffer[utils::Socket::RECV_BUFFER_SIZE];
        EXPECT_EQ(0, socket->recv(buffer));
        EXPECT_STREQ("220 secure\r\n", buffer);
        EXPECT_EQ(0, socket->send("EHLO client\r\n"));
        EXPECT_EQ(0, socket->recv(buffer));
        EXPECT_STREQ("250 ok\r\n", buffer);
        EXPECT_EQ(0, socket->send("QUIT\r\n"));
        EXPECT_EQ(0, socket->close());
        EXPECT_EQ(1, socket->close());
        EXPECT_EQ("EHLO client\r\n", received);
    }
}

// The stranger's certificate names the right host and address, so the refusal can only come from
// the missing authority.
TEST_F(TlsSocketTest, APeerNoTrustedAuthorityVouchesForIsRefused)
{
    TestCertificates& certs = TestCertificates::get();
    LoopbackPeer peer(
        tlsConversation(certs.strangerCert(), certs.strangerKey(), [&](Channel& c) { c.write("220 impostor\r\n"); }));
    utils::SSLSocket* socket = utils::SSLSocket::get_ssl_instance();
    EXPECT_EQ(-1, socket->connect("127.0.0.1", peer.port()));
    char buffer[utils::Socket::RECV_BUFFER_SIZE];
    // After a refused handshake the socket must carry no data in either direction, so recv and
    // send have to fail as well.
    EXPECT_NE(0, socket->recv(buffer)) << "no connection, no reply";
    EXPECT_NE(0, socket->send("EHLO client\r\n"));
    socket->close();
}

TEST_F(TlsSocketTest, APeerWhoseCertificateNamesAnotherHostIsRefused)
{
    // The certificate names localhost and 127.0.0.1, not 127.0.0.2.
    TestCertificates& certs = TestCertificates::get();
    // The certificate does come from the trusted authority here, which leaves the host name as the
    // reason for refusal. On Linux the whole 127 network is loopback, so this address can be
    // bound.
    LoopbackPeer peer(tlsConversation(certs.serverCert(), certs.serverKey(), [&](Channel&) {}), "127.0.0.2");
    utils::SSLSocket* socket = utils::SSLSocket::get_ssl_instance();
    EXPECT_EQ(-1, socket->connect("127.0.0.2", peer.port()));
    socket->close();
}

TEST_F(TlsSocketTest, APeerThatStopsAnsweringIsAFailureWithinTheTimeout)
{
    TestCertificates& certs = TestCertificates::get();
    std::atomic<bool> release{false};
    // The peer falls silent after the handshake and the client's line, so it is the wait for a TLS
    // reply that has to time out.
    LoopbackPeer peer(tlsConversation(certs.serverCert(), certs.serverKey(), [&](Channel& c) {
        c.readLine();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }));
    utils::SSLSocket* socket = utils::SSLSocket::get_ssl_instance();
    ASSERT_EQ(0, socket->connect("localhost", peer.port()));
    ASSERT_EQ(0, socket->send("EHLO client\r\n"));
    char buffer[utils::Socket::RECV_BUFFER_SIZE];
    const Clock::time_point start = Clock::now();
    EXPECT_NE(0, socket->recv(buffer));
    EXPECT_LT(secondsSince(start), 3.0);
    release = true;
    socket->close();
}

TEST_F(TlsSocketTest, APeerSilentDuringTheHandshakeIsGivenUp)
{
    std::atomic<bool> release{false};
    // The connection is accepted but no TLS is spoken on it, so the client's hello gets no answer.
    // Later attempts stay in the listen queue and meet the same silence.
    LoopbackPeer peer([&](int) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    utils::SSLSocket* socket = utils::SSLSocket::get_ssl_instance();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(-1, socket->connect("127.0.0.1", peer.port()));
    // Three bounded attempts one second apart take about five seconds; the
    // bound only tells them from a handshake that waits for ever, with room
    // for a sanitized build on a busy machine, where each attempt's context
    // (the system's certificates read again) costs seconds of its own.
    EXPECT_LT(secondsSince(start), 30.0) << "three bounded attempts, one second apart";
    release = true;
    socket->close();
}

}  // namespace
