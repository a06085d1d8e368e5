# cmake -DNT_SOURCE_DIR=<repository> -DWORK=<scratch folder> -P iperf_ports_test.cmake
#
# The iperf3 port list, the busy retry switch and the wireless switch of a deployment
# file, as the real configure step reads them (cmake/Deployment.cmake on the sandbox's
# values): what the generated header holds, or the message that stops a wrong value.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/project/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.25)
project(nt_iperf_ports NONE)
include("${NT_SOURCE_DIR}/deploy/sandbox.cmake")
include("${NT_DEPLOYMENT}")
include("${NT_SOURCE_DIR}/cmake/Deployment.cmake")
]=])

set(failures 0)

# values: the lines the deployment file adds; outcome: text the generated header
# must hold, or "stops: " and text the failure message must hold.
function(check name values outcome)
  set(dir "${WORK}/${name}")
  file(WRITE "${dir}/deploy.cmake" "${values}\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK}/project" -B "${dir}/build"
                          "-DNT_DEPLOYMENT=${dir}/deploy.cmake" "-DNT_SOURCE_DIR=${NT_SOURCE_DIR}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${err}")
  if(outcome MATCHES "^stops: (.*)")
    set(want "${CMAKE_MATCH_1}")
    string(FIND "${said}" "${want}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${name}: the configure should stop with \"${want}\":\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    set(header "${dir}/build/generated/deployment/deployment_values.h")
    set(text "")
    if(EXISTS "${header}")
      file(READ "${header}" text)
    endif()
    string(FIND "${text}" "${outcome}" at)
    if(NOT rc EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${name}: the header should hold \"${outcome}\":\n${err}\n${text}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
  set(failures ${failures} PARENT_SCOPE)
  message(STATUS "${name}: done")
endfunction()

check(default "" "iperf_ports[] = {5201};")
check(default_retry "" "iperf_busy_retry = true;")
check(three "set(NT_IPERF_PORTS 5201 5202 6000)" "iperf_ports[] = {5201, 5202, 6000};")
check(empty_is_default "set(NT_IPERF_PORTS \"\")" "iperf_ports[] = {5201};")
check(retry_off "set(NT_IPERF_BUSY_RETRY OFF)" "iperf_busy_retry = false;")
check(not_a_number "set(NT_IPERF_PORTS 5201 x52)" "stops: holds 'x52', which is not a port")
check(too_large "set(NT_IPERF_PORTS 70000)" "stops: holds '70000', which is not a port")
check(zero "set(NT_IPERF_PORTS 0)" "stops: holds '0', which is not a port")
check(twice "set(NT_IPERF_PORTS 5201 5202 5201)" "stops: names port 5201 twice")
# The wireless link's record: the sandbox's file asks for it; a file that leaves it out
# (an older provider's) builds without it.
check(wireless_sandbox "" "bool wireless = true;")
check(wireless_off "set(NT_WIRELESS OFF)" "bool wireless = false;")
check(wireless_left_out "unset(NT_WIRELESS)" "bool wireless = false;")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
