# Fails when a library under src/ includes a header of a library on a lower
# row of the table below (src/README.md draws the same table). Run as
#   cmake -DSOURCE_DIR=<top> -P cmake/LayerCheck.cmake
# and, to check one extra file as if it belonged to a library (the test that
# shows the check fails on a planted include):
#   cmake -DSOURCE_DIR=<top> -DEXTRA_FILE=<file> -DEXTRA_LIBRARY=<folder> -P ...
cmake_minimum_required(VERSION 3.25)

set(rows
  "platform/registry platform/waker platform/input platform/instance platform/font platform/spacemouse platform/serial platform/print"
  "common/base"
  "platform/gl platform/glx platform/win platform/winx11"
  "common/registry common/compress/wavelet common/shell"
  "kit/core kit/graphics win32OGL"
  "common/dbase net data data/plugin"
  "globe"
  "navigation"
  "features features/gui"
  "app ui")

set(row 0)
set(libraries "")
foreach(line IN LISTS rows)
  string(REPLACE " " ";" names "${line}")
  foreach(name IN LISTS names)
    set(row_of_${name} ${row})
    list(APPEND libraries ${name})
  endforeach()
  math(EXPR row "${row} + 1")
endforeach()
set(row_of_ui 10) # above app: the window side fills the shell's seams
# Longest folder first, so "features/gui/X.h" belongs to features/gui, not features.
list(SORT libraries COMPARE STRING ORDER DESCENDING)

# library_of(<path below src> <out>): the library folder holding the path, or "".
function(library_of path out)
  foreach(library IN LISTS libraries)
    string(LENGTH "${library}/" length)
    string(SUBSTRING "${path}" 0 ${length} prefix)
    if(prefix STREQUAL "${library}/")
      set(${out} "${library}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(failures 0)
# check_file(<file> <library>)
function(check_file file library)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
    library_of("${included}" owner)
    if(owner STREQUAL "" OR owner STREQUAL library)
      continue()
    endif()
    if(row_of_${owner} GREATER row_of_${library})
      message("${file}: ${library} includes ${included} of ${owner}, a library above it")
      math(EXPR count "${failures} + 1")
      set(failures ${count} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
foreach(source IN LISTS sources)
  get_filename_component(folder "${source}" DIRECTORY)
  library_of("${folder}/" library)
  if(NOT library STREQUAL "")
    check_file("${SOURCE_DIR}/src/${source}" "${library}")
  endif()
endforeach()
if(EXTRA_FILE)
  check_file("${EXTRA_FILE}" "${EXTRA_LIBRARY}")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) run against the layers (see src/README.md)")
endif()
