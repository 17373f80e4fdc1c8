# Every folder's sources are picked up by globbing, so adding a file never
# means editing a list somebody else is editing too.
function(vimmerly_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.h ${dir}/*.c)
  list(FILTER _srcs EXCLUDE REGEX ".*/main\\.cpp$")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# Installs an entry through which a desktop runs one of our programs (a
# desktop entry, a file manager's menu, a thumbnailer). The program is named
# by its full installed path: @VIMMERLY_BINDIR@ in the source becomes
# <prefix>/bin when the entry is installed, so a session whose PATH lacks
# that folder (a per-user install in ~/.local/bin) still finds it.
#   vimmerly_install_entry(SOURCE DESTINATION [RENAME NAME] [EXECUTABLE])
# The name defaults to the source's, without a trailing ".in".
function(vimmerly_install_entry source destination)
  cmake_parse_arguments(PARSE_ARGV 2 _entry "EXECUTABLE" "RENAME" "")
  get_filename_component(_name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" _name ${_name})
  if(_entry_RENAME)
    set(_name ${_entry_RENAME})
  endif()
  set(_modes OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(_entry_EXECUTABLE)
    list(APPEND _modes OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  string(REPLACE ";" " " _modes "${_modes}")
  install(CODE "
    file(READ \"${source}\" _entry)
    string(REPLACE \"@VIMMERLY_BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/bin\" _entry \"\${_entry}\")
    set(_to \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${_name}\")
    message(STATUS \"Installing: \${_to}\")
    file(WRITE \"\${_to}\" \"\${_entry}\")
    file(CHMOD \"\${_to}\" PERMISSIONS ${_modes})
  ")
endfunction()
