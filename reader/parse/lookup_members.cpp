#include "reader/parse/lookup_members.h"

namespace nt::reader {

namespace {

// A value of the lookup rendering, written in the notation of the report: strings
// in single or double quotes with backslash escapes; anything else up to the next
// ", " or closing bracket at the same depth.
class ReprReader {
public:
    explicit ReprReader(QString text) : s(std::move(text)) {}
    QString s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
    bool eat(QStringView t)
    {
        if (QStringView(s).mid(i).startsWith(t)) {
            i += t.size();
            return true;
        }
        return false;
    }

    std::optional<QString> string()
    {
        if (atEnd() || (s[i] != u'\'' && s[i] != u'"'))
            return std::nullopt;
        const QChar quote = s[i++];
        QString out;
        while (!atEnd()) {
            const QChar c = s[i++];
            if (c == quote)
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const QChar e = s[i++];
            int hex = 0;
            switch (e.unicode()) {
            case 't':
                out += u'\t';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 'x':
                hex = 2;
                break;
            case 'u':
                hex = 4;
                break;
            case 'U':
                hex = 8;
                break;
            default:
                out += e;
                break;
            }
            if (hex) {
                bool ok = false;
                const uint cp = s.mid(i, hex).toUInt(&ok, 16);
                if (!ok || i + hex > s.size() || cp > 0x10FFFF)
                    return std::nullopt;
                out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1);
                i += hex;
            }
        }
        return std::nullopt;
    }

    // Any other value, nested brackets included, as written.
    std::optional<QString> other()
    {
        const qsizetype start = i;
        int depth = 0;
        while (!atEnd()) {
            const QChar c = s[i];
            if (c == u'\'' || c == u'"') {
                if (!string())
                    return std::nullopt;
                continue;
            }
            if (c == u'[' || c == u'{') {
                ++depth;
            } else if (c == u']' || c == u'}') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == u',' && depth == 0) {
                break;
            }
            ++i;
        }
        if (depth != 0 || i == start)
            return std::nullopt;
        return s.mid(start, i - start);
    }
};

} // namespace

QList<std::pair<QString, QString>> lookupMembers(const QString &rendering, bool *understood)
{
    // Every comma of the reply became a line break, and a line break inside a string
    // is written as "\n", so each raw line break stands for one comma.
    QString text = rendering;
    text.replace(u'\n', u',');
    ReprReader r(text);
    QList<std::pair<QString, QString>> members;
    *understood = false;
    if (!r.eat(u"{"))
        return members;
    if (r.eat(u"}")) {
        *understood = r.atEnd();
        return members;
    }
    while (true) {
        const std::optional<QString> key = r.string();
        if (!key || !r.eat(u": "))
            return members;
        std::optional<QString> value = r.string();
        if (!value)
            value = r.other();
        if (!value)
            return members;
        members.append({*key, *value});
        if (r.eat(u"}")) {
            *understood = r.atEnd();
            return members;
        }
        if (!r.eat(u", "))
            return members;
    }
}

} // namespace nt::reader
