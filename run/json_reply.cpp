#include "run/json_reply.h"

#include "app/unicode/unicode_props.h"

#include <QList>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace nt {
namespace {

// Builds the tree from the parser's events. Written by hand rather than using the
// library's own builder for two reasons: integers wider than 64 bits arrive there as
// doubles and would lose digits, and the nesting depth has to be bounded.
class ReplyBuilder : public nlohmann::json_sax<JsonValue> {
public:
    // wide: the integers set aside before parsing, by their place among the numbers.
    explicit ReplyBuilder(const std::map<std::size_t, std::string> &wide) : m_wide(wide) {}

    JsonValue root;
    QString error;

    bool null() override { return scalar(JsonValue(nullptr)); }
    bool boolean(bool v) override { return scalar(JsonValue(v)); }
    bool number_integer(number_integer_t v) override { return number(JsonValue(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(JsonValue(v)); }
    bool number_float(number_float_t v, const string_t &text) override
    {
        // The parser hands on an integer that overflows 64 bits as a double; its text
        // has neither a point nor an exponent.
        if (text.find_first_of(".eE") == string_t::npos)
            return number(bigInteger(text));
        return number(JsonValue(v));
    }
    bool string(string_t &v) override { return scalar(JsonValue(std::move(v))); }
    bool binary(binary_t &v) override { return scalar(JsonValue(std::move(v))); }

    bool start_object(std::size_t) override { return open(JsonValue::object()); }
    bool key(string_t &k) override
    {
        // operator[] on an ordered object finds an existing key in place, so a repeated
        // key keeps its first position and takes the last value.
        m_member = &(*m_stack.back())[k];
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string &,
                     const nlohmann::detail::exception &e) override
    {
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (!what.empty() && what.front() == '[') {
            const auto end = what.find("] ");
            if (end != std::string::npos)
                what.erase(0, end + 2);
        }
        error = QString::fromUtf8(what);
        return false;
    }

private:
    static JsonValue bigInteger(const std::string &text)
    {
        return JsonValue::binary(std::vector<std::uint8_t>(text.begin(), text.end()),
                                 kBigIntegerSubtype);
    }
    bool number(JsonValue &&v)
    {
        const auto it = m_wide.find(m_numbers++);
        return scalar(it == m_wide.end() ? std::move(v) : bigInteger(it->second));
    }
    JsonValue *insert(JsonValue &&v)
    {
        if (m_stack.empty()) {
            root = std::move(v);
            return &root;
        }
        JsonValue &top = *m_stack.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        *m_member = std::move(v);
        return m_member;
    }
    bool scalar(JsonValue &&v)
    {
        insert(std::move(v));
        return true;
    }
    bool open(JsonValue &&container)
    {
        if (m_stack.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
            error = QStringLiteral("nesting deeper than %1 levels").arg(kMaxJsonDepth);
            return false;
        }
        m_stack.push_back(insert(std::move(container)));
        return true;
    }
    bool close()
    {
        m_stack.pop_back();
        return true;
    }

    // Only the innermost open container grows, so the pointers to the outer ones and
    // to the pending member stay valid.
    std::vector<JsonValue *> m_stack;
    JsonValue *m_member = nullptr;
    const std::map<std::size_t, std::string> &m_wide;
    std::size_t m_numbers = 0; // numbers seen so far
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An integer in JSON's own form that a double cannot hold (310 digits and more): the
// library's parser would stop at it with "number overflow".
bool isWideInteger(const std::string &token)
{
    const std::size_t first = token[0] == '-' ? 1 : 0;
    if (token.size() - first < 309 || token[first] == '0')
        return false;
    for (std::size_t i = first; i < token.size(); ++i)
        if (!isDigit(token[i]))
            return false;
    // From 310 digits on it is at least 1e309; at 309 the double's own rounding decides.
    return token.size() - first > 309 || std::isinf(std::strtod(token.c_str(), nullptr));
}

// Takes every wide integer out of the body, in one pass over it: each stands in the
// text as "0" padded with blanks to its own length (so that the positions in an
// error message stay true), and its digits go into wide under its place among all
// the numbers of the body. Outside strings, every number begins with "-" or a digit
// and runs on over digits, signs, points and exponent letters.
QByteArray setAsideWideIntegers(const QByteArray &body, std::map<std::size_t, std::string> &wide)
{
    QByteArray text = body;
    std::size_t numbers = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            ++i;
        } else if (c == '-' || isDigit(c)) {
            qsizetype end = i;
            while (end < text.size() &&
                   (isDigit(text[end]) || text[end] == '-' || text[end] == '+' ||
                    text[end] == '.' || text[end] == 'e' || text[end] == 'E'))
                ++end;
            std::string token(text.constData() + i, std::size_t(end - i));
            if (isWideInteger(token)) {
                wide.emplace(numbers, std::move(token));
                text[i] = '0';
                for (qsizetype k = i + 1; k < end; ++k)
                    text[k] = ' ';
            }
            ++numbers;
            i = end;
        } else {
            ++i;
        }
    }
    return text;
}

// The library has checked the UTF-8 already. QString::fromUtf8 would drop a leading
// U+FEFF as a byte order mark; in a value it is a character like any other.
QString fromUtf8Whole(const std::string &utf8)
{
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

void appendHex(QString &out, char32_t c, int width)
{
    out += QString::number(static_cast<uint>(c), 16).rightJustified(width, QLatin1Char('0'));
}

bool printable(char32_t c)
{
    return c == U' ' || unicode::isPrintable(c);
}

void appendString(QString &out, const std::string &utf8)
{
    const QList<uint> chars = fromUtf8Whole(utf8).toUcs4();
    const bool single = chars.contains(uint('\''));
    const bool dbl = chars.contains(uint('"'));
    const QChar quote = (single && !dbl) ? QLatin1Char('"') : QLatin1Char('\'');
    out += quote;
    for (const uint u : chars) {
        const auto c = static_cast<char32_t>(u);
        if (c == quote.unicode() || c == U'\\') {
            out += QLatin1Char('\\');
            out += QChar(static_cast<char16_t>(c));
        } else if (c == U'\t') {
            out += QLatin1String("\\t");
        } else if (c == U'\n') {
            out += QLatin1String("\\n");
        } else if (c == U'\r') {
            out += QLatin1String("\\r");
        } else if (printable(c)) {
            const char32_t one[1] = {c};
            out += QString::fromUcs4(one, 1);
        } else if (c <= 0xff) {
            out += QLatin1String("\\x");
            appendHex(out, c, 2);
        } else if (c <= 0xffff) {
            out += QLatin1String("\\u");
            appendHex(out, c, 4);
        } else {
            out += QLatin1String("\\U");
            appendHex(out, c, 8);
        }
    }
    out += quote;
}

// Shortest text that reads back as the same double, with at least one digit after the
// point, or in exponent form when the decimal exponent is below -4 or at least 16.
void appendFloat(QString &out, double v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string sci(buf, res.ptr); // "-1.2345e+17", "5e-324", "-0e+00"
    const auto ePos = sci.find('e');
    const int exponent = std::stoi(sci.substr(ePos + 1));
    if (exponent < -4 || exponent >= 16) {
        out += QLatin1String(sci.c_str());
        return;
    }
    const bool negative = sci.front() == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    std::string text = negative ? "-" : "";
    if (exponent < 0) {
        text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            text += digits + std::string(whole - digits.size(), '0') + ".0";
        } else {
            text += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    }
    out += QLatin1String(text.c_str());
}

void appendRepr(QString &out, const JsonValue &v)
{
    switch (v.type()) {
    case JsonValue::value_t::null:
        out += QLatin1String("None");
        break;
    case JsonValue::value_t::boolean:
        out += v.get<bool>() ? QLatin1String("True") : QLatin1String("False");
        break;
    case JsonValue::value_t::number_integer:
        out += QString::number(v.get<std::int64_t>());
        break;
    case JsonValue::value_t::number_unsigned:
        out += QString::number(v.get<std::uint64_t>());
        break;
    case JsonValue::value_t::number_float:
        appendFloat(out, v.get<double>());
        break;
    case JsonValue::value_t::binary: {
        // Only wide integers are held as binary values: their decimal text.
        const auto &bytes = v.get_binary();
        out += QString::fromLatin1(reinterpret_cast<const char *>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
        break;
    }
    case JsonValue::value_t::string:
        appendString(out, v.get_ref<const std::string &>());
        break;
    case JsonValue::value_t::array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const auto &e : v) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            appendRepr(out, e);
        }
        out += QLatin1Char(']');
        break;
    }
    case JsonValue::value_t::object: {
        out += QLatin1Char('{');
        bool first = true;
        for (const auto &[key, value] : v.items()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            appendString(out, key);
            out += QLatin1String(": ");
            appendRepr(out, value);
        }
        out += QLatin1Char('}');
        break;
    }
    case JsonValue::value_t::discarded:
        break;
    }
}

bool truthy(const JsonValue &v)
{
    switch (v.type()) {
    case JsonValue::value_t::null:
    case JsonValue::value_t::discarded:
        return false;
    case JsonValue::value_t::boolean:
        return v.get<bool>();
    case JsonValue::value_t::number_integer:
        return v.get<std::int64_t>() != 0;
    case JsonValue::value_t::number_unsigned:
        return v.get<std::uint64_t>() != 0;
    case JsonValue::value_t::number_float:
        return v.get<double>() != 0.0;
    case JsonValue::value_t::binary:
        return !v.get_binary().empty();
    case JsonValue::value_t::string:
        return !v.get_ref<const std::string &>().empty();
    case JsonValue::value_t::array:
    case JsonValue::value_t::object:
        return !v.empty();
    }
    return false;
}

} // namespace

JsonParse parseJsonReply(const QByteArray &body)
{
    std::map<std::size_t, std::string> wide;
    const QByteArray text = setAsideWideIntegers(body, wide);
    ReplyBuilder builder(wide);
    JsonParse result;
    const bool ok = JsonValue::sax_parse(text.constBegin(), text.constEnd(), &builder);
    if (!ok) {
        result.error =
            builder.error.isEmpty() ? QStringLiteral("not a JSON document") : builder.error;
        return result;
    }
    // The library takes a NUL byte for the end of the input, so a body with one after
    // its value would pass. A NUL within the value is refused by the parse itself.
    if (body.contains('\0')) {
        result.error = QStringLiteral("syntax error while parsing value - unexpected NUL byte; "
                                      "expected end of input");
        return result;
    }
    result.ok = true;
    result.value = std::move(builder.root);
    return result;
}

std::optional<QString> usableMember(const JsonValue &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !truthy(*it))
        return std::nullopt;
    if (it->is_string())
        return fromUtf8Whole(it->get_ref<const std::string &>());
    QString text;
    appendRepr(text, *it);
    return text;
}

QString renderLookup(const JsonValue &value)
{
    QString text;
    appendRepr(text, value);
    text.replace(QLatin1Char(','), QLatin1Char('\n'));
    return text;
}

} // namespace nt
