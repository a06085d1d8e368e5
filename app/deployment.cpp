// The provider values of one deployment. This is the only file that reads the
// header generated from a deployment file; it is built once for each deployment a
// tree carries (network-test's, and network-test-lab's), nothing else twice.
#include "app/settings.h"

#include "deployment_values.h"

namespace nt {

Settings Settings::fromDeployment(const QString &workingFolder, const QString &programFolder)
{
    Settings s = withPaths(workingFolder, programFolder);
    s.destination_ip = QString::fromUtf8(deployment::destination_ip);
    s.ip_lookup_url = QString::fromUtf8(deployment::ip_lookup_url);
    s.iperf_server = QString::fromUtf8(deployment::iperf_server);
    s.iperf_server_bb = QString::fromUtf8(deployment::iperf_server_bb);
    s.iperf_ports.clear();
    for (const int port : deployment::iperf_ports)
        s.iperf_ports.append(port);
    s.iperf_busy_retry = deployment::iperf_busy_retry;
    s.smtp_server = QString::fromUtf8(deployment::smtp_server);
    s.smtp_port = deployment::smtp_port;
    s.smtp_user = QString::fromUtf8(deployment::smtp_user);
    s.smtp_password = QString::fromUtf8(deployment::smtp_password);
    s.email_from = QString::fromUtf8(deployment::email_from);
    s.email_to = QString::fromUtf8(deployment::email_to);
    s.support_phone = QString::fromUtf8(deployment::support_phone);
    s.ca_bundle = QString::fromUtf8(deployment::ca_bundle);
    s.latency_under_load = deployment::latency_under_load;
    s.wireless = deployment::wireless;
    s.subscriber_summary = deployment::subscriber_summary;
    return s;
}

} // namespace nt
