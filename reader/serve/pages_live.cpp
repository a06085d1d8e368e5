// An admin removes a subscriber's data on the subscriber's request: every run, its
// rows and saved mails, the mails from that address that gave no run.

#include "reader/render/render_live.h"
#include "reader/serve/frame.h"
#include "reader/serve/pages.h"
#include "reader/store/desk_view.h"
#include "reader/store/personal_data.h"
#include "reader/store/store.h"

namespace nt::reader::serve {

DeskReply forgetSubscriber(Store &store, const DeskRequest &request)
{
    bool number = false;
    const SubscriberRef ref = request.pathArgs.value(0).toLongLong(&number);
    QString key;
    if (number && ref > 0 &&
        !store.database().run("SELECT subscriber_key FROM run WHERE run_id = ?",
                              {std::int64_t(ref)}, [&](const SqlRow &r) {
                                  if (!r.isNull(0))
                                      key = r.text(0);
                              }))
        return refusal(store, request, 503, QStringLiteral("The store cannot be read now."));
    if (key.isEmpty())
        return refusal(store, request, 404,
                       QStringLiteral("No subscriber has that number: their data may be "
                                      "removed already."));
    personal::Removed r;
    const bool ok = personal::forget(store, personal::Subscriber::Key, key, &r);
    // The audit names the subscriber by the number only, which no run bears any more.
    const QString object = QStringLiteral("subscriber %1: %2%3")
                               .arg(QString::number(ref), removedText(r),
                                    ok ? QString() : QStringLiteral("; then failed"));
    if (!audit(store, request, QStringLiteral("forget subscriber"), object) || !ok)
        return refusal(store, request, 503,
                       QStringLiteral("Not everything could be removed now: what was removed "
                                      "stays removed; try again."));
    return pageReply(frameFor(store, request, QStringLiteral("inbox")),
                     QStringLiteral("Subscriber removed"), forgottenHtml(r));
}

} // namespace nt::reader::serve
