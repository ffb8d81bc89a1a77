# Refuses ImGui and GLFW includes outside the window folders.
#   cmake -DSOURCE_ROOT=<src folder> -P check_window_includes.cmake
# Window code may live in ui/, app/, shell/ and any view/ subfolder (paths
# relative to SOURCE_ROOT). Every other file that includes <imgui.h>, an
# imgui_*.h header, a GLFW header or a toolkit backend is named, and the
# script fails.
if(NOT SOURCE_ROOT OR NOT IS_DIRECTORY "${SOURCE_ROOT}")
  message(FATAL_ERROR "check_window_includes: SOURCE_ROOT is not a folder: '${SOURCE_ROOT}'")
endif()

file(GLOB_RECURSE files RELATIVE "${SOURCE_ROOT}"
  "${SOURCE_ROOT}/*.h" "${SOURCE_ROOT}/*.hpp" "${SOURCE_ROOT}/*.inl"
  "${SOURCE_ROOT}/*.c" "${SOURCE_ROOT}/*.cc" "${SOURCE_ROOT}/*.cpp")
list(SORT files)

set(window_header "([^\">]*/)?(imgui[A-Za-z0-9_]*\\.h|imconfig\\.h|imstb_[A-Za-z0-9_]*\\.h|GLFW/[^\">]*|backends/[^\">]*)")
set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]${window_header}[\">]")

set(refused "")
foreach(file IN LISTS files)
  if(file MATCHES "^(ui|app|shell)/" OR file MATCHES "(^|/)view/")
    continue()
  endif()
  file(STRINGS "${SOURCE_ROOT}/${file}" lines REGEX "${include_line}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND refused "\n  ${file}: ${line}")
  endforeach()
endforeach()

if(refused)
  message(FATAL_ERROR
    "Window code (ImGui, GLFW) belongs in ui/, app/, shell/ or a view/ folder; "
    "these files under ${SOURCE_ROOT} include it:${refused}")
endif()
