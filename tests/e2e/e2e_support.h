#pragma once

#include "support/stand_ins.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace nt::test {

// A running process below this one.
struct ChildProcess {
    qint64 pid;
    QString name;    // the program's name (comm)
    QString command; // the command line, arguments joined by blanks
};

// Every live process descended from this one, except those below (and including)
// the pids in `except`.
QList<ChildProcess> descendants(const QList<qint64> &except = {});

// The record groups of a report file, as tests/e2e/report_groups.py names them:
// {"runs": [{"groups": [{"kind": ..., "label": ...}, ...], "complete": bool}]} or
// {"error": ...}.
QByteArray reportGroupsJson(const QString &reportPath);

// The attachment TEST_OUTPUT.txt of a stored message, decoded; empty if none.
QByteArray attachmentOf(const QByteArray &message);

} // namespace nt::test
