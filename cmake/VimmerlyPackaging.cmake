# The Debian packages of the install (scripts/package.sh runs cpack on a clean
# build and checks the result with lintian):
#
#   vimmerly         everything `cmake --install` installs: the application,
#                    its rendering service, the thumbnailer, the share helper,
#                    desktop entries, MIME type, icons, man pages, licence.
#   vimmerly-render  the command-line renderer for developers and packagers
#                    (component "render", left out of a plain install).
#
# Included last by the top-level CMakeLists, after every folder has made its
# targets and install rules; every install rule without a component belongs
# to the main package ("main", set there before the folders).

set(_pkg ${CMAKE_SOURCE_DIR}/resources/package)
set(_pkg_out ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${_pkg_out}/main ${_pkg_out}/render)

# Man pages and the changelog go compressed without a time stamp (gzip -n),
# so two builds of the same sources give the same files.
function(_vimmerly_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND gzip -9nc ${source} > ${target}
    DEPENDS ${source} VERBATIM)
  list(APPEND _vimmerly_package_files ${target})
  set(_vimmerly_package_files ${_vimmerly_package_files} PARENT_SCOPE)
endfunction()
set(_vimmerly_package_files)
foreach(_page vimmerly vimmerly-share vimmerly-thumbnailer vimmerly-render)
  _vimmerly_gzip(${_pkg}/man/${_page}.1 ${_pkg_out}/${_page}.1.gz)
endforeach()
_vimmerly_gzip(${_pkg}/changelog ${_pkg_out}/changelog.gz)
add_custom_target(vimmerly_package_files ALL DEPENDS ${_vimmerly_package_files})

install(FILES ${_pkg_out}/vimmerly.1.gz ${_pkg_out}/vimmerly-share.1.gz ${_pkg_out}/vimmerly-thumbnailer.1.gz
        DESTINATION share/man/man1)
install(FILES ${_pkg}/copyright ${_pkg_out}/changelog.gz DESTINATION share/doc/vimmerly)

# The developer's renderer: only in its own package (or installed on request
# with `cmake --install BUILD --component render`). It finds the service in
# ../libexec/vimmerly, which the main package installs.
install(TARGETS vimmerly-render RUNTIME DESTINATION bin COMPONENT render EXCLUDE_FROM_ALL)
install(FILES ${_pkg_out}/vimmerly-render.1.gz DESTINATION share/man/man1 COMPONENT render EXCLUDE_FROM_ALL)
install(FILES ${_pkg}/copyright ${_pkg_out}/changelog.gz DESTINATION share/doc/vimmerly-render
        COMPONENT render EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vimmerly)
set(CPACK_PACKAGE_VENDOR "Quorvale")
set(CPACK_PACKAGE_CONTACT "Quorvale <support@quorvale.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY vimmerly)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main render)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvale <support@quorvale.com>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quorvale.com/")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The libraries the programs link are named by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS OFF)

set(CPACK_DEBIAN_MAIN_PACKAGE_NAME vimmerly)
set(CPACK_DEBIAN_MAIN_FILE_NAME DEB-DEFAULT)
# What the programs load or run at run time, which dpkg-shlibdeps cannot see
# (it names libqt6multimedia6 itself, whose FFmpeg back end the result
# window's preview plays through: the application links Qt Multimedia):
#  - libqt6svg6, qt6-image-formats-plugins: the SVG icons, and the TIFF,
#    ICNS and other image readers the import takes;
#  - xdg-utils: xdg-open and xdg-email, through which the About window, the
#    tour and the result window open addresses and mail;
#  - opencv-data: the face cascades of the renderer;
#  - shared-mime-info: the project type's MIME definition.
set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS
  "libqt6svg6, qt6-image-formats-plugins, xdg-utils, opencv-data, shared-mime-info")
set(CPACK_DEBIAN_MAIN_DESCRIPTION "turn photos and music into a still-motion movie
Vimmerly makes a movie from a set of photos and one or more pieces of music:
every photo is shown for the same number of seconds, framed to one output
size (optionally filling the frame while keeping the faces it finds in
view), and the soundtracks play underneath, each trimmed to its chosen
range, placed back to back, faded out at the end and, on request, looped.

Photos come from files, folders and drag and drop, or from Flickr albums;
projects are saved as folders with a contact-sheet preview, which file
managers show as the project's thumbnail. Movies are written as QuickTime
files with Photo-JPEG or H.264 video and AAC sound.")

set(CPACK_DEBIAN_RENDER_PACKAGE_NAME vimmerly-render)
set(CPACK_DEBIAN_RENDER_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RENDER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_RENDER_PACKAGE_DEPENDS "vimmerly (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_RENDER_DESCRIPTION "command-line renderer of Vimmerly movies
vimmerly-render makes a still-motion movie through Vimmerly's rendering
service exactly as the application does, from photo and soundtrack files or
from a saved project package, and prints the movie's path. It serves
developers, testers and packagers who check the movie path without a
display.")

# The tests of the install run the installed programs: they need every
# installed file built. (The test targets are made after this file is read.)
function(_vimmerly_package_tests)
  if(TARGET test_package)
    add_dependencies(test_package vimmerly vimmerly-video-creator vimmerly-thumbnailer vimmerly-share
                      vimmerly_package_files)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vimmerly_package_tests)

# Run on the staged files before they are packed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/VimmerlyPackageStage.cmake)
include(CPack)
