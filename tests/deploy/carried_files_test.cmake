# cmake -DNT_SOURCE_DIR=<repository> -DWORK=<scratch folder> -P carried_files_test.cmake
#
# For each case: a deployment file (the real provider example, sandbox or lab file,
# or a provider's file written from scratch that sets the values and nothing else,
# with the carried-files folder set as the case says), a tiny project that includes
# it and the check as the real configure step does, configured for Windows or for
# the host. The configure must pass, or stop with a message naming what is missing.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/project/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.25)
project(nt_carried_check NONE)
include("${NT_DEPLOYMENT}")
include("${NT_SOURCE_DIR}/cmake/CarriedFiles.cmake")
]=])

set(failures 0)

# A provider's file from scratch or from an older example: the values, no marks.
file(WRITE "${WORK}/bare-provider.cmake" [=[
set(NT_IP_LOOKUP_URL "https://address-echo.example/json")
set(NT_IPERF_SERVER "192.0.2.10")
set(NT_IPERF_SERVER_BB "10.0.0.10")
set(NT_SMTP_SERVER "smtp.provider.example")
set(NT_SMTP_USER "network-test@provider.example")
set(NT_SMTP_PASSWORD "")
set(NT_EMAIL_FROM "network-test@provider.example")
set(NT_EMAIL_TO "support@provider.example")
set(NT_SUPPORT_PHONE "0800 123 456")
]=])

# deployment: provider | bare | sandbox | lab; carried: "unset", or the files to put in the folder
# ("none" for an empty folder, "absent" for a folder that does not exist); system:
# Windows or "host"; outcome: "pass", or text the failure message must hold.
function(check name deployment carried system outcome)
  set(dir "${WORK}/${name}")
  file(MAKE_DIRECTORY "${dir}")
  if(deployment STREQUAL "provider")
    set(text "include(\"${NT_SOURCE_DIR}/deploy/provider.example.cmake\")\n")
  elseif(deployment STREQUAL "bare")
    set(text "include(\"${WORK}/bare-provider.cmake\")\n")
  else()
    set(text "include(\"${NT_SOURCE_DIR}/deploy/${deployment}.cmake\")\n")
  endif()
  if(NOT carried STREQUAL "unset")
    set(folder "${dir}/carried folder")
    if(NOT carried STREQUAL "absent")
      file(MAKE_DIRECTORY "${folder}")
      foreach(f IN LISTS carried)
        if(NOT f STREQUAL "none")
          file(WRITE "${folder}/${f}" "MZ")
        endif()
      endforeach()
    endif()
    string(APPEND text "set(NT_CARRIED_DIR \"${folder}\")\n")
  endif()
  file(WRITE "${dir}/deploy.cmake" "${text}")

  set(args -S "${WORK}/project" -B "${dir}/build" "-DNT_DEPLOYMENT=${dir}/deploy.cmake"
           "-DNT_SOURCE_DIR=${NT_SOURCE_DIR}")
  if(system STREQUAL "Windows")
    list(APPEND args -DCMAKE_SYSTEM_NAME=Windows)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" ${args}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${err}")
  if(outcome STREQUAL "pass")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: the configure should pass, but it stopped:\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(rc EQUAL 0)
    message(SEND_ERROR "${name}: the configure should stop with \"${outcome}\", but it passed")
    math(EXPR failures "${failures} + 1")
  else()
    string(FIND "${said}" "${outcome}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${name}: the message should hold \"${outcome}\":\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
  set(failures ${failures} PARENT_SCOPE)
  message(STATUS "${name}: done")
endfunction()

set(all "Fping.exe;iperf3.exe;cygwin1.dll")
check(provider_windows_unset provider unset Windows
      "leaves NT_CARRIED_DIR empty: a Windows build for a provider needs the folder holding Fping.exe, iperf3.exe and cygwin1.dll.")
check(provider_windows_no_fping provider "iperf3.exe;cygwin1.dll" Windows "lacks Fping.exe:")
check(provider_windows_no_iperf provider "Fping.exe;cygwin1.dll" Windows "lacks iperf3.exe:")
check(provider_windows_no_cygwin provider "Fping.exe;iperf3.exe" Windows "lacks cygwin1.dll:")
check(provider_windows_empty_folder provider none Windows
      "lacks Fping.exe, iperf3.exe, cygwin1.dll:")
check(provider_windows_absent_folder provider absent Windows
      "lacks Fping.exe, iperf3.exe, cygwin1.dll:")
check(provider_windows_all provider "${all}" Windows pass)
# A provider's file that does not say it is one is checked all the same.
check(bare_windows_unset bare unset Windows "leaves NT_CARRIED_DIR empty:")
check(bare_windows_no_iperf bare "Fping.exe;cygwin1.dll" Windows "lacks iperf3.exe:")
check(bare_windows_all bare "${all}" Windows pass)
# Unchanged: the stand-in deployments on Windows, and every build for this host.
check(sandbox_windows sandbox unset Windows pass)
check(lab_windows lab unset Windows pass)
check(provider_host provider unset host pass)
check(bare_host bare unset host pass)
check(sandbox_host sandbox unset host pass)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
