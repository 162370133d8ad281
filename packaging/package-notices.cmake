# Run by cpack after it has staged the files (CPACK_PRE_BUILD_SCRIPTS, before
# debian-documents.cmake), with MORVALEN_NOTICES: writes the static program's third-party notices
# into the build's notices/ (packaging/write-notices, from the program's link map as it is now),
# so that every package made carries the notices of the very program it holds. The .zip gets the
# notices file beside bin/ here, the .deb its documents in debian-documents.cmake, the release's
# tarballs theirs from notices/ (scripts/release). Notices that cannot be written stop cpack: a
# package of the program is never made without them.
if(NOT CPACK_MORVALEN_NOTICES_COMMAND)
  return()
endif()

execute_process(COMMAND ${CPACK_MORVALEN_NOTICES_COMMAND} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The third-party notices were not written (${status}; the reason above), so "
                      "no package is made. Writing them needs Debian's /usr/bin/python3 with "
                      "python3-debian and python3-license-expression, and dpkg.")
endif()

if(CPACK_GENERATOR STREQUAL "ZIP")
  set(notices ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_MORVALEN_NOTICES_NAME})
  file(COPY_FILE ${CPACK_MORVALEN_NOTICES_DIR}/${CPACK_MORVALEN_NOTICES_NAME} ${notices})
  file(CHMOD ${notices} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
