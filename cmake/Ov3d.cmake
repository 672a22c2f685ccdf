# Project-wide compile settings and the helpers every folder uses.
#
# Every folder under src/ is one static library named after its path
# (src/common/base -> common_base); tests, benchmarks, fuzz targets and tools
# pick their folders up by globbing, so adding a folder needs no edit here.

add_compile_options(-Wall -Wextra)
add_compile_definitions(_FILE_OFFSET_BITS=64)

if(SANITIZE)
  add_compile_options(-fsanitize=${SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${SANITIZE})
endif()

# ov3d_library(<name> [LIBS <deps>...])
# Builds every .cpp of the calling folder into one static library. Headers are
# included by their path below src/ ("common/base/Lock.h").
function(ov3d_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
endfunction()

# ov3d_test(<name> LABEL <label> [LIBS <deps>...] [SOURCES <files>...])
# One GoogleTest executable per call; every .cpp of the calling folder unless
# SOURCES is given. Each test case becomes a CTest test carrying the label.
function(ov3d_test name)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    OV3D_SOURCE_DIR="${PROJECT_SOURCE_DIR}" OV3D_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABEL}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# ov3d_benchmark(<name> [LIBS <deps>...])
# One Google Benchmark executable from every .cpp of the calling folder.
function(ov3d_benchmark name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
endfunction()

# ov3d_fuzz_target(<name> SOURCES <files>... CORPUS <dir> LABEL <label> [LIBS <deps>...])
# Every fuzz target defines LLVMFuzzerTestOneInput. It is always built as
# <name>_regress, which replays the seed corpus (a CTest test with the given
# label and "fuzz"); with OV3D_LIBFUZZER and clang, <name> is the libFuzzer
# executable itself.
function(ov3d_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_regress ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp")
  target_include_directories(${name}_regress PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name}_regress PRIVATE ${ARG_LIBS})
  add_test(NAME fuzz_${name}_corpus COMMAND ${name}_regress "${ARG_CORPUS}")
  set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS "fuzz;${ARG_LABEL}")
  if(OV3D_LIBFUZZER AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()

# Adds every direct subfolder of <dir> (recursively) that holds a CMakeLists.txt.
function(ov3d_add_subfolders dir)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*/CMakeLists.txt")
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(sub "${list_file}" DIRECTORY)
    add_subdirectory("${dir}/${sub}")
  endforeach()
endfunction()
