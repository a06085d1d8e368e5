// The handlers whose pages are not written yet: each answers 501, a page or JSON as its
// route is one. Each file that writes a handler takes its stub out of here.

#include "reader/serve/frame.h"
#include "reader/serve/pages.h"

namespace nt::reader::serve {

namespace {

DeskReply notYet(Store &store, const DeskRequest &request)
{
    return refusal(store, request, 501, QStringLiteral("This part of the desk is not built yet."));
}

} // namespace

DeskReply alertsPage(Store &s, const DeskRequest &r)
{
    return notYet(s, r);
}
DeskReply closeAlert(Store &s, const DeskRequest &r)
{
    return notYet(s, r);
}
DeskReply settingsPage(Store &s, const DeskRequest &r)
{
    return notYet(s, r);
}
DeskReply saveSettings(Store &s, const DeskRequest &r)
{
    return notYet(s, r);
}
DeskReply apiAlerts(Store &s, const DeskRequest &r)
{
    return notYet(s, r);
}

int openAlertCount(Store &)
{
    return 0;
}

} // namespace nt::reader::serve
