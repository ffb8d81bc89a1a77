# Runs the window include check on the fixture tree and holds its answer
# against the files that must be named and those that must not.
#   cmake -DCHECK=<check script> -DFIXTURES=<fixture src folder> -P expect_window_includes.cmake
set(refused
  "model/x.h: #include <imgui.h>"
  "model/y.cpp: #  include <GLFW/glfw3.h>"
  "model/z.cc: #include <imgui/backends/imgui_impl_opengl3.h>"
  "review/panel.cpp: #include \"imgui_internal.h\""
  "store/backend.hpp: #include <backends/imgui_impl_glfw.h>")
set(allowed model/comment.cpp: model/view/panel.cpp: ui/widgets.cpp: app/main.cpp: shell/panels.cpp:)

set(what "window include check")
include(${CMAKE_CURRENT_LIST_DIR}/expect_check.cmake)
