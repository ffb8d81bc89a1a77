# Sources that compile on their own, outside the unity batches: each has a
# file-local name that clashes with one of a neighbour in its library or test
# program. Folding the two into one shared place takes a file off this list.
# The X11 headers' macros (None, Success, Status) would reach the sources
# batched after the files that include them.
set(VANTORIL_UNITY_EXCLUDED
  src/features/remote_workspace/view/remote_workspace_view.cpp
  src/ui/frame_renderer.cpp
  src/ui/x11_touch.cpp
  tests/ui/frame_renderer_test.cpp
)
