#pragma once
// A certificate authority made when a test runs: its own key, a
// self-signed authority certificate written to a PEM file that clients may
// trust, and a server certificate it signed for 127.0.0.1 and "localhost",
// served through serverContext(), and on request one it signed for
// another host only. Nothing is read from or left on disk
// beyond the one PEM file in the folder the test gives.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace testsupport {

class TestCa {
public:
    TestCa(const std::string& folder, const std::string& name) : m_caFile(folder + "/" + name + "-ca.pem")
    {
        m_caKey = EVP_EC_gen("P-256");
        m_serverKey = EVP_EC_gen("P-256");
        if (m_caKey == nullptr || m_serverKey == nullptr) throw std::runtime_error("key generation failed");
        m_caCert = certificate(m_caKey, ("Zaltra test authority " + name).c_str(), nullptr, m_caKey, true);
        m_serverCert = certificate(m_serverKey, "localhost", m_caCert, m_caKey, false);

        FILE* out = std::fopen(m_caFile.c_str(), "w");
        if (out == nullptr) throw std::runtime_error("cannot write " + m_caFile);
        PEM_write_X509(out, m_caCert);
        std::fclose(out);

        m_context = presenting(m_serverCert);
    }
    ~TestCa()
    {
        SSL_CTX_free(m_elsewhereContext);
        X509_free(m_elsewhereCert);
        SSL_CTX_free(m_context);
        X509_free(m_serverCert);
        X509_free(m_caCert);
        EVP_PKEY_free(m_serverKey);
        EVP_PKEY_free(m_caKey);
        std::remove(m_caFile.c_str());
    }
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // The authority's certificate, for a client's trusted bundle.
    const std::string& caFile() const { return m_caFile; }
    // A server side that presents the certificate this authority signed.
    SSL_CTX* serverContext() const { return m_context; }
    // A server side that presents a certificate this authority signed for
    // "mail.elsewhere.test" alone: trusted, but not for the loopback host.
    SSL_CTX* elsewhereContext()
    {
        if (m_elsewhereContext != nullptr) return m_elsewhereContext;
        m_elsewhereCert = certificate(m_serverKey, "mail.elsewhere.test", m_caCert, m_caKey, false,
                                      "DNS:mail.elsewhere.test");
        m_elsewhereContext = presenting(m_elsewhereCert);
        return m_elsewhereContext;
    }

private:
    SSL_CTX* presenting(X509* cert) const
    {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr || SSL_CTX_use_certificate(context, cert) != 1 ||
            SSL_CTX_use_PrivateKey(context, m_serverKey) != 1) {
            SSL_CTX_free(context);
            throw std::runtime_error("server context set-up failed");
        }
        return context;
    }

    static void extend(X509* cert, X509V3_CTX& context, int nid, const char* value)
    {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (extension == nullptr) throw std::runtime_error("bad certificate extension");
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }

    X509* certificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority,
                      const char* names = "DNS:localhost,IP:127.0.0.1")
    {
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), ++m_serial);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* subject = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : subject);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
        extend(cert, context, NID_subject_key_identifier, "hash");
        extend(cert, context, NID_authority_key_identifier, "keyid:always");
        if (authority) {
            extend(cert, context, NID_basic_constraints, "critical,CA:TRUE");
            extend(cert, context, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            extend(cert, context, NID_basic_constraints, "critical,CA:FALSE");
            extend(cert, context, NID_key_usage, "critical,digitalSignature");
            extend(cert, context, NID_ext_key_usage, "serverAuth");
            extend(cert, context, NID_subject_alt_name, names);
        }
        if (X509_sign(cert, issuerKey, EVP_sha256()) == 0) throw std::runtime_error("signing failed");
        return cert;
    }

    std::string m_caFile;
    long m_serial = 0;
    EVP_PKEY* m_caKey = nullptr;
    EVP_PKEY* m_serverKey = nullptr;
    X509* m_caCert = nullptr;
    X509* m_serverCert = nullptr;
    SSL_CTX* m_context = nullptr;
    X509* m_elsewhereCert = nullptr;
    SSL_CTX* m_elsewhereContext = nullptr;
};

}  // namespace testsupport
