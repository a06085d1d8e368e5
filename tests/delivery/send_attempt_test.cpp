// Whole send attempts: report file in a temporary working folder, the loopback mail
// server, and a window that records what it is told.
#include "delivery/send_attempt.h"

#include "app/settings.h"
#include "run/records.h"
#include "run/report_file.h"

#include "mail_test_support.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace nt {
namespace {

using test::SmtpStandIn;

// Mixes bytes that are not valid UTF-8, an embedded NUL and a UTF-8 line, so a step that decodes
// and re-encodes the report would change it and break the comparisons. The explicit length carries
// the data past the NUL, where a plain C string would end.
const QByteArray kReport = QByteArray("\r\n\r\n\r\nReport \x8a\x9d\r\nline\0two\r\n", 26) +
                           QStringLiteral("Celkový čas trvania testu: 0:01:02\r\n").toUtf8();

// Notes each call in order, so a test can compare the whole sequence and also notice calls that
// should not happen. The attempt's thread fills the list without a lock; tests read it after
// attempt() has collected the result of that thread.
class RecordingMailUi : public MailUi {
public:
    std::vector<std::string> calls;
    Subscriber subscriber{QStringLiteral("9"), QStringLiteral("jan@example.sk"),
                          QStringLiteral("Ján Novák"), QStringLiteral("0900 123 456")};

    void beginAttempt() override { calls.push_back("begin"); }
    Subscriber readSubscriber() override
    {
        calls.push_back("read");
        return subscriber;
    }
    void sent() override { calls.push_back("sent"); }
    void failed() override { calls.push_back("failed"); }
};

using Calls = std::vector<std::string>;

class SendAttempt : public ::testing::Test {
protected:
    test::TempFolder folder;
    Settings settings;
    RecordingMailUi ui;

    // Leaves smtp_port out, because the port is known only once a server has started: each test
    // sets it before calling attempt().
    void SetUp() override
    {
        settings.aktualny_priecinok = folder.path();
        settings.cesta_k_vystupnemu_suboru = folder.file(QStringLiteral("TEST_OUTPUT.txt"));
        settings.smtp_server = QStringLiteral("localhost");
        settings.smtp_user = QString::fromUtf8(SmtpStandIn::kUser);
        settings.smtp_password = QString::fromUtf8(SmtpStandIn::kPassword);
        settings.email_from = QStringLiteral("network-test@localhost");
        settings.email_to = QStringLiteral("support@localhost");
        // The loopback server's certificate is checked against this CA; without it the TLS
        // handshake fails before any mail command is exchanged.
        settings.ca_bundle = test::standInCerts() + QStringLiteral("/ca.pem");
    }

    QByteArray report() const { return folder.read(QStringLiteral("TEST_OUTPUT.txt")); }

    // Runs one attempt on a thread of its own, as the window does, and insists that
    // it ends.
    void attempt(const std::atomic<bool> *stop = nullptr)
    {
        auto done = std::async(std::launch::async, [&] { odeslat_email(settings, ui, stop); });
        // The limit turns a hang into a test failure. An ordinary end goes on to get(), which
        // rethrows an exception that escaped from odeslat_email.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(90)), std::future_status::ready)
            << "the send attempt hangs";
        done.get();
    }

    // Builds the exact bytes one refused login should add to the report. The description is
    // spelled out here, while layout and encoding come from the same records and report functions
    // the program uses, so a change of layout does not disturb these tests. The port differs from
    // server to server and therefore has to be passed in.
    QByteArray loginDeniedRecord(int port) const
    {
        return encodeForReport(records::mailFailure(
            Failure{QStringLiteral("SmtpError"),
                    QStringLiteral("Login denied (curl error 67: CURLE_LOGIN_DENIED) while "
                                   "sending to smtps://localhost:%1; last reply from the server: "
                                   "535 5.7.8 Authentication credentials invalid")
                        .arg(port),
                    QStringLiteral("report e-mail")}));
    }
};

// The attachment is the second of exactly two parts, and its payload travels as hex because JSON
// text cannot hold arbitrary bytes. If parsing fails there is no "tree", the part list is empty
// and the marker comes back, which makes the caller's comparison fail with a readable value.
QByteArray attachmentOf(const QByteArray &message)
{
    const QJsonObject parsed = test::parseMail(message);
    const QJsonArray parts = parsed[QStringLiteral("tree")][QStringLiteral("parts")].toArray();
    return parts.size() == 2
               ? QByteArray::fromHex(parts[1][QStringLiteral("payload_hex")].toString().toLatin1())
               : QByteArray("<no attachment>");
}

// A successful send must leave the report file untouched: the same bytes are expected in the
// attachment and on disk afterwards. The subject is compared in full because it carries all four
// subscriber fields in a fixed order.
TEST_F(SendAttempt, SuccessSendsTheReportAsItStandsAndWritesNothing)
{
    folder.write(QStringLiteral("TEST_OUTPUT.txt"), kReport);
    SmtpStandIn server(QStringLiteral("ok"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    settings.smtp_port = server.port();

    attempt();

    EXPECT_EQ(ui.calls, (Calls{"begin", "read", "sent"}));
    ASSERT_EQ(server.storedCount(), 1);
    EXPECT_EQ(attachmentOf(server.stored(1)), kReport);
    EXPECT_EQ(test::parseMail(server.stored(1))[QStringLiteral("subject")].toString(),
              QStringLiteral("ID: 9; Email: jan@example.sk; Meno a priezvisko: Ján Novák; "
                             "Číslo: 0900 123 456"));
    EXPECT_EQ(report(), kReport);
}

TEST_F(SendAttempt, EachFailedAttemptAppendsOneMailFailureRecord)
{
    folder.write(QStringLiteral("TEST_OUTPUT.txt"), kReport);
    SmtpStandIn server(QStringLiteral("refuse-login"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    settings.smtp_port = server.port();

    attempt();
    EXPECT_EQ(ui.calls, (Calls{"begin", "read", "failed"}));
    EXPECT_EQ(report(), kReport + loginDeniedRecord(server.port()));

    // The second attempt starts from a report that already ends with one record. It must add its
    // own after it, neither replacing the first nor merging with it, so the file becomes the
    // report plus two equal records.
    attempt();
    EXPECT_EQ(ui.calls, (Calls{"begin", "read", "failed", "begin", "read", "failed"}));
    EXPECT_EQ(report(),
              kReport + loginDeniedRecord(server.port()) + loginDeniedRecord(server.port()));
    EXPECT_FALSE(report().contains(SmtpStandIn::kPassword));
    EXPECT_EQ(server.storedCount(), 0);
}

TEST_F(SendAttempt, RetryAfterAFailureAttachesTheFailureRecord)
{
    folder.write(QStringLiteral("TEST_OUTPUT.txt"), kReport);
    int refusingPort = 0;
    {
        SmtpStandIn refusing(QStringLiteral("refuse-login"));
        ASSERT_TRUE(refusing.ok()) << refusing.error().toStdString();
        // Kept beyond the block because the record names the port of the server that refused,
        // while the second server may listen on another one.
        settings.smtp_port = refusingPort = refusing.port();
        attempt();
    }
    SmtpStandIn server(QStringLiteral("ok"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    settings.smtp_port = server.port();
    attempt();

    EXPECT_EQ(ui.calls, (Calls{"begin", "read", "failed", "begin", "read", "sent"}));
    ASSERT_EQ(server.storedCount(), 1);
    const QByteArray sent = attachmentOf(server.stored(1));
    // The report has to be read anew for each attempt: content kept from the first one would lack
    // the record that attempt added.
    EXPECT_EQ(sent, kReport + loginDeniedRecord(refusingPort));
    EXPECT_TRUE(sent.endsWith(loginDeniedRecord(refusingPort)));
    // The send that succeeded added nothing, so the file still equals what was attached.
    EXPECT_EQ(report(), sent);
}

TEST_F(SendAttempt, UnreadableReportFailsTheAttemptInsteadOfHanging)
{
    // A directory under the report's name cannot be read as a file, and no failure record can be
    // written there either. The attempt must still reach failed() and return, with nothing sent.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("TEST_OUTPUT.txt")));
    SmtpStandIn server(QStringLiteral("ok"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    settings.smtp_port = server.port();

    attempt();

    EXPECT_EQ(ui.calls, (Calls{"begin", "read", "failed"}));
    EXPECT_EQ(server.storedCount(), 0);
}

// The first attempt finds no report and fails, but writing its failure record creates the file.
// The second attempt therefore has something to attach: the record itself, byte for byte.
TEST_F(SendAttempt, MissingReportIsRecordedWithItsPathAndThenSent)
{
    SmtpStandIn server(QStringLiteral("ok"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    settings.smtp_port = server.port();

    attempt();
    EXPECT_EQ(ui.calls, (Calls{"begin", "read", "failed"}));
    EXPECT_EQ(server.storedCount(), 0);
    const QByteArray written = report();
    // The record must start at the very first byte, since there was no earlier report text to
    // follow.
    EXPECT_TRUE(written.startsWith(encodeForReport(
        records::shortRule() + "\n" + QStringLiteral("Chyba pri odosielaní mailu: "))));
    EXPECT_TRUE(written.contains(encodeForReport(settings.cesta_k_vystupnemu_suboru)));

    attempt();
    EXPECT_EQ(ui.calls, (Calls{"begin", "read", "failed", "begin", "read", "sent"}));
    ASSERT_EQ(server.storedCount(), 1);
    EXPECT_EQ(attachmentOf(server.stored(1)), written);
}

TEST_F(SendAttempt, ClosingWindowBeforeTheStartLeavesEverythingAlone)
{
    folder.write(QStringLiteral("TEST_OUTPUT.txt"), kReport);
    SmtpStandIn server(QStringLiteral("ok"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    settings.smtp_port = server.port();
    // Set before the attempt begins, so not even beginAttempt() may be called and the report stays
    // as it was.
    std::atomic<bool> stop{true};

    attempt(&stop);

    EXPECT_TRUE(ui.calls.empty());
    EXPECT_EQ(server.storedCount(), 0);
    EXPECT_EQ(report(), kReport);
}

TEST_F(SendAttempt, ClosingWindowDuringTheExchangeEndsItQuietly)
{
    folder.write(QStringLiteral("TEST_OUTPUT.txt"), kReport);
    SmtpStandIn server(QStringLiteral("mute"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    settings.smtp_port = server.port();
    std::atomic<bool> stop{false};
    // The silent server would keep the attempt waiting; the window closes meanwhile.
    std::thread closer([&] {
        // The delay has to outlast the begin and read steps: a flag raised earlier would leave the
        // call list empty, as in the test above.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });

    attempt(&stop);
    // Destroying a thread that was not joined would end the process, and the lambda still refers
    // to the local flag.
    closer.join();

    // Neither sent() nor failed() follows, and no failure record is written: a stop is not treated
    // as a failed send.
    EXPECT_EQ(ui.calls, (Calls{"begin", "read"}));
    EXPECT_EQ(report(), kReport);
}

TEST(MailTexts, FailureTextHasItsNineLines)
{
    // split() keeps empty parts, so the blank lines count towards the nine. The eighth line is not
    // blank in this sense: it holds 42 spaces.
    const QStringList lines = mailFailureText(QStringLiteral("podpora@example.sk")).split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("Chyba pri odosielaní e-mailu"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("Pošlite prosím súbor \"TEST_OUTPUT.txt\" na adresu:"));
    EXPECT_EQ(lines[3], QStringLiteral("\"podpora@example.sk\""));
    EXPECT_EQ(lines[4], QString());
    EXPECT_EQ(lines[5], QString());
    EXPECT_EQ(lines[6], QStringLiteral("Kliknutim na tlačidlo \"zavrieť\", program ukončite\""));
    EXPECT_EQ(lines[7], QString(42, QLatin1Char(' ')));
    EXPECT_EQ(
        lines[8],
        QStringLiteral("Kliknutim na tlačidlo znova odoslať sa program opäť pokúsi odoslať súbor"));
}

TEST(MailTexts, SuccessTextCarriesTheSecondsLeft)
{
    EXPECT_EQ(successText(15), QStringLiteral("E-mail bol úspešne odoslaný.\n"
                                              "Program sa sám ukončí za: 15\n"
                                              "\n"
                                              "Pre okamžité ukončenie programu kliknite na "
                                              "tlačidlo ZAVRIET"));
    // The line break in the pattern pins the whole number; without it a text with 15 seconds would
    // match as well.
    EXPECT_TRUE(successText(1).contains(QStringLiteral("ukončí za: 1\n")));
}

} // namespace
} // namespace nt
