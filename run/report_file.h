#pragma once

#include <QByteArray>
#include <QString>

namespace nt {

// The report file. Each append() is one record group: open for appending (creating
// the file), write, close. Line breaks become CR LF and the text is written in the
// system code page; a character the code page cannot hold is written as <U+XXXX>.
class ReportFile {
public:
    explicit ReportFile(QString path);

    // False when the group could not be written whole; the run goes on regardless.
    bool append(const QString &group);

    bool anyFailed() const { return m_failed; }
    QString lastError() const { return m_lastError; }
    const QString &path() const { return m_path; }

    // From now on each group given to append() is also kept here as given, written or
    // not: the run's own records, whatever the file held before or its code page holds.
    void keepGroups() { m_keep = true; }
    const QString &keptGroups() const { return m_kept; }

    // The whole file as raw bytes; false when it cannot be read.
    static bool readAll(const QString &path, QByteArray *bytes, QString *error);

private:
    QString m_path;
    bool m_failed = false;
    QString m_lastError;
    bool m_keep = false;
    QString m_kept;
};

// The text as it is written to the report (CR LF line ends, system code page).
QByteArray encodeForReport(const QString &text);

// The same in a named ASCII-based code page ("ISO-8859-1", "windows-1250", ...), so
// tests can reach the escapes on a system whose code page holds everything.
QByteArray encodeForReport(const QString &text, const char *codePage);

} // namespace nt
