# Checks the deployment values and writes them into a generated header, in
# NT_DEPLOYMENT_HEADER_DIR (the main deployment's folder unless the includer says).
set(_nt_required NT_IP_LOOKUP_URL NT_IPERF_SERVER NT_IPERF_SERVER_BB NT_SMTP_SERVER
    NT_SMTP_USER NT_SMTP_PASSWORD NT_EMAIL_FROM NT_EMAIL_TO NT_SUPPORT_PHONE)
foreach(_v IN LISTS _nt_required)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "The deployment file ${NT_DEPLOYMENT} does not set ${_v}")
  endif()
endforeach()
if(NOT DEFINED NT_DESTINATION_IP)
  set(NT_DESTINATION_IP "8.8.8.8")
endif()
if(NOT DEFINED NT_SMTP_PORT)
  set(NT_SMTP_PORT 465)
endif()
# The iperf3 servers' ports, tried in this order when one is busy; iperf3's own port
# alone by default, whose command lines name no port.
if(NOT DEFINED NT_IPERF_PORTS OR "${NT_IPERF_PORTS}" STREQUAL "")
  set(NT_IPERF_PORTS 5201)
endif()
set(_nt_seen "")
foreach(_p IN LISTS NT_IPERF_PORTS)
  if(NOT _p MATCHES "^[1-9][0-9]*$" OR _p GREATER 65535)
    message(FATAL_ERROR "NT_IPERF_PORTS in ${NT_DEPLOYMENT} holds '${_p}', which is not a port "
                        "(1 to 65535)")
  endif()
  if(_p IN_LIST _nt_seen)
    message(FATAL_ERROR "NT_IPERF_PORTS in ${NT_DEPLOYMENT} names port ${_p} twice")
  endif()
  list(APPEND _nt_seen "${_p}")
endforeach()
string(JOIN ", " NT_IPERF_PORTS_CODE ${NT_IPERF_PORTS})
if(NOT DEFINED NT_IPERF_BUSY_RETRY)
  set(NT_IPERF_BUSY_RETRY ON)
endif()
if(NT_IPERF_BUSY_RETRY)
  set(NT_IPERF_BUSY_RETRY_CODE true)
else()
  set(NT_IPERF_BUSY_RETRY_CODE false)
endif()
if(NOT DEFINED NT_CA_BUNDLE)
  set(NT_CA_BUNDLE "")
endif()
# Ping series beside the throughput runs (latency under load). Off unless the
# deployment file asks for it, so that an older provider file builds as before.
if(NT_LATENCY_UNDER_LOAD)
  set(NT_LATENCY_UNDER_LOAD_CODE true)
else()
  set(NT_LATENCY_UNDER_LOAD_CODE false)
endif()
# A record of the wireless link after the system commands. Off unless the deployment
# file asks for it, so that an older provider file builds as before.
if(NT_WIRELESS)
  set(NT_WIRELESS_CODE true)
else()
  set(NT_WIRELESS_CODE false)
endif()

# The subscriber's summary on the finished screen and in the report, judged by the
# support tool's own libraries. Off unless the deployment file asks for it.
if(NT_SUBSCRIBER_SUMMARY)
  set(NT_SUBSCRIBER_SUMMARY_CODE true)
else()
  set(NT_SUBSCRIBER_SUMMARY_CODE false)
endif()
if(NOT DEFINED NT_LOGO)
  set(NT_LOGO "${CMAKE_SOURCE_DIR}/assets/Kelmorav-logo.png")
endif()
if(NOT DEFINED NT_CARRIED_DIR)
  set(NT_CARRIED_DIR "")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/CarriedFiles.cmake")

# Values become C++ raw string literals; a delimiter no value can close early.
foreach(_v NT_DESTINATION_IP NT_IP_LOOKUP_URL NT_IPERF_SERVER NT_IPERF_SERVER_BB NT_SMTP_SERVER
           NT_SMTP_USER NT_SMTP_PASSWORD NT_EMAIL_FROM NT_EMAIL_TO NT_SUPPORT_PHONE NT_CA_BUNDLE)
  string(FIND "${${_v}}" ")ntdeploy\"" _pos)
  if(NOT _pos EQUAL -1)
    message(FATAL_ERROR "${_v} holds a character sequence the build cannot carry")
  endif()
endforeach()
if(NOT DEFINED NT_DEPLOYMENT_HEADER_DIR)
  set(NT_DEPLOYMENT_HEADER_DIR "${CMAKE_BINARY_DIR}/generated/deployment")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/../app/deployment_values.h.in"
               "${NT_DEPLOYMENT_HEADER_DIR}/deployment_values.h" @ONLY)

if(COMMAND nt_deployment_library)
  return()
endif()

# The values as a library of one translation unit (app/deployment.cpp). Every
# executable links exactly one; the rest of the program is shared by all.
function(nt_deployment_library target header_dir)
  add_library(${target} STATIC "${CMAKE_SOURCE_DIR}/app/deployment.cpp")
  target_include_directories(${target} PRIVATE "${header_dir}")
  target_link_libraries(${target} PUBLIC nt_core)
endfunction()

# A second deployment in the same tree: its file is read in a scope of its own, so
# the main deployment's values stay as they are.
function(nt_other_deployment target file)
  set(NT_DEPLOYMENT "${file}")
  include("${file}")
  set(NT_DEPLOYMENT_HEADER_DIR "${CMAKE_BINARY_DIR}/generated/${target}")
  include("${CMAKE_SOURCE_DIR}/cmake/Deployment.cmake")
  nt_deployment_library(${target} "${NT_DEPLOYMENT_HEADER_DIR}")
endfunction()
