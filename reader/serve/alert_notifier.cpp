#include "reader/serve/alert_notifier.h"

#include "reader/fetch/login.h"
#include "reader/fetch/notify.h"
#include "reader/render/render_alerts.h"
#include "reader/serve/live_hooks.h"
#include "reader/store/desk_store.h"
#include "reader/store/store.h"

#include <atomic>

namespace nt::reader::serve {

namespace {

std::atomic<Notifier *> g_notifier = nullptr;

const auto utc = desk::tableTime;

// One try of one notification.
notify::Outcome send(const NotifySettings &n, const Alert &a, const OutboxItem &item)
{
    if (item.channel == u"webhook") {
        if (!n.webhook())
            return {false, QStringLiteral("no webhook is set")};
        return notify::postWebhook(n.webhookUrl, n.webhookSecret.toUtf8(),
                                   alertEventJson(a, item.eventKind, item.eventAt, item.eventWhat),
                                   n.caBundle);
    }
    if (!n.mail())
        return {false, QStringLiteral("no mail server or address is set")};
    QString why;
    const std::optional<Login> login = loginFromFile(n.loginFile, &why);
    if (!login)
        return {false, why};
    notify::Mail mail;
    mail.from = n.mailFrom.isEmpty() ? QString::fromUtf8(login->user) : n.mailFrom;
    mail.to = n.mailTo;
    mail.subject = alertMailSubject(a, item.eventKind);
    mail.text = alertMailText(a, item.eventKind, item.eventAt, item.eventWhat);
    return notify::sendMail(n.smtpsUrl, *login, mail, n.caBundle);
}

} // namespace

void setNotifier(Notifier *notifier)
{
    g_notifier = notifier;
}

void afterRunsStored(Store &store)
{
    QList<AlertChange> changes;
    if (!store.detectOutages(utc(QDateTime::currentDateTimeUtc()), &changes))
        return;
    if (Notifier *n = g_notifier; n && !changes.isEmpty())
        n->wake();
}

Notifier::Notifier(QString target, std::function<void(const QString &)> log)
    : m_target(std::move(target)), m_log(std::move(log))
{
}

Notifier::~Notifier()
{
    stop();
}

void Notifier::start()
{
    m_thread = std::thread([this] { run(nullptr); });
}

void Notifier::serve(const std::atomic<bool> &stop)
{
    run(&stop);
}

void Notifier::wake()
{
    {
        const std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void Notifier::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

int Notifier::retrySeconds(int attempts)
{
    int s = kFirstRetrySeconds;
    for (int k = 1; k < attempts && s < kMaxRetrySeconds; ++k)
        s *= 2;
    return std::min(s, kMaxRetrySeconds);
}

int Notifier::drain(Store &store, const QDateTime &now,
                    const std::function<void(const QString &)> &log)
{
    const auto say = [&](const QString &line) {
        if (log)
            log(line);
    };
    NotifySettings settings;
    if (!store.notifySettings(&settings, true)) {
        say(store.error());
        return 0;
    }
    int tried = 0;
    while (true) {
        OutboxItem item;
        bool found = false;
        if (!store.claimNotification(utc(now), utc(now.addSecs(kHoldSeconds)), &item, &found)) {
            say(store.error());
            break;
        }
        if (!found)
            break;
        ++tried;
        Alert a;
        bool known = false;
        const notify::Outcome o = store.alert(item.alertId, &a, &known) && known
                                      ? send(settings, a, item)
                                      : notify::Outcome{false, QStringLiteral("no such alert")};
        if (o.ok) {
            store.notificationSent(item.id, utc(QDateTime::currentDateTimeUtc()));
            say(QStringLiteral("alert #%1 %2: %3 sent")
                    .arg(item.alertId)
                    .arg(item.eventKind, item.channel));
            continue;
        }
        const int wait = retrySeconds(item.attempts);
        store.notificationFailed(item.id, utc(now.addSecs(wait)), o.why);
        say(QStringLiteral("alert #%1 %2: %3 not sent (%4); tried again in %5 s")
                .arg(item.alertId)
                .arg(item.eventKind, item.channel, o.why)
                .arg(wait));
    }
    return tried;
}

void Notifier::run(const std::atomic<bool> *external)
{
    Store store;
    bool open = false;
    const auto stopping = [&] { return m_stop || (external && *external); };
    std::unique_lock lock(m_mutex);
    while (!stopping()) {
        m_woken = false;
        lock.unlock();
        if (!open && !(open = store.open(m_target, false)) && m_log)
            m_log(QStringLiteral("notifications: ") + store.error());
        if (open)
            drain(store, QDateTime::currentDateTimeUtc(), m_log);
        lock.lock();
        // A second at a time, so that the desk's stop is seen soon.
        for (int waited = 0; waited < kIdleSeconds && !m_woken && !stopping(); ++waited)
            m_wake.wait_for(lock, std::chrono::seconds(1), [&] { return m_woken || stopping(); });
    }
}

} // namespace nt::reader::serve
