cmake_minimum_required(VERSION 3.25)
# The layer check over the tree as it stands, and over small trees that break it: an
# include that goes up a layer, one between the side-by-side render and fetch, and one
# of a reader header outside the layer folders are each refused; includes downwards and
# of the shared formats pass.
#   cmake -DSOURCE=DIR -DSCRATCH=DIR -P layers_test.cmake
set(_check "${SOURCE}/cmake/ReaderLayers.cmake")

function(expect_check dir want)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DNT_READER_DIR=${dir} -P "${_check}"
                  RESULT_VARIABLE rc ERROR_VARIABLE said OUTPUT_QUIET)
  string(REGEX REPLACE "[ \t\n]+" " " said "${said}") # CMake wraps its messages
  if(want STREQUAL "pass" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${dir}: refused, but every edge is allowed:\n${said}")
  elseif(NOT want STREQUAL "pass" AND rc EQUAL 0)
    message(FATAL_ERROR "${dir}: passed, but it holds an edge the layers forbid (${want})")
  elseif(NOT want STREQUAL "pass" AND NOT said MATCHES "${want}")
    message(FATAL_ERROR "${dir}: refused without naming ${want}:\n${said}")
  endif()
endfunction()

expect_check("${SOURCE}/reader" pass)

function(tree name layer file text)
  set(d "${SCRATCH}/${name}")
  file(REMOVE_RECURSE "${d}")
  file(WRITE "${d}/model/model.h" "#include \"reader/text/encoding.h\"\n#include \"run/records.h\"\n")
  file(WRITE "${d}/${layer}/${file}" "${text}")
  set(_dir "${d}" PARENT_SCOPE)
endfunction()

tree(down cli main.cpp "#include \"reader/render/render_text.h\"\n#include \"reader/text/figures.h\"\n")
expect_check("${_dir}" pass)
tree(up parse run_parser.cpp "#include \"reader/parse/run_parser.h\"\n  #  include \"reader/judge/verdicts.h\"\n")
expect_check("${_dir}" "run_parser.cpp: the parse layer may not include")
tree(side render page.cpp "#include \"reader/fetch/fetch.h\"\n")
expect_check("${_dir}" "page.cpp: the render layer may not include")
tree(outside store store.cpp "#include \"reader/verdicts.h\"\n")
expect_check("${_dir}" "outside the layer folders")
file(REMOVE_RECURSE "${SCRATCH}")
