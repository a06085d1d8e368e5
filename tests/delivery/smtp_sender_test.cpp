// Real sends over implicit TLS to the loopback stand-in, one server per test.
#include "delivery/mail_composer.h"
#include "delivery/smtp_sender.h"
#include "probes/net_init.h"

#include "mail_test_support.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <thread>

namespace nt {
namespace {

using test::SmtpStandIn;

// Contains a NUL, bytes that are not valid UTF-8 and a UTF-8 line, so treating the attachment as
// text anywhere on the way would show up as a difference.
const QByteArray kReport =
    QByteArray("Report \x8a\x9d\r\nline\0two\r\n", 20) + QStringLiteral("Číslo: ľščť\r\n").toUtf8();

// The settings with which a send to a server in "ok" mode succeeds. Tests change single fields of
// the copy they get, so a failure can be traced to that one change.
SmtpConfig configFor(int port)
{
    SmtpConfig c;
    c.server = QStringLiteral("localhost");
    c.port = port;
    c.user = QString::fromUtf8(SmtpStandIn::kUser);
    c.password = QString::fromUtf8(SmtpStandIn::kPassword);
    c.from = QStringLiteral("network-test@localhost");
    c.to = QStringLiteral("support@localhost");
    c.caBundle = test::standInCerts() + QStringLiteral("/ca.pem");
    c.connectTimeoutS = 10;
    c.stallTimeoutS = 20;
    return c;
}

// The last subscriber field is left empty, so these sends also cover a subscriber who gave only
// the first three.
QByteArray message()
{
    return composeReportMail(
        {QStringLiteral("network-test@localhost"),
         QStringLiteral("support@localhost"),
         {QStringLiteral("42"), QStringLiteral("jan@example.sk"), QStringLiteral("Ján Novák"), {}}},
        kReport);
}

// The failure text goes into the report file, which travels by e-mail.
void expectSafeFailure(const SendOutcome &out, int port, const char *codeName)
{
    // Checks with EXPECT rather than ASSERT, so one wrong detail does not hide the others. The
    // description must name the server's address and the curl code, must not contain the usual
    // password, and must stay on one line.
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.failure.kind, QStringLiteral("SmtpError"));
    const QString d = out.failure.description;
    EXPECT_TRUE(d.contains(QStringLiteral("while sending to smtps://localhost:%1").arg(port)))
        << d.toStdString();
    EXPECT_TRUE(d.contains(QString::fromUtf8(codeName))) << d.toStdString();
    EXPECT_FALSE(d.contains(QString::fromUtf8(SmtpStandIn::kPassword))) << d.toStdString();
    EXPECT_FALSE(d.contains(QLatin1Char('\n')) || d.contains(QLatin1Char('\r')));
}

TEST(SmtpSender, SendsTheMessageAndTheAttachmentArrivesByteForByte)
{
    SmtpStandIn server(QStringLiteral("ok"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();

    // Opened once the server is up and ended before the checks, so the captured text covers just
    // composing and sending.
    test::StderrCapture err;
    const QByteArray sent = message();
    const SendOutcome out = sendReportMail(configFor(server.port()), sent, nullptr);
    const QByteArray printed = err.text();

    ASSERT_TRUE(out.ok) << out.failure.description.toStdString();
    ASSERT_EQ(server.storedCount(), 1);
    // Compares the raw message as stored, so a change of line ends or headers in transit is
    // noticed even where a mail parser would not care.
    EXPECT_EQ(server.stored(1), sent);
    // The envelope is what the SMTP dialogue itself named as sender and recipient, which is
    // independent of the From and To headers inside the message.
    const QJsonObject envelope = server.envelope(1);
    EXPECT_EQ(envelope[QStringLiteral("mail_from")].toString(),
              QStringLiteral("network-test@localhost"));
    EXPECT_EQ(envelope[QStringLiteral("rcpt_tos")].toArray(),
              QJsonArray{QStringLiteral("support@localhost")});
    EXPECT_EQ(envelope[QStringLiteral("login")].toString(), QString::fromUtf8(SmtpStandIn::kUser));

    const QJsonObject parsed = test::parseMail(server.stored(1));
    const QJsonArray parts = parsed[QStringLiteral("tree")][QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(QByteArray::fromHex(parts[1][QStringLiteral("payload_hex")].toString().toLatin1()),
              kReport);

    // Nothing of the dialogue, least of all the login, reaches the console.
    EXPECT_FALSE(printed.contains("AUTH")) << printed.toStdString();
    EXPECT_FALSE(printed.contains(SmtpStandIn::kPassword));
}

// QUIT comes after the server has accepted the message, so an error there cannot undo the
// delivery. Reporting it as a failure would invite a retry and a second copy of the same report.
TEST(SmtpSender, AnErrorAnswerToQuitStillCountsAsSent)
{
    SmtpStandIn server(QStringLiteral("quit-error"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    const SendOutcome out = sendReportMail(configFor(server.port()), message(), nullptr);
    EXPECT_TRUE(out.ok) << out.failure.description.toStdString();
    EXPECT_EQ(server.storedCount(), 1);
}

// One way for a send to fail: how the server behaves, which certificate it shows, what the client
// changes in its settings, and what the description must then say.
struct RefusalCase {
    // Becomes part of the test's name, so it must be unique and consist of letters, digits and
    // underscores.
    std::string name;
    QString mode;
    QString cert;
    QString password; // empty: the right one
    const char *codeName;
    QString reason;           // in the description; empty: no reply from the server at all
    bool systemRoots = false; // no CA bundle: only the roots the system trusts
};

// The text that introduces the server's answer in a description. Tests look for it to find the
// reply, and also to prove that no reply is claimed when the server gave none.
const QString kLastReply = QStringLiteral("; last reply from the server: ");
const QString kNoLogin = QStringLiteral("No login: the server offers no AUTH PLAIN or LOGIN, so "
                                        "the message was not sent");

// What the login exchange carries on the wire: the password in base64, alone (LOGIN)
// and inside PLAIN's "\0user\0password".
QList<QByteArray> encodedSecrets(const SmtpConfig &c)
{
    const QByteArray user = c.user.toUtf8(), password = c.password.toUtf8();
    // For user "u" and password "p" this gives "cA==" and "AHUAcA==". The first NUL is built with
    // a count, because a "\0" literal would be taken as an empty string and the NUL would be lost.
    return {password.toBase64(), (QByteArray(1, '\0') + user + '\0' + password).toBase64()};
}

// GoogleTest finds this overload through the namespace of RefusalCase; without it, a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SmtpRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Runs one send per case and expects it to fail with the given code, with nothing stored on the
// server. The checks cover the password actually used, plain and in both encoded forms, because
// the wrong_password case sends one that expectSafeFailure does not look for.
TEST_P(SmtpRefusal, FailsWithoutStoringAndWithoutThePassword)
{
    const RefusalCase &c = GetParam();
    SmtpStandIn server(c.mode, c.cert);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    SmtpConfig config = configFor(server.port());
    if (!c.password.isEmpty())
        config.password = c.password;
    if (c.systemRoots)
        config.caBundle.clear();

    test::StderrCapture err;
    const SendOutcome out = sendReportMail(config, message(), nullptr);
    const QByteArray printed = err.text();

    expectSafeFailure(out, server.port(), c.codeName);
    const QString &d = out.failure.description;
    EXPECT_FALSE(d.contains(config.password));
    for (const QByteArray &secret : encodedSecrets(config))
        EXPECT_FALSE(d.contains(QString::fromLatin1(secret))) << d.toStdString();
    // With implicit TLS, a rejected certificate ends the connection before the server's greeting,
    // so there is no reply that the description could quote.
    if (c.reason.isEmpty())
        EXPECT_FALSE(d.contains(kLastReply)) << d.toStdString();
    else
        EXPECT_TRUE(d.contains(c.reason)) << d.toStdString();
    EXPECT_EQ(server.storedCount(), 0);
    EXPECT_FALSE(printed.contains("AUTH")) << printed.toStdString();
}

// The code alone does not identify a case: refused sender and refused recipient both give
// CURLE_SEND_ERROR, and only the quoted reply tells them apart. Likewise a missing login is
// recognised by its own sentence, with curl error 42 or 67 depending on what the server offers. In
// dropped_after_data the last reply is the 354 that invited the message, as no verdict followed.
// The case with system roots uses the good server and certificate, so the absent CA bundle is the
// sole cause of its failure.
INSTANTIATE_TEST_SUITE_P(
    Mail, SmtpRefusal,
    ::testing::Values(
        RefusalCase{"login_refused",
                    "refuse-login",
                    "server",
                    {},
                    "CURLE_LOGIN_DENIED",
                    kLastReply + "535 5.7.8 Authentication credentials invalid"},
        RefusalCase{"wrong_password", "ok", "server", "Wrong-Secret-9x", "CURLE_LOGIN_DENIED",
                    kLastReply + "535 5.7.8 Authentication credentials invalid"},
        RefusalCase{"refusal_quoting_the_secrets",
                    "refuse-login-echo",
                    "server",
                    {},
                    "CURLE_LOGIN_DENIED",
                    kLastReply + "535 5.7.8 Refused ******** ******** ********"},
        // Servers that would take the message without a login.
        RefusalCase{"no_auth_offered",
                    "no-auth",
                    "server",
                    {},
                    "CURLE_ABORTED_BY_CALLBACK",
                    kNoLogin + " (curl error 42"},
        RefusalCase{"only_other_mechanisms",
                    "auth-foreign",
                    "server",
                    {},
                    "CURLE_LOGIN_DENIED",
                    kNoLogin + " (curl error 67"},
        RefusalCase{"sender_refused",
                    "refuse-sender",
                    "server",
                    {},
                    "CURLE_SEND_ERROR",
                    kLastReply + "550 5.7.1 Sender refused"},
        RefusalCase{"recipient_refused",
                    "refuse-recipient",
                    "server",
                    {},
                    "CURLE_SEND_ERROR",
                    kLastReply + "550 5.1.1 Recipient refused"},
        RefusalCase{"message_refused",
                    "refuse-message",
                    "server",
                    {},
                    "CURLE_WEIRD_SERVER_REPLY",
                    kLastReply + "554 5.6.0 Message refused"},
        RefusalCase{"dropped_after_data",
                    "drop-after-data",
                    "server",
                    {},
                    "CURLE_RECV_ERROR",
                    kLastReply + "354 End data with <CR><LF>.<CR><LF>"},
        RefusalCase{
            "untrusted_certificate", "ok", "untrusted", {}, "CURLE_PEER_FAILED_VERIFICATION", {}},
        RefusalCase{"sandbox_ca_not_among_system_roots",
                    "ok",
                    "server",
                    {},
                    "CURLE_PEER_FAILED_VERIFICATION",
                    {},
                    true},
        RefusalCase{"certificate_for_another_host",
                    "ok",
                    "wronghost",
                    {},
                    "CURLE_PEER_FAILED_VERIFICATION",
                    {}}),
    [](const auto &info) { return info.param.name; });

// A long refusal that quotes the AUTH line near its end: the description keeps the first
// 300 characters of the reply, and not one piece of the encoded login may be among
// them, also where the cut falls inside it.
TEST(SmtpSender, ALongRefusalQuotingTheAuthLineIsMaskedBeforeItIsCut)
{
    SmtpStandIn server(QStringLiteral("refuse-login-long"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    const SmtpConfig config = configFor(server.port());
    const SendOutcome out = sendReportMail(config, message(), nullptr);

    expectSafeFailure(out, server.port(), "CURLE_LOGIN_DENIED");
    const QString &d = out.failure.description;
    // The reply is the last thing in the description, so everything behind the marker belongs to
    // it.
    const qsizetype at = d.indexOf(kLastReply);
    ASSERT_GE(at, 0) << d.toStdString();
    const QString reply = d.mid(at + kLastReply.size());
    // Exactly 300 shows that the reply was longer and was cut. Masking has to come first: a secret
    // already cut in two would no longer match as a whole, and its first half would stay in the
    // text.
    EXPECT_EQ(reply.size(), 300) << reply.toStdString();
    EXPECT_TRUE(reply.startsWith("535 5.7.8 Authentication refused, the client sent ..."))
        << reply.toStdString();
    // Either mechanism may be chosen, so both forms are accepted. The dashes show that the text
    // behind the masked login is kept.
    EXPECT_TRUE(reply.contains(".AUTH PLAIN ******** ---") ||
                reply.contains(".AUTH LOGIN ******** ---"))
        << reply.toStdString();
    QList<QByteArray> secrets = encodedSecrets(config);
    secrets << config.password.toUtf8();
    for (const QByteArray &secret : secrets) {
        // Slides a window of six characters over the secret, so a leftover piece of that length is
        // found wherever it was cut. A secret of 8 characters gives the windows starting at 0, 1
        // and 2.
        for (qsizetype i = 0; i + 6 <= secret.size(); ++i)
            EXPECT_FALSE(d.contains(QString::fromLatin1(secret.mid(i, 6))))
                << secret.mid(i, 6).toStdString() << " in " << d.toStdString();
    }
}

// A corporate server offering GSSAPI and NTLM too, and an account named like a
// Windows user principal: libcurl would choose GSSAPI or NTLM and fail every send.
TEST(SmtpSender, LogsInWithPlainOrLoginWhenTheServerAlsoOffersGssapiAndNtlm)
{
    const QString user = QStringLiteral("network-test@provider.example");
    // The account must be the same on both sides: the server gets it here and the client below,
    // and the login noted in the envelope is compared with it at the end.
    SmtpStandIn server(QStringLiteral("auth-many"), QStringLiteral("server"), 0, user);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    SmtpConfig config = configFor(server.port());
    config.user = user;
    const SendOutcome out = sendReportMail(config, message(), nullptr);
    ASSERT_TRUE(out.ok) << out.failure.description.toStdString();
    ASSERT_EQ(server.storedCount(), 1);
    EXPECT_EQ(server.envelope(1)[QStringLiteral("login")].toString(), user);
}

TEST(SmtpSender, ServerDownIsAConnectionFailure)
{
    // No server is started on this port, so the connection fails before TLS or login. The
    // description must still name the address that was tried.
    const int port = test::freeLoopbackPort();
    ASSERT_GT(port, 0);
    const SendOutcome out = sendReportMail(configFor(port), message(), nullptr);
    expectSafeFailure(out, port, "CURLE_COULDNT_CONNECT");
}

TEST(SmtpSender, ASilentServerIsGivenUpAfterTheStallTime)
{
    SmtpStandIn server(QStringLiteral("mute"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    SmtpConfig config = configFor(server.port());
    // Two seconds instead of the 20 from configFor. The limit of 15 seconds below lies between
    // them, so the test would also fail if this setting were ignored.
    config.stallTimeoutS = 2;

    QElapsedTimer clock;
    clock.start();
    const SendOutcome out = sendReportMail(config, message(), nullptr);
    // Leaves ample room above the two seconds for connecting and for a slow machine.
    EXPECT_LT(clock.elapsed(), 15000);
    expectSafeFailure(out, server.port(), "CURLE_OPERATION_TIMEDOUT");
}

TEST(SmtpSender, StopFlagAbortsAWaitingExchange)
{
    SmtpStandIn server(QStringLiteral("mute"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();

    std::atomic<bool> stop{false};
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Raised from another thread while sendReportMail is blocked waiting for the server, so
        // the send has to look at the flag during the wait and not just at its start.
        stop = true;
    });
    QElapsedTimer clock;
    clock.start();
    const SendOutcome out = sendReportMail(configFor(server.port()), message(), &stop);
    closer.join();
    // Well below the stall time of 20 seconds, so the end must come from the flag and not from the
    // server being given up.
    EXPECT_LT(clock.elapsed(), 10000);
    // At this level a stop is returned as a failure with its own code; keeping quiet about it
    // towards the window and the report is left to the send attempt.
    expectSafeFailure(out, server.port(), "CURLE_ABORTED_BY_CALLBACK");
}

TEST(SmtpSender, CodeNames)
{
    EXPECT_EQ(curlCodeName(67), QStringLiteral("CURLE_LOGIN_DENIED"));
    EXPECT_EQ(curlCodeName(7), QStringLiteral("CURLE_COULDNT_CONNECT"));
    // A number without a known name still gives a usable text, made of the prefix and the number
    // itself.
    EXPECT_EQ(curlCodeName(9999), QStringLiteral("CURLE_9999"));
}

} // namespace
} // namespace nt
