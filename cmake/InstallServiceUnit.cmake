# Install-time step of cmake/Install.cmake: writes palvero.service for the
# program as installed, into lib/systemd/system below the prefix (which
# systemd reads for /usr and /usr/local alike). A system-wide installation
# also brings the service's state folder, /var/lib/palvero, which the
# programs use whatever the prefix.

if(IS_ABSOLUTE "${palvero_bindir}")
  set(program "${palvero_bindir}/palvero-svc")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${palvero_bindir}/palvero-svc")
endif()
execute_process(COMMAND "${palvero_unit_tool}" "${program}"
  OUTPUT_FILE "${palvero_unit_file}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Cannot write the unit for ${program}: ${status}")
endif()
file(INSTALL "${palvero_unit_file}" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}/var/lib/palvero")
endif()
