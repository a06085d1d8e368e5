#include "reader/render/render_wireless.h"

#include "reader/text/figures.h"
#include "reader/text/visible_text.h"

namespace nt::reader {

namespace {

QString signalText(const WirelessLink &l)
{
    if (l.signalPercent)
        return QStringLiteral("%1 %").arg(*l.signalPercent);
    if (l.signalDbm)
        return figure(*l.signalDbm) + QStringLiteral(" dBm");
    return {};
}

QString rateText(const std::optional<double> &mbps)
{
    return mbps ? figure(*mbps) + QStringLiteral(" Mbit/s") : QString();
}

// What the record says when it names no link to show.
QString withoutLinks(const Wireless &w)
{
    if (w.failed)
        return QStringLiteral("the wireless check failed: ") + w.failure;
    if (w.noInterface)
        return QStringLiteral("no wireless interface");
    if (w.links.isEmpty())
        return QStringLiteral("the output was not understood");
    return {};
}

} // namespace

QString wirelessText(const Run &run)
{
    const Wireless &w = run.wireless;
    if (!w.present)
        return {};
    QString s = QStringLiteral("Wi-Fi: ");
    if (const QString why = withoutLinks(w); !why.isEmpty())
        return s + why + u'\n';
    QStringList links;
    for (const WirelessLink &l : w.links) {
        if (!l.connected)
            continue;
        QStringList parts{l.ssid.isEmpty() ? QStringLiteral("(no SSID)") : l.ssid};
        if (const QString signal = signalText(l); !signal.isEmpty())
            parts << QStringLiteral("signal ") + signal;
        if (!l.band.isEmpty())
            parts << l.band;
        if (l.receiveMbps)
            parts << QStringLiteral("rx ") + rateText(l.receiveMbps);
        links << parts.join(QStringLiteral(", "));
    }
    return s +
           (links.isEmpty() ? QStringLiteral("not connected") : links.join(QStringLiteral("; "))) +
           u'\n';
}

QString wirelessSection(const Run &run)
{
    const Wireless &w = run.wireless;
    if (!w.present)
        return {};
    QString s = QStringLiteral("<h3>Wi-Fi</h3>");
    if (const QString why = withoutLinks(w); !why.isEmpty())
        return s +
               QStringLiteral("<p%1>%2</p>")
                   .arg(w.failed ? QStringLiteral(" class=\"warn\"") : QString(), htmlField(why));
    s += QStringLiteral("<table><tr><th>interface</th><th>state</th><th>SSID</th><th>signal</th>"
                        "<th>band</th><th>channel</th><th>radio</th><th>receive</th>"
                        "<th>transmit</th></tr>");
    for (const WirelessLink &l : w.links) {
        s += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</"
                            "td><td>%7</td><td>%8</td><td>%9</td></tr>")
                 .arg(htmlField(l.interfaceName), htmlField(l.state), htmlField(l.ssid),
                      htmlText(signalText(l)), htmlField(l.band), htmlField(l.channel),
                      htmlField(l.radioType), htmlText(rateText(l.receiveMbps)),
                      htmlText(rateText(l.transmitMbps)));
    }
    return s + QStringLiteral("</table>");
}

} // namespace nt::reader
