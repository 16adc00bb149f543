# What `cmake --install` puts in place, and the Debian package `cpack -G DEB` builds from
# it. Paths follow GNUInstallDirs, so `--prefix /usr` gives the usual Debian layout.
include(GNUInstallDirs)

set(TAVRIN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TAVRIN_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS tavrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrin/examples)

# Manual page tavrin(1), with the version filled in, compressed as Debian ships them.
configure_file(${TAVRIN_PACKAGING_DIR}/tavrin.1.in ${TAVRIN_PACKAGING_BINARY_DIR}/tavrin.1
               @ONLY)
file(ARCHIVE_CREATE
     OUTPUT ${TAVRIN_PACKAGING_BINARY_DIR}/tavrin.1.gz
     PATHS ${TAVRIN_PACKAGING_BINARY_DIR}/tavrin.1
     FORMAT raw
     COMPRESSION GZip
     MTIME 0)
install(FILES ${TAVRIN_PACKAGING_BINARY_DIR}/tavrin.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Completion of the subcommands and their long options; bash-completion loads it on
# first use of `tavrin`.
install(FILES ${TAVRIN_PACKAGING_DIR}/tavrin.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tavrin)

if(TAVRIN_BUILD_GUI)
  # The window in a desktop's application list.
  install(FILES ${TAVRIN_PACKAGING_DIR}/tavrin.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${TAVRIN_PACKAGING_DIR}/tavrin.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${TAVRIN_PACKAGING_DIR}/tavrin-48.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
          RENAME tavrin.png)
endif()

set(TAVRIN_PACKAGE_MAINTAINER "tavrin developers <tavrin@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TAVRIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "sign-off checks of feedthrough wiring in Verilog netlists and DEF")
# The long description, one paragraph in lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tavrin checks three views of a chip design for wiring mistakes around"
  "feedthroughs (clocks, resets and other signals relayed point to point through"
  "abutted blocks): a structural Verilog top level (run-checks), a gate-level"
  "block netlist with its Liberty library (find-repeater-flops) and placed and"
  "routed DEF (def-checks). Without arguments it opens a desktop window with an"
  "interactive DEF viewer and Tcl design consoles.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries the executable is linked against, as dpkg-shlibdeps finds them
# (never the -dev packages the build needs).
find_program(TAVRIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TAVRIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): a Debian package built "
                 "with cpack would have no library dependencies")
endif()
if(TAVRIN_BUILD_GUI)
  # Qt loads its display plugins at run time, so no linked library names them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
include(CPack)
