# Run by ctest before the tests (ov3d_test writes the call into the test
# folder's include file): lists the cases of one GoogleTest executable and
# writes the CTest tests that run them to ${ov3d_suites_file}.
#
# One CTest test runs a whole suite (--gtest_filter=Suite.*): a process per
# case costs a sanitizer start-up and the libraries' static set-up each time,
# which was more than the cases themselves. The test is named after the suite,
# so `ctest -R Suite` still picks it; a failing case is named by GoogleTest's
# own "[  FAILED  ]" lines in the output. With OV3D_TEST_PER_CASE (the
# ThreadSanitizer build, whose lists pick single cases) every case is a test
# of its own, named Suite.Case as before.
#
# Cases the hostile patterns match carry hostile_input as well; a suite with
# both kinds becomes two tests, Suite and Suite.hostile. A TIMEOUT given to
# ov3d_test is per case: a suite's test gets it times its number of cases.
#
# Inputs (set by the include file): ov3d_exe, ov3d_working_dir, ov3d_labels,
# ov3d_hostile (a GoogleTest filter), ov3d_properties, ov3d_case_timeout,
# ov3d_per_case, ov3d_suites_file, ov3d_target.

# gtest_pattern_regex(<out> <GoogleTest filter>): the filter's patterns as one
# anchored regular expression (only '*' and '?' are wild; names hold no
# other character a regular expression reads, bar '.').
function(ov3d_gtest_pattern_regex out filter)
  string(REPLACE ":" ";" patterns "${filter}")
  set(alternatives "")
  foreach(pattern IN LISTS patterns)
    string(REPLACE "." "\\." pattern "${pattern}")
    string(REPLACE "*" ".*" pattern "${pattern}")
    string(REPLACE "?" "." pattern "${pattern}")
    list(APPEND alternatives "${pattern}")
  endforeach()
  list(JOIN alternatives "|" joined)
  set(${out} "^(${joined})$" PARENT_SCOPE)
endfunction()

set(ov3d_script "")
macro(ov3d_emit_test test_name filter labels timeout)
  string(APPEND ov3d_script
    "add_test([==[${test_name}]==] [==[${ov3d_exe}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${test_name}]==] PROPERTIES WORKING_DIRECTORY [==[${ov3d_working_dir}]==]"
    " LABELS [==[${labels}]==]")
  if(NOT "${timeout}" STREQUAL "")
    string(APPEND ov3d_script " TIMEOUT ${timeout}")
  endif()
  foreach(property IN LISTS ov3d_properties)
    string(APPEND ov3d_script " [==[${property}]==]")
  endforeach()
  string(APPEND ov3d_script ")\n")
endmacro()

execute_process(COMMAND "${ov3d_exe}" --gtest_list_tests
  WORKING_DIRECTORY "${ov3d_working_dir}" TIMEOUT 120
  RESULT_VARIABLE ov3d_result OUTPUT_VARIABLE ov3d_output ERROR_VARIABLE ov3d_error)
if(NOT ov3d_result EQUAL 0)
  # A test that fails with the listing's own output, rather than a ctest
  # that stops before running anything.
  string(APPEND ov3d_script
    "add_test([==[${ov3d_target}_list]==] [==[${ov3d_exe}]==] --gtest_list_tests)\n"
    "set_tests_properties([==[${ov3d_target}_list]==] PROPERTIES WORKING_DIRECTORY [==[${ov3d_working_dir}]==]"
    " LABELS [==[${ov3d_labels}]==])\n")
  file(WRITE "${ov3d_suites_file}" "${ov3d_script}")
  return()
endif()

ov3d_gtest_pattern_regex(ov3d_hostile_regex "${ov3d_hostile}")
set(ov3d_hostile_labels "${ov3d_labels};hostile_input")
string(REPLACE ";" "\\;" ov3d_output "${ov3d_output}")
string(REPLACE "\n" ";" ov3d_lines "${ov3d_output}")
set(ov3d_suites "")
set(ov3d_suite "")
foreach(ov3d_line IN LISTS ov3d_lines)
  if(ov3d_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(ov3d_suite "${CMAKE_MATCH_1}")
    if(NOT ov3d_suite MATCHES "^DISABLED_")
      list(APPEND ov3d_suites "${ov3d_suite}")
      set(ov3d_plain_${ov3d_suite} "")
      set(ov3d_hostile_${ov3d_suite} "")
    endif()
  elseif(ov3d_line MATCHES "^  ([^ ]+)")
    set(ov3d_case "${CMAKE_MATCH_1}")
    if(ov3d_suite STREQUAL "" OR ov3d_suite MATCHES "^DISABLED_" OR ov3d_case MATCHES "^DISABLED_")
      continue()
    endif()
    if("${ov3d_suite}.${ov3d_case}" MATCHES "${ov3d_hostile_regex}")
      list(APPEND ov3d_hostile_${ov3d_suite} "${ov3d_suite}.${ov3d_case}")
    else()
      list(APPEND ov3d_plain_${ov3d_suite} "${ov3d_suite}.${ov3d_case}")
    endif()
  endif()
endforeach()

foreach(ov3d_suite IN LISTS ov3d_suites)
  set(ov3d_plain "${ov3d_plain_${ov3d_suite}}")
  set(ov3d_hostile_cases "${ov3d_hostile_${ov3d_suite}}")
  if(ov3d_per_case)
    foreach(ov3d_case IN LISTS ov3d_plain)
      ov3d_emit_test("${ov3d_case}" "${ov3d_case}" "${ov3d_labels}" "${ov3d_case_timeout}")
    endforeach()
    foreach(ov3d_case IN LISTS ov3d_hostile_cases)
      ov3d_emit_test("${ov3d_case}" "${ov3d_case}" "${ov3d_hostile_labels}" "${ov3d_case_timeout}")
    endforeach()
    continue()
  endif()
  list(LENGTH ov3d_plain ov3d_plain_count)
  list(LENGTH ov3d_hostile_cases ov3d_hostile_count)
  foreach(kind plain hostile)
    if(kind STREQUAL "plain")
      set(ov3d_count ${ov3d_plain_count})
      set(ov3d_name "${ov3d_suite}")
      set(ov3d_kind_labels "${ov3d_labels}")
      if(ov3d_hostile_count EQUAL 0)
        set(ov3d_filter "${ov3d_suite}.*")
      else()
        set(ov3d_filter "${ov3d_suite}.*-${ov3d_hostile}")
      endif()
    else()
      set(ov3d_count ${ov3d_hostile_count})
      set(ov3d_kind_labels "${ov3d_hostile_labels}")
      if(ov3d_plain_count EQUAL 0)
        set(ov3d_name "${ov3d_suite}")
        set(ov3d_filter "${ov3d_suite}.*")
      else()
        set(ov3d_name "${ov3d_suite}.hostile")
        list(JOIN ov3d_hostile_cases ":" ov3d_filter)
      endif()
    endif()
    if(ov3d_count EQUAL 0)
      continue()
    endif()
    set(ov3d_timeout "")
    if(NOT "${ov3d_case_timeout}" STREQUAL "")
      math(EXPR ov3d_timeout "${ov3d_case_timeout} * ${ov3d_count}")
    endif()
    ov3d_emit_test("${ov3d_name}" "${ov3d_filter}" "${ov3d_kind_labels}" "${ov3d_timeout}")
  endforeach()
endforeach()
file(WRITE "${ov3d_suites_file}" "${ov3d_script}")
