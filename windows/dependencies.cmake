# The Windows build's libraries, included by the top-level CMakeLists.txt when it
# cross-compiles (scripts/windows/build.sh passes the Qt and curl folders it built).
option(NT_WINDOWS_CORE_ONLY "Build the core library and its tests only (a Qt with Core alone)" OFF)

if(NT_WINDOWS_CORE_ONLY)
  find_package(Qt6 REQUIRED COMPONENTS Core)
else()
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
endif()
find_package(CURL REQUIRED CONFIG)

# SQLite for network-test-report: its single-file source, made from Debian's source by
# windows/sqlite.sh, compiled in. Threads serialized (the default), no loading of
# extensions, no double-quoted strings taken as text, the same deleted-data wiping as
# Debian's library.
set(NT_SQLITE_DIR "" CACHE PATH "Folder with sqlite3.c and sqlite3.h (windows/sqlite.sh)")
if(NOT EXISTS "${NT_SQLITE_DIR}/sqlite3.c")
  message(FATAL_ERROR "NT_SQLITE_DIR must name the folder windows/sqlite.sh made")
endif()
enable_language(C)
add_library(nt_sqlite3 STATIC "${NT_SQLITE_DIR}/sqlite3.c")
target_include_directories(nt_sqlite3 SYSTEM PUBLIC "${NT_SQLITE_DIR}")
target_compile_definitions(nt_sqlite3 PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION SQLITE_OMIT_DEPRECATED
  SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_SECURE_DELETE SQLITE_LIKE_DOESNT_MATCH_BLOBS)
# SQLite's own code is not ours to keep warning-free.
target_compile_options(nt_sqlite3 PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS nt_sqlite3)

# nlohmann-json is header-only: its Debian headers serve as they are, without putting
# the rest of the host's /usr/include in front of the Windows compiler.
set(_nt_json "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${_nt_json}")
file(CREATE_LINK /usr/include/nlohmann "${_nt_json}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${_nt_json}")

# The Unicode classes of the details check come from a table made from the host's ICU
# data, the same data the Linux build reads, by a small host program.
find_program(NT_HOST_CXX NAMES c++ g++ REQUIRED)
set(_nt_gen "${CMAKE_BINARY_DIR}/make_unicode_table")
set(_nt_table "${CMAKE_BINARY_DIR}/generated/unicode_props_table.inc")
set(_nt_gen_source "${CMAKE_SOURCE_DIR}/app/unicode/make_unicode_table.cpp"
  "${CMAKE_SOURCE_DIR}/app/unicode/unicode_props_icu.cpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_nt_gen_source}
  "${CMAKE_SOURCE_DIR}/app/unicode/unicode_props.h")
execute_process(COMMAND "${NT_HOST_CXX}" -std=c++17 -O1 -I "${CMAKE_SOURCE_DIR}" ${_nt_gen_source}
                        -licuuc -o "${_nt_gen}"
                RESULT_VARIABLE _nt_rc)
if(NOT _nt_rc EQUAL 0)
  message(FATAL_ERROR "Cannot build make_unicode_table on the host (libicu-dev missing?)")
endif()
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
execute_process(COMMAND "${_nt_gen}" "${_nt_table}" RESULT_VARIABLE _nt_rc)
if(NOT _nt_rc EQUAL 0)
  message(FATAL_ERROR "make_unicode_table failed")
endif()
set(NT_UNICODE_SOURCES app/unicode/unicode_props_table.cpp)
set(NT_UNICODE_LIBRARIES "")

# GoogleTest from Debian's source package, built for Windows with the tests.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

# Windows programs: Unicode API, no console window for the GUI program.
add_compile_definitions(UNICODE _UNICODE)
