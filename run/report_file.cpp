#include "run/report_file.h"

#include <QFile>
#include <QStringEncoder>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace nt {

namespace {

// Encodes a whole text; nullopt when some character has no place in the code page.
using Encode = std::function<std::optional<QByteArray>(QStringView)>;

std::optional<QByteArray> encodeWithQt(QStringEncoder encoder, QStringView text)
{
    QByteArray bytes = encoder.encode(text);
    if (!encoder.isValid() || encoder.hasError())
        return std::nullopt;
    return bytes;
}

#ifdef _WIN32
// Qt's encoder for the ANSI code page never reports an unmappable character: Windows
// silently writes "?" or a look-alike ("c" for "č"). Ask Windows directly, with
// look-alikes forbidden, whether the default character had to be used.
std::optional<QByteArray> encodeWithAnsiCodePage(QStringView text)
{
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8)
        return encodeWithQt(QStringEncoder(QStringEncoder::Utf8), text);
    if (text.isEmpty())
        return QByteArray();
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    const int wideLength = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    const int needed = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, wideLength,
                                           nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0) // a code page that refuses these flags: Qt's conversion is all there is
        return encodeWithQt(QStringEncoder(QStringEncoder::System), text);
    if (usedDefault)
        return std::nullopt;
    QByteArray bytes(needed, Qt::Uninitialized);
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, wideLength, bytes.data(), needed,
                        nullptr, &usedDefault);
    if (usedDefault)
        return std::nullopt;
    return bytes;
}
#endif

QByteArray escape(char32_t codePoint)
{
    return QStringLiteral("<U+%1>")
        .arg(static_cast<uint>(codePoint), 4, 16, QLatin1Char('0'))
        .toUpper()
        .toLatin1();
}

bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// Characters the code page cannot hold become "<U+XXXX>"; everything else is kept.
// Lone surrogates are found here rather than left to the encoder: some encoders hold a
// trailing high surrogate back, waiting for more text, and would drop it silently.
QByteArray encodeText(const QString &text, const Encode &encode)
{
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QStringView view(crlf);

    if (!hasLoneSurrogate(view)) {
        if (std::optional<QByteArray> whole = encode(view))
            return *std::move(whole);
    }

    QByteArray out;
    out.reserve(crlf.size());
    for (qsizetype i = 0; i < view.size();) {
        char32_t codePoint = view[i].unicode();
        qsizetype length = 1;
        if (view[i].isHighSurrogate() && i + 1 < view.size() && view[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(view[i], view[i + 1]);
            length = 2;
        }
        if (codePoint < 0x80) {
            out += static_cast<char>(codePoint); // the report's code pages are ASCII-based
        } else if (QChar::isSurrogate(codePoint)) {
            out += escape(codePoint);
        } else if (std::optional<QByteArray> piece = encode(view.mid(i, length))) {
            out += *piece;
        } else {
            out += escape(codePoint);
        }
        i += length;
    }
    return out;
}

} // namespace

QByteArray encodeForReport(const QString &text)
{
#ifdef _WIN32
    return encodeText(text, encodeWithAnsiCodePage);
#else
    return encodeText(text, [](QStringView s) {
        return encodeWithQt(QStringEncoder(QStringEncoder::System), s);
    });
#endif
}

QByteArray encodeForReport(const QString &text, const char *codePage)
{
    return encodeText(
        text, [codePage](QStringView s) { return encodeWithQt(QStringEncoder(codePage), s); });
}

ReportFile::ReportFile(QString path) : m_path(std::move(path)) {}

bool ReportFile::append(const QString &group)
{
    const auto fail = [this](const QString &what) {
        m_failed = true;
        m_lastError = what;
        return false;
    };
    try {
        if (m_keep)
            m_kept += group;
        const QByteArray bytes = encodeForReport(group);
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return fail(
                QStringLiteral("cannot open %1 for appending: %2").arg(m_path, file.errorString()));
        if (file.write(bytes) != bytes.size()) {
            const QString reason = file.errorString();
            file.close();
            return fail(QStringLiteral("cannot write to %1: %2").arg(m_path, reason));
        }
        file.close();
        if (file.error() != QFileDevice::NoError)
            return fail(QStringLiteral("cannot close %1: %2").arg(m_path, file.errorString()));
        return true;
    } catch (const std::exception &e) {
        return fail(QStringLiteral("cannot append to %1: %2")
                        .arg(m_path, QString::fromLocal8Bit(e.what())));
    }
}

bool ReportFile::readAll(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1 for reading: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (bytes)
        *bytes = std::move(data);
    return true;
}

} // namespace nt
