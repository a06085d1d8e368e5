# The Windows program and what its folder holds: "cmake --install" into
# dist/windows/NetworkTEST gives the program, every DLL it loads, the Qt platform
# plugin and the assets folder, and nothing else.
set_target_properties(network-test PROPERTIES WIN32_EXECUTABLE ON)

# The program's icon (Explorer, the Start menu, the installer) from the PNG that the
# Linux desktop entry uses: an .ico file may hold a PNG as it is.
set(_nt_ico "${CMAKE_BINARY_DIR}/network-test.ico")
find_program(NT_PYTHON3 python3 REQUIRED)
execute_process(COMMAND "${NT_PYTHON3}" "${CMAKE_SOURCE_DIR}/windows/png_to_ico.py"
                        "${CMAKE_SOURCE_DIR}/app/icon/network-test.png" "${_nt_ico}"
                RESULT_VARIABLE _nt_rc)
if(NOT _nt_rc EQUAL 0)
  message(FATAL_ERROR "Cannot make the program icon")
endif()
configure_file("${CMAKE_SOURCE_DIR}/windows/network-test.rc.in"
               "${CMAKE_BINARY_DIR}/network-test.rc" @ONLY)
target_sources(network-test PRIVATE "${CMAKE_BINARY_DIR}/network-test.rc")

install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
              $<TARGET_FILE:CURL::libcurl>
        DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)

# The MinGW runtime the program, the reader and Qt were built with.
set(_nt_runtime "")
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR "The MinGW runtime ${_dll} is missing")
  endif()
  list(APPEND _nt_runtime "${_path}")
endforeach()
install(FILES ${_nt_runtime} DESTINATION .)

# The DLLs as built carry their symbols and, for the MinGW runtime, debugging data:
# tens of megabytes that no subscriber's PC needs.
set(_nt_strip_dlls "
  file(GLOB_RECURSE _dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
  foreach(_dll IN LISTS _dlls)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${_dll}\" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR \"Cannot strip \${_dll}\")
    endif()
  endforeach()")
install(CODE "${_nt_strip_dlls}")

# The support staff's reader goes into a folder of its own ("cmake --install
# --component reader"), never into the subscriber's: the reader, Qt Core, libcurl (it
# fetches from the support mailbox) and the MinGW runtime.
install(TARGETS network-test-report RUNTIME DESTINATION . COMPONENT reader EXCLUDE_FROM_ALL)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:CURL::libcurl> ${_nt_runtime}
        DESTINATION . COMPONENT reader EXCLUDE_FROM_ALL)
install(CODE "${_nt_strip_dlls}" COMPONENT reader EXCLUDE_FROM_ALL)
