# Installation at the GNU install directories below CMAKE_INSTALL_PREFIX
# ("make install PREFIX=... DESTDIR=..."): the programs with their manual
# pages, the systemd unit, the bash completion and the package's documents.
# The Debian package (cmake/Package.cmake) is made of exactly this.
#
# The desktop client joins by itself once client/ builds the target
# "palvero": its program and manual page below, and whatever client/ installs
# on its own with install(FILES ...) into the GNU directories, for instance
#   ${CMAKE_INSTALL_DATADIR}/applications/palvero.desktop
#   ${CMAKE_INSTALL_DATADIR}/icons/hicolor/<size>/apps/palvero.png
#   ${CMAKE_INSTALL_DATADIR}/palvero/help/
# Everything installed goes into the package without further changes here.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(PALVERO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(PALVERO_MAN_DIR ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${PALVERO_MAN_DIR})

# palvero_install_program(TARGET SECTION [COMMAND_PAGES]): installs the
# program and the manual page made at build time from what its --help
# prints (see packaging/manpage.py), so the page cannot drift from the help.
# COMMAND_PAGES adds each command's own page ("TARGET help COMMAND").
function(palvero_install_program target section)
  cmake_parse_arguments(arg "COMMAND_PAGES" "" "" ${ARGN})
  set(page ${PALVERO_MAN_DIR}/${target}.${section}.gz)
  set(flags)
  if(arg_COMMAND_PAGES)
    list(APPEND flags --command-pages)
  endif()
  add_custom_command(OUTPUT ${page}
    # A windowed program prints its help without a display.
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${Python3_EXECUTABLE} ${PALVERO_PACKAGING_DIR}/manpage.py
            --program $<TARGET_FILE:${target}> --name ${target} --section ${section}
            --version ${PROJECT_VERSION} --output ${page} ${flags}
    DEPENDS ${target} ${PALVERO_PACKAGING_DIR}/manpage.py
    COMMENT "Manual page ${target}(${section})"
    VERBATIM)
  add_custom_target(${target}-manpage ALL DEPENDS ${page})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

palvero_install_program(palvero-svr 8)
palvero_install_program(palvero-svc 8)
palvero_install_program(palvero-run 1)
palvero_install_program(palvero-ctl 1 COMMAND_PAGES)
if(TARGET palvero)
  palvero_install_program(palvero 1)
endif()

# The unit names the installed program, whose path is known only when
# installing (cpack and "cmake --install --prefix" choose the prefix then), so
# it is written then, by the same code as "palvero-svc INSTALL" uses.
add_executable(palvero-service-unit ${PALVERO_PACKAGING_DIR}/PrintServiceUnit.cpp)
target_link_libraries(palvero-service-unit PRIVATE palvero_platform_system)
install(CODE "
  set(palvero_unit_tool \"$<TARGET_FILE:palvero-service-unit>\")
  set(palvero_bindir \"${CMAKE_INSTALL_BINDIR}\")
  set(palvero_unit_file \"${PROJECT_BINARY_DIR}/palvero.service\")
")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallServiceUnit.cmake)

install(FILES ${PALVERO_PACKAGING_DIR}/palvero-ctl.bash
  RENAME palvero-ctl
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The documents every Debian package carries, at the name of the package.
set(PALVERO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/palvero)
configure_file(${PALVERO_PACKAGING_DIR}/deb/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/changelog)
add_custom_target(palvero-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PALVERO_PACKAGING_DIR}/deb/copyright ${PROJECT_BINARY_DIR}/changelog.gz
  DESTINATION ${PALVERO_DOC_DIR})
