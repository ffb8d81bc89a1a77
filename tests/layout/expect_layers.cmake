# Runs the layer check on the fixture tree and holds its answer against the
# include lines that must be named and the files that must not be.
#   cmake -DCHECK=<check script> -DFIXTURES=<fixture src folder> -P expect_layers.cmake
set(refused
  "features/alpha/model.cpp: #include \"features/beta/model.h\""
  "features/alpha/model.cpp: #include \"shell/frame.h\""
  "features/beta/model.h: #include \"app/composition.h\""
  "shell/frame.cpp: #include \"desks/board.h\""
  "storage/settings.cpp: #include \"core/registry.h\""
  "core/registry.h: #include \"commands/executor.h\""
  "ui/widgets.cpp: #include \"core/registry.h\""
  "desks/board.cpp: #include \"features/beta/model.h\"")
set(allowed
  "features/alpha/model.cpp: #include \"features/alpha/model.h\""
  "features/alpha/model.cpp: #include \"desks/board.h\""
  "features/alpha/view/page.cpp:"
  "shell/frame.cpp: #include \"core/registry.h\""
  "shell/frame.cpp: #include \"commands/executor.h\""
  "app/main.cpp:" "terminal/view/screen.cpp:" "devtools/smoke.cpp:")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${FIXTURES} -P ${CHECK}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
# The message wraps long lines; the named lines themselves are not wrapped.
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
  message(FATAL_ERROR "The layer check answered wrongly:${problems}\nIts output:\n${text}")
endif()
