#pragma once

#include <QString>

namespace nt {

// libcurl's global set-up, once per process. Call it on the main thread before any
// other thread starts; the network clients call it too, which is then a no-op.
void initCurlOnce();

// The name of a libcurl result code ("CURLE_LOGIN_DENIED"), for failure descriptions.
QString curlCodeName(int code);

} // namespace nt
