# Runs the probe program (test_main_probe.cpp) as the test runner would: a filter that selects no
# case must fail the run, and the skipped cases must be noted with their reasons in the file named
# by KD_TEST_SKIPS, in a repeated run also those skipped in one iteration only, while a run that
# skips nothing notes nothing; the run's closing list (scripts/skipped-cases.py) shows each reason.
# Run with -DPROBE=<program> -DWORK=<folder> -DPYTHON=<python3> -DSKIP_LIST=<skipped-cases.py>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(skips "${WORK}/skipped-cases.txt")
# The probe runs as this script asks whatever the suite was started with: googletest's own
# variables (a shuffled or repeated run of the whole suite) would change what it notes.
set(probe_env --unset=GTEST_REPEAT --unset=GTEST_SHUFFLE --unset=GTEST_RANDOM_SEED --unset=GTEST_FILTER
  "KD_TEST_SKIPS=${skips}")

execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${probe_env} "${PROBE}" --gtest_filter=NoSuchSuite.*
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(result EQUAL 0)
  message(FATAL_ERROR "a filter that selects no case passed:\n${output}")
endif()
if(NOT errors MATCHES "no test case matches the filter \"NoSuchSuite\\.\\*\"")
  message(FATAL_ERROR "the run without a case failed without saying why:\n${errors}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${probe_env} "${PROBE}" --gtest_filter=*Passes
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR EXISTS "${skips}")
  message(FATAL_ERROR "a run that skipped nothing failed (${result}) or noted a skip:\n${output}${errors}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${probe_env} "${PROBE}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the whole probe failed:\n${output}${errors}")
endif()
get_filename_component(program "${PROBE}" NAME)
file(READ "${skips}" noted)
string(CONCAT expected "${program}\tTestMainProbe.SkipsItself\t1\t1\tskipped on purpose\n"
  "${program}\tTestMainProbe.SkipsOnlyTheFirstTime\t1\t1\tskipped on purpose, the first time only\n"
  "${program}\tTestMainProbe.SkipsForAShorterReasonTheSecondTime\t1\t1\tthe device stalled for 300 ms\n")
if(NOT noted STREQUAL expected)
  message(FATAL_ERROR "the skipped cases were noted as \"${noted}\"")
endif()

# Run twice in one process: a case skipped in the first iteration and passed in the second is
# noted too, with how often it was skipped, and a case that gave two reasons notes both, the
# shorter one too.
file(REMOVE "${skips}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${probe_env} "${PROBE}" --gtest_repeat=2
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the repeated probe failed:\n${output}${errors}")
endif()
file(READ "${skips}" noted)
string(CONCAT expected "${program}\tTestMainProbe.SkipsItself\t2\t2\tskipped on purpose\n"
  "${program}\tTestMainProbe.SkipsOnlyTheFirstTime\t1\t2\tskipped on purpose, the first time only\n"
  "${program}\tTestMainProbe.SkipsForAShorterReasonTheSecondTime\t2\t2\t"
  "the device stalled for 300 ms | the device stalled\n")
if(NOT noted STREQUAL expected)
  message(FATAL_ERROR "the cases skipped in a repeated run were noted as \"${noted}\"")
endif()

# The run's closing list names each case with how often and why it was skipped.
execute_process(COMMAND "${PYTHON}" "${SKIP_LIST}" "${skips}" RESULT_VARIABLE result OUTPUT_VARIABLE listed
  ERROR_VARIABLE errors)
string(CONCAT expected "run-tests: 3 skipped cases\n  skipped in ${program}: 3\n"
  "    TestMainProbe.SkipsItself (skipped in 2 of 2 runs): skipped on purpose\n"
  "    TestMainProbe.SkipsOnlyTheFirstTime (skipped in 1 of 2 runs): skipped on purpose, the first time only\n"
  "    TestMainProbe.SkipsForAShorterReasonTheSecondTime (skipped in 2 of 2 runs): "
  "the device stalled for 300 ms | the device stalled\n")
if(NOT result EQUAL 0 OR NOT listed STREQUAL expected)
  message(FATAL_ERROR "the closing list of skipped cases read:\n${listed}${errors}")
endif()
file(REMOVE_RECURSE "${WORK}")
