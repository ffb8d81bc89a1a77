# Refuses includes that point up or across the layers of src/.
#   cmake -DSOURCE_ROOT=<src folder> -P check_layers.cmake
# Paths are relative to SOURCE_ROOT. The layers, lowest first:
#   base, platform, json, domain libraries -> ui, core -> commands -> desks
#   -> features/<name> -> shell -> devtools -> app
# A domain library never includes the window model (core/ and above); core/
# never includes ui/ (the toolkit's layer), commands/, desks/, shell/ or a
# feature; desks/ outside its view/ never includes ui/ or a view/ folder's
# header; ui/ never includes core/ or above; a feature never
# includes another feature, shell/, devtools/ or app/; shell/ includes core/,
# commands/ and ui/ among the window code, never desks/ or a feature; only
# app/ sees everything. Every offending line is named and the script fails.
if(NOT SOURCE_ROOT OR NOT IS_DIRECTORY "${SOURCE_ROOT}")
  message(FATAL_ERROR "check_layers: SOURCE_ROOT is not a folder: '${SOURCE_ROOT}'")
endif()

get_filename_component(SOURCE_ROOT "${SOURCE_ROOT}" ABSOLUTE)
file(GLOB_RECURSE files RELATIVE "${SOURCE_ROOT}"
  "${SOURCE_ROOT}/*.h" "${SOURCE_ROOT}/*.hpp" "${SOURCE_ROOT}/*.inl"
  "${SOURCE_ROOT}/*.c" "${SOURCE_ROOT}/*.cc" "${SOURCE_ROOT}/*.cpp")
list(SORT files)

set(window_model "core|commands|desks|shell|features|devtools|app")
set(domain "base|platform|json|storage|providers|terminal|agents|conversation|manager|plans|collaboration|applications|tools|account|workspace_net|document_sync|git|updates")

set(refused "")
foreach(file IN LISTS files)
  # What this file may not include, as a pattern over the included path.
  set(forbidden "")
  set(feature "")
  if(file MATCHES "^(${domain})/(.*/)?view/")
    set(forbidden "^(${window_model})/")
  elseif(file MATCHES "^(${domain})/")
    set(forbidden "^(${window_model}|ui)/")
  elseif(file MATCHES "^ui/")
    set(forbidden "^(${window_model})/")
  elseif(file MATCHES "^core/")
    set(forbidden "^(ui|commands|desks|shell|features|devtools|app)/")
  elseif(file MATCHES "^commands/")
    set(forbidden "^(desks|shell|features|devtools|app)/")
  elseif(file MATCHES "^desks/(.*/)?view/")
    set(forbidden "^(shell|features|devtools|app)/")
  elseif(file MATCHES "^desks/")
    set(forbidden "^(ui|shell|features|devtools|app)/|(^|/)view/")
  elseif(file MATCHES "^features/([^/]+)/")
    set(feature "${CMAKE_MATCH_1}")
    set(forbidden "^(shell|devtools|app)/")
  elseif(file MATCHES "^shell/")
    set(forbidden "^(desks|features|devtools|app)/")
  elseif(file MATCHES "^devtools/")
    set(forbidden "^app/")
  else()
    continue()
  endif()
  file(STRINGS "${SOURCE_ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    set(bad FALSE)
    if(included MATCHES "${forbidden}")
      set(bad TRUE)
    elseif(feature AND included MATCHES "^features/([^/]+)/" AND NOT CMAKE_MATCH_1 STREQUAL feature)
      set(bad TRUE)
    endif()
    if(bad)
      string(STRIP "${line}" line)
      string(APPEND refused "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()

if(refused)
  message(FATAL_ERROR
    "These includes point up or across the layers of ${SOURCE_ROOT} "
    "(see cmake/check_layers.cmake for the rules):${refused}")
endif()
