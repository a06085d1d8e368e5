#include "probes/platform.h"

#include <QtGlobal>

namespace nt {

std::unique_ptr<Platform> makeNativePlatform()
{
#ifdef Q_OS_WIN
    return makeWindowsPlatform();
#else
    return makeLinuxPlatform();
#endif
}

} // namespace nt
