#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace nt {

// The decoded reply of the address-echo service. Member order is kept as received;
// integers wider than 64 bits keep their digits.
using JsonValue = nlohmann::ordered_json;

// An integer too wide for 64 bits is held as a binary value with this subtype whose
// bytes are the integer's decimal text as received ("-123456789012345678901234567890").
// parseJsonReply makes them; renderLookup and usableMember write the digits back.
inline constexpr std::uint8_t kBigIntegerSubtype = 0x4e;

// Objects and arrays nested deeper than this make a reply "not JSON".
inline constexpr int kMaxJsonDepth = 1000;

struct JsonParse {
    bool ok = false;
    QString error; // why the body is not JSON
    JsonValue value;
};

// Strict JSON: UTF-8 only, nothing after the value. A key that appears twice keeps its
// first place and its last value.
JsonParse parseJsonReply(const QByteArray &body);

// The member's display text when present and truthy (not null, false, zero or
// empty); a string is shown without quotes.
std::optional<QString> usableMember(const JsonValue &object, const char *key);

// The report's text form of a decoded value: Python-like literals, then every comma
// turned into a line break.
QString renderLookup(const JsonValue &value);

} // namespace nt
