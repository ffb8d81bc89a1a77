# Refuses the toolkit among a library's link libraries, direct or through
# others: vantoril_ui, a view folder's library (vantoril_*_view), ImGui and
# GLFW (by target, package or file name).
#   include(cmake/check_toolkit_links.cmake)
#   vantoril_refuse_toolkit_links(<target>)   once every library is declared
# Configuring fails and names the chain that brings the toolkit in. CMake
# configures again before a build whenever a CMakeLists.txt changes, so the
# build that would change a link runs the check first.
function(vantoril_refuse_toolkit_links target)
  set(queue ${target})
  set(seen ${target})
  set("chain_${target}" "${target}")
  set(refused "")
  while(queue)
    list(POP_FRONT queue current)
    set(links "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${current} ${property})
      if(value)
        list(APPEND links ${value})
      endif()
    endforeach()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:x> and the like name x; ::@(...) marks the linking folder.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      if(link STREQUAL "" OR link MATCHES "^::@" OR link IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${link}")
      set("chain_${link}" "${chain_${current}} -> ${link}")
      string(TOLOWER "${link}" name)
      if(name STREQUAL "vantoril_ui" OR name MATCHES "^vantoril_.*_view$|imgui|glfw")
        string(APPEND refused "\n  ${chain_${link}}")
      elseif(TARGET "${link}")
        list(APPEND queue "${link}")
      endif()
    endforeach()
  endwhile()
  if(refused)
    message(FATAL_ERROR
      "${target} links no toolkit (vantoril_ui, a view library, ImGui, GLFW); these links bring it in "
      "(see cmake/check_toolkit_links.cmake):${refused}")
  endif()
endfunction()
