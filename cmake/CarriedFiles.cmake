# A provider's Windows build must carry the measurement programs: without them every
# subscriber's report would show every ping series and throughput run as failed.
# Included by the configure step after the deployment file; reads
# NT_STANDIN_DEPLOYMENT, NT_CARRIED_DIR and CMAKE_SYSTEM_NAME. Every Windows build is
# checked, whatever its deployment file says or leaves out, except the ones whose
# services are stand-ins (the sandbox's and the line lab's files mark themselves with
# NT_STANDIN_DEPLOYMENT). Builds for other platforms are left alone.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND NOT NT_STANDIN_DEPLOYMENT)
  set(_nt_carried Fping.exe iperf3.exe cygwin1.dll)
  if("${NT_CARRIED_DIR}" STREQUAL "")
    message(FATAL_ERROR
      "The deployment file ${NT_DEPLOYMENT} leaves NT_CARRIED_DIR empty: a Windows build "
      "for a provider needs the folder holding Fping.exe, iperf3.exe and cygwin1.dll.")
  endif()
  set(_nt_missing "")
  foreach(_f IN LISTS _nt_carried)
    if(NOT EXISTS "${NT_CARRIED_DIR}/${_f}" OR IS_DIRECTORY "${NT_CARRIED_DIR}/${_f}")
      list(APPEND _nt_missing "${_f}")
    endif()
  endforeach()
  if(_nt_missing)
    string(JOIN ", " _nt_list ${_nt_missing})
    message(FATAL_ERROR
      "The carried-files folder ${NT_CARRIED_DIR} (NT_CARRIED_DIR in ${NT_DEPLOYMENT}) "
      "lacks ${_nt_list}: a Windows build for a provider must carry Fping.exe, iperf3.exe "
      "and cygwin1.dll.")
  endif()
endif()
