# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(NT_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${NT_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${NT_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${NT_MINGW}-windres)
set(CMAKE_AR /usr/bin/${NT_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${NT_MINGW}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${NT_MINGW}-strip CACHE FILEPATH "")

# Libraries built for Windows (Qt, curl) are added to the search roots by the build
# script through CMAKE_PREFIX_PATH; the host's own are never found.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${NT_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
