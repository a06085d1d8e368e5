# Prints the lab deployment's values that scripts/lab.sh needs, one "NAME=value" a
# line: cmake -P lab/values.cmake, run in the build folder (script mode takes
# CMAKE_BINARY_DIR from the current folder).
include("${CMAKE_CURRENT_LIST_DIR}/../deploy/lab.cmake")
foreach(_v NT_DESTINATION_IP NT_IPERF_SERVER NT_IPERF_SERVER_BB NT_SMTP_SERVER NT_SMTP_PORT
           NT_LAB_HTTPS_PORT NT_CA_BUNDLE NT_SMTP_USER NT_SMTP_PASSWORD)
  message("${_v}=${${_v}}")
endforeach()
