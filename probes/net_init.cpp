#include "probes/net_init.h"

#include <curl/curl.h>

#include <mutex>

namespace nt {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace nt
