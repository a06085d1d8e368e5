#pragma once

#include "reader/serve/desk.h"

namespace nt::reader {
class Store;
}

namespace nt::reader::serve {

// The handlers of the desk's pages and API, one each for a row of the route table
// (routes.cpp). Each gets a request past the session, role and CSRF checks.
DeskReply inboxPage(Store &store, const DeskRequest &request);
DeskReply searchPage(Store &store, const DeskRequest &request);
DeskReply subscriberPage(Store &store, const DeskRequest &request);
DeskReply runPage(Store &store, const DeskRequest &request);
DeskReply runReport(Store &store, const DeskRequest &request);
DeskReply runMail(Store &store, const DeskRequest &request);
DeskReply markRun(Store &store, const DeskRequest &request);
DeskReply routerPage(Store &store, const DeskRequest &request);
DeskReply fleetPage(Store &store, const DeskRequest &request);
DeskReply alertsPage(Store &store, const DeskRequest &request);
DeskReply closeAlert(Store &store, const DeskRequest &request);
DeskReply settingsPage(Store &store, const DeskRequest &request);
DeskReply saveSettings(Store &store, const DeskRequest &request);
DeskReply forgetSubscriber(Store &store, const DeskRequest &request);
DeskReply auditPage(Store &store, const DeskRequest &request);

DeskReply apiSearch(Store &store, const DeskRequest &request);
DeskReply apiSubscriber(Store &store, const DeskRequest &request);
DeskReply apiRun(Store &store, const DeskRequest &request);
DeskReply apiFleet(Store &store, const DeskRequest &request);
DeskReply apiAlerts(Store &store, const DeskRequest &request);

// The open alerts the header counts.
int openAlertCount(Store &store);

} // namespace nt::reader::serve
