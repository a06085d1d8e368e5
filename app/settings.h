#pragma once

#include <QString>

#include <QList>

namespace nt {

// iperf3's own port: a command line for it names no port, as it always did.
inline constexpr int kIperfDefaultPort = 5201;

// The one table of paths and provider values. Built once at start-up and never
// changed; the worker and the e-mail threads read it without locking.
struct Settings {
    // Paths
    QString aktualny_priecinok;        // working folder: current directory at start-up
    QString cesta_k_vystupnemu_suboru; // report file TEST_OUTPUT.txt in the working folder
    QString fping_cesta;               // Fping.exe in the working folder
    QString iperf_cesta;               // iperf3.exe in the working folder
    QString carried_dir;               // folder of the carried files (logo, measurement programs)
    QString logo_path;                 // Kelmorav-logo.png in the carried-files folder

    // Provider values
    QString destination_ip;
    QString ip_lookup_url;
    QString iperf_server;
    QString iperf_server_bb;
    // The ports both iperf3 servers listen on, in the order they are tried: a run the
    // server refuses as busy tries the next one.
    QList<int> iperf_ports{kIperfDefaultPort};
    // Off: a busy refusal is a failed run like any other, and nothing is tried again.
    bool iperf_busy_retry = true;
    QString smtp_server;
    int smtp_port = 465;
    QString smtp_user;
    QString smtp_password;
    QString email_from;
    QString email_to;
    QString support_phone;
    QString ca_bundle; // empty: the system's trust store
    // Ping series to the iperf3 servers on the idle line and beside each throughput
    // run, with records of their own; off, the run is as without them.
    bool latency_under_load = false;
    // A record of the wireless link after the system commands; off, the run is as
    // without it.
    bool wireless = false;
    // The run judged from its own records at the finish: a few plain lines for the
    // subscriber on the finished screen and as a record of the report; off, both are
    // as without it.
    bool subscriber_summary = false;

    // Forms the paths from a working folder and the program's folder; the provider
    // values come from the deployment this program was built with. Defined in
    // app/deployment.cpp, which is built once per deployment (the sandbox or a
    // provider's, and the line lab's), so a second deployment rebuilds only that.
    static Settings fromDeployment(const QString &workingFolder, const QString &programFolder);
    // The paths alone; every provider value empty.
    static Settings withPaths(const QString &workingFolder, const QString &programFolder);

    QString helpText() const;
};

// The process-wide settings. init() runs once at start-up before the window exists.
const Settings &settings();
void initSettings(const Settings &s);

} // namespace nt
