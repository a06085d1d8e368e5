#pragma once

#include <QByteArray>
#include <QString>

namespace nt::reader::secrets {

// The desk's secrets from libsodium: random values, password strings and the hashes a
// store keeps in their stead. False or empty when libsodium cannot start.
bool ready();

// 32 random bytes as 64 hex digits: a session's cookie, a CSRF token, an API token.
QString randomValue();

// What the store keeps of a random value: its SHA-256 in hex.
QString storedHash(const QString &value);

// A password's Argon2id string (libsodium's crypto_pwhash_str, its salt within); empty
// when it could not be made.
QString passwordHash(const QString &password);
// Whether the password is the one of the string. An empty hash is checked against a
// string of the same cost, so that an unknown account takes as long as a known one.
bool passwordMatches(const QString &hash, const QString &password);

// The two texts are the same, compared in a time that does not tell where they differ.
bool sameSecret(const QString &a, const QString &b);

} // namespace nt::reader::secrets
