#pragma once

#include <QByteArray>
#include <QString>

namespace nt::reader {

// What every page of the served desk shows around its content.
struct DeskFrame {
    QString user;       // empty: nobody is logged in (the login page)
    bool admin = false; // admins see the audit and the settings
    QString csrf;       // the session's token, for the logout form
    int openAlerts = 0; // shown in the header when not 0
    QString current;    // the page's place in the navigation: inbox, search, fleet, ...
    QString notice;     // a line at the top (an error, "saved"); empty: none
    QString search;     // what the search box shows
};

// A whole page: head, header and the body's HTML (already escaped by its maker).
QByteArray deskPage(const DeskFrame &frame, const QString &title, const QString &body);

} // namespace nt::reader
