# Copies the carried files next to the executable, in the folder "assets".
set(NT_ASSETS_OUT "${CMAKE_BINARY_DIR}/assets")
set(_nt_assets "${NT_LOGO}")
if(NT_CARRIED_DIR)
  foreach(_f Fping.exe iperf3.exe cygwin1.dll)
    if(EXISTS "${NT_CARRIED_DIR}/${_f}")
      list(APPEND _nt_assets "${NT_CARRIED_DIR}/${_f}")
    endif()
  endforeach()
endif()
set(_nt_assets_out "")
foreach(_a IN LISTS _nt_assets)
  get_filename_component(_name "${_a}" NAME)
  if(_a STREQUAL NT_LOGO)
    set(_name "Kelmorav-logo.png")
  endif()
  add_custom_command(OUTPUT "${NT_ASSETS_OUT}/${_name}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_a}" "${NT_ASSETS_OUT}/${_name}"
    DEPENDS "${_a}" VERBATIM)
  list(APPEND _nt_assets_out "${NT_ASSETS_OUT}/${_name}")
endforeach()
add_custom_target(nt_assets ALL DEPENDS ${_nt_assets_out})
add_dependencies(network-test nt_assets)
# Installed, the program and its assets stay together in one folder (NT_PROGRAM_DIR):
# the program finds them next to itself.
install(TARGETS network-test RUNTIME DESTINATION "${NT_PROGRAM_DIR}")
install(FILES ${_nt_assets_out} DESTINATION "${NT_PROGRAM_DIR}/assets")
