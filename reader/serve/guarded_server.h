#pragma once

#include <QString>

#include <httplib.h>

#include <openssl/ssl.h>

namespace nt::reader::serve {

// cpp-httplib's server, each connection read through a stream of this desk's that bounds
// what one request may cost: its head and body together at most kRequestBytes, all of it
// within kRequestSeconds, each wait at most the read timeout. The library reads a header
// line whole before it measures it, and any number of them: without these bounds one
// client could fill the memory, or hold a thread for as long as it trickles bytes.
// HTTPS is OpenSSL's, through the same stream. The parsing stays the library's.
class GuardedServer : public httplib::Server {
public:
    static constexpr size_t kRequestBytes = (1 << 20) + (64 << 10); // a 1 MB body and its head
    static constexpr int kRequestSeconds = 30;

    GuardedServer() = default;
    ~GuardedServer() override;

    // HTTPS with a PEM certificate (chain) and key; false after saying why in *error.
    bool useTls(const QString &certFile, const QString &keyFile, QString *error);

private:
    bool process_and_close_socket(socket_t sock) override;

    SSL_CTX *m_tls = nullptr;
};

} // namespace nt::reader::serve
