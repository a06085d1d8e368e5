#pragma once

#include "reader/judge/verdicts.h"
#include "reader/parse/report_reader.h"
#include "reader/text/encoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace nt::reader::cli {

// The command line as read.
struct Args {
    QString command; // "", "ingest", "hops", "fetch", "fleet"
    QStringList paths;
    QString db, html, since;
    QString loginFile, loginEnv, caBundle, moveTo, saveTo;
    bool json = false, csv = false;
    Encoding encoding = Encoding::Utf8;
    VerdictOptions verdicts;
};

// Bytes to standard output as they are; a line of text to standard error.
void out(const QByteArray &bytes);
void err(const QString &text);
void printMessage(const Message &m);
// A usage fault: said, with the hint to --help; returns exit status 2.
int usage(const QString &why);
// Writes a whole file at once (never half of one); false after saying why.
bool writeFile(const QString &path, const QByteArray &bytes);
// Whether standard error is a terminal (a person watching).
bool errIsTerminal();

int fetchCommand(const Args &a);

} // namespace nt::reader::cli
