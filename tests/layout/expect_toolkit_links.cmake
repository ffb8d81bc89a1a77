# Configures the fixture project once per case and holds each answer against
# the chain the check must name (none: configuring passes).
#   cmake -DCHECK=<check script> -DFIXTURE=<fixture project> -DWORK=<scratch folder> -P expect_toolkit_links.cmake
set(cases clean ui glfw imgui)
set(want_clean "")
set(want_ui "vantoril_core -> vantoril_widgets -> vantoril_ui")
set(want_glfw "vantoril_core -> vantoril_platform -> window_deps -> /usr/lib/x86_64-linux-gnu/libglfw.so")
set(want_imgui "vantoril_core -> imgui")

set(problems "")
foreach(case IN LISTS cases)
  file(REMOVE_RECURSE "${WORK}/${case}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK}/${case} -DCHECK=${CHECK} -DCASE=${case}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
  if(want_${case} STREQUAL "")
    if(NOT code EQUAL 0)
      string(APPEND problems "\n  ${case}: refused:\n${text}")
    endif()
  else()
    # The message wraps long lines; compare without the line breaks and indents.
    string(REGEX REPLACE "[\n ]+" " " flat "${text}")
    string(FIND "${flat}" "${want_${case}}" at)
    if(code EQUAL 0)
      string(APPEND problems "\n  ${case}: passed")
    elseif(at EQUAL -1)
      string(APPEND problems "\n  ${case}: does not name ${want_${case}}:\n${text}")
    endif()
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "The toolkit link check answered wrongly:${problems}")
endif()
