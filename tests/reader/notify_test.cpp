// An alert's notifications against real peers on loopback: the mail over SMTPS taken by
// the SMTP stand-in, sent by the desk's notifier thread once the fetch's hook finds the
// outage; the webhook POSTed to an HTTPS listener that checks its signature, refuses
// twice and then accepts, tried again after each refusal only when its back-off has
// passed. No secret in any log line or reason.

#include "alert_runs.h"
#include "store_fixture.h"
#include "store_target.h"

#include "reader/fetch/notify.h"
#include "reader/serve/alert_notifier.h"
#include "reader/serve/live_hooks.h"

#include "support/processes.h"
#include "support/stand_ins.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>

using namespace nt;
using namespace nt::reader;
using nt::test::alerts::kRouter;
using nt::test::alerts::Line;
using nt::test::alerts::report;

namespace {

// The key with which the desk signs, and also the text searched for in the log lines and the body.
// It has to be unlike anything that would stand there by chance.
const QString kHookSecret = QStringLiteral("hook-Secret-9xQ2");

// The webhook listener (scripts/standins/webhook_listener.py), refusing the first
// `refuse` requests.
class WebhookListener : public test::StandIn {
public:
    // The script gets the secret as the path of a file, so the secret itself is not on its command
    // line. cert picks the certificate shown to the desk, which lets a test choose one that the
    // desk must turn down.
    WebhookListener(int refuse, const QString &secret,
                    const QString &cert = QStringLiteral("server"))
    {
        QFile f(folder(QStringLiteral("secret")));
        if (!f.open(QIODevice::WriteOnly) || f.write(secret.toUtf8()) < 0)
            m_error = QStringLiteral("cannot write the listener's secret");
        // Closed before the script starts, so that it finds the whole secret in the file and not
        // one still in the buffer.
        f.close();
        startScript(QStringLiteral("webhook_listener.py"), cert, 0,
                    {QStringLiteral("--secret-file"), folder(QStringLiteral("secret")),
                     QStringLiteral("--refuse"), QString::number(refuse), QStringLiteral("--log"),
                     folder(QStringLiteral("log"))});
    }
    QString url() const { return QStringLiteral("https://localhost:%1/hook").arg(m_port); }
    QList<QJsonObject> requests() const
    {
        // Read afresh on each call, one JSON object per line. As long as the log can't be opened
        // the list is empty, and the empty piece after the last line break is passed over.
        QFile f(folder(QStringLiteral("log")));
        QList<QJsonObject> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        return out;
    }
};

class NotifyTest : public testing::Test {
protected:
    // Three reports with loss are stored but not yet examined: the alert appears only when a test
    // runs the detection, so each test can set up its notifications first.
    void SetUp() override
    {
        ASSERT_TRUE(store.open(target.target(), true)) << store.error().toStdString();
        int added = 0;
        test::ingest(
            store,
            {report(0, 0, Line::Lossy), report(1, 1, Line::Lossy), report(2, 2, Line::Lossy)},
            &added);
        ASSERT_EQ(added, 3);
    }
    // Every log line, for the check that no secret is in one.
    std::function<void(const QString &)> logger()
    {
        // The notifier calls this from its own thread while the test reads the lines, hence the
        // lock. It holds a pointer to the fixture, so the notifier has to be stopped before the
        // test ends.
        return [this](const QString &line) {
            const std::lock_guard lock(m_mutex);
            lines << line;
        };
    }
    // The webhook at url, signed with kHookSecret, its certificate checked against the
    // stand-ins' CA.
    bool setWebhook(const QString &url)
    {
        NotifySettings n;
        n.webhookUrl = url;
        n.webhookSecret = kHookSecret;
        n.caBundle = test::EchoServer::caBundle();
        return store.saveNotifySettings(n, true);
    }
    // Takes the same lock and returns a joined copy, so it can be called while the notifier is
    // still running.
    QString logged()
    {
        const std::lock_guard lock(m_mutex);
        return lines.join(u'\n');
    }

    test::Target target{Engine::Sqlite};
    Store store;
    std::mutex m_mutex;
    QStringList lines;
};

TEST_F(NotifyTest, TheAlertMailReachesTheMailServer)
{
    test::SmtpStandIn smtp(QStringLiteral("ok"));
    ASSERT_TRUE(smtp.ok()) << smtp.error().toStdString();
    const QString loginFile = target.target() + QStringLiteral(".login");
    QFile f(loginFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The rights are narrowed before the password is written, so the file at no time holds it
    // while open to others.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QByteArray(test::SmtpStandIn::kUser) + ':' + test::SmtpStandIn::kPassword + '\n');
    f.close();
    NotifySettings n;
    n.mailTo = {QStringLiteral("noc@example.sk"), QStringLiteral("duty@example.sk")};
    n.mailFrom = QStringLiteral("desk@example.sk");
    n.smtpsUrl = QStringLiteral("smtps://localhost:%1").arg(smtp.port());
    n.loginFile = loginFile;
    n.caBundle = test::EchoServer::caBundle();
    ASSERT_TRUE(store.saveNotifySettings(n, false));

    // The fetch's hook finds the outage and wakes the desk's notifier thread.
    serve::Notifier notifier(target.target(), logger());
    // Makes the local notifier the one that afterRunsStored() wakes. The pointer is not owned, so
    // it has to be taken back before the notifier goes out of scope.
    serve::setNotifier(&notifier);
    notifier.start();
    serve::afterRunsStored(store);
    // The alert is there as soon as the hook returns, whereas the mail goes out on the other
    // thread and has to be waited for.
    EXPECT_EQ(store.openAlertCount(), 1);
    EXPECT_TRUE(test::waitFor([&] { return smtp.storedCount() == 1; })) << logged().toStdString();
    // Waited for on its own, because the server can have stored the mail a moment before the desk
    // clears it from the outbox.
    EXPECT_TRUE(test::waitFor([&] { return store.pendingNotifications() == 0; }));
    // First no hook can reach the notifier any more, then its thread ends, and only after that is
    // the object destroyed.
    serve::setNotifier(nullptr);
    notifier.stop();

    const QByteArray mail = smtp.stored(1);
    EXPECT_TRUE(mail.contains("Subject: [Network TEST] alert #1 opened: loss starts here at " +
                              kRouter.toUtf8()))
        << mail.toStdString();
    EXPECT_TRUE(mail.contains("From: desk@example.sk"));
    EXPECT_TRUE(mail.contains("subscribers"));
    EXPECT_FALSE(mail.contains(test::SmtpStandIn::kPassword));
    // Two recipients, but one stored mail: both stand in the envelope of the same message.
    const QJsonArray to = smtp.envelope(1).value(QStringLiteral("rcpt_tos")).toArray();
    EXPECT_EQ(to.size(), 2) << QJsonDocument(smtp.envelope(1)).toJson().toStdString();
    EXPECT_FALSE(logged().contains(QString::fromLatin1(test::SmtpStandIn::kPassword)));
}

TEST_F(NotifyTest, TheWebhookIsSignedRetriedWithBackOffAndAccepted)
{
    WebhookListener hook(2, kHookSecret);
    ASSERT_TRUE(hook.ok()) << hook.error().toStdString();
    ASSERT_TRUE(setWebhook(hook.url()));
    QList<AlertChange> changes;
    ASSERT_TRUE(store.detectOutages(QStringLiteral("2026-12-20T12:00:00Z"), &changes));
    ASSERT_EQ(changes.size(), 1);

    // drain() takes the time as an argument, so the back-off is tested by adding seconds to t0 and
    // not by waiting. It returns how many notifications it tried, so a refused one counts as 1 and
    // one not yet due leaves 0.
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    const auto log = logger();
    // Refused: kept, and not tried again before its back-off has passed.
    EXPECT_EQ(serve::Notifier::drain(store, t0, log), 1);
    EXPECT_EQ(hook.requests().size(), 1) << logged().toStdString();
    EXPECT_EQ(
        serve::Notifier::drain(store, t0.addSecs(serve::Notifier::kFirstRetrySeconds - 1), log), 0);
    const int first = serve::Notifier::kFirstRetrySeconds;
    EXPECT_EQ(serve::Notifier::drain(store, t0.addSecs(first), log), 1);
    EXPECT_EQ(serve::Notifier::retrySeconds(2), 2 * first);
    // The second wait is twice the first and counts from the second try at t0 + first, so the
    // third is due at t0 + 3 x first. One second earlier nothing may be sent.
    EXPECT_EQ(serve::Notifier::drain(store, t0.addSecs(first + 2 * first - 1), log), 0);
    EXPECT_EQ(store.pendingNotifications(), 1);
    // The third try is taken.
    EXPECT_EQ(serve::Notifier::drain(store, t0.addSecs(first + 2 * first), log), 1);
    EXPECT_EQ(store.pendingNotifications(), 0);
    // An accepted notification has left the outbox, so it isn't sent again an hour later.
    EXPECT_EQ(serve::Notifier::drain(store, t0.addSecs(3600), log), 0);

    const QList<QJsonObject> got = hook.requests();
    // Six calls of drain() but three requests: the calls made too early, and the one after the
    // acceptance, sent nothing.
    ASSERT_EQ(got.size(), 3);
    const int statuses[] = {503, 503, 200};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(got[k].value(QStringLiteral("status")).toInt(), statuses[k]);
        // The refused requests were signed correctly too, so the two 503 answers come from the
        // listener's count and not from a bad signature.
        EXPECT_TRUE(got[k].value(QStringLiteral("signed")).toBool());
        EXPECT_EQ(got[k].value(QStringLiteral("content_type")).toString(), u"application/json");
    }
    // The log holds the body as a string inside its own JSON, so it has to be parsed a second
    // time.
    const QJsonObject body =
        QJsonDocument::fromJson(got[2].value(QStringLiteral("body")).toString().toUtf8()).object();
    const QJsonObject alert = body.value(QStringLiteral("alert")).toObject();
    EXPECT_EQ(alert.value(QStringLiteral("router")).toString(), kRouter);
    EXPECT_EQ(alert.value(QStringLiteral("cause")).toString(), u"loss");
    EXPECT_EQ(alert.value(QStringLiteral("state")).toString(), u"open");
    // The three lossy reports from SetUp come from three subscribers.
    EXPECT_EQ(alert.value(QStringLiteral("subscribers")).toInt(), 3);
    EXPECT_EQ(
        body.value(QStringLiteral("event")).toObject().value(QStringLiteral("kind")).toString(),
        u"opened");
    EXPECT_TRUE(logged().contains(u"503")) << logged().toStdString();
    EXPECT_FALSE(logged().contains(kHookSecret));
    EXPECT_FALSE(got[2].value(QStringLiteral("body")).toString().contains(kHookSecret));
}

// What a listener refuses for good stays in the outbox with its reason.
struct Refusal {
    const char *name;
    const char *listenerSecret; // the listener's; the desk signs with kHookSecret
    const char *cert;
    const char *why; // in the reason kept
};

// Takes the stored reports and helpers from NotifyTest and adds only the parameter.
class WebhookRefusal : public NotifyTest, public testing::WithParamInterface<Refusal> {};

TEST_P(WebhookRefusal, StaysQueuedWithItsReason)
{
    const Refusal &r = GetParam();
    // With refuse at 0 the listener turns nothing down by count, so the outcome rests on the
    // secret and the certificate alone.
    WebhookListener hook(0, QString::fromLatin1(r.listenerSecret), QString::fromLatin1(r.cert));
    ASSERT_TRUE(hook.ok()) << hook.error().toStdString();
    ASSERT_TRUE(setWebhook(hook.url()));
    ASSERT_TRUE(store.detectOutages(QStringLiteral("2026-12-20T12:00:00Z")));
    // The 1 is the try itself. That it failed shows in the notification still pending and in the
    // reason logged.
    EXPECT_EQ(serve::Notifier::drain(store, QDateTime::currentDateTimeUtc(), logger()), 1);
    EXPECT_EQ(store.pendingNotifications(), 1);
    EXPECT_TRUE(logged().contains(QString::fromLatin1(r.why))) << logged().toStdString();
    EXPECT_FALSE(logged().contains(kHookSecret));
}

// Each case changes one thing. A wrong secret gets as far as an HTTP answer, 401, while a
// certificate that is untrusted or made out to another host ends the connection before a request
// is answered. In those two the secrets agree.
INSTANTIATE_TEST_SUITE_P(
    Notify, WebhookRefusal,
    testing::Values(Refusal{"WrongSecret", "another-secret", "server", "answered 401"},
                    Refusal{"UntrustedCertificate", "hook-Secret-9xQ2", "untrusted", "not reached"},
                    Refusal{"WrongHost", "hook-Secret-9xQ2", "wronghost", "not reached"}),
    [](const testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

TEST(Notify, TheSignatureIsTheBodysHmacSha256)
{
    // RFC 4231, test case 2.
    EXPECT_EQ(notify::signature("Jefe", "what do ya want for nothing?"),
              "sha256=5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

} // namespace
