# Run by cpack after it has staged the files (CPACK_PRE_BUILD_SCRIPTS): adds the documents a
# Debian package carries to the .deb only, so that `cmake --install` and the other packages stay
# as they were: the licence in Debian's machine-readable copyright format, a changelog entry for
# this version and lintian's overrides; with MORVALEN_NOTICES, the notices of the libraries linked
# into the program, which package-notices.cmake has just written; and, for a dynamically linked
# program, its Depends, read from the program staged here.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${usr}/share/doc/${CPACK_PACKAGE_NAME})
set(overrides ${usr}/share/lintian/overrides)

# copyright, without the notices (a dynamically linked program, which holds no other work): the
# licence's own copyright line and text, the text indented by one space and its empty lines written
# as " .". With them, it was written whole (below). A static program's package without them would
# ship the C library and the others without their notices, so it is not made.
file(MAKE_DIRECTORY ${doc})
if(NOT CPACK_MORVALEN_NOTICES_DIR AND CPACK_MORVALEN_STATIC)
  message(FATAL_ERROR "The program is linked statically, but the build writes no third-party "
                      "notices for its package: configure it with -DMORVALEN_NOTICES=ON")
endif()
if(NOT CPACK_MORVALEN_NOTICES_DIR)
  file(READ ${CPACK_RESOURCE_FILE_LICENSE} licence)
  if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(Permission is hereby granted.*)$")
    message(FATAL_ERROR "${CPACK_RESOURCE_FILE_LICENSE} is not the MIT licence text expected")
  endif()
  set(holders ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${holders}
License: Expat
${text}
")
endif()

# With the third-party notices (MORVALEN_NOTICES): the copyright file written from the program's
# link map and sources instead (every licence of what the program holds, with their texts), the
# whole notices beside it, and the source packages incorporated in the control file's
# Static-Built-Using and Built-Using. CPack writes no such fields itself; the
# control file takes the Source field's value as it is, so they follow it on lines of their own.
# package-notices.cmake wrote them (packaging/write-notices) or stopped cpack; without them the
# package would ship silently without its notices, so their absence stops the packaging.
if(CPACK_MORVALEN_NOTICES_DIR)
  set(notices ${CPACK_MORVALEN_NOTICES_DIR}/${CPACK_MORVALEN_NOTICES_NAME})
  foreach(file ${notices} ${CPACK_MORVALEN_NOTICES_DIR}/debian-copyright
               ${CPACK_MORVALEN_NOTICES_DIR}/debian-control)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing, so the package would have no notices")
    endif()
  endforeach()
  file(COPY_FILE ${CPACK_MORVALEN_NOTICES_DIR}/debian-copyright ${doc}/copyright)
  file(COPY_FILE ${notices} ${doc}/${CPACK_MORVALEN_NOTICES_NAME})
  execute_process(COMMAND ${CPACK_MORVALEN_GZIP} -9 -n -f ${doc}/${CPACK_MORVALEN_NOTICES_NAME}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${doc}/${CPACK_MORVALEN_NOTICES_NAME}.gz
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(READ ${CPACK_MORVALEN_NOTICES_DIR}/debian-control fields)
  set(CPACK_DEBIAN_PACKAGE_SOURCE "${CPACK_PACKAGE_NAME}\n${fields}")
endif()

# Depends: what the program needs of the C library, read from the program itself as cpack staged
# it, against the symbols file of the libc6 it was linked with (CPACK_MORVALEN_DEPENDS_COMMAND:
# packaging/debian-depends), as dpkg-shlibdeps would write it. A program whose needs cannot be
# read stops the packaging: a .deb without them would install a program that may not start.
if(CPACK_MORVALEN_DEPENDS_COMMAND)
  execute_process(COMMAND ${CPACK_MORVALEN_DEPENDS_COMMAND} ${usr}/bin/${CPACK_PACKAGE_NAME}
                  OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR depends STREQUAL "")
    message(FATAL_ERROR "packaging/debian-depends could not write the Depends of "
                        "${usr}/bin/${CPACK_PACKAGE_NAME} (${status}; the reason above), so no "
                        "package is made")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
endif()

# changelog.gz (the name for a package without a Debian revision), dated like the package's files:
# SOURCE_DATE_EPOCH, which CPACK_PROJECT_CONFIG_FILE has set, or else now. gzip -n keeps the name
# and time out of its header.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${doc}/changelog
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")
execute_process(COMMAND ${CPACK_MORVALEN_GZIP} -9 -n -f ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)

file(MAKE_DIRECTORY ${overrides})
file(COPY_FILE ${CPACK_MORVALEN_LINTIAN_OVERRIDES} ${overrides}/${CPACK_PACKAGE_NAME})

# Modes as Debian expects them, whatever the umask.
foreach(directory ${usr}/share/doc ${doc} ${usr}/share/lintian ${overrides})
  file(CHMOD ${directory} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
endforeach()
file(CHMOD ${doc}/copyright ${doc}/changelog.gz ${overrides}/${CPACK_PACKAGE_NAME}
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
