# Run by cpack on the staged files, before they are packed.
#
# A Dolphin service menu must be executable only where a user may write it
# (a per-user install, which `cmake --install` makes executable); in
# /usr/share/kio/servicemenus it is an ordinary data file.
file(GLOB_RECURSE _menus "${CPACK_TEMPORARY_DIRECTORY}/*/kio/servicemenus/*.desktop")
foreach(_menu ${_menus})
  file(CHMOD ${_menu} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
