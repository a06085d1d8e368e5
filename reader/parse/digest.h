#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace nt::reader {

// SHA-256 fed in pieces: a run's key is the hash of its text, and a hundred thousand
// runs make gigabytes of it. On Linux OpenSSL's, which uses the processor's SHA
// instructions where there are some; on Windows Qt's.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(QByteArrayView bytes);
    // The digest in lower-case hex; the hash is spent after it.
    QByteArray hex();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace nt::reader
