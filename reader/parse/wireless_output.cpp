#include "reader/parse/wireless_output.h"

#include "reader/text/decimal.h"

#include <QRegularExpression>

#include <initializer_list>

namespace nt::reader {

namespace {

// One command of the record: its line without the ":" and its output's lines.
struct Part {
    QString command;
    QStringList lines;
};

// The lines the program writes before each output: the commands as it shows them.
bool isCommandLine(const QString &line)
{
    return line.endsWith(u':') && (line == u"netsh wlan show interfaces:" ||
                                   line.startsWith(u"iw dev") || line.startsWith(u"nmcli "));
}

QList<Part> partsOf(const QString &output)
{
    QList<Part> parts;
    QStringList lines = output.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the output's own last line break
    for (const QString &line : lines) {
        if (isCommandLine(line)) {
            parts.append({line.chopped(1), {}});
            continue;
        }
        if (parts.isEmpty())
            parts.append(Part{}); // text before any command line: understood by no reader
        parts.last().lines << line;
    }
    // The record puts an empty line after each output; the last one is already gone.
    for (qsizetype k = 0; k + 1 < parts.size(); ++k) {
        if (!parts[k].lines.isEmpty() && parts[k].lines.last().isEmpty())
            parts[k].lines.removeLast();
    }
    return parts;
}

// "72,2" (a decimal comma, as a Slovak Windows prints it) or "866.7".
std::optional<double> number(const QString &text)
{
    return plainDecimal(QString(text).replace(u',', u'.'));
}

// Band and channel of a frequency in MHz, as netsh names them ("2.4 GHz", "5 GHz").
void fromFrequency(double mhz, WirelessLink &l)
{
    const int f = int(mhz);
    if (f >= 2412 && f <= 2484) {
        l.band = QStringLiteral("2.4 GHz");
        l.channel = f == 2484 ? QStringLiteral("14") : QString::number((f - 2407) / 5);
    } else if (f >= 5160 && f <= 5885) {
        l.band = QStringLiteral("5 GHz");
        l.channel = QString::number((f - 5000) / 5);
    } else if (f >= 5955 && f <= 7115) {
        l.band = QStringLiteral("6 GHz");
        l.channel = QString::number((f - 5950) / 5);
    }
}

WirelessLink *linkNamed(QList<WirelessLink> &links, const QString &name)
{
    for (WirelessLink &l : links) {
        if (l.interfaceName == name)
            return &l;
    }
    links.append(WirelessLink{});
    links.last().interfaceName = name;
    return &links.last();
}

// ---- netsh wlan show interfaces ----

struct Field {
    QString label, value;
    bool continued = false; // its value goes on over the next line (the radio status)
};

// An interface's block: "Label : value" lines up to an empty line. A line without a
// field (the sentence that counts the interfaces) belongs to no block.
QList<QList<Field>> netshBlocks(const QStringList &lines)
{
    static const QRegularExpression field(QStringLiteral(R"(^[ \t]+([^:]*?)[ \t]+:[ \t]?(.*)$)"));
    QList<QList<Field>> blocks;
    QList<Field> block;
    const auto close = [&] {
        if (!block.isEmpty())
            blocks << block;
        block.clear();
    };
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            close();
            continue;
        }
        if (const auto m = field.match(line); m.hasMatch()) {
            block.append({m.captured(1).trimmed(), m.captured(2).trimmed()});
        } else if (line.front().isSpace() && !block.isEmpty()) {
            block.last().value += u'\n' + trimmed;
            block.last().continued = true;
        } else {
            close();
        }
    }
    close();
    return blocks;
}

bool isMac(const QString &value)
{
    static const QRegularExpression mac(
        QStringLiteral(R"(^[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(\1[0-9A-Fa-f]{2}){4}$)"));
    return mac.match(value).hasMatch();
}

// The English labels, where the display language is English.
int labelled(const QList<Field> &b, std::initializer_list<const char16_t *> labels)
{
    for (int k = 0; k < b.size(); ++k) {
        for (const char16_t *label : labels) {
            if (b[k].label == QStringView(label))
                return k;
        }
    }
    return -1;
}

template <typename Test> int firstWhere(const QList<Field> &b, int from, int to, Test test)
{
    for (int k = std::max(from, 0); k < std::min(to, int(b.size())); ++k) {
        if (test(b[k].value))
            return k;
    }
    return -1;
}

// One interface's block. The English labels are read where they stand; a Windows in
// another display language translates them (not the values' shapes), so each field
// is then found by its value and its place:
// - the block is an interface's when a value is a MAC address (the physical address;
//   the hosted network's block has none); its first field is the name;
// - a second MAC-shaped value is the BSSID: only a connected interface shows one,
//   and the SSID is the field right before it, the state the field before that;
//   without a BSSID the state is the field before the radio status, the one whose
//   value goes on over two lines;
// - the signal is the "NN%" (or "NN %") value;
// - the receive and transmit rates are the two numbers right before the signal,
//   or else the "RX/TX" pair of a Windows 11 "Link Speed" line;
// - the channel is the first bare whole number after the BSSID, before the rates;
// - the band is the "N GHz" value, the radio type the "802.11..." one.
std::optional<WirelessLink> netshLink(const QList<Field> &b)
{
    const int n = int(b.size());
    const int physical = firstWhere(b, 0, n, isMac);
    if (physical < 0)
        return std::nullopt;
    WirelessLink l;
    l.interfaceName = b[0].value;
    const auto pick = [](int byLabel, int byShape) { return byLabel >= 0 ? byLabel : byShape; };

    const int bssid =
        pick(labelled(b, {u"BSSID", u"AP BSSID"}), firstWhere(b, physical + 1, n, isMac));
    const int ssid = pick(labelled(b, {u"SSID"}), bssid > physical + 1 ? bssid - 1 : -1);
    int stateByShape = ssid > physical + 1 ? ssid - 1 : -1;
    for (int k = physical + 1; ssid < 0 && k < n && stateByShape < 0; ++k) {
        if (b[k].continued && k - 1 > physical)
            stateByShape = k - 1;
    }
    const int englishState = labelled(b, {u"State"});
    const int state = pick(englishState, stateByShape);
    if (state >= 0)
        l.state = b[state].value;
    l.connected = englishState >= 0 ? l.state == u"connected" : bssid >= 0;
    if (ssid >= 0)
        l.ssid = b[ssid].value;

    static const QRegularExpression percent(QStringLiteral(R"(^(\d{1,3})\s*%$)"));
    const int signal =
        pick(labelled(b, {u"Signal"}),
             firstWhere(b, 0, n, [](const QString &v) { return percent.match(v).hasMatch(); }));
    if (signal >= 0) {
        if (const auto m = percent.match(b[signal].value); m.hasMatch())
            l.signalPercent = m.captured(1).toInt();
    }

    int rx = labelled(b, {u"Receive rate (Mbps)"});
    int tx = labelled(b, {u"Transmit rate (Mbps)"});
    if ((rx < 0 || tx < 0) && signal >= 2 && number(b[signal - 2].value) &&
        number(b[signal - 1].value)) {
        rx = signal - 2;
        tx = signal - 1;
    }
    if (rx >= 0 && tx >= 0) {
        l.receiveMbps = number(b[rx].value);
        l.transmitMbps = number(b[tx].value);
    } else {
        static const QRegularExpression pair(
            QStringLiteral(R"(^(\d+(?:[.,]\d+)?)\s*/\s*(\d+(?:[.,]\d+)?)$)"));
        const int speed = firstWhere(b, physical + 1, n,
                                     [](const QString &v) { return pair.match(v).hasMatch(); });
        if (speed >= 0) {
            const auto m = pair.match(b[speed].value);
            l.receiveMbps = number(m.captured(1));
            l.transmitMbps = number(m.captured(2));
        }
    }

    static const QRegularExpression whole(QStringLiteral(R"(^\d{1,3}$)"));
    const int channel =
        pick(labelled(b, {u"Channel"}),
             firstWhere(b, std::max(bssid, physical) + 1, rx >= 0 ? rx : n,
                        [](const QString &v) { return whole.match(v).hasMatch(); }));
    if (channel >= 0)
        l.channel = b[channel].value;

    static const QRegularExpression ghz(QStringLiteral(R"(^\d+(?:[.,]\d+)?\s*GHz$)"));
    const int band = pick(
        labelled(b, {u"Band"}),
        firstWhere(b, physical + 1, n, [](const QString &v) { return ghz.match(v).hasMatch(); }));
    if (band >= 0)
        l.band = b[band].value;
    const int radio = pick(
        labelled(b, {u"Radio type"}),
        firstWhere(b, physical + 1, n, [](const QString &v) { return v.startsWith(u"802.11"); }));
    if (radio >= 0)
        l.radioType = b[radio].value;
    return l;
}

QList<WirelessLink> netshLinks(const QStringList &lines)
{
    QList<WirelessLink> links;
    for (const QList<Field> &block : netshBlocks(lines)) {
        if (auto l = netshLink(block))
            links << *l;
    }
    return links;
}

// ---- iw ----

// The radio type a bit rate's modulation names: "EHT-MCS" (802.11be), "HE-MCS"
// (802.11ax), "VHT-MCS" (802.11ac), plain "MCS" (802.11n); none for the legacy rates.
QString radioOfRate(const QString &rate)
{
    if (rate.contains(u"EHT-MCS"))
        return QStringLiteral("802.11be");
    if (rate.contains(u"HE-MCS"))
        return QStringLiteral("802.11ax");
    if (rate.contains(u"VHT-MCS"))
        return QStringLiteral("802.11ac");
    if (rate.contains(u" MCS "))
        return QStringLiteral("802.11n");
    return {};
}

// "866.7 MBit/s VHT-MCS 9 80MHz short GI VHT-NSS 2"
std::optional<double> iwRate(const QString &text, WirelessLink &l)
{
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2 || words[1] != u"MBit/s")
        return std::nullopt;
    if (l.radioType.isEmpty())
        l.radioType = radioOfRate(text + u' ');
    return number(words[0]);
}

// iw dev IFACE link: "Connected to MAC (on IFACE)" with SSID, freq, signal and the
// bit rates below it, or "Not connected.". False when it is neither.
bool iwLink(const QStringList &lines, WirelessLink &l)
{
    bool understood = false;
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        const auto after = [&](QStringView label) { return t.mid(label.size()); };
        if (t.startsWith(u"Connected to ")) {
            understood = true;
            l.connected = true;
            l.state = QStringLiteral("connected");
        } else if (t == u"Not connected.") {
            understood = true;
            l.connected = false;
            l.state = QStringLiteral("not connected");
        } else if (t.startsWith(u"SSID: ")) {
            l.ssid = line.mid(line.indexOf(u"SSID: ") + 6); // an SSID keeps its spaces
        } else if (t.startsWith(u"freq: ")) {
            if (const auto f = number(after(u"freq: ")))
                fromFrequency(*f, l);
        } else if (t.startsWith(u"signal: ") && t.endsWith(u" dBm")) {
            l.signalDbm = readDecimal(after(u"signal: ").chopped(4).trimmed());
        } else if (t.startsWith(u"rx bitrate: ")) {
            l.receiveMbps = iwRate(after(u"rx bitrate: "), l);
        } else if (t.startsWith(u"tx bitrate: ")) {
            l.transmitMbps = iwRate(after(u"tx bitrate: "), l);
        }
    }
    return understood;
}

// iw dev: "Interface NAME" under its radio, with its "ssid", "type" and "channel N
// (F MHz), ..." lines where it has them. An interface that is no client (an access
// point, a monitor) has its type as its state.
QList<WirelessLink> iwDev(const QStringList &lines)
{
    QList<WirelessLink> links;
    static const QRegularExpression channel(QStringLiteral(R"(^channel \d+ \((\d+) MHz\))"));
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith(u"Interface ")) {
            links.append(WirelessLink{});
            links.last().interfaceName = t.mid(10);
            continue;
        }
        if (links.isEmpty())
            continue;
        WirelessLink &l = links.last();
        if (t.startsWith(u"ssid "))
            l.ssid = line.mid(line.indexOf(u"ssid ") + 5);
        else if (t.startsWith(u"type ") && t != u"type managed")
            l.state = t.mid(5);
        else if (const auto m = channel.match(t); m.hasMatch())
            fromFrequency(m.captured(1).toDouble(), l);
    }
    return links;
}

// A name as the program shows it in a command line: quoted where the shell needs it.
QString unquoted(QString word)
{
    if (word.size() >= 2 && word.startsWith(u'\'') && word.endsWith(u'\''))
        word = word.mid(1, word.size() - 2).replace(QStringLiteral("'\\''"), QStringLiteral("'"));
    return word;
}

// ---- nmcli -t ----

// A terse line's fields: ":" between them, "\:" and "\\" inside one.
QStringList terseFields(const QString &line)
{
    QStringList fields{QString()};
    for (qsizetype k = 0; k < line.size(); ++k) {
        if (line[k] == u'\\' && k + 1 < line.size())
            fields.last() += line[++k];
        else if (line[k] == u':')
            fields << QString();
        else
            fields.last() += line[k];
    }
    return fields;
}

// nmcli -t -f DEVICE,TYPE device status: the Wi-Fi devices.
QList<WirelessLink> nmcliDevices(const QStringList &lines)
{
    QList<WirelessLink> links;
    for (const QString &line : lines) {
        const QStringList f = terseFields(line);
        if (f.size() >= 2 && f[1] == u"wifi") {
            links.append(WirelessLink{});
            links.last().interfaceName = f[0];
        }
    }
    return links;
}

// nmcli -t -f IN-USE,SSID,BSSID,CHAN,FREQ,RATE,SIGNAL,SECURITY device wifi list: the
// networks of the last scan, "*" on the one in use. Its RATE is the most the access
// point offers, not the link's rate, so the link keeps no rates.
bool nmcliNetworks(const QStringList &lines, WirelessLink &l)
{
    bool understood = false;
    l.connected = false;
    l.state = QStringLiteral("not connected");
    for (const QString &line : lines) {
        const QStringList f = terseFields(line);
        if (f.size() != 8)
            continue;
        understood = true;
        if (f[0] != u"*")
            continue;
        l.connected = true;
        l.state = QStringLiteral("connected");
        l.ssid = f[1];
        if (const auto mhz = number(QString(f[4]).remove(QStringLiteral(" MHz"))))
            fromFrequency(*mhz, l);
        l.channel = f[3];
        bool ok = false;
        if (const int s = f[6].toInt(&ok); ok)
            l.signalPercent = s;
    }
    return understood || lines.isEmpty();
}

} // namespace

void readWireless(Wireless &w, QString *why)
{
    QStringList unknown;
    static const QRegularExpression iwLinkLine(QStringLiteral(R"(^iw dev (.+) link$)"));
    static const QRegularExpression nmcliList(
        QStringLiteral(R"(^nmcli -t -f \S+ device wifi list ifname (.+?)(?: --rescan \S+)?$)"));
    for (const Part &p : partsOf(w.output)) {
        bool understood = true;
        if (p.command == u"netsh wlan show interfaces") {
            const QList<WirelessLink> links = netshLinks(p.lines);
            understood = !links.isEmpty();
            w.links += links;
        } else if (p.command == u"iw dev") {
            const QList<WirelessLink> links = iwDev(p.lines);
            understood = !links.isEmpty();
            w.links += links;
        } else if (const auto m = iwLinkLine.match(p.command); m.hasMatch()) {
            understood = iwLink(p.lines, *linkNamed(w.links, unquoted(m.captured(1))));
        } else if (p.command.startsWith(u"nmcli ") && p.command.endsWith(u" device status")) {
            const QList<WirelessLink> links = nmcliDevices(p.lines);
            understood = !links.isEmpty();
            w.links += links;
        } else if (const auto n = nmcliList.match(p.command); n.hasMatch()) {
            understood = nmcliNetworks(p.lines, *linkNamed(w.links, unquoted(n.captured(1))));
        } else {
            understood = false;
        }
        if (!understood)
            unknown << (p.command.isEmpty() ? QStringLiteral("the text before the first command")
                                            : QStringLiteral("\"%1\"").arg(p.command.left(80)));
    }
    if (!unknown.isEmpty() && why)
        *why = QStringLiteral("the wireless output not understood: ") +
               unknown.join(QStringLiteral(", "));
}

} // namespace nt::reader
