# Every folder's sources are picked up by globbing, so adding a file never
# means editing a list somebody else is editing too.
function(vimmerly_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.h ${dir}/*.c)
  list(FILTER _srcs EXCLUDE REGEX ".*/main\\.cpp$")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
