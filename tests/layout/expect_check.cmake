# Runs a layout check on a fixture tree and holds its answer against the lines
# that must be named (`refused`) and those that must not (`allowed`, each
# matched after the two spaces that begin a named line). Included by the
# expect_*.cmake scripts once they set both lists and `what`.
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${FIXTURES} -P ${CHECK}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")

set(problems "")
if(code EQUAL 0)
  string(APPEND problems "\n  the check passed")
endif()
foreach(entry IN LISTS refused)
  string(FIND "${text}" "${entry}" at)
  if(at EQUAL -1)
    string(APPEND problems "\n  not named: ${entry}")
  endif()
endforeach()
foreach(entry IN LISTS allowed)
  string(FIND "${text}" "  ${entry}" at)
  if(NOT at EQUAL -1)
    string(APPEND problems "\n  named although allowed: ${entry}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "The ${what} answered wrongly:${problems}\nIts output:\n${text}")
endif()
