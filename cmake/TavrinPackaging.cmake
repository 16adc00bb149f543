# What `cmake --install` puts in place, and the Debian package `cpack -G DEB` builds from
# it. Paths follow GNUInstallDirs, so `--prefix /usr` gives the usual Debian layout.
include(GNUInstallDirs)

set(TAVRIN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TAVRIN_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)

set(TAVRIN_SCRIPT_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS tavrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrin/examples
        PATTERN "*.sh" PERMISSIONS ${TAVRIN_SCRIPT_PERMISSIONS})
# The design generator the examples' make_mid_size_design.sh runs with python3, in the
# same place relative to it as in the source tree (../scripts). Installed as the
# helper's data, without its "#!" line: it is not a command of the package, so the
# package recommends python3 rather than depending on it.
set(TAVRIN_GEN_DEF ${PROJECT_SOURCE_DIR}/scripts/gen_def.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAVRIN_GEN_DEF})
file(READ ${TAVRIN_GEN_DEF} TAVRIN_GEN_DEF_TEXT)
string(REGEX REPLACE "^#![^\n]*\n" "" TAVRIN_GEN_DEF_TEXT "${TAVRIN_GEN_DEF_TEXT}")
file(WRITE ${TAVRIN_PACKAGING_BINARY_DIR}/gen_def.py "${TAVRIN_GEN_DEF_TEXT}")
install(FILES ${TAVRIN_PACKAGING_BINARY_DIR}/gen_def.py
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrin/scripts)

# Compresses `input` into `output` as `gzip -9n` does: the best compression and no name
# or time stamp in the header, so the same text always gives the same bytes (Debian's
# rule for manual pages and changelogs).
find_program(TAVRIN_GZIP gzip)
function(tavrin_gzip input output)
  if(TAVRIN_GZIP)
    execute_process(COMMAND ${TAVRIN_GZIP} -9n -c ${input} OUTPUT_FILE ${output}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip -9n ${input} failed: ${status}")
    endif()
  else()
    file(ARCHIVE_CREATE OUTPUT ${output} PATHS ${input} FORMAT raw COMPRESSION GZip
         COMPRESSION_LEVEL 9 MTIME 0)
  endif()
endfunction()

# Manual page tavrin(1), with the version filled in, compressed as Debian ships them.
configure_file(${TAVRIN_PACKAGING_DIR}/tavrin.1.in ${TAVRIN_PACKAGING_BINARY_DIR}/tavrin.1
               @ONLY)
tavrin_gzip(${TAVRIN_PACKAGING_BINARY_DIR}/tavrin.1 ${TAVRIN_PACKAGING_BINARY_DIR}/tavrin.1.gz)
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

set(TAVRIN_PACKAGE_MAINTAINER "tavrin developers <tavrin@users.noreply.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
if(TAVRIN_PACKAGE_MAINTAINER STREQUAL "tavrin developers <tavrin@localhost>")
  # The former default, kept in older build trees: not a reachable address.
  set(TAVRIN_PACKAGE_MAINTAINER "tavrin developers <tavrin@users.noreply.invalid>"
      CACHE STRING "Maintainer field of the Debian package" FORCE)
endif()

# The licence: the copyright file (Debian's machine-readable form) names the holders
# of the first line of LICENSE; the changelog is Debian's, compressed like the manual.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${TAVRIN_PACKAGING_DIR}/changelog)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE TAVRIN_COPYRIGHT_LINE LIMIT_COUNT 1)
if(NOT TAVRIN_COPYRIGHT_LINE MATCHES "^Copyright (.+)$")
  message(FATAL_ERROR "LICENSE does not start with its Copyright line")
endif()
set(TAVRIN_COPYRIGHT_HOLDERS ${CMAKE_MATCH_1})
configure_file(${TAVRIN_PACKAGING_DIR}/copyright.in ${TAVRIN_PACKAGING_BINARY_DIR}/copyright
               @ONLY)
tavrin_gzip(${TAVRIN_PACKAGING_DIR}/changelog ${TAVRIN_PACKAGING_BINARY_DIR}/changelog.gz)
install(FILES ${TAVRIN_PACKAGING_BINARY_DIR}/copyright
              ${TAVRIN_PACKAGING_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
# python3: for the examples' make_mid_size_design.sh only.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, python3")
include(CPack)
