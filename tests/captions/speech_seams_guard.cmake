# Configures the project with a pinned speech-tool archive and the tests on: the configure must stop
# with the refusal of the speech downloads' test seams. Run with -DSOURCE=<tree> -DWORK=<folder>.
file(REMOVE_RECURSE "${WORK}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" -DKD_BUILD_TESTS=ON -DKD_SPEECH_TOOL_HOST=archive.example
          -DKD_SPEECH_TOOL_PATH=/tool.zip -DKD_SPEECH_TOOL_SIZE=1000
          -DKD_SPEECH_TOOL_SHA256=0000000000000000000000000000000000000000000000000000000000000000
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${WORK}")
if(result EQUAL 0)
  message(FATAL_ERROR "a build pinning a speech-tool archive was configured with the test seams on")
endif()
if(NOT errors MATCHES "must not have the speech downloads'")
  message(FATAL_ERROR "the configure failed for another reason:\n${errors}")
endif()
