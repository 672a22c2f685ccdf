# Project-wide compile settings and the helpers every folder uses.
#
# Every folder under src/ is one static library named after its path
# (src/common/base -> common_base); tests, benchmarks, fuzz targets and tools
# pick their folders up by globbing, so adding a folder needs no edit here.

add_compile_options(-Wall -Wextra)

# lld links the sanitizer builds' executables in half the CPU time of ld.bfd
# (a hundred test executables, each carrying the libraries it tests). It is
# used where installed (scripts/packages.d/ci.txt); OV3D_LLD=OFF keeps the
# system's default linker.
option(OV3D_LLD "Link with lld when it is installed" ON)
if(OV3D_LLD)
  find_program(OV3D_LLD_PROGRAM NAMES ld.lld)
  if(OV3D_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
add_compile_definitions(_FILE_OFFSET_BITS=64)

if(SANITIZE)
  add_compile_options(-fsanitize=${SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${SANITIZE})
endif()

# The libFuzzer build instruments every library, not only the harnesses: the
# fuzzer is guided by the edges it sees, and the parsers live in the libraries.
# Configure it in a build folder of its own with clang (CC=clang-14
# CXX=clang++-14 cmake -B build/fuzz -DOV3D_LIBFUZZER=ON); SANITIZE is not
# needed there, the sanitizers come with the switch.
if(OV3D_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "OV3D_LIBFUZZER needs clang for C and C++ (CC=clang-14 CXX=clang++-14)")
  endif()
  if(SANITIZE AND NOT SANITIZE STREQUAL "address,undefined")
    message(FATAL_ERROR "OV3D_LIBFUZZER builds with address,undefined; SANITIZE=${SANITIZE} cannot be combined")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# ov3d_library(<name> [LIBS <deps>...])
# Builds every .cpp of the calling folder into one static library. Headers are
# included by their path below src/ ("common/base/Lock.h").
function(ov3d_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  if(NOT sources)
    # A folder whose sources are still to come: headers and dependencies only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
  ov3d_unity(${name})
endfunction()

# Libraries compile as unity builds: a library's sources are joined sixteen at
# a time, so the headers they share (the standard library's above all) are
# parsed and their inline code compiled once a batch instead of once a file.
# That halves the libraries' compile time under the sanitizers; sixteen files
# a batch saved a sixth more than eight, and one batch still needs under half
# a gigabyte. It is on by default so that a clash between two files of a
# library (the same name in two anonymous namespaces, a macro left defined)
# shows on the developer's machine, not only in CI; OV3D_UNITY_BUILD=OFF
# compiles file by file. A file that cannot be joined sets
# SKIP_UNITY_BUILD_INCLUSION.
option(OV3D_UNITY_BUILD "Compile each library in batches of its sources (unity build)" ON)
set(OV3D_UNITY_BATCH 16 CACHE STRING "Sources a unity batch joins")
function(ov3d_unity target)
  if(OV3D_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OV3D_UNITY_BATCH})
  endif()
endfunction()

# What every test executable and the shared GoogleTest header are compiled
# with. Test code is built at -O0 whatever the build type: it is glue around
# the libraries, which keep the build type's optimisation and sanitizers, and
# optimising GoogleTest's macro expansions costs more than half of a test
# file's compile time under the sanitizers (the code under test is unchanged).
function(ov3d_test_compile_settings target)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_options(${target} PRIVATE -O0)
  target_compile_definitions(${target} PRIVATE
    OV3D_SOURCE_DIR="${PROJECT_SOURCE_DIR}" OV3D_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# Test executables compile as unity builds too: a test file is mostly
# GoogleTest's macro expansions over the headers of the library it tests, so
# a batch parses those headers once. Two files of one executable therefore
# cannot reuse a name in their anonymous namespaces.
#
# One CTest test per GoogleTest suite (cmake/TestSuites.cmake lists them when
# ctest starts); OV3D_TEST_PER_CASE=ON makes one per case instead, named
# Suite.Case, for picking single cases with ctest -R (the ThreadSanitizer run
# does). Running one case of a suite-wide test: its executable with
# --gtest_filter=Suite.Case.
option(OV3D_TEST_PER_CASE "One CTest test per GoogleTest case instead of per suite" OFF)

# ov3d_test(<name> LABEL <labels>... [LIBS <deps>...] [SOURCES <files>...]
#           [INCLUDES <dirs>...] [DEFINITIONS <defs>...] [DEPENDS <targets>...]
#           [PROPERTIES <test properties>...] [HOSTILE <gtest filter>] [NO_DISCOVERY]
#           [PER_CASE])
# One GoogleTest executable per call; every .cpp of the calling folder unless
# SOURCES is given. Each suite becomes a CTest test carrying the labels and
# PROPERTIES (RUN_SERIAL TRUE for tests that move the X server's one pointer;
# a TIMEOUT is per case); suites named *Hostile (a hostile server, file or
# user) and the cases the gtest filter HOSTILE names carry hostile_input too.
# NO_DISCOVERY builds the executable only, for tests that run it their own way.
# PER_CASE gives each case a process (and a CTest test) of its own, for cases
# that only pass with the process-wide state of a fresh start.
function(ov3d_test name)
  cmake_parse_arguments(ARG "NO_DISCOVERY;PER_CASE" "HOSTILE" "LABEL;LIBS;SOURCES;INCLUDES;DEFINITIONS;DEPENDS;PROPERTIES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  add_executable(${name} ${sources})
  ov3d_test_compile_settings(${name})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  # Definitions of the target's own do not invalidate the shared header: GCC
  # only refuses it for a macro the header's text uses.
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_precompile_headers(${name} REUSE_FROM ov3d_test_pch)
  ov3d_unity(${name})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  if(ARG_NO_DISCOVERY)
    return()
  endif()
  set(hostile "*Hostile.*")
  if(ARG_HOSTILE)
    string(APPEND hostile ":${ARG_HOSTILE}")
  endif()
  # A TIMEOUT among the properties is per case; the suites' tests scale it.
  set(properties "")
  set(case_timeout "")
  set(take_timeout FALSE)
  foreach(item IN LISTS ARG_PROPERTIES)
    if(take_timeout)
      set(case_timeout "${item}")
      set(take_timeout FALSE)
    elseif(item STREQUAL "TIMEOUT")
      set(take_timeout TRUE)
    else()
      list(APPEND properties "${item}")
    endif()
  endforeach()
  set(per_case 0)
  if(OV3D_TEST_PER_CASE OR ARG_PER_CASE)
    set(per_case 1)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  string(CONCAT include_content
    "set(ov3d_target [==[${name}]==])\n"
    "set(ov3d_exe [==[$<TARGET_FILE:${name}>]==])\n"
    "set(ov3d_working_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "set(ov3d_labels [==[${ARG_LABEL}]==])\n"
    "set(ov3d_hostile [==[${hostile}]==])\n"
    "set(ov3d_properties [==[${properties}]==])\n"
    "set(ov3d_case_timeout [==[${case_timeout}]==])\n"
    "set(ov3d_per_case ${per_case})\n"
    "set(ov3d_suites_file [==[${base}_suites.cmake]==])\n"
    "set(ov3d_suites_script [==[${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake]==])\n"
    "if(EXISTS \"\${ov3d_exe}\")\n"
    "  if(NOT EXISTS \"\${ov3d_suites_file}\" OR\n"
    "     NOT \"\${ov3d_suites_file}\" IS_NEWER_THAN \"\${ov3d_exe}\" OR\n"
    "     NOT \"\${ov3d_suites_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT \"\${ov3d_suites_file}\" IS_NEWER_THAN \"\${ov3d_suites_script}\")\n"
    "    include(\"\${ov3d_suites_script}\")\n"
    "  endif()\n"
    "  include(\"\${ov3d_suites_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${include_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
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

# ov3d_fuzz_target(<name> SOURCES <files>... CORPUS <dirs>... LABEL <label> [LIBS <deps>...])
# Every fuzz target defines LLVMFuzzerTestOneInput. It is always built as
# <name>_regress, which replays the seed corpora (the CTest test
# fuzz_<name>_corpus, labelled with the given label and "fuzz"); with
# OV3D_LIBFUZZER, fuzz_<name> is the libFuzzer executable itself, linked
# against libraries built with the same instrumentation. The prefix keeps the
# fuzzers out of the libraries' name space: a fuzzer named after the format it
# reads ("gif") would otherwise shadow the system library of that name.
function(ov3d_fuzz_target name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS;CORPUS" ${ARGN})
  # The replaying main() is compiled once and linked into every replayer.
  if(NOT TARGET ov3d_fuzz_replay)
    add_library(ov3d_fuzz_replay OBJECT "${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp")
  endif()
  add_executable(${name}_regress ${ARG_SOURCES} $<TARGET_OBJECTS:ov3d_fuzz_replay>)
  target_include_directories(${name}_regress PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/fuzz")
  target_link_libraries(${name}_regress PRIVATE ${ARG_LIBS})
  add_test(NAME fuzz_${name}_corpus COMMAND ${name}_regress ${ARG_CORPUS})
  set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS "fuzz;${ARG_LABEL}")
  if(OV3D_LIBFUZZER)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_include_directories(fuzz_${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/fuzz")
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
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
