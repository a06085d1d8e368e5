#pragma once

#include "support/stand_ins.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

namespace nt::test {

// Python's e-mail parser's view of a message (tests/delivery/parse_mail.py).
QJsonObject parseMail(const QByteArray &message);

// Collects what the process writes to standard error while it exists.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    QByteArray text(); // ends the capture

private:
    int m_saved = -1;
    QTemporaryDir m_dir;
    QByteArray m_text;
    bool m_done = false;
};

} // namespace nt::test
