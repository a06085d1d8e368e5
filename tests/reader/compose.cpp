#include "compose.h"

#include "probes/address_extract.h"
#include "run/report_file.h"

#include <QtGlobal>

#include <cmath>

#ifdef _WIN32
#include <windows.h>
#endif

namespace nt::test {

QString traceOutput(const RunPlan &plan)
{
    QStringList lines;
    if (plan.windows) {
        lines << QString()
              << QStringLiteral("Tracing route to dns.google [%1]").arg(plan.destination)
              << QStringLiteral("over a maximum of 30 hops:") << QString();
    } else {
        lines << QStringLiteral("traceroute to %1 (%1), 30 hops max, 60 byte packets")
                     .arg(plan.destination);
    }
    int n = 0;
    for (const HopPlan &h : plan.hops) {
        ++n;
        const bool last = n == int(plan.hops.size());
        if (plan.windows) {
            if (h.address.isEmpty())
                lines << QStringLiteral("%1     *        *        *     Request timed out.")
                             .arg(n, 3);
            else if (last && h.address == plan.destination)
                lines << QStringLiteral("%1    14 ms    13 ms    14 ms  dns.google [%2]")
                             .arg(n, 3)
                             .arg(h.address);
            else
                lines << QStringLiteral("%1     %2 ms     %2 ms     %2 ms  %3")
                             .arg(n, 3)
                             .arg(n + 1)
                             .arg(h.address);
        } else {
            if (h.address.isEmpty())
                lines << QStringLiteral("%1  * * *").arg(n, 2);
            else
                lines << QStringLiteral("%1  %2  %3.101 ms  %3.090 ms  %3.120 ms")
                             .arg(n, 2)
                             .arg(h.address)
                             .arg(n);
        }
    }
    if (plan.windows)
        lines << QString() << QStringLiteral("Trace complete.");
    return lines.join(u'\n') + u'\n';
}

QString pingOutput(bool windows, const QString &address, double loss, double rttMs, double jitterMs)
{
    const int sent = 100;
    const int received = sent - int(std::lround(loss));
    const double half = jitterMs / 2;
    QList<double> times;
    if (rttMs > 0) {
        for (int k = 0; k < received; ++k)
            times << rttMs + (k % 2 ? half : -half);
    }
    QString min = QStringLiteral("10.1"), avg = QStringLiteral("12.4"),
            max = QStringLiteral("35.7");
    if (!times.isEmpty()) {
        min = QString::number(rttMs - half);
        avg = QString::number(received % 2 ? rttMs - half / received : rttMs);
        max = QString::number(received > 1 ? rttMs + half : rttMs - half);
    }
    if (windows) {
        QString s =
            QStringLiteral(
                "Fast pinger version 3.00\n(c) Wouter Dhondt (http://www.kwakkelflap.com)\n\n"
                "Pinging %1 with 1000 bytes of data every 250 ms:\n\n")
                .arg(address);
        if (times.isEmpty())
            s += QStringLiteral("Reply[1] from %1: bytes=1000 time=11.2 ms TTL=57\n").arg(address);
        for (int k = 0; k < times.size(); ++k)
            s += QStringLiteral("Reply[%1] from %2: bytes=1000 time=%3 ms TTL=57\n")
                     .arg(QString::number(k + 1), address, QString::number(times[k]));
        s += QStringLiteral("\nPing statistics for %1:\n").arg(address);
        s += QStringLiteral("        Packets: Sent = %1, Received = %2, Lost = %3 (%4% loss)\n")
                 .arg(sent)
                 .arg(received)
                 .arg(sent - received)
                 .arg(sent - received);
        if (received > 0)
            s += QStringLiteral("Approximate round trip times in milli-seconds:\n"
                                "        Minimum = %1 ms, Maximum = %2 ms, Average = %3 ms\n")
                     .arg(min, max, avg);
        return s;
    }
    QString s;
    if (times.isEmpty())
        s = QStringLiteral("%1 : [0], 1008 bytes, 10.1 ms (10.1 avg, 0% loss)\n").arg(address);
    for (int k = 0; k < times.size(); ++k)
        s += QStringLiteral("%1 : [%2], 1008 bytes, %3 ms (%3 avg, 0% loss)\n")
                 .arg(address, QString::number(k), QString::number(times[k]));
    s += u'\n';
    s += QStringLiteral("%1 : xmt/rcv/%loss = %2/%3/%4%")
             .arg(address)
             .arg(sent)
             .arg(received)
             .arg(sent - received);
    if (received > 0)
        s += QStringLiteral(", min/avg/max = %1/%2/%3").arg(min, avg, max);
    return s + u'\n';
}

QString echoOutput(bool windows, const QString &server, int count, double ms, int slow, int lost)
{
    QString s =
        windows ? QStringLiteral("Pinging %1 with 1000 bytes of data every 200 ms:\n\n").arg(server)
                : QString();
    for (int i = 0; i < count; ++i) {
        const QString t = QString::number(i < slow ? 3 * ms : ms, 'f', 1);
        if (i >= count - lost)
            s += windows ? server + QStringLiteral(": request timed out\n") : QString();
        else if (windows)
            s += QStringLiteral("Reply[%1] from %2: bytes=1000 time=%3 ms TTL=57\n")
                     .arg(i + 1)
                     .arg(server, t);
        else
            s += QStringLiteral("%1 : [%2], 1008 bytes, %3 ms (%3 avg, 0% loss)\n")
                     .arg(server)
                     .arg(i)
                     .arg(t);
    }
    const int received = count - lost;
    if (windows)
        return s + QStringLiteral("\nPing statistics for %1:\n        Packets: Sent = %2, "
                                  "Received = %3, Lost = %4 (%5% loss)\n")
                       .arg(server)
                       .arg(count)
                       .arg(received)
                       .arg(lost)
                       .arg(lost * 100 / count);
    return s + QStringLiteral("\n%1 : xmt/rcv/%loss = %2/%3/%4%\n")
                   .arg(server)
                   .arg(count)
                   .arg(received)
                   .arg(lost * 100 / count);
}

QString iperfOutput(bool windows, bool reverse, double receiverMbps)
{
    const QString rate = QString::number(receiverMbps, 'f', 1);
    const QString sender = QString::number(receiverMbps + 0.4, 'f', 1);
    QString s = windows ? QStringLiteral("iperf 3.1.3\n") : QStringLiteral("iperf 3.12\n");
    s += QStringLiteral("Connecting to host speed.example.net, port 5201\n");
    if (reverse)
        s += QStringLiteral("Reverse mode, remote host speed.example.net is sending\n");
    s += QStringLiteral(
        "- - - - - - - - - - - - - - - - - - - - - - - - -\nTest Complete. Summary Results:\n");
    if (windows) {
        s += QStringLiteral("[ ID] Interval           Transfer     Bandwidth\n");
        s += QStringLiteral(
                 "[SUM]   0.00-15.00  sec   170 MBytes  %1 Mbits/sec                  sender\n")
                 .arg(sender);
        s += QStringLiteral(
                 "[SUM]   0.00-15.00  sec   168 MBytes  %1 Mbits/sec                  receiver\n")
                 .arg(rate);
    } else {
        s += QStringLiteral("[ ID] Interval           Transfer     Bitrate         Retr\n");
        s += QStringLiteral(
                 "[SUM]   0.00-15.00  sec   170 MBytes  %1 Mbits/sec   17             sender\n")
                 .arg(sender);
        s += QStringLiteral(
                 "[SUM]   0.00-15.00  sec   168 MBytes  %1 Mbits/sec                  receiver\n")
                 .arg(rate);
    }
    return s + QStringLiteral("\niperf Done.\n");
}

RunPlan worldRun()
{
    RunPlan plan;
    plan.subscriber.meno = QStringLiteral("Agnès Šimkutė Иван Čierna");
    plan.hops = {{"192.168.1.1", 0}, {"10.20.0.1", 30}, {"", 0}, {"8.8.8.8", 31}};
    plan.receiverMbps[2] = std::nullopt;
    return plan;
}

QStringList composeGroups(const RunPlan &plan)
{
    const Failure exit1{QStringLiteral("CommandFailed"), QString(), QStringLiteral("a stage")};
    QStringList r{records::runHeader(plan.subscriber, plan.start)};
    r << records::lookup(QStringLiteral("{'ip': '203.0.113.7'\n 'country': 'SK'}"));
    const QStringList commands = {
        QStringLiteral("\nInterfaceAlias IPAddress\n-------------- ---------\nEthernet       "
                       "192.168.1.20\n\n"),
        QStringLiteral(
            "\nName     Status LinkSpeed\n----     ------ ---------\nEthernet Up     1 Gbps\n\n"),
        QStringLiteral("\nifIndex DestinationPrefix NextHop\n------- ----------------- -------\n12 "
                       "     0.0.0.0/0         192.168.1.1\n\n"),
        QStringLiteral("\n   MTU  MediaSenseState   Bytes In  Bytes Out  Interface\n------  "
                       "---------------  ---------  ---------  -------------\n  1500               "
                       " 1   12345678    2345678  Ethernet\n\n"),
        QStringLiteral(
            "Interface Statistics\n\n                           Received            Sent\n\nBytes  "
            "                    1000000          200000\nDiscards                         0       "
            "        0\nErrors                           0               0\n"),
    };
    for (const QString &c : commands)
        r << records::command(c);
    RunPlan traced = plan;
    if (!plan.reachDestination)
        for (int k = 0; k < 3; ++k)
            traced.hops.push_back({});
    const QString trace = traceOutput(traced);
    r << records::trace(plan.destination, trace);
    // One series per dotted quad of the trace, as the program pings them.
    for (const QString &address : extractAddresses(trace)) {
        double loss = 0, rtt = 0, jitter = 1;
        bool noReply = address == plan.destination && !plan.destinationAnswers;
        for (const HopPlan &h : plan.hops) {
            if (h.address == address) {
                loss = h.loss;
                noReply = h.noReply;
                rtt = h.rttMs;
                jitter = h.jitterMs;
            }
        }
        if (noReply) {
            Failure f = exit1;
            f.description =
                plan.windows
                    ? QStringLiteral("Command 'C:\\Users\\jana\\Desktop\\Fping.exe %1 -t 250 -n "
                                     "100 -w 250 -s 1000' returned non-zero exit status 1.")
                          .arg(address)
                    : QStringLiteral("Command 'fping -c 100 -p 250 -t 250 -b 1000 %1 2>&1' "
                                     "returned non-zero exit status 1.")
                          .arg(address);
            r << records::pingFailure(f);
        } else {
            r << records::ping(pingOutput(plan.windows, address, loss, rtt, jitter));
        }
    }
    r << records::throughputStart(QStringLiteral("2026-12-15 18:03:40.500000"));
    static const char *const labels[4] = {"UP", "DOWN", "BB UP", "BB DOWN"};
    for (int k = 0; k < 4; ++k) {
        const QString label = QLatin1String(labels[k]);
        const QString server =
            k < 2 ? QStringLiteral("speed.example.net") : QStringLiteral("bb.example.net");
        if (plan.latency && k % 2 == 0)
            r += records::latency(records::latencyIdleHeading(server),
                                  echoOutput(plan.windows, server, 20, plan.latency->idleMs));
        for (const int port : plan.busyPorts[k])
            r << records::throughputBusy(
                label, port,
                QStringLiteral("Command 'iperf3 -c bb.example.net -P5 -i1 -t15 -V -p %1' "
                               "returned non-zero exit status 1.")
                    .arg(port),
                QStringLiteral(
                    "iperf3: error - the server is busy running a test. try again later\n"));
        if (plan.receiverMbps[k]) {
            r << records::throughput(label,
                                     iperfOutput(plan.windows, k % 2 == 1, *plan.receiverMbps[k]));
        } else {
            Failure f = exit1;
            f.description = QStringLiteral("Command 'iperf3 -c bb.example.net -P5 -i1 -t15 -V' "
                                           "returned non-zero exit status 1.");
            r << records::throughputFailure(
                label, f,
                QStringLiteral(
                    "iperf3: error - unable to connect to server: Connection timed out\n"),
                plan.stalledOutput);
        }
        if (!plan.latency)
            continue;
        const QString heading = records::latencyLoadedHeading(label, server);
        if (const auto ms = plan.latency->loadedMs[k]) {
            r += records::latency(
                heading, echoOutput(plan.windows, server, 60, *ms, 10, plan.latency->loadedLost));
        } else {
            Failure f = exit1;
            f.kind = QStringLiteral("NotStarted");
            f.description = QStringLiteral("Command 'fping' was not started: 'iperf3' had ended "
                                           "before its start.");
            r += records::latencyFailure(heading, f, QString());
        }
    }
    std::array<std::int64_t, 6> growth = plan.growth;
    r << records::closingCounters(commands[4], growth);
    r << records::totalTime(QStringLiteral("0:02:31.400000"));
    for (int k = 0; k < plan.mailFailures; ++k)
        r << records::mailFailure(
            {QStringLiteral("SmtpError"),
             QStringLiteral("Couldn't connect to server (CURLE_COULDNT_CONNECT)"),
             QStringLiteral("report e-mail")});
    return r;
}

QString composeRun(const RunPlan &plan)
{
    return composeGroups(plan).join(QString());
}

QByteArray reportBytes(const QString &text, bool cp1250)
{
#ifdef _WIN32
    if (cp1250) {
        // Qt for Windows has no windows-1250 encoder of its own: the program's encoder
        // writes the ANSI code page, which is 1250 on a Slovak Windows.
        if (GetACP() != 1250)
            qFatal("a windows-1250 report needs a Slovak Windows (ANSI code page 1250)");
        return encodeForReport(text);
    }
#endif
    return cp1250 ? encodeForReport(text, "windows-1250") : encodeForReport(text, "UTF-8");
}

QByteArray reportBytesIn(const QString &text, const char *codePage)
{
#ifdef _WIN32
    const QByteArray ansi = "windows-" + QByteArray::number(GetACP());
    if (ansi != codePage)
        qFatal("a report in %s needs a Windows whose ANSI code page is that one, not %s", codePage,
               ansi.constData());
    return encodeForReport(text);
#else
    return encodeForReport(text, codePage);
#endif
}

} // namespace nt::test
