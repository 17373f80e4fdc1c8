# Run by cpack on the staged files, before they are packed.
#
# A Dolphin service menu must be executable only where a user may write it
# (a per-user install, which `cmake --install` makes executable); in
# /usr/share/kio/servicemenus it is an ordinary data file.
file(GLOB_RECURSE _staged "${CPACK_TEMPORARY_DIRECTORY}/*.desktop")
list(FILTER _staged INCLUDE REGEX "/kio/servicemenus/[^/]*\\.desktop$")
foreach(_menu ${_staged})
  file(CHMOD ${_menu} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  message(STATUS "Data file, not executable: ${_menu}")
endforeach()

# The programs lose the compiler's notes as well as their symbols (what
# dh_strip does for Debian's own packages).
find_program(_strip NAMES strip)
file(GLOB _programs "${CPACK_TEMPORARY_DIRECTORY}/*/usr/bin/*" "${CPACK_TEMPORARY_DIRECTORY}/*/usr/libexec/*/*")
foreach(_program ${_programs})
  if(_strip AND NOT IS_DIRECTORY ${_program})
    execute_process(COMMAND ${_strip} --remove-section=.comment --remove-section=.note ${_program})
  endif()
endforeach()
