#pragma once

#include "reader/serve/connection_gate.h"

#include <QString>

#include <httplib.h>

#include <openssl/ssl.h>

namespace nt::reader::serve {

// cpp-httplib's server, each connection first let in by a gate that counts them (from
// everyone, from one client), then read through a stream of this desk's that bounds what
// one request may cost: its head and body together at most kRequestBytes, its head (the
// request line and headers) within kHeadSeconds, all of it within kRequestSeconds, each
// wait at most the read timeout. The library reads a header line whole before it
// measures it, and any number of them: without these bounds one client could fill the
// memory, or hold a thread for as long as it trickles bytes. HTTPS is OpenSSL's, through
// the same stream. The parsing stays the library's.
class GuardedServer : public httplib::Server {
public:
    static constexpr size_t kRequestBytes = (1 << 20) + (64 << 10); // a 1 MB body and its head
    static constexpr int kHeadSeconds = 10;                         // also the TLS handshake's
    static constexpr int kRequestSeconds = 30; // from its first byte to its body's last

    explicit GuardedServer(ConnectionGate::Limits limits) : m_gate(limits) {}
    ~GuardedServer() override;

    ConnectionGate &gate() { return m_gate; }

    // In place of listen_after_bind(): accepts connections on the bound socket until
    // halt(), each past the gate handed to a thread of the task queue, one too many closed
    // before any thread takes it. False when accepting failed.
    bool serve();
    // Ends serve(), from any thread; the open connections end at their next wait.
    void halt();

    // HTTPS with a PEM certificate (chain) and key; false after saying why in *error.
    bool useTls(const QString &certFile, const QString &keyFile, QString *error);

private:
    // Where the library's own loop (listen_after_bind) would hand a connection: through
    // the gate and the same stream, should it be used.
    bool process_and_close_socket(socket_t sock) override;
    bool connection(socket_t sock);

    ConnectionGate m_gate;
    SSL_CTX *m_tls = nullptr;
};

} // namespace nt::reader::serve
