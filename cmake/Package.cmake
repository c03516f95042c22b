# "make deb": the Debian package palvero_<version>_<arch>.deb, made by CPack
# from the installation of cmake/Install.cmake in the existing build, so
# packaging costs no second build. Its dependencies come from dpkg-shlibdeps;
# its maintainer scripts (packaging/deb) enable the unit on installation and
# stop it on removal the way Debian's systemd helpers do.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME palvero)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Palvero Developers <palvero@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "directory synchronization server with its administration tools")
# The extended description; CPack indents it and marks its blank lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Palvero keeps directory trees in step. Sync jobs pair folders with a
one-way, bidirectional or restore policy, filters, a schedule and options;
the server keeps them as XML job files, launches them on schedule or on
request, logs every run and mails reports.

This package holds the server as a systemd service (palvero.service) and
as a foreground program, palvero-run to run one job file, and palvero-ctl
to administer servers from the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts call deb-systemd-helper and deb-systemd-invoke;
# the mail report's libraries are loaded when a mail is sent, so
# dpkg-shlibdeps does not see them (report/CMakeLists.txt finds their packages).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "init-system-helpers (>= 1.52)")
foreach(package IN LISTS PALVERO_LOADED_LIBRARY_PACKAGES)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${package}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/deb/postinst
  ${PROJECT_SOURCE_DIR}/packaging/deb/prerm
  ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The unit and the state folder lie outside the prefix: install into a
# staging root as DESTDIR, with the prefix the package has.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/deb)

include(CPack)
