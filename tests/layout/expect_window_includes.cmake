# Runs the window include check on the fixture tree and holds its answer
# against the files that must be named and those that must not.
#   cmake -DCHECK=<check script> -DFIXTURES=<fixture src folder> -P expect_window_includes.cmake
set(refused
  "model/x.h: #include <imgui.h>"
  "model/y.cpp: #  include <GLFW/glfw3.h>"
  "model/z.cc: #include <imgui/backends/imgui_impl_opengl3.h>"
  "review/panel.cpp: #include \"imgui_internal.h\""
  "store/backend.hpp: #include <backends/imgui_impl_glfw.h>")
set(allowed model/comment.cpp model/view/panel.cpp ui/widgets.cpp app/main.cpp shell/panels.cpp)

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
foreach(file IN LISTS allowed)
  string(FIND "${text}" "  ${file}:" at)
  if(NOT at EQUAL -1)
    string(APPEND problems "\n  named although allowed: ${file}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "The window include check answered wrongly:${problems}\nIts output:\n${text}")
endif()
