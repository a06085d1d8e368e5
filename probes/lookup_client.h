#pragma once

#include "run/failure.h"
#include "run/json_reply.h"

#include <QString>

#include <atomic>

namespace nt {

// How long the lookup waits for the service before it counts as failed.
struct LookupLimits {
    long connectTimeoutS = 10;
    long totalTimeoutS = 30;
};

// ok: the body was JSON (of any kind, not necessarily an object) and is in value.
// Otherwise failure says why: kind "HttpStatus", "TransportError" or "JSONDecodeError".
struct LookupOutcome {
    bool ok = false;
    JsonValue value;
    Failure failure;
};

// HTTPS GET of url with no headers of our own. Redirects are followed (at most 5, HTTPS
// only); the server certificate and host name are verified against caBundle, or the
// system's trust store when caBundle is empty. An HTTP status of 400 to 599 fails with
// "<code> Client Error: <reason> for url: <url>" (Server Error for 5xx).
// Throws RunStopped when *stop becomes true during the request.
LookupOutcome fetchLookup(const QString &url, const QString &caBundle, const LookupLimits &limits,
                          const std::atomic<bool> *stop);

} // namespace nt
