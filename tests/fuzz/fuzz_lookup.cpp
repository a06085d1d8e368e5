// The address-echo reply: any bytes as the HTTP body.

#include "fuzz_input.h"
#include "run/json_reply.h"

#include <QRegularExpression>

using namespace nt;

namespace {

// Deepest nesting of arrays and objects, counting brackets outside strings. Exact for
// any text the JSON grammar accepts, which is all it is used on.
int nestingDepth(const QByteArray &body)
{
    int depth = 0, deepest = 0;
    bool inString = false;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The body with every integer of more than 300 digits (outside strings) cut to its
// first 300. The library's own check refuses a number that a double cannot hold; on
// the cut body it judges the grammar alone, which is what the parse must follow,
// since an integer of any length keeps its digits.
QByteArray cutLongIntegers(const QByteArray &body)
{
    QByteArray cut;
    bool inString = false;
    for (qsizetype i = 0; i < body.size();) {
        const char c = body[i];
        if (inString || c == '"' || !(c == '-' || (c >= '0' && c <= '9'))) {
            if (inString && c == '\\' && i + 1 < body.size()) {
                cut += body.mid(i, 2);
                i += 2;
                continue;
            }
            if (c == '"')
                inString = !inString;
            cut += c;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < body.size() && QByteArrayView("0123456789+-.eE").contains(body[end]))
            ++end;
        const QByteArray token = body.mid(i, end - i);
        static const QRegularExpression longInteger(QStringLiteral("^-?[1-9][0-9]{300,}$"));
        if (longInteger.match(QLatin1String(token)).hasMatch())
            cut += token.left(token.startsWith('-') ? 301 : 300);
        else
            cut += token;
        i = end;
    }
    return cut;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const JsonParse parsed = parseJsonReply(body);

    // Strict JSON, bounded in depth. The library's own check takes a NUL byte for the
    // end of the input; JSON allows none outside a string, and none unescaped inside.
    const QByteArray cut = cutLongIntegers(body);
    const bool grammar = JsonValue::accept(cut.begin(), cut.end()) && !body.contains('\0');
    const bool expected = grammar && nestingDepth(body) <= kMaxJsonDepth;
    fuzz::check(parsed.ok == expected,
                parsed.ok ? "accepted a body that is not JSON" : "refused a JSON body",
                parsed.error);
    if (!parsed.ok) {
        fuzz::check(!parsed.error.isEmpty(), "a refusal says why");
        return 0;
    }

    // Both texts go into the report file as UTF-8: they must be whole characters.
    const QString rendering = renderLookup(parsed.value);
    fuzz::check(rendering.isValidUtf16(), "rendering holds a broken character", rendering);
    if (const auto ip = usableMember(parsed.value, "ip")) {
        fuzz::check(!ip->isEmpty(), "a usable member has text");
        fuzz::check(ip->isValidUtf16(), "address text holds a broken character", *ip);
    }
    return 0;
}
