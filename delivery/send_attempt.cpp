#include "delivery/send_attempt.h"

#include "app/settings.h"
#include "delivery/mail_composer.h"
#include "delivery/smtp_sender.h"
#include "run/record_texts.h"
#include "run/records.h"
#include "run/report_file.h"

#include <QByteArray>

namespace nt {

namespace {

bool stopping(const std::atomic<bool> *stop)
{
    return stop && stop->load();
}

SmtpConfig smtpConfig(const Settings &s)
{
    SmtpConfig c;
    c.server = s.smtp_server;
    c.port = s.smtp_port;
    c.user = s.smtp_user;
    c.password = s.smtp_password;
    c.from = s.email_from;
    c.to = s.email_to;
    c.caBundle = s.ca_bundle;
    return c;
}

// Composes and sends; a report file that cannot be read fails the attempt like a
// refused send would, so the subscriber is never left waiting.
SendOutcome composeAndSend(const Settings &s, const Subscriber &subscriber,
                           const std::atomic<bool> *stop)
{
    QByteArray report;
    QString error;
    if (!ReportFile::readAll(s.cesta_k_vystupnemu_suboru, &report, &error)) {
        const QString &path = s.cesta_k_vystupnemu_suboru;
        const QString description =
            error.contains(path)
                ? QStringLiteral("The report file could not be read: %1").arg(error)
                : QStringLiteral("The report file %1 could not be read: %2").arg(path, error);
        return SendOutcome{false, Failure{QStringLiteral("ReportFileError"), description,
                                          QStringLiteral("report e-mail")}};
    }
    const QByteArray message =
        composeReportMail(MailFields{s.email_from, s.email_to, subscriber}, report);
    return sendReportMail(smtpConfig(s), message, stop);
}

} // namespace

void odeslat_email(const Settings &settings, MailUi &ui, const std::atomic<bool> *stop)
{
    if (stopping(stop))
        return;
    ui.beginAttempt();
    const Subscriber subscriber = ui.readSubscriber();
    const SendOutcome outcome = composeAndSend(settings, subscriber, stop);
    if (stopping(stop))
        return;
    if (outcome.ok) {
        ui.sent();
        return;
    }
    // A report file that cannot take the record still leaves the subscriber the
    // choice to close or retry.
    ReportFile(settings.cesta_k_vystupnemu_suboru).append(records::mailFailure(outcome.failure));
    ui.failed();
}

QString mailFailureText(const QString &emailTo)
{
    const QStringList lines = {
        QStringLiteral("Chyba pri odosielaní e-mailu"),
        QString(),
        QStringLiteral("Pošlite prosím súbor \"") + record_texts::reportFileName() +
            QStringLiteral("\" na adresu:"),
        QLatin1Char('"') + emailTo + QLatin1Char('"'),
        QString(),
        QString(),
        QStringLiteral("Kliknutim na tlačidlo \"zavrieť\", program ukončite\""),
        QString(42, QLatin1Char(' ')),
        QStringLiteral("Kliknutim na tlačidlo znova odoslať sa program opäť pokúsi odoslať súbor"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString successText(int secondsLeft)
{
    return QStringLiteral("E-mail bol úspešne odoslaný.\nProgram sa sám ukončí za: ") +
           QString::number(secondsLeft) +
           QStringLiteral("\n\nPre okamžité ukončenie programu kliknite na tlačidlo ZAVRIET");
}

} // namespace nt
