#include "reader/fetch/login.h"

#include <QFile>

namespace nt::reader {

namespace {

std::optional<Login> parse(QByteArray line, const QString &from, QString *why)
{
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || colon == line.size() - 1) {
        *why = QStringLiteral("%1 does not hold a login of the form USER:PASSWORD").arg(from);
        return std::nullopt;
    }
    return Login{line.left(colon), line.mid(colon + 1)};
}

} // namespace

QString Login::masked(const QString &text) const
{
    QList<QByteArray> forms;
    for (const QByteArray &secret : {password, user}) {
        if (secret.size() >= 3) // shorter ones cannot be told from ordinary words
            forms << secret << secret.toBase64();
    }
    forms << ('\0' + user + '\0' + password).toBase64(); // SASL PLAIN
    QString out = text;
    for (const QByteArray &form : std::as_const(forms))
        out.replace(QString::fromUtf8(form), QStringLiteral("***"));
    return out;
}

std::optional<Login> loginFromFile(const QString &path, QString *why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the login file %1 cannot be read: %2").arg(path, f.errorString());
        return std::nullopt;
    }
#ifndef Q_OS_WIN
    // A login that others can read is no secret any more: refused, as ssh refuses such a
    // key. (Windows keeps who may read a file in its ACL, which Qt does not read here.)
    if (f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        *why = QStringLiteral("the login file %1 can be read by others than its owner; make it "
                              "its owner's alone (chmod 600 %1) and change the password if "
                              "others may have read it")
                   .arg(path);
        return std::nullopt;
    }
#endif
    return parse(f.read(4096), QStringLiteral("the login file ") + path, why);
}

std::optional<Login> loginFromEnvironment(const QString &name, QString *why)
{
    const QByteArray value = qgetenv(name.toLocal8Bit().constData());
    if (value.isEmpty()) {
        *why = QStringLiteral("the environment variable %1 is not set").arg(name);
        return std::nullopt;
    }
    return parse(value, QStringLiteral("the environment variable ") + name, why);
}

} // namespace nt::reader
