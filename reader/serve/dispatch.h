#pragma once

#include <QString>

#include <memory>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace nt::reader::serve {

class StorePool;

// What every request is answered with.
struct Site {
    std::shared_ptr<StorePool> stores;
    bool tls = false;
    bool trustProxy = false;
};

// A request through the route table: the session or token, the role, the CSRF token
// checked as the route's row asks, then its handler on this thread's store.
void answer(const Site &site, const httplib::Request &request, httplib::Response &response);
// An answer the library made itself (a request it could not read, one too large), or
// any refusal: the security headers, and a body when it has none.
void completeError(httplib::Response &response);
// One line on standard error per request: time, method, the route's pattern (never the
// path or query: they can hold a subscriber's e-mail or phone), status, ms, account.
void logRequest(const httplib::Request &request, const httplib::Response &response);

} // namespace nt::reader::serve
