# The support tool's layers (reader/): which layer folders each may include. A file may
# include its own layer's headers and those of the layers below it, nothing above;
# nt_check_reader_layers(DIR) stops the configuration at the first file that does.
# Render and fetch stand side by side above the store. The served desk (serve) stands
# above cli: it is started from the command line and shares its arguments and helpers.
cmake_minimum_required(VERSION 3.25) # IN_LIST, also in script mode
set(NT_READER_LAYERS text model parse judge store render fetch cli serve)
set(NT_READER_USES_text text)
set(NT_READER_USES_model text model)
set(NT_READER_USES_parse text model parse)
set(NT_READER_USES_judge text model parse judge)
set(NT_READER_USES_store text model parse judge store)
set(NT_READER_USES_render text model parse judge store render)
set(NT_READER_USES_fetch text model parse judge store fetch)
set(NT_READER_USES_cli text model parse judge store render fetch cli)
set(NT_READER_USES_serve text model parse judge store render fetch cli serve)

function(nt_check_reader_layers dir)
  foreach(_layer IN LISTS NT_READER_LAYERS)
    file(GLOB _files "${dir}/${_layer}/*.h" "${dir}/${_layer}/*.cpp" "${dir}/${_layer}/*.h.in")
    foreach(_file IN LISTS _files)
      file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"reader/")
      foreach(_include IN LISTS _includes)
        string(REGEX REPLACE ".*\"reader/([^/\"]+)/.*" "\\1" _used "${_include}")
        if(_used STREQUAL _include)
          message(FATAL_ERROR "${_file}: ${_include}: a reader header outside the layer folders")
        endif()
        if(NOT _used IN_LIST NT_READER_USES_${_layer})
          message(FATAL_ERROR "${_file}: the ${_layer} layer may not include ${_include} "
                              "(${_layer} may use: ${NT_READER_USES_${_layer}})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# In script mode (cmake -DNT_READER_DIR=DIR -P ReaderLayers.cmake): check DIR.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED NT_READER_DIR)
  nt_check_reader_layers("${NT_READER_DIR}")
endif()
