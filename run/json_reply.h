#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace nt {

// The decoded reply of the address-echo service. Member order is kept as received;
// integers wider than 64 bits keep their digits.
using JsonValue = nlohmann::ordered_json;

struct JsonParse {
    bool ok = false;
    QString error;  // why the body is not JSON
    JsonValue value;
};

JsonParse parseJsonReply(const QByteArray &body);

// The member's display text when present and truthy (not null, false, zero or
// empty); a string is shown without quotes.
std::optional<QString> usableMember(const JsonValue &object, const char *key);

// The report's text form of a decoded value: Python-like literals, then every comma
// turned into a line break.
QString renderLookup(const JsonValue &value);

} // namespace nt
