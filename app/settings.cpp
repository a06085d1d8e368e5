#include "app/settings.h"

#include "run/record_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <optional>

namespace nt {

namespace {
std::optional<Settings> g_settings;

QString join(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(QDir(folder).absoluteFilePath(name));
}

// The carried files sit in "assets" next to the executable, in the build tree
// and in an installed layout alike.
QString findCarriedDir(const QString &programFolder)
{
    if (programFolder.isEmpty())
        return {};
    const QDir dir(programFolder);
    if (dir.exists(QStringLiteral("assets")))
        return QDir::toNativeSeparators(dir.absoluteFilePath(QStringLiteral("assets")));
    return {};
}
} // namespace

Settings Settings::withPaths(const QString &workingFolder, const QString &programFolder)
{
    Settings s;
    s.aktualny_priecinok = QDir::toNativeSeparators(QDir(workingFolder).absolutePath());
    s.cesta_k_vystupnemu_suboru = join(workingFolder, record_texts::reportFileName());
    s.fping_cesta = join(workingFolder, record_texts::windowsPingProgram());
    s.iperf_cesta = join(workingFolder, QStringLiteral("iperf3.exe"));
    s.carried_dir = findCarriedDir(programFolder);
    // Without a carried-files folder the logo is looked for in the working folder.
    s.logo_path = join(s.carried_dir.isEmpty() ? s.aktualny_priecinok : s.carried_dir,
                       QStringLiteral("Kelmorav-logo.png"));
    return s;
}

QString Settings::helpText() const
{
    const QStringList lines = {
        QStringLiteral("HELP"),
        QString(),
        QStringLiteral("ID: Identifikátor účastníka, tento údaj nájdete na zmluve."),
        QStringLiteral("E-mail je potrebné vyplniť v celom tvare. Na uvedenú emailovú adresu Vás "
                       "budeme spätne kontaktovať."),
        QString(),
        QStringLiteral("V prípade problémov, alebo dodatočných informácií kontaktujte linku "
                       "technickej podpory telefonicky na čísle"),
        support_phone + QStringLiteral(" voľba č. 2, prípadne mailovou formou na ") + email_to +
            QStringLiteral("."),
        QString(),
        QString(),
        QString(),
        QString(),
        QString(),
        QStringLiteral("Parametre commandov"),
        QString(),
        QStringLiteral("powershell"),
        QStringLiteral("Get-NetIPAddress -InterfaceAlias *Ethernet* , *Wi-Fi* -AddressFamily IPv4 "
                       "| Select InterfaceAlias, IPAddress"),
        QString(),
        QStringLiteral("powershell"),
        QStringLiteral(" Get-NetAdapter | Select-Object InterfaceDescription, Name, Status, "
                       "LinkSpeed, MacAddress"),
        QString(),
        QStringLiteral("fping"),
        QStringLiteral("-t 250 -n 100 -w 250 -s 1000"),
        QString(),
        QStringLiteral("iperf_priprava -c ") + iperf_server + QStringLiteral(" -P5 -i1 -t15 -V"),
        QStringLiteral("iperf_priprava1 -c ") + iperf_server +
            QStringLiteral(" -P5 -i1 -t15 -R -V"),
        QStringLiteral("iperf_priprava2 -c ") + iperf_server_bb +
            QStringLiteral(" -P5 -i1 -t15 -V"),
        QStringLiteral("iperf_priprava3 -c ") + iperf_server_bb +
            QStringLiteral(" -P5 -i1 -t15 -R -V "),
    };
    return lines.join(QLatin1Char('\n'));
}

const Settings &settings()
{
    Q_ASSERT(g_settings.has_value());
    return *g_settings;
}

void initSettings(const Settings &s)
{
    g_settings = s;
}

} // namespace nt
