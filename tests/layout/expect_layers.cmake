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
  "core/registry.h: #include \"ui/geometry.h\""
  "ui/widgets.cpp: #include \"core/registry.h\""
  "desks/board.cpp: #include \"features/beta/model.h\""
  "desks/board.cpp: #include \"ui/input_events.h\""
  "desks/board.cpp: #include \"terminal/view/screen.h\"")
set(allowed
  "features/alpha/model.cpp: #include \"features/alpha/model.h\""
  "features/alpha/model.cpp: #include \"desks/board.h\""
  "features/alpha/view/page.cpp:"
  "shell/frame.cpp: #include \"core/registry.h\""
  "shell/frame.cpp: #include \"commands/executor.h\""
  "shell/frame.cpp: #include \"ui/widgets.h\""
  "desks/board.cpp: #include \"base/input_events.h\""
  "app/main.cpp:" "terminal/view/screen.cpp:" "devtools/smoke.cpp:" "desks/view/panel.cpp:")

set(what "layer check")
include(${CMAKE_CURRENT_LIST_DIR}/expect_check.cmake)
