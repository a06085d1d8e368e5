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

DeskReply forgetSubscriber(Store &s, const DeskRequest &r)
{
    return notYet(s, r);
}

} // namespace nt::reader::serve
