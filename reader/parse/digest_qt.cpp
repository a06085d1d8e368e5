/*
 * Computes SHA-256 with Qt's QCryptographicHash: add() feeds it piece by piece, and hex() finishes
 * it and returns the digest.
 */
#include "reader/parse/digest.h"

#include <QCryptographicHash>

namespace nt::reader {

struct Sha256::State {
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

Sha256::Sha256() : d(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView bytes)
{
    d->hash.addData(bytes);
}

QByteArray Sha256::hex()
{
    return d->hash.result().toHex();
}

} // namespace nt::reader
