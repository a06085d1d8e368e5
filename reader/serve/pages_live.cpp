// An admin removes a subscriber's data on the subscriber's request: every run, its
// rows and saved mails, the mails from that address that gave no run.

#include "reader/render/render_live.h"
#include "reader/serve/frame.h"
#include "reader/serve/pages.h"
#include "reader/store/personal_data.h"
#include "reader/store/store.h"

namespace nt::reader::serve {

DeskReply forgetSubscriber(Store &store, const DeskRequest &request)
{
    const QString ref = request.pathArgs.value(0);
    personal::Removed r;
    const bool ok = personal::forget(store, personal::Subscriber::Run, ref, &r);
    if (ok && r.runs == 0)
        return refusal(store, request, 404,
                       QStringLiteral("No subscriber has that number: their data may be "
                                      "removed already."));
    // The audit names the subscriber by the number only, which no run bears any more.
    const QString object =
        QStringLiteral("subscriber %1: %2%3")
            .arg(ref, removedText(r), ok ? QString() : QStringLiteral("; then failed"));
    if (!audit(store, request, QStringLiteral("forget subscriber"), object) || !ok)
        return refusal(store, request, 503,
                       QStringLiteral("Not everything could be removed now: what was removed "
                                      "stays removed; try again."));
    return pageReply(frameFor(store, request, QStringLiteral("inbox")),
                     QStringLiteral("Subscriber removed"), forgottenHtml(r));
}

} // namespace nt::reader::serve
