#pragma once

#include <QByteArray>
#include <QList>
#include <QMultiMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace nt::reader {
class Store;
}

namespace nt::reader::serve {

// One request as a handler sees it: past the session check, and for a change past the
// CSRF check, before the handler runs.
struct DeskRequest {
    QString method;                    // GET or POST
    QString path;                      // decoded, without the query
    QStringList pathArgs;              // the parts the route's pattern captured, decoded
    QMultiMap<QString, QString> query; // ?name=value
    QMultiMap<QString, QString> form;  // a POST's urlencoded fields
    QString user;                      // the account's name
    bool admin = false;
    bool viaToken = false; // an API token, not a browser's session
    QString csrf;          // the session's CSRF token, for the page's forms
    QString client;        // the client's address, for the audit only
};

// What a handler answers. A 303 carries its target in location.
struct DeskReply {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QByteArray location;
    QList<QPair<QByteArray, QByteArray>> headers; // such as Content-Disposition
};

// Every handler works on the store connection of the thread that serves it.
using Handler = DeskReply (*)(Store &store, const DeskRequest &request);

} // namespace nt::reader::serve
